// Writes the .mod fixtures of the external glTF check into a folder: every format version,
// untextured and textured (PNG, JPEG, TIFF), nested transforms and a group above 65535 vertices.
#include "platform/Image.h"
#include "tests/support/ModFileWriter.h"
#include "tests/support/TexturedGrids.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

using namespace ModFixture;

namespace {

// Fills a 64 by 48 picture of four bytes per pixel and leaves the encoding to
// Platform::SavePicture, whose result main folds into its exit code.
bool SaveTexture(const std::string& path, Platform::PictureFormat format) {
    Platform::Image image;
    image.width = 64;
    image.height = 48;
    image.pixels.resize(64 * 48 * 4);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = &image.pixels[static_cast<std::size_t>(y * 64 + x) * 4];
            // Squares of 8 pixels: at x 9, y 3 the sum is 1 + 0, odd, so p[0] is 40; at x 9, y 10
            // it is 1 + 1, even, so 220.
            bool check = ((x / 8) + (y / 8)) % 2 == 0;
            p[0] = check ? 220 : 40;
            // The two ramps stay within a byte, 63 * 4 = 252 here and 47 * 5 = 235 below, and they
            // tell left from right and top from bottom, which the squares alone would not.
            p[1] = static_cast<std::uint8_t>(x * 4);
            p[2] = static_cast<std::uint8_t>(y * 5);
            p[3] = 255;
        }
    return Platform::SavePicture(image, format, path);
}

// A legacy quad: four positions, one normal, two faces on one material.
FormatAFile LegacyQuad(std::uint32_t version) {
    FormatAFile file;
    file.version = version;
    file.origin = {10.0f, 20.0f, 0.0f};
    MaterialDesc material;
    material.id = 1;
    material.name = "Plaster";
    material.diffuse.rgba = {0.9f, 0.8f, 0.7f, 1.0f};
    material.ambient.rgba = {0.2f, 0.2f, 0.2f, 1.0f};
    file.materials.push_back(material);

    LegacyMesh mesh;
    // A 2 by 3 rectangle, counter-clockwise as seen from +z, which agrees with the single normal
    // below; its first corner has the x and y of file.origin.
    for (auto [x, y] : {std::pair{10.0f, 20.0f}, {12.0f, 20.0f}, {12.0f, 23.0f}, {10.0f, 23.0f}})
        mesh.positions.push_back({true, x, y, 1.0f});
    mesh.normals.push_back({true, 0.0f, 0.0f, 1.0f});
    mesh.usedSubIds = {-1};
    mesh.channelIds = {1};
    LegacyFace a, b;
    a.positions = {0, 1, 2};
    b.positions = {0, 2, 3};
    // Nine numbers, three for each corner in the order of the face's positions: corners 0 and 2
    // get (0, 0, 0) and (1, 1, 0) in both faces, so the coordinates agree along the shared
    // diagonal.
    a.channels = {{0, 0, 0, 1, 0, 0, 1, 1, 0}};
    b.channels = {{0, 0, 0, 1, 1, 0, 0, 1, 0}};
    mesh.faces = {a, b};

    LegacyNode node;
    node.baseName = "Wall";
    node.materialId = 1;
    node.objectBytes = {120, 60, 30};
    node.mesh = mesh;
    // Copied before node gets any children, so Copy has none of its own; it loses face b below and
    // then uses positions 0, 1 and 2 only.
    LegacyNode child = node;
    child.baseName = "Copy";
    child.mesh->faces.pop_back();
    node.children.push_back(child);
    file.legacyNodes.push_back(node);
    return file;
}

FormatBFile NestedTransforms() {
    GridOptions options;
    options.triangles = 50;
    options.materials = 2;
    FormatBFile file = MakeGridFormatB(options);
    file.version = 101;
    file.outerTransform = Translation(5, 0, 0);
    // The three copies of root are taken before anything is attached to it; copied later, they
    // would bring the attached nodes along.
    BNode placed = file.root;
    placed.name = "Placed";
    placed.transform = Translation(0, 30, 0);
    BNode child = file.root;
    child.name = "Child";
    child.transform = Translation(0, 0, 4);
    BNode grandchild = file.root;
    grandchild.name = "Grandchild";
    grandchild.transform = Translation(20, 0, 0);
    child.children.push_back(grandchild);
    file.root.placed.push_back(placed);
    file.root.children.push_back(child);
    return file;
}

} // namespace

int main(int argc, char** argv) {
    const char* usage =
        "usage: make_external_fixtures [--large] FOLDER\n"
        "writes sample .mod files of both formats (and their textures) into FOLDER, made when missing;\n"
        "with --large only large_grid_a103.mod, a grid of 2,000,000 triangles without shared meshes\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    const bool largeOnly = argc == 3 && std::strcmp(argv[1], "--large") == 0;
    // A last argument with a leading dash is not taken as a folder, so --large alone ends here;
    // without arguments the first test already decides and argv[argc - 1] is not read.
    if ((argc != 2 && !largeOnly) || argv[argc - 1][0] == '-') {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string folder = argv[argc - 1];
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    // An existing folder leaves the error code clear while create_directories returns false, so
    // the code is tested and not the result.
    if (made) {
        std::fprintf(stderr, "make_external_fixtures: cannot make the folder %s: %s\n", folder.c_str(),
                     made.message().c_str());
        return 1;
    }
    bool ok = true;
    auto save = [&](const std::string& name, const std::string& bytes) {
        // SaveFile stands before && ok so that it runs even after an earlier failure; one failed
        // write keeps ok false to the end.
        ok = SaveFile(folder + "/" + name, bytes) && ok;
    };
    if (largeOnly) {
        GridOptions large;
        large.triangles = 2000000;
        large.materials = 8;
        save("large_grid_a103.mod", WriteFormatA(MakeGridFormatA103(large)));
        if (!ok)
            std::fprintf(stderr, "make_external_fixtures: cannot write the fixture into %s\n",
                         folder.c_str());
        return ok ? 0 : 1;
    }

    GridOptions plain;
    plain.triangles = 400;
    plain.materials = 3;
    save("untextured_b102.mod", WriteFormatB(MakeGridFormatB(plain)));
    save("untextured_a103.mod", WriteFormatA(MakeGridFormatA103(plain)));
    for (std::uint32_t version : {100u, 101u, 102u})
        save("legacy_a" + std::to_string(version) + ".mod", WriteFormatA(LegacyQuad(version)));
    save("nested_b101.mod", WriteFormatB(NestedTransforms()));

    struct Texture {
        const char* file;
        Platform::PictureFormat format;
    } textures[] = {{"bricks.png", Platform::PictureFormat::Png},
                    {"bricks.jpg", Platform::PictureFormat::Jpeg},
                    {"bricks.tif", Platform::PictureFormat::Tiff}};
    for (const Texture& texture : textures) {
        ok = SaveTexture(folder + "/" + texture.file, texture.format) && ok;
        GridOptions textured = plain;
        textured.textured = true;
        textured.textureNames = {texture.file};
        // For bricks.jpg the last dot is at 6, so ext is jpg and the files become
        // textured_jpg_b102.mod and textured_jpg_a103.mod.
        std::string ext = std::string(texture.file).substr(std::string(texture.file).rfind('.') + 1);
        // The same texture coordinates in both formats: each format's way up of v (TexturedGrids).
        save("textured_" + ext + "_b102.mod", WriteFormatB(TexturedGrids::GridFormatB(textured)));
        save("textured_" + ext + "_a103.mod", WriteFormatA(TexturedGrids::GridFormatA103(textured)));
    }

    GridOptions large;
    large.triangles = 140000; // one group of about 70,000 vertices: split for 16-bit indices
    save("large_group_b102.mod", WriteFormatB(MakeGridFormatB(large)));

    if (!ok) {
        std::fprintf(stderr, "make_external_fixtures: cannot write the fixtures into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
