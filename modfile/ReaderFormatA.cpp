// Format A of the model file: the material table and the node tree, with the legacy node record
// (versions up to 102, unindexed triangles per material group) and the version 103 record (indexed
// meshes per material group).
#include "modfile/ModelFileManager.h"
#include "modfile/ReaderInternal.h"
#include "platform/DebugOutput.h"
#include "platform/Text.h"

#include <cmath>

namespace ModelFileRead {
namespace {

// Smallest encodings, used to check counts against the bytes left: a material record is id,
// sub-id, two empty strings, the sub-material flag and a map count; a map record a string, the
// channel and the enabled flag.
constexpr std::uint64_t minMaterialBytes = 8 + 4 + 5 + 5 + 1;
// A disabled map ends after its enabled flag, so 10 bytes is the least a map can take; a count of
// 100 needs at least 1000 bytes left.
constexpr std::uint64_t minMapBytes = 5 + 4 + 1;
// One presence byte, then three 4-byte floats.
constexpr std::size_t legacyPointBytes = 13;
// Eleven 4-byte values: position indices at 0 to 2, normal indices at 3 to 5 and the sub-id at 7;
// the others are not used.
constexpr std::size_t legacyFaceBytes = 11 * 4;
// Three corners of 12 bytes; u and v are the first two floats of each.
constexpr std::size_t legacyChannelBytes = 9 * 4;

const char* const doubleSided = "Double Sided";

// Joins the two stored parts of a name: "Box" and 3 give "Box_3".
std::string NodeName(const std::string& baseName, std::int32_t index) {
    return baseName + "_" + std::to_string(index);
}

// For nodes that have no record of their own in the file, such as "Mesh", "ChildNode" and the
// material groups; the flag tells them from stored ones.
SceneNode GeneratedNode(std::string name) {
    SceneNode node;
    node.name = std::move(name);
    node.isGenerated = true;
    return node;
}

// ---- materials ----

bool ReadColour(ModelReadContext& ctx, std::array<float, 4>& colour) {
    bool isDefault = false;
    if (!ctx.ReadBool(isDefault))
        return false;
    // A set default flag ends the record: no kind or components follow it.
    if (isDefault) {
        colour = {0.0f, 0.0f, 0.0f, 0.0f};
        return true;
    }
    std::int32_t kind = 0;
    if (!ctx.Read(kind))
        return false;
    // Kind 2 stores three components, so alpha is filled in as 1; kind 5 stores all four.
    if (kind == 2) {
        colour[3] = 1.0f;
        return ctx.Read(colour[0]) && ctx.Read(colour[1]) && ctx.Read(colour[2]);
    }
    if (kind == 5)
        return ctx.Read(colour[0]) && ctx.Read(colour[1]) && ctx.Read(colour[2]) && ctx.Read(colour[3]);
    // The length of an unknown kind is not known, so the fields after it could not be located and
    // the read has to stop.
    return ctx.Fail(Platform::FormatText("unknown colour kind %d in %s", kind, ctx.section));
}

bool ReadScalar(ModelReadContext& ctx, float& value) {
    bool isDefault = false;
    if (!ctx.ReadBool(isDefault))
        return false;
    // The default writes 0 over whatever the field held, including the opacity, which starts at 1.
    if (isDefault) {
        value = 0.0f;
        return true;
    }
    std::int32_t kind = 0;
    if (!ctx.Read(kind))
        return false;
    if (kind == 1)
        return ctx.Read(value);
    return ctx.Fail(Platform::FormatText("unknown value kind %d in %s", kind, ctx.section));
}

// Unknown kinds leave the parameter at 0 without failing.
bool ReadMapParameter(ModelReadContext& ctx, float& value) {
    bool isDefault = false;
    if (!ctx.ReadBool(isDefault))
        return false;
    if (isDefault)
        return true;
    std::int32_t kind = 0;
    if (!ctx.Read(kind))
        return false;
    // For a kind other than 1 the short circuit reads nothing more, and the next field is expected
    // right after the kind.
    return kind != 1 || ctx.Read(value);
}

bool ReadMap(ModelReadContext& ctx, MaterialMap& map) {
    if (!ctx.ReadString(map.slotName) || !ctx.Read(map.channel) || !ctx.ReadBool(map.enabled))
        return false;
    if (map.channel == -1)
        map.channel = 12;
    // The kind, names and parameters are stored for enabled maps alone; reading them here would
    // consume the next map's bytes.
    if (!map.enabled)
        return true;
    if (!ctx.Read(map.mapKind) || !ctx.ReadString(map.mapName) || !ctx.ReadString(map.fileName))
        return false;
    // The stored name is replaced by the resolver's result, so later stages see a usable path or
    // an empty string.
    map.fileName = ctx.textures->Resolve(map.fileName);
    for (float& parameter : map.parameters)
        if (!ReadMapParameter(ctx, parameter))
            return false;
    return true;
}

// Reads one material and, by recursion, its sub-materials. The table's own entries start at depth
// 0, and the depth limit bounds the recursion that nested records can cause.
bool ReadMaterial(ModelReadContext& ctx, ModelMaterial& material, int depth) {
    if (depth > maxMaterialDepth)
        return ctx.Fail(Platform::FormatText("materials nested deeper than %d levels", maxMaterialDepth));
    std::uint8_t hasSubMaterials = 0;
    if (!ctx.Read(material.id) || !ctx.Read(material.subId) || !ctx.ReadString(material.name) ||
        !ctx.ReadString(material.className) || !ctx.Read(hasSubMaterials))
        return false;
    // Colours and scalars are stored when the flag is 0, and a sub-material list when it is 1. Any
    // other value has neither, just the map list.
    if (hasSubMaterials == 0) {
        if (!ReadColour(ctx, material.ambient) || !ReadColour(ctx, material.diffuse) ||
            !ReadColour(ctx, material.specular) || !ReadScalar(ctx, material.specularLevel) ||
            !ReadColour(ctx, material.selfIllumination) ||
            !ReadScalar(ctx, material.selfIlluminationAmount) || !ReadScalar(ctx, material.extraScalar) ||
            !ReadScalar(ctx, material.opacity))
            return false;
    }

    // A failure inside the map list ends the list but not the material.
    {
        // The helpers below may record a reason when they fail. Putting the old one back keeps a
        // tolerated map failure from being reported as the cause of a later one.
        const std::string reasonBefore = ctx.reason;
        std::int32_t mapCount = 0;
        if (ctx.Read(mapCount) && ctx.CheckCount(mapCount, minMapBytes, "a map list")) {
            for (std::int32_t i = 0; i < mapCount; ++i) {
                MaterialMap map;
                if (!ReadMap(ctx, map))
                    break;
                // Only a completely read map gets here; the one that failed is dropped and the
                // earlier ones are kept.
                material.maps.push_back(std::move(map));
            }
        }
        ctx.reason = reasonBefore;
    }

    if (hasSubMaterials == 1) {
        std::int32_t count = 0;
        if (!ctx.Read(count) || !ctx.CheckCount(count, minMaterialBytes, "a sub-material list"))
            return false;
        // The count has passed CheckCount, so the size is bounded by the bytes left in the file.
        material.subMaterials.resize(static_cast<std::size_t>(count));
        for (ModelMaterial& sub : material.subMaterials)
            if (!ReadMaterial(ctx, sub, depth + 1))
                return false;
    }
    // Runs after the recursion, so sub-materials are registered before their parent, and the
    // parent's copy includes the finished sub-material list. If ids repeat, the first one
    // registered stays. A temporary model leaves the registry's materials alone.
    if (!ctx.isTemporaryModel)
        CModelFileManager::Shared().RegisterMaterial(ctx.fileIndex, material);
    return true;
}

// Depth-first search that tests a material before its sub-materials. The result points into the
// given vectors, so it holds only while they are not resized.
const ModelMaterial* FindMaterialById(const std::vector<ModelMaterial>& materials, std::uint64_t id) {
    for (const ModelMaterial& material : materials) {
        if (material.id == id)
            return &material;
        if (const ModelMaterial* found = FindMaterialById(material.subMaterials, id))
            return found;
    }
    return nullptr;
}

// ---- legacy geometry (versions up to 102) ----

struct Point {
    float x, y, z;
};

bool ReadLegacyPoints(ModelReadContext& ctx, std::vector<Point>& points, const char* what) {
    std::int32_t count = 0;
    if (!ctx.Read(count) || !ctx.CheckCount(count, legacyPointBytes, what))
        return false;
    points.reserve(static_cast<std::size_t>(count));
    return ctx.ReadRecords(
        static_cast<std::uint64_t>(count), legacyPointBytes, [&](const std::uint8_t* record) {
            // Entries with a zero presence byte are dropped and the later ones move up: three
            // entries with the middle one absent give two points. Face indices are checked against
            // this shortened list.
            if (record[0] != 0)
                points.push_back({LoadValue<float>(record + 1), LoadValue<float>(record + 5),
                                  LoadValue<float>(record + 9)});
            return true;
        });
}

// With a null vector the list is still checked and consumed, which is how an unwanted list is
// passed over.
bool ReadIntList(ModelReadContext& ctx, std::vector<std::int32_t>* values, const char* what) {
    std::int32_t count = 0;
    if (!ctx.Read(count) || !ctx.CheckCount(count, 4, what))
        return false;
    if (values)
        values->reserve(static_cast<std::size_t>(count));
    return ctx.ReadRecords(static_cast<std::uint64_t>(count), 4, [&](const std::uint8_t* record) {
        if (values)
            values->push_back(LoadValue<std::int32_t>(record));
        return true;
    });
}

MeshVertex MakeVertex(const Point& position, const Point& normal, double u, double v) {
    MeshVertex vertex;
    vertex.x = position.x;
    vertex.y = position.y;
    vertex.z = position.z;
    vertex.nx = normal.x;
    vertex.ny = normal.y;
    vertex.nz = normal.z;
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

// Reads the geometry in file order: points, normals, three integer lists, then faces. The group
// nodes are made before the faces are read, so each face can go straight to its group and no face
// list has to be held in memory.
bool ReadLegacyGeometry(ModelReadContext& ctx, SceneNode& meshNode, std::uint64_t materialId) {
    SectionScope scope(ctx, "the geometry of a node");

    std::vector<Point> positions, normals;
    if (!ReadLegacyPoints(ctx, positions, "a position list") ||
        !ReadLegacyPoints(ctx, normals, "a normal list"))
        return false;
    // The origin is read from the file for version 102 alone.
    for (Point& p : positions) {
        p.x -= ctx.origin[0];
        p.y -= ctx.origin[1];
        p.z -= ctx.origin[2];
    }
    // A zero-length normal becomes the default up normal rather than a division by zero.
    for (Point& n : normals) {
        // The squares are summed as doubles because large float components would overflow when
        // squared as floats. A normal (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
        double length = std::sqrt(double{n.x} * n.x + double{n.y} * n.y + double{n.z} * n.z);
        if (length > 0.0 && std::isfinite(length))
            n = {static_cast<float>(n.x / length), static_cast<float>(n.y / length),
                 static_cast<float>(n.z / length)};
        else
            n = {0.0f, 0.0f, 1.0f};
    }

    std::vector<std::int32_t> usedSubIds, channelIds;
    // The face list in the middle is read past; the faces themselves come later, after the channel
    // list.
    if (!ReadIntList(ctx, &usedSubIds, "the used material list") ||
        !ReadIntList(ctx, nullptr, "a face list") || !ReadIntList(ctx, &channelIds, "the channel list"))
        return false;

    // The material, the sub-id -> material map and the group nodes come from what was read so far.
    std::map<std::int32_t, const ModelMaterial*> materialBySubId;
    if (const ModelMaterial* material = FindMaterialById(ctx.materials, materialId)) {
        // Key -1 stands for the material itself and serves as the fallback for faces whose sub-id
        // has no group. A sub-material whose own sub-id is -1 takes over that key.
        materialBySubId[-1] = material;
        if (material->className != doubleSided) {
            for (const ModelMaterial& sub : material->subMaterials)
                materialBySubId[sub.subId] = &sub;
        } else if (material->subMaterials.size() == 2) {
            // Of a double-sided pair the first sub-material alone is used, and a sub-id of -1 is
            // filed under 0 so that it does not replace the parent at -1.
            const ModelMaterial& first = material->subMaterials[0];
            materialBySubId[first.subId == -1 ? 0 : first.subId] = &first;
        }
    }
    std::map<std::int32_t, std::size_t> groupBySubId;
    if (!materialBySubId.empty()) {
        // Adds the fallback group even when the file's list does not name it.
        usedSubIds.push_back(-1);
        for (std::int32_t subId : usedSubIds) {
            auto found = materialBySubId.find(subId);
            if (found == materialBySubId.end())
                continue;
            // The budget is charged before the node is created, so a refused node takes no memory.
            if (!ctx.AddNode())
                return false;
            meshNode.children.push_back(GeneratedNode(
                CModelFileManager::MakeGroupName(ctx.fileIndex, found->second->id) + "_MaterialGroup"));
            // A position is stored rather than a pointer, because later push_back calls may move
            // the nodes. If a sub-id is listed twice, the last group made for it receives the
            // faces.
            groupBySubId[subId] = meshNode.children.size() - 1;
        }
    }

    std::int32_t faceCount = 0;
    if (!ctx.Read(faceCount))
        return false;
    // Each face is followed by one coordinate block per channel: with two channels a face takes 44
    // + 2 * 36 = 116 bytes.
    const std::uint64_t faceBytes = legacyFaceBytes + legacyChannelBytes * channelIds.size();
    if (!ctx.CheckCount(faceCount, faceBytes, "the face list"))
        return false;
    // The position of the first channel with the wanted id, or -1 when there is none.
    std::ptrdiff_t uvChannel = -1;
    for (std::size_t k = 0; k < channelIds.size() && uvChannel < 0; ++k)
        if (channelIds[k] == ctx.uvChannelId)
            uvChannel = static_cast<std::ptrdiff_t>(k);

    return ctx.ReadRecords(static_cast<std::uint64_t>(faceCount), faceBytes, [&](const std::uint8_t* face) {
        // Without a known material the faces are still consumed, since the child list of the node
        // follows them.
        if (groupBySubId.empty())
            return true;
        auto group = groupBySubId.find(LoadValue<std::int32_t>(face + 7 * 4));
        if (group == groupBySubId.end())
            group = groupBySubId.find(-1);
        if (group == groupBySubId.end())
            return true;
        TriangleRecord triangle;
        for (int corner = 0; corner < 3; ++corner) {
            // Read as unsigned, so a negative stored index becomes a huge one and fails the same
            // range check; the message prints it signed again.
            const auto p = LoadValue<std::uint32_t>(face + corner * 4);
            const auto n = LoadValue<std::uint32_t>(face + (3 + corner) * 4);
            if (p >= positions.size())
                return ctx.Fail(Platform::FormatText("position index %d out of range (%zu positions)",
                                                     static_cast<std::int32_t>(p), positions.size()));
            if (n >= normals.size())
                return ctx.Fail(Platform::FormatText("normal index %d out of range (%zu normals)",
                                                     static_cast<std::int32_t>(n), normals.size()));
            float u = 0.0f, v = 0.0f;
            if (uvChannel >= 0) {
                // Skips the fixed part and the blocks of earlier channels: channel 1, corner 2
                // starts at 44 + 36 + 24 = 104, the last 12 bytes of a 116-byte face.
                const std::uint8_t* coords =
                    face + legacyFaceBytes + uvChannel * legacyChannelBytes + corner * 12;
                u = LoadValue<float>(coords);
                v = LoadValue<float>(coords + 4);
            }
            // v is flipped, so a stored 0.25 becomes 0.75; without a matching channel u is 0 and v
            // is 1.
            triangle.corners[corner] = MakeVertex(positions[p], normals[n], u, 1.0 - double{v});
        }
        // Turns an allocation failure into an ordinary failed read with a reason.
        try {
            meshNode.children[group->second].triangles.push_back(triangle);
        } catch (const std::bad_alloc&) {
            return ctx.Fail("out of memory");
        }
        return true;
    });
}

// Reads one node and, by recursion, its children. A finished node has an optional "Mesh" child,
// which holds the material groups, followed by a "ChildNode" child, which holds the stored
// children.
bool ReadLegacyNode(ModelReadContext& ctx, SceneNode& node, int depth) {
    if (depth > maxNodeDepth)
        return ctx.Fail(Platform::FormatText("nodes nested deeper than %d levels", maxNodeDepth));
    SectionScope scope(ctx, "a node record");
    std::string baseName;
    std::int32_t index = 0;
    if (!ctx.ReadString(baseName) || !ctx.Read(index))
        return false;
    node.name = NodeName(baseName, index);

    // A node whose material id cannot be read ends there, without geometry or children.
    std::uint64_t materialId = 0;
    // Read from the stream directly, because running out of data here is accepted as the end of
    // the node instead of being reported.
    if (!ctx.stream.ReadUInt64(materialId))
        return true;

    std::uint8_t hidden = 0;
    if (!ctx.Skip(9 * 4) || !ctx.Read(hidden)) // a 3x3 matrix nobody uses
        return false;
    // A hidden node stores none of this block; its child list follows the flag at once.
    if (hidden == 0) {
        std::int32_t values[4];
        std::int32_t objectKind = 0;
        if (!ctx.Read(values) || !ctx.Read(objectKind))
            return false;
        // The first value is ignored and the other three keep their low byte: 300 becomes 44.
        for (int k = 0; k < 3; ++k)
            node.objectBytes[k] = static_cast<std::uint8_t>(values[k + 1] & 0xFF);
        if (objectKind == 2) {
            std::uint8_t hasMesh = 0;
            if (!ctx.Read(hasMesh))
                return false;
            if (hasMesh != 0) {
                if (!ctx.AddNode())
                    return false;
                node.children.push_back(GeneratedNode("Mesh"));
                // The reference to the last child stays valid because the geometry reader adds
                // nodes below it, not beside it.
                if (!ReadLegacyGeometry(ctx, node.children.back(), materialId))
                    return false;
            }
        }
    }

    // Every entry, skipped or not, becomes a node: the whole list is counted against the budget
    // before it is sized, and sized exactly.
    std::int32_t childCount = 0;
    // An entry takes at least its one-byte skip flag, which bounds the count. Three entries are
    // charged as four nodes, the extra one being "ChildNode".
    if (!ctx.Read(childCount) || !ctx.CheckCount(childCount, 1, "a child list") ||
        !ctx.AddNode(1 + static_cast<std::uint64_t>(childCount)))
        return false;
    node.children.push_back(GeneratedNode("ChildNode"));
    std::vector<SceneNode> children;
    children.reserve(static_cast<std::size_t>(childCount));
    for (std::int32_t i = 0; i < childCount; ++i) {
        bool skip = false;
        if (!ctx.ReadBool(skip))
            return false;
        SceneNode child;
        if (!skip && !ReadLegacyNode(ctx, child, depth + 1))
            return false;
        // A skipped entry is kept as an empty node, so the children keep their positions in the
        // file's list.
        children.push_back(std::move(child));
    }
    node.children.back().children = std::move(children);
    return true;
}

// ---- version 103 ----

// A byte count of whole records of `recordBytes` that fits in the file.
bool ReadByteCount(ModelReadContext& ctx, std::size_t recordBytes, const char* what, std::uint64_t& records) {
    // CheckCount refuses negative counts, so the unsigned casts below keep the value. With 12-byte
    // records, 36 bytes give 3 records and 40 bytes fail.
    std::int32_t byteCount = 0;
    if (!ctx.Read(byteCount) || !ctx.CheckCount(byteCount, 1, what))
        return false;
    if (static_cast<std::uint32_t>(byteCount) % recordBytes != 0)
        return ctx.Fail(Platform::FormatText("byte count %d of %s is not a multiple of %zu", byteCount, what,
                                             recordBytes));
    records = static_cast<std::uint32_t>(byteCount) / recordBytes;
    return true;
}

// Reads positions, normals and coordinates that share one index, then the groups. Each group
// becomes a child node with its own mesh, holding just the vertices its triangles use.
bool ReadGeometry103(ModelReadContext& ctx, SceneNode& node) {
    SectionScope scope(ctx, "the geometry of a node");

    std::uint64_t vertexCount = 0;
    if (!ReadByteCount(ctx, 12, "the position list", vertexCount))
        return false;
    std::vector<float> positions(static_cast<std::size_t>(vertexCount) * 3);
    // An empty list is not read at all, as its data pointer may be null.
    if (!positions.empty() && !ctx.stream.ReadBytes(positions.data(), positions.size() * 4))
        return ctx.Truncated();

    // The normal list always has one entry per position; a shorter stored list leaves zeros.
    std::int32_t normalBytes = 0;
    if (!ctx.Read(normalBytes) || !ctx.CheckCount(normalBytes, 1, "the normal list"))
        return false;
    // The normals are read straight into a buffer of exactly this size, so a longer list would
    // write past its end.
    if (static_cast<std::uint64_t>(normalBytes) > vertexCount * 12)
        return ctx.Fail(Platform::FormatText("normal list of %d bytes for %llu positions", normalBytes,
                                             static_cast<unsigned long long>(vertexCount)));
    std::vector<float> normals(positions.size(), 0.0f);
    if (normalBytes > 0 && !ctx.stream.ReadBytes(normals.data(), static_cast<std::size_t>(normalBytes)))
        return ctx.Truncated();

    // Only channel 0 is used; the others are read past.
    std::int32_t channelCount = 0;
    if (!ctx.Read(channelCount) || !ctx.CheckCount(channelCount, 4, "the channel list"))
        return false;
    std::vector<float> uvs;
    // Tells a missing channel from a stored but empty one: without a channel the coordinates are
    // 0, while with an empty one any vertex index is out of range.
    bool hasChannel0 = false;
    for (std::int32_t c = 0; c < channelCount; ++c) {
        std::uint64_t pairs = 0;
        if (!ReadByteCount(ctx, 8, "a texture coordinate list", pairs))
            return false;
        if (c == 0) {
            hasChannel0 = true;
            uvs.resize(static_cast<std::size_t>(pairs) * 2);
            if (!uvs.empty() && !ctx.stream.ReadBytes(uvs.data(), uvs.size() * 4))
                return ctx.Truncated();
        } else if (!ctx.Skip(pairs * 8)) {
            return false;
        }
    }
    const std::uint64_t uvCount = uvs.size() / 2;

    std::int32_t groupCount = 0;
    if (!ctx.Read(groupCount) || !ctx.CheckCount(groupCount, 4, "the group list"))
        return false;
    // Per file vertex: its number in the group being read (kNotYet before its first corner). Only
    // the entries a group touched are reset, so many small groups over many positions stay cheap.
    constexpr std::uint32_t kNotYet = UINT32_MAX;
    // One table serves all groups of the node, so it has to hold kNotYet throughout whenever a
    // group starts.
    std::vector<std::uint32_t> groupVertex(static_cast<std::size_t>(vertexCount), kNotYet);
    std::vector<std::uint32_t> used;
    for (std::int32_t g = 0; g < groupCount; ++g) {
        std::uint64_t triangleCount = 0;
        if (!ReadByteCount(ctx, 12, "a triangle list", triangleCount))
            return false;
        if (triangleCount * 3 > UINT32_MAX)
            return ctx.Fail("too many triangles in one group");
        // The capacities are the usual ones; the expected counts are bounds, so a small group does
        // not reserve whole chunks.
        SceneMesh mesh;
        // A group cannot use more vertices than it has corners or than the file has positions: 10
        // triangles over 1000 positions give a bound of 30, and 1000 triangles over 100 positions
        // give 100.
        mesh.InitMesh(131072, static_cast<std::uint32_t>(std::min(triangleCount * 3, vertexCount)), 262144,
                      static_cast<std::uint32_t>(triangleCount));
        mesh.sharedCorners = true;
        std::uint32_t next = 0;
        bool ok = ctx.ReadRecords(triangleCount, 12, [&](const std::uint8_t* record) {
            MeshTriangle triangle;
            for (int corner = 0; corner < 3; ++corner) {
                const auto i = LoadValue<std::uint32_t>(record + corner * 4);
                // Has to come before the lookups below, which use the index unchecked in the
                // positions, normals and groupVertex.
                if (i >= vertexCount)
                    return ctx.Fail(Platform::FormatText("vertex index %u out of range (vertex count %llu)",
                                                         i, static_cast<unsigned long long>(vertexCount)));
                // Without a stored channel the coordinates stay zero.
                if (hasChannel0 && i >= uvCount)
                    return ctx.Fail(
                        Platform::FormatText("texture coordinate index %u out of range (%llu stored)", i,
                                             static_cast<unsigned long long>(uvCount)));
                // Vertices are numbered in the order they first appear: triangles (10, 12, 11) and
                // (12, 10, 14) become (0, 1, 2) and (1, 0, 3), with the vertices 10, 12, 11 and 14
                // copied in that order.
                if (groupVertex[i] == kNotYet) {
                    MeshVertex vertex;
                    vertex.x = positions[i * 3];
                    vertex.y = positions[i * 3 + 1];
                    vertex.z = positions[i * 3 + 2];
                    vertex.nx = normals[i * 3];
                    vertex.ny = normals[i * 3 + 1];
                    vertex.nz = normals[i * 3 + 2];
                    vertex.u = hasChannel0 ? uvs[i * 2] : 0.0;
                    // v is kept as stored, unlike in the legacy geometry, where it is flipped.
                    vertex.v = hasChannel0 ? uvs[i * 2 + 1] : 0.0;
                    if (!mesh.AppendVertex(vertex))
                        return ctx.Fail("out of memory");
                    // next advances once per appended vertex, which keeps the numbers in step with
                    // the mesh's vertex order.
                    groupVertex[i] = next++;
                    used.push_back(i);
                }
                triangle.index[corner] = groupVertex[i];
            }
            if (!mesh.AppendTriangle(triangle))
                return ctx.Fail("out of memory");
            return true;
        });
        // Without this reset the next group would reuse numbers that belong to this group's mesh.
        for (const std::uint32_t i : used)
            groupVertex[i] = kNotYet;
        used.clear();
        if (!ok)
            return false;
        std::uint64_t materialId = 0;
        // A missing id is not an error here: the group is kept and named with id 0.
        if (!ctx.stream.ReadUInt64(materialId)) {
            Platform::OutputDebugText("LMM 材质MtlID读取失败!\n");
            materialId = 0;
        }
        if (!ctx.AddNode())
            return false;
        // The name is made from the id alone, without checking that the material table contains
        // it.
        SceneNode group =
            GeneratedNode(CModelFileManager::MakeGroupName(ctx.fileIndex, materialId) + "_MaterialGroup");
        group.meshes.push_back(std::move(mesh));
        node.children.push_back(std::move(group));
    }
    return true;
}

// Reads one node and, by recursion, its children. The group nodes go directly under the node, and
// "ChildNode" is added after them as the last child.
bool ReadNode103(ModelReadContext& ctx, SceneNode& node, int depth) {
    if (depth > maxNodeDepth)
        return ctx.Fail(Platform::FormatText("nodes nested deeper than %d levels", maxNodeDepth));
    SectionScope scope(ctx, "a node record");
    bool hasContent = false;
    if (!ctx.ReadBool(hasContent))
        return false;
    // A node without content has no name or geometry, but its child list is still stored.
    if (hasContent) {
        std::string baseName;
        std::int32_t index = 0;
        if (!ctx.ReadString(baseName) || !ctx.Read(index))
            return false;
        node.name = NodeName(baseName, index);
        if (!ReadGeometry103(ctx, node))
            return false;
    }
    std::int32_t childCount = 0;
    // Charges "ChildNode" alone; the children are charged one at a time below, since skipped
    // entries create no node here.
    if (!ctx.Read(childCount) || !ctx.CheckCount(childCount, 1, "a child list") || !ctx.AddNode())
        return false;
    std::vector<SceneNode> children;
    for (std::int32_t i = 0; i < childCount; ++i) {
        bool skip = false;
        if (!ctx.ReadBool(skip))
            return false;
        // Unlike in the legacy record, a skipped entry leaves no empty node, so later children
        // move up.
        if (skip)
            continue;
        SceneNode child;
        if (!ctx.AddNode() || !ReadNode103(ctx, child, depth + 1))
            return false;
        children.push_back(std::move(child));
    }
    SceneNode childNode = GeneratedNode("ChildNode");
    childNode.children = std::move(children);
    node.children.push_back(std::move(childNode));
    return true;
}

} // namespace

// Reads the file from its start again: header, material table, then nodes. The order matters
// because legacy geometry looks its material up in the finished table and compares its channels
// with the header's channel id.
bool ReadFormatA(ModelReadContext& ctx, SceneNode& root) {
    if (!OpenModelFile(ctx))
        return false;
    SectionScope scope(ctx, "the header");
    std::uint32_t version = 0;
    if (!ctx.Read(version))
        return false;
    if (version > 103)
        return ctx.Fail(Platform::FormatText("unsupported format A version %u", version));
    ctx.version = version;
    // Earlier versions store no tag, and the next field follows the version directly.
    if (version >= 101) {
        std::uint32_t tag = 0;
        if (!ctx.Read(tag))
            return false;
        if (tag != formatTagA)
            return ctx.Fail(Platform::FormatText("unknown format tag 0x%08X", tag));
    }
    // The origin is stored in version 102 alone; reading it for another version would shift all
    // the fields after it.
    if (version == 102 && !ctx.Read(ctx.origin))
        return false;
    // Takes stored values that are read just to move past them.
    std::int32_t unused = 0;
    if (!ctx.Read(ctx.uvChannelId) || !ctx.Read(unused))
        return false;

    {
        SectionScope materialScope(ctx, "the material table");
        std::int32_t count = 0;
        if (!ctx.Read(count) || !ctx.CheckCount(count, minMaterialBytes, "the material table"))
            return false;
        // Sized once, before the nodes are read, so pointers into the table stay valid while the
        // geometry uses them.
        ctx.materials.resize(static_cast<std::size_t>(count));
        for (ModelMaterial& material : ctx.materials)
            if (!ReadMaterial(ctx, material, 0))
                return false;
    }

    SectionScope nodeScope(ctx, "the node list");
    std::int32_t topNodeCount = 0;
    // The top-level nodes are charged together here, skipped ones included, so the loop does not
    // charge them again.
    if (!ctx.Read(unused) || !ctx.Read(topNodeCount) || !ctx.CheckCount(topNodeCount, 1, "the node list") ||
        !ctx.AddNode(static_cast<std::uint64_t>(topNodeCount)))
        return false;
    // Whatever the caller's root held below it is dropped, but not before the header and the
    // materials have been read.
    root.children.clear();
    root.children.reserve(static_cast<std::size_t>(topNodeCount));
    for (std::int32_t i = 0; i < topNodeCount; ++i) {
        bool skip = false;
        if (!ctx.ReadBool(skip))
            return false;
        SceneNode node;
        // Top-level nodes start at depth 1. A skipped one stays in the list as an empty node in
        // all versions, though version 103 drops skipped entries further down.
        if (!skip && !(version <= 102 ? ReadLegacyNode(ctx, node, 1) : ReadNode103(ctx, node, 1)))
            return false;
        root.children.push_back(std::move(node));
    }
    return true;
}

} // namespace ModelFileRead
