// Format B of the model file: a tree of node records with two-sided face groups, placed
// sub-models and children, each under a 4x4 transform.
#include "modfile/ModelFileManager.h"
#include "modfile/ReaderInternal.h"
#include "platform/Text.h"

namespace ModelFileRead {
namespace {

// Reads a format B file front to back into a tree of scene nodes. ReadFormatB checks the header
// and builds an outer transform node with a named node inside, then ReadNodeRecord reads a
// record's face groups, placed sub-models and children, recursing through ReadTransformedNode.
// Fields are read strictly in file order, so each must be consumed even when its value is not
// used. The shared context carries the stream, the node budget and the first failure's reason; a
// false return ends the whole read.
constexpr std::size_t vertexBytes = 10 * 8;
constexpr std::size_t triangleBytes = 6 * 4;
constexpr std::size_t transformBytes = 128;
// Smallest encodings, for count checks: a face group with two absent materials and no geometry; a
// node record with an empty name and three empty lists.
constexpr std::uint64_t minFaceGroupBytes = 1 + 1 + 4 + 4;
constexpr std::uint64_t minNodeBytes = 5 + 4 + 4 + 4;

// Declared ahead because it and ReadTransformedNode call each other.
bool ReadNodeRecord(ModelReadContext& ctx, SceneNode& parent, int depth);

// The material is registered only after its last field has been read, so a truncated one never
// reaches the shared manager. ctx.textures must be set before a textured material is read.
bool ReadMaterial(ModelReadContext& ctx, ModelMaterial& material) {
    bool present = false;
    if (!ctx.ReadBool(present))
        return false;
    if (!present)
        return true; // id 0, not registered
    if (!ctx.Read(material.id) || !ctx.ReadString(material.name))
        return false;
    for (float& component : material.diffuse)
        if (!ctx.Read(component))
            return false;
    bool hasTexture = false;
    if (!ctx.ReadBool(hasTexture))
        return false;
    if (hasTexture) {
        MaterialMap map;
        map.channel = 1;
        map.enabled = true;
        if (!ctx.ReadString(map.slotName) || !ctx.ReadString(map.fileName))
            return false;
        map.fileName = ctx.textures->Resolve(map.fileName);
        for (float& parameter : map.parameters)
            if (!ctx.Read(parameter))
                return false;
        material.maps.push_back(std::move(map));
    }
    if (!ctx.Read(material.opacity))
        return false;
    CModelFileManager::Shared().RegisterMaterial(ctx.fileIndex, material);
    return true;
}

// Only a new id is charged to the node budget. std::map leaves its elements in place on insertion,
// so the front node's pointer that ReadFaceGroups holds stays valid when the back material adds
// another id.
SceneNode* GroupNodeFor(ModelReadContext& ctx, std::map<std::uint64_t, SceneNode>& groups, std::uint64_t id) {
    auto found = groups.find(id);
    if (found != groups.end())
        return &found->second;
    if (!ctx.AddNode())
        return nullptr;
    SceneNode& node = groups[id];
    node.name = CModelFileManager::MakeGroupName(ctx.fileIndex, id) + "_FrontFaceMaterialGroup";
    node.isGenerated = true;
    return &node;
}

// A record is ten doubles: position at byte 0, front texture pair at 24, back pair at 40, normal
// at 56. uvOffset picks the pair; position and normal serve both sides. The sign of v is flipped,
// so 0.25 in the file becomes -0.25.
MeshVertex VertexFrom(const std::uint8_t* record, int uvOffset) {
    MeshVertex vertex;
    vertex.x = LoadValue<double>(record);
    vertex.y = LoadValue<double>(record + 8);
    vertex.z = LoadValue<double>(record + 16);
    vertex.u = LoadValue<double>(record + uvOffset);
    vertex.v = -LoadValue<double>(record + uvOffset + 8);
    vertex.nx = LoadValue<double>(record + 56);
    vertex.ny = LoadValue<double>(record + 64);
    vertex.nz = LoadValue<double>(record + 72);
    return vertex;
}

// With 3 vertices, index 2 passes and 3 fails; with no vertices, any index fails.
bool CheckIndices(ModelReadContext& ctx, const std::uint32_t (&index)[3], std::int32_t vertexCount) {
    for (std::uint32_t i : index)
        if (i >= static_cast<std::uint32_t>(vertexCount))
            return ctx.Fail(
                Platform::FormatText("triangle index %u out of range (vertex count %d)", i, vertexCount));
    return true;
}

// Each side of a group gets a mesh under its material's node, so groups that share a material
// collect there and are merged at the end.
bool ReadFaceGroups(ModelReadContext& ctx, SceneNode& node) {
    SectionScope scope(ctx, "a face group");
    std::int32_t groupCount = 0;
    if (!ctx.Read(groupCount) || !ctx.CheckCount(groupCount, minFaceGroupBytes, "the face group list"))
        return false;
    std::map<std::uint64_t, SceneNode> groups; // ascending material id
    for (std::int32_t g = 0; g < groupCount; ++g) {
        ModelMaterial front, back;
        SceneNode* frontNode = nullptr;
        SceneNode* backNode = nullptr;
        if (!ReadMaterial(ctx, front) || !(frontNode = GroupNodeFor(ctx, groups, front.id)))
            return false;
        frontNode->meshes.emplace_back();
        // An index, not a reference: when both sides have the same material, the next emplace_back
        // works on this same vector and may move its elements.
        const std::size_t frontIndex = frontNode->meshes.size() - 1;
        if (!ReadMaterial(ctx, back) || !(backNode = GroupNodeFor(ctx, groups, back.id)))
            return false;
        backNode->meshes.emplace_back();
        // When both sides have one material, for example both absent with id 0, the geometry is
        // stored once in the front mesh and the second mesh stays empty.
        const bool same = frontNode == backNode;
        SceneMesh& frontMesh = frontNode->meshes[frontIndex];
        SceneMesh& backMesh = backNode->meshes.back();

        std::int32_t vertexCount = 0, triangleCount = 0;
        if (!ctx.Read(vertexCount) || !ctx.Read(triangleCount) ||
            !ctx.CheckCount(vertexCount, vertexBytes, "a vertex list") ||
            !ctx.CheckCount(triangleCount, triangleBytes, "a triangle list"))
            return false;
        // Each list may fit alone where both do not: with 1000 bytes left, 10 vertices (800) and
        // 10 triangles (240) pass one by one but need 1040 together.
        const std::uint64_t groupBytes =
            std::uint64_t(vertexCount) * vertexBytes + std::uint64_t(triangleCount) * triangleBytes;
        if (groupBytes > ctx.BytesLeft())
            return ctx.Truncated();
        const auto v = static_cast<std::uint32_t>(vertexCount), t = static_cast<std::uint32_t>(triangleCount);
        // A capacity equal to the count keeps each mesh in a single chunk.
        frontMesh.InitMesh(v, v, t, t);
        if (!same)
            backMesh.InitMesh(v, v, t, t);

        bool ok = ctx.ReadRecords(v, vertexBytes, [&](const std::uint8_t* record) {
            if (!frontMesh.AppendVertex(VertexFrom(record, 24)))
                return ctx.Fail("out of memory");
            if (!same && !backMesh.AppendVertex(VertexFrom(record, 40)))
                return ctx.Fail("out of memory");
            return true;
        });
        // Bytes 0 to 11 hold the front indices and 12 to 23 the back ones; both refer to the
        // vertex list just read.
        ok = ok && ctx.ReadRecords(t, triangleBytes, [&](const std::uint8_t* record) {
            MeshTriangle triangle;
            std::memcpy(triangle.index, record, 12);
            if (!CheckIndices(ctx, triangle.index, vertexCount))
                return false;
            if (!frontMesh.AppendTriangle(triangle))
                return ctx.Fail("out of memory");
            if (same)
                return true;
            // The back side is seen from behind: its winding is reversed.
            std::uint32_t d = LoadValue<std::uint32_t>(record + 12),
                          e = LoadValue<std::uint32_t>(record + 16),
                          f = LoadValue<std::uint32_t>(record + 20);
            // Stored indices 4, 5, 6 become 4, 6, 5.
            MeshTriangle backTriangle{{d, f, e}};
            if (!CheckIndices(ctx, backTriangle.index, vertexCount))
                return false;
            if (!backMesh.AppendTriangle(backTriangle))
                return ctx.Fail("out of memory");
            return true;
        });
        if (!ok)
            return false;
    }
    // Groups become children only once all have been read, in ascending id order and ahead of the
    // placed sub-models and children.
    for (auto& [id, group] : groups) {
        if (!group.MergeMeshes())
            return ctx.Fail("out of memory");
        node.children.push_back(std::move(group));
    }
    return true;
}

// A transform node under `node` holding a node record.
bool ReadTransformedNode(ModelReadContext& ctx, SceneNode& node, int depth) {
    if (!ctx.AddNode())
        return false;
    SceneNode transform;
    if (!transform.AttachTransform(ctx.stream))
        return ctx.Truncated();
    // The record charges its own node, so an entry costs at least two from the budget.
    if (!ReadNodeRecord(ctx, transform, depth + 1))
        return false;
    node.children.push_back(std::move(transform));
    return true;
}

bool ReadNodeRecord(ModelReadContext& ctx, SceneNode& parent, int depth) {
    // The outermost record has depth 1, so with a limit of 256 the 257th nested record fails
    // before any of it is read.
    if (depth > maxNodeDepth)
        return ctx.Fail(Platform::FormatText("nodes nested deeper than %d levels", maxNodeDepth));
    SectionScope scope(ctx, "a node record");
    if (!ctx.AddNode())
        return false;
    SceneNode node;
    if (!ctx.ReadString(node.name) || !ReadFaceGroups(ctx, node))
        return false;

    std::int32_t placedCount = 0;
    if (!ctx.Read(placedCount) ||
        !ctx.CheckCount(placedCount, transformBytes + minNodeBytes, "the placed sub-model list"))
        return false;
    for (std::int32_t i = 0; i < placedCount; ++i)
        if (!ReadTransformedNode(ctx, node, depth))
            return false;

    std::int32_t childCount = 0;
    // A child takes at least one byte, a lone skip or present flag.
    if (!ctx.Read(childCount) || !ctx.CheckCount(childCount, 1, "the child list"))
        return false;
    for (std::int32_t i = 0; i < childCount; ++i) {
        bool skip = false, present = false;
        // Version 102 puts a skip flag before the present flag; older files have only the latter.
        // Nothing follows a set skip flag, so reading a present flag there would consume the next
        // child's data.
        if (ctx.version >= 102 && !ctx.ReadBool(skip))
            return false;
        if (skip)
            continue;
        if (!ctx.ReadBool(present))
            return false;
        if (present && !ReadTransformedNode(ctx, node, depth))
            return false;
    }
    // Attached as the last step, so a failed record adds nothing to its parent.
    parent.children.push_back(std::move(node));
    return true;
}

} // namespace

bool ReadFormatB(ModelReadContext& ctx, SceneNode& root) {
    if (!OpenModelFile(ctx))
        return false;
    SectionScope scope(ctx, "the header");
    std::uint32_t version = 0, tag = 0;
    if (!ctx.Read(version))
        return false;
    if (version > 102)
        return ctx.Fail(Platform::FormatText("unsupported format B version %u", version));
    ctx.version = version;
    if (!ctx.Read(tag))
        return false;
    if (tag != formatTagB)
        return ctx.Fail(Platform::FormatText("unknown format tag 0x%08X", tag));
    std::uint32_t unused = 0;
    if (!ctx.Skip(3 * 8) || !ctx.Read(unused) || !ctx.AddNode(2))
        return false;

    // These nodes are attached before they are filled, so after a failure root can already hold a
    // partly read tree.
    SceneNode& outer = root.children.emplace_back();
    SceneNode& named = outer.children.emplace_back();
    if (!ctx.ReadString(named.name))
        return false;
    {
        SectionScope transformScope(ctx, "the outer transform");
        if (!outer.AttachTransform(ctx.stream))
            return ctx.Truncated();
    }
    return ReadNodeRecord(ctx, named, 1);
}

} // namespace ModelFileRead
