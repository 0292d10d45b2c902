// Format B through fixtures: the tree of transforms, two-sided face groups, materials, textures.
#include "modfile/ModelFileManager.h"
#include "modfile/ReaderInternal.h"
#include "tests/modfile/Fixtures.h"
#include "tests/modfile/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace ModTest;
using ModFixture::WriteFormatB;

// The translation is the upper three rows of the last column. EXPECT_TRUE is used because gtest's
// ASSERT macros need a function that returns void; if it fails, the returned vector may mean
// nothing.
Eigen::Vector3d Translation(const SceneNode& node) {
    Eigen::Matrix4d m;
    EXPECT_TRUE(node.GetTransform(m)) << node.name;
    return m.topRightCorner<3, 1>();
}

// A matrix in the file becomes a transform node with the node it places as its single child. That
// is why the path to "Root" goes through the outer transform and then through "模型".
TEST(ReaderFormatB, TreeOfTransformsGroupsAndChildren) {
    TempFolder folder;
    folder.Write("wall.png", "png");
    SceneNode root;
    std::string error;
    ASSERT_TRUE(ReadModel(folder.Write("b.mod", WriteFormatB(FixtureB(102))), root, &error)) << error;

    ASSERT_EQ(root.children.size(), 1u);
    const SceneNode& outer = root.children[0];
    EXPECT_TRUE(outer.IsTransformNode());
    EXPECT_EQ(Translation(outer), Eigen::Vector3d(10, 20, 30));
    ASSERT_EQ(outer.children.size(), 1u);
    EXPECT_EQ(outer.children[0].name, "模型");
    ASSERT_EQ(outer.children[0].children.size(), 1u);
    const SceneNode& node = outer.children[0].children[0];
    EXPECT_EQ(node.name, "Root");

    // Group nodes by ascending material id, then the placed sub-model, then the one child that
    // is neither skipped nor absent.
    ASSERT_EQ(node.children.size(), 5u);
    // Id 0 collects the faces whose sides both lack a material. It is the last face group in the
    // file but comes first here, because the groups are sorted by id.
    EXPECT_EQ(node.children[0].name, "3dsms[1][0]_FrontFaceMaterialGroup");
    EXPECT_EQ(node.children[1].name, "3dsms[1][5]_FrontFaceMaterialGroup");
    // Material 6 is used on a back side only, yet its group carries the same "FrontFace" name.
    EXPECT_EQ(node.children[2].name, "3dsms[1][6]_FrontFaceMaterialGroup");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(node.children[i].isGenerated);
    EXPECT_EQ(Translation(node.children[3]), Eigen::Vector3d(1, 0, 0));
    ASSERT_EQ(node.children[3].children.size(), 1u);
    EXPECT_EQ(node.children[3].children[0].name, "Placed");
    EXPECT_EQ(Translation(node.children[4]), Eigen::Vector3d(0, 2, 0));
    ASSERT_EQ(node.children[4].children.size(), 1u);
    const SceneNode& child = node.children[4].children[0];
    EXPECT_EQ(child.name, "Child");
    ASSERT_EQ(child.children.size(), 1u);
    EXPECT_EQ(child.children[0].name, "3dsms[1][7]_FrontFaceMaterialGroup");

    // Material 5: the front of the first group and of the second (whose back is the same
    // material, so its extra empty mesh merges away). Second group's triangle follows the first
    // group's three vertices.
    const SceneNode& red = node.children[1];
    ASSERT_EQ(red.meshes.size(), 1u);
    const SceneMesh& redMesh = red.meshes[0];
    // Three vertices from each of the two face groups, merged into one mesh.
    ASSERT_EQ(redMesh.VertexCount(), 6u);
    ASSERT_EQ(redMesh.TriangleCount(), 2u);
    // The second group's own indices 2 and 0 are moved up by the three vertices before them,
    // giving 5 and 3.
    EXPECT_EQ(redMesh.GetTriangle(1).index[0], 5u);
    EXPECT_EQ(redMesh.GetTriangle(1).index[2], 3u);
    EXPECT_EQ(redMesh.GetVertex(3).x, 5.0);
    EXPECT_EQ(redMesh.GetVertex(0).u, 0.1);
    EXPECT_EQ(redMesh.GetVertex(0).v, -0.25); // stored v negated
    EXPECT_EQ(redMesh.GetVertex(0).nz, 1.0);

    // Material 6: the back of the first group, back coordinates, winding reversed.
    const SceneMesh& blue = node.children[2].meshes.at(0);
    ASSERT_EQ(blue.TriangleCount(), 1u);
    const MeshTriangle back = blue.GetTriangle(0);
    EXPECT_EQ(back.index[0], 0u);
    EXPECT_EQ(back.index[1], 2u);
    EXPECT_EQ(back.index[2], 1u);
    // The vertex keeps its position on both sides; the texture coordinates are what the back has
    // of its own, with v negated as on the front.
    EXPECT_EQ(blue.GetVertex(2).u, 0.7);
    EXPECT_EQ(blue.GetVertex(2).v, -0.9);
    EXPECT_EQ(blue.GetVertex(2).y, 1.0);

    // Both sides absent: the group of id 0, front triangles only.
    ASSERT_EQ(node.children[0].meshes.size(), 1u);
    EXPECT_EQ(node.children[0].meshes[0].TriangleCount(), 1u);
}

TEST(ReaderFormatB, MaterialsAndTheirTexturesAreRegistered) {
    TempFolder folder;
    folder.Write("wall.png", "png");
    SceneNode root;
    ASSERT_TRUE(ReadModel(folder.Write("b.mod", WriteFormatB(FixtureB(102))), root));

    CModelFileManager& registry = CModelFileManager::Shared();
    ModelMaterial red, green, none;
    ASSERT_TRUE(registry.FindMaterial(1, 5, red));
    EXPECT_EQ(red.name, "Red");
    EXPECT_EQ(red.diffuse, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(red.opacity, 0.75f);
    EXPECT_EQ(red.specularLevel, 0.0f);
    ASSERT_EQ(red.maps.size(), 1u);
    EXPECT_EQ(red.maps[0].channel, 1);
    EXPECT_TRUE(red.maps[0].enabled);
    EXPECT_EQ(red.maps[0].slotName, "Diffuse");
    EXPECT_EQ(red.maps[0].fileName, folder / "wall.png");
    EXPECT_EQ(red.maps[0].parameters, (std::array<float, 4>{1, 2, 3, 4}));
    ASSERT_TRUE(registry.FindMaterial(1, 7, green));
    // Two materials may name the same texture, and both get the path that was found.
    EXPECT_EQ(green.maps.at(0).fileName, folder / "wall.png");
    EXPECT_FALSE(registry.FindMaterial(1, 0, none)); // absent materials register nothing

    // The caches live for one read: a texture moved between reads is found at its new place.
    std::filesystem::create_directories(folder / "sub");
    // The new name differs in case as well, so the second read has to find it by searching the
    // sub-folder without regard to case.
    std::filesystem::rename(folder / "wall.png", folder / "sub/Wall.PNG");
    SceneNode again;
    ASSERT_TRUE(ReadModel(folder / "b.mod", again));
    // ReadModel reset the registry, so this entry comes from the second read and not from the
    // first.
    ASSERT_TRUE(registry.FindMaterial(1, 5, red));
    EXPECT_EQ(red.maps.at(0).fileName, folder / "sub/Wall.PNG");
}

TEST(ReaderFormatB, Version101HasNoSkipFlagInChildEntries) {
    TempFolder folder;
    SceneNode v101, v102;
    const std::string bytes101 = WriteFormatB(FixtureB(101)), bytes102 = WriteFormatB(FixtureB(102));
    ASSERT_TRUE(ReadModel(folder.Write("101.mod", bytes101), v101));
    ASSERT_TRUE(ReadModel(folder.Write("102.mod", bytes102), v102));
    const SceneNode& node101 = v101.children[0].children[0].children[0];
    const SceneNode& node102 = v102.children[0].children[0].children[0];
    // Without the flag, the entry marked skipped is read as a present child.
    ASSERT_EQ(node101.children.size(), 6u);
    ASSERT_EQ(node102.children.size(), 5u);
    EXPECT_EQ(node101.children[4].children.at(0).name, "Skipped");
    EXPECT_EQ(node101.children[5].children.at(0).name, "Child");
}

// Both sides are checked against the vertex count of their face group, but the back indices only
// when the back is built from a material of its own.
TEST(ReaderFormatB, TriangleIndicesMustBeBelowTheVertexCount) {
    struct Case {
        const char* what;
        std::array<std::uint32_t, 3> front, back;
        bool sameMaterial;
        // Null means that the read has to succeed.
        const char* error;
    };
    const Case cases[] = {
        {"front index at the count",
         {0, 1, 3},
         {0, 1, 2},
         false,
         "triangle index 3 out of range (vertex count 3)"},
        {"huge front index", {0xFFFFFFFF, 1, 2}, {0, 1, 2}, false, "triangle index 4294967295 out of range"},
        {"back index at the count",
         {0, 1, 2},
         {0, 3, 2},
         false,
         "triangle index 3 out of range (vertex count 3)"},
        {"back side unused when both sides match", {0, 1, 2}, {7, 7, 7}, true, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so that one case's indices do not carry over into the
        // next.
        ModFixture::FormatBFile file = FixtureB(102);
        ModFixture::BFaceGroup& group = file.root.groups[0];
        // With the same material on both sides no separate back is built, so the back indices (7,
        // 7, 7) are not looked at, although the group has just three vertices.
        if (c.sameMaterial)
            group.back = group.front;
        group.triangles[0].front = c.front;
        group.triangles[0].back = c.back;
        TempFolder folder;
        SceneNode root;
        std::string error;
        bool ok = ReadModel(folder.Write("i.mod", WriteFormatB(file)), root, &error);
        // Has to leave the loop body here, since searching the reason for a null pointer would be
        // undefined behaviour.
        if (!c.error) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

// The files are laid out so that each rule of the search has a rival match to beat. A file beside
// the model wins over one in a sub-folder, and everything below "a" is searched before "b",
// however deep it lies. A path that opens as stored is returned unchanged.
TEST(TexturePaths, SearchOrderAndCache) {
    TempFolder folder;
    const std::string model = folder.Write("m.mod", "");
    folder.Write("tex.PNG", "direct");
    folder.Write("a/tex.png", "sub-folder");
    folder.Write("b/tex2.png", "later sub-folder");
    folder.Write("a/deep/TEX2.png", "deeper, but in an earlier sub-folder");
    const std::string outside = folder.Write("elsewhere/own.png", "opens as stored");

    struct Case {
        std::string stored, expected;
    };
    const Case cases[] = {
        {"C:\\proj\\maps\\Tex.png", folder / "tex.PNG"},
        {"tex2.png", folder / "a/deep/TEX2.png"},
        {outside, outside},
        {"D:\\missing.png", ""},
        {"", ""},
    };
    // One resolver serves the whole table, so "tex2.png" is already in its cache when the file is
    // removed below.
    ModelFileRead::CTexturePathResolver resolver(model);
    for (const Case& c : cases)
        EXPECT_EQ(resolver.Resolve(c.stored), c.expected) << c.stored;

    // A name is searched for once per resolver: later lookups do not see the file system again.
    std::filesystem::remove(folder / "a/deep/TEX2.png");
    EXPECT_EQ(resolver.Resolve("tex2.png"), folder / "a/deep/TEX2.png");
    // A new resolver starts with an empty cache. It finds the file gone and goes on to the next
    // match, in "b".
    ModelFileRead::CTexturePathResolver fresh(model);
    EXPECT_EQ(fresh.Resolve("tex2.png"), folder / "b/tex2.png");
}

} // namespace
