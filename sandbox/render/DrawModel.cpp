// Reading a glb's meshes, materials and embedded pictures for drawing: the node hierarchy walked with
// its matrices, glTF's y-up turned back to the scene's z-up, every triangle given its own vertices.
#include "sandbox/render/DrawModel.h"

#include "sandbox/scene/GlbModel.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <meshoptimizer.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_map>

namespace Sandbox {
namespace {

using Json = Platform::JsonDocument;
using Platform::FormatText;

bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

const Json* Member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json* Lookup(const Json& root, const char* dictionary, const Json& id) {
    const Json* table = Member(root, dictionary);
    if (!table || !id.is_string())
        return nullptr;
    return Member(*table, id.get<std::string>().c_str());
}

std::uint64_t Count(const Json& object, const char* key, std::uint64_t fallback) {
    const Json* value = Member(object, key);
    return value && value->is_number_unsigned() ? value->get<std::uint64_t>() : fallback;
}

// One accessor's elements: element i starts at bytes + i * stride; every element lies inside the body.
struct Elements {
    const char* bytes = nullptr;
    std::uint64_t count = 0, stride = 0;
    std::uint32_t componentType = 0;
};

constexpr std::uint32_t kUByte = 5121, kUShort = 5123, kUInt = 5125, kFloat = 5126;

class Reader {
public:
    Reader(const Json& root, std::string_view body, std::string* error)
        : root(root), body(body), error(error) {}
    bool Run(DrawModel& model);

private:
    bool Resolve(const Json& id, std::uint64_t components, Elements& out);
    int Material(const Json* id, DrawModel& model, std::array<float, 4>& diffuse);
    bool Primitive(const Json& primitive, const Eigen::Matrix4d& matrix, DrawModel& model);

    const Json& root;
    std::string_view body;
    std::string* error;
    std::map<std::string, int> imageIndex; // image id -> DrawModel::images index, or -1
};

bool Reader::Resolve(const Json& id, std::uint64_t components, Elements& out) {
    const Json* accessor = Lookup(root, "accessors", id);
    const Json* view =
        accessor ? Lookup(root, "bufferViews", accessor->value("bufferView", Json())) : nullptr;
    if (!accessor || !view)
        return Fail(error, "an accessor or its buffer view does not exist");
    out.componentType = static_cast<std::uint32_t>(Count(*accessor, "componentType", 0));
    const std::uint64_t size = out.componentType == kUByte ? 1 : out.componentType == kUShort ? 2 : 4;
    const std::uint64_t element = size * components;
    out.count = Count(*accessor, "count", 0);
    out.stride = Count(*accessor, "byteStride", 0);
    if (out.stride == 0)
        out.stride = element;
    const std::uint64_t viewOffset = Count(*view, "byteOffset", 0),
                        viewLength = Count(*view, "byteLength", 0);
    const std::uint64_t offset = Count(*accessor, "byteOffset", 0);
    if (viewOffset > body.size() || viewLength > body.size() - viewOffset)
        return Fail(error, "a buffer view lies outside the body");
    // Counts are bounded by the view's bytes before anything is read or sized from them.
    if (out.count > 0 && (offset > viewLength || out.stride > viewLength ||
                          (out.count - 1) > (viewLength - offset) / out.stride ||
                          offset + (out.count - 1) * out.stride + element > viewLength))
        return Fail(error, "an accessor runs past its buffer view");
    out.bytes = body.data() + viewOffset + offset;
    return true;
}

// The part's colour and picture; a picture is decoded once per image however many materials use it.
int Reader::Material(const Json* id, DrawModel& model, std::array<float, 4>& diffuse) {
    const Json* material = id ? Lookup(root, "materials", *id) : nullptr;
    const Json* values = material ? Member(*material, "values") : nullptr;
    if (!values)
        return -1;
    if (const Json* colour = Member(*values, "Mtl_diffuse");
        colour && colour->is_array() && colour->size() >= 3)
        for (std::size_t c = 0; c < std::min<std::size_t>(4, colour->size()); ++c)
            if ((*colour)[c].is_number())
                diffuse[c] = (*colour)[c].get<float>();
    const Json* textureId = Member(*values, "Mtl_tex");
    const Json* texture = textureId ? Lookup(root, "textures", *textureId) : nullptr;
    const Json* sourceId = texture ? Member(*texture, "source") : nullptr;
    if (!sourceId || !sourceId->is_string())
        return -1;
    const std::string key = sourceId->get<std::string>();
    if (auto it = imageIndex.find(key); it != imageIndex.end())
        return it->second;
    int index = -1;
    const Json* image = Lookup(root, "images", *sourceId);
    const Json* binary = image ? Member(*image, "extensions") : nullptr;
    binary = binary ? Member(*binary, "KHR_binary_glTF") : nullptr;
    const Json* view = binary ? Lookup(root, "bufferViews", binary->value("bufferView", Json())) : nullptr;
    if (view) {
        const std::uint64_t offset = Count(*view, "byteOffset", 0), length = Count(*view, "byteLength", 0);
        Platform::Image picture;
        const std::string_view bytes = offset <= body.size() && length <= body.size() - offset
                                           ? body.substr(offset, length)
                                           : std::string_view();
        // A picture is decoded only when its declared size is one a texture may have, so that a file
        // naming a huge picture costs no more than its bytes.
        int width = 0, height = 0;
        const bool fits = !Platform::PeekPictureSize(bytes, width, height) ||
                          static_cast<std::uint64_t>(width) * height <= kMaxTexturePixels;
        if (!bytes.empty() && fits && Platform::DecodePicture(bytes, picture) &&
            static_cast<std::uint64_t>(picture.width) * picture.height <= kMaxTexturePixels) {
            index = static_cast<int>(model.images.size());
            model.images.push_back(std::move(picture));
        }
    }
    imageIndex[key] = index;
    return index;
}

bool Reader::Primitive(const Json& primitive, const Eigen::Matrix4d& matrix, DrawModel& model) {
    const std::uint64_t mode = Count(primitive, "mode", 4);
    if (mode < 4 || mode > 6)
        return true; // points and lines have no surface
    const Json* attributes = Member(primitive, "attributes");
    const Json* position = attributes ? Member(*attributes, "POSITION") : nullptr;
    if (!position)
        return Fail(error, "a primitive has no POSITION");
    Elements positions, texcoords, indices;
    if (!Resolve(*position, 3, positions))
        return false;
    if (positions.componentType != kFloat)
        return Fail(error, "positions are not floats");
    const Json* texcoord = attributes ? Member(*attributes, "TEXCOORD_0") : nullptr;
    const bool textured = texcoord && Resolve(*texcoord, 2, texcoords) && texcoords.componentType == kFloat &&
                          texcoords.count >= positions.count;
    const Json* indexId = Member(primitive, "indices");
    if (indexId && !Resolve(*indexId, 1, indices))
        return false;
    if (indexId && indices.componentType != kUByte && indices.componentType != kUShort &&
        indices.componentType != kUInt)
        return Fail(error, "indices of an unknown type");
    const std::uint64_t elements = indexId ? indices.count : positions.count;

    DrawPart part;
    part.image = Material(Member(primitive, "material"), model, part.diffuse);
    if (!textured)
        part.image = -1;
    part.firstIndex = model.indices.size();
    const Eigen::Matrix3d linear = matrix.topLeftCorner<3, 3>();
    const Eigen::Vector3d translation = matrix.topRightCorner<3, 1>();
    const std::uint64_t triangles = mode == 4 ? elements / 3 : elements >= 3 ? elements - 2 : 0;
    // The same budget as the scene's reader, counted before anything is sized: every use of a mesh
    // by a node takes vertices and indices of its own.
    const std::uint64_t budget = kMaxGlbModelBytes / 4; // the counts below are each at most this
    if (positions.count > budget || triangles > budget ||
        (model.vertices.size() + positions.count) * sizeof(DrawVertex) +
                (model.indices.size() + 3 * triangles) * sizeof(std::uint32_t) >
            kMaxGlbModelBytes)
        return Fail(error, "the model is too large to draw (a mesh used too many times?)");
    const std::uint32_t base = static_cast<std::uint32_t>(model.vertices.size());
    model.vertices.reserve(model.vertices.size() + positions.count);
    for (std::uint64_t v = 0; v < positions.count; ++v) {
        float xyz[3];
        std::memcpy(xyz, positions.bytes + v * positions.stride, sizeof xyz);
        const Eigen::Vector3d p = linear * Eigen::Vector3d(xyz[0], xyz[1], xyz[2]) + translation;
        if (!p.allFinite())
            return Fail(error, "a position is not a finite number");
        DrawVertex vertex{{static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())},
                          {0.0f, 0.0f}};
        if (textured)
            std::memcpy(vertex.texcoord, texcoords.bytes + v * texcoords.stride, sizeof vertex.texcoord);
        model.vertices.push_back(vertex);
        model.bounds.extend(p);
    }
    auto index = [&](std::uint64_t i) -> std::uint64_t {
        if (!indexId)
            return i;
        const char* p = indices.bytes + i * indices.stride;
        if (indices.componentType == kUByte)
            return static_cast<unsigned char>(*p);
        if (indices.componentType == kUShort) {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    model.indices.reserve(model.indices.size() + triangles * 3);
    for (std::uint64_t t = 0; t < triangles; ++t) {
        // Triangles (4) take three elements each; strips (5) slide by one; fans (6) share element 0.
        const std::uint64_t corner[3] = {mode == 4   ? 3 * t
                                         : mode == 5 ? t
                                                     : 0,
                                         mode == 4 ? 3 * t + 1 : t + 1, mode == 4 ? 3 * t + 2 : t + 2};
        for (std::uint64_t c : corner) {
            const std::uint64_t v = index(c);
            if (v >= positions.count)
                return Fail(error,
                            FormatText("index %llu is out of range", static_cast<unsigned long long>(v)));
            model.indices.push_back(base + static_cast<std::uint32_t>(v));
        }
    }
    part.indexCount = model.indices.size() - part.firstIndex;
    if (part.indexCount > 0)
        model.parts.push_back(part);
    return true;
}

bool Reader::Run(DrawModel& model) {
    const Json* nodes = Member(root, "nodes");
    if (!nodes || !nodes->is_object())
        return true;
    // The writer turns z-up data with (x, y, z) -> (x, z, -y); this turns it back.
    Eigen::Matrix4d turnBack;
    turnBack << 1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1;
    struct Pending {
        std::string id;
        Eigen::Matrix4d parent;
        std::size_t depth;
    };
    std::vector<Json> roots;
    if (!GlbSceneRoots(root, roots, error))
        return false;
    std::vector<Pending> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        if (it->is_string())
            stack.push_back({it->get<std::string>(), turnBack, 0});
    std::uint64_t visits = 0;
    while (!stack.empty()) {
        Pending pending = std::move(stack.back());
        stack.pop_back();
        if (pending.depth > nodes->size() || ++visits > kMaxGlbNodeVisits)
            return Fail(error, "the node hierarchy is cyclic or too large");
        const Json* node = Member(*nodes, pending.id.c_str());
        if (!node)
            return Fail(error, "node \"" + pending.id + "\" does not exist");
        Eigen::Matrix4d local;
        if (!GlbNodeMatrix(root, *node, "node \"" + pending.id + "\"", local, error))
            return false;
        const Eigen::Matrix4d world = pending.parent * local;
        if (const Json* meshes = Member(*node, "meshes"); meshes && meshes->is_array())
            for (const Json& meshId : *meshes) {
                const Json* mesh = Lookup(root, "meshes", meshId);
                const Json* primitives = mesh ? Member(*mesh, "primitives") : nullptr;
                if (primitives && primitives->is_array())
                    for (const Json& primitive : *primitives)
                        if (!Primitive(primitive, world, model))
                            return false;
            }
        if (const Json* list = Member(*node, "children"); list && list->is_array())
            for (auto it = list->rbegin(); it != list->rend(); ++it)
                if (it->is_string())
                    stack.push_back({it->get<std::string>(), world, pending.depth + 1});
    }
    return true;
}

// Whether the triangles are closed and wound outwards (DrawPart::closed). Corners are matched by
// position, since seams of texture coordinates split vertices, and triangles without area are left
// out. Closed when every edge between two corners is used once in each direction; outwards when the
// enclosed volume comes out positive. Cost: one hash per corner and per edge.
bool ClosedOutwards(const DrawModel& model, std::size_t firstIndex, std::size_t indexCount) {
    if (indexCount == 0)
        return false;
    struct PositionHash {
        std::size_t operator()(const std::array<float, 3>& p) const {
            std::uint32_t bits[3];
            std::memcpy(bits, p.data(), sizeof bits);
            return (bits[0] * 73856093u) ^ (bits[1] * 19349663u) ^ (bits[2] * 83492791u);
        }
    };
    std::unordered_map<std::array<float, 3>, std::uint32_t, PositionHash> corners;
    std::unordered_map<std::uint64_t, std::uint32_t> edges;
    double volume = 0.0;
    auto corner = [&](std::uint32_t index) {
        const float* p = model.vertices[index].position;
        // -0 and 0 are one position.
        const std::array<float, 3> key{p[0] + 0.0f, p[1] + 0.0f, p[2] + 0.0f};
        return corners.try_emplace(key, static_cast<std::uint32_t>(corners.size())).first->second;
    };
    for (std::size_t i = firstIndex; i < firstIndex + indexCount; i += 3) {
        const std::uint32_t c[3] = {corner(model.indices[i]), corner(model.indices[i + 1]),
                                    corner(model.indices[i + 2])};
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0])
            continue;
        for (int k = 0; k < 3; ++k)
            if (++edges[(std::uint64_t(c[k]) << 32) | c[(k + 1) % 3]] > 1)
                return false;
        const float* a = model.vertices[model.indices[i]].position;
        const float* b = model.vertices[model.indices[i + 1]].position;
        const float* d = model.vertices[model.indices[i + 2]].position;
        const Eigen::Vector3d pa(a[0], a[1], a[2]), pb(b[0], b[1], b[2]), pd(d[0], d[1], d[2]);
        volume += pa.dot(pb.cross(pd));
    }
    if (edges.empty())
        return false;
    for (const auto& [edge, count] : edges)
        if (!edges.count((edge << 32) | (edge >> 32)))
            return false;
    return volume > 0.0;
}

// Where a part's triangles of one level lie: their indices, and the vertices they use.
struct LevelPiece {
    DrawRange range;
    std::uint32_t firstVertex = 0, vertexCount = 0;
};

// Appends the piece's triangles (indices local to `block`) with vertices of their own, ordered for the
// vertex cache and then by first use, so that drawing a level reads and shades only its own vertices.
// Cost: two linear passes over the triangles and one over the block's vertices.
LevelPiece AppendPiece(DrawModel& model, std::uint32_t blockStart, std::uint32_t blockSize,
                       std::vector<std::uint32_t>& local, std::vector<std::uint32_t>& remap) {
    LevelPiece piece;
    piece.range.firstIndex = model.indices.size();
    piece.range.indexCount = local.size();
    piece.firstVertex = static_cast<std::uint32_t>(model.vertices.size());
    if (local.empty())
        return piece;
    meshopt_optimizeVertexCache(local.data(), local.data(), local.size(), blockSize);
    remap.resize(blockSize);
    piece.vertexCount = static_cast<std::uint32_t>(
        meshopt_optimizeVertexFetchRemap(remap.data(), local.data(), local.size(), blockSize));
    std::vector<DrawVertex> vertices(piece.vertexCount);
    for (std::uint32_t v = 0; v < blockSize; ++v)
        if (remap[v] != ~0u)
            vertices[remap[v]] = model.vertices[blockStart + v];
    model.vertices.insert(model.vertices.end(), vertices.begin(), vertices.end());
    for (std::uint32_t index : local)
        model.indices.push_back(piece.firstVertex + remap[index]);
    piece.range.closed = ClosedOutwards(model, piece.range.firstIndex, piece.range.indexCount);
    return piece;
}

// One way of simplifying every part of a level: the parts' triangles (indices local to each part's
// vertices), how many indices in all, and the largest deviation in metres.
struct LevelCandidate {
    std::vector<std::vector<std::uint32_t>> parts;
    std::size_t total = 0;
    double error = 0.0;
};

// Cost: one pass of the simplifier per part over the part's triangles of the level before.
LevelCandidate Simplify(const DrawModel& model, const std::vector<LevelPiece>& previous, bool sloppy) {
    LevelCandidate candidate;
    std::vector<std::uint32_t> source;
    for (const LevelPiece& piece : previous) {
        std::vector<std::uint32_t>& out = candidate.parts.emplace_back();
        if (piece.range.indexCount == 0)
            continue;
        const auto first = model.indices.begin() + static_cast<std::ptrdiff_t>(piece.range.firstIndex);
        source.assign(first, first + static_cast<std::ptrdiff_t>(piece.range.indexCount));
        for (std::uint32_t& index : source)
            index -= piece.firstVertex;
        out.resize(source.size());
        float error = 0.0f;
        const std::size_t target = std::max<std::size_t>(source.size() / 4 / 3 * 3, 3);
        const float* positions = model.vertices[piece.firstVertex].position;
        const std::size_t count =
            sloppy ? meshopt_simplifySloppy(out.data(), source.data(), source.size(), positions,
                                            piece.vertexCount, sizeof(DrawVertex), target, 0.1f, &error)
                   : meshopt_simplify(out.data(), source.data(), source.size(), positions, piece.vertexCount,
                                      sizeof(DrawVertex), target, 0.1f, 0, &error);
        out.resize(count);
        // The error is relative to the part's size.
        candidate.error = std::max(
            candidate.error, static_cast<double>(error) *
                                 meshopt_simplifyScale(positions, piece.vertexCount, sizeof(DrawVertex)));
        candidate.total += count;
    }
    return candidate;
}

// Each level aims at a quarter of the triangles of the one before, as far as 10% of each part's size
// allows, by collapsing edges or, where that leaves the shape further off (closed shapes with poles
// stall it), by clustering vertices. A level that saves less than a third is not kept. Instances are
// drawn a level at a time, so levels pay down to a dozen triangles. Cost: two simplifier passes per
// part and level, over the part's triangles of the level before.
void BuildLevels(DrawModel& model) {
    if (model.TriangleCount() < 4 * kMinLevelTriangles)
        return;
    // The reader gives every part vertices of its own, so each part's indices lie in one block.
    std::vector<LevelPiece> previous;
    for (const DrawPart& part : model.parts) {
        const auto first = model.indices.begin() + static_cast<std::ptrdiff_t>(part.firstIndex);
        const auto [low, high] =
            std::minmax_element(first, first + static_cast<std::ptrdiff_t>(part.indexCount));
        previous.push_back({{part.firstIndex, part.indexCount}, *low, *high - *low + 1});
    }
    std::size_t previousTotal = model.indices.size();
    double previousError = 0.0;
    std::vector<std::uint32_t> remap;
    for (int level = 1; level <= kMaxLevels; ++level) {
        auto saves = [&](const LevelCandidate& c) { return c.total * 3 <= previousTotal * 2; };
        LevelCandidate collapsed = Simplify(model, previous, false);
        LevelCandidate clustered = Simplify(model, previous, true);
        LevelCandidate* chosen = saves(collapsed) ? &collapsed : nullptr;
        if (saves(clustered) && (!chosen || clustered.error < chosen->error))
            chosen = &clustered;
        if (!chosen || chosen->total / 3 < kMinLevelTriangles)
            break;
        DrawLevel next;
        std::vector<LevelPiece> pieces;
        for (std::size_t p = 0; p < previous.size(); ++p) {
            pieces.push_back(AppendPiece(model, previous[p].firstVertex, previous[p].vertexCount,
                                         chosen->parts[p], remap));
            next.ranges.push_back(pieces.back().range);
        }
        // Each level is simplified from the one before, so the deviations add up.
        next.error = previousError + chosen->error;
        previousError = next.error;
        previous = std::move(pieces);
        previousTotal = chosen->total;
        model.levels.push_back(std::move(next));
    }
}

} // namespace

bool ReadDrawModel(std::string_view bytes, DrawModel& model, std::string* error) {
    Json root;
    if (!ReadGlbDocument(bytes, root, error))
        return false;
    // The container checks passed, so the 20-byte header and the content length are there.
    std::uint32_t length, contentLength;
    std::memcpy(&length, bytes.data() + 8, 4);
    std::memcpy(&contentLength, bytes.data() + 12, 4);
    const std::string_view body =
        bytes.substr(0, length).substr(20 + static_cast<std::size_t>(contentLength));
    model = DrawModel();
    Reader reader(root, body, error);
    if (!reader.Run(model)) {
        model = DrawModel();
        return false;
    }
    for (DrawPart& part : model.parts)
        part.closed = ClosedOutwards(model, part.firstIndex, part.indexCount);
    BuildLevels(model);
    return true;
}

bool ReadDrawModelFile(const std::string& path, DrawModel& model, std::string* error) {
    std::string bytes;
    if (!Platform::ReadWholeFile(path, bytes))
        return Fail(error, path + ": cannot be read");
    if (!ReadDrawModel(bytes, model, error)) {
        if (error)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool DrawModelCache::Load(const std::string& path, std::shared_ptr<const DrawModel>& model,
                          std::string* error) {
    std::error_code code;
    const auto time = std::filesystem::last_write_time(path, code);
    const auto size = code ? 0 : std::filesystem::file_size(path, code);
    if (code)
        return Fail(error, path + ": " + code.message());
    const long long stamp = time.time_since_epoch().count();
    auto it = entries.find(path);
    if (it != entries.end() && it->second.time == stamp && it->second.size == size) {
        model = it->second.model;
        return true;
    }
    auto fresh = std::make_shared<DrawModel>();
    if (!ReadDrawModelFile(path, *fresh, error))
        return false;
    // Past a bound, models that no picture holds any more are let go, as the scene's cache does.
    if (entries.size() >= kSoftLimit)
        std::erase_if(entries, [](const auto& entry) { return entry.second.model.use_count() == 1; });
    entries[path] = Entry{stamp, size, fresh};
    model = fresh;
    return true;
}

void DrawModelCache::Clear() {
    entries.clear();
}

} // namespace Sandbox
