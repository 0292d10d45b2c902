// The UI event loop of the one UI thread: posted tasks, window timers, the tick count and thread
// mouse hooks, on a virtual clock that tests advance or on real time for programs. It also runs the
// nested loop of modal dialogs.
#pragma once

#include "platform/Window.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Platform {

class CDialog;

enum class ClockMode { Virtual, Real };

// The smallest timer period, as on the original platform.
inline constexpr unsigned USER_TIMER_MINIMUM = 10;

struct MouseHookEvent {
    unsigned message = WM_MOUSEMOVE;
    Point point; // screen coordinates
};

struct HookTag;
using HHOOK = HookTag*;

class CEventLoop {
public:
    static CEventLoop& Instance();

    // Real time by default; tests switch to the virtual clock, which starts where it stands.
    void SetClockMode(ClockMode mode);
    ClockMode GetClockMode() const { return mode; }
    // Milliseconds on the loop's clock.
    std::uint64_t Now() const;

    // Virtual clock: moves time on by `milliseconds`, firing every timer that falls due on the way,
    // in due order (timers set earlier first when they fall due together), with posted tasks run
    // between them. Real time: runs the loop for that long.
    void AdvanceClock(std::uint64_t milliseconds);
    // Runs posted tasks (and, on real time, the timers that are due); returns how many ran.
    std::size_t RunPending();
    // Runs the loop until `done` answers true or `timeout` milliseconds have passed on the clock.
    bool RunUntil(const std::function<bool()>& done, std::uint64_t timeout);

    // May be called from any thread; the task runs on the UI thread.
    void Post(std::function<void()> task);

    // Periodic timer of a window; setting an id the window has already restarts it.
    unsigned SetTimer(CWnd& window, unsigned id, unsigned elapse);
    bool KillTimer(CWnd& window, unsigned id);
    void KillTimers(CWnd& window);
    bool HasTimer(const CWnd& window, unsigned id) const;
    std::size_t TimerCount() const { return timers.size(); }
    std::optional<std::uint64_t> NextTimerDue() const;

    // A mouse hook of the calling thread: it sees every mouse event the input state reports on
    // that thread.
    HHOOK SetMouseHook(std::function<void(const MouseHookEvent&)> procedure);
    bool RemoveMouseHook(HHOOK hook);
    std::size_t MouseHookCount() const;
    void DispatchMouseEvent(const MouseHookEvent& event);

    // The nested loop of DoModal: runs until the dialog ends. When nothing is left that could end
    // it (no task, no timer within the modal time limit, no action of the UI backend), the backend
    // is told and the dialog ends with IDCANCEL: a dialog nobody answers never hangs the program.
    void RunModal(CDialog& dialog);
    // Virtual clock only: how far a modal loop may move time on (default one hour).
    void SetModalTimeLimit(std::uint64_t milliseconds) { modalTimeLimit = milliseconds; }

    // Forgets every task, timer and hook (between tests).
    void Reset();

    // A window system's own loop shares the UI thread (real time only). While the loop waits, it
    // calls `wait` with the milliseconds it would sleep instead of sleeping: the window system
    // handles its events meanwhile and returns at the latest after that time, earlier once `wake`
    // was called. `wake` runs on the posting thread after every Post, so it must be thread-safe.
    // Empty functions: the loop sleeps by itself. Reset keeps them.
    void SetWindowSystem(std::function<void(std::uint64_t milliseconds)> wait, std::function<void()> wake);
    bool HasWindowSystem() const { return static_cast<bool>(windowSystemWait); }

private:
    struct Timer {
        HWND window = nullptr;
        unsigned id = 0;
        unsigned elapse = 0;
        std::uint64_t due = 0;
        std::uint64_t order = 0;
    };
    struct Hook {
        HHOOK handle = nullptr;
        std::thread::id thread;
        std::function<void(const MouseHookEvent&)> procedure;
    };

    CEventLoop();
    std::size_t RunTasks();
    // Fires the earliest timer due at or before `limit`; false when there is none.
    bool FireNextTimer(std::uint64_t limit);
    void SleepUntil(std::uint64_t time);

    ClockMode mode = ClockMode::Real;
    std::uint64_t virtualNow = 0;
    std::uint64_t realOrigin = 0;
    std::uint64_t modalTimeLimit = 3600 * 1000;
    std::uint64_t timerOrder = 0;
    std::vector<Timer> timers;
    std::vector<Hook> hooks;
    std::uintptr_t nextHook = 1;
    mutable std::mutex taskMutex;
    std::condition_variable taskPosted;
    std::deque<std::function<void()>> tasks;
    std::function<void(std::uint64_t)> windowSystemWait;
    std::function<void()> windowSystemWake;
};

// Milliseconds on the loop's clock, in 32 bits (it wraps as the platform's tick count does).
std::uint32_t GetTickCount();

} // namespace Platform
