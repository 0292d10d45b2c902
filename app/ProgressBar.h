// A progress bar on stderr for long conversions: shown only when stderr is a terminal and only once
// the work has lasted over a second.
#pragma once

#include "import/ConvertModToGlb.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ModelManagerApp {

class TerminalProgressBar {
public:
    explicit TerminalProgressBar(const ConversionProgress& progress);
    // The bar of other work: `label` in place of the conversion's stage.
    TerminalProgressBar(const ConversionProgress& progress, const char* label);
    ~TerminalProgressBar(); // stops the bar and clears its line

    TerminalProgressBar(const TerminalProgressBar&) = delete;
    TerminalProgressBar& operator=(const TerminalProgressBar&) = delete;

private:
    void Run();

    const ConversionProgress& progress;
    const char* label = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool drawn = false;
    std::thread thread;
};

} // namespace ModelManagerApp
