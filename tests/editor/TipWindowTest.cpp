// The follow-mouse tip window: its size from the text, its place beside the pointer, its painting
// and its lifetime.
#include "editor/FollowMouseTipWnd.h"

#include "platform/EventLoop.h"
#include "platform/Input.h"

#include <gtest/gtest.h>

namespace {

class TipWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::CEventLoop::Instance().Reset();
        Platform::CEventLoop::Instance().SetClockMode(Platform::ClockMode::Virtual);
        Platform::SetCursorPos({400, 300});
    }
    void TearDown() override {
        closeTip();
        Platform::CEventLoop::Instance().Reset();
    }
    static Platform::Rect Rect() { return currentTip()->GetWindowRect(); }
};

} // namespace

TEST_F(TipWindowTest, TheSizeFollowsTheLinesOfTheText) {
    struct Case {
        const char* text;
        int width, height;
    };
    // 12-pixel cells: Chinese characters 12 wide, others 6; lines 1.5 cells apart plus 10.
    const Case cases[] = {{"回车结束", 20 + 48, 22},
                          {"回车结束\nEnter", 20 + 48, 40},
                          {"a\n回车结束, 回车结束\nb", 20 + 12 * 8 + 6 * 2, 58},
                          {"", 20, 22}};
    for (const Case& c : cases) {
        closeTip();
        showTip(c.text);
        ASSERT_NE(currentTip(), nullptr);
        EXPECT_EQ(Rect().Width(), c.width) << c.text;
        EXPECT_EQ(Rect().Height(), c.height) << c.text;
        EXPECT_TRUE(currentTip()->IsWindowVisible());
    }
}

TEST_F(TipWindowTest, ANearlyRightSizeIsKept) {
    showTip("回车结束"); // 68 x 22
    CFollowMouseTipWnd* window = currentTip();
    showTip("回车结束ab");           // 12 wider: resized
    EXPECT_EQ(currentTip(), window); // one window, new text
    EXPECT_EQ(Rect().Width(), 80);
    showTip("回车结束"); // 12 narrower again: resized
    EXPECT_EQ(Rect().Width(), 68);
    showTip("回车结束a"); // 6 wider: kept
    EXPECT_EQ(Rect().Width(), 68);
    showTip("回车结束ab"); // 12 wider than the kept 68: resized
    EXPECT_EQ(Rect().Width(), 80);
    EXPECT_EQ(currentTip()->TipText(), "回车结束ab");
}

TEST_F(TipWindowTest, TheTipSitsBesideThePointerAndMovesWithIt) {
    showTip("回车结束");
    // Placed when it was made, before its text gave it its height of 22.
    Platform::SetCursorPos({500, 320});
    EXPECT_EQ(Rect().left, 515);
    EXPECT_EQ(Rect().top, 320 - 22 - 10);
    Platform::SetCursorPos({540, 300});
    EXPECT_EQ(Rect().left, 555);
    EXPECT_EQ(Rect().top, 300 - 22 - 10);
    showTip("回车结束\n回车结束");
    Platform::SetCursorPos({540, 301});
    EXPECT_EQ(Rect().top, 301 - 40 - 10);                       // taller: higher above the pointer
    EXPECT_NE(Platform::CWnd::GetActiveWindow(), currentTip()); // shown, never activated
}

TEST_F(TipWindowTest, PaintingFillsLightYellowAndDrawsEachLine) {
    showTip("回车结束\nEnter");
    const Platform::CCanvas canvas = currentTip()->Render();
    std::vector<Platform::CanvasOp> texts;
    bool filled = false;
    for (const auto& op : canvas.Operations()) {
        if (op.kind == Platform::CanvasOpKind::FillRect && op.color == Platform::RGB(255, 255, 175) &&
            op.rect == currentTip()->GetClientRect())
            filled = true;
        if (op.kind == Platform::CanvasOpKind::Text)
            texts.push_back(op);
    }
    EXPECT_TRUE(filled);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "回车结束");
    EXPECT_EQ(texts[1].text, "Enter");
    EXPECT_EQ(texts[0].rect.left, 3);
    EXPECT_EQ(texts[0].rect.top, 5);
    EXPECT_EQ(texts[1].rect.top, 23); // floor(1.5 x 12 x 1 + 5)
    EXPECT_EQ(texts[1].font.face, "宋体");
}

TEST_F(TipWindowTest, ATipClosesItselfAfterItsLifetimeAndTakesItsHookAlong) {
    const std::size_t hooks = Platform::CEventLoop::Instance().MouseHookCount();
    showTip("回车结束");
    EXPECT_EQ(Platform::CEventLoop::Instance().MouseHookCount(), hooks + 1);
    currentTip()->SetTipText("短", 2500);
    Platform::CEventLoop::Instance().AdvanceClock(2000);
    ASSERT_NE(currentTip(), nullptr);
    Platform::CEventLoop::Instance().AdvanceClock(1000);
    EXPECT_EQ(currentTip(), nullptr);
    EXPECT_EQ(Platform::CEventLoop::Instance().MouseHookCount(), hooks);
    EXPECT_EQ(Platform::CEventLoop::Instance().TimerCount(), 0u);
    // The editor's tips stay: their lifetime is about fifteen days.
    showTip("回车结束");
    Platform::CEventLoop::Instance().AdvanceClock(3600 * 1000);
    EXPECT_NE(currentTip(), nullptr);
    closeTip();
    EXPECT_EQ(currentTip(), nullptr);
    EXPECT_EQ(Platform::CEventLoop::Instance().MouseHookCount(), hooks);
}
