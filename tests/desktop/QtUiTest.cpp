// The Qt backend: message boxes and common dialogs answered by a person (the test, clicking the real
// window) and by a script (the real window pressed with the script's answer), the modal loop on the
// real clock, and boxes opened from the platform's timers.
#include "MirrorFixture.h"

#include "tests/support/TempFolder.h"

#include "platform/CommonDialogs.h"
#include "platform/HeadlessUi.h"
#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

namespace DesktopTest {
namespace {

// Calls `answer` once with the first visible window of type T, from Qt's loop (the window's own
// nested loop runs it).
template <class T> void WhenShown(std::function<void(T&)> answer) {
    auto* poll = new QTimer;
    // The timer lives on the heap because this function returns before the window exists. The
    // lambda holds its own copy of `answer`, so anything that copy captures by reference must live
    // until the window has been answered.
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (T* window = VisibleWindow<T>()) {
            // Stopped before the answer runs, since pressing keys and buttons handles events, and
            // a second tick could then answer again. The timer is deleted later, not at once,
            // because this code runs inside its own signal.
            poll->stop();
            poll->deleteLater();
            answer(*window);
        }
    });
    poll->start();
}

// What the real boxes and dialogs showed and how they were left: the text (or title) and the
// button a box was closed with, or the file a dialog was accepted with.
class WindowWatch : public QObject {
public:
    // A filter on the application sees the events of other objects' widgets too, so a box made
    // deep inside the platform code is recorded without a pointer to it. A watch records from its
    // construction to its destruction.
    WindowWatch() { qApp->installEventFilter(this); }
    ~WindowWatch() override { qApp->removeEventFilter(this); }
    struct Seen {
        QString text;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        QString file;
        bool accepted = false;
    };
    std::vector<Seen> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The answer is read as the window hides, while the widget still exists to be asked. The
        // filter returns false on both paths, so watching holds no event back from the window.
        if (event->type() != QEvent::Hide)
            return false;
        // A box left without a button has a null clickedButton, which maps to NoButton. For a
        // dialog, value(0) gives an empty string if no file is selected, where indexing the empty
        // list would not be allowed.
        if (auto* box = qobject_cast<QMessageBox*>(watched))
            seen.push_back({box->text(), box->standardButton(box->clickedButton()), {}, false});
        else if (auto* dialog = qobject_cast<QFileDialog*>(watched))
            seen.push_back({dialog->windowTitle(), QMessageBox::NoButton, dialog->selectedFiles().value(0),
                            dialog->result() == QDialog::Accepted});
        return false;
    }
};

// Tests run in one of two modes. After SetUp the Qt backend answers and the test plays the person
// through WhenShown; after Scripted the same real windows open, but answers queued in `script`
// close them. Failures the script reports are collected so that a test can check their number and
// text.
class QtUiTest : public MirrorTest {
public:
    void SetUp() override {
        MirrorTest::SetUp();
        // The script installed itself after the Qt backend; for a person the Qt backend answers
        // (Scripted puts it in front of the script by itself).
        SetUiBackend(&ui);
        script.SetFailureHandler([this](const std::string& reason) { scriptFailures.push_back(reason); });
    }
    void TearDown() override {
        // Detached before the base class tears down and before the member `script` is destroyed,
        // so that the Qt backend keeps no pointer to it.
        ui.SetScript(nullptr);
        MirrorTest::TearDown();
    }
    // The script is first made current, then handed to the Qt backend, which must end up as the
    // current one: it shows the window and the script supplies the answer. A failing ASSERT here
    // leaves only this function, not the calling test.
    void Scripted() {
        SetUiBackend(&script);
        ui.SetScript(&script);
        ASSERT_EQ(&CurrentUiBackend(), &ui);
    }

    // Destroyed before the fixture's Qt backend, to which it hands the backend back.
    CHeadlessUi script;
    std::vector<std::string> scriptFailures;
};

TEST(NameFilters, PlatformFiltersBecomeQtNameFilters) {
    struct Case {
        const char* filter;
        QStringList expected;
    };
    // A platform filter is a run of label|patterns pairs closed by ||. A pair becomes the label
    // followed by its patterns in brackets, with blanks for semicolons: "*.png;*.jpg; *.bmp" gives
    // "(*.png *.jpg *.bmp)", the stray blank dropped. A label that already names its pattern is
    // kept whole, so the pattern shows twice. A label without a pattern yields no filter.
    const Case cases[] = {
        {"导出文件(*.json)|*.json||", {"导出文件(*.json) (*.json)"}},
        {"glb (*.glb)|*.glb|所有文件|*.*||", {"glb (*.glb) (*.glb)", "所有文件 (*.*)"}},
        {"图片|*.png;*.jpg; *.bmp||", {"图片 (*.png *.jpg *.bmp)"}},
        {"", {}},
        {"没有模式", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Desktop::NameFiltersOf(c.filter), c.expected) << c.filter;
}

TEST_F(QtUiTest, APersonAnswersMessageBoxes) {
    struct Case {
        const char* what;
        unsigned type;
        QMessageBox::StandardButton press; // NoButton: ESC
        int expected;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };
    // MB_DEFBUTTON2 and MB_DEFBUTTON3 count the buttons in the platform's order: the second of OK
    // and cancel is Cancel, the third of abort, retry and ignore is Ignore. Without such a flag
    // the first is the default, so yes, no and cancel starts on Yes.
    const Case cases[] = {
        {"OK", MB_OK | MB_ICONINFORMATION, QMessageBox::Ok, IDOK, QMessageBox::Information, QMessageBox::Ok,
         QMessageBox::Ok},
        {"OK of OK and cancel, cancel the default", MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2,
         QMessageBox::Ok, IDOK, QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Cancel},
        {"ESC on OK and cancel", MB_OKCANCEL, QMessageBox::NoButton, IDCANCEL, QMessageBox::NoIcon,
         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok},
        {"no of yes, no and cancel", MB_YESNOCANCEL | MB_ICONWARNING, QMessageBox::No, IDNO,
         QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes},
        {"yes of yes and no", MB_YESNO | MB_ICONERROR, QMessageBox::Yes, IDYES, QMessageBox::Critical,
         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes},
        {"retry", MB_RETRYCANCEL, QMessageBox::Retry, IDRETRY, QMessageBox::NoIcon,
         QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry},
        {"ignore, the third the default", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, QMessageBox::Ignore, IDIGNORE,
         QMessageBox::NoIcon, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
         QMessageBox::Ignore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // MessageBox blocks until the box is closed, so the checks are queued before the call and
        // run during it. If no box opened they would not run at all, and this flag is what makes
        // that case fail.
        bool shown = false;
        WhenShown<QMessageBox>([&](QMessageBox& box) {
            shown = true;
            EXPECT_EQ(box.text(), QString("入库已经完成!"));
            EXPECT_EQ(box.windowTitle(), QString("模型入库"));
            EXPECT_EQ(box.icon(), c.icon);
            EXPECT_EQ(box.standardButtons(), c.buttons);
            EXPECT_EQ(box.standardButton(box.defaultButton()), c.defaultButton);
            EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
            if (c.press == QMessageBox::NoButton)
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                QTest::mouseClick(box.button(c.press), Qt::LeftButton);
        });
        EXPECT_EQ(Platform::MessageBox(nullptr, "入库已经完成!", "模型入库", c.type), c.expected);
        EXPECT_TRUE(shown);
    }
}

TEST_F(QtUiTest, AScriptsAnswerIsPressedOnTheRealBox) {
    struct Case {
        const char* what;
        unsigned type;
        int answer;
        QMessageBox::StandardButton pressed;
    };
    // The last row asks for IDYES on a box that has just an OK button. The call still returns
    // IDYES, but no button is pressed, so the watch records NoButton.
    const Case cases[] = {
        {"OK", MB_OK, IDOK, QMessageBox::Ok},
        {"cancel", MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL, QMessageBox::Cancel},
        {"no", MB_YESNO, IDNO, QMessageBox::No},
        {"yes of three", MB_YESNOCANCEL, IDYES, QMessageBox::Yes},
        {"retry", MB_RETRYCANCEL, IDRETRY, QMessageBox::Retry},
        {"an answer the box has no button for", MB_OK, IDYES, QMessageBox::NoButton},
    };
    Scripted();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new watch for each row, so that `seen` holds this row's box alone. The script lives
        // through the whole loop instead, and its record must add up to the six rows.
        WindowWatch watch;
        script.AnswerMessageBox(c.answer);
        EXPECT_EQ(Platform::MessageBox(nullptr, "确认入库?", "入库图层确认", c.type), c.answer)
            << "the script's answer is the one returned";
        ASSERT_EQ(watch.seen.size(), 1u) << "the real box was shown";
        EXPECT_EQ(watch.seen[0].text, QString("确认入库?"));
        EXPECT_EQ(watch.seen[0].button, c.pressed);
    }
    ASSERT_EQ(script.MessageBoxes().size(), std::size(cases)) << "the script recorded every box";
    EXPECT_TRUE(scriptFailures.empty());
}

TEST_F(QtUiTest, APersonChoosesFilesAndFolders) {
    TestSupport::TempFolder folder("kv-desktop");
    // The file must really exist, because the dialog is opened in ExistingFile mode and would not
    // accept a missing name.
    const std::string existing = folder.Write("布局.json", "{}");

    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QString("导入布局"));
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog.nameFilters(), QStringList{"导出文件(*.json) (*.json)"});
        // The test works on Qt's own dialog and its child widgets. A native dialog would have none
        // of them to find or to send keys to.
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        dialog.selectFile(QString::fromStdString(existing));
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    CFileDialog open(true, "json", "", OFN_FILEMUSTEXIST, "导出文件(*.json)|*.json||");
    open.SetTitle("导入布局");
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), existing);

    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        // OFN_OVERWRITEPROMPT is a request to ask, while Qt's option is a request not to ask, so
        // the flag shows here as the option being off.
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(dialog.defaultSuffix(), QString("json"));
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QString("导出的模型配置信息")) << "the initial name";
        // The whole path is typed, so the result lies in the temporary folder whatever directory
        // the dialog opened in. The name has no extension: the suffix json turns "导出" into
        // "导出.json".
        name->setText(QString::fromStdString(folder / "导出"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    CFileDialog save(false, "json", "导出的模型配置信息", OFN_OVERWRITEPROMPT, "导出文件(*.json)|*.json||");
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), folder / "导出.json") << "the default extension is added";

    WhenShown<QFileDialog>([](QFileDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    CFileDialog cancelled(true, "json", "", OFN_FILEMUSTEXIST, "导出文件(*.json)|*.json||");
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);

    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        // The caption passed to BrowseForFolder below begins with a line break, which the window
        // title must not carry.
        EXPECT_EQ(dialog.windowTitle(), QString("请选择模型目录："));
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        // Showing the folder is enough to choose it: Return with nothing else picked accepts the
        // directory on display.
        dialog.setDirectory(QString::fromStdString(folder.Path()));
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    std::string chosen;
    ASSERT_TRUE(BrowseForFolder(nullptr, "\n请选择模型目录：", BIF_RETURNONLYFSDIRS, chosen));
    EXPECT_EQ(chosen, folder.Path());
}

TEST_F(QtUiTest, AScriptsPathIsPutIntoTheRealDialog) {
    TestSupport::TempFolder folder("kv-desktop");
    const std::string existing = folder.Write("lamps.json", "{}");
    Scripted();
    // One watch covers all four dialogs, so the entries of `seen` follow the calls: open, save,
    // cancelled, folder.
    WindowWatch watch;

    script.AnswerFileDialog(existing);
    CFileDialog open(true, "json", "", OFN_FILEMUSTEXIST, "导出文件(*.json)|*.json||");
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), existing);

    // This file does not exist yet, so the overwrite prompt has nothing to ask. Such a question
    // would be a message box, and the watch would count it as a fifth entry.
    script.AnswerFileDialog(folder / "新的.json");
    CFileDialog save(false, "json", "x", OFN_OVERWRITEPROMPT, "导出文件(*.json)|*.json||");
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), folder / "新的.json");

    script.CancelCommonDialog();
    CFileDialog cancelled(true, "json", "", 0, "");
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);

    script.AnswerFolderDialog(folder.Path());
    std::string chosen;
    ASSERT_TRUE(BrowseForFolder(nullptr, "模型目录", BIF_RETURNONLYFSDIRS, chosen));
    EXPECT_EQ(chosen, folder.Path());

    ASSERT_EQ(watch.seen.size(), 4u) << "each answer went through a real dialog";
    EXPECT_TRUE(watch.seen[0].accepted);
    EXPECT_EQ(watch.seen[0].file, QString::fromStdString(existing));
    EXPECT_TRUE(watch.seen[1].accepted);
    EXPECT_EQ(watch.seen[1].file, QString::fromStdString(folder / "新的.json"));
    EXPECT_FALSE(watch.seen[2].accepted);
    EXPECT_TRUE(watch.seen[3].accepted);
    EXPECT_EQ(watch.seen[3].file, QString::fromStdString(folder.Path()));
    EXPECT_TRUE(scriptFailures.empty());
}

TEST_F(QtUiTest, AModalDialogOnTheRealClockEndsByAClickOnItsWidget) {
    CEventLoop::Instance().SetClockMode(ClockMode::Real);
    RecordingDialog dialog;
    // Starts as NonModal, so that the check after DoModal fails if the callback never came as far
    // as reading the real value.
    Qt::WindowModality modality = Qt::NonModal;
    QTimer::singleShot(100, [&] {
        // The callback runs inside DoModal. The Sync comes first so that the dialog's controls
        // have widgets for WidgetOf to find.
        Mirror().Sync();
        QWidget* ok = Mirror().WidgetOf(dialog.GetDlgItem(IDOK));
        ASSERT_NE(ok, nullptr);
        modality = ok->window()->windowModality();
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    Mirror().Sync();
    Settle();
    EXPECT_EQ(VisibleWindow<QDialog>(), nullptr) << "no window is left of the dialog";
}

TEST_F(QtUiTest, AModalDialogEndedTwiceGivesTheLastResult) {
    CEventLoop::Instance().SetClockMode(ClockMode::Real);
    RecordingDialog dialog;
    // EndDialog does not leave the modal loop on the spot: the handler goes on to its second call,
    // and DoModal returns what that one stored, IDABORT and not IDOK.
    dialog.OnNotify(kApply, Notification::Clicked, [&] {
        dialog.EndDialog(IDOK);
        dialog.EndDialog(IDABORT);
    });
    QTimer::singleShot(50, [&] { QTest::mouseClick(WidgetOf<QPushButton>(dialog, kApply), Qt::LeftButton); });
    EXPECT_EQ(dialog.DoModal(), IDABORT);
    Mirror().Sync();
    Settle();
    EXPECT_EQ(VisibleWindow<QDialog>(), nullptr);
}

TEST_F(QtUiTest, AScriptsModalDialogNobodyAnswersIsStuckNotHung) {
    CEventLoop::Instance().SetClockMode(ClockMode::Real);
    Scripted();
    RecordingDialog dialog;
    // No answer is queued, so nothing would end this dialog. DoModal has to give up by itself with
    // IDCANCEL and report it once, instead of waiting for ever on the real clock.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(scriptFailures.size(), 1u) << "the script heard of the dialog nobody ended";
    EXPECT_NE(scriptFailures[0].find("测试面板"), std::string::npos) << scriptFailures[0];

    // An answer block of the script ends the next one through the real widget.
    script.AnswerDialog(kPanel, [&](CDialog& d) {
        Mirror().Sync();
        QTest::mouseClick(Mirror().WidgetOf(d.GetDlgItem(IDOK)), Qt::LeftButton);
        return true;
    });
    RecordingDialog answered;
    EXPECT_EQ(answered.DoModal(), IDOK);
    EXPECT_EQ(scriptFailures.size(), 1u);
}

// A window whose timer shows a message box, as the commit dialog's poll does.
class BoxTimer : public CWnd {
public:
    // Filled as the MessageBox calls return, not as the timers fire. The inner box returns first,
    // so the answer to timer 2 stands before the answer to timer 1.
    std::vector<int> answers;
    int fired = 0;
    bool Make() {
        RegisterWindowClass(WindowClass{"KVTestBoxTimer"});
        // The style lacks WS_VISIBLE: the window is there to own the timers, not to be seen.
        return CreateEx(0, "KVTestBoxTimer", "", WS_POPUP, Rect{}, nullptr);
    }

protected:
    void OnTimer(unsigned id) override {
        // Killed before the box opens, because the box's nested loop keeps the timers running. A
        // timer left alive would open a further box at each interval.
        KillTimer(id);
        // Counted before the box opens, so the test's poll can tell that the second handler has
        // begun while both MessageBox calls are still waiting.
        ++fired;
        // The first box's nested loop keeps the timers going: the second box opens inside it.
        if (id == 1)
            SetTimer(2, 20);
        answers.push_back(
            Platform::MessageBox(this, "第" + std::to_string(id) + "个", "计时器", MB_OKCANCEL));
    }
};

TEST_F(QtUiTest, BoxesOpenedFromTimersAndInsideOtherBoxes) {
    CEventLoop::Instance().SetClockMode(ClockMode::Real);
    BoxTimer timer;
    ASSERT_TRUE(timer.Make());
    timer.SetTimer(1, 10);
    std::vector<QString> shown;
    // Once both boxes are open, the inner one is answered first (cancel), then the outer one (OK).
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(5);
    QElapsedTimer waited;
    // The fallback below acts after 3000 ms, well before the 5000 ms limit of WaitFor.
    waited.start();
    QObject::connect(poll.get(), &QTimer::timeout, [&] {
        if (timer.fired < 2) {
            // Should the inner box never come, the outer one is closed so that the test fails, not hangs.
            if (waited.elapsed() > 3000)
                if (auto* box = VisibleWindow<QMessageBox>())
                    box->done(0);
            return;
        }
        // Takes "第2个" if it is visible, otherwise the box that is left. With both open, the inner
        // box replaces an outer one found first, and an outer one found later does not replace the
        // inner.
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w);
                b && b->isVisible() && (!box || b->text() == "第2个"))
                box = b;
        // A box just pressed may still be visible at the next tick. Its text then equals the last
        // entry of `shown`, and it is not pressed a second time.
        if (!box || (!shown.empty() && shown.back() == box->text()))
            return;
        // Stored before the click, so that a tick during the click already counts this box as
        // answered. The size is then 1 for the first press, which cancels, and 2 for the second,
        // which takes OK.
        shown.push_back(box->text());
        QTest::mouseClick(box->button(shown.size() == 1 ? QMessageBox::Cancel : QMessageBox::Ok),
                          Qt::LeftButton);
    });
    poll->start();
    EXPECT_TRUE(WaitFor([&] { return timer.answers.size() == 2; }, 5000));
    poll->stop();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], QString("第2个")) << "the box opened inside the other was answered first";
    EXPECT_EQ(timer.answers, (std::vector<int>{IDCANCEL, IDOK}));
}

TEST_F(QtUiTest, ATaskPostedFromAnotherThreadEndsTheLoopsWaitInQt) {
    CEventLoop::Instance().SetClockMode(ClockMode::Real);
    // A plain bool is enough: the worker only posts the task, and the loop on the test's thread
    // runs it.
    bool ran = false;
    std::thread worker([&] {
        // The pause gives RunUntil time to start waiting, so that the post has to wake a sleeping
        // loop and is not simply found in the queue on entry.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CEventLoop::Instance().Post([&] { ran = true; });
    });
    QElapsedTimer timer;
    timer.start();
    // Nothing else is due: the loop waits in Qt's loop for the whole timeout unless the post wakes it.
    EXPECT_TRUE(CEventLoop::Instance().RunUntil([&] { return ran; }, 10000));
    // Joined before the locals the worker refers to go away; a std::thread destroyed while still
    // joinable would end the program.
    worker.join();
    // A loop woken by the post returns after some 50 ms, one that slept through it after 10000 ms.
    // The limit between them leaves room for a slow machine.
    EXPECT_LT(timer.elapsed(), 5000);
}

class TickWindow : public CWnd {
public:
    int fired = 0;
    bool Make() {
        RegisterWindowClass(WindowClass{"KVTestTick"});
        return CreateEx(0, "KVTestTick", "", WS_POPUP, Rect{}, nullptr);
    }

protected:
    // The timer is not killed here, so it goes on firing and the count can rise after the hold is
    // gone.
    void OnTimer(unsigned) override { ++fired; }
};

TEST_F(QtUiTest, WhileThePumpIsHeldQtsLoopLeavesThePlatformsTimersAlone) {
    CEventLoop::Instance().SetClockMode(ClockMode::Real);
    TickWindow window;
    ASSERT_TRUE(window.Make());
    window.SetTimer(1, 10);
    {
        // The hold lasts as long as this inner scope. Waiting 60 ms leaves time for several 10 ms
        // ticks, none of which may reach OnTimer; once the scope ends, the same timer has to fire
        // again.
        Desktop::CQtUi::CPumpHold hold(ui);
        QTest::qWait(60);
        EXPECT_EQ(window.fired, 0) << "a played statement's events run no timer in between";
    }
    EXPECT_TRUE(WaitFor([&] { return window.fired > 0; }, 3000))
        << "Qt's loop runs the timers of an idle program";
}

} // namespace
} // namespace DesktopTest
