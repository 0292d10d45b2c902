// What the fuzz targets share: a folder of their own for the files an input becomes, and a check
// that aborts (so that libFuzzer keeps the input) when a property does not hold.
#pragma once

#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace FuzzSupport {

// A fresh folder per process; the debug texts of the readers are dropped.
inline const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern = Platform::SystemTempFolder() + "kv-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        Platform::SetDebugOutputSink([](std::string_view) {});
        return pattern;
    }();
    return folder;
}

inline std::string WriteInput(const std::string& name, std::string_view bytes) {
    const std::string path = Folder() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()))
        std::abort();
    std::fclose(file);
    return path;
}

inline void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace FuzzSupport
