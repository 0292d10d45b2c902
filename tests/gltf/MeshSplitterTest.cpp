// Splitting mesh groups into chunks: the 65535-vertex limit, the cut rule, vertices shared across a
// cut, and indices that name no vertex.
#include "gltf/MeshSplitter.h"

#include "tests/support/IndexPatterns.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

using GltfTest::Disjoint;
using GltfTest::Strip;

// One triangle corner by value instead of by number. Splitting renumbers and copies vertices, so
// source and chunks can only be compared through the attributes their indices lead to.
struct Corner {
    std::array<float, 3> position, normal;
    std::array<float, 2> texcoord;
    bool operator==(const Corner&) const = default;
};

// Every vertex differs from every other in all three arrays, so a corner identifies its source vertex.
MeshGroup Numbered(std::size_t n, std::vector<std::int32_t> indices) {
    MeshGroup g;
    for (std::size_t i = 0; i < n; ++i) {
        // Floats hold integers exactly up to 2^24, far above the largest group here (200000), so
        // no two vertices round to the same value; the factors 0.5 and 0.25 are exact too.
        const float f = static_cast<float>(i);
        g.positions.insert(g.positions.end(), {f, f * 0.5f, -f});
        g.normals.insert(g.normals.end(), {1.0f, f, 2.0f});
        g.texcoords.insert(g.texcoords.end(), {f * 0.25f, 3.0f});
    }
    g.indices = std::move(indices);
    return g;
}

// The corners of the triangles whose indices are all in range, as the source describes them.
std::vector<Corner> SourceCorners(const MeshGroup& g, bool withTexcoords) {
    std::vector<Corner> corners;
    // Signed 64 bits, so a negative index compares as negative and 2147483647 is simply too large.
    const auto n = static_cast<std::int64_t>(g.VertexCount());
    // A tail of one or two indices never enters the loop, so an incomplete last triangle adds no
    // corners.
    for (std::size_t t = 0; t + 3 <= g.indices.size(); t += 3) {
        bool ok = true;
        for (int k = 0; k < 3; ++k)
            ok = ok && g.indices[t + k] >= 0 && g.indices[t + k] < n;
        if (!ok)
            continue;
        for (int k = 0; k < 3; ++k) {
            const auto v = static_cast<std::size_t>(g.indices[t + k]);
            // Zeroed first: without texture coordinates both sides keep {0, 0} here and still
            // compare equal.
            Corner c{};
            std::copy_n(&g.positions[v * 3], 3, c.position.begin());
            std::copy_n(&g.normals[v * 3], 3, c.normal.begin());
            if (withTexcoords)
                std::copy_n(&g.texcoords[v * 2], 2, c.texcoord.begin());
            corners.push_back(c);
        }
    }
    return corners;
}

// The corners the chunks describe, checking on the way that every chunk is addressable by 16 bits.
std::vector<Corner> ChunkCorners(const std::vector<MeshChunk>& chunks, bool withTexcoords) {
    std::vector<Corner> corners;
    for (const MeshChunk& chunk : chunks) {
        const std::size_t n = chunk.VertexCount();
        EXPECT_LE(n, kMaxChunkVertices);
        EXPECT_EQ(chunk.normals.size(), n * 3);
        EXPECT_EQ(chunk.texcoords.size(), withTexcoords ? n * 2 : 0);
        EXPECT_EQ(chunk.indices.size() % 3, 0u);
        // Also catches an empty chunk left open when a cut falls right after the last triangle.
        EXPECT_FALSE(chunk.indices.empty());
        for (std::uint16_t v : chunk.indices) {
            // Stops before the copies below would read past the chunk's arrays; the failure is
            // already recorded.
            if (v >= n) {
                ADD_FAILURE() << "index " << v << " in a chunk of " << n << " vertices";
                return corners;
            }
            Corner c{};
            std::copy_n(&chunk.positions[v * 3], 3, c.position.begin());
            std::copy_n(&chunk.normals[v * 3], 3, c.normal.begin());
            if (withTexcoords)
                std::copy_n(&chunk.texcoords[v * 2], 2, c.texcoord.begin());
            corners.push_back(c);
        }
    }
    return corners;
}

std::vector<std::size_t> VertexCounts(const std::vector<MeshChunk>& chunks) {
    std::vector<std::size_t> counts;
    for (const MeshChunk& c : chunks)
        counts.push_back(c.VertexCount());
    return counts;
}

TEST(MeshSplitter, ChunkSizesAndTriangleOrder) {
    // Two triangles naming five different vertices (0, 1, 70000, 70001, 2), hence the single chunk
    // of 5 expected below.
    std::vector<std::int32_t> sparse = {0, 1, 70000, 70001, 2, 0};
    std::vector<std::int32_t> sharedAcrossCut = Disjoint(21844); // 65532 vertices, then one more shared
    // The first added triangle brings only vertex 65532 as new, which makes 65533 and causes the
    // cut. The second then needs 0 and 1 again beside 65533, so the next chunk has 3 vertices.
    sharedAcrossCut.insert(sharedAcrossCut.end(), {0, 1, 65532, 0, 1, 65533});
    struct Case {
        const char* label;
        std::size_t vertices;
        std::vector<std::int32_t> indices;
        std::vector<std::size_t> chunkVertices;
    };
    // Up to 65535 vertices the group stays whole, unused vertices included; above that it is
    // walked triangle by triangle. Cutting from 65533 on keeps the limit: a chunk still open has
    // at most 65532 vertices, and one more triangle makes at most 65535. In a strip each new chunk
    // repeats two vertices, so chunks start 65531 apart: for 200000 vertices at 0, 65531, 131062
    // and 196593, leaving 3407 for the last.
    const Case cases[] = {
        {"small group, unused vertices kept", 10, {0, 1, 2}, {10}},
        {"65535 vertices: one chunk", 65535, Disjoint(21845), {65535}},
        {"65535 vertices whose triangles share them: one untouched chunk", 65535, Strip(65535), {65535}},
        {"65535 vertices, most unused: one untouched chunk", 65535, {0, 1, 2, 65534, 2, 1}, {65535}},
        {"65536 vertices, strip: cut after reaching 65533", 65536, Strip(65536), {65533, 5}},
        {"65536 vertices, disjoint: the cut lands on 65535", 65536, Disjoint(21845), {65535}},
        {"walked group drops unused vertices", 70002, sparse, {5}},
        {"vertices used on both sides of a cut are copied", 65540, sharedAcrossCut, {65533, 3}},
        {"200000 vertices, strip", 200000, Strip(200000), {65533, 65533, 65533, 3407}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (bool withTexcoords : {true, false}) {
            SCOPED_TRACE(withTexcoords ? "with texture coordinates" : "without");
            // Built anew for each pass, because the split takes the group by move; for the same
            // reason the expected corners are collected before the call.
            MeshGroup group = Numbered(c.vertices, c.indices);
            const std::vector<Corner> expected = SourceCorners(group, withTexcoords);
            SplitResult result;
            const std::vector<MeshChunk> chunks =
                SplitGroupToChunks(std::move(group), withTexcoords, &result);
            EXPECT_EQ(VertexCounts(chunks), c.chunkVertices);
            EXPECT_EQ(result.chunks, chunks.size());
            EXPECT_EQ(result.droppedTriangles, 0u);
            EXPECT_TRUE(ChunkCorners(chunks, withTexcoords) == expected);
        }
    }
}

TEST(MeshSplitter, NewChunkNumbersItsVerticesFromZero) {
    const std::vector<MeshChunk> chunks = SplitGroupToChunks(Numbered(65536, Strip(65536)));
    // Fatal on a mismatch, since the lines below index the second chunk.
    ASSERT_EQ(chunks.size(), 2u);
    // The triangle after the cut is (65531, 65532, 65533): two vertices of the first chunk come again.
    EXPECT_EQ(std::vector<std::uint16_t>(chunks[1].indices.begin(), chunks[1].indices.begin() + 6),
              (std::vector<std::uint16_t>{0, 1, 2, 1, 2, 3}));
    // The x coordinate is the source vertex number, so vertex 0 of the second chunk is source
    // vertex 65531. The first chunk holds it as well: it was copied, not moved.
    EXPECT_EQ(chunks[1].positions[0], 65531.0f);
    EXPECT_EQ(chunks[0].positions[65531 * 3], 65531.0f);
}

TEST(MeshSplitter, TrianglesNamingNoVertexAreLeftOut) {
    struct Case {
        const char* label;
        std::size_t vertices;
        std::vector<std::int32_t> indices;
        // Counted in triangles; an incomplete tail counts as one.
        std::size_t dropped;
    };
    std::vector<std::int32_t> large = Strip(70000);
    // 300 is a multiple of three, so the bad triangle goes in between two whole ones and those
    // after it keep their grouping.
    large.insert(large.begin() + 300, {0, 70000, 1});
    // Adds three more drops: a negative index, the largest 32-bit index and a tail of two. With
    // the triangle inserted above that makes 4.
    large.insert(large.end(), {-5, 1, 2, 3, 4, 2147483647, 9, 8});
    const Case cases[] = {
        {"index equal to the count", 4, {0, 1, 2, 1, 2, 4, 3, 2, 1}, 1},
        {"negative index", 4, {-1, 0, 1, 0, 1, 2}, 1},
        {"incomplete last triangle", 4, {0, 1, 2, 3, 2}, 1},
        {"nothing usable", 3, {3, 4, 5}, 1},
        {"large group", 70000, large, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MeshGroup group = Numbered(c.vertices, c.indices);
        const std::vector<Corner> expected = SourceCorners(group, true);
        SplitResult result;
        const std::vector<MeshChunk> chunks = SplitGroupToChunks(std::move(group), true, &result);
        EXPECT_EQ(result.droppedTriangles, c.dropped);
        EXPECT_TRUE(ChunkCorners(chunks, true) == expected);
        // A group with no usable triangle must give no chunk at all, not one without indices.
        EXPECT_EQ(chunks.empty(), expected.empty());
    }
}

TEST(MeshSplitter, ShortAttributeArraysReadAsZeros) {
    MeshGroup group = Numbered(4, {0, 1, 2, 2, 1, 3});
    // Six floats cover the normals of vertices 0 and 1 only; vertices 2 and 3 must come out as
    // zeros in the full array of 12.
    group.normals.resize(6);
    group.texcoords.clear();
    const std::vector<MeshChunk> chunks = SplitGroupToChunks(std::move(group));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].normals.size(), 12u);
    EXPECT_EQ(std::vector<float>(chunks[0].normals.begin() + 6, chunks[0].normals.end()),
              std::vector<float>(6, 0));
    EXPECT_EQ(chunks[0].texcoords, std::vector<float>(8, 0));
}

TEST(MeshSplitter, RandomTrianglesOverALargeGroup) {
    // A fixed seed repeats the same engine sequence on every run, so a failure can be reproduced.
    std::mt19937 random(12345);
    const std::size_t n = 150000;
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<std::int32_t> vertex(0, static_cast<std::int32_t>(n) - 1);
    std::vector<std::int32_t> indices(3 * 120000);
    for (std::int32_t& i : indices)
        i = vertex(random);
    MeshGroup group = Numbered(n, indices);
    const std::vector<Corner> expected = SourceCorners(group, true);
    const std::vector<MeshChunk> chunks = SplitGroupToChunks(std::move(group));
    // 360000 random picks from 150000 vertices reach about 136000 different ones, more than the
    // 131070 that two full chunks can hold.
    EXPECT_GT(chunks.size(), 2u);
    EXPECT_TRUE(ChunkCorners(chunks, true) == expected);
    // The last chunk is left out because it ends where the triangles run out, at whatever size.
    // Writing i + 1 < size avoids the unsigned wrap of size - 1 when there are no chunks.
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i)
        EXPECT_GE(chunks[i].VertexCount(), kChunkCutVertices);
}

} // namespace
