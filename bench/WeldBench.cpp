// Welding cost per vertex: a crowded model (1,000,000 distinct vertices in a 1.5 m box) against the
// same model spread over 1 km, and WeldGroup against an exact hash-based remap of the same arrays.
#include "gltf/ParallelFor.h"
#include "gltf/VertexWelder.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 1000; // the mesh is a kSide × kSide grid of distinct vertices
constexpr std::size_t kDistinct = static_cast<std::size_t>(kSide) * kSide;
constexpr std::size_t kCopies = 200000; // exact duplicates for the welder to merge

struct Model {
    MeshGroup group;
    std::vector<float> interleaved; // position, normal, texture coordinate: 8 floats per vertex
};

std::uint32_t Spread3(std::uint32_t x) {
    x &= 0x3FF;
    x = (x | (x << 16)) & 0x30000FF;
    x = (x | (x << 8)) & 0x300F00F;
    x = (x | (x << 4)) & 0x30C30C3;
    x = (x | (x << 2)) & 0x9249249;
    return x;
}

// Random points in a cube of side `size`, ordered along a Morton curve so that the grid's triangles
// join points that lie near each other, with random unit normals and a grid texture mapping. Every
// inner vertex is a corner of six triangles; a fifth of the vertices have an exact copy that half of
// their corners use instead.
Model MakeModel(float size) {
    std::mt19937 random(42);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> gauss;
    std::vector<std::array<float, 3>> points(kDistinct);
    for (auto& p : points) {
        p = {unit(random), unit(random), unit(random)};
    }
    const auto morton = [](const std::array<float, 3>& p) {
        const auto q = [](float c) { return static_cast<std::uint32_t>(c * 1023.0f); };
        return Spread3(q(p[0])) | (Spread3(q(p[1])) << 1) | (Spread3(q(p[2])) << 2);
    };
    std::sort(points.begin(), points.end(),
              [&](const auto& a, const auto& b) { return morton(a) < morton(b); });

    Model model;
    MeshGroup& group = model.group;
    const std::size_t n = kDistinct + kCopies;
    group.positions.reserve(3 * n);
    group.normals.reserve(3 * n);
    group.texcoords.reserve(2 * n);
    for (std::size_t v = 0; v < kDistinct; ++v) {
        float normal[3] = {gauss(random), gauss(random), gauss(random)};
        const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        for (int a = 0; a < 3; ++a) {
            group.positions.push_back(points[v][a] * size);
            group.normals.push_back(normal[a] / length);
        }
        // Grid neighbours differ by 0.002 in texture coordinates, beyond the 0.001 tolerance.
        group.texcoords.push_back(static_cast<float>(v % kSide) / 500.0f);
        group.texcoords.push_back(static_cast<float>(v / kSide) / 500.0f);
    }
    std::vector<std::int32_t> copyOf(kDistinct, -1);
    for (std::size_t c = 0; c < kCopies; ++c) {
        const std::size_t v = random() % kDistinct;
        if (copyOf[v] >= 0) {
            --c;
            continue;
        }
        copyOf[v] = static_cast<std::int32_t>(group.VertexCount());
        group.positions.insert(group.positions.end(), group.positions.begin() + 3 * v,
                               group.positions.begin() + 3 * v + 3);
        group.normals.insert(group.normals.end(), group.normals.begin() + 3 * v,
                             group.normals.begin() + 3 * v + 3);
        group.texcoords.insert(group.texcoords.end(), group.texcoords.begin() + 2 * v,
                               group.texcoords.begin() + 2 * v + 2);
    }
    const auto corner = [&](std::size_t v) {
        return copyOf[v] >= 0 && (random() & 1) ? copyOf[v] : static_cast<std::int32_t>(v);
    };
    group.indices.reserve(6 * kDistinct);
    for (int r = 0; r + 1 < kSide; ++r) {
        for (int c = 0; c + 1 < kSide; ++c) {
            const std::size_t a = static_cast<std::size_t>(r) * kSide + c;
            const std::size_t b = a + 1, d = a + kSide, e = d + 1;
            for (std::size_t v : {a, d, b, b, d, e}) {
                group.indices.push_back(corner(v));
            }
        }
    }
    model.interleaved.reserve(8 * n);
    for (std::size_t v = 0; v < n; ++v) {
        model.interleaved.insert(model.interleaved.end(), group.positions.begin() + 3 * v,
                                 group.positions.begin() + 3 * v + 3);
        model.interleaved.insert(model.interleaved.end(), group.normals.begin() + 3 * v,
                                 group.normals.begin() + 3 * v + 3);
        model.interleaved.insert(model.interleaved.end(), group.texcoords.begin() + 2 * v,
                                 group.texcoords.begin() + 2 * v + 2);
    }
    return model;
}

const Model& Crowded() {
    static const Model model = MakeModel(1.5f);
    return model;
}

const Model& Spread() {
    static const Model model = MakeModel(1000.0f);
    return model;
}

void WeldGroupBench(benchmark::State& state, const Model& (*source)()) {
    const Model& model = source();
    std::size_t welded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MeshGroup input = model.group;
        state.ResumeTiming();
        const MeshGroup result = WeldGroup(std::move(input), nullptr, static_cast<int>(state.range(0)));
        welded = result.VertexCount();
        benchmark::DoNotOptimize(result.indices.data());
    }
    state.counters["welded"] = static_cast<double>(welded);
    state.counters["per_vertex"] =
        benchmark::Counter(static_cast<double>(kDistinct),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RemapBench(benchmark::State& state, const Model& (*source)()) {
    const Model& model = source();
    const std::size_t n = model.group.VertexCount();
    std::vector<unsigned> indices(model.group.indices.begin(), model.group.indices.end());
    std::vector<unsigned> remap(n);
    std::vector<float> out(model.interleaved.size());
    std::size_t welded = 0;
    for (auto _ : state) {
        welded = meshopt_generateVertexRemap(remap.data(), indices.data(), indices.size(),
                                             model.interleaved.data(), n, 8 * sizeof(float));
        meshopt_remapVertexBuffer(out.data(), model.interleaved.data(), n, 8 * sizeof(float), remap.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["welded"] = static_cast<double>(welded);
    state.counters["per_vertex"] =
        benchmark::Counter(static_cast<double>(kDistinct),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Prints the runs and keeps each benchmark's fastest repetition for the ratios at the end: the
// fastest run is the one least disturbed by whatever else the machine was doing.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if ((run.run_type == Run::RT_Iteration || fastest) && !run.error_occurred) {
                const double time =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                std::string name = run.run_name.function_name;
                if (!run.run_name.args.empty()) {
                    name += "/" + run.run_name.args;
                }
                const auto [at, added] = seconds.emplace(name, time);
                if (!added) {
                    at->second = std::min(at->second, time);
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

void PrintRatio(const RatioReporter& reporter, const char* what, const std::string& a, const std::string& b,
                double target) {
    const auto x = reporter.seconds.find(a);
    const auto y = reporter.seconds.find(b);
    if (x != reporter.seconds.end() && y != reporter.seconds.end()) {
        const double ratio = x->second / y->second;
        std::printf("%-48s %6.2fx  (target at most %.0fx: %s)\n", what, ratio, target,
                    ratio <= target ? "met" : "MISSED");
    }
}

} // namespace

int main(int argc, char** argv) {
    const auto fastest = [](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
    };
    struct Entry {
        const char* name;
        void (*run)(benchmark::State&, const Model& (*)());
        const Model& (*model)();
    };
    const Entry entries[] = {{"WeldGroup/crowded", WeldGroupBench, Crowded},
                             {"WeldGroup/spread", WeldGroupBench, Spread},
                             {"ExactRemap/crowded", RemapBench, Crowded},
                             {"ExactRemap/spread", RemapBench, Spread}};
    // WeldGroup runs on one thread and on all; the remap on one.
    const int allThreads = ConversionThreadCount();
    for (const Entry& entry : entries) {
        auto* bench = benchmark::RegisterBenchmark(entry.name, entry.run, entry.model)
                          ->Unit(benchmark::kMillisecond)
                          ->Repetitions(5)
                          ->ComputeStatistics("min", fastest)
                          ->Arg(1);
        if (entry.run == WeldGroupBench && allThreads > 1) {
            bench->Arg(allThreads);
        }
    }
    // Repetitions of the four cases run interleaved in random order, so that a busy moment of the
    // machine does not fall on one case only; flags given on the command line come later and win.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFastest of the repetitions:\n");
    const std::string all = "/" + std::to_string(allThreads);
    PrintRatio(reporter, "WeldGroup crowded / spread, 1 thread", "WeldGroup/crowded/1", "WeldGroup/spread/1",
               3);
    PrintRatio(reporter, "WeldGroup crowded / spread, all threads", "WeldGroup/crowded" + all,
               "WeldGroup/spread" + all, 3);
    PrintRatio(reporter, "WeldGroup 1 thread / exact remap, crowded", "WeldGroup/crowded/1",
               "ExactRemap/crowded/1", 3);
    PrintRatio(reporter, "WeldGroup 1 thread / exact remap, spread", "WeldGroup/spread/1",
               "ExactRemap/spread/1", 3);
    PrintRatio(reporter, "WeldGroup all threads / exact remap, crowded", "WeldGroup/crowded" + all,
               "ExactRemap/crowded/1", 1);
    PrintRatio(reporter, "WeldGroup all threads / exact remap, spread", "WeldGroup/spread" + all,
               "ExactRemap/spread/1", 1);
    benchmark::Shutdown();
    return 0;
}
