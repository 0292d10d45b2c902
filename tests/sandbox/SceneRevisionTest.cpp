// The scene's revision stamps and its walks: which part each change stamps, that no two scenes share a
// stamp, and that the walks see every instance and committed object in order with its highlight.
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/scene/Scene.h"

#include "platform/Guid.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

using Eigen::Matrix4d;
using Part = std::uint64_t Sandbox::SceneRevisions::*;

// The offset lands in the last column, so x is at (0, 3), where the walk test reads it back.
Matrix4d Translate(double x, double y, double z) {
    return Eigen::Affine3d(Eigen::Translation3d(x, y, z)).matrix();
}

// GoogleTest builds a new fixture for each test, so every test begins with its own folder, box
// file and empty scene, and no stamps or instance names carry over from another test.
class SceneRevisionTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test goes on without the box
    // file that its instances and objects load.
    void SetUp() override {
        ASSERT_TRUE(Sandbox::WriteGlbFile(box, Sandbox::MakeBoxMesh({0, 0, 0}, {1, 1, 1})));
    }

    // The checks are EXPECT because ASSERT returns without a value and would not compile in a
    // function that returns a string. A failed creation is therefore recorded and the caller still
    // carries on with whatever name holds.
    std::string Create(const Matrix4d& matrix) {
        std::string name, error;
        EXPECT_TRUE(scene.CreateInstance(box, matrix, name, &error)) << error;
        return name;
    }

    // Must stay declared before box: members are initialised in declaration order, and box takes
    // its path from this folder.
    TestSupport::TempFolder temp{"sbscene-revision"};
    const std::string box = temp / "box.glb";
    Sandbox::Scene scene;
};

// Runs a table of changes in order on one scene and compares the stamps before and after each.
// Both directions are checked: a listed part must get a new stamp, and an unlisted part must keep
// its old one.
TEST_F(SceneRevisionTest, EachChangeStampsItsOwnPartsAndNothingElse) {
    const std::string hill =
        temp.Write("hill.txt", "heightfield 1\nspacing 8 8\nsize 2 2\nheights\n0 1\n1 3\n");
    const Platform::GUID overlay = Platform::CreateGuid();
    // Filled by the step that places an instance and captured by reference, so the later move,
    // hide and delete steps see the name. The lambdas run in the loop below, not while the table
    // is built.
    std::string first;
    using S = Sandbox::SceneRevisions;
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<Part> parts; // the parts whose stamps change; none for a call that changes nothing
    };
    // The order matters, since each step starts from the state the earlier ones left. Object 3
    // must be added before it is highlighted, and still be highlighted when it is removed, or that
    // removal would have no highlight to drop.
    const std::vector<Step> steps = {
        {"the camera",
         [&] {
             Sandbox::Camera camera;
             camera.eye = {5, -30, 20};
             // An ASSERT inside a lambda leaves only that lambda. The loop still compares the
             // stamps for the step and goes on to the next one.
             ASSERT_TRUE(scene.SetCamera(camera));
         },
         {&S::view}},
        {"the view size", [&] { ASSERT_TRUE(scene.SetViewSize(640, 480)); }, {&S::view}},
        {"a refused view size", [&] { ASSERT_FALSE(scene.SetViewSize(0, 480)); }, {}},
        {"a refused camera",
         [&] {
             Sandbox::Camera camera;
             camera.nearClip = -1;
             ASSERT_FALSE(scene.SetCamera(camera));
         },
         {}},
        {"the cursor",
         [&] {
             scene.SetCursor({10, 20});
         },
         {&S::cursor}},
        {"the local origin",
         [&] {
             scene.SetLocalOrigin({100, 200, 0});
         },
         {&S::origin}},
        {"no local origin", [&] { scene.ClearLocalOrigin(); }, {&S::origin}},
        {"a flat ground", [&] { scene.SetFlatGround(2.0); }, {&S::ground}},
        {"a height field", [&] { ASSERT_TRUE(scene.LoadGroundHeightField(hill)); }, {&S::ground}},
        {"a height field that cannot be read",
         [&] { ASSERT_FALSE(scene.LoadGroundHeightField(temp / "missing.txt")); },
         {}},
        {"an instance placed", [&] { first = Create(Translate(0, 0, 0)); }, {&S::instances}},
        {"an instance that cannot be read",
         [&] {
             std::string name;
             ASSERT_FALSE(scene.CreateInstance(temp / "missing.glb", Matrix4d::Identity(), name));
         },
         {}},
        {"an instance moved",
         [&] { ASSERT_TRUE(scene.TransformInstance(first, Translate(3, 0, 0))); },
         {&S::instances}},
        {"an unknown instance moved",
         [&] { ASSERT_FALSE(scene.TransformInstance("glb_999", Translate(3, 0, 0))); },
         {}},
        {"an instance hidden", [&] { ASSERT_TRUE(scene.SetInstanceVisible(first, false)); }, {&S::instances}},
        {"a committed object added",
         [&] { ASSERT_TRUE(scene.AddCommittedObject(3, "a", box, Translate(0, 5, 0))); },
         {&S::committed}},
        {"a committed object replaced",
         [&] { ASSERT_TRUE(scene.AddCommittedObject(3, "a", box, Translate(0, 6, 0))); },
         {&S::committed}},
        {"a highlight", [&] { ASSERT_TRUE(scene.Highlight(3)); }, {&S::highlights}},
        {"the same highlight again", [&] { ASSERT_TRUE(scene.Highlight(3)); }, {}},
        {"an unknown object highlighted", [&] { ASSERT_FALSE(scene.Highlight(4)); }, {}},
        {"an object not highlighted unhighlighted", [&] { ASSERT_FALSE(scene.Unhighlight(4)); }, {}},
        {"a highlighted object removed",
         [&] { ASSERT_TRUE(scene.RemoveCommittedObject(3)); },
         {&S::committed, &S::highlights}},
        {"nothing to unhighlight", [&] { scene.UnhighlightAll(); }, {}},
        {"an overlay shown", [&] { scene.Overlays().ShowOverlay(overlay); }, {&S::overlays}},
        {"overlay lines",
         [&] {
             ASSERT_TRUE(scene.Overlays().AddOverlayLines({{0, 0, 0}, {1, 0, 0}}));
         },
         {&S::overlays}},
        {"picks and walks, which only read",
         [&] {
             scene.PickAtScreen(0.5, 0.5);
             scene.ForEachInstance([](const Sandbox::SceneItem&) {});
             scene.Instances();
             scene.CommittedObjects();
         },
         {}},
        {"an instance deleted", [&] { ASSERT_TRUE(scene.DeleteInstance(first)); }, {&S::instances}},
        {"the committed objects cleared", [&] { scene.ClearCommittedObjects(); }, {&S::committed}},
    };
    // Each part the loop should compare has to be listed here. A new field in SceneRevisions is
    // not compared by itself until it is added.
    const Part all[] = {&S::view,      &S::cursor,    &S::origin,     &S::ground,
                        &S::instances, &S::committed, &S::highlights, &S::overlays};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Held as a copy, so the change cannot alter the values it is compared with.
        const S before = scene.Revisions();
        step.change();
        const S after = scene.Revisions();
        for (Part part : all) {
            // For the removal of the highlighted object 3 this is true for committed and
            // highlights and false for the other six parts.
            const bool expected = std::find(step.parts.begin(), step.parts.end(), part) != step.parts.end();
            EXPECT_EQ(after.*part != before.*part, expected);
        }
        // The overall stamp must move exactly when some part is expected to, so a refused or
        // read-only call has to leave it alone as well.
        EXPECT_EQ(after.Latest() != before.Latest(), !step.parts.empty());
    }
}

// A drawer keeps what it drew by the stamps it saw: a scene made where another was, with the same history,
// must not look like it.
TEST_F(SceneRevisionTest, NoTwoScenesShareAStamp) {
    // The optional keeps its scene in its own storage, so reset and emplace build the second scene
    // at the address of the first. Neither address nor history can then tell the two apart, only
    // the stamps.
    std::optional<Sandbox::Scene> one(std::in_place);
    std::string name;
    ASSERT_TRUE(one->CreateInstance(box, Matrix4d::Identity(), name));
    // Copied out now because the reset below destroys the scene it came from.
    const Sandbox::SceneRevisions first = one->Revisions();
    one.reset();
    one.emplace();
    ASSERT_TRUE(one->CreateInstance(box, Matrix4d::Identity(), name));
    const Sandbox::SceneRevisions second = one->Revisions();
    EXPECT_NE(first.instances, second.instances);
    // Neither scene had its view set, so these are the stamps the scenes started with; a fixed
    // starting value such as 0 would fail here.
    EXPECT_NE(first.view, second.view) << "untouched parts too";
    EXPECT_NE(first.committed, second.committed);
    // The fixture's scene is alive alongside the second one and has no instances, yet its stamp
    // must differ too.
    EXPECT_NE(scene.Revisions().instances, second.instances);
}

TEST_F(SceneRevisionTest, WalksSeeEveryInstanceInCreationOrderAndEveryObjectByIdWithItsHighlight) {
    const std::string a = Create(Translate(0, 0, 0)), b = Create(Translate(2, 0, 0));
    const std::string c = Create(Translate(4, 0, 0));
    ASSERT_TRUE(scene.SetInstanceVisible(b, false));
    // Deleting the first instance before creating d shows that a freed place does not change the
    // order: d still comes last.
    ASSERT_TRUE(scene.DeleteInstance(a));
    const std::string d = Create(Translate(6, 0, 0));
    std::vector<std::pair<std::string, bool>> seen;
    std::vector<double> xs;
    // The walk returns the stamp of what it visited, which is compared with the scene's own stamp
    // below.
    const std::uint64_t instancesSeen = scene.ForEachInstance([&](const Sandbox::SceneItem& item) {
        seen.emplace_back(item.name, item.visible);
        xs.push_back(item.matrix(0, 3));
        EXPECT_EQ(item.path, box);
    });
    // The hidden b is still visited, with its flag false, while the deleted a is gone. That leaves
    // the x offsets 2, 4 and 6.
    const std::vector<std::pair<std::string, bool>> expected = {{b, false}, {c, true}, {d, true}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(xs, (std::vector<double>{2, 4, 6}));
    EXPECT_EQ(instancesSeen, scene.Revisions().instances);

    // Ids and highlights interleaved, so that a walk along both sets must keep them in step.
    for (int id : {5, 2, 9, 7, 11})
        ASSERT_TRUE(scene.AddCommittedObject(id, "object " + std::to_string(id), box, Translate(id, 0, 0)));
    // In id order the objects are 2, 5, 7, 9, 11, so the highlighted ones are the first and the
    // last two. The gap at 5 and 7 would expose a walk that moves along the highlights at the
    // wrong moment.
    for (int id : {2, 9, 11})
        ASSERT_TRUE(scene.Highlight(id));
    std::vector<std::pair<int, bool>> objects;
    const std::uint64_t committedSeen = scene.ForEachCommitted([&](const Sandbox::SceneItem& item) {
        objects.emplace_back(item.objectId, item.highlighted);
        EXPECT_EQ(item.name, "object " + std::to_string(item.objectId));
        // The box begins at x = 0 and is moved by its id, so object 9 must have an extent starting
        // at x = 9: the extent includes the placement.
        EXPECT_DOUBLE_EQ(item.extent.min().x(), item.objectId);
    });
    const std::vector<std::pair<int, bool>> expectedObjects = {
        {2, true}, {5, false}, {7, false}, {9, true}, {11, true}};
    EXPECT_EQ(objects, expectedObjects);
    // The walk reports objects together with their highlights, so its stamp is the later of the
    // two parts. With the committed stamp alone, a change of highlight would go unnoticed.
    EXPECT_EQ(committedSeen, std::max(scene.Revisions().committed, scene.Revisions().highlights));
    const std::vector<Sandbox::CommittedObjectInfo> infos = scene.CommittedObjects();
    // ASSERT, because the loop below indexes both vectors by the same k.
    ASSERT_EQ(infos.size(), expectedObjects.size());
    for (std::size_t k = 0; k < infos.size(); ++k) {
        EXPECT_EQ(infos[k].objectId, expectedObjects[k].first);
        EXPECT_EQ(infos[k].highlighted, expectedObjects[k].second);
    }
}

} // namespace
