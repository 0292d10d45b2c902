// The install layout, found from this program's own file.
#include "app/InstallLayout.h"

#include <filesystem>
#include <system_error>

namespace ModelManagerApp {
namespace {

namespace fs = std::filesystem;

// The data folder's place below an installation prefix (KV_INSTALL_DATA_DIR of the build).
constexpr const char* kInstalledData = KV_INSTALL_DATA_DIR;

// The folder above the one holding this program (a symbolic link to the program resolved): the
// build tree or the installation prefix. Empty when the program's own file cannot be read.
fs::path LayoutRoot() {
    const std::string folder = ProgramFolder();
    return folder.empty() ? fs::path() : fs::path(folder).parent_path();
}

} // namespace

std::string ProgramFolder() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error || !program.is_absolute() ? std::string() : program.parent_path().string();
}

std::string DefaultModulePath() {
    const fs::path root = LayoutRoot();
    return root.empty() ? std::string() : (root / "lib" / "libKVTessaAppModelManagerClient.so").string();
}

std::string InstalledDataFolder() {
    const fs::path root = LayoutRoot();
    if (root.empty())
        return {};
    std::error_code error;
    const fs::path installed = root / kInstalledData;
    return (fs::is_directory(installed, error) ? installed : root / "Data").string();
}

} // namespace ModelManagerApp
