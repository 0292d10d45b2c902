// modelmanager as the module's host: loads the module from the install layout with every host
// operation resolved at load time, hands it the sandbox host's service table (all eleven slots)
// and calls its entry point.
#pragma once

#include "plugin/host/HostServiceTable.h"
#include "plugin/host/PluginEntry.h"
#include "sandbox/host/HostSandbox.h"
#include "sandbox/host/LoadedModule.h"

#include <memory>
#include <string>

namespace ModelManagerApp {

class ModuleHost {
public:
    // The services are those of `host`. Without one the module host makes a host of its own that
    // opens no workspace: enough for the entry point's acknowledge and version query.
    explicit ModuleHost(Sandbox::CSandboxHost* host = nullptr);
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;
    // Stops a started module, takes back what it handed to the host and unloads it.
    ~ModuleHost();

    // The module beside this program: <program folder>/../lib/libKVTessaAppModelManagerClient.so.
    static std::string DefaultModulePath();
    // Fails (and names the symbol) when the module calls a host operation the host lacks.
    bool Load(const std::string& path, std::string* error);
    bool IsLoaded() const { return module.IsLoaded(); }

    bool Acknowledge();
    bool Start();
    bool Stop();
    bool QueryVersion(int& version);

    KVTessa::APP::HostServiceTable& Table() { return table; }
    Sandbox::CSandboxHost& Host() { return *host; }
    Sandbox::CSandboxMessages& Messages() { return host->Messages(); }
    Sandbox::CSandboxViewWindow& ViewWindow() { return host->ViewWindow(); }

private:
    std::unique_ptr<Sandbox::CSandboxHost> ownHost;
    Sandbox::CSandboxHost* host = nullptr;
    KVTessa::APP::HostServiceTable table;
    Sandbox::CLoadedModule module;
};

} // namespace ModelManagerApp
