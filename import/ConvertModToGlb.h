// Conversion of a .mod model file into a binary glTF file (version 1, or version 2 on request).
#pragma once

#include "gltf/GlbFormat.h"

#include <atomic>
#include <cstdint>
#include <string>

enum ConversionStage : int { StageReading = 0, StageConverting = 1, StageWriting = 2, StageDone = 3 };

// Shared with a watcher thread (a progress bar): the stage and the fraction done of the whole work.
struct ConversionProgress {
    std::atomic<int> stage{StageReading};
    std::atomic<double> fraction{0.0};
};

const char* ConversionStageName(int stage);

// What a conversion did, for reports.
struct ConversionStatistics {
    std::uint64_t trianglesIn = 0;  // in the model's scene
    std::uint64_t trianglesOut = 0; // in the glb
    std::uint64_t verticesBeforeWeld = 0;
    std::uint64_t verticesAfterWeld = 0;
};

// Reads `modPath`, walks its scene and writes `glbPath` in `format`. False, with a reason in `error`,
// when the model cannot be read, its root cannot be converted or the glb cannot be written; no glb
// file is left behind then (an existing one is kept as it was).
bool ConvertModToGlb(const std::string& modPath, const std::string& glbPath, std::string* error = nullptr,
                     ConversionProgress* progress = nullptr, ConversionStatistics* statistics = nullptr,
                     GlbFormat format = GlbFormat::Gltf1);
