// Tests of the main window: the host's commands in its tool bar, the ground point in the status bar,
// the view's size under a script, the picture of the view, and the question before closing while a
// commit runs.
#include "DesktopFixture.h"

#include "desktop/LibraryPane.h"
#include "desktop/MainWindow.h"
#include "desktop/ViewWidget.h"

#include "plugin/host/KVTessaResourceManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <chrono>
#include <memory>

namespace {

class MainWindowTest : public DesktopTest {
protected:
    // Called by each test itself, since the tests differ in whether the view's size is fixed. It
    // returns after the first frame and clears the journal last, so messages from the start-up do
    // not count.
    void Make(bool fixedViewSize) {
        Desktop::MainWindowOptions options;
        options.fixedViewSize = fixedViewSize;
        options.title = "模型管理器 — 测试";
        window = std::make_unique<Desktop::CMainWindow>(host, options);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(WaitFor([&] { return window->View()->FrameCount() > 0; }));
        journal.Clear();
    }

    // The window goes first, then a commit that is still running gets up to 30 s to end before the
    // base class takes the host's set-up down.
    void TearDown() override {
        window.reset();
        host.WaitForCommits(std::chrono::seconds(30));
        DesktopTest::TearDown();
    }

    // Answers the next message box with the button; its text goes to pendingAnswer.
    void AnswerNextBox(QMessageBox::StandardButton button) {
        // Shared by the timer's function and the fixture, so the text outlives the timer, and a
        // second call can replace pendingAnswer without touching the first one's string.
        auto text = std::make_shared<QString>();
        auto* answerer = new QTimer;
        QObject::connect(answerer, &QTimer::timeout, [answerer, button, text] {
            // A modal box runs its own event loop inside the call that opens it, so the answer has
            // to come from a timer started beforehand. Until the box is up this is null and the
            // next tick tries again.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            *text = box->text();
            // Stopped before the click so that no further tick answers a later box. The timer is
            // inside its own signal here, so it is released with deleteLater and not deleted on
            // the spot.
            answerer->stop();
            answerer->deleteLater();
            box->button(button)->click();
        });
        answerer->start(10);
        pendingAnswer = text;
    }

    std::unique_ptr<Desktop::CMainWindow> window;
    std::shared_ptr<QString> pendingAnswer;
};

TEST_F(MainWindowTest, TheToolBarSendsTheHostsCommandsToTheModule) {
    Make(true);
    QToolBar* tools = window->findChild<QToolBar*>();
    ASSERT_NE(tools, nullptr);
    for (const char* command : {"ModelManager", "InLibObjDelete", "KVDeleteModel"}) {
        journal.Clear();
        QAction* found = nullptr;
        // The action is found by the command's name in its tool tip, because its visible text is a
        // label and, as checked below, not the command itself.
        for (QAction* action : tools->actions())
            if (action->toolTip().contains(command))
                found = action;
        ASSERT_NE(found, nullptr) << command;
        EXPECT_NE(found->text(), command) << "labelled by what it does";
        found->trigger();
        // The journal was cleared for this command, so the comparison also fails if one click
        // sends it twice.
        EXPECT_EQ(journal.commands, std::vector<std::string>{command});
    }
}

TEST_F(MainWindowTest, TheStatusBarShowsTheGroundPointUnderThePointer) {
    struct Case {
        bool hit;
        double x, y, z;
        const char* text;
    };
    const Case cases[] = {
        {true, 12.34, -5, 0, "x 12.34  y -5.00  z 0.00"},
        {true, -0.004, 1234.5, 7.25, "x -0.00  y 1234.50  z 7.25"},
        {false, 1, 2, 3, "—"},
    };
    // The text is made by a static function and needs no window. A small negative value keeps its
    // sign when rounded, so -0.004 reads "-0.00", and a miss gives the dash whatever the
    // coordinates are.
    for (const Case& c : cases)
        EXPECT_EQ(Desktop::CMainWindow::GroundPointText(c.hit, c.x, c.y, c.z), QString(c.text));

    Make(true);
    QMouseEvent move(QEvent::MouseMove, QPointF(320, 400), window->View()->mapToGlobal(QPointF(320, 400)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->View(), &move);
    // Picks take fractions of the view, not pixels: 320 of 640 is 0.5 and 400 of 480 is about
    // 0.83, the same place as the pointer event above.
    const Sandbox::PickHit ground = host.GetScene().PickAtScreen(0.5, 400.0 / 480, Sandbox::kPickGround);
    ASSERT_TRUE(ground);
    const QString expected =
        Desktop::CMainWindow::GroundPointText(true, ground.point.x(), ground.point.y(), ground.point.z());
    bool shown = false;
    // The label is recognised by its text alone, so the test does not depend on its place in the
    // status bar.
    for (QLabel* label : window->statusBar()->findChildren<QLabel*>())
        shown = shown || label->text() == expected;
    EXPECT_TRUE(shown) << expected.toStdString();
}

TEST_F(MainWindowTest, UnderAScriptTheWindowFitsTheViewTheScriptSets) {
    Make(true);
    EXPECT_EQ(window->View()->size(), QSize(640, 480));
    std::string error;
    ASSERT_TRUE(host.SetViewSize(800, 600, &error)) << error;
    EXPECT_TRUE(WaitFor([&] { return window->View()->size() == QSize(800, 600); }));
    EXPECT_TRUE(WaitFor([&] { return window->width() >= 800 && window->height() >= 600; }));
    // The view's lower right corner in the window's coordinates; if it lay outside the window,
    // part of the view would be cut off although both sizes look right.
    const QPoint corner = window->View()->mapTo(window.get(), QPoint(800, 600));
    EXPECT_LE(corner.x(), window->width());
    EXPECT_LE(corner.y(), window->height());
}

TEST_F(MainWindowTest, ThePictureOfTheViewIsItsFrame) {
    Make(true);
    const QString path = QString::fromStdString(folder + "/view.png");
    QString error;
    ASSERT_TRUE(window->SaveViewPicture(path, &error)) << error.toStdString();
    const QImage saved(path);
    EXPECT_EQ(saved.size(), QSize(640, 480));
    // Both pictures are brought to the same format without alpha before the middle pixels are
    // compared.
    const QImage frame = window->View()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32).pixel(320, 240), frame.pixel(320, 240));
}

TEST_F(MainWindowTest, TheLibraryOpensBesideTheViewNotOverIt) {
    Make(true);
    // A module's table and interface with nothing of their own; the framework takes both.
    auto* iface =
        new KVTessaResourceManager::CManagerInterface(new KVTessaResourceManager::CDBResource("Model"));
    std::string text;
    ASSERT_TRUE(KVTessaResourceManager::ShowManager(&host.ViewWindow().View(), iface, text));
    Desktop::CLibraryPane* pane = window->LibraryPane();
    ASSERT_TRUE(WaitFor([&] { return pane->isVisible(); }));
    EXPECT_EQ(pane->windowTitle(), "模型库") << "a library window without a caption";
    // The view's rectangle in screen coordinates, to be compared with the pane's outer frame,
    // title bar included.
    const QRect view(window->View()->mapToGlobal(QPoint(0, 0)), window->View()->size());
    EXPECT_FALSE(pane->frameGeometry().intersects(view));
    EXPECT_NE(QApplication::activeWindow(), pane) << "the view keeps the keyboard";
}

TEST_F(MainWindowTest, ClosingWhileACommitRunsAsksFirst) {
    Make(false);
    QSignalSpy closed(window.get(), &Desktop::CMainWindow::Closed);
    Sandbox::NewItem item;
    item.name = "方块";
    item.modelPath = Box("block", {0, 0, 0}, {1, 1, 1});
    std::string error;
    ASSERT_TRUE(host.GetWorkspace().Items().EnsureClassPath({"测试"}, item.classId, &error)) << error;
    int itemId = 0;
    ASSERT_TRUE(host.GetWorkspace().Items().AddItem(item, itemId, &error)) << error;
    // Set before the commit starts. Its single entry then keeps it running for about 1.5 s, long
    // enough for both questions below, which the timer answers within moments.
    host.GetWorkspace().Commits().SetEntryDelay(std::chrono::milliseconds(1500));
    Sandbox::CommitRequest request;
    request.texts[Sandbox::CommitRequest::kDataType] = "qrl";
    request.texts[Sandbox::CommitRequest::kProjectCode] = "SANDBOX";
    request.texts[Sandbox::CommitRequest::kTaskId] = "desktop-close";
    int code = 0;
    std::string text;
    ASSERT_TRUE(host.GetWorkspace().Commits().StartCommit(
        request, {{itemId, "默认层", Eigen::Matrix4d::Identity()}}, code, text))
        << text;

    // Has to come before close(), which does not return until the box has been answered.
    AnswerNextBox(QMessageBox::No);
    EXPECT_FALSE(window->close());
    EXPECT_EQ(*pendingAnswer, "提交正在进行，确定退出吗？");
    EXPECT_TRUE(window->isVisible());
    // A refused close must not send the signal; it is counted only after the second answer.
    EXPECT_EQ(closed.count(), 0);

    AnswerNextBox(QMessageBox::Yes);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closed.count(), 1);

    // Once the commit has ended the window closes without a question.
    ASSERT_TRUE(host.WaitForCommits(std::chrono::seconds(30)));
    // The fixture still owns the closed window, so it can be shown and closed once more. No answer
    // is prepared this time: a box would fail the test by waiting for one.
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closed.count(), 2);
}

} // namespace
