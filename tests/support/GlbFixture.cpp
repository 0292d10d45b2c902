// The glb fixtures of the readers' tests.
#include "tests/support/GlbFixture.h"

#include "tests/support/HostileInputs.h"

namespace GlbFixture {
namespace {

// Builds small glb files in memory from an editable JSON document and a raw body. Triangle fills a
// Doc with matching JSON and bytes for one version, a test changes it through the accessor methods
// or SetIndices, and File then serialises whatever the Doc holds at that moment. Nothing checks
// the JSON against the body, so a case can make them disagree on purpose. The Doc's version picks
// both the container and the way objects are looked up, so it has to fit the JSON.
void AppendU32(std::string& out, std::uint32_t value) {
    out.append(reinterpret_cast<const char*>(&value), 4);
}

} // namespace

// Nine 4-byte floats make the 36 bytes that SetIndices and the index view's byteOffset count on.
const std::string kPositions = Raw<float>({1, 2, 3, 4, 2, 3, 1, 6, 8});

std::string LayGlb2(const std::string& json, const std::string& body) {
    std::string text = json, bin = body;
    // The outer % 4 keeps text that is already aligned from gaining four more bytes. A 42-byte
    // body gets 2 zeros, and an empty one stays empty, which leaves its chunk out below.
    text.append((4 - text.size() % 4) % 4, ' ');
    bin.append((4 - bin.size() % 4) % 4, '\0');
    std::string file = "glTF";
    AppendU32(file, 2);
    // Counts the 12-byte header and an 8-byte head per chunk, with the padding included: a 42-byte
    // body adds 8 + 44.
    AppendU32(file, static_cast<std::uint32_t>(12 + 8 + text.size() + (bin.empty() ? 0 : 8 + bin.size())));
    AppendU32(file, static_cast<std::uint32_t>(text.size()));
    AppendU32(file, 0x4E4F534A);
    file += text;
    if (!bin.empty()) {
        AppendU32(file, static_cast<std::uint32_t>(bin.size()));
        AppendU32(file, 0x004E4942);
        file += bin;
    }
    return file;
}

std::string Doc::File() const {
    return version == 1 ? HostileInputs::LayGlb(json.dump(), body) : LayGlb2(json.dump(), body);
}

Json Doc::Id(const char* kind, int index) const {
    if (version == 2)
        return index;
    return std::string(kind) + "_" + std::to_string(index);
}

// The non-const operator[] creates a null entry for a missing name or index instead of failing.
// The reference can dangle once its parent object or array gains an entry.
Json& Doc::Accessor(int index) {
    return version == 1 ? json["accessors"][Id("accessor", index).get<std::string>()]
                        : json["accessors"][static_cast<std::size_t>(index)];
}

Json& Doc::View(int index) {
    return version == 1 ? json["bufferViews"][Id("bv", index).get<std::string>()]
                        : json["bufferViews"][static_cast<std::size_t>(index)];
}

Json& Doc::Buffer() {
    return version == 1 ? json["buffers"]["binary_glTF"] : json["buffers"][0];
}

Json& Doc::Node(int index) {
    return version == 1 ? json["nodes"][Id("node", index).get<std::string>()]
                        : json["nodes"][static_cast<std::size_t>(index)];
}

Json& Doc::Primitive() {
    return version == 1 ? json["meshes"]["mesh_0"]["primitives"][0] : json["meshes"][0]["primitives"][0];
}

void Doc::SetIndices(const std::string& bytes, int componentType, int count) {
    // Keeps only the positions, so the index view still starts at byte 36. Twelve bytes of new
    // indices give a view length of 12 and a buffer length of 48, which is why the body changes
    // before its size is read.
    body = body.substr(0, 36) + bytes;
    View(1)["byteLength"] = bytes.size();
    Buffer()["byteLength"] = body.size();
    Accessor(1)["componentType"] = componentType;
    Accessor(1)["count"] = count;
}

Doc Triangle(int version) {
    Doc doc;
    doc.version = version;
    doc.body = kPositions + Raw<std::uint16_t>({0, 1, 2});
    if (version == 1) {
        // Matrices are stored column by column, so this one maps (x, y, z) to (x, z, -y): (1, 6,
        // 8) becomes (1, 8, -6).
        doc.json = Json::parse(R"({
          "accessors": {
            "accessor_0": {"bufferView": "bv_0", "byteOffset": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
            "accessor_1": {"bufferView": "bv_1", "byteOffset": 0, "componentType": 5123, "count": 3, "type": "SCALAR"}
          },
          "bufferViews": {
            "bv_0": {"buffer": "binary_glTF", "byteOffset": 0, "byteLength": 36, "target": 34962},
            "bv_1": {"buffer": "binary_glTF", "byteOffset": 36, "byteLength": 6, "target": 34963}
          },
          "buffers": {"binary_glTF": {"byteLength": 42}},
          "meshes": {"mesh_0": {"primitives": [
            {"attributes": {"POSITION": "accessor_0"}, "indices": "accessor_1", "material": "m", "mode": 4}]}},
          "scene": "defaultScene",
          "scenes": {"defaultScene": {"nodes": ["node_0"]}},
          "nodes": {"node_0": {"meshes": ["mesh_0"], "matrix": [1,0,0,0, 0,0,-1,0, 0,1,0,0, 0,0,0,1]}}
        })");
        return doc;
    }
    doc.json = Json::parse(R"({
      "asset": {"version": "2.0"},
      "accessors": [
        {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [1, 3, -6], "max": [4, 8, -2]},
        {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}
      ],
      "bufferViews": [
        {"buffer": 0, "byteOffset": 0, "byteLength": 36, "target": 34962},
        {"buffer": 0, "byteOffset": 36, "byteLength": 6, "target": 34963}
      ],
      "buffers": [{"byteLength": 42}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "mode": 4}]}],
      "scene": 0,
      "scenes": [{"nodes": [0]}],
      "nodes": [{"mesh": 0, "matrix": [1,0,0,0, 0,0,-1,0, 0,1,0,0, 0,0,0,1]}]
    })");
    return doc;
}

} // namespace GlbFixture
