// Debug output sink.
#include "platform/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace Platform {
namespace {

// Routes debug texts to one replaceable sink, or to stderr while that is empty, with one mutex
// guarding both the swap and the call. A DebugOutputHold installs a sink that collects the texts
// and puts the earlier one back in Release or in its destructor.
std::mutex sinkMutex;
std::function<void(std::string_view)>& Sink() {
    static std::function<void(std::string_view)> sink;
    return sink;
}

} // namespace

void OutputDebugText(std::string_view text) {
    // The lock is held while the sink runs, so a sink must not call back into OutputDebugText or
    // SetDebugOutputSink.
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (Sink())
        Sink()(text);
    else
        std::fwrite(text.data(), 1, text.size(), stderr);
}

std::function<void(std::string_view)> SetDebugOutputSink(std::function<void(std::string_view)> sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    auto previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

DebugOutputHold::DebugOutputHold() {
    previous = SetDebugOutputSink([this](std::string_view text) { held += text; });
}

DebugOutputHold::~DebugOutputHold() {
    if (active)
        SetDebugOutputSink(std::move(previous));
}

void DebugOutputHold::Release() {
    if (!active)
        return;
    active = false;
    // The earlier sink returns first, so the held text goes there and not back into `held`.
    SetDebugOutputSink(previous);
    if (!held.empty())
        OutputDebugText(held);
}

} // namespace Platform
