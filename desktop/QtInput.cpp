// A played script's input delivered as Qt events to the view and to the widgets of the module's
// windows, and checked against what reached the host and the UI model.
#include "desktop/QtInput.h"

#include "plugin/host/HostMessage.h"

#include "platform/Input.h"
#include "platform/Text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <cmath>

namespace Desktop {
namespace {

using ActKind = CWindowMirror::ActKind;
using Delivery = Sandbox::CSandboxMessages::Delivery;

// The scan codes of the host's key messages, and X11 key codes (evdev codes + 8).
constexpr int kScanEscape = static_cast<int>(Sandbox::HostKey::Escape);
constexpr int kScanEnter = static_cast<int>(Sandbox::HostKey::Enter);
constexpr int kScanPadEnter = static_cast<int>(Sandbox::HostKey::PadEnter);
constexpr quint32 kX11Offset = 8;
// Keypad Enter does not follow the offset rule: its host code 156 plus 8 would give 164, so its
// X11 code is kept apart.
constexpr quint32 kX11PadEnter = 104;

bool IsDown(int key) {
    // The high bit says the key is down now; the other bits of the state are masked off.
    return (Platform::GetAsyncKeyState(key) & 0x8000) != 0;
}

// The latest delivery before an event, to find the ones the event caused. Deque elements keep their
// addresses while others are added and the oldest dropped.
const Delivery* LastDelivery(Sandbox::CSandboxHost& host) {
    const auto& history = host.Messages().History();
    // Null stands for an empty history. DeliveredSince then never meets its mark and searches
    // everything, which is right because everything came later.
    return history.empty() ? nullptr : &history.back();
}

bool DeliveredSince(Sandbox::CSandboxHost& host, const Delivery* mark, std::uint32_t id,
                    const std::string* detail) {
    const auto& history = host.Messages().History();
    // Walks from the newest delivery back and stops at the mark, so an equal message from before
    // the event cannot pass for its effect. A null detail accepts any detail.
    for (auto it = history.rbegin(); it != history.rend() && &*it != mark; ++it)
        if (it->id == id && (!detail || it->detail == *detail))
            return true;
    return false;
}

bool Refuse(std::string& why, std::string reason) {
    // Sets the reason and returns false in one step, so a caller can refuse with a single return
    // statement.
    why = std::move(reason);
    return false;
}

} // namespace

// The view is held by a QPointer, which turns null when the widget is destroyed. That is why each
// method that sends to the view tests it first.
CQtInput::CQtInput(CQtUi& ui, QWidget* view) : ui(ui), view(view) {}

// Inverse of ScanCodeOfKeyEvent; the two must change together. Scan code 28 becomes Key_Return
// with native code 36, and 156 becomes Key_Enter with the keypad modifier. A code without a case,
// say 30, becomes Key_unknown with native code 38, from which the view gets 30 back.
int CQtInput::QtKeyOfScanCode(int scanCode, Qt::KeyboardModifiers& keyModifiers, quint32& nativeScanCode) {
    keyModifiers = Qt::NoModifier;
    nativeScanCode = static_cast<quint32>(scanCode) + kX11Offset;
    switch (scanCode) {
    case kScanEscape:
        return Qt::Key_Escape;
    case kScanEnter:
        return Qt::Key_Return;
    case kScanPadEnter:
        keyModifiers = Qt::KeypadModifier;
        nativeScanCode = kX11PadEnter;
        return Qt::Key_Enter;
    default:
        return Qt::Key_unknown;
    }
}

int CQtInput::ScanCodeOfKeyEvent(int key, Qt::KeyboardModifiers keyModifiers, quint32 nativeScanCode) {
    if (key == Qt::Key_Escape)
        return kScanEscape;
    // The keypad test must come before the general one, which also accepts Key_Enter and would
    // report keypad Enter as the main key.
    if (key == Qt::Key_Enter && (keyModifiers & Qt::KeypadModifier))
        return kScanPadEnter;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return kScanEnter;
    // Native code 38 gives 30. A code below the offset gives 0, since the unsigned subtraction
    // would wrap round to a huge number.
    return nativeScanCode >= kX11Offset ? static_cast<int>(nativeScanCode - kX11Offset) : 0;
}

void CQtInput::SendMouse(QEvent::Type type, Qt::MouseButton button) {
    // Held buttons are updated before the event is built, because Qt counts a button among those
    // held in its own press and no longer in its release. A move changes nothing here, so it
    // carries the buttons of a drag in progress.
    if (type == QEvent::MouseButtonPress)
        held |= button;
    else if (type == QEvent::MouseButtonRelease)
        held &= ~button;
    // Not spontaneous: the press must not move the keyboard focus into the view, which a script's
    // click in the headless run does not do either.
    QMouseEvent event(type, cursor, view->mapToGlobal(cursor), button, held, modifiers);
    QApplication::sendEvent(view, &event);
}

void CQtInput::SendKey(QEvent::Type type, int key, Qt::KeyboardModifiers keyModifiers, quint32 nativeScanCode,
                       const QString& text) {
    QKeyEvent event(type, key, keyModifiers, nativeScanCode, 0, 0, text);
    // Sent straight to the view, so the key arrives even when the keyboard focus is in another
    // widget.
    QApplication::sendEvent(view, &event);
}

bool CQtInput::MoveMouse(Sandbox::CSandboxHost& host, double px, double py, std::string& why) {
    if (!view)
        return Refuse(why, "the desktop has no view to move the pointer in");
    // Both far edges count as inside: in an 800 x 600 view (800, 600) is accepted and (800.5, 10)
    // is refused.
    const int width = host.GetScene().ViewWidth(), height = host.GetScene().ViewHeight();
    // The host's own check, in its words: the pointer cannot leave the view.
    if (!std::isfinite(px) || !std::isfinite(py) || px < 0 || py < 0 || px > width || py > height)
        return Refuse(why, "the pixel (" + std::to_string(px) + ", " + std::to_string(py) +
                               ") is outside the " + std::to_string(width) + " x " + std::to_string(height) +
                               " view");
    // Kept for later events: Click and Button act wherever the last accepted move left the
    // pointer.
    cursor = QPointF(px, py);
    SendMouse(QEvent::MouseMove, Qt::NoButton);
    {
        // Pump returns at once while a hold is in force, so processing the events here does not
        // also run the platform's tasks. The hold ends before the check below.
        CQtUi::CPumpHold hold(ui);
        QCoreApplication::processEvents();
    }
    // The host's cursor is the proof, not the event's delivery. The tolerance only forgives
    // floating-point noise: a view that rounded 10.5 to a whole pixel would fail.
    const Eigen::Vector2d at = host.Cursor();
    if (std::abs(at.x() - px) > 1e-6 || std::abs(at.y() - py) > 1e-6)
        return Refuse(why,
                      Platform::FormatText("the view did not take the pointer to (%g, %g); it is at (%g, %g)",
                                           px, py, at.x(), at.y()));
    return true;
}

bool CQtInput::Click(Sandbox::CSandboxHost& host, std::string& why) {
    if (!view)
        return Refuse(why, "the desktop has no view to click in");
    // If an earlier Button call already holds the left button down, finding it down after the
    // press proves nothing, so the press is only checked when the button was up.
    const bool wasDown = IsDown(Platform::VK_LBUTTON);
    const Delivery* mark = LastDelivery(host);
    // Held to the end of the call, so that Pump runs no platform task between the press and the
    // release.
    CQtUi::CPumpHold hold(ui);
    SendMouse(QEvent::MouseButtonPress, Qt::LeftButton);
    QCoreApplication::processEvents();
    if (!wasDown && !IsDown(Platform::VK_LBUTTON))
        return Refuse(why, "the view did not take the left button's press");
    // The release lands on the pixel of the press, well within the distance at which the view
    // still counts a click.
    SendMouse(QEvent::MouseButtonRelease, Qt::LeftButton);
    QCoreApplication::processEvents();
    if (IsDown(Platform::VK_LBUTTON))
        return Refuse(why, "the view did not take the left button's release");
    // The button state alone would not show that a click was made of the two events, so a click
    // message newer than the mark is required as well.
    if (!DeliveredSince(host, mark, KVTessa::APP::System::IMessage::MouseClicked, nullptr))
        return Refuse(why, "the view sent the host no click for the press and release");
    return true;
}

bool CQtInput::Button(Sandbox::CSandboxHost&, int button, bool down, std::string& why) {
    if (!view)
        return Refuse(why, "the desktop has no view to press a button in");
    Qt::MouseButton which = Qt::NoButton;
    switch (button) {
    case Platform::VK_LBUTTON:
        which = Qt::LeftButton;
        break;
    case Platform::VK_RBUTTON:
        which = Qt::RightButton;
        break;
    case Platform::VK_MBUTTON:
        which = Qt::MiddleButton;
        break;
    // An unknown button is refused before anything is sent, so the held buttons stay as they were.
    default:
        return Refuse(why, "there is no mouse button " + std::to_string(button));
    }
    CQtUi::CPumpHold hold(ui);
    SendMouse(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, which);
    QCoreApplication::processEvents();
    // Compares the platform's state with the one asked for, so one test covers press and release.
    if (IsDown(button) != down)
        return Refuse(why, std::string("the view did not take the button's ") + (down ? "press" : "release"));
    return true;
}

bool CQtInput::HoldKey(Sandbox::CSandboxHost&, int virtualKey, bool down, std::string& why) {
    if (!view)
        return Refuse(why, "the desktop has no view to hold a key in");
    int key = 0;
    Qt::KeyboardModifier modifier = Qt::NoModifier;
    if (virtualKey == Platform::VK_CONTROL)
        key = Qt::Key_Control, modifier = Qt::ControlModifier;
    else if (virtualKey == Platform::VK_SHIFT)
        key = Qt::Key_Shift, modifier = Qt::ShiftModifier;
    else
        return Refuse(why, "the view holds only Ctrl and Shift, not key " + std::to_string(virtualKey));
    // Changed before the event goes out, so the press carries the modifier and the release does
    // not. It stays set afterwards, and later mouse events, view keys and control clicks carry it
    // until the key is let go.
    modifiers.setFlag(modifier, down);
    CQtUi::CPumpHold hold(ui);
    SendKey(down ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers, 0);
    QCoreApplication::processEvents();
    if (IsDown(virtualKey) != down)
        return Refuse(why, std::string("the view did not take the key's ") + (down ? "press" : "release"));
    return true;
}

bool CQtInput::Key(Sandbox::CSandboxHost& host, int scanCode, std::string& why) {
    if (!view)
        return Refuse(why, "the desktop has no view to press a key in");
    Qt::KeyboardModifiers keyModifiers;
    quint32 native = 0;
    const int key = QtKeyOfScanCode(scanCode, keyModifiers, native);
    // Qt's own key events carry these characters for ESC and Enter; the other keys are sent
    // without text.
    const QString text = key == Qt::Key_Escape                           ? QStringLiteral("\x1b")
                         : key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
                                                                         : QString();
    const Delivery* mark = LastDelivery(host);
    CQtUi::CPumpHold hold(ui);
    // A person's key goes down and comes up; the view sends the key message for the press.
    SendKey(QEvent::KeyPress, key, modifiers | keyModifiers, native, text);
    SendKey(QEvent::KeyRelease, key, modifiers | keyModifiers, native, text);
    QCoreApplication::processEvents();
    // The message must name the very scan code. If keypad Enter (156) were read as the main Enter
    // (28), a message would arrive but with the wrong detail, and the key would be refused.
    const std::string detail = std::to_string(scanCode);
    if (!DeliveredSince(host, mark, KVTessa::APP::System::IMessage::KeyPressed, &detail))
        return Refuse(why, "the view sent the host no key message for scan code " + detail);
    return true;
}

QWidget* CQtInput::UsableWidget(const Platform::CWnd& control) {
    CWindowMirror& mirror = ui.Mirror();
    // The mirror is brought up to date first, so that a control the model has just shown, hidden
    // or disabled is judged by its present state.
    mirror.Sync();
    QWidget* widget = mirror.WidgetOf(&control);
    if (!widget || !widget->isVisible() || !widget->isEnabled())
        return nullptr;
    // A person acts in the window they look at: it is the active one.
    QWidget* window = widget->window();
    if (!window->isActiveWindow()) {
        window->activateWindow();
        // A window system may take its time over activateWindow; this sets Qt's active window at
        // once. The second Sync lets the mirror and the model catch up with the change before the
        // act.
        QApplication::setActiveWindow(window);
        mirror.Sync();
    }
    return widget;
}

bool CQtInput::Answer(std::uint64_t mark, Platform::HWND control, ActKind kind) {
    {
        // Queued events must be delivered before the acts are read, and the hold keeps Pump from
        // running platform tasks meanwhile.
        CQtUi::CPumpHold hold(ui);
        QCoreApplication::processEvents();
    }
    const auto& acts = ui.Mirror().Acts();
    // Searches from the newest act back to the mark. With mark 7 and acts 8 and 9 both fitting,
    // act 9 answers. False may mean that no act arrived or that the model refused it.
    for (auto it = acts.rbegin(); it != acts.rend() && it->serial > mark; ++it)
        if (it->control == control && it->kind == kind)
            return it->result;
    return false;
}

bool CQtInput::ClickControl(Platform::CWnd& control) {
    if (!dynamic_cast<Platform::CButton*>(&control))
        return false;
    QWidget* widget = UsableWidget(control);
    if (!widget)
        return false;
    // The handle and the act count are taken before the click, because the click may close the
    // window and destroy the control. Answer only compares the handle and never needs the object.
    const Platform::HWND handle = control.GetSafeHwnd();
    const std::uint64_t mark = ui.Mirror().ActCount();
    QPoint at = widget->rect().center();
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        // A check box takes clicks on its box and label only.
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        at = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box).center();
    }
    // Sends press and release with the modifiers HoldKey has set, so a click while Ctrl is held
    // arrives as a Ctrl click.
    QTest::mouseClick(widget, Qt::LeftButton, modifiers, at);
    return Answer(mark, handle, ActKind::Click);
}

bool CQtInput::TypeText(Platform::CEdit& edit, const std::string& text) {
    // Nobody types into a read-only field, and clicking into it first would move the focus.
    QWidget* widget = edit.IsReadOnly() ? nullptr : UsableWidget(edit);
    if (!widget)
        return false;
    const Platform::HWND handle = edit.GetSafeHwnd();
    const std::uint64_t mark = ui.Mirror().ActCount();
    // Focus comes first, as with a person's click. The old content is then selected so that the
    // new text replaces it and is not added to it.
    widget->setFocus(Qt::MouseFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        line->selectAll();
    else if (auto* area = qobject_cast<QPlainTextEdit*>(widget))
        area->selectAll();
    if (text.empty()) {
        // With no text to commit, deleting the selection is what empties the field.
        QTest::keyClick(widget, Qt::Key_Delete);
    } else {
        // The input-method path, which is how Chinese text is typed.
        QInputMethodEvent commit;
        // The whole text arrives in one event, not key by key. The string is read as UTF-8.
        commit.setCommitString(QString::fromStdString(text));
        QApplication::sendEvent(widget, &commit);
    }
    return Answer(mark, handle, ActKind::TypeText);
}

bool CQtInput::Leave(Platform::CWnd& control) {
    // As the user action has it: only a control the focus is in can be left.
    Platform::CWnd* focus = Platform::CWnd::GetFocus();
    bool inside = false;
    // Climbs from the focus through its parents, so a control counts as left when the focus is in
    // a child of it. The climb ends at the first window without WS_CHILD, so a dialog's owner is
    // not taken for a container. With no focus at all the answer is false.
    for (Platform::CWnd* w = focus; w && !inside;
         w = (w->GetStyle() & Platform::WS_CHILD) ? w->GetParent() : nullptr)
        inside = w == &control;
    if (!inside)
        return false;
    CWindowMirror& mirror = ui.Mirror();
    mirror.Sync();
    // Only the top-level window has to be visible here; unlike UsableWidget, this does not ask
    // whether the control itself is enabled.
    QWidget* window = mirror.TopLevelWidgetOf(&control);
    if (!window || !window->isVisible())
        return false;
    if (!window->isActiveWindow()) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        mirror.Sync();
    }
    // The act is expected from the window that has the focus, which may be a child of the control
    // passed in.
    const Platform::HWND handle = focus->GetSafeHwnd();
    const std::uint64_t mark = mirror.ActCount();
    // Moving the focus to the window itself takes it off the control without entering another one.
    window->setFocus(Qt::MouseFocusReason);
    return Answer(mark, handle, ActKind::Leave);
}

bool CQtInput::ChooseItem(Platform::CComboBox& combo, int index) {
    if (index < 0 || index >= combo.GetCount())
        return false;
    auto* box = qobject_cast<QComboBox*>(UsableWidget(combo));
    // The range is tested again on the widget, because its list is a separate copy of the entries
    // and the index must exist there too.
    if (!box || index >= box->count())
        return false;
    const Platform::HWND handle = combo.GetSafeHwnd();
    const std::uint64_t mark = ui.Mirror().ActCount();
    // The person opens the list, goes to the entry and takes it with Enter.
    box->setFocus(Qt::MouseFocusReason);
    box->showPopup();
    QAbstractItemView* list = box->view();
    // The current entry is set in the open list, not in the box, so the choice is made only by the
    // Enter that follows, as a person's would be.
    list->setCurrentIndex(box->model()->index(index, box->modelColumn(), box->rootModelIndex()));
    QTest::keyClick(list, Qt::Key_Return);
    // Closes a list that Enter has left open, so that it does not stay over the window for the
    // next act.
    if (box->view()->isVisible())
        box->hidePopup();
    return Answer(mark, handle, ActKind::ChooseItem);
}

bool CQtInput::ChooseItem(Platform::CComboBox& combo, const std::string& text) {
    // A negative index from the search is turned down by the range test of the other overload.
    return ChooseItem(combo, combo.FindStringExact(-1, text));
}

bool CQtInput::DragSlider(Platform::CSliderCtrl& slider, int position) {
    auto* bar = qobject_cast<QSlider*>(UsableWidget(slider));
    if (!bar)
        return false;
    const Platform::HWND handle = slider.GetSafeHwnd();
    const std::uint64_t mark = ui.Mirror().ActCount();
    // Hold of the thumb (it stays held until the release), then the move.
    QPointer<QSlider> alive = bar;
    // Several drags in a row are one hold: the thumb is pressed only the first time and stays down
    // until ReleaseSlider.
    if (!bar->isSliderDown()) {
        bar->setFocus(Qt::MouseFocusReason);
        bar->setSliderDown(true);
    }
    if (alive)
        alive->setSliderPosition(position);
    return Answer(mark, handle, ActKind::DragSlider);
}

bool CQtInput::ReleaseSlider(Platform::CSliderCtrl& slider) {
    auto* bar = qobject_cast<QSlider*>(UsableWidget(slider));
    if (!bar)
        return false;
    const Platform::HWND handle = slider.GetSafeHwnd();
    const std::uint64_t mark = ui.Mirror().ActCount();
    // A thumb nobody holds is let go all the same, as the user action lets it go: held without a
    // word to the model (which would move the focus), then released.
    if (!bar->isSliderDown()) {
        // Blocks the signals of the press only and ends with this block, so the release below is
        // heard. Without the silent press there would be no change of state and Qt would emit no
        // release.
        const QSignalBlocker quiet(bar);
        bar->setSliderDown(true);
    }
    bar->setSliderDown(false);
    return Answer(mark, handle, ActKind::ReleaseSlider);
}

bool CQtInput::PickDate(Platform::CDateTimeCtrl& picker, int year, int month, int day) {
    auto* edit = qobject_cast<QDateEdit*>(UsableWidget(picker));
    if (!edit)
        return false;
    const Platform::HWND handle = picker.GetSafeHwnd();
    const std::uint64_t mark = ui.Mirror().ActCount();
    // The person goes to the picker first; a date that does not exist is then refused, as the
    // user action refuses it.
    edit->setFocus(Qt::MouseFocusReason);
    // A date such as 30 February is invalid, and one outside the picker's limits is refused too,
    // before the widget is changed.
    const QDate date(year, month, day);
    if (!date.isValid() || date < edit->minimumDate() || date > edit->maximumDate()) {
        // Called for its event processing alone: the change of focus still reaches the model, and
        // the result is dropped because the date is refused anyway.
        Answer(mark, handle, ActKind::PickDate);
        return false;
    }
    edit->setDate(date);
    return Answer(mark, handle, ActKind::PickDate);
}

bool CQtInput::PressCloseBox(Platform::CDialog& dialog) {
    CWindowMirror& mirror = ui.Mirror();
    mirror.Sync();
    // Looks the window up directly and not through UsableWidget, so the dialog is neither
    // activated first nor required to be enabled.
    QWidget* window = mirror.WidgetOf(&dialog);
    if (!window || !window->isVisible())
        return false;
    // Taken before the close, which may end the dialog.
    const Platform::HWND handle = dialog.GetSafeHwnd();
    const std::uint64_t mark = mirror.ActCount();
    // Goes through the same close event as the title bar's button. Its return value is ignored;
    // what counts is the answer recorded with the act.
    window->close();
    return Answer(mark, handle, ActKind::CloseBox);
}

} // namespace Desktop
