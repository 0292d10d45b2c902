// "添加模型" on a 2,000,000-triangle model file against the bare conversion of the same file (what
// `modelmanager convert` runs), and the library's own share of the command (the duplicate check
// over a table of 10,000 items, the picture, the record) against that conversion. Each iteration
// times all three in turn, so the ratios come from one run on one machine state.
#include "bench/BenchModels.h"
#include "import/ConvertModToGlb.h"
#include "library/ModelAppendRecord.h"
#include "library/ModelManagerInterface.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/HeadlessUi.h"
#include "plugin/Config.h"
#include "plugin/ManagerCallbacks.h"
#include "plugin/Paths.h"
#include "sandbox/host/HostSandbox.h"
#include "sandbox/store/WorkspaceFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using KVTessaModelManager::ItemPlacementParams;

constexpr int kTableItems = 10000;

double Seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An AddModel whose model is there already: what is left of the command is the library's work.
std::string readyKey;
bool ReadyModel(Platform::CWnd*, std::string& name, std::string& modelPath, std::string& key,
                std::unique_ptr<Platform::RgbaImage>&, int, ItemPlacementParams*, int) {
    name = "ready";
    modelPath = "ready.glb";
    key = readyKey;
    return true;
}
KVTessaModelManager::AddModelCallback readyEntry = &ReadyModel;

// A table as large as a well-filled library: every record parses, no key repeats the new one.
void FillTable(CModelResource& table) {
    table.classes[1] = {1, "Bench", 0};
    for (int id = 1; id <= kTableItems; ++id) {
        const std::string key = Platform::GuidToString(Platform::CreateGuid());
        CModelResource::ItemNode& node = table.items[id];
        node.id = id;
        node.name = "model " + std::to_string(id);
        node.classId = 1;
        node.picture = key + ".png";
        KVTessaModelManager::FormatModelAppendRecord({0, 0, 0, 0, 1}, 1, key, key, node.appendData);
    }
}

void RemoveLibraryFiles() {
    for (const std::string& folder :
         {KVTessaModelManager::GetLibraryFolder(), KVTessaModelManager::GetLibraryPreviewFolder()})
        for (const Platform::FolderEntry& entry : Platform::ListFolder(folder))
            if (!entry.isFolder && entry.name.starts_with("{"))
                Platform::RemoveFile(folder + "/" + entry.name);
}

void BM_AddModelAgainstConvert2M(benchmark::State& state) {
    const std::string folder = BenchModels::Folder() + "/library";
    Sandbox::RemoveFolderTree(folder, nullptr);
    Sandbox::CreateFolders(folder, nullptr);
    const std::string lmm = folder + "/grid.lmm";
    std::string error;
    if (!Sandbox::CopyFileAtomically(BenchModels::GridFormatB(), lmm, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Platform::CHeadlessUi ui;
    Sandbox::CSandboxHost host;
    Sandbox::HostOptions options;
    options.workspaceFolder = folder + "/ws";
    options.seedDataFolder = KV_DATA_DIR;
    if (!host.Open(options, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    KVTessaModelManager::ResetFolderCache();
    // The grid's glb is far over the default upload limit of 20 MB.
    KVTessaModelManager::WriteConfigText("参数检测", "glb文件上传大小限制(MB)", "4096");

    auto* table = new CModelResource();
    FillTable(*table);
    CModelManagerInterface adding(table, &KVTessaModelManager::OwnManagerCallbacks());
    KVTessaModelManager::ManagerCallbacks ready{&readyEntry, nullptr, nullptr, nullptr};
    CModelManagerInterface own(table, &ready);

    const std::string glb = folder + "/convert.glb";
    double convertTotal = 0, addTotal = 0, ownTotal = 0;
    for (auto _ : state) {
        double convert = Seconds([&] {
            if (!ConvertModToGlb(lmm, glb, &error))
                state.SkipWithError(error.c_str());
        });
        std::vector<KVTessaResourceManager::NewItemRecord> items;
        std::string command = "添加模型";
        ui.AnswerFileDialog(lmm);
        double add = Seconds([&] {
            if (!adding.OnClassCommand(nullptr, command, items))
                state.SkipWithError("添加模型 failed");
        });
        readyKey = Platform::GuidToString(Platform::CreateGuid());
        double library = Seconds([&] {
            if (!own.OnClassCommand(nullptr, command, items))
                state.SkipWithError("the library's part of 添加模型 failed");
        });
        convertTotal += convert;
        addTotal += add;
        ownTotal += library;
        state.SetIterationTime(add);
        RemoveLibraryFiles();
    }
    state.counters["convert_s"] = convertTotal / static_cast<double>(state.iterations());
    state.counters["add_x_convert"] = addTotal / convertTotal;
    state.counters["library_pct_of_convert"] = 100.0 * ownTotal / convertTotal;
    state.counters["table_items"] = kTableItems;
    Platform::RemoveFile(glb);
    adding.tempFiles.DeleteAll();
    own.tempFiles.DeleteAll();
    host.Close();
    delete table;
}

} // namespace

BENCHMARK(BM_AddModelAgainstConvert2M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
