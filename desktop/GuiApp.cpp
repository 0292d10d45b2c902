// The desktop program's run: one scenario runner on the real clock whose host is shown by the main
// window, whose boxes and dialogs are real windows and whose input goes through Qt's event queue;
// after the script (the built-in start or a played one) a person may take over.
#include "desktop/GuiApp.h"

#include "desktop/LibraryPane.h"
#include "desktop/MainWindow.h"
#include "desktop/QtInput.h"
#include "desktop/QtUi.h"
#include "desktop/ViewWidget.h"
#include "sandbox/render/TextRaster.h"
#include "scenario/ScenarioLog.h"
#include "scenario/ScenarioRunner.h"

#include "platform/EventLoop.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Desktop {
namespace {

namespace fs = std::filesystem;

// SIGTERM reaches the loop through a pipe, so the program ends from its own loop, not a handler.
int terminationPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(terminationPipe[1], &byte, 1);
}

bool IsEmptyFolder(const std::string& folder) {
    std::error_code code;
    return !fs::exists(folder, code) || (fs::is_directory(folder, code) && fs::is_empty(folder, code));
}

// Runs a script's statements inside the run that is going on (its host, module and answers).
bool RunMoreStatements(Sandbox::CScenarioRunner& runner, const std::string& path, std::string& why) {
    std::string text;
    if (!Platform::ReadWholeFile(path, text)) {
        why = "cannot read " + path + ": " + Platform::ReadFailureReason(path);
        return false;
    }
    std::vector<Sandbox::ScenarioLine> lines;
    std::vector<Sandbox::ScenarioStep> steps;
    if (!Sandbox::ReadScenarioText(text, path, lines, &why) || !Sandbox::CompileScenario(lines, steps, &why))
        return false;
    for (const Sandbox::ScenarioStep& step : steps)
        if (!runner.RunStep(step)) {
            why = runner.Failure();
            return false;
        }
    return true;
}

class CGuiRun {
public:
    CGuiRun(QApplication& app, const GuiOptions& options) : app(app), options(options) {}

    int Run() {
        const bool person = options.playScript.empty();
        stay = person || options.stay;
        std::string workspace = options.workspace;
        if (person) {
            if (workspace.empty())
                workspace = options.newWorkspace ? options.newWorkspace() : std::string();
            if (workspace.empty()) {
                std::fprintf(stderr, "modelmanager gui: cannot make a new workspace\n");
                return 2;
            }
            std::error_code code;
            workspace = fs::absolute(workspace, code).lexically_normal().string();
            addSamples = IsEmptyFolder(workspace);
        }
        this->workspace = workspace;

        Sandbox::ScenarioOptions scenario;
        scenario.modulePath = options.modulePath;
        scenario.workspaceFolder = workspace;
        scenario.seedDataFolder = options.dataFolder;
        // A script runs on the virtual clock, as in a headless run: its "wait" statements move time
        // on, so timers fire where the script says, whatever the machine's speed. The person's
        // program runs on real time.
        scenario.clock = Platform::ClockMode::Virtual;
        scenario.hostOpened = [this](Sandbox::CScenarioRunner& runner) { Show(runner); };
        scenario.beforeClose = [this](Sandbox::CScenarioRunner& runner) { Stay(runner); };
        Sandbox::CScenarioRunner runner(scenario);
        CQtUi qtUi(&runner.Ui());
        ui = &qtUi;
        // The platform's tasks and timers run where the script's statements run them.
        scriptHold.emplace(qtUi);
        const std::string script = person ? options.dataFolder + "/gui/start.scn" : options.playScript;
        const int result = runner.RunFile(script);
        std::fflush(stdout);
        if (result != Sandbox::kScenarioPassed)
            std::fprintf(stderr, "modelmanager gui: %s\n", runner.Failure().c_str());
        else if (person)
            std::printf("the workspace is kept: %s\n", workspace.c_str());
        scriptHold.reset();
        ui = nullptr;
        return result;
    }

    void Terminate() {
        terminated = true;
        if (inPersonLoop) {
            // Not quit(): it asks every window to close first, and the module's windows refuse.
            QCoreApplication::exit(0);
            return;
        }
        // A script is playing: end at once; the stores are consistent as after any end.
        std::fprintf(stderr, "modelmanager gui: terminated while the script played\n");
        std::fflush(stdout);
        std::_Exit(143);
    }

private:
    void Show(Sandbox::CScenarioRunner& runner) {
        Sandbox::CSandboxHost& host = runner.Host();
        MainWindowOptions windowOptions;
        windowOptions.fixedViewSize = !options.playScript.empty();
        windowOptions.title =
            "模型管理器 — " + QString::fromStdString(workspace.empty() ? "临时工作区" : workspace);
        window = std::make_unique<CMainWindow>(host, windowOptions);
        ui->Mirror().Exclude(&host.ViewWindow().MainWindow());
        ui->Mirror().Exclude(&host.ViewWindow().View());
        ui->Mirror().ExcludeClass(Sandbox::CLibraryWindow::WindowClassName(), window->LibraryPane());
        QObject::connect(window->View(), &CViewWidget::ViewMovedOnScreen, window.get(),
                         [this, &host](QPoint global) {
                             const Platform::Rect view = host.ViewWindow().View().GetWindowRect();
                             ui->Mirror().SetScreenAnchor(Platform::Point{view.left, view.top}, global);
                         });
        QObject::connect(window.get(), &CMainWindow::AddSamplesRequested, window.get(),
                         [this, &runner] { AddSamples(runner); });
        QObject::connect(window.get(), &CMainWindow::OpenWorkspaceRequested, window.get(),
                         [this](const QString& folder) { OpenWorkspace(folder); });
        QObject::connect(window.get(), &CMainWindow::Closed, &app, [] { QCoreApplication::exit(0); });
        window->show();
        window->raise();
        window->activateWindow();
        QCoreApplication::processEvents();
        input = std::make_unique<CQtInput>(*ui, window->View());
        runner.SetInput(input.get());
    }

    void Stay(Sandbox::CScenarioRunner& runner) {
        if (stay && !terminated && window) {
            if (addSamples) {
                addSamples = false;
                AddSamples(runner);
            }
            ui->SetScript(nullptr);
            // From here Qt's loop drives the platform's on real time.
            Platform::CEventLoop::Instance().SetClockMode(Platform::ClockMode::Real);
            scriptHold.reset();
            // The script's view size is the widget's before the person is told where it is.
            CViewWidget* view = window->View();
            view->FollowViewSize();
            const Sandbox::Scene& scene = runner.Host().GetScene();
            for (int i = 0; i < 200 && view->HasFixedViewSize() &&
                            view->size() != QSize(scene.ViewWidth(), scene.ViewHeight());
                 ++i)
                ui->ProcessEventsFor(10);
            const QPoint at = window->View()->mapToGlobal(QPoint(0, 0));
            std::printf("ready view %d %d %d %d\n", at.x(), at.y(), window->View()->width(),
                        window->View()->height());
            std::fflush(stdout);
            // The log goes on telling what the person does, as it told the script's statements.
            QTimer observe;
            QObject::connect(&observe, &QTimer::timeout, &observe, [&runner] {
                runner.ObserveNow();
                std::fflush(stdout);
            });
            observe.start(100);
            inPersonLoop = true;
            app.exec();
            inPersonLoop = false;
            observe.stop();
            runner.ObserveNow();
        }
        runner.SetInput(nullptr);
        input.reset();
        window.reset();
        QCoreApplication::processEvents();
    }

    void AddSamples(Sandbox::CScenarioRunner& runner) {
        std::string why;
        const std::string folder = runner.Host().GetWorkspace().Folder() + "/samples";
        bool ok = options.copySamples && options.copySamples(folder, why);
        if (ok) {
            // The statements' boxes and dialogs are answered by the script, not by the person.
            Platform::IUiBackend* before = ui->Script();
            ui->SetScript(&runner.Ui());
            ok = RunMoreStatements(runner, options.dataFolder + "/gui/add-samples.scn", why);
            ui->SetScript(before);
        }
        if (!ok)
            std::fprintf(stderr, "modelmanager gui: the sample models were not added: %s\n", why.c_str());
        if (window)
            window->LibraryPane()->RefreshNow();
    }

    void OpenWorkspace(const QString& folder) {
        // A workspace is the host's whole state: the program starts anew on the other one.
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {"gui", "--workspace", folder});
        if (window)
            window->close();
    }

    QApplication& app;
    const GuiOptions& options;
    std::string workspace;
    bool stay = false;
    bool addSamples = false;
    bool terminated = false;
    bool inPersonLoop = false;
    CQtUi* ui = nullptr;
    std::optional<CQtUi::CPumpHold> scriptHold;
    std::unique_ptr<CMainWindow> window;
    std::unique_ptr<CQtInput> input;
};

} // namespace

bool CanReachDisplay(std::string& why) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string(platform) != "xcb" && std::string(platform) != "wayland")
        return true; // offscreen and other platforms need no server
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
        return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why = "no display is set (DISPLAY is empty)";
        return false;
    }
    // A local display ":N" has its server's socket in /tmp/.X11-unix; a remote one is left to Qt.
    const std::string name = display;
    if (name[0] == ':') {
        const std::string number =
            name.substr(1, name.find('.') == std::string::npos ? std::string::npos : name.find('.') - 1);
        struct stat info {};
        if (::stat(("/tmp/.X11-unix/X" + number).c_str(), &info) != 0) {
            why = "the display " + name + " has no server";
            return false;
        }
    }
    return true;
}

void PrepareWindowSystem() {
    qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
    Sandbox::CTextRaster::ShareFontLibrary();
}

int RunGui(int argc, char** argv, const GuiOptions& options) {
    std::string why;
    if (!CanReachDisplay(why)) {
        std::fprintf(
            stderr,
            "modelmanager gui: %s; it needs a display: run it under xvfb-run (xvfb-run -a "
            "modelmanager gui ...), or use \"modelmanager demo\" for the working day without windows\n",
            why.c_str());
        return 2;
    }
    PrepareWindowSystem();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    CGuiRun run(app, options);

    std::unique_ptr<QSocketNotifier> notifier;
    if (::pipe(terminationPipe) == 0) {
        notifier = std::make_unique<QSocketNotifier>(terminationPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [&run] {
            char byte = 0;
            [[maybe_unused]] ssize_t got = ::read(terminationPipe[0], &byte, 1);
            run.Terminate();
        });
        std::signal(SIGTERM, OnTerminate);
    }
    const int result = run.Run();
    std::signal(SIGTERM, SIG_DFL);
    return result;
}

} // namespace Desktop
