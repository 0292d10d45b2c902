// The renderer's glb reader on any bytes (no GL context: reading is plain memory work): it reads or
// fails with a reason, what it reads keeps its promise (parts back to back, whole triangles, indices
// below the vertex count, pictures that exist, levels inside the indices), and it never refuses a file
// that the scene's reader, which shares its document and counts more per copy, reads.
#include "fuzz/FuzzSupport.h"
#include "sandbox/render/DrawModel.h"
#include "sandbox/scene/GlbModel.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = FuzzSupport::Bytes(data, size);
    Sandbox::DrawModel model;
    std::string error;
    const bool drawn = Sandbox::ReadDrawModel(bytes, model, &error);
    Sandbox::GlbModel picked;
    std::string pickError;
    const bool read = Sandbox::ReadGlb(bytes, picked, &pickError);
    if (!drawn) {
        FuzzSupport::Require(!error.empty(), "a failed read says why");
        FuzzSupport::Require(model.vertices.empty() && model.indices.empty() && model.parts.empty(),
                             "a failed read leaves nothing behind");
        FuzzSupport::Require(!read, "the scene's reader refuses what the renderer refuses");
        return 0;
    }
    std::size_t next = 0;
    for (const Sandbox::DrawPart& part : model.parts) {
        FuzzSupport::Require(part.firstIndex == next && part.indexCount % 3 == 0 && part.indexCount > 0,
                             "parts cover whole triangles back to back");
        FuzzSupport::Require(part.image >= -1 && part.image < static_cast<int>(model.images.size()),
                             "a part's picture exists");
        next += part.indexCount;
    }
    for (const Sandbox::DrawLevel& level : model.levels) {
        FuzzSupport::Require(level.ranges.size() == model.parts.size(), "a level has a range per part");
        for (const Sandbox::DrawRange& range : level.ranges)
            FuzzSupport::Require(range.indexCount % 3 == 0 && range.firstIndex >= next &&
                                     range.firstIndex + range.indexCount <= model.indices.size(),
                                 "a level's ranges lie behind the parts, inside the indices");
    }
    for (std::uint32_t index : model.indices)
        FuzzSupport::Require(index < model.vertices.size(), "indices below the vertex count");
    for (const Sandbox::DrawVertex& vertex : model.vertices)
        for (float coordinate : vertex.position)
            FuzzSupport::Require(std::isfinite(coordinate), "positions are finite");
    return 0;
}
