// A played script's input as Qt events: every control statement gives through the real widgets what
// it gives straight into the UI model (answer, notifications, resulting state), and the view's
// events arrive at the host or the statement fails with the reason.
#include "MirrorFixture.h"

#include "desktop/QtInput.h"
#include "sandbox/host/HostSandbox.h"

#include "plugin/host/HostMessage.h"

#include "platform/Input.h"
#include "platform/UserActions.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>

namespace DesktopTest {
namespace {

using Sandbox::IScenarioInput;

// What a statement left behind, for comparing the two inputs.
struct Outcome {
    // What the input call returned: true when the statement was carried out, as the input itself
    // judges it.
    bool answer = false;
    // The recorded notifications as one text in order of arrival, so that a missing, doubled or
    // swapped notification shows in the failure message.
    std::string events;
    std::string state;
};

// Reads the UI model and not the Qt widgets: an input that changed a widget without the change
// reaching the model gives a different text here. Everything goes into one string, so a single
// comparison covers values, focus and closing, and a failure prints both states in full.
std::string StateOf(RecordingDialog& d) {
    std::string state = "name=" + d.GetDlgItemText(kName) + " notes=" + d.GetDlgItemText(kNotes) +
                        " clamp=" + std::to_string(d.IsDlgButtonChecked(kClamp)) +
                        " layer=" + std::to_string(d.Control<CComboBox>(kLayers).GetCurSel()) +
                        " scale=" + std::to_string(d.Control<CSliderCtrl>(kScale).GetPos()) +
                        " date=" + d.GetDlgItemText(kDate);
    CWnd* focus = CWnd::GetFocus();
    // The dialog itself is told apart from its controls first, then a focused control is named by
    // its id; a null focus gives "none". Leaving an edit can differ in this part alone.
    state += " focus=" + (focus == &d ? std::string("dialog")
                          : focus     ? std::to_string(focus->GetDlgCtrlID())
                                      : "none");
    state += " ended=" + std::to_string(d.IsEnded()) + " result=" + std::to_string(d.GetResult()) +
             " closes=" + std::to_string(d.closeBoxes);
    return state;
}

// One row of the comparison. It is played twice, each time on a new dialog, so neither function
// may keep anything from one run to the next.
struct InputCase {
    const char* what;
    // May be null when the fresh dialog will do. It works on the model directly, and what it
    // triggers is not part of the compared events.
    std::function<void(RecordingDialog&)> prepare;
    // The statement under test; it sees only the input interface, so the same code drives both
    // inputs.
    std::function<bool(IScenarioInput&, RecordingDialog&)> act;
};

// Three items, so the valid indices are 0 to 2. One is not ASCII, and the capitals in the others
// give the text search a case difference to deal with.
void FillLayers(RecordingDialog& d) {
    for (const char* item : {"Roads", "Parks", "住宅区"})
        d.Control<CComboBox>(kLayers).AddString(item);
    // Starts with a chosen item, which the row that chooses index 0 again depends on.
    d.Control<CComboBox>(kLayers).SetCurSel(0);
}

class QtInputTest : public MirrorTest {
public:
    // Plays one row from scratch: open a dialog, prepare it, run the statement, let Qt deliver
    // what it queued, then take events and state before the dialog is destroyed. Both inputs go
    // through these same steps, so a difference in the outcome comes from the input.
    Outcome Play(IScenarioInput& input, const InputCase& row) {
        RecordingDialog dialog;
        Open(dialog);
        // The range and the date are fixed here so that the rows' numbers have a meaning: 500 lies
        // past the slider's end, and a refused date leaves 2023-01-01 to be seen.
        dialog.Control<CSliderCtrl>(kScale).SetRange(0, 100);
        dialog.Control<CDateTimeCtrl>(kDate).SetDate(2023, 1, 1);
        if (row.prepare)
            row.prepare(dialog);
        // The range, the date and the preparation changed the model after Open last synced. The
        // widgets have to catch up before a statement works through them.
        Mirror().Sync();
        // Drops what opening and preparing recorded, such as the text change of an edit typed into
        // beforehand, so only the statement's own notifications are compared.
        dialog.events.clear();
        Outcome outcome;
        outcome.answer = row.act(input, dialog);
        // Must come before the outcome is read: notifications that hang on queued Qt events would
        // otherwise be missing from it.
        Settle();
        outcome.events = Describe(dialog.events);
        outcome.state = StateOf(dialog);
        dialog.DestroyWindow();
        // Lets the mirror follow the destruction while the dialog object still exists; it is a
        // local and goes away on return.
        Mirror().Sync();
        return outcome;
    }

    Sandbox::CSandboxHost host;
    QWidget view;
    // Declared after the view it points to, and built on the fixture's ui from the base class, so
    // both exist before it and outlive it.
    Desktop::CQtInput input{ui, &view};
};

TEST_F(QtInputTest, ControlStatementsThroughTheWidgetsGiveWhatTheyGiveStraight) {
    const std::vector<InputCase> cases = {
        {"click a push button", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) { return in.ClickControl(*d.GetDlgItem(kApply)); }},
        {"click a check box", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) { return in.ClickControl(*d.GetDlgItem(kClamp)); }},
        {"click OK", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) { return in.ClickControl(*d.GetDlgItem(IDOK)); }},
        {"click a hidden button", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) { return in.ClickControl(*d.GetDlgItem(kHiddenOne)); }},
        {"click a disabled button", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) { return in.ClickControl(*d.GetDlgItem(kOff)); }},
        {"click a label", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) { return in.ClickControl(*d.GetDlgItem(kCaption)); }},
        {"click after leaving an edit",
         [](RecordingDialog& d) { User::TypeText(d.Control<CEdit>(kName), "6"); },
         [](IScenarioInput& in, RecordingDialog& d) { return in.ClickControl(*d.GetDlgItem(kApply)); }},
        {"type Chinese text", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) {
             return in.TypeText(d.Control<CEdit>(kName), "住宅区");
         }},
        {"type over a text", [](RecordingDialog& d) { User::TypeText(d.Control<CEdit>(kName), "abc"); },
         [](IScenarioInput& in, RecordingDialog& d) { return in.TypeText(d.Control<CEdit>(kName), "1.3"); }},
        {"type an empty text over a text",
         [](RecordingDialog& d) { User::TypeText(d.Control<CEdit>(kName), "abc"); },
         [](IScenarioInput& in, RecordingDialog& d) { return in.TypeText(d.Control<CEdit>(kName), ""); }},
        {"type into a multi-line edit", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) {
             return in.TypeText(d.Control<CEdit>(kNotes), "演示:\n住宅区");
         }},
        {"type into a read-only edit", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) { return in.TypeText(d.Control<CEdit>(kServer), "x"); }},
        {"type into a hidden edit", [](RecordingDialog& d) { d.GetDlgItem(kName)->ShowWindow(SW_HIDE); },
         [](IScenarioInput& in, RecordingDialog& d) { return in.TypeText(d.Control<CEdit>(kName), "x"); }},
        {"leave the focused edit", [](RecordingDialog& d) { User::TypeText(d.Control<CEdit>(kName), "6"); },
         [](IScenarioInput& in, RecordingDialog& d) { return in.Leave(*d.GetDlgItem(kName)); }},
        {"leave the dialog the focus is in",
         [](RecordingDialog& d) { User::TypeText(d.Control<CEdit>(kName), "6"); },
         [](IScenarioInput& in, RecordingDialog& d) { return in.Leave(d); }},
        {"leave an edit the focus is not in", [](RecordingDialog& d) { d.GetDlgItem(kApply)->SetFocus(); },
         [](IScenarioInput& in, RecordingDialog& d) { return in.Leave(*d.GetDlgItem(kName)); }},
        {"choose by index", FillLayers,
         [](IScenarioInput& in, RecordingDialog& d) {
             // The last of the three items, the one whose text is not ASCII.
             return in.ChooseItem(d.Control<CComboBox>(kLayers), 2);
         }},
        {"choose the chosen one again", FillLayers,
         [](IScenarioInput& in, RecordingDialog& d) {
             return in.ChooseItem(d.Control<CComboBox>(kLayers), 0);
         }},
        {"choose by text in another case", FillLayers,
         [](IScenarioInput& in, RecordingDialog& d) {
             return in.ChooseItem(d.Control<CComboBox>(kLayers), "parks");
         }},
        {"choose a text not in the list", FillLayers,
         [](IScenarioInput& in, RecordingDialog& d) {
             return in.ChooseItem(d.Control<CComboBox>(kLayers), "水系");
         }},
        {"choose past the end", FillLayers,
         [](IScenarioInput& in, RecordingDialog& d) {
             // Past the last valid index, 2. The row pins down that both inputs give the same
             // answer and leave the same selection.
             return in.ChooseItem(d.Control<CComboBox>(kLayers), 5);
         }},
        {"drag the slider", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) {
             return in.DragSlider(d.Control<CSliderCtrl>(kScale), 40);
         }},
        {"drag it to where it is", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) {
             return in.DragSlider(d.Control<CSliderCtrl>(kScale), 0);
         }},
        {"drag past the range and let go", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) {
             // The calls are chained, so a refused drag skips the rest. When all are taken, the
             // slider is first dragged beyond 100, then back to 70, and released there, which
             // compares the scroll notifications and the one release at the end.
             return in.DragSlider(d.Control<CSliderCtrl>(kScale), 500) &&
                    in.DragSlider(d.Control<CSliderCtrl>(kScale), 70) &&
                    in.ReleaseSlider(d.Control<CSliderCtrl>(kScale));
         }},
        {"let go of a slider nobody holds", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) {
             return in.ReleaseSlider(d.Control<CSliderCtrl>(kScale));
         }},
        {"drag a disabled slider", [](RecordingDialog& d) { d.GetDlgItem(kScale)->EnableWindow(false); },
         [](IScenarioInput& in, RecordingDialog& d) {
             return in.DragSlider(d.Control<CSliderCtrl>(kScale), 40);
         }},
        {"pick a date", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) {
             // 2024 is a leap year, so this day exists; the next row asks for a day that no year
             // has.
             return in.PickDate(d.Control<CDateTimeCtrl>(kDate), 2024, 2, 29);
         }},
        {"pick a date that does not exist", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) {
             return in.PickDate(d.Control<CDateTimeCtrl>(kDate), 2023, 2, 30);
         }},
        {"press the close box", nullptr,
         [](IScenarioInput& in, RecordingDialog& d) { return in.PressCloseBox(d); }},
        {"press the close box of a hidden dialog", [](RecordingDialog& d) { d.ShowWindow(SW_HIDE); },
         [](IScenarioInput& in, RecordingDialog& d) { return in.PressCloseBox(d); }},
    };
    for (const InputCase& row : cases) {
        SCOPED_TRACE(row.what);
        // The direct input gives the reference; no expected values are written down in the rows. A
        // change in the model's behaviour therefore moves both sides, and only a disagreement
        // between the two inputs fails.
        const Outcome straight = Play(Sandbox::CDirectInput::Instance(), row);
        const Outcome played = Play(input, row);
        // Answer, events and state are checked separately and without stopping, so one run reports
        // every way in which a row differs.
        EXPECT_EQ(played.answer, straight.answer);
        EXPECT_EQ(played.events, straight.events);
        EXPECT_EQ(played.state, straight.state);
    }
}

// Needs a test of its own because the state text above reads the model only: a drop-down list left
// open on the screen would not show there.
TEST_F(QtInputTest, AChoiceLeavesTheListClosed) {
    RecordingDialog dialog;
    Open(dialog);
    FillLayers(dialog);
    ASSERT_TRUE(input.ChooseItem(dialog.Control<CComboBox>(kLayers), 1));
    auto* box = WidgetOf<QComboBox>(dialog, kLayers);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->view()->isVisible());
    EXPECT_EQ(box->currentIndex(), 1);
}

// A view that turns its events into the host's input the way CQtInput documents for the desktop's view.
class TestView : public QWidget {
public:
    // The view keeps a reference to the host, so the host must outlive it. Mouse tracking is
    // required because Qt otherwise sends move events only while a button is held, and plain
    // pointer moves would never arrive.
    explicit TestView(Sandbox::CSandboxHost& host) : host(host) {
        resize(1280, 720);
        setMouseTracking(true);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        host.MoveMouse(event->position().x(), event->position().y(), nullptr);
    }
    // The left button goes through the host and its position is kept for the release. The others
    // only set the key state; anything that is not the right button counts as the middle one.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            pressAt = event->position();
            host.PressLeft();
        } else {
            SetMouseButton(event->button() == Qt::RightButton ? VK_RBUTTON : VK_MBUTTON, true);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Tells the host whether the pointer stayed within 4 pixels of the press, measured in a
        // straight line: a move of 3 and 2 gives about 3.6 and passes true, one of 4 and 1 gives
        // about 4.1 and passes false.
        if (event->button() == Qt::LeftButton)
            host.ReleaseLeft(
                std::hypot(event->position().x() - pressAt.x(), event->position().y() - pressAt.y()) <= 4);
        else
            SetMouseButton(event->button() == Qt::RightButton ? VK_RBUTTON : VK_MBUTTON, false);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Control and Shift become held keys and send no key message. For other keys the scan code
        // is read back from the event; 0 means there is none, and nothing is sent.
        if (event->key() == Qt::Key_Control || event->key() == Qt::Key_Shift)
            SetKeyDown(event->key() == Qt::Key_Control ? VK_CONTROL : VK_SHIFT, true);
        else if (int code = Desktop::CQtInput::ScanCodeOfKeyEvent(event->key(), event->modifiers(),
                                                                  event->nativeScanCode()))
            host.Messages().SendKey(code);
    }
    // Only the held keys need a release; other keys were already reported in full by their press.
    void keyReleaseEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Control || event->key() == Qt::Key_Shift)
            SetKeyDown(event->key() == Qt::Key_Control ? VK_CONTROL : VK_SHIFT, false);
    }

private:
    Sandbox::CSandboxHost& host;
    QPointF pressAt;
};

class ViewInputTest : public MirrorTest {
public:
    // Counts the deliveries of one message in the host's history since the fixture was made. An
    // empty detail matches every delivery of that id, otherwise the detail must be equal.
    int Count(std::uint32_t id, const std::string& detail = {}) {
        int count = 0;
        for (const auto& delivery : host.Messages().History())
            count += delivery.id == id && (detail.empty() || delivery.detail == detail);
        return count;
    }
    // The order matters: the view takes the host by reference and the input takes the view's
    // address, so they are built in this order and destroyed in reverse.
    Sandbox::CSandboxHost host;
    TestView view{host};
    Desktop::CQtInput input{ui, &view};
    std::string why;
};

using Messages = KVTessa::APP::System::IMessage;

TEST_F(ViewInputTest, PointerButtonsAndKeysReachTheHost) {
    ASSERT_TRUE(input.MoveMouse(host, 100.25, 200.5, why)) << why;
    // Exact comparison is intended: 100.25 and 200.5 have exact binary forms, so a position
    // rounded to whole pixels on its way through the Qt event would fail.
    EXPECT_EQ(host.Cursor().x(), 100.25);
    EXPECT_EQ(host.Cursor().y(), 200.5);

    ASSERT_TRUE(input.Click(host, why)) << why;
    EXPECT_EQ(Count(Messages::BoxQuery), 1) << "the press asked the box query";
    EXPECT_EQ(Count(Messages::MouseClicked), 1);
    // The high bit is the "down now" bit of the key state; a click must not leave the button held.
    EXPECT_FALSE(GetAsyncKeyState(VK_LBUTTON) & 0x8000);

    for (int button : {VK_RBUTTON, VK_MBUTTON}) {
        ASSERT_TRUE(input.Button(host, button, true, why)) << why;
        EXPECT_TRUE(GetAsyncKeyState(button) & 0x8000);
        ASSERT_TRUE(input.Button(host, button, false, why)) << why;
        EXPECT_FALSE(GetAsyncKeyState(button) & 0x8000);
    }
    EXPECT_FALSE(input.Button(host, 0x7, true, why));

    for (int key : {VK_CONTROL, VK_SHIFT}) {
        ASSERT_TRUE(input.HoldKey(host, key, true, why)) << why;
        EXPECT_TRUE(GetAsyncKeyState(key) & 0x8000);
        ASSERT_TRUE(input.HoldKey(host, key, false, why)) << why;
        EXPECT_FALSE(GetAsyncKeyState(key) & 0x8000);
    }

    // The detail of a key message is the code in decimal. Each code must appear exactly once, so
    // 28 and 156, the two Enter keys, must not be merged into one.
    for (int code : {1, 28, 156, 30, 57}) {
        ASSERT_TRUE(input.Key(host, code, why)) << why;
        EXPECT_EQ(Count(Messages::KeyPressed, std::to_string(code)), 1) << code;
    }
}

TEST_F(ViewInputTest, APointerOutsideTheViewFailsAsTheHostsDoes) {
    std::string hostWhy;
    // Asks the host directly first, to get the reason it gives. The input must then fail with the
    // same words, so a script reads alike with either input.
    ASSERT_FALSE(host.MoveMouse(2000, 10, &hostWhy));
    EXPECT_FALSE(input.MoveMouse(host, 2000, 10, why));
    EXPECT_EQ(why, hostWhy);
}

TEST_F(ViewInputTest, AViewThatTakesNothingFailsEveryStatementWithAReason) {
    // Qt gives no mouse or key events to a disabled widget, so nothing reaches the host. The input
    // has to notice that and report it instead of claiming success.
    view.setEnabled(false);
    EXPECT_FALSE(input.MoveMouse(host, 10, 10, why));
    EXPECT_NE(why.find("did not take the pointer"), std::string::npos) << why;
    EXPECT_FALSE(input.Click(host, why));
    EXPECT_NE(why.find("press"), std::string::npos) << why;
    EXPECT_FALSE(input.HoldKey(host, VK_CONTROL, true, why));
    EXPECT_FALSE(input.Key(host, 28, why));
    EXPECT_NE(why.find("28"), std::string::npos) << why;
}

// Checks that the two conversions are inverse: a code becomes key, modifiers and native code, and
// those three must lead back to it. All three are passed on, since the Qt key alone does not
// settle the code.
TEST(ScanCodes, TheViewReadsBackTheCodeItWasSent) {
    for (int code : {1, 28, 156, 2, 30, 57, 88}) {
        Qt::KeyboardModifiers modifiers;
        quint32 native = 0;
        const int key = Desktop::CQtInput::QtKeyOfScanCode(code, modifiers, native);
        EXPECT_EQ(Desktop::CQtInput::ScanCodeOfKeyEvent(key, modifiers, native), code);
    }
    Qt::KeyboardModifiers modifiers;
    quint32 native = 0;
    EXPECT_EQ(Desktop::CQtInput::QtKeyOfScanCode(156, modifiers, native), Qt::Key_Enter);
    EXPECT_TRUE(modifiers & Qt::KeypadModifier);
    Desktop::CQtInput::QtKeyOfScanCode(30, modifiers, native);
    // For code 30 the native code is 30 + 8 = 38.
    EXPECT_EQ(native, 38u) << "X11 key codes are evdev codes + 8";
}

} // namespace
} // namespace DesktopTest
