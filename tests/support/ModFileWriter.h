// Test support: writes ".mod" model files of both formats from plain descriptions, including
// deliberately broken ones (raw counts and flags), and generates large models for benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ModFixture {

constexpr std::uint32_t tagA = 0x013304F3;
constexpr std::uint32_t tagB = 0x0133511A;

// Little-endian packing with the stored string form (narrow CP936 or wide UTF-16LE, characters
// reversed). Encodes on its own, not through the streams it is meant to test.
class ByteWriter {
public:
    void U8(std::uint8_t value) { bytes.push_back(static_cast<char>(value)); }
    void Bool(bool value) { U8(value ? 1 : 0); }
    void I32(std::int32_t value) { Raw(&value, 4); }
    void U32(std::uint32_t value) { Raw(&value, 4); }
    void U64(std::uint64_t value) { Raw(&value, 8); }
    void F32(float value) { Raw(&value, 4); }
    void F64(double value) { Raw(&value, 8); }
    void Raw(const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); }
    void String(const std::string& utf8, bool wide = false);
    // A stored string prefix with any count, followed by `text` as it is.
    void RawString(bool isWide, std::uint32_t byteCount, const std::string& text);

    std::string bytes;
};

// ---- format A ----

struct ColourValue {
    bool isDefault = false;
    std::int32_t kind = 5; // 2 writes red, green, blue; 5 all four; other kinds write nothing more
    std::array<float, 4> rgba{};
};

struct ScalarValue {
    bool isDefault = false;
    std::int32_t kind = 1;
    float value = 0.0f;
};

struct MapDesc {
    std::string slotName = "Diffuse Color";
    std::int32_t channel = 1;
    bool enabled = true;
    std::int32_t mapKind = 0;
    std::string mapName = "Map #1";
    std::string fileName;
    std::array<ScalarValue, 4> parameters{};
};

struct MaterialDesc {
    std::uint64_t id = 0;
    std::int32_t subId = -1;
    std::string name;
    std::string className = "Standard";
    // Written as the sub-material flag byte; default: 1 with sub-materials, else 0.
    std::optional<std::uint8_t> rawHasSubMaterials;
    ColourValue ambient, diffuse, specular;
    ScalarValue specularLevel;
    ColourValue selfIllumination;
    ScalarValue selfIlluminationAmount, extraScalar;
    ScalarValue opacity{false, 1, 1.0f};
    std::vector<MapDesc> maps;
    std::vector<MaterialDesc> subMaterials;
    std::optional<std::int32_t> rawMapCount, rawSubMaterialCount;
};

struct LegacyPoint {
    bool present = true;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct LegacyFace {
    std::array<std::int32_t, 3> positions{};
    std::array<std::int32_t, 3> normals{};
    std::int32_t subId = -1;
    // Per channel id of the mesh: u, v, w of corners 0, 1, 2 (missing entries are zero).
    std::vector<std::array<float, 9>> channels;
};

struct LegacyMesh {
    std::vector<LegacyPoint> positions, normals;
    std::vector<std::int32_t> usedSubIds, secondList, channelIds;
    std::vector<LegacyFace> faces;
    std::optional<std::int32_t> rawPositionCount, rawFaceCount;
};

// A node record of versions up to 102. A skipped node writes only its slot's skip flag.
struct LegacyNode {
    bool skipped = false;
    std::string baseName = "Box";
    std::int32_t index = 0;
    // False ends the record after the index, as a file cut there would.
    bool writeMaterialId = true;
    std::uint64_t materialId = 0;
    std::uint8_t hidden = 0;
    std::array<std::uint8_t, 3> objectBytes{};
    std::int32_t objectKind = 2;
    std::optional<LegacyMesh> mesh; // written with the mesh flag when present
    std::vector<LegacyNode> children;
    std::optional<std::int32_t> rawChildCount;
};

struct Node103Group {
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::uint64_t materialId = 0;
    bool writeMaterialId = true;
};

// A version 103 node record; a skipped node writes only its entry's skip flag.
struct Node103 {
    bool skipped = false;
    bool hasContent = true;
    std::string baseName = "Mesh";
    std::int32_t index = 0;
    std::vector<std::array<float, 3>> positions, normals;
    std::vector<std::vector<std::array<float, 2>>> channels;
    std::vector<Node103Group> groups;
    std::vector<Node103> children;
    std::optional<std::int32_t> rawPositionBytes, rawNormalBytes, rawGroupCount, rawChildCount;
};

struct FormatAFile {
    std::uint32_t version = 103;
    std::uint32_t tag = tagA;      // written from version 101 on
    std::array<float, 3> origin{}; // written in version 102 only
    std::int32_t uvChannelId = 1;
    std::int32_t unusedHeaderValue = 0;
    std::vector<MaterialDesc> materials;
    std::vector<LegacyNode> legacyNodes; // versions up to 102
    std::vector<Node103> nodes;          // version 103
    std::optional<std::int32_t> rawMaterialCount, rawNodeCount;
    bool wideStrings = false;
};

// ---- format B ----

struct TextureDesc {
    std::string slotName = "Diffuse";
    std::string fileName;
    std::array<float, 4> parameters{};
};

struct BMaterial {
    bool present = true;
    std::uint64_t id = 0;
    std::string name;
    std::array<float, 4> diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    std::optional<TextureDesc> texture;
    float opacity = 1.0f;
};

struct BVertex {
    double x = 0, y = 0, z = 0;
    double frontU = 0, frontV = 0, backU = 0, backV = 0;
    double nx = 0, ny = 0, nz = 1;
};

struct BTriangle {
    std::array<std::uint32_t, 3> front{};
    std::array<std::uint32_t, 3> back{};
};

struct BFaceGroup {
    BMaterial front, back;
    std::vector<BVertex> vertices;
    std::vector<BTriangle> triangles;
    std::optional<std::int32_t> rawVertexCount, rawTriangleCount;
};

using Matrix4 = std::array<double, 16>; // row-major, column vectors
Matrix4 Identity();
Matrix4 Translation(double x, double y, double z);

// A node record. Used as a placed sub-model or a child entry, `transform` precedes it; a child
// entry also writes its skip flag (version 102) and its present flag.
struct BNode {
    std::string name;
    std::vector<BFaceGroup> groups;
    std::vector<BNode> placed;
    std::vector<BNode> children;
    Matrix4 transform = Identity();
    bool skip = false;
    bool present = true;
    std::optional<std::int32_t> rawGroupCount, rawPlacedCount, rawChildCount;
};

struct FormatBFile {
    std::uint32_t version = 102;
    std::uint32_t tag = tagB;
    std::array<double, 3> leading{};
    std::string outerName = "Model";
    Matrix4 outerTransform = Identity();
    BNode root;
    bool wideStrings = false;
};

std::string WriteFormatA(const FormatAFile& file);
std::string WriteFormatB(const FormatBFile& file);
// Writes through a temporary file and a rename.
bool SaveFile(const std::string& path, const std::string& bytes);

// ---- generated models ----

struct GridOptions {
    std::uint32_t triangles = 2; // rounded up to an even number (two per grid cell)
    std::uint32_t materials =
        1;                 // face groups (format B) or material groups (format A), cells dealt round-robin
    bool soup = false;     // every triangle with its own three vertices
    bool textured = false; // materials carry texture files named textureNames[i % size]
    std::vector<std::string> textureNames{"grid.png"};
    double cellSize = 1.0;
};

// A flat square grid in z = 0 facing up, texture coordinates across the grid.
FormatBFile MakeGridFormatB(const GridOptions& options);
FormatAFile MakeGridFormatA103(const GridOptions& options);

} // namespace ModFixture
