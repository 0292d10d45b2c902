// Loading the module and driving its entry point with the sandbox host's services.
#include "app/ModuleHost.h"

#include <climits>
#include <dlfcn.h>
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
    if (started)
        Stop();
    // The interfaces and tables the module handed to the library window, and its listener blocks,
    // live in the module's code: the host lets go of them while that code is still loaded.
    host->ReleaseModuleObjects();
    if (library)
        dlclose(library);
}

std::string ModuleHost::DefaultModulePath() {
    std::string folder = ProgramFolder();
    return folder.empty() ? std::string() : folder + "/../lib/libKVTessaAppModelManagerClient.so";
}

bool ModuleHost::Load(const std::string& path, std::string* error) {
    if (library) {
        if (error)
            *error = "a module is loaded already";
        return false;
    }
    // Every host operation the module calls is defined by the sandbox host: resolving them all now
    // turns a missing one into a load error instead of a crash in the middle of a command.
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (error)
            *error = "cannot load the module " + path + ": " + dlerror();
        return false;
    }
    entryPoint =
        reinterpret_cast<KVTessa::APP::EntryPointFunction>(dlsym(library, KVTessa::APP::kEntryPointName));
    if (!entryPoint) {
        if (error)
            *error = path + " has no entry point " + KVTessa::APP::kEntryPointName;
        dlclose(library);
        library = nullptr;
        return false;
    }
    return true;
}

bool ModuleHost::Call(KVTessa::APP::EntryCode code, void* data) {
    if (!entryPoint)
        return false;
    KVTessa::APP::EntryCall call{code, data};
    return entryPoint(&call);
}

bool ModuleHost::Acknowledge() {
    return Call(KVTessa::APP::Acknowledge, nullptr);
}

bool ModuleHost::Start() {
    table = host->ServiceTable();
    started = Call(KVTessa::APP::Start, &table) || started;
    return started;
}

bool ModuleHost::Stop() {
    bool ok = Call(KVTessa::APP::Stop, nullptr);
    if (ok)
        started = false;
    return ok;
}

bool ModuleHost::QueryVersion(int& version) {
    std::int32_t answer = 0;
    if (!Call(KVTessa::APP::QueryVersion, &answer))
        return false;
    version = answer;
    return true;
}

} // namespace ModelManagerApp
