// The searches of welding that do not depend on its order, done up front on many threads: which
// vertices are exact copies of each other, and which have no other vertex within reach that matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One attribute's bytes: `stride` bytes per vertex, back to back.
struct WeldBytes {
    const std::uint8_t* data = nullptr;
    std::size_t stride = 0;
};

struct WeldClasses {
    // Per vertex: the lowest-numbered vertex whose position and attribute bytes are the same.
    std::vector<std::uint32_t> leader;
    // Per leader: 1 when every vertex that matches it is one of its exact copies.
    std::vector<std::uint8_t> lonely;
};

// Decides whether two vertices match; must be symmetric, and false for two positions further apart
// than the reach on any axis.
using WeldMatchFunction = bool (*)(const void* context, std::uint32_t a, std::uint32_t b);

// `reach` bounds the distance per axis of two matching positions; it must be finite and positive.
// Cost: a few passes over the vertices, split over `threads`, and about 40 bytes per vertex. A vertex
// whose neighbourhood is too crowded to search cheaply is left not lonely, which is always safe.
WeldClasses FindWeldClasses(std::size_t vertexCount, const float* positions,
                            const std::vector<WeldBytes>& attributes, double reach, WeldMatchFunction matches,
                            const void* context, int threads);
