// The plug-in protocol between the host and an application module: the single argument of the
// module's entry point and the codes the host sends through it.
#pragma once

#include <cstdint>

namespace KVTessa::APP {

enum EntryCode : std::int32_t {
    Acknowledge = 1,
    Stop = 2,
    // data: the host's HostServiceTable, copied by the module.
    Start = 3,
    // data: a 32-bit integer that receives the module's interface number.
    QueryVersion = 4,
};

struct EntryCall {
    std::int32_t code = 0;
    void* data = nullptr;
};

// The entry point a module exports under the plain name "KVTESSAAPPEntryPoint". True when the call
// was handled.
using EntryPointFunction = bool (*)(EntryCall* call);
inline constexpr const char* kEntryPointName = "KVTESSAAPPEntryPoint";

} // namespace KVTessa::APP
