// The UI backend of the desktop program: message boxes and common dialogs as real Qt windows, the
// model's windows mirrored as widgets, and the platform's event loop sharing its thread with Qt's.
// A person answers, or a script does and its answers are pressed on the real windows.
#pragma once

#include "desktop/WindowMirror.h"

#include "platform/UiBackend.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class QEventLoop;
class QFileDialog;

namespace Desktop {

// Qt's name filters of the platform's "caption|pattern;pattern|caption|pattern||" filter:
// "caption (pattern pattern)", one per pair.
QStringList NameFiltersOf(const std::string& filter);

class CQtUi : public QObject, public Platform::IUiBackend {
    Q_OBJECT
public:
    // Installs itself as the UI backend and as the platform loop's window system for its lifetime.
    // A QApplication must exist.
    explicit CQtUi(Platform::IUiBackend* script = nullptr);
    ~CQtUi() override;
    CQtUi(const CQtUi&) = delete;
    CQtUi& operator=(const CQtUi&) = delete;

    // Null: a person answers. A script that installed itself as the backend (a CHeadlessUi made
    // after this object, such as the scenario runner's) is put behind this object again; it must be
    // unset (or outlive this object) before it is destroyed.
    void SetScript(Platform::IUiBackend* newScript);
    Platform::IUiBackend* Script() const { return script; }

    CWindowMirror& Mirror() { return mirror; }

    // While one is alive, Qt's loop leaves the platform's tasks and timers to the platform loop
    // (a played script's statements run them when their time comes). The loop's own waits hold it.
    class CPumpHold {
    public:
        explicit CPumpHold(CQtUi& ui) : ui(ui) { ++ui.pumpHolds; }
        ~CPumpHold() { --ui.pumpHolds; }
        CPumpHold(const CPumpHold&) = delete;
        CPumpHold& operator=(const CPumpHold&) = delete;

    private:
        CQtUi& ui;
    };
    bool PumpHeld() const { return pumpHolds > 0; }

    int ShowMessageBox(const Platform::MessageBoxRequest& request) override;
    bool ShowFileDialog(const Platform::FileDialogRequest& request, std::string& path) override;
    bool ShowFolderDialog(const Platform::FolderDialogRequest& request, std::string& path) override;
    bool OnModalIdle(Platform::CDialog& dialog) override;
    void OnDialogStuck(Platform::CDialog& dialog, const std::string& reason) override;

    // Handles Qt's events for at most `milliseconds`, returning earlier on a wake or an act.
    void ProcessEventsFor(int milliseconds);

private:
    struct WakeTarget;
    // The platform loop's window-system wait and wake.
    void Wait(std::uint64_t milliseconds);
    void EndWaits();
    // Qt's timer: the platform's posted tasks and due timers, then a Sync.
    void Pump();
    // The window a box or dialog of `owner` is shown over.
    QWidget* OwnerWindow(const Platform::CWnd* owner) const;
    // Runs a box's or dialog's own loop; a person's box keeps the platform's timers going meanwhile.
    int RunNested(class QDialog& dialog);
    // Runs an open, save or folder dialog and gives its path: the person's, or the script's once it
    // was pressed on the real dialog.
    bool FinishCommonDialog(QFileDialog& dialog, const char* kind, const std::string& title, bool scriptedOk,
                            const std::string& scripted, std::string& path);

    Platform::IUiBackend* script = nullptr;
    Platform::IUiBackend* previous = nullptr;
    CWindowMirror mirror;
    QTimer pump;
    int pumpHolds = 0;
    std::vector<QEventLoop*> waits; // the innermost last
    std::shared_ptr<WakeTarget> wakeTarget;
};

} // namespace Desktop
