// Picking in the scene: nearest hit first, exclusions and targets, transformed instances, camera rays,
// the flat ground and height fields.
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/scene/Ground.h"
#include "sandbox/scene/Scene.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <sstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Eigen::Matrix4d;
using Eigen::Vector3d;
using Sandbox::HitKind;

Matrix4d Translate(double x, double y, double z) {
    return Eigen::Affine3d(Eigen::Translation3d(x, y, z)).matrix();
}

// Starts at z = 100 and goes straight down, so a surface at height z is met at t = 100 - z.
// Whatever a test places must stay below 100 to be seen.
Sandbox::Ray Down(double x, double y) {
    Sandbox::Ray ray;
    ray.origin = {x, y, 100};
    ray.direction = {0, 0, -1};
    return ray;
}

class PickTest : public ::testing::Test {
protected:
    // Writes the model to the test's folder and returns the path, which is what the scene takes to
    // create an instance. It uses EXPECT because the fatal assertions do not work in a function
    // that returns a value.
    std::string Box(const std::string& name, Eigen::Vector3f min, Eigen::Vector3f max) {
        const std::string path = (folder / name).string();
        std::string error;
        EXPECT_TRUE(Sandbox::WriteGlbFile(path, Sandbox::MakeBoxMesh(min, max), &error)) << error;
        return path;
    }
    // The scene picks the name and hands it back through the reference; the tests use that name
    // for later changes and comparisons.
    std::string Create(const std::string& path, const Matrix4d& matrix) {
        std::string name, error;
        EXPECT_TRUE(scene.CreateInstance(path, matrix, name, &error)) << error;
        return name;
    }

    // Must stay above folder: members are initialised in the order they are declared, and folder
    // reads its path from this one.
    TestSupport::TempFolder temp{"sbscene-pick"};
    fs::path folder = temp.Path();
    Sandbox::Scene scene;
};

TEST_F(PickTest, NearestHitFirstHonouringExclusionsAndTargets) {
    // Along a ray that sinks slowly towards the ground: instance A, instance B, committed object 7,
    // then the ground at x = 40.
    const std::string cube = Box("cube.glb", {0, -0.5f, 0}, {1, 0.5f, 1});
    const std::string a = Create(cube, Matrix4d::Identity());
    const std::string b = Create(cube, Translate(5, 0, 0));
    ASSERT_TRUE(scene.AddCommittedObject(7, "c", cube, Translate(10, 0, 0)));
    // The direction has x = 1, so t is x + 10: the cubes starting at x = 0, 5 and 10 are met at
    // 10, 15 and 20. The height falls from 0.5 by 0.01 per unit and reaches the ground at t = 50.
    // The direction is not of unit length, so t is not quite a distance.
    Sandbox::Ray ray;
    ray.origin = {-10, 0, 0.5};
    ray.direction = {1, 0, -0.01};

    using Sandbox::kPickAll;
    using Sandbox::kPickCommitted;
    using Sandbox::kPickGround;
    using Sandbox::kPickInstances;
    struct Case {
        const char* name;
        unsigned targets;
        std::set<std::string> names;
        std::set<int> ids;
        HitKind kind;
        std::string hit;
        double t;
    };
    // The exclusions are of two separate kinds: names apply to instances and ids to committed
    // objects. That is why excluding the name "c" and the ids 1 and 2 in the last row changes
    // nothing.
    const Case cases[] = {
        {"nearest of all", kPickAll, {}, {}, HitKind::Instance, a, 10},
        {"first excluded", kPickAll, {a}, {}, HitKind::Instance, b, 15},
        {"both instances excluded", kPickAll, {a, b}, {}, HitKind::CommittedObject, "c", 20},
        {"everything excluded but the ground", kPickAll, {a, b}, {7}, HitKind::Ground, "", 50},
        {"instances only", kPickInstances, {a}, {}, HitKind::Instance, b, 15},
        {"committed only, behind the instances", kPickCommitted, {}, {}, HitKind::CommittedObject, "c", 20},
        {"ground only", kPickGround, {}, {}, HitKind::Ground, "", 50},
        {"instances only, all excluded", kPickInstances, {a, b}, {}, HitKind::None, "", 0},
        {"ids do not exclude instances, names not objects",
         kPickAll,
         {"c"},
         {1, 2},
         HitKind::Instance,
         a,
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sandbox::PickHit hit = scene.Pick(ray, c.targets, {c.names, c.ids});
        EXPECT_EQ(hit.kind, c.kind);
        // Without a hit only the kind has a meaning to check; the t of 0 in that row is a filler.
        if (c.kind == HitKind::None)
            continue;
        EXPECT_EQ(hit.name, c.hit);
        EXPECT_NEAR(hit.t, c.t, 1e-9);
        EXPECT_TRUE(hit.point.isApprox(ray.At(c.t)));
        if (c.kind == HitKind::CommittedObject) {
            EXPECT_EQ(hit.objectId, 7);
        }
    }
}

TEST_F(PickTest, PicksFollowTransformsVisibilityAndDeletion) {
    // The bar is 4 long, 0.2 wide and 1 high. The ray at (3, 0.1) runs down the middle of its
    // width and meets the top at z = 1.
    const std::string bar = Box("bar.glb", {0, 0, 0}, {4, 0.2f, 1});
    const std::string name = Create(bar, Matrix4d::Identity());
    EXPECT_EQ(scene.Pick(Down(3, 0.1)).name, name);
    EXPECT_NEAR(scene.Pick(Down(3, 0.1)).point.z(), 1, 1e-9);

    // A quarter turn about z: the bar now lies along y; its old place is bare ground.
    const Matrix4d turned =
        Eigen::Affine3d(Eigen::AngleAxisd(std::numbers::pi / 2, Vector3d::UnitZ())).matrix();
    // The turn takes (x, y) to (-y, x), so the spot (3, 0.1) on the bar moves to (-0.1, 3), the
    // place picked below.
    ASSERT_TRUE(scene.TransformInstance(name, turned));
    EXPECT_EQ(scene.Pick(Down(3, 0.1)).kind, HitKind::Ground);
    EXPECT_EQ(scene.Pick(Down(-0.1, 3)).name, name);

    // The scaling stands on the left, so it acts after the turn and about the world's origin. The
    // bar now reaches y = 8 and z = 2; a pick at y = 7 would have missed it at its old length of
    // 4.
    ASSERT_TRUE(scene.TransformInstance(name, Eigen::Affine3d(Eigen::Scaling(2.0)).matrix() * turned));
    EXPECT_NEAR(scene.Pick(Down(-0.1, 7)).point.z(), 2, 1e-9);

    ASSERT_TRUE(scene.SetInstanceVisible(name, false));
    EXPECT_EQ(scene.Pick(Down(-0.1, 7)).kind, HitKind::Ground);
    ASSERT_TRUE(scene.SetInstanceVisible(name, true));
    EXPECT_EQ(scene.Pick(Down(-0.1, 7)).name, name);

    // Flattened to nothing: an extent remains, but no surface to hit.
    ASSERT_TRUE(scene.TransformInstance(name, Eigen::Affine3d(Eigen::Scaling(1.0, 1.0, 0.0)).matrix()));
    EXPECT_EQ(scene.Pick(Down(3, 0.1)).kind, HitKind::Ground);

    ASSERT_TRUE(scene.DeleteInstance(name));
    EXPECT_EQ(scene.Pick(Down(3, 0.1)).kind, HitKind::Ground);
    // The same model file now serves a committed object, which is found by its id and not by an
    // instance name.
    ASSERT_TRUE(scene.AddCommittedObject(4, "bar", bar, Matrix4d::Identity()));
    EXPECT_EQ(scene.Pick(Down(3, 0.1)).objectId, 4);
    ASSERT_TRUE(scene.RemoveCommittedObject(4));
    EXPECT_EQ(scene.Pick(Down(3, 0.1)).kind, HitKind::Ground);
}

TEST_F(PickTest, ManyInstancesPickAsEveryBoxTestedInTurnWould) {
    // Overlapping boxes of all sizes: for a box model the nearest hit is where the ray enters the
    // nearest instance's extent, which a plain loop over all instances finds without any hierarchy.
    const std::string cube = Box("cube.glb", {0, 0, 0}, {1, 1, 1});
    // The fixed seed makes a failing index k come up again when the test is repeated with the same
    // build.
    std::mt19937 random(99);
    std::uniform_real_distribution<double> place(-50, 50), size(0.2, 8);
    for (int k = 0; k < 600; ++k)
        Create(cube, (Eigen::Translation3d(place(random), place(random), std::abs(place(random)) / 5) *
                      Eigen::Scaling(size(random), size(random), size(random)))
                         .matrix());
    // The expected hits are worked out from the extents the scene reports, so they hold whatever
    // order the compiler evaluates the random arguments above in. The boxes are scaled and moved
    // but not turned, which makes each extent match the box's surface exactly.
    const std::vector<Sandbox::InstanceInfo> all = scene.Instances();
    std::uniform_real_distribution<double> unit(-1, 1);
    int instanceHits = 0;
    for (int k = 0; k < 1000; ++k) {
        Sandbox::Ray ray;
        // The boxes reach at most z = 10 + 8 = 18, so no ray starts inside one. The entry point
        // into the extent is therefore the point where the surface is hit.
        ray.origin = {place(random), place(random), 40};
        // The z part lies between -1.05 and -0.05, so each ray goes down, from nearly level to
        // steep.
        ray.direction = Vector3d(unit(random), unit(random), -0.05 - std::abs(unit(random)));
        std::string nearest;
        double best = std::numeric_limits<double>::infinity();
        for (const Sandbox::InstanceInfo& info : all) {
            double enter, exit;
            if (Sandbox::IntersectBox(ray, info.extent, enter, exit) && enter < best) {
                best = enter;
                nearest = info.name;
            }
        }
        const Sandbox::PickHit hit = scene.Pick(ray, Sandbox::kPickInstances);
        // Covers misses too: nearest stays empty when no box is met, and then the hit's name must
        // be empty as well.
        ASSERT_EQ(hit.name, nearest) << k;
        if (hit) {
            ++instanceHits;
            // The tolerance grows with the distance, since a rounding error in t does too; below 1
            // it stays at 1e-9.
            ASSERT_NEAR(hit.t, best, 1e-9 * std::max(1.0, best)) << k;
        }
    }
    // Guards the test itself: if nearly all rays missed, the comparisons above would agree without
    // showing much.
    EXPECT_GT(instanceHits, 200);
}

// Instances made, moved, hidden and deleted between picks (as a line insertion clamped to the ground
// does) join the hierarchy without a rebuild each time; picks stay what a plain loop would find,
// through the recent list, the holes it leaves in the tree and the rebuilds that fold it in.
TEST_F(PickTest, PicksBetweenEveryChangeAsEveryBoxTestedInTurnWould) {
    const std::string cube = Box("cube.glb", {0, 0, 0}, {1, 1, 1});
    std::mt19937 random(7);
    std::uniform_real_distribution<double> place(-30, 30), size(0.5, 4), unit(0, 1);
    // Boxes get new places and sizes but no turn, so a plain test against their extents stays
    // exact. They reach at most z = 3 + 4 = 7, far below the start of the rays.
    auto placement = [&] {
        return (Eigen::Translation3d(place(random), place(random), std::abs(place(random)) / 10) *
                Eigen::Scaling(size(random), size(random), size(random)))
            .matrix();
    };
    std::vector<std::string> names;
    for (int step = 0; step < 900; ++step) {
        // One draw picks the step: about 60 % create, 15 % move, 10 % switch visibility and 15 %
        // delete, so the scene grows on the whole while it keeps changing.
        const double what = unit(random);
        // An empty list forces a creation, which also keeps the remainders by names.size() below
        // from dividing by zero.
        if (names.empty() || what < 0.6) {
            names.push_back(Create(cube, placement()));
        } else if (what < 0.75) {
            ASSERT_TRUE(scene.TransformInstance(names[random() % names.size()], placement()));
        } else if (what < 0.85) {
            const std::string& name = names[random() % names.size()];
            Sandbox::InstanceInfo info;
            ASSERT_TRUE(scene.GetInstance(name, info));
            // Flips the current state, so instances hidden earlier can come back and have to be
            // found again.
            ASSERT_TRUE(scene.SetInstanceVisible(name, !info.visible));
        } else {
            const std::size_t index = random() % names.size();
            // The scene is told first, because erasing shifts the later names and names[index]
            // would then mean another instance. The list must hold just the living instances, or
            // later steps would fail on a deleted name.
            ASSERT_TRUE(scene.DeleteInstance(names[index]));
            names.erase(names.begin() + static_cast<std::ptrdiff_t>(index));
        }
        // Halving keeps the ray within 15 of the middle, where the boxes stand closest, so more of
        // the picks meet something.
        const Sandbox::Ray ray = Down(place(random) / 2, place(random) / 2);
        std::string nearest;
        double best = std::numeric_limits<double>::infinity();
        for (const Sandbox::InstanceInfo& info : scene.Instances()) {
            double enter, exit;
            // Hidden instances are still among those the scene lists, so the plain loop has to
            // leave them out itself.
            if (info.visible && Sandbox::IntersectBox(ray, info.extent, enter, exit) && enter < best) {
                best = enter;
                nearest = info.name;
            }
        }
        Sandbox::Ray copy = ray;
        ASSERT_EQ(scene.Pick(copy, Sandbox::kPickInstances).name, nearest) << "step " << step;
        // The surface below a point sees the recent ones too.
        const Sandbox::PickHit below =
            scene.SurfaceAt(ray.origin - Vector3d(0, 0, 100), Sandbox::kPickInstances);
        // The point asked about lies at z = 0, beneath the tops of the boxes, and still the
        // topmost surface must come back: the same instance the ray from above met.
        ASSERT_EQ(below.name, nearest) << "step " << step;
    }
}

TEST_F(PickTest, PicksThroughTheCameraWithinTheClipRange) {
    const std::string cube =
        Create(Box("cube.glb", {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}), Matrix4d::Identity());
    // The eye is 20 in front of the cube's middle, at half its height, and looks along y. The
    // centre ray is level and meets the front face at (0, -0.5, 0.5).
    Sandbox::Camera camera;
    camera.eye = {0, -20, 0.5};
    camera.target = {0, 0, 0.5};
    ASSERT_TRUE(scene.SetCamera(camera));

    const Sandbox::PickHit centre = scene.PickAtScreen(0.5, 0.5);
    EXPECT_EQ(centre.name, cube);
    EXPECT_TRUE(centre.point.isApprox(Vector3d(0, -0.5, 0.5)));
    // The cursor is given in pixels, whereas PickAtScreen takes fractions counted from the top:
    // 0.1 looks up to the sky, 0.99 down to the ground.
    scene.SetCursor({640, 360});
    EXPECT_EQ(scene.PickAtCursor().name, cube);
    Vector3d point;
    ASSERT_TRUE(scene.ScenePointAtScreen(0.5, 0.5, point));
    EXPECT_TRUE(point.isApprox(centre.point));

    // Towards the sky nothing is hit: the scene point lies on the far clip plane.
    ASSERT_TRUE(scene.ScenePointAtScreen(0.5, 0.1, point));
    // Measures depth along the viewing direction, not the distance from the eye. The clip plane is
    // flat, so a point on it away from the centre is farther from the eye than farClip.
    EXPECT_NEAR((point - camera.eye).dot(Vector3d::UnitY()), camera.farClip, 1e-6);
    EXPECT_EQ(scene.PickAtScreen(0.5, 0.1).kind, HitKind::None);

    // Lower on the screen the ground is hit, in front of the cube's foot.
    const Sandbox::PickHit low = scene.PickAtScreen(0.5, 0.99);
    EXPECT_EQ(low.kind, HitKind::Ground);
    EXPECT_NEAR(low.point.z(), 0, 1e-9);
    EXPECT_LT(low.point.y(), -0.5);

    camera.nearClip = 25; // the cube lies before the near plane
    ASSERT_TRUE(scene.SetCamera(camera));
    // The cube covers depths from 19.5 to 20.5, so a near plane at 25 cuts it off, as a far plane
    // at 15 does below. The centre ray is level and does not meet the ground either, which leaves
    // no hit at all.
    EXPECT_EQ(scene.PickAtScreen(0.5, 0.5).kind, HitKind::None);
    camera.nearClip = 0.1;
    camera.farClip = 15; // and now beyond the far one
    ASSERT_TRUE(scene.SetCamera(camera));
    EXPECT_EQ(scene.PickAtScreen(0.5, 0.5).kind, HitKind::None);
}

TEST_F(PickTest, SurfaceAtFindsTheTopmostSurfaceStraightBelowOrAbove) {
    // The block is moved up by 3 to stand on this ground, so its top is at z = 4.
    scene.SetFlatGround(3);
    const std::string block = Create(Box("block.glb", {0, 0, 0}, {1, 1, 1}), Translate(2, 2, 3));
    struct Case {
        const char* name;
        Vector3d point;
        std::set<std::string> excluded;
        HitKind kind;
        double z;
    };
    // Only x and y of the point decide the result: starting at z = 3, -50 or 500 gives the same
    // top at 4.
    const Case cases[] = {
        {"ground beside the block", {0, 0, 3}, {}, HitKind::Ground, 3},
        {"top of the block", {2.5, 2.5, 3}, {}, HitKind::Instance, 4},
        {"from below the ground", {2.5, 2.5, -50}, {}, HitKind::Instance, 4},
        {"from high above", {2.5, 2.5, 500}, {}, HitKind::Instance, 4},
        {"block excluded", {2.5, 2.5, 3}, {block}, HitKind::Ground, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sandbox::PickHit hit = scene.SurfaceAt(c.point, Sandbox::kPickAll, {c.excluded, {}});
        EXPECT_EQ(hit.kind, c.kind);
        // Compared exactly: x and y have to come back as they were given, without any rounding
        // from the ray.
        EXPECT_EQ(hit.point, Vector3d(c.point.x(), c.point.y(), c.z));
    }
}

// 3 x 2 samples with a fold along the diagonal of the first cell: heights (value x 2 + 1)
//   y = 24:  7  1 11
//   y = 20:  1  3  5     at x = 10, 12, 14
const char* kFoldedField = R"(heightfield 1   # comment
origin 10 20
spacing 2 4
scale 2
offset 1
outside -5
size 3 2
heights
0 1 2
3 0 5
)";

TEST(PickGround, HeightFieldHeightsBetweenSamples) {
    Sandbox::Ground ground;
    std::string error;
    ASSERT_TRUE(ground.ParseHeightField(kFoldedField, ".", &error)) << error;
    struct Case {
        double x, y, z;
    };
    // Each cell is cut from its lower left to its upper right corner. At (11, 21), half way along
    // x and a quarter along y, the lower triangle gives 1 + 0.5 * 2 - 0.25 * 2 = 1.5. At (10.5,
    // 23) the upper one gives 1 + 0.75 * 6 - 0.25 * 6 = 4.
    const Case cases[] = {
        {10, 20, 1},   {14, 24, 11},   {12, 24, 1},    {14, 20, 5}, // samples
        {11, 21, 1.5},                                              // below the diagonal of the first cell
        {10.5, 23, 4},                                              // above it
        {11, 22, 1},                                                // on the diagonal, both triangles agree
        {13, 22, 7},                                                // second cell: midway from 3 to 11
        {9.9, 22, -5}, {14.1, 22, -5}, {12, 19.9, -5}, {12, 24.1, -5}, // around the grid
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ground.HeightAt(c.x, c.y), c.z, 1e-9) << c.x << ", " << c.y;
    // The lowest sample is 1, so the -5 shows that the height outside the grid counts towards the
    // range as well.
    EXPECT_EQ(ground.MinHeight(), -5);
    EXPECT_EQ(ground.MaxHeight(), 11);
}

// The nearest hit of a ray with every triangle of the field, the plane around it and the upright walls
// between the two, by brute force.
double BruteForceHit(const Sandbox::Ground& ground, const Sandbox::Ray& ray, double ox, double oy, double sx,
                     double sy, int nx, int ny, double outside) {
    // Also the upper limit handed to each triangle test, so a later hit is taken only if it is
    // nearer. It stays infinite when nothing is met, which the caller reads as a miss.
    double best = std::numeric_limits<double>::infinity();
    // The corners come from the ground's own heights at the samples, so this check rests on
    // HeightAt being right there; the test before it covers that.
    auto at = [&](int i, int j) {
        return Vector3d(ox + sx * i, oy + sy * j, ground.HeightAt(ox + sx * i, oy + sy * j));
    };
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            double t;
            // The two triangles share the edge from (i, j) to (i + 1, j + 1). It must be the same
            // diagonal that HeightAt uses, or the surfaces would differ inside the cells.
            if (Sandbox::IntersectTriangle(ray, at(i, j), at(i + 1, j), at(i + 1, j + 1), ray.tMin, best, t))
                best = t;
            if (Sandbox::IntersectTriangle(ray, at(i, j), at(i + 1, j + 1), at(i, j + 1), ray.tMin, best, t))
                best = t;
        }
    // Needs a ray that is not level, because the z part of the direction is the divisor.
    const double tPlane = (outside - ray.origin.z()) / ray.direction.z();
    const Vector3d p = ray.At(tPlane);
    const bool inside =
        p.x() >= ox && p.x() <= ox + sx * (nx - 1) && p.y() >= oy && p.y() <= oy + sy * (ny - 1);
    // The plane counts only beyond the grid's rectangle, whose edges belong to the grid, and only
    // in front of the ray's start.
    if (tPlane > ray.tMin && tPlane < best && !inside)
        best = tPlane;
    // Each wall as two triangles per cell edge, from the edge's samples down (or up) to the plane.
    auto wall = [&](Vector3d a, Vector3d b) {
        // a0 and b0 are the feet of a and b on the outside plane. The wall is the four-sided piece
        // between them, cut along the line from a to b0.
        const Vector3d a0(a.x(), a.y(), outside), b0(b.x(), b.y(), outside);
        double t;
        if (Sandbox::IntersectTriangle(ray, a, b, b0, ray.tMin, best, t))
            best = t;
        if (Sandbox::IntersectTriangle(ray, a, b0, a0, ray.tMin, best, t))
            best = t;
    };
    // Walls stand on all four sides: first the two that run along x, then the two along y.
    for (int i = 0; i + 1 < nx; ++i) {
        wall(at(i, 0), at(i + 1, 0));
        wall(at(i, ny - 1), at(i + 1, ny - 1));
    }
    for (int j = 0; j + 1 < ny; ++j) {
        wall(at(0, j), at(0, j + 1));
        wall(at(nx - 1, j), at(nx - 1, j + 1));
    }
    return best;
}

TEST(PickGround, RaysMeetTheHeightFieldWhereBruteForceDoes) {
    const int nx = 13, ny = 9;
    const double ox = -20, oy = 5, sx = 3, sy = 2;
    std::mt19937 random(1234);
    // Heights from 0 to 6 around an outside level of 1 make the walls go down in some places and
    // up in others.
    std::uniform_real_distribution<double> height(0, 6);
    std::ostringstream text;
    text << "heightfield 1\norigin " << ox << ' ' << oy << "\nspacing " << sx << ' ' << sy << "\nsize " << nx
         << ' ' << ny << "\noutside 1\nheights\n";
    // The line ends after each nx-th value. The stream writes six significant digits, so the
    // ground holds slightly rounded heights; that does no harm, because the brute force reads its
    // corners back from the ground.
    for (int k = 0; k < nx * ny; ++k)
        text << height(random) << (k % nx == nx - 1 ? '\n' : ' ');
    Sandbox::Ground ground;
    std::string error;
    ASSERT_TRUE(ground.ParseHeightField(text.str(), ".", &error)) << error;

    // The grid spans x from -20 to 16 and y from 5 to 21. Starting points reach beyond it on all
    // sides, so rays also come in over the plane and through the walls.
    std::uniform_real_distribution<double> x(ox - 10, ox + sx * nx + 10), y(oy - 10, oy + sy * ny + 10);
    // A start may be as low as 2 while the samples go up to 6, so a ray can begin under the
    // surface and meet it from below.
    std::uniform_real_distribution<double> z(2, 30), unit(-1, 1);
    int hits = 0;
    for (int k = 0; k < 2000; ++k) {
        // Each tenth ray goes straight down. Of the others, those whose k is not a multiple of 3
        // sink by at most 0.2 and the rest by up to 2, against sideways parts of up to 1.
        Sandbox::Ray ray;
        ray.origin = {x(random), y(random), z(random)};
        // Mostly grazing rays that cross many cells, some steep ones, a few straight down.
        ray.direction =
            k % 10 == 0 ? Vector3d(0, 0, -1)
                        : Vector3d(unit(random), unit(random), -std::abs(unit(random)) * (k % 3 ? 0.2 : 2));
        // The last argument must equal the "outside 1" written into the field's text above.
        const double expected = BruteForceHit(ground, ray, ox, oy, sx, sy, nx, ny, 1);
        double t;
        const bool hit = ground.Intersect(ray, t);
        ASSERT_EQ(hit, std::isfinite(expected)) << k;
        if (hit) {
            ++hits;
            ASSERT_NEAR(t, expected, 1e-7 * std::max(1.0, expected)) << k;
        }
    }
    EXPECT_GT(hits, 1500); // the rays do reach the ground
}

// Two fields the fuzzer found: a ray straight down on the far edge of a grid slipped between the grid
// and the flat ground; and coordinates so far off that rounding put points past the grid's last row,
// where heights came out beyond every sample. Probed across the grid, on its edges and around it.
TEST(PickGround, VerticalRaysOnTheOuterEdgesAndFarOffGridsStayOnTheSurface) {
    struct Case {
        const char* what;
        const char* field;
        bool rays; // coordinates the ray arithmetic carries exactly enough to ask for the hit
    };
    const Case cases[] = {
        {"far edge",
         "heightfield 1\norigin -70 0\nspacing 10 15\noutside 0\nsize 15 5\nheights\n"
         "0 0 8 0 0 0 0 0 0 0 0 0 0 0 1\n0 3 3 3 3 3 3 3 3 3 3 3 3 3 0\n"
         "0 6 6 6 6 6 6 6 6 6 6 6 6 6 0\n0 3 3 3 3 3 3 3 3 3 3 3 3 3 0\n"
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 60\n",
         true},
        {"far off",
         "heightfield 1\norigin -1 71111111111111110\noutside 0\nsize 3 5\nheights\n"
         "0 0 0\n0 3 3\n0 6 6\n0 3 3\n0 0 0\n",
         false},
    };
    // -0.5 and 1.5 fall outside the grid, 0 and 1 on its edges and the rest inside. Combined in x
    // and y they give 49 points per field, the corners among them.
    const double fractions[] = {-0.5, 0.0, 0.137, 0.5, 0.731, 1.0, 1.5};
    for (const Case& c : cases) {
        Sandbox::Ground ground;
        std::string error;
        ASSERT_TRUE(ground.ParseHeightField(c.field, ".", &error)) << c.what << ": " << error;
        // In the second field y is about 7.1e16, where neighbouring doubles are 8 apart. A point
        // between the rows gets rounded, which is why only the range of its heights is checked and
        // not a ray.
        const Eigen::AlignedBox3d box = ground.GridBounds();
        for (double fx : fractions)
            for (double fy : fractions) {
                const double x = box.min().x() + fx * (box.max().x() - box.min().x());
                const double y = box.min().y() + fy * (box.max().y() - box.min().y());
                const double h = ground.HeightAt(x, y);
                // The range includes the height outside the grid, so the check holds for the
                // points beyond the edges too.
                EXPECT_GE(h, ground.MinHeight() - 1e-9) << c.what << " " << fx << ", " << fy;
                EXPECT_LE(h, ground.MaxHeight() + 1e-9) << c.what << " " << fx << ", " << fy;
                if (!c.rays)
                    continue;
                Sandbox::Ray ray;
                // Starts 10 above the highest point and goes down, so there is always a surface
                // ahead and a miss is an error.
                ray.origin = {x, y, ground.MaxHeight() + 10};
                ray.direction = {0, 0, -1};
                double t;
                ASSERT_TRUE(ground.Intersect(ray, t)) << c.what << " " << fx << ", " << fy;
                EXPECT_NEAR(ray.At(t).z(), h, 1e-6) << c.what << " " << fx << ", " << fy;
            }
    }
}

TEST_F(PickTest, SceneGroundFromAHeightFieldFileAndAPicture) {
    const std::string field = (folder / "field.txt").string();
    ASSERT_TRUE(Platform::WriteFileAtomically(field, kFoldedField));
    ASSERT_TRUE(scene.LoadGroundHeightField(field));
    // The same point as in the height table above, (10.5, 23) with height 4, now reached through a
    // file and the scene.
    const Sandbox::PickHit hit = scene.SurfaceAt({10.5, 23, 100});
    EXPECT_EQ(hit.kind, HitKind::Ground);
    EXPECT_NEAR(hit.point.z(), 4, 1e-9);

    // A 3 x 2 picture: the bottom row lies at the origin's y, as on a map.
    Platform::Image picture;
    picture.width = 3;
    picture.height = 2;
    // Only the red channel differs from pixel to pixel. With scale 0.5 and offset 100 the bottom
    // row gives 120, 125 and 130 at y = 200, and the 10 at the top left gives 105 at y = 205.
    const std::uint8_t reds[6] = {10, 20, 30, 40, 50, 60}; // top row, then bottom row
    for (int k = 0; k < 6; ++k)
        picture.pixels.insert(picture.pixels.end(), {reds[k], 0, 0, 255});
    ASSERT_TRUE(
        Platform::SavePicture(picture, Platform::PictureFormat::Png, (folder / "hills.png").string()));
    // The picture is named without a folder and is found beside the field file. There is no size
    // line, because the picture supplies the number of samples.
    ASSERT_TRUE(Platform::WriteFileAtomically(
        field, "heightfield 1\norigin 100 200\nspacing 5 5\nscale 0.5\noffset 100\nimage hills.png\n"));
    std::string error;
    ASSERT_TRUE(scene.LoadGroundHeightField(field, &error)) << error;
    EXPECT_NEAR(scene.GroundHeightAt(100, 200), 120, 1e-6);
    EXPECT_NEAR(scene.GroundHeightAt(110, 200), 130, 1e-6);
    EXPECT_NEAR(scene.GroundHeightAt(100, 205), 105, 1e-6);
    EXPECT_NEAR(scene.GroundHeightAt(0, 0), 100, 1e-6); // outside: the offset
}

TEST(PickGround, RejectsMalformedHeightFieldsAndKeepsTheGround) {
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const std::string head = "heightfield 1\n";
    // Sizes have two limits: 9000 is refused for a single side, while 8193 passes that check and
    // fails only because 8193 * 8193 samples are too many. The value 1e39 is a valid double but
    // beyond the largest float.
    const Case cases[] = {
        {"empty", "", "starts with"},
        {"other version", "heightfield 2\nsize 2 2\nheights 0 0 0 0", "starts with"},
        {"unknown word", head + "colour red\n", "line 2: unknown word \"colour\""},
        {"size too small", head + "size 1 2\nheights 0 0", "size must be"},
        {"size not whole", head + "size 2.5 2\nheights 0 0 0 0 0", "size must be"},
        {"size too large", head + "size 9000 2\nheights 0", "size must be"},
        {"too many samples", head + "size 8193 8193\nheights 0", "too many"},
        {"values missing", head + "size 3 2\nheights\n0 1 2\n3 4\n", "needs 6 values, the file has 5"},
        {"values left over", head + "size 2 2\nheights 0 1 2 3 4", "needs 4 values, the file has 5"},
        {"value not a number", head + "size 2 2\nheights\n0 1\n2 x\n", "line 5: \"x\" is not a number"},
        {"value out of range", head + "size 2 2\nheights 0 0 0 1e39", "out of range"},
        {"spacing zero", head + "spacing 0 1\nsize 2 2\nheights 0 0 0 0", "positive"},
        {"heights before size", head + "heights 0 0 0 0", "\"size\" must come before"},
        {"origin short of a number", head + "origin 1\nsize 2 2\nheights 0 0 0 0", "\"origin\" needs 2"},
        {"no samples at all", head + "size 2 2\n", "needs \"size\" and \"heights\""},
        {"picture missing", head + "image nowhere.png\n", "cannot read the picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox::Ground ground;
        // A height other than the default of 0, so a failed parse that reset the ground would be
        // noticed as well as one that left half a field behind.
        ground.SetFlat(3);
        std::string error;
        EXPECT_FALSE(ground.ParseHeightField(c.text, "/nonexistent", &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(ground.IsFlat());
        EXPECT_EQ(ground.HeightAt(0, 0), 3);
    }
    // The same promise one level up: a field file that cannot be read leaves the scene's ground at
    // 3.
    Sandbox::Scene scene;
    scene.SetFlatGround(3);
    std::string error;
    EXPECT_FALSE(scene.LoadGroundHeightField("/nonexistent/field.txt", &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
    EXPECT_EQ(scene.GroundHeightAt(0, 0), 3);
}

} // namespace
