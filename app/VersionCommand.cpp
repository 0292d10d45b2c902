// modelmanager version: loads the module as the host does and prints its interface number.
#include "app/Commands.h"
#include "app/InstallLayout.h"

#include "sandbox/host/HostSandbox.h"
#include "sandbox/host/LoadedModule.h"

#include <cstdio>
#include <memory>

namespace ModelManagerApp {
namespace {

CommandRegistration versionCommand{Command{
    "version", "Print the interface number the model-library module reports to its host",
    [](CLI::App& sub) -> std::function<int()> {
        auto modulePath = std::make_shared<std::string>(DefaultModulePath());
        sub.add_option("--module", *modulePath, "the module's shared library");
        return [modulePath] {
            // A host that opens no workspace is enough for the acknowledge and the version query;
            // it is declared after the module so that it lets go of the module's objects first.
            Sandbox::CLoadedModule module;
            Sandbox::CSandboxHost host;
            std::string error;
            if (!module.Load(*modulePath, &error)) {
                std::fprintf(stderr, "modelmanager version: %s\n", error.c_str());
                return 1;
            }
            int version = 0;
            if (!module.Acknowledge() || !module.QueryVersion(version)) {
                std::fprintf(stderr, "modelmanager version: the module did not answer the version query\n");
                return 1;
            }
            std::printf("%d\n", version);
            return 0;
        };
    }}};

} // namespace
} // namespace ModelManagerApp
