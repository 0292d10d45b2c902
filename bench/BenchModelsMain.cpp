// bench_models [FOLDER]: writes the benchmark models into the cache folder when they are missing.
#include "bench/BenchModels.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc > 1)
        ::setenv("KV_BENCH_DIR", argv[1], 1);
    for (const std::string& path :
         {BenchModels::GridFormatB(), BenchModels::GridFormatA103(), BenchModels::HalfGridFormatA103(),
          BenchModels::SoupMod(), BenchModels::SoupObj()})
        std::printf("%s\n", path.c_str());
    return 0;
}
