// Chunked mesh storage.
#include "modfile/SceneMesh.h"

// Stores a mesh as equal-sized chunks: InitMesh empties it and fixes the capacities, which the
// getters then use to locate an element.
void SceneMesh::InitMesh(std::uint32_t vertexChunkCapacity, std::uint32_t expectedVertexCount,
                         std::uint32_t triangleChunkCapacity, std::uint32_t expectedTriangleCount) {
    vertexChunks.clear();
    triangleChunks.clear();
    vertexCapacity = std::max(vertexChunkCapacity, minVertexChunkCapacity);
    triangleCapacity = std::max(triangleChunkCapacity, minTriangleChunkCapacity);
    expectedVertices = expectedVertexCount;
    expectedTriangles = expectedTriangleCount;
    // Rounded up, in 64 bits so the sum cannot wrap: 1000 vertices at capacity 512 need two
    // chunks.
    vertexChunks.reserve((std::uint64_t{expectedVertices} + vertexCapacity - 1) / vertexCapacity);
    triangleChunks.reserve((std::uint64_t{expectedTriangles} + triangleCapacity - 1) / triangleCapacity);
}

MeshVertex SceneMesh::GetVertex(std::uint32_t i) const {
    if (i >= VertexCount())
        return MeshVertex();
    // At capacity 512, vertex 1000 is entry 488 of chunk 1.
    return vertexChunks[i / vertexCapacity][i % vertexCapacity];
}

MeshTriangle SceneMesh::GetTriangle(std::uint32_t i) const {
    if (i >= TriangleCount())
        return MeshTriangle();
    return triangleChunks[i / triangleCapacity][i % triangleCapacity];
}
