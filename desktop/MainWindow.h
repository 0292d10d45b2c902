// The desktop program's main window: the live view in the middle, the host's and the workspace's
// commands in menus and a tool bar, the ground point under the pointer in the status bar.
#pragma once

#include <QMainWindow>
#include <QString>

class QLabel;

namespace Sandbox {
class CSandboxHost;
}

namespace Desktop {

class CLibraryPane;
class CViewWidget;

struct MainWindowOptions {
    // The view keeps the scene's view size (a played script sets it); otherwise the person sizes the
    // window and the view follows.
    bool fixedViewSize = false;
    QString title;
};

class CMainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The host is open and the module loaded; both outlive the window.
    CMainWindow(Sandbox::CSandboxHost& host, const MainWindowOptions& options, QWidget* parent = nullptr);
    ~CMainWindow() override;

    CViewWidget* View() const { return view; }
    CLibraryPane* LibraryPane() const { return library; }
    // The view's latest frame as a PNG file; false with the reason.
    bool SaveViewPicture(const QString& path, QString* error = nullptr);
    // The status bar's text for a ground point: "x 12.34  y -5.00  z 0.00", or "—" off the ground.
    static QString GroundPointText(bool hit, double x, double y, double z);

signals:
    // The person chose another workspace folder.
    void OpenWorkspaceRequested(const QString& folder);
    void AddSamplesRequested();
    // The window closed (the person agreed where a commit still ran).
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void MakeCommands();
    void SendHostCommand(const char* command);
    void AskForWorkspace();
    void AskForPicturePath();

    Sandbox::CSandboxHost& host;
    CViewWidget* view = nullptr;
    CLibraryPane* library = nullptr;
    QLabel* groundPoint = nullptr;
};

} // namespace Desktop
