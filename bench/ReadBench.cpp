// Reading large model files: the 2,000,000-triangle grids in format B and in format A version 103.
#include "bench/BenchModels.h"
#include "modfile/ModelFileManager.h"
#include "modfile/ModelFileReader.h"
#include "platform/FileSystem.h"

#include <benchmark/benchmark.h>

namespace {

// Times whole reads of a model file into a new scene tree, one benchmark per format, both through
// one shared loop that checks each result against this triangle count.
constexpr std::uint32_t triangleCount = 2000000;

void ReadModel(benchmark::State& state, const std::string& path) {
    const std::uint64_t bytes = Platform::FileSize(path);
    for (auto _ : state) {
        CModelFileManager::Shared().Reset();
        // Declared inside the loop, so each read starts from an empty tree, and freeing that tree
        // is timed too, as are the reset above and the count below.
        SceneNode root;
        std::string error;
        if (!ModelFileRead::CModelFileReader_Main().ReadModelFile(path, root, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // A read that lost geometry would be fast for the wrong reason.
        if (root.CountTriangles() != triangleCount) {
            state.SkipWithError("the model did not read back whole");
            return;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    // The flag multiplies by the iterations and divides by the elapsed time: 10 reads in 2 s show
    // as 10 million triangles/s.
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(triangleCount), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = static_cast<double>(bytes) / 1e6;
}

void ReadFormatB(benchmark::State& state) {
    // The path is obtained before the timed loop starts, so getting it costs the result nothing.
    ReadModel(state, BenchModels::GridFormatB());
}
void ReadFormatA103(benchmark::State& state) {
    ReadModel(state, BenchModels::GridFormatA103());
}

BENCHMARK(ReadFormatB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReadFormatA103)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
