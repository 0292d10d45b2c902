// A played script's input as window-system events: the view gets mouse and key events, the
// module's controls get the clicks, typing and choices a person makes on their widgets. Each
// answer is what reached the model, so a wrong mapping fails the script.
#pragma once

#include "desktop/QtUi.h"

#include "scenario/ScenarioInput.h"

#include <QEvent>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <string>

namespace Desktop {

// The view widget is the scene's view pixel for pixel, and turns its events into the host's:
//   a mouse move at (x, y)           -> host.MoveMouse(x, y)
//   a left press / release           -> host.PressLeft() / host.ReleaseLeft(click), where click is
//                                       true when the release is within 4 px of the press
//   a right or middle press/release  -> Platform::SetMouseButton
//   Key_Control / Key_Shift          -> Platform::SetKeyDown(VK_CONTROL / VK_SHIFT)
//   a key press                      -> host.Messages().SendKey(scan code): Key_Escape 1, Key_Return
//                                       28, Key_Enter with the keypad modifier 156, any other key
//                                       its nativeScanCode - 8 (X11 key codes are evdev codes + 8)
// A script's `button left` goes to the view as a press or release like any other, so the view does
// with it what it does with a person's: the box query on the press, the click on a release nearby.
class CQtInput : public Sandbox::IScenarioInput {
public:
    CQtInput(CQtUi& ui, QWidget* view);

    bool MoveMouse(Sandbox::CSandboxHost& host, double px, double py, std::string& why) override;
    bool Click(Sandbox::CSandboxHost& host, std::string& why) override;
    bool Button(Sandbox::CSandboxHost& host, int button, bool down, std::string& why) override;
    bool HoldKey(Sandbox::CSandboxHost& host, int virtualKey, bool down, std::string& why) override;
    bool Key(Sandbox::CSandboxHost& host, int scanCode, std::string& why) override;

    bool ClickControl(Platform::CWnd& control) override;
    bool TypeText(Platform::CEdit& edit, const std::string& text) override;
    bool Leave(Platform::CWnd& control) override;
    bool ChooseItem(Platform::CComboBox& combo, int index) override;
    bool ChooseItem(Platform::CComboBox& combo, const std::string& text) override;
    bool DragSlider(Platform::CSliderCtrl& slider, int position) override;
    bool ReleaseSlider(Platform::CSliderCtrl& slider) override;
    bool PickDate(Platform::CDateTimeCtrl& picker, int year, int month, int day) override;
    bool PressCloseBox(Platform::CDialog& dialog) override;

    // The key event the view gets for a host key scan code, and the scan code the view reads back.
    static int QtKeyOfScanCode(int scanCode, Qt::KeyboardModifiers& modifiers, quint32& nativeScanCode);
    static int ScanCodeOfKeyEvent(int key, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode);

private:
    // The widget of a control a person could use now (shown and enabled), its window active.
    QWidget* UsableWidget(const Platform::CWnd& control);
    // Lets Qt deliver what was sent, then answers what the latest act of `kind` on `control` since
    // `mark` answered (false when none reached the model).
    bool Answer(std::uint64_t mark, Platform::HWND control, CWindowMirror::ActKind kind);
    void SendMouse(QEvent::Type type, Qt::MouseButton button);
    void SendKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode,
                 const QString& text = {});

    CQtUi& ui;
    QPointer<QWidget> view;
    QPointF cursor;
    Qt::MouseButtons held;
    Qt::KeyboardModifiers modifiers;
};

} // namespace Desktop
