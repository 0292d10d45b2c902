// Windows of the UI model: handles, hierarchy, visibility, positions, focus and activation.
#include "UiFixture.h"

namespace {

using namespace Platform;

TEST_F(UiTest, HandlesOfDestroyedWindowsFindNothing) {
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, "#32770", "frame", WS_POPUP | WS_VISIBLE, Rect{0, 0, 800, 600}, nullptr));
    // Made on the heap and deleted by the test, because destroying a window does not delete its
    // object.
    auto* view = new CWnd;
    ASSERT_TRUE(
        view->CreateEx(0, "#32770", "view", WS_CHILD | WS_VISIBLE, Rect{2, 121, 802, 721}, &frame, 7));
    CWnd popup;
    ASSERT_TRUE(popup.CreateEx(0, "#32770", "panel", WS_POPUP, Rect{}, &frame));
    // The handles are copied while the windows exist, so that they can be looked up after the
    // destruction.
    HWND viewHandle = view->GetSafeHwnd(), popupHandle = popup.GetSafeHwnd();
    EXPECT_EQ(CWnd::FromHandle(viewHandle), view);
    // 7 is the child's id, the last argument of its CreateEx.
    EXPECT_EQ(frame.GetDlgItem(7), view);
    EXPECT_EQ(popup.GetParent(), &frame) << "a pop-up's parent is its owner";
    EXPECT_EQ(frame.GetChildren().size(), 1u) << "only child windows are children";

    // The frame takes its children and owned pop-ups with it; the objects stay.
    frame.DestroyWindow();
    EXPECT_EQ(CWnd::FromHandle(viewHandle), nullptr);
    EXPECT_EQ(CWnd::FromHandle(popupHandle), nullptr);
    EXPECT_FALSE(popup.IsWindowCreated());
    delete view;

    CWnd again;
    ASSERT_TRUE(again.CreateEx(0, "#32770", "", WS_POPUP, Rect{}, nullptr));
    // A handle kept from a destroyed window therefore cannot reach a newer one by accident.
    EXPECT_NE(again.GetSafeHwnd(), viewHandle) << "handles are never reused";
    EXPECT_FALSE(again.CreateEx(0, "NoSuchClass", "", WS_POPUP, Rect{}, nullptr));
    // The window above was already created, which could be reason enough to refuse it. With a
    // fresh object the unknown class name is what fails.
    CWnd unregistered;
    EXPECT_FALSE(unregistered.CreateEx(0, "NoSuchClass", "", WS_POPUP, Rect{}, nullptr));
}

TEST_F(UiTest, VisibilityEnabledStateAndPositionsFollowTheParents) {
    CWnd frame, view;
    ASSERT_TRUE(frame.CreateEx(0, "#32770", "frame", WS_POPUP, Rect{100, 50, 900, 650}, nullptr));
    ASSERT_TRUE(view.CreateEx(0, "#32770", "view", WS_CHILD | WS_VISIBLE, Rect{2, 121, 802, 721}, &frame));
    EXPECT_FALSE(view.IsWindowVisible()) << "its parent is hidden";
    // The result tells whether the window was visible before the call, not whether the call
    // worked.
    EXPECT_FALSE(frame.ShowWindow(SW_SHOW));
    EXPECT_TRUE(view.IsWindowVisible());
    EXPECT_EQ(CWnd::GetActiveWindow(), &frame) << "showing a top-level window activates it";
    frame.EnableWindow(false);
    // The child was not disabled itself; it answers for its parent as well.
    EXPECT_FALSE(view.IsWindowEnabled());
    frame.EnableWindow(true);

    // A child's rectangle counts from its parent's corner: 100 + 2, 50 + 121, 100 + 802 and 50 +
    // 721.
    EXPECT_EQ(view.GetWindowRect(), (Rect{102, 171, 902, 771}));
    Point p{112, 181};
    // The view's corner is at 102, 171 on the screen, so 112, 181 becomes 10, 10.
    view.ScreenToClient(p);
    EXPECT_EQ(p, (Point{10, 10}));
    view.ClientToScreen(p);
    EXPECT_EQ(p, (Point{112, 181}));

    // SWP_NOMOVE makes the two zeros for the position count for nothing. The corner stays at 100,
    // 50, and the new size puts the other one at 400, 250.
    frame.SetWindowPos(0, 0, 300, 200, SWP_NOMOVE);
    EXPECT_EQ(frame.GetWindowRect(), (Rect{100, 50, 400, 250}));
    view.SetFocus();
    EXPECT_EQ(CWnd::GetFocus(), &view);
    // The focus is in the child, yet hiding its parent is enough to take it away.
    frame.ShowWindow(SW_HIDE);
    EXPECT_EQ(CWnd::GetFocus(), nullptr) << "a hidden window keeps no focus";
}

TEST_F(UiTest, RenderPaintsBackgroundThenContent) {
    RegisterWindowClass(WindowClass{"TestYellow", 0, RGB(255, 255, 175)});
    CWnd window;
    ASSERT_TRUE(window.CreateEx(0, "TestYellow", "", WS_POPUP, Rect{0, 0, 30, 20}, nullptr));
    CCanvas canvas = window.Render();
    // A plain CWnd draws no content of its own, so the one operation is the background of its
    // class.
    ASSERT_EQ(canvas.Operations().size(), 1u);
    RgbaImage image = canvas.Rasterise();
    // The last pixel of a window of 30 by 20, which shows that the background reaches the far
    // corner.
    EXPECT_EQ(image.PixelAt(29, 19), RGB(255, 255, 175));
    EXPECT_FALSE(RegisterWindowClass(WindowClass{"TestYellow"})) << "registered once";
}

} // namespace
