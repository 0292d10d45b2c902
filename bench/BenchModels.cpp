// Writes the benchmark models on first use and keeps them for later runs.
#include "bench/BenchModels.h"

#include "platform/FileSystem.h"
#include "tests/support/ModFileWriter.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace BenchModels {
namespace {

// Returns the path of a model in the cache folder, calling make only when no regular file is there
// yet. An existing file is reused by name alone, so after changing a generator or its options,
// delete the old file or choose another name. A failed save ends the process with status 1, so
// callers need no error check.
std::string Ensure(const std::string& name, const std::function<std::string()>& make) {
    std::string path = Folder() + "/" + name;
    if (!Platform::IsRegularFile(path)) {
        Platform::CreateFolder(Folder());
        std::fprintf(stderr, "writing benchmark model %s\n", path.c_str());
        if (!ModFixture::SaveFile(path, make())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }
    return path;
}

ModFixture::GridOptions Grid(std::uint32_t triangles, bool soup) {
    ModFixture::GridOptions options;
    options.triangles = triangles;
    options.materials = 8;
    options.soup = soup;
    return options;
}

} // namespace

// An empty KV_BENCH_DIR counts as unset. The variable is read on each call, so setting it before
// the first model is requested is enough.
std::string Folder() {
    const char* env = std::getenv("KV_BENCH_DIR");
    return env && *env ? env : "/tmp/kv-bench";
}

std::string GridFormatB() {
    return Ensure("grid_b102_2M.mod",
                  [] { return ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(Grid(2000000, false))); });
}

std::string GridFormatA103() {
    return Ensure("grid_a103_2M.mod", [] {
        return ModFixture::WriteFormatA(ModFixture::MakeGridFormatA103(Grid(2000000, false)));
    });
}

std::string HalfGridFormatA103() {
    return Ensure("grid_a103_1M.mod", [] {
        return ModFixture::WriteFormatA(ModFixture::MakeGridFormatA103(Grid(1000000, false)));
    });
}

std::string SoupMod() {
    return Ensure("soup_b102_1M.mod",
                  [] { return ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(Grid(1000000, true))); });
}

std::string SoupObj() {
    return Ensure("soup_1M.obj", [] {
        // The same triangles as the soup model: positions, normals and texture coordinates per corner.
        ModFixture::FormatBFile file = ModFixture::MakeGridFormatB(Grid(1000000, true));
        std::string obj;
        obj.reserve(200u << 20);
        // snprintf's return value is the length appended below, so a longer format must still fit
        // this buffer.
        char line[160];
        // OBJ indices start at 1 and run on through the whole file, while each group's triangles
        // count from 0. If the first group has 300 vertices, its corner 0 becomes 1 and the second
        // group's corner 0 becomes 301.
        std::size_t base = 1;
        for (const auto& group : file.root.groups) {
            for (const auto& v : group.vertices) {
                obj.append(line, std::snprintf(line, sizeof line,
                                               "v %.6g %.6g %.6g\nvn %.6g %.6g %.6g\nvt %.6g %.6g\n", v.x,
                                               v.y, v.z, v.nx, v.ny, v.nz, v.frontU, v.frontV));
            }
            for (const auto& t : group.triangles) {
                // Each vertex wrote one v, one vn and one vt, so a single index serves all three.
                std::size_t a = base + t.front[0], b = base + t.front[1], c = base + t.front[2];
                obj.append(line, std::snprintf(line, sizeof line, "f %zu/%zu/%zu %zu/%zu/%zu %zu/%zu/%zu\n",
                                               a, a, a, b, b, b, c, c, c));
            }
            base += group.vertices.size();
        }
        return obj;
    });
}

} // namespace BenchModels
