// The host's geometry-only glb writer.
#include "sandbox/scene/GlbWriter.h"

#include "platform/FileSystem.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace Sandbox {
namespace {

// Builds a version 1 binary glTF in memory from a plain triangle mesh and can write it to a file.
// BuildGlb checks the indices, has Cut split the mesh into pieces that 16-bit indices can address,
// and lays each piece into the body while the JSON that describes it grows alongside. The JSON is
// turned into text last, because the body's final length goes into it and both lengths go into the
// header.
static_assert(std::endian::native == std::endian::little, "the body is written as little-endian");

using Json = nlohmann::ordered_json;

bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

void AppendU32(std::string& out, std::uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

// `indices` count within this piece's own `vertices`, not within the source mesh.
struct Piece {
    std::vector<Eigen::Vector3f> vertices;
    std::vector<std::uint16_t> indices;
};

// Cuts the mesh by walking its triangles; a piece is closed once it could not take a whole further
// triangle of new vertices.
std::vector<Piece> Cut(const GlbMesh& mesh) {
    std::vector<Piece> pieces(1);
    // Maps a source index to its place in the current piece. It is cleared with each new piece, so
    // a vertex used on both sides of a cut is stored in both.
    std::unordered_map<std::uint32_t, std::uint16_t> remap;
    for (const auto& tri : mesh.triangles) {
        // With 65532 vertices three more make 65535, which still fits; from 65533 on a new piece
        // begins, even if the next triangle would reuse old vertices. The highest index is
        // therefore 65534.
        if (pieces.back().vertices.size() + 3 > 65535) {
            pieces.emplace_back();
            remap.clear();
        }
        Piece& piece = pieces.back();
        for (std::uint32_t index : tri) {
            // The size before the push is the index the new vertex will get. A known vertex keeps
            // its earlier one. Vertices that no triangle names never reach the output.
            auto [it, added] = remap.try_emplace(index, static_cast<std::uint16_t>(piece.vertices.size()));
            if (added)
                piece.vertices.push_back(mesh.vertices[index]);
            piece.indices.push_back(it->second);
        }
    }
    // Happens only for a mesh without triangles. BuildGlb needs it, since it takes the first
    // vertex of each piece.
    if (pieces.back().indices.empty())
        pieces.pop_back();
    return pieces;
}

} // namespace

GlbMesh MakeBoxMesh(const Eigen::Vector3f& min, const Eigen::Vector3f& max) {
    GlbMesh mesh;
    // The bits of the corner number choose max over min: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 is (max x, min y, max z). The outward winding below holds while min is less than
    // max on each axis.
    for (int i = 0; i < 8; ++i)
        mesh.vertices.emplace_back(i & 1 ? max.x() : min.x(), i & 2 ? max.y() : min.y(),
                                   i & 4 ? max.z() : min.z());
    // Two triangles per face, wound outwards.
    mesh.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return mesh;
}

bool BuildGlb(const GlbMesh& mesh, std::string& bytes, std::string* error) {
    // Must precede Cut, which indexes the vertices without a test of its own.
    for (const auto& tri : mesh.triangles)
        for (std::uint32_t index : tri)
            if (index >= mesh.vertices.size())
                return Fail(error, "a triangle index is out of range");

    Json accessors = Json::object(), views = Json::object(), meshes = Json::object();
    std::string body;
    // The offset is the body size before the append, so the entry has to be made first. A box mesh
    // gives bv_0 with 8 * 12 = 96 bytes at 0, then bv_1 with 36 * 2 = 72 bytes at 96.
    auto addView = [&](const void* data, std::size_t size, int target) {
        const std::string name = "bv_" + std::to_string(views.size());
        views[name] = {
            {"buffer", "binary_glTF"}, {"byteOffset", body.size()}, {"byteLength", size}, {"target", target}};
        body.append(static_cast<const char*>(data), size);
        return name;
    };
    Json meshNames = Json::array();
    for (const Piece& piece : Cut(mesh)) {
        // Starting from a real vertex, not from zero, keeps the origin out of the bounds unless
        // the piece reaches it.
        Eigen::Vector3f low = piece.vertices.front(), high = low;
        for (const Eigen::Vector3f& v : piece.vertices) {
            low = low.cwiseMin(v);
            high = high.cwiseMax(v);
        }
        const std::string positionView = addView(piece.vertices.data(), piece.vertices.size() * 12, 34962);
        const std::string indexView = addView(piece.indices.data(), piece.indices.size() * 2, 34963);
        const std::string positions = "accessor_" + std::to_string(accessors.size());
        accessors[positions] = {
            {"bufferView", positionView},           {"byteOffset", 0}, {"componentType", 5126},
            {"count", piece.vertices.size()},       {"type", "VEC3"},  {"min", {low.x(), low.y(), low.z()}},
            {"max", {high.x(), high.y(), high.z()}}};
        const std::string indices = "accessor_" + std::to_string(accessors.size());
        accessors[indices] = {{"bufferView", indexView},
                              {"byteOffset", 0},
                              {"componentType", 5123},
                              {"count", piece.indices.size()},
                              {"type", "SCALAR"}};
        const std::string name = "mesh_" + std::to_string(meshes.size());
        meshes[name] = {{"primitives", Json::array({{{"attributes", {{"POSITION", positions}}},
                                                     {"indices", indices},
                                                     {"material", "material_0"},
                                                     {"mode", 4}}})}};
        meshNames.push_back(name);
    }

    Json root = Json::object();
    root["extensionsUsed"] = {"KHR_binary_glTF"};
    root["accessors"] = accessors;
    root["bufferViews"] = views;
    root["buffers"] = {{"binary_glTF", {{"byteLength", body.size()}}}};
    root["meshes"] = meshes;
    root["scene"] = "defaultScene";
    root["scenes"] = {{"defaultScene", {{"nodes", {"node_0"}}}}};
    // Column-major: (x, y, z) of the z-up data becomes glTF's (x, z, -y).
    root["nodes"] = {
        {"node_0", {{"meshes", meshNames}, {"matrix", {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}}}}};
    root["materials"] = {{"material_0", {{"values", Json::object()}}}};

    const std::string content = root.dump();
    // The header stores the total in 32 bits. `bytes` is not touched until this has passed, so a
    // failed build leaves the caller's string as it was.
    if (20 + content.size() + body.size() > std::numeric_limits<std::uint32_t>::max())
        return Fail(error, "the mesh is too large for one glb file");
    bytes.clear();
    bytes.reserve(20 + content.size() + body.size());
    bytes.append("glTF", 4);
    AppendU32(bytes, 1);
    // The total includes the 20 header bytes: 900 bytes of JSON and a body of 168 give 1088.
    AppendU32(bytes, static_cast<std::uint32_t>(20 + content.size() + body.size()));
    AppendU32(bytes, static_cast<std::uint32_t>(content.size()));
    // Content format 0 stands for JSON, the one value the reader accepts.
    AppendU32(bytes, 0);
    bytes += content;
    bytes += body;
    return true;
}

bool WriteGlbFile(const std::string& path, const GlbMesh& mesh, std::string* error) {
    std::string bytes;
    // The whole file is built before the path is touched, so a mesh that is refused leaves an
    // existing file alone.
    if (!BuildGlb(mesh, bytes, error))
        return false;
    return Platform::WriteFileAtomically(path, bytes, error);
}

} // namespace Sandbox
