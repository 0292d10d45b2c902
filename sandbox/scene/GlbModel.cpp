// Bounds, triangle hierarchy, ray hits and transformed extents of a parsed glb model.
#include "sandbox/scene/GlbModel.h"

#include <cstdint>

namespace Sandbox {

// Prepares a model for picking and answers ray and extent queries on it. Finish must run after the
// triangles are filled and again after they change, since Intersect reads the hierarchy built here
// and TransformedBounds counts on unused vertices being gone. Without triangles, the vertices,
// bounds and hierarchy all end up empty.
void GlbModel::Finish() {
    // Drops the vertices that no triangle uses, so that the extent is the extent of the surface.
    std::vector<std::uint32_t> remap(vertices.size(), UINT32_MAX);
    std::vector<Eigen::Vector3f> kept;
    kept.reserve(vertices.size());
    for (auto& tri : triangles)
        for (std::uint32_t& index : tri) {
            // Vertices are renumbered in order of first use: a first triangle 5, 2, 9 becomes 0,
            // 1, 2.
            if (remap[index] == UINT32_MAX) {
                remap[index] = static_cast<std::uint32_t>(kept.size());
                kept.push_back(vertices[index]);
            }
            index = remap[index];
        }
    vertices = std::move(kept);

    bounds.setEmpty();
    std::vector<Eigen::AlignedBox3d> boxes(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (std::uint32_t index : triangles[i])
            boxes[i].extend(vertices[index].cast<double>());
        bounds.extend(boxes[i]);
    }
    // Boxes are in triangle order, so the primitive number that Traverse reports is the triangle's
    // index.
    bvh.Build(boxes);
}

bool GlbModel::Intersect(Ray& ray) const {
    bool found = false;
    bvh.Traverse(ray, [&](std::uint32_t index, Ray& r) {
        const auto& tri = triangles[index];
        double t;
        if (IntersectTriangle(r, vertices[tri[0]].cast<double>(), vertices[tri[1]].cast<double>(),
                              vertices[tri[2]].cast<double>(), r.tMin, r.tMax, t)) {
            // Shortening the ray makes later triangles compete with this hit and lets Traverse
            // skip farther subtrees.
            r.tMax = t;
            found = true;
        }
    });
    return found;
}

Eigen::AlignedBox3d GlbModel::TransformedBounds(const Eigen::Matrix4d& matrix) const {
    Eigen::AlignedBox3d box;
    if (triangles.empty())
        return box;
    const Eigen::Matrix3d linear = matrix.topLeftCorner<3, 3>();
    const Eigen::Vector3d translation = matrix.topRightCorner<3, 1>();
    for (const Eigen::Vector3f& vertex : vertices)
        box.extend(linear * vertex.cast<double>() + translation);
    return box;
}

} // namespace Sandbox
