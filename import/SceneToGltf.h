// The depth-first walk of a model scene into a GltfWriter: colour and transform stacks, legacy
// triangle records and chunked meshes to mesh groups, registry materials to export materials.
#pragma once

#include "modfile/SceneNode.h"

#include <Eigen/Core>

#include <cstdint>
#include <string>
#include <vector>

class GltfWriter;

// Colour values: bytes, lowest first, red, green, blue, alpha. A 0 entry inherits the colour below.
class CStackColor {
public:
    static CStackColor& Shared();
    void Push(std::uint32_t colour) { stack.push_back(colour); }
    void Pop() { stack.pop_back(); }
    std::uint32_t Current() const;
    bool Empty() const { return stack.empty(); }

    static constexpr std::uint32_t defaultColour = 200u | (200u << 8) | (200u << 16) | (255u << 24);

private:
    std::vector<std::uint32_t> stack;
};

// Local matrices and their running products (column vectors: the parent's product times the child).
class CStackTransform16 {
public:
    static CStackTransform16& Shared();
    void Push(const Eigen::Matrix4d& local);
    void Pop();
    bool Empty() const { return products.empty(); }
    const Eigen::Matrix4d& Current() const { return products.back(); }

private:
    std::vector<Eigen::Matrix4d> locals;
    std::vector<Eigen::Matrix4d> products;
};

// Progress of the walk, in triangles handed to the writer; may be null.
struct WalkProgress {
    std::uint64_t totalTriangles = 0;
    std::uint64_t doneTriangles = 0;
    std::atomic<double>* fraction = nullptr; // receives done / total
    double base = 0.0, span = 1.0;           // the share of the whole conversion this walk covers
};

// The walk consumes the geometry it has handed on (meshes and triangle lists are emptied), so the
// scene and the writer's copy never both hold the whole model.
bool VisitNode(SceneNode& node, GltfWriter& writer, WalkProgress* progress = nullptr);
bool ConvertTriangleRecords(std::vector<TriangleRecord>& records, GltfWriter& writer,
                            const std::string& nodeName, WalkProgress* progress = nullptr);
bool ConvertSceneMeshes(std::vector<SceneMesh>& meshes, GltfWriter& writer, const std::string& nodeName,
                        WalkProgress* progress = nullptr);

// A registry material as an export material in the writer: its name and whether it is textured.
bool MaterialFromRegistry(int fileIndex, std::uint64_t materialId, GltfWriter& writer, std::string& name,
                          bool& textured);
