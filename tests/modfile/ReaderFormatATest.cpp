// Format A through fixtures: legacy node records, version 103 records, materials and the registry.
#include "modfile/ModelFileManager.h"
#include "tests/modfile/Fixtures.h"
#include "tests/modfile/TestHelpers.h"

#include <gtest/gtest.h>

namespace {

using namespace ModTest;
using ModFixture::WriteFormatA;

// Compares the position only; normals and texture coordinates are left to the caller. The checks
// do not stop the test, so all three coordinates are reported.
void ExpectPoint(const MeshVertex& v, double x, double y, double z) {
    EXPECT_DOUBLE_EQ(v.x, x);
    EXPECT_DOUBLE_EQ(v.y, y);
    EXPECT_DOUBLE_EQ(v.z, z);
}

// Lists one level, in order. Comparing the list checks the number, order and names of the children
// at once, which makes the indexing after an ASSERT_EQ on it valid.
std::vector<std::string> ChildNames(const SceneNode& node) {
    std::vector<std::string> names;
    for (const SceneNode& child : node.children)
        names.push_back(child.name);
    return names;
}

TEST(ReaderFormatA, EmptyVersion100FileReadsIntoAnEmptyRoot) {
    TempFolder folder;
    ModFixture::FormatAFile file;
    file.version = 100;
    SceneNode root;
    root.children.resize(2); // a format A read replaces the root's children
    // Starts with text in it to show that a successful read clears the reason.
    std::string error = "stale";
    ASSERT_TRUE(ReadModel(folder.Write("empty.mod", WriteFormatA(file)), root, &error));
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(error, "");
}

// Walks the tree of one legacy file from the top slots down to single corners. Each top-level node
// shows another way of sorting faces into material groups: by a plain material, a "Double Sided"
// one, one with numbered sub-materials and an unknown one.
TEST(ReaderFormatA, LegacyNodesMaterialGroupsAndTriangles) {
    TempFolder folder;
    folder.Write("textures/brick.jpg", "jpeg");
    folder.Write("zz/BRICK.jpg", "jpeg");
    SceneNode root;
    std::string error;
    ASSERT_TRUE(ReadModel(folder.Write("house.mod", WriteFormatA(LegacyFixture(101))), root, &error))
        << error;

    // A skipped slot keeps its place as a nameless default node, so the indices used below match
    // the slots in the file. A node's name is its stored text, an underscore and a number that may
    // be negative: "Lost" becomes "Lost_0".
    ASSERT_EQ(ChildNames(root), (std::vector<std::string>{"Box_2", "", "Pane_-1", "Multi_1", "Lost_0", ""}));
    EXPECT_TRUE(root.children[1].children.empty());
    EXPECT_FALSE(root.children[1].isGenerated);

    const SceneNode& box = root.children[0];
    EXPECT_FALSE(box.isGenerated);
    EXPECT_EQ(box.objectBytes, (std::array<std::uint8_t, 3>{10, 20, 30}));
    ASSERT_EQ(ChildNames(box), (std::vector<std::string>{"Mesh", "ChildNode"}));
    EXPECT_TRUE(box.children[0].isGenerated && box.children[1].isGenerated);

    const SceneNode& mesh = box.children[0];
    // The two numbers in a group's name are the pair under which FindMaterial finds the material,
    // here 1 and 7.
    ASSERT_EQ(ChildNames(mesh), (std::vector<std::string>{"3dsms[1][7]_MaterialGroup"}));
    EXPECT_TRUE(mesh.children[0].isGenerated);
    ASSERT_EQ(mesh.children[0].triangles.size(), 1u);
    const TriangleRecord& t = mesh.children[0].triangles[0];
    // The absent position is dropped, so index 1 is the third stored point.
    ExpectPoint(t.corners[0], 1, 2, 3);
    ExpectPoint(t.corners[1], 4, 5, 6);
    ExpectPoint(t.corners[2], 7, 8, 9);
    EXPECT_DOUBLE_EQ(t.corners[0].nz, 1.0); // normalised from (0, 0, 2)
    EXPECT_DOUBLE_EQ(t.corners[1].nx, 1.0); // from (3, 0, 0)
    EXPECT_EQ(t.colour, 0u);
    // The channel whose id is the file's uv channel (the second one), v flipped.
    EXPECT_DOUBLE_EQ(t.corners[0].u, double(0.1f));
    // The file stores floats, and 0.2f widens to about 0.200000003. An expected value of 1.0 - 0.2
    // would be off by about 3e-9, far more than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(t.corners[0].v, 1.0 - double(0.2f));
    EXPECT_DOUBLE_EQ(t.corners[2].u, double(0.5f));
    EXPECT_DOUBLE_EQ(t.corners[2].v, 1.0 - double(0.6f));

    const SceneNode& children = box.children[1];
    // Unlike in version 103, a skipped child entry of a legacy node also leaves a default node
    // behind.
    ASSERT_EQ(ChildNames(children), (std::vector<std::string>{"", "Child_0"}));
    ASSERT_EQ(ChildNames(children.children[1]), (std::vector<std::string>{"ChildNode"})); // hidden: no mesh
    // The ChildNode is made even when there are no children to put in it.
    EXPECT_TRUE(children.children[1].children[0].children.empty());

    // "Double Sided" with two sub-materials: groups for the material and its first sub-material
    // only; a face of the second lands in the material's own group. No matching channel: (0, 1).
    const SceneNode& pane = root.children[2].children[0];
    ASSERT_EQ(ChildNames(pane),
              (std::vector<std::string>{"3dsms[1][91]_MaterialGroup", "3dsms[1][9]_MaterialGroup"}));
    ASSERT_EQ(pane.children[0].triangles.size(), 1u);
    ASSERT_EQ(pane.children[1].triangles.size(), 1u);
    ExpectPoint(pane.children[1].triangles[0].corners[0], 7, 8, 9);
    // A v of 1 is what flipping a coordinate of 0 gives, 1 - 0.
    for (const MeshVertex& corner : pane.children[0].triangles[0].corners) {
        EXPECT_EQ(corner.u, 0.0);
        EXPECT_EQ(corner.v, 1.0);
    }

    // Other classes: every sub-material by its sub-id, groups in the order of the used list.
    const SceneNode& multi = root.children[3].children[0];
    ASSERT_EQ(ChildNames(multi),
              (std::vector<std::string>{"3dsms[1][82]_MaterialGroup", "3dsms[1][81]_MaterialGroup",
                                        "3dsms[1][8]_MaterialGroup"}));
    // One face is meant for each group, so a face sorted wrongly would show up as an empty group
    // and another with two triangles.
    for (const SceneNode& group : multi.children)
        EXPECT_EQ(group.triangles.size(), 1u) << group.name;

    // An unknown material makes no groups, and its faces are not looked at.
    EXPECT_TRUE(root.children[4].children[0].children.empty());
}

TEST(ReaderFormatA, MaterialsAreRegisteredWithTheirMapsAndSubMaterials) {
    TempFolder folder;
    folder.Write("textures/brick.jpg", "jpeg");
    // This file matches the stored name as well. Without it, a search that took the last match
    // instead of the first would pass unnoticed.
    folder.Write("zz/BRICK.jpg", "jpeg");
    SceneNode root;
    ASSERT_TRUE(ReadModel(folder.Write("house.mod", WriteFormatA(LegacyFixture(101))), root));

    // The registry is shared by the whole process, but ReadModel resets it before reading, so
    // whatever is found below was registered by this read.
    CModelFileManager& registry = CModelFileManager::Shared();
    ModelMaterial brick;
    ASSERT_TRUE(registry.FindMaterial(1, 7, brick));
    EXPECT_EQ(brick.name, "砖墙");
    EXPECT_EQ(brick.className, "Standard");
    EXPECT_EQ(brick.diffuse, (std::array<float, 4>{0.5f, 0.25f, 0.125f, 1.0f}));
    EXPECT_EQ(brick.ambient, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(brick.specular, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(brick.specularLevel, 20.0f);
    EXPECT_EQ(brick.opacity, 0.5f);
    ASSERT_EQ(brick.maps.size(), 2u);
    const MaterialMap& map = brick.maps[0];
    EXPECT_EQ(map.channel, 12); // stored -1
    EXPECT_TRUE(map.enabled);
    EXPECT_EQ(map.mapKind, 4);
    EXPECT_EQ(map.mapName, "Bitmap");
    // Found by its name alone, in the first sub-folder in name order, without regard to case.
    EXPECT_EQ(map.fileName, folder / "textures/brick.jpg");
    // Unknown parameter kinds read as 0 without failing.
    EXPECT_EQ(map.parameters, (std::array<float, 4>{0.5f, 0.0f, 0.0f, 2.0f}));
    EXPECT_FALSE(brick.maps[1].enabled);
    EXPECT_EQ(brick.maps[1].slotName, "Bump");
    EXPECT_EQ(brick.maps[1].channel, 6);
    EXPECT_EQ(brick.maps[1].fileName, "");

    ModelMaterial pane, front;
    ASSERT_TRUE(registry.FindMaterial(1, 9, pane));
    // Sub-materials are kept twice: inside their parent, and in the registry under their own id,
    // where 91 is looked up next.
    ASSERT_EQ(pane.subMaterials.size(), 2u);
    EXPECT_EQ(pane.subMaterials[1].name, "Back");
    EXPECT_EQ(pane.opacity, 1.0f);
    ASSERT_TRUE(registry.FindMaterial(1, 91, front));
    EXPECT_EQ(front.subId, 3);
}

// A model with this one file name is read without touching the registry, although its tree is
// built as usual. The registry is empty at the start of each read, so the failed lookup cannot be
// hidden by materials from an earlier one.
TEST(ReaderFormatA, TheTemporaryModelRegistersNoMaterials) {
    TempFolder folder;
    const std::string bytes = WriteFormatA(LegacyFixture(101));
    ModelMaterial found;
    SceneNode root;
    ASSERT_TRUE(ReadModel(folder.Write("{D6EF26C2-E070-403A-9E04-1D24C2A3A507}.mod", bytes), root));
    EXPECT_FALSE(CModelFileManager::Shared().FindMaterial(1, 7, found));
    // The group names still carry the material id, even though nothing is registered under it.
    EXPECT_EQ(root.children[0].children[0].children[0].name, "3dsms[1][7]_MaterialGroup");

    SceneNode other;
    // The same name in lower case counts as an ordinary model, so the comparison has to respect
    // case.
    ASSERT_TRUE(ReadModel(folder.Write("{d6ef26c2-e070-403a-9e04-1d24c2a3a507}.mod", bytes), other));
    EXPECT_TRUE(CModelFileManager::Shared().FindMaterial(1, 7, found));
}

// The fixture is the same for all three versions; only the version number decides. The first
// corner is stored at x = 1, and version 102 brings it to 0.
TEST(ReaderFormatA, OnlyVersion102SubtractsTheOrigin) {
    struct Case {
        std::uint32_t version;
        double x;
    };
    for (const Case& c : {Case{100, 1.0}, Case{101, 1.0}, Case{102, 0.0}}) {
        TempFolder folder;
        SceneNode root;
        std::string error;
        ASSERT_TRUE(ReadModel(folder.Write("o.mod", WriteFormatA(LegacyFixture(c.version))), root, &error))
            << c.version << ": " << error;
        const TriangleRecord& t = root.children[0].children[0].children[0].triangles.at(0);
        EXPECT_EQ(t.corners[0].x, c.x) << c.version;
        // The third corner is stored at z = 9. Versions 100 and 101 keep it, 1 + 8, and version
        // 102 gives 0 + 8 = 8, so the origin is taken from z as well as from x.
        EXPECT_EQ(t.corners[2].z, c.x + 8.0) << c.version;
    }
}

// Checks what sets version 103 apart from the legacy records: indexed meshes in place of single
// triangles, texture coordinates that are not flipped, and skipped child entries that vanish.
TEST(ReaderFormatA, Version103NodesAndIndexedMeshes) {
    TempFolder folder;
    folder.Write("wood.png", "png");
    SceneNode root;
    std::string error;
    ASSERT_TRUE(ReadModel(folder.Write("tree.mod", WriteFormatA(Fixture103())), root, &error)) << error;

    ASSERT_EQ(ChildNames(root), (std::vector<std::string>{"Tree_3", "", "Bare_0"}));
    const SceneNode& tree = root.children[0];
    // The material groups hang directly below the node, without the "Mesh" node that legacy files
    // get, and the ChildNode comes after them.
    ASSERT_EQ(ChildNames(tree), (std::vector<std::string>{"3dsms[1][5]_MaterialGroup",
                                                          "3dsms[1][6]_MaterialGroup", "ChildNode"}));
    ASSERT_EQ(tree.children[0].meshes.size(), 1u);
    const SceneMesh& first = tree.children[0].meshes[0];
    ASSERT_EQ(first.VertexCount(), 3u);
    ASSERT_EQ(first.TriangleCount(), 1u);
    ExpectPoint(first.GetVertex(1), 1, 0, 0);
    EXPECT_EQ(first.GetVertex(1).u, 1.0); // channel 0, not flipped
    EXPECT_EQ(first.GetVertex(2).v, 1.0);
    EXPECT_EQ(first.GetVertex(0).nz, 1.0);
    EXPECT_EQ(first.GetTriangle(0).index[2], 2u);

    // Vertices are numbered in the order the corners first name them (file vertices 1, 3, 2 here).
    const SceneMesh& second = tree.children[1].meshes[0];
    ExpectPoint(second.GetVertex(1), 1, 1, 0);
    EXPECT_EQ(second.GetVertex(1).nz, 0.0); // beyond the stored normals
    EXPECT_EQ(second.GetVertex(1).u, 1.0);

    // Skipped entries leave no node.
    const SceneNode& children = tree.children[2];
    EXPECT_TRUE(children.isGenerated);
    ASSERT_EQ(children.children.size(), 1u);
    EXPECT_EQ(children.children[0].name, "");
    // A child without a mesh and without children of its own still gets its ChildNode.
    EXPECT_EQ(ChildNames(children.children[0]), (std::vector<std::string>{"ChildNode"}));

    // A top-level skipped slot still leaves a default node.
    EXPECT_TRUE(root.children[1].children.empty());

    // No texture-coordinate channel: zero coordinates.
    const SceneMesh& bare = root.children[2].children[0].meshes[0];
    ASSERT_EQ(bare.TriangleCount(), 2u);
    // Corners that name the same file vertex share one: (0, 1, 2), (2, 1, 0) keeps three.
    EXPECT_TRUE(bare.sharedCorners);
    // Two triangles have six corners but name three file vertices. The second triangle therefore
    // points back at the vertices of the first, in reverse order.
    ASSERT_EQ(bare.VertexCount(), 3u);
    EXPECT_EQ(bare.GetTriangle(1).index[0], 2u);
    EXPECT_EQ(bare.GetTriangle(1).index[2], 0u);
    bare.ForEachVertex([](const MeshVertex& v) {
        EXPECT_EQ(v.u, 0.0);
        EXPECT_EQ(v.v, 0.0);
    });
    ExpectPoint(bare.GetVertex(2), 0, 1, 5);

    ModelMaterial wood;
    ASSERT_TRUE(CModelFileManager::Shared().FindMaterial(1, 5, wood));
    ASSERT_EQ(wood.maps.size(), 1u);
    // The texture lies beside the model file, so no sub-folder has to be searched.
    EXPECT_EQ(wood.maps[0].fileName, folder / "wood.png");
}

TEST(ReaderFormatA, WideStringsReadLikeNarrowOnes) {
    TempFolder folder;
    ModFixture::FormatAFile file = LegacyFixture(101);
    file.wideStrings = true;
    SceneNode root;
    std::string error;
    ASSERT_TRUE(ReadModel(folder.Write("wide.mod", WriteFormatA(file)), root, &error)) << error;
    EXPECT_EQ(root.children[0].name, "Box_2");
    ModelMaterial brick;
    ASSERT_TRUE(CModelFileManager::Shared().FindMaterial(1, 7, brick));
    // This is the telling check: a reader that kept just the low byte of each wide character would
    // still get "Box_2" right, but not this name.
    EXPECT_EQ(brick.name, "砖墙");
}

// Other impossible counts make the whole read fail, but a bad map count only leaves the material
// without maps. The material must still be registered, and the rest of the file must still read.
TEST(ReaderFormatA, AHostileMapCountEndsTheMapListButNotTheMaterial) {
    TempFolder folder;
    ModFixture::FormatAFile file;
    file.version = 101;
    ModFixture::MaterialDesc material;
    material.id = 3;
    material.rawMapCount = 0x7FFFFFFF;
    file.materials = {material};
    AllocationWatch watch;
    SceneNode root;
    std::string error;
    ASSERT_TRUE(ReadModel(folder.Write("maps.mod", WriteFormatA(file)), root, &error)) << error;
    // The same limit as for the malformed files: memory for the maps must not be reserved from the
    // stored count.
    EXPECT_LT(watch.Largest(), 1u << 20);
    ModelMaterial found;
    ASSERT_TRUE(CModelFileManager::Shared().FindMaterial(1, 3, found));
    EXPECT_TRUE(found.maps.empty());
}

} // namespace
