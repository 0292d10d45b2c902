// The scene editor's costs that grow with the number of placed models:
// - a line insertion of N instances (one segment, spacing 0.1 m, no ground clamp; and with the
//   clamp, 2.5 m apart), per instance;
// - the undo stack after 200 steps that each change one of 1,000 placed models, against one table
//   and against what 200 full copies of the table would take (printed once before the runs);
// - a pick selection click among N placed models (selecting or unselecting one of them).
// Compare the rows for N = 100 and N = 10,000.
#include "editor/Listener.h"
#include "platform/DebugOutput.h"
#include "platform/EventLoop.h"
#include "platform/FileSystem.h"
#include "platform/HeadlessUi.h"
#include "plugin/ShowManager.h"
#include "plugin/host/CLmDrawGlbManager.h"
#include "plugin/host/PluginEntry.h"
#include "sandbox/host/HostSandbox.h"
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/store/WorkspaceFiles.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <memory>

extern "C" bool KVTESSAAPPEntryPoint(KVTessa::APP::EntryCall* call);

namespace {

// One host with the module's frame started, for the whole program.
struct Bench {
    Platform::CHeadlessUi ui;
    std::string folder;
    std::unique_ptr<Sandbox::CSandboxHost> host;
    KVTessa::APP::HostServiceTable services;
    std::string model;
    int itemId = 0;

    Bench() {
        Platform::SetDebugOutputSink([](std::string_view) {});
        Platform::CEventLoop::Instance().SetClockMode(Platform::ClockMode::Virtual);
        ui.SetAutoAcknowledge(true);
        Sandbox::MakeFreshFolder(Platform::SystemTempFolder(), "bench-editor-", folder, nullptr);
        host = std::make_unique<Sandbox::CSandboxHost>();
        Sandbox::HostOptions options;
        options.workspaceFolder = folder + "/ws";
        options.exportModuleFolder = false;
        std::string error;
        if (!host->Open(options, &error))
            std::fprintf(stderr, "bench_editor: %s\n", error.c_str());
        services = host->ServiceTable();
        KVTessa::APP::EntryCall start{KVTessa::APP::Start, &services};
        KVTESSAAPPEntryPoint(&start);
        model = folder + "/box.glb";
        Sandbox::WriteGlbFile(model, Sandbox::MakeBoxMesh({-1, -1, 0}, {1, 1, 2}), &error);
        int classId = 0;
        host->GetWorkspace().Items().EnsureClassPath({"树木"}, classId, &error);
        Sandbox::NewItem item;
        item.classId = classId;
        item.name = "box";
        item.modelPath = model;
        host->GetWorkspace().Items().AddItem(item, itemId, &error);
        std::string text;
        KVTessaModelManager::ShowManager(nullptr, &KVTessaModelManager::OwnManagerCallbacks(), text);
    }
    ~Bench() {
        SceneEditor().clearAfterCommit();
        host->ReleaseModuleObjects();
        host->Close();
        host.reset();
        Sandbox::RemoveFolderTree(folder, nullptr);
    }

    // Looking down from high enough to see `width` metres around `centre`.
    void LookDownAt(const Eigen::Vector3d& centre, double width) {
        Sandbox::Camera camera;
        camera.eye = centre + Eigen::Vector3d(0, 0, std::max(100.0, width * 1.5));
        camera.target = centre + Eigen::Vector3d(0, 0.01, 0);
        camera.nearClip = 1;
        camera.farClip = camera.eye.z() * 4;
        std::string error;
        host->SetCamera(camera, &error);
    }

    void ClickAt(const Eigen::Vector3d& point) {
        Eigen::Vector2d pixel;
        host->GetScene().ProjectToScreen(point, pixel);
        std::string error;
        host->ClickAt(pixel.x(), pixel.y(), &error);
    }
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void BM_LineInsertionPerInstance(benchmark::State& state) {
    Bench& bench = TheBench();
    CListener& editor = SceneEditor();
    const auto count = static_cast<int>(state.range(0));
    const bool clamp = state.range(1) != 0;
    const double spacing = clamp ? 2.5 : 0.1; // clamped: beside each other, not on top
    const double length = spacing * (count - 1);
    bench.LookDownAt({length / 2, 0, 0}, length);
    for (auto _ : state) {
        int id = bench.itemId;
        ItemPlacementParams params;
        editor.editParams.clampToGround = clamp;
        editor.editParams.lineSpacing = spacing;
        InsertLine(nullptr, "cache/box", "树木", &params, &id);
        bench.ClickAt({0, 0, 0});
        bench.ClickAt({spacing * (count - 1), 0, 0});
        bench.host->PressKey(Sandbox::HostKey::Enter);
        state.PauseTiming();
        const bool placedAll = editor.placedModels.size() == static_cast<std::size_t>(count);
        editor.clearAfterCommit();
        if (!placedAll) {
            state.SkipWithError("the line did not place the expected count");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LineInsertionPerInstance)
    ->ArgsProduct({{100, 10000}, {0}})
    ->Args({100, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_PickSelection(benchmark::State& state) {
    Bench& bench = TheBench();
    CListener& editor = SceneEditor();
    const auto count = static_cast<int>(state.range(0));
    const int side = static_cast<int>(std::ceil(std::sqrt(count)));
    bench.LookDownAt({500, 0, 0}, side * 12.0);
    std::vector<Eigen::Vector3d> tops;
    for (int k = 0; k < count; ++k) {
        PlacedModel record;
        record.id = Platform::CreateGuid();
        record.insertPoint = {500 + (k % side - side / 2) * 12.0, (k / side - side / 2) * 12.0, 0};
        record.localFile = bench.model;
        record.matrix = CListener::placementMatrix(record);
        CLmDrawGlbManager::Instance()->Create(record.matrix, bench.model, record.instanceName);
        tops.push_back(record.insertPoint + Eigen::Vector3d(0, 0, 2));
        editor.addPlacedModel(record);
    }
    editor.startPickSelect(nullptr);
    bench.ClickAt(tops[0]); // the host builds its hierarchy outside the timing
    // Each model is clicked twice in a row (selected, then unselected), so that the selection and
    // its boxes stay small and the rows differ only in the number of placed models.
    std::size_t k = 0;
    for (auto _ : state) {
        bench.ClickAt(tops[(k / 2 * 7919) % tops.size()]);
        ++k;
    }
    state.counters["selected"] = static_cast<double>(editor.selection.size());
    bench.host->PressKey(Sandbox::HostKey::Enter);
    editor.clearAfterCommit();
}
BENCHMARK(BM_PickSelection)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Not timed: the heap the undo stack holds against one table, printed once.
void ReportUndoMemory() {
    CListener& editor = SceneEditor();
    editor.clearAfterCommit();
    const std::size_t empty = HeapInUse();
    std::vector<Platform::GUID> ids;
    for (int k = 0; k < 1000; ++k) {
        PlacedModel record;
        record.id = Platform::CreateGuid();
        record.instanceName = "glb_" + std::to_string(100000 + k);
        record.itemModelPath = "/home/user/KVTessa/cache/{6B445EAC-8BD0-4984-B1A4-B671B4606218}";
        record.classPath = "景观配景-植物-乔木";
        record.localFile = "/tmp/lumotmp/6763A1F200000012.tmp.glb";
        record.itemId = k;
        ids.push_back(record.id);
        editor.addPlacedModel(record);
    }
    const std::size_t table = HeapInUse() - empty;
    const std::size_t before = HeapInUse();
    for (int step = 0; step < 200; ++step) {
        editor.selection = {ids[(step * 37) % ids.size()]};
        editor.stepOffset(AxisX, +1);
    }
    const std::size_t undo = HeapInUse() - before;
    std::printf("undo memory: 200 steps over 1000 models: %zu bytes; one table %zu bytes (ratio %.2f); "
                "200 full copies would take about %zu bytes (ratio 200)\n",
                undo, table, static_cast<double>(undo) / static_cast<double>(table), 200 * table);
    editor.selection.clear();
    editor.clearAfterCommit();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TheBench();
    ReportUndoMemory();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
