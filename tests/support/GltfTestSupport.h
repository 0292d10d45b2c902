// Fixtures of the glTF tests: a throw-away install tree (module, shader and library folders, temporary
// folder) and a reader for the .glb files the writer produces.
#pragma once

#include "platform/Image.h"
#include "plugin/Paths.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace GltfTest {

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline const char* const kShaderFiles[] = {"glsl_blocktexvs.txt",   "glsl_texfs.txt",
                                           "hlsl_blocktexvs.txt",   "hlsl_texfs.txt",
                                           "glsl_blocknotexvs.txt", "glsl_notexfs.txt"};

// root/bin is the module folder, root/Data/shaders the shader folder, root/Data/模型管理器/ModelFile the
// library folder (with Config.ini), root/tmp the system temporary folder.
class Workspace {
public:
    Workspace() {
        char pattern[] = "/tmp/gltfwriter-test-XXXXXX";
        root = ::mkdtemp(pattern);
        std::filesystem::create_directories(root / "bin");
        std::filesystem::create_directories(ShaderFolder());
        std::filesystem::create_directories(LibraryFolder());
        std::filesystem::create_directories(root / "tmp");
        if (const char* tmp = std::getenv("TMPDIR"))
            savedTmp = tmp;
        ::setenv("KVTESSA_MODULE_FOLDER", (root / "bin").c_str(), 1);
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        KVTessaModelManager::ResetFolderCache();
        for (const char* file : kShaderFiles)
            WriteShader(file, ShaderText(file));
    }
    ~Workspace() {
        ::unsetenv("KVTESSA_MODULE_FOLDER");
        if (savedTmp)
            ::setenv("TMPDIR", savedTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        KVTessaModelManager::ResetFolderCache();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // A distinct text per file, so the body shows which file went where.
    static std::string ShaderText(const std::string& file) { return "// shader source of " + file + "\n"; }

    std::filesystem::path ShaderFolder() const { return root / "Data" / "shaders"; }
    std::filesystem::path LibraryFolder() const { return root / "Data" / "模型管理器" / "ModelFile"; }
    std::filesystem::path ConfigFile() const { return LibraryFolder() / "Config.ini"; }
    std::filesystem::path TempFolder() const { return root / "tmp"; }
    std::filesystem::path Path(const std::string& name) const { return root / name; }

    void WriteShader(const std::string& file, const std::string& text) const {
        WriteFile(ShaderFolder() / file, text);
    }
    void RemoveShader(const std::string& file) const { std::filesystem::remove(ShaderFolder() / file); }

    std::filesystem::path root;

private:
    std::optional<std::string> savedTmp;
};

inline std::uint32_t ReadUint32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

struct GlbFile {
    std::string bytes;
    std::uint32_t version = 0, length = 0, contentLength = 0, contentFormat = 0;
    nlohmann::ordered_json json;
    std::string body;

    // The bytes of a buffer view, by name, as the document places them in the body.
    std::string View(const std::string& name) const {
        const auto& view = json["bufferViews"][name];
        return body.substr(view["byteOffset"].get<std::size_t>(), view["byteLength"].get<std::size_t>());
    }
    template <typename T> std::vector<T> ViewValues(const std::string& name) const {
        std::string raw = View(name);
        std::vector<T> values(raw.size() / sizeof(T));
        std::memcpy(values.data(), raw.data(), values.size() * sizeof(T));
        return values;
    }
    template <typename T> std::vector<T> AccessorValues(const std::string& accessor) const {
        return ViewValues<T>(json["accessors"][accessor]["bufferView"].get<std::string>());
    }
};

// Reads the header, the JSON text and the body exactly where the header says they are.
inline bool ReadGlb(const std::filesystem::path& path, GlbFile& glb) {
    glb.bytes = ReadFile(path);
    if (glb.bytes.size() < 20 || glb.bytes.compare(0, 4, "glTF") != 0)
        return false;
    glb.version = ReadUint32(glb.bytes, 4);
    glb.length = ReadUint32(glb.bytes, 8);
    glb.contentLength = ReadUint32(glb.bytes, 12);
    glb.contentFormat = ReadUint32(glb.bytes, 16);
    if (20 + static_cast<std::uint64_t>(glb.contentLength) > glb.bytes.size())
        return false;
    glb.json = nlohmann::ordered_json::parse(glb.bytes.substr(20, glb.contentLength), nullptr, false);
    glb.body = glb.bytes.substr(20 + glb.contentLength);
    return !glb.json.is_discarded();
}

inline std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// A picture whose pixels vary, so that a scaled or re-encoded copy differs from the source.
inline Platform::Image Picture(int width, int height, std::uint8_t alpha = 255) {
    Platform::Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(width - 1, 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(height - 1, 1));
            p[2] = static_cast<std::uint8_t>((x + y) % 2 ? 40 : 200);
            p[3] = alpha;
        }
    return image;
}

inline std::string Encoded(const Platform::Image& image, Platform::PictureFormat format) {
    std::string bytes;
    EXPECT_TRUE(Platform::EncodePicture(image, format, bytes));
    return bytes;
}

// A 2 x 1 GIF (GIF cannot be encoded here): one red and one blue pixel.
inline const std::string kGif("GIF89a\x02\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff"
                              ",\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x44\x0a\x00;",
                              35);

} // namespace GltfTest
