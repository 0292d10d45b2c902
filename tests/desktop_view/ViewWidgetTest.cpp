// Tests of the live view: the person's pointer, buttons, wheel and keys as the host's messages and
// input state, the camera navigation that leaves alone what the module takes, the frames drawn
// when the scene changes (and only then), the overlay lines over them, and the view's size and place.
#include "DesktopFixture.h"

#include "desktop/ViewWidget.h"

#include "platform/Guid.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using KVTessa::APP::System::IMessage;

// The high bit tells that the key is down now; the mask drops the low bit, which is not about the
// present state.
bool Down(int key) {
    return (Platform::GetAsyncKeyState(key) & 0x8000) != 0;
}

// The sum of the differences in red, green and blue, from 0 for equal colours to 765 between black
// and white. Alpha is left out.
int ColourDistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Each test starts with a shown 640 x 480 view that has drawn at least one frame, an empty journal
// and the camera it began with kept in start.
class ViewWidgetTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (HasFatalFailure())
            return;
        view = std::make_unique<Desktop::CViewWidget>(host);
        // The helpers below divide by 640 and 480, so their results hold only while the view keeps
        // this size.
        view->SetFixedViewSize(640, 480);
        view->move(40, 40);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_TRUE(WaitFor([&] { return view->FrameCount() > 0; }));
        ASSERT_EQ(view->size(), QSize(640, 480));
        ASSERT_TRUE(view->DrawError().isEmpty()) << view->DrawError().toStdString();
        // Taken once the view is up, as the state that tests compare with and go back to between
        // their cases.
        start = Camera();
        journal.Clear();
    }

    void TearDown() override {
        // The view was made over the host, so it goes before the base class takes the host's
        // set-up down.
        view.reset();
        DesktopTest::TearDown();
    }

    Sandbox::Camera Camera() const { return host.GetScene().GetCamera(); }

    // Starts from the present camera and replaces only eye and target, so the clip distances from
    // the set-up stay as they are.
    void SetCamera(const Eigen::Vector3d& eye, const Eigen::Vector3d& target) {
        Sandbox::Camera camera = Camera();
        camera.eye = eye;
        camera.target = target;
        std::string error;
        ASSERT_TRUE(host.SetCamera(camera, &error)) << error;
    }

    // Where the scene point shows in the view.
    Eigen::Vector2d PixelOf(const Eigen::Vector3d& point) const {
        Eigen::Vector2d pixel;
        EXPECT_TRUE(host.GetScene().ProjectToScreen(point, pixel));
        return pixel;
    }

    // Answers for the camera as it is at the time of the call: the same pixel gives another point
    // once the view has panned, which the pan test relies on.
    Eigen::Vector3d GroundUnder(const QPointF& pixel) const {
        const Sandbox::PickHit hit =
            host.GetScene().PickAtScreen(pixel.x() / 640.0, pixel.y() / 480.0, Sandbox::kPickGround);
        EXPECT_TRUE(hit);
        return hit.point;
    }

    // As in Qt's own events, button is the one that changed and buttons are those held afterwards:
    // a press lists its button in both, a release leaves it out of buttons, and a move has no
    // button of its own.
    void Send(QEvent::Type type, const QPointF& position, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(type, position, view->mapToGlobal(position), button, buttons, modifiers);
        QCoreApplication::sendEvent(view.get(), &event);
    }

    // A press, moves in steps of at most 5 pixels, and the release at the end.
    void DragWith(Qt::MouseButton button, const QPointF& from, const QPointF& to,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  const std::function<void()>& during = {}) {
        Send(QEvent::MouseButtonPress, from, button, button, modifiers);
        // At least one move is sent even when nothing moves. A drag of 40 pixels gives 8 moves,
        // one of 3 pixels gives 1, and one of 0 gives a single move on the spot.
        const int steps =
            std::max(1, static_cast<int>(std::ceil(std::hypot(to.x() - from.x(), to.y() - from.y()) / 5)));
        for (int i = 1; i <= steps; ++i)
            Send(QEvent::MouseMove, from + (to - from) * (static_cast<double>(i) / steps), Qt::NoButton,
                 button, modifiers);
        // Runs after the last move and before the release, the only time at which a test can see
        // the button held.
        if (during)
            during();
        Send(QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
    }

    void SendKey(int key, quint32 nativeScanCode) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, nativeScanCode, 0, 0);
        QCoreApplication::sendEvent(view.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, nativeScanCode, 0, 0);
        QCoreApplication::sendEvent(view.get(), &release);
    }

    // The angle is in Qt's unit of an eighth of a degree, 120 for one notch of a common wheel;
    // positive turns zoom in here, negative ones out.
    void Wheel(const QPointF& position, int angle) {
        QWheelEvent event(position, view->mapToGlobal(position), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &event);
    }

    // A frame drawn after everything before it.
    QImage Frame() {
        // Grabbing the picture makes the view draw, and the count proves that it is a new frame.
        // Tests about frames the view draws by itself must therefore watch the count and not call
        // this.
        const std::uint64_t before = view->FrameCount();
        QImage image = view->grabFramebuffer();
        EXPECT_GT(view->FrameCount(), before);
        return image.convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<Desktop::CViewWidget> view;
    Sandbox::Camera start;
};

TEST_F(ViewWidgetTest, PointerMovesBecomeTheHostsCursorClampedToTheView) {
    struct Case {
        QPointF at;
        Eigen::Vector2d cursor;
    };
    const Case cases[] = {
        {{100, 50}, {100, 50}},
        {{639.5, 0.25}, {639.5, 0.25}},
        // A drag the window system keeps sending outside the widget stays on the view's edge.
        {{-30, 200}, {0, 200}},
        {{700, 900}, {640, 480}},
    };
    for (const Case& c : cases) {
        journal.Clear();
        Send(QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(host.Cursor(), c.cursor) << c.at.x() << ", " << c.at.y();
        // One message for each move, also when the position had to be clamped.
        EXPECT_EQ(journal.Count(IMessage::MouseMoved), 1);
    }
}

TEST_F(ViewWidgetTest, TheLeftButtonClicksInPlaceAndOrbitsOnlyADragTheModuleDidNotClaim) {
    struct Case {
        const char* what;
        double moveBy;
        bool claim;
        int clicks;
        bool orbits;
    };
    const Case cases[] = {
        {"in place", 0, false, 1, false},
        {"within the slop", 3, false, 1, false},
        {"beyond the slop", 40, false, 0, true},
        {"claimed by the module", 40, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // The orbit of one case must not become the starting point of the next.
        ASSERT_TRUE(host.SetCamera(start, &error)) << error;
        journal.Clear();
        // The journal answers BoxQuery with this flag, which is how a module claims a drag for its
        // own box.
        journal.claimBox = c.claim;
        bool buttonHeld = false;
        // The button's state is read in the middle of the drag, since the release clears it before
        // DragWith returns.
        DragWith(Qt::LeftButton, {200, 200}, {200 + c.moveBy, 200}, Qt::NoModifier,
                 [&] { buttonHeld = Down(Platform::VK_LBUTTON); });
        EXPECT_TRUE(buttonHeld);
        EXPECT_FALSE(Down(Platform::VK_LBUTTON));
        // The module is asked once per press, even when the pointer then stays in place.
        EXPECT_EQ(journal.Count(IMessage::BoxQuery), 1);
        EXPECT_EQ(journal.Count(IMessage::MouseClicked), c.clicks);
        EXPECT_EQ(host.Cursor(), Eigen::Vector2d(200 + c.moveBy, 200)) << "the module sees the pointer move";
        const Sandbox::Camera now = Camera();
        if (!c.orbits) {
            // Compared exactly: a camera left alone keeps its very numbers, so no tolerance is
            // needed.
            EXPECT_EQ(now.eye, start.eye);
            EXPECT_EQ(now.target, start.target);
            continue;
        }
        // About the target: same target, same distance, same height for a sideways drag.
        EXPECT_EQ(now.target, start.target);
        EXPECT_GT((now.eye - start.eye).norm(), 1.0);
        // The eye starts at (0, -60, 40) and looks at the origin, so the distance to keep is the
        // root of 5200, about 72.11.
        EXPECT_NEAR((now.eye - now.target).norm(), (start.eye - start.target).norm(), 1e-9);
        EXPECT_NEAR(now.eye.z(), start.eye.z(), 1e-9);
    }
}

TEST_F(ViewWidgetTest, RightAndMiddleDragsAndShiftWithTheLeftPanHoldingTheGroundUnderThePointer) {
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        int virtualKey;
    };
    const Case cases[] = {
        {Qt::RightButton, Qt::NoModifier, Platform::VK_RBUTTON},
        {Qt::MiddleButton, Qt::NoModifier, Platform::VK_MBUTTON},
        {Qt::LeftButton, Qt::ShiftModifier, Platform::VK_LBUTTON},
    };
    const QPointF from(320, 300), to(380, 350);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.virtualKey);
        std::string error;
        ASSERT_TRUE(host.SetCamera(start, &error)) << error;
        journal.Clear();
        // The ground point under the pointer before the drag. The pan has to carry it along, so
        // afterwards the same point must lie under the place where the drag ended.
        const Eigen::Vector3d held = GroundUnder(from);
        bool buttonHeld = false;
        DragWith(c.button, from, to, c.modifiers, [&] { buttonHeld = Down(c.virtualKey); });
        EXPECT_TRUE(buttonHeld);
        EXPECT_FALSE(Down(c.virtualKey));
        const Sandbox::Camera now = Camera();
        EXPECT_GT((now.target - start.target).norm(), 1.0);
        // Eye and target have to move by the same amount; a change in their difference would mean
        // that the view turned or zoomed as well.
        EXPECT_TRUE((now.eye - now.target).isApprox(start.eye - start.target, 1e-9)) << "a pan only moves";
        // A small tolerance in scene units, since the point is found again by a new pick with the
        // moved camera.
        EXPECT_LT((GroundUnder(to) - held).norm(), 0.05);
        EXPECT_EQ(journal.Count(IMessage::MouseClicked), 0);
    }
}

TEST_F(ViewWidgetTest, TheWheelZoomsTowardsThePointUnderThePointer) {
    const QPointF pointer(420, 260);
    const Sandbox::PickHit hit = host.GetScene().PickAtScreen(pointer.x() / 640, pointer.y() / 480);
    ASSERT_TRUE(hit);
    const double before = (Camera().eye - hit.point).norm();
    Wheel(pointer, 120);
    const double nearer = (Camera().eye - hit.point).norm();
    // One notch has to take more than a tenth off the distance to the point.
    EXPECT_LT(nearer, before * 0.9);
    // Straight towards it: the point stays under the pointer.
    EXPECT_LT((PixelOf(hit.point) - Eigen::Vector2d(pointer.x(), pointer.y())).norm(), 1e-6);
    // Two notches back after one forward leave the view one notch further out than it began, hence
    // a distance above the first one.
    Wheel(pointer, -240);
    EXPECT_GT((Camera().eye - hit.point).norm(), before);
    EXPECT_LT((PixelOf(hit.point) - Eigen::Vector2d(pointer.x(), pointer.y())).norm(), 1e-6);

    // Over the sky the view moves along the pointer's ray, towards a point as deep as the target.
    SetCamera({0, -60, 10}, {0, 0, 10});
    const QPointF sky(320, 40);
    // The camera looks level, so the horizon is at half height, row 240. Row 40 lies above it and
    // the pick finds nothing.
    ASSERT_FALSE(host.GetScene().PickAtScreen(sky.x() / 640, sky.y() / 480));
    const Eigen::Vector3d eye = Camera().eye;
    // Taken before the wheel turns, because the ray depends on the camera that the wheel is about
    // to move.
    const Sandbox::Ray ray = host.GetScene().ScreenRay(sky.x() / 640, sky.y() / 480);
    Wheel(sky, 120);
    const Eigen::Vector3d moved = Camera().eye - eye;
    EXPECT_GT(moved.norm(), 1.0);
    // The product of two unit vectors is 1 only when they point the same way, so this checks the
    // direction apart from the length.
    EXPECT_GT(moved.normalized().dot(ray.direction.normalized()), 1 - 1e-9);
}

TEST_F(ViewWidgetTest, KeysReachTheModuleAsTheHostsScanCodes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 nativeScanCode;
        std::int32_t code;
    };
    const Case cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, 0, 1},
        {Qt::Key_Return, Qt::NoModifier, 0, 28},
        {Qt::Key_Enter, Qt::KeypadModifier, 0, 156},
        // A person's keys carry the X keycode, the evdev code + 8.
        {Qt::Key_Escape, Qt::NoModifier, 9, 1},
        {Qt::Key_Return, Qt::NoModifier, 36, 28},
        {Qt::Key_Enter, Qt::KeypadModifier, 104, 156},
        {Qt::Key_A, Qt::NoModifier, 38, 30},
        {Qt::Key_Delete, Qt::NoModifier, 119, 111},
    };
    // Without a scan code the key itself decides. With one, 8 is taken off: 38 gives 30 and 119
    // gives 111. The keypad's Enter is the exception, 104 - 8 = 96 being reported as 156, the same
    // code as without a scan code.
    for (const Case& c : cases) {
        journal.Clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.nativeScanCode, 0, 0);
        QCoreApplication::sendEvent(view.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, c.nativeScanCode, 0, 0);
        QCoreApplication::sendEvent(view.get(), &release);
        // One code for a press and a release together, so the release sends no KeyPressed of its
        // own.
        EXPECT_EQ(journal.keys, std::vector<std::int32_t>{c.code}) << std::hex << c.key;
    }
    // Qt's own test input takes the same way.
    journal.Clear();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClick(view.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(journal.keys, (std::vector<std::int32_t>{1, 28, 156}));
}

TEST_F(ViewWidgetTest, CtrlAndShiftAreInputStateNotKeyMessages) {
    struct Case {
        int key;
        int virtualKey;
    };
    for (const Case& c :
         {Case{Qt::Key_Control, Platform::VK_CONTROL}, Case{Qt::Key_Shift, Platform::VK_SHIFT}}) {
        journal.Clear();
        // Both keys are sent with the same scan code and without modifiers, so the state can only
        // come from the event's key.
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, 37, 0, 0);
        QCoreApplication::sendEvent(view.get(), &press);
        EXPECT_TRUE(Down(c.virtualKey));
        QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier, 37, 0, 0);
        QCoreApplication::sendEvent(view.get(), &release);
        EXPECT_FALSE(Down(c.virtualKey));
        EXPECT_TRUE(journal.keys.empty());
    }
}

TEST_F(ViewWidgetTest, TLooksDownOnTheTargetAndHomeOrRGoBackWhileTheModuleStillGetsTheKeys) {
    const double distance = (start.eye - start.target).norm();
    // The scan codes lead to the codes checked below: 28 - 8 = 20 for T, 110 - 8 = 102 for Home
    // and 27 - 8 = 19 for R.
    SendKey(Qt::Key_T, 28);
    Sandbox::Camera top = Camera();
    EXPECT_EQ(top.target, start.target);
    // Straight above the target at the old distance, so the change of view does not zoom.
    EXPECT_TRUE((top.eye - top.target).isApprox(Eigen::Vector3d(0, 0, distance), 1e-12));
    SendKey(Qt::Key_Home, 110);
    EXPECT_EQ(Camera().eye, start.eye);
    Wheel({300, 300}, 360);
    // Makes sure that the wheel moved the camera; otherwise going back would pass without having
    // done anything.
    ASSERT_NE(Camera().eye, start.eye);
    SendKey(Qt::Key_R, 27);
    EXPECT_EQ(Camera().eye, start.eye);
    EXPECT_EQ(Camera().target, start.target);
    EXPECT_EQ(journal.keys, (std::vector<std::int32_t>{20, 102, 19}));

    // A camera another hand sets (a script's camera statement) is where the view goes back to.
    SetCamera({30, 30, 30}, {5, 5, 0});
    const Sandbox::Camera scripted = Camera();
    // Lets the event loop run so that the view can take in the camera set from outside before the
    // wheel changes it.
    QTest::qWait(60);
    Wheel({300, 300}, 240);
    ASSERT_NE(Camera().eye, scripted.eye);
    SendKey(Qt::Key_Home, 110);
    EXPECT_EQ(Camera().eye, scripted.eye);
    EXPECT_EQ(Camera().target, scripted.target);
}

TEST_F(ViewWidgetTest, AFrameIsDrawnWhenTheSceneChangesAndOnlyThen) {
    QTest::qWait(100);
    // Read after a pause, so that frames still due from the start-up are not taken for needless
    // ones.
    const std::uint64_t still = view->FrameCount();
    QTest::qWait(250);
    EXPECT_EQ(view->FrameCount(), still) << "an unchanged scene is not drawn again";

    // The middle of the box created below, which reaches from 0 to 8 in height. Its pixel is
    // worked out beforehand so that the same spot can be compared with and without the box.
    const Eigen::Vector2d centre = PixelOf({0, 0, 4});
    const QPoint inside(static_cast<int>(centre.x()), static_cast<int>(centre.y()));
    const QPoint far(20, 460);
    const QImage empty = Frame();
    std::string name, error;
    ASSERT_TRUE(host.GetScene().CreateInstance(Box("block", {-5, -5, 0}, {5, 5, 8}),
                                               Eigen::Matrix4d::Identity(), name, &error))
        << error;
    // Read after the instance was created: the wait ends only if the view then draws by itself
    // from the event loop, without a grab asking for it.
    const std::uint64_t before = view->FrameCount();
    ASSERT_TRUE(WaitFor([&] { return view->FrameCount() > before; })) << "a new instance is drawn";
    const QImage placed = Frame();
    EXPECT_GT(ColourDistance(placed.pixel(inside), empty.pixel(inside)), 30) << "the box shows at its place";
    EXPECT_LE(ColourDistance(placed.pixel(far), empty.pixel(far)), 6) << "and nowhere else";
    EXPECT_EQ(view->DrawStats().drawn, 1u);
    // Several frames have been drawn since the box came, yet its model was handed to the graphics
    // side once.
    const std::size_t uploads = view->DrawStats().uploads;
    EXPECT_EQ(uploads, 1u);
    const QImage again = Frame();
    EXPECT_EQ(view->DrawStats().uploads, uploads) << "a second frame keeps the model's buffers";
    EXPECT_EQ(again.pixel(inside), placed.pixel(inside));

    // Moving the instance is a change too.
    const std::uint64_t drawn = view->FrameCount();
    Eigen::Matrix4d moved = Eigen::Matrix4d::Identity();
    // The last column holds the translation, so this shifts the box by 20 along x.
    moved(0, 3) = 20;
    ASSERT_TRUE(host.GetScene().TransformInstance(name, moved, &error)) << error;
    ASSERT_TRUE(WaitFor([&] { return view->FrameCount() > drawn; }));
}

TEST_F(ViewWidgetTest, OverlayLinesAreDrawnOverTheSceneInTheirColourAndPattern) {
    struct Case {
        std::uint16_t pattern;
        double lit;  // the share of the line's pixels drawn
        int longest; // pixels of the longest dash (0: the whole line)
    };
    // Each of the 16 bits stands for one pixel along the line. 0x00FF has 8 bits set in one run,
    // so half is lit in dashes of 8; 0x0F0F has two runs of 4; 0x0003 lights 2 of 16, which is
    // 0.125.
    const Case cases[] = {{0xFFFF, 1.0, 0}, {0x00FF, 0.5, 8}, {0x0F0F, 0.5, 4}, {0x0003, 0.125, 2}};
    Sandbox::OverlayStore& overlays = host.GetScene().Overlays();
    const Eigen::Vector3d a(-20, -5, 0), b(20, -5, 0);
    const Eigen::Vector2d pa = PixelOf(a), pb = PixelOf(b);
    // At 16 pixels a repeat, 200 pixels hold about twelve, enough for the measured share to come
    // close to the pattern's.
    ASSERT_GT((pb - pa).norm(), 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Clears the line of the case before, which would otherwise show through the gaps of this
        // one.
        overlays.RemoveAll();
        const Platform::GUID style = Platform::CreateGuid(), overlay = Platform::CreateGuid();
        Sandbox::LineStyle line;
        line.red = 255;
        line.green = 0;
        line.blue = 0;
        line.width = 3;
        line.pattern = c.pattern;
        // AddOverlayLines is told neither the style nor the overlay, so both have to be set up
        // before it is called.
        overlays.DefineLineStyle(style, line);
        overlays.ShowOverlay(overlay);
        std::string error;
        ASSERT_TRUE(overlays.AddOverlayLines({a, b}, &error)) << error;
        const QImage image = Frame();
        // The line runs level across the view: one sample per pixel along it.
        ASSERT_NEAR(pa.y(), pb.y(), 1e-6);
        int red = 0, samples = 0, run = 0, longest = 0;
        // Leaves out 8 pixels at each end, where the line's ends could disturb the count.
        for (double x = pa.x() + 8; x < pb.x() - 8; x += 1.0, ++samples) {
            const QRgb pixel = image.pixel(static_cast<int>(x), static_cast<int>(pa.y()));
            const bool lit = qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
            red += lit;
            // Grows while the pixels are lit and falls back to 0 at a gap, so longest ends up as
            // the length of the longest dash.
            run = lit ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_NEAR(static_cast<double>(red) / samples, c.lit, 0.08);
        // The unbroken line has no dash length to compare and is judged by its share alone.
        if (c.longest > 0) {
            EXPECT_NEAR(longest, c.longest, 1);
        }
    }
}

TEST_F(ViewWidgetTest, AFixedViewFollowsTheScenesSizeAndAResizableOneGivesItItsOwn) {
    std::string error;
    ASSERT_TRUE(host.SetViewSize(800, 600, &error)) << error;
    EXPECT_TRUE(WaitFor([&] { return view->size() == QSize(800, 600); }));

    view->SetResizable();
    // The direction is now reversed: the widget's size sets the scene's, where before the scene's
    // size set the widget's.
    view->resize(500, 400);
    EXPECT_TRUE(
        WaitFor([&] { return host.GetScene().ViewWidth() == 500 && host.GetScene().ViewHeight() == 400; }));
    // The host's window rectangle must follow too, not just the scene's size.
    EXPECT_EQ(host.ViewWindow().View().GetWindowRect().right - host.ViewWindow().View().GetWindowRect().left,
              500);
}

TEST_F(ViewWidgetTest, TheViewTellsWhereItIsOnTheScreen) {
    QSignalSpy moved(view.get(), &Desktop::CViewWidget::ViewMovedOnScreen);
    view->move(260, 150);
    // The window system may move the window in its own time and report places on the way, so only
    // the last report is compared.
    ASSERT_TRUE(WaitFor(
        [&] { return !moved.isEmpty() && moved.last().at(0).toPoint() == view->mapToGlobal(QPoint(0, 0)); }));
    EXPECT_EQ(moved.last().at(0).toPoint(), view->mapToGlobal(QPoint(0, 0)));
}

TEST_F(ViewWidgetTest, TheGroundPointUnderThePointerIsReported) {
    // Looking level: the ground below the horizon, the sky above it.
    SetCamera({0, -60, 10}, {0, 0, 10});
    QTest::qWait(60);
    QSignalSpy ground(view.get(), &Desktop::CViewWidget::GroundPointChanged);
    struct Case {
        QPointF at;
        bool hit;
    };
    // With a level camera the horizon is at row 240: rows 400 and 300 lie on the ground below it,
    // row 60 in the sky.
    for (const Case& c : {Case{{320, 400}, true}, Case{{320, 60}, false}, Case{{100, 300}, true}}) {
        ground.clear();
        Send(QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
        ASSERT_FALSE(ground.isEmpty());
        const QList<QVariant> last = ground.last();
        // The signal carries the hit flag first and then x, y and z. After a miss the three
        // coordinates are not looked at.
        EXPECT_EQ(last.at(0).toBool(), c.hit) << c.at.y();
        if (!c.hit)
            continue;
        const Eigen::Vector3d expected = GroundUnder(c.at);
        EXPECT_NEAR(last.at(1).toDouble(), expected.x(), 1e-9);
        EXPECT_NEAR(last.at(2).toDouble(), expected.y(), 1e-9);
        EXPECT_NEAR(last.at(3).toDouble(), 0.0, 1e-9);
    }
}

} // namespace
