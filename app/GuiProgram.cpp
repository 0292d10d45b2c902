// modelmanager-gui: the desktop program that "modelmanager gui" starts (the same options).
#include "app/GuiOptions.h"
#include "app/InstallLayout.h"
#include "app/SampleFiles.h"

#include "desktop/GuiApp.h"

// Turns the command line into Desktop::GuiOptions and hands control to Desktop::RunGui, whose
// result is the exit code. A help request exits with the parser's own code, any other parse error
// with 2. Two callbacks let the desktop code copy the samples and make a workspace when it needs
// them.
int main(int argc, char** argv) {
    using namespace ModelManagerApp;
    CLI::App app{"modelmanager gui: the model library and the 3D view in windows a person uses"};
    GuiArguments arguments;
    AddGuiOptions(app, arguments);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    Desktop::GuiOptions options;
    options.modulePath = arguments.module.empty() ? DefaultModulePath() : arguments.module;
    options.dataFolder = InstalledDataFolder();
    options.workspace = arguments.workspace;
    options.playScript = arguments.play;
    options.stay = arguments.stay;
    const std::string data = options.dataFolder;
    options.copySamples = [data](const std::string& folder, std::string& why) {
        return CopySampleModels(data, folder, why);
    };
    options.newWorkspace = [] { return NewWorkspaceFolder("kv-gui-"); };
    // RunGui gets only a program name here, because the options are already parsed above.
    static char name[] = "modelmanager";
    static char* qtArguments[] = {name, nullptr};
    return Desktop::RunGui(1, qtArguments, options);
}
