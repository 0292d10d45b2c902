// The main window: the view, the commands the host sends to the module and the workspace's own, and
// the question before closing on a commit that still runs.
#include "desktop/MainWindow.h"

#include "desktop/LibraryPane.h"
#include "desktop/ViewWidget.h"

#include "sandbox/host/HostSandbox.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolBar>

namespace Desktop {
namespace {

// The host's commands of the module, by what they do.
struct HostCommand {
    const char* label;
    const char* command;
};
// The order here is the order in the menu and on the tool bar. The strings are literals that live
// as long as the program, so MakeCommands can leave bare pointers to them in its slots.
const HostCommand kHostCommands[] = {
    {"模型库", "ModelManager"},
    {"删除库中对象", "InLibObjDelete"},
    {"删除模型", "KVDeleteModel"},
};

const char* const kDefaultTitle = "模型管理器";

} // namespace

CMainWindow::CMainWindow(Sandbox::CSandboxHost& host, const MainWindowOptions& options, QWidget* parent)
    : QMainWindow(parent), host(host) {
    // The closing question and the picture warning take their caption from windowTitle(), so they
    // follow whichever title is chosen here.
    setWindowTitle(options.title.isEmpty() ? QString(kDefaultTitle) : options.title);
    view = new CViewWidget(host, this);
    setCentralWidget(view);
    if (options.fixedViewSize) {
        const Sandbox::Scene& scene = host.GetScene();
        view->SetFixedViewSize(scene.ViewWidth(), scene.ViewHeight());
        // The window fits the view whatever size a script gives it.
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    } else {
        view->SetResizable();
    }
    // The pane must exist before a command or a close can arrive: SendHostCommand and closeEvent
    // use it without a null test. As a child of the window it is deleted with it.
    library = new CLibraryPane(host, this);

    groundPoint = new QLabel(GroundPointText(false, 0, 0, 0));
    groundPoint->setMinimumWidth(260);
    statusBar()->addPermanentWidget(groundPoint);
    // With this as the context object, the connection ends with the window and the slot cannot run
    // on a destroyed label.
    connect(view, &CViewWidget::GroundPointChanged, this, [this](bool hit, double x, double y, double z) {
        groundPoint->setText(GroundPointText(hit, x, y, z));
    });
    MakeCommands();
    view->setFocus();
}

CMainWindow::~CMainWindow() = default;

QString CMainWindow::GroundPointText(bool hit, double x, double y, double z) {
    if (!hit)
        return QStringLiteral("—");
    // Fixed notation with two decimals, so 1234.5 reads 1234.50 and large values never turn to
    // exponents. Chaining arg works because a formatted number holds no percent sign that a later
    // call could take for a marker.
    return QString("x %1  y %2  z %3").arg(x, 0, 'f', 2).arg(y, 0, 'f', 2).arg(z, 0, 'f', 2);
}

void CMainWindow::MakeCommands() {
    QMenu* file = menuBar()->addMenu("文件");
    file->addAction("打开工作区…", this, &CMainWindow::AskForWorkspace);
    file->addAction("添加示例模型", this, &CMainWindow::AddSamplesRequested);
    file->addAction("保存视图图片…", this, &CMainWindow::AskForPicturePath);
    file->addSeparator();
    file->addAction("退出", this, &QWidget::close);

    QMenu* models = menuBar()->addMenu("模型");
    QToolBar* tools = addToolBar("模型");
    tools->setMovable(false);
    for (const HostCommand& entry : kHostCommands) {
        QAction* action = models->addAction(entry.label);
        // For the first entry this gives "模型库（命令 ModelManager）", shown both as the tool tip and in
        // the status bar.
        action->setToolTip(QString("%1（命令 %2）").arg(entry.label, entry.command));
        action->setStatusTip(action->toolTip());
        // The slot captures this pointer by value; capturing the loop's reference would tie it to
        // a variable that ends with each pass.
        const char* command = entry.command;
        connect(action, &QAction::triggered, this, [this, command] { SendHostCommand(command); });
        // The menu and the tool bar share one action, so the single connection above serves both.
        tools->addAction(action);
    }

    // The keys are the view's own (it also sends them to the module), so they are shown, not bound.
    QMenu* look = menuBar()->addMenu("视图");
    look->addAction("顶视图\tT", view, &CViewWidget::ShowTopView);
    look->addAction("复位视图\tHome", view, &CViewWidget::ResetCamera);
}

void CMainWindow::SendHostCommand(const char* command) {
    // The module may answer with dialogs and message boxes; their loops run inside this call.
    host.SendCommand(command);
    // Both refreshes come after the command has returned, so they see what the module left once
    // its dialogs were answered.
    library->Poll();
    view->SceneChanged();
}

void CMainWindow::AskForWorkspace() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, "打开工作区", QString::fromStdString(host.GetWorkspace().Folder()),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // A cancelled dialog gives an empty string and nothing is announced. The window does not
    // switch workspaces itself; it only passes the folder on.
    if (!folder.isEmpty())
        emit OpenWorkspaceRequested(folder);
}

void CMainWindow::AskForPicturePath() {
    QString path =
        QFileDialog::getSaveFileName(this, "保存视图图片", QDir::home().filePath("视图.png"),
                                     "PNG 图片 (*.png)", nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    // A name typed without an extension gets one: "view" becomes "view.png".
    if (QFileInfo(path).suffix().isEmpty())
        path += ".png";
    QString error;
    if (!SaveViewPicture(path, &error))
        QMessageBox::warning(this, windowTitle(), error);
}

bool CMainWindow::SaveViewPicture(const QString& path, QString* error) {
    const QImage frame = view->grabFramebuffer();
    // The error pointer may be null, and it is written only on failure, so a caller must go by the
    // result and not by the text.
    if (frame.isNull()) {
        if (error)
            *error = "视图没有可保存的画面";
        return false;
    }
    // The format is named outright, so the path's extension does not decide how the picture is
    // encoded.
    if (!frame.save(path, "PNG")) {
        if (error)
            *error = QString("无法写入 %1").arg(path);
        return false;
    }
    return true;
}

void CMainWindow::closeEvent(QCloseEvent* event) {
    double progress = 0;
    // The question is asked only when a commit runs, as the second operand is skipped otherwise.
    // No is the default button, so a stray Enter keeps the window open, and any answer but Yes
    // ignores the event and leaves Closed unsent.
    if (host.CommitProgress(progress) &&
        QMessageBox::question(this, windowTitle(), "提交正在进行，确定退出吗？",
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // The pane is hidden before Closed goes out, so a listener finds it already off the screen.
    library->hide();
    event->accept();
    emit Closed();
}

} // namespace Desktop
