// The binary glTF writer: materials, shaders, textures and meshes gathered from a model, then written
// as one .glb file: version 1 (20-byte header, JSON document, binary body) or version 2 (12-byte
// header, JSON and BIN chunks).
#pragma once

#include "gltf/GlbFormat.h"
#include "gltf/MeshGroup.h"
#include "gltf/MeshSplitter.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct ExportMaterial {
    std::string name;
    float mix = 0.0f;
    std::array<float, 4> ambient{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 4> diffuse{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 4> specular{0.0f, 0.0f, 0.0f, 1.0f};
    float shininess = 0.0f;
    std::string texturePath; // empty: untextured
};

// The bytes of one buffer view, held in the container they were made in, so that chunk arrays and
// file contents become views without being copied.
class ByteBlock {
public:
    ByteBlock() = default;
    explicit ByteBlock(std::string bytes) : storage(std::move(bytes)) {}
    explicit ByteBlock(std::vector<float> values) : storage(std::move(values)) {}
    explicit ByteBlock(std::vector<std::uint16_t> values) : storage(std::move(values)) {}
    explicit ByteBlock(std::vector<std::uint32_t> values) : storage(std::move(values)) {}

    std::string_view Bytes() const;
    std::size_t Size() const { return Bytes().size(); }

private:
    std::variant<std::string, std::vector<float>, std::vector<std::uint16_t>, std::vector<std::uint32_t>>
        storage;
};

enum GltfTarget : int { TargetNone = 0, TargetArrayBuffer = 34962, TargetElementArrayBuffer = 34963 };
enum GltfComponentType : int {
    ComponentFloat = 5126,
    ComponentUnsignedShort = 5123,
    ComponentUnsignedInt = 5125 // version 2 only
};
enum GltfAccessorType : int { TypeScalar = 0, TypeVec2, TypeVec3, TypeVec4, TypeMat2, TypeMat3, TypeMat4 };

struct GltfBufferView {
    std::string name; // "bv_%d", its position in the list
    ByteBlock data;
    std::string buffer = "binary_glTF";
    std::uint64_t byteOffset = 0;
    std::uint64_t byteLength = 0;
    int target = TargetNone;
};

struct GltfAccessor {
    std::string name; // "accessor_%d"
    std::string bufferView;
    int byteOffset = 0;
    int componentType = ComponentFloat;
    std::uint64_t count = 0;
    int type = TypeScalar;
    std::vector<double> min, max; // empty, or per axis for positions
};

struct GltfAttributeSet {
    std::string batchId, position, normal, texcoord0; // accessor names; empty: absent
};

struct GltfPrimitive {
    GltfAttributeSet attributes;
    std::string indices;
    std::string material;
    int mode = 4; // triangles
};

struct GltfMesh {
    std::string name; // "mesh_%d"
    std::vector<GltfPrimitive> primitives;
};

const char* AccessorTypeName(int type);

class GltfWriter {
public:
    // Version 1: loads both shader sets from the shader folder; a missing file leaves the document
    // without the shaders from that file on (and without "extensionsUsed"), but the writer stays
    // usable. Version 2 needs no shaders: every material is described by its values.
    explicit GltfWriter(GlbFormat format = GlbFormat::Gltf1);
    GltfWriter(const GltfWriter&) = delete;
    GltfWriter& operator=(const GltfWriter&) = delete;

    // False for a name already registered or a texture that cannot be embedded.
    bool AddMaterial(const ExportMaterial& material);
    // `colour`: red, green, blue, alpha bytes, lowest first. `name` is set in every case.
    bool AddColourMaterial(std::uint32_t colour, std::string& name);
    bool HasMaterial(const std::string& name) const;
    const ExportMaterial* FindMaterial(const std::string& name) const;

    GlbFormat Format() const { return format; }

    // Welds each group, cuts it into chunks (version 2: keeps it whole, as one chunk) and adds their
    // views, accessors and meshes. False only when the material is not registered; nothing of the
    // input is added then. With more than one thread (SetThreadCount) the groups are welded and cut
    // on other threads, several at a time, and added in the order they came; the results are the
    // same for every thread count. A small group is welded on fewer threads than it is given.
    bool AddMesh(const MeshInput& input);
    bool AddMesh(MeshInput&& input);
    // Waits for the groups still being welded and adds them. Everything that reads the meshes, views
    // or accessors does this first.
    void FinishMeshes() const;
    // 1: each group is welded on the calling thread before AddMesh returns. The default is
    // ConversionThreadCount().
    void SetThreadCount(int threads);

    struct MeshCounts {
        std::uint64_t verticesBeforeWeld = 0, verticesAfterWeld = 0; // over all groups
        std::uint64_t trianglesOut = 0;                              // in the chunks
    };
    const MeshCounts& Counts() const {
        FinishMeshes();
        return counts;
    }

    // Writes to a temporary file beside `glbPath` and renames it over: on failure (false, with the
    // reason in `error`) no file and no partial content is left, and an existing file is untouched.
    bool WriteGlb(const std::string& glbPath, std::string* error = nullptr) const;

    // The JSON document exactly as WriteGlb writes it (without the version 2 chunk's padding), and
    // its text. Version 2 holds one node and one mesh, with a primitive for each of Meshes().
    nlohmann::ordered_json Document() const;
    std::string DocumentText() const;

    const std::vector<GltfBufferView>& BufferViews() const {
        FinishMeshes();
        return bufferViews;
    }
    const std::vector<GltfAccessor>& Accessors() const {
        FinishMeshes();
        return accessors;
    }
    const std::vector<GltfMesh>& Meshes() const {
        FinishMeshes();
        return meshes;
    }
    std::uint64_t BodyLength() const {
        FinishMeshes();
        return bodyLength;
    }
    const std::string& TexturedTechnique() const { return texturedTechnique; }
    const std::string& UntexturedTechnique() const { return untexturedTechnique; }

    // How a picture's width and height are found: by default the picture is decoded in full, so that
    // a file that only looks like a picture is refused. Tests replace it.
    using PictureProbe = std::function<bool(const std::string& path, int& width, int& height)>;
    void SetPictureProbe(PictureProbe probe) { pictureProbe = std::move(probe); }
    static bool DecodePictureSize(const std::string& path, int& width, int& height);

private:
    struct ShaderSet;

    std::string NextName(const char* prefix);
    std::string AddBufferView(ByteBlock data, int target);
    std::string AddAccessor(const std::string& view, int componentType, std::uint64_t count, int type,
                            std::vector<double> min = {}, std::vector<double> max = {});
    bool LoadShaderSet(const ShaderSet& set, std::string& technique);
    nlohmann::ordered_json MakeTechnique(const std::string& program) const;
    // A picture embedded as a buffer view, in a form the file's version takes.
    struct EmbeddedPicture {
        std::size_t view = 0; // its position in bufferViews
        std::string mimeType;
        int width = 0, height = 0;
    };
    bool EmbedPicture(const std::string& texturePath, EmbeddedPicture& picture);
    bool AddTexture(const std::string& texturePath, std::string& textureName);
    // Version 2: the texture's position in the textures array, or -1 when it cannot be embedded.
    int AddTexture2(const std::string& texturePath);
    void EmitChunk(MeshChunk&& chunk, const std::string& material, bool textured);
    nlohmann::ordered_json Document1() const;
    nlohmann::ordered_json Document2() const;

    // A group welded and cut, waiting to be added; welding errors are reported when it is added, in
    // the order of the groups, as the user would see them without threads.
    struct PreparedGroup {
        std::vector<MeshChunk> chunks;
        std::string weldError;
        std::size_t droppedTriangles = 0;
        std::size_t verticesBefore = 0, verticesAfter = 0;
    };
    struct PendingGroup {
        std::future<PreparedGroup> prepared;
        std::string material;
        bool textured = false;
        bool lastOfInput = false;
    };
    static PreparedGroup PrepareGroup(MeshGroup group, bool textured, int threads, GlbFormat format);
    void AddPrepared(PreparedGroup prepared, const std::string& material, bool textured, bool lastOfInput);
    void AddOldestPending();

    GlbFormat format;
    int nameCounter = 0;
    bool allShadersLoaded = false;
    std::string texturedTechnique, untexturedTechnique;
    nlohmann::ordered_json shaders = nlohmann::ordered_json::object();
    nlohmann::ordered_json programs = nlohmann::ordered_json::object();
    nlohmann::ordered_json techniques = nlohmann::ordered_json::object();
    nlohmann::ordered_json images = nlohmann::ordered_json::object();
    nlohmann::ordered_json samplers = nlohmann::ordered_json::object();
    nlohmann::ordered_json textures = nlohmann::ordered_json::object();
    nlohmann::ordered_json materials = nlohmann::ordered_json::object();
    // Version 2: the arrays of images, samplers, textures and materials, and each material's position.
    nlohmann::ordered_json images2 = nlohmann::ordered_json::array();
    nlohmann::ordered_json samplers2 = nlohmann::ordered_json::array();
    nlohmann::ordered_json textures2 = nlohmann::ordered_json::array();
    nlohmann::ordered_json materials2 = nlohmann::ordered_json::array();
    std::map<std::string, std::size_t> materialIndex;
    // Ordered byte-wise by name.
    std::map<std::string, ExportMaterial> materialTable;
    std::vector<GltfMesh> meshes;
    std::vector<GltfAccessor> accessors;
    std::vector<GltfBufferView> bufferViews;
    std::uint64_t bodyLength = 0;
    PictureProbe pictureProbe;
    int threadCount = 1;
    std::size_t inputDropped = 0; // triangles dropped so far from the input being added
    MeshCounts counts;
    std::deque<PendingGroup> pendingGroups;
};
