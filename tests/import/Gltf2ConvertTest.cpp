// Whole conversions to glTF 2.0 against the glTF 1.0 file of the same model: the node, the triangles
// and their positions, the materials, and the group too large for 16-bit indices.
#include "import/ConvertModToGlb.h"

#include "tests/support/Glb2TestSupport.h"
#include "tests/support/ModFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using GltfTest::Glb2File;
using GltfTest::GlbFile;

// Only the triangle and material counts are set; every other option keeps its GridOptions default,
// so a test can check its output against the two numbers it passed in.
ModFixture::FormatBFile Grid(std::uint32_t triangles, std::uint32_t materials) {
    ModFixture::GridOptions options;
    options.triangles = triangles;
    options.materials = materials;
    return ModFixture::MakeGridFormatB(options);
}

// Sub-models placed under transforms, and a child of a child: the walk's matrices.
ModFixture::FormatBFile Nested() {
    // The root's 50 triangles appear three times, as the root itself, as "Placed" and as "Child",
    // which is why the case table expects 150. Both copies are taken before anything is placed in
    // the root, so neither contains the other by accident, and the child goes into "Placed" before
    // that is copied into the root.
    ModFixture::FormatBFile file = Grid(50, 2);
    file.version = 101;
    // The three translations use different axes, 5 on x, 30 on y and 7 on z, so a matrix that gets
    // lost shifts one coordinate and leaves the others alone.
    file.outerTransform = ModFixture::Translation(5, 0, 0);
    ModFixture::BNode placed = file.root;
    placed.name = "Placed";
    placed.transform = ModFixture::Translation(0, 30, 0);
    ModFixture::BNode child = file.root;
    child.name = "Child";
    child.transform = ModFixture::Translation(0, 0, 7);
    placed.children.push_back(child);
    file.root.placed.push_back(placed);
    return file;
}

// A legacy file: shared positions, one normal, faces on a registry material.
ModFixture::FormatAFile Legacy() {
    ModFixture::FormatAFile file;
    file.version = 102;
    // A non-zero origin, equal to the first corner of the mesh below.
    file.origin = {10.0f, 20.0f, 0.0f};
    ModFixture::MaterialDesc material;
    // The node's materialId further down has to hold this same number.
    material.id = 1;
    material.name = "Plaster";
    material.diffuse.rgba = {0.9f, 0.8f, 0.7f, 1.0f};
    file.materials.push_back(material);
    ModFixture::LegacyMesh mesh;
    // The first element spells out std::pair, which fixes the type for the bare braces after it.
    // The corners go round a rectangle of 2 by 3 at height 1.
    for (auto [x, y] : {std::pair{10.0f, 20.0f}, {12.0f, 20.0f}, {12.0f, 23.0f}, {10.0f, 23.0f}})
        mesh.positions.push_back({true, x, y, 1.0f});
    mesh.normals.push_back({true, 0.0f, 0.0f, 1.0f});
    mesh.usedSubIds = {-1};
    mesh.channelIds = {1};
    ModFixture::LegacyFace a, b;
    // Both faces use the diagonal from corner 0 to corner 2, so the two triangles cover the
    // rectangle without overlap.
    a.positions = {0, 1, 2};
    b.positions = {0, 2, 3};
    mesh.faces = {a, b};
    ModFixture::LegacyNode node;
    node.baseName = "Wall";
    node.materialId = 1;
    node.mesh = mesh;
    file.legacyNodes.push_back(node);
    return file;
}

class Gltf2ConvertTest : public ::testing::Test {
protected:
    // Converts `bytes` to both versions and reads both files.
    void ConvertBoth(const std::string& bytes, GlbFile& v1, Glb2File& v2) {
        const std::string mod = workspace.Path("model.mod").string();
        // Both conversions read this one saved file, so a difference between the results comes
        // from the output format. An ASSERT in this helper returns only from the helper, so
        // callers have to test HasFatalFailure before they use v1 or v2.
        ASSERT_TRUE(ModFixture::SaveFile(mod, bytes));
        const std::string path1 = workspace.Path("v1.glb").string(),
                          path2 = workspace.Path("v2.glb").string();
        std::string error;
        // Without a format argument the converter writes version 1; version 2 has to be asked for
        // through the last parameter.
        ASSERT_TRUE(ConvertModToGlb(mod, path1, &error)) << error;
        // Statistics go to the second call alone, so trianglesOut describes the version 2 file.
        ConversionStatistics statistics;
        ASSERT_TRUE(ConvertModToGlb(mod, path2, &error, nullptr, &statistics, GlbFormat::Gltf2)) << error;
        ASSERT_TRUE(GltfTest::ReadGlb(path1, v1));
        ASSERT_TRUE(GltfTest::ReadGlb2(path2, v2));
        // Reached only after both files have been read. After an earlier failure the member keeps
        // its old value.
        trianglesOut = statistics.trianglesOut;
    }
    GltfTest::Workspace workspace;
    std::uint64_t trianglesOut = 0;
};

// The version 1 file serves as the reference: each case is converted twice and the version 2
// document is compared with it piece by piece.
TEST_F(Gltf2ConvertTest, SameSceneAsTheVersion1File) {
    struct Case {
        const char* what;
        std::string bytes;
        std::uint64_t triangles;
        bool needsWideIndices;
    };
    const Case cases[] = {
        {"format B, three materials", ModFixture::WriteFormatB(Grid(200, 3)), 200, false},
        {"format A 103", ModFixture::WriteFormatA(ModFixture::MakeGridFormatA103([] {
             // The lambda is called on the spot, which lets the options be filled in inside the
             // array initializer.
             ModFixture::GridOptions o;
             o.triangles = 300;
             o.materials = 2;
             return o;
         }())),
         300, false},
        {"nested transforms", ModFixture::WriteFormatB(Nested()), 150, false},
        {"legacy format A", ModFixture::WriteFormatA(Legacy()), 2, false},
        // 140,000 triangles of one material: about 70,000 vertices after welding.
        {"one group above 65535 vertices", ModFixture::WriteFormatB(Grid(140000, 1)), 140000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlbFile v1;
        Glb2File v2;
        ConvertBoth(c.bytes, v1, v2);
        // The fatal failure happened inside ConvertBoth and did not stop this function. Going on
        // would index into documents that may be empty.
        if (HasFatalFailure())
            return;
        const auto& doc = v2.json;

        // One node, as in version 1: its name and its matrix, the scene's only root.
        ASSERT_EQ(doc["nodes"].size(), 1u);
        // Version 1 keeps nodes in an object, so "node_0" is a key there; version 2 keeps them in
        // an array and the same text becomes a name member.
        EXPECT_EQ(doc["nodes"][0]["name"], "node_0");
        EXPECT_EQ(doc["nodes"][0]["matrix"], v1.json["nodes"]["node_0"]["matrix"]);
        EXPECT_EQ(doc["scenes"][doc["scene"].get<std::size_t>()]["nodes"],
                  nlohmann::ordered_json::array({0}));
        EXPECT_EQ(doc["nodes"][0]["mesh"], 0);
        ASSERT_EQ(doc["meshes"].size(), 1u);

        // The same triangles in the same order, corner by corner.
        const auto corners1 = GltfTest::TriangleCorners1(v1);
        // Both lists are flat with three entries per triangle: 200 triangles give 600 corners.
        const auto corners2 = GltfTest::TriangleCorners2(v2);
        EXPECT_EQ(corners2.size(), c.triangles * 3);
        EXPECT_EQ(trianglesOut, c.triangles);
        // Fatal, because the loop below indexes both lists with the size of the first.
        ASSERT_EQ(corners1.size(), corners2.size());
        // Mismatches are counted and checked once, since the largest case compares 1,260,000
        // coordinates. The tolerance is absolute near zero and grows with the value: 1e-6 at 0,
        // about 3.1e-5 at 30.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < corners1.size(); ++i)
            for (int k = 0; k < 3; ++k)
                differing +=
                    std::abs(corners1[i][k] - corners2[i][k]) > 1e-6f * (1 + std::abs(corners1[i][k]));
        EXPECT_EQ(differing, 0u);

        // Materials by the same names, in the same order.
        std::vector<std::string> names2;
        for (const auto& m : doc["materials"])
            names2.push_back(m["name"].get<std::string>());
        // Comparing whole vectors also catches a missing or an extra material.
        EXPECT_EQ(names2, GltfTest::Keys(v1.json["materials"]));

        // One primitive per welded group; only a group above 65535 vertices has 32-bit indices, and
        // it is the one that version 1 cuts into several meshes.
        const auto& primitives = doc["meshes"][0]["primitives"];
        std::size_t wide = 0;
        for (const auto& p : primitives) {
            const auto& indices = doc["accessors"][p["indices"].get<std::size_t>()];
            const auto vertices = doc["accessors"][p["attributes"]["POSITION"].get<std::size_t>()]["count"];
            // With 65535 vertices the highest index is 65534 and 16 bits are expected. With 65536
            // it would be 65535, which glTF 2.0 reserves for primitive restart, so the wide type
            // starts there.
            EXPECT_EQ(indices["componentType"], vertices > 65535 ? 5125 : 5123);
            wide += indices["componentType"] == 5125;
        }
        EXPECT_EQ(wide, c.needsWideIndices ? 1u : 0u);
        if (c.needsWideIndices) {
            EXPECT_EQ(primitives.size(), 1u);
            EXPECT_GT(v1.json["meshes"].size(), 1u);
        } else {
            EXPECT_EQ(primitives.size(), v1.json["meshes"].size());
        }
    }
}

// What every version 2 accessor and view must satisfy: POSITION with exact bounds, unit normals,
// index values below the vertex count, views and accessors on multiples of 4.
TEST_F(Gltf2ConvertTest, AccessorsCarryBoundsAndUnitNormals) {
    // Normals as files hold them: of any length, some of none.
    ModFixture::FormatBFile file = Nested();
    std::size_t n = 0;
    for (auto& group : file.root.groups)
        for (auto& vertex : group.vertices) {
            // The count runs on across groups: vertices 3, 6, 9 and so on get a zero normal, the
            // others one 2.5 times as long. Only the root's own groups change, because the placed
            // copies were made earlier in Nested.
            const double scale = ++n % 3 == 0 ? 0.0 : 2.5;
            vertex.nx *= scale;
            vertex.ny *= scale;
            vertex.nz *= scale;
        }
    GlbFile v1;
    Glb2File v2;
    ConvertBoth(ModFixture::WriteFormatB(file), v1, v2);
    ASSERT_FALSE(HasFatalFailure());
    const auto& doc = v2.json;
    for (const auto& view : doc["bufferViews"])
        EXPECT_EQ(view["byteOffset"].get<std::size_t>() % 4, 0u);
    for (const auto& p : doc["meshes"][0]["primitives"]) {
        const std::size_t position = p["attributes"]["POSITION"].get<std::size_t>();
        const auto& accessor = doc["accessors"][position];
        ASSERT_TRUE(accessor.contains("min") && accessor.contains("max"));
        // A flat array: component k of vertex v sits at v * 3 + k. Seeding the bounds from the
        // first three values needs at least one vertex.
        const auto values = v2.Values<float>(position, 3);
        for (int k = 0; k < 3; ++k) {
            float lo = values[k], hi = values[k];
            for (std::size_t v = 0; v < values.size() / 3; ++v) {
                lo = std::min(lo, values[v * 3 + k]);
                hi = std::max(hi, values[v * 3 + k]);
            }
            // No tolerance here: a float widens to double without loss, so the number in the JSON
            // has to read back as exactly the same value.
            EXPECT_EQ(accessor["min"][k].get<double>(), lo);
            EXPECT_EQ(accessor["max"][k].get<double>(), hi);
        }
        // Vertices that went in with a zero normal are held to length 1 as well, so dividing by
        // the length alone would not pass.
        const auto normals = v2.Values<float>(p["attributes"]["NORMAL"].get<std::size_t>(), 3);
        for (std::size_t v = 0; v < normals.size() / 3; ++v)
            EXPECT_NEAR(std::hypot(normals[v * 3], normals[v * 3 + 1], normals[v * 3 + 2]), 1.0, 1e-6);
        const std::size_t vertices = values.size() / 3;
        for (std::uint32_t i : v2.Indices(p["indices"].get<std::size_t>()))
            EXPECT_LT(i, vertices);
    }
}

TEST_F(Gltf2ConvertTest, FormatBMaterialsAsMetallicRoughness) {
    ModFixture::FormatBFile file = Grid(40, 3);
    auto& groups = file.root.groups;
    // Fatal, because groups 0 to 2 are indexed below.
    ASSERT_EQ(groups.size(), 3u);
    const std::filesystem::path picture = workspace.Path("bricks.bmp");
    const Platform::Image bricks = GltfTest::Picture(16, 8);
    // Saved as BMP while the glb is expected to hold image/png, so the picture has to be encoded
    // anew on the way.
    ASSERT_TRUE(Platform::SavePicture(bricks, Platform::PictureFormat::Bmp, picture.string()));
    groups[0].front.diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
    groups[1].front.texture = ModFixture::TextureDesc{"Diffuse", picture.string(), {}};
    // The colour's own alpha stays 1, so the translucency looked for later has to come from
    // opacity.
    groups[2].front.diffuse = {1.0f, 0.0f, 0.0f, 1.0f};
    groups[2].front.opacity = 0.5f;
    // Runs after the front materials are complete, since it copies them as they are at that
    // moment.
    for (auto& group : groups)
        group.back = group.front;

    GlbFile v1;
    Glb2File v2;
    ConvertBoth(ModFixture::WriteFormatB(file), v1, v2);
    ASSERT_FALSE(HasFatalFailure());
    const auto& doc = v2.json;
    ASSERT_EQ(doc["materials"].size(), 3u);
    // The loop recognises each material by its content instead of assuming which group landed at
    // which index. These flags prove at the end that no branch was skipped.
    bool sawTexture = false, sawUntextured = false, sawTranslucent = false;
    for (std::size_t m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        const auto& material = doc["materials"][m];
        const auto& v1Material = v1.json["materials"][material["name"].get<std::string>()];
        const auto& pbr = material["pbrMetallicRoughness"];
        // Faces are drawn from both sides in version 1 (culling disabled by the technique).
        const auto& technique = v1.json["techniques"][v1Material["technique"].get<std::string>()];
        EXPECT_EQ(technique["states"]["disable"], nlohmann::ordered_json::array({2884}));
        EXPECT_EQ(material["doubleSided"], true);
        EXPECT_EQ(pbr["metallicFactor"], 0.0);
        const double shininess = v1Material["values"]["Mtl_shininess"].get<double>();
        // Shininess 0 gives (2 / 2)^0.25 = 1, fully rough; shininess 30 gives (2 / 32)^0.25 = 0.5.
        EXPECT_NEAR(pbr["roughnessFactor"].get<double>(), std::pow(2.0 / (shininess + 2.0), 0.25), 1e-12);

        const auto& diffuse = v1Material["values"]["Mtl_diffuse"];
        const double alpha = diffuse[3].get<double>();
        EXPECT_EQ(pbr["baseColorFactor"][3], alpha);
        // Opaque materials leave alphaMode out, because OPAQUE is the default in glTF 2.0.
        EXPECT_EQ(material.contains("alphaMode"), alpha < 1.0);
        if (alpha < 1.0) {
            EXPECT_EQ(material["alphaMode"], "BLEND");
            sawTranslucent = true;
        }
        if (v1Material["values"].contains("Mtl_tex")) {
            sawTexture = true;
            // The picture is reached through a chain of indices: texture, its source image, the
            // image's buffer view, then that range of the binary chunk.
            const std::size_t texture = pbr["baseColorTexture"]["index"].get<std::size_t>();
            const auto& image = doc["images"][doc["textures"][texture]["source"].get<std::size_t>()];
            EXPECT_EQ(image["mimeType"], "image/png");
            const auto& view = doc["bufferViews"][image["bufferView"].get<std::size_t>()];
            Platform::Image decoded;
            ASSERT_TRUE(Platform::DecodePicture(
                std::string_view(v2.bin).substr(view["byteOffset"].get<std::size_t>(),
                                                view["byteLength"].get<std::size_t>()),
                decoded));
            EXPECT_EQ(decoded.pixels, bricks.pixels);
            // The factor multiplies the texture, so white leaves the picture's colours as they are
            // and only alpha carries information.
            EXPECT_EQ(pbr["baseColorFactor"], nlohmann::ordered_json::array({1.0, 1.0, 1.0, alpha}));
        } else {
            sawUntextured = true;
            EXPECT_FALSE(pbr.contains("baseColorTexture"));
            // Read back as a version 2 reader does (linear to sRGB), the factor is the diffuse colour.
            for (int k = 0; k < 3; ++k) {
                // For a diffuse value of 0.5 the stored factor is about 0.214, and the formula
                // below turns that back into 0.5. Alpha is not converted, which is why it was
                // compared directly above.
                const double linear = pbr["baseColorFactor"][k].get<double>();
                const double srgb =
                    linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
                EXPECT_NEAR(srgb, diffuse[k].get<double>(), 1e-6) << k;
            }
        }
    }
    EXPECT_TRUE(sawTexture && sawUntextured && sawTranslucent);
    // Texture coordinates only where a texture needs them.
    for (const auto& p : doc["meshes"][0]["primitives"])
        EXPECT_EQ(p["attributes"].contains("TEXCOORD_0"),
                  doc["materials"][p["material"].get<std::size_t>()]["pbrMetallicRoughness"].contains(
                      "baseColorTexture"));
}

} // namespace
