// The model scene: chunked meshes, merging of small meshes and transform nodes.
#include "modfile/DataFile.h"
#include "modfile/SceneNode.h"
#include "tests/modfile/TestHelpers.h"

#include <gtest/gtest.h>

namespace {

MeshVertex VertexAt(double x) {
    MeshVertex v;
    v.x = x;
    return v;
}

// Vertex i gets x = tag + i, so a vertex can be traced to its mesh after a merge: MeshOf(4, 0,
// 100.0) holds x from 100 to 103. The single triangle {0, 2, 1} is added only when three vertices
// exist for it to point at.
SceneMesh MeshOf(std::uint32_t vertices, std::uint32_t colour = 0, double tag = 0.0) {
    SceneMesh mesh;
    mesh.InitMesh(vertices, vertices, 1, 1);
    mesh.colour = colour;
    for (std::uint32_t i = 0; i < vertices; ++i)
        mesh.AppendVertex(VertexAt(tag + i));
    if (vertices >= 3)
        mesh.AppendTriangle(MeshTriangle{{0, 2, 1}});
    return mesh;
}

TEST(SceneMesh, ChunksHoldTheirCapacityAndIndexAcrossChunks) {
    SceneMesh mesh;
    // With 0 as the second and fourth arguments, the 100s do not set the chunk size: the
    // capacities come out as 512 and 1024. No chunk exists until something is appended.
    mesh.InitMesh(100, 0, 100, 0);
    EXPECT_EQ(mesh.VertexChunkCapacity(), 512u);
    EXPECT_EQ(mesh.TriangleChunkCapacity(), 1024u);
    EXPECT_TRUE(mesh.VertexChunks().empty());

    // 513 vertices and 1025 triangles are each one more than a chunk holds, so the last element of
    // each kind has to open a second chunk. Vertex 512 is then the first one of chunk 1.
    for (std::uint32_t i = 0; i < 513; ++i)
        ASSERT_TRUE(mesh.AppendVertex(VertexAt(i)));
    for (std::uint32_t i = 0; i < 1025; ++i)
        ASSERT_TRUE(mesh.AppendTriangle(MeshTriangle{{i, i + 1, i + 2}}));
    ASSERT_EQ(mesh.VertexChunks().size(), 2u);
    EXPECT_EQ(mesh.VertexChunks()[0].size(), 512u);
    EXPECT_EQ(mesh.VertexChunks()[1].size(), 1u);
    EXPECT_EQ(mesh.VertexCount(), 513u);
    EXPECT_EQ(mesh.TriangleCount(), 1025u);
    EXPECT_EQ(mesh.GetVertex(512).x, 512.0);
    // Triangle i holds {i, i + 1, i + 2}, so triangle 1024 ends in 1026.
    EXPECT_EQ(mesh.GetTriangle(1024).index[2], 1026u);

    // The visit must cross the chunk border in index order: 511 is the last x of the first chunk
    // and 512 the only one of the second.
    std::vector<double> seen;
    mesh.ForEachVertex([&](const MeshVertex& v) { seen.push_back(v.x); });
    ASSERT_EQ(seen.size(), 513u);
    EXPECT_EQ(seen[511], 511.0);
    EXPECT_EQ(seen[512], 512.0);

    // Exact counts put everything in one chunk.
    mesh.InitMesh(2000, 2000, 3000, 3000);
    // Initialising a filled mesh again discards its content; the 513 vertices from above are gone.
    EXPECT_EQ(mesh.VertexCount(), 0u);
    for (std::uint32_t i = 0; i < 2000; ++i)
        mesh.AppendVertex(VertexAt(i));
    // 2000 vertices would need four chunks of 512, so a single chunk shows that the capacity came
    // from the exact count.
    EXPECT_EQ(mesh.VertexChunks().size(), 1u);
}

TEST(SceneMesh, OutOfRangeReadsGiveDefaults) {
    SceneMesh empty;
    // A read past the end returns a default vertex. Its nz is 1 while the other checked fields are
    // 0, which tells it from zeroed memory.
    MeshVertex v = empty.GetVertex(0);
    EXPECT_EQ(v.x, 0.0);
    EXPECT_EQ(v.nx, 0.0);
    EXPECT_EQ(v.nz, 1.0);
    EXPECT_EQ(v.u, 0.0);
    SceneMesh three = MeshOf(3);
    EXPECT_EQ(three.GetVertex(3).nz, 1.0);
    // Index 1 is one past the only triangle and reads as zeros; the real triangle 0 has 2 in the
    // same place.
    EXPECT_EQ(three.GetTriangle(1).index[1], 0u);
    EXPECT_EQ(three.GetTriangle(0).index[1], 2u);
}

TEST(SceneNode, MergeMeshesFollowsTheSizeAndColourRules) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> vertices;
        std::vector<std::uint32_t> colours; // empty: all 0
        std::vector<std::uint32_t> expected;
    };
    // A mesh takes its right neighbour while it is below 50000 vertices itself, so 20000 + 20000 =
    // 40000 still takes the third and ends at 60000, while 30000 + 30000 = 60000 takes no more.
    // {92000, 500, 500} averages 31000 and is left alone, whereas an average of 30000 still
    // merges. Only neighbours join: with colours 1, 2, 2, 1 the outer two stay apart.
    const Case cases[] = {
        {"a mesh at 50000 takes no more", {30000, 30000, 30000}, {}, {60000, 30000}},
        {"the limit applies before a merge", {20000, 20000, 20000}, {}, {60000}},
        {"large on average: untouched", {92000, 500, 500}, {}, {92000, 500, 500}},
        {"a large mesh is never merged into", {500, 50000, 500}, {}, {500, 50000, 500}},
        {"colours must match", {100, 100, 100, 100}, {1, 2, 2, 1}, {100, 200, 100}},
        {"an empty mesh disappears", {100, 0, 0}, {}, {100}},
        {"nothing to merge", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SceneNode node;
        for (std::size_t i = 0; i < c.vertices.size(); ++i)
            node.meshes.push_back(MeshOf(c.vertices[i], c.colours.empty() ? 0 : c.colours[i]));
        // The result is true even when nothing was merged or the node has no meshes, so it does
        // not tell whether the list changed.
        ASSERT_TRUE(node.MergeMeshes()) << c.what;
        std::vector<std::uint32_t> counts;
        for (const SceneMesh& mesh : node.meshes)
            counts.push_back(mesh.VertexCount());
        EXPECT_EQ(counts, c.expected) << c.what;
    }
}

TEST(SceneNode, MergedTrianglesPointAtTheirOwnVertices) {
    SceneNode node;
    // The tags 0 and 100 keep the x ranges apart, so a triangle that points into the wrong mesh
    // shows up in the vertex it reaches.
    node.meshes.push_back(MeshOf(3, 0, 0.0));
    node.meshes.push_back(MeshOf(4, 0, 100.0));
    ASSERT_TRUE(node.MergeMeshes());
    ASSERT_EQ(node.meshes.size(), 1u);
    const SceneMesh& merged = node.meshes[0];
    ASSERT_EQ(merged.VertexCount(), 7u);
    ASSERT_EQ(merged.TriangleCount(), 2u);
    EXPECT_EQ(merged.GetVertex(3).x, 100.0);
    // The second mesh's vertices start at 3, after those of the first, so its triangle {0, 2, 1}
    // must become {3, 5, 4}. Vertex 5 is its own vertex 2, with x = 102.
    const MeshTriangle second = merged.GetTriangle(1);
    EXPECT_EQ(second.index[0], 3u);
    EXPECT_EQ(second.index[1], 5u);
    EXPECT_EQ(second.index[2], 4u);
    EXPECT_EQ(merged.GetVertex(second.index[1]).x, 102.0);
}

// A transform node made from 128 bytes of a file.
SceneNode TransformNode(const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>& m) {
    ModTest::TempFolder folder;
    // Sixteen doubles of 8 bytes make 128. The matrix type is row-major, so the bytes run row by
    // row.
    std::string bytes(reinterpret_cast<const char*>(m.data()), 128);
    CDataFile file;
    EXPECT_TRUE(file.Open(folder.Write("m.bin", bytes), CDataFile::OpenMode::Read));
    // The node is returned after the file object and the folder are gone, so it has to hold the
    // matrix bytes itself.
    SceneNode node;
    EXPECT_TRUE(node.AttachTransform(file));
    return node;
}

TEST(SceneNode, TransformRoundTripsRowMajorWithTranslationInTheLastColumn) {
    Eigen::Matrix<double, 4, 4, Eigen::RowMajor> stored;
    stored << 2, 0, 0, 5, //
        0, 3, 0, 6,       //
        0, 0, 4, 7,       //
        0, 0, 0, 1;
    SceneNode node = TransformNode(stored);
    EXPECT_EQ(node.name.rfind("Transform16_{", 0), 0u);
    // "Transform16_" is 12 characters; a GUID of 36 characters plus its two braces makes the other
    // 38.
    EXPECT_EQ(node.name.size(), 12u + 38);
    EXPECT_EQ(node.custom.typeName, "Transform16");
    EXPECT_EQ(node.custom.version, 100);
    ASSERT_EQ(node.custom.blocks.size(), 1u);
    EXPECT_EQ(node.custom.blocks[0].size(), 128u);

    // Matrix4d is column-major by default while the bytes are row-major. Copied straight across,
    // the translation would land in the last row instead of the last column.
    Eigen::Matrix4d m;
    ASSERT_TRUE(node.GetTransform(m));
    EXPECT_EQ(m(0, 3), 5.0);
    EXPECT_EQ(m(1, 3), 6.0);
    EXPECT_EQ(m(2, 3), 7.0);
    EXPECT_EQ(m(1, 1), 3.0);
    // The scale applies before the translation: 2 + 5 = 7, 3 + 6 = 9 and 4 + 7 = 11.
    Eigen::Vector4d p = m * Eigen::Vector4d(1, 1, 1, 1);
    EXPECT_EQ(p, Eigen::Vector4d(7, 9, 11, 1));

    // A copy is a whole subtree of its own.
    SceneNode copy = node;
    // Flipping one byte of the copy would change the original's m(0, 0) if the two shared their
    // block.
    copy.custom.blocks[0][0] ^= 0xFF;
    ASSERT_TRUE(node.GetTransform(m));
    EXPECT_EQ(m(0, 0), 2.0);
}

TEST(SceneNode, TransformMismatchesAreRejected) {
    const SceneNode good = TransformNode(Eigen::Matrix<double, 4, 4, Eigen::RowMajor>::Identity());
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(SceneNode&);
    };
    const Case cases[] = {
        {"second block", [](SceneNode& n) { n.custom.blocks.push_back(n.custom.blocks[0]); }},
        {"version 101", [](SceneNode& n) { n.custom.version = 101; }},
        {"type name in lower case", [](SceneNode& n) { n.custom.typeName2 = "transform16"; }},
        {"empty block", [](SceneNode& n) { n.custom.blocks[0].clear(); }},
        {"short block", [](SceneNode& n) { n.custom.blocks[0].resize(100); }},
        {"not a transform name", [](SceneNode& n) { n.name = "Mesh_1"; }},
    };
    Eigen::Matrix4d m;
    for (const Case& c : cases) {
        // Each case spoils a fresh copy in one way, so a refusal can only come from that change.
        SceneNode node = good;
        c.spoil(node);
        EXPECT_FALSE(node.GetTransform(m)) << c.what;
    }

    ModTest::TempFolder folder;
    CDataFile shortFile;
    // 100 bytes are fewer than the 128 of a matrix. The attach fails but has already set
    // typeName2, so that name alone does not prove that a matrix is present; GetTransform must
    // still refuse.
    ASSERT_TRUE(shortFile.Open(folder.Write("m.bin", std::string(100, '\0')), CDataFile::OpenMode::Read));
    SceneNode node;
    EXPECT_FALSE(node.AttachTransform(shortFile));
    EXPECT_EQ(node.custom.typeName2, "Transform16");
    EXPECT_FALSE(node.GetTransform(m));
}

TEST(SceneNode, TransformNamesAreRecognisedByTheirLastPart) {
    struct Case {
        const char* name;
        bool expected;
    };
    // What counts is the part after the last dot, up to its underscore, and it must be exactly
    // "Transform16". "Transform16.Mesh" therefore fails on "Mesh", and "_Transform16" has nothing
    // before its underscore.
    const Case cases[] = {
        {"Transform16", true},
        {"Transform16_{6B445EAC-8BD0-4984-B1A4-B671B4606218}", true},
        {"Model.Part.Transform16_7", true},
        {"Transform16.Mesh", false},
        {"_Transform16", false},
        {"Transform16x_1", false},
        {"transform16_1", false},
    };
    for (const Case& c : cases) {
        SceneNode node;
        node.name = c.name;
        node.custom.typeName2 = "Transform16";
        EXPECT_EQ(node.IsTransformNode(), c.expected) << c.name;
    }
    // The right name without typeName2 is not enough; both must agree.
    SceneNode untyped;
    untyped.name = "Transform16";
    EXPECT_FALSE(untyped.IsTransformNode());
}

} // namespace
