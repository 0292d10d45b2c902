// The glTF writer's geometry and file: buffer views, accessors, meshes, the version 1 document and
// the .glb file of either version.
#include "gltf/GltfWriter.h"

#include "gltf/ParallelFor.h"
#include "gltf/UnitNormals.h"
#include "gltf/VertexWelder.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

static_assert(std::endian::native == std::endian::little, "buffer views hold the arrays' bytes as they are");

using nlohmann::ordered_json;

std::string_view ByteBlock::Bytes() const {
    return std::visit(
        [](const auto& s) {
            return std::string_view(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(s[0]));
        },
        storage);
}

const char* AccessorTypeName(int type) {
    static constexpr const char* names[] = {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4"};
    return type >= 0 && type < 7 ? names[type] : "SCALAR";
}

std::string GltfWriter::NextName(const char* prefix) {
    return prefix + std::to_string(nameCounter++);
}

std::string GltfWriter::AddBufferView(ByteBlock data, int target) {
    // Version 2 wants every accessor on a multiple of its component size; views start on multiples
    // of 4, and WriteGlb fills the gaps with zeros.
    if (format == GlbFormat::Gltf2)
        bodyLength = (bodyLength + 3) / 4 * 4;
    GltfBufferView view;
    view.name = Platform::FormatText("bv_%zu", bufferViews.size());
    view.byteOffset = bodyLength;
    view.byteLength = data.Size();
    view.target = target;
    view.data = std::move(data);
    bodyLength += view.byteLength;
    bufferViews.push_back(std::move(view));
    return bufferViews.back().name;
}

std::string GltfWriter::AddAccessor(const std::string& view, int componentType, std::uint64_t count, int type,
                                    std::vector<double> min, std::vector<double> max) {
    GltfAccessor accessor;
    accessor.name = Platform::FormatText("accessor_%zu", accessors.size());
    accessor.bufferView = view;
    accessor.componentType = componentType;
    accessor.count = count;
    accessor.type = type;
    accessor.min = std::move(min);
    accessor.max = std::move(max);
    accessors.push_back(std::move(accessor));
    return accessors.back().name;
}

namespace {

// The one node's matrix, column-major: the model is z-up, glTF y-up, so (x, y, z) becomes (x, z, -y).
constexpr double kZUpToYUp[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// Accessor and view objects of both versions; `view` and `buffer` are a name (version 1) or a position.
ordered_json AccessorObject(const GltfAccessor& a, ordered_json view) {
    ordered_json o = ordered_json::object();
    o["bufferView"] = std::move(view);
    o["byteOffset"] = a.byteOffset;
    o["componentType"] = a.componentType;
    o["count"] = a.count;
    o["type"] = AccessorTypeName(a.type);
    if (!a.min.empty())
        o["min"] = a.min;
    if (!a.max.empty())
        o["max"] = a.max;
    return o;
}

ordered_json ViewObject(const GltfBufferView& v, ordered_json buffer) {
    ordered_json o = ordered_json::object();
    o["buffer"] = std::move(buffer);
    o["byteOffset"] = v.byteOffset;
    o["byteLength"] = v.byteLength;
    if (v.target != TargetNone)
        o["target"] = v.target;
    return o;
}

} // namespace

bool GltfWriter::HasMaterial(const std::string& name) const {
    return materialTable.count(name) != 0;
}

const ExportMaterial* GltfWriter::FindMaterial(const std::string& name) const {
    auto it = materialTable.find(name);
    return it == materialTable.end() ? nullptr : &it->second;
}

bool GltfWriter::AddMesh(const MeshInput& input) {
    return AddMesh(MeshInput(input));
}

namespace {

// Every group in flight holds its arrays twice (as given and welded) besides the scene's copy still
// unread: four kept the peak of a 2,000,000-triangle model near twice its file's size and took as
// little time as eight.
constexpr int kMaxGroupsInFlight = 4;

// A group is welded on one thread per this many vertices at most. Below it the threads' wake-ups and
// the welder's up-front class search (four threads and more) cost more than they save: a 1,000,000-
// triangle model of a thousand groups converted a third slower on 16 threads than on one (a third
// faster with this bound), and a 2,000,000-triangle one of eight groups of 125,000 vertices was
// faster on three threads a group than on sixteen.
constexpr std::size_t kMinVerticesPerThread = 32768;

} // namespace

void GltfWriter::SetThreadCount(int threads) {
    FinishMeshes();
    threadCount = std::max(threads, 1);
}

GltfWriter::PreparedGroup GltfWriter::PrepareGroup(MeshGroup group, bool textured, int threads,
                                                   GlbFormat format) {
    PreparedGroup prepared;
    prepared.verticesBefore = group.VertexCount();
    threads = ThreadsForWork(threads, group.VertexCount(), kMinVerticesPerThread);
    MeshGroup welded = WeldGroupQuietly(std::move(group), prepared.weldError, threads);
    prepared.verticesAfter = welded.VertexCount();
    const auto keep = [&](MeshChunk&& chunk) { prepared.chunks.push_back(std::move(chunk)); };
    const SplitResult split = format == GlbFormat::Gltf2 ? KeepGroupWhole(std::move(welded), textured, keep)
                                                         : SplitGroup(std::move(welded), textured, keep);
    prepared.droppedTriangles = split.droppedTriangles;
    return prepared;
}

void GltfWriter::AddPrepared(PreparedGroup prepared, const std::string& material, bool textured,
                             bool lastOfInput) {
    ReportWeldError(prepared.weldError);
    counts.verticesBeforeWeld += prepared.verticesBefore;
    counts.verticesAfterWeld += prepared.verticesAfter;
    for (MeshChunk& chunk : prepared.chunks) {
        EmitChunk(std::move(chunk), material, textured);
        chunk = MeshChunk();
    }
    inputDropped += prepared.droppedTriangles;
    if (lastOfInput) {
        if (inputDropped)
            Platform::OutputDebugText(Platform::FormatText(
                "ModelManager material %s: %zu triangles left out, their vertex numbers are out of range\n",
                material.c_str(), inputDropped));
        inputDropped = 0;
    }
}

void GltfWriter::AddOldestPending() {
    PendingGroup pending = std::move(pendingGroups.front());
    pendingGroups.pop_front();
    AddPrepared(pending.prepared.get(), pending.material, pending.textured, pending.lastOfInput);
}

// Without threads each group is welded, split and emitted before the next one is touched, so at most
// one group exists in two forms at a time; with threads at most kMaxGroupsInFlight wait, welded or not.
bool GltfWriter::AddMesh(MeshInput&& input) {
    const ExportMaterial* material = FindMaterial(input.materialName);
    if (!material)
        return false;
    const bool textured = !material->texturePath.empty();
    const std::string materialName = input.materialName;
    for (std::size_t g = 0; g < input.groups.size(); ++g) {
        MeshGroup group = std::move(input.groups[g]);
        input.groups[g] = MeshGroup();
        // A position that is no finite number has no place in a box or an accessor's bounds; such a
        // model is refused rather than written as a file that no reader takes.
        if (!std::all_of(group.positions.begin(), group.positions.end(),
                         [](float v) { return std::isfinite(v); })) {
            Platform::OutputDebugText(
                Platform::FormatText("ModelManager material %s: a vertex position is not a finite number\n",
                                     materialName.c_str()));
            return false;
        }
        const bool last = g + 1 == input.groups.size();
        if (threadCount <= 1) {
            AddPrepared(PrepareGroup(std::move(group), textured, 1, format), materialName, textured, last);
            continue;
        }
        while (pendingGroups.size() >= static_cast<std::size_t>(std::min(threadCount, kMaxGroupsInFlight)))
            AddOldestPending();
        // Groups welded side by side use the threads better than one group's up-front searches do; a
        // group gets the threads that the groups already waiting leave.
        const int groupThreads = std::max(1, threadCount / static_cast<int>(pendingGroups.size() + 1));
        PendingGroup pending;
        pending.prepared = std::async(std::launch::async, &GltfWriter::PrepareGroup, std::move(group),
                                      textured, groupThreads, format);
        pending.material = materialName;
        pending.textured = textured;
        pending.lastOfInput = last;
        pendingGroups.push_back(std::move(pending));
    }
    return true;
}

void GltfWriter::FinishMeshes() const {
    // Adding the groups that wait completes the lists a reader is about to see; a writer is never
    // created const, so the cast only reaches the object as it was made.
    auto* self = const_cast<GltfWriter*>(this);
    while (!self->pendingGroups.empty())
        self->AddOldestPending();
}

void GltfWriter::EmitChunk(MeshChunk&& chunk, const std::string& material, bool textured) {
    const std::size_t n = chunk.VertexCount();
    const std::size_t m = chunk.IndexCount();
    if (n == 0 || m == 0)
        return; // the splitter hands on no such chunk; a mesh without triangles is not valid glTF
    if (format == GlbFormat::Gltf2) {
        if (chunk.wideIndices.empty())
            MakeUnitNormals(chunk.normals, chunk.positions, chunk.indices);
        else
            MakeUnitNormals(chunk.normals, chunk.positions, chunk.wideIndices);
    }
    std::vector<double> min(3), max(3);
    for (int axis = 0; axis < 3; ++axis)
        min[axis] = max[axis] = chunk.positions[axis];
    for (std::size_t v = 1; v < n; ++v)
        for (int axis = 0; axis < 3; ++axis) {
            double value = chunk.positions[v * 3 + axis];
            min[axis] = std::min(min[axis], value);
            max[axis] = std::max(max[axis], value);
        }

    std::string positionView = AddBufferView(ByteBlock(std::move(chunk.positions)), TargetArrayBuffer);
    std::string normalView = AddBufferView(ByteBlock(std::move(chunk.normals)), TargetArrayBuffer);
    const bool wide = !chunk.wideIndices.empty();
    std::string indexView =
        wide ? AddBufferView(ByteBlock(std::move(chunk.wideIndices)), TargetElementArrayBuffer)
             : AddBufferView(ByteBlock(std::move(chunk.indices)), TargetElementArrayBuffer);

    GltfPrimitive primitive;
    primitive.material = material;
    primitive.attributes.position =
        AddAccessor(positionView, ComponentFloat, n, TypeVec3, std::move(min), std::move(max));
    primitive.attributes.normal = AddAccessor(normalView, ComponentFloat, n, TypeVec3);
    if (textured) {
        chunk.texcoords.resize(n * 2, 0.0f);
        std::string texcoordView = AddBufferView(ByteBlock(std::move(chunk.texcoords)), TargetArrayBuffer);
        primitive.attributes.texcoord0 = AddAccessor(texcoordView, ComponentFloat, n, TypeVec2);
    }
    primitive.indices =
        AddAccessor(indexView, wide ? ComponentUnsignedInt : ComponentUnsignedShort, m, TypeScalar);
    counts.trianglesOut += m / 3;

    GltfMesh mesh;
    mesh.name = Platform::FormatText("mesh_%zu", meshes.size());
    mesh.primitives.push_back(std::move(primitive));
    meshes.push_back(std::move(mesh));
}

ordered_json GltfWriter::Document() const {
    FinishMeshes();
    return format == GlbFormat::Gltf2 ? Document2() : Document1();
}

ordered_json GltfWriter::Document1() const {
    ordered_json root = ordered_json::object();
    if (allShadersLoaded)
        root["extensionsUsed"] = ordered_json::array({"KHR_binary_glTF"});

    ordered_json accessorObjects = ordered_json::object();
    for (const GltfAccessor& a : accessors)
        accessorObjects[a.name] = AccessorObject(a, a.bufferView);
    root["accessors"] = std::move(accessorObjects);

    ordered_json viewObjects = ordered_json::object();
    for (const GltfBufferView& v : bufferViews)
        viewObjects[v.name] = ViewObject(v, v.buffer);
    root["bufferViews"] = std::move(viewObjects);

    root["buffers"] = {{"binary_glTF", {{"byteLength", bodyLength}}}};

    ordered_json meshObjects = ordered_json::object();
    ordered_json meshNames = ordered_json::array();
    for (const GltfMesh& mesh : meshes) {
        ordered_json primitives = ordered_json::array();
        for (const GltfPrimitive& p : mesh.primitives) {
            ordered_json attributes = ordered_json::object();
            attributes["POSITION"] = p.attributes.position;
            if (!p.attributes.batchId.empty())
                attributes["BATCHID"] = p.attributes.batchId;
            if (!p.attributes.normal.empty())
                attributes["NORMAL"] = p.attributes.normal;
            if (!p.attributes.texcoord0.empty())
                attributes["TEXCOORD_0"] = p.attributes.texcoord0;
            ordered_json o = ordered_json::object();
            o["attributes"] = std::move(attributes);
            o["indices"] = p.indices;
            o["material"] = p.material;
            o["mode"] = p.mode;
            primitives.push_back(std::move(o));
        }
        meshObjects[mesh.name]["primitives"] = std::move(primitives);
        meshNames.push_back(mesh.name);
    }
    root["meshes"] = std::move(meshObjects);

    root["scene"] = "defaultScene";
    root["scenes"] = {{"defaultScene", {{"nodes", ordered_json::array({"node_0"})}}}};
    ordered_json node = ordered_json::object();
    node["meshes"] = std::move(meshNames);
    node["matrix"] = std::vector<double>(std::begin(kZUpToYUp), std::end(kZUpToYUp));
    root["nodes"] = {{"node_0", std::move(node)}};

    root["shaders"] = shaders;
    root["programs"] = programs;
    root["techniques"] = techniques;
    root["images"] = images;
    root["samplers"] = samplers;
    root["textures"] = textures;
    root["materials"] = materials;
    return root;
}

// Names of views and accessors are their positions in the lists ("bv_3" is view 3); version 2 refers
// to them by position.
ordered_json GltfWriter::Document2() const {
    ordered_json root = ordered_json::object();
    root["asset"] = {{"generator", "modelmanager"}, {"version", "2.0"}};
    root["scene"] = 0;
    root["scenes"] = ordered_json::array({{{"nodes", ordered_json::array({0})}}});
    ordered_json node = ordered_json::object();
    node["name"] = "node_0";
    node["matrix"] = std::vector<double>(std::begin(kZUpToYUp), std::end(kZUpToYUp));

    std::map<std::string_view, std::size_t> viewIndex, accessorIndex;
    for (std::size_t i = 0; i < bufferViews.size(); ++i)
        viewIndex.emplace(bufferViews[i].name, i);
    for (std::size_t i = 0; i < accessors.size(); ++i)
        accessorIndex.emplace(accessors[i].name, i);

    ordered_json primitives = ordered_json::array();
    for (const GltfMesh& mesh : meshes)
        for (const GltfPrimitive& p : mesh.primitives) {
            ordered_json attributes = ordered_json::object();
            attributes["POSITION"] = accessorIndex.at(p.attributes.position);
            if (!p.attributes.normal.empty())
                attributes["NORMAL"] = accessorIndex.at(p.attributes.normal);
            if (!p.attributes.texcoord0.empty())
                attributes["TEXCOORD_0"] = accessorIndex.at(p.attributes.texcoord0);
            ordered_json o = ordered_json::object();
            o["attributes"] = std::move(attributes);
            o["indices"] = accessorIndex.at(p.indices);
            o["material"] = materialIndex.at(p.material);
            o["mode"] = p.mode;
            primitives.push_back(std::move(o));
        }
    // Arrays of version 2 have at least one entry: a list with nothing in it is left out.
    if (!primitives.empty()) {
        node["mesh"] = 0;
        root["meshes"] = ordered_json::array({{{"name", "mesh_0"}, {"primitives", std::move(primitives)}}});
    }
    root["nodes"] = ordered_json::array({std::move(node)});

    if (!accessors.empty()) {
        ordered_json& list = root["accessors"] = ordered_json::array();
        for (const GltfAccessor& a : accessors)
            list.push_back(AccessorObject(a, viewIndex.at(a.bufferView)));
    }
    if (!bufferViews.empty()) {
        ordered_json& list = root["bufferViews"] = ordered_json::array();
        for (const GltfBufferView& v : bufferViews)
            list.push_back(ViewObject(v, 0));
        root["buffers"] = ordered_json::array({{{"byteLength", bodyLength}}});
    }
    for (const auto& [key, list] : {std::pair<const char*, const ordered_json*>{"materials", &materials2},
                                    {"textures", &textures2},
                                    {"images", &images2},
                                    {"samplers", &samplers2}})
        if (!list->empty())
            root[key] = *list;
    return root;
}

std::string GltfWriter::DocumentText() const {
    // Names come from model files; a byte sequence that is not UTF-8 must not abort the export.
    return Document().dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

namespace {

// Collects small pieces (header, small views) into larger writes; large views go straight through.
class FileSink {
public:
    explicit FileSink(int fd) : fd(fd) { buffer.reserve(kBufferSize); }

    bool Write(std::string_view bytes) {
        if (buffer.size() + bytes.size() > kBufferSize && !Flush())
            return false;
        if (bytes.size() >= kBufferSize)
            return WriteAll(bytes);
        buffer.append(bytes);
        return true;
    }

    bool Flush() {
        bool ok = WriteAll(buffer);
        buffer.clear();
        return ok;
    }

private:
    static constexpr std::size_t kBufferSize = 1 << 20;

    bool WriteAll(std::string_view bytes) { return Platform::WriteAll(fd, bytes); }

    int fd;
    std::string buffer;
};

void PutUint32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

} // namespace

// Header, document and views go straight into the temporary file: the body is never assembled in
// memory a second time. Gaps between views (version 2 aligns them) and the BIN chunk's padding are
// zeros, the JSON chunk's padding spaces.
bool GltfWriter::WriteGlb(const std::string& glbPath, std::string* error) const {
    FinishMeshes();
    std::string json = DocumentText();
    std::string header = "glTF";
    std::uint64_t total = 0, padded = bodyLength;
    if (format == GlbFormat::Gltf2) {
        json.resize((json.size() + 3) / 4 * 4, ' ');
        padded = (bodyLength + 3) / 4 * 4;
        total = 12 + 8 + static_cast<std::uint64_t>(json.size()) + (padded > 0 ? 8 + padded : 0);
    } else {
        total = 20 + static_cast<std::uint64_t>(json.size()) + bodyLength;
    }
    if (total > std::numeric_limits<std::uint32_t>::max())
        return Fail(error,
                    Platform::FormatText("%s: the model needs %llu bytes, more than a glb file can hold",
                                         glbPath.c_str(), static_cast<unsigned long long>(total)));
    if (format == GlbFormat::Gltf2) {
        PutUint32(header, 2);
        PutUint32(header, static_cast<std::uint32_t>(total));
        PutUint32(header, static_cast<std::uint32_t>(json.size()));
        PutUint32(header, 0x4E4F534A); // "JSON"
    } else {
        PutUint32(header, 1);
        PutUint32(header, static_cast<std::uint32_t>(total));
        PutUint32(header, static_cast<std::uint32_t>(json.size()));
        PutUint32(header, 0);
    }

    Platform::AtomicFile file;
    if (!file.Create(glbPath, error))
        return false;
    FileSink sink(file.Descriptor());
    bool ok = sink.Write(header) && sink.Write(json);
    if (ok && format == GlbFormat::Gltf2 && padded > 0) {
        std::string chunk;
        PutUint32(chunk, static_cast<std::uint32_t>(padded));
        PutUint32(chunk, 0x004E4942); // "BIN\0"
        ok = sink.Write(chunk);
    }
    static constexpr char kZeros[4] = {};
    std::uint64_t written = 0;
    for (std::size_t i = 0; ok && i < bufferViews.size(); ++i) {
        const GltfBufferView& view = bufferViews[i];
        ok = sink.Write(std::string_view(kZeros, view.byteOffset - written)) && sink.Write(view.data.Bytes());
        written = view.byteOffset + view.byteLength;
    }
    if (ok && format == GlbFormat::Gltf2)
        ok = sink.Write(std::string_view(kZeros, padded - written));
    if (!ok || !sink.Flush())
        return Fail(error, "cannot write " + glbPath + ": " + std::strerror(errno));
    if (!file.Commit(error))
        return false;
    return true;
}
