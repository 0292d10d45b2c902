// The scene walk: materials from the registry, colour runs, transforms and what they do to normals.
#include "import/SceneToGltf.h"

#include "gltf/GltfWriter.h"
#include "modfile/ModelFileManager.h"
#include "tests/support/GltfTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class SceneWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is shared by the whole process and the tests reuse small material ids, so
        // it is emptied before each test. The file index is fetched afterwards, because it has to
        // belong to the fresh registry.
        CModelFileManager::Shared().Reset();
        fileIndex = CModelFileManager::Shared().GetFileIndex("/models/house.mod");
    }
    // Runs after each test of this fixture, so walks that meet a broken node are covered too: what
    // a walk pushes it must also pop.
    void TearDown() override {
        EXPECT_TRUE(CStackColor::Shared().Empty());
        EXPECT_TRUE(CStackTransform16::Shared().Empty());
    }

    // Builds the node name through which the walk finds a material: the group name made from file
    // index and material id, plus a fixed suffix. The exported material has the same group name
    // followed by "_" and its own name, as the tests below expect.
    static std::string GroupNode(std::int32_t file, std::uint64_t id) {
        return CModelFileManager::MakeGroupName(file, id) + "_MaterialGroup";
    }

    GltfTest::Workspace workspace;
    std::int32_t fileIndex = 0;
};

// The alpha of 0.9 in all three colours is a marker. Exported alpha has to come from the opacity,
// or be 1 for ambient, so a 0.9 in a result would mean the colour's own alpha leaked through.
ModelMaterial Material(std::uint64_t id, const std::string& name) {
    ModelMaterial m;
    m.id = id;
    m.name = name;
    m.ambient = {0.1f, 0.2f, 0.3f, 0.9f};
    m.diffuse = {0.4f, 0.5f, 0.6f, 0.9f};
    m.specular = {0.7f, 0.8f, 0.9f, 0.9f};
    return m;
}

// The file name may stay empty: a map without a file still counts as a map, which the double-sided
// case below relies on.
MaterialMap Map(int channel, bool enabled, const std::string& file = "") {
    MaterialMap map;
    map.channel = channel;
    map.enabled = enabled;
    map.fileName = file;
    return map;
}

TEST_F(SceneWalkTest, RegistryMaterialsBecomeExportMaterials) {
    struct Case {
        const char* what;
        ModelMaterial material;
        bool textured;
        float mix, shininess;
        std::array<float, 4> diffuse, specular;
    };
    // Has a specular level, so its specular colour is kept and the level becomes the shininess,
    // 30. The cases that leave the level alone expect black specular and shininess 0. The opacity
    // of 0.5 becomes the alpha of both diffuse and specular.
    ModelMaterial translucent = Material(1, "glass");
    translucent.opacity = 0.5f;
    translucent.specularLevel = 30.0f;
    ModelMaterial opaqueZero = Material(2, "zero");
    opaqueZero.opacity = 0.0f; // 0 counts as opaque
    // An enabled map on channel 6 alone raises mix to 1 and marks the material as textured,
    // although no diffuse texture path results from it.
    ModelMaterial opacityOnly = Material(3, "cutout");
    opacityOnly.opacity = 0.25f;
    opacityOnly.maps = {Map(6, true, "/nowhere/mask.png")};
    // The textured flag follows from having a map at all, while mix needs an enabled one: this
    // case expects true and 0.
    ModelMaterial disabledMap = Material(4, "unused map");
    disabledMap.maps = {Map(1, false, "/nowhere/wood.png")};
    // Colours and mix come from the first sub-material. Its diffuse is set to red because both
    // sub-materials otherwise share the helper's colours and the source could not be told. The
    // parent has no maps of its own, so the textured flag stays false although mix is 1.
    ModelMaterial doubleSided = Material(5, "both");
    doubleSided.className = "Double Sided";
    doubleSided.subMaterials = {Material(50, "front"), Material(51, "back")};
    doubleSided.subMaterials[0].diffuse = {1.0f, 0.0f, 0.0f, 1.0f};
    doubleSided.subMaterials[0].maps = {Map(6, true)};

    const Case cases[] = {
        {"plain translucent",
         translucent,
         false,
         0.0f,
         30.0f,
         {0.4f, 0.5f, 0.6f, 0.5f},
         {0.7f, 0.8f, 0.9f, 0.5f}},
        {"opacity 0 is opaque", opaqueZero, false, 0.0f, 0.0f, {0.4f, 0.5f, 0.6f, 1.0f}, {0, 0, 0, 1.0f}},
        {"only an opacity map", opacityOnly, true, 1.0f, 0.0f, {0.4f, 0.5f, 0.6f, 0.25f}, {0, 0, 0, 0.25f}},
        {"a disabled map still marks textured",
         disabledMap,
         true,
         0.0f,
         0.0f,
         {0.4f, 0.5f, 0.6f, 1.0f},
         {0, 0, 0, 1}},
        {"double sided takes the first sub-material",
         doubleSided,
         false,
         1.0f,
         0.0f,
         {1, 0, 0, 1},
         {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CModelFileManager::Shared().RegisterMaterial(fileIndex, c.material));
        // A new writer for each case, so that the material found below can only have been added by
        // this call.
        GltfWriter writer;
        std::string name;
        bool textured = false;
        ASSERT_TRUE(MaterialFromRegistry(fileIndex, c.material.id, writer, name, textured));
        // The name and the textured flag come from the material itself, never from a sub-material.
        EXPECT_EQ(name, CModelFileManager::MakeGroupName(fileIndex, c.material.id) + "_" + c.material.name);
        EXPECT_EQ(textured, c.textured || !c.material.maps.empty());
        const ExportMaterial* exported = writer.FindMaterial(name);
        ASSERT_NE(exported, nullptr);
        EXPECT_TRUE(exported->texturePath.empty()); // no diffuse map anywhere here
        EXPECT_FLOAT_EQ(exported->mix, c.mix);
        EXPECT_FLOAT_EQ(exported->shininess, c.shininess);
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(exported->diffuse[k], c.diffuse[k]) << k;
            EXPECT_FLOAT_EQ(exported->specular[k], c.specular[k]) << k;
        }
        // Opacity does not reach the ambient colour: its alpha is 1 even for the material with
        // opacity 0.5.
        EXPECT_FLOAT_EQ(exported->ambient[3], 1.0f);
        // A second request finds the material in the writer and adds nothing.
        ASSERT_TRUE(MaterialFromRegistry(fileIndex, c.material.id, writer, name, textured));
    }
    GltfWriter writer;
    std::string name;
    bool textured = false;
    // An id that nobody registered is reported by the return value, which lets the walk fall back
    // to the current colour.
    EXPECT_FALSE(MaterialFromRegistry(fileIndex, 999, writer, name, textured));
}

// Makes a right triangle whose place depends on the offset; coordinates not set here keep their
// defaults. Offset 0 gives the corners (0,0), (1,0) and (0,1). Offset 10 puts x at 10 and 11 on
// the first two corners and y at 11 on the third.
TriangleRecord Record(double offset, std::uint32_t colour = 0) {
    TriangleRecord r;
    r.corners[0].x = offset;
    r.corners[1].x = offset + 1;
    r.corners[2].y = offset + 1;
    r.colour = colour;
    return r;
}

TEST_F(SceneWalkTest, LegacyRecordsFormColourRuns) {
    ASSERT_TRUE(CModelFileManager::Shared().RegisterMaterial(fileIndex, Material(7, "brick")));
    const std::string registered = CModelFileManager::MakeGroupName(fileIndex, 7) + "_brick";
    struct Case {
        const char* what;
        std::vector<std::uint32_t> colours;
        // A run of equal colours becomes one mesh with three vertices per record. Three equal
        // records give one mesh of 9 vertices; with a third record of another colour the first
        // mesh has 6 and the second takes the rest.
        std::size_t meshes;
        std::uint64_t firstMeshVertices;
    } cases[] = {
        {"equal colours make one group", {0, 0, 0}, 1, 9},
        {"a colour change starts a new group", {0, 0, 0xFF0000FF}, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GltfWriter writer;
        std::vector<TriangleRecord> records;
        for (std::size_t i = 0; i < c.colours.size(); ++i)
            records.push_back(Record(10.0 * static_cast<double>(i), c.colours[i]));
        ASSERT_TRUE(ConvertTriangleRecords(records, writer, GroupNode(fileIndex, 7), nullptr));
        ASSERT_EQ(writer.Meshes().size(), c.meshes);
        for (const GltfMesh& mesh : writer.Meshes())
            EXPECT_EQ(mesh.primitives.at(0).material, registered); // the registry material wins over colour
        // An untextured mesh takes three accessors here, with positions first and indices last, so
        // 0 and 2 belong to the first mesh. Its three buffer views follow the shader views in the
        // same order, which puts the indices at 8 + 2 = 10. A change in the writer's order breaks
        // these positions.
        const GltfAccessor& positions = writer.Accessors().at(0);
        EXPECT_EQ(positions.count, c.firstMeshVertices);
        const GltfAccessor& indices = writer.Accessors().at(2);
        EXPECT_EQ(indices.count, c.firstMeshVertices);
        std::string_view raw = writer.BufferViews().at(10).data.Bytes(); // after the 8 shader views
        // Indices are 16 bits wide, hence half as many values as bytes. They are copied out
        // because the byte view promises no alignment. Value i at place i means that corners are
        // written in order and not shared between triangles.
        std::vector<std::uint16_t> values(raw.size() / 2);
        std::memcpy(values.data(), raw.data(), raw.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(values[i], i);
    }
}

// The diffuse texture is the enabled map on channel 1 or 12 (the reader's -1); other channels are not.
TEST_F(SceneWalkTest, DiffuseTextureComesFromChannelOneOrTwelve) {
    const std::string picture = (workspace.Path("wood.png")).string();
    // A real, readable PNG, so that an empty texture path in the cases below can only be due to
    // the channel.
    GltfTest::WriteFile(picture, GltfTest::Encoded(GltfTest::Picture(4, 4), Platform::PictureFormat::Png));
    const std::pair<int, bool> cases[] = {{1, true}, {12, true}, {2, false}, {6, false}};
    // All cases share one registry, so each takes an id of its own, 21 to 24.
    std::uint64_t id = 20;
    for (const auto& [channel, diffuse] : cases) {
        SCOPED_TRACE(channel);
        ModelMaterial material = Material(++id, "wood");
        material.maps = {Map(channel, true, picture)};
        ASSERT_TRUE(CModelFileManager::Shared().RegisterMaterial(fileIndex, material));
        GltfWriter writer;
        std::string name;
        bool textured = false;
        ASSERT_TRUE(MaterialFromRegistry(fileIndex, id, writer, name, textured));
        // True for all four channels: the flag tells that there is a map, not that the map
        // supplies the diffuse texture.
        EXPECT_TRUE(textured);
        ASSERT_NE(writer.FindMaterial(name), nullptr);
        EXPECT_EQ(writer.FindMaterial(name)->texturePath, diffuse ? picture : std::string());
    }
}

// The reader stores a legacy corner's v as 1 - v; the walk turns it back, so the glb holds the v of
// the file.
TEST_F(SceneWalkTest, LegacyRecordsOnATexturedMaterialKeepTheFilesTextureCoordinates) {
    const std::string picture = (workspace.Path("wood.png")).string();
    GltfTest::WriteFile(picture, GltfTest::Encoded(GltfTest::Picture(4, 4), Platform::PictureFormat::Png));
    ModelMaterial material = Material(8, "wood");
    material.maps = {Map(1, true, picture)};
    ASSERT_TRUE(CModelFileManager::Shared().RegisterMaterial(fileIndex, material));
    std::vector<TriangleRecord> records = {Record(0)};
    // A stored v of 0.2 has to come out as 1 - 0.2 = 0.8, 0.7 as 0.3 and 1.0 as 0. The values are
    // not symmetric around 0.5, so a missing or doubled flip would show. u passes through
    // unchanged.
    const double us[3] = {0.25, 0.5, 1.0}, vs[3] = {0.2, 0.7, 1.0}; // as stored: 1 - v of the file
    for (int k = 0; k < 3; ++k) {
        records[0].corners[k].u = us[k];
        records[0].corners[k].v = vs[k];
    }
    GltfWriter writer;
    ASSERT_TRUE(ConvertTriangleRecords(records, writer, GroupNode(fileIndex, 8), nullptr));
    ASSERT_EQ(writer.Meshes().size(), 1u);
    // Texture coordinates are an optional attribute; an empty name here would mean that the
    // material was not taken as textured.
    const std::string& accessorName = writer.Meshes()[0].primitives.at(0).attributes.texcoord0;
    ASSERT_FALSE(accessorName.empty());
    const GltfAccessor* accessor = nullptr;
    // Follows the names from primitive to accessor to buffer view, as a glTF reader would, so the
    // test does not depend on where the writer places the texture coordinates.
    for (const GltfAccessor& a : writer.Accessors())
        if (a.name == accessorName)
            accessor = &a;
    ASSERT_NE(accessor, nullptr);
    std::string_view raw;
    for (const GltfBufferView& view : writer.BufferViews())
        if (view.name == accessor->bufferView)
            raw = view.data.Bytes();
    // Three corners with two floats each are 24 bytes. The exact size shows that the view holds
    // nothing else, so reading from its start is right, and it guards the copy below.
    ASSERT_EQ(raw.size(), 3u * 2 * sizeof(float));
    float uv[6];
    std::memcpy(uv, raw.data(), sizeof uv);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(uv[2 * k], static_cast<float>(us[k])) << k;
        EXPECT_FLOAT_EQ(uv[2 * k + 1], static_cast<float>(1.0 - vs[k])) << k;
    }
}

TEST_F(SceneWalkTest, UnregisteredMaterialFallsBackToTheCurrentColour) {
    GltfWriter writer;
    std::vector<TriangleRecord> records = {Record(0)};
    // Id 3 is not registered and no node has set a colour, so the default applies.
    ASSERT_TRUE(ConvertTriangleRecords(records, writer, GroupNode(fileIndex, 3), nullptr));
    ASSERT_EQ(writer.Meshes().size(), 1u);
    EXPECT_EQ(writer.Meshes()[0].primitives[0].material, "CM(200,200,200,255)");

    // The colour sits on the parent and the triangles on its child, so the result depends on the
    // walk handing the colour down. The name gets the parent's three bytes and 0 as the fourth
    // component.
    SceneNode coloured;
    coloured.objectBytes = {10, 20, 30};
    SceneNode group;
    group.name = GroupNode(fileIndex, 3);
    group.triangles = {Record(0)};
    coloured.children.push_back(group);
    GltfWriter second;
    ASSERT_TRUE(VisitNode(coloured, second));
    EXPECT_EQ(second.Meshes().at(0).primitives[0].material, "CM(10,20,30,0)");
}

// Packs the matrix as the block of a transform node: 16 doubles of 8 bytes, row after row. The x
// translation m(0,3) lands at byte 24 and the z translation m(2,3) at (4 * 2 + 3) * 8 = 88. Values
// are copied one by one because an Eigen matrix is stored column by column by default, so a copy
// of the whole would transpose it.
SceneNode TransformNode(const Eigen::Matrix4d& m) {
    SceneNode node;
    node.name = "Transform16_{00000000-0000-0000-0000-000000000000}";
    node.custom.typeName = node.custom.typeName2 = "Transform16";
    node.custom.version = 100;
    std::vector<std::uint8_t> block(128);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            double value = m(row, col);
            std::memcpy(&block[static_cast<std::size_t>(4 * row + col) * 8], &value, 8);
        }
    node.custom.blocks.push_back(block);
    return node;
}

// Holds the same unit triangle twice, once as a mesh and once as a legacy record. A visited node
// therefore yields two meshes in the writer, and the two can be compared to see which of them a
// transform moved.
SceneNode MeshGroupNode(const std::string& name) {
    SceneNode node;
    node.name = name;
    SceneMesh mesh;
    mesh.InitMesh(3, 3, 1, 1);
    MeshVertex a, b, c;
    b.x = 1;
    c.y = 1;
    mesh.AppendVertex(a);
    mesh.AppendVertex(b);
    mesh.AppendVertex(c);
    mesh.AppendTriangle(MeshTriangle{{0, 1, 2}});
    node.meshes.push_back(mesh);
    node.triangles = {Record(0)}; // legacy records are never transformed
    return node;
}

TEST_F(SceneWalkTest, NestedTransformsPlaceMeshesButNotLegacyRecords) {
    // Moves by 100 along x. With an inner scale of 2 the triangle spans 0 to 2 first and then 100
    // to 102. If the outer matrix were applied first, it would span 200 to 202, so the expected
    // minimum of 100 also fixes the order.
    Eigen::Matrix4d outer = Eigen::Matrix4d::Identity();
    outer.topRightCorner<3, 1>() = Eigen::Vector3d(100, 0, 0);
    struct Case {
        const char* what;
        Eigen::Matrix4d inner;
        Eigen::Vector3d normal;
        double maxX;
    } cases[] = {
        {"translation keeps normals",
         [] {
             Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
             m(2, 3) = 5;
             return m;
         }(),
         {0, 0, 1},
         101},
        {"uniform scale lengthens normals",
         [] {
             Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
             // Normals go through the scale without being brought back to unit length, so the
             // expected z is 2.
             m.topLeftCorner<3, 3>() *= 2;
             return m;
         }(),
         {0, 0, 2},
         102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneNode root;
        SceneNode outerNode = TransformNode(outer);
        SceneNode innerNode = TransformNode(c.inner);
        innerNode.children.push_back(MeshGroupNode(GroupNode(fileIndex, 1)));
        outerNode.children.push_back(innerNode);
        root.children.push_back(outerNode);

        GltfWriter writer;
        ASSERT_TRUE(VisitNode(root, writer));
        ASSERT_EQ(writer.Meshes().size(), 2u); // the legacy run first, then the mesh
        // The legacy run is written first and takes accessors 0 to 2. Its largest x stays 1, not
        // 101, so neither transform touched it. The mesh's own positions follow at accessor 3.
        const GltfAccessor& legacy = writer.Accessors().at(0);
        EXPECT_DOUBLE_EQ(legacy.max.at(0), 1.0);
        const GltfAccessor& placed = writer.Accessors().at(3);
        EXPECT_DOUBLE_EQ(placed.min.at(0), 100.0);
        EXPECT_DOUBLE_EQ(placed.max.at(0), c.maxX);
        // The last mesh ends with its normals and then its indices, so the normals are the second
        // view from the end. The first three floats are the normal of its first vertex.
        std::string_view normals = writer.BufferViews().at(writer.BufferViews().size() - 2).data.Bytes();
        float n[3];
        std::memcpy(n, normals.data(), sizeof n);
        EXPECT_FLOAT_EQ(n[0], static_cast<float>(c.normal.x()));
        EXPECT_FLOAT_EQ(n[2], static_cast<float>(c.normal.z()));
    }
}

TEST_F(SceneWalkTest, BrokenTransformLosesOnlyItsSubtree) {
    SceneNode root;
    SceneNode broken = TransformNode(Eigen::Matrix4d::Identity());
    // The matrix itself is valid; the version differing from the 100 of the helper is what makes
    // the node unusable.
    broken.custom.version = 101;
    broken.children.push_back(MeshGroupNode(GroupNode(fileIndex, 1)));
    root.children.push_back(broken);
    // Stands after the broken node, so it is reached only if the walk goes on. The broken subtree
    // would add two more meshes; a total of 2 shows that its legacy records are dropped along with
    // its mesh, although transforms do not apply to them.
    root.children.push_back(MeshGroupNode(GroupNode(fileIndex, 2)));
    GltfWriter writer;
    ASSERT_TRUE(VisitNode(root, writer));
    EXPECT_EQ(writer.Meshes().size(), 2u); // the healthy sibling's record run and mesh
}

} // namespace
