// modelmanager scenario: runs a scenario script against the module in a sandbox host and prints
// what the user sees; the exit code tells whether every expectation held.
#include "app/Commands.h"
#include "app/InstallLayout.h"

#include "scenario/ScenarioRunner.h"

#include <cstdio>
#include <memory>

namespace ModelManagerApp {
namespace {

// Runs one scenario script through Sandbox::CScenarioRunner and returns the runner's result as the
// exit code. The parsed options fill a shared argument block, which the returned action copies
// into the runner's options together with the installed data folder. Any result other than
// kScenarioPassed also puts the runner's failure text on stderr.
struct ScenarioArguments {
    std::string script;
    std::string workspace;
    // Set when the block is created, before parsing, so --module replaces it. It is empty when the
    // program's own file cannot be found.
    std::string module = DefaultModulePath();
};

CommandRegistration scenarioCommand{
    Command{"scenario", "Run a scenario script against the model-library module in the sandbox host",
            [](CLI::App& sub) -> std::function<int()> {
                auto arguments = std::make_shared<ScenarioArguments>();
                sub.add_option("FILE", arguments->script, "the scenario script")->required();
                sub.add_option("--workspace", arguments->workspace,
                               "the sandbox workspace (made with defaults on first use); without it a fresh "
                               "temporary one is used and removed afterwards");
                sub.add_option("--module", arguments->module,
                               "the module \"module load\" loads when the script names none");
                return [arguments] {
                    Sandbox::ScenarioOptions options;
                    options.modulePath = arguments->module;
                    options.workspaceFolder = arguments->workspace;
                    options.seedDataFolder = InstalledDataFolder();
                    Sandbox::CScenarioRunner runner(options);
                    int result = runner.RunFile(arguments->script);
                    // stdout may be buffered; flushing it first keeps the failure line after the
                    // scenario's output when both streams go to the same place.
                    std::fflush(stdout);
                    if (result != Sandbox::kScenarioPassed)
                        std::fprintf(stderr, "modelmanager scenario: %s\n", runner.Failure().c_str());
                    return result;
                };
            }}};

} // namespace
} // namespace ModelManagerApp
