// The OpenGL drawing of a scene's view: the ground shaded by height with a line every 10 m, glb
// instances and committed objects in their materials under one directional light, highlights.
// Coordinates are taken relative to the eye in double before they become floats, so scenes far from
// the origin (absolute map coordinates) draw without jitter. The drawer keeps its own lists of the
// scene's instances and committed objects (DrawList.h) and walks the scene again only when they changed.
// A frame costs one look at each distinct model file, a pass over the grid cells the view may see and
// their instances (culling, level of detail, their matrix into the batch of their model, level and
// tint), one upload of those matrices and one instanced draw per batch and material part; models and
// ground stay uploaded between frames.
#include "sandbox/render/SceneDrawer.h"

#include "sandbox/render/DrawList.h"
#include "sandbox/render/DrawModel.h"
#include "sandbox/render/GlContext.h"

#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Sandbox {
namespace {

bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texcoord;
// The top three rows of the affine matrix from model space to eye-relative world space, per instance.
layout(location = 2) in vec4 row0;
layout(location = 3) in vec4 row1;
layout(location = 4) in vec4 row2;
uniform mat4 viewProjection; // eye-relative world space to clip space
out vec3 relative;
out vec2 uv;
void main() {
    vec4 p = vec4(position, 1.0);
    vec4 world = vec4(dot(row0, p), dot(row1, p), dot(row2, p), 1.0);
    relative = world.xyz;
    uv = texcoord;
    gl_Position = viewProjection * world;
}
)";

const char* kFragmentShader = R"(#version 330 core
in vec3 relative;
in vec2 uv;
uniform vec4 diffuse;
uniform sampler2D picture;
uniform int textured;
uniform int groundMode;
uniform vec3 eyeAbsolute;   // eye position, for heights and ground lines
uniform vec2 heightRange;   // lowest and highest ground
uniform vec3 light;         // towards the light
uniform vec4 tint;          // colour and amount mixed over the material
uniform vec3 sky;
uniform float fogRange;
out vec4 colour;

vec3 GroundColour(float height) {
    float f = heightRange.y > heightRange.x ? clamp((height - heightRange.x) / (heightRange.y - heightRange.x), 0.0, 1.0) : 0.0;
    vec3 low = vec3(0.47, 0.60, 0.36), middle = vec3(0.62, 0.62, 0.38), high = vec3(0.74, 0.66, 0.50);
    return f < 0.5 ? mix(low, middle, f * 2.0) : mix(middle, high, f * 2.0 - 1.0);
}

void main() {
    vec3 normal = normalize(cross(dFdx(relative), dFdy(relative)));
    if (dot(normal, -relative) < 0.0)
        normal = -normal;
    vec3 base;
    if (groundMode == 1) {
        vec3 absolute = relative + eyeAbsolute;
        base = GroundColour(absolute.z);
        // Lines every 10 metres, one pixel wide whatever the distance.
        vec2 cell = absolute.xy / 10.0;
        vec2 distance = abs(fract(cell - 0.5) - 0.5) / max(fwidth(cell), vec2(1e-6));
        base *= mix(0.86, 1.0, clamp(min(distance.x, distance.y), 0.0, 1.0));
    } else if (textured == 1) {
        base = texture(picture, uv).rgb;
    } else {
        base = diffuse.rgb;
    }
    base = mix(base, tint.rgb, tint.a);
    float shade = 0.42 + 0.58 * max(dot(normal, light), 0.0);
    vec3 lit = base * shade;
    float fog = clamp((length(relative) - 0.35 * fogRange) / fogRange, 0.0, 0.55);
    colour = vec4(mix(lit, sky, fog), 1.0);
}
)";

const float kSky[3] = {0.70f, 0.81f, 0.91f};
const float kHighlightTint[4] = {255 / 255.0f, 120 / 255.0f, 40 / 255.0f, 0.55f};

constexpr GLuint kPositionAttribute = 0, kTexcoordAttribute = 1, kRowAttribute = 2; // rows: 2, 3, 4

// Past this many model files the drawer lets go of those the last frame did not draw.
constexpr std::size_t kKeptModels = 64;

// The ground's triangles reach this far around the eye, and the flat ground around a height field
// follows the eye once it has moved this part of that reach (far beyond the fog, out of sight).
constexpr double kMaxGroundReach = 20000.0;
constexpr double kGroundSlack = 1e-3;

Eigen::Matrix4f ViewProjection(const Camera& camera, const ViewFrame& frame, int width, int height) {
    Eigen::Matrix4d view = Eigen::Matrix4d::Identity();
    view.block<1, 3>(0, 0) = frame.Right().transpose();
    view.block<1, 3>(1, 0) = frame.Up().transpose();
    view.block<1, 3>(2, 0) = -frame.Forward().transpose();
    const double n = camera.nearClip, f = camera.farClip;
    const double t = 1.0 / std::tan(camera.fovYDegrees * std::numbers::pi / 360.0);
    const double aspect = static_cast<double>(width) / height;
    Eigen::Matrix4d projection = Eigen::Matrix4d::Zero();
    projection(0, 0) = t / aspect;
    projection(1, 1) = t;
    projection(2, 2) = (f + n) / (n - f);
    projection(2, 3) = 2.0 * f * n / (n - f);
    projection(3, 2) = -1.0;
    return (projection * view).cast<float>();
}

struct GpuModel {
    GLuint vertexArray = 0, buffer = 0, indexBuffer = 0;
    std::vector<GLuint> textures;
};

// One model file as the frames see it.
struct ModelEntry {
    const std::string* path = nullptr;      // its key in the drawer's table
    std::shared_ptr<const DrawModel> model; // null while the file cannot be read
    std::string problem;
    std::uint64_t checkedFrame = 0;
    GpuModel gpu;               // uploaded on first draw
    CDrawList::Batches batches; // this frame's instances, filled by the lists
};

// Triangles of ground positions relative to their anchor, in a buffer of their own.
struct GroundPiece {
    GLuint vertexArray = 0, buffer = 0;
    GLsizei count = 0;
    Eigen::Vector3d anchor = Eigen::Vector3d::Zero();
};

// What the ground's triangles are made from. A height field is known by its box, its range and its
// heights on a 17 x 17 lattice: a new file that kept all of those would keep the old triangles.
struct GroundKey {
    static constexpr int kSamples = 17;
    Eigen::Vector3d gridMin = Eigen::Vector3d::Zero(), gridMax = Eigen::Vector3d::Zero();
    bool flat = true;
    double lowest = 0, highest = 0, outside = 0;
    std::array<double, kSamples * kSamples> samples{};

    bool operator==(const GroundKey&) const = default;
};

constexpr int kGroundCells = 256; // a height field is drawn as at most 256 x 256 cells

void AddQuad(std::vector<DrawVertex>& out, const Eigen::Vector3d corners[4], const Eigen::Vector3d& anchor) {
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i : order) {
        const Eigen::Vector3d p = corners[i] - anchor;
        out.push_back(DrawVertex{
            {static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())}, {0.0f, 0.0f}});
    }
}

// The flat ground around the eye: one quad for a flat ground, four around a height field's box.
std::vector<DrawVertex> FlatGroundTriangles(const GroundKey& key, const Eigen::Vector3d& eye, double reach) {
    std::vector<DrawVertex> out;
    const double x0 = eye.x() - reach, x1 = eye.x() + reach, y0 = eye.y() - reach, y1 = eye.y() + reach;
    const double h = key.outside;
    if (key.flat) {
        const Eigen::Vector3d quad[4] = {{x0, y0, h}, {x1, y0, h}, {x1, y1, h}, {x0, y1, h}};
        AddQuad(out, quad, eye);
        return out;
    }
    const double gx0 = key.gridMin.x(), gx1 = key.gridMax.x(), gy0 = key.gridMin.y(), gy1 = key.gridMax.y();
    const Eigen::Vector3d ring[4][4] = {{{x0, y0, h}, {x1, y0, h}, {x1, gy0, h}, {x0, gy0, h}},
                                        {{x0, gy1, h}, {x1, gy1, h}, {x1, y1, h}, {x0, y1, h}},
                                        {{x0, gy0, h}, {gx0, gy0, h}, {gx0, gy1, h}, {x0, gy1, h}},
                                        {{gx1, gy0, h}, {x1, gy0, h}, {x1, gy1, h}, {gx1, gy1, h}}};
    for (const auto& quad : ring)
        AddQuad(out, quad, eye);
    return out;
}

// The height field's cells, sampled through the scene's own heights, relative to `anchor`.
// Cost: (kGroundCells + 1)^2 height queries and six vertices per cell.
std::vector<DrawVertex> HeightFieldTriangles(const Scene& scene, const GroundKey& key,
                                             const Eigen::Vector3d& anchor) {
    const double gx0 = key.gridMin.x(), gy0 = key.gridMin.y();
    const double sx = (key.gridMax.x() - gx0) / kGroundCells, sy = (key.gridMax.y() - gy0) / kGroundCells;
    const std::size_t side = kGroundCells + 1;
    std::vector<double> heights(side * side);
    for (int j = 0; j <= kGroundCells; ++j)
        for (int i = 0; i <= kGroundCells; ++i)
            heights[static_cast<std::size_t>(j) * side + i] =
                scene.GroundHeightAt(gx0 + i * sx, gy0 + j * sy);
    auto corner = [&](int i, int j) {
        return Eigen::Vector3d(gx0 + i * sx, gy0 + j * sy, heights[static_cast<std::size_t>(j) * side + i]);
    };
    std::vector<DrawVertex> out;
    out.reserve(static_cast<std::size_t>(kGroundCells) * kGroundCells * 6);
    for (int j = 0; j < kGroundCells; ++j)
        for (int i = 0; i < kGroundCells; ++i) {
            const Eigen::Vector3d quad[4] = {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1),
                                             corner(i, j + 1)};
            AddQuad(out, quad, anchor);
        }
    return out;
}

GroundKey ReadGroundKey(const Scene& scene, const Eigen::Vector3d& eye) {
    GroundKey key;
    Eigen::AlignedBox3d grid;
    scene.GroundShape(grid, key.lowest, key.highest);
    key.flat = grid.isEmpty();
    if (key.flat) {
        key.outside = scene.GroundHeightAt(eye.x(), eye.y());
        return key;
    }
    key.gridMin = grid.min();
    key.gridMax = grid.max();
    key.outside = scene.GroundHeightAt(key.gridMin.x() - 1.0, key.gridMin.y() - 1.0);
    const Eigen::Vector3d step = (key.gridMax - key.gridMin) / (GroundKey::kSamples - 1);
    for (int j = 0; j < GroundKey::kSamples; ++j)
        for (int i = 0; i < GroundKey::kSamples; ++i)
            key.samples[static_cast<std::size_t>(j) * GroundKey::kSamples + i] =
                scene.GroundHeightAt(key.gridMin.x() + i * step.x(), key.gridMin.y() + j * step.y());
    return key;
}

void VertexAttributes() {
    glEnableVertexAttribArray(kPositionAttribute);
    glVertexAttribPointer(kPositionAttribute, 3, GL_FLOAT, GL_FALSE, sizeof(DrawVertex),
                          reinterpret_cast<void*>(offsetof(DrawVertex, position)));
    glEnableVertexAttribArray(kTexcoordAttribute);
    glVertexAttribPointer(kTexcoordAttribute, 2, GL_FLOAT, GL_FALSE, sizeof(DrawVertex),
                          reinterpret_cast<void*>(offsetof(DrawVertex, texcoord)));
}

struct Uniforms {
    GLint viewProjection = -1, diffuse = -1, picture = -1, textured = -1, groundMode = -1, eyeAbsolute = -1,
          heightRange = -1, light = -1, tint = -1, sky = -1, fogRange = -1;
};

} // namespace

struct CSceneDrawer::State {
    std::unique_ptr<DrawModelCache> ownModels;
    DrawModelCache* models = nullptr;
    Stats stats;
    std::uint64_t frame = 0;

    GLuint program = 0;
    Uniforms uniforms;
    GLuint instanceBuffer = 0;
    GLsizeiptr instanceCapacity = 0;

    std::unordered_map<std::string, ModelEntry> entries;
    std::vector<ModelEntry*> used; // resolved in this frame, in the order first met

    // The scene's shown instances and its committed objects as the last walks found them, and the
    // revisions those walks saw (never zero, so zero means not walked yet).
    CDrawList instanceList, committedList;
    std::uint64_t instancesWalked = 0, committedWalked = 0;
    double pixelTolerance = CSceneDrawer::kPictureTolerance;

    GroundPiece cells, around;
    std::optional<GroundKey> groundKey, cellsKey, aroundKey;
    std::uint64_t groundRead = 0; // the ground revision groundKey was read at
    double aroundReach = 0;

    bool Prepare(std::string* error);
    void Walk(const Scene& scene, const SceneRevisions& revisions);
    ModelEntry& Resolve(const std::string& path);
    void ResolveList(CDrawList& list);
    void Upload(ModelEntry& entry);
    void PrepareGround(const Scene& scene, const SceneRevisions& revisions, const Eigen::Vector3d& eye,
                       double reach);
    void DrawGround(const GroundPiece& piece, const Eigen::Vector3d& eye);
    void DrawBatches();
    void LetGoOfUnused();
    static void Free(GpuModel& gpu);
    static void Free(GroundPiece& piece);
};

bool CSceneDrawer::State::Prepare(std::string* error) {
    if (program)
        return true;
    program = BuildGlProgram(kVertexShader, kFragmentShader, error);
    if (!program)
        return false;
    auto at = [&](const char* name) { return glGetUniformLocation(program, name); };
    uniforms.viewProjection = at("viewProjection");
    uniforms.diffuse = at("diffuse");
    uniforms.picture = at("picture");
    uniforms.textured = at("textured");
    uniforms.groundMode = at("groundMode");
    uniforms.eyeAbsolute = at("eyeAbsolute");
    uniforms.heightRange = at("heightRange");
    uniforms.light = at("light");
    uniforms.tint = at("tint");
    uniforms.sky = at("sky");
    uniforms.fogRange = at("fogRange");
    glGenBuffers(1, &instanceBuffer);
    instanceCapacity = 0;
    for (GroundPiece* piece : {&cells, &around}) {
        glGenVertexArrays(1, &piece->vertexArray);
        glGenBuffers(1, &piece->buffer);
        glBindVertexArray(piece->vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, piece->buffer);
        VertexAttributes(); // the rows stay off: the ground's come as constant attributes
    }
    glBindVertexArray(0);
    return true;
}

// The lists are walked again only when what they hold changed: a frame where only the camera moved
// reads nothing of the scene but its camera. A highlight walks the committed objects again, since it
// changes their tint.
void CSceneDrawer::State::Walk(const Scene& scene, const SceneRevisions& revisions) {
    if (revisions.instances != instancesWalked) {
        instanceList.Clear();
        instancesWalked = scene.ForEachInstance([&](const SceneItem& item) {
            if (item.visible)
                instanceList.Add(item.path, item.matrix, false);
        });
        ++stats.walks;
    }
    if (std::max(revisions.committed, revisions.highlights) != committedWalked) {
        committedList.Clear();
        committedWalked = scene.ForEachCommitted(
            [&](const SceneItem& item) { committedList.Add(item.path, item.matrix, item.highlighted); });
        ++stats.walks;
    }
}

// A file is looked at on disk at most once per frame, however many instances use it.
ModelEntry& CSceneDrawer::State::Resolve(const std::string& path) {
    const auto it = entries.try_emplace(path).first;
    ModelEntry& entry = it->second;
    entry.path = &it->first;
    if (entry.checkedFrame == frame)
        return entry;
    entry.checkedFrame = frame;
    used.push_back(&entry);
    ++stats.fileChecks;
    std::shared_ptr<const DrawModel> model;
    std::string problem;
    if (!models->Load(path, model, &problem)) {
        Free(entry.gpu);
        entry.model.reset();
        entry.problem = problem;
        return entry;
    }
    if (model != entry.model) {
        // A new model, or the file changed on disk: its old buffers go.
        Free(entry.gpu);
        entry.model = std::move(model);
        entry.batches.assign((entry.model->levels.size() + 1) * CDrawList::kBatchKinds, {});
    }
    return entry;
}

// Each of the list's files is looked at; a file read anew (or no longer readable) lays the list out again
// from what it holds, without walking the scene.
void CSceneDrawer::State::ResolveList(CDrawList& list) {
    bool changed = !list.Laid();
    for (CDrawList::Slot& slot : list.Slots()) {
        ModelEntry& entry = Resolve(slot.path);
        if (!entry.model && stats.unreadable == 0)
            stats.problem = entry.problem;
        if (!entry.model)
            stats.unreadable += slot.items;
        changed = changed || slot.model != entry.model;
        slot.model = entry.model;
        slot.batches = &entry.batches;
    }
    if (changed)
        list.Lay();
}

void CSceneDrawer::State::Upload(ModelEntry& entry) {
    const DrawModel& model = *entry.model;
    GpuModel& gpu = entry.gpu;
    glGenVertexArrays(1, &gpu.vertexArray);
    glGenBuffers(1, &gpu.buffer);
    glGenBuffers(1, &gpu.indexBuffer);
    glBindVertexArray(gpu.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(model.vertices.size() * sizeof(DrawVertex)),
                 model.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(model.indices.size() * sizeof(std::uint32_t)), model.indices.data(),
                 GL_STATIC_DRAW);
    VertexAttributes();
    for (GLuint r = 0; r < 3; ++r) {
        glEnableVertexAttribArray(kRowAttribute + r);
        glVertexAttribDivisor(kRowAttribute + r, 1);
    }
    for (const Platform::Image& image : model.images) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.pixels.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        gpu.textures.push_back(texture);
    }
    ++stats.uploads;
}

void CSceneDrawer::State::Free(GpuModel& gpu) {
    if (gpu.vertexArray) {
        glDeleteVertexArrays(1, &gpu.vertexArray);
        glDeleteBuffers(1, &gpu.buffer);
        glDeleteBuffers(1, &gpu.indexBuffer);
    }
    if (!gpu.textures.empty())
        glDeleteTextures(static_cast<GLsizei>(gpu.textures.size()), gpu.textures.data());
    gpu = GpuModel();
}

void CSceneDrawer::State::Free(GroundPiece& piece) {
    if (piece.vertexArray) {
        glDeleteVertexArrays(1, &piece.vertexArray);
        glDeleteBuffers(1, &piece.buffer);
    }
    piece = GroundPiece();
}

// The height field's cells are built when the ground changes, the flat ground around them also when
// the eye has moved a thousandth of the reach.
void CSceneDrawer::State::PrepareGround(const Scene& scene, const SceneRevisions& revisions,
                                        const Eigen::Vector3d& eye, double reach) {
    if (!groundKey || revisions.ground != groundRead) {
        groundKey = ReadGroundKey(scene, eye);
        groundRead = revisions.ground;
    }
    const GroundKey& key = *groundKey;
    auto upload = [&](GroundPiece& piece, const std::vector<DrawVertex>& vertices,
                      const Eigen::Vector3d& anchor) {
        glBindBuffer(GL_ARRAY_BUFFER, piece.buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(DrawVertex)),
                     vertices.data(), GL_STATIC_DRAW);
        piece.count = static_cast<GLsizei>(vertices.size());
        piece.anchor = anchor;
        ++stats.groundBuilds;
    };
    if (cellsKey != key) {
        cellsKey = key;
        // Anchored at the grid's middle, so that its floats stay as fine as the grid is small.
        const Eigen::Vector3d middle = 0.5 * (key.gridMin + key.gridMax);
        upload(cells, key.flat ? std::vector<DrawVertex>() : HeightFieldTriangles(scene, key, middle),
               middle);
    }
    // The flat ground's height is the eye's ground, which is the same everywhere on flat ground.
    GroundKey aroundShape = key;
    aroundShape.samples = {};
    const bool moved = (eye - around.anchor).head<2>().norm() > kGroundSlack * reach;
    if (aroundKey != aroundShape || aroundReach != reach || moved) {
        aroundKey = aroundShape;
        aroundReach = reach;
        upload(around, FlatGroundTriangles(key, eye, reach), eye);
    }
}

void CSceneDrawer::State::DrawGround(const GroundPiece& piece, const Eigen::Vector3d& eye) {
    if (piece.count == 0)
        return;
    glBindVertexArray(piece.vertexArray);
    const Eigen::Vector3d shift = piece.anchor - eye;
    glVertexAttrib4f(kRowAttribute, 1.0f, 0.0f, 0.0f, static_cast<float>(shift.x()));
    glVertexAttrib4f(kRowAttribute + 1, 0.0f, 1.0f, 0.0f, static_cast<float>(shift.y()));
    glVertexAttrib4f(kRowAttribute + 2, 0.0f, 0.0f, 1.0f, static_cast<float>(shift.z()));
    glDrawArrays(GL_TRIANGLES, 0, piece.count);
}

// The frame's matrices go up in one buffer, batch after batch; each batch is one instanced draw per
// material part.
void CSceneDrawer::State::DrawBatches() {
    std::size_t total = 0;
    for (const ModelEntry* entry : used)
        for (const auto& batch : entry->batches)
            total += batch.size();
    if (total == 0)
        return;
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(total * sizeof(InstanceRows));
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    if (bytes > instanceCapacity)
        instanceCapacity = std::max(bytes, 2 * instanceCapacity);
    // A fresh store each frame, so that the frame before may still read the old one.
    glBufferData(GL_ARRAY_BUFFER, instanceCapacity, nullptr, GL_STREAM_DRAW);
    std::size_t offset = 0;
    for (const ModelEntry* entry : used)
        for (const auto& batch : entry->batches)
            if (!batch.empty()) {
                glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset * sizeof(InstanceRows)),
                                static_cast<GLsizeiptr>(batch.size() * sizeof(InstanceRows)), batch.data());
                offset += batch.size();
            }
    offset = 0;
    for (ModelEntry* entry : used) {
        bool any = false;
        for (const auto& batch : entry->batches)
            any = any || !batch.empty();
        if (!any)
            continue;
        if (!entry->gpu.vertexArray)
            Upload(*entry);
        glBindVertexArray(entry->gpu.vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        const DrawModel& model = *entry->model;
        for (std::size_t b = 0; b < entry->batches.size(); ++b) {
            const auto& batch = entry->batches[b];
            if (batch.empty())
                continue;
            for (GLuint r = 0; r < 3; ++r)
                glVertexAttribPointer(
                    kRowAttribute + r, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceRows),
                    reinterpret_cast<void*>(offset * sizeof(InstanceRows) + r * 4 * sizeof(float)));
            offset += batch.size();
            const std::size_t kind = b % CDrawList::kBatchKinds, level = b / CDrawList::kBatchKinds;
            if (kind & CDrawList::kTinted)
                glUniform4fv(uniforms.tint, 1, kHighlightTint);
            else
                glUniform4f(uniforms.tint, 0, 0, 0, 0);
            // A mirroring matrix turns the winding round.
            glFrontFace(kind & CDrawList::kMirrored ? GL_CW : GL_CCW);
            for (std::size_t p = 0; p < model.parts.size(); ++p) {
                const DrawPart& part = model.parts[p];
                const DrawRange range = level > 0 ? model.levels[level - 1].ranges[p]
                                                  : DrawRange{part.firstIndex, part.indexCount, part.closed};
                if (range.indexCount == 0)
                    continue;
                if (range.closed && !(kind & CDrawList::kInside))
                    glEnable(GL_CULL_FACE);
                else
                    glDisable(GL_CULL_FACE);
                glUniform4f(uniforms.diffuse, part.diffuse[0], part.diffuse[1], part.diffuse[2],
                            part.diffuse[3]);
                glUniform1i(uniforms.textured, part.image >= 0 ? 1 : 0);
                if (part.image >= 0)
                    glBindTexture(GL_TEXTURE_2D, entry->gpu.textures[static_cast<std::size_t>(part.image)]);
                glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(range.indexCount), GL_UNSIGNED_INT,
                                        reinterpret_cast<void*>(range.firstIndex * sizeof(std::uint32_t)),
                                        static_cast<GLsizei>(batch.size()));
                stats.triangles += range.indexCount / 3 * batch.size();
            }
        }
    }
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
}

void CSceneDrawer::State::LetGoOfUnused() {
    if (entries.size() <= kKeptModels)
        return;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.checkedFrame != frame) {
            Free(it->second.gpu);
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

CSceneDrawer::CSceneDrawer() : state(std::make_unique<State>()) {
    state->ownModels = std::make_unique<DrawModelCache>();
    state->models = state->ownModels.get();
}

CSceneDrawer::CSceneDrawer(DrawModelCache& models) : state(std::make_unique<State>()) {
    state->models = &models;
}

CSceneDrawer::~CSceneDrawer() = default;

const CSceneDrawer::Stats& CSceneDrawer::LastStats() const {
    return state->stats;
}

void CSceneDrawer::SetPixelTolerance(double pixels) {
    state->pixelTolerance = std::isfinite(pixels) && pixels > 0.0 ? pixels : kPictureTolerance;
}

double CSceneDrawer::PixelTolerance() const {
    return state->pixelTolerance;
}

bool CSceneDrawer::Draw(const Scene& scene, int width, int height, std::string* error) {
    State& s = *state;
    if (width < 1 || height < 1)
        return Fail(error, Platform::FormatText("a view of %d x %d pixels cannot be drawn", width, height));
    if (!s.Prepare(error))
        return false;
    ++s.frame;
    s.stats.drawn = s.stats.culled = s.stats.unreadable = s.stats.fileChecks = 0;
    s.stats.visited = s.stats.triangles = 0;
    s.stats.problem.clear();
    s.used.clear();

    const SceneRevisions revisions = scene.Revisions();
    const Camera camera = scene.GetCamera();
    const ViewFrame frame(camera, width, height);
    const Eigen::Vector3d eye = camera.eye;
    s.Walk(scene, revisions);
    s.ResolveList(s.instanceList);
    s.ResolveList(s.committedList);
    const CDrawView view(camera, width, height, s.pixelTolerance);
    CDrawList::Counts counts;
    s.instanceList.Gather(view, counts);
    s.committedList.Gather(view, counts);
    s.stats.drawn = counts.drawn;
    s.stats.culled = counts.culled;
    s.stats.visited = counts.visited;

    const double reach = std::min(camera.farClip, kMaxGroundReach);
    s.PrepareGround(scene, revisions, eye, reach);
    const double lowest = s.cellsKey->lowest, highest = s.cellsKey->highest;

    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_MULTISAMPLE);
    // Back faces are skipped only for closed models seen from outside: others are not reliably wound.
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glClearColor(kSky[0], kSky[1], kSky[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(s.program);
    const Eigen::Matrix4f viewProjection = ViewProjection(camera, frame, width, height);
    glUniformMatrix4fv(s.uniforms.viewProjection, 1, GL_FALSE, viewProjection.data());
    glUniform3f(s.uniforms.eyeAbsolute, static_cast<float>(eye.x()), static_cast<float>(eye.y()),
                static_cast<float>(eye.z()));
    glUniform2f(s.uniforms.heightRange, static_cast<float>(lowest), static_cast<float>(highest));
    const Eigen::Vector3f light = Eigen::Vector3f(-0.45f, -0.6f, 0.75f).normalized();
    glUniform3f(s.uniforms.light, light.x(), light.y(), light.z());
    glUniform3f(s.uniforms.sky, kSky[0], kSky[1], kSky[2]);
    glUniform1f(s.uniforms.fogRange, static_cast<float>(std::min(reach, 3000.0)));
    glUniform1i(s.uniforms.picture, 0);
    glActiveTexture(GL_TEXTURE0);

    // The ground goes first. Drawn after the models it would shade fewer fragments, but far away the depth
    // buffer cannot tell it from a model's foot, and which one wins there follows the order.
    glUniform1i(s.uniforms.groundMode, 1);
    glUniform4f(s.uniforms.tint, 0, 0, 0, 0);
    // Pulled back a little so that a model standing on the ground shows its foot, not a flicker.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 4.0f);
    s.DrawGround(s.around, eye);
    s.DrawGround(s.cells, eye);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glUniform1i(s.uniforms.groundMode, 0);
    s.DrawBatches();
    glBindVertexArray(0);

    for (ModelEntry* entry : s.used)
        for (auto& batch : entry->batches)
            batch.clear();
    s.LetGoOfUnused();
    return true;
}

void CSceneDrawer::Release() {
    State& s = *state;
    for (auto& [path, entry] : s.entries)
        State::Free(entry.gpu);
    s.entries.clear();
    s.used.clear();
    s.instanceList.Clear();
    s.committedList.Clear();
    s.instancesWalked = s.committedWalked = 0;
    State::Free(s.cells);
    State::Free(s.around);
    s.groundKey.reset();
    s.cellsKey.reset();
    s.aroundKey.reset();
    if (s.instanceBuffer)
        glDeleteBuffers(1, &s.instanceBuffer);
    s.instanceBuffer = 0;
    s.instanceCapacity = 0;
    if (s.program)
        glDeleteProgram(s.program);
    s.program = 0;
    s.uniforms = Uniforms();
}

} // namespace Sandbox
