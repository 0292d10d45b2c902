// The scene: instance extents and transforms, camera rays and projection, box selection, overlays,
// highlights and the cursor.
#include "sandbox/scene/Scene.h"
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/scene/PickBox.h"

#include "platform/FileSystem.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Eigen::Matrix4d;
using Eigen::Vector2d;
using Eigen::Vector3d;

// Checks the scene model without drawing anything: instances, camera, selection, overlays,
// highlights, cursor and local origin. The small matrix helpers build placements; SceneTest writes
// models to a temporary folder and creates instances from them. BoxSelectTest adds a camera
// looking straight down and a known row of boxes, so that screen rectangles can be worked out from
// projected points. The view, overlay, cursor and origin tests need no model files and build their
// own objects. Many tests also make a refused call and then check that the state before it still
// holds.
Matrix4d Translate(double x, double y, double z) {
    return Eigen::Affine3d(Eigen::Translation3d(x, y, z)).matrix();
}
Matrix4d Scale(double s) {
    return Eigen::Affine3d(Eigen::Scaling(s)).matrix();
}
// Matrices act on column vectors, so in a product such as Translate * Scale * Turn the turn is
// applied first.
Matrix4d Turn(double degrees, const Vector3d& axis) {
    return Eigen::Affine3d(Eigen::AngleAxisd(degrees * std::numbers::pi / 180, axis)).matrix();
}

class SceneTest : public ::testing::Test {
protected:
    // Returns the full path even when writing fails, as ASSERT_TRUE is not allowed in a function
    // that returns a value. The failure is recorded and later steps fail on the absent model.
    std::string Write(const std::string& name, const Sandbox::GlbMesh& mesh) {
        const std::string path = (folder / name).string();
        std::string error;
        EXPECT_TRUE(Sandbox::WriteGlbFile(path, mesh, &error)) << error;
        return path;
    }
    std::string Box(const std::string& name, Eigen::Vector3f min, Eigen::Vector3f max) {
        return Write(name, Sandbox::MakeBoxMesh(min, max));
    }
    // The scene chooses the name and hands it back. Tests keep it as the only handle to the
    // instance.
    std::string Create(const std::string& path, const Matrix4d& matrix) {
        std::string name, error;
        EXPECT_TRUE(scene.CreateInstance(path, matrix, name, &error)) << error;
        return name;
    }

    // Declared first because folder is initialised from it, and destroyed last, after the scene.
    TestSupport::TempFolder temp{"sbscene-scene"};
    fs::path folder = temp.Path();
    Sandbox::Scene scene;
};

// An octahedron with its tips on the axes at distance 1: unlike a box, its exact extent under a turn is
// smaller than the turned box of its extent.
Sandbox::GlbMesh Octahedron() {
    Sandbox::GlbMesh mesh;
    // The order matters to the triangles, which refer to vertices by index: 0 to 3 form the ring
    // around the z axis, 4 is the top tip and 5 the bottom tip.
    mesh.vertices = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Four faces meet at the top tip, then four at the bottom. Each is wound counterclockwise seen
    // from outside, so the normals point outwards.
    mesh.triangles = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    return mesh;
}

TEST_F(SceneTest, ExtentIsTheWorldBoxUnderRotationAndScale) {
    const std::string box = Box("box.glb", {0, 0, 0}, {2, 1, 3});
    const std::string diamond = Write("diamond.glb", Octahedron());
    // A tip at distance 1 on the x axis lands at (h, h) after 45 degrees, with h about 0.707.
    // Turning the corners of the box around the octahedron would give 1.414 instead, so the test
    // tells the two methods apart.
    const double h = std::sqrt(0.5);
    struct Case {
        const char* name;
        // A reference to one of the two path strings above, which outlive the table.
        const std::string& model;
        Matrix4d matrix;
        Vector3d min, max;
    };
    // The T x S x R row, step by step: the turn takes the 2 by 1 base to x from -1 to 0 and y from
    // 0 to 2, the scale doubles that to -2 to 0 and 0 to 4, and the move by (5, 5, 0) gives 3 to 5
    // and 5 to 9. Height only doubles, from 3 to 6.
    const Case cases[] = {
        {"identity keeps the z-up extent", box, Matrix4d::Identity(), {0, 0, 0}, {2, 1, 3}},
        {"translation", box, Translate(10, 20, 30), {10, 20, 30}, {12, 21, 33}},
        {"scale", box, Scale(2), {0, 0, 0}, {4, 2, 6}},
        {"quarter turn about z", box, Turn(90, Vector3d::UnitZ()), {-1, 0, 0}, {0, 2, 3}},
        {"quarter turn about x", box, Turn(90, Vector3d::UnitX()), {0, -3, 0}, {2, 0, 1}},
        {"placement T x S x R",
         box,
         Translate(5, 5, 0) * Scale(2) * Turn(90, Vector3d::UnitZ()),
         {3, 5, 0},
         {5, 9, 6}},
        {"octahedron at 45 degrees: exact, not the turned box",
         diamond,
         Turn(45, Vector3d::UnitZ()),
         {-h, -h, -1},
         {h, h, 1}},
        {"octahedron scaled 3 and turned",
         diamond,
         Scale(3) * Turn(45, Vector3d::UnitZ()),
         {-3 * h, -3 * h, -3},
         {3 * h, 3 * h, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = Create(c.model, c.matrix);
        Vector3d min, max;
        ASSERT_TRUE(scene.InstanceExtent(name, min, max));
        // Compared with a margin because vertices are stored as floats and the cosine of 90
        // degrees does not come out as exactly zero.
        EXPECT_LT((min - c.min).norm(), 1e-6) << min.transpose();
        EXPECT_LT((max - c.max).norm(), 1e-6) << max.transpose();
    }
}

TEST_F(SceneTest, TransformReplacesTheMatrixAndDeleteRemovesTheInstance) {
    const std::string path = Box("box.glb", {0, 0, 0}, {1, 1, 1});
    const std::string name = Create(path, Translate(10, 0, 0));
    // The module hands over the whole placement every time: applying it twice must not move twice.
    ASSERT_TRUE(scene.TransformInstance(name, Translate(0, 5, 0)));
    ASSERT_TRUE(scene.TransformInstance(name, Translate(0, 5, 0)));
    Vector3d min, max;
    ASSERT_TRUE(scene.InstanceExtent(name, min, max));
    // Had the matrices been multiplied, the first placement would still show as x = 10 and the
    // second call would give y = 10.
    EXPECT_EQ(min, Vector3d(0, 5, 0));
    Sandbox::InstanceInfo info;
    ASSERT_TRUE(scene.GetInstance(name, info));
    EXPECT_EQ(info.matrix, Translate(0, 5, 0));
    EXPECT_EQ(info.path, path);

    // The same model file may be used twice; each creation gets its own name.
    const std::string other = Create(path, Matrix4d::Identity());
    EXPECT_NE(other, name);
    ASSERT_EQ(scene.Instances().size(), 2u);
    EXPECT_EQ(scene.Instances()[0].name, name); // creation order

    EXPECT_TRUE(scene.DeleteInstance(name));
    EXPECT_FALSE(scene.DeleteInstance(name));
    EXPECT_FALSE(scene.InstanceExtent(name, min, max));
    // A deleted name is refused by every call that takes it, and a transform does not bring the
    // instance back.
    EXPECT_FALSE(scene.TransformInstance(name, Matrix4d::Identity()));
    EXPECT_EQ(scene.InstanceCount(), 1u);
}

TEST_F(SceneTest, CreateFailsCleanlyAndAddsNothing) {
    const std::string good = Box("box.glb", {0, 0, 0}, {1, 1, 1});
    const std::string broken = (folder / "broken.glb").string();
    // The length 8 is passed because the text contains zero bytes, which would otherwise end it
    // early. A GLB header takes 12 bytes, so the file starts correctly but stops inside the
    // header.
    ASSERT_TRUE(Platform::WriteFileAtomically(broken, std::string("glTF\x01\0\0\0", 8)));
    Matrix4d projective = Matrix4d::Identity();
    // An affine matrix has 0, 0, 0, 1 as its bottom row. With 0.5 in it, the divisor would change
    // with x.
    projective(3, 0) = 0.5;
    Matrix4d notFinite = Matrix4d::Identity();
    // Placed in the translation part so that the bottom row stays valid and only the check for
    // finite values can refuse the matrix.
    notFinite(0, 3) = std::nan("");
    struct Case {
        const char* name;
        std::string path;
        Matrix4d matrix;
        const char* reason;
    };
    const Case cases[] = {
        {"missing file", (folder / "none.glb").string(), Matrix4d::Identity(), "cannot open"},
        {"malformed file", broken, Matrix4d::Identity(), "too short"},
        {"projective matrix", good, projective, "not affine"},
        {"matrix not finite", good, notFinite, "not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker shows that a failed creation leaves the caller's name alone.
        std::string name = "untouched", error;
        EXPECT_FALSE(scene.CreateInstance(c.path, c.matrix, name, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(name, "untouched");
    }
    EXPECT_EQ(scene.InstanceCount(), 0u);
    const std::string name = Create(good, Matrix4d::Identity());
    std::string error;
    // The instance starts at identity, so the later comparison would notice even a partly applied
    // matrix.
    EXPECT_FALSE(scene.TransformInstance(name, projective, &error));
    Sandbox::InstanceInfo info;
    ASSERT_TRUE(scene.GetInstance(name, info));
    EXPECT_EQ(info.matrix, Matrix4d::Identity()); // a refused transform leaves the instance alone
}

TEST(SceneView, RaysAndProjectionAgreeForEveryCamera) {
    struct Case {
        const char* name;
        Sandbox::Camera camera;
        int width, height;
    };
    Sandbox::Camera oblique;
    Sandbox::Camera down;
    // Here, and in the camera looking up, the view runs along the z axis. The usual up direction
    // is then parallel to it and cannot fix the screen's orientation, so these two cases test the
    // fallback.
    down.eye = {5, 5, 100};
    down.target = {5, 5, 0};
    Sandbox::Camera up;
    up.eye = {0, 0, 0};
    up.target = {0, 0, 10};
    Sandbox::Camera wide;
    wide.fovYDegrees = 120;
    wide.eye = {100, 200, 3};
    wide.target = {90, 210, 1};
    const Case cases[] = {{"default oblique", oblique, 1280, 720},
                          {"straight down", down, 1280, 720},
                          {"straight up", up, 640, 480},
                          {"wide and tall", wide, 300, 900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sandbox::ViewFrame frame(c.camera, c.width, c.height);
        // Both sides are normalised because a ray's direction need not have length 1.
        EXPECT_TRUE(frame.RayThrough(0.5, 0.5).direction.normalized().isApprox(
            (c.camera.target - c.camera.eye).normalized()));
        for (const Vector2d& fraction :
             {Vector2d(0.5, 0.5), Vector2d(0, 0), Vector2d(1, 1), Vector2d(0.25, 0.8)}) {
            const Sandbox::Ray ray = frame.RayThrough(fraction.x(), fraction.y());
            // The first value puts the point exactly on the near plane, which must still project.
            for (double t : {c.camera.nearClip, 7.0, 300.0}) {
                Vector2d pixel;
                double depth;
                ASSERT_TRUE(frame.Project(ray.At(t), pixel, &depth));
                // Fractions run from the top left corner: (0.25, 0.8) in a 1280 by 720 view is
                // pixel (320, 576).
                EXPECT_NEAR(pixel.x(), fraction.x() * c.width, 1e-6);
                EXPECT_NEAR(pixel.y(), fraction.y() * c.height, 1e-6);
                // Depth is measured along the view direction, not along the ray, so a direction
                // towards a corner is longer than 1. The margin grows with t: 1e-9 up to 1, and
                // 3e-7 at 300.
                EXPECT_NEAR(depth, t, 1e-9 * std::max(1.0, t)); // t is the depth along the view
            }
        }
        Vector2d pixel;
        // The target mirrored through the eye: for the camera looking down from z = 100 this is z
        // = 200. The perspective division alone would put it in the middle of the view, so Project
        // has to look at the sign of the depth.
        EXPECT_FALSE(frame.Project(c.camera.eye - (c.camera.target - c.camera.eye), pixel)); // behind the eye
    }
}

TEST(SceneView, ScreenUpIsTheSceneUpOrNorthWhenLookingDown) {
    Sandbox::Camera camera;
    camera.eye = {0, -50, 10};
    camera.target = {0, 0, 10};
    // The camera looks north and level, so the view's centre, pixel (640, 360), shows the target
    // at height 10. The two points lie 10 above and 10 east of it.
    const Sandbox::ViewFrame level(camera, 1280, 720);
    Vector2d above, right;
    ASSERT_TRUE(level.Project({0, 0, 20}, above));
    ASSERT_TRUE(level.Project({10, 0, 10}, right));
    EXPECT_LT(above.y(), 360); // higher in the scene is higher on the screen (smaller y)
    EXPECT_GT(right.x(), 640); // east is to the right when looking north

    camera.eye = {0, 0, 100};
    camera.target = {0, 0, 0};
    // Looking down, height no longer has a direction on the screen, so north takes over as up.
    // East stays on the right, which means the picture is not mirrored.
    const Sandbox::ViewFrame down(camera, 1280, 720);
    Vector2d north, east;
    ASSERT_TRUE(down.Project({0, 10, 0}, north));
    ASSERT_TRUE(down.Project({10, 0, 0}, east));
    EXPECT_LT(north.y(), 360);
    EXPECT_GT(east.x(), 640);
}

TEST(SceneView, RefusesInvalidCamerasAndViewSizes) {
    Sandbox::Scene scene;
    EXPECT_EQ(scene.ViewWidth(), 1280);
    EXPECT_EQ(scene.ViewHeight(), 720);
    const Sandbox::Camera before = scene.GetCamera();
    struct Case {
        const char* name;
        // Takes a plain function pointer; the lambdas in the table convert to it because they
        // capture nothing.
        void (*vary)(Sandbox::Camera&);
    };
    const Case cases[] = {
        {"eye on target", [](Sandbox::Camera& c) { c.eye = c.target; }},
        {"no field of view", [](Sandbox::Camera& c) { c.fovYDegrees = 0; }},
        {"field of view 180", [](Sandbox::Camera& c) { c.fovYDegrees = 180; }},
        {"near clip 0", [](Sandbox::Camera& c) { c.nearClip = 0; }},
        {"far before near", [](Sandbox::Camera& c) { c.farClip = c.nearClip / 2; }},
        {"eye not finite", [](Sandbox::Camera& c) { c.eye.x() = std::nan(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox::Camera camera;
        // Each case starts from a default camera and spoils one thing, so the refusal can only
        // come from that.
        c.vary(camera);
        std::string error;
        EXPECT_FALSE(scene.SetCamera(camera, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(scene.GetCamera().eye, before.eye);
    }
    // Zero, a negative number and a width beyond the upper limit; the last has an acceptable
    // height, so one bad side is enough.
    for (auto [w, h] : {std::pair{0, 720}, std::pair{1280, -1}, std::pair{20000, 10}}) {
        EXPECT_FALSE(scene.SetViewSize(w, h));
        EXPECT_EQ(scene.ViewWidth(), 1280);
    }
    ASSERT_TRUE(scene.SetViewSize(800, 600));
    EXPECT_EQ(scene.ViewHeight(), 600);
}

// Three boxes in a row on the ground, seen from above: left, middle and right thirds of the view.
class BoxSelectTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        Sandbox::Camera camera;
        camera.eye = {0, 0, 100};
        camera.target = {0, 0, 0};
        ASSERT_TRUE(scene.SetCamera(camera));
        // The box's centre is at (0, 0, 1). The two projected points below use that height, since
        // selection goes by the centre of an instance.
        const std::string path = Box("box.glb", {-1, -1, 0}, {1, 1, 2});
        left = Create(path, Translate(-30, 0, 0));
        middle = Create(path, Matrix4d::Identity());
        right = Create(path, Translate(30, 0, 0));
        // Stands north of the middle box, so it appears above it on the screen and outside a small
        // rectangle around that box.
        ASSERT_TRUE(scene.AddCommittedObject(7, "committed", path, Translate(0, 20, 0)));
        ASSERT_TRUE(scene.ProjectToScreen({0, 0, 1}, centre));
        ASSERT_TRUE(scene.ProjectToScreen({0, 20, 1}, committedCentre));
    }
    // Names given by the scene, not positions.
    std::string left, middle, right;
    Vector2d centre, committedCentre;
};

TEST_F(BoxSelectTest, SelectsWhatProjectsIntoTheRectangle) {
    using Names = std::vector<std::string>;
    // Half the side of a 10 pixel square, small enough to hold just one box centre.
    const Vector2d d(5, 5);
    EXPECT_EQ(scene.InstancesInRect(centre - d, centre + d), Names{middle});
    // Corners in any order make the same rectangle.
    EXPECT_EQ(scene.InstancesInRect(centre + Vector2d(5, -5), centre + Vector2d(-5, 5)), Names{middle});
    // The whole view: every instance, sorted by name; the committed object is not an instance.
    Names all{left, middle, right};
    // The result is sorted by name, which need not match the order of creation.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(scene.InstancesInRect({0, 0}, {1280, 720}), all);
    // A box that covers part of an instance but not its centre does not select it.
    EXPECT_TRUE(scene.InstancesInRect(centre + Vector2d(2, -5), centre + Vector2d(30, 5)).empty());

    // A hidden instance cannot be selected, even though it still exists and its centre is inside
    // the rectangle.
    ASSERT_TRUE(scene.SetInstanceVisible(middle, false));
    EXPECT_TRUE(scene.InstancesInRect(centre - d, centre + d).empty());

    const auto committed = scene.CommittedInRect({0, 0}, {1280, 720});
    ASSERT_EQ(committed.size(), 1u);
    EXPECT_EQ(committed[0].objectId, 7);
    EXPECT_EQ(committed[0].name, "committed");
    EXPECT_TRUE(scene.CommittedInRect(centre - d, centre + d).empty());
}

TEST_F(BoxSelectTest, NothingBehindTheCameraIsSelected) {
    Sandbox::Camera camera;
    camera.eye = {0, 0, 1};
    camera.target = {0, 100, 1}; // looking north, the boxes at y = 0 lie on the eye's plane
    ASSERT_TRUE(scene.SetCamera(camera));
    // The rectangle is so large that position rules nothing out; only depth can. The three boxes
    // have their centres at depth 0, short of the near plane.
    EXPECT_TRUE(scene.InstancesInRect({-1e9, -1e9}, {1e9, 1e9}).empty());
    // The committed object at y = 20 lies in front of the eye, which shows that the huge rectangle
    // does select what is visible.
    EXPECT_EQ(scene.CommittedInRect({-1e9, -1e9}, {1e9, 1e9}).size(), 1u);
}

TEST_F(BoxSelectTest, ToolTakesItsCornersFromTheCursor) {
    Sandbox::BoxSelectTool tool(scene);
    std::vector<std::string> names;
    std::vector<Sandbox::CommittedRef> objects;
    EXPECT_FALSE(tool.SelectedInstances(names)); // no box yet

    // From just below the middle box's centre to just above the committed object's.
    scene.SetCursor(centre + Vector2d(-5, 5));
    // Copies the cursor at this moment. Later cursor moves change the current point but not this
    // corner, as the two checks after the next move show.
    tool.SelectFirstPoint();
    scene.SetCursor(committedCentre + Vector2d(5, -5));
    EXPECT_EQ(tool.GetFirstPoint(), centre + Vector2d(-5, 5));
    EXPECT_EQ(tool.GetCurPoint(), committedCentre + Vector2d(5, -5));
    // One corner is not a box: the moving cursor does not count as the second corner until it is
    // chosen.
    EXPECT_FALSE(tool.SelectedCommitted(objects));
    tool.SelectSecondPoint();

    // The rectangle is a strip 10 pixels wide running from the middle box up to the committed
    // object, so the left and right boxes stay outside it.
    ASSERT_TRUE(tool.SelectedInstances(names));
    EXPECT_EQ(names, std::vector<std::string>{middle});
    ASSERT_TRUE(tool.SelectedCommitted(objects));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].objectId, 7);

    tool.SelectFirstPoint(); // a new box starts: the old second corner no longer counts
    EXPECT_FALSE(tool.SelectedInstances(names));
}

TEST(SceneOverlays, LinesGoToTheCurrentOverlayInTheCurrentStyle) {
    Sandbox::OverlayStore overlays;
    const Platform::GUID styleA = Platform::CreateGuid(), styleB = Platform::CreateGuid();
    const Platform::GUID box = Platform::CreateGuid(), band = Platform::CreateGuid();
    const std::vector<Vector3d> segment{{0, 0, 0}, {1, 0, 0}};

    std::string error;
    // Lines need a current overlay, and creating the store does not provide one.
    EXPECT_FALSE(overlays.AddOverlayLines(segment, &error)); // no overlay is current yet
    EXPECT_FALSE(overlays.SetCurrentLineStyle(styleA));      // not defined yet

    Sandbox::LineStyle red;
    red.green = red.blue = 0;
    red.width = 3;
    overlays.DefineLineStyle(styleA, red);
    overlays.DefineLineStyle(styleB, Sandbox::LineStyle());
    ASSERT_TRUE(overlays.SetCurrentLineStyle(styleA));
    // The id is new to the store: showing it creates the overlay and makes it current. Showing the
    // next one moves the lines that follow over to that one.
    overlays.ShowOverlay(box);
    ASSERT_TRUE(overlays.AddOverlayLines(segment));
    ASSERT_TRUE(overlays.SetCurrentLineStyle(styleB));
    overlays.ShowOverlay(band);
    // Three vertices make one connected line, so the overlay gains one entry and not two.
    ASSERT_TRUE(overlays.AddOverlayLines({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    // Redefining a style does not repaint what was drawn with it.
    Sandbox::LineStyle blue;
    blue.red = blue.green = 0;
    blue.blue = 255;
    // The lines drawn in this style earlier must still read red 255 and width 3 below, so each
    // line keeps its own copy of the style.
    overlays.DefineLineStyle(styleA, blue);

    Sandbox::Overlay overlay;
    ASSERT_TRUE(overlays.GetOverlay(box, overlay));
    EXPECT_TRUE(overlay.shown);
    ASSERT_EQ(overlay.lines.size(), 1u);
    EXPECT_EQ(overlay.lines[0].style.red, 255);
    EXPECT_EQ(overlay.lines[0].style.width, 3);
    ASSERT_TRUE(overlays.GetOverlay(band, overlay));
    ASSERT_EQ(overlay.lines.size(), 1u);
    EXPECT_EQ(overlay.lines[0].vertices.size(), 3u);

    EXPECT_FALSE(overlays.AddOverlayLines({{0, 0, 0}}, &error)); // one vertex is no line
    // One vertex that is not finite refuses the whole line.
    EXPECT_FALSE(overlays.AddOverlayLines({{0, 0, 0}, {std::nan(""), 0, 0}}, &error));

    ASSERT_TRUE(overlays.HideOverlay(band));
    // Hiding only clears the shown flag; the overlay can still be fetched until it is removed.
    ASSERT_TRUE(overlays.GetOverlay(band, overlay));
    EXPECT_FALSE(overlay.shown);
    EXPECT_TRUE(overlays.RemoveOverlay(band));
    EXPECT_FALSE(overlays.HasOverlay(band));
    EXPECT_FALSE(overlays.RemoveOverlay(band));
    // The removed overlay was the current one: lines have nowhere to go until another is shown.
    EXPECT_FALSE(overlays.AddOverlayLines(segment));
    EXPECT_TRUE(overlays.HasOverlay(box));
    // Removing the current overlay leaves the other one and its lines in the store.
    EXPECT_EQ(overlays.List().size(), 1u);
}

TEST_F(SceneTest, HighlightsFollowCommittedObjects) {
    const std::string path = Box("box.glb", {0, 0, 0}, {1, 1, 1});
    ASSERT_TRUE(scene.AddCommittedObject(3, "a", path, Matrix4d::Identity()));
    ASSERT_TRUE(scene.AddCommittedObject(9, "b", path, Translate(5, 0, 0)));
    // Only ids of committed objects in the scene can be highlighted, so the list cannot name an
    // absent object.
    EXPECT_FALSE(scene.Highlight(4)); // no such object
    EXPECT_TRUE(scene.Highlight(3));
    EXPECT_TRUE(scene.Highlight(9));
    EXPECT_TRUE(scene.Unhighlight(9));
    // The return value tells whether a highlight was actually taken away.
    EXPECT_FALSE(scene.Unhighlight(9));
    EXPECT_EQ(scene.Highlighted(), std::vector<int>{3});
    // An object that leaves the scene takes its highlight with it, also when it comes back.
    EXPECT_TRUE(scene.RemoveCommittedObject(3));
    ASSERT_TRUE(scene.AddCommittedObject(3, "a", path, Matrix4d::Identity()));
    EXPECT_FALSE(scene.IsHighlighted(3));
    EXPECT_TRUE(scene.Highlight(9));
    scene.UnhighlightAll();
    EXPECT_TRUE(scene.Highlighted().empty());

    Sandbox::CommittedObjectInfo info;
    ASSERT_TRUE(scene.GetCommittedObject(9, info));
    EXPECT_EQ(info.name, "b");
    // The unit box starts at the origin, so its lowest corner shows the placement at x = 5
    // directly. The extent is in scene coordinates.
    EXPECT_EQ(info.extent.min(), Vector3d(5, 0, 0));
    ASSERT_TRUE(scene.AddCommittedObject(9, "b2", path, Matrix4d::Identity())); // same id replaces
    // Still two objects: adding id 9 again replaced its name and did not make a second entry.
    ASSERT_EQ(scene.CommittedObjects().size(), 2u);
    EXPECT_EQ(scene.CommittedObjects()[1].name, "b2");
}

TEST(SceneCursor, MouseMoveIsTheLatestMove) {
    Sandbox::Scene scene;
    // Before any move there is nothing to compare with, so the answer is zero.
    EXPECT_EQ(scene.MouseMoveDelta(), Vector2d(0, 0));
    scene.SetCursor({100, 100});
    scene.SetCursor({110, 95});
    EXPECT_EQ(scene.MouseMoveDelta(), Vector2d(10, -5));
    // Asking does not use the move up: the same answer comes until the cursor is set again.
    EXPECT_EQ(scene.MouseMoveDelta(), Vector2d(10, -5));
    // Moves the caller never asked about do not pile up into a jump.
    scene.SetCursor({400, 300});
    scene.SetCursor({403, 300});
    // Measured from (400, 300), the position just before. Measured from the last position asked
    // about, (110, 95), it would be (293, 205).
    EXPECT_EQ(scene.MouseMoveDelta(), Vector2d(3, 0));
    EXPECT_EQ(scene.Cursor(), Vector2d(403, 300));
}

TEST(SceneOrigin, LocalOriginIsReportedOnlyWhenSet) {
    Sandbox::Scene scene;
    EXPECT_FALSE(scene.HasLocalOrigin());
    // An unset origin also reads as zero, so callers need HasLocalOrigin to tell it from an origin
    // that was set to zero.
    EXPECT_EQ(scene.LocalOrigin(), Vector3d::Zero());
    scene.SetLocalOrigin({100, 200, 0});
    EXPECT_TRUE(scene.HasLocalOrigin());
    EXPECT_EQ(scene.LocalOrigin(), Vector3d(100, 200, 0));
    scene.ClearLocalOrigin();
    EXPECT_FALSE(scene.HasLocalOrigin());
}

} // namespace
