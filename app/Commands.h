// The command registry of modelmanager: each command file registers itself with a static object.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace ModelManagerApp {

struct Command {
    std::string name;
    std::string description;
    // Adds the command's options to its sub-app and returns the function that runs it (exit code).
    std::function<std::function<int()>(CLI::App& sub)> setup;
};

std::vector<Command>& RegisteredCommands();

struct CommandRegistration {
    explicit CommandRegistration(Command command) { RegisteredCommands().push_back(std::move(command)); }
};

} // namespace ModelManagerApp
