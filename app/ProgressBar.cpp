// Terminal progress bar drawn by a thread of its own while the conversion runs.
#include "app/ProgressBar.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace ModelManagerApp {

// Draws a progress line on stderr from a thread of its own, which starts only when stderr is a
// terminal. Run waits a second and then redraws every 100 ms; the destructor sets `done`, wakes
// the thread and joins it. The progress object is held by reference and must outlive the bar.
TerminalProgressBar::TerminalProgressBar(const ConversionProgress& progress) : progress(progress) {
    if (::isatty(STDERR_FILENO))
        thread = std::thread([this] { Run(); });
}

TerminalProgressBar::TerminalProgressBar(const ConversionProgress& progress, const char* label,
                                         bool keepComplete)
    : progress(progress), label(label), keepComplete(keepComplete) {
    if (::isatty(STDERR_FILENO))
        thread = std::thread([this] { Run(); });
}

TerminalProgressBar::~TerminalProgressBar() {
    if (!thread.joinable())
        return;
    {
        // Setting the flag under the mutex keeps Run from testing it and then sleeping past the
        // notification.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    wake.notify_all();
    thread.join();
    if (!drawn)
        return;
    // The thread has been joined, so this last draw cannot overlap one of its own.
    Draw();
    if (keepComplete && progress.fraction.load() >= 1.0)
        std::fputc('\n', stderr);
    else
        std::fprintf(stderr, "\r\033[K");
}

void TerminalProgressBar::Draw() {
    constexpr int width = 40;
    double fraction = progress.fraction.load();
    fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    // A fraction of 0.5 fills 20 of the 40 places, pads the other 20 with spaces and shows 50%.
    const int filled = static_cast<int>(fraction * width);
    std::fprintf(
        stderr, "\r%-10s [%.*s%*s] %3d%%", label ? label : ConversionStageName(progress.stage.load()), filled,
        "########################################", width - filled, "", static_cast<int>(fraction * 100));
    std::fflush(stderr);
    drawn = true;
}

void TerminalProgressBar::Run() {
    using namespace std::chrono_literals;
    std::unique_lock<std::mutex> lock(mutex);
    // Work that ends within the first second returns here with nothing drawn.
    if (wake.wait_for(lock, 1s, [this] { return done; }))
        return;
    while (!done) {
        Draw();
        wake.wait_for(lock, 100ms, [this] { return done; });
    }
}

} // namespace ModelManagerApp
