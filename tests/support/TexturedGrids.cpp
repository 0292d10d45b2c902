// Grids of both formats with the same texture coordinates as read.
#include "tests/support/TexturedGrids.h"

namespace TexturedGrids {
namespace {

// Works in place and flips signs, so it must run once per tree: a v of 0.25 becomes -0.25, and a
// second pass would restore 0.25.
void TurnStoredV(ModFixture::BNode& node) {
    for (ModFixture::BFaceGroup& group : node.groups)
        for (ModFixture::BVertex& vertex : group.vertices) {
            vertex.frontV = -vertex.frontV;
            vertex.backV = -vertex.backV;
        }
    // Placed nodes sit in a list apart from the children; both need the walk, or their vertices
    // keep the unturned v.
    for (ModFixture::BNode& placed : node.placed)
        TurnStoredV(placed);
    for (ModFixture::BNode& child : node.children)
        TurnStoredV(child);
}

} // namespace

ModFixture::FormatBFile GridFormatB(const ModFixture::GridOptions& options) {
    ModFixture::FormatBFile file = ModFixture::MakeGridFormatB(options);
    TurnStoredV(file.root);
    return file;
}

ModFixture::FormatAFile GridFormatA103(const ModFixture::GridOptions& options) {
    return ModFixture::MakeGridFormatA103(options);
}

} // namespace TexturedGrids
