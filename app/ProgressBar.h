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
    // The bar of other work: `label` in place of the conversion's stage. With `keepComplete`, a bar
    // that ends complete stays on its line (the work's end shown at 100 %) instead of being cleared.
    TerminalProgressBar(const ConversionProgress& progress, const char* label, bool keepComplete = false);
    // Stops the bar: once shown, it draws its last state, then clears its line (or keeps it, above).
    ~TerminalProgressBar();

    TerminalProgressBar(const TerminalProgressBar&) = delete;
    TerminalProgressBar& operator=(const TerminalProgressBar&) = delete;

private:
    void Run();
    void Draw();

    const ConversionProgress& progress;
    const char* label = nullptr;
    bool keepComplete = false;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool drawn = false;
    std::thread thread;
};

} // namespace ModelManagerApp
