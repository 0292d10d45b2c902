// Reading glb files: the module's layout byte for byte, the variants glTF allows, and malformed files
// that must fail with a reason.
#include "sandbox/scene/GlbDocument.h"
#include "sandbox/scene/GlbModel.h"
#include "sandbox/scene/GlbWriter.h"
#include "tests/support/GlbFixture.h"
#include "tests/support/HostileInputs.h"

#include "platform/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using Json = nlohmann::ordered_json;
using Sandbox::GlbModel;
using Sandbox::ReadGlb;

// 20-byte header with the lengths of the parts, the JSON without padding, then the body.
using HostileInputs::LayGlb;

using GlbFixture::Doc;
using GlbFixture::kPositions;
using GlbFixture::Raw;

// The same triangle as a y-up glTF file holds it without any node matrix: (x, y, z) -> (x, z, -y).
const std::string kYUpPositions = Raw<float>({1, 3, -2, 4, 3, -2, 1, 8, -6});

// Compares with a relative tolerance, so an expected corner at the origin has to match exactly.
// The check for an empty box comes first because an empty box has no meaningful corners; its
// failure leaves this helper but not the calling test.
void ExpectBox(const GlbModel& model, Eigen::Vector3d min, Eigen::Vector3d max) {
    ASSERT_FALSE(model.bounds.isEmpty());
    EXPECT_TRUE(model.bounds.min().isApprox(min, 1e-6)) << model.bounds.min().transpose();
    EXPECT_TRUE(model.bounds.max().isApprox(max, 1e-6)) << model.bounds.max().transpose();
}

TEST(GlbReader, ReadsTheWritersLayoutByteForByte) {
    const std::string json =
        R"({"accessors":{"accessor_0":{"bufferView":"bv_0","byteOffset":0,"componentType":5126,"count":3,)"
        R"("type":"VEC3","min":[1,3,-6],"max":[4,8,-2]},"accessor_1":{"bufferView":"bv_1","byteOffset":0,)"
        R"("componentType":5123,"count":3,"type":"SCALAR"}},"bufferViews":{"bv_0":{"buffer":"binary_glTF",)"
        R"("byteOffset":0,"byteLength":36,"target":34962},"bv_1":{"buffer":"binary_glTF","byteOffset":36,)"
        R"("byteLength":6,"target":34963}},"buffers":{"binary_glTF":{"byteLength":42}},"meshes":{"mesh_0":)"
        R"({"primitives":[{"attributes":{"POSITION":"accessor_0"},"indices":"accessor_1","material":"m",)"
        R"("mode":4}]}},"scene":"defaultScene","scenes":{"defaultScene":{"nodes":["node_0"]}},"nodes":)"
        R"({"node_0":{"meshes":["mesh_0"],"matrix":[1,0,0,0,0,0,-1,0,0,1,0,0,0,0,0,1]}}})";
    // The body starts right behind the JSON, on an odd offset: nothing may assume alignment.
    ASSERT_NE((20 + json.size()) % 4, 0u);
    // Three positions of 12 bytes and three 16-bit indices make 36 + 6 = 42 bytes, the lengths and
    // offsets that the JSON above declares.
    const std::string file = LayGlb(json, kPositions + Raw<std::uint16_t>({0, 1, 2}));

    GlbModel model;
    std::string error;
    ASSERT_TRUE(ReadGlb(file, model, &error)) << error;
    ASSERT_EQ(model.triangles.size(), 1u);
    ASSERT_EQ(model.vertices.size(), 3u);
    // Under node_0's turn the z-up data comes back unchanged, and keeps its extent.
    const Eigen::Vector3f expected[3] = {{1, 2, 3}, {4, 2, 3}, {1, 6, 8}};
    // Goes through the triangle's indices, so the order of vertices in the model is free while the
    // order of the triangle's corners is fixed.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(model.vertices[model.triangles[0][i]].isApprox(expected[i])) << i;
    ExpectBox(model, {1, 2, 3}, {4, 6, 8});
}

// A triangle document in the writer's shape, to be varied by the cases below.
Doc TriangleDoc() {
    return GlbFixture::Triangle(1);
}

// Lets the version 1 cases change the indices in one call. The count is that of the indices and
// not of triangles: a strip of two triangles passes 4.
void SetIndices(Doc& doc, const std::string& bytes, int componentType, int count) {
    doc.SetIndices(bytes, componentType, count);
}

// Returns a reference into the document, so that erasing or assigning through it changes what
// File() lays out.
Json& Primitive(Doc& doc) {
    return doc.Primitive();
}

// A variant of the triangle document and the triangles and box it must read as.
struct VariantCase {
    const char* name;
    // Edits a fresh triangle document in place before it is laid out as a file.
    std::function<void(Doc&)> vary;
    // Zero means that the file must read without error and leave an empty box; min and max are
    // then not looked at.
    std::size_t triangles;
    Eigen::Vector3d min, max;
};

// Runs each case on its own document of the given glTF version; the array length is deduced from
// the table. A read that fails ends the whole run through ASSERT_TRUE, so later cases of the table
// are not tried, while a wrong count or box lets the next case go on.
template <std::size_t N> void ExpectVariantsRead(int version, const VariantCase (&cases)[N]) {
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc = GlbFixture::Triangle(version);
        c.vary(doc);
        GlbModel model;
        std::string error;
        ASSERT_TRUE(ReadGlb(doc.File(), model, &error)) << error;
        EXPECT_EQ(model.triangles.size(), c.triangles);
        if (c.triangles > 0)
            ExpectBox(model, c.min, c.max);
        else
            EXPECT_TRUE(model.bounds.isEmpty());
    }
}

// A malformed variant: on the document before it is laid out, then on the laid-out file, and part of
// the error text it must fail with.
struct MalformedCase {
    const char* name;
    std::function<void(Doc&)> vary;
    // Runs after vary, on the finished bytes, for damage that a document cannot express, such as a
    // wrong length in the header.
    std::function<void(std::string&)> bytes;
    // Any part of the error text will do; it ties the case to the check that should refuse it, so
    // that a failure for another reason does not pass.
    const char* reason;
};

// Calls both hooks of each case without a test, so a case that needs only one must pass a lambda
// that does nothing for the other: calling an empty std::function throws. All checks are EXPECT,
// so one wrong case does not hide the others.
template <std::size_t N> void ExpectMalformedRefused(int version, const MalformedCase (&cases)[N]) {
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc = GlbFixture::Triangle(version);
        c.vary(doc);
        std::string file = doc.File();
        c.bytes(file);
        GlbModel model;
        model.triangles.push_back({0, 1, 2}); // a failed read must not leave stale content behind
        std::string error;
        EXPECT_FALSE(ReadGlb(file, model, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(model.triangles.empty());
    }
}

TEST(GlbReader, ReadsTheVariantsGltfAllows) {
    using Case = VariantCase;
    // The box around the fixture's corners (1,2,3), (4,2,3) and (1,6,8). Most variants store the
    // same triangle differently and must give this same box.
    const Eigen::Vector3d lo(1, 2, 3), hi(4, 6, 8);
    const Case cases[] = {
        {"16-bit indices", [](Doc&) {}, 1, lo, hi},
        {"8-bit indices",
         [](Doc& d) {
             // 5121 is glTF's code for unsigned bytes, 5123 for unsigned 16-bit and 5125 for
             // unsigned 32-bit integers. The code must match the type given to Raw, or the bytes
             // are read at the wrong width.
             SetIndices(d, Raw<std::uint8_t>({0, 1, 2}), 5121, 3);
         },
         1, lo, hi},
        {"32-bit indices",
         [](Doc& d) {
             SetIndices(d, Raw<std::uint32_t>({0, 1, 2}), 5125, 3);
         },
         1, lo, hi},
        {"no indices", [](Doc& d) { Primitive(d).erase("indices"); }, 1, lo, hi},
        {"mode left out means triangles", [](Doc& d) { Primitive(d).erase("mode"); }, 1, lo, hi},
        {"strip: (0 1 2) (1 2 0)",
         [](Doc& d) {
             SetIndices(d, Raw<std::uint16_t>({0, 1, 2, 0}), 5123, 4);
             // Mode 5 is a triangle strip: after the first two indices each further one adds a
             // triangle, so four indices give two. Read as plain triangles, four would be refused.
             Primitive(d)["mode"] = 5;
         },
         2, lo, hi},
        {"fan: (0 1 2) (0 2 1)",
         [](Doc& d) {
             SetIndices(d, Raw<std::uint16_t>({0, 1, 2, 1}), 5123, 4);
             // Mode 6 is a triangle fan, in which all triangles share the first index.
             Primitive(d)["mode"] = 6;
         },
         2, lo, hi},
        {"strip triangles without area are dropped",
         [](Doc& d) {
             SetIndices(d, Raw<std::uint16_t>({0, 1, 2, 2, 1}), 5123, 5);
             Primitive(d)["mode"] = 5;
         },
         1, lo, hi}, // (0 1 2) kept; (1 2 2) and (2 2 1) dropped
        {"interleaved positions",
         [](Doc& d) {
             // Each position followed by 4 bytes of something else; the last element needs no padding.
             std::string bytes;
             // Every position but the last is followed by four filler bytes, giving 16 + 16 + 12 =
             // 44. A reader that demands a full stride for the last element would ask for 48 and
             // wrongly refuse the view.
             for (int i = 0; i < 3; ++i)
                 bytes += kPositions.substr(12 * i, 12) + (i < 2 ? std::string(4, '\x7f') : "");
             d.body = bytes + Raw<std::uint16_t>({0, 1, 2});
             d.json["bufferViews"]["bv_0"]["byteLength"] = bytes.size();
             // The indices now begin behind the 44 bytes of interleaved positions; the old offset
             // of 36 would point into the last position.
             d.json["bufferViews"]["bv_1"]["byteOffset"] = bytes.size();
             d.json["buffers"]["binary_glTF"]["byteLength"] = d.body.size();
             // 12 bytes of position and 4 of filler. Version 1 keeps the stride on the accessor,
             // version 2 on the buffer view.
             d.json["accessors"]["accessor_0"]["byteStride"] = 16;
         },
         1, lo, hi},
        {"accessor offset inside its view",
         [](Doc& d) {
             // Three extra bytes in front put the floats on an odd offset within the body. The
             // view grows from 36 to 39 bytes, the indices move to 39, and the accessor skips the
             // three bytes.
             d.body = std::string(3, '\0') + d.body;
             d.json["bufferViews"]["bv_0"]["byteLength"] = 39;
             d.json["bufferViews"]["bv_1"]["byteOffset"] = 39;
             d.json["buffers"]["binary_glTF"]["byteLength"] = d.body.size();
             d.json["accessors"]["accessor_0"]["byteOffset"] = 3;
         },
         1, lo, hi},
        {"y-up data without a node matrix is turned to z-up",
         [](Doc& d) {
             // Same length as the bytes it replaces, so no view or offset has to change. Without
             // the matrix the reader's own turn must bring (1, 3, -2) back to (1, 2, 3).
             d.body.replace(0, 36, kYUpPositions);
             d.json["nodes"]["node_0"].erase("matrix");
         },
         1, lo, hi},
        {"child node: translation after scale",
         [](Doc& d) {
             // The mesh moves to the child, so that the result shows the child's transform; the
             // parent draws nothing itself but keeps its matrix, which still applies to the child.
             d.json["nodes"]["node_0"]["meshes"] = Json::array();
             d.json["nodes"]["node_0"]["children"] = {"node_1"};
             // Scale applies first: (1,2,3) doubled is (2,4,6), and moved by (10,20,0) it is
             // (12,24,6). In the other order the corner would land at (22,44,6).
             d.json["nodes"]["node_1"] = {
                 {"meshes", {"mesh_0"}}, {"translation", {10, 20, 0}}, {"scale", {2, 2, 2}}};
         },
         1, Eigen::Vector3d(12, 24, 6), Eigen::Vector3d(18, 32, 16)},
        {"child node: quarter turn about z",
         [](Doc& d) {
             d.json["nodes"]["node_0"]["meshes"] = Json::array();
             d.json["nodes"]["node_0"]["children"] = {"node_1"};
             // A quaternion in glTF is stored as x, y, z, w; (0, 0, s, s) with s the root of one
             // half is a turn by 90 degrees. It takes (x, y) to (-y, x), so the corner (1,6,8)
             // goes to (-6,1,8).
             const double s = std::sqrt(0.5);
             d.json["nodes"]["node_1"] = {{"meshes", {"mesh_0"}}, {"rotation", {0, 0, s, s}}};
         },
         1, Eigen::Vector3d(-6, 1, 3), Eigen::Vector3d(-2, 4, 8)},
        {"no scene: root nodes are drawn",
         [](Doc& d) {
             // Both members go, leaving no scene to start from; the walk must then begin at the
             // nodes that are nobody's child, here node_0.
             d.json.erase("scene");
             d.json.erase("scenes");
         },
         1, lo, hi},
        {"mesh used twice",
         [](Doc& d) {
             // One node lists the mesh twice. It is drawn twice, so the triangles double while the
             // box stays the same.
             d.json["nodes"]["node_0"]["meshes"] = {"mesh_0", "mesh_0"};
         },
         2, lo, hi},
        {"lines have no surface", [](Doc& d) { Primitive(d)["mode"] = 1; }, 0, {}, {}},
        {"no meshes at all",
         [](Doc& d) {
             // A file without any surface is still valid: it reads as an empty model and not as an
             // error.
             d.json["meshes"] = Json::object();
             d.json["nodes"]["node_0"]["meshes"] = Json::array();
         },
         0,
         {},
         {}},
    };
    ExpectVariantsRead(1, cases);
}

TEST(GlbReader, RejectsMalformedFilesWithAReason) {
    using Case = MalformedCase;
    // Stand in for the hook a case does not need, since the runner calls both.
    auto none = [](Doc&) {};
    auto keep = [](std::string&) {};
    // Gives a hook that overwrites four bytes of the file. Offset 4 holds the version, 8 the total
    // length, 12 the length of the JSON and 16 its format. The inner lambda copies its captures
    // because it runs after this call has returned, and memcpy writes at any alignment.
    auto setU32 = [](std::size_t offset, std::uint32_t value) {
        return [=](std::string& f) { std::memcpy(f.data() + offset, &value, 4); };
    };
    // A value of zero or more is the new length of the file; a negative one counts from the end,
    // so cut(-1) drops the last byte.
    auto cut = [](long n) { return [=](std::string& f) { f.resize(n >= 0 ? n : f.size() + n); }; };
    const Case cases[] = {
        {"empty file", none, cut(0), "too short"},
        {"header cut short", none, cut(19), "too short"},
        {"header only", none, cut(20), "truncated"},
        {"JSON cut short", none, cut(40), "truncated"},
        {"last body byte missing", none, cut(-1), "truncated"},
        {"bad magic", none,
         [](std::string& f) {
             // Leaves the magic "glTF" different only in the case of its last letter, so a
             // comparison that ignores case would let it through.
             f[0] = 'g';
             f[3] = 'f';
         },
         "magic"},
        {"version 3", none, setU32(4, 3), "version 3"},
        {"header length below the header", none, setU32(8, 12), "smaller than the header"},
        {"content longer than the file", none, setU32(12, 100000), "runs past the end"},
        {"content that fits the length but not behind the header", none,
         [](std::string& f) {
             // The length is ten less than the file's size, so compared with the size alone it
             // looks fine. The JSON starts at byte 20, however, and would end ten bytes past the
             // file.
             const auto length = static_cast<std::uint32_t>(f.size() - 10);
             std::memcpy(f.data() + 12, &length, 4);
         },
         "runs past the end"},
        {"JSON nested 100000 deep", none, [](std::string& f) { f = HostileInputs::DeepJsonGlb(100000); },
         "nested deeper than 64 levels"},
        {"content format not JSON", none, setU32(16, 1), "not JSON"},
        {"JSON broken", none, [](std::string& f) { f[20] = '['; }, "not valid JSON"},
        {"JSON not an object",
         [](Doc& d) {
             // Valid JSON of the wrong kind: it passes the parser and must be stopped before
             // members are looked up in it.
             d.json = Json::array({1, 2});
         },
         keep, "not an object"},
        {"buffer longer than the body", [](Doc& d) { d.json["buffers"]["binary_glTF"]["byteLength"] = 43; },
         keep, "body holds 42"},
        {"view past the body", [](Doc& d) { d.json["bufferViews"]["bv_1"]["byteLength"] = 8; }, keep,
         "runs past the body"},
        {"view offset past the body",
         [](Doc& d) { d.json["bufferViews"]["bv_1"]["byteOffset"] = 4294967290u; }, keep,
         "runs past the body"},
        {"view in another buffer", [](Doc& d) { d.json["bufferViews"]["bv_0"]["buffer"] = "external"; }, keep,
         "binary body"},
        {"buffer not declared", [](Doc& d) { d.json.erase("buffers"); }, keep, "not declared"},
        {"count past the view", [](Doc& d) { d.json["accessors"]["accessor_0"]["count"] = 4; }, keep,
         "run past buffer view"},
        {"hostile count", [](Doc& d) { d.json["accessors"]["accessor_0"]["count"] = 1ull << 52; }, keep,
         "run past buffer view"},
        {"hostile stride", [](Doc& d) { d.json["accessors"]["accessor_0"]["byteStride"] = 1ull << 50; }, keep,
         "run past buffer view"},
        {"stride below the element", [](Doc& d) { d.json["accessors"]["accessor_0"]["byteStride"] = 8; },
         keep, "stride"},
        {"accessor offset past the view", [](Doc& d) { d.json["accessors"]["accessor_1"]["byteOffset"] = 2; },
         keep, "run past buffer view"},
        {"negative count", [](Doc& d) { d.json["accessors"]["accessor_0"]["count"] = -3; }, keep,
         "not a valid count"},
        {"count as text", [](Doc& d) { d.json["accessors"]["accessor_0"]["count"] = "3"; }, keep,
         "not a number"},
        {"count missing", [](Doc& d) { d.json["accessors"]["accessor_0"].erase("count"); }, keep,
         "no \"count\""},
        {"index out of range", [](Doc& d) { d.body.replace(36, 2, Raw<std::uint16_t>({3})); }, keep,
         "out of range"},
        {"indices not whole triangles",
         [](Doc& d) {
             // Mode is still plain triangles, which need a multiple of three indices; the same
             // four indices are valid as a strip.
             SetIndices(d, Raw<std::uint16_t>({0, 1, 2, 0}), 5123, 4);
         },
         keep, "whole triangles"},
        {"float indices", [](Doc& d) { d.json["accessors"]["accessor_1"]["componentType"] = 5126; }, keep,
         "index component type"},
        {"positions as integers", [](Doc& d) { d.json["accessors"]["accessor_0"]["componentType"] = 5123; },
         keep, "32-bit floats"},
        {"positions as VEC2", [](Doc& d) { d.json["accessors"]["accessor_0"]["type"] = "VEC2"; }, keep,
         "type \"VEC3\""},
        {"no POSITION", [](Doc& d) { Primitive(d)["attributes"] = Json::object(); }, keep, "no POSITION"},
        {"missing accessor", [](Doc& d) { Primitive(d)["indices"] = "accessor_9"; }, keep, "does not exist"},
        {"missing buffer view", [](Doc& d) { d.json["accessors"]["accessor_0"]["bufferView"] = "bv_9"; },
         keep, "does not exist"},
        {"missing mesh", [](Doc& d) { d.json["nodes"]["node_0"]["meshes"] = {"mesh_9"}; }, keep,
         "does not exist"},
        {"missing node", [](Doc& d) { d.json["scenes"]["defaultScene"]["nodes"] = {"node_9"}; }, keep,
         "does not exist"},
        {"missing scene", [](Doc& d) { d.json["scene"] = "other"; }, keep, "does not exist"},
        {"unknown mode", [](Doc& d) { Primitive(d)["mode"] = 7; }, keep, "unknown primitive mode"},
        {"cyclic nodes", [](Doc& d) { d.json["nodes"]["node_0"]["children"] = {"node_0"}; }, keep, "cyclic"},
        {"matrix too short",
         [](Doc& d) {
             // The matrix is a list of numbers as it should be, but of 3 instead of 16; reading on
             // without a check would run past its end.
             d.json["nodes"]["node_0"]["matrix"] = {1, 0, 0};
         },
         keep, "16 numbers"},
        {"projective matrix", [](Doc& d) { d.json["nodes"]["node_0"]["matrix"][3] = 0.5; }, keep,
         "not affine"},
        {"zero rotation",
         [](Doc& d) {
             // Replaces the whole node, matrix included, so only the rotation is in question. A
             // quaternion of length zero cannot be normalised and describes no turn.
             d.json["nodes"]["node_0"] = {{"meshes", {"mesh_0"}}, {"rotation", {0, 0, 0, 0}}};
         },
         keep, "not a rotation"},
        {"position not finite",
         [](Doc& d) {
             // 1e38 still fits a 32-bit float, whose largest value is about 3.4e38. Scaled by 1e10
             // in the node matrix it becomes 1e48, which does not, so the check has to look at the
             // transformed position and not only at the stored one.
             d.body.replace(0, 4, Raw<float>({1e38f}));
             d.json["nodes"]["node_0"]["matrix"][0] = 1e10;
         },
         keep, "not a finite number"},
    };
    ExpectMalformedRefused(1, cases);
}

// The graph has no cycle and just 42 nodes, so neither the check for cycles nor a count of the
// nodes stops it. The walk has to limit its visits, or this test would not end in any useful time.
TEST(GlbReader, NodesSharingSubtreesCannotMultiplyWithoutBound) {
    // Each level uses the next one twice: 2^40 mesh uses from a few hundred bytes of JSON.
    Doc doc = TriangleDoc();
    Json& nodes = doc.json["nodes"];
    nodes["node_0"]["meshes"] = Json::array();
    // Naming the same child twice is what doubles the visits at each level.
    nodes["node_0"]["children"] = {"level_0", "level_0"};
    for (int i = 0; i < 40; ++i)
        nodes["level_" + std::to_string(i)] = {
            {"children", {"level_" + std::to_string(i + 1), "level_" + std::to_string(i + 1)}}};
    // Only the last level draws anything, so a limit on triangles alone would come into play too
    // late, after a very long way down.
    nodes["level_40"] = {{"meshes", {"mesh_0"}}};
    GlbModel model;
    std::string error;
    EXPECT_FALSE(ReadGlb(doc.File(), model, &error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

TEST(GlbReader, ReadsWhatTheHostWriterWritesAcrossPieces) {
    // More vertices than 16-bit indices address: the file holds several pieces, the model all of them.
    Sandbox::GlbMesh mesh;
    const int columns = 200, rows = 200; // 40,000 separate triangles, 120,000 vertices
    // Each cell adds one triangle with three vertices of its own. Nothing is shared, so the vertex
    // count grows to 120,000, well past the 65,536 that 16-bit indices can address.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Taken before the three vertices are added, so that it is the index of the first of
            // them.
            const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
            mesh.vertices.emplace_back(c, r, 0.f);
            mesh.vertices.emplace_back(c + 1.f, r, 0.f);
            mesh.vertices.emplace_back(c, r + 1.f, 0.5f);
            mesh.triangles.push_back({base, base + 1, base + 2});
        }
    std::string bytes, error;
    ASSERT_TRUE(Sandbox::BuildGlb(mesh, bytes, &error)) << error;
    // Looks into the written file directly: the length of the JSON stands at byte 12 and the JSON
    // itself starts at byte 20.
    std::uint32_t contentLength;
    std::memcpy(&contentLength, bytes.data() + 12, 4);
    const Json json = Json::parse(bytes.substr(20, contentLength));
    // Proves that the writer did split the mesh; without this the read below could pass on a file
    // of one piece and test nothing about joining them.
    EXPECT_GE(json["meshes"].size(), 2u);

    GlbModel model;
    ASSERT_TRUE(ReadGlb(bytes, model, &error)) << error;
    EXPECT_EQ(model.triangles.size(), mesh.triangles.size());
    // The last cell starts at 199 in both directions and reaches one further, hence 200. The third
    // corner of every triangle is raised to 0.5.
    ExpectBox(model, {0, 0, 0}, {columns, rows, 0.5});
}

// Every node that draws a mesh gets a copy of its triangles: a small file that reuses one mesh a
// thousand times is refused by the memory budget before anything is sized, and a few uses read.
TEST(GlbReader, SharedMeshesAreExpandedWithinTheBudget) {
    GlbModel model;
    std::string error;
    // The first number is how many nodes draw the mesh, the second the size of the mesh: 900 below
    // stands for 300 triangles. The file stays small, and only the product of the two is large.
    EXPECT_FALSE(ReadGlb(HostileInputs::SharedMeshGlb(1677, 8000), model, &error));
    // Compares the whole text, including the setting that raises the limit and the 256 MB
    // themselves, so the test needs that limit to be in force when it runs.
    EXPECT_EQ(error, "the model needs more than 256 MB once its shared meshes are expanded "
                     "(KVTESSA_MAX_MODEL_MB raises the limit)");
    EXPECT_TRUE(model.triangles.empty());

    // Reads into the same model after the refusal: an earlier failure must not affect a later
    // read.
    ASSERT_TRUE(ReadGlb(HostileInputs::SharedMeshGlb(3, 900), model, &error)) << error;
    EXPECT_EQ(model.triangles.size(), 3u * 300u);
}

// Version 2 names objects by index and keeps strides on views, the mesh of a node in "mesh" and the
// body in a BIN chunk; the same triangle comes out as from version 1.
TEST(GlbReader, ReadsVersion2AsItReadsVersion1) {
    using Case = VariantCase;
    const Eigen::Vector3d lo(1, 2, 3), hi(4, 6, 8);
    // Builds a hook that takes the mesh away from node 0 and hangs the given node below it. The
    // new node is appended and addressed as 1, which holds because the triangle document has a
    // single node. It is captured by value, as the hook runs long after this call.
    auto childNode = [](Json second) {
        return [second](Doc& d) {
            d.Node(0).erase("mesh");
            d.Node(0)["children"] = {1};
            d.json["nodes"].push_back(second);
        };
    };
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        {"16-bit indices", [](Doc&) {}, 1, lo, hi},
        {"32-bit indices",
         [](Doc& d) {
             d.SetIndices(Raw<std::uint32_t>({0, 1, 2}), 5125, 3);
         },
         1, lo, hi},
        {"8-bit indices",
         [](Doc& d) {
             d.SetIndices(Raw<std::uint8_t>({0, 1, 2}), 5121, 3);
         },
         1, lo, hi},
        {"no indices", [](Doc& d) { d.Primitive().erase("indices"); }, 1, lo, hi},
        {"mode left out means triangles", [](Doc& d) { d.Primitive().erase("mode"); }, 1, lo, hi},
        {"fan",
         [](Doc& d) {
             // The same four indices as in the version 1 fan: (0 1 2) and (0 2 1).
             d.SetIndices(Raw<std::uint16_t>({0, 1, 2, 1}), 5123, 4);
             d.Primitive()["mode"] = 6;
         },
         2, lo, hi},
        {"stride on the view",
         [](Doc& d) {
             // The same 44-byte layout as in version 1: 16 + 16 + 12, with no filler behind the
             // last position.
             std::string bytes;
             for (int i = 0; i < 3; ++i)
                 bytes += kPositions.substr(12 * i, 12) + (i < 2 ? std::string(4, '\x7f') : "");
             d.body = bytes + Raw<std::uint16_t>({0, 1, 2});
             d.View(0)["byteLength"] = bytes.size();
             // The stride belongs to the view here, so the accessor stays as it was.
             d.View(0)["byteStride"] = 16;
             d.View(1)["byteOffset"] = bytes.size();
             d.Buffer()["byteLength"] = d.body.size();
         },
         1, lo, hi},
        {"accessor offset inside its view",
         [](Doc& d) {
             // Four bytes in front, so the view grows from 36 to 40 and the indices start there.
             // Unlike the three bytes used for version 1 this keeps the floats on a multiple of
             // four, as version 2 asks.
             d.body = std::string(4, '\0') + d.body;
             d.View(0)["byteLength"] = 40;
             d.View(1)["byteOffset"] = 40;
             d.Buffer()["byteLength"] = d.body.size();
             d.Accessor(0)["byteOffset"] = 4;
         },
         1, lo, hi},
        {"y-up data without a node matrix is turned to z-up",
         [](Doc& d) {
             // Overwrites only the 36 bytes of positions; the indices behind them stay valid.
             d.body.replace(0, 36, kYUpPositions);
             d.Node(0).erase("matrix");
         },
         1, lo, hi},
        {"child node: translation after scale",
         childNode({{"mesh", 0}, {"translation", {10, 20, 0}}, {"scale", {2, 2, 2}}}), 1,
         Eigen::Vector3d(12, 24, 6), Eigen::Vector3d(18, 32, 16)},
        {"child node: quarter turn about z", childNode({{"mesh", 0}, {"rotation", {0, 0, s, s}}}), 1,
         Eigen::Vector3d(-6, 1, 3), Eigen::Vector3d(-2, 4, 8)},
        {"the default scene, not the first",
         [](Doc& d) {
             // The first scene is empty, so a reader that ignores "scene" and takes the first
             // would find no triangle.
             d.json["scenes"] = Json::parse(R"([{"nodes": []}, {"nodes": [0]}])");
             d.json["scene"] = 1;
         },
         1, lo, hi},
        {"no default scene: the first",
         [](Doc& d) {
             // Now the second scene is the empty one and nothing names a default, so the triangle
             // appears only if the first is taken.
             d.json["scenes"] = Json::parse(R"([{"nodes": [0]}, {"nodes": []}])");
             d.json.erase("scene");
         },
         1, lo, hi},
        {"no scene: root nodes are drawn",
         [](Doc& d) {
             d.json.erase("scene");
             d.json.erase("scenes");
         },
         1, lo, hi},
        {"mesh used by two nodes",
         [](Doc& d) {
             // A node has one mesh in version 2, so using a mesh twice takes a second node, here a
             // copy of the first with the same matrix.
             d.json["nodes"].push_back(d.Node(0));
             // The copy must be listed in the scene as well, since nodes outside it are not drawn.
             d.json["scenes"][0]["nodes"] = {0, 1};
         },
         2, lo, hi},
        {"points have no surface", [](Doc& d) { d.Primitive()["mode"] = 0; }, 0, {}, {}},
        {"no body, no meshes",
         [](Doc& d) {
             // Takes away the body and everything that refers to it, mesh included, but leaves the
             // node. A node that draws nothing must not make the read fail.
             d.body.clear();
             d.json.erase("buffers");
             d.json.erase("bufferViews");
             d.json.erase("accessors");
             d.json.erase("meshes");
             d.Node(0).erase("mesh");
         },
         0,
         {},
         {}},
    };
    ExpectVariantsRead(2, cases);
}

// Version 2 pads its chunks to multiples of four, so the 42 bytes of the triangle sit in a BIN
// chunk of 44. That is why the buffer that is too long declares 45 bytes here and 43 in version 1.
TEST(GlbReader, RejectsMalformedVersion2FilesWithAReason) {
    using Case = MalformedCase;
    auto none = [](Doc&) {};
    auto keep = [](std::string&) {};
    auto setU32 = [](std::size_t offset, std::uint32_t value) {
        return [=](std::string& f) { std::memcpy(f.data() + offset, &value, 4); };
    };
    const Case cases[] = {
        {"header cut short", none, [](std::string& f) { f.resize(11); }, "too short"},
        {"file shorter than its header says", none, [](std::string& f) { f.pop_back(); }, "truncated"},
        {"first chunk not JSON", none, setU32(16, 0x004E4942), "first chunk is not JSON"},
        {"JSON chunk past the end", none, setU32(12, 100000), "runs past the end"},
        {"a chunk header cut short", none,
         [](std::string& f) {
             // The JSON differs in length from one document to another, so the place of the second
             // chunk is worked out from the file itself.
             std::uint32_t json;
             std::memcpy(&json, f.data() + 12, 4);
             // 12 bytes of file header and 8 of chunk header precede the JSON, and the BIN chunk's
             // own header of 8 bytes follows it. Adding 4 cuts that header in half.
             const auto length = 20 + json + 4; // the BIN chunk's length, not its type
             f.resize(length);
             // The header's total length is changed to match. Otherwise the file would be refused
             // as truncated before its chunks are looked at.
             std::memcpy(f.data() + 8, &length, 4);
         },
         "chunk header"},
        {"buffer longer than the BIN chunk", [](Doc& d) { d.Buffer()["byteLength"] = 45; }, keep,
         "body holds 44"},
        {"buffer without a length", [](Doc& d) { d.Buffer().erase("byteLength"); }, keep,
         "no \"byteLength\""},
        {"buffer in another file", [](Doc& d) { d.Buffer()["uri"] = "other.bin"; }, keep, "not declared"},
        {"view in another buffer", [](Doc& d) { d.View(0)["buffer"] = 1; }, keep, "binary body"},
        {"view past the body", [](Doc& d) { d.View(1)["byteLength"] = 8; }, keep, "runs past the body"},
        {"stride below the element", [](Doc& d) { d.View(0)["byteStride"] = 8; }, keep, "stride"},
        {"hostile count", [](Doc& d) { d.Accessor(0)["count"] = 1ull << 52; }, keep,
         "run past buffer view 0"},
        {"sparse accessor",
         [](Doc& d) {
             // The view stays in place, so the accessor could be read as a plain one; doing that
             // would silently ignore the replaced values.
             d.Accessor(0)["sparse"] = {{"count", 1}};
         },
         keep, "sparse accessors are not supported"},
        {"accessor of zeros", [](Doc& d) { d.Accessor(0).erase("bufferView"); }, keep, "accessors of zeros"},
        {"index equal to the vertex count", [](Doc& d) { d.body.replace(36, 2, Raw<std::uint16_t>({3})); },
         keep, "index 3 is out of range (3 positions)"},
        {"accessor named by text", [](Doc& d) { d.Primitive()["indices"] = "1"; }, keep,
         "accessor \"1\" does not exist"},
        {"mesh past the list", [](Doc& d) { d.Node(0)["mesh"] = 1; }, keep, "mesh 1 does not exist"},
        {"child past the list", [](Doc& d) { d.Node(0)["children"] = {5}; }, keep, "node 5 does not exist"},
        {"scene past the list", [](Doc& d) { d.json["scene"] = 2; }, keep, "scene 2 does not exist"},
        {"cyclic nodes", [](Doc& d) { d.Node(0)["children"] = {0}; }, keep, "cyclic"},
        {"meshes a list where a list is not", [](Doc& d) { d.json["meshes"] = Json::object(); }, keep,
         "\"meshes\" is not a list"},
    };
    ExpectMalformedRefused(2, cases);
}

// A walk visits at most kMaxGlbNodeVisits nodes: a document with more nodes than that is refused before
// any is visited, and one with exactly that many is read.
TEST(GlbReader, ADocumentOfMoreNodesThanTheWalkVisitsIsRefusedAtOnce) {
    // The limit comes from the constant, but the message below spells out 100001 and 100000, so a
    // change of the constant needs a change of that text too.
    const int limit = static_cast<int>(Sandbox::kMaxGlbNodeVisits);
    GlbModel model;
    std::string error;
    EXPECT_FALSE(ReadGlb(HostileInputs::SharedMeshGlb(limit + 1, 3), model, &error));
    EXPECT_EQ(error, "the node hierarchy is too large (100001 nodes, at most 100000)");
    // Exactly at the limit the read must succeed. A mesh of size 3 is one triangle, so the model
    // has as many triangles as there are nodes.
    ASSERT_TRUE(ReadGlb(HostileInputs::SharedMeshGlb(limit, 3), model, &error)) << error;
    EXPECT_EQ(model.triangles.size(), static_cast<std::size_t>(limit));
}

// The document's parse keeps the top-level nodes apart from the rest; put back together, what it read
// is what the JSON library's own parser reads from the same text, repeated members and all.
TEST(GlbReader, TheParseOfTheContentReadsWhatTheJsonParserReads) {
    // The texts cover node lists of both versions, repeated ids, a repeated "nodes" member whose
    // kind changes, "nodes" below the top level, scalars up to the largest unsigned 64-bit number,
    // and texts that must be refused.
    const char* texts[] = {
        R"({"nodes":{"a":{"meshes":["m"]},"b":{"children":["a"],"matrix":[1,0,0,0]}},"scene":"s"})",
        R"({"nodes":{"a":{"x":1},"b":{},"a":{"x":2}}})",
        R"({"nodes":{"a":{}},"nodes":{"b":{"c":[1,{"d":[null]}]}}})",
        R"({"nodes":{"a":{}},"nodes":5})",
        R"({"nodes":5,"nodes":[{"mesh":0}]})",
        R"({"nodes":[{"mesh":0},{"children":[0]},[],7,"x"]})",
        R"({"a":{"nodes":{"x":1}},"scenes":{"s":{"nodes":["a"]}},"nodes":{}})",
        R"({"n":null,"t":true,"i":-5,"u":18446744073709551615,"f":1.5e3,"s":"\u00e9\n","l":[[],{}]})",
        R"({"nodes":{"k":[1,2]},"z":0,"nodes":{"j":{}},"y":[{"nodes":{}}]})",
        R"({"nodes":{"a":})",
        R"([{"nodes":{}}])",
        "5",
        "",
        R"({"nodes":{}} x)",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Platform::JsonDocument expected, json;
        std::vector<Sandbox::GlbDocument::NodeEntry> nodes;
        std::string error;
        // "5" and the list are valid JSON, but content must be an object, so for these too the
        // expected verdict is a refusal.
        const bool parsed = Platform::ParseJsonText(text, expected) && expected.is_object();
        ASSERT_EQ(Sandbox::ParseGlbContent(text, json, nodes, &error), parsed) << error;
        if (!parsed) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // Where "nodes" is an object or a list, json keeps it only as an empty shell, with the
        // entries in the separate list. Where it is missing or a scalar the list must be empty,
        // even if an earlier "nodes" held entries: {"a":{}} followed by 5 leaves just the 5.
        if (const auto it = json.find("nodes"); it != json.end() && it->is_structured())
            EXPECT_TRUE(it->empty());
        else
            EXPECT_TRUE(nodes.empty());
        // Equality with the library's result shows that nothing was lost in the split and that of
        // repeated members the same one was kept.
        EXPECT_EQ(Sandbox::JoinGlbContent(json, nodes), expected);
    }
    std::vector<Sandbox::GlbDocument::NodeEntry> nodes;
    Platform::JsonDocument json;
    std::string error;
    // 100 nested lists are valid JSON but lie beyond the depth limit, and the error must say so
    // and not call the text malformed.
    EXPECT_FALSE(
        Sandbox::ParseGlbContent(std::string(100, '[') + std::string(100, ']'), json, nodes, &error));
    EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
}

// Of a node id given twice the later node stands, once: the earlier one is neither drawn nor a root.
TEST(GlbReader, ARepeatedNodeIdKeepsTheLaterNode) {
    Doc doc = GlbFixture::Triangle(1);
    // The repeated id is put together as text, because a JSON object in memory holds a key just
    // once and could not express it.
    const std::string triangle = "\"node_0\":" + doc.json["nodes"]["node_0"].dump();
    const std::string bare = R"("node_0":{"meshes":[]})";
    // Runs once from the scene's node list and once without any scene, since the walk finds its
    // first nodes in a different way each time.
    for (const char* scene : {"scene", ""}) {
        Doc d = doc;
        if (!*scene) {
            d.json.erase("scene");
            d.json.erase("scenes");
        }
        d.json.erase("nodes");
        const std::string rest = d.json.dump();
        // Drops the closing brace of the remaining document, appends a "nodes" member made of the
        // given text and closes both objects. The comma is right because other members, such as
        // the meshes, are still there.
        auto withNodes = [&](const std::string& members) {
            return LayGlb(rest.substr(0, rest.size() - 1) + ",\"nodes\":{" + members + "}}", d.body);
        };
        SCOPED_TRACE(*scene ? "with a scene" : "every root");
        GlbModel model;
        std::string error;
        // The later node carries the mesh, so exactly one triangle is drawn; two nodes kept under
        // one id could draw it twice or not at all.
        ASSERT_TRUE(ReadGlb(withNodes(bare + "," + triangle), model, &error)) << error;
        EXPECT_EQ(model.triangles.size(), 1u);
        // In the other order the later node is bare and nothing may be drawn. Without a scene this
        // also shows that the replaced node is not picked up as a root.
        ASSERT_TRUE(ReadGlb(withNodes(triangle + "," + bare), model, &error)) << error;
        EXPECT_EQ(model.triangles.size(), 0u);
    }
}

} // namespace
