// What the drawing may assume of a model's parts and levels: which triangles are closed and wound
// outwards (their back faces are skipped), and levels down to a few triangles over vertices of their own.
#include "sandbox/render/DrawModel.h"
#include "sandbox/scene/GlbWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

namespace {

Sandbox::GlbMesh Box() {
    return Sandbox::MakeBoxMesh({-1, -1, 0}, {1, 1, 2});
}

// The same triangles, each with three vertices of its own, as a seam of texture coordinates leaves them.
Sandbox::GlbMesh Unshared(const Sandbox::GlbMesh& mesh) {
    Sandbox::GlbMesh out;
    for (const auto& t : mesh.triangles) {
        const auto base = static_cast<std::uint32_t>(out.vertices.size());
        for (std::uint32_t v : t)
            out.vertices.push_back(mesh.vertices[v]);
        out.triangles.push_back({base, base + 1, base + 2});
    }
    return out;
}

Sandbox::GlbMesh Joined(Sandbox::GlbMesh a, const Sandbox::GlbMesh& b) {
    const auto base = static_cast<std::uint32_t>(a.vertices.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    for (const auto& t : b.triangles)
        a.triangles.push_back({base + t[0], base + t[1], base + t[2]});
    return a;
}

TEST(DrawModelTest, OnlyClosedOutwardWoundTrianglesCountAsClosed) {
    Sandbox::GlbMesh open = Box(), inwards = Box(), sliver = Box(), flap = Box();
    open.triangles.pop_back();
    for (auto& t : inwards.triangles)
        std::swap(t[1], t[2]);
    sliver.triangles.push_back({0, 1, 0}); // no area: no edge of the surface
    flap.vertices.emplace_back(0, -3, 0);  // a fin on an edge: three faces meet there
    flap.triangles.push_back({0, 1, 8});
    struct Case {
        const char* what;
        Sandbox::GlbMesh mesh;
        bool closed;
    };
    const std::vector<Case> cases = {
        {"a box", Box(), true},
        {"a box whose corners are split by seams", Unshared(Box()), true},
        {"two boxes apart", Joined(Box(), Sandbox::MakeBoxMesh({3, 3, 0}, {4, 4, 1})), true},
        {"a box with a triangle without area", sliver, true},
        {"a box with a face half gone", open, false},
        {"a box wound inwards", inwards, false},
        {"a box with a fin", flap, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes, error;
        ASSERT_TRUE(Sandbox::BuildGlb(c.mesh, bytes, &error)) << error;
        Sandbox::DrawModel model;
        ASSERT_TRUE(Sandbox::ReadDrawModel(bytes, model, &error)) << error;
        ASSERT_EQ(model.parts.size(), 1u);
        EXPECT_EQ(model.parts[0].closed, c.closed);
    }
}

TEST(DrawModelTest, LevelsGoDownToAFewTrianglesEachOverVerticesOfItsOwn) {
    // A geodesic-like ball: an octahedron split four ways five times and pushed out to the sphere,
    // closed and wound outwards, 8,192 triangles.
    Sandbox::GlbMesh ball;
    ball.vertices = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    ball.triangles = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (int split = 0; split < 5; ++split) {
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> middles;
        auto middle = [&](std::uint32_t a, std::uint32_t b) {
            auto [it, added] = middles.try_emplace({std::min(a, b), std::max(a, b)}, 0);
            if (added) {
                it->second = static_cast<std::uint32_t>(ball.vertices.size());
                ball.vertices.push_back((ball.vertices[a] + ball.vertices[b]).normalized());
            }
            return it->second;
        };
        std::vector<std::array<std::uint32_t, 3>> finer;
        for (const auto& t : ball.triangles) {
            const std::uint32_t ab = middle(t[0], t[1]), bc = middle(t[1], t[2]), ca = middle(t[2], t[0]);
            finer.insert(finer.end(), {{t[0], ab, ca}, {ab, t[1], bc}, {ca, bc, t[2]}, {ab, bc, ca}});
        }
        ball.triangles = std::move(finer);
    }
    std::string bytes, error;
    ASSERT_TRUE(Sandbox::BuildGlb(ball, bytes, &error)) << error;
    Sandbox::DrawModel model;
    ASSERT_TRUE(Sandbox::ReadDrawModel(bytes, model, &error)) << error;
    ASSERT_TRUE(model.parts[0].closed);
    ASSERT_GE(model.levels.size(), 3u);
    EXPECT_LE(model.levels.back().ranges[0].indexCount / 3, 4 * Sandbox::kMinLevelTriangles)
        << "small levels are kept, for instances seen a few pixels wide";
    std::set<std::uint32_t> seen(model.indices.begin(),
                                 model.indices.begin() +
                                     static_cast<std::ptrdiff_t>(model.parts[0].indexCount));
    for (std::size_t k = 0; k < model.levels.size(); ++k) {
        SCOPED_TRACE(k + 1);
        const Sandbox::DrawRange& range = model.levels[k].ranges[0];
        const auto first = model.indices.begin() + static_cast<std::ptrdiff_t>(range.firstIndex);
        const std::set<std::uint32_t> used(first, first + static_cast<std::ptrdiff_t>(range.indexCount));
        ASSERT_FALSE(used.empty());
        // Its vertices lie back to back, and no other level's among them: drawing it reads only them.
        EXPECT_EQ(*used.rbegin() - *used.begin() + 1, used.size());
        for (std::uint32_t v : used)
            EXPECT_EQ(seen.count(v), 0u);
        seen.insert(used.begin(), used.end());
    }
}

} // namespace
