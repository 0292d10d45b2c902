// Grids of both .mod formats that hold the same texture coordinates once read: format A 103 stores v as
// the scene has it, format B stores it the other way up (its reader takes the stored v negated), so a
// format B grid written from the same coordinates stores -v.
#pragma once

#include "tests/support/ModFileWriter.h"

namespace TexturedGrids {

// MakeGridFormatB with every stored v turned, so that it reads as MakeGridFormatA103(options) does.
ModFixture::FormatBFile GridFormatB(const ModFixture::GridOptions& options);
// MakeGridFormatA103 as it is.
ModFixture::FormatAFile GridFormatA103(const ModFixture::GridOptions& options);

} // namespace TexturedGrids
