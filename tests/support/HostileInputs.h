// Inputs a hostile user would hand the readers: small files that cost gigabytes or a whole stack
// when read naively. Shared by the readers' tests and the command-line memory check.
#pragma once

#include <cstdint>
#include <string>

namespace HostileInputs {

// A glb file around a JSON text, without padding, body behind it.
std::string LayGlb(const std::string& json, const std::string& body = {});
// A glb whose JSON holds an array nested `levels` deep.
std::string DeepJsonGlb(int levels);
// A JSON object whose member "x" nests arrays `levels` deep.
std::string DeepJson(int levels);
// One mesh of `vertices` positions (a triangle list) drawn by `uses` nodes of the scene; with
// `placed`, each node has a name and a matrix that moves it to a place of its own (a city's blocks).
std::string SharedMeshGlb(int uses, int vertices, bool placed = false);

// Legacy format A (version 101): one node whose child list holds `count` skipped entries.
std::string LegacySkippedChildren(std::int32_t count);
// Legacy format A: `count` skipped top-level slots.
std::string LegacySkippedTopSlots(std::int32_t count);
// Version 103: one node with `count` empty children that are not skipped.
std::string EmptyChildren103(std::int32_t count);

} // namespace HostileInputs
