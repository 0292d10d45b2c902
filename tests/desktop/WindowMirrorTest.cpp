// The window mirror: the model's state shows in real widgets after a Sync, a person's acts on the
// widgets reach the model as the platform's notifications, and windows that go away mid-handler
// or mid-paint leave nothing behind.
#include "MirrorFixture.h"

#include "platform/UserActions.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>

namespace DesktopTest {
namespace {

using Events = std::vector<RecordingDialog::Event>;

// A window the test paints itself: one colour over its client area.
class Swatch : public CWnd {
public:
    // Tests change the colour directly, which tells the platform nothing. Invalidate must follow
    // before a Sync is expected to show the new one.
    COLORREF color = RGB(200, 30, 30);
    bool destroyInPaint = false;
    int paints = 0;

    bool Make(CWnd* parent, const Rect& rect) {
        RegisterWindowClass(WindowClass{"KVTestSwatch"});
        // Without a parent the window is a tool popup, which the mirror shows as a Qt tooltip
        // window; with one it is a child, whose widget sits inside the parent's widget. Both are
        // created visible, so the next Sync shows them without a call to ShowWindow.
        const unsigned style = (parent ? unsigned(WS_CHILD) : unsigned(WS_POPUP)) | WS_VISIBLE;
        const unsigned exStyle = parent ? 0u : unsigned(WS_EX_TOOLWINDOW);
        return CreateEx(exStyle, "KVTestSwatch", "", style, rect, parent);
    }

protected:
    void OnPaint(CCanvas& canvas) override {
        ++paints;
        canvas.FillRect(GetClientRect(), color);
        // Comes last, so that the handler touches neither the canvas nor the client area once its
        // window is destroyed.
        if (destroyInPaint)
            DestroyWindow();
    }
};

QColor ColorOf(COLORREF c) {
    // A COLORREF holds red in its lowest byte, where Qt's packed colour holds blue. The channels
    // are therefore taken apart, as passing the number on would swap red and blue.
    return QColor(static_cast<int>(GetRValue(c)), static_cast<int>(GetGValue(c)),
                  static_cast<int>(GetBValue(c)));
}

QColor PixelOf(QWidget& widget, QPoint at) {
    // grab renders the widget on the spot, so this call itself runs the window's paint code and
    // does not depend on what the screen shows.
    return widget.grab().toImage().pixelColor(at);
}

void Commit(QWidget& widget, const QString& text) {
    // The text reaches the widget as an input method delivers it, in one event and without key
    // presses. A whole word is thus a single change, while QTest::keyClicks makes one change for
    // each key. sendEvent returns only after the widget has handled it.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(&widget, &commit);
}

// The centre of a slider's thumb, where a person takes hold of it.
QPoint ThumbOf(QSlider& slider) {
    // The slider's own initStyleOption is protected, so the fields the style needs to place the
    // thumb are copied here by hand. A field left out would put the thumb, and with it the start
    // of a drag, somewhere else.
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.singleStep = slider.singleStep();
    option.pageStep = slider.pageStep();
    // Fits a horizontal slider that grows from left to right, which is the kind the tests drag.
    option.upsideDown = false;
    option.subControls = QStyle::SC_SliderHandle;
    return slider.style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider)
        .center();
}

QPoint CheckBoxTarget(QCheckBox& box) {
    // A check box takes clicks only in the style's click area, which may be narrower than the
    // widget. The widget's centre, where QTest clicks by default, can lie outside it.
    QStyleOptionButton option;
    option.initFrom(&box);
    option.text = box.text();
    return box.style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, &box).center();
}

// One row of a state table: the model changes, and after a Sync the control's widget shows it.
struct StateCase {
    const char* what;
    // The control whose widget is looked up after the Sync and passed to `check`; `change` itself
    // may touch other parts of the dialog.
    int id;
    std::function<void(RecordingDialog&)> change;
    std::function<void(QWidget&, RecordingDialog&)> check;
};

// One row of a table of a person's acts: what they do to the dialog's widgets, the notifications
// the dialog hears, and what else must hold afterwards.
struct ActCase {
    const char* what;
    // May be null. It runs before the dialog's recorded events are cleared, so notifications it
    // causes itself do not count against `expected`.
    std::function<void(RecordingDialog&)> prepare;
    std::function<void(RecordingDialog&, MirrorTest&)> act;
    // The complete list in order: a missing, additional or swapped notification fails the row.
    Events expected;
    std::function<void(RecordingDialog&, MirrorTest&)> check;
};

// The two overloads of Run test the two directions, model to widget and widget to model. The
// callers spell out the vector's type, and that type selects the overload. A row gets a dialog of
// its own, so no row sees what another has left behind.
class MirrorStateTest : public MirrorTest {
protected:
    void Run(const std::vector<StateCase>& cases) {
        for (const StateCase& row : cases) {
            SCOPED_TRACE(row.what);
            RecordingDialog dialog;
            Open(dialog);
            row.change(dialog);
            Mirror().Sync();
            QWidget* widget = Mirror().WidgetOf(dialog.GetDlgItem(row.id));
            ASSERT_NE(widget, nullptr);
            row.check(*widget, dialog);
            // Setting a widget's value from code makes Qt emit change signals much as a person's
            // act does. The mirror must not pass those on, or its own Sync would come back to the
            // dialog as input.
            EXPECT_TRUE(dialog.events.empty()) << "a Sync reported " << Describe(dialog.events);
            // The window is destroyed and synced away while the C++ object still exists, so the
            // mirror can let go of the widgets before the row's dialog goes out of scope.
            dialog.DestroyWindow();
            Mirror().Sync();
        }
    }
    void Run(const std::vector<ActCase>& cases) {
        for (const ActCase& row : cases) {
            SCOPED_TRACE(row.what);
            RecordingDialog dialog;
            Open(dialog);
            if (row.prepare)
                row.prepare(dialog);
            Mirror().Sync();
            // Opening the dialog, `prepare` and the Sync may have raised notifications. From here
            // on the list holds only what the act causes.
            dialog.events.clear();
            row.act(dialog, *this);
            Settle();
            // Both lists are compared as text, so a failure prints the two sequences in readable
            // form.
            EXPECT_EQ(Describe(dialog.events), Describe(row.expected));
            if (row.check)
                row.check(dialog, *this);
            dialog.DestroyWindow();
            Mirror().Sync();
        }
    }
};

// The widget as the kind it must be (a wrong kind throws, which fails the test).
template <class W> W& As(QWidget& widget) {
    return dynamic_cast<W&>(widget);
}

TEST_F(MirrorStateTest, ButtonsAndCheckBoxesShowTheModel) {
    Run(std::vector<StateCase>{
        {"text", kApply, [](RecordingDialog& d) { d.SetDlgItemText(kApply, "重新应用"); },
         [](QWidget& w, RecordingDialog&) { EXPECT_EQ(As<QPushButton>(w).text(), QString("重新应用")); }},
        {"hidden", kApply, [](RecordingDialog& d) { d.GetDlgItem(kApply)->ShowWindow(SW_HIDE); },
         [](QWidget& w, RecordingDialog&) { EXPECT_TRUE(w.isHidden()); }},
        {"hidden by the template, then shown", kHiddenOne,
         [](RecordingDialog& d) { d.GetDlgItem(kHiddenOne)->ShowWindow(SW_SHOW); },
         [](QWidget& w, RecordingDialog&) { EXPECT_TRUE(w.isVisible()); }},
        {"disabled", kApply, [](RecordingDialog& d) { d.GetDlgItem(kApply)->EnableWindow(false); },
         [](QWidget& w, RecordingDialog&) { EXPECT_FALSE(w.isEnabled()); }},
        {"disabled by the template, then enabled", kOff,
         [](RecordingDialog& d) { d.GetDlgItem(kOff)->EnableWindow(true); },
         [](QWidget& w, RecordingDialog&) { EXPECT_TRUE(w.isEnabled()); }},
        {"the whole dialog disabled", kApply, [](RecordingDialog& d) { d.EnableWindow(false); },
         [](QWidget& w, RecordingDialog&) { EXPECT_FALSE(w.isEnabled()); }},
        {"check box checked", kClamp, [](RecordingDialog& d) { d.CheckDlgButton(kClamp, BST_CHECKED); },
         [](QWidget& w, RecordingDialog&) { EXPECT_TRUE(As<QCheckBox>(w).isChecked()); }},
        {"the template's default button", IDOK, [](RecordingDialog&) {},
         [](QWidget& w, RecordingDialog&) { EXPECT_TRUE(As<QPushButton>(w).isDefault()); }},
        {"moved and sized", kApply,
         [](RecordingDialog& d) { d.GetDlgItem(kApply)->MoveWindow(7, 9, 61, 23); },
         [](QWidget& w, RecordingDialog&) { EXPECT_EQ(w.geometry(), QRect(7, 9, 61, 23)); }},
        {"placed at the template's pixels", kApply, [](RecordingDialog&) {},
         [](QWidget& w, RecordingDialog&) {
             // Template units become pixels at 6/4 across and 13/8 down, rounded down. The left
             // edge is 150 * 6 / 4 = 225 and the width 60. The top is 16 and the bottom 39, so the
             // height is 23; converting the 14 units of height at once would give 22.
             EXPECT_EQ(w.geometry(),
                       QRect(150 * 6 / 4, 10 * 13 / 8, (190 - 150) * 6 / 4, 24 * 13 / 8 - 10 * 13 / 8));
         }},
    });
}

TEST_F(MirrorStateTest, EditsShowTheModel) {
    Run(std::vector<StateCase>{
        {"text", kName, [](RecordingDialog& d) { d.Control<CEdit>(kName).CWnd::SetWindowText("住宅区"); },
         [](QWidget& w, RecordingDialog&) { EXPECT_EQ(As<QLineEdit>(w).text(), QString("住宅区")); }},
        {"selection in code points", kName,
         [](RecordingDialog& d) {
             // The text is set through CWnd's own version because Run expects that no notification
             // is heard. Text set with SetDlgItemText raises TextChanged, as the rewriting handler
             // in EditActsReachTheModel shows.
             d.Control<CEdit>(kName).CWnd::SetWindowText("住宅区A");
             // The end is exclusive: 1 to 3 takes the second and third characters, "宅区". Each of
             // them is three bytes long in UTF-8, so byte offsets would cut into the first
             // character.
             d.Control<CEdit>(kName).SetSel(1, 3);
         },
         [](QWidget& w, RecordingDialog&) {
             EXPECT_EQ(As<QLineEdit>(w).selectionStart(), 1);
             EXPECT_EQ(As<QLineEdit>(w).selectedText(), QString("宅区"));
         }},
        {"selection after a character outside the basic plane", kName,
         [](RecordingDialog& d) {
             // The first character, U+20000, is one code point but two units in a QString. "a" is
             // therefore at 1 for the model and at 2 for the widget, and copying the number would
             // hit half a character. The literal is split because "ab" are hex digits and would
             // otherwise join the last escape.
             d.Control<CEdit>(kName).CWnd::SetWindowText("\xF0\xA0\x80\x80"
                                                         "ab");
             d.Control<CEdit>(kName).SetSel(1, 2);
         },
         [](QWidget& w, RecordingDialog&) { EXPECT_EQ(As<QLineEdit>(w).selectedText(), QString("a")); }},
        {"read-only by the template", kServer, [](RecordingDialog&) {},
         [](QWidget& w, RecordingDialog&) {
             EXPECT_TRUE(As<QLineEdit>(w).isReadOnly());
             EXPECT_EQ(As<QLineEdit>(w).text(), QString("服务器"));
         }},
        {"made read-only", kName, [](RecordingDialog& d) { d.Control<CEdit>(kName).SetReadOnly(true); },
         [](QWidget& w, RecordingDialog&) { EXPECT_TRUE(As<QLineEdit>(w).isReadOnly()); }},
        {"multi-line text with the platform's line ends", kNotes,
         [](RecordingDialog& d) { d.Control<CEdit>(kNotes).CWnd::SetWindowText("一\r\n二"); },
         [](QWidget& w, RecordingDialog&) {
             // The model's "\r\n" becomes a single "\n" in the widget, which would otherwise show
             // a different text from the one expected here.
             EXPECT_EQ(As<QPlainTextEdit>(w).toPlainText(), QString("一\n二"));
         }},
        {"multi-line selection past a line end", kNotes,
         [](RecordingDialog& d) {
             d.Control<CEdit>(kNotes).CWnd::SetWindowText("ab\r\ncd");
             // The model counts "\r" and "\n" separately, so "cd" runs from 4 to 6. In the widget
             // the line end is one position and the same letters run from 3 to 5; the selection
             // has to be converted, not copied.
             d.Control<CEdit>(kNotes).SetSel(4, 6);
         },
         [](QWidget& w, RecordingDialog&) {
             EXPECT_EQ(As<QPlainTextEdit>(w).textCursor().selectedText(), QString("cd"));
         }},
        {"first visible line", kNotes,
         [](RecordingDialog& d) {
             std::string text;
             for (int line = 0; line < 40; ++line)
                 text += "line " + std::to_string(line) + "\r\n";
             d.Control<CEdit>(kNotes).CWnd::SetWindowText(text);
             d.Control<CEdit>(kNotes).SetScrollPos(SB_VERT, 12);
         },
         [](QWidget& w, RecordingDialog&) {
             // The vertical scroll bar of a QPlainTextEdit counts lines, not pixels, so its value
             // can be compared with the model's line number directly.
             EXPECT_EQ(As<QPlainTextEdit>(w).verticalScrollBar()->value(), 12);
         }},
        {"focus", kNotes, [](RecordingDialog& d) { d.GetDlgItem(kNotes)->SetFocus(); },
         [](QWidget& w, RecordingDialog&) { EXPECT_EQ(QApplication::focusWidget(), &w); }},
    });
}

TEST_F(MirrorStateTest, CombosShowTheModel) {
    // Adds the entries without selecting one. The rows that need a selection set it afterwards.
    auto fill = [](RecordingDialog& d) {
        auto& combo = d.Control<CComboBox>(kLayers);
        for (const char* item : {"道路", "住宅区", "绿地"})
            combo.AddString(item);
    };
    auto texts = [](QComboBox& box) {
        QStringList items;
        for (int i = 0; i < box.count(); ++i)
            items << box.itemText(i);
        return items.join('|');
    };
    Run(std::vector<StateCase>{
        {"items", kLayers, fill,
         [&](QWidget& w, RecordingDialog&) {
             EXPECT_EQ(texts(As<QComboBox>(w)), QString("道路|住宅区|绿地"));
             // Qt selects the first entry by itself when an empty combo box is filled. The model
             // has no selection here, so the mirror has to set the index back to -1.
             EXPECT_EQ(As<QComboBox>(w).currentIndex(), -1);
         }},
        {"selection", kLayers,
         [&](RecordingDialog& d) {
             fill(d);
             d.Control<CComboBox>(kLayers).SetCurSel(1);
         },
         [](QWidget& w, RecordingDialog&) { EXPECT_EQ(As<QComboBox>(w).currentText(), QString("住宅区")); }},
        {"an item put before the selection", kLayers,
         [&](RecordingDialog& d) {
             fill(d);
             d.Control<CComboBox>(kLayers).SetCurSel(1);
             // The selection stays with its entry and not with its number: "住宅区" moves from 1 to 2
             // when "水系" is put in front.
             d.Control<CComboBox>(kLayers).InsertString(0, "水系");
         },
         [&](QWidget& w, RecordingDialog&) {
             EXPECT_EQ(texts(As<QComboBox>(w)), QString("水系|道路|住宅区|绿地"));
             EXPECT_EQ(As<QComboBox>(w).currentIndex(), 2);
         }},
        {"emptied", kLayers,
         [&](RecordingDialog& d) {
             fill(d);
             d.Control<CComboBox>(kLayers).SetCurSel(2);
             // Emptying the list takes the selection with it: the index goes from 2 to -1, not to
             // 0.
             d.Control<CComboBox>(kLayers).ResetContent();
         },
         [](QWidget& w, RecordingDialog&) {
             EXPECT_EQ(As<QComboBox>(w).count(), 0);
             EXPECT_EQ(As<QComboBox>(w).currentIndex(), -1);
         }},
    });
}

TEST_F(MirrorStateTest, SlidersShowTheModel) {
    Run(std::vector<StateCase>{
        {"range and position", kScale,
         [](RecordingDialog& d) {
             d.Control<CSliderCtrl>(kScale).SetRange(10, 50);
             d.Control<CSliderCtrl>(kScale).SetPos(30);
         },
         [](QWidget& w, RecordingDialog&) {
             EXPECT_EQ(As<QSlider>(w).minimum(), 10);
             EXPECT_EQ(As<QSlider>(w).maximum(), 50);
             EXPECT_EQ(As<QSlider>(w).value(), 30);
             EXPECT_EQ(As<QSlider>(w).orientation(), Qt::Horizontal);
         }},
        {"a position the range clamps", kScale,
         [](RecordingDialog& d) {
             d.Control<CSliderCtrl>(kScale).SetRange(0, 20);
             // 99 lies beyond the range set just before, so both the model's limit and the
             // slider's end mean 20.
             d.Control<CSliderCtrl>(kScale).SetPos(99);
         },
         [](QWidget& w, RecordingDialog&) { EXPECT_EQ(As<QSlider>(w).value(), 20); }},
    });
}

TEST_F(MirrorStateTest, DatePickersShowTheModel) {
    Run(std::vector<StateCase>{
        {"date", kDate, [](RecordingDialog& d) { d.Control<CDateTimeCtrl>(kDate).SetDate(2024, 2, 29); },
         [](QWidget& w, RecordingDialog&) { EXPECT_EQ(As<QDateEdit>(w).date(), QDate(2024, 2, 29)); }},
        {"a date the model refuses", kDate,
         [](RecordingDialog& d) {
             d.Control<CDateTimeCtrl>(kDate).SetDate(2023, 3, 1);
             // 2023 is no leap year, so this date does not exist. The call leaves the model as it
             // was, with 1 March from the line before.
             d.Control<CDateTimeCtrl>(kDate).SetDate(2023, 2, 29);
         },
         [](QWidget& w, RecordingDialog&) { EXPECT_EQ(As<QDateEdit>(w).date(), QDate(2023, 3, 1)); }},
    });
}

TEST_F(MirrorStateTest, StaticsShowTheModel) {
    // By default a QLabel guesses from its text whether it is markup, and would show "<b>x</b>" as
    // a bold x. The plain text format makes it show the characters as they are.
    Run(std::vector<StateCase>{
        {"label text", kCaption, [](RecordingDialog& d) { d.SetDlgItemText(kCaption, "图层名称:"); },
         [](QWidget& w, RecordingDialog&) { EXPECT_EQ(As<QLabel>(w).text(), QString("图层名称:")); }},
        {"label text is plain text", kCaption,
         [](RecordingDialog& d) { d.SetDlgItemText(kCaption, "<b>x</b>"); },
         [](QWidget& w, RecordingDialog&) { EXPECT_EQ(As<QLabel>(w).textFormat(), Qt::PlainText); }},
        {"group box title", kGroup, [](RecordingDialog& d) { d.SetDlgItemText(kGroup, "插入参数:"); },
         [](QWidget& w, RecordingDialog&) { EXPECT_EQ(As<QGroupBox>(w).title(), QString("插入参数:")); }},
        {"hidden label", kCaption, [](RecordingDialog& d) { d.GetDlgItem(kCaption)->ShowWindow(SW_HIDE); },
         [](QWidget& w, RecordingDialog&) { EXPECT_TRUE(w.isHidden()); }},
    });
}

TEST_F(MirrorStateTest, TopLevelWindowsShowTheModel) {
    // Ties the model's point (100, 100) to (40, 60) on the desktop, so top-level windows show 60
    // pixels further left and 40 higher than the model says: (130, 130) appears at (70, 90) and
    // (300, 200) at (240, 160).
    Mirror().SetScreenAnchor(Point{100, 100}, QPoint(40, 60));
    RecordingDialog dialog;
    Open(dialog);
    QWidget* window = Mirror().WidgetOf(&dialog);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QString("测试面板"));
    // Made at model (130, 130): 30 right and below the model's origin for ownerless dialogs.
    EXPECT_EQ(window->geometry(), QRect(QPoint(70, 90), QSize(260 * 6 / 4, 170 * 13 / 8)));
    // A dialog opened without DoModal leaves the other windows usable, so its widget must not be
    // modal. The modal case is checked in QtUiTest.
    EXPECT_EQ(window->windowModality(), Qt::NonModal);

    // SWP_NOSIZE makes the two zeros after the position count for nothing; without it they would
    // be the new size.
    dialog.SetWindowPos(300, 200, 0, 0, SWP_NOSIZE);
    dialog.SetWindowText("改名的面板");
    Mirror().Sync();
    EXPECT_EQ(window->geometry().topLeft(), QPoint(240, 160));
    EXPECT_EQ(window->windowTitle(), QString("改名的面板"));

    // A person's move of the window stays until the model moves it.
    window->move(500, 400);
    // The model still says (300, 200). A Sync that wrote the position each time, and not only
    // after a change in the model, would pull the window back to (240, 160).
    Mirror().Sync();
    EXPECT_EQ(window->pos(), QPoint(500, 400));

    // The tool's text must arrive as the button widget's own Qt tooltip, so the tooltip control
    // itself needs no widget.
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&dialog));
    tips.AddTool(dialog.GetDlgItem(kApply), "应用参数");
    tips.Activate(true);
    Mirror().Sync();
    EXPECT_EQ(Mirror().WidgetOf(dialog.GetDlgItem(kApply))->toolTip(), QString("应用参数"));
    EXPECT_EQ(Mirror().WidgetOf(&tips), nullptr) << "the tooltip control is no window of its own";

    dialog.ShowWindow(SW_HIDE);
    Mirror().Sync();
    EXPECT_FALSE(window->isVisible());
    dialog.ShowWindow(SW_SHOW);
    Mirror().Sync();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Mirror().WidgetOf(&dialog), window) << "a dialog shown again keeps its window";

    // Created visible and without a parent, so a Sync would give it a window of its own. Exclude
    // is called before the first Sync that could do so.
    CWnd excluded;
    ASSERT_TRUE(
        excluded.CreateEx(0, "#32770", "主窗口", WS_POPUP | WS_VISIBLE, Rect{0, 0, 300, 200}, nullptr));
    Mirror().Exclude(&excluded);
    Mirror().Sync();
    EXPECT_EQ(Mirror().WidgetOf(&excluded), nullptr);
}

TEST_F(MirrorStateTest, PaintedWindowsShowTheModulesPaint) {
    // Model and desktop coordinates are made equal here, so the popup's position can be compared
    // without an offset. Rect holds left, top, right and bottom, QRect a position and a size: 50,
    // 60, 90, 80 becomes 40 by 20 at (50, 60).
    Mirror().SetScreenAnchor(Point{0, 0}, QPoint(0, 0));
    Swatch tip;
    ASSERT_TRUE(tip.Make(nullptr, Rect{50, 60, 90, 80}));
    Mirror().Sync();
    QWidget* popup = Mirror().WidgetOf(&tip);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::ToolTip));
    // A tip that appears must not take the activation from the window the person is working in.
    EXPECT_TRUE(popup->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(popup->geometry(), QRect(50, 60, 40, 20));
    EXPECT_EQ(PixelOf(*popup, QPoint(20, 10)), ColorOf(tip.color));

    tip.color = RGB(20, 160, 40);
    tip.Invalidate();
    Mirror().Sync();
    EXPECT_EQ(PixelOf(*popup, QPoint(20, 10)), ColorOf(tip.color));

    RecordingDialog dialog;
    Open(dialog);
    Swatch child;
    ASSERT_TRUE(child.Make(&dialog, Rect{10, 10, 30, 30}));
    child.color = RGB(10, 20, 200);
    Mirror().Sync();
    QWidget* painted = Mirror().WidgetOf(&child);
    ASSERT_NE(painted, nullptr);
    // The child's widget has to sit inside the dialog's widget, so that it moves and hides with
    // the dialog.
    EXPECT_EQ(painted->parentWidget(), Mirror().WidgetOf(&dialog));
    EXPECT_EQ(PixelOf(*painted, QPoint(5, 5)), ColorOf(child.color));
    // A progress bar is painted by its window, as the module's own bars are: here the bare control's
    // background.
    QWidget* progress = Mirror().WidgetOf(dialog.GetDlgItem(kProgress));
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(PixelOf(*progress, QPoint(3, 3)), ColorOf(kColor3DFace));
}

TEST_F(MirrorStateTest, ButtonActsReachTheModel) {
    Run(std::vector<ActCase>{
        {"a click on a push button",
         nullptr,
         [](RecordingDialog& d, MirrorTest& t) {
             QTest::mouseClick(t.WidgetOf<QPushButton>(d, kApply), Qt::LeftButton);
         },
         {{kApply, Notification::Clicked}},
         [](RecordingDialog& d, MirrorTest&) { EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(kApply)); }},
        {"a click on a check box",
         nullptr,
         [](RecordingDialog& d, MirrorTest& t) {
             QCheckBox* box = t.WidgetOf<QCheckBox>(d, kClamp);
             QTest::mouseClick(box, Qt::LeftButton, {}, CheckBoxTarget(*box));
         },
         {{kClamp, Notification::Clicked}},
         [](RecordingDialog& d, MirrorTest& t) {
             // The widget switches itself when clicked and the model follows. Checking both
             // catches a click that is applied twice on either side and so undoes itself.
             EXPECT_EQ(d.IsDlgButtonChecked(kClamp), BST_CHECKED);
             EXPECT_TRUE(t.WidgetOf<QCheckBox>(d, kClamp)->isChecked());
         }},
        {"a click on a disabled button",
         nullptr,
         [](RecordingDialog& d, MirrorTest& t) {
             // The click is sent to the widget of a disabled control and must end there: the row
             // expects an empty list.
             QTest::mouseClick(t.WidgetOf<QPushButton>(d, kOff), Qt::LeftButton);
         },
         {},
         nullptr},
        {"Space on the focused button",
         [](RecordingDialog& d) { d.GetDlgItem(kApply)->SetFocus(); },
         [](RecordingDialog& d, MirrorTest& t) {
             QTest::keyClick(t.WidgetOf<QPushButton>(d, kApply), Qt::Key_Space);
         },
         {{kApply, Notification::Clicked}},
         nullptr},
        {"Enter in an edit: the default button",
         [](RecordingDialog& d) { d.GetDlgItem(kName)->SetFocus(); },
         [](RecordingDialog& d, MirrorTest& t) {
             // The list names only the field that lost the focus. The press of the default button
             // shows in the dialog's result instead, which is checked below.
             QTest::keyClick(t.WidgetOf<QLineEdit>(d, kName), Qt::Key_Return);
         },
         {{kName, Notification::FocusLost}},
         [](RecordingDialog& d, MirrorTest&) {
             EXPECT_TRUE(d.IsEnded());
             EXPECT_EQ(d.GetResult(), IDOK);
         }},
        {"Enter on a focused push button: that button",
         [](RecordingDialog& d) { d.GetDlgItem(kApply)->SetFocus(); },
         [](RecordingDialog& d, MirrorTest& t) {
             // The focused button takes Enter ahead of the template's default button, so Clicked
             // comes from kApply and the dialog stays open.
             QTest::keyClick(t.WidgetOf<QPushButton>(d, kApply), Qt::Key_Return);
         },
         {{kApply, Notification::Clicked}},
         [](RecordingDialog& d, MirrorTest&) { EXPECT_FALSE(d.IsEnded()); }},
        {"ESC: the cancel button",
         [](RecordingDialog& d) { d.GetDlgItem(kName)->SetFocus(); },
         [](RecordingDialog& d, MirrorTest& t) {
             QTest::keyClick(t.WidgetOf<QLineEdit>(d, kName), Qt::Key_Escape);
         },
         {{kName, Notification::FocusLost}},
         [](RecordingDialog& d, MirrorTest&) {
             EXPECT_EQ(d.GetResult(), IDCANCEL);
             // ESC has to go through the cancel button and not through the close box, although
             // both end in IDCANCEL. Only this count tells the two ways apart.
             EXPECT_EQ(d.closeBoxes, 0);
         }},
        {"the title bar's close button",
         nullptr,
         [](RecordingDialog& d, MirrorTest& t) { t.Mirror().WidgetOf(&d)->close(); },
         {},
         [](RecordingDialog& d, MirrorTest& t) {
             // Closing the widget is passed to the model as one press of the close box, and the
             // model's handler then supplies the result.
             EXPECT_EQ(d.closeBoxes, 1);
             EXPECT_EQ(d.GetResult(), IDCANCEL);
             EXPECT_FALSE(t.Mirror().WidgetOf(&d)->isVisible()) << "the model hid the dialog";
         }},
        {"the close button of a dialog that stays open",
         [](RecordingDialog& d) { d.refuseClose = true; },
         [](RecordingDialog& d, MirrorTest& t) { t.Mirror().WidgetOf(&d)->close(); },
         {},
         [](RecordingDialog& d, MirrorTest& t) {
             EXPECT_EQ(d.closeBoxes, 1);
             EXPECT_FALSE(d.IsEnded());
             EXPECT_TRUE(t.Mirror().WidgetOf(&d)->isVisible()) << "the model decides, not the window";
         }},
    });
}

TEST_F(MirrorStateTest, WithoutDefaultAndCancelButtonsEnterIsOkAndEscapeTheCloseBox) {
    RecordingDialog enter(kNoCancelPanel);
    Open(enter);
    // The template has neither a default button nor a cancel button, and the key goes to the
    // dialog's own widget. Enter then gives IDOK directly, without passing through the close box.
    QTest::keyClick(Mirror().WidgetOf(&enter), Qt::Key_Return);
    EXPECT_EQ(enter.GetResult(), IDOK);
    EXPECT_EQ(enter.closeBoxes, 0);

    // A second dialog is needed because Enter has already ended the first. Escape has no cancel
    // button to press, so it counts as one press of the close box.
    RecordingDialog escape(kNoCancelPanel);
    Open(escape);
    QTest::keyClick(Mirror().WidgetOf(&escape), Qt::Key_Escape);
    EXPECT_EQ(escape.closeBoxes, 1);
    EXPECT_TRUE(escape.IsEnded());
}

TEST_F(MirrorStateTest, EditActsReachTheModel) {
    Run(std::vector<ActCase>{
        {"an input method's commit",
         nullptr,
         [](RecordingDialog& d, MirrorTest& t) {
             QLineEdit* edit = t.WidgetOf<QLineEdit>(d, kName);
             // Setting the focus on the widget stands for a click into the field. The model's
             // focus has to follow, which the row checks at its end.
             edit->setFocus(Qt::MouseFocusReason);
             // Three characters in one commit are one change, so the row expects a single
             // TextChanged. The next row types two keys and expects two.
             Commit(*edit, "住宅区");
         },
         {{kName, Notification::TextChanged}},
         [](RecordingDialog& d, MirrorTest&) {
             EXPECT_EQ(d.GetDlgItemText(kName), "住宅区");
             EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(kName));
         }},
        {"keys typed one by one",
         nullptr,
         [](RecordingDialog& d, MirrorTest& t) { QTest::keyClicks(t.WidgetOf<QLineEdit>(d, kName), "ab"); },
         {{kName, Notification::TextChanged}, {kName, Notification::TextChanged}},
         [](RecordingDialog& d, MirrorTest&) { EXPECT_EQ(d.GetDlgItemText(kName), "ab"); }},
        {"typing in the middle keeps the person's caret",
         nullptr,
         [](RecordingDialog& d, MirrorTest& t) {
             QLineEdit* edit = t.WidgetOf<QLineEdit>(d, kName);
             QTest::keyClicks(edit, "ac");
             // The caret goes between "a" and "c", so typing "b" gives "abc" with the caret at 2.
             // If the mirror answered the change by writing the same text back, QLineEdit::setText
             // would send the caret to the end, at 3.
             edit->setCursorPosition(1);
             QTest::keyClicks(edit, "b");
         },
         {{kName, Notification::TextChanged},
          {kName, Notification::TextChanged},
          {kName, Notification::TextChanged}},
         [](RecordingDialog& d, MirrorTest& t) {
             EXPECT_EQ(d.GetDlgItemText(kName), "abc");
             EXPECT_EQ(t.WidgetOf<QLineEdit>(d, kName)->cursorPosition(), 2);
         }},
        {"Tab to the next control",
         [](RecordingDialog& d) { d.GetDlgItem(kName)->SetFocus(); },
         [](RecordingDialog& d, MirrorTest& t) {
             // The field must report the loss of focus, and the model's focus must move along with
             // the widget's to the next control, kApply.
             QTest::keyClick(t.WidgetOf<QLineEdit>(d, kName), Qt::Key_Tab);
         },
         {{kName, Notification::FocusLost}},
         [](RecordingDialog& d, MirrorTest&) { EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(kApply)); }},
        {"a click on the dialog's empty space leaves the field",
         [](RecordingDialog& d) { d.GetDlgItem(kName)->SetFocus(); },
         [](RecordingDialog& d, MirrorTest& t) {
             // The dialog's client area is 390 by 276 pixels, so this point is inside it, near the
             // lower left corner. The click has to hit the dialog itself and not a control; the
             // focus then belongs to the dialog.
             QTest::mouseClick(t.Mirror().WidgetOf(&d), Qt::LeftButton, {}, QPoint(3, 250));
         },
         {{kName, Notification::FocusLost}},
         [](RecordingDialog& d, MirrorTest&) { EXPECT_EQ(CWnd::GetFocus(), &d); }},
        {"a multi-line commit",
         nullptr,
         [](RecordingDialog& d, MirrorTest& t) {
             QPlainTextEdit* notes = t.WidgetOf<QPlainTextEdit>(d, kNotes);
             notes->setFocus(Qt::MouseFocusReason);
             // The line break reaches the model as the "\n" that was typed. The change to "\r\n"
             // is not made on the way in, as the check below shows.
             Commit(*notes, "第一行\n第二行");
         },
         {{kNotes, Notification::TextChanged}},
         [](RecordingDialog& d, MirrorTest&) { EXPECT_EQ(d.GetDlgItemText(kNotes), "第一行\n第二行"); }},
        {"a commit into a read-only field",
         nullptr,
         [](RecordingDialog& d, MirrorTest& t) { Commit(*t.WidgetOf<QLineEdit>(d, kServer), "别处"); },
         {},
         [](RecordingDialog& d, MirrorTest&) { EXPECT_EQ(d.GetDlgItemText(kServer), "服务器"); }},
        {"a handler that rewrites the text shows at once",
         [](RecordingDialog& d) {
             d.OnNotify(kName, Notification::TextChanged, [&d] {
                 // The condition ends the recursion. Setting the text raises TextChanged again,
                 // which is why two notifications are expected; the second time the text is
                 // already "1.500" and the handler does nothing.
                 if (d.GetDlgItemText(kName) == "1.5")
                     d.SetDlgItemText(kName, "1.500");
             });
         },
         [](RecordingDialog& d, MirrorTest& t) { Commit(*t.WidgetOf<QLineEdit>(d, kName), "1.5"); },
         {{kName, Notification::TextChanged}, {kName, Notification::TextChanged}},
         [](RecordingDialog& d, MirrorTest& t) {
             // The handler changes the model while the widget is still reporting its own change.
             // The mirror has to carry that new text back and not take the widget's "1.5" as
             // already up to date.
             EXPECT_EQ(t.WidgetOf<QLineEdit>(d, kName)->text(), QString("1.500"));
         }},
    });
}

TEST_F(MirrorStateTest, ComboActsReachTheModel) {
    auto fill = [](RecordingDialog& d) {
        for (const char* item : {"道路", "住宅区", "绿地"})
            d.Control<CComboBox>(kLayers).AddString(item);
        // Starts on entry 0, so that both rows really change the selection: to 2 from the open
        // list and to 1 with Down.
        d.Control<CComboBox>(kLayers).SetCurSel(0);
    };
    Run(std::vector<ActCase>{
        {"an entry of the open list taken with Enter",
         fill,
         [](RecordingDialog& d, MirrorTest& t) {
             QComboBox* box = t.WidgetOf<QComboBox>(d, kLayers);
             box->showPopup();
             // This only moves the highlight in the open list. Enter, sent to the list's view,
             // takes the entry, and the row expects one notification for both steps together.
             box->view()->setCurrentIndex(box->model()->index(2, 0));
             QTest::keyClick(box->view(), Qt::Key_Return);
         },
         {{kLayers, Notification::SelectionChanged}},
         [](RecordingDialog& d, MirrorTest&) { EXPECT_EQ(d.Control<CComboBox>(kLayers).GetCurSel(), 2); }},
        {"Down on the closed list",
         fill,
         [](RecordingDialog& d, MirrorTest& t) {
             QTest::keyClick(t.WidgetOf<QComboBox>(d, kLayers), Qt::Key_Down);
         },
         {{kLayers, Notification::SelectionChanged}},
         [](RecordingDialog& d, MirrorTest&) { EXPECT_EQ(d.GetDlgItemText(kLayers), "住宅区"); }},
    });
}

TEST_F(MirrorStateTest, SliderActsReachTheModel) {
    // The position starts at 0, so one press of Right gives 1. A key has no button to let go, yet
    // the key rows expect a Release after the Scroll: a handler that waits for the end of a
    // movement must hear it for keys as well.
    auto range = [](RecordingDialog& d) { d.Control<CSliderCtrl>(kScale).SetRange(0, 100); };
    Run(std::vector<ActCase>{
        {"an arrow key: one move, then the release",
         range,
         [](RecordingDialog& d, MirrorTest& t) {
             QTest::keyClick(t.WidgetOf<QSlider>(d, kScale), Qt::Key_Right);
         },
         {{kScale, Notification::Scroll}, {kScale, Notification::Release}},
         [](RecordingDialog& d, MirrorTest&) { EXPECT_EQ(d.Control<CSliderCtrl>(kScale).GetPos(), 1); }},
        {"Page Up",
         range,
         [](RecordingDialog& d, MirrorTest& t) {
             QTest::keyClick(t.WidgetOf<QSlider>(d, kScale), Qt::Key_PageUp);
         },
         {{kScale, Notification::Scroll}, {kScale, Notification::Release}},
         [](RecordingDialog& d, MirrorTest& t) {
             // The size of a page is asked of the widget, so this check holds whatever step the
             // mirror has given the slider.
             EXPECT_EQ(d.Control<CSliderCtrl>(kScale).GetPos(), t.WidgetOf<QSlider>(d, kScale)->pageStep());
         }},
        {"a drag of the thumb",
         range,
         [](RecordingDialog& d, MirrorTest& t) {
             QSlider* slider = t.WidgetOf<QSlider>(d, kScale);
             // Taken once before the press, because the thumb moves during the drag and the later
             // points are offsets from where it was first held.
             const QPoint from = ThumbOf(*slider);
             QTest::mousePress(slider, Qt::LeftButton, {}, from);
             QTest::mouseMove(slider, from + QPoint(40, 0));
             QTest::mouseMove(slider, from + QPoint(80, 0));
             // Released where the last move ended, so the value does not change again: two moves
             // give two Scrolls, and letting go adds only the Release.
             QTest::mouseRelease(slider, Qt::LeftButton, {}, from + QPoint(80, 0));
         },
         {{kScale, Notification::Scroll}, {kScale, Notification::Scroll}, {kScale, Notification::Release}},
         [](RecordingDialog& d, MirrorTest& t) {
             // How far 80 pixels carry the thumb depends on the style and the slider's width. The
             // test therefore asks only that it has moved and that model and widget agree.
             EXPECT_GT(d.Control<CSliderCtrl>(kScale).GetPos(), 0);
             EXPECT_EQ(d.Control<CSliderCtrl>(kScale).GetPos(), t.WidgetOf<QSlider>(d, kScale)->value());
         }},
    });
}

TEST_F(MirrorStateTest, DateActsReachTheModel) {
    Run(std::vector<ActCase>{
        {"Up on the year",
         [](RecordingDialog& d) { d.Control<CDateTimeCtrl>(kDate).SetDate(2023, 5, 6); },
         [](RecordingDialog& d, MirrorTest& t) {
             QDateEdit* edit = t.WidgetOf<QDateEdit>(d, kDate);
             edit->setFocus(Qt::MouseFocusReason);
             // Up steps whichever section is current, so the year is chosen explicitly. 2023
             // becomes 2024 while month and day stay, and the model gives the date without leading
             // zeros, "2024/5/6".
             edit->setCurrentSection(QDateTimeEdit::YearSection);
             QTest::keyClick(edit, Qt::Key_Up);
         },
         {{kDate, Notification::SelectionChanged}},
         [](RecordingDialog& d, MirrorTest&) { EXPECT_EQ(d.GetDlgItemText(kDate), "2024/5/6"); }},
    });
}

TEST_F(MirrorTest, AWindowDestroyedByItsOwnHandlerLeavesNothing) {
    RecordingDialog dialog;
    dialog.OnNotify(kApply, Notification::Clicked, [&] { dialog.DestroyWindow(); });
    Open(dialog);
    // A QPointer turns null when its widget is deleted, so the test can ask about the widget
    // afterwards. A plain pointer would be left dangling.
    QPointer<QWidget> window = Mirror().WidgetOf(&dialog);
    QTest::mouseClick(WidgetOf<QPushButton>(dialog, kApply), Qt::LeftButton);
    EXPECT_FALSE(dialog.IsWindowCreated());
    // The window is destroyed while its button's click is still being handled, so the widget may
    // at first be merely hidden and be deleted later. Both are accepted here; after Settle it must
    // be gone.
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    Settle();
    EXPECT_TRUE(window.isNull()) << "the widget of a destroyed window is deleted";
    EXPECT_EQ(Mirror().WidgetOf(&dialog), nullptr);
}

TEST_F(MirrorTest, AWindowDestroyedInItsOwnPaintLeavesNothing) {
    // Destroying the window does not delete the C++ object. The test keeps the object until the
    // mirror has dropped the popup and deletes it itself at the end.
    auto* tip = new Swatch;
    ASSERT_TRUE(tip->Make(nullptr, Rect{0, 0, 40, 20}));
    tip->destroyInPaint = true;
    Mirror().Sync();
    QPointer<QWidget> popup = Mirror().WidgetOf(tip);
    ASSERT_FALSE(popup.isNull());
    // grab paints the popup at once, so OnPaint runs inside this call and destroys the window
    // whose widget is being painted.
    popup->grab();
    // Exactly one paint: neither the Sync before nor the destruction during the paint caused
    // another.
    EXPECT_EQ(tip->paints, 1);
    EXPECT_FALSE(tip->IsWindowCreated());
    Mirror().Sync();
    Settle();
    EXPECT_TRUE(popup.isNull());
    delete tip;
}

TEST_F(MirrorTest, AModelessDialogEndedTwiceStaysHidden) {
    RecordingDialog dialog;
    Open(dialog);
    QWidget* window = Mirror().WidgetOf(&dialog);
    // The panel's default button turns Enter into IDOK, which ends and hides the dialog. It was
    // not opened by DoModal, so no modal loop is waiting for that result.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(dialog.GetResult(), IDOK);
    dialog.EndDialog(IDCANCEL);
    // A hidden widget can still be told to close from code, so the mirror has to ignore it here.
    // The IDCANCEL checked below comes from the second EndDialog, since the close box count stays
    // at 0.
    window->close();
    Settle();
    EXPECT_EQ(dialog.closeBoxes, 0) << "the close box of a hidden dialog cannot be pressed";
    EXPECT_EQ(dialog.GetResult(), IDCANCEL);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
} // namespace DesktopTest
