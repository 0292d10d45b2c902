// Ray/box and ray/triangle tests and the median-split hierarchy builder.
#include "sandbox/scene/Bvh.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Sandbox {

// Finds what a ray meets by first rejecting whole boxes and then testing single triangles. Build
// sorts primitive indices into a binary tree of boxes, in which a leaf names a run of the order
// array and an inner node names two adjacent children. Traverse walks that tree with IntersectBox
// and hands the primitives of the leaves it reaches to its caller's test, for which
// IntersectTriangle serves when they are triangles. A miss leaves the output parameters of both
// tests unwritten.
bool IntersectBox(const Ray& ray, const Eigen::AlignedBox3d& box, double& tEnter, double& tExit) {
    if (box.isEmpty())
        return false;
    double t0 = ray.tMin, t1 = ray.tMax;
    for (int axis = 0; axis < 3; ++axis) {
        const double o = ray.origin[axis], d = ray.direction[axis];
        const double lo = box.min()[axis], hi = box.max()[axis];
        if (d == 0.0) {
            // Parallel to the slab: 0 x infinity would give NaN, so decide by the origin alone.
            if (o < lo || o > hi)
                return false;
            continue;
        }
        // With origin 12, direction -2 and a slab from 4 to 10 this gives 4 and 1, so a ray
        // running down the axis needs the swap to put entry before exit.
        double tNear = (lo - o) / d, tFar = (hi - o) / d;
        if (tNear > tFar)
            std::swap(tNear, tFar);
        t0 = std::max(t0, tNear);
        t1 = std::min(t1, tFar);
        // Equality still counts as a hit, which keeps flat boxes, such as that of an axis-aligned
        // triangle, reachable.
        if (t0 > t1)
            return false;
    }
    tEnter = t0;
    tExit = t1;
    return true;
}

bool IntersectTriangle(const Ray& ray, const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                       const Eigen::Vector3d& c, double tMin, double tMax, double& t) {
    const Eigen::Vector3d edge1 = b - a, edge2 = c - a;
    const Eigen::Vector3d p = ray.direction.cross(edge2);
    const double det = edge1.dot(p);
    // Relative to the sizes involved, so that millimetre parts and kilometre terrain both work.
    const double scale = edge1.norm() * edge2.norm() * ray.direction.norm();
    // The magnitude admits both facings. The negated comparison also rejects NaN and zero-area
    // triangles, where both sides are zero.
    if (!(std::abs(det) > 1e-14 * scale))
        return false;
    const double inv = 1.0 / det;
    const Eigen::Vector3d s = ray.origin - a;
    const double u = s.dot(p) * inv;
    if (u < 0.0 || u > 1.0)
        return false;
    const Eigen::Vector3d q = s.cross(edge1);
    const double v = ray.direction.dot(q) * inv;
    if (v < 0.0 || u + v > 1.0)
        return false;
    const double hit = edge2.dot(q) * inv;
    // Both ends are exclusive, so with tMax at an earlier hit, a second triangle at the same
    // distance does not replace it.
    if (!(hit > tMin && hit < tMax))
        return false;
    t = hit;
    return true;
}

void Bvh::Clear() {
    nodes.clear();
    order.clear();
}

void Bvh::Build(const std::vector<Eigen::AlignedBox3d>& boxes) {
    Clear();
    std::vector<Eigen::Vector3d> centres(boxes.size());
    order.reserve(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].isEmpty())
            continue;
        // Centres of skipped boxes stay unset; they are never read, because only indices in the
        // order array are looked up.
        centres[i] = boxes[i].center();
        order.push_back(static_cast<std::uint32_t>(i));
    }
    if (order.empty())
        return;
    nodes.reserve(2 * (order.size() / kLeafSize) + 1);

    struct Range {
        std::uint32_t node, begin, end;
    };
    std::vector<Range> work;
    nodes.push_back({});
    work.push_back({0, 0, static_cast<std::uint32_t>(order.size())});
    while (!work.empty()) {
        const Range range = work.back();
        work.pop_back();
        Eigen::AlignedBox3d box, centreBox;
        for (std::uint32_t i = range.begin; i < range.end; ++i) {
            box.extend(boxes[order[i]]);
            centreBox.extend(centres[order[i]]);
        }
        nodes[range.node].box = box;
        const std::uint32_t count = range.end - range.begin;
        int axis;
        const double spread = centreBox.sizes().maxCoeff(&axis);
        if (count <= kLeafSize || !(spread > 0.0)) {
            // All centres in one point: no split can separate them, so they share one leaf.
            nodes[range.node].first = range.begin;
            nodes[range.node].count = count;
            continue;
        }
        // Splitting at the median count keeps the tree balanced, which bounds the traversal stack.
        const std::uint32_t middle = range.begin + count / 2;
        // Only partitions around the middle: no centre before it exceeds one after it. Ten
        // primitives split 5 and 5, then each five into 2 and 3, which are leaves.
        std::nth_element(
            order.begin() + range.begin, order.begin() + middle, order.begin() + range.end,
            [&](std::uint32_t x, std::uint32_t y) { return centres[x][axis] < centres[y][axis]; });
        const std::uint32_t left = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back({});
        nodes.push_back({});
        // The parent is reached by index again because the two insertions may have moved the node
        // array.
        nodes[range.node].first = left;
        nodes[range.node].count = 0;
        work.push_back({left, range.begin, middle});
        work.push_back({left + 1, middle, range.end});
    }
}

} // namespace Sandbox
