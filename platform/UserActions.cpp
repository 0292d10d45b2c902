// User actions on windows and controls.
#include "platform/UserActions.h"

#include "platform/Input.h"

namespace Platform::User {
namespace {

// Plays a user's actions on controls by calling the window model directly. The control actions
// first check that the target exists, is visible and is enabled, then move the focus, change the
// control and notify its parent, in that order, so that handlers read the new state. Mouse actions
// also place the cursor and offer the message to the window and its ancestors. Focus changes and
// notifications run handlers at once, inside the action.
bool CanUse(const CWnd& control) {
    return control.IsWindowCreated() && control.IsWindowVisible() && control.IsWindowEnabled();
}

// Mouse messages pass the window and its ancestors before anything handles them.
void Translate(CWnd& target, unsigned message) {
    // The position comes from the cursor, so callers must move the cursor before they call this.
    MSG msg{target.GetSafeHwnd(), message, GetCursorPos()};
    for (CWnd* window = &target; window;
         window = (window->GetStyle() & WS_CHILD) ? window->GetParent() : nullptr)
        if (window->PreTranslateMessage(msg))
            return;
}

void PointAt(CWnd& control) {
    Rect screen = control.GetWindowRect();
    SetCursorPos(Point{(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2});
}

} // namespace

bool Click(CWnd& control) {
    auto* button = dynamic_cast<CButton*>(&control);
    if (!button || !CanUse(control))
        return false;
    PointAt(control);
    // Kept because a focus handler may destroy the button. The lookup after SetFocus uses this
    // value and does not touch the control; the press then still counts as done.
    HWND handle = control.GetSafeHwnd();
    Translate(control, WM_LBUTTONDOWN);
    control.SetFocus();
    if (!CWnd::FromHandle(handle))
        return true;
    Translate(control, WM_LBUTTONUP);
    // Toggled before Clicked is sent, so the handler reads the new state. Any state other than
    // checked becomes checked.
    if (button->IsCheckBox())
        button->SetCheck(button->GetCheck() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    control.Notify(Notification::Clicked);
    return true;
}

bool TypeText(CEdit& edit, const std::string& text) {
    if (!CanUse(edit) || edit.IsReadOnly())
        return false;
    edit.SetFocus();
    edit.SetWindowText(text);
    edit.SetSel(-1, -1);
    return true;
}

bool Leave(CWnd& control) {
    CWnd* focus = CWnd::GetFocus();
    bool inside = false;
    // Walks up from the focused window, so focus in a nested child counts as inside. With no focus
    // the loop does not run and the answer is false.
    for (CWnd* window = focus; window;
         window = (window->GetStyle() & WS_CHILD) ? window->GetParent() : nullptr)
        inside = inside || window == &control;
    if (!inside)
        return false;
    control.GetTopLevelParent()->SetFocus();
    return true;
}

bool ChooseItem(CComboBox& combo, int index) {
    if (!CanUse(combo) || index < 0 || index >= combo.GetCount())
        return false;
    combo.SetFocus();
    combo.SetCurSel(index);
    combo.Notify(Notification::SelectionChanged);
    return true;
}

bool ChooseItem(CComboBox& combo, const std::string& text) {
    // A negative index from the search is turned down by the range check of the other overload.
    return ChooseItem(combo, combo.FindStringExact(-1, text));
}

bool DragSlider(CSliderCtrl& slider, int position) {
    if (!CanUse(slider))
        return false;
    PointAt(slider);
    slider.SetFocus();
    int before = slider.GetPos();
    slider.SetPos(position);
    // Compares the position read back from the slider, so a SetPos that changes nothing sends no
    // Scroll.
    if (slider.GetPos() != before)
        slider.Notify(Notification::Scroll);
    return true;
}

bool ReleaseSlider(CSliderCtrl& slider) {
    if (!CanUse(slider))
        return false;
    slider.Notify(Notification::Release);
    return true;
}

bool PickDate(CDateTimeCtrl& picker, int year, int month, int day) {
    if (!CanUse(picker))
        return false;
    picker.SetFocus();
    // A refused date sends no notification, though the focus has already moved to the picker.
    if (!picker.SetDate(year, month, day))
        return false;
    picker.Notify(Notification::SelectionChanged);
    return true;
}

bool PressCloseBox(CDialog& dialog) {
    if (!dialog.IsWindowCreated() || !dialog.IsWindowVisible())
        return false;
    dialog.OnClose();
    return true;
}

bool MoveMouseOver(CWnd& window, Point client) {
    if (!window.IsWindowCreated() || !window.IsWindowVisible())
        return false;
    // Converts the by-value copy in place, so client holds screen coordinates from here on.
    window.ClientToScreen(client);
    SetCursorPos(client);
    Translate(window, WM_MOUSEMOVE);
    return true;
}

} // namespace Platform::User
