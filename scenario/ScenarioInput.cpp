// The headless run's input: the host's own operations and the user actions of the UI model.
#include "scenario/ScenarioInput.h"

#include "platform/Input.h"
#include "platform/UserActions.h"

namespace Sandbox {

// Routes pointer moves, clicks and scan codes to the host it is given, button and held-key states
// to Platform, and control actions to Platform::User, whose answers it returns unchanged. The
// class declares no data members, so the one static instance, built on the first call, can serve
// any number of hosts.
CDirectInput& CDirectInput::Instance() {
    static CDirectInput input;
    return input;
}

// The host gets the address of `why`, so a reason it writes there reaches the caller along with
// the false.
bool CDirectInput::MoveMouse(CSandboxHost& host, double px, double py, std::string& why) {
    return host.MoveMouse(px, py, &why);
}

bool CDirectInput::Click(CSandboxHost& host, std::string&) {
    host.Click();
    return true;
}

// The state goes to Platform and not through `host`, so it isn't tied to the host passed in; the
// result is true for any button.
bool CDirectInput::Button(CSandboxHost&, int button, bool down, std::string&) {
    Platform::SetMouseButton(button, down);
    return true;
}

bool CDirectInput::HoldKey(CSandboxHost&, int virtualKey, bool down, std::string&) {
    Platform::SetKeyDown(virtualKey, down);
    return true;
}

// Sends a message without calling SetKeyDown; HoldKey is the one that sets a key's held state.
bool CDirectInput::Key(CSandboxHost& host, int scanCode, std::string&) {
    host.Messages().SendKey(scanCode);
    return true;
}

bool CDirectInput::ClickControl(Platform::CWnd& control) {
    return Platform::User::Click(control);
}

bool CDirectInput::TypeText(Platform::CEdit& edit, const std::string& text) {
    return Platform::User::TypeText(edit, text);
}

bool CDirectInput::Leave(Platform::CWnd& control) {
    return Platform::User::Leave(control);
}

bool CDirectInput::ChooseItem(Platform::CComboBox& combo, int index) {
    return Platform::User::ChooseItem(combo, index);
}

bool CDirectInput::ChooseItem(Platform::CComboBox& combo, const std::string& text) {
    return Platform::User::ChooseItem(combo, text);
}

bool CDirectInput::DragSlider(Platform::CSliderCtrl& slider, int position) {
    return Platform::User::DragSlider(slider, position);
}

bool CDirectInput::ReleaseSlider(Platform::CSliderCtrl& slider) {
    return Platform::User::ReleaseSlider(slider);
}

bool CDirectInput::PickDate(Platform::CDateTimeCtrl& picker, int year, int month, int day) {
    return Platform::User::PickDate(picker, year, month, day);
}

bool CDirectInput::PressCloseBox(Platform::CDialog& dialog) {
    return Platform::User::PressCloseBox(dialog);
}

} // namespace Sandbox
