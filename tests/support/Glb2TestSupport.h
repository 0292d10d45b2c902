// Reading glTF 2.0 .glb files in tests: the container checked byte by byte (header, JSON chunk padded
// with spaces, BIN chunk padded with zeros), accessors read through their views, and the corner
// positions of every triangle in the order the file lists them, for comparison with a version 1 file.
#pragma once

#include "tests/support/GltfTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace GltfTest {

struct Glb2File {
    std::string bytes;
    std::string jsonChunk; // with its padding
    std::string bin;       // the BIN chunk's data, with its padding; empty without a chunk
    nlohmann::ordered_json json;

    // The values of an accessor's elements, `components` per element, with its view's stride.
    template <typename T> std::vector<T> Values(std::size_t accessor, std::size_t components) const {
        const auto& a = json["accessors"][accessor];
        const auto& view = json["bufferViews"][a["bufferView"].get<std::size_t>()];
        const std::size_t start =
            view["byteOffset"].get<std::size_t>() + a.value("byteOffset", std::size_t{0});
        const std::size_t count = a["count"].get<std::size_t>();
        std::vector<T> values(count * components);
        EXPECT_LE(start + values.size() * sizeof(T), bin.size());
        if (start + values.size() * sizeof(T) <= bin.size())
            std::memcpy(values.data(), bin.data() + start, values.size() * sizeof(T));
        return values;
    }

    // Index values widened, whatever their component type.
    std::vector<std::uint32_t> Indices(std::size_t accessor) const {
        const int type = json["accessors"][accessor]["componentType"].get<int>();
        if (type == 5125)
            return Values<std::uint32_t>(accessor, 1);
        std::vector<std::uint32_t> wide;
        for (std::uint16_t v : Values<std::uint16_t>(accessor, 1))
            wide.push_back(v);
        return wide;
    }
};

// Checks what every version 2 glb must be and reads it: false (with a test failure) when it is not.
inline bool ReadGlb2(const std::filesystem::path& path, Glb2File& glb) {
    glb.bytes = ReadFile(path);
    const std::string& b = glb.bytes;
    EXPECT_GE(b.size(), 20u);
    if (b.size() < 20)
        return false;
    EXPECT_EQ(b.substr(0, 4), "glTF");
    EXPECT_EQ(ReadUint32(b, 4), 2u);
    EXPECT_EQ(ReadUint32(b, 8), b.size());
    const std::uint32_t jsonLength = ReadUint32(b, 12);
    EXPECT_EQ(ReadUint32(b, 16), 0x4E4F534Au); // "JSON"
    EXPECT_EQ(jsonLength % 4, 0u);
    if (20 + std::uint64_t{jsonLength} > b.size())
        return false;
    glb.jsonChunk = b.substr(20, jsonLength);
    // The text ends at its closing brace; what follows is padding, spaces only.
    const std::size_t end = glb.jsonChunk.find_last_of('}');
    EXPECT_NE(end, std::string::npos);
    EXPECT_LT(glb.jsonChunk.size() - end - 1, 4u);
    EXPECT_EQ(glb.jsonChunk.find_first_not_of(' ', end + 1), std::string::npos);
    glb.json = nlohmann::ordered_json::parse(glb.jsonChunk, nullptr, false);
    EXPECT_FALSE(glb.json.is_discarded());
    if (glb.json.is_discarded())
        return false;

    std::size_t at = 20 + jsonLength;
    if (at < b.size()) {
        EXPECT_GE(b.size() - at, 8u);
        const std::uint32_t binLength = ReadUint32(b, at);
        EXPECT_EQ(ReadUint32(b, at + 4), 0x004E4942u); // "BIN\0"
        EXPECT_EQ(binLength % 4, 0u);
        EXPECT_EQ(at + 8 + std::uint64_t{binLength}, b.size());
        glb.bin = b.substr(at + 8, binLength);
        const std::uint64_t declared = glb.json["buffers"][0]["byteLength"].get<std::uint64_t>();
        EXPECT_LE(declared, binLength);
        EXPECT_LT(binLength - declared, 4u);
        EXPECT_EQ(glb.bin.find_first_not_of('\0', declared), std::string::npos) << "BIN padding";
    } else {
        EXPECT_FALSE(glb.json.contains("buffers"));
    }
    EXPECT_EQ(glb.json["asset"]["version"], "2.0");
    return true;
}

using Corner = std::array<float, 3>;

// Version 2: the corners of every triangle of every primitive of the scene's meshes, in file order.
inline std::vector<Corner> TriangleCorners2(const Glb2File& glb) {
    std::vector<Corner> corners;
    if (!glb.json.contains("meshes"))
        return corners;
    for (const auto& mesh : glb.json["meshes"])
        for (const auto& primitive : mesh["primitives"]) {
            const auto positions =
                glb.Values<float>(primitive["attributes"]["POSITION"].get<std::size_t>(), 3);
            for (std::uint32_t i : glb.Indices(primitive["indices"].get<std::size_t>()))
                corners.push_back({positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]});
        }
    return corners;
}

// Version 1 (GlbFile): the same, mesh by mesh in the order node_0 lists them.
inline std::vector<Corner> TriangleCorners1(const GlbFile& glb) {
    std::vector<Corner> corners;
    for (const auto& name : glb.json["nodes"]["node_0"]["meshes"])
        for (const auto& primitive : glb.json["meshes"][name.get<std::string>()]["primitives"]) {
            const auto positions =
                glb.AccessorValues<float>(primitive["attributes"]["POSITION"].get<std::string>());
            for (std::uint16_t i : glb.AccessorValues<std::uint16_t>(primitive["indices"].get<std::string>()))
                corners.push_back({positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]});
        }
    return corners;
}

} // namespace GltfTest
