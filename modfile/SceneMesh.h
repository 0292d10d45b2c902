// Geometry of the model scene: vertices, triangles, unindexed legacy triangle records and the
// chunked indexed mesh that keeps very large models out of one huge allocation.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <vector>

struct MeshVertex {
    double x = 0.0, y = 0.0, z = 0.0;
    double nx = 0.0, ny = 0.0, nz = 1.0;
    double u = 0.0, v = 0.0;
};

struct MeshTriangle {
    std::uint32_t index[3] = {0, 0, 0};
};

// One unindexed triangle of legacy geometry.
struct TriangleRecord {
    std::array<MeshVertex, 3> corners{};
    std::uint32_t colour = 0;
};

// Vertex i lives in chunk i / vertexChunkCapacity at i % vertexChunkCapacity, and every chunk but
// the last is full (likewise for triangles).
class SceneMesh {
public:
    static constexpr std::uint32_t minVertexChunkCapacity = 512;
    static constexpr std::uint32_t minTriangleChunkCapacity = 1024;

    // Removes all chunks and sets the capacities (raised to the minimums). The expected counts only
    // size the first chunks' reservations, so a mesh expected small never reserves a full chunk.
    void InitMesh(std::uint32_t vertexChunkCapacity, std::uint32_t expectedVertices,
                  std::uint32_t triangleChunkCapacity, std::uint32_t expectedTriangles);

    // False only when memory runs out.
    bool AppendVertex(const MeshVertex& vertex) {
        return Append(vertexChunks, vertexCapacity, expectedVertices, vertex);
    }
    bool AppendTriangle(const MeshTriangle& triangle) {
        return Append(triangleChunks, triangleCapacity, expectedTriangles, triangle);
    }

    std::uint32_t VertexCount() const { return Count(vertexChunks, vertexCapacity); }
    std::uint32_t TriangleCount() const { return Count(triangleChunks, triangleCapacity); }
    // Out of range: the default vertex, or the triangle (0, 0, 0).
    MeshVertex GetVertex(std::uint32_t i) const;
    MeshTriangle GetTriangle(std::uint32_t i) const;

    std::uint32_t VertexChunkCapacity() const { return vertexCapacity; }
    std::uint32_t TriangleChunkCapacity() const { return triangleCapacity; }
    const std::vector<std::vector<MeshVertex>>& VertexChunks() const { return vertexChunks; }
    const std::vector<std::vector<MeshTriangle>>& TriangleChunks() const { return triangleChunks; }

    // Visits every vertex (triangle) in order, chunk by chunk, without index arithmetic.
    template <typename F> void ForEachVertex(F&& visit) const {
        for (const auto& chunk : vertexChunks)
            for (const MeshVertex& vertex : chunk)
                visit(vertex);
    }
    template <typename F> void ForEachTriangle(F&& visit) const {
        for (const auto& chunk : triangleChunks)
            for (const MeshTriangle& triangle : chunk)
                visit(triangle);
    }

    // Colour value of the mesh; meshes merge only when their colours are equal.
    std::uint32_t colour = 0;
    // The file gives every triangle corner a vertex of its own; corners whose vertices are the same
    // entry of the file share one vertex here, numbered in the order the triangles first use them.
    // Welding answers as for one vertex per corner (see WeldGroup).
    bool sharedCorners = false;

private:
    template <typename T>
    static bool Append(std::vector<std::vector<T>>& chunks, std::uint32_t capacity, std::uint32_t expected,
                       const T& item) {
        try {
            if (chunks.empty() || chunks.back().size() >= capacity) {
                std::uint64_t done = std::uint64_t{capacity} * chunks.size();
                std::uint64_t room =
                    expected > done ? std::min<std::uint64_t>(capacity, expected - done) : 16;
                chunks.emplace_back().reserve(static_cast<std::size_t>(room));
            }
            chunks.back().push_back(item);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    template <typename T>
    static std::uint32_t Count(const std::vector<std::vector<T>>& chunks, std::uint32_t capacity) {
        if (chunks.empty())
            return 0;
        return static_cast<std::uint32_t>((chunks.size() - 1) * capacity + chunks.back().size());
    }

    std::vector<std::vector<MeshVertex>> vertexChunks;
    std::vector<std::vector<MeshTriangle>> triangleChunks;
    std::uint32_t vertexCapacity = 131072;
    std::uint32_t triangleCapacity = 262144;
    std::uint32_t expectedVertices = 0;
    std::uint32_t expectedTriangles = 0;
};
