// Shared set-up of the desktop backend tests: the Qt backend installed for a person (no script),
// the virtual clock, a test dialog from a template in the test program's resources that records
// every notification of its controls, and helpers to find and wait for real windows.
#pragma once

#include "desktop/QtUi.h"
#include "desktop/WindowMirror.h"

#include "platform/Dialog.h"
#include "platform/EventLoop.h"
#include "platform/Input.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace DesktopTest {

using namespace Platform;

constexpr int kPanel = 7100;
constexpr int kNoCancelPanel = 7101;

enum ControlId : int {
    kName = 1001,      // single-line edit
    kNotes = 1002,     // multi-line edit
    kServer = 1003,    // read-only edit
    kApply = 1010,     // push button
    kClamp = 1011,     // check box
    kLayers = 1020,    // combo box
    kScale = 1030,     // slider
    kDate = 1040,      // date picker
    kCaption = 1050,   // static text
    kGroup = 1051,     // group box
    kProgress = 1060,  // progress bar
    kHiddenOne = 1070, // a button the template hides
    kOff = 1071,       // a button the template disables
};

inline DialogTemplate PanelTemplate(int id = kPanel, bool withCancel = true) {
    DialogTemplate dialog{id, "测试面板", 260, 170, "MS Shell Dlg", 8, {}};
    auto& c = dialog.controls;
    c.push_back({kGroup, ControlKind::GroupBox, "参数", {4, 2, 256, 60}});
    c.push_back({kCaption, ControlKind::Static, "名称:", {10, 12, 40, 20}});
    c.push_back({kName, ControlKind::Edit, "", {44, 10, 140, 22}});
    c.push_back({kApply, ControlKind::Button, "应用", {150, 10, 190, 24}});
    c.push_back({kClamp, ControlKind::CheckBox, "贴地", {196, 10, 250, 22}});
    c.push_back({kLayers, ControlKind::ComboBox, "", {10, 28, 110, 90}});
    c.push_back({kScale, ControlKind::Slider, "", {120, 28, 250, 42}});
    c.push_back({kDate, ControlKind::DatePicker, "", {10, 46, 110, 58}});
    c.push_back({kServer, ControlKind::Edit, "服务器", {120, 46, 250, 58}, true, true, ES_READONLY});
    c.push_back({kNotes, ControlKind::Edit, "", {4, 64, 256, 120}, true, true, ES_MULTILINE});
    c.push_back({kProgress, ControlKind::Progress, "", {4, 124, 256, 134}});
    c.push_back({kHiddenOne, ControlKind::Button, "隐藏", {4, 138, 44, 150}, false});
    c.push_back({kOff, ControlKind::Button, "停用", {48, 138, 88, 150}, true, false});
    // The second panel has neither a default button nor a cancel button.
    c.push_back({IDOK,
                 ControlKind::Button,
                 "确定",
                 {150, 150, 200, 164},
                 true,
                 true,
                 withCancel ? unsigned(BS_DEFPUSHBUTTON) : 0u});
    if (withCancel)
        c.push_back({IDCANCEL, ControlKind::Button, "取消", {206, 150, 256, 164}});
    return dialog;
}

// Records every notification its controls send, by id, in order.
class RecordingDialog : public CDialog {
public:
    explicit RecordingDialog(int templateId = kPanel) : CDialog(templateId) {
        for (int id : {kName, kNotes, kServer, kApply, kClamp, kLayers, kScale, kDate})
            for (Notification code :
                 {Notification::Clicked, Notification::TextChanged, Notification::FocusLost,
                  Notification::SelectionChanged, Notification::Scroll, Notification::Release})
                OnNotify(id, code, [this, id, code] { events.push_back({id, code}); });
    }
    struct Event {
        int id;
        Notification code;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events;
    int closeBoxes = 0;
    bool refuseClose = false; // the close box is heard and ignored, as a busy dialog does

    void OnClose() override {
        ++closeBoxes;
        if (!refuseClose)
            CDialog::OnClose();
    }

    template <class T> T& Control(int id) { return *GetControl<T>(id); }
};

inline const char* NameOf(Notification code) {
    switch (code) {
    case Notification::Clicked:
        return "Clicked";
    case Notification::TextChanged:
        return "TextChanged";
    case Notification::FocusLost:
        return "FocusLost";
    case Notification::SelectionChanged:
        return "SelectionChanged";
    case Notification::Scroll:
        return "Scroll";
    case Notification::Release:
        return "Release";
    }
    return "?";
}

inline std::string Describe(const std::vector<RecordingDialog::Event>& events) {
    std::string text;
    for (const auto& e : events)
        text += (text.empty() ? "" : ", ") + std::to_string(e.id) + " " + NameOf(e.code);
    return text.empty() ? "none" : text;
}

// Lets Qt deliver what is queued, deferred deletions too.
inline void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Waits (handling events) until `done` or the timeout; the answer of `done` at the end.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    return done();
}

// The visible top-level widget of type T, if one is shown.
template <class T> T* VisibleWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    return nullptr;
}

class MirrorTest : public ::testing::Test {
public:
    void SetUp() override {
        CEventLoop::Instance().Reset();
        CEventLoop::Instance().SetClockMode(ClockMode::Virtual);
        ReleaseAllKeys();
        SetResourceHandle(nullptr);
        AddDialogTemplate(MainProgramHandle(), PanelTemplate());
        AddDialogTemplate(MainProgramHandle(), PanelTemplate(kNoCancelPanel, false));
    }
    void TearDown() override {
        Settle();
        CEventLoop::Instance().Reset();
    }

    // The panel made modeless and shown (activated), with its widgets made.
    void Open(RecordingDialog& dialog) {
        ASSERT_TRUE(dialog.Create());
        dialog.ShowWindow(SW_SHOW);
        Mirror().Sync();
        QWidget* window = Mirror().WidgetOf(&dialog);
        ASSERT_NE(window, nullptr);
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        Mirror().Sync();
    }

    Desktop::CWindowMirror& Mirror() { return ui.Mirror(); }
    template <class W> W* WidgetOf(RecordingDialog& dialog, int id) {
        return qobject_cast<W*>(Mirror().WidgetOf(dialog.GetDlgItem(id)));
    }

    Desktop::CQtUi ui;
};

} // namespace DesktopTest
