// The one sink for texts the module sends to the debugger: stderr by default, capturable in tests.
#pragma once

#include <functional>
#include <string_view>

namespace Platform {

void OutputDebugText(std::string_view text);
// Replaces the sink; an empty function restores stderr. Returns the previous sink.
std::function<void(std::string_view)> SetDebugOutputSink(std::function<void(std::string_view)> sink);

} // namespace Platform
