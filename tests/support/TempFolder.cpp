// Per-test temporary folders.
#include "tests/support/TempFolder.h"

#include "platform/FileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace TestSupport {

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = Platform::SystemTempFolder() + prefix + "-XXXXXX";
    // mkdtemp overwrites the six X's in place, so pattern holds the created folder's real name
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument, so the destructor
    // doesn't throw.
    std::filesystem::remove_all(path, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& bytes) const {
    std::string full = *this / name;
    // An ofstream can't create folders: for "a/b.txt", the folder "a" has to exist first.
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
}

} // namespace TestSupport
