// The glTF writer: document structure and names, shader sets, materials, chunked meshes, the .glb
// byte layout and failed writes.
#include "tests/support/GltfTestSupport.h"

#include "gltf/GltfWriter.h"
#include "gltf/VertexWelder.h"
#include "platform/Text.h"

#include "tests/support/IndexPatterns.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using GltfTest::Disjoint;
using GltfTest::Strip;

using GltfTest::Keys;
using GltfTest::Workspace;
using nlohmann::ordered_json;

// The bytes go red, green, blue, alpha from the lowest up, so the value is 0xFFC8C8C8.
// AddColourMaterial spells its material name from the same four bytes, which is why the mesh test
// below expects "CM(200,200,200,255)". The u on 255 keeps the shift into bit 31 in unsigned
// arithmetic.
constexpr std::uint32_t kDefaultGrey = 200u | (200u << 8) | (200u << 16) | (255u << 24);

// The compact text of a literal, so that order, types and values are compared as written.
std::string Canonical(const char* json) {
    return ordered_json::parse(json).dump();
}

// A unit quad in the z = 0 plane as two triangles; normals differ so that nothing welds.
MeshGroup Quad(float offset = 0.0f) {
    MeshGroup g;
    g.positions = {offset, 0, 0, offset + 1, 0, 0, offset, 1, 0, offset + 1, 1, 0.5f};
    g.normals = {0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, -1};
    g.texcoords = {0, 0, 1, 0, 0, 1, 1, 1};
    g.indices = {0, 1, 2, 2, 1, 3};
    return g;
}

// n vertices on a grid 0.1 apart (nothing welds) and the given triangles.
MeshGroup Grid(std::size_t n, std::vector<std::int32_t> indices) {
    MeshGroup g;
    g.positions.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        g.positions.push_back(static_cast<float>(i % 300) * 0.1f);
        g.positions.push_back(static_cast<float>(i / 300 % 300) * 0.1f);
        g.positions.push_back(static_cast<float>(i / 90000) * 0.1f);
    }
    g.normals.assign(n * 3, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
        g.normals[i * 3 + 2] = 1.0f;
    g.texcoords.assign(n * 2, 0.0f);
    g.indices = std::move(indices);
    return g;
}

// The workspace is made before the writer because the shader views already exist once the writer
// is constructed. One counter numbers shaders, programs and techniques together: the first set
// takes 0 to 3 for its shaders, 4 for its program and 5 for its technique, and the second set
// takes 6 to 9, 10 and 11.
TEST(GltfDocument, FreshWriterNamesShadersProgramsAndTechniques) {
    Workspace ws;
    GltfWriter writer;
    ordered_json doc = writer.Document();

    EXPECT_EQ(doc["extensionsUsed"].dump(), R"(["KHR_binary_glTF"])");
    EXPECT_EQ(writer.TexturedTechnique(), "tech_5");
    EXPECT_EQ(writer.UntexturedTechnique(), "tech_11");
    struct ShaderCase {
        const char* name;
        int type;
        const char* view;
    };
    // The type follows the shader's stage, 35633 for the vertex shaders and 35632 for the fragment
    // shaders, whether the text is GLSL or HLSL. Views have their own counter, so vs6 lies in
    // bv_4: the numbers 4 and 5 went to a program and a technique.
    const ShaderCase shaderCases[] = {
        {"vs0", 35633, "bv_0"}, {"fs1", 35632, "bv_1"}, {"d3dvs2", 35633, "bv_2"}, {"d3dfs3", 35632, "bv_3"},
        {"vs6", 35633, "bv_4"}, {"fs7", 35632, "bv_5"}, {"d3dvs8", 35633, "bv_6"}, {"d3dfs9", 35632, "bv_7"}};
    std::vector<std::string> shaderNames;
    for (const ShaderCase& c : shaderCases) {
        shaderNames.push_back(c.name);
        EXPECT_EQ(doc["shaders"][c.name].dump(),
                  Platform::FormatText(R"({"type":%d,"extensions":{"KHR_binary_glTF":{"bufferView":"%s"}}})",
                                       c.type, c.view))
            << c.name;
    }
    // Comparing the whole list checks the order of the names as well, and fails if the document
    // holds a shader beyond these eight.
    EXPECT_EQ(Keys(doc["shaders"]), shaderNames);

    // A program names two pairs of shaders: vertexShader and fragmentShader take the GLSL texts,
    // d3dvs and d3dfs the HLSL ones. Both programs list a_texcoord0, the untextured one included.
    EXPECT_EQ(doc["programs"].dump(), Canonical(R"({
        "program_4": {"attributes": ["a_batchId", "a_position", "a_normal", "a_texcoord0"],
                      "vertexShader": "vs0", "fragmentShader": "fs1", "d3dvs": "d3dvs2", "d3dfs": "d3dfs3"},
        "program_10": {"attributes": ["a_batchId", "a_position", "a_normal", "a_texcoord0"],
                       "vertexShader": "vs6", "fragmentShader": "fs7", "d3dvs": "d3dvs8", "d3dfs": "d3dfs9"}})"));

    // One text serves both techniques, since they differ in nothing but the program name put in
    // for %s. The untextured technique therefore declares Mtl_tex and texcoord0 too, although
    // untextured materials and meshes give them no value.
    const char* technique = R"({
        "parameters": {
            "Mtl_tex": {"type": 35678}, "Mtl_mix": {"type": 5126},
            "Mtl_ambient": {"type": 35666}, "Mtl_diffuse": {"type": 35666}, "Mtl_specular": {"type": 35666},
            "Mtl_shininess": {"type": 5126},
            "modelViewMatrix": {"semantic": "CESIUM_RTC_MODELVIEW", "type": 35676},
            "wv": {"semantic": "MODELVIEWPROJECTION", "type": 35676},
            "projectionMatrix": {"semantic": "PROJECTION", "type": 35676},
            "normalMatrix": {"semantic": "MODELVIEWINVERSETRANSPOSE", "type": 35675},
            "Ogreflag": {"ogresemantic": "OGREFLAG", "type": 5126},
            "ObjAlpha": {"ogresemantic": "OGRETINALPHA", "type": 5126},
            "position": {"semantic": "POSITION", "type": 35665},
            "normal": {"semantic": "NORMAL", "type": 35665},
            "texcoord0": {"semantic": "TEXCOORD_0", "type": 35664},
            "batchId": {"semantic": "BATCHID", "type": 5126}},
        "program": "%s",
        "states": {"enable": [2929], "disable": [2884]},
        "attributes": {"a_batchId": "batchId", "a_position": "position", "a_normal": "normal",
                       "a_texcoord0": "texcoord0"},
        "uniforms": {"u_tex": "Mtl_tex", "u_mix": "Mtl_mix", "u_ambient": "Mtl_ambient",
                     "u_diffuse": "Mtl_diffuse", "u_specular": "Mtl_specular", "u_shininess": "Mtl_shininess",
                     "u_modelViewMatrix": "modelViewMatrix", "u_worldViewProj": "wv",
                     "u_projectionMatrix": "projectionMatrix", "u_normalMatrix": "normalMatrix",
                     "u_cesium": "Ogreflag", "u_alpha": "ObjAlpha"}})";
    EXPECT_EQ(Keys(doc["techniques"]), (std::vector<std::string>{"tech_5", "tech_11"}));
    EXPECT_EQ(doc["techniques"]["tech_5"].dump(),
              Canonical(Platform::FormatText(technique, "program_4").c_str()));
    EXPECT_EQ(doc["techniques"]["tech_11"].dump(),
              Canonical(Platform::FormatText(technique, "program_10").c_str()));

    // The body opens with the eight shader texts, the textured set's HLSL files appearing twice.
    const char* bodyOrder[] = {"glsl_blocktexvs.txt", "glsl_texfs.txt",        "hlsl_blocktexvs.txt",
                               "hlsl_texfs.txt",      "glsl_blocknotexvs.txt", "glsl_notexfs.txt",
                               "hlsl_blocktexvs.txt", "hlsl_texfs.txt"};
    ASSERT_EQ(writer.BufferViews().size(), 8u);
    // The running sum is the offset the next view must have. Views are packed with no padding
    // between them, so a text whose length is not a multiple of 4 leaves the following view
    // unaligned.
    std::uint64_t offset = 0;
    for (int i = 0; i < 8; ++i) {
        const GltfBufferView& view = writer.BufferViews()[i];
        EXPECT_EQ(view.name, "bv_" + std::to_string(i));
        // Views 2 and 6 hold the same text, and so do 3 and 7: a repeated file is stored again
        // instead of being shared, which keeps the view numbers fixed.
        EXPECT_EQ(view.data.Bytes(), Workspace::ShaderText(bodyOrder[i]));
        EXPECT_EQ(view.byteOffset, offset);
        EXPECT_EQ(doc["bufferViews"][view.name].dump(),
                  Platform::FormatText(R"({"buffer":"binary_glTF","byteOffset":%llu,"byteLength":%zu})",
                                       static_cast<unsigned long long>(offset), view.data.Size()));
        offset += view.byteLength;
    }
    EXPECT_EQ(writer.BodyLength(), offset);
}

// The material is added first because AddMesh refuses a name the writer does not know. With the
// eight shader views in place, the quad takes bv_8 for positions, bv_9 for normals and bv_10 for
// indices. Its texture coordinates get neither a view nor an accessor, as the material has no
// texture.
TEST(GltfDocument, UntexturedMaterialAndMesh) {
    Workspace ws;
    GltfWriter writer;
    std::string name;
    ASSERT_TRUE(writer.AddColourMaterial(kDefaultGrey, name));
    ASSERT_TRUE(writer.AddMesh(MeshInput{{Quad()}, name}));
    ordered_json doc = writer.Document();

    EXPECT_EQ(Keys(doc),
              (std::vector<std::string>{"extensionsUsed", "accessors", "bufferViews", "buffers", "meshes",
                                        "scene", "scenes", "nodes", "shaders", "programs", "techniques",
                                        "images", "samplers", "textures", "materials"}));
    // The bounds are given for positions alone and come from the quad's corners. The vertex
    // accessors count whole vertices (4), the index accessor single indices (6).
    EXPECT_EQ(doc["accessors"].dump(), Canonical(R"({
        "accessor_0": {"bufferView": "bv_8", "byteOffset": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                       "min": [0.0, 0.0, 0.0], "max": [1.0, 1.0, 0.5]},
        "accessor_1": {"bufferView": "bv_9", "byteOffset": 0, "componentType": 5126, "count": 4, "type": "VEC3"},
        "accessor_2": {"bufferView": "bv_10", "byteOffset": 0, "componentType": 5123, "count": 6,
                       "type": "SCALAR"}})"));
    // Mesh data starts directly behind the shader texts, so the offset of bv_8 is their total
    // length and the offsets below can be written relative to it.
    std::uint64_t shaderBytes = writer.BufferViews()[8].byteOffset;
    EXPECT_EQ(
        doc["bufferViews"]["bv_8"].dump(),
        Platform::FormatText(R"({"buffer":"binary_glTF","byteOffset":%llu,"byteLength":48,"target":34962})",
                             static_cast<unsigned long long>(shaderBytes)));
    // Four positions of three 4-byte floats take 48 bytes, so the normals start at +48 and the
    // indices at +96.
    EXPECT_EQ(doc["bufferViews"]["bv_9"]["byteOffset"], shaderBytes + 48);
    EXPECT_EQ(
        doc["bufferViews"]["bv_10"].dump(),
        Platform::FormatText(R"({"buffer":"binary_glTF","byteOffset":%llu,"byteLength":12,"target":34963})",
                             static_cast<unsigned long long>(shaderBytes + 96)));
    EXPECT_EQ(doc["bufferViews"].size(), 11u);
    // 48 bytes of positions, 48 of normals and 6 * 2 = 12 of indices make the 108 bytes behind the
    // shaders.
    EXPECT_EQ(doc["buffers"].dump(),
              Platform::FormatText(R"({"binary_glTF":{"byteLength":%llu}})",
                                   static_cast<unsigned long long>(shaderBytes + 108)));
    EXPECT_EQ(doc["meshes"].dump(), Canonical(R"js({"mesh_0": {"primitives": [{
        "attributes": {"POSITION": "accessor_0", "NORMAL": "accessor_1"},
        "indices": "accessor_2", "material": "CM(200,200,200,255)", "mode": 4}]}})js"));
    EXPECT_EQ(doc["scene"], "defaultScene");
    EXPECT_EQ(doc["scenes"].dump(), R"({"defaultScene":{"nodes":["node_0"]}})");
    // glTF matrices are stored column by column, so this one maps (x, y, z) to (x, z, -y). It
    // turns a model whose z points up into glTF's y-up space: (0, 0, 1) becomes (0, 1, 0).
    EXPECT_EQ(doc["nodes"].dump(), Canonical(R"({"node_0": {"meshes": ["mesh_0"],
        "matrix": [1.0, 0.0, 0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0]}})"));
    // The sections stay in the document as empty objects when nothing uses them, which the key
    // list above relies on.
    EXPECT_EQ(doc["images"].dump(), "{}");
    EXPECT_EQ(doc["samplers"].dump(), "{}");
    EXPECT_EQ(doc["textures"].dump(), "{}");

    const ordered_json& material = doc["materials"][name];
    EXPECT_EQ(material["technique"], "tech_11");
    EXPECT_EQ(Keys(material["values"]),
              (std::vector<std::string>{"ObjAlpha", "Ogreflag", "Mtl_ambient", "Mtl_diffuse", "Mtl_specular",
                                        "Mtl_shininess"}));
    // These values are compared as text because the number's kind matters: ObjAlpha is written as
    // a float and Ogreflag as an integer, and comparing JSON numbers would let 0 equal 0.0.
    EXPECT_EQ(material["values"]["ObjAlpha"].dump(), "1.0");
    EXPECT_EQ(material["values"]["Ogreflag"].dump(), "0");
    // The division is done in float and then widened, as for the stored colour. Dividing in double
    // gives a slightly different number, and the exact comparison below would fail.
    const double grey = 200.0f / 255.0f;
    for (const char* key : {"Mtl_ambient", "Mtl_diffuse", "Mtl_specular"})
        EXPECT_EQ(material["values"][key], ordered_json::array({grey, grey, grey, 1.0})) << key;
    EXPECT_EQ(material["values"]["Mtl_shininess"].dump(), "20.0");
}

// A model with shaders but no mesh still gets its scene and node. The node lists an empty array of
// meshes, and the buffer length covers the shader texts.
TEST(GltfDocument, ModelWithoutMeshes) {
    Workspace ws;
    GltfWriter writer;
    ordered_json doc = writer.Document();
    EXPECT_EQ(doc["accessors"].dump(), "{}");
    EXPECT_EQ(doc["meshes"].dump(), "{}");
    EXPECT_EQ(doc["nodes"]["node_0"]["meshes"].dump(), "[]");
    EXPECT_EQ(doc["buffers"]["binary_glTF"]["byteLength"], writer.BodyLength());
}

// The views column is the place of the missing file in loading order, counted from 0:
// hlsl_texfs.txt is first needed fourth, so three views exist by then. Shader names, program and
// technique appear when their set of four is complete. Without glsl_notexfs.txt there are five
// views but four shaders, as the view already made for the second set stays in the body.
TEST(GltfShaders, MissingFileStopsLoadingThere) {
    struct Case {
        const char* missing;
        std::size_t views;
        std::vector<std::string> shaders;
        std::vector<std::string> techniques;
    };
    const Case cases[] = {
        {"glsl_blocktexvs.txt", 0, {}, {}},
        {"hlsl_texfs.txt", 3, {}, {}},
        {"glsl_blocknotexvs.txt", 4, {"vs0", "fs1", "d3dvs2", "d3dfs3"}, {"tech_5"}},
        {"glsl_notexfs.txt", 5, {"vs0", "fs1", "d3dvs2", "d3dfs3"}, {"tech_5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        // The file must be gone before the writer is made, since that is when the shaders are
        // loaded.
        Workspace ws;
        ws.RemoveShader(c.missing);
        GltfWriter writer;
        ordered_json doc = writer.Document();
        // The extension is declared when both sets are loaded. Without that entry the document
        // opens with "accessors".
        EXPECT_FALSE(doc.contains("extensionsUsed"));
        EXPECT_EQ(Keys(doc).front(), "accessors");
        EXPECT_EQ(writer.BufferViews().size(), c.views);
        EXPECT_EQ(Keys(doc["shaders"]), c.shaders);
        EXPECT_EQ(Keys(doc["techniques"]), c.techniques);
        EXPECT_EQ(doc["programs"].size(), c.techniques.size());
        EXPECT_EQ(writer.UntexturedTechnique(), "");
        // Materials still come out, naming the technique that could not be made.
        std::string name;
        ASSERT_TRUE(writer.AddColourMaterial(kDefaultGrey, name));
        EXPECT_EQ(writer.Document()["materials"][name]["technique"], "");
    }
}

// The texts are converted to UTF-8 on loading, and text that is already UTF-8 must pass through
// unchanged. The four Chinese characters take 8 bytes in CP936 and 12 in UTF-8, so the 12-byte
// ANSI file becomes a 16-byte view.
TEST(GltfShaders, FileContentsBecomeUtf8Views) {
    std::string cp936;
    ASSERT_TRUE(Platform::Utf8ToCp936("// 纹理坐标\n", cp936));
    struct Case {
        const char* label;
        std::string fileBytes;
        std::string viewBytes;
    };
    const Case cases[] = {
        {"empty file", "", ""},
        {"ANSI text", cp936, "// 纹理坐标\n"},
        {"UTF-8 text", "// 纹理坐标\n", "// 纹理坐标\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace ws;
        ws.WriteShader("glsl_texfs.txt", c.fileBytes);
        GltfWriter writer;
        // An empty file counts as loaded: the eight views are still there, and its own has length
        // 0.
        ASSERT_EQ(writer.BufferViews().size(), 8u);
        // glsl_texfs.txt is the second file in loading order, hence view 1.
        const GltfBufferView& view = writer.BufferViews()[1];
        EXPECT_EQ(view.data.Bytes(), c.viewBytes);
        EXPECT_EQ(view.byteLength, c.viewBytes.size());
        // The next view must follow the converted length. Using the file's size would place it 4
        // bytes too early in the ANSI case.
        EXPECT_EQ(writer.BufferViews()[2].byteOffset, view.byteOffset + view.byteLength);
        EXPECT_TRUE(writer.Document().contains("extensionsUsed"));
    }
}

TEST(GltfMaterials, ColourMaterials) {
    struct Case {
        std::uint8_t r, g, b, a;
        const char* name;
    };
    const Case cases[] = {
        {200, 200, 200, 255, "CM(200,200,200,255)"},
        {0, 0, 0, 0, "CM(0,0,0,0)"},
        {255, 128, 1, 7, "CM(255,128,1,7)"},
    };
    Workspace ws;
    GltfWriter writer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The alpha byte is cast before the shift because 255 << 24 does not fit a signed int, the
        // type that a std::uint8_t is promoted to.
        const std::uint32_t colour = c.r | (c.g << 8) | (c.b << 16) | (std::uint32_t(c.a) << 24);
        std::string name;
        ASSERT_TRUE(writer.AddColourMaterial(colour, name));
        EXPECT_EQ(name, c.name);
        const ExportMaterial* m = writer.FindMaterial(name);
        ASSERT_NE(m, nullptr);
        // The colour's alpha goes into the material's name but not into its values: CM(0,0,0,0)
        // still has 1.0 as its fourth component.
        const std::array<float, 4> rgba{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};
        EXPECT_EQ(m->ambient, rgba);
        EXPECT_EQ(m->diffuse, rgba);
        EXPECT_EQ(m->specular, rgba);
        EXPECT_EQ(m->shininess, 20.0f);
        EXPECT_EQ(m->mix, 0.0f);
        EXPECT_TRUE(m->texturePath.empty());

        // Asking again finds the material and adds nothing.
        const std::string before = writer.DocumentText();
        std::string again;
        EXPECT_TRUE(writer.AddColourMaterial(colour, again));
        EXPECT_EQ(again, name);
        EXPECT_EQ(writer.DocumentText(), before);
    }
    EXPECT_EQ(Keys(writer.Document()["materials"]),
              (std::vector<std::string>{"CM(200,200,200,255)", "CM(0,0,0,0)", "CM(255,128,1,7)"}));

    // AddColourMaterial accepts a colour it has seen before, while AddMaterial refuses a name that
    // is taken. The last two checks show that a name differing in its alpha alone counts as
    // another material.
    ExportMaterial duplicate;
    duplicate.name = "CM(0,0,0,0)";
    EXPECT_FALSE(writer.AddMaterial(duplicate));
    EXPECT_TRUE(writer.HasMaterial("CM(0,0,0,0)"));
    EXPECT_FALSE(writer.HasMaterial("CM(0,0,0,1)"));
    EXPECT_EQ(writer.FindMaterial("CM(0,0,0,1)"), nullptr);
}

// The material has to be looked up before vertex data is stored. The document comparison catches a
// stray view or accessor, and the length check catches body bytes that no view covers.
TEST(GltfMeshes, UnknownMaterialAddsNothing) {
    Workspace ws;
    GltfWriter writer;
    const std::string before = writer.DocumentText();
    EXPECT_FALSE(writer.AddMesh(MeshInput{{Quad()}, "nobody"}));
    EXPECT_EQ(writer.DocumentText(), before);
    EXPECT_EQ(writer.BodyLength(),
              writer.BufferViews().back().byteOffset + writer.BufferViews().back().byteLength);
}

// Every chunk of the document: at most 65535 vertices, indices whole triangles that address them.
void ExpectChunksInRange(const GltfWriter& writer, std::size_t expectedTriangles) {
    std::size_t triangles = 0;
    for (const GltfMesh& mesh : writer.Meshes()) {
        SCOPED_TRACE(mesh.name);
        ASSERT_EQ(mesh.primitives.size(), 1u);
        const GltfPrimitive& p = mesh.primitives[0];
        // An accessor's number is its position in Accessors(), so "accessor_12" is found at index
        // 12. at() throws if the name points past the end.
        auto accessor = [&](const std::string& name) -> const GltfAccessor& {
            std::size_t index = std::stoul(name.substr(std::string("accessor_").size()));
            return writer.Accessors().at(index);
        };
        const GltfAccessor& position = accessor(p.attributes.position);
        const GltfAccessor& indices = accessor(p.indices);
        // With 65535 vertices the highest index is 65534, which fits the 16-bit indices and leaves
        // the value 65535 unused.
        EXPECT_LE(position.count, 65535u);
        EXPECT_EQ(indices.count % 3, 0u);
        // The three characters of "bv_" are cut off, and the rest is the view's place in
        // BufferViews().
        std::size_t view = std::stoul(indices.bufferView.substr(3));
        std::string_view bytes = writer.BufferViews().at(view).data.Bytes();
        // The size is settled before the loop, so its 2-byte reads stay inside the view.
        ASSERT_EQ(bytes.size(), indices.count * 2);
        for (std::size_t i = 0; i < indices.count; ++i) {
            // The bytes are copied out because a view's data is plain characters with no promise
            // of 16-bit alignment.
            std::uint16_t value;
            std::memcpy(&value, bytes.data() + i * 2, 2);
            ASSERT_LT(value, position.count) << "index " << i;
        }
        triangles += indices.count / 3;
    }
    EXPECT_EQ(triangles, expectedTriangles);
}

// A group of 65535 vertices is the largest written as it is. The strip of 65536 gives chunks of
// 65533 and 5, together 65538, because its triangles share vertices across the cut and two of them
// are written in both chunks. In the last case the group is over the limit but its 21845 * 3 =
// 65535 indices leave one vertex unused, so a single full chunk comes out with no empty one behind
// it.
TEST(GltfMeshes, LargeGroupsAreSplitIntoAddressableChunks) {
    struct Case {
        const char* label;
        std::size_t vertices;
        std::vector<std::int32_t> indices;
        std::vector<std::uint64_t> chunkVertices;
    };
    const Case cases[] = {
        {"65535 vertices stay one chunk", 65535, Disjoint(21845), {65535}},
        {"65536 vertices are walked, cut at 65533", 65536, Strip(65536), {65533, 5}},
        {"a cut that lands on 65535", 65536, Disjoint(21845), {65535}},
    };
    Workspace ws;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new writer per case keeps Meshes() down to this case's chunks. The workspace can be
        // shared, as the shader files are just read.
        GltfWriter writer;
        std::string material;
        ASSERT_TRUE(writer.AddColourMaterial(kDefaultGrey, material));
        ASSERT_TRUE(writer.AddMesh(MeshInput{{Grid(c.vertices, c.indices)}, material}));
        std::vector<std::uint64_t> counts;
        // The names are cut after the nine characters of "accessor_", and the counts are collected
        // in mesh order, so the order of the chunks is checked too.
        for (const GltfMesh& mesh : writer.Meshes())
            counts.push_back(
                writer.Accessors().at(std::stoul(mesh.primitives[0].attributes.position.substr(9))).count);
        EXPECT_EQ(counts, c.chunkVertices);
        ExpectChunksInRange(writer, c.indices.size() / 3);
    }
}

// A group whose index check failed in welding reaches the splitter with its bad indices: the triangles
// that use them are left out, the rest of the group is kept.
TEST(GltfMeshes, TrianglesWithOutOfRangeIndicesAreLeftOut) {
    struct Case {
        const char* label;
        std::size_t vertices;
        std::vector<std::int32_t> indices;
        std::size_t keptTriangles;
    };
    std::vector<std::int32_t> large = Strip(70000);
    // The three added triangles are bad in different ways: 70000 is one past the last vertex, -1
    // is negative, and 2147483647 is the largest value the index type holds. The strip before them
    // has 70000 - 2 = 69998 triangles, the number that must be kept.
    large.insert(large.end(), {0, 1, 70000, -1, 2, 3, 5, 2147483647, 6});
    // In the first case the valid indices are 0 to 3, so the middle triangle (1, 2, 4) goes and
    // two of three stay. The small groups fit one chunk and the large one has to be split, so both
    // ways through the writer have to drop such triangles.
    const Case cases[] = {
        {"small group, index equal to the count", 4, {0, 1, 2, 1, 2, 4, 3, 2, 1}, 2},
        {"small group, negative index", 4, {-1, 1, 2, 0, 1, 2}, 1},
        {"large group", 70000, large, 69998},
    };
    const bool savedPrompt = suppressWeldPrompt;
    suppressWeldPrompt = true; // the welding message is not what is tested here
    Workspace ws;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GltfWriter writer;
        std::string material;
        ASSERT_TRUE(writer.AddColourMaterial(kDefaultGrey, material));
        ASSERT_TRUE(writer.AddMesh(MeshInput{{Grid(c.vertices, c.indices)}, material}));
        ExpectChunksInRange(writer, c.keptTriangles);
    }
    suppressWeldPrompt = savedPrompt;
}

TEST(GltfFile, ByteLayout) {
    Workspace ws;
    GltfWriter writer;
    std::string material;
    ASSERT_TRUE(writer.AddColourMaterial(kDefaultGrey, material));
    ASSERT_TRUE(writer.AddMesh(MeshInput{{Quad()}, material}));
    // Grow a material name until the JSON length is not a multiple of 4: the body must still follow
    // the text directly.
    for (std::string name = "pad"; writer.DocumentText().size() % 4 == 0; name += "x") {
        ExportMaterial m;
        m.name = name;
        ASSERT_TRUE(writer.AddMaterial(m));
    }
    // The text is taken after the last material is added, since it must match what WriteGlb puts
    // in the file.
    const std::string json = writer.DocumentText();
    const auto path = ws.Path("model.glb");
    ASSERT_TRUE(writer.WriteGlb(path.string()));

    GltfTest::GlbFile glb;
    ASSERT_TRUE(GltfTest::ReadGlb(path, glb));
    EXPECT_EQ(glb.bytes.substr(0, 4), "glTF");
    EXPECT_EQ(glb.version, 1u);
    // The header is 20 bytes: the four letters "glTF", then version, total length, JSON length and
    // content format at 4 bytes each. The total counts the header itself, so it equals the size of
    // the file.
    EXPECT_EQ(glb.length, glb.bytes.size());
    EXPECT_EQ(glb.contentLength, json.size());
    EXPECT_EQ(glb.contentFormat, 0u);
    EXPECT_EQ(glb.bytes.substr(20, json.size()), json);
    EXPECT_EQ(glb.json, writer.Document());
    EXPECT_EQ(glb.body.size(), writer.BodyLength());
    // The body begins right behind the JSON, at 20 + its length, with no filler bytes to round it
    // up.
    EXPECT_EQ(glb.length, 20 + json.size() + writer.BodyLength());

    // Joining the views in order and comparing with the body proves that there are no gaps and no
    // bytes outside a view.
    std::string views;
    for (const GltfBufferView& view : writer.BufferViews())
        views += view.data.Bytes();
    EXPECT_EQ(glb.body, views);
    EXPECT_EQ(glb.View("bv_4"), Workspace::ShaderText("glsl_blocknotexvs.txt"));
    const MeshGroup quad = Quad();
    // Nothing in the quad welds, so the vertices come back in their first order and the indices
    // unchanged.
    EXPECT_EQ(glb.AccessorValues<float>("accessor_0"), quad.positions);
    EXPECT_EQ(glb.AccessorValues<float>("accessor_1"), quad.normals);
    EXPECT_EQ(glb.AccessorValues<std::uint16_t>("accessor_2"),
              (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3}));
}

// Groups welded on other threads are added in the order they came, before a picture's view that
// follows them, and the file is the same to the byte for every thread count.
TEST(GltfFile, SameBytesOnEveryThreadCount) {
    Workspace ws;
    const auto picture = ws.Path("wall.png");
    GltfTest::WriteFile(picture, GltfTest::Encoded(GltfTest::Picture(4, 4), Platform::PictureFormat::Png));
    const bool savedPrompt = suppressWeldPrompt;
    suppressWeldPrompt = true; // the bad group's message is not what is tested here
    // Holds the file made with one thread, the reference for the runs with two and eight.
    std::string first;
    for (const int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        GltfWriter writer;
        writer.SetThreadCount(threads);
        std::string grey, red;
        ASSERT_TRUE(writer.AddColourMaterial(kDefaultGrey, grey));
        // Red is the lowest byte, so this value is red 255 with alpha 255.
        ASSERT_TRUE(writer.AddColourMaterial(0xFF0000FFu, red));
        // Large groups (split, and welded with the up-front search), small ones, a group with a bad
        // index, and a textured material between them.
        MeshGroup copies = Grid(20000, Strip(20000));
        copies.positions.insert(copies.positions.end(), copies.positions.begin(),
                                copies.positions.begin() + 3000);
        copies.normals.insert(copies.normals.end(), copies.normals.begin(), copies.normals.begin() + 3000);
        copies.texcoords.insert(copies.texcoords.end(), copies.texcoords.begin(),
                                copies.texcoords.begin() + 2000);
        for (std::int32_t v = 0; v < 1000; ++v)
            copies.indices.insert(copies.indices.end(), {20000 + v, v + 1, v + 2});
        // 70000 vertices are more than one chunk can address, so this call adds several meshes,
        // and the number of views in front of the later ones depends on the split.
        ASSERT_TRUE(writer.AddMesh(MeshInput{{Grid(70000, Strip(70000)), Quad(), copies}, grey}));
        // Index 4 is one past the last of the grid's four vertices, so its second triangle is left
        // out.
        ASSERT_TRUE(writer.AddMesh(MeshInput{{Quad(2), Grid(4, {0, 1, 2, 1, 2, 4})}, red}));
        ExportMaterial wall;
        wall.name = "wall";
        wall.texturePath = picture.string();
        ASSERT_TRUE(writer.AddMaterial(wall));
        ASSERT_TRUE(writer.AddMesh(MeshInput{{Quad(4), Grid(5000, Strip(5000))}, "wall"}));
        const auto path = ws.Path("model" + std::to_string(threads) + ".glb");
        ASSERT_TRUE(writer.WriteGlb(path.string()));
        GltfTest::GlbFile glb;
        ASSERT_TRUE(GltfTest::ReadGlb(path, glb));
        // The files are compared inside EXPECT_TRUE, so a difference is reported without printing
        // two large binary files.
        if (first.empty())
            first = glb.bytes;
        else
            EXPECT_TRUE(glb.bytes == first);
    }
    suppressWeldPrompt = savedPrompt;
}

TEST(GltfFile, ReplacesAnExistingFileWithoutLeftovers) {
    Workspace ws;
    const auto folder = ws.Path("out");
    std::filesystem::create_directories(folder);
    const auto path = folder / "model.glb";
    // The old contents must be gone completely. If part of them were left behind the new data, the
    // length in the header would not match the file's size.
    GltfTest::WriteFile(path, "old contents");
    GltfWriter writer;
    ASSERT_TRUE(writer.WriteGlb(path.string()));
    GltfTest::GlbFile glb;
    ASSERT_TRUE(GltfTest::ReadGlb(path, glb));
    EXPECT_EQ(glb.length, glb.bytes.size());
    // One entry in the folder means that no helper file stays beside the finished one.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    // The finished file must be readable by other users. A file created for its owner alone and
    // then moved into place would fail here.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);
}

TEST(GltfFile, FailedWriteReturnsFalseAndLeavesNothing) {
    Workspace ws;
    const auto folder = ws.Path("out");
    // A folder that bears the target's own name makes the last case fail even though its parent
    // exists and can be written to.
    std::filesystem::create_directories(folder / "existing-folder.glb");
    GltfTest::WriteFile(folder / "plain-file", "x");
    struct Case {
        const char* label;
        std::filesystem::path target;
    };
    const Case cases[] = {
        {"folder does not exist", folder / "missing" / "model.glb"},
        {"parent is a file", folder / "plain-file" / "model.glb"},
        {"target is a folder", folder / "existing-folder.glb"},
    };
    // One writer serves the three cases, so a failed write must leave it fit for the next attempt.
    GltfWriter writer;
    std::string material;
    ASSERT_TRUE(writer.AddColourMaterial(kDefaultGrey, material));
    ASSERT_TRUE(writer.AddMesh(MeshInput{{Quad()}, material}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_FALSE(writer.WriteGlb(c.target.string(), &error));
        // The message has to name the full target path, so that the user can tell which file
        // failed.
        EXPECT_NE(error.find(c.target.string()), std::string::npos) << error;
        // A set is used because directory_iterator gives the entries in no fixed order. Comparing
        // it whole catches leftover files as well as the loss of those that were there before.
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"existing-folder.glb", "plain-file"}));
        EXPECT_TRUE(std::filesystem::is_empty(folder / "existing-folder.glb"));
    }
}

} // namespace
