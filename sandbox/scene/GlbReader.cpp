// Reading binary glTF version 1 (the KHR_binary_glTF layout): header, JSON content, accessors, buffer
// views, meshes and the node hierarchy, checked against the body before anything is copied.
#include "sandbox/scene/GlbModel.h"

#include "platform/FileSystem.h"
#include "platform/JsonText.h"
#include "platform/Text.h"

#include <Eigen/Geometry>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace Sandbox {
namespace {

static_assert(std::endian::native == std::endian::little, "the body is read in place as little-endian");

using Json = Platform::JsonDocument;
using Platform::FormatText;

constexpr std::uint32_t kComponentUByte = 5121;
constexpr std::uint32_t kComponentUShort = 5123;
constexpr std::uint32_t kComponentUInt = 5125;
constexpr std::uint32_t kComponentFloat = 5126;
constexpr std::size_t kHeaderSize = 20;
// JSON numbers above 2^53 are not exact integers; no offset or count of a real file comes near it.
constexpr double kMaxJsonInteger = 9007199254740992.0;

bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

std::uint32_t ReadU32(const char* p) {
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

const Json* Member(const Json& object, const std::string& key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The object that a glTF 1.0 id names in one of the root's dictionaries ("accessors", "meshes", ...).
const Json* Lookup(const Json& root, const char* dictionary, const Json& id) {
    if (!id.is_string())
        return nullptr;
    const Json* table = Member(root, dictionary);
    if (!table)
        return nullptr;
    const Json* found = Member(*table, id.get<std::string>());
    return found && found->is_object() ? found : nullptr;
}

std::string IdText(const Json& id) {
    std::string text = id.is_string() ? "\"" + id.get<std::string>() + "\"" : id.dump();
    if (text.size() > 64)
        text = text.substr(0, 60) + "...";
    return text;
}

// A non-negative whole number; a missing member gives `fallback` unless it is required.
bool GetCount(const Json& object, const char* key, bool required, std::uint64_t fallback, std::uint64_t& out,
              const std::string& where, std::string* error) {
    const Json* value = Member(object, key);
    if (!value) {
        if (required)
            return Fail(error, where + " has no \"" + key + "\"");
        out = fallback;
        return true;
    }
    if (value->is_number_unsigned()) {
        out = value->get<std::uint64_t>();
    } else if (value->is_number()) {
        const double number = value->get<double>();
        if (!(number >= 0.0) || number != std::floor(number) || number > kMaxJsonInteger)
            return Fail(error, where + ": \"" + key + "\" is not a valid count or offset");
        out = static_cast<std::uint64_t>(number);
    } else {
        return Fail(error, where + ": \"" + key + "\" is not a number");
    }
    if (static_cast<double>(out) > kMaxJsonInteger)
        return Fail(error, where + ": \"" + key + "\" is too large");
    return true;
}

bool GetNumbers(const Json& value, std::size_t count, double* out) {
    if (!value.is_array() || value.size() != count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!value[i].is_number())
            return false;
        out[i] = value[i].get<double>();
    }
    return true;
}

// Where an accessor's elements lie in the body: element i starts at bytes + i * stride.
struct AccessorData {
    const char* bytes = nullptr;
    std::uint64_t count = 0;
    std::uint64_t stride = 0;
    std::uint32_t componentType = 0;
};

struct PrimitiveUse {
    std::string meshId;
    Eigen::Matrix4d matrix;
    int mode = 4;
    AccessorData positions;
    bool indexed = false;
    AccessorData indices;
};

std::uint64_t TriangleCount(int mode, std::uint64_t elements) {
    if (mode == 4)
        return elements / 3;
    return elements >= 3 ? elements - 2 : 0; // strips and fans
}

class Parser {
public:
    Parser(const Json& root, std::string_view body, std::string* error)
        : root(root), body(body), error(error) {}

    bool Run(GlbModel& model);
    bool NodeMatrix(const Json& node, const std::string& where, Eigen::Matrix4d& matrix);
    bool SceneRoots(std::vector<Json>& roots);

private:
    bool ResolveBuffer();
    bool ResolveAccessor(const Json& id, const char* expectedType, AccessorData& data);
    bool CollectUses(std::vector<PrimitiveUse>& uses);
    bool AddMesh(const Json& meshId, const Eigen::Matrix4d& matrix, std::vector<PrimitiveUse>& uses);
    bool Emit(const PrimitiveUse& use, GlbModel& model);

    const Json& root;
    std::string_view body;
    std::string* error;
    std::uint64_t bufferLength = 0;
    // What the uses collected so far will take once expanded, against kMaxGlbModelBytes.
    std::uint64_t expandedBytes = 0;
};

bool Parser::ResolveBuffer() {
    const Json* buffer = Lookup(root, "buffers", Json("binary_glTF"));
    if (!buffer) {
        // A file without any buffer view needs no body (a model without meshes).
        bufferLength = 0;
        return true;
    }
    std::uint64_t length;
    if (!GetCount(*buffer, "byteLength", false, body.size(), length, "buffer \"binary_glTF\"", error))
        return false;
    if (length > body.size())
        return Fail(error, FormatText("buffer \"binary_glTF\" claims %llu bytes but the body holds %zu (file "
                                      "truncated?)",
                                      static_cast<unsigned long long>(length), body.size()));
    bufferLength = length;
    return true;
}

bool Parser::ResolveAccessor(const Json& id, const char* expectedType, AccessorData& data) {
    const std::string where = "accessor " + IdText(id);
    const Json* accessor = Lookup(root, "accessors", id);
    if (!accessor)
        return Fail(error, where + " does not exist");
    const Json* viewId = Member(*accessor, "bufferView");
    if (!viewId)
        return Fail(error, where + " has no \"bufferView\"");
    const Json* view = Lookup(root, "bufferViews", *viewId);
    const std::string viewWhere = "buffer view " + IdText(*viewId);
    if (!view)
        return Fail(error, viewWhere + " (of " + where + ") does not exist");
    const Json* bufferId = Member(*view, "buffer");
    if (!bufferId || !bufferId->is_string() || bufferId->get<std::string>() != "binary_glTF")
        return Fail(error, viewWhere + " does not lie in the binary body (\"binary_glTF\")");
    if (!Lookup(root, "buffers", *bufferId))
        return Fail(error, viewWhere + " uses buffer \"binary_glTF\", which is not declared");

    std::uint64_t viewOffset, viewLength;
    if (!GetCount(*view, "byteOffset", false, 0, viewOffset, viewWhere, error) ||
        !GetCount(*view, "byteLength", false, 0, viewLength, viewWhere, error))
        return false;
    if (viewOffset > bufferLength || viewLength > bufferLength - viewOffset)
        return Fail(error, FormatText("%s (offset %llu, length %llu) runs past the body of %llu bytes",
                                      viewWhere.c_str(), static_cast<unsigned long long>(viewOffset),
                                      static_cast<unsigned long long>(viewLength),
                                      static_cast<unsigned long long>(bufferLength)));

    std::uint64_t offset, componentType, count, stride;
    if (!GetCount(*accessor, "byteOffset", false, 0, offset, where, error) ||
        !GetCount(*accessor, "componentType", true, 0, componentType, where, error) ||
        !GetCount(*accessor, "count", true, 0, count, where, error) ||
        !GetCount(*accessor, "byteStride", false, 0, stride, where, error))
        return false;
    const Json* type = Member(*accessor, "type");
    if (!type || !type->is_string() || type->get<std::string>() != expectedType)
        return Fail(error, where + " must have type \"" + expectedType + "\"");

    std::uint64_t componentSize;
    const std::uint64_t components = std::string_view(expectedType) == "VEC3" ? 3 : 1;
    if (components == 3) {
        if (componentType != kComponentFloat)
            return Fail(error, where + ": positions must be 32-bit floats (5126)");
        componentSize = 4;
    } else if (componentType == kComponentUByte) {
        componentSize = 1;
    } else if (componentType == kComponentUShort) {
        componentSize = 2;
    } else if (componentType == kComponentUInt) {
        componentSize = 4;
    } else {
        return Fail(error, FormatText("%s: index component type %llu is not 5121, 5123 or 5125",
                                      where.c_str(), static_cast<unsigned long long>(componentType)));
    }
    const std::uint64_t elementSize = componentSize * components;
    if (stride == 0)
        stride = elementSize;
    if (stride < elementSize)
        return Fail(error, where + ": byte stride is smaller than one element");

    // Checked by division, so that no hostile count or stride can overflow the product.
    if (count > 0) {
        if (offset > viewLength || elementSize > viewLength - offset ||
            (count - 1) > (viewLength - offset - elementSize) / stride)
            return Fail(error, FormatText("%s: %llu elements from offset %llu run past %s (%llu bytes)",
                                          where.c_str(), static_cast<unsigned long long>(count),
                                          static_cast<unsigned long long>(offset), viewWhere.c_str(),
                                          static_cast<unsigned long long>(viewLength)));
    }
    data.bytes = body.data() + viewOffset + offset;
    data.count = count;
    data.stride = stride;
    data.componentType = static_cast<std::uint32_t>(componentType);
    return true;
}

bool Parser::NodeMatrix(const Json& node, const std::string& where, Eigen::Matrix4d& matrix) {
    matrix.setIdentity();
    if (const Json* m = Member(node, "matrix")) {
        double values[16];
        if (!GetNumbers(*m, 16, values))
            return Fail(error, where + ": \"matrix\" must be 16 numbers");
        matrix = Eigen::Map<const Eigen::Matrix4d>(values); // column-major, as Eigen's default
        if (matrix.row(3) != Eigen::RowVector4d(0, 0, 0, 1))
            return Fail(error, where + ": \"matrix\" is not affine");
        return true;
    }
    double t[3] = {0, 0, 0}, r[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
    const Json* translation = Member(node, "translation");
    const Json* rotation = Member(node, "rotation");
    const Json* scale = Member(node, "scale");
    if ((translation && !GetNumbers(*translation, 3, t)) || (rotation && !GetNumbers(*rotation, 4, r)) ||
        (scale && !GetNumbers(*scale, 3, s)))
        return Fail(error, where + ": bad \"translation\", \"rotation\" or \"scale\"");
    Eigen::Quaterniond q(r[3], r[0], r[1], r[2]); // glTF stores x, y, z, w
    if (!(q.norm() > 0.0))
        return Fail(error, where + ": \"rotation\" is not a rotation");
    Eigen::Affine3d transform =
        Eigen::Translation3d(t[0], t[1], t[2]) * q.normalized() * Eigen::Scaling(s[0], s[1], s[2]);
    matrix = transform.matrix();
    return true;
}

bool Parser::SceneRoots(std::vector<Json>& roots) {
    const Json* scenes = Member(root, "scenes");
    const Json* scene = nullptr;
    if (const Json* sceneId = Member(root, "scene")) {
        scene = Lookup(root, "scenes", *sceneId);
        if (!scene)
            return Fail(error, "scene " + IdText(*sceneId) + " does not exist");
    } else if (scenes && scenes->is_object() && !scenes->empty()) {
        scene = &scenes->begin().value();
    }
    if (scene) {
        const Json* nodes = Member(*scene, "nodes");
        if (!nodes)
            return true;
        if (!nodes->is_array())
            return Fail(error, "the scene's \"nodes\" is not a list");
        roots.assign(nodes->begin(), nodes->end());
        return true;
    }
    // No scene at all: every node that is nobody's child is drawn.
    const Json* nodes = Member(root, "nodes");
    if (!nodes || !nodes->is_object())
        return true;
    std::vector<std::string> children;
    for (const auto& [id, node] : nodes->items())
        if (const Json* list = Member(node, "children"); list && list->is_array())
            for (const Json& child : *list)
                if (child.is_string())
                    children.push_back(child.get<std::string>());
    for (const auto& [id, node] : nodes->items())
        if (std::find(children.begin(), children.end(), id) == children.end())
            roots.emplace_back(id);
    return true;
}

bool Parser::AddMesh(const Json& meshId, const Eigen::Matrix4d& matrix, std::vector<PrimitiveUse>& uses) {
    const std::string where = "mesh " + IdText(meshId);
    const Json* mesh = Lookup(root, "meshes", meshId);
    if (!mesh)
        return Fail(error, where + " does not exist");
    const Json* primitives = Member(*mesh, "primitives");
    if (!primitives)
        return true;
    if (!primitives->is_array())
        return Fail(error, where + ": \"primitives\" is not a list");
    for (const Json& primitive : *primitives) {
        std::uint64_t mode;
        if (!GetCount(primitive, "mode", false, 4, mode, where, error))
            return false;
        if (mode <= 3)
            continue; // points and lines have no surface to pick
        if (mode > 6)
            return Fail(error, FormatText("%s: unknown primitive mode %llu", where.c_str(),
                                          static_cast<unsigned long long>(mode)));
        const Json* attributes = Member(primitive, "attributes");
        const Json* position = attributes ? Member(*attributes, "POSITION") : nullptr;
        if (!position)
            return Fail(error, where + ": a primitive has no POSITION");
        PrimitiveUse use;
        use.meshId = meshId.is_string() ? meshId.get<std::string>() : meshId.dump();
        use.matrix = matrix;
        use.mode = static_cast<int>(mode);
        if (!ResolveAccessor(*position, "VEC3", use.positions))
            return false;
        if (const Json* indices = Member(primitive, "indices")) {
            use.indexed = true;
            if (!ResolveAccessor(*indices, "SCALAR", use.indices))
                return false;
        }
        // Each term is bounded by the body (or by the budget already checked), so the sum cannot wrap.
        expandedBytes += sizeof(PrimitiveUse) + use.positions.count * kGlbBytesPerVertex +
                         TriangleCount(use.mode, use.indexed ? use.indices.count : use.positions.count) *
                             kGlbBytesPerTriangle;
        if (expandedBytes > kMaxGlbModelBytes)
            return Fail(error,
                        FormatText("the model needs more than %llu MB once its shared meshes are expanded",
                                   static_cast<unsigned long long>(kMaxGlbModelBytes >> 20)));
        uses.push_back(std::move(use));
    }
    return true;
}

bool Parser::CollectUses(std::vector<PrimitiveUse>& uses) {
    std::vector<Json> roots;
    if (!SceneRoots(roots))
        return false;
    const Json* nodes = Member(root, "nodes");
    const std::size_t nodeCount = nodes && nodes->is_object() ? nodes->size() : 0;

    // glTF is y-up; the scene is z-up. The writer turns z-up data with (x, y, z) -> (x, z, -y), so the
    // inverse turn (x, y, z) -> (x, -z, y) after the node matrices gives the data back unchanged.
    Eigen::Matrix4d turnBack;
    turnBack << 1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1;

    struct Pending {
        Json id;
        Eigen::Matrix4d parent;
        std::size_t depth;
    };
    std::vector<Pending> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.push_back({*it, turnBack, 0});
    std::uint64_t visits = 0;
    while (!stack.empty()) {
        Pending pending = std::move(stack.back());
        stack.pop_back();
        // A path longer than the number of nodes repeats a node.
        if (pending.depth > nodeCount)
            return Fail(error, "the node hierarchy is cyclic");
        if (++visits > kMaxGlbNodeVisits)
            return Fail(error, "the node hierarchy is too large");
        const std::string where = "node " + IdText(pending.id);
        const Json* node = Lookup(root, "nodes", pending.id);
        if (!node)
            return Fail(error, where + " does not exist");
        Eigen::Matrix4d local;
        if (!NodeMatrix(*node, where, local))
            return false;
        const Eigen::Matrix4d world = pending.parent * local;
        if (const Json* meshes = Member(*node, "meshes")) {
            if (!meshes->is_array())
                return Fail(error, where + ": \"meshes\" is not a list");
            for (const Json& meshId : *meshes)
                if (!AddMesh(meshId, world, uses))
                    return false;
        }
        if (const Json* children = Member(*node, "children")) {
            if (!children->is_array())
                return Fail(error, where + ": \"children\" is not a list");
            for (auto it = children->rbegin(); it != children->rend(); ++it)
                stack.push_back({*it, world, pending.depth + 1});
        }
    }
    return true;
}

bool Parser::Emit(const PrimitiveUse& use, GlbModel& model) {
    const std::uint32_t base = static_cast<std::uint32_t>(model.vertices.size());
    const Eigen::Matrix3d linear = use.matrix.topLeftCorner<3, 3>();
    const Eigen::Vector3d translation = use.matrix.topRightCorner<3, 1>();
    for (std::uint64_t i = 0; i < use.positions.count; ++i) {
        float xyz[3];
        std::memcpy(xyz, use.positions.bytes + i * use.positions.stride, sizeof xyz);
        const Eigen::Vector3f p =
            (linear * Eigen::Vector3d(xyz[0], xyz[1], xyz[2]) + translation).cast<float>();
        if (!p.allFinite())
            return Fail(error, FormatText("mesh \"%s\": position %llu is not a finite number",
                                          use.meshId.c_str(), static_cast<unsigned long long>(i)));
        model.vertices.push_back(p);
    }

    const std::uint64_t elements = use.indexed ? use.indices.count : use.positions.count;
    auto element = [&](std::uint64_t i, std::uint32_t& index) {
        if (!use.indexed) {
            index = static_cast<std::uint32_t>(i);
            return true;
        }
        const char* p = use.indices.bytes + i * use.indices.stride;
        std::uint32_t value;
        if (use.indices.componentType == kComponentUByte) {
            value = static_cast<unsigned char>(*p);
        } else if (use.indices.componentType == kComponentUShort) {
            std::uint16_t v16;
            std::memcpy(&v16, p, 2);
            value = v16;
        } else {
            std::memcpy(&value, p, 4);
        }
        if (value >= use.positions.count)
            return Fail(error, FormatText("mesh \"%s\": index %u is out of range (%llu positions)",
                                          use.meshId.c_str(), value,
                                          static_cast<unsigned long long>(use.positions.count)));
        index = value;
        return true;
    };
    if (use.mode == 4 && elements % 3 != 0)
        return Fail(error, FormatText("mesh \"%s\": %llu indices do not make whole triangles",
                                      use.meshId.c_str(), static_cast<unsigned long long>(elements)));
    const std::uint64_t triangles = TriangleCount(use.mode, elements);
    for (std::uint64_t t = 0; t < triangles; ++t) {
        // Triangles (4) take three elements each; strips (5) slide by one; fans (6) share element 0.
        const std::uint64_t a = use.mode == 4 ? 3 * t : use.mode == 5 ? t : 0;
        const std::uint64_t b = use.mode == 4 ? 3 * t + 1 : t + 1;
        const std::uint64_t c = use.mode == 4 ? 3 * t + 2 : t + 2;
        std::array<std::uint32_t, 3> tri;
        if (!element(a, tri[0]) || !element(b, tri[1]) || !element(c, tri[2]))
            return false;
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2])
            continue; // no area, nothing to hit
        for (std::uint32_t& index : tri)
            index += base;
        model.triangles.push_back(tri);
    }
    return true;
}

bool Parser::Run(GlbModel& model) {
    if (!ResolveBuffer())
        return false;
    std::vector<PrimitiveUse> uses;
    if (!CollectUses(uses))
        return false;
    // Sized once, from counts that the accessor checks and the memory budget have bounded.
    std::uint64_t vertices = 0, triangles = 0;
    for (const PrimitiveUse& use : uses) {
        vertices += use.positions.count;
        triangles += TriangleCount(use.mode, use.indexed ? use.indices.count : use.positions.count);
    }
    model.vertices.reserve(vertices);
    model.triangles.reserve(triangles);
    for (const PrimitiveUse& use : uses)
        if (!Emit(use, model))
            return false;
    model.Finish();
    return true;
}

} // namespace

namespace {

// The container: header checks, then the JSON document and the body exactly where the header puts them.
bool SplitGlb(std::string_view bytes, Json& root, std::string_view& body, std::string* error) {
    if (bytes.size() < kHeaderSize)
        return Fail(error, FormatText("%zu bytes are too short for a glb header", bytes.size()));
    if (bytes.substr(0, 4) != "glTF")
        return Fail(error, "not a binary glTF file (no \"glTF\" magic)");
    const std::uint32_t version = ReadU32(bytes.data() + 4);
    const std::uint32_t length = ReadU32(bytes.data() + 8);
    const std::uint32_t contentLength = ReadU32(bytes.data() + 12);
    const std::uint32_t contentFormat = ReadU32(bytes.data() + 16);
    if (version != 1)
        return Fail(error, FormatText("glb version %u is not supported (only version 1)", version));
    if (length < kHeaderSize)
        return Fail(error, FormatText("header length %u is smaller than the header", length));
    if (length > bytes.size())
        return Fail(error, FormatText("file truncated: the header says %u bytes, the file has %zu", length,
                                      bytes.size()));
    if (contentLength > length - kHeaderSize)
        return Fail(error,
                    FormatText("JSON content of %u bytes runs past the end of the file", contentLength));
    if (contentFormat != 0)
        return Fail(error, FormatText("content format %u is not JSON (0)", contentFormat));

    const std::string_view content = bytes.substr(kHeaderSize, contentLength);
    body = bytes.substr(kHeaderSize + contentLength, length - kHeaderSize - contentLength);
    std::string why;
    if (!Platform::ParseJsonText(content, root, &why))
        return Fail(error, "the JSON content: " + why);
    if (!root.is_object())
        return Fail(error, "the JSON content is not an object");
    return true;
}

} // namespace

bool GlbSceneRoots(const Json& document, std::vector<Json>& roots, std::string* error) {
    return Parser(document, {}, error).SceneRoots(roots);
}

bool GlbNodeMatrix(const Json& document, const Json& node, const std::string& where, Eigen::Matrix4d& matrix,
                   std::string* error) {
    return Parser(document, {}, error).NodeMatrix(node, where, matrix);
}

bool ReadGlb(std::string_view bytes, GlbModel& model, std::string* error) {
    model = GlbModel();
    try {
        Json root;
        std::string_view body;
        if (!SplitGlb(bytes, root, body, error))
            return false;
        GlbModel parsed;
        Parser parser(root, body, error);
        if (!parser.Run(parsed))
            return false;
        model = std::move(parsed);
        return true;
    } catch (const std::exception& e) {
        // The checks above keep the JSON library from throwing; this is the last line, not the plan.
        return Fail(error, std::string("unreadable JSON content: ") + e.what());
    }
}

bool ReadGlbDocument(std::string_view bytes, Json& document, std::string* error) {
    try {
        std::string_view body;
        return SplitGlb(bytes, document, body, error);
    } catch (const std::exception& e) {
        return Fail(error, std::string("unreadable JSON content: ") + e.what());
    }
}

bool ReadGlbFile(const std::string& path, GlbModel& model, std::string* error) {
    std::string bytes;
    if (!Platform::ReadWholeFile(path, bytes))
        return Fail(error, "cannot read " + path);
    if (!ReadGlb(bytes, model, error)) {
        if (error)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

} // namespace Sandbox
