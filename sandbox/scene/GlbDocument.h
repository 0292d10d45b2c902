// One checked reading of a binary glTF file, version 1 (the KHR_binary_glTF layout) or version 2 (a JSON
// and a BIN chunk), shared by the scene's and the renderer's readers: the container, the accessors and
// buffer views as views into the body, the meshes, materials, embedded pictures and the scene's walk.
#pragma once

#include "platform/JsonText.h"

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Sandbox {

constexpr std::uint32_t kGlbUByte = 5121, kGlbUShort = 5123, kGlbUInt = 5125, kGlbFloat = 5126;

// Where an accessor's elements lie: element i starts at bytes + i * stride, and every one of the count
// elements lies inside the body. Formed only after every offset, count and stride is checked.
struct GlbAccessor {
    const char* bytes = nullptr;
    std::uint64_t count = 0, stride = 0;
    std::uint32_t componentType = 0;
};

// Element i of an index accessor (unsigned 8, 16 or 32 bits).
std::uint32_t GlbIndexAt(const GlbAccessor& indices, std::uint64_t i);

// What a primitive guarantees once resolved: positions are VEC3 floats; every index is below
// positions.count; a triangle list (mode 4) has whole triangles; texcoords, when present, are VEC2
// floats with at least one per position. Points and lines are left out of a mesh's primitives.
struct GlbPrimitive {
    int mode = 4; // 4 triangles, 5 strip, 6 fan
    GlbAccessor positions;
    bool indexed = false;
    GlbAccessor indices;
    bool textured = false;
    GlbAccessor texcoords;
    int material = -1; // into GlbDocument::materials

    std::uint64_t Elements() const { return indexed ? indices.count : positions.count; }
    std::uint64_t Triangles() const;
    // The corners of triangle t (elements, before the index accessor): lists take three elements each,
    // strips slide by one, fans share element 0.
    std::array<std::uint64_t, 3> Corners(std::uint64_t t) const;
    std::uint32_t Vertex(std::uint64_t element) const {
        return indexed ? GlbIndexAt(indices, element) : static_cast<std::uint32_t>(element);
    }
};

struct GlbMeshPrimitives {
    std::string name; // the version 1 id, or the name
    bool resolved = false;
    std::vector<GlbPrimitive> primitives;
};

// A material's base colour (sRGB, as drawn) and picture: version 1's Mtl_diffuse and Mtl_tex, version
// 2's pbrMetallicRoughness baseColorFactor (linear, turned to sRGB) and baseColorTexture. Materials are
// read leniently: a value that is not there or not of its type leaves the default.
struct GlbMaterial {
    std::string name, technique, textureName;
    bool hasColour = false;
    std::array<float, 4> colour{0.8f, 0.8f, 0.8f, 1.0f};
    int image = -1; // into GlbDocument::images
};

// An embedded picture: its bytes lie inside the body (empty when its view is missing or outside).
struct GlbImage {
    std::string name, mimeType;
    std::string_view bytes;
};

struct GlbMeshUse {
    std::uint32_t mesh = 0;
    Eigen::Matrix4d matrix; // model space: node matrices applied, glTF's y-up turned to z-up
};

// What a reader's expanded model holds per vertex and per triangle of every mesh use, for the budget.
struct GlbCosts {
    std::uint64_t perVertex = 0, perTriangle = 0;
};

// The budget of shared meshes: every use of a mesh after its first costs vertices and triangles of its
// own, beyond what the file holds; those copies may take kMaxGlbModelBytes in all, or the megabytes that
// the environment variable names. A model whose meshes are each drawn once costs what it holds.
constexpr const char* kGlbBudgetVariable = "KVTESSA_MAX_MODEL_MB";
// The budget in bytes; false with a reason when the variable is set but not a whole number 1..1048576.
bool GlbSharedBudget(std::uint64_t& bytes, std::string* error = nullptr);

// The document of one file: the JSON, the body, and tables of its objects by index. It refers to the
// file's bytes, which must outlive it.
class GlbDocument {
public:
    std::uint32_t version = 0;
    Platform::JsonDocument json;
    std::string_view body;
    std::vector<GlbMeshPrimitives> meshes;
    std::vector<GlbMaterial> materials;
    std::vector<GlbImage> images;

    // Container checks, the JSON parse, the tables, materials and images. Meshes are resolved as the
    // scene uses them (Walk).
    bool Parse(std::string_view bytes, std::string* error = nullptr);

    // Walks the scene (the default scene, else the first, else every node that is nobody's child) and
    // lists every use of a mesh with its matrix, resolving each used mesh once. A document with more
    // nodes than kMaxGlbNodeVisits is refused before the walk; so is a walk that visits more than that
    // (shared sub-trees) or a cyclic hierarchy, and uses whose shared copies exceed the budget.
    bool Walk(const GlbCosts& costs, std::vector<GlbMeshUse>& uses, std::string* error = nullptr);

    // A position of a use in model space, as floats; false when a coordinate does not fit a float.
    static bool Transform(const Eigen::Matrix4d& matrix, const char* position, float out[3]);

    // Objects of a kind by index, each with its version 1 id (empty in version 2). Ids come sorted
    // from the document's objects and are found by halves; the nodes' come in file order and, like
    // any table of many ids, are found by hash: slots holds index + 1 (0: empty) at the hash of the id,
    // probed linearly, so that a walk over 100,000 nodes looks each one up in constant time.
    struct Table {
        std::vector<const Platform::JsonDocument*> items;
        std::vector<std::string_view> ids;
        std::vector<std::uint32_t> slots;
    };

    // A member of the top-level "nodes" (an id and its node in version 1, a node in version 2). The
    // parse keeps them in a list of their own instead of in the document, where a file of many nodes
    // would make one search tree of as many members, costly to fill and to tear down; json["nodes"]
    // stays, empty, for its type.
    struct NodeEntry {
        std::string id;
        Platform::JsonDocument node;
    };

private:
    bool BuildTables(std::string* error);
    bool Find(const Table& table, const Platform::JsonDocument& id, std::uint32_t& index) const;
    std::string Name(const Table& table, const char* kind, std::uint32_t index) const;
    std::string IdText(const char* kind, const Platform::JsonDocument& id) const;
    bool ResolveBuffer(std::string* error);
    bool ResolveAccessor(const Platform::JsonDocument& id, const char* type, GlbAccessor& out,
                         std::string* error) const;
    bool ResolveView(std::uint32_t view, const std::string& where, std::uint64_t& offset,
                     std::uint64_t& length, std::uint64_t& stride, std::string* error) const;
    bool ResolveMesh(std::uint32_t index, std::string* error);
    bool CheckIndices(std::uint32_t index, std::string* error) const;
    struct NodeMembers {
        const Platform::JsonDocument *matrix = nullptr, *translation = nullptr, *rotation = nullptr,
                                     *scale = nullptr, *meshes = nullptr, *children = nullptr;
    };
    bool NodeMatrix(std::uint32_t node, const NodeMembers& members, Eigen::Matrix4d& matrix,
                    std::string* error) const;
    bool SceneRoots(std::vector<std::uint32_t>& roots, std::string* error) const;
    void ReadMaterials();

    std::vector<NodeEntry> nodeEntries;
    Table accessors, bufferViews, nodeTable, meshTable, materialTable, textures, imageTable, scenes;
    std::uint64_t bufferLength = 0;
    bool hasBuffer = false;
};

// The JSON content as GlbDocument::Parse reads it: the document, with the members of its top-level
// "nodes" in `nodes` (file order, repeated ids included) and that member left empty; false with the
// reason when it is not JSON, nests too deep or is not an object.
bool ParseGlbContent(std::string_view content, Platform::JsonDocument& json,
                     std::vector<GlbDocument::NodeEntry>& nodes, std::string* error = nullptr);
// What ParseGlbContent read, put back together: the nodes moved into "nodes", the later of a repeated
// id standing. Equal to what the JSON library's own parser reads from the same text.
Platform::JsonDocument JoinGlbContent(Platform::JsonDocument json, std::vector<GlbDocument::NodeEntry> nodes);

// The container's checks and the JSON document alone.
bool ReadGlbJson(std::string_view bytes, Platform::JsonDocument& json, std::string* error = nullptr);

} // namespace Sandbox
