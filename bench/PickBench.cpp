// Picking among placed instances: the same view over a town of N models (a few hundred triangles each,
// 12 m apart, each turned and scaled), picked at the same screen positions for N = 100 ... 10,000.
// The instance hierarchy keeps the cost close to flat in N; compare the per-pick times of the rows.
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/scene/Scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

#include <unistd.h>

namespace {

// A trunk and a crown: a 16-sided cylinder under a 16 x 8 sphere, 288 triangles.
Sandbox::GlbMesh TreeMesh() {
    Sandbox::GlbMesh mesh;
    const int sides = 16, rings = 8;
    const double pi = std::numbers::pi;
    for (int s = 0; s < sides; ++s) {
        const double a = 2 * pi * s / sides;
        mesh.vertices.emplace_back(0.3 * std::cos(a), 0.3 * std::sin(a), 0.f);
        mesh.vertices.emplace_back(0.3 * std::cos(a), 0.3 * std::sin(a), 3.f);
    }
    for (std::uint32_t s = 0; s < sides; ++s) {
        const std::uint32_t n = (s + 1) % sides;
        mesh.triangles.push_back({2 * s, 2 * n, 2 * s + 1});
        mesh.triangles.push_back({2 * n, 2 * n + 1, 2 * s + 1});
    }
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < sides; ++s) {
            const double polar = pi * r / rings, a = 2 * pi * s / sides;
            mesh.vertices.emplace_back(2 * std::sin(polar) * std::cos(a), 2 * std::sin(polar) * std::sin(a),
                                       5 + 2 * std::cos(polar));
        }
    for (std::uint32_t r = 0; r < rings; ++r)
        for (std::uint32_t s = 0; s < sides; ++s) {
            const std::uint32_t n = (s + 1) % sides;
            const std::uint32_t a = base + r * sides + s, b = base + r * sides + n;
            const std::uint32_t c = base + (r + 1) * sides + s, d = base + (r + 1) * sides + n;
            mesh.triangles.push_back({a, c, b});
            mesh.triangles.push_back({b, c, d});
        }
    return mesh;
}

const std::string& TreeFile() {
    static const std::string path = [] {
        const auto file =
            std::filesystem::temp_directory_path() / ("bench-pick-" + std::to_string(::getpid()) + ".glb");
        Sandbox::WriteGlbFile(file.string(), TreeMesh());
        return file.string();
    }();
    return path;
}

void BM_PickAmongInstances(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int side = static_cast<int>(std::ceil(std::sqrt(count)));
    Sandbox::Scene scene;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> turn(0, 2 * std::numbers::pi), scale(0.7, 1.4);
    for (int k = 0; k < count; ++k) {
        const double x = (k % side - side / 2) * 12.0, y = (k / side - side / 2) * 12.0;
        const Eigen::Matrix4d matrix = (Eigen::Translation3d(x, y, 0) * Eigen::Scaling(scale(random)) *
                                        Eigen::AngleAxisd(turn(random), Eigen::Vector3d::UnitZ()))
                                           .matrix();
        std::string name;
        if (!scene.CreateInstance(TreeFile(), matrix, name)) {
            state.SkipWithError("cannot create an instance");
            return;
        }
    }
    // The same view for every count: from 40 m up, looking down at 45 degrees over the middle.
    Sandbox::Camera camera;
    camera.eye = {0, -40, 40};
    camera.target = {0, 0, 0};
    scene.SetCamera(camera);
    std::vector<Eigen::Vector2d> positions;
    std::uniform_real_distribution<double> fraction(0, 1);
    for (int k = 0; k < 256; ++k)
        positions.emplace_back(fraction(random), fraction(random));
    scene.PickAtScreen(0.5, 0.5); // builds the hierarchy outside the timing

    std::size_t k = 0, instanceHits = 0;
    for (auto _ : state) {
        const Eigen::Vector2d& p = positions[k++ % positions.size()];
        const Sandbox::PickHit hit = scene.PickAtScreen(p.x(), p.y());
        instanceHits += hit.kind == Sandbox::HitKind::Instance;
        benchmark::DoNotOptimize(hit.t);
    }
    state.counters["instance hits"] = benchmark::Counter(static_cast<double>(instanceHits) /
                                                         static_cast<double>(std::max<std::size_t>(k, 1)));
}
BENCHMARK(BM_PickAmongInstances)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Placing N models one after another with a pick of the surface below each new one between them, as
// a line insertion clamped to the ground does. Flat in N when new instances join the hierarchy
// without a rebuild: compare the per-instance rates (items per second) of the rows.
void BM_PlaceAndPickEach(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int side = static_cast<int>(std::ceil(std::sqrt(count)));
    for (auto _ : state) {
        Sandbox::Scene scene;
        scene.PickAtScreen(0.5, 0.5);
        for (int k = 0; k < count; ++k) {
            const double x = (k % side - side / 2) * 12.0, y = (k / side - side / 2) * 12.0;
            std::string name;
            if (!scene.CreateInstance(TreeFile(), Eigen::Affine3d(Eigen::Translation3d(x, y, 0)).matrix(),
                                      name)) {
                state.SkipWithError("cannot create an instance");
                return;
            }
            benchmark::DoNotOptimize(scene.SurfaceAt(Eigen::Vector3d(x + 6, y, 0)).t);
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PlaceAndPickEach)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
