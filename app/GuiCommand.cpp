// modelmanager gui: the module in real windows with a live 3D view, for a person; or a scenario
// script played through the window system's events, with the same log and exit code as "scenario".
#include "app/Commands.h"
#include "app/InstallLayout.h"
#include "app/SampleFiles.h"

#include "desktop/GuiApp.h"

#include <memory>

namespace ModelManagerApp {
namespace {

struct GuiArguments {
    std::string workspace;
    std::string play;
    bool stay = false;
    std::string module = DefaultModulePath();
};

CommandRegistration guiCommand{Command{
    "gui", "Open the model library and the 3D view in windows a person uses (needs a display)",
    [](CLI::App& sub) -> std::function<int()> {
        auto arguments = std::make_shared<GuiArguments>();
        sub.add_option("--workspace", arguments->workspace,
                       "the sandbox workspace; without it a new one with the sample models in the library "
                       "(with --play: a temporary one, removed afterwards)");
        sub.add_option("--play", arguments->play,
                       "a scenario script played inside the program, its input delivered as window events");
        sub.add_flag("--stay", arguments->stay, "after the script the program stays open for a person");
        sub.add_option("--module", arguments->module, "the module the scripts load");
        return [arguments] {
            Desktop::GuiOptions options;
            options.modulePath = arguments->module;
            options.dataFolder = InstalledDataFolder();
            options.workspace = arguments->workspace;
            options.playScript = arguments->play;
            options.stay = arguments->stay;
            const std::string data = options.dataFolder;
            options.copySamples = [data](const std::string& folder, std::string& why) {
                return CopySampleModels(data, folder, why);
            };
            options.newWorkspace = [] { return NewWorkspaceFolder("kv-gui-"); };
            static char name[] = "modelmanager";
            static char* argv[] = {name, nullptr};
            return Desktop::RunGui(1, argv, options);
        };
    }}};

} // namespace
} // namespace ModelManagerApp
