// Tasks, timers, tick count, mouse hooks and the modal loop.
#include "platform/EventLoop.h"

#include "platform/Dialog.h"
#include "platform/Text.h"
#include "platform/UiBackend.h"

#include <algorithm>
#include <chrono>

namespace Platform {
namespace {

// Runs posted tasks and window timers on one clock, which is either real or virtual. The task
// queue is guarded by a mutex so that other threads can post, while timers are kept without a lock
// for the loop's own thread. RunPending does the work that is ready, and AdvanceClock, RunUntil
// and RunModal repeat such steps until a time or a condition is reached. The virtual clock jumps
// from one timer to the next, so waiting on it takes no real time.
std::uint64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

CEventLoop& CEventLoop::Instance() {
    // Never destroyed: windows of static objects kill their timers at exit, in any order.
    static CEventLoop* loop = new CEventLoop;
    return *loop;
}

CEventLoop::CEventLoop() : realOrigin(SteadyMilliseconds()) {}

void CEventLoop::SetClockMode(ClockMode newMode) {
    if (newMode == mode)
        return;
    // The clock goes on from where it stands, so timers keep their distance to now.
    std::uint64_t now = Now();
    mode = newMode;
    // Real time counts from realOrigin, so setting that back by `now` makes Now() continue with
    // the same value. At a steady time of 5000 and a clock at 200, the origin becomes 4800.
    if (mode == ClockMode::Virtual)
        virtualNow = now;
    else
        realOrigin = SteadyMilliseconds() - now;
}

std::uint64_t CEventLoop::Now() const {
    return mode == ClockMode::Virtual ? virtualNow : SteadyMilliseconds() - realOrigin;
}

void CEventLoop::Post(std::function<void()> task) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        tasks.push_back(std::move(task));
        wake = windowSystemWake;
    }
    taskPosted.notify_one();
    if (wake)
        wake();
}

void CEventLoop::SetWindowSystem(std::function<void(std::uint64_t)> wait, std::function<void()> wake) {
    windowSystemWait = std::move(wait);
    std::lock_guard<std::mutex> lock(taskMutex);
    windowSystemWake = std::move(wake);
}

std::size_t CEventLoop::RunTasks() {
    std::size_t ran = 0;
    // Tasks posted by tasks run in the same call; a bound keeps a task that reposts itself from
    // starving the timers.
    for (std::size_t round = 0; round < 1000; ++round) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(taskMutex);
            // The queue is swapped out so that tasks run without the lock. A task can therefore
            // call Post, and what it adds comes in the next round.
            batch.swap(tasks);
        }
        if (batch.empty())
            break;
        for (auto& task : batch) {
            task();
            ++ran;
        }
    }
    return ran;
}

std::size_t CEventLoop::RunPending() {
    std::size_t ran = RunTasks();
    // On the virtual clock only tasks run here; its timers wait for AdvanceClock.
    if (mode == ClockMode::Real) {
        // Read once, so a timer that fires again gets a due time beyond this limit and slow
        // handlers cannot keep the loop going.
        std::uint64_t now = Now();
        while (FireNextTimer(now)) {
            ++ran;
            ran += RunTasks();
        }
    }
    return ran;
}

bool CEventLoop::FireNextTimer(std::uint64_t limit) {
    // Picks the earliest timer; of two due at the same time, the one created first fires first.
    auto next = std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next == timers.end() || next->due > limit)
        return false;
    // The clock moves to the due time before the handler runs, so Now() is right inside it. An
    // overdue timer does not turn the clock back.
    if (mode == ClockMode::Virtual)
        virtualNow = std::max(virtualNow, next->due);
    HWND window = next->window;
    unsigned id = next->id;
    // Rescheduled before OnTimer, because the handler may set or kill timers and make `next`
    // invalid; window and id are copied for the same reason. Counting from now means missed
    // periods are not made up.
    next->due = Now() + next->elapse;
    if (CWnd* target = CWnd::FromHandle(window))
        target->OnTimer(id);
    return true;
}

void CEventLoop::AdvanceClock(std::uint64_t milliseconds) {
    if (mode == ClockMode::Real) {
        std::uint64_t end = Now() + milliseconds;
        // Sleeps in portions, since a posted task or a due timer ends each sleep early.
        while (Now() < end) {
            RunPending();
            SleepUntil(end);
        }
        RunPending();
        return;
    }
    // Fires the timers up to the target, each at its own time. With a timer of 100 ms set at 0,
    // advancing by 250 fires it at 100 and 200 and leaves the clock at 250.
    std::uint64_t target = virtualNow + milliseconds;
    RunTasks();
    while (FireNextTimer(target))
        RunTasks();
    virtualNow = target;
    RunTasks();
}

void CEventLoop::SleepUntil(std::uint64_t time) {
    std::uint64_t until = time;
    if (auto due = NextTimerDue())
        until = std::min(until, *due);
    std::uint64_t now = Now();
    if (until <= now)
        return;
    if (windowSystemWait && mode == ClockMode::Real) {
        {
            std::lock_guard<std::mutex> lock(taskMutex);
            if (!tasks.empty())
                return;
        }
        windowSystemWait(until - now);
        return;
    }
    std::unique_lock<std::mutex> lock(taskMutex);
    taskPosted.wait_for(lock, std::chrono::milliseconds(until - now), [this] { return !tasks.empty(); });
}

bool CEventLoop::RunUntil(const std::function<bool()>& done, std::uint64_t timeout) {
    std::uint64_t end = Now() + timeout;
    while (true) {
        RunPending();
        // Tested before the timeout, so even a timeout of 0 runs the pending work once and can
        // succeed.
        if (done())
            return true;
        if (Now() >= end)
            return false;
        if (mode == ClockMode::Virtual) {
            auto due = NextTimerDue();
            // Steps to the next timer if it lies within the timeout, otherwise to the end. At 100
            // with the end at 500, a timer due at 300 gives 200 and one due at 900 gives 400. The
            // maximum keeps the unsigned subtraction from wrapping for an overdue timer, which
            // fires with a step of 0.
            std::uint64_t step =
                due && *due <= end ? std::max(*due, virtualNow) - virtualNow : end - virtualNow;
            AdvanceClock(step);
        } else {
            SleepUntil(end);
        }
    }
}

unsigned CEventLoop::SetTimer(CWnd& window, unsigned id, unsigned elapse) {
    elapse = std::max(elapse, USER_TIMER_MINIMUM);
    HWND handle = window.GetSafeHwnd();
    // Setting an existing timer restarts it with the new period and keeps its place among timers
    // due at the same time.
    for (Timer& timer : timers)
        if (timer.window == handle && timer.id == id) {
            timer.elapse = elapse;
            timer.due = Now() + elapse;
            return id;
        }
    timers.push_back(Timer{handle, id, elapse, Now() + elapse, timerOrder++});
    return id;
}

bool CEventLoop::KillTimer(CWnd& window, unsigned id) {
    HWND handle = window.GetSafeHwnd();
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const Timer& timer) { return timer.window == handle && timer.id == id; });
    if (it == timers.end())
        return false;
    timers.erase(it);
    return true;
}

void CEventLoop::KillTimers(CWnd& window) {
    // Timers are matched by handle, so this must run while the window still has its handle.
    HWND handle = window.GetSafeHwnd();
    std::erase_if(timers, [&](const Timer& timer) { return timer.window == handle; });
}

bool CEventLoop::HasTimer(const CWnd& window, unsigned id) const {
    HWND handle = window.GetSafeHwnd();
    return std::any_of(timers.begin(), timers.end(),
                       [&](const Timer& timer) { return timer.window == handle && timer.id == id; });
}

std::optional<std::uint64_t> CEventLoop::NextTimerDue() const {
    if (timers.empty())
        return std::nullopt;
    std::uint64_t due = timers.front().due;
    for (const Timer& timer : timers)
        due = std::min(due, timer.due);
    return due;
}

HHOOK CEventLoop::SetMouseHook(std::function<void(const MouseHookEvent&)> procedure) {
    // The handle is just a running number in pointer form and must not be dereferenced.
    HHOOK handle = reinterpret_cast<HHOOK>(nextHook++);
    hooks.push_back(Hook{handle, std::this_thread::get_id(), std::move(procedure)});
    return handle;
}

bool CEventLoop::RemoveMouseHook(HHOOK hook) {
    auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == hooks.end())
        return false;
    hooks.erase(it);
    return true;
}

std::size_t CEventLoop::MouseHookCount() const {
    auto self = std::this_thread::get_id();
    return static_cast<std::size_t>(
        std::count_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.thread == self; }));
}

void CEventLoop::DispatchMouseEvent(const MouseHookEvent& event) {
    // A procedure may remove hooks (its own among them): call the ones present at the start that
    // are still installed.
    std::vector<HHOOK> present;
    auto self = std::this_thread::get_id();
    for (const Hook& hook : hooks)
        if (hook.thread == self)
            present.push_back(hook.handle);
    for (HHOOK handle : present) {
        auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == handle; });
        if (it != hooks.end()) {
            // Copied because the procedure may remove its own hook, which would destroy the stored
            // function while it runs.
            auto procedure = it->procedure;
            procedure(event);
        }
    }
}

void CEventLoop::RunModal(CDialog& dialog) {
    const std::uint64_t start = Now();
    while (!dialog.IsEnded() && dialog.IsWindowCreated()) {
        // After any work the loop starts over, so an EndDialog from a task or timer is seen before
        // the backend is asked or time passes.
        if (RunPending() > 0)
            continue;
        if (dialog.IsEnded())
            break;
        if (CurrentUiBackend().OnModalIdle(dialog))
            continue;
        auto due = NextTimerDue();
        // The limit is measured from the start of the loop: started at 1000, a timer due at 1500
        // counts as 500. The inner minimum makes an overdue timer count as 0 instead of wrapping.
        if (due && mode == ClockMode::Virtual && *due - std::min(*due, start) <= modalTimeLimit) {
            AdvanceClock(std::max(*due, virtualNow) - virtualNow);
            continue;
        }
        if (due && mode == ClockMode::Real) {
            SleepUntil(*due);
            continue;
        }
        // Reached when no timer is left, or when the next one on the virtual clock lies beyond the
        // limit.
        CurrentUiBackend().OnDialogStuck(
            dialog, due ? FormatText("dialog %d still open after %llu ms on the virtual clock",
                                     dialog.GetTemplateId(), static_cast<unsigned long long>(modalTimeLimit))
                        : FormatText("dialog %d waits, and nothing is left that could end it",
                                     dialog.GetTemplateId()));
        // Ends the loop whatever the backend did with the report, and DoModal then returns
        // IDCANCEL.
        dialog.EndDialog(IDCANCEL);
    }
}

// The clock and the hook counter go on, so handles given out earlier are not used again.
void CEventLoop::Reset() {
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        tasks.clear();
    }
    timers.clear();
    hooks.clear();
}

std::uint32_t GetTickCount() {
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; unsigned differences
    // stay right across one wrap.
    return static_cast<std::uint32_t>(CEventLoop::Instance().Now());
}

} // namespace Platform
