// The hostile inputs, written byte by byte.
#include "tests/support/HostileInputs.h"

#include "tests/support/ModFileWriter.h"

namespace HostileInputs {
namespace {

// Builds each input as a string in memory and writes no file. The glb inputs wrap generated JSON
// with LayGlb, which the version 1 fixtures also use; the legacy ones start from HeaderA and
// append node records with ByteWriter. Sizes and counts should not be negative, since several are
// cast to size_t for string lengths.
void AppendU32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The format A header up to the node list: no materials.
ModFixture::ByteWriter HeaderA(std::uint32_t version, std::int32_t topSlots) {
    ModFixture::ByteWriter w;
    // These seven 4-byte fields have no origin, which only version 102 stores, so the layout suits
    // the versions 101 and 103 used below.
    w.U32(version), w.U32(ModFixture::tagA), w.I32(1), w.I32(0), w.I32(0), w.I32(0), w.I32(topSlots);
    return w;
}

} // namespace

std::string LayGlb(const std::string& json, const std::string& body) {
    std::string file = "glTF";
    AppendU32(file, 1);
    // The 20 bytes are the magic and four integers; a 2-byte JSON text without a body gives 22.
    AppendU32(file, static_cast<std::uint32_t>(20 + json.size() + body.size()));
    AppendU32(file, static_cast<std::uint32_t>(json.size()));
    AppendU32(file, 0);
    return file + json + body;
}

std::string DeepJson(int levels) {
    // Each level costs two bytes and the brackets balance, so the text is valid JSON at every
    // depth: 2 levels give [[]].
    return R"({"asset":{"version":"1.0"},"x":)" + std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']') + "}";
}

std::string DeepJsonGlb(int levels) {
    // Inside "scene", where a reader that walks the document would meet it first.
    return LayGlb(R"({"scene":)" + std::string(static_cast<std::size_t>(levels), '[') +
                  std::string(static_cast<std::size_t>(levels), ']') + "}");
}

std::string SharedMeshGlb(int uses, int vertices, bool placed) {
    // Each position takes 12 bytes. The product is an int, so vertices must stay at or below
    // 178956970.
    const std::string bytes = std::to_string(vertices * 12);
    std::string nodes, roots;
    for (int i = 0; i < uses; ++i) {
        const std::string id = "\"n" + std::to_string(i) + "\"";
        // The last matrix column moves the node on a grid 30 apart, 1000 to a row: node 2500 goes
        // to (15000, 60, 0). The mesh is at most 6 wide, so the copies stay apart.
        const std::string place =
            placed ? R"(,"name":"block )" + std::to_string(i) + R"(","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,)" +
                         std::to_string(i % 1000 * 30) + "," + std::to_string(i / 1000 * 30) + ",0,1]"
                   : std::string();
        nodes += (i ? "," : "") + id + R"(:{"meshes":["m"])" + place + "}";
        roots += (i ? "," : "") + id;
    }
    const std::string json =
        R"({"accessors":{"p":{"bufferView":"v","componentType":5126,"count":)" + std::to_string(vertices) +
        R"(,"type":"VEC3"}},"bufferViews":{"v":{"buffer":"binary_glTF","byteLength":)" + bytes +
        R"(}},"buffers":{"binary_glTF":{"byteLength":)" + bytes +
        R"(}},"meshes":{"m":{"primitives":[{"attributes":{"POSITION":"p"},"mode":4}]}},"nodes":{)" + nodes +
        R"(},"scene":"s","scenes":{"s":{"nodes":[)" + roots + "]}}}";
    std::string body;
    body.reserve(static_cast<std::size_t>(vertices) * 12);
    // The coordinates repeat after 105 vertices; vertex 8 is (1, 3, 2).
    for (int i = 0; i < vertices; ++i) {
        const float xyz[3] = {static_cast<float>(i % 7), static_cast<float>(i % 5),
                              static_cast<float>(i % 3)};
        body.append(reinterpret_cast<const char*>(xyz), sizeof xyz);
    }
    return LayGlb(json, body);
}

std::string LegacySkippedChildren(std::int32_t count) {
    ModFixture::ByteWriter w = HeaderA(101, 1);
    w.Bool(false);
    w.String("N"), w.I32(0), w.U64(0);
    w.bytes.append(36, '\0'); // the unused 3x3 matrix
    w.U8(1);                  // hidden: no geometry
    // The count is honest: that many one-byte skip flags follow, so comparing it with the bytes
    // left does not rule it out.
    w.I32(count);
    w.bytes.append(static_cast<std::size_t>(count), '\1');
    return w.bytes;
}

std::string LegacySkippedTopSlots(std::int32_t count) {
    ModFixture::ByteWriter w = HeaderA(101, count);
    w.bytes.append(static_cast<std::size_t>(count), '\1');
    return w.bytes;
}

std::string EmptyChildren103(std::int32_t count) {
    ModFixture::ByteWriter w = HeaderA(103, 1);
    w.Bool(false), w.Bool(false), w.I32(count);
    // Each child takes 6 bytes: not skipped, no content, no children of its own. A count of 1000
    // makes a file of 6034 bytes.
    for (std::int32_t i = 0; i < count; ++i)
        w.Bool(false), w.Bool(false), w.I32(0);
    return w.bytes;
}

} // namespace HostileInputs
