// Rays and a bounding-volume hierarchy over axis-aligned boxes: the acceleration structure behind every
// pick, over the triangles of one model and over the instances of a scene.
#pragma once

#include <Eigen/Geometry>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace Sandbox {

// A half-line origin + t * direction for t in [tMin, tMax]. The direction need not be unit length: a
// model-space copy of a world ray keeps the world's t values, so hits of different instances compare.
struct Ray {
    Eigen::Vector3d origin = Eigen::Vector3d::Zero();
    Eigen::Vector3d direction = Eigen::Vector3d::UnitZ();
    double tMin = 0.0;
    double tMax = std::numeric_limits<double>::infinity();

    Eigen::Vector3d At(double t) const { return origin + t * direction; }
};

// Entry and exit parameters of the ray in the box, clipped to [tMin, tMax]; false when it misses.
bool IntersectBox(const Ray& ray, const Eigen::AlignedBox3d& box, double& tEnter, double& tExit);

// Two-sided ray/triangle test (Moeller-Trumbore). True with t when the hit lies in (tMin, tMax).
bool IntersectTriangle(const Ray& ray, const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                       const Eigen::Vector3d& c, double tMin, double tMax, double& t);

class Bvh {
public:
    struct Node {
        Eigen::AlignedBox3d box;
        std::uint32_t first = 0; // inner node: index of the left child (the right one follows it)
        std::uint32_t count = 0; // leaf: number of primitives from `first` in the order; 0 for an inner node
    };

    // Builds over one box per primitive; empty boxes are left out. Costs O(n log n) time and one
    // node table of at most 2n / kLeafSize nodes.
    void Build(const std::vector<Eigen::AlignedBox3d>& boxes);
    void Clear();
    bool Empty() const { return nodes.empty(); }
    const Eigen::AlignedBox3d& Bounds() const { return nodes.front().box; }
    std::size_t NodeCount() const { return nodes.size(); }

    // Calls test(primitive, ray) for the primitives whose boxes the ray meets, nearer subtrees first,
    // skipping every subtree that lies beyond ray.tMax. The test lowers ray.tMax when it finds a nearer
    // hit, so the traversal ends with the nearest one.
    template <class Test> void Traverse(Ray& ray, Test&& test) const;

    // Calls visit(primitive) for every primitive whose box overlaps `query`.
    template <class Visit> void Overlapping(const Eigen::AlignedBox3d& query, Visit&& visit) const;

    static constexpr std::uint32_t kLeafSize = 4;
    static constexpr int kMaxDepth = 40;

private:
    std::vector<Node> nodes;
    std::vector<std::uint32_t> order;
};

template <class Test> void Bvh::Traverse(Ray& ray, Test&& test) const {
    if (nodes.empty())
        return;
    struct Pending {
        std::uint32_t node;
        double tEnter;
    };
    // Each level pushes at most two entries and pops one, so the stack never holds more than the
    // depth + 1 entries; Build splits at the median, which bounds the depth by 33 for 2^32 primitives.
    Pending stack[kMaxDepth + 2];
    int top = 0;
    double tEnter, tExit;
    if (!IntersectBox(ray, nodes[0].box, tEnter, tExit))
        return;
    stack[top++] = {0, tEnter};
    while (top > 0) {
        const Pending pending = stack[--top];
        if (pending.tEnter > ray.tMax)
            continue;
        const Node& node = nodes[pending.node];
        if (node.count > 0) {
            for (std::uint32_t i = 0; i < node.count; ++i)
                test(order[node.first + i], ray);
            continue;
        }
        std::uint32_t nearChild = node.first, farChild = node.first + 1;
        double nearEnter, nearExit, farEnter, farExit;
        bool nearHit = IntersectBox(ray, nodes[nearChild].box, nearEnter, nearExit);
        bool farHit = IntersectBox(ray, nodes[farChild].box, farEnter, farExit);
        if (nearHit && farHit) {
            if (farEnter < nearEnter) {
                std::swap(nearChild, farChild);
                std::swap(nearEnter, farEnter);
            }
            stack[top++] = {farChild, farEnter}; // pushed first, so the near child is tested first
            stack[top++] = {nearChild, nearEnter};
        } else if (nearHit) {
            stack[top++] = {nearChild, nearEnter};
        } else if (farHit) {
            stack[top++] = {farChild, farEnter};
        }
    }
}

template <class Visit> void Bvh::Overlapping(const Eigen::AlignedBox3d& query, Visit&& visit) const {
    if (nodes.empty())
        return;
    std::uint32_t stack[kMaxDepth + 2];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = nodes[stack[--top]];
        if (!node.box.intersects(query))
            continue;
        if (node.count > 0) {
            for (std::uint32_t i = 0; i < node.count; ++i)
                visit(order[node.first + i]);
            continue;
        }
        stack[top++] = node.first;
        stack[top++] = node.first + 1;
    }
}

} // namespace Sandbox
