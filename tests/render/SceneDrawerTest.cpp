// The live view's drawer in the offscreen context: what it uploads and looks at per frame, what it
// leaves out, that its frame is the picture's, that it follows model files changed on disk, that
// skipping back faces never hides what should show, that the lists it keeps between frames follow every
// change to the scene (and only such changes walk it), that its grid hides nothing in view, and what
// its pixel tolerance changes.
#include "sandbox/render/SceneDrawer.h"
#include "sandbox/render/DrawModel.h"
#include "sandbox/render/GlContext.h"
#include "sandbox/render/ViewPicture.h"
#include "sandbox/scene/GlbWriter.h"

#include "platform/Guid.h"

#include "tests/support/PictureProbe.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <optional>

namespace {

using Eigen::Vector2d;
using Eigen::Vector3d;
using TestSupport::At;
using TestSupport::Rgb;

constexpr int kWidth = 320, kHeight = 180;

Eigen::Matrix4d At3(double x, double y, double z) {
    return Eigen::Affine3d(Eigen::Translation3d(x, y, z)).matrix();
}

// A closed prism, wound outwards, its ridge along x: sloped faces to the south and the north, which
// the light shades very differently.
// The pixels where two pictures of the same size differ by more than the drawing's rounding.
int Differing(const Platform::Image& a, const Platform::Image& b) {
    int differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            differing += At(a, x, y).Distance(At(b, x, y)) > 6;
    return differing;
}

Sandbox::GlbMesh PrismMesh() {
    Sandbox::GlbMesh mesh;
    mesh.vertices = {{-2, -1.5f, 0}, {2, -1.5f, 0}, {2, 1.5f, 0}, {-2, 1.5f, 0}, {-2, 0, 2}, {2, 0, 2}};
    mesh.triangles = {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {2, 3, 4}, {2, 4, 5}, {0, 4, 3}, {1, 2, 5}};
    return mesh;
}

class SceneDrawerTest : public ::testing::Test {
protected:
    void SetUp() override {
        cube = temp / "cube.glb";
        ASSERT_TRUE(Sandbox::WriteGlbFile(cube, Sandbox::MakeBoxMesh({-1, -1, 0}, {1, 1, 2})));
        Look({0, -24, 12}, {0, 0, 1});
        ASSERT_TRUE(scene.SetViewSize(kWidth, kHeight));
    }

    void TearDown() override {
        Sandbox::COffscreenGl::Use use(Sandbox::COffscreenGl::Instance());
        if (use.Ok(nullptr))
            drawer.Release();
    }

    void Look(const Vector3d& eye, const Vector3d& target) {
        Sandbox::Camera camera;
        camera.eye = eye;
        camera.target = target;
        ASSERT_TRUE(scene.SetCamera(camera));
    }

    // A live frame of width x height drawn into the offscreen target of targetWidth x targetHeight,
    // read back when `image` is given.
    bool Frame(Platform::Image* image = nullptr, int width = kWidth, int height = kHeight,
               int targetWidth = kWidth, int targetHeight = kHeight) {
        return DrawWith(drawer, scene, image, width, height, targetWidth, targetHeight);
    }

    // The frame of a drawer made for it alone: what a drawer that kept nothing from before draws.
    bool FreshFrame(const Sandbox::Scene& of, Platform::Image& image) {
        Sandbox::CSceneDrawer fresh;
        const bool drawn = DrawWith(fresh, of, &image);
        Sandbox::COffscreenGl::Use use(Sandbox::COffscreenGl::Instance());
        fresh.Release();
        return drawn;
    }

    bool DrawWith(Sandbox::CSceneDrawer& with, const Sandbox::Scene& of, Platform::Image* image,
                  int width = kWidth, int height = kHeight, int targetWidth = kWidth,
                  int targetHeight = kHeight) {
        Sandbox::COffscreenGl& gl = Sandbox::COffscreenGl::Instance();
        Sandbox::COffscreenGl::Use use(gl);
        if (!use.Ok(&error) || !gl.BindTarget(targetWidth, targetHeight, &error) ||
            !with.Draw(of, width, height, &error))
            return false;
        if (image) {
            image->width = width;
            image->height = height;
            image->pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
            gl.ReadPixels(width, height, image->pixels.data());
        }
        return true;
    }

    Rgb AtPoint(const Platform::Image& image, const Vector3d& point) const {
        Vector2d pixel;
        EXPECT_TRUE(scene.ProjectToScreen(point, pixel));
        return At(image, static_cast<int>(pixel.x()), static_cast<int>(pixel.y()));
    }

    const Sandbox::CSceneDrawer::Stats& Stats() const { return drawer.LastStats(); }

    TestSupport::TempFolder temp{"kv-drawer"};
    std::string cube;
    Sandbox::Scene scene;
    Sandbox::CSceneDrawer drawer;
    std::string error;
};

TEST_F(SceneDrawerTest, AFrameDrawnAgainUploadsNothingAndLooksAtEachFileOncePerFrame) {
    const std::string tower = temp / "tower.glb";
    ASSERT_TRUE(Sandbox::WriteGlbFile(tower, Sandbox::MakeBoxMesh({-0.5f, -0.5f, 0}, {0.5f, 0.5f, 4})));
    std::string name;
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(scene.CreateInstance(cube, At3(-6 + 3 * k, 0, 0), name));
        ASSERT_TRUE(scene.CreateInstance(tower, At3(-6 + 3 * k, 4, 0), name));
    }
    ASSERT_TRUE(scene.AddCommittedObject(1, "committed", cube, At3(0, -4, 0)));
    ASSERT_TRUE(scene.Highlight(1));
    for (int frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(Frame()) << error;
        EXPECT_EQ(Stats().uploads, 2u) << "one upload per model, kept for the next frame";
        EXPECT_EQ(Stats().fileChecks, 2u) << "one look at each file per frame, not one per instance";
        EXPECT_EQ(Stats().drawn, 11u);
        EXPECT_EQ(Stats().culled, 0u);
        EXPECT_EQ(Stats().unreadable, 0u);
    }
}

TEST_F(SceneDrawerTest, TheGroundIsBuiltAgainOnlyWhenItChangesOrTheEyeMovesFar) {
    const std::string hill =
        temp.Write("hill.txt", "heightfield 1\nspacing 8 8\nsize 3 3\nheights\n0 1 0\n1 3 1\n0 1 0\n");
    // The same box and the same lowest and highest ground as the hill, other heights inside.
    const std::string ridge =
        temp.Write("ridge.txt", "heightfield 1\nspacing 8 8\nsize 3 3\nheights\n0 3 0\n0 3 0\n0 3 0\n");
    struct Step {
        const char* what;
        std::function<void()> change;
        bool rebuilt;
    };
    const std::vector<Step> steps = {
        {"the same view again", [] {}, false},
        {"the eye a metre aside",
         [&] {
             Look({1, -24, 12}, {1, 0, 1});
         },
         false},
        {"the eye and target lowered a little",
         [&] {
             Look({1, -24, 11}, {1, 0, 0.5});
         },
         false},
        {"the eye 500 m aside",
         [&] {
             Look({501, -24, 12}, {501, 0, 1});
         },
         true},
        {"a height field", [&] { ASSERT_TRUE(scene.LoadGroundHeightField(hill, &error)) << error; }, true},
        {"the same view of it again", [] {}, false},
        {"another height field of the same box and range",
         [&] { ASSERT_TRUE(scene.LoadGroundHeightField(ridge, &error)) << error; }, true},
        {"flat ground at 5 m", [&] { scene.SetFlatGround(5.0); }, true},
    };
    ASSERT_TRUE(Frame()) << error;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::size_t before = Stats().groundBuilds;
        step.change();
        ASSERT_TRUE(Frame()) << error;
        EXPECT_EQ(Stats().groundBuilds > before, step.rebuilt);
    }
}

TEST_F(SceneDrawerTest, InstancesOutsideTheViewOrUnderAPixelAreLeftOut) {
    struct Case {
        const char* what;
        Eigen::Matrix4d matrix;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"in front", At3(0, 0, 0), true},
        {"small but near enough for a pixel", (Eigen::Translation3d(0, 0, 0) * Eigen::Scaling(0.05)).matrix(),
         true},
        {"behind the eye", At3(0, -60, 0), false},
        {"beside the view", At3(400, 0, 0), false},
        {"above the view", At3(0, 0, 300), false},
        {"beyond the far plane", At3(0, 30000, 0), false},
        {"under a pixel far away", (Eigen::Translation3d(0, 2000, 0) * Eigen::Scaling(0.01)).matrix(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name;
        ASSERT_TRUE(scene.CreateInstance(cube, c.matrix, name));
        ASSERT_TRUE(Frame()) << error;
        EXPECT_EQ(Stats().drawn, c.drawn ? 1u : 0u);
        EXPECT_EQ(Stats().culled, c.drawn ? 0u : 1u);
        ASSERT_TRUE(scene.DeleteInstance(name));
    }
    // A hidden instance is neither drawn nor counted as left out of the view.
    std::string name;
    ASSERT_TRUE(scene.CreateInstance(cube, At3(0, 0, 0), name));
    ASSERT_TRUE(scene.SetInstanceVisible(name, false));
    ASSERT_TRUE(Frame()) << error;
    EXPECT_EQ(Stats().drawn + Stats().culled, 0u);
}

// A hidden instance is not in the picture, live or made, while the one beside it is: each is what a
// scene without the hidden one shows.
TEST_F(SceneDrawerTest, AHiddenInstanceIsNotInThePicture) {
    std::string shown, hidden;
    ASSERT_TRUE(scene.CreateInstance(cube, At3(-4, 0, 0), shown));
    ASSERT_TRUE(scene.CreateInstance(cube, At3(4, 0, 0), hidden));
    ASSERT_TRUE(scene.SetInstanceVisible(hidden, false));
    Sandbox::Scene without;
    ASSERT_TRUE(without.SetCamera(scene.GetCamera()));
    ASSERT_TRUE(without.SetViewSize(kWidth, kHeight));
    ASSERT_TRUE(without.CreateInstance(cube, At3(-4, 0, 0), shown));

    Platform::Image live, picture, expected;
    ASSERT_TRUE(Frame(&live)) << error;
    Sandbox::ViewPictureOptions options;
    options.overlays = false;
    ASSERT_TRUE(Sandbox::DrawViewPicture(scene, picture, options, &error)) << error;
    ASSERT_TRUE(FreshFrame(without, expected)) << error;
    EXPECT_EQ(Differing(live, expected), 0);
    EXPECT_EQ(Differing(picture, expected), 0);
    EXPECT_GT(AtPoint(live, {-4, -1, 1}).Distance(AtPoint(live, {4, -1, 1})), 60)
        << "the shown one is there and the hidden one's place shows the ground";
}

// A model that reaches beyond the far plane is drawn up to it: only what lies wholly beyond is left out,
// whether the model's middle or far end is beyond or not.
TEST_F(SceneDrawerTest, AModelAcrossTheFarPlaneIsDrawnUpToIt) {
    const std::string longBox = temp / "long.glb";
    ASSERT_TRUE(Sandbox::WriteGlbFile(longBox, Sandbox::MakeBoxMesh({-3, 0, 0}, {3, 200, 4})));
    Sandbox::Camera camera = scene.GetCamera();
    camera.farClip = 80;
    ASSERT_TRUE(scene.SetCamera(camera));
    Platform::Image empty;
    ASSERT_TRUE(FreshFrame(scene, empty)) << error;

    // From 30 m ahead of the eye's foot to 230 m: its near face at a depth of about 53 m, its middle
    // at about 144 m, its far end far beyond.
    std::string name;
    ASSERT_TRUE(scene.CreateInstance(longBox, At3(0, 30, 0), name));
    Platform::Image image;
    ASSERT_TRUE(Frame(&image)) << error;
    EXPECT_EQ(Stats().drawn, 1u);
    EXPECT_EQ(Stats().culled, 0u);
    EXPECT_GT(AtPoint(image, {0, 30, 2}).Distance(AtPoint(empty, {0, 30, 2})), 30) << "its near face shows";

    // Moved on until its near end is past the far plane too, it is left out.
    ASSERT_TRUE(scene.TransformInstance(name, At3(0, 120, 0)));
    ASSERT_TRUE(Frame(&image)) << error;
    EXPECT_EQ(Stats().drawn, 0u);
    EXPECT_EQ(Stats().culled, 1u);
}

TEST_F(SceneDrawerTest, TheFrameIsThePictureOfTheSameViewWhateverTheTargetsSize) {
    std::string name;
    ASSERT_TRUE(scene.CreateInstance(cube, At3(0, 0, 0), name));
    ASSERT_TRUE(scene.AddCommittedObject(7, "lit", cube, At3(4, 0, 0)));
    ASSERT_TRUE(scene.Highlight(7));
    // The frame draws its own size into the corner of a larger target: it sets its viewport itself.
    Platform::Image live, picture;
    ASSERT_TRUE(Frame(&live, kWidth, kHeight, 2 * kWidth, 2 * kHeight)) << error;
    Sandbox::ViewPictureOptions options;
    options.overlays = false;
    ASSERT_TRUE(Sandbox::DrawViewPicture(scene, picture, options, &error)) << error;
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);

    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            differing += At(live, x, y).Distance(At(picture, x, y)) > 6;
    EXPECT_EQ(differing, 0);
    // Not two empty pictures: the model, the highlight and the ground are there.
    const Rgb model = AtPoint(live, {0, -1, 1}), lit = AtPoint(live, {4, -1, 1}),
              ground = AtPoint(live, {-8, -6, 0});
    EXPECT_GT(model.Distance(ground), 60);
    EXPECT_GT(lit.r - lit.b, model.r - model.b + 60);
}

TEST_F(SceneDrawerTest, AModelFileReplacedOnDiskIsReadAgainAndOneRemovedIsLeftOut) {
    const std::string model = temp / "model.glb";
    ASSERT_TRUE(Sandbox::WriteGlbFile(model, Sandbox::MakeBoxMesh({-1, -1, 0}, {1, 1, 2})));
    std::string name;
    ASSERT_TRUE(scene.CreateInstance(model, Eigen::Matrix4d::Identity(), name));
    Platform::Image before, after;
    ASSERT_TRUE(Frame(&before)) << error;
    ASSERT_EQ(Stats().uploads, 1u);

    // Moved to the east and given a chimney (so that the file's size changes too).
    Sandbox::GlbMesh moved = Sandbox::MakeBoxMesh({3, -1, 0}, {5, 1, 2});
    const Sandbox::GlbMesh chimney = Sandbox::MakeBoxMesh({4, 0, 2}, {4.5f, 0.5f, 3});
    for (const auto& t : chimney.triangles)
        moved.triangles.push_back({t[0] + 8, t[1] + 8, t[2] + 8});
    moved.vertices.insert(moved.vertices.end(), chimney.vertices.begin(), chimney.vertices.end());
    ASSERT_TRUE(Sandbox::WriteGlbFile(model, moved));
    ASSERT_TRUE(Frame(&after)) << error;
    EXPECT_EQ(Stats().uploads, 2u);
    EXPECT_EQ(Stats().drawn, 1u);
    EXPECT_GT(AtPoint(after, {4, -1, 1}).Distance(AtPoint(before, {4, -1, 1})), 60)
        << "the model is here now";
    EXPECT_GT(AtPoint(after, {0, -1, 1}).Distance(AtPoint(before, {0, -1, 1})), 60) << "and gone from here";

    std::filesystem::remove(model);
    ASSERT_TRUE(Frame()) << error << ": a live frame goes on without the model";
    EXPECT_EQ(Stats().drawn, 0u);
    EXPECT_EQ(Stats().unreadable, 1u);
    EXPECT_NE(Stats().problem.find("model.glb"), std::string::npos) << Stats().problem;
    Platform::Image picture;
    EXPECT_FALSE(Sandbox::DrawViewPicture(scene, picture, {}, &error)) << "a picture does not";
    EXPECT_NE(error.find("model.glb"), std::string::npos) << error;
}

TEST_F(SceneDrawerTest, SkippedBackFacesNeverHideAClosedModel) {
    const std::string prism = temp / "prism.glb";
    ASSERT_TRUE(Sandbox::WriteGlbFile(prism, PrismMesh()));
    Sandbox::DrawModel read;
    ASSERT_TRUE(Sandbox::ReadDrawModelFile(prism, read, &error)) << error;
    ASSERT_TRUE(read.parts[0].closed) << "the faces this test is about are skipped at all";

    // The south slope, lit from the south: a mirrored copy must show the same slope, not the inside of
    // the far one.
    std::string name;
    ASSERT_TRUE(scene.CreateInstance(prism, Eigen::Matrix4d::Identity(), name));
    Platform::Image plain, mirrored;
    ASSERT_TRUE(Frame(&plain)) << error;
    ASSERT_TRUE(scene.TransformInstance(name, Eigen::Affine3d(Eigen::Scaling(-1.0, 1.0, 1.0)).matrix()));
    ASSERT_TRUE(Frame(&mirrored)) << error;
    const Vector3d slope(0.5, -0.75, 1.0);
    EXPECT_LT(AtPoint(mirrored, slope).Distance(AtPoint(plain, slope)), 12);
    EXPECT_GT(AtPoint(plain, slope).Distance(AtPoint(plain, {-8, -6, 0})), 60) << "the slope is drawn";

    // From inside a closed room its walls show, not the sky beyond them.
    ASSERT_TRUE(scene.DeleteInstance(name));
    ASSERT_TRUE(scene.CreateInstance(cube, Eigen::Affine3d(Eigen::Scaling(5.0, 5.0, 2.0)).matrix(), name));
    Look({0, 0, 1.5}, {0, 5, 1.5});
    Platform::Image inside;
    ASSERT_TRUE(Frame(&inside)) << error;
    ASSERT_TRUE(scene.SetInstanceVisible(name, false));
    Platform::Image outdoors;
    ASSERT_TRUE(Frame(&outdoors)) << error;
    EXPECT_GT(At(inside, kWidth / 2, 20).Distance(At(outdoors, kWidth / 2, 20)), 60);
}

// The drawer keeps its lists from frame to frame: after every change its frame must be what a drawer
// that kept nothing draws, and only changes to the instances or the committed objects may walk the scene.
TEST_F(SceneDrawerTest, TheKeptListsFollowEveryChangeAndOnlyThoseChangesWalkTheScene) {
    std::string placed;
    ASSERT_TRUE(scene.AddCommittedObject(1, "committed", cube, At3(4, 0, 0)));
    ASSERT_TRUE(Frame()) << error;
    EXPECT_EQ(Stats().walks, 2u) << "the first frame walks the instances and the committed objects";
    struct Step {
        const char* what;
        std::function<void()> change;
        std::size_t walks;
        bool seen; // the frame differs from the one before
    };
    const std::vector<Step> steps = {
        {"the camera moved",
         [&] {
             Look({2, -22, 12}, {0, 0, 1});
         },
         0, true},
        {"the cursor moved and an overlay line added",
         [&] {
             scene.SetCursor({10, 10});
             scene.Overlays().ShowOverlay(Platform::CreateGuid());
             ASSERT_TRUE(scene.Overlays().AddOverlayLines({{0, 0, 0}, {4, 0, 0}}));
         },
         0, false},
        {"the ground raised", [&] { scene.SetFlatGround(0.5); }, 0, true},
        {"an instance placed", [&] { ASSERT_TRUE(scene.CreateInstance(cube, At3(-4, 0, 0), placed)); }, 1,
         true},
        {"the instance moved", [&] { ASSERT_TRUE(scene.TransformInstance(placed, At3(-4, 4, 0))); }, 1, true},
        {"the instance hidden", [&] { ASSERT_TRUE(scene.SetInstanceVisible(placed, false)); }, 1, true},
        {"the instance shown", [&] { ASSERT_TRUE(scene.SetInstanceVisible(placed, true)); }, 1, true},
        {"the committed object moved",
         [&] { ASSERT_TRUE(scene.AddCommittedObject(1, "committed", cube, At3(4, 4, 0))); }, 1, true},
        {"the committed object highlighted", [&] { ASSERT_TRUE(scene.Highlight(1)); }, 1, true},
        {"a second committed object added",
         [&] { ASSERT_TRUE(scene.AddCommittedObject(2, "second", cube, At3(0, -3, 0))); }, 1, true},
        {"the first committed object removed", [&] { ASSERT_TRUE(scene.RemoveCommittedObject(1)); }, 1, true},
        {"the instance deleted", [&] { ASSERT_TRUE(scene.DeleteInstance(placed)); }, 1, true},
        {"the same view again", [] {}, 0, false},
    };
    Platform::Image before;
    ASSERT_TRUE(Frame(&before)) << error;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::size_t walks = Stats().walks;
        step.change();
        Platform::Image kept, fresh;
        ASSERT_TRUE(Frame(&kept)) << error;
        EXPECT_EQ(Stats().walks - walks, step.walks);
        ASSERT_TRUE(FreshFrame(scene, fresh)) << error;
        EXPECT_EQ(Differing(kept, fresh), 0);
        EXPECT_EQ(Differing(kept, before) > 0, step.seen);
        before = kept;
    }
}

// The pictures' drawer draws one scene after another, some made where the one before was, with the same
// history: each frame must be its own scene's.
TEST_F(SceneDrawerTest, ADrawerHandedAnotherSceneDrawsThatScene) {
    std::optional<Sandbox::Scene> other;
    Platform::Image image;
    for (const double x : {-5.0, 5.0, -5.0}) {
        SCOPED_TRACE(x);
        other.emplace();
        ASSERT_TRUE(other->SetViewSize(kWidth, kHeight));
        Sandbox::Camera camera;
        camera.eye = {0, -24, 12};
        camera.target = {0, 0, 1};
        ASSERT_TRUE(other->SetCamera(camera));
        std::string name;
        ASSERT_TRUE(other->CreateInstance(cube, At3(x, 0, 0), name));
        Platform::Image fresh;
        ASSERT_TRUE(DrawWith(drawer, *other, &image)) << error;
        ASSERT_TRUE(FreshFrame(*other, fresh)) << error;
        EXPECT_EQ(Differing(image, fresh), 0);
        Vector2d here, there;
        ASSERT_TRUE(other->ProjectToScreen({x, -1, 1}, here));
        ASSERT_TRUE(other->ProjectToScreen({-x, -1, 1}, there));
        EXPECT_GT(At(image, static_cast<int>(here.x()), static_cast<int>(here.y()))
                      .Distance(At(image, static_cast<int>(there.x()), static_cast<int>(there.y()))),
                  60)
            << "the model is where this scene has it, not where the one before had it";
    }
}

// 3,600 committed objects over 1.8 km, seen close up with a short far plane: the frame looks at the
// objects near the view only, and its picture is the one of a scene that holds just the objects near
// the eye (a grid cell wrongly left out would show as a missing object).
TEST_F(SceneDrawerTest, AViewOverPartOfALargeSceneLooksOnlyNearItAndLeavesNothingOut) {
    Sandbox::Camera camera;
    camera.eye = {95, 80, 25};
    camera.target = {160, 170, 0};
    camera.farClip = 150;
    Sandbox::Scene near;
    for (Sandbox::Scene* s : {&scene, &near}) {
        ASSERT_TRUE(s->SetCamera(camera));
        ASSERT_TRUE(s->SetViewSize(kWidth, kHeight));
    }
    constexpr int kSide = 60;
    std::size_t nearCount = 0;
    for (int k = 0; k < kSide * kSide; ++k) {
        const Vector3d at(-900 + 30.0 * (k % kSide), -900 + 30.0 * (k / kSide), 0);
        const Eigen::Matrix4d matrix = At3(at.x(), at.y(), 0);
        ASSERT_TRUE(scene.AddCommittedObject(k + 1, "object", cube, matrix));
        if ((at - camera.eye).norm() < 250) {
            ASSERT_TRUE(near.AddCommittedObject(k + 1, "object", cube, matrix));
            ++nearCount;
        }
    }
    Platform::Image all, justNear;
    ASSERT_TRUE(Frame(&all)) << error;
    const Sandbox::CSceneDrawer::Stats large = Stats();
    EXPECT_EQ(large.drawn + large.culled, static_cast<std::size_t>(kSide * kSide));
    EXPECT_GT(large.drawn, 10u) << "the view holds objects at all";
    EXPECT_LT(large.visited, static_cast<std::size_t>(kSide * kSide) / 4)
        << "only those near the view are looked at";
    EXPECT_GE(large.visited, large.drawn);

    ASSERT_TRUE(FreshFrame(near, justNear)) << error;
    EXPECT_LT(large.drawn, nearCount);
    EXPECT_EQ(Differing(all, justNear), 0);
}

// A ball of 2,256 triangles, which has levels down to a few dozen triangles.
Sandbox::GlbMesh BallMesh() {
    Sandbox::GlbMesh mesh;
    const int rings = 24, sides = 48;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < sides; ++s) {
            const double polar = std::numbers::pi * r / rings, a = 2 * std::numbers::pi * s / sides;
            mesh.vertices.push_back(Eigen::Vector3f(static_cast<float>(std::sin(polar) * std::cos(a)),
                                                    static_cast<float>(std::sin(polar) * std::sin(a)),
                                                    static_cast<float>(1 + std::cos(polar))));
        }
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(rings); ++r)
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(sides); ++s) {
            const std::uint32_t n = (s + 1) % sides;
            const std::uint32_t a = r * sides + s, b = r * sides + n, c = (r + 1) * sides + s,
                                d = (r + 1) * sides + n;
            mesh.triangles.push_back({a, c, b});
            mesh.triangles.push_back({b, c, d});
        }
    return mesh;
}

TEST_F(SceneDrawerTest, ALargerPixelToleranceDrawsFewerTrianglesOfTheSameThings) {
    const std::string ball = temp / "ball.glb";
    ASSERT_TRUE(Sandbox::WriteGlbFile(ball, BallMesh()));
    std::string name;
    for (int k = 0; k < 6; ++k)
        ASSERT_TRUE(scene.CreateInstance(ball, At3(-10 + 4 * k, 6 * k, 0), name));
    EXPECT_EQ(drawer.PixelTolerance(), Sandbox::CSceneDrawer::kPictureTolerance);
    ASSERT_TRUE(Frame()) << error;
    const std::size_t atPictures = Stats().triangles;
    std::size_t before = atPictures;
    for (const double pixels : {1.0, 2.0, 4.0, 16.0}) {
        SCOPED_TRACE(pixels);
        drawer.SetPixelTolerance(pixels);
        ASSERT_TRUE(Frame()) << error;
        EXPECT_LE(Stats().triangles, before);
        EXPECT_EQ(Stats().drawn, 6u);
        before = Stats().triangles;
    }
    EXPECT_LT(4 * before, atPictures) << "the coarsest levels are far smaller than the pictures'";
    // What is no tolerance at all leaves the pictures' one.
    for (const double nonsense : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        drawer.SetPixelTolerance(nonsense);
        EXPECT_EQ(drawer.PixelTolerance(), Sandbox::CSceneDrawer::kPictureTolerance) << nonsense;
    }
    ASSERT_TRUE(Frame()) << error;
    EXPECT_EQ(Stats().triangles, atPictures);
}

} // namespace
