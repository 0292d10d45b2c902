// A model-library module as its host holds it: loaded with dlopen and driven only through its two exported
// entry points, as the host drives it.
#pragma once

#include "plugin/host/HostServiceTable.h"
#include "plugin/host/PluginEntry.h"

#include "platform/Window.h"

#include <string>

namespace Sandbox {

class CLoadedModule {
public:
    CLoadedModule() = default;
    CLoadedModule(const CLoadedModule&) = delete;
    CLoadedModule& operator=(const CLoadedModule&) = delete;
    // Unloads the module (call Stop first when it was started).
    ~CLoadedModule();

    // Loads the shared library and finds its entry points; the library entry is optional.
    bool Load(const std::string& path, std::string* error);
    bool IsLoaded() const { return entryPoint != nullptr; }
    const std::string& Path() const { return path; }
    void Unload();

    bool Acknowledge();
    bool Start(KVTessa::APP::HostServiceTable& table);
    bool Stop();
    bool IsStarted() const { return started; }
    bool QueryVersion(int& version);
    // The module's exported KVTessaModelManager::ShowManager; false when it has none.
    bool HasShowManager() const { return showManager != nullptr; }
    // `callbacks` is the four-entry table the module receives as its data.
    bool ShowManager(Platform::CWnd* parent, void* callbacks, std::string& text);

private:
    using ShowManagerFunction = bool (*)(Platform::CWnd*, void*, std::string&);
    bool Call(KVTessa::APP::EntryCode code, void* data);

    std::string path;
    void* library = nullptr;
    KVTessa::APP::EntryPointFunction entryPoint = nullptr;
    ShowManagerFunction showManager = nullptr;
    bool started = false;
};

} // namespace Sandbox
