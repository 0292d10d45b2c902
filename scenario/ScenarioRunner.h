// The scenario runner: it opens a sandbox host on a workspace, loads the module when the script
// says so, carries out the script's statements as the host and the user would, checks its
// expectations against what the host and the user can observe, and logs what the user sees.
#pragma once

#include "sandbox/host/HostSandbox.h"
#include "sandbox/host/LoadedModule.h"
#include "scenario/ScenarioInput.h"
#include "scenario/ScenarioStatements.h"

#include "platform/Dialog.h"
#include "platform/EventLoop.h"
#include "platform/HeadlessUi.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Sandbox {

struct ScenarioOptions {
    // The module "module load" loads when the script names none.
    std::string modulePath;
    // Empty: a fresh temporary workspace, removed after the run.
    std::string workspaceFolder;
    // The build's or installation's Data folder the workspace's Data folder is seeded from.
    std::string seedDataFolder;
    // Receives the log line by line; empty: standard output.
    std::function<void(const std::string&)> log;
    // The clock of the run's UI loop: virtual for a headless run, real time inside a window system.
    Platform::ClockMode clock = Platform::ClockMode::Virtual;
    // How the script's input reaches the host and the windows; null: straight (CDirectInput).
    IScenarioInput* input = nullptr;
    // Called once the host is open, before the first statement (a desktop shows it then).
    std::function<void(CScenarioRunner&)> hostOpened;
    // Called after the last statement and the check of the answers, before the module is unloaded
    // and the host closes (a desktop may keep both for a person meanwhile).
    std::function<void(CScenarioRunner&)> beforeClose;
};

// Exit codes of a run.
enum ScenarioResult : int { kScenarioPassed = 0, kScenarioFailed = 1, kScenarioUnusable = 2 };

class CScenarioUi;
class CScenarioObserver;

class CScenarioRunner {
public:
    explicit CScenarioRunner(ScenarioOptions options);
    ~CScenarioRunner();
    CScenarioRunner(const CScenarioRunner&) = delete;
    CScenarioRunner& operator=(const CScenarioRunner&) = delete;

    // Reads, checks and runs a script. kScenarioUnusable when the script cannot be read or has a
    // statement that is not valid, or the host cannot be opened; kScenarioFailed when a statement
    // or an expectation failed, a message box or dialog appeared that the script did not answer, or
    // an answer was left unused.
    int RunFile(const std::string& path);
    int RunText(std::string_view text, const std::string& name, const std::string& scriptFolder);
    // "file:line: what was expected, what was seen" for a failed or unusable run.
    const std::string& Failure() const { return failure; }

    // What the statements use.
    CSandboxHost& Host() { return *host; }
    CLoadedModule& Module() { return module; }
    CScenarioUi& Ui() { return *ui; }
    IScenarioInput& Input() { return options.input ? *options.input : CDirectInput::Instance(); }
    // Replaces the input of the options (a desktop makes its own once the host's view shows).
    void SetInput(IScenarioInput* input) { options.input = input; }
    // The run has failed (the failure is in Failure()).
    bool HasFailed() const { return failed; }
    // Expands "${script}", "${workspace}", "${temp}" and "${data}" and makes relative paths relative
    // to the script's folder.
    std::string Path(const std::string& text) const;
    std::string Expand(const std::string& text) const;
    // Path() of a file the statement writes, with the folders it lacks made (as mkdir -p).
    bool OutputPath(const std::string& text, std::string& path, std::string& why) const;
    const std::string& DefaultModulePath() const { return options.modulePath; }
    double Tolerance() const { return tolerance; }
    void SetTolerance(double value) { tolerance = value; }
    void Log(const std::string& line);

    // The module, loaded and started with the host's service table.
    bool LoadModule(const std::string& path, std::string& why);
    void UnloadModule();
    // The host opens the library window through the module's library entry.
    bool OpenLibrary(std::string& why);

    // Finds a window or control the script names; false with the reason.
    bool FindWindow(const ScenarioWindowRef& ref, Platform::CWnd*& window, std::string& why);
    bool FindControl(const ScenarioWindowRef& windowRef, const ScenarioControlRef& ref,
                     Platform::CWnd*& control, std::string& why);
    // The dialog of the answer block that runs now (null outside one).
    Platform::CDialog* AnsweredDialog() const { return answeredDialog; }

    // Answers queued for message boxes, common dialogs and modal dialogs, with the statements that
    // gave them (reported when they are left unused).
    void AnswerMessageBox(const ScenarioLocation& where, int answer, const std::string& expectedText);
    void AnswerFileDialog(const ScenarioLocation& where, const std::string& path, bool folder);
    void AnswerDialog(const ScenarioLocation& where, const ScenarioWindowRef& dialog,
                      std::shared_ptr<const std::vector<ScenarioStep>> body);

    // The module's answer to the latest library command that ran (none before one).
    std::optional<bool> LastLibraryAnswer() const { return lastLibraryAnswer; }
    void NoteLibraryAnswer(bool answer) { lastLibraryAnswer = answer; }

    // The answer of the latest box query the script sent.
    int LastBoxQuery() const { return lastBoxQuery; }
    void SetLastBoxQuery(int answer) { lastBoxQuery = answer; }

    // Logs what the user sees that changed since the last look.
    void ObserveNow();
    // Runs one step and logs what changed; false with the failure recorded.
    bool RunStep(const ScenarioStep& step);
    // Runs an answer block inside its modal dialog.
    bool RunDialogBody(Platform::CDialog& dialog, const std::vector<ScenarioStep>& body);

    // The tip window the module shows next to the pointer, if one is shown.
    static Platform::CWnd* FindTipWindow();
    static const char* TipWindowClass() { return "KVRDFollowMouseTipWnd"; }

private:
    bool OpenHost(std::string& why);
    void CloseHost();
    int Run(const std::vector<ScenarioStep>& steps);
    bool CheckUnusedAnswers();
    void Fail(const ScenarioLocation& where, const std::string& why);

    ScenarioOptions options;
    std::unique_ptr<CScenarioUi> ui;
    std::unique_ptr<CSandboxHost> host;
    std::unique_ptr<CScenarioObserver> observer;
    CLoadedModule module;
    std::string scriptFolder;
    std::string workspaceFolder;
    std::string tempFolder;
    std::string rootFolder; // the run's own folder: its temporary files and, without one given, its workspace
    std::size_t reportedUiFailures = 0;
    double tolerance = 1e-6;
    int lastBoxQuery = -1;
    std::optional<bool> lastLibraryAnswer;
    Platform::CDialog* answeredDialog = nullptr;
    std::string failure;
    bool failed = false;
};

} // namespace Sandbox
