// The install layout, found from this program's own file.
#include "app/InstallLayout.h"

#include <climits>
#include <unistd.h>

namespace ModelManagerApp {
namespace {

// Both paths are built as text from the target of the /proc/self/exe link, and neither is checked
// for existence. When the link can't be read, an empty string passes through both public
// functions.
std::string ProgramFolder() {
    char path[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return {};
    std::string file(path, static_cast<std::size_t>(n));
    return file.substr(0, file.rfind('/'));
}

} // namespace

std::string DefaultModulePath() {
    std::string folder = ProgramFolder();
    return folder.empty() ? std::string() : folder + "/../lib/libKVTessaAppModelManagerClient.so";
}

std::string InstalledDataFolder() {
    const std::string module = DefaultModulePath();
    // For a program in /opt/m/bin the cut at the last /lib/ leaves /opt/m/bin/.., which gives
    // /opt/m/bin/../Data.
    std::size_t lib = module.rfind("/lib/");
    return lib == std::string::npos ? std::string() : module.substr(0, lib) + "/Data";
}

} // namespace ModelManagerApp
