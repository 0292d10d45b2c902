// Tests of what a click shows: the module places an instance on the click message, and the first
// frame the view draws after the click already has it.
#include "DesktopFixture.h"

#include "desktop/ViewWidget.h"

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using KVTessa::APP::System::IMessage;

int ColourDistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The module's single-point insertion: on the click message an instance of the model goes where the
// pointer meets the ground, before the message returns.
class CPlaceOnClick : public IMessage::IListenerEvent {
public:
    CPlaceOnClick(Sandbox::CSandboxHost& host, std::string model) : host(host), model(std::move(model)) {
        registration.messageIds = {0x60000001};
        registration.filter = 0xafffffff;
    }

    bool OnMessage(const IMessage::Message& message) override {
        if (message.id != IMessage::MouseClicked)
            return true;
        Sandbox::Scene& scene = host.GetScene();
        const Sandbox::PickHit ground = scene.PickAtCursor(Sandbox::kPickGround);
        if (!ground) {
            failures.push_back("no ground under the click");
            return true;
        }
        std::string name, error;
        const Eigen::Matrix4d at = Eigen::Affine3d(Eigen::Translation3d(ground.point)).matrix();
        if (scene.CreateInstance(model, at, name, &error))
            placed.push_back(name);
        else
            failures.push_back(error);
        return true;
    }

    std::vector<std::string> placed;
    std::vector<std::string> failures;

private:
    Sandbox::CSandboxHost& host;
    std::string model;
};

// The live view, keeping of each frame it draws its number, the instances it drew and the colour at
// the watched pixel, read back from that very frame.
class CRecordingView : public Desktop::CViewWidget {
public:
    using CViewWidget::CViewWidget;

    struct Frame {
        std::uint64_t number;
        std::size_t drawn;
        QRgb watched;
    };

    void Watch(const QPoint& pixel) {
        watched = pixel;
        frames.clear();
    }

    std::vector<Frame> frames;

protected:
    void paintGL() override {
        CViewWidget::paintGL();
        // Within paintGL the grab reads back the frame just drawn; it draws no other.
        const QImage image = grabFramebuffer();
        frames.push_back({FrameCount(), DrawStats().drawn, image.pixel(watched)});
    }

private:
    QPoint watched;
};

class ClickToFrameTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (HasFatalFailure())
            return;
        placer = std::make_unique<CPlaceOnClick>(host, Box("marker", {-2, -2, 0}, {2, 2, 5}));
        ASSERT_TRUE(host.Messages().AddListener(placer->Registration()));
        view = std::make_unique<CRecordingView>(host);
        view->SetFixedViewSize(640, 480);
        view->move(40, 40);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_TRUE(WaitFor([&] { return view->FrameCount() > 0; }));
        ASSERT_TRUE(view->DrawError().isEmpty()) << view->DrawError().toStdString();
    }

    void TearDown() override {
        view.reset();
        if (placer)
            host.Messages().RemoveListener(placer->Registration());
        DesktopTest::TearDown();
    }

    std::unique_ptr<CPlaceOnClick> placer;
    std::unique_ptr<CRecordingView> view;
};

TEST_F(ClickToFrameTest, TheFirstFrameAfterAClickShowsTheInstanceTheClickPlaced) {
    // Clicks far enough apart on the ground that no marker hides the next one's place.
    const QPoint clicks[] = {{320, 300}, {140, 400}, {520, 180}, {90, 120}};
    for (const QPoint& at : clicks) {
        SCOPED_TRACE(testing::Message() << at.x() << ", " << at.y());
        QTest::qWait(40); // the frames the previous click asked for are drawn
        const QRgb before = view->grabFramebuffer().pixel(at);
        view->Watch(at);
        const std::uint64_t clicked = view->FrameCount();
        const std::size_t placedBefore = placer->placed.size();

        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(placer->failures.empty()) << placer->failures.front();
        ASSERT_EQ(placer->placed.size(), placedBefore + 1) << "the click reached the module";

        ASSERT_TRUE(WaitFor([&] { return !view->frames.empty(); })) << "a frame follows the click";
        const CRecordingView::Frame& first = view->frames.front();
        EXPECT_LE(first.number - clicked, 2u);
        EXPECT_EQ(first.drawn, placer->placed.size()) << "the first frame draws the new instance";
        EXPECT_GT(ColourDistance(first.watched, before), 30) << "and it shows under the pointer";
    }
}

} // namespace
