// The one sink for texts the module sends to the debugger: stderr by default, capturable in tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Platform {

void OutputDebugText(std::string_view text);
// Replaces the sink; an empty function restores stderr. Returns the previous sink.
std::function<void(std::string_view)> SetDebugOutputSink(std::function<void(std::string_view)> sink);

// Holds the debug texts back while alive (a command whose failure must be one line); Release hands
// them to the previous sink afterwards, otherwise they are dropped.
class DebugOutputHold {
public:
    DebugOutputHold();
    ~DebugOutputHold();
    DebugOutputHold(const DebugOutputHold&) = delete;
    DebugOutputHold& operator=(const DebugOutputHold&) = delete;
    void Release();

private:
    std::function<void(std::string_view)> previous;
    std::string held;
    bool active = true;
};

} // namespace Platform
