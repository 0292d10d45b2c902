// What the drawing may assume of a model's parts and levels: which triangles are closed and wound
// outwards (their back faces are skipped), and levels down to a few triangles over vertices of their own.
#include "sandbox/render/DrawModel.h"
#include "import/ConvertModToGlb.h"
#include "sandbox/scene/GlbDocument.h"
#include "sandbox/scene/GlbModel.h"
#include "sandbox/scene/GlbWriter.h"
#include "tests/support/GlbFixture.h"
#include "tests/support/GltfTestSupport.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/ModFileWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TexturedGrids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

namespace {

Sandbox::GlbMesh Box() {
    return Sandbox::MakeBoxMesh({-1, -1, 0}, {1, 1, 2});
}

// The same triangles, each with three vertices of its own, as a seam of texture coordinates leaves them.
Sandbox::GlbMesh Unshared(const Sandbox::GlbMesh& mesh) {
    Sandbox::GlbMesh out;
    for (const auto& t : mesh.triangles) {
        const auto base = static_cast<std::uint32_t>(out.vertices.size());
        for (std::uint32_t v : t)
            out.vertices.push_back(mesh.vertices[v]);
        out.triangles.push_back({base, base + 1, base + 2});
    }
    return out;
}

Sandbox::GlbMesh Joined(Sandbox::GlbMesh a, const Sandbox::GlbMesh& b) {
    const auto base = static_cast<std::uint32_t>(a.vertices.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    for (const auto& t : b.triangles)
        a.triangles.push_back({base + t[0], base + t[1], base + t[2]});
    return a;
}

TEST(DrawModelTest, OnlyClosedOutwardWoundTrianglesCountAsClosed) {
    Sandbox::GlbMesh open = Box(), inwards = Box(), sliver = Box(), flap = Box();
    open.triangles.pop_back();
    for (auto& t : inwards.triangles)
        std::swap(t[1], t[2]);
    sliver.triangles.push_back({0, 1, 0}); // no area: no edge of the surface
    flap.vertices.emplace_back(0, -3, 0);  // a fin on an edge: three faces meet there
    flap.triangles.push_back({0, 1, 8});
    struct Case {
        const char* what;
        Sandbox::GlbMesh mesh;
        bool closed;
    };
    const std::vector<Case> cases = {
        {"a box", Box(), true},
        {"a box whose corners are split by seams", Unshared(Box()), true},
        {"two boxes apart", Joined(Box(), Sandbox::MakeBoxMesh({3, 3, 0}, {4, 4, 1})), true},
        {"a box with a triangle without area", sliver, true},
        {"a box with a face half gone", open, false},
        {"a box wound inwards", inwards, false},
        {"a box with a fin", flap, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes, error;
        ASSERT_TRUE(Sandbox::BuildGlb(c.mesh, bytes, &error)) << error;
        Sandbox::DrawModel model;
        ASSERT_TRUE(Sandbox::ReadDrawModel(bytes, model, &error)) << error;
        ASSERT_EQ(model.parts.size(), 1u);
        EXPECT_EQ(model.parts[0].closed, c.closed);
    }
}

TEST(DrawModelTest, LevelsGoDownToAFewTrianglesEachOverVerticesOfItsOwn) {
    // A geodesic-like ball: an octahedron split four ways five times and pushed out to the sphere,
    // closed and wound outwards, 8,192 triangles.
    Sandbox::GlbMesh ball;
    ball.vertices = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    ball.triangles = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (int split = 0; split < 5; ++split) {
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> middles;
        auto middle = [&](std::uint32_t a, std::uint32_t b) {
            auto [it, added] = middles.try_emplace({std::min(a, b), std::max(a, b)}, 0);
            if (added) {
                it->second = static_cast<std::uint32_t>(ball.vertices.size());
                ball.vertices.push_back((ball.vertices[a] + ball.vertices[b]).normalized());
            }
            return it->second;
        };
        std::vector<std::array<std::uint32_t, 3>> finer;
        for (const auto& t : ball.triangles) {
            const std::uint32_t ab = middle(t[0], t[1]), bc = middle(t[1], t[2]), ca = middle(t[2], t[0]);
            finer.insert(finer.end(), {{t[0], ab, ca}, {ab, t[1], bc}, {ca, bc, t[2]}, {ab, bc, ca}});
        }
        ball.triangles = std::move(finer);
    }
    std::string bytes, error;
    ASSERT_TRUE(Sandbox::BuildGlb(ball, bytes, &error)) << error;
    Sandbox::DrawModel model;
    ASSERT_TRUE(Sandbox::ReadDrawModel(bytes, model, &error)) << error;
    ASSERT_TRUE(model.parts[0].closed);
    ASSERT_GE(model.levels.size(), 3u);
    EXPECT_LE(model.levels.back().ranges[0].indexCount / 3, 4 * Sandbox::kMinLevelTriangles)
        << "small levels are kept, for instances seen a few pixels wide";
    std::set<std::uint32_t> seen(model.indices.begin(),
                                 model.indices.begin() +
                                     static_cast<std::ptrdiff_t>(model.parts[0].indexCount));
    for (std::size_t k = 0; k < model.levels.size(); ++k) {
        SCOPED_TRACE(k + 1);
        const Sandbox::DrawRange& range = model.levels[k].ranges[0];
        const auto first = model.indices.begin() + static_cast<std::ptrdiff_t>(range.firstIndex);
        const std::set<std::uint32_t> used(first, first + static_cast<std::ptrdiff_t>(range.indexCount));
        ASSERT_FALSE(used.empty());
        // Its vertices lie back to back, and no other level's among them: drawing it reads only them.
        EXPECT_EQ(*used.rbegin() - *used.begin() + 1, used.size());
        for (std::uint32_t v : used)
            EXPECT_EQ(seen.count(v), 0u);
        seen.insert(used.begin(), used.end());
    }
}

// Both readers share one checked document, so what one refuses the other refuses too, in either
// version; before, the renderer formed a pointer from an unchecked offset and kept a translation that
// a double holds but a float does not.
TEST(DrawModelTest, BothReadersRefuseWhatTheDocumentRefuses) {
    struct Case {
        const char* name;
        std::function<void(GlbFixture::Doc&)> vary;
        const char* reason; // of the scene's reader
    };
    const Case cases[] = {
        {"no indices at offset 2^64 - 1",
         [](GlbFixture::Doc& d) {
             d.Accessor(1)["count"] = 0;
             d.Accessor(1)["byteOffset"] = ~0ull;
         },
         "too large"},
        {"no indices past their view",
         [](GlbFixture::Doc& d) {
             d.Accessor(1)["count"] = 0;
             d.Accessor(1)["byteOffset"] = 7;
         },
         "run past"},
        {"a translation a float does not hold",
         [](GlbFixture::Doc& d) {
             d.Node(0).erase("matrix");
             d.Node(0)["translation"] = {1e39, 0, 0};
         },
         "not a finite number"},
        {"an index equal to the vertex count",
         [](GlbFixture::Doc& d) { d.body.replace(40, 2, GlbFixture::Raw<std::uint16_t>({3})); },
         "index 3 is out of range"},
    };
    for (int version : {1, 2})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", version " << version);
            GlbFixture::Doc doc = GlbFixture::Triangle(version);
            c.vary(doc);
            std::string error;
            Sandbox::DrawModel model;
            EXPECT_FALSE(Sandbox::ReadDrawModel(doc.File(), model, &error));
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(model.indices.empty());
            Sandbox::GlbModel picked;
            EXPECT_FALSE(Sandbox::ReadGlb(doc.File(), picked, &error));
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    // The last index in range draws.
    GlbFixture::Doc doc = GlbFixture::Triangle(2);
    doc.body.replace(40, 2, GlbFixture::Raw<std::uint16_t>({2}));
    doc.Node(0)["translation"] = {3e38, 0, 0};
    doc.Node(0).erase("matrix");
    Sandbox::DrawModel model;
    std::string error;
    ASSERT_TRUE(Sandbox::ReadDrawModel(doc.File(), model, &error)) << error;
    EXPECT_EQ(model.indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

// Version 2's base colour factor (linear) and base colour texture are the colour (sRGB) and picture a
// part is drawn with, the picture embedded through a buffer view; texture coordinates are kept as they
// are.
TEST(DrawModelTest, Version2BaseColourAndTextureAreWhatAPartIsDrawnWith) {
    GlbFixture::Doc doc = GlbFixture::Triangle(2);
    const std::string uv = GlbFixture::Raw<float>({0, 0, 1, -1, 0.25f, 2});
    const std::string png = GltfTest::Encoded(GltfTest::Picture(4, 2), Platform::PictureFormat::Png);
    const std::size_t uvAt = doc.body.size() + 2; // behind the indices, on a four-byte boundary
    doc.body += std::string(2, '\0') + uv + png;
    doc.json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", uvAt}, {"byteLength", uv.size()}});
    doc.json["bufferViews"].push_back(
        {{"buffer", 0}, {"byteOffset", uvAt + uv.size()}, {"byteLength", png.size()}});
    doc.Buffer()["byteLength"] = doc.body.size();
    doc.json["accessors"].push_back(
        {{"bufferView", 2}, {"componentType", 5126}, {"count", 3}, {"type", "VEC2"}});
    doc.Primitive()["attributes"]["TEXCOORD_0"] = 2;
    doc.Primitive()["material"] = 0;
    doc.json["materials"] = GlbFixture::Json::parse(
        R"([{"pbrMetallicRoughness": {"baseColorFactor": [0.21404114, 1, 0.0025, 0.5], "baseColorTexture": {"index": 0}}}])");
    doc.json["textures"] = GlbFixture::Json::parse(R"([{"source": 0}])");
    doc.json["images"] = GlbFixture::Json::parse(R"([{"bufferView": 3, "mimeType": "image/png"}])");

    Sandbox::DrawModel model;
    std::string error;
    ASSERT_TRUE(Sandbox::ReadDrawModel(doc.File(), model, &error)) << error;
    ASSERT_EQ(model.parts.size(), 1u);
    // The factor is linear, the drawing sRGB: linear 0.214 is sRGB 0.5; the curve is straight near 0.
    const std::array<float, 4> srgb{0.5f, 1.0f, 0.0025f * 12.92f, 0.5f};
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(model.parts[0].diffuse[c], srgb[c], 1e-5f) << c;
    ASSERT_EQ(model.parts[0].image, 0);
    ASSERT_EQ(model.images.size(), 1u);
    EXPECT_EQ(model.images[0].width, 4);
    EXPECT_EQ(model.images[0].pixels, GltfTest::Picture(4, 2).pixels);
    const float expected[3][2] = {{0, 0}, {1, -1}, {0.25f, 2}};
    ASSERT_EQ(model.vertices.size(), 3u);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(model.vertices[v].texcoord[0], expected[v][0]) << v;
        EXPECT_EQ(model.vertices[v].texcoord[1], expected[v][1]) << v;
    }

    // Coordinates that cannot be used leave the part its colour alone.
    doc.json["accessors"][2]["count"] = 2;
    ASSERT_TRUE(Sandbox::ReadDrawModel(doc.File(), model, &error)) << error;
    EXPECT_EQ(model.parts[0].image, -1);
    EXPECT_NEAR(model.parts[0].diffuse[0], 0.5f, 1e-5f);
}

// The budget counts only the copies of meshes that nodes share: each reader's own cost per vertex and
// triangle for every use after a mesh's first. The limit is the environment variable's when it is set.
TEST(DrawModelTest, OnlyCopiesOfSharedMeshesCountAgainstTheBudget) {
    struct Case {
        int uses, vertices;
        bool picked, drawn; // within 1 MB for the scene's reader, for the renderer
    };
    // One copy of 60,000 vertices: 60,000 * 28 + 20,000 * 120 bytes (4 MB) for picking, 60,000 * 20 +
    // 20,000 * 12 bytes (1.4 MB) for drawing; 30,000 vertices: 2 MB and 0.7 MB.
    const Case cases[] = {
        {1, 60000, true, true},   // drawn once: what the file holds, however large
        {2, 60000, false, false}, // one copy over the limit for both
        {2, 30000, false, true},  // one copy within the renderer's limit only
        {2, 6000, true, true},    // one copy within both
    };
    ::setenv(Sandbox::kGlbBudgetVariable, "1", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uses << " uses of " << c.vertices << " vertices");
        const std::string glb = HostileInputs::SharedMeshGlb(c.uses, c.vertices);
        Sandbox::GlbModel picked;
        Sandbox::DrawModel drawn;
        std::string pickError, drawError;
        EXPECT_EQ(Sandbox::ReadGlb(glb, picked, &pickError), c.picked) << pickError;
        EXPECT_EQ(Sandbox::ReadDrawModelGeometry(glb, drawn, &drawError), c.drawn) << drawError;
        for (const std::string& error : {pickError, drawError}) {
            if (!error.empty()) {
                EXPECT_EQ(error, "the model needs more than 1 MB once its shared meshes are expanded "
                                 "(KVTESSA_MAX_MODEL_MB raises the limit)");
            }
        }
        if (c.drawn) {
            EXPECT_EQ(drawn.indices.size(), static_cast<std::size_t>(c.uses * c.vertices));
        }
    }
    ::setenv(Sandbox::kGlbBudgetVariable, "lots", 1);
    Sandbox::GlbModel model;
    std::string error;
    EXPECT_FALSE(Sandbox::ReadGlb(HostileInputs::SharedMeshGlb(1, 3), model, &error));
    EXPECT_EQ(error, "KVTESSA_MAX_MODEL_MB=lots is not a number of megabytes from 1 to 1048576");
    ::unsetenv(Sandbox::kGlbBudgetVariable);
    std::uint64_t bytes = 0;
    ASSERT_TRUE(Sandbox::GlbSharedBudget(bytes));
    EXPECT_EQ(bytes, Sandbox::kMaxGlbModelBytes);
}

// Textured grids of format A 103 and format B 102 written from the same coordinates are drawn with the
// same texture coordinate at every position once converted, so that their pictures are not mirrored.
TEST(DrawModelTest, TexturedGridsOfBothFormatsDrawTheSameTextureCoordinates) {
    TestSupport::TempFolder temp{"kv-drawmodel"};
    Platform::Image texture = GltfTest::Picture(8, 8);
    ASSERT_TRUE(Platform::SavePicture(texture, Platform::PictureFormat::Png, temp / "bricks.png"));
    ModFixture::GridOptions grid;
    grid.triangles = 32;
    grid.textured = true;
    grid.textureNames = {"bricks.png"};
    struct Drawn {
        const char* file;
        std::string bytes;
        std::map<std::array<float, 3>, std::array<float, 2>> texcoords; // by position
    };
    Drawn drawn[] = {{"grid_a103", ModFixture::WriteFormatA(TexturedGrids::GridFormatA103(grid)), {}},
                     {"grid_b102", ModFixture::WriteFormatB(TexturedGrids::GridFormatB(grid)), {}}};
    for (Drawn& d : drawn) {
        SCOPED_TRACE(d.file);
        const std::string mod = temp / (std::string(d.file) + ".mod"),
                          glb = temp / (std::string(d.file) + ".glb");
        std::string error;
        ASSERT_TRUE(ModFixture::SaveFile(mod, d.bytes));
        ASSERT_TRUE(ConvertModToGlb(mod, glb, &error)) << error;
        Sandbox::DrawModel model;
        ASSERT_TRUE(Sandbox::ReadDrawModelFile(glb, model, &error)) << error;
        ASSERT_FALSE(model.parts.empty());
        EXPECT_GE(model.parts[0].image, 0);
        for (const Sandbox::DrawVertex& v : model.vertices)
            d.texcoords[{v.position[0], v.position[1], v.position[2]}] = {v.texcoord[0], v.texcoord[1]};
    }
    ASSERT_EQ(drawn[0].texcoords.size(), drawn[1].texcoords.size());
    for (const auto& [position, uv] : drawn[0].texcoords) {
        const auto other = drawn[1].texcoords.find(position);
        ASSERT_NE(other, drawn[1].texcoords.end());
        EXPECT_NEAR(uv[0], other->second[0], 1e-6f);
        EXPECT_NEAR(uv[1], other->second[1], 1e-6f) << position[0] << " " << position[1];
    }
}

} // namespace
