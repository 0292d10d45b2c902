// Dialogs of the UI model: modal loop, modeless panels, templates by module, and handlers bound to
// the notifications of their controls.
#include "UiFixture.h"

#include "platform/UserActions.h"

#include <dlfcn.h>

namespace {

using namespace Platform;

constexpr int kPanel = 3014;

// The two flags after a control's rectangle are visible and enabled. 2010 therefore starts
// disabled and 1067 hidden, which the tests below rely on. The ids 1 and 2 are IDOK and IDCANCEL,
// the buttons that end the dialog.
DialogTemplate PanelTemplate() {
    return DialogTemplate{
        kPanel,
        "面板",
        200,
        120,
        "MS Shell Dlg",
        8,
        {
            {1031, ControlKind::Edit, "", {10, 10, 60, 24}},
            {2000, ControlKind::Button, "选择", {70, 10, 110, 24}},
            {2009, ControlKind::CheckBox, "框选", {120, 10, 160, 24}},
            {2004, ControlKind::ComboBox, "", {10, 30, 80, 44}},
            {1042, ControlKind::Slider, "", {10, 50, 150, 64}},
            {2010, ControlKind::CheckBox, "按键模式", {10, 70, 60, 84}, true, false},
            {1067, ControlKind::Button, "...", {70, 70, 90, 84}, false},
            {1, ControlKind::Button, "确定", {100, 90, 140, 104}, true, true, BS_DEFPUSHBUTTON},
            {2, ControlKind::Button, "取消", {150, 90, 190, 104}},
        }};
}

// Records every notification its controls send, by id, in order.
class RecordingDialog : public CDialog {
public:
    // Every listed id is paired with every listed code, 36 handlers in all, so a notification that
    // a control should not send is recorded too and breaks the exact comparisons below. The ids
    // 1067, 1 and 2 are not listed and leave no events. The handlers hold a pointer to this
    // object, so it must not be copied or moved.
    explicit RecordingDialog(CWnd* parent = nullptr) : CDialog(kPanel, parent) {
        for (int id : {1031, 2000, 2009, 2004, 1042, 2010})
            for (Notification code :
                 {Notification::Clicked, Notification::TextChanged, Notification::FocusLost,
                  Notification::SelectionChanged, Notification::Scroll, Notification::Release})
                OnNotify(id, code, [this, id, code] { events.push_back({id, code}); });
    }
    struct Event {
        int id;
        Notification code;
        // Comparing whole event lists and counting one event with std::count both need this.
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;
};

TEST_F(UiTest, ModalLoopEndsOnEndDialogAndGivesItsResult) {
    AddHostTemplate(PanelTemplate());
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, "#32770", "owner", WS_POPUP | WS_VISIBLE, Rect{0, 0, 400, 300}, nullptr));
    // Starts true, so the false expected below can only be what the answer saw while the modal
    // loop ran.
    bool ownerEnabledInside = true;
    ui.AnswerDialog(kPanel, [&](CDialog& dialog) {
        ownerEnabledInside = owner.IsWindowEnabled();
        EXPECT_TRUE(dialog.IsWindowVisible());
        // The click ends the dialog from inside its own loop, and its id comes back from DoModal.
        // By then the window is gone, while the C++ object can still be asked about it.
        return User::Click(*dialog.GetDlgItem(IDOK));
    });
    CDialog dialog(kPanel, &owner);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(ownerEnabledInside) << "the owner takes no input while the dialog runs";
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_FALSE(dialog.IsWindowCreated());
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ui.UnusedAnswers(), 0u);
}

// A dialog that polls with a one-shot timer, as a progress dialog does, and ends on the third tick.
class PollingDialog : public CDialog {
public:
    PollingDialog() : CDialog(kPanel) {}
    bool OnInitDialog() override {
        SetTimer(1, 300);
        return true;
    }
    // Timers repeat until they are killed, so the handler kills its own first and sets it again
    // only when another round is wanted. The next interval then counts from the end of this round.
    // The third tick ends the dialog with 42, a value no button gives, so the result can only come
    // from here.
    void OnTimer(unsigned id) override {
        KillTimer(id);
        ticks.push_back(GetTickCount());
        if (ticks.size() == 3)
            EndDialog(42);
        else
            SetTimer(1, 300);
    }
    std::vector<std::uint32_t> ticks;
};

TEST_F(UiTest, ModalLoopRunsTimersOnTheVirtualClock) {
    AddHostTemplate(PanelTemplate());
    std::uint32_t start = GetTickCount();
    PollingDialog dialog;
    // No answer is queued and the test does not advance the clock, so the modal loop itself has to
    // move it on to the next timer. That makes the ticks exactly 300 apart.
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_EQ(dialog.ticks, (std::vector<std::uint32_t>{start + 300, start + 600, start + 900}));
    EXPECT_TRUE(failures.empty());
}

TEST_F(UiTest, ModalDialogNobodyAnswersFailsInsteadOfHanging) {
    AddHostTemplate(PanelTemplate());
    CDialog dialog(kPanel);
    // With neither an answer nor a timer nothing could ever end this loop. The model gives up with
    // IDCANCEL and records one failure that names the dialog by its caption.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("面板"), std::string::npos);
}

TEST_F(UiTest, ModuleDialogNeedsTheModulesResources) {
    // RTLD_LOCAL keeps the module's symbols out of the global lookup, so its anchor function is
    // fetched with dlsym.
    void* module = dlopen(KV_TEST_DIALOG_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto anchor = reinterpret_cast<const void* (*)()>(dlsym(module, "DialogModuleAnchor"));
    ASSERT_NE(anchor, nullptr);
    // The anchor returns the address of an object inside the module, which is enough to find the
    // module's handle.
    HINSTANCE moduleHandle = ModuleHandleOf(anchor());
    ASSERT_NE(moduleHandle, nullptr);
    EXPECT_NE(moduleHandle, MainProgramHandle());

    // The host's resources are current: the module's template is not found.
    CDialog modal(500);
    // A missing template gives -1, which a caller can tell from a cancelled dialog, and it does
    // not count as a dialog nobody answered.
    EXPECT_EQ(modal.DoModal(), -1);
    CDialog modeless(500);
    EXPECT_FALSE(modeless.Create());
    EXPECT_TRUE(failures.empty());

    // The current resource handle outlives this test, so the old one is kept and put back below;
    // otherwise later dialogs would look for their templates in this module.
    HINSTANCE previous = SetResourceHandle(moduleHandle);
    ui.AnswerDialog(500, [](CDialog& dialog) {
        EXPECT_EQ(dialog.GetWindowText(), "模块对话框");
        EXPECT_EQ(dialog.GetDlgItemText(100), "模块");
        return User::Click(*dialog.GetDlgItem(IDCANCEL));
    });
    // The same object that failed above now works, so the template is looked up when DoModal runs
    // and not when the dialog is constructed.
    EXPECT_EQ(modal.DoModal(), IDCANCEL);
    SetResourceHandle(previous);
    EXPECT_EQ(GetResourceHandle(), MainProgramHandle());
    EXPECT_TRUE(failures.empty());
}

TEST_F(UiTest, HandlersFireForTheNotificationsOfTheirControls) {
    AddHostTemplate(PanelTemplate());
    RecordingDialog dialog;
    ASSERT_TRUE(dialog.Create());
    // Controls of a hidden panel cannot be used, so the panel has to be shown before the steps.
    dialog.ShowWindow(SW_SHOW);
    auto& edit = *dialog.GetControl<CEdit>(1031);
    auto& combo = *dialog.GetControl<CComboBox>(2004);
    auto& slider = *dialog.GetControl<CSliderCtrl>(1042);
    combo.AddString("默认层");
    combo.AddString("道路");
    slider.SetRange(0, 1000);
    using E = RecordingDialog::Event;
    using N = Notification;
    // The steps share one dialog and their order matters: typing leaves the focus in the edit,
    // which is what makes the following click report FocusLost first.
    struct Step {
        const char* what;
        std::function<bool()> action;
        std::vector<E> expected;
    } steps[] = {
        {"typing", [&] { return User::TypeText(edit, "2.5"); }, {{1031, N::TextChanged}}},
        // The button takes the focus from the edit before it reports the click.
        {"clicking away",
         [&] { return User::Click(*dialog.GetDlgItem(2000)); },
         {{1031, N::FocusLost}, {2000, N::Clicked}}},
        {"check box", [&] { return User::Click(*dialog.GetDlgItem(2009)); }, {{2009, N::Clicked}}},
        {"list", [&] { return User::ChooseItem(combo, "道路"); }, {{2004, N::SelectionChanged}}},
        {"slider", [&] { return User::DragSlider(slider, 250); }, {{1042, N::Scroll}}},
        {"release", [&] { return User::ReleaseSlider(slider); }, {{1042, N::Release}}},
        // Setting the text from code is reported as well: handlers test the focus to tell them apart.
        {"text from code",
         [&] {
             edit.SetWindowText("1.000");
             return true;
         },
         {{1031, N::TextChanged}}},
    };
    for (const Step& step : steps) {
        // Cleared for each step, so that events from the set-up or from an earlier step do not
        // count.
        dialog.events.clear();
        EXPECT_TRUE(step.action()) << step.what;
        EXPECT_EQ(dialog.events, step.expected) << step.what;
    }
    EXPECT_EQ(dialog.IsDlgButtonChecked(2009), BST_CHECKED);
    EXPECT_EQ(combo.GetWindowText(), "道路");
    EXPECT_EQ(slider.GetPos(), 250);

    // Disabled and hidden controls cannot be used.
    dialog.events.clear();
    // A refused click returns false and must also send nothing: the list checked below holds just
    // the one click on 2010 after it was enabled. For 1067, which is not recorded, the return
    // value is the only evidence.
    EXPECT_FALSE(User::Click(*dialog.GetDlgItem(2010)));
    EXPECT_FALSE(User::Click(*dialog.GetDlgItem(1067)));
    dialog.GetDlgItem(2010)->EnableWindow(true);
    EXPECT_TRUE(User::Click(*dialog.GetDlgItem(2010)));
    EXPECT_EQ(dialog.events, (std::vector<E>{{2010, N::Clicked}}));
}

TEST_F(UiTest, FocusLeavingAFieldIsReportedOnceAndCanBeTakenBack) {
    AddHostTemplate(PanelTemplate());
    RecordingDialog dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.ShowWindow(SW_SHOW);
    auto& edit = *dialog.GetControl<CEdit>(1031);
    // A handler that refuses the text puts the focus back with the text selected.
    dialog.OnNotify(1031, Notification::FocusLost, [&] {
        // This handler runs beside the recording one from the constructor and does not replace it,
        // as the loss is still counted below. Taking the focus back must not report a second loss.
        edit.SetFocus();
        edit.SetSel(0, -1);
    });
    User::TypeText(edit, "abc");
    dialog.events.clear();
    User::Click(*dialog.GetDlgItem(2000));
    EXPECT_EQ(CWnd::GetFocus(), &edit);
    EXPECT_EQ(edit.GetSelectedText(), "abc");
    EXPECT_EQ(std::count(dialog.events.begin(), dialog.events.end(),
                         RecordingDialog::Event{1031, Notification::FocusLost}),
              1);
    // Hiding the panel takes the focus away too.
    dialog.events.clear();
    dialog.ShowWindow(SW_HIDE);
    // The refusing handler is still attached, so this also checks that its SetFocus cannot win the
    // focus back for a panel being hidden.
    EXPECT_EQ(CWnd::GetFocus(), nullptr);
    EXPECT_EQ(dialog.events.size(), 1u);
}

TEST_F(UiTest, ModelessDialogStaysAliveHiddenOrShown) {
    AddHostTemplate(PanelTemplate());
    RecordingDialog dialog;
    ASSERT_TRUE(dialog.Create());
    EXPECT_FALSE(dialog.IsWindowVisible());
    // The style is asked for, not IsWindowVisible, because the panel is still hidden and its
    // controls would count as invisible in any case.
    EXPECT_FALSE(dialog.GetDlgItem(1067)->HasVisibleStyle());
    EXPECT_FALSE(dialog.GetDlgItem(2010)->IsWindowEnabled());
    dialog.ShowWindow(SW_SHOW);
    User::TypeText(*dialog.GetControl<CEdit>(1031), "3");
    // The close box and OK hide the panel; its state stays.
    EXPECT_TRUE(User::PressCloseBox(dialog));
    EXPECT_FALSE(dialog.IsWindowVisible());
    EXPECT_TRUE(dialog.IsWindowCreated());
    EXPECT_EQ(dialog.GetResult(), IDCANCEL);
    dialog.ShowWindow(SW_SHOW);
    EXPECT_TRUE(User::Click(*dialog.GetDlgItem(IDOK)));
    EXPECT_FALSE(dialog.IsWindowVisible());
    // The result follows the last way of closing, so OK replaces the IDCANCEL left by the close
    // box.
    EXPECT_EQ(dialog.GetResult(), IDOK);
    EXPECT_EQ(dialog.GetDlgItemText(1031), "3");
    EXPECT_FALSE(dialog.Create()) << "a panel exists once";
}

// A control class of the dialog's own, put in place of the template's control.
class CountingProgress : public CProgressCtrl {
public:
    void OnPaint(CCanvas& canvas) override {
        ++paints;
        canvas.FillRect(GetClientRect(), RGB(128, 128, 255));
    }
    int paints = 0;
};

TEST_F(UiTest, BoundControlObjectReplacesTheTemplatesControl) {
    // Two bars: 1030 is replaced by the test's own object, and 1031 serves for the mismatch. In
    // this template 1031 is a progress bar, not the edit it is in PanelTemplate.
    DialogTemplate withProgress{77,
                                "入库",
                                100,
                                50,
                                "MS Shell Dlg",
                                8,
                                {{1030, ControlKind::Progress, "", {0, 0, 100, 16}},
                                 {1031, ControlKind::Progress, "", {0, 20, 100, 36}}}};
    AddHostTemplate(withProgress);
    // Declared before the dialog and so destroyed after it, since the dialog refers to this very
    // object and does not copy it.
    CountingProgress progress;
    CDialog dialog(77);
    // Binding comes before Create, because Create is what puts the controls in place.
    dialog.BindControl(1030, progress);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.GetDlgItem(1030), &progress);
    progress.Render();
    EXPECT_EQ(progress.paints, 1);

    // An object of the wrong class makes the dialog fail rather than misbehave.
    CEdit wrong;
    CDialog other(77);
    other.BindControl(1031, wrong);
    EXPECT_FALSE(other.Create());
}

} // namespace
