// The UI event loop: timers on the virtual clock, the tick count, posted tasks, mouse hooks and
// the input state.
#include "UiFixture.h"

#include <thread>

namespace {

using namespace Platform;

// Writes each tick as name, timer id and milliseconds since construction, such as "A1@300". The
// windows of a test share one log, which shows the order between them, so the log has to outlive
// them.
class TimerWindow : public CWnd {
public:
    TimerWindow(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {
        // The parameter has been moved from, so the member is read.
        CreateEx(0, "#32770", this->name, WS_POPUP, Rect{}, nullptr);
    }
    void OnTimer(unsigned id) override {
        log.push_back(name + std::to_string(id) + "@" + std::to_string(GetTickCount() - base));
        if (oneShot)
            KillTimer(id);
    }
    std::string name;
    std::vector<std::string>& log;
    std::uint32_t base = GetTickCount();
    bool oneShot = false;
};

TEST_F(UiTest, TimersFireInDueOrderOnTheVirtualClock) {
    std::vector<std::string> log;
    TimerWindow a("A", log), b("B", log), c("C", log);
    a.SetTimer(1, 300);
    b.SetTimer(1, 200);
    c.SetTimer(1, 300);
    // B is due at 200, 400 and 600, A and C at 300 and 600. At 600 the order is still A, B, C,
    // although B was the last of them to tick before.
    CEventLoop::Instance().AdvanceClock(600);
    // Timers falling due together fire in the order they were set.
    EXPECT_EQ(log, (std::vector<std::string>{"B1@200", "A1@300", "C1@300", "B1@400", "A1@600", "B1@600",
                                             "C1@600"}));

    log.clear();
    a.oneShot = true;
    c.KillTimer(1);
    b.SetTimer(1, 1000); // setting it again restarts it
    // The clock stands at 600. A is next due at 900 and then kills itself, C is gone, and B's new
    // 1000 counts from now, so it fires at 1600 and not at 800.
    CEventLoop::Instance().AdvanceClock(1000);
    EXPECT_EQ(log, (std::vector<std::string>{"A1@900", "B1@1600"}));
    EXPECT_FALSE(CEventLoop::Instance().HasTimer(a, 1));

    // A destroyed window's timers go with it.
    b.DestroyWindow();
    // Only B's timer was left, so destroying its window has to bring the count to zero.
    EXPECT_EQ(CEventLoop::Instance().TimerCount(), 0u);
}

TEST_F(UiTest, TickCountWrapsAtThirtyTwoBits) {
    std::uint64_t start = CEventLoop::Instance().Now();
    // The loop's clock has 64 bits. This advances it to the next multiple of 2^32 and 5 further:
    // from 1000 that is 4294967296 - 1000 + 5, which leaves 5 in the low 32 bits.
    CEventLoop::Instance().AdvanceClock((1ull << 32) - (start & 0xFFFFFFFFull) + 5);
    EXPECT_EQ(GetTickCount(), 5u);
}

TEST_F(UiTest, TasksPostedFromOtherThreadsRunOnTheLoop) {
    std::thread::id ranOn;
    std::thread worker([&] { CEventLoop::Instance().Post([&] { ranOn = std::this_thread::get_id(); }); });
    // Joining first makes sure the task is queued before RunPending counts it. The worker has
    // ended by then, so the task can only run on this thread.
    worker.join();
    EXPECT_EQ(CEventLoop::Instance().RunPending(), 1u);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    bool done = false;
    std::vector<std::string> log;
    TimerWindow w("W", log);
    w.oneShot = true;
    w.SetTimer(3, 500);
    EXPECT_TRUE(CEventLoop::Instance().RunUntil([&] { return !log.empty(); }, 10000));
    EXPECT_EQ(log, (std::vector<std::string>{"W3@500"}));
    // Nothing sets done, so the wait ends after 2000 milliseconds of the virtual clock and returns
    // false.
    EXPECT_FALSE(CEventLoop::Instance().RunUntil([&] { return done; }, 2000));
}

TEST_F(UiTest, MouseHooksSeeTheInputOfTheirThread) {
    std::vector<MouseHookEvent> seen;
    HHOOK hook = CEventLoop::Instance().SetMouseHook([&](const MouseHookEvent& e) { seen.push_back(e); });
    SetCursorPos(Point{10, 10});
    SetCursorPos(Point{10, 10}); // no movement, nothing to report
    SetCursorPos(Point{25, 4});
    SetMouseButton(VK_LBUTTON, true);
    EXPECT_NE(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
    SetMouseButton(VK_LBUTTON, false);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].point, (Point{10, 10}));
    EXPECT_EQ(seen[1].message, unsigned(WM_MOUSEMOVE));
    EXPECT_EQ(seen[1].point, (Point{25, 4}));
    EXPECT_EQ(seen[2].message, unsigned(WM_LBUTTONDOWN));
    EXPECT_EQ(seen[3].message, unsigned(WM_LBUTTONUP));
    EXPECT_EQ(GetCursorPos(), (Point{25, 4}));

    // A hook installed by another thread does not see this thread's input.
    int otherSeen = 0;
    std::thread other(
        [&] { CEventLoop::Instance().SetMouseHook([&](const MouseHookEvent&) { ++otherSeen; }); });
    // The other hook must be installed before the pointer moves again, or its count of zero would
    // prove nothing.
    other.join();
    // A hook may remove itself while it runs.
    CEventLoop::Instance().RemoveMouseHook(hook);
    // Declared ahead of the call because the lambda captures it by reference and reads it only
    // when it runs, after the assignment.
    HHOOK once = nullptr;
    int onceCount = 0;
    once = CEventLoop::Instance().SetMouseHook([&](const MouseHookEvent&) {
        ++onceCount;
        CEventLoop::Instance().RemoveMouseHook(once);
    });
    SetCursorPos(Point{1, 1});
    SetCursorPos(Point{2, 2});
    EXPECT_EQ(onceCount, 1);
    EXPECT_EQ(otherSeen, 0);
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(UiTest, KeyStateHasTheHighBitWhileDown) {
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
    SetKeyDown(VK_CONTROL, true);
    // The state is a signed 16-bit value, so its high bit makes it negative; this is the same test
    // as masking with 0x8000.
    EXPECT_LT(GetAsyncKeyState(VK_CONTROL), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    ReleaseAllKeys();
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
}

} // namespace
