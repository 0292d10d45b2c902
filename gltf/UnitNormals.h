// Normals of unit length, as version 2 readers require them.
#pragma once

#include <cstdint>
#include <vector>

// Scales every normal to unit length. A normal that cannot be scaled (zero, or not a number) becomes
// the normal of the first triangle that uses its vertex, else +z. Cost: one pass over the normals; a
// pass over the triangles only when such a normal is found.
template <typename Index>
void MakeUnitNormals(std::vector<float>& normals, const std::vector<float>& positions,
                     const std::vector<Index>& indices);
