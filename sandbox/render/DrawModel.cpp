// Reading a glb's meshes, materials and embedded pictures for drawing, from the checked document that
// the scene's reader shares: every use of a mesh under its node matrices, in the scene's z-up.
#include "sandbox/render/DrawModel.h"

#include "sandbox/scene/GlbDocument.h"
#include "sandbox/scene/GlbModel.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <meshoptimizer.h>

#include <cstring>
#include <filesystem>
#include <unordered_map>

namespace Sandbox {
namespace {

// Returns false itself, so a failing check can record its reason and leave in one statement. A
// null `error` only drops the text.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

// What the drawn model holds per vertex and triangle of a mesh use, for the budget of shared meshes.
constexpr GlbCosts kDrawCosts{sizeof(DrawVertex), 3 * sizeof(std::uint32_t)};

class Reader {
public:
    explicit Reader(const GlbDocument& document) : document(document), decoded(document.images.size(), -2) {}
    bool Use(const GlbMeshUse& use, DrawModel& model, std::string* error);

private:
    int Picture(int image, DrawModel& model);

    const GlbDocument& document;
    std::vector<int> decoded; // document image -> DrawModel::images index, -1 none, -2 not yet decoded
};

// A picture is decoded once however many materials use it, and only when its declared size is one a
// texture may have, so that a file naming a huge picture costs no more than its bytes.
int Reader::Picture(int image, DrawModel& model) {
    if (image < 0)
        return -1;
    int& index = decoded[static_cast<std::size_t>(image)];
    if (index != -2)
        return index;
    index = -1;
    const std::string_view bytes = document.images[static_cast<std::size_t>(image)].bytes;
    Platform::Image picture;
    int width = 0, height = 0;
    const bool fits = !Platform::PeekPictureSize(bytes, width, height) ||
                      static_cast<std::uint64_t>(width) * height <= kMaxTexturePixels;
    if (!bytes.empty() && fits && Platform::DecodePicture(bytes, picture) &&
        static_cast<std::uint64_t>(picture.width) * picture.height <= kMaxTexturePixels) {
        index = static_cast<int>(model.images.size());
        model.images.push_back(std::move(picture));
    }
    return index;
}

// One part per primitive of the use. The document guarantees every index below its positions' count.
bool Reader::Use(const GlbMeshUse& use, DrawModel& model, std::string* error) {
    for (const GlbPrimitive& primitive : document.meshes[use.mesh].primitives) {
        DrawPart part;
        if (primitive.material >= 0) {
            const GlbMaterial& material = document.materials[static_cast<std::size_t>(primitive.material)];
            if (material.hasColour)
                part.diffuse = material.colour;
            if (primitive.textured)
                part.image = Picture(material.image, model);
        }
        part.firstIndex = model.indices.size();
        const auto base = static_cast<std::uint32_t>(model.vertices.size());
        for (std::uint64_t v = 0; v < primitive.positions.count; ++v) {
            DrawVertex vertex{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f}};
            if (!GlbDocument::Transform(
                    use.matrix, primitive.positions.bytes + v * primitive.positions.stride, vertex.position))
                return Fail(error, "a position is not a finite number");
            if (primitive.textured)
                std::memcpy(vertex.texcoord, primitive.texcoords.bytes + v * primitive.texcoords.stride,
                            sizeof vertex.texcoord);
            model.vertices.push_back(vertex);
            model.bounds.extend(Eigen::Vector3d(vertex.position[0], vertex.position[1], vertex.position[2]));
        }
        const std::uint64_t triangles = primitive.Triangles();
        for (std::uint64_t t = 0; t < triangles; ++t)
            for (std::uint64_t corner : primitive.Corners(t))
                model.indices.push_back(base + primitive.Vertex(corner));
        part.indexCount = model.indices.size() - part.firstIndex;
        if (part.indexCount > 0)
            model.parts.push_back(part);
    }
    return true;
}

// Reads every mesh use into vertices and indices sized once from the checked counts.
bool ReadUses(GlbDocument& document, DrawModel& model, std::string* error) {
    std::vector<GlbMeshUse> uses;
    if (!document.Walk(kDrawCosts, uses, error))
        return false;
    std::uint64_t vertices = 0, indices = 0;
    for (const GlbMeshUse& use : uses)
        for (const GlbPrimitive& primitive : document.meshes[use.mesh].primitives) {
            vertices += primitive.positions.count;
            indices += 3 * primitive.Triangles();
        }
    if (vertices > UINT32_MAX)
        return Fail(error, "the model has more vertices than 32-bit indices address");
    model.vertices.reserve(vertices);
    model.indices.reserve(indices);
    Reader reader(document);
    for (const GlbMeshUse& use : uses)
        if (!reader.Use(use, model, error))
            return false;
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

bool ReadDrawModelGeometry(std::string_view bytes, DrawModel& model, std::string* error) {
    model = DrawModel();
    try {
        GlbDocument document;
        if (document.Parse(bytes, error) && ReadUses(document, model, error))
            return true;
    } catch (const std::exception& e) {
        Fail(error, std::string("unreadable JSON content: ") + e.what());
    }
    model = DrawModel();
    return false;
}

bool ReadDrawModel(std::string_view bytes, DrawModel& model, std::string* error) {
    if (!ReadDrawModelGeometry(bytes, model, error))
        return false;
    for (DrawPart& part : model.parts)
        part.closed = ClosedOutwards(model, part.firstIndex, part.indexCount);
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
