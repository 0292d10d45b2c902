// Textured materials: picture formats, the size limit and the compressor, TIFF re-encoding, and the
// image, sampler and texture objects.
#include "tests/support/GltfTestSupport.h"

#include "gltf/GltfWriter.h"
#include "platform/Image.h"
#include "platform/ProfileFile.h"

#include <gtest/gtest.h>

namespace {

using GltfTest::Encoded;
using GltfTest::Keys;
using GltfTest::kGif;
using GltfTest::Picture;
using GltfTest::Workspace;
using nlohmann::ordered_json;

// Checks how GltfWriter turns a material with a picture into image, sampler, texture and material
// objects plus a buffer view holding the picture's bytes. The tests write a picture into a
// Workspace, pass its path in a material built by Textured, and then read the document and the
// buffer views. The expected names contain running numbers, so img_12 and view 8 hold only for the
// first material of a new writer. A test that needs another size limit writes it to the
// configuration before it makes the writer.
ExportMaterial Textured(const std::string& name, const std::filesystem::path& picture) {
    ExportMaterial m;
    m.name = name;
    m.mix = 0.5f;
    m.ambient = {0.25f, 0.5f, 0.75f, 1.0f};
    m.diffuse = {1.0f, 0.5f, 0.25f, 0.5f};
    m.texturePath = picture.string();
    return m;
}

// Images are keyed by name, not by position. The image must exist, because the const operator[]
// cannot insert a missing key, and the returned reference lives no longer than doc.
const ordered_json& ImageExtension(const ordered_json& doc, const std::string& image) {
    return doc["images"][image]["extensions"]["KHR_binary_glTF"];
}

TEST(GltfTextures, TexturedMaterialImageSamplerAndTexture) {
    Workspace ws;
    const auto picture = ws.Path("wall.png");
    const std::string png = Encoded(Picture(8, 4), Platform::PictureFormat::Png);
    GltfTest::WriteFile(picture, png);
    GltfWriter writer;
    ASSERT_TRUE(writer.AddMaterial(Textured("wall", picture)));
    // doc is a copy of the state at this moment, so it is fetched again after each later addition.
    ordered_json doc = writer.Document();

    // Comparing the dumped text also fixes the order of the keys, which ordered_json keeps as
    // inserted: height comes before width.
    EXPECT_EQ(doc["images"].dump(), R"({"img_12":{"extensions":{"KHR_binary_glTF":{"bufferView":"bv_8",)"
                                    R"("mimeType":"image/png","height":4,"width":8}}}})");
    EXPECT_EQ(doc["samplers"].dump(),
              R"({"sampler":{"minFilter":9729,"magFilter":9729,"wrapS":10497,"wrapT":10497}})");
    EXPECT_EQ(doc["textures"].dump(),
              R"({"tex_13":{"format":6407,"internalFormat":6407,"sampler":"sampler","source":"img_12"}})");
    // ObjAlpha stays 1.0 although the diffuse alpha is 0.5; that alpha shows up only in
    // Mtl_diffuse.
    EXPECT_EQ(
        doc["materials"]["wall"].dump(),
        R"({"technique":"tech_5","values":{"ObjAlpha":1.0,"Ogreflag":0,"Mtl_tex":"tex_13","Mtl_mix":0.5,)"
        R"("Mtl_ambient":[0.25,0.5,0.75,1.0],"Mtl_diffuse":[1.0,0.5,0.25,0.5],)"
        R"("Mtl_specular":[0.0,0.0,0.0,1.0],"Mtl_shininess":0.0}})");
    // The picture fits the default limit of 512, so the file is embedded as it is.
    EXPECT_EQ(writer.BufferViews()[8].data.Bytes(), png);
    // A picture's view carries no target, unlike the vertex and index views checked further down.
    EXPECT_EQ(doc["bufferViews"]["bv_8"].contains("target"), false);
    // The default limit is written back to the configuration.
    EXPECT_EQ(Platform::GetProfileText(ws.ConfigFile().string(), "图片格式", "最大尺寸", ""), "512");

    // A textured mesh: views positions, normals, indices, texture coordinates; accessors in the order
    // positions, normals, texture coordinates, indices.
    MeshGroup quad;
    // Despite its name this is a single triangle: three vertices, with three numbers each for
    // position and normal and two for the texture coordinate.
    quad.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    quad.texcoords = {0, 0, 1, 0, 0, 1};
    quad.indices = {0, 1, 2};
    ASSERT_TRUE(writer.AddMesh(MeshInput{{quad}, "wall"}));
    doc = writer.Document();
    EXPECT_EQ(doc["meshes"]["mesh_0"]["primitives"][0]["attributes"].dump(),
              R"({"POSITION":"accessor_0","NORMAL":"accessor_1","TEXCOORD_0":"accessor_2"})");
    EXPECT_EQ(doc["meshes"]["mesh_0"]["primitives"][0]["indices"], "accessor_3");
    // The mesh's views continue after the picture's bv_8. The index view is made before the one
    // for texture coordinates, but their accessors come the other way round, so the last two pairs
    // cross.
    const char* accessorViews[][2] = {
        {"accessor_0", "bv_9"}, {"accessor_1", "bv_10"}, {"accessor_2", "bv_12"}, {"accessor_3", "bv_11"}};
    for (const auto& [accessor, view] : accessorViews)
        EXPECT_EQ(doc["accessors"][accessor]["bufferView"], view) << accessor;
    EXPECT_EQ(doc["accessors"]["accessor_2"]["type"], "VEC2");
    // Three vertices with two floats of four bytes each: 3 * 2 * 4 = 24.
    EXPECT_EQ(doc["bufferViews"]["bv_12"]["byteLength"], 24);
    EXPECT_EQ(doc["bufferViews"]["bv_12"]["target"], 34962);
    EXPECT_EQ(doc["bufferViews"]["bv_11"]["target"], 34963);

    // A second textured material takes the next names and shares the one sampler.
    ASSERT_TRUE(writer.AddMaterial(Textured("roof", picture)));
    doc = writer.Document();
    // Images and textures draw on one counter, so the second material gets 14 and 15. Using the
    // same picture file again still makes a new image.
    EXPECT_EQ(Keys(doc["images"]), (std::vector<std::string>{"img_12", "img_14"}));
    EXPECT_EQ(Keys(doc["textures"]), (std::vector<std::string>{"tex_13", "tex_15"}));
    EXPECT_EQ(doc["samplers"].size(), 1u);
    EXPECT_EQ(doc["materials"]["roof"]["values"]["Mtl_tex"], "tex_15");
}

TEST(GltfTextures, FormatIsChosenByExtension) {
    // mimeType is null for a refused file and is not read in that case.
    struct Case {
        const char* file;
        std::string bytes;
        bool accepted;
        const char* mimeType;
    };
    const Platform::Image image = Picture(6, 3);
    const std::string jpeg = Encoded(image, Platform::PictureFormat::Jpeg);
    const std::string png = Encoded(image, Platform::PictureFormat::Png);
    // Letter case in the extension does not matter, but the extension must be a known one: a.jpe
    // is refused although its bytes are a valid JPEG. In folder.png/picture the dot belongs to the
    // folder, so the file itself has no extension. A matching extension is not enough either, as
    // not-a-picture.png shows.
    const Case cases[] = {
        {"a.JPG", jpeg, true, "image/jpeg"},
        {"a.jpeg", jpeg, true, "image/jpeg"},
        {"a.Png", png, true, "image/png"},
        {"a.bmp", Encoded(image, Platform::PictureFormat::Bmp), true, "image/bmp"},
        {"a.gif", kGif, true, "image/gif"},
        {"a.jpe", jpeg, false, nullptr},
        {"no-extension", png, false, nullptr},
        {"folder.png/picture", png, false, nullptr},
        {"a.webp", png, false, nullptr},
        {"not-a-picture.png", "PNG? no", false, nullptr},
        {"missing.png", "", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new workspace for each case, so neither a picture nor a configuration value carries
        // over to the next.
        Workspace ws;
        const auto path = ws.Path(c.file);
        // missing.png is never written; its empty bytes in the table are only a filler. The parent
        // folder has to be made for folder.png/picture.
        if (std::string(c.file) != "missing.png") {
            std::filesystem::create_directories(path.parent_path());
            GltfTest::WriteFile(path, c.bytes);
        }
        GltfWriter writer;
        // Taken before the attempt: a refused material must leave the document text and the number
        // of views exactly as they were.
        const std::string before = writer.DocumentText();
        const std::size_t views = writer.BufferViews().size();
        EXPECT_EQ(writer.AddMaterial(Textured("m", path)), c.accepted);
        if (!c.accepted) {
            EXPECT_FALSE(writer.HasMaterial("m"));
            EXPECT_EQ(writer.DocumentText(), before);
            EXPECT_EQ(writer.BufferViews().size(), views);
            continue;
        }
        ordered_json doc = writer.Document();
        EXPECT_EQ(ImageExtension(doc, "img_12")["mimeType"], c.mimeType);
        // Right after the material was added its picture is the last view, and it holds the file's
        // bytes unchanged.
        EXPECT_EQ(writer.BufferViews().back().data.Bytes(), c.bytes);
    }
}

TEST(GltfTextures, TiffIsEmbeddedAsJpeg) {
    Workspace ws;
    const auto path = ws.Path("facade.tif");
    const Platform::Image image = Picture(20, 10);
    GltfTest::WriteFile(path, Encoded(image, Platform::PictureFormat::Tiff));
    GltfWriter writer;
    ASSERT_TRUE(writer.AddMaterial(Textured("facade", path)));
    const ordered_json doc = writer.Document();
    const ordered_json& extension = ImageExtension(doc, "img_12");
    EXPECT_EQ(extension["mimeType"], "image/jpeg");
    EXPECT_EQ(extension["width"], 20);
    EXPECT_EQ(extension["height"], 10);
    // The string_view does not own the bytes, so the writer has to outlive it.
    const std::string_view bytes = writer.BufferViews()[8].data.Bytes();
    // The format is recognised from the bytes themselves, which shows that the picture was really
    // converted and not just given another mimeType.
    EXPECT_EQ(Platform::SniffPictureFormat(bytes), Platform::PictureFormat::Jpeg);
    Platform::Image decoded;
    ASSERT_TRUE(Platform::DecodePicture(bytes, decoded));
    EXPECT_EQ(decoded.width, 20);
    EXPECT_EQ(decoded.height, 10);
}

TEST(GltfTextures, CompressedCopyIsEmbeddedWithTheSourceSize) {
    Workspace ws;
    // Has to be in the configuration before the material is added; otherwise the default of 512
    // would apply and the 100 x 60 picture would be embedded as it is.
    ASSERT_TRUE(Platform::WriteProfileText(ws.ConfigFile().string(), "图片格式", "最大尺寸", "32"));
    const auto path = ws.Path("big.png");
    const std::string source = Encoded(Picture(100, 60), Platform::PictureFormat::Png);
    GltfTest::WriteFile(path, source);
    GltfWriter writer;
    ASSERT_TRUE(writer.AddMaterial(Textured("big", path)));

    const ordered_json doc = writer.Document();
    const ordered_json& extension = ImageExtension(doc, "img_12");
    EXPECT_EQ(extension["mimeType"], "image/png");
    // The document states the size of the source file, not that of the smaller picture embedded.
    EXPECT_EQ(extension["width"], 100);
    EXPECT_EQ(extension["height"], 60);
    const std::string_view bytes = writer.BufferViews()[8].data.Bytes();
    EXPECT_NE(bytes, source);
    Platform::Image embedded;
    ASSERT_TRUE(Platform::DecodePicture(bytes, embedded));
    // The longer side is brought down to the limit and the other follows in proportion: 60 * 32 /
    // 100 = 19.2, which ends as 19.
    EXPECT_EQ(embedded.width, 32);
    EXPECT_EQ(embedded.height, 19);
    // The compressor's copy is the temporary file whose bytes were embedded.
    bool found = false;
    // The name of the copy is not known here, so the files are compared by content; after a match
    // the || skips reading the rest.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ws.TempFolder()))
        if (entry.path().extension() == ".png")
            found = found || GltfTest::ReadFile(entry.path()) == bytes;
    EXPECT_TRUE(found);
}

TEST(GltfTextures, ZeroSizedPictureHasNoWidthOrHeight) {
    Workspace ws;
    const auto path = ws.Path("odd.png");
    GltfTest::WriteFile(path, Encoded(Picture(4, 4), Platform::PictureFormat::Png));
    struct Case {
        int width, height;
        std::vector<std::string> keys;
    };
    // One side of zero is enough to drop both keys, and the material is accepted all the same.
    const Case cases[] = {
        {0, 0, {"bufferView", "mimeType"}},
        {0, 7, {"bufferView", "mimeType"}},
        {7, 0, {"bufferView", "mimeType"}},
        {7, 5, {"bufferView", "mimeType", "height", "width"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        GltfWriter writer;
        // The probe replaces the measuring of the file, which stays 4 x 4 on disk. It captures c
        // by reference, which works because the writer ends with the same pass of the loop.
        writer.SetPictureProbe([&](const std::string&, int& width, int& height) {
            width = c.width;
            height = c.height;
            return true;
        });
        ASSERT_TRUE(writer.AddMaterial(Textured("odd", path)));
        EXPECT_EQ(Keys(ImageExtension(writer.Document(), "img_12")), c.keys);
    }
}

TEST(GltfTextures, UnreadablePictureFailsTheMaterial) {
    Workspace ws;
    const auto path = ws.Path("gone.png");
    GltfTest::WriteFile(path, Encoded(Picture(4, 4), Platform::PictureFormat::Png));
    GltfWriter writer;
    // The picture is there when it is measured, gone when it is read.
    writer.SetPictureProbe([&](const std::string& p, int& width, int& height) {
        // Measures the real file before removing it, so the probe reports success and the failure
        // arises only in the later reading step.
        bool ok = GltfWriter::DecodePictureSize(p, width, height);
        std::filesystem::remove(path);
        return ok;
    });
    // The material fails after its picture was measured, so the checks below make sure that no
    // view, image or material is left behind.
    const std::size_t views = writer.BufferViews().size();
    EXPECT_FALSE(writer.AddMaterial(Textured("gone", path)));
    EXPECT_FALSE(writer.HasMaterial("gone"));
    EXPECT_EQ(writer.BufferViews().size(), views);
    EXPECT_EQ(writer.Document()["images"].dump(), "{}");
}

} // namespace

// The temporary names are reserved with their extensions: no picture step leaves an empty
// placeholder in the temporary folder, whether the compressor made a copy or not.
TEST(GltfTextures, NoEmptyPlaceholderIsLeftInTheTemporaryFolder) {
    // With the limit of 32, the width of 100 calls for a compressed copy, while 8 and 20 fit; the
    // TIFF is re-encoded even though it fits.
    struct Case {
        const char* file;
        Platform::PictureFormat format;
        int width;
    };
    const Case cases[] = {{"big.png", Platform::PictureFormat::Png, 100},
                          {"small.png", Platform::PictureFormat::Png, 8},
                          {"facade.tif", Platform::PictureFormat::Tiff, 20}};
    for (const Case& c : cases) {
        Workspace ws;
        ASSERT_TRUE(Platform::WriteProfileText(ws.ConfigFile().string(), "图片格式", "最大尺寸", "32"));
        const auto path = ws.Path(c.file);
        GltfTest::WriteFile(path, Encoded(Picture(c.width, 10), c.format));
        GltfWriter writer;
        ASSERT_TRUE(writer.AddMaterial(Textured("m", path))) << c.file;
        // Searches subfolders as well. A temporary folder without any files passes, since only
        // files of zero bytes count as a failure.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(ws.TempFolder()))
            if (entry.is_regular_file()) {
                EXPECT_GT(entry.file_size(), 0u) << c.file << ": " << entry.path();
            }
    }
}
