// The live view through the desktop's own widget (Desktop::CViewWidget) on a display, at 1280 x 720:
// - BM_ClickToFrame: 50 clicks at points all over the view, each answered on the click message by
//   placing a box where the pointer meets the ground, as the module's single-point insertion does.
//   Per click: the frames from the click to the first frame that shows the box (the counters "mean
//   frames" and "max frames"; at most 2) and, as the time, the wait for that frame in the event loop;
// - BM_ViewFrame/N: the widget's frame with N = 100 and 10,000 placed boxes on an 8 m grid (the 100
//   all in the view, about half of the 10,000), each asked for (SceneChanged) and drawn at once by
//   grabbing it (grabFramebuffer: paintGL, then the frame read back). At the end: the ratio 10,000 /
//   100.
// Run it on a display of its own: tests/gui/with-display.sh bench_gui. Without a display it says so in
// one line and exits 0.
#include "desktop/GuiApp.h"
#include "desktop/ViewWidget.h"

#include "sandbox/host/HostSandbox.h"
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QOpenGLContext>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using KVTessa::APP::System::IMessage;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kClicks = 50;
// How far a pixel's colour must move for the frame to show something new there.
constexpr int kShownDistance = 30;

int ColourDistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// On the click message, a box where the pointer meets the ground, before the message returns.
class CPlaceOnClick : public IMessage::IListenerEvent {
public:
    explicit CPlaceOnClick(Sandbox::CSandboxHost& host) : host(host) {
        registration.messageIds = {0x60000001};
        registration.filter = 0xafffffff;
    }

    bool OnMessage(const IMessage::Message& message) override {
        if (message.id != IMessage::MouseClicked || model.empty())
            return true;
        Sandbox::Scene& scene = host.GetScene();
        const Sandbox::PickHit ground = scene.PickAtCursor(Sandbox::kPickGround);
        std::string name;
        if (!ground) {
            problem = "no ground under the click";
        } else if (!scene.CreateInstance(model, Eigen::Affine3d(Eigen::Translation3d(ground.point)).matrix(),
                                         name, &problem)) {
            if (problem.empty())
                problem = "the box cannot be placed";
        } else {
            ++placed;
        }
        return true;
    }

    std::string model; // empty: clicks place nothing
    std::size_t placed = 0;
    std::string problem;

private:
    Sandbox::CSandboxHost& host;
};

// The widget, which, while it watches a pixel, notes of each frame it draws its number, the instances
// drawn, the colour at the pixel (read back from that frame) and when it was done.
class CWatchingView : public Desktop::CViewWidget {
public:
    using CViewWidget::CViewWidget;

    struct Frame {
        std::uint64_t number;
        std::size_t drawn;
        QRgb colour;
        Clock::time_point done;
    };

    void Watch(const QPoint& pixel, std::function<void(const Frame&)> onFrame) {
        watched = pixel;
        watching = std::move(onFrame);
    }
    void StopWatching() { watching = nullptr; }

    // Draws a frame now, as a changed scene asks for one, and reads it back. (A repaint() of the
    // widget draws nothing here: the window's next frame waits for the event loop.)
    void DrawNow() {
        SceneChanged();
        benchmark::DoNotOptimize(grabFramebuffer().constBits());
    }

protected:
    void paintGL() override {
        CViewWidget::paintGL();
        if (!watching)
            return;
        // Within paintGL the grab reads back the frame just drawn; it draws no other.
        const QImage image = grabFramebuffer();
        watching({FrameCount(), DrawStats().drawn, image.pixel(watched), Clock::now()});
    }

private:
    QPoint watched;
    std::function<void(const Frame&)> watching;
};

// The host on a workspace of this run, the view shown on the display and the box model.
struct Gui {
    std::string folder;
    std::string box;
    Sandbox::CSandboxHost host;
    CPlaceOnClick placer{host};
    std::unique_ptr<CWatchingView> view;
    std::string problem;

    Gui() {
        if (!Sandbox::MakeFreshFolder(Platform::SystemTempFolder(), "bench-gui-", folder, &problem))
            return;
        box = folder + "/box.glb";
        if (!Sandbox::WriteGlbFile(box, Sandbox::MakeBoxMesh({-2, -2, 0}, {2, 2, 4}), &problem))
            return;
        Sandbox::HostOptions options;
        options.workspaceFolder = folder + "/ws";
        options.exportModuleFolder = false;
        if (!host.Open(options, &problem))
            return;
        host.Messages().AddListener(placer.Registration());
        view = std::make_unique<CWatchingView>(host);
        view->SetFixedViewSize(kWidth, kHeight);
        view->move(0, 0);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()) ||
            !QTest::qWaitFor([&] { return view->FrameCount() > 0; }, 5000)) {
            problem = "the view was not shown";
            view.reset();
        } else if (!view->DrawError().isEmpty()) {
            problem = view->DrawError().toStdString();
            view.reset();
        }
    }

    ~Gui() {
        view.reset();
        host.Messages().RemoveListener(placer.Registration());
        host.ReleaseModuleObjects();
        host.Close();
        if (!folder.empty())
            Sandbox::RemoveFolderTree(folder, nullptr);
    }

    bool Ready(benchmark::State& state) {
        if (!view)
            state.SkipWithError(problem.c_str());
        return view != nullptr;
    }

    void Clear() {
        Sandbox::Scene& scene = host.GetScene();
        for (const Sandbox::InstanceInfo& instance : scene.Instances())
            scene.DeleteInstance(instance.name);
    }

    bool Look(const Eigen::Vector3d& eye, benchmark::State& state) {
        Sandbox::Camera camera;
        camera.eye = eye;
        camera.target = {0, 0, 0};
        camera.nearClip = 0.5;
        camera.farClip = 5000;
        std::string error;
        if (!host.SetCamera(camera, &error))
            state.SkipWithError(error.c_str());
        return error.empty();
    }
};

Gui* gui = nullptr;

void BM_ClickToFrame(benchmark::State& state) {
    if (!gui->Ready(state))
        return;
    gui->Clear();
    // 45 degrees down on the origin: the ground fills the view, 80 to 200 m away.
    if (!gui->Look({0, -80, 80}, state))
        return;
    CWatchingView& view = *gui->view;
    CPlaceOnClick& placer = gui->placer;
    placer.model = gui->box;
    placer.placed = 0;
    placer.problem.clear();
    QTest::qWait(50);
    int clicks = 0;
    double frames = 0;
    std::uint64_t most = 0;
    for (auto _ : state) {
        // A grid of 10 x 5 points 120 pixels apart, some 15 m on the ground: no box hides another.
        const int k = clicks++;
        const QPoint at(100 + (k % 10) * 120, 120 + (k / 10 % 5) * 120);
        QTest::qWait(20); // what the previous click asked for is drawn
        const QRgb before = view.grabFramebuffer().pixel(at);
        const std::uint64_t clicked = view.FrameCount();
        const std::size_t expected = placer.placed + 1;
        QEventLoop loop;
        bool shown = false;
        CWatchingView::Frame first{};
        view.Watch(at, [&](const CWatchingView::Frame& frame) {
            if (shown || frame.drawn < expected || ColourDistance(frame.colour, before) <= kShownDistance)
                return;
            shown = true;
            first = frame;
            loop.quit();
        });
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        const Clock::time_point start = Clock::now();
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
        if (placer.placed != expected) {
            view.StopWatching();
            state.SkipWithError(placer.problem.empty() ? "the click placed nothing" : placer.problem.c_str());
            break;
        }
        if (!shown)
            loop.exec();
        view.StopWatching();
        if (!shown) {
            state.SkipWithError("no frame showed the placed box within 2 s");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(first.done - start).count());
        const std::uint64_t count = first.number - clicked;
        frames += static_cast<double>(count);
        most = std::max(most, count);
    }
    placer.model.clear();
    state.counters["mean frames"] = frames / std::max(clicks, 1);
    state.counters["max frames"] = static_cast<double>(most);
}
BENCHMARK(BM_ClickToFrame)->Iterations(kClicks)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ViewFrame(benchmark::State& state) {
    if (!gui->Ready(state))
        return;
    gui->Clear();
    const int count = static_cast<int>(state.range(0));
    const int side = static_cast<int>(std::ceil(std::sqrt(count)));
    Sandbox::Scene& scene = gui->host.GetScene();
    for (int k = 0; k < count; ++k) {
        const Eigen::Matrix4d at =
            Eigen::Affine3d(Eigen::Translation3d((k % side - side / 2) * 8.0, (k / side - side / 2) * 8.0, 0))
                .matrix();
        std::string name, error;
        if (!scene.CreateInstance(gui->box, at, name, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    // From the south, 37 degrees down on the grid's middle.
    if (!gui->Look({0, -250, 190}, state))
        return;
    CWatchingView& view = *gui->view;
    // The first frame walks the scene and uploads the model, outside the timing.
    view.DrawNow();
    if (!view.DrawError().isEmpty()) {
        state.SkipWithError(view.DrawError().toStdString().c_str());
        return;
    }
    const std::uint64_t before = view.FrameCount();
    std::int64_t drawn = 0;
    for (auto _ : state) {
        view.DrawNow();
        ++drawn;
    }
    if (view.FrameCount() - before != static_cast<std::uint64_t>(drawn))
        state.SkipWithError("a grab drew no frame");
    state.counters["drawn"] = static_cast<double>(view.DrawStats().drawn);
    state.counters["culled"] = static_cast<double>(view.DrawStats().culled);
    state.counters["triangles"] = static_cast<double>(view.DrawStats().triangles);
    gui->Clear();
}
BENCHMARK(BM_ViewFrame)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps every run's time per iteration and counters by name, for the summary at the end.
class CSummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred)
                this->runs[run.benchmark_name()] = run;
        ConsoleReporter::ReportRuns(runs);
    }

    const Run* Find(const std::string& name) const {
        auto it = runs.find(name);
        return it == runs.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, Run> runs;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    std::string why;
    if (!Desktop::CanReachDisplay(why)) {
        std::printf("bench_gui: skipped, %s (run it under tests/gui/with-display.sh)\n", why.c_str());
        return 0;
    }
    Desktop::PrepareWindowSystem();
    QApplication app(argc, argv);
    {
        QOpenGLContext probe;
        if (!probe.create()) {
            std::printf("bench_gui: skipped, the display offers no OpenGL context\n");
            return 0;
        }
    }
    CSummaryReporter reporter;
    {
        Gui shown;
        gui = &shown;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        gui = nullptr;
    }
    std::printf("\nsummary\n");
    if (const auto* click = reporter.Find("BM_ClickToFrame/iterations:50/manual_time")) {
        const auto mean = click->counters.find("mean frames"), most = click->counters.find("max frames");
        if (mean != click->counters.end() && most != click->counters.end())
            std::printf("  %-46s %7.2f mean, %.0f max   at most 2\n",
                        "frames from a click to the frame with its box", mean->second.value,
                        most->second.value);
    }
    const auto* few = reporter.Find("BM_ViewFrame/100/real_time");
    const auto* many = reporter.Find("BM_ViewFrame/10000/real_time");
    if (few && many)
        std::printf("  %-46s %7.2f   (%.2f ms against %.2f ms)\n", "view frame 10,000 / 100 boxes",
                    many->GetAdjustedRealTime() / few->GetAdjustedRealTime(), many->GetAdjustedRealTime(),
                    few->GetAdjustedRealTime());
    benchmark::Shutdown();
    return 0;
}
