// The triangles of one binary glTF (version 1 or 2) file in the scene's z-up model space, with the hierarchy
// that picks them, and the reader that fills them from the file.
#pragma once

#include "sandbox/scene/Bvh.h"

#include "platform/JsonText.h"
#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Sandbox {

// What ReadGlb guarantees: every triangle's three indices are below vertices.size() and name three
// different vertices; bounds is the box of the vertices that triangles use; bvh is built over the
// triangles. A model may hold no triangles at all (a file without meshes is valid).
struct GlbModel {
    std::vector<Eigen::Vector3f> vertices; // z-up, metres: node matrices applied, glTF's y-up turned back
    std::vector<std::array<std::uint32_t, 3>> triangles;
    Eigen::AlignedBox3d bounds;
    Bvh bvh;

    bool Empty() const { return triangles.empty(); }

    // Drops the vertices that no triangle uses, then builds bounds and bvh. Every index must be below
    // vertices.size().
    void Finish();

    // Nearest triangle hit of a model-space ray; lowers ray.tMax to it and returns true.
    bool Intersect(Ray& ray) const;

    // The axis-aligned box of the model's vertices under an affine matrix: exact, not the box of the
    // turned model box, so a rotated model is not reported larger than it is. O(vertices).
    Eigen::AlignedBox3d TransformedBounds(const Eigen::Matrix4d& matrix) const;
};

class GlbDocument;

// Every count, offset and length of the file is checked against the bytes that are there before
// anything is sized from it, so a malformed file fails with a reason and never allocates more than a
// small multiple of its own size (bounded further by the budget of shared meshes, GlbSharedBudget).
bool ReadGlb(std::string_view bytes, GlbModel& model, std::string* error = nullptr);
bool ReadGlbFile(const std::string& path, GlbModel& model, std::string* error = nullptr);
// The model of a document already parsed (GlbDocument::Parse), so that a summary parses the file once.
bool ReadGlb(GlbDocument& document, GlbModel& model, std::string* error = nullptr);
// Only the container's checks and its JSON document.
bool ReadGlbDocument(std::string_view bytes, Platform::JsonDocument& document, std::string* error = nullptr);

// Every use of a mesh by a node is expanded into vertices and triangles of its own, so a small file
// that reuses one mesh a thousand times would need gigabytes. The copies beyond each mesh's first use
// may take this much (by default; GlbSharedBudget), counted before anything is sized: per vertex the
// vertex, its remap entry and its kept copy; per triangle the indices, its box, its centre and its
// share of the picking hierarchy.
constexpr std::uint64_t kMaxGlbModelBytes = std::uint64_t(256) << 20;
constexpr std::uint64_t kGlbBytesPerVertex = 28;
constexpr std::uint64_t kGlbBytesPerTriangle = 120;
// Visits of nodes while walking the scene: a hierarchy that is cyclic or shares sub-trees
// exponentially stops here instead of walking forever; a document with more nodes is refused at once.
constexpr std::uint64_t kMaxGlbNodeVisits = 100000;

} // namespace Sandbox
