// The geometry inputs of the glTF writer: one group of float vertex arrays with 32-bit indices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MeshGroup {
    std::vector<float> positions;      // x, y, z per vertex
    std::vector<float> normals;        // x, y, z per vertex
    std::vector<float> texcoords;      // u, v per vertex
    std::vector<std::int32_t> indices; // three per triangle
    // The vertices stand for one vertex per triangle corner, corners with the same data sharing one,
    // numbered in the order the indices first reach them; see WeldGroup.
    bool sharedCorners = false;

    std::size_t VertexCount() const { return positions.size() / 3; }
};

struct MeshInput {
    std::vector<MeshGroup> groups;
    std::string materialName;
};
