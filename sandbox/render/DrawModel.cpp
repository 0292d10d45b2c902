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

namespace Sandbox {
namespace {

using Json = nlohmann::ordered_json;
using Platform::FormatText;

// Returns false itself, so a failing check can record its reason and leave in one statement. A
// null `error` only drops the text.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

// Gives null for a missing key and also for a value that is not an object, so lookups can be
// chained on unchecked JSON. The pointer refers into `object` and is good only as long as that
// document lives.
const Json* Member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The document's tables are objects keyed by string ids. An id of another type, such as the null
// Json that callers pass for an absent "bufferView", finds nothing.
const Json* Lookup(const Json& root, const char* dictionary, const Json& id) {
    const Json* table = Member(root, dictionary);
    if (!table || !id.is_string())
        return nullptr;
    return Member(*table, id.get<std::string>().c_str());
}

// Negative, fractional and non-numeric values give the fallback just as a missing key does, so the
// arithmetic done on the result is unsigned throughout.
std::uint64_t Count(const Json& object, const char* key, std::uint64_t fallback) {
    const Json* value = Member(object, key);
    return value && value->is_number_unsigned() ? value->get<std::uint64_t>() : fallback;
}

// One accessor's elements: element i starts at bytes + i * stride; every element lies inside the body.
struct Elements {
    // Points into the body and may be unaligned, so values wider than a byte are copied out with
    // memcpy.
    const char* bytes = nullptr;
    std::uint64_t count = 0, stride = 0;
    std::uint32_t componentType = 0;
};

constexpr std::uint32_t kUByte = 5121, kUShort = 5123, kUInt = 5125, kFloat = 5126;

// Reads one document into one model: Run walks the nodes, and Primitive fetches data through
// Resolve and Material. It keeps references to the document, the body and the error text, which
// must outlive it. The picture indices it remembers belong to the model being filled, so a reader
// must not be reused for a second model.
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

// Follows accessor, buffer view and body to the elements, and checks the whole range once so that
// the loops in Primitive need no checks of their own. `components` is 3 for positions, 2 for
// texture coordinates and 1 for indices. The component type is only reported; each caller decides
// which types it accepts.
bool Reader::Resolve(const Json& id, std::uint64_t components, Elements& out) {
    const Json* accessor = Lookup(root, "accessors", id);
    const Json* view =
        accessor ? Lookup(root, "bufferViews", accessor->value("bufferView", Json())) : nullptr;
    if (!accessor || !view)
        return Fail(error, "an accessor or its buffer view does not exist");
    out.componentType = static_cast<std::uint32_t>(Count(*accessor, "componentType", 0));
    // Every type other than the two small ones is taken as four bytes wide here; callers turn down
    // the types they cannot read after this returns.
    const std::uint64_t size = out.componentType == kUByte ? 1 : out.componentType == kUShort ? 2 : 4;
    const std::uint64_t element = size * components;
    out.count = Count(*accessor, "count", 0);
    out.stride = Count(*accessor, "byteStride", 0);
    // No stride means tightly packed elements: three floats lie 3 * 4 = 12 bytes apart.
    if (out.stride == 0)
        out.stride = element;
    const std::uint64_t viewOffset = Count(*view, "byteOffset", 0),
                        viewLength = Count(*view, "byteLength", 0);
    // Counted from the start of the view, not of the body. With a 36-byte view, offset 0 and
    // 12-byte elements at stride 12, a count of 3 ends at 0 + 2 * 12 + 12 = 36 and passes, while a
    // count of 4 is refused. Only the last element's own bytes must fit, not a full stride after
    // it.
    const std::uint64_t offset = Count(*accessor, "byteOffset", 0);
    // Compared by subtraction because the sum of two huge values could wrap around and pass. The
    // offset is tested first, so the subtraction itself cannot wrap either.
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
    // Without a usable material the caller's default colour stays in `diffuse` and the result is
    // -1, meaning no picture.
    const Json* material = id ? Lookup(root, "materials", *id) : nullptr;
    const Json* values = material ? Member(*material, "values") : nullptr;
    if (!values)
        return -1;
    // A colour of three numbers keeps the default alpha, entries past the fourth are ignored, and
    // an entry that is not a number leaves its default in place.
    if (const Json* colour = Member(*values, "Mtl_diffuse");
        colour && colour->is_array() && colour->size() >= 3)
        for (std::size_t c = 0; c < std::min<std::size_t>(4, colour->size()); ++c)
            if ((*colour)[c].is_number())
                diffuse[c] = (*colour)[c].get<float>();
    // The picture is found in steps: the material names a texture, the texture its source image,
    // and the image's binary extension the buffer view with the encoded bytes. A break anywhere in
    // the chain leaves the part with its colour only.
    const Json* textureId = Member(*values, "Mtl_tex");
    const Json* texture = textureId ? Lookup(root, "textures", *textureId) : nullptr;
    const Json* sourceId = texture ? Member(*texture, "source") : nullptr;
    if (!sourceId || !sourceId->is_string())
        return -1;
    const std::string key = sourceId->get<std::string>();
    // Failures are remembered as -1 too, so a picture that cannot be used is not decoded again for
    // the next material.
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
        // A range outside the body becomes an empty view, which is later treated like a picture
        // that does not decode instead of failing the model.
        const std::string_view bytes = offset <= body.size() && length <= body.size() - offset
                                           ? body.substr(offset, length)
                                           : std::string_view();
        // A picture is decoded only when its declared size is one a texture may have, so that a file
        // naming a huge picture costs no more than its bytes.
        int width = 0, height = 0;
        // When the size cannot be read ahead, the decoder still gets its chance and the size is
        // checked again on the result. Widening before the multiplication keeps the product from
        // overflowing an int; 4096 x 4096 is exactly at the limit and passes.
        const bool fits = !Platform::PeekPictureSize(bytes, width, height) ||
                          static_cast<std::uint64_t>(width) * height <= kMaxTexturePixels;
        if (!bytes.empty() && fits && Platform::DecodePicture(bytes, picture) &&
            static_cast<std::uint64_t>(picture.width) * picture.height <= kMaxTexturePixels) {
            // Taken before the push, so it is the position the new picture is about to get.
            index = static_cast<int>(model.images.size());
            model.images.push_back(std::move(picture));
        }
    }
    imageIndex[key] = index;
    return index;
}

// Appends one primitive's vertices and indices and at most one part, with the node's matrix
// already applied to the positions. A mesh used by two nodes therefore comes through here twice.
// When this returns false the model may be half extended; ReadDrawModel then empties it.
bool Reader::Primitive(const Json& primitive, const Eigen::Matrix4d& matrix, DrawModel& model) {
    // A primitive without a mode is a plain triangle list, mode 4.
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
    // Bad texture coordinates cost only the picture, not the model. There must be at least as many
    // as positions, because the vertex loop reads one for each position.
    const bool textured = texcoord && Resolve(*texcoord, 2, texcoords) && texcoords.componentType == kFloat &&
                          texcoords.count >= positions.count;
    const Json* indexId = Member(primitive, "indices");
    if (indexId && !Resolve(*indexId, 1, indices))
        return false;
    // The index reader below takes every type that is not one of the small two as 32-bit, so other
    // types have to be stopped here.
    if (indexId && indices.componentType != kUByte && indices.componentType != kUShort &&
        indices.componentType != kUInt)
        return Fail(error, "indices of an unknown type");
    // Without indices the positions are used in the order they are stored.
    const std::uint64_t elements = indexId ? indices.count : positions.count;

    DrawPart part;
    // Called even when the texture coordinates are unusable, because the diffuse colour is still
    // wanted; only the link to the picture is dropped afterwards.
    part.image = Material(Member(primitive, "material"), model, part.diffuse);
    if (!textured)
        part.image = -1;
    part.firstIndex = model.indices.size();
    // The matrix is applied as a 3x3 part and a translation; its bottom row is not used.
    const Eigen::Matrix3d linear = matrix.topLeftCorner<3, 3>();
    const Eigen::Vector3d translation = matrix.topRightCorner<3, 1>();
    // Twelve elements make 4 triangles as a list and 10 as a strip or fan. Leftover elements of a
    // list are dropped, and the test for three keeps `elements - 2` from wrapping below zero.
    const std::uint64_t triangles = mode == 4 ? elements / 3 : elements >= 3 ? elements - 2 : 0;
    // The same budget as the scene's reader, counted before anything is sized: every use of a mesh
    // by a node takes vertices and indices of its own.
    const std::uint64_t budget = kMaxGlbModelBytes / 4; // the counts below are each at most this
    // Each count is tested alone first so that the multiplications work on bounded numbers. The
    // sum covers what the model holds already plus this primitive, at 20 bytes a vertex and 4 an
    // index.
    if (positions.count > budget || triangles > budget ||
        (model.vertices.size() + positions.count) * sizeof(DrawVertex) +
                (model.indices.size() + 3 * triangles) * sizeof(std::uint32_t) >
            kMaxGlbModelBytes)
        return Fail(error, "the model is too large to draw (a mesh used too many times?)");
    // The file numbers each primitive's vertices from 0, but the model keeps them all in one
    // array. With 100 vertices already there, index 2 is stored as 102.
    const std::uint32_t base = static_cast<std::uint32_t>(model.vertices.size());
    model.vertices.reserve(model.vertices.size() + positions.count);
    for (std::uint64_t v = 0; v < positions.count; ++v) {
        float xyz[3];
        std::memcpy(xyz, positions.bytes + v * positions.stride, sizeof xyz);
        const Eigen::Vector3d p = linear * Eigen::Vector3d(xyz[0], xyz[1], xyz[2]) + translation;
        // Tested after the transform, so that a bad value from the file and one produced by the
        // matrix are both caught before they reach the bounds.
        if (!p.allFinite())
            return Fail(error, "a position is not a finite number");
        DrawVertex vertex{{static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())},
                          {0.0f, 0.0f}};
        if (textured)
            std::memcpy(vertex.texcoord, texcoords.bytes + v * texcoords.stride, sizeof vertex.texcoord);
        model.vertices.push_back(vertex);
        // Every vertex counts towards the box, including those no triangle uses.
        model.bounds.extend(p);
    }
    // Maps a running element number to a vertex number within this primitive, whatever width the
    // file stores.
    auto index = [&](std::uint64_t i) -> std::uint64_t {
        if (!indexId)
            return i;
        const char* p = indices.bytes + i * indices.stride;
        // The cast keeps byte values above 127 positive where char is signed: 0xFF must become
        // 255, not -1.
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
    // Five elements give 0 1 2, 1 2 3, 2 3 4 as a strip and 0 1 2, 0 2 3, 0 3 4 as a fan.
    for (std::uint64_t t = 0; t < triangles; ++t) {
        // Triangles (4) take three elements each; strips (5) slide by one; fans (6) share element 0.
        const std::uint64_t corner[3] = {mode == 4   ? 3 * t
                                         : mode == 5 ? t
                                                     : 0,
                                         mode == 4 ? 3 * t + 1 : t + 1, mode == 4 ? 3 * t + 2 : t + 2};
        for (std::uint64_t c : corner) {
            const std::uint64_t v = index(c);
            // Compared with this primitive's own count, before `base` is added, so that an index
            // cannot reach into another primitive's vertices.
            if (v >= positions.count)
                return Fail(error,
                            FormatText("index %llu is out of range", static_cast<unsigned long long>(v)));
            model.indices.push_back(base + static_cast<std::uint32_t>(v));
        }
    }
    part.indexCount = model.indices.size() - part.firstIndex;
    // A primitive that yields no triangle adds no part, so no part is ever empty.
    if (part.indexCount > 0)
        model.parts.push_back(part);
    return true;
}

// Walks the scene depth first with a stack of its own, so a deep hierarchy cannot exhaust the call
// stack. A node reached through two parents is visited and drawn twice. A document without nodes
// succeeds with an empty model.
bool Reader::Run(DrawModel& model) {
    const Json* nodes = Member(root, "nodes");
    if (!nodes || !nodes->is_object())
        return true;
    // The writer turns z-up data with (x, y, z) -> (x, z, -y); this turns it back.
    Eigen::Matrix4d turnBack;
    // As the parent of the roots it is applied last, after all node matrices. It maps (x, y, z) to
    // (x, -z, y): the point (1, 2, 3) is written as (1, 3, -2) and comes back as (1, 2, 3).
    turnBack << 1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1;
    // A node still to be visited, with the combined matrix of everything above it and its distance
    // from the root.
    struct Pending {
        std::string id;
        Eigen::Matrix4d parent;
        std::size_t depth;
    };
    std::vector<Json> roots;
    if (!GlbSceneRoots(root, roots, error))
        return false;
    std::vector<Pending> stack;
    // Pushed in reverse so that they are popped, and drawn, in the file's order.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        if (it->is_string())
            stack.push_back({it->get<std::string>(), turnBack, 0});
    std::uint64_t visits = 0;
    while (!stack.empty()) {
        // Moved out before the pop destroys it; pushing children below may also reallocate the
        // stack.
        Pending pending = std::move(stack.back());
        stack.pop_back();
        // A path without repeats is shorter than the number of nodes, so a greater depth proves a
        // cycle. The visit limit stops hierarchies without a cycle whose shared children multiply
        // the work at each level.
        if (pending.depth > nodes->size() || ++visits > kMaxGlbNodeVisits)
            return Fail(error, "the node hierarchy is cyclic or too large");
        const Json* node = Member(*nodes, pending.id.c_str());
        if (!node)
            return Fail(error, "node \"" + pending.id + "\" does not exist");
        Eigen::Matrix4d local;
        if (!GlbNodeMatrix(root, *node, "node \"" + pending.id + "\"", local, error))
            return false;
        // The node's own matrix acts on a point first, then those of its ancestors.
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

// Each level aims at a quarter of the triangles of the one before, as far as 10% of the model's size
// allows; a level that saves less than a third is not kept. Cost: one simplification pass per part
// and level, over the part's triangles.
void BuildLevels(DrawModel& model) {
    // With 64 as the smallest level, a model below 256 triangles could not give a quarter that is
    // worth keeping. The test also ensures that `vertices[0]` exists.
    if (model.TriangleCount() < 4 * kMinLevelTriangles)
        return;
    // The simplifier reports its error relative to the extent of the mesh; this factor turns it
    // into model units.
    const float scale =
        meshopt_simplifyScale(model.vertices[0].position, model.vertices.size(), sizeof(DrawVertex));
    std::vector<DrawRange> previous;
    for (const DrawPart& part : model.parts)
        previous.push_back({part.firstIndex, part.indexCount});
    std::size_t previousTotal = model.indices.size();
    double previousError = 0.0;
    std::vector<std::uint32_t> source, simplified;
    for (int level = 1; level <= 4; ++level) {
        DrawLevel next;
        float worst = 0.0f;
        std::size_t total = 0;
        // Collected apart from the model, so that a level given up below leaves nothing behind.
        std::vector<std::uint32_t> indices;
        for (const DrawRange& range : previous) {
            source.assign(model.indices.begin() + static_cast<std::ptrdiff_t>(range.firstIndex),
                          model.indices.begin() +
                              static_cast<std::ptrdiff_t>(range.firstIndex + range.indexCount));
            // The simplifier may stop short of its target, so its output needs room for as many
            // indices as the input.
            simplified.resize(source.size());
            float error = 0.0f;
            // Rounded down to whole triangles, but at least one: 30 indices give 30 / 4 = 7, then
            // 7 / 3 * 3 = 6, which is two triangles.
            const std::size_t target = std::max<std::size_t>(source.size() / 4 / 3 * 3, 3);
            const std::size_t count =
                meshopt_simplify(simplified.data(), source.data(), source.size(), model.vertices[0].position,
                                 model.vertices.size(), sizeof(DrawVertex), target, 0.1f, 0, &error);
            worst = std::max(worst, error);
            // The place these indices will have once the level is appended. A range is added even
            // when nothing is left of a part, so that range i still belongs to part i.
            next.ranges.push_back({model.indices.size() + indices.size(), count});
            indices.insert(indices.end(), simplified.begin(),
                           simplified.begin() + static_cast<std::ptrdiff_t>(count));
            total += count;
        }
        // From 3000 indices a level of 2000 is kept and one of 2001 is not. The loop ends here
        // because the next level would have to start from this one.
        if (total * 3 > previousTotal * 2 || total / 3 < kMinLevelTriangles)
            break;
        // Appended behind what is there, so the ranges of the parts and of earlier levels stay
        // valid.
        model.indices.insert(model.indices.end(), indices.begin(), indices.end());
        // Each level is simplified from the one before, so the deviations add up.
        next.error = previousError + static_cast<double>(worst) * scale;
        previousError = next.error;
        previous = next.ranges;
        previousTotal = total;
        model.levels.push_back(std::move(next));
    }
}

} // namespace

// Checks and parses the container, fills the model, then adds the coarser levels. If the container
// is refused the caller's model is left as it was; if reading fails later it is left empty, never
// half filled.
bool ReadDrawModel(std::string_view bytes, DrawModel& model, std::string* error) {
    Json root;
    if (!ReadGlbDocument(bytes, root, error))
        return false;
    // The container checks passed, so the 20-byte header and the content length are there.
    std::uint32_t length, contentLength;
    std::memcpy(&length, bytes.data() + 8, 4);
    std::memcpy(&contentLength, bytes.data() + 12, 4);
    // Cut to the declared length first, so bytes after it do not count as body. With a length of
    // 1000 and a content length of 300, the body is bytes 320 to 999.
    const std::string_view body =
        bytes.substr(0, length).substr(20 + static_cast<std::size_t>(contentLength));
    // The reader only appends, so whatever an earlier read left must go first.
    model = DrawModel();
    Reader reader(root, body, error);
    if (!reader.Run(model)) {
        model = DrawModel();
        return false;
    }
    BuildLevels(model);
    return true;
}

// Adds the path to the reason, which ReadDrawModel cannot know.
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

// Hands out one shared model per path for as long as the file's time and size stay the same. The
// entries have no lock of their own, so calls must not overlap.
bool DrawModelCache::Load(const std::string& path, std::shared_ptr<const DrawModel>& model,
                          std::string* error) {
    std::error_code code;
    // Taken before the file is read: if it changes in between, the stored stamp is the older one
    // and the next call reads the file again.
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
    // A failed read leaves both the caller's pointer and the existing entry alone.
    if (!ReadDrawModelFile(path, *fresh, error))
        return false;
    // Past a bound, models that no picture holds any more are let go, as the scene's cache does.
    if (entries.size() >= kSoftLimit)
        std::erase_if(entries, [](const auto& entry) { return entry.second.model.use_count() == 1; });
    // Replaces a stale entry; holders of the old model keep it alive through their own pointers.
    // The limit is soft, since models still in use are not dropped and the map can grow past it.
    entries[path] = Entry{stamp, size, fresh};
    model = fresh;
    return true;
}

// Models still held elsewhere live on; only the cache's share is given up.
void DrawModelCache::Clear() {
    entries.clear();
}

} // namespace Sandbox
