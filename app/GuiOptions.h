// The options of "modelmanager gui", shared by the command (which shows them in its help and hands
// them on) and the desktop program that runs them. The desktop program is a program of its own so
// that the window system's libraries are loaded only by the command that needs them: every other
// command keeps its start-up time and address space (a 2,000,000-triangle picture within 512 MB).
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace ModelManagerApp {

struct GuiArguments {
    std::string workspace;
    std::string play;
    bool stay = false;
    std::string module;
};

inline void AddGuiOptions(CLI::App& sub, GuiArguments& arguments) {
    sub.add_option("--workspace", arguments.workspace,
                   "the sandbox workspace; without it a new one with the sample models in the library "
                   "(with --play: a temporary one, removed afterwards)");
    sub.add_option("--play", arguments.play,
                   "a scenario script played inside the program, its input delivered as window events");
    sub.add_flag("--stay", arguments.stay, "after the script the program stays open for a person");
    sub.add_option("--module", arguments.module, "the module the scripts load");
}

// The arguments again as a command line of the desktop program (without the program's name).
inline std::vector<std::string> GuiCommandLine(const GuiArguments& arguments) {
    std::vector<std::string> line;
    auto option = [&](const char* name, const std::string& value) {
        if (!value.empty()) {
            line.emplace_back(name);
            line.push_back(value);
        }
    };
    option("--workspace", arguments.workspace);
    option("--play", arguments.play);
    option("--module", arguments.module);
    if (arguments.stay)
        line.emplace_back("--stay");
    return line;
}

// The desktop program's file name, beside modelmanager in bin/.
constexpr const char* kGuiProgramName = "modelmanager-gui";

} // namespace ModelManagerApp
