// The model file fixtures that the reader tests share: one description per format and version,
// each exercising the main paths of its reader.
#pragma once

#include "modfile/SceneNode.h"
#include "tests/support/ModFileWriter.h"

#include <string>

namespace ModTest {

// Format A, versions 100 to 102: materials 7 (textured, "D:\maps\Brick.JPG"), 9 ("Double Sided"
// with sub-materials 91 and 92), 8 (sub-materials 81 and 82); nodes "Box_2", a skipped slot,
// "Pane_-1", "Multi_1", "Lost_0" (unknown material) and a skipped slot.
ModFixture::FormatAFile LegacyFixture(std::uint32_t version);
// Format A, version 103: materials 5 (texture "wood.png") and 6; nodes "Tree_3", a skipped slot,
// "Bare_0" (no texture coordinates).
ModFixture::FormatAFile Fixture103();
// Format B: outer node "模型" under a translation (10, 20, 30); node "Root" with face groups
// (front 5 / back 6, front 5 / back 5, both absent), a placed sub-model and three child entries
// (skipped, absent, present).
ModFixture::FormatBFile FixtureB(std::uint32_t version);

// Reads with a reset registry.
bool ReadModel(const std::string& path, SceneNode& root, std::string* error = nullptr);

} // namespace ModTest
