// Whole conversions of large generated models: time against the floor of reading the input's bytes
// and writing the output's bytes in the same run, glTF 2.0 against glTF 1.0 output of the same model,
// and the peak memory of a conversion process.
#include "bench/BenchModels.h"
#include "gltf/ParallelFor.h"
#include "import/ConvertModToGlb.h"
#include "platform/FileSystem.h"
#include "tests/support/ModFileWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The figures for the summary after the run: each ratio beside the most it may be.
struct Figure {
    double ratio, target;
};
std::map<std::string, Figure>& Figures() {
    static std::map<std::string, Figure> figures;
    return figures;
}

double Seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One conversion's time; a failure ends the benchmark with its reason.
double TimedConversion(benchmark::State& state, const std::string& modPath, const std::string& glbPath,
                       GlbFormat format = GlbFormat::Gltf1) {
    std::string error;
    return Seconds([&] {
        if (!ConvertModToGlb(modPath, glbPath, &error, nullptr, nullptr, format))
            state.SkipWithError(error.c_str());
    });
}

// The least any conversion must do: read every byte of the model, write every byte of the glb.
double IoFloor(const std::string& modPath, std::uint64_t glbBytes) {
    const std::string out = BenchModels::Folder() + "/floor.bin";
    return Seconds([&] {
        std::string bytes;
        Platform::ReadWholeFile(modPath, bytes);
        benchmark::DoNotOptimize(bytes.data());
        Platform::WriteFileAtomically(out, std::string(glbBytes, '\x2a'));
    });
}

void ConvertWithFloor(benchmark::State& state, const std::string& modPath, const char* figure,
                      double target) {
    const std::string glbPath = BenchModels::Folder() + "/out.glb";
    double convertTotal = 0, floorTotal = 0;
    for (auto _ : state) {
        double t = TimedConversion(state, modPath, glbPath);
        double floor = IoFloor(modPath, Platform::FileSize(glbPath));
        convertTotal += t;
        floorTotal += floor;
        state.SetIterationTime(t);
    }
    state.counters["floor_s"] = floorTotal / static_cast<double>(state.iterations());
    state.counters["x_floor"] = convertTotal / floorTotal;
    if (figure != nullptr)
        Figures()[figure] = {convertTotal / floorTotal, target};
    state.counters["input_MB"] = static_cast<double>(Platform::FileSize(modPath)) / 1e6;
    state.counters["glb_MB"] = static_cast<double>(Platform::FileSize(glbPath)) / 1e6;
}

void BM_ConvertFormatB2M(benchmark::State& state) {
    ConvertWithFloor(state, BenchModels::GridFormatB(), "format B 2M grid, time / I/O floor", 3);
}
void BM_ConvertFormatA103_2M(benchmark::State& state) {
    ConvertWithFloor(state, BenchModels::GridFormatA103(), "format A 103 2M grid, time / I/O floor", 5);
}
void BM_ConvertSoup1M(benchmark::State& state) {
    ConvertWithFloor(state, BenchModels::SoupMod(), nullptr, 0);
}

// The glTF 2.0 conversion against the glTF 1.0 one of the same model, run in turn in every iteration
// so that a machine growing slower or faster during the run affects both alike.
void ConvertBothVersions(benchmark::State& state, const std::string& modPath, const char* figure,
                         double target) {
    const std::string glbPath = BenchModels::Folder() + "/out.glb";
    double version1 = 0, version2 = 0;
    for (auto _ : state) {
        version1 += TimedConversion(state, modPath, glbPath);
        const double t = TimedConversion(state, modPath, glbPath, GlbFormat::Gltf2);
        version2 += t;
        state.SetIterationTime(t);
    }
    state.counters["gltf1_s"] = version1 / static_cast<double>(state.iterations());
    state.counters["x_gltf1"] = version2 / version1;
    state.counters["glb_MB"] = static_cast<double>(Platform::FileSize(glbPath)) / 1e6;
    Figures()[figure] = {version2 / version1, target};
}

void BM_ConvertGltf2FormatB2M(benchmark::State& state) {
    ConvertBothVersions(state, BenchModels::GridFormatB(), "format B 2M grid, glTF 2.0 / glTF 1.0 time", 1.1);
}
void BM_ConvertGltf2FormatA103_2M(benchmark::State& state) {
    ConvertBothVersions(state, BenchModels::GridFormatA103(),
                        "format A 103 2M grid, glTF 2.0 / glTF 1.0 time", 1.1);
}

// A 1,000,000-triangle grid of a thousand materials: a thousand small groups, where threads have little
// to share out. Written beside the shared models on first use.
std::string ManyGroups1M() {
    const std::string path = BenchModels::Folder() + "/grid_b102_1M_1000groups.mod";
    if (!Platform::IsRegularFile(path)) {
        ModFixture::GridOptions options;
        options.triangles = 1000000;
        options.materials = 1000;
        Platform::CreateFolder(BenchModels::Folder());
        if (!ModFixture::SaveFile(path, ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(options))))
            return std::string();
    }
    return path;
}

// 16 threads against one on a model whose groups are small: more threads must not make it slower.
void BM_ConvertThreads16Vs1ManyGroups1M(benchmark::State& state) {
    const std::string modPath = ManyGroups1M();
    const std::string glbPath = BenchModels::Folder() + "/out.glb";
    double one = 0, sixteen = 0;
    for (auto _ : state) {
        for (const int threads : {1, 16}) {
            SetConversionThreadCount(threads);
            const double t = TimedConversion(state, modPath, glbPath);
            (threads == 1 ? one : sixteen) += t;
            if (threads == 16)
                state.SetIterationTime(t);
        }
    }
    SetConversionThreadCount(0);
    state.counters["threads1_s"] = one / static_cast<double>(state.iterations());
    state.counters["x_threads1"] = sixteen / one;
    Figures()["1M grid of 1000 groups, 16 threads / 1 thread"] = {sixteen / one, 1.0};
}

// Peak resident memory of a fresh `modelmanager convert` process, against the input file's size.
// GNU time forks from its own small process, so the figure is the converter's alone (a child spawned
// straight from this benchmark would be charged with the benchmark's own pages before its exec).
void PeakMemory(benchmark::State& state, const std::string& modPath, const char* figure, double target) {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string tool = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    tool = tool.substr(0, tool.rfind('/')) + "/modelmanager";
    const std::string glbPath = BenchModels::Folder() + "/peak.glb";
    const std::string report = BenchModels::Folder() + "/peak.txt";
    long peakKb = 0;
    for (auto _ : state) {
        const char* argv[] = {"/usr/bin/time", "-f",         "%M",      "-o",
                              report.c_str(),  tool.c_str(), "convert", modPath.c_str(),
                              glbPath.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("cannot start /usr/bin/time");
            return;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::string text;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !Platform::ReadWholeFile(report, text)) {
            state.SkipWithError("modelmanager convert failed");
            return;
        }
        peakKb = std::max(peakKb, std::strtol(text.c_str(), nullptr, 10));
    }
    const double input = static_cast<double>(Platform::FileSize(modPath));
    state.counters["peak_MB"] = static_cast<double>(peakKb) * 1024.0 / 1e6;
    state.counters["x_input"] = static_cast<double>(peakKb) * 1024.0 / input;
    Figures()[figure] = {static_cast<double>(peakKb) * 1024.0 / input, target};
}

void BM_PeakMemoryFormatB2M(benchmark::State& state) {
    PeakMemory(state, BenchModels::GridFormatB(), "format B 2M grid, peak memory / input", 1.5);
}
void BM_PeakMemoryFormatA103_2M(benchmark::State& state) {
    PeakMemory(state, BenchModels::GridFormatA103(), "format A 103 2M grid, peak memory / input", 3);
}

} // namespace

BENCHMARK(BM_ConvertFormatB2M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertFormatA103_2M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertSoup1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertGltf2FormatB2M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConvertGltf2FormatA103_2M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConvertThreads16Vs1ManyGroups1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PeakMemoryFormatB2M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakMemoryFormatA103_2M)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n");
    for (const auto& [name, figure] : Figures())
        std::printf("%-44s %6.2fx  (target at most %.1fx: %s)\n", name.c_str(), figure.ratio, figure.target,
                    figure.ratio <= figure.target ? "met" : "MISSED");
    benchmark::Shutdown();
    return 0;
}
