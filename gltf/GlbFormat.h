// The binary glTF versions the writer produces.
#pragma once

// Gltf1: version 1 with the host's shaders and techniques, meshes cut for 16-bit indices.
// Gltf2: version 2 with metallic-roughness materials, one primitive per welded group.
enum class GlbFormat { Gltf1, Gltf2 };
