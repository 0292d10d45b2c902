// Scaling normals to unit length, with a face normal for those that have no direction.
#include "gltf/UnitNormals.h"

#include <cmath>
#include <cstddef>

namespace {

// Below this squared length a float normal has lost its direction to rounding.
constexpr double kLeastSquaredLength = 1e-24;

// The components come by value, so `out` may be the very array they were read from. On false
// nothing has been written to it.
bool Normalize(double x, double y, double z, float* out) {
    const double squared = x * x + y * y + z * z;
    // NaN would slip past the `<` test, so finiteness is checked separately. The limit corresponds
    // to a length of 1e-12.
    if (!std::isfinite(squared) || squared < kLeastSquaredLength)
        return false;
    const double inverse = 1.0 / std::sqrt(squared);
    out[0] = static_cast<float>(x * inverse);
    out[1] = static_cast<float>(y * inverse);
    out[2] = static_cast<float>(z * inverse);
    return true;
}

} // namespace

// `positions` must cover every vertex `normals` has, since corners are checked only against the
// count taken from `normals`.
template <typename Index>
void MakeUnitNormals(std::vector<float>& normals, const std::vector<float>& positions,
                     const std::vector<Index>& indices) {
    const std::size_t n = normals.size() / 3;
    std::vector<std::size_t> lost;
    for (std::size_t v = 0; v < n; ++v) {
        float* normal = &normals[v * 3];
        if (!Normalize(normal[0], normal[1], normal[2], normal))
            lost.push_back(v);
    }
    if (lost.empty())
        return;
    // 0: still lost; 1: given a face normal.
    std::vector<std::uint8_t> found(n, 1);
    for (std::size_t v : lost)
        found[v] = 0;
    // Counts the vertices still without a direction, so the walk over the triangles stops once it
    // reaches zero.
    std::size_t left = lost.size();
    for (std::size_t t = 0; left > 0 && t + 2 < indices.size(); t += 3) {
        const std::size_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        if (a >= n || b >= n || c >= n || (found[a] && found[b] && found[c]))
            continue;
        const float* p = &positions[a * 3];
        const float* q = &positions[b * 3];
        const float* r = &positions[c * 3];
        const double u[3] = {double{q[0]} - p[0], double{q[1]} - p[1], double{q[2]} - p[2]};
        const double w[3] = {double{r[0]} - p[0], double{r[1]} - p[1], double{r[2]} - p[2]};
        float face[3];
        // The cross product follows the winding: (0,0,0), (1,0,0), (0,1,0) gives +z. A triangle
        // with too little area is passed over, leaving its vertices to a later one; perpendicular
        // legs of 1e-7 give a squared length of 1e-28, below the limit.
        if (!Normalize(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0], face))
            continue;
        for (std::size_t v : {a, b, c})
            if (!found[v]) {
                found[v] = 1;
                --left;
                for (int k = 0; k < 3; ++k)
                    normals[v * 3 + k] = face[k];
            }
    }
    // Left here are vertices that no triangle with a usable face normal refers to.
    for (std::size_t v : lost)
        if (!found[v]) {
            normals[v * 3] = 0.0f;
            normals[v * 3 + 1] = 0.0f;
            normals[v * 3 + 2] = 1.0f;
        }
}

// The template's body is visible only in this source file, so both index widths of MeshChunk are
// instantiated here for other callers to link against.
template void MakeUnitNormals(std::vector<float>&, const std::vector<float>&,
                              const std::vector<std::uint16_t>&);
template void MakeUnitNormals(std::vector<float>&, const std::vector<float>&,
                              const std::vector<std::uint32_t>&);
