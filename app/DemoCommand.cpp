// modelmanager demo: a working day with the module on a fresh workspace, played from the scenario
// script Data/demo/day.scn, told as a short account drawn from the scenario's log, with pictures of
// the view and a contact sheet of the library's models left in the workspace.
#include "app/Commands.h"
#include "app/InstallLayout.h"
#include "app/ProgressBar.h"
#include "app/SampleFiles.h"

#include "sandbox/render/ViewPicture.h"
#include "sandbox/store/Workspace.h"
#include "scenario/ScenarioRunner.h"

#include "platform/Dialog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace ModelManagerApp {
namespace {

namespace fs = std::filesystem;

// Plays the demo script through the scenario runner and retells its log on stdout as a short
// account, then prints a summary and keeps the workspace. RunDemo prepares the folder and gives
// the runner a log callback, through which control passes for each log line: it stops
// CCommitWatch, feeds CAccount, restarts the watch for a commit wait and draws a picture when the
// commit's outcome box appears. Once the runner is gone, the workspace is opened again for the
// totals and the contact sheet. A failed picture or summary fails the demo even when the script
// passed.
bool PrepareWorkspace(const std::string& workspace, const std::string& data, std::string& why) {
    std::error_code code;
    if (fs::exists(workspace, code) && !fs::is_empty(workspace, code)) {
        why = workspace + " is not empty: the demo needs a fresh workspace (a new folder, or none)";
        return false;
    }
    return CopySampleModels(data, workspace + "/samples", why);
}

// Turns the scenario's log into the account: a heading per "note" step, and under it what the module
// answered, with runs of placed, changed and committed models told as counts.
class CAccount {
public:
    // The log file may be null, and then only the account is written; the caller keeps ownership
    // and closes it.
    explicit CAccount(std::FILE* fullLog) : fullLog(fullLog) {}

    // Sorts a log line by its indent: none for the script's statements and the final verdict, two
    // spaces for an answer, four for a window's controls. Answers that come in runs are only
    // counted here and told by the next Flush, so a branch that starts a new subject flushes
    // first. The order of the tests matters, since several answers share a prefix.
    void Line(const std::string& line) {
        if (fullLog)
            std::fprintf(fullLog, "%s\n", line.c_str());
        // Statements are left out of the account; the verdict is kept, after the counts still
        // pending.
        if (line.rfind("  ", 0) != 0) {
            if (line.rfind("passed:", 0) == 0 || line.rfind("FAILED", 0) == 0) {
                Flush();
                Say(line);
            }
            return;
        }
        const std::string text = line.substr(2);
        if (text.rfind("  ", 0) == 0)
            return; // a window's controls
        if (Starts(text, "note: ")) {
            Flush();
            std::printf("\n%d. %s\n", ++steps, text.substr(6).c_str());
            return;
        }
        if (Starts(text, "model placed ")) {
            ++placed;
            // The slice starts at the bracket and includes the closing one: "model placed 7 at (1,
            // 2)" gives "(1, 2)".
            const std::size_t at = text.find(" at (");
            const std::string where = text.substr(at + 4, text.find(')', at) - at - 3);
            // An empty placedFirst marks the start of a run, which is why Flush clears it.
            if (placedFirst.empty())
                placedFirst = where;
            placedLast = where;
            ++totalPlaced;
            return;
        }
        if (Starts(text, "model ") && text.find(" now at ") != std::string::npos) {
            ++changed;
            return;
        }
        if (Starts(text, "model removed ")) {
            ++removed;
            return;
        }
        if (Starts(text, "committed object ") && text.find(" on \"") != std::string::npos) {
            const std::size_t on = text.find(" on \"");
            // Cuts out the layer name without its quotes: in committed object 5 on "Roads", on is
            // 18 and the size 29, so 5 characters from position 23 give Roads.
            ++committedByLayer[text.substr(on + 5, text.size() - on - 6)];
            ++totalCommitted;
            return;
        }
        if (Starts(text, "committed object ") && Ends(text, " deleted")) {
            Flush();
            ++deleted;
            Say(text);
            return;
        }
        if (Starts(text, "highlighted: ")) {
            Say(text == "highlighted: none" ? "no committed object marked"
                                            : "marked committed object(s) " + text.substr(13));
            return;
        }
        if (Starts(text, "dialog ") && text.find(", answered from") != std::string::npos) {
            Say(text.substr(0, text.find(", answered from")));
            return;
        }
        // A tip that repeats the last one told is dropped, so a tip logged again and again appears
        // once until a different one comes.
        if (Starts(text, "library item ") || Starts(text, "message box ") || Starts(text, "picture ") ||
            Starts(text, "open dialog ") || Starts(text, "save dialog ") ||
            (Starts(text, "tip \"") && text != lastTip)) {
            Flush(); // the counts so far come first, so that the account keeps the order of events
            if (Starts(text, "tip \""))
                lastTip = text;
            // The path is also kept for the summary's list of pictures.
            if (Starts(text, "picture "))
                pictures.push_back(text.substr(8));
            Say(text);
        }
    }

    // Tells the pending counts and resets them; with nothing pending it prints nothing, so an
    // extra call does no harm. Layers come out in the map's name order, not in the order of the
    // commits.
    void Flush() {
        // An undo makes the view's models anew from its record: as many taken out as placed again.
        if (placed > 0 && placed == removed) {
            Say(Platform::FormatText("the view's %d model(s) made anew from the undo record", placed));
            // These models were already added to totalPlaced a second time. With 5 placed and 3 of
            // them made anew, totalPlaced is 8 and remade 3, and the summary shows 5.
            remade += placed;
        } else {
            if (placed > 0)
                Say(Platform::FormatText("%d model(s) placed, from %s to %s", placed, placedFirst.c_str(),
                                         placedLast.c_str()));
            if (removed > 0)
                Say(Platform::FormatText("%d model(s) taken out of the view", removed));
        }
        if (changed > 0)
            Say(Platform::FormatText("%d change(s) of placed models", changed));
        for (const auto& [layer, count] : committedByLayer)
            Say(Platform::FormatText("%d object(s) committed on \"%s\"", count, layer.c_str()));
        // placedLast needs no reset, as each placement overwrites it before it is read again.
        placed = changed = removed = 0;
        placedFirst.clear();
        committedByLayer.clear();
    }

    int totalPlaced = 0, remade = 0, totalCommitted = 0, deleted = 0;
    std::vector<std::string> pictures;

private:
    static bool Starts(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
    static bool Ends(const std::string& text, const std::string& suffix) {
        return text.size() >= suffix.size() &&
               text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    static void Say(const std::string& text) { std::printf("   %s\n", text.c_str()); }

    std::FILE* fullLog;
    int steps = 0;
    int placed = 0, changed = 0, removed = 0;
    std::string placedFirst, placedLast, lastTip;
    std::map<std::string, int> committedByLayer;
};

// While "wait commits" blocks, a thread follows the sandbox's worker and feeds the terminal's bar.
class CCommitWatch {
public:
    // The first Stop joins an earlier thread, because assigning to a std::thread that is still
    // joinable ends the program. The host, the progress and the running flag must be set before
    // the new thread starts, as it reads them at once. The host must outlive the watch's next
    // Stop.
    void Start(Sandbox::CSandboxHost& watched) {
        Stop();
        host = &watched;
        progress.fraction = 0.0;
        bar = std::make_unique<TerminalProgressBar>(progress, "入库", true);
        running = true;
        thread = std::thread([this] {
            while (running) {
                double percent = 0.0;
                if (host->LatestCommitProgress(percent))
                    progress.fraction = percent / 100.0;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    // May be called at any time, also twice or before Start: without a thread and a bar it does
    // nothing. It can take about 50 ms, since the thread notices the flag only after its sleep.
    void Stop() {
        running = false;
        // The join comes before the last reading below, so the thread cannot write an older value
        // over it.
        if (thread.joinable())
            thread.join();
        // The bar's last frame shows where the commit ended: 100 % once it finished.
        double percent = 0.0;
        if (bar && host && host->LatestCommitProgress(percent))
            progress.fraction = percent / 100.0;
        // Ends the bar, and leaves a second Stop with no reason to touch the host, which may be
        // gone by then.
        bar.reset();
    }
    // A std::thread destroyed while joinable would end the program, so the watch stops itself
    // here.
    ~CCommitWatch() { Stop(); }

private:
    Sandbox::CSandboxHost* host = nullptr;
    ConversionProgress progress;
    std::unique_ptr<TerminalProgressBar> bar;
    std::atomic<bool> running{false};
    std::thread thread;
};

// The commit dialog closes as soon as its outcome is acknowledged, so no statement of the script runs
// while it shows the finished commit. The demo draws that moment itself, when the outcome's box
// appears: the view with the dialog over its top right corner, the server's log complete and the bar
// at its end. The script sets the picture's camera before it opens the dialog.
constexpr const char* kCommitOutcome = ": \"入库已经完成!\" -> ";
// Starts with a slash because it is appended to the workspace path.
constexpr const char* kCommitPicture = "/pictures/3-committed.png";
constexpr int kWindowMargin = 12;

// Both tests work on the raw log line, indent included, and the text must match the logged box
// exactly, its quotes and the arrow before the answer too.
bool IsCommitOutcome(const std::string& line) {
    return line.rfind("  message box ", 0) == 0 && line.find(kCommitOutcome) != std::string::npos;
}

// The picture of the view with the modal dialog that is up (the newest one) over it; false with the
// reason, or when no dialog is up.
bool DrawDialogOverView(Sandbox::CScenarioRunner& runner, const std::string& path, std::string& why) {
    // Each match replaces the one before, so the last fitting window in the list wins.
    Platform::CDialog* dialog = nullptr;
    for (Platform::CWnd* window : Platform::EnumerateWindows())
        if (auto* modal = dynamic_cast<Platform::CDialog*>(window);
            modal && modal->IsModal() && !modal->IsEnded() && modal->IsWindowVisible())
            dialog = modal;
    if (!dialog) {
        why = "no dialog is up";
        return false;
    }
    const Sandbox::Scene& scene = runner.Host().GetScene();
    Sandbox::ViewPictureOptions options;
    Platform::CCanvas canvas = Sandbox::PaintWindowForPicture(*dialog);
    // A view 1280 wide and a dialog 400 wide put the left edge at 868; a dialog too wide for the
    // view starts at 0. The width is read before the canvas is moved into the options.
    const int left = std::max(0, scene.ViewWidth() - canvas.Width() - kWindowMargin);
    options.windows.push_back({std::move(canvas), left, kWindowMargin});
    return Sandbox::DrawViewPictureToFile(scene, path, options, &why);
}

// Models can be fewer than items, because an item without a stored model file is counted but has
// nothing to draw.
struct Summary {
    std::size_t items = 0;
    std::size_t committed = 0;
    std::vector<Sandbox::ContactSheetEntry> models;
};

// Opens the workspace by itself instead of asking the runner, so the numbers come from what the
// run left there. On false the summary stays empty and the reason is in why.
bool ReadSummary(const std::string& workspace, Summary& summary, std::string& why) {
    Sandbox::Workspace opened;
    if (!opened.Open(workspace, &why))
        return false;
    for (const Sandbox::ItemRecord& item : opened.Items().AllItems()) {
        ++summary.items;
        const std::string model = opened.Items().StoredModelPath(item.id);
        if (!model.empty())
            summary.models.push_back({item.name, model});
    }
    summary.committed = opened.Library().ListObjects().size();
    return true;
}

// Returns 2 when the demo cannot start, 0 when all went well, and otherwise the runner's result,
// or 1 if the script passed but a picture or the summary failed.
int RunDemo(std::string workspace, const std::string& module) {
    const std::string data = InstalledDataFolder();
    const std::string script = data + "/demo/day.scn";
    // The folder needs its own test: if it is empty, the script path becomes /demo/day.scn at the
    // root of the file system.
    if (data.empty() || !Platform::IsRegularFile(script)) {
        std::fprintf(stderr, "modelmanager demo: no demo script at %s (is the build complete?)\n",
                     script.c_str());
        return 2;
    }
    // A temporary workspace is made only when none was given, as the assignment runs after the
    // empty test.
    if (workspace.empty() && (workspace = NewWorkspaceFolder("kv-demo-")).empty()) {
        std::fprintf(stderr, "modelmanager demo: cannot make a temporary workspace\n");
        return 2;
    }
    // Normalising works on the text alone, so the folder need not exist yet.
    workspace = fs::absolute(workspace).lexically_normal().string();
    std::string why;
    if (!PrepareWorkspace(workspace, data, why)) {
        std::fprintf(stderr, "modelmanager demo: %s\n", why.c_str());
        return 2;
    }

    std::printf("A working day with the model library, in the workspace %s\n", workspace.c_str());
    // Opened after PrepareWorkspace, which would refuse a folder that already held this log.
    std::FILE* fullLog = std::fopen((workspace + "/scenario.log").c_str(), "w");
    CAccount account(fullLog);
    CCommitWatch watch;
    Sandbox::ScenarioOptions options;
    options.modulePath = module;
    options.workspaceFolder = workspace;
    options.seedDataFolder = data;
    // Stays null while no runner exists, so a line logged during the runner's construction is told
    // but starts no watch and no picture.
    Sandbox::CScenarioRunner* current = nullptr;
    std::string pictureFailure;
    // The callback holds references to the account, the watch and the locals above, so they are
    // declared before the runner and outlive it.
    options.log = [&](const std::string& line) {
        // The bar must be gone before the account prints, and a new line means that the wait it
        // showed is over.
        watch.Stop();
        account.Line(line);
        std::fflush(stdout);
        // The statement line comes before the statement runs: the worker runs while it waits.
        if (current && line.size() > 14 && line.compare(line.size() - 14, 14, ": wait commits") == 0)
            watch.Start(current->Host());
        // The picture has to be drawn inside the callback, before control returns to the runner
        // and the dialog can close.
        if (current && IsCommitOutcome(line)) {
            const std::string picture = workspace + kCommitPicture;
            std::string reason;
            if (DrawDialogOverView(*current, picture, reason))
                account.Line("  picture " + picture);
            else
                pictureFailure = "no picture of the finished commit: " + reason;
        }
    };
    int result;
    std::string failure;
    {
        // The block destroys the runner before the workspace is opened again below; the failure
        // text is copied out first.
        Sandbox::CScenarioRunner runner(options);
        current = &runner;
        result = runner.RunFile(script);
        // The watch reads the runner's host from its thread, so it must stop while the runner
        // still exists.
        watch.Stop();
        current = nullptr;
        failure = runner.Failure();
    }
    // Tells what is still pending when the run ended without a closing verdict line.
    account.Flush();
    if (fullLog)
        std::fclose(fullLog);

    Summary summary;
    bool ok = result == Sandbox::kScenarioPassed;
    if (!pictureFailure.empty()) {
        std::fprintf(stderr, "modelmanager demo: %s\n", pictureFailure.c_str());
        ok = false;
    }
    if (!ReadSummary(workspace, summary, why)) {
        std::fprintf(stderr, "modelmanager demo: cannot read the workspace: %s\n", why.c_str());
        ok = false;
    }
    const std::string sheet = workspace + "/pictures/library-models.png";
    Platform::Image image;
    // A library without stored models gives no contact sheet, and that is not a failure.
    if (!summary.models.empty()) {
        if (Sandbox::DrawContactSheet(summary.models, 256, image, &why) &&
            Platform::SavePicture(image, Platform::PictureFormat::Png, sheet, &why))
            account.pictures.push_back(sheet);
        else {
            std::fprintf(stderr, "modelmanager demo: no contact sheet: %s\n", why.c_str());
            ok = false;
        }
    }

    std::printf("\nSummary\n");
    std::printf("   library items: %zu\n", summary.items);
    std::printf("   models placed in the view: %d\n", account.totalPlaced - account.remade);
    std::printf("   objects committed: %d, deleted: %d, in the scene library now: %zu\n",
                account.totalCommitted, account.deleted, summary.committed);
    std::printf("   pictures:\n");
    for (const std::string& picture : account.pictures)
        std::printf("      %s\n", picture.c_str());
    std::printf("   the whole log: %s/scenario.log\n", workspace.c_str());
    std::printf("   the workspace is kept: %s\n", workspace.c_str());
    // The reason goes to stdout to complete the account and to stderr for a caller who keeps only
    // the errors. It is empty when the script itself passed, and the messages printed above then
    // explain.
    if (!ok) {
        std::printf("   the day did NOT go as it should: %s\n",
                    failure.empty() ? "see above" : failure.c_str());
        std::fprintf(stderr, "modelmanager demo: %s\n", failure.empty() ? "failed" : failure.c_str());
        return result == Sandbox::kScenarioPassed ? 1 : result;
    }
    std::printf("   every step gave what it should\n");
    return 0;
}

// The default module path is worked out when setup creates the object, and --module replaces it.
struct DemoArguments {
    std::string workspace;
    std::string module = DefaultModulePath();
};

CommandRegistration demoCommand{Command{
    "demo",
    "Play a working day with the model library on a fresh workspace, told step by step, with pictures",
    [](CLI::App& sub) -> std::function<int()> {
        // Shared with the returned function, because the parser fills these fields after setup has
        // ended.
        auto arguments = std::make_shared<DemoArguments>();
        sub.add_option("--workspace", arguments->workspace,
                       "the workspace to make (a new or empty folder); without it a new temporary one, kept");
        sub.add_option("--module", arguments->module, "the module's shared library");
        return [arguments] { return RunDemo(arguments->workspace, arguments->module); };
    }}};

} // namespace
} // namespace ModelManagerApp
