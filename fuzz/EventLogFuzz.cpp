// The event log on any file: it reads into events or fails with the line that is no event.
#include "fuzz/FuzzSupport.h"
#include "sandbox/store/EventLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzSupport::WriteInput("events.jsonl", FuzzSupport::Bytes(data, size));
    std::vector<Sandbox::EventRecord> events;
    std::string error;
    if (!Sandbox::EventLog::ReadEvents(path, events, &error))
        FuzzSupport::Require(error.find(" line ") != std::string::npos, "a failed read names the line");
    return 0;
}
