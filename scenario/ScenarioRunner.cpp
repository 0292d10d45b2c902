// Running a scenario: the host and its workspace, the module, the steps, the answers and the
// failure that ends a run.
#include "scenario/ScenarioRunner.h"

#include "sandbox/store/WorkspaceFiles.h"
#include "scenario/ScenarioLabels.h"
#include "scenario/ScenarioLog.h"

#include "platform/EventLoop.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/Input.h"
#include "platform/TextEscape.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace Sandbox {
namespace {

// Runs a scenario from its text to an exit code: it compiles the statements, opens a host on a
// fresh folder, performs the steps in turn and tears everything down again. RunFile leads to
// RunText, which calls OpenHost and then Run; Run calls RunStep for each statement and ends with
// CloseHost. A step's action calls back into the runner to load the module, find windows and
// controls or queue answers. Fail keeps the first failure, and the failed flag then stops further
// steps, including those of an answer block nested in a running step. Lookups return false with
// the reason in why, which RunStep turns into a failure.
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // A file directly under the root, such as "/a.txt", has its slash at 0; cutting there would
    // give an empty text, so "/" is returned. "/x/a.txt" gives "/x".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sets the reason and returns false, so that a check can leave its method in one statement.
bool Refuse(std::string& why, std::string text) {
    why = std::move(text);
    return false;
}

// Makes the path absolute and removes "." and ".." by text alone: "/a/./b/../c" becomes "/a/c".
// The file need not exist. If the current folder cannot be found out, the path is returned as it
// came.
std::string Absolute(const std::string& path) {
    std::error_code code;
    std::filesystem::path absolute = std::filesystem::absolute(path, code);
    return code ? path : absolute.lexically_normal().string();
}

} // namespace

CScenarioRunner::CScenarioRunner(ScenarioOptions runOptions) : options(std::move(runOptions)) {
    ui = std::make_unique<CScenarioUi>(*this);
    // Whatever nobody answered is reported after the statement that caused it; the run goes on to
    // that point with the answer that changes least.
    ui->SetFailureHandler([](const std::string&) {});
}

// After a finished run this second CloseHost finds no module, host or folder left and just resets
// the event loop and keys. It matters when the runner goes away with a host still open.
CScenarioRunner::~CScenarioRunner() {
    CloseHost();
}

void CScenarioRunner::Log(const std::string& text) {
    // Names and texts from the module go into lines as they are; a control character among them
    // would cut the line (a NUL) or break it in two.
    const std::string line = Platform::EscapeControlCharacters(text);
    if (options.log)
        options.log(line);
    else
        std::printf("%s\n", line.c_str());
}

// The first failure wins. Later ones are often its consequences, such as an outer statement that
// fails because its answer block did.
void CScenarioRunner::Fail(const ScenarioLocation& where, const std::string& why) {
    if (failed)
        return;
    failed = true;
    failure = Platform::EscapeControlCharacters(where.Text() + ": " + why);
}

// Replaces ${script}, ${workspace}, ${temp} and ${data} by their folders. An unknown name such as
// ${other} is copied as it stands, without an error.
std::string CScenarioRunner::Expand(const std::string& text) const {
    static const char* names[] = {"script", "workspace", "temp", "data"};
    // The values are in the order of the names above, as the two arrays share an index. The data
    // folder is empty text until a workspace is open.
    const std::string values[] = {scriptFolder, workspaceFolder, tempFolder,
                                  host && host->IsOpen() ? host->GetWorkspace().DataFolder() : std::string()};
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text.compare(i, 2, "${") == 0)
            for (std::size_t n = 0; n < 4 && !replaced; ++n) {
                std::string token = std::string("${") + names[n] + "}";
                if (text.compare(i, token.size(), token) == 0) {
                    out += values[n];
                    // Only the input position moves on, past the token: 7 characters for ${temp}.
                    // The inserted value is not searched again, so a folder name that contains
                    // "${" stays as it is.
                    i += token.size();
                    replaced = true;
                }
            }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// Relative paths start from the script's folder, not from the process's current one, so a scenario
// can be started from anywhere. Empty text stays empty instead of turning into the script's
// folder.
std::string CScenarioRunner::Path(const std::string& text) const {
    std::string path = Expand(text);
    if (path.empty() || path.front() == '/')
        return path;
    return scriptFolder + "/" + path;
}

// Makes the folder for a file about to be written. The path is set even when that fails, since the
// message names it.
bool CScenarioRunner::OutputPath(const std::string& text, std::string& path, std::string& why) const {
    path = Path(text);
    std::string reason;
    if (!CreateFolders(FolderOf(path), &reason))
        return Refuse(why, "cannot make the folder of " + path + ": " + reason);
    return true;
}

// Prepares a run from nothing. Event loop, keys and UI keep state from an earlier run, so they are
// reset before the host opens. A failure can leave the folder or a host behind; the caller has to
// call CloseHost, as RunText does.
bool CScenarioRunner::OpenHost(std::string& why) {
    Platform::CEventLoop::Instance().Reset();
    Platform::CEventLoop::Instance().SetClockMode(options.clock);
    Platform::ReleaseAllKeys();
    ui->Restart();
    // Counts the UI failures already turned into a scenario failure. It goes back to 0 with the
    // UI's restart, or failures of the new run would be passed over.
    reportedUiFailures = 0;
    lastLibraryAnswer.reset();

    if (!MakeFreshFolder(Platform::SystemTempFolder(), "kvscenario-", rootFolder, &why))
        return false;
    tempFolder = rootFolder + "/temp";
    if (!CreateFolders(tempFolder, &why))
        return false;
    // The default workspace lies inside the run's own folder and is removed with it by CloseHost.
    // A workspace named in the options lies elsewhere and stays after the run.
    workspaceFolder =
        options.workspaceFolder.empty() ? rootFolder + "/workspace" : Absolute(options.workspaceFolder);

    host = std::make_unique<CSandboxHost>();
    HostOptions hostOptions;
    hostOptions.workspaceFolder = workspaceFolder;
    hostOptions.seedDataFolder = options.seedDataFolder;
    if (!host->Open(hostOptions, &why)) {
        why = "cannot open the workspace " + workspaceFolder + ": " + why;
        return false;
    }
    // The observer reads the host, so it is made after the host has opened. Reset takes the
    // present windows and library items as seen, and only later changes are logged.
    observer = std::make_unique<CScenarioObserver>(*this);
    observer->Reset();
    if (options.hostOpened)
        options.hostOpened(*this);
    return true;
}

void CScenarioRunner::UnloadModule() {
    if (!module.IsLoaded())
        return;
    // A module that was loaded but did not start has nothing to stop, yet still has to be
    // unloaded.
    if (module.IsStarted())
        module.Stop();
    // What the module handed to the host goes back while its code is still there.
    if (host)
        host->ReleaseModuleObjects();
    module.Unload();
    Log("  module unloaded");
}

// Takes the run down in the reverse order of its making: the module before the host whose service
// table it was started with, and the folder last, when the host no longer works in it. Each part
// is checked first, so it can be called after a partly failed OpenHost and more than once.
void CScenarioRunner::CloseHost() {
    UnloadModule();
    observer.reset();
    if (host) {
        // Commits still under way get up to 60 seconds to finish before the host they belong to is
        // destroyed.
        host->WaitForCommits(std::chrono::seconds(60));
        host.reset();
    }
    // Timers and hooks of windows that are gone, keys the script left down and GUIDs it queued but
    // nothing took end with the run.
    Platform::QueueNextGuids({});
    Platform::CEventLoop::Instance().Reset();
    Platform::ReleaseAllKeys();
    if (!rootFolder.empty()) {
        RemoveFolderTree(rootFolder, nullptr);
        // Clearing the name keeps a second call from removing the folder again.
        rootFolder.clear();
    }
}

// Load, Acknowledge and Start have to succeed in this order. If either of the last two fails, the
// module is unloaded again, so a later statement may try another one. A second module is refused
// while one is loaded.
bool CScenarioRunner::LoadModule(const std::string& path, std::string& why) {
    if (module.IsLoaded())
        return Refuse(why, "a module is loaded already: " + module.Path());
    if (!module.Load(path, &why))
        return false;
    if (!module.Acknowledge()) {
        module.Unload();
        return Refuse(why, "the module did not acknowledge the host");
    }
    KVTessa::APP::HostServiceTable table = host->ServiceTable();
    if (!module.Start(table)) {
        module.Unload();
        return Refuse(why, "the module did not handle Start");
    }
    Log("  module " + FileNameOf(path) + " loaded and started");
    return true;
}

bool CScenarioRunner::OpenLibrary(std::string& why) {
    if (!module.IsLoaded())
        return Refuse(why, "no module is loaded");
    if (!module.HasShowManager())
        return Refuse(why, "the module exports no library entry (KVTessaModelManager::ShowManager)");
    // The host's callback table: four entries, none of which the host fills.
    static void* hostCallbacks[4] = {};
    // The table is static, so its address stays valid after this method returns, should the module
    // keep it.
    std::string text;
    if (!module.ShowManager(&host->ViewWindow().View(), hostCallbacks, text))
        return Refuse(why, "the module's library entry answered false");
    return true;
}

// With more than one visible tip the last in the enumeration wins. Hidden tip windows are passed
// over, so null means that the user sees no tip.
Platform::CWnd* CScenarioRunner::FindTipWindow() {
    Platform::CWnd* tip = nullptr;
    for (Platform::CWnd* window : Platform::EnumerateWindows())
        if (window->GetClassName() == TipWindowClass() && window->IsWindowVisible())
            tip = window;
    return tip;
}

// Library, view and answered dialog are looked up directly; a caption or template id is searched
// for among the top-level windows. On failure window is null and why tells what was missing.
bool CScenarioRunner::FindWindow(const ScenarioWindowRef& ref, Platform::CWnd*& window, std::string& why) {
    window = nullptr;
    switch (ref.kind) {
    case ScenarioWindowRef::Kind::Library:
        window = host->Library().Window();
        if (!window)
            return Refuse(why, "the library window is not open");
        return true;
    case ScenarioWindowRef::Kind::View:
        window = &host->ViewWindow().View();
        return true;
    case ScenarioWindowRef::Kind::AnsweredDialog:
        // Set only while RunDialogBody runs, so outside an answer block the word "dialog" names
        // nothing.
        window = answeredDialog;
        if (!window)
            return Refuse(why, "\"dialog\" names the dialog of an answer block, and none runs now");
        return true;
    case ScenarioWindowRef::Kind::AnyShown:
        return Refuse(why, "a label alone names a control, not a window");
    default:
        break;
    }
    // The newest window that matches, a visible one before a hidden one.
    Platform::CWnd* hidden = nullptr;
    std::string shown;
    for (Platform::CWnd* candidate : Platform::EnumerateWindows()) {
        if (candidate->GetStyle() & Platform::WS_CHILD)
            continue;
        // Gathers the captions on screen for the message, so that a mistyped caption can be
        // compared with the real ones.
        if (candidate->IsWindowVisible() && !candidate->GetWindowText().empty())
            shown += (shown.empty() ? "" : ", ") + QuotedScenarioText(candidate->GetWindowText());
        bool matches = false;
        if (ref.kind == ScenarioWindowRef::Kind::Caption)
            matches = candidate->GetWindowText() == ref.caption;
        else if (auto* dialog = dynamic_cast<Platform::CDialog*>(candidate))
            matches = dialog->GetTemplateId() == ref.templateId;
        if (!matches)
            continue;
        // Later matches replace earlier ones, separately for visible and hidden windows. With
        // visible A, visible B and hidden C, all matching, B is chosen; C would be taken only if
        // neither A nor B were visible.
        if (candidate->IsWindowVisible())
            window = candidate;
        else
            hidden = candidate;
    }
    if (!window)
        window = hidden;
    if (!window)
        return Refuse(why,
                      "there is no " + ref.Describe() +
                          (ref.kind == ScenarioWindowRef::Kind::Caption
                               ? " (shown windows: " + (shown.empty() ? std::string("none") : shown) + ")"
                               : std::string()));
    return true;
}

namespace {

// The controls of windows with their labels, in the windows' order (nested ones after their
// parent), so that a label can be looked up among them.
struct LabelledControls {
    // The three vectors run in step: index i is one control, its window and its label. Add has to
    // extend them by the same number.
    std::vector<Platform::CWnd*> windows; // the window of each control
    std::vector<Platform::CWnd*> controls;
    std::vector<LabelledControl> labels;

    void Add(Platform::CWnd& window) {
        LabelledWindowControls own = LabelWindowControls(window);
        windows.insert(windows.end(), own.controls.size(), &window);
        controls.insert(controls.end(), own.controls.begin(), own.controls.end());
        labels.insert(labels.end(), own.labels.begin(), own.labels.end());
    }

    // "1047 edit "连线插入间距"", with the window when several windows were searched.
    std::string Describe(std::size_t i, bool withWindow) const {
        std::string text = std::to_string(controls[i]->GetDlgCtrlID()) + " " +
                           DescribeControlKind(*controls[i]) + " " + QuotedScenarioText(labels[i].label);
        if (withWindow)
            text += " in " + QuotedScenarioText(windows[i]->GetWindowText());
        return text;
    }

    // What the label names: "names 1047 edit "..."", "names 2 controls: ...", "names no control
    // (labels: ...)".
    std::string WhatItNames(const std::string& label, bool withWindow) const {
        // Repeats the lookup to explain its result, so the text fits what FindControl decided for
        // the same label.
        const std::vector<std::size_t> named = ControlsNamedBy(labels, label);
        if (named.size() == 1)
            return QuotedScenarioText(label) + " names " + Describe(named[0], withWindow);
        if (named.size() > 1) {
            std::string text =
                QuotedScenarioText(label) + " names " + std::to_string(named.size()) + " controls: ";
            for (std::size_t k = 0; k < named.size(); ++k)
                text += (k ? ", " : "") + Describe(named[k], withWindow);
            return text + "; add the id to name one (ID \"LABEL\")";
        }
        // The labels there are, the first ones of a large window.
        constexpr std::size_t kShownLabels = 24;
        std::vector<std::string> known;
        bool more = false;
        // Lists each label once and leaves out controls that only lend their text to another one,
        // since the label then appears at the control it names.
        for (const LabelledControl& control : labels)
            if (!control.lendsLabel && !control.label.empty() &&
                std::find(known.begin(), known.end(), control.label) == known.end()) {
                // The limit is tested when one more new label turns up. Exactly 24 labels are
                // listed without " ..."; a 25th sets more and ends the loop.
                more = known.size() == kShownLabels;
                if (more)
                    break;
                known.push_back(control.label);
            }
        return QuotedScenarioText(label) + " names no control (labels: " + FormatTextList(known, "none") +
               (more ? " ..." : "") + ")";
    }
};

} // namespace

// Finds a control by label, by id, or by id with the label as a check. Without a window it
// searches the visible top-level windows together, so a label has to be unique across them.
bool CScenarioRunner::FindControl(const ScenarioWindowRef& windowRef, const ScenarioControlRef& ref,
                                  Platform::CWnd*& control, std::string& why) {
    LabelledControls all;
    if (windowRef.kind == ScenarioWindowRef::Kind::AnyShown) {
        for (Platform::CWnd* candidate : Platform::EnumerateWindows())
            if (!(candidate->GetStyle() & Platform::WS_CHILD) && candidate->IsWindowVisible())
                all.Add(*candidate);
    } else {
        Platform::CWnd* window = nullptr;
        if (!FindWindow(windowRef, window, why))
            return false;
        all.Add(*window);
    }
    const bool withWindow = windowRef.kind == ScenarioWindowRef::Kind::AnyShown;
    // A label alone must name exactly one control. None or several is a failure, because picking
    // one of several would let a script act on the wrong control unnoticed.
    if (!ref.hasId) {
        const std::vector<std::size_t> named = ControlsNamedBy(all.labels, ref.label);
        if (named.size() == 1) {
            control = all.controls[named[0]];
            return true;
        }
        why = (withWindow ? std::string("in the shown windows, ") : windowRef.Describe() + ": ") +
              all.WhatItNames(ref.label, withWindow);
        return false;
    }
    for (std::size_t i = 0; i < all.controls.size(); ++i) {
        if (all.controls[i]->GetDlgCtrlID() != ref.id)
            continue;
        // The label does not widen the search here: the first control with the id decides. If the
        // script says 1047 "Angle" and 1047 is labelled "Length", the statement fails, and the
        // message adds what "Angle" does name.
        if (!ref.label.empty() && !IsNamedBy(all.labels[i], ref.label)) {
            why = "control " + std::to_string(ref.id) + " of " + windowRef.Describe() + " is labelled " +
                  QuotedScenarioText(all.labels[i].label) + ", not " + QuotedScenarioText(ref.label) + "; " +
                  all.WhatItNames(ref.label, withWindow);
            return false;
        }
        control = all.controls[i];
        return true;
    }
    why = windowRef.Describe() + " has no control " + ref.Describe();
    return false;
}

void CScenarioRunner::AnswerMessageBox(const ScenarioLocation& where, int answer,
                                       const std::string& expectedText) {
    ui->QueueMessageBoxAnswer(where, answer, expectedText);
}

void CScenarioRunner::AnswerFileDialog(const ScenarioLocation& where, const std::string& path, bool folder) {
    ui->QueueCommonAnswer(where, path, folder);
}

void CScenarioRunner::AnswerDialog(const ScenarioLocation& where, const ScenarioWindowRef& dialog,
                                   std::shared_ptr<const std::vector<ScenarioStep>> body) {
    ui->QueueDialogAnswer(where, dialog, std::move(body));
}

// The UI backend calls this from inside a modal dialog. Before OpenHost has made an observer it
// does nothing.
void CScenarioRunner::ObserveNow() {
    if (observer)
        observer->Observe();
}

// Performs one statement and decides whether the run goes on. It can be entered again while an
// action runs: an action that opens a modal dialog reaches RunDialogBody, which calls it for the
// statements of the block.
bool CScenarioRunner::RunStep(const ScenarioStep& step) {
    if (failed)
        return false;
    Log(step.where.Text() + ": " + step.source);
    std::string why;
    bool ok = step.action(*this, why);
    // Work the action left in the event loop is done before the observer looks, so its effects are
    // logged under this statement and not under the next.
    Platform::CEventLoop::Instance().RunPending();
    observer->Observe();
    // The action may have run an answer block that failed. That failure already names the
    // statement at fault, so nothing is added here.
    if (failed)
        return false;
    if (!ok) {
        Fail(step.where, why.empty() ? "the statement did not succeed" : why);
        return false;
    }
    // The UI collects failures without stopping, for example for a box nobody answered. The first
    // new one becomes the failure of this statement, and the counter then moves past the whole
    // list.
    if (ui->Failures().size() > reportedUiFailures) {
        Fail(step.where, ui->Failures()[reportedUiFailures]);
        reportedUiFailures = ui->Failures().size();
        return false;
    }
    return true;
}

// Runs the block's statements with "dialog" meaning this dialog. The previous one is put back
// afterwards, because a block may open a second dialog that is answered by its own block.
bool CScenarioRunner::RunDialogBody(Platform::CDialog& dialog, const std::vector<ScenarioStep>& body) {
    Platform::CDialog* outer = answeredDialog;
    answeredDialog = &dialog;
    bool ok = true;
    for (const ScenarioStep& step : body)
        if (!(ok = RunStep(step)))
            break;
    answeredDialog = outer;
    // A dialog whose answer failed must not keep the run waiting.
    if (!ok && dialog.IsWindowCreated() && !dialog.IsEnded())
        dialog.EndDialog(Platform::IDCANCEL);
    return ok;
}

// An answer nobody used means that an expected box or dialog did not appear, so it fails the run
// at the statement that gave the answer.
bool CScenarioRunner::CheckUnusedAnswers() {
    ScenarioLocation where;
    std::string what;
    if (!ui->FirstUnusedAnswer(where, what))
        return true;
    Fail(where, what);
    return false;
}

int CScenarioRunner::Run(const std::vector<ScenarioStep>& steps) {
    std::size_t expectations = 0;
    for (const ScenarioStep& step : steps) {
        if (!RunStep(step))
            break;
        // Reached only after the step has succeeded, so the total counts expectations that were
        // met.
        expectations += step.expectation;
    }
    // After a failure the remaining statements did not run, so their answers are bound to be
    // unused and are not checked.
    if (!failed)
        CheckUnusedAnswers();
    // The hook runs while the host and module are still there, also after a failure, so it can
    // look at the final state.
    if (options.beforeClose)
        options.beforeClose(*this);
    // Closing before the verdict puts "module unloaded" above it and leaves the verdict as the
    // last line of the log.
    CloseHost();
    if (failed) {
        Log("FAILED " + failure);
        return kScenarioFailed;
    }
    Log("passed: " + std::to_string(steps.size()) + " statement(s), " + std::to_string(expectations) +
        " expectation(s)");
    return kScenarioPassed;
}

// Reads and compiles the whole text before a host is opened, so a mistake in the last line is
// found before the first step runs. Text that cannot be compiled and a host that cannot open give
// kScenarioUnusable, apart from kScenarioFailed for a step that went wrong.
int CScenarioRunner::RunText(std::string_view text, const std::string& name, const std::string& folder) {
    // The state of an earlier run is cleared first; RunStep would refuse to work while failed is
    // set.
    failed = false;
    failure.clear();
    std::vector<ScenarioLine> lines;
    std::vector<ScenarioStep> steps;
    if (!ReadScenarioText(text, name, lines, &failure) || !CompileScenario(lines, steps, &failure)) {
        failed = true;
        return kScenarioUnusable;
    }
    // Has to be set before the first step, since Path and Expand build on it.
    scriptFolder = Absolute(folder.empty() ? std::string(".") : folder);
    std::string why;
    if (!OpenHost(why)) {
        failed = true;
        failure = name + ": " + why;
        CloseHost();
        return kScenarioUnusable;
    }
    Log("scenario " + name + " in the workspace " + workspaceFolder);
    return Run(steps);
}

int CScenarioRunner::RunFile(const std::string& path) {
    std::string text;
    if (!Platform::ReadWholeFile(path, text)) {
        failed = true;
        failure = "cannot read the scenario " + path + ": " + Platform::ReadFailureReason(path);
        return kScenarioUnusable;
    }
    // The folder is taken from the absolute path, so a bare name such as "a.txt" gives the real
    // current folder and not ".".
    return RunText(text, path, FolderOf(Absolute(path)));
}

} // namespace Sandbox
