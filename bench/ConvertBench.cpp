// Whole conversions of large generated models: time against the floor of reading the input's bytes
// and writing the output's bytes in the same run, and the peak memory of a conversion process.
#include "bench/BenchModels.h"
#include "import/ConvertModToGlb.h"
#include "platform/FileSystem.h"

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
        std::string error;
        double t = Seconds([&] {
            if (!ConvertModToGlb(modPath, glbPath, &error))
                state.SkipWithError(error.c_str());
        });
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
