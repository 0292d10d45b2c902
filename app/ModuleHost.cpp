// Loading the module and driving its entry point with the sandbox host's services.
#include "app/ModuleHost.h"

#include <climits>
#include <unistd.h>

namespace ModelManagerApp {
namespace {

std::string ProgramFolder() {
    char path[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return {};
    std::string file(path, static_cast<std::size_t>(n));
    return file.substr(0, file.rfind('/'));
}

} // namespace

ModuleHost::ModuleHost(Sandbox::CSandboxHost* given) : host(given) {
    if (!host) {
        ownHost = std::make_unique<Sandbox::CSandboxHost>();
        host = ownHost.get();
    }
    table = host->ServiceTable();
}

ModuleHost::~ModuleHost() {
    if (module.IsStarted())
        module.Stop();
    // The interfaces and tables the module handed to the library window, and its listener blocks,
    // live in the module's code: the host lets go of them while that code is still loaded.
    host->ReleaseModuleObjects();
    module.Unload();
}

std::string ModuleHost::DefaultModulePath() {
    std::string folder = ProgramFolder();
    return folder.empty() ? std::string() : folder + "/../lib/libKVTessaAppModelManagerClient.so";
}

bool ModuleHost::Load(const std::string& path, std::string* error) {
    return module.Load(path, error);
}

bool ModuleHost::Acknowledge() {
    return module.Acknowledge();
}

bool ModuleHost::Start() {
    table = host->ServiceTable();
    return module.Start(table) || module.IsStarted();
}

bool ModuleHost::Stop() {
    return module.Stop();
}

bool ModuleHost::QueryVersion(int& version) {
    return module.QueryVersion(version);
}

} // namespace ModelManagerApp
