// modelmanager gui: the module in real windows with a live 3D view, for a person; or a scenario
// script played through the window system's events, with the same log and exit code as "scenario".
// The command hands its options to the desktop program beside it, which takes over the process.
#include "app/Commands.h"
#include "app/GuiOptions.h"
#include "app/InstallLayout.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace ModelManagerApp {
namespace {

CommandRegistration guiCommand{
    Command{"gui", "Open the model library and the 3D view in windows a person uses (needs a display)",
            [](CLI::App& sub) -> std::function<int()> {
                auto arguments = std::make_shared<GuiArguments>();
                AddGuiOptions(sub, *arguments);
                return [arguments] {
                    const std::string program = ProgramFolder() + "/" + kGuiProgramName;
                    std::vector<std::string> line = GuiCommandLine(*arguments);
                    line.insert(line.begin(), program);
                    std::vector<char*> argv;
                    for (std::string& word : line)
                        argv.push_back(word.data());
                    argv.push_back(nullptr);
                    ::execv(program.c_str(), argv.data());
                    std::fprintf(stderr, "modelmanager gui: cannot start %s: %s\n", program.c_str(),
                                 std::strerror(errno));
                    return 1;
                };
            }}};

} // namespace
} // namespace ModelManagerApp
