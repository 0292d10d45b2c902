// Tests of the host's scene operations as the module calls them: picking under the cursor and on a
// vertical, glb instances and their extents, the view queries, the box tool, and what every
// operation answers when no host runs.
#include "HostTestFixture.h"

#include "plugin/host/CLmDrawGlbManager.h"
#include "plugin/host/CTessaPublicUtils.h"
#include "plugin/host/KVTessaAPP.h"
#include "plugin/host/KVTessaPublic.h"
#include "plugin/host/KVTessaResourceManager.h"
#include "plugin/host/OgreAppTools.h"

#include <Eigen/Geometry>

#include <cmath>

namespace {

using KVTessa::APP::CSlectResult;

// The product applies from right to left: a point is scaled first, then turned about z, then
// moved. With 90 degrees and scale 2 at the origin, (4, 2, 1) becomes (8, 4, 2) and then (-4, 8,
// 2).
Eigen::Matrix4d Placed(const Eigen::Vector3d& at, double degreesAboutZ = 0, double scale = 1) {
    return Eigen::Affine3d(
               Eigen::Translation3d(at) *
               Eigen::AngleAxisd(degreesAboutZ * std::acos(-1.0) / 180, Eigen::Vector3d::UnitZ()) *
               Eigen::Scaling(scale))
        .matrix();
}

class HostSceneTest : public HostTest {
protected:
    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string. After a failure the test goes on with whatever name Create
    // left.
    std::string Create(const std::string& glb, const Eigen::Matrix4d& matrix) {
        std::string name;
        EXPECT_TRUE(CLmDrawGlbManager::Instance()->Create(matrix, glb, name)) << glb;
        return name;
    }
};

// The cube is 2 high, so the lower instance fills z 0 to 2 and the upper one z 5 to 7. Seen from
// above, the surfaces met in turn are at 7, at 2 and, with both excluded, the ground at 0.
TEST_F(HostSceneTest, PicksFindTheNearestSurfaceAndLookThroughExcludedModels) {
    const std::string cube = Box("cube", {-1, -1, 0}, {1, 1, 2});
    const std::string low = Create(cube, Placed({0, 0, 0}));
    const std::string high = Create(cube, Placed({0, 0, 5}));
    PointAt({0, 0, 0});
    struct Case {
        std::vector<std::string> excluded;
        std::string name; // empty: the ground
        double z;
    };
    const Case cases[] = {
        {{}, high, 7.0},
        {{high}, low, 2.0},
        {{high, low}, "", 0.0},
    };
    for (const Case& c : cases) {
        // The preset shows that a ground hit empties the name itself; a call that left it
        // untouched would fail the last case. The ground still counts as a hit, so the result
        // stays 1.
        std::string name = "unset";
        AcGePoint3d point;
        ASSERT_EQ(KVTessa::APP::GetMouseSelectedModel(name, point, c.excluded), 1);
        EXPECT_EQ(name, c.name);
        EXPECT_NEAR(point.z(), c.z, 1e-6);
        EXPECT_NEAR(point.x(), 0.0, 0.1);

        // The vertical through a point below everything finds the same surface.
        name = "unset";
        // The given z of -50 does not limit the search: the highest surface that is not excluded
        // is returned, while x and y come back exactly as given. The point (0.2, -0.3) lies within
        // both cubes' footprint of -1 to 1.
        ASSERT_EQ(KVTessa::APP::GetSelectedModel(AcGePoint3d(0.2, -0.3, -50), name, point, c.excluded), 1);
        EXPECT_EQ(name, c.name);
        EXPECT_NEAR(point.z(), c.z, 1e-6);
        EXPECT_DOUBLE_EQ(point.x(), 0.2);
        EXPECT_DOUBLE_EQ(point.y(), -0.3);
    }
    // Placed instances are no committed objects, and looking at the sky hits nothing.
    CSlectResult result;
    EXPECT_EQ(KVTessa::APP::GetMouseSelectedModel(result, {}), 0);
    Sandbox::Camera sky;
    // The eye is above the upper cube's top at 7 and looks further up, so neither a cube nor the
    // ground lies ahead of it.
    sky.eye = {0, 0, 10};
    sky.target = {0, 0, 20};
    std::string error;
    ASSERT_TRUE(host.SetCamera(sky, &error)) << error;
    std::string name;
    AcGePoint3d point;
    EXPECT_EQ(KVTessa::APP::GetMouseSelectedModel(name, point, {}), 0);
}

TEST_F(HostSceneTest, InstancesKeepTheirWorldBoxUnderRotationScaleAndTransform) {
    const std::string slab = Box("slab", {0, 0, 0}, {4, 2, 1});
    // Doubling makes the slab 8 by 4 by 2. The quarter turn then maps x to y and y to -x, so the
    // world box runs from (-4, 0, 0) to (0, 8, 2).
    const std::string name = Create(slab, Placed({0, 0, 0}, 90, 2));
    AcGePoint3d min, max;
    ASSERT_TRUE(CLmDrawGlbManager::Instance()->Extent(name, min, max));
    EXPECT_LT((min - AcGePoint3d(-4, 0, 0)).norm(), 1e-9) << min;
    EXPECT_LT((max - AcGePoint3d(0, 8, 2)).norm(), 1e-9) << max;

    // TransformByEx replaces the matrix; it does not add to the one before.
    ASSERT_TRUE(CLmDrawGlbManager::Instance()->TransformByEx(name, Placed({10, 20, 3})));
    ASSERT_TRUE(CLmDrawGlbManager::Instance()->Extent(name, min, max));
    EXPECT_LT((min - AcGePoint3d(10, 20, 3)).norm(), 1e-9) << min;
    EXPECT_LT((max - AcGePoint3d(14, 22, 4)).norm(), 1e-9) << max;
    Sandbox::InstanceInfo info;
    ASSERT_TRUE(host.GetScene().GetInstance(name, info));
    EXPECT_TRUE(info.matrix.isApprox(Placed({10, 20, 3})));

    // After the first Delete the name is unknown, and each later operation on it answers false, a
    // second Delete included.
    EXPECT_TRUE(CLmDrawGlbManager::Instance()->Delete(name));
    EXPECT_FALSE(CLmDrawGlbManager::Instance()->Extent(name, min, max));
    EXPECT_FALSE(CLmDrawGlbManager::Instance()->Delete(name));
    EXPECT_FALSE(CLmDrawGlbManager::Instance()->TransformByEx(name, Placed({0, 0, 0})));
}

TEST_F(HostSceneTest, CreateRefusesFilesThatAreNoGlbAndLeavesTheViewAlone) {
    const std::string garbage = folder + "/garbage.glb";
    // The text begins with glTF, the four bytes that open a real glb, so a check of those bytes
    // alone would let it through.
    ASSERT_TRUE(Platform::WriteFileAtomically(garbage, "glTF certainly not a model"));
    std::string truncated;
    {
        std::string bytes;
        // Half of a real glb has a valid beginning but ends before the length its header promises.
        ASSERT_TRUE(Platform::ReadWholeFile(Box("whole", {0, 0, 0}, {1, 1, 1}), bytes));
        truncated = folder + "/truncated.glb";
        ASSERT_TRUE(Platform::WriteFileAtomically(truncated, bytes.substr(0, bytes.size() / 2)));
    }
    for (const std::string& path : {garbage, truncated, folder + "/missing.glb"}) {
        std::string name;
        EXPECT_FALSE(CLmDrawGlbManager::Instance()->Create(Placed({0, 0, 0}), path, name)) << path;
    }
    // A matrix that is not a placement is refused too.
    Eigen::Matrix4d bad = Placed({0, 0, 0});
    // A single NaN is enough to spoil the placement. The glb passed with it is a complete one, so
    // the matrix is the only reason left for the refusal.
    bad(0, 0) = std::nan("");
    std::string name;
    EXPECT_FALSE(CLmDrawGlbManager::Instance()->Create(bad, Box("fine", {0, 0, 0}, {1, 1, 1}), name));
    // None of the refused calls may leave an instance behind, not even one that was only partly
    // set up.
    EXPECT_TRUE(host.Instances().empty());
}

TEST_F(HostSceneTest, ViewQueriesAnswerForTheViewAsItIs) {
    std::string error;
    // The size is fixed first because the ground point at the screen's edge, computed further
    // down, depends on the ratio of 800 to 600.
    ASSERT_TRUE(host.SetViewSize(800, 600, &error)) << error;
    int width = 0, height = 0;
    KVTessa::APP::GetWindowSize(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    double nearClip = 0, farClip = 0;
    KVTessa::APP::GetCameraClipDistance(nearClip, farClip);
    EXPECT_EQ(nearClip, 1);
    EXPECT_EQ(farClip, 1000);

    // The middle of the screen looks straight down at the origin; beside it the ground lies further out.
    AcGePoint3d point;
    ASSERT_TRUE(KVTessa::APP::GetScenePointByScreen(0.5, 0.5, point));
    EXPECT_LT(point.norm(), 1e-9);
    ASSERT_TRUE(KVTessa::APP::GetScenePointByScreen(1.0, 0.5, point));
    // The eye is 100 above the ground and half the vertical view angle is 22.5 degrees, which
    // gives a half height of about 41.42. Times 800/600 that is a half width of about 55.23, where
    // the right edge meets the ground.
    EXPECT_NEAR(point.x(), 100 * std::tan(22.5 * std::acos(-1.0) / 180) * 800 / 600, 1e-6);
    EXPECT_NEAR(point.z(), 0, 1e-9);

    // Each query answers the movement of the latest mouse-move message, the first one too, however
    // often it is asked.
    AcGeVector3d moved;
    KVTessa::APP::GetMouseMoveDistRel(moved);
    EXPECT_EQ(moved, AcGeVector3d(0, 0, 0)) << "no move yet";
    // Two moves precede the query, and only the second counts: from (100, 100) to (120, 100) is
    // (20, 0), with nothing added up from the first.
    ASSERT_TRUE(host.MoveMouse(100, 100, &error));
    ASSERT_TRUE(host.MoveMouse(120, 100, &error));
    KVTessa::APP::GetMouseMoveDistRel(moved);
    EXPECT_EQ(moved, AcGeVector3d(20, 0, 0));
    // The values are in screen pixels with y growing downwards, so going from y 100 up to y 90
    // gives -10.
    ASSERT_TRUE(host.MoveMouse(130, 90, &error));
    KVTessa::APP::GetMouseMoveDistRel(moved);
    EXPECT_EQ(moved, AcGeVector3d(10, -10, 0));
    // Asking does not use the movement up; it stays until the next move replaces it.
    KVTessa::APP::GetMouseMoveDistRel(moved);
    EXPECT_EQ(moved, AcGeVector3d(10, -10, 0));
}

TEST_F(HostSceneTest, BoxToolListsTheInstancesWhoseCentreLiesInTheBox) {
    const std::string cube = Box("cube", {-1, -1, 0}, {1, 1, 2});
    const std::string left = Create(cube, Placed({-20, 0, 0}));
    const std::string right = Create(cube, Placed({20, 0, 0}));
    // Wide enough to touch the right cube, which does not count: its centre stays outside.
    Eigen::Vector2d a, b;
    // The right cube covers x 19 to 21 on the ground and the box ends at 19.5, so it overlaps the
    // cube but stops short of the centre at 20. The left cube, around x -20, lies well inside.
    ASSERT_TRUE(host.GetScene().ProjectToScreen({-30, 10, 0}, a));
    ASSERT_TRUE(host.GetScene().ProjectToScreen({19.5, -10, 0}, b));

    OgreAppTools::CBoxSelect box;
    std::map<std::string, CSlectResult> found;
    std::string error;
    // Both corners are taken from the cursor, so the mouse has to be moved before each Select
    // call.
    ASSERT_TRUE(host.MoveMouse(a.x(), a.y(), &error));
    box.SelectFirstPoint();
    EXPECT_FALSE(box.GetSelectedModel(found)) << "a box needs its second corner";
    ASSERT_TRUE(host.MoveMouse(b.x(), b.y(), &error));
    // The projected corners are fractions of a pixel while the tool keeps whole ones, hence the
    // rounding. The current point already follows the cursor before the second corner is set.
    EXPECT_EQ(box.GetFirstPoint(), (Platform::Point{int(std::lround(a.x())), int(std::lround(a.y()))}));
    EXPECT_EQ(box.GetCurPoint(), (Platform::Point{int(std::lround(b.x())), int(std::lround(b.y()))}));
    box.SelectSecondPoint();
    ASSERT_TRUE(box.GetSelectedModel(found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->first, left);
    EXPECT_EQ(found.begin()->second.ObjName(), left);
    (void)right;
    std::map<std::string, CSlectResult> committed;
    // Finding nothing is no failure: the query succeeds with an empty map, because the instances
    // in the box are no committed objects.
    ASSERT_TRUE(box.GetSelectedModelInLib(committed));
    EXPECT_TRUE(committed.empty());
}

TEST_F(HostSceneTest, RightsAndDeviceIdComeFromTheSettings) {
    EXPECT_TRUE(CTessaPublicUtils::HasPermission("delete model"));
    EXPECT_FALSE(CTessaPublicUtils::HasPermission("delete everything"));
    EXPECT_EQ(CTessaPublicUtils::GetServerDeviceId(), Ws().GetSettings().serverDeviceId);
    EXPECT_FALSE(CTessaPublicUtils::GetServerDeviceId().empty());
    // The settings are changed in place while the host runs, and the next question already sees
    // it, so the rights must not be remembered from an earlier answer.
    Ws().GetSettings().rights.clear();
    EXPECT_FALSE(CTessaPublicUtils::HasPermission("delete model"));
}

// Outside a host every operation fails cleanly instead of reaching for an object that is not there.
TEST(HostWithoutSandbox, OperationsFailWithoutAHost) {
    // This is a plain TEST without the fixture, which would bring a host along. The check makes
    // sure that no host of an earlier test is still current, since otherwise the answers below
    // would come from that one.
    ASSERT_EQ(Sandbox::CSandboxHost::Current(), nullptr);
    std::string name;
    AcGePoint3d point;
    EXPECT_EQ(KVTessa::APP::GetMouseSelectedModel(name, point, {}), 0);
    EXPECT_FALSE(KVTessa::APP::GetScenePointByScreen(0.5, 0.5, point));
    EXPECT_FALSE(
        CLmDrawGlbManager::Instance()->Create(Eigen::Matrix4d::Identity(), "/nonexistent.glb", name));
    KVTessaResourceManager::LoginInfo login;
    EXPECT_FALSE(KVTessaResourceManager::GetWebAPI()->GetLoginInfo(login));
    EXPECT_EQ(KVTessaPublic::_Get(), nullptr);
    EXPECT_FALSE(CTessaPublicUtils::HasPermission("delete model"));
    std::string text;
    EXPECT_FALSE(KVTessaResourceManager::ShowManager(nullptr, nullptr, text));
    // The start values of -1 show that the call writes zeros itself rather than leaving its
    // arguments as they were.
    int width = -1, height = -1;
    KVTessa::APP::GetWindowSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

} // namespace
