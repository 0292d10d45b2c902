// modelmanager: the command-line host of the model-library module.
#include "app/Commands.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <new>

namespace ModelManagerApp {

std::vector<Command>& RegisteredCommands() {
    static std::vector<Command> commands;
    return commands;
}

} // namespace ModelManagerApp

int main(int argc, char** argv) {
    using namespace ModelManagerApp;
    // A file-size limit then fails the write with a reason instead of killing the program mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    CLI::App app{"modelmanager: model library tools and host of the model-library module"};
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", std::string("modelmanager ") + KV_TOOL_VERSION);

    std::vector<Command> commands = RegisteredCommands();
    std::sort(commands.begin(), commands.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    // A first argument that is no option and names no command is a mistyped command, not an extra
    // argument of the program.
    if (argc > 1 && argv[1][0] != '-' &&
        std::none_of(commands.begin(), commands.end(),
                     [&](const Command& command) { return command.name == argv[1]; })) {
        std::string names;
        for (const Command& command : commands)
            names += (names.empty() ? "" : ", ") + command.name;
        std::fprintf(stderr, "modelmanager: unknown command %s; the commands are %s (modelmanager --help)\n",
                     argv[1], names.c_str());
        return 2;
    }
    std::map<CLI::App*, std::function<int()>> runners;
    for (const Command& command : commands) {
        CLI::App* sub = app.add_subcommand(command.name, command.description);
        runners[sub] = command.setup(*sub);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Every usage error exits 2, as the scenario command's unusable scripts do, whatever code
        // the argument library gives the kind of mistake.
        app.exit(e);
        return 2;
    }
    for (auto& [sub, run] : runners)
        if (sub->parsed()) {
            // Every reader bounds what it allocates by the input, but the machine may still have less
            // than a legitimate input needs: one line then, not an abort.
            try {
                return run();
            } catch (const std::bad_alloc&) {
                std::fprintf(stderr,
                             "modelmanager %s: out of memory (the address-space limit, ulimit -v, "
                             "or the machine's memory is too small for this input)\n",
                             sub->get_name().c_str());
                return 1;
            }
        }
    std::fputs(app.help().c_str(), stdout);
    return 0;
}
