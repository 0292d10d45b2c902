// The view's drawing at 1280 x 720, in one run:
// - BM_Picture/N: the picture (drawn, read back) of N = 0, 1, 1,000 placed instances of a
//   10,000-triangle model on an 8 m grid, and BM_RayCaster/1000: the ray caster's picture of the 1,000;
// - BM_LiveFrame/N/T: a live view's frame (a drawer and its lists kept from frame to frame, the camera
//   moved a little each frame, no read-back, finished with glFinish) of N = 100 and 10,000 instances
//   of that model on the same grid (80 m and 800 m wide, seen from above at an angle: the 100 all in
//   the view, about half of the 10,000), its levels of detail chosen within T hundredths of a pixel
//   (50: the pictures' half pixel; 100: a pixel), and BM_LivePicture/N: the picture of the same view
//   as pictures are made (DrawViewPicture: drawn, resolved, read back into memory, through the kept
//   drawer that live frames use too), and BM_UploadingPicture/N: that picture through a drawer of its
//   own, which walks the scene and uploads every buffer for each picture;
// - BM_CityFrame/N: the live frame of N = 1,000 and 100,000 committed objects (three building and tree
//   models) over 2 km x 2 km, all of them in the view, and BM_CityFloorFrame/N: the same city of
//   single triangles (the floor under any level of detail), and BM_PointFloor/N: N bare points drawn
//   from one buffer (the floor under any stand-in); BM_CityPartFrame/100000: a view over a part of
//   that city; BM_CityChange/100000: a frame after a highlight, which walks the 100,000 again; and
//   BM_CityPick/N: the pick under the pointer as it moves over the whole city's view.
// The frames report the instances drawn and left out, those looked at one by one (visited) and the
// triangles drawn (before back faces are skipped). The offscreen context stands in for a window's. At
// the end it prints the ratios to watch: the 1,000-instance picture against one instance plus 1,000
// times what one instance adds (no hidden quadratic cost, under 5), the ray caster against OpenGL, the
// live frames of 10,000 against 100 instances (at most 3), the live frame against the picture and
// against the uploading picture (at most 0.5), what the picture adds, the city frames and picks of 100,000
// against 1,000 objects (at most 5 and 3). bench_render PICTURE.png [benchmark flags] also writes the
// 1,000-instance picture.
#include "sandbox/render/DrawList.h"
#include "sandbox/render/GlContext.h"
#include "sandbox/render/SceneDrawer.h"
#include "sandbox/render/ViewPicture.h"
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/scene/Render.h"
#include "sandbox/scene/Scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kWidth = 1280, kHeight = 720;

void AddSphere(Sandbox::GlbMesh& mesh, const Eigen::Vector3f& centre, float radius, int rings, int sides) {
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    const double pi = std::numbers::pi;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < sides; ++s) {
            const double polar = pi * r / rings, a = 2 * pi * s / sides;
            mesh.vertices.push_back(
                centre + radius * Eigen::Vector3f(static_cast<float>(std::sin(polar) * std::cos(a)),
                                                  static_cast<float>(std::sin(polar) * std::sin(a)),
                                                  static_cast<float>(std::cos(polar))));
        }
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(rings); ++r)
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(sides); ++s) {
            const std::uint32_t n = (s + 1) % sides;
            const std::uint32_t a = base + r * sides + s, b = base + r * sides + n,
                                c = base + (r + 1) * sides + s, d = base + (r + 1) * sides + n;
            mesh.triangles.push_back({a, c, b});
            mesh.triangles.push_back({b, c, d});
        }
}

void AddBox(Sandbox::GlbMesh& mesh, const Eigen::Vector3f& low, const Eigen::Vector3f& high) {
    const Sandbox::GlbMesh box = Sandbox::MakeBoxMesh(low, high);
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), box.vertices.begin(), box.vertices.end());
    for (const auto& t : box.triangles)
        mesh.triangles.push_back({base + t[0], base + t[1], base + t[2]});
}

// A crown a metre above the ground: a 50 x 100 sphere, 10,000 triangles.
Sandbox::GlbMesh CrownMesh() {
    Sandbox::GlbMesh mesh;
    AddSphere(mesh, {0, 0, 3.5f}, 2.5f, 50, 100);
    return mesh;
}

// A 5 x 5 m house under a gabled roof, 18 triangles.
Sandbox::GlbMesh HouseMesh() {
    Sandbox::GlbMesh mesh;
    AddBox(mesh, {-2.5f, -2.5f, 0}, {2.5f, 2.5f, 4});
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), {{-2.5f, -2.5f, 4},
                                               {2.5f, -2.5f, 4},
                                               {2.5f, 2.5f, 4},
                                               {-2.5f, 2.5f, 4},
                                               {-2.5f, 0, 6},
                                               {2.5f, 0, 6}});
    const std::uint32_t roof[6][3] = {{0, 1, 5}, {0, 5, 4}, {3, 4, 5}, {3, 5, 2}, {0, 4, 3}, {1, 2, 5}};
    for (const auto& t : roof)
        mesh.triangles.push_back({base + t[0], base + t[1], base + t[2]});
    return mesh;
}

// A 5 x 5 x 18 m tower: a box.
Sandbox::GlbMesh TowerMesh() {
    Sandbox::GlbMesh mesh;
    AddBox(mesh, {-2.5f, -2.5f, 0}, {2.5f, 2.5f, 18});
    return mesh;
}

// A thin trunk under a 16 x 24 ball, 780 triangles.
Sandbox::GlbMesh TreeMesh() {
    Sandbox::GlbMesh mesh;
    AddBox(mesh, {-0.2f, -0.2f, 0}, {0.2f, 0.2f, 3});
    AddSphere(mesh, {0, 0, 4.5f}, 2.0f, 16, 24);
    return mesh;
}

// A 5 m wide, 6 m tall upright triangle: the least a committed object can cost.
Sandbox::GlbMesh SingleTriangleMesh() {
    Sandbox::GlbMesh mesh;
    mesh.vertices = {{-2.5f, 0, 0}, {2.5f, 0, 0}, {0, 0, 6}};
    mesh.triangles.push_back({0, 1, 2});
    return mesh;
}

// The model files, written once into a folder of this run and removed at the end.
struct Files {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench-render-" + std::to_string(::getpid()));
    std::string crown, house, tower, tree, single;
    bool ok = true;

    Files() {
        std::filesystem::create_directories(folder);
        auto write = [&](const char* name, const Sandbox::GlbMesh& mesh) {
            const std::string path = (folder / name).string();
            ok = Sandbox::WriteGlbFile(path, mesh) && ok;
            return path;
        };
        crown = write("crown.glb", CrownMesh());
        house = write("house.glb", HouseMesh());
        tower = write("tower.glb", TowerMesh());
        tree = write("tree.glb", TreeMesh());
        single = write("single.glb", SingleTriangleMesh());
    }
    ~Files() { std::filesystem::remove_all(folder); }
};

Files& Models() {
    static Files files;
    return files;
}

Eigen::Matrix4d At(double x, double y, double turn = 0.0) {
    return (Eigen::Translation3d(x, y, 0) * Eigen::AngleAxisd(turn, Eigen::Vector3d::UnitZ())).matrix();
}

void Look(Sandbox::Scene& scene, const Eigen::Vector3d& eye, const Eigen::Vector3d& target) {
    Sandbox::Camera camera;
    camera.eye = eye;
    camera.target = target;
    scene.SetCamera(camera);
    scene.SetViewSize(kWidth, kHeight);
}

// Scenes are built once per kind and count, for all the benchmarks that draw them.
template <class Build> Sandbox::Scene& Cached(const char* kind, int count, Build build) {
    static std::map<std::pair<std::string, int>, std::unique_ptr<Sandbox::Scene>> scenes;
    std::unique_ptr<Sandbox::Scene>& scene = scenes[{kind, count}];
    if (!scene) {
        scene = std::make_unique<Sandbox::Scene>();
        build(*scene, count);
    }
    return *scene;
}

// N instances on an 8 m grid, seen from the south 45 degrees down over the grid's middle.
Sandbox::Scene& PictureScene(int count) {
    return Cached("picture", count, [](Sandbox::Scene& scene, int n) {
        const int side = static_cast<int>(std::ceil(std::sqrt(std::max(n, 1))));
        for (int k = 0; k < n; ++k) {
            std::string name;
            scene.CreateInstance(Models().crown, At((k % side - side / 2) * 8.0, (k / side - side / 2) * 8.0),
                                 name);
        }
        Look(scene, {0, -250, 190}, {0, 0, 0});
    });
}

// N committed objects over 2 km x 2 km, one per cell of a grid, a little off its middle and turned:
// houses, towers and trees in turn, or single triangles (`floor`). Seen from the south, 33 degrees down
// from 2 km away.
Sandbox::Scene& CityScene(int count, bool floor = false) {
    return Cached(floor ? "city floor" : "city", count, [floor](Sandbox::Scene& scene, int n) {
        const int side = static_cast<int>(std::ceil(std::sqrt(n)));
        const double spacing = 2000.0 / side;
        std::mt19937 random(11);
        std::uniform_real_distribution<double> shift(-0.2 * spacing, 0.2 * spacing),
            turn(0, 2 * std::numbers::pi);
        const std::string* models[3] = {&Models().house, &Models().tower, &Models().tree};
        if (floor)
            models[0] = models[1] = models[2] = &Models().single;
        for (int k = 0; k < n; ++k) {
            const double x = -1000 + (k % side + 0.5) * spacing + shift(random);
            const double y = -1000 + (k / side + 0.5) * spacing + shift(random);
            scene.AddCommittedObject(k + 1, "object " + std::to_string(k + 1), *models[k % 3],
                                     At(x, y, turn(random)));
        }
        Look(scene, {0, -1900, 1100}, {0, -200, 0});
    });
}

void Picture(benchmark::State& state, const Sandbox::Scene& scene) {
    std::string error;
    Platform::Image image;
    // The context, the program and the model's upload happen once, before any timing.
    if (!Sandbox::DrawViewPicture(scene, image, {}, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        if (!Sandbox::DrawViewPicture(scene, image, {}, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
}

// The live view's drawer: it keeps its buffers from frame to frame, as a window's does.
Sandbox::CSceneDrawer& LiveDrawer() {
    static Sandbox::CSceneDrawer drawer;
    return drawer;
}

void Report(benchmark::State& state, const Sandbox::CSceneDrawer::Stats& stats) {
    state.counters["drawn"] = static_cast<double>(stats.drawn);
    state.counters["culled"] = static_cast<double>(stats.culled);
    state.counters["visited"] = static_cast<double>(stats.visited);
    state.counters["triangles"] = static_cast<double>(stats.triangles);
}

// Frames of the scene as a window draws them while the user turns the view: each frame's camera is the
// scene's own, its eye moved by up to a few centimetres, and nothing else changes.
void LiveFrame(benchmark::State& state, Sandbox::Scene& scene, double pixelTolerance = 0.5) {
    Sandbox::COffscreenGl& gl = Sandbox::COffscreenGl::Instance();
    Sandbox::COffscreenGl::Use use(gl);
    std::string error;
    Sandbox::CSceneDrawer& drawer = LiveDrawer();
    drawer.SetPixelTolerance(pixelTolerance);
    const Sandbox::Camera still = scene.GetCamera();
    // The first frame walks the scene and uploads the models, outside the timing.
    if (!use.Ok(&error) || !gl.BindTarget(kWidth, kHeight, &error) ||
        !drawer.Draw(scene, kWidth, kHeight, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    glFinish();
    const std::size_t walks = drawer.LastStats().walks;
    std::size_t frame = 0;
    for (auto _ : state) {
        Sandbox::Camera camera = still;
        camera.eye.x() += 0.01 * static_cast<double>(++frame % 4);
        scene.SetCamera(camera);
        drawer.Draw(scene, kWidth, kHeight);
        glFinish();
    }
    scene.SetCamera(still);
    if (drawer.LastStats().walks != walks)
        state.SkipWithError("a frame where only the camera moved walked the scene");
    Report(state, drawer.LastStats());
    drawer.SetPixelTolerance(Sandbox::CSceneDrawer::kPictureTolerance);
}

void BM_Picture(benchmark::State& state) {
    Picture(state, PictureScene(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Picture)->Arg(0)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RayCaster(benchmark::State& state) {
    const Sandbox::Scene& scene = PictureScene(static_cast<int>(state.range(0)));
    std::string error;
    Platform::Image image;
    for (auto _ : state)
        if (!Sandbox::RenderView(scene, image, {}, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
}
BENCHMARK(BM_RayCaster)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_LiveFrame(benchmark::State& state) {
    LiveFrame(state, PictureScene(static_cast<int>(state.range(0))),
              static_cast<double>(state.range(1)) / 100);
}
BENCHMARK(BM_LiveFrame)
    ->Args({100, 50})
    ->Args({10000, 50})
    ->Args({100, 100})
    ->Args({10000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LivePicture(benchmark::State& state) {
    Picture(state, PictureScene(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LivePicture)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same picture through a drawer of its own, as pictures were drawn before the drawer was kept: the
// parsed models are shared, but every picture walks the scene and uploads the buffers anew, then reads
// the pixels back.
void BM_UploadingPicture(benchmark::State& state) {
    const Sandbox::Scene& scene = PictureScene(static_cast<int>(state.range(0)));
    Sandbox::COffscreenGl& gl = Sandbox::COffscreenGl::Instance();
    Sandbox::COffscreenGl::Use use(gl);
    std::string error;
    static Sandbox::DrawModelCache models;
    std::vector<unsigned char> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        Sandbox::CSceneDrawer drawer(models);
        if (!use.Ok(&error) || !gl.BindTarget(kWidth, kHeight, &error) ||
            !drawer.Draw(scene, kWidth, kHeight, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        gl.ReadPixels(kWidth, kHeight, rgba.data());
        drawer.Release();
    }
}
BENCHMARK(BM_UploadingPicture)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CityFrame(benchmark::State& state) {
    LiveFrame(state, CityScene(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CityFrame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same city of single triangles: what the renderer costs per object however coarse its levels.
void BM_CityFloorFrame(benchmark::State& state) {
    LiveFrame(state, CityScene(static_cast<int>(state.range(0)), true));
}
BENCHMARK(BM_CityFloorFrame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bare points over the view, a vertex each with the least of shaders, drawn in one call from a buffer
// made once: what any stand-in of an object costs at the least on this renderer, however it is drawn.
void BM_PointFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Sandbox::COffscreenGl& gl = Sandbox::COffscreenGl::Instance();
    Sandbox::COffscreenGl::Use use(gl);
    std::string error;
    const char* vertex = R"(#version 330 core
layout(location = 0) in vec4 point;
void main() {
    gl_Position = vec4(point.xyz, 1.0);
    gl_PointSize = 3.0;
})";
    const char* fragment = R"(#version 330 core
out vec4 colour;
void main() { colour = vec4(0.6, 0.5, 0.4, 1.0); })";
    GLuint program = 0;
    if (!use.Ok(&error) || !gl.BindTarget(kWidth, kHeight, &error) ||
        !(program = Sandbox::BuildGlProgram(vertex, fragment, &error))) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<float> within(-1, 1);
    std::vector<float> points;
    for (int i = 0; i < count; ++i)
        points.insert(points.end(), {within(random), within(random), 0.5f * within(random), 1.0f});
    GLuint array = 0, buffer = 0;
    glGenVertexArrays(1, &array);
    glBindVertexArray(array);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(float)), points.data(),
                 GL_STATIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_DEPTH_TEST);
    glUseProgram(program);
    glViewport(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_POINTS, 0, count);
        glFinish();
    }
    glDisable(GL_PROGRAM_POINT_SIZE);
    glBindVertexArray(0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &array);
    glUseProgram(0);
    glDeleteProgram(program);
}
BENCHMARK(BM_PointFloor)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A block of the city's south-west seen from 250 m up, 60 degrees down: some 300 m by 300 m of it.
void BM_CityPartFrame(benchmark::State& state) {
    Sandbox::Scene& scene = CityScene(static_cast<int>(state.range(0)));
    const Sandbox::Camera whole = scene.GetCamera();
    Look(scene, {-700, -700, 250}, {-600, -600, 0});
    LiveFrame(state, scene);
    scene.SetCamera(whole);
}
BENCHMARK(BM_CityPartFrame)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The drawer's own part of a city frame, without OpenGL: its list culled against the whole city's view
// and each object's level chosen, the rows of those drawn gathered.
void BM_CityCull(benchmark::State& state) {
    const Sandbox::Scene& scene = CityScene(static_cast<int>(state.range(0)));
    Sandbox::DrawModelCache models;
    Sandbox::CDrawList list;
    scene.ForEachCommitted(
        [&](const Sandbox::SceneItem& item) { list.Add(item.path, item.matrix, item.highlighted); });
    std::vector<Sandbox::CDrawList::Batches> batches(list.Slots().size());
    for (std::size_t k = 0; k < list.Slots().size(); ++k) {
        Sandbox::CDrawList::Slot& slot = list.Slots()[k];
        std::string error;
        if (!models.Load(slot.path, slot.model, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        batches[k].assign((slot.model->levels.size() + 1) * Sandbox::CDrawList::kBatchKinds, {});
        slot.batches = &batches[k];
    }
    list.Lay();
    const Sandbox::CDrawView view(scene.GetCamera(), kWidth, kHeight,
                                  Sandbox::CSceneDrawer::kPictureTolerance);
    Sandbox::CDrawList::Counts counts;
    for (auto _ : state) {
        for (Sandbox::CDrawList::Batches& slotBatches : batches)
            for (auto& batch : slotBatches)
                batch.clear();
        counts = {};
        list.Gather(view, counts);
        benchmark::DoNotOptimize(batches.data());
    }
    state.counters["drawn"] = static_cast<double>(counts.drawn);
    state.counters["visited"] = static_cast<double>(counts.visited);
}
BENCHMARK(BM_CityCull)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A frame after one object was highlighted or no longer is: the committed objects are walked and laid
// out again.
void BM_CityChange(benchmark::State& state) {
    Sandbox::Scene& scene = CityScene(static_cast<int>(state.range(0)));
    Sandbox::COffscreenGl& gl = Sandbox::COffscreenGl::Instance();
    Sandbox::COffscreenGl::Use use(gl);
    std::string error;
    Sandbox::CSceneDrawer& drawer = LiveDrawer();
    if (!use.Ok(&error) || !gl.BindTarget(kWidth, kHeight, &error) ||
        !drawer.Draw(scene, kWidth, kHeight, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    glFinish();
    bool lit = false;
    for (auto _ : state) {
        lit = !lit;
        if (lit)
            scene.Highlight(1);
        else
            scene.Unhighlight(1);
        drawer.Draw(scene, kWidth, kHeight);
        glFinish();
    }
    scene.UnhighlightAll();
    Report(state, drawer.LastStats());
}
BENCHMARK(BM_CityChange)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pick a pointer move makes: through the pixel under the pointer, at positions all over the view.
void BM_CityPick(benchmark::State& state) {
    const Sandbox::Scene& scene = CityScene(static_cast<int>(state.range(0)));
    std::mt19937 random(5);
    std::uniform_real_distribution<double> fraction(0, 1);
    std::vector<Eigen::Vector2d> positions;
    for (int k = 0; k < 256; ++k)
        positions.emplace_back(fraction(random), fraction(random));
    scene.PickAtScreen(0.5, 0.5); // builds the hierarchy outside the timing
    std::size_t k = 0, hits = 0;
    for (auto _ : state) {
        const Eigen::Vector2d& p = positions[k++ % positions.size()];
        const Sandbox::PickHit hit = scene.PickAtScreen(p.x(), p.y());
        hits += hit.kind == Sandbox::HitKind::CommittedObject;
        benchmark::DoNotOptimize(hit.t);
    }
    state.counters["object hits"] =
        static_cast<double>(hits) / static_cast<double>(std::max<std::size_t>(k, 1));
}
BENCHMARK(BM_CityPick)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Keeps every run's time per iteration by name, for the ratios at the end.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of a benchmark by name (its unit), or a negative number when it did not run.
    double Time(const std::string& name) const {
        auto it = times.find(name);
        return it == times.end() ? -1.0 : it->second;
    }

    void Ratio(const char* what, const std::string& a, const std::string& b, const char* target) const {
        const double ta = Time(a), tb = Time(b);
        if (ta > 0 && tb > 0)
            std::printf("  %-46s %7.2f   %s\n", what, ta / tb, target);
    }

private:
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string picture;
    if (argc > 1 && argv[1][0] != '-')
        picture = argv[1];
    else if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    if (!Models().ok) {
        std::fprintf(stderr, "bench_render: cannot write the models into %s\n", Models().folder.c_str());
        return 1;
    }
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    {
        Sandbox::COffscreenGl::Use use(Sandbox::COffscreenGl::Instance());
        if (use.Ok(nullptr))
            LiveDrawer().Release();
    }
    std::printf("\nratios (medians of one run)\n");
    const double t0 = reporter.Time("BM_Picture/0/real_time"), t1 = reporter.Time("BM_Picture/1/real_time"),
                 t1000 = reporter.Time("BM_Picture/1000/real_time"),
                 t100 = reporter.Time("BM_LivePicture/100/real_time");
    if (t0 > 0 && t1 > 0 && t1000 > 0) {
        // What one instance adds is below the timer's noise in one picture: it is taken from the picture
        // of 100 where that ran (the same scene and path), and a difference under the noise counts as a
        // microsecond.
        const double perInstance = std::max(t100 > 0 ? (t100 - t1) / 99 : t1 - t0, 1e-3);
        std::printf("  %-46s %7.2f   keep under 5\n", "picture of 1,000 / (1 + 1,000 x added)",
                    t1000 / (t1 + 1000 * perInstance));
    }
    reporter.Ratio("ray caster / OpenGL, 1,000 instances", "BM_RayCaster/1000/iterations:2/real_time",
                   "BM_Picture/1000/real_time", "");
    reporter.Ratio("live frame 10,000 / 100 instances", "BM_LiveFrame/10000/50/real_time",
                   "BM_LiveFrame/100/50/real_time", "at most 3");
    reporter.Ratio("  the same within a pixel", "BM_LiveFrame/10000/100/real_time",
                   "BM_LiveFrame/100/100/real_time", "");
    reporter.Ratio("live frame / picture, 100 instances", "BM_LiveFrame/100/50/real_time",
                   "BM_LivePicture/100/real_time", "");
    reporter.Ratio("live frame / picture, 10,000 instances", "BM_LiveFrame/10000/50/real_time",
                   "BM_LivePicture/10000/real_time", "");
    reporter.Ratio("live frame / uploading picture, 100 instances", "BM_LiveFrame/100/50/real_time",
                   "BM_UploadingPicture/100/real_time", "at most 0.5");
    reporter.Ratio("live frame / uploading picture, 10,000", "BM_LiveFrame/10000/50/real_time",
                   "BM_UploadingPicture/10000/real_time", "at most 0.5");
    for (const char* n : {"100", "10000"}) {
        const double frame = reporter.Time(std::string("BM_LiveFrame/") + n + "/50/real_time"),
                     picture = reporter.Time(std::string("BM_LivePicture/") + n + "/real_time");
        if (frame > 0 && picture > 0)
            std::printf("  %-46s %7.2f   ms\n",
                        (std::string("picture - live frame, ") + n + " instances").c_str(), picture - frame);
    }
    reporter.Ratio("city frame 100,000 / 1,000 objects", "BM_CityFrame/100000/real_time",
                   "BM_CityFrame/1000/real_time", "at most 5");
    reporter.Ratio("  the same of single triangles", "BM_CityFloorFrame/100000/real_time",
                   "BM_CityFloorFrame/1000/real_time", "");
    reporter.Ratio("  100,000 bare points / the city frame of 1,000", "BM_PointFloor/100000/real_time",
                   "BM_CityFrame/1000/real_time", "");
    const double cull = reporter.Time("BM_CityCull/100000"),
                 city = reporter.Time("BM_CityFrame/100000/real_time");
    if (cull > 0 && city > 0)
        std::printf("  %-46s %7.2f   ms of the frame's %.1f\n", "  its culling and levels alone", cull, city);
    reporter.Ratio("city pick 100,000 / 1,000 objects", "BM_CityPick/100000", "BM_CityPick/1000",
                   "at most 3");
    if (!picture.empty()) {
        std::string error;
        if (!Sandbox::DrawViewPictureToFile(PictureScene(1000), picture, {}, &error)) {
            std::fprintf(stderr, "bench_render: %s\n", error.c_str());
            return 1;
        }
    }
    benchmark::Shutdown();
    return 0;
}
