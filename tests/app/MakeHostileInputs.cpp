// Writes the hostile inputs of the command-line memory check into a folder: one file per fault, each
// named for what it does to a reader that trusts it. With --large, the large textured models of the
// parallel conversion check instead.
#include "platform/Image.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/ModFileWriter.h"

#include <cstdio>
#include <string>

using namespace HostileInputs;

namespace {

// The header of a version 101 file up to the material count.
ModFixture::ByteWriter Header101() {
    ModFixture::ByteWriter w;
    w.U32(101), w.U32(ModFixture::tagA), w.I32(1), w.I32(0);
    return w;
}

std::string Count(std::int32_t materialCount) {
    ModFixture::ByteWriter w = Header101();
    w.I32(materialCount);
    w.bytes.append(64, '\0');
    return w.bytes;
}

std::string NamePastTheEnd() {
    ModFixture::ByteWriter w = Header101();
    w.I32(1), w.U64(1), w.I32(-1);
    w.RawString(false, 0xFFFFFFF0u, "Lost");
    return w.bytes;
}

std::string JsonIntoTheHeader() {
    // The JSON length fits the file's length but, counted from byte 20, runs past its end.
    std::string file = LayGlb(R"({"asset":{"version":"1.0"}})");
    const std::uint32_t length = static_cast<std::uint32_t>(file.size()) - 10;
    for (int i = 0; i < 4; ++i)
        file[12 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return file;
}

// A version 103 model cut inside its last material id: the reader's debug text, then the failure.
std::string MaterialIdCut() {
    ModFixture::GridOptions options;
    options.triangles = 8;
    const std::string bytes = ModFixture::WriteFormatA(ModFixture::MakeGridFormatA103(options));
    return bytes.substr(0, bytes.size() - 8); // the child count (4) and half the id
}

} // namespace

// Grids of 400,000 triangles, every triangle with vertices of its own (the welder's worst case),
// textured with a TIFF (re-encoded through a temporary file) and a PNG (through the compressor).
int WriteLargeModels(const std::string& folder) {
    Platform::Image picture;
    picture.width = 600;
    picture.height = 400;
    picture.pixels.resize(600 * 400 * 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
    if (!Platform::SavePicture(picture, Platform::PictureFormat::Tiff, folder + "/facade.tif") ||
        !Platform::SavePicture(picture, Platform::PictureFormat::Png, folder + "/roof.png"))
        return 1;
    ModFixture::GridOptions options;
    options.triangles = 400000;
    options.materials = 4;
    options.soup = true;
    options.textured = true;
    options.textureNames = {"facade.tif", "roof.png"};
    const bool ok = ModFixture::SaveFile(folder + "/large_b102.mod",
                                         ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(options))) &&
                    ModFixture::SaveFile(folder + "/large_a103.mod",
                                         ModFixture::WriteFormatA(ModFixture::MakeGridFormatA103(options)));
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--large")
        return WriteLargeModels(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_hostile_inputs [--large] FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::pair<const char*, std::string> files[] = {
        {"deep-json.glb", DeepJsonGlb(100000)},
        {"shared-mesh.glb", SharedMeshGlb(1677, 8000)},
        {"json-into-header.glb", JsonIntoTheHeader()},
        {"skipped-children.mod", LegacySkippedChildren(2000000)},
        {"skipped-top-slots.mod", LegacySkippedTopSlots(8000000)},
        {"empty-children-103.mod", EmptyChildren103(1400000)},
        {"huge-count.mod", Count(0x7FFFFFFF)},
        {"negative-count.mod", Count(-1)},
        {"name-past-the-end.mod", NamePastTheEnd()},
        {"material-id-cut.mod", MaterialIdCut()},
        {"deep-settings/settings.json", DeepJson(100000)},
    };
    for (const auto& [name, bytes] : files)
        if (!ModFixture::SaveFile(folder + "/" + name, bytes)) {
            std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name);
            return 1;
        }
    return 0;
}
