// The generated models the benchmarks share, written once into a cache folder.
#pragma once

#include <string>

namespace BenchModels {

// Folder of the benchmark models ($KV_BENCH_DIR, else /tmp/kv-bench).
std::string Folder();
// 2,000,000-triangle grids in format B and format A version 103; a 1,000,000-triangle soup (every
// triangle with its own three vertices) as .mod and as the same triangles in an OBJ file.
std::string GridFormatB();
std::string GridFormatA103();
// The same grid in format A version 103 with half the triangles (1,000,000).
std::string HalfGridFormatA103();
std::string SoupMod();
std::string SoupObj();

} // namespace BenchModels
