// Index lists the mesh tests share: a strip of triangles over consecutive vertices, and triangles
// that share no vertex.
#pragma once

#include <cstdint>
#include <vector>

namespace GltfTest {

// Triangles (i, i + 1, i + 2) for every i with i + 2 < n.
inline std::vector<std::int32_t> Strip(std::size_t n) {
    std::vector<std::int32_t> indices;
    for (std::size_t i = 0; i + 2 < n; ++i)
        indices.insert(indices.end(), {std::int32_t(i), std::int32_t(i + 1), std::int32_t(i + 2)});
    return indices;
}

// `triangles` triangles over 3 x `triangles` vertices, each vertex used once.
inline std::vector<std::int32_t> Disjoint(std::size_t triangles) {
    std::vector<std::int32_t> indices(triangles * 3);
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<std::int32_t>(i);
    return indices;
}

} // namespace GltfTest
