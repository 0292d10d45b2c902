// Scene nodes: transform nodes and mesh merging.
#include "modfile/SceneNode.h"

#include "modfile/DataFile.h"

#include <cstring>

namespace {

using RowMajorMatrix = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;
// Merges a node's small meshes, stores and recovers a 4x4 transform, and counts the triangles of a
// subtree. AttachTransform writes the name, type names, version and single data block that
// IsTransformNode and GetTransform later test, so these three must change together. The matrix
// bytes are row-major both ways.
static_assert(sizeof(RowMajorMatrix) == 128, "a stored transform is 16 packed doubles");

// Above this average vertex count the meshes are left alone; a mesh of mergeLimit vertices or more
// takes no further merges and is never merged into another.
constexpr std::uint64_t averageLimit = 30900;
constexpr std::uint32_t mergeLimit = 50000;

} // namespace

// Only neighbouring meshes are joined, so their order is kept. True also covers the cases where
// nothing needed merging; false means the meshes are unchanged.
bool SceneNode::MergeMeshes() {
    const std::size_t n = meshes.size();
    if (n == 0)
        return true;
    std::uint64_t sum = 0;
    for (const SceneMesh& mesh : meshes)
        sum += mesh.VertexCount();
    // Integer division: two meshes with 61801 vertices in total average 30900 and still go on to
    // merging.
    if (sum / n > averageLimit)
        return true;

    // Plan the runs first: which consecutive meshes end up in one. The plan depends only on counts
    // and colours, so nothing is copied when no merge happens.
    std::vector<std::size_t> runStarts{0};
    std::uint64_t lastCount = meshes[0].VertexCount();
    for (std::size_t i = 1; i < n; ++i) {
        const SceneMesh& mesh = meshes[i];
        // The running total is tested before the next mesh is added, so a run may end above the
        // limit. Counts 20000, 40000, 10000 of one colour give a run of 60000, then the last mesh
        // starts its own.
        if (lastCount >= mergeLimit || mesh.VertexCount() >= mergeLimit ||
            mesh.colour != meshes[runStarts.back()].colour) {
            runStarts.push_back(i);
            lastCount = mesh.VertexCount();
        } else {
            lastCount += mesh.VertexCount();
        }
    }
    if (runStarts.size() == n)
        return true;
    // The end marker gives the last run an end as well: starts 0 and 2 with three meshes become 0,
    // 2, 3.
    runStarts.push_back(n);

    // Build the merged meshes beside the old ones, so a failed append leaves the node as it was.
    std::vector<SceneMesh> merged(runStarts.size() - 1);
    try {
        for (std::size_t r = 0; r + 1 < runStarts.size(); ++r) {
            std::size_t first = runStarts[r], end = runStarts[r + 1];
            if (end - first == 1)
                continue;
            SceneMesh& target = merged[r];
            target = meshes[first];
            for (std::size_t i = first + 1; i < end; ++i) {
                const SceneMesh& source = meshes[i];
                // Taken before the source's vertices are appended: with 100 vertices already in
                // the target, the source's index 2 becomes 102.
                const std::uint32_t base = target.VertexCount();
                bool ok = true;
                source.ForEachVertex(
                    [&](const MeshVertex& vertex) { ok = ok && target.AppendVertex(vertex); });
                source.ForEachTriangle([&](const MeshTriangle& triangle) {
                    MeshTriangle shifted;
                    for (int k = 0; k < 3; ++k)
                        shifted.index[k] = triangle.index[k] + base;
                    ok = ok && target.AppendTriangle(shifted);
                });
                if (!ok)
                    return false;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Runs of one mesh are moved only now, when no append can fail any more; moving them earlier
    // would damage the node on failure.
    for (std::size_t r = 0; r + 1 < runStarts.size(); ++r)
        if (runStarts[r + 1] - runStarts[r] == 1)
            merged[r] = std::move(meshes[runStarts[r]]);
    meshes = std::move(merged);
    return true;
}

// Meant for a node without data blocks, since GetTransform accepts exactly one. If the read fails,
// the name and type are already set but no block is added.
bool SceneNode::AttachTransform(IDataFile& stream) {
    Platform::GUID guid = Platform::CreateGuid();
    name = std::string(transformTypeName) + "_" + Platform::GuidToString(guid);
    custom.guid = guid;
    custom.version = transformVersion;
    custom.typeName2 = custom.typeName = transformTypeName;

    RowMajorMatrix matrix = RowMajorMatrix::Identity();
    if (!stream.ReadBytes(matrix.data(), sizeof matrix))
        return false;
    CDataBlockFile block;
    if (!block.WriteBytes(matrix.data(), sizeof matrix))
        return false;
    custom.blocks.push_back(block.TakeBytes());
    return true;
}

// Compares the part of the name after the last dot and before the first underscore, so "Group.X_1"
// is tested as "X". The second type name must match too.
bool SceneNode::IsTransformNode() const {
    std::size_t dot = name.rfind('.');
    std::string_view part =
        dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1);
    std::size_t underscore = part.find('_');
    if (underscore != std::string_view::npos && underscore >= 1)
        part = part.substr(0, underscore);
    return part == transformTypeName && custom.typeName2 == transformTypeName;
}

// Writes to out only on success.
bool SceneNode::GetTransform(Eigen::Matrix4d& out) const {
    if (!IsTransformNode() || custom.version != transformVersion || custom.blocks.size() != 1)
        return false;
    const std::vector<std::uint8_t> bytes = custom.blocks.front();
    if (bytes.empty())
        return false;
    CDataBlockFile stream;
    stream.Attach(bytes.data(), bytes.size());
    RowMajorMatrix matrix = RowMajorMatrix::Identity();
    bool ok = stream.ReadBytes(matrix.data(), sizeof matrix);
    stream.Detach();
    if (!ok)
        return false;
    // Eigen converts the storage order here, so each element keeps its row and column.
    out = matrix;
    return true;
}

// Adds unindexed triangles and mesh triangles, for this node and recursively for its children.
std::uint64_t SceneNode::CountTriangles() const {
    std::uint64_t count = triangles.size();
    for (const SceneMesh& mesh : meshes)
        count += mesh.TriangleCount();
    for (const SceneNode& child : children)
        count += child.CountTriangles();
    return count;
}
