// libFuzzer target for the model file reader: every input is written to a file in a folder of its
// own (the texture search looks at the model's folder) and read with a fresh registry.
#include "modfile/ModelFileManager.h"
#include "modfile/ModelFileReader.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& InputPath() {
    static const std::string path = [] {
        std::string pattern = Platform::SystemTempFolder() + "kv-modfile-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        Platform::SetDebugOutputSink([](std::string_view) {});
        return pattern + "/input.mod";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = InputPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);

    CModelFileManager::Shared().Reset();
    SceneNode root;
    std::string error;
    const bool ok = ModelFileRead::CModelFileReader_Main().ReadModelFile(path, root, &error);
    // A failed read always says why.
    if (!ok && error.empty())
        std::abort();
    return 0;
}
