// The desktop program: the sandbox host and the module in real windows, for a person or for a
// scenario script played through the window system's events.
#pragma once

#include <functional>
#include <string>

namespace Desktop {

struct GuiOptions {
    std::string modulePath;
    std::string dataFolder; // the build's or installation's Data folder
    // Empty: a new folder for a person, a temporary one (removed afterwards) for a played script.
    std::string workspace;
    // Empty: the person's program (Data/gui/start.scn, then the person).
    std::string playScript;
    // After a played script the program stays open for a person.
    bool stay = false;
    // Copies the sample models into a folder; false with the reason.
    std::function<bool(const std::string& folder, std::string& why)> copySamples;
    // A new empty workspace folder; empty when none can be made.
    std::function<std::string()> newWorkspace;
};

// False with the reason when no display can be reached (the variables or the server's socket).
bool CanReachDisplay(std::string& why);
// Before the QApplication: Qt draws through EGL, as the offscreen pictures are drawn, so one thread
// may switch between their contexts; Qt and the pictures' text share fontconfig.
void PrepareWindowSystem();

// The exit code: a played script's as "modelmanager scenario" gives it; 2 without a display or a
// workspace.
int RunGui(int argc, char** argv, const GuiOptions& options);

} // namespace Desktop
