// The glTF 2.0 writer: the container and its padding, unit normals, metallic-roughness materials, and
// the pictures it embeds (PNG and JPEG as they are, every other format as PNG).
#include "tests/support/Glb2TestSupport.h"

#include "gltf/GltfWriter.h"
#include "platform/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using GltfTest::Encoded;
using GltfTest::Glb2File;
using GltfTest::Picture;
using GltfTest::Workspace;
using nlohmann::ordered_json;

// One triangle per group, each far from the others so that nothing welds across them.
MeshGroup Triangle(float x, const std::array<float, 9>& normals) {
    MeshGroup group;
    group.positions = {x, 0, 0, x + 1, 0, 0, x, 1, 0};
    group.normals.assign(normals.begin(), normals.end());
    group.texcoords.assign(6, 0.0f);
    group.indices = {0, 1, 2};
    return group;
}

bool WriteAndRead(const GltfWriter& writer, const Workspace& ws, Glb2File& glb) {
    const auto path = ws.Path("out.glb");
    std::string error;
    // EXPECT and not ASSERT: a fatal assertion returns without a value and cannot stand in a
    // function returning bool. Callers wrap the call in ASSERT_TRUE to stop when reading fails.
    EXPECT_TRUE(writer.WriteGlb(path.string(), &error)) << error;
    return GltfTest::ReadGlb2(path, glb);
}

TEST(Gltf2Writer, ContainerAlignsViewsAndPadsChunks) {
    Workspace ws;
    GltfWriter writer(GlbFormat::Gltf2);
    std::string material;
    ASSERT_TRUE(writer.AddColourMaterial(0xFF336699u, material));
    // Three 16-bit indices are 6 bytes: the view after them must start 2 bytes later.
    const std::array<float, 9> up{0, 0, 1, 0, 0, 1, 0, 0, 1};
    ASSERT_TRUE(writer.AddMesh(MeshInput{{Triangle(0, up), Triangle(10, up)}, material}));
    Glb2File glb;
    ASSERT_TRUE(WriteAndRead(writer, ws, glb));
    const auto& doc = glb.json;
    // Each of the two groups takes three views, in the order positions, normals, indices; the
    // colour material has no texture, so there are no texture coordinates.
    ASSERT_EQ(doc["bufferViews"].size(), 6u);
    // End of the view before: a view may not start ahead of it, and the bytes skipped for
    // alignment must be zero.
    std::uint64_t end = 0;
    for (const auto& view : doc["bufferViews"]) {
        const auto offset = view["byteOffset"].get<std::uint64_t>();
        EXPECT_EQ(offset % 4, 0u);
        EXPECT_GE(offset, end);
        EXPECT_EQ(glb.bin.substr(end, offset - end), std::string(offset - end, '\0'))
            << "gap before " << offset;
        end = offset + view["byteLength"].get<std::uint64_t>();
    }
    // View 3 holds the second group's positions. Three vertices of three 4-byte floats make 36
    // bytes, twice, and 6 index bytes are filled up to 8, so it starts at 80.
    EXPECT_EQ(doc["bufferViews"][3]["byteOffset"],
              36 + 36 + 8); // after positions, normals, 6 + 2 index bytes
    // The second group ends at 80 + 36 + 36 + 6 = 158; the buffer's length stops there and leaves
    // out any padding of the chunk.
    EXPECT_EQ(doc["buffers"][0]["byteLength"], end);
    EXPECT_EQ(doc["meshes"][0]["primitives"].size(), 2u);
    // Accessors are numbered like the views, 0 to 2 for the first group and 3 to 5 for the second,
    // so its indices are accessor 5.
    EXPECT_EQ(doc["meshes"][0]["primitives"][1]["indices"], 5);
    EXPECT_EQ(doc["accessors"][5]["componentType"], 5123);
    EXPECT_EQ(doc["accessors"][0]["min"], ordered_json::array({0.0, 0.0, 0.0}));
    EXPECT_EQ(doc["accessors"][0]["max"], ordered_json::array({1.0, 1.0, 0.0}));
    EXPECT_FALSE(doc.contains("extensionsUsed"));
    EXPECT_FALSE(doc.contains("techniques"));
}

TEST(Gltf2Writer, WithoutGeometryTheFileHoldsNoBufferAndNoMesh) {
    Workspace ws;
    GltfWriter writer(GlbFormat::Gltf2);
    Glb2File glb;
    ASSERT_TRUE(WriteAndRead(writer, ws, glb));
    EXPECT_TRUE(glb.bin.empty());
    // 12 bytes of file header and 8 of chunk header, then the JSON: the binary chunk is left out
    // altogether, not written with length 0.
    EXPECT_EQ(glb.bytes.size(), 20 + glb.jsonChunk.size());
    for (const char* key : {"meshes", "accessors", "bufferViews", "buffers", "materials", "images"})
        EXPECT_FALSE(glb.json.contains(key)) << key; // an empty array is not valid glTF 2.0
    EXPECT_FALSE(glb.json["nodes"][0].contains("mesh"));
}

TEST(Gltf2Writer, NormalsBecomeUnitVectors) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::array<float, 3> normal;
        std::array<float, 9> positions; // of the one triangle
        std::array<float, 3> expected;
    };
    const std::array<float, 9> xy{0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The expected face normals are the cross product of two edges. In the zero case (0, 0, 1) x
    // (1, 0, 0) gives (0, 1, 0), in the NaN case (0, 1, 0) x (0, 0, 1) gives (1, 0, 0); the
    // degenerate corners lie on one line, so the product is zero and +z is the last resort. The
    // slanted normal has length 0.5, so 0.3 becomes 0.6.
    const Case cases[] = {
        {"long", {0, 0, 2}, xy, {0, 0, 1}},
        {"short, slanted", {0.3f, 0.4f, 0}, xy, {0.6f, 0.8f, 0}},
        {"zero: the face's normal", {0, 0, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 0}, {0, 1, 0}},
        {"not a number: the face's normal", {nan, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0}},
        {"zero on a degenerate face: up", {0, 0, 0}, {0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        GltfWriter writer(GlbFormat::Gltf2);
        writer.SetThreadCount(1);
        std::string material;
        ASSERT_TRUE(writer.AddColourMaterial(0xFFFFFFFFu, material));
        MeshGroup group;
        group.positions.assign(c.positions.begin(), c.positions.end());
        for (int v = 0; v < 3; ++v)
            group.normals.insert(group.normals.end(), c.normal.begin(), c.normal.end());
        group.texcoords.assign(6, 0.0f);
        group.indices = {0, 1, 2};
        ASSERT_TRUE(writer.AddMesh(MeshInput{{group}, material}));
        Glb2File glb;
        ASSERT_TRUE(WriteAndRead(writer, ws, glb));
        const auto normals = glb.Values<float>(
            glb.json["meshes"][0]["primitives"][0]["attributes"]["NORMAL"].get<std::size_t>(), 3);
        // Without this an empty accessor would pass, as the loop below would compare nothing.
        ASSERT_FALSE(normals.empty());
        for (std::size_t v = 0; v < normals.size() / 3; ++v)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(normals[v * 3 + k], c.expected[k], 1e-6f) << "vertex " << v << " axis " << k;
    }
}

TEST(Gltf2Writer, MaterialsAsMetallicRoughness) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::array<float, 4> diffuse;
        float shininess;
        // The colour channels are decoded from sRGB, 0.5 to ((0.5 + 0.055) / 1.055)^2.4 = 0.2140,
        // and values up to 0.04045 are divided by 12.92; the fourth, alpha, is linear already and
        // stays as given.
        std::array<double, 4> baseColour;
        // n = 20 gives (2 / 22)^(1/4) = 0.5491 and n = 0 gives 1. A negative exponent counts as 0:
        // -3 would make the quotient negative.
        double roughness; // (2 / (n + 2))^(1/4)
        // Only a diffuse alpha below 1 is expected to write alphaMode; without the key glTF takes
        // the material as opaque.
        bool blends;
    };
    // In the last case 1.5 is cut to 1, and both -0.25 and NaN become 0, so that the factor stays
    // within glTF's range of 0 to 1.
    const Case cases[] = {
        // The factor is linear: the sRGB diffuse colour decoded.
        {"no highlight",
         {0.25f, 0.5f, 0.75f, 1},
         0,
         {0.05087608817155679, 0.21404114048223255, 0.5225215539683921, 1},
         1.0,
         false},
        {"dark, on the linear part of the curve",
         {0.02f, 0.04f, 0, 1},
         0,
         {0.02 / 12.92, 0.04 / 12.92, 0, 1},
         1.0,
         false},
        {"colour material's exponent", {1, 1, 1, 1}, 20, {1, 1, 1, 1}, 0.5491004867761125, false},
        {"sharp highlight", {1, 1, 1, 1}, 100, {1, 1, 1, 1}, 0.3742031646082125, false},
        {"translucent", {1, 0, 0, 0.5f}, 0, {1, 0, 0, 0.5}, 1.0, true},
        {"out of range", {1.5f, -0.25f, nan, 1}, -3, {1, 0, 0, 1}, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        GltfWriter writer(GlbFormat::Gltf2);
        ExportMaterial m;
        m.name = "stone";
        m.diffuse = c.diffuse;
        m.shininess = c.shininess;
        ASSERT_TRUE(writer.AddMaterial(m));
        EXPECT_FALSE(writer.AddMaterial(m)); // one material per name, as in version 1
        const ordered_json doc = writer.Document();
        ASSERT_EQ(doc["materials"].size(), 1u);
        const auto& material = doc["materials"][0];
        EXPECT_EQ(material["name"], "stone");
        EXPECT_EQ(material["doubleSided"], true);
        EXPECT_EQ(material.contains("alphaMode"), c.blends);
        const auto& pbr = material["pbrMetallicRoughness"];
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(pbr["baseColorFactor"][k].get<double>(), c.baseColour[k], 1e-7) << k;
        // glTF's default for a missing metallicFactor is 1, so the 0 has to be written out.
        EXPECT_EQ(pbr["metallicFactor"], 0.0);
        // Tighter than the colours' 1e-7: 0, 20, 100 and -3 are exact as floats, while a diffuse
        // value such as 0.02f is already rounded before it is decoded.
        EXPECT_NEAR(pbr["roughnessFactor"].get<double>(), c.roughness, 1e-12);
        EXPECT_FALSE(pbr.contains("baseColorTexture"));
    }
}

TEST(Gltf2Writer, PicturesAreEmbeddedAsPngOrJpeg) {
    const Platform::Image source = Picture(12, 6);
    const std::string jpeg = Encoded(source, Platform::PictureFormat::Jpeg);
    const std::string png = Encoded(source, Platform::PictureFormat::Png);
    struct Case {
        const char* file;
        std::string bytes;
        const char* mimeType;
        // True when the embedded bytes must equal the file's; glTF 2.0 itself allows only PNG and
        // JPEG pictures, so the others are encoded anew.
        bool keptAsItIs;
    };
    const Case cases[] = {
        {"a.png", png, "image/png", true},
        {"a.jpg", jpeg, "image/jpeg", true},
        {"a.bmp", Encoded(source, Platform::PictureFormat::Bmp), "image/png", false},
        {"a.tif", Encoded(source, Platform::PictureFormat::Tiff), "image/png", false},
        {"a.TIFF", Encoded(source, Platform::PictureFormat::Tiff), "image/png", false},
        {"a.gif", GltfTest::kGif, "image/png", false},
        // The bytes decide, not the name.
        {"jpeg-named.png", jpeg, "image/jpeg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Workspace ws;
        const auto path = ws.Path(c.file);
        GltfTest::WriteFile(path, c.bytes);
        GltfWriter writer(GlbFormat::Gltf2);
        ExportMaterial m;
        m.name = "textured";
        m.mix = 1.0f;
        m.texturePath = path.string();
        ASSERT_TRUE(writer.AddMaterial(m));
        std::string colour;
        ASSERT_TRUE(writer.AddColourMaterial(0xFF0000FFu, colour)); // untextured beside it
        const std::array<float, 9> up{0, 0, 1, 0, 0, 1, 0, 0, 1};
        ASSERT_TRUE(writer.AddMesh(MeshInput{{Triangle(0, up)}, "textured"}));
        ASSERT_TRUE(writer.AddMesh(MeshInput{{Triangle(5, up)}, colour}));
        Glb2File glb;
        ASSERT_TRUE(WriteAndRead(writer, ws, glb));
        const auto& doc = glb.json;

        ASSERT_EQ(doc["images"].size(), 1u);
        EXPECT_EQ(doc["images"][0]["mimeType"], c.mimeType);
        EXPECT_EQ(doc["textures"], ordered_json::parse(R"([{"sampler":0,"source":0}])"));
        EXPECT_EQ(doc["samplers"].size(), 1u);
        // A picture is reached through its buffer view directly, without an accessor; target marks
        // vertex and index data and has no place on it.
        const auto& view = doc["bufferViews"][doc["images"][0]["bufferView"].get<std::size_t>()];
        EXPECT_FALSE(view.contains("target"));
        const std::string embedded =
            glb.bin.substr(view["byteOffset"].get<std::size_t>(), view["byteLength"].get<std::size_t>());
        // The embedded bytes must match the declared type as well: for jpeg-named.png both have to
        // say JPEG.
        EXPECT_EQ(Platform::SniffPictureFormat(embedded), std::string(c.mimeType) == "image/png"
                                                              ? Platform::PictureFormat::Png
                                                              : Platform::PictureFormat::Jpeg);
        EXPECT_EQ(embedded == c.bytes, c.keptAsItIs);
        // Re-encoded as PNG, a lossless picture keeps every pixel.
        Platform::Image original, decoded;
        ASSERT_TRUE(Platform::DecodePicture(c.bytes, original));
        ASSERT_TRUE(Platform::DecodePicture(embedded, decoded));
        EXPECT_EQ(decoded.width, original.width);
        EXPECT_EQ(decoded.height, original.height);
        // Cases kept as they are were already compared byte for byte; BMP, TIFF and GIF can only
        // be compared after decoding.
        if (!c.keptAsItIs) {
            EXPECT_EQ(decoded.pixels, original.pixels);
        }

        // The textured material samples it through TEXCOORD_0; the colour material has neither.
        const auto& materials = doc["materials"];
        EXPECT_EQ(materials[0]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
        // glTF multiplies the texture by this factor, so white leaves the picture's colours
        // unchanged.
        EXPECT_EQ(materials[0]["pbrMetallicRoughness"]["baseColorFactor"],
                  ordered_json::array({1.0, 1.0, 1.0, 1.0}));
        EXPECT_FALSE(materials[1]["pbrMetallicRoughness"].contains("baseColorTexture"));
        const auto& primitives = doc["meshes"][0]["primitives"];
        EXPECT_EQ(primitives[0]["material"], 0);
        EXPECT_TRUE(primitives[0]["attributes"].contains("TEXCOORD_0"));
        EXPECT_EQ(primitives[1]["material"], 1);
        // Triangle supplied texture coordinates here too; they are dropped because the material
        // has no texture to use them.
        EXPECT_FALSE(primitives[1]["attributes"].contains("TEXCOORD_0"));
    }
}

TEST(Gltf2Writer, PictureThatCannotBeDecodedIsRefused) {
    Workspace ws;
    // A name of an accepted format whose bytes are neither PNG nor JPEG nor anything decodable.
    const auto path = ws.Path("broken.bmp");
    GltfTest::WriteFile(path, "BM but nothing else");
    GltfWriter writer(GlbFormat::Gltf2);
    writer.SetPictureProbe([](const std::string&, int& width, int& height) {
        width = height = 4; // the probe lets it through; the re-encoding must still refuse it
        return true;
    });
    ExportMaterial m;
    m.name = "broken";
    m.texturePath = path.string();
    EXPECT_FALSE(writer.AddMaterial(m));
    // A refused material must leave nothing behind, neither its name nor an image or material
    // entry that a later mesh could refer to.
    EXPECT_FALSE(writer.HasMaterial("broken"));
    const ordered_json doc = writer.Document();
    EXPECT_FALSE(doc.contains("images"));
    EXPECT_FALSE(doc.contains("materials"));
}

} // namespace
