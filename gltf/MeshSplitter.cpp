// Splitting of mesh groups into chunks of at most 65535 vertices.
#include "gltf/MeshSplitter.h"

#include <algorithm>
#include <limits>

namespace {

// Makes the three arrays agree on one vertex count, the positions', so that no later read can run
// past an array.
std::size_t ConformArrays(MeshGroup& group, bool withTexcoords) {
    const std::size_t n = group.positions.size() / 3;
    group.positions.resize(n * 3);
    group.normals.resize(n * 3, 0.0f);
    if (withTexcoords)
        group.texcoords.resize(n * 2, 0.0f);
    else
        std::vector<float>().swap(group.texcoords);
    return n;
}

bool InRange(std::int32_t index, std::size_t vertexCount) {
    return index >= 0 && static_cast<std::size_t>(index) < vertexCount;
}

template <typename T> void Release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// The group's vertex arrays are kept as they are (unused vertices included); only the indices are
// narrowed, into `target`. Texture coordinates were already dropped when the chunk carries none.
template <typename Index>
SplitResult TakeWholeGroup(MeshGroup& group, std::size_t n, std::vector<Index> MeshChunk::*target,
                           const ChunkSink& sink) {
    SplitResult result;
    MeshChunk chunk;
    std::vector<Index>& indices = chunk.*target;
    const std::vector<std::int32_t>& source = group.indices;
    const std::size_t triangles = source.size() / 3;
    indices.reserve(triangles * 3);
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::int32_t* corner = &source[t * 3];
        if (!InRange(corner[0], n) || !InRange(corner[1], n) || !InRange(corner[2], n)) {
            ++result.droppedTriangles;
            continue;
        }
        for (int k = 0; k < 3; ++k)
            indices.push_back(static_cast<Index>(corner[k]));
    }
    if (source.size() % 3 != 0)
        ++result.droppedTriangles;
    Release(group.indices);
    if (indices.empty())
        return result;
    chunk.positions = std::move(group.positions);
    chunk.normals = std::move(group.normals);
    chunk.texcoords = std::move(group.texcoords);
    sink(std::move(chunk));
    result.chunks = 1;
    return result;
}

void ReserveChunk(MeshChunk& chunk, bool withTexcoords) {
    chunk.positions.reserve(kMaxChunkVertices * 3);
    chunk.normals.reserve(kMaxChunkVertices * 3);
    if (withTexcoords)
        chunk.texcoords.reserve(kMaxChunkVertices * 2);
    chunk.indices.reserve(kMaxChunkVertices * 3);
}

// The last chunk of a group is usually far from full; give its unused reserve back.
void TrimChunk(MeshChunk& chunk) {
    auto trim = [](auto& v) {
        if (v.capacity() > v.size() + v.size() / 4)
            v.shrink_to_fit();
    };
    trim(chunk.positions);
    trim(chunk.normals);
    trim(chunk.texcoords);
    trim(chunk.indices);
}

// The remapping table holds, per source vertex, base + chunk vertex number + 1, where base counts the
// vertices of all closed chunks: an entry not above the current base belongs to a closed chunk, so a
// cut forgets every assignment at once without touching the table.
SplitResult WalkTriangles(const MeshGroup& group, std::size_t n, bool withTexcoords, const ChunkSink& sink) {
    SplitResult result;
    std::vector<std::uint32_t> table(n, 0);
    std::uint32_t base = 0;
    MeshChunk chunk;
    ReserveChunk(chunk, withTexcoords);
    const std::vector<std::int32_t>& source = group.indices;
    const std::size_t triangles = source.size() / 3;
    std::size_t count = 0; // vertices in the open chunk

    for (std::size_t t = 0; t < triangles; ++t) {
        const std::int32_t* corner = &source[t * 3];
        if (!InRange(corner[0], n) || !InRange(corner[1], n) || !InRange(corner[2], n)) {
            ++result.droppedTriangles;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const auto v = static_cast<std::size_t>(corner[k]);
            std::uint32_t entry = table[v];
            if (entry <= base) {
                entry = base + static_cast<std::uint32_t>(count) + 1;
                table[v] = entry;
                chunk.positions.insert(chunk.positions.end(), &group.positions[v * 3],
                                       &group.positions[v * 3 + 3]);
                chunk.normals.insert(chunk.normals.end(), &group.normals[v * 3], &group.normals[v * 3 + 3]);
                if (withTexcoords)
                    chunk.texcoords.insert(chunk.texcoords.end(), &group.texcoords[v * 2],
                                           &group.texcoords[v * 2 + 2]);
                ++count;
            }
            chunk.indices.push_back(static_cast<std::uint16_t>(entry - base - 1));
        }
        if (count >= kChunkCutVertices) {
            sink(std::move(chunk));
            ++result.chunks;
            chunk = MeshChunk();
            if (t + 1 < triangles)
                ReserveChunk(chunk, withTexcoords);
            if (base > std::numeric_limits<std::uint32_t>::max() - 2 * kMaxChunkVertices) {
                std::fill(table.begin(), table.end(), 0u); // rebase before the stamps could wrap
                base = 0;
            } else {
                base += static_cast<std::uint32_t>(count);
            }
            count = 0;
        }
    }
    if (source.size() % 3 != 0)
        ++result.droppedTriangles;
    if (!chunk.indices.empty()) {
        TrimChunk(chunk);
        sink(std::move(chunk));
        ++result.chunks;
    }
    return result;
}

} // namespace

SplitResult SplitGroup(MeshGroup group, bool withTexcoords, const ChunkSink& sink) {
    const std::size_t n = ConformArrays(group, withTexcoords);
    if (n <= kMaxChunkVertices)
        return TakeWholeGroup(group, n, &MeshChunk::indices, sink);
    return WalkTriangles(group, n, withTexcoords, sink);
}

SplitResult KeepGroupWhole(MeshGroup group, bool withTexcoords, const ChunkSink& sink) {
    const std::size_t n = ConformArrays(group, withTexcoords);
    if (n <= kMaxChunkVertices)
        return TakeWholeGroup(group, n, &MeshChunk::indices, sink);
    return TakeWholeGroup(group, n, &MeshChunk::wideIndices, sink);
}

std::vector<MeshChunk> SplitGroupToChunks(MeshGroup group, bool withTexcoords, SplitResult* result) {
    std::vector<MeshChunk> chunks;
    SplitResult r =
        SplitGroup(std::move(group), withTexcoords, [&](MeshChunk&& c) { chunks.push_back(std::move(c)); });
    if (result)
        *result = r;
    return chunks;
}
