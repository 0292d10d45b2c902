// A geometry-only binary glTF (version 1) writer for the host's own shapes (boxes for scenario items,
// snapshots of scene content), in the same layout as the module's files: 20-byte header, JSON without
// padding, buffer views back to back, z-up data turned to glTF's y-up by node_0's matrix.
#pragma once

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Sandbox {

struct GlbMesh {
    std::vector<Eigen::Vector3f> vertices; // z-up, metres
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// A closed box between two corners: 8 vertices, 12 triangles.
GlbMesh MakeBoxMesh(const Eigen::Vector3f& min, const Eigen::Vector3f& max);

// Meshes are cut into pieces of at most 65535 vertices so that 16-bit indices address them. False
// when an index is out of range.
bool BuildGlb(const GlbMesh& mesh, std::string& bytes, std::string* error = nullptr);
// Builds, then replaces the file atomically.
bool WriteGlbFile(const std::string& path, const GlbMesh& mesh, std::string* error = nullptr);

} // namespace Sandbox
