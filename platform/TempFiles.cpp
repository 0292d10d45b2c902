// Temporary names and automatic deletion.
#include "platform/TempFiles.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace KVTessaModelManager {
namespace {

// Reserves temporary names by creating the files, and deletes listed files with their owner. All
// threads share this counter, and its atomic increment gives each attempt its own number until it
// wraps.
std::atomic<unsigned> tempCounter{0};

} // namespace

std::string GetTempFolder() {
    return Platform::SystemTempFolder();
}

std::string MakeTempFileName(const std::string& extension) {
    std::string folder = GetTempFolder() + "lumotmp/";
    if (!Platform::IsFolder(folder) && !Platform::CreateFolder(folder))
        return {};
    auto seconds = static_cast<std::uint32_t>(Platform::CurrentTimeSeconds());
    // A clash can only come from another process; a bounded number of retries keeps a full or
    // unwritable folder from spinning forever.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        unsigned counter = ++tempCounter;
        std::string name = folder + Platform::FormatText("%X%X", seconds, counter) + ".tmp" +
                           (extension.empty() ? "" : "." + extension);
        // O_EXCL makes the check and the creation one step: an existing file fails with EEXIST,
        // the only error worth another number.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

std::string MakeTempTemplateName(const std::string& prefix, const std::string& suffix) {
    std::string folder = GetTempFolder();
    std::string pattern = folder + prefix + "XXXXXX.tmp" + suffix;
    // mkstemps replaces the X's in place and must know how much text follows them: ".tmp" is 4, so
    // a suffix of ".glb" makes 8.
    int fd = ::mkstemps(pattern.data(), static_cast<int>(4 + suffix.size()));
    if (fd >= 0) {
        ::close(fd);
        return pattern;
    }
    // This fallback is a fixed name, and no file is created for it here.
    return folder + prefix + "Template.data" + suffix;
}

CFilesAutoDelete::~CFilesAutoDelete() {
    DeleteAll();
}

void CFilesAutoDelete::DeleteAll() {
    for (const std::string& file : files)
        Platform::RemoveFile(file);
    // Emptying the list keeps the destructor from deleting the same paths again after an explicit
    // call.
    files.clear();
}

} // namespace KVTessaModelManager
