// Loading a module and calling its entry points.
#include "sandbox/host/LoadedModule.h"

#include <dlfcn.h>

namespace Sandbox {
namespace {

// The Itanium-ABI name of bool KVTessaModelManager::ShowManager(Platform::CWnd*, void*, std::string&),
// the library entry every model-library module exports.
constexpr const char* kShowManagerSymbol =
    "_ZN19KVTessaModelManager11ShowManagerEPN8Platform4CWndEPvRNSt7__cxx1112basic_stringIcSt11char_"
    "traitsIcESaIcEEE";

} // namespace

CLoadedModule::~CLoadedModule() {
    Unload();
}

bool CLoadedModule::Load(const std::string& modulePath, std::string* error) {
    if (library) {
        if (error)
            *error = "a module is loaded already (" + path + ")";
        return false;
    }
    // Every host operation the module needs is defined by the sandbox library loaded with us; a
    // missing one is an error now, not a crash in the middle of a scenario.
    library = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        if (error)
            *error = "cannot load the module " + modulePath + ": " + (reason ? reason : "unknown reason");
        return false;
    }
    entryPoint =
        reinterpret_cast<KVTessa::APP::EntryPointFunction>(dlsym(library, KVTessa::APP::kEntryPointName));
    if (!entryPoint) {
        if (error)
            *error = modulePath + " has no entry point " + KVTessa::APP::kEntryPointName;
        dlclose(library);
        library = nullptr;
        return false;
    }
    showManager = reinterpret_cast<ShowManagerFunction>(dlsym(library, kShowManagerSymbol));
    path = modulePath;
    return true;
}

void CLoadedModule::Unload() {
    if (!library)
        return;
    dlclose(library);
    library = nullptr;
    entryPoint = nullptr;
    showManager = nullptr;
    started = false;
}

bool CLoadedModule::Call(KVTessa::APP::EntryCode code, void* data) {
    if (!entryPoint)
        return false;
    KVTessa::APP::EntryCall call{code, data};
    return entryPoint(&call);
}

bool CLoadedModule::Acknowledge() {
    return Call(KVTessa::APP::Acknowledge, nullptr);
}

bool CLoadedModule::Start(KVTessa::APP::HostServiceTable& table) {
    if (!Call(KVTessa::APP::Start, &table))
        return false;
    started = true;
    return true;
}

bool CLoadedModule::Stop() {
    if (!Call(KVTessa::APP::Stop, nullptr))
        return false;
    started = false;
    return true;
}

bool CLoadedModule::QueryVersion(int& version) {
    std::int32_t answer = 0;
    if (!Call(KVTessa::APP::QueryVersion, &answer))
        return false;
    version = answer;
    return true;
}

bool CLoadedModule::ShowManager(Platform::CWnd* parent, void* callbacks, std::string& text) {
    return showManager && showManager(parent, callbacks, text);
}

} // namespace Sandbox
