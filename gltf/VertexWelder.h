// Duplicate-vertex welding of a mesh group: index check, merge within tolerances, renumbering.
#pragma once

#include "gltf/MeshGroup.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One generic vertex attribute besides the position: `data` holds count components per vertex of
// the given glTF component type (5120/5121 one byte, 5122/5123 two, 5125/5126 four).
struct WeldAttribute {
    std::vector<std::uint8_t> data;
    int componentType = 5126;
    int componentCount = 0;
};

// Position, normal and texture-coordinate tolerances, in this order.
extern const float weldTolerances[3];

// Set once the user asked not to be told of welding errors again; lives for the process.
extern bool suppressWeldPrompt;

// The core operation. Attribute a is compared with tolerances[a + 1], so at most two attributes.
// True: `indices` renumbered (welded vertices numbered in the order the index list first reaches
// them), `vertexCount`, `positions` and every attribute's data replaced by the welded vertices.
// False: nothing changed; `error` holds the reason, empty when merely nothing merged.
// Cost: one pass over the indices. A vertex is looked up in the subdivision only near its position
// (a sorted leaf list, or the cells of a list that can no longer split); a vertex met again, or an
// exact copy of one, reuses the earlier answer unless that answer could have changed.
// `threads` only decides how fast: the result is the same for every count.
bool WeldVertices(std::vector<std::int32_t>& indices, std::size_t& vertexCount, std::vector<float>& positions,
                  std::vector<WeldAttribute>& attributes, const float tolerances[3], std::string& error,
                  int threads = 1);

// Welds a group (normals and texture coordinates as attributes). When the check fails or nothing
// merges, the group comes back unchanged; a failed check is reported once per error to the user
// unless suppressWeldPrompt is set. `error` (optional) receives the check's error text.
MeshGroup WeldGroup(MeshGroup group, std::string* error = nullptr, int threads = 1);
// WeldGroup in two steps, so that groups can be welded on other threads and the user told of their
// errors in order on this one: the welding (`error` as above) and the message.
MeshGroup WeldGroupQuietly(MeshGroup group, std::string& error, int threads = 1);
void ReportWeldError(const std::string& error);

// Test hook: welds the vertices 0 … n-1 of `positions` in that order (no attributes, the default
// tolerances) and returns how many children the subdivision's root has then (0: still one list).
int WeldRootChildCount(const std::vector<float>& positions);
