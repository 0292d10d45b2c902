// Splitting a mesh group into chunks that 16-bit indices can address.
#pragma once

#include "gltf/MeshGroup.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The float arrays become buffer views as they are, so they are kept in their final layout.
struct MeshChunk {
    std::vector<float> positions; // x, y, z per vertex
    std::vector<float> normals;   // x, y, z per vertex
    std::vector<float> texcoords; // u, v per vertex; empty when the chunk carries none
    std::vector<std::uint16_t> indices;
    // Instead of `indices`, for a chunk of more than 65535 vertices (KeepGroupWhole only).
    std::vector<std::uint32_t> wideIndices;

    std::size_t VertexCount() const { return positions.size() / 3; }
    std::size_t IndexCount() const { return indices.size() + wideIndices.size(); }
};

// 65535 is the largest vertex count 16-bit indices address; a chunk is closed once a triangle brings
// it to 65533, so the triangle that crosses the mark (at most three new vertices) still fits.
constexpr std::size_t kMaxChunkVertices = 65535;
constexpr std::size_t kChunkCutVertices = 65533;

struct SplitResult {
    std::size_t chunks = 0;
    // Triangles left out because a corner names no vertex of the group (or the index list ends in
    // an incomplete triangle).
    std::size_t droppedTriangles = 0;
};

using ChunkSink = std::function<void(MeshChunk&&)>;

// A group of at most 65535 vertices becomes one chunk that takes over its arrays; a larger one is
// cut by one walk over its triangles, copying each vertex into the chunk that first uses it (again
// into the next chunk when a cut separates its uses). Chunks without triangles are not handed on.
// Normals and texture coordinates shorter than the positions read as zeros. Cost: one pass over the
// indices and one table of 4 bytes per vertex for large groups.
SplitResult SplitGroup(MeshGroup group, bool withTexcoords, const ChunkSink& sink);
// For formats with 32-bit indices: the whole group becomes one chunk that takes over its arrays, with
// 16-bit indices when it has at most 65535 vertices and 32-bit ones otherwise. Triangles are dropped
// and arrays conformed as SplitGroup does. Cost: one pass over the indices.
SplitResult KeepGroupWhole(MeshGroup group, bool withTexcoords, const ChunkSink& sink);
// The same, collecting the chunks.
std::vector<MeshChunk> SplitGroupToChunks(MeshGroup group, bool withTexcoords = true,
                                          SplitResult* result = nullptr);
