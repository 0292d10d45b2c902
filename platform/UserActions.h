// What a user does with windows and controls, for hosts, scripts and tests. Each action does what
// the user's action does on the original platform: it moves the focus, changes the control and
// sends the notifications in the same order. An action the user could not take (the control is
// hidden, disabled or read-only) does nothing and answers false.
#pragma once

#include "platform/Controls.h"
#include "platform/Dialog.h"

#include <string>

namespace Platform::User {

// A button or check box: the mouse goes down and up over it, it takes the focus, a check box
// toggles, and the parent hears Clicked.
bool Click(CWnd& control);
// Replaces the edit's text as typed: the edit takes the focus, the parent hears TextChanged.
bool TypeText(CEdit& edit, const std::string& text);
// Moves the focus from the control (or anything inside it) to its top-level window.
bool Leave(CWnd& control);
// Chooses an entry of a drop-down list (by index or by its text, without regard to case).
bool ChooseItem(CComboBox& combo, int index);
bool ChooseItem(CComboBox& combo, const std::string& text);
// Drags the slider's thumb to the position (Scroll) and lets it go (Release).
bool DragSlider(CSliderCtrl& slider, int position);
bool ReleaseSlider(CSliderCtrl& slider);
bool PickDate(CDateTimeCtrl& picker, int year, int month, int day);
// The close box of a dialog's title bar.
bool PressCloseBox(CDialog& dialog);
// The mouse moves to a point of the window (client coordinates): the cursor moves, and the window
// and its ancestors see the move first.
bool MoveMouseOver(CWnd& window, Point client);

} // namespace Platform::User
