// The shared model file fixtures.
#include "tests/modfile/Fixtures.h"

#include "modfile/ModelFileManager.h"
#include "modfile/ModelFileReader.h"

namespace ModTest {

using namespace ModFixture;

namespace {

// Positions and normals are indices into the mesh lists, one per corner. Each channel entry holds
// nine floats, three for each corner.
LegacyFace Face(std::array<std::int32_t, 3> positions, std::array<std::int32_t, 3> normals,
                std::int32_t subId, std::vector<std::array<float, 9>> channels = {}) {
    LegacyFace face;
    face.positions = positions;
    face.normals = normals;
    face.subId = subId;
    face.channels = std::move(channels);
    return face;
}

// A mesh of three points and a single normal, so faces built on it should use position indices 0
// to 2 and normal index 0.
LegacyMesh TriangleMesh(std::vector<std::int32_t> usedSubIds, std::vector<LegacyFace> faces) {
    LegacyMesh mesh;
    mesh.positions = {{true, 1, 2, 3}, {true, 4, 5, 6}, {true, 7, 8, 9}};
    mesh.normals = {{true, 0, 0, 1}};
    mesh.usedSubIds = std::move(usedSubIds);
    mesh.faces = std::move(faces);
    return mesh;
}

// Top-level materials here pass -1 as subId. Sub-materials pass the number that faces use to
// select them.
MaterialDesc Material(std::uint64_t id, std::int32_t subId, std::string name) {
    MaterialDesc material;
    material.id = id;
    material.subId = subId;
    material.name = std::move(name);
    return material;
}

} // namespace

// Builds one file that gathers the legacy cases: a plain material, two kinds with sub-materials,
// skipped and hidden nodes, and a node whose material is unknown. Only the version number varies
// with the argument.
FormatAFile LegacyFixture(std::uint32_t version) {
    FormatAFile file;
    file.version = version;
    file.origin = {1.0f, 1.0f, 1.0f};
    // The box lists its channels as {2, 1}, so id 1 is the second. The first is filled with 0.9,
    // which makes a mix-up between them visible.
    file.uvChannelId = 1;

    MaterialDesc brick = Material(7, -1, "砖墙");
    brick.diffuse = {false, 2, {0.5f, 0.25f, 0.125f, 0.0f}};
    brick.ambient.isDefault = true;
    brick.specular = {false, 5, {0.1f, 0.2f, 0.3f, 0.4f}};
    brick.specularLevel = {false, 1, 20.0f};
    brick.opacity = {false, 1, 0.5f};
    MapDesc diffuseMap;
    diffuseMap.channel = -1;
    diffuseMap.mapKind = 4;
    diffuseMap.mapName = "Bitmap";
    diffuseMap.fileName = "D:\\maps\\Brick.JPG";
    // The second entry has its flag set and the third has 3 where the others have 1. Both carry
    // 9.0, a number that stands out if it turns up in a result.
    diffuseMap.parameters = {ScalarValue{false, 1, 0.5f}, ScalarValue{true, 1, 9.0f},
                             ScalarValue{false, 3, 9.0f}, ScalarValue{false, 1, 2.0f}};
    MapDesc bump;
    bump.slotName = "Bump";
    bump.channel = 6;
    bump.enabled = false;
    brick.maps = {diffuseMap, bump};

    MaterialDesc pane = Material(9, -1, "Pane");
    pane.className = "Double Sided";
    // Sub ids 3 and 4 are the ones used by the two faces of paneNode.
    pane.subMaterials = {Material(91, 3, "Front"), Material(92, 4, "Back")};
    MaterialDesc multi = Material(8, -1, "Multi");
    multi.className = "Multi/Sub-Object";
    multi.subMaterials = {Material(81, 1, "One"), Material(82, 2, "Two")};
    file.materials = {brick, pane, multi};

    LegacyNode box;
    box.baseName = "Box";
    box.index = 2;
    box.materialId = 7;
    box.objectBytes = {10, 20, 30};
    LegacyMesh boxMesh;
    // The second entry has its flag off. Index 1 of the face therefore means (9, 9, 9) if that
    // entry is counted and (4, 5, 6) if it is not.
    boxMesh.positions = {{true, 1, 2, 3}, {false, 9, 9, 9}, {true, 4, 5, 6}, {true, 7, 8, 9}};
    // The lengths are 2 and 3 instead of 1, so it shows whether normals are scaled to unit length.
    boxMesh.normals = {{true, 0, 0, 2}, {true, 3, 0, 0}};
    boxMesh.channelIds = {2, 1};
    boxMesh.secondList = {4, 4};
    boxMesh.faces = {Face({0, 1, 2}, {0, 1, 0}, 5,
                          {{0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f},
                           {0.1f, 0.2f, 0.0f, 0.3f, 0.4f, 0.0f, 0.5f, 0.6f, 0.0f}})};
    box.mesh = boxMesh;
    LegacyNode skipped;
    skipped.skipped = true;
    LegacyNode hiddenChild;
    hiddenChild.baseName = "Child";
    hiddenChild.materialId = 7;
    hiddenChild.hidden = 1;
    // The children are copied here, so they have to be complete before this line.
    box.children = {skipped, hiddenChild};

    LegacyNode paneNode;
    paneNode.baseName = "Pane";
    paneNode.index = -1;
    paneNode.materialId = 9;
    // The second face lists the corners backwards, which turns it to face the other way from the
    // first.
    paneNode.mesh = TriangleMesh({3, 4}, {Face({0, 1, 2}, {0, 0, 0}, 3), Face({2, 1, 0}, {0, 0, 0}, 4)});
    // Channel 5 is not the file's uvChannelId of 1, and the faces carry no channel values.
    paneNode.mesh->channelIds = {5};

    LegacyNode multiNode;
    multiNode.baseName = "Multi";
    multiNode.index = 1;
    multiNode.materialId = 8;
    // The used ids are listed as 2, 1, 7 while the faces come as 1, 2, 7, so list order and face
    // order cannot be confused. Id 7 has no sub-material in Multi, which has just 1 and 2.
    multiNode.mesh = TriangleMesh({2, 1, 7}, {Face({0, 1, 2}, {0, 0, 0}, 1), Face({0, 1, 2}, {0, 0, 0}, 2),
                                              Face({0, 1, 2}, {0, 0, 0}, 7)});

    // Its faces point nowhere, but with no material nothing is made of them.
    LegacyNode lost;
    lost.baseName = "Lost";
    // No material in the file has this id; the three above use 7, 9 and 8.
    lost.materialId = 1234;
    lost.mesh = TriangleMesh({}, {Face({50, 60, 70}, {80, 0, 0}, -1)});

    // Skipped nodes stand between real ones and at the end, so stepping over one wrongly would
    // upset what follows.
    file.legacyNodes = {box, skipped, paneNode, multiNode, lost, skipped};
    return file;
}

// This version fills nodes rather than legacyNodes, and its triangles sit in groups that each name
// a material.
FormatAFile Fixture103() {
    FormatAFile file;
    file.version = 103;
    MaterialDesc wood = Material(5, -1, "Wood");
    MapDesc map;
    map.fileName = "wood.png";
    wood.maps = {map};
    file.materials = {wood, Material(6, -1, "Leaf")};

    Node103 tree;
    tree.baseName = "Tree";
    tree.index = 3;
    tree.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    tree.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}; // one short: the fourth stays zero
    // The second channel has one entry for four positions, so it cannot be indexed like the first.
    tree.channels = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0.5f, 0.5f}}};
    // One node uses two materials: the first triangle is Wood, id 5, and the second is Leaf, id 6.
    tree.groups = {Node103Group{{{0, 1, 2}}, 5, true}, Node103Group{{{1, 3, 2}}, 6, true}};
    Node103 skipped;
    skipped.skipped = true;
    Node103 empty;
    // A node without content is a different case from a skipped one, and it sits between two
    // skipped nodes.
    empty.hasContent = false;
    tree.children = {skipped, empty, skipped};

    Node103 bare;
    bare.baseName = "Bare";
    bare.positions = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
    bare.normals = bare.positions;
    // The same three points are used twice in opposite order, giving two triangles back to back.
    bare.groups = {Node103Group{{{0, 1, 2}, {2, 1, 0}}, 6, true}};

    file.nodes = {tree, skipped, bare};
    return file;
}

FormatBFile FixtureB(std::uint32_t version) {
    FormatBFile file;
    file.version = version;
    file.leading = {1.5, 2.5, 3.5};
    file.outerName = "模型";
    // The transforms here are pure translations, so nested ones simply add: this one with the
    // child's (0, 2, 0) gives (10, 22, 30).
    file.outerTransform = Translation(10, 20, 30);

    BMaterial red;
    red.id = 5;
    red.name = "Red";
    red.diffuse = {1, 0, 0, 1};
    red.texture = TextureDesc{"Diffuse", "wall.png", {1, 2, 3, 4}};
    red.opacity = 0.75f;
    BMaterial blue;
    blue.id = 6;
    blue.name = "Blue";
    blue.diffuse = {0, 0, 1, 1};
    BMaterial absent;
    absent.present = false;

    // The offset moves the triangle along x, so the root's three groups, at 0, 5 and 9, can be
    // told apart by their coordinates.
    auto triangleGroup = [](const BMaterial& front, const BMaterial& back, double offset) {
        BFaceGroup group;
        group.front = front;
        group.back = back;
        group.vertices = {BVertex{offset, 0, 0, 0.1, 0.25, 0.5, 0.75, 0, 0, 1},
                          BVertex{offset + 1, 0, 0, 0.2, 0.5, 0.6, 0.8, 0, 0, 1},
                          BVertex{offset, 1, 0, 0.3, 0.75, 0.7, 0.9, 0, 0, 1}};
        group.triangles = {BTriangle{{0, 1, 2}, {0, 1, 2}}};
        return group;
    };
    file.root.name = "Root";
    BFaceGroup same = triangleGroup(red, red, 5);
    // Only the front list is reversed. With red on both sides, the front and back corner orders
    // now differ.
    same.triangles[0].front = {2, 1, 0};
    // The groups cover two different materials, the same material twice, and no material on either
    // side.
    file.root.groups = {triangleGroup(red, blue, 0), same, triangleGroup(absent, absent, 9)};

    BNode placed;
    placed.name = "Placed";
    placed.transform = Translation(1, 0, 0);
    file.root.placed = {placed};

    BMaterial green;
    green.id = 7;
    green.name = "Green";
    // Shares wall.png with the red material but leaves the numbers empty, so the image name alone
    // does not tell the two textures apart.
    green.texture = TextureDesc{"Diffuse", "wall.png", {}};
    BNode skippedChild;
    skippedChild.name = "Skipped";
    skippedChild.skip = true;
    BNode absentChild;
    absentChild.name = "Absent";
    absentChild.present = false;
    BNode child;
    child.name = "Child";
    child.transform = Translation(0, 2, 0);
    child.groups = {triangleGroup(green, green, 0)};
    // The real child comes last, so it is read correctly only if the skipped and the absent ones
    // are passed over exactly.
    file.root.children = {skippedChild, absentChild, child};
    return file;
}

// Resets the shared manager first, so that one test's read does not build on what an earlier one
// left there. The reader is a temporary, new for each call, and the error pointer is passed
// straight on to it.
bool ReadModel(const std::string& path, SceneNode& root, std::string* error) {
    CModelFileManager::Shared().Reset();
    return ModelFileRead::CModelFileReader_Main().ReadModelFile(path, root, error);
}

} // namespace ModTest
