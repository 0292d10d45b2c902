// Reading large model files: a 2,000,000-triangle grid in format B and in format A version 103,
// written once per run into a temporary folder with the fixture writer.
#include "modfile/ModelFileManager.h"
#include "modfile/ModelFileReader.h"
#include "platform/FileSystem.h"
#include "tests/support/ModFileWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

constexpr std::uint32_t triangleCount = 2000000;

class ModelFolder {
public:
    ModelFolder() {
        std::string pattern = Platform::SystemTempFolder() + "kv-read-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder = pattern;
        ModFixture::GridOptions options;
        options.triangles = triangleCount;
        options.materials = 8;
        Save("grid_b102.mod", ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(options)));
        Save("grid_a103.mod", ModFixture::WriteFormatA(ModFixture::MakeGridFormatA103(options)));
    }
    ~ModelFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Path(const char* name) const { return folder + "/" + name; }

private:
    void Save(const char* name, const std::string& bytes) {
        if (!ModFixture::SaveFile(Path(name), bytes)) {
            std::fprintf(stderr, "cannot write %s\n", Path(name).c_str());
            std::exit(1);
        }
    }
    std::string folder;
};

const ModelFolder& Models() {
    static const std::unique_ptr<ModelFolder> models = std::make_unique<ModelFolder>();
    return *models;
}

std::uint64_t CountTriangles(const SceneNode& node) {
    std::uint64_t count = node.triangles.size();
    for (const SceneMesh& mesh : node.meshes)
        count += mesh.TriangleCount();
    for (const SceneNode& child : node.children)
        count += CountTriangles(child);
    return count;
}

void ReadModel(benchmark::State& state, const char* name) {
    const std::string path = Models().Path(name);
    const std::uint64_t bytes = Platform::FileSize(path);
    for (auto _ : state) {
        CModelFileManager::Shared().Reset();
        SceneNode root;
        std::string error;
        if (!ModelFileRead::CModelFileReader_Main().ReadModelFile(path, root, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // A read that lost geometry would be fast for the wrong reason.
        if (CountTriangles(root) != triangleCount) {
            state.SkipWithError("the model did not read back whole");
            return;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(triangleCount), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = static_cast<double>(bytes) / 1e6;
}

void ReadFormatB(benchmark::State& state) {
    ReadModel(state, "grid_b102.mod");
}
void ReadFormatA103(benchmark::State& state) {
    ReadModel(state, "grid_a103.mod");
}

BENCHMARK(ReadFormatB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReadFormatA103)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
