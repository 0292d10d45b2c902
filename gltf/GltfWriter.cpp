// The glTF writer's geometry and file: buffer views, accessors, meshes, the document and the .glb file.
#include "gltf/GltfWriter.h"

#include "gltf/VertexWelder.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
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

// Each group is welded, split and emitted before the next one is touched, so at most one group exists
// in two forms at a time.
bool GltfWriter::AddMesh(MeshInput&& input) {
    const ExportMaterial* material = FindMaterial(input.materialName);
    if (!material)
        return false;
    const bool textured = !material->texturePath.empty();
    const std::string materialName = input.materialName;
    std::size_t dropped = 0;
    for (MeshGroup& group : input.groups) {
        MeshGroup welded = WeldGroup(std::move(group));
        group = MeshGroup();
        SplitResult split = SplitGroup(std::move(welded), textured, [&](MeshChunk&& chunk) {
            EmitChunk(std::move(chunk), materialName, textured);
        });
        dropped += split.droppedTriangles;
    }
    if (dropped)
        Platform::OutputDebugText(Platform::FormatText(
            "ModelManager material %s: %zu triangles left out, their vertex numbers are out of range\n",
            materialName.c_str(), dropped));
    return true;
}

void GltfWriter::EmitChunk(MeshChunk&& chunk, const std::string& material, bool textured) {
    const std::size_t n = chunk.VertexCount();
    const std::size_t m = chunk.indices.size();
    if (n == 0 || m == 0)
        return; // the splitter hands on no such chunk; a mesh without triangles is not valid glTF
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
    std::string indexView = AddBufferView(ByteBlock(std::move(chunk.indices)), TargetElementArrayBuffer);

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
    primitive.indices = AddAccessor(indexView, ComponentUnsignedShort, m, TypeScalar);

    GltfMesh mesh;
    mesh.name = Platform::FormatText("mesh_%zu", meshes.size());
    mesh.primitives.push_back(std::move(primitive));
    meshes.push_back(std::move(mesh));
}

ordered_json GltfWriter::Document() const {
    ordered_json root = ordered_json::object();
    if (allShadersLoaded)
        root["extensionsUsed"] = ordered_json::array({"KHR_binary_glTF"});

    ordered_json accessorObjects = ordered_json::object();
    for (const GltfAccessor& a : accessors) {
        ordered_json& o = accessorObjects[a.name];
        o["bufferView"] = a.bufferView;
        o["byteOffset"] = a.byteOffset;
        o["componentType"] = a.componentType;
        o["count"] = a.count;
        o["type"] = AccessorTypeName(a.type);
        if (!a.min.empty())
            o["min"] = a.min;
        if (!a.max.empty())
            o["max"] = a.max;
    }
    root["accessors"] = std::move(accessorObjects);

    ordered_json viewObjects = ordered_json::object();
    for (const GltfBufferView& v : bufferViews) {
        ordered_json& o = viewObjects[v.name];
        o["buffer"] = v.buffer;
        o["byteOffset"] = v.byteOffset;
        o["byteLength"] = v.byteLength;
        if (v.target != TargetNone)
            o["target"] = v.target;
    }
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
    // Column-major: the model is z-up, glTF y-up, so (x, y, z) becomes (x, z, -y).
    static constexpr double zUpToYUp[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    ordered_json node = ordered_json::object();
    node["meshes"] = std::move(meshNames);
    node["matrix"] = std::vector<double>(std::begin(zUpToYUp), std::end(zUpToYUp));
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
// memory a second time.
bool GltfWriter::WriteGlb(const std::string& glbPath, std::string* error) const {
    const std::string json = DocumentText();
    const std::uint64_t total = 20 + static_cast<std::uint64_t>(json.size()) + bodyLength;
    if (total > std::numeric_limits<std::uint32_t>::max())
        return Fail(error,
                    Platform::FormatText("%s: the model needs %llu bytes, more than a glb file can hold",
                                         glbPath.c_str(), static_cast<unsigned long long>(total)));
    std::string header = "glTF";
    PutUint32(header, 1);
    PutUint32(header, static_cast<std::uint32_t>(total));
    PutUint32(header, static_cast<std::uint32_t>(json.size()));
    PutUint32(header, 0);

    Platform::AtomicFile file;
    if (!file.Create(glbPath, error))
        return false;
    FileSink sink(file.Descriptor());
    bool ok = sink.Write(header) && sink.Write(json);
    for (std::size_t i = 0; ok && i < bufferViews.size(); ++i)
        ok = sink.Write(bufferViews[i].data.Bytes());
    if (!ok || !sink.Flush())
        return Fail(error, "cannot write " + glbPath + ": " + std::strerror(errno));
    if (!file.Commit(error))
        return false;
    return true;
}
