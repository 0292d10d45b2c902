// The model scene's node tree: names, geometry, colour bytes and typed custom data, the transform
// nodes and the merging of small meshes.
#pragma once

#include "modfile/ModelMaterial.h"
#include "modfile/SceneMesh.h"
#include "platform/Guid.h"

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class IDataFile;

struct CustomTypeData {
    Platform::GUID guid;
    std::string typeName;
    // The name tested when a type is recognised.
    std::string typeName2;
    std::int32_t version = 0;
    // Serialised payloads, each written and read with CDataBlockFile.
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<CustomTypeData> subRecords;
};

class SceneNode {
public:
    static constexpr const char* transformTypeName = "Transform16";
    static constexpr std::int32_t transformVersion = 100;

    // Merges runs of small meshes of equal colour (only while the meshes are small on average and
    // each side of a merge is below 50000 vertices). False when memory runs out; the node then
    // keeps its meshes.
    bool MergeMeshes();

    // Makes this node a transform node from 128 bytes (4x4 doubles, row-major, column vectors).
    bool AttachTransform(IDataFile& stream);
    bool IsTransformNode() const;
    bool GetTransform(Eigen::Matrix4d& matrix) const;
    // Triangles of the whole subtree: legacy records and mesh triangles.
    std::uint64_t CountTriangles() const;

    std::string name;
    // Set on the grouping nodes the reader creates ("ChildNode", "Mesh", material groups).
    bool isGenerated = false;
    // Red, green, blue of a legacy node's colour; all zero inherits the parent's colour.
    std::array<std::uint8_t, 3> objectBytes{};
    std::vector<TriangleRecord> triangles;
    std::vector<SceneMesh> meshes;
    CustomTypeData custom;
    std::vector<SceneNode> children;
};
