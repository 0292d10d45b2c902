// The 1280 x 720 view of N placed instances of a 10,000-triangle model (N = 0, 1, 1,000), drawn through
// OpenGL and, for N = 1,000, by the ray caster, in one run. Prints the times and two ratios: the
// 1,000-instance picture against one instance plus 1,000 times the cost one instance adds (no hidden
// quadratic cost: the ratio stays near 1, and should be under 5), and the ray caster against OpenGL.
// bench_render PICTURE.png also writes the 1,000-instance picture.
#include "sandbox/render/ViewPicture.h"
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/scene/Render.h"
#include "sandbox/scene/Scene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <vector>

#include <unistd.h>

namespace {

// A crown on a short trunk: a 50 x 100 sphere, 10,000 triangles.
Sandbox::GlbMesh CrownMesh() {
    Sandbox::GlbMesh mesh;
    const int rings = 50, sides = 100;
    const double pi = std::numbers::pi;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < sides; ++s) {
            const double polar = pi * r / rings, a = 2 * pi * s / sides;
            mesh.vertices.emplace_back(2.5 * std::sin(polar) * std::cos(a),
                                       2.5 * std::sin(polar) * std::sin(a), 3.5 + 2.5 * std::cos(polar));
        }
    for (std::uint32_t r = 0; r < rings; ++r)
        for (std::uint32_t s = 0; s < sides; ++s) {
            const std::uint32_t n = (s + 1) % sides;
            const std::uint32_t a = r * sides + s, b = r * sides + n, c = (r + 1) * sides + s,
                                d = (r + 1) * sides + n;
            mesh.triangles.push_back({a, c, b});
            mesh.triangles.push_back({b, c, d});
        }
    return mesh;
}

void Place(Sandbox::Scene& scene, const std::string& file, int count) {
    const int side = static_cast<int>(std::ceil(std::sqrt(std::max(count, 1))));
    for (int k = 0; k < count; ++k) {
        const double x = (k % side - side / 2) * 8.0, y = (k / side - side / 2) * 8.0;
        Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
        matrix.block<3, 1>(0, 3) = Eigen::Vector3d(x, y, 0);
        std::string name;
        scene.CreateInstance(file, matrix, name);
    }
    // Every instance in the picture: from the south, 45 degrees down over the middle of the grid.
    Sandbox::Camera camera;
    camera.eye = {0, -250, 190};
    camera.target = {0, 0, 0};
    scene.SetCamera(camera);
}

// The median of `runs` timings, in milliseconds.
double Median(int runs, const std::function<bool()>& draw) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!draw())
            return -1;
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const std::string file =
        (std::filesystem::temp_directory_path() / ("bench-render-" + std::to_string(::getpid()) + ".glb"))
            .string();
    if (!Sandbox::WriteGlbFile(file, CrownMesh())) {
        std::fprintf(stderr, "bench_render: cannot write %s\n", file.c_str());
        return 1;
    }
    std::string error;
    auto gl = [&](const Sandbox::Scene& scene) {
        return Median(3, [&] {
            Platform::Image image;
            return Sandbox::DrawViewPicture(scene, image, {}, &error);
        });
    };
    Sandbox::Scene empty, one, thousand;
    Place(empty, file, 0);
    Place(one, file, 1);
    Place(thousand, file, 1000);
    gl(one); // the context, the program and the model's upload happen once, before any timing
    // The empty and the one-instance views alternate, so that the machine's other load falls on both
    // alike; one instance adds little to the picture's fixed cost, so it takes many runs to see it.
    std::vector<double> empties, ones;
    for (int i = 0; i < 15; ++i) {
        empties.push_back(gl(empty));
        ones.push_back(gl(one));
    }
    std::sort(empties.begin(), empties.end());
    std::sort(ones.begin(), ones.end());
    double t0 = empties[empties.size() / 2];
    const double t1 = ones[ones.size() / 2], t1000 = gl(thousand);
    const double rays = Median(1, [&] {
        Platform::Image image;
        return Sandbox::RenderView(thousand, image, {}, &error);
    });
    // A picture of the 1,000 instances, to see that the levels of detail keep the look.
    if (argc > 1 && !Sandbox::DrawViewPictureToFile(thousand, argv[1], {}, &error))
        t0 = -1;
    std::filesystem::remove(file);
    if (t0 < 0 || t1 < 0 || t1000 < 0 || rays < 0) {
        std::fprintf(stderr, "bench_render: %s\n", error.c_str());
        return 1;
    }
    // A difference under the timer's noise counts as a microsecond.
    const double perInstance = std::max(t1 - t0, 1e-3);
    const double linear = t1 + 1000 * perInstance;
    std::printf("OpenGL, 1280 x 720, 10,000-triangle model (medians)\n");
    std::printf("  no instance         %9.2f ms\n", t0);
    std::printf("  1 instance          %9.2f ms   (adds %.3f ms)\n", t1, perInstance);
    std::printf("  1,000 instances     %9.2f ms   (%.3f ms each above the empty view)\n", t1000,
                (t1000 - t0) / 1000);
    std::printf("  1 + 1,000 x added   %9.2f ms   ratio 1,000 / linear %.2f (keep under 5)\n", linear,
                t1000 / linear);
    std::printf("ray caster, 1,000 instances %9.2f ms   %.1f x the OpenGL time\n", rays, rays / t1000);
    return 0;
}
