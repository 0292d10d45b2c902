// How a script's input reaches the host and the module's windows: straight into the sandbox host
// and the UI model (the headless run), or through a window system's event queue to the widgets that
// show them (a run inside the desktop program). The statements say what the user does; the input
// says how it gets there.
#pragma once

#include "sandbox/host/HostSandbox.h"

#include "platform/Controls.h"
#include "platform/Dialog.h"

#include <string>

namespace Sandbox {

class IScenarioInput {
public:
    virtual ~IScenarioInput() = default;

    // The view. Pixels are view pixels; false with the reason when the pointer cannot go there.
    virtual bool MoveMouse(CSandboxHost& host, double px, double py, std::string& why) = 0;
    // A left click where the pointer is.
    virtual bool Click(CSandboxHost& host, std::string& why) = 0;
    // A mouse button held or let go (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON) without a click.
    virtual bool Button(CSandboxHost& host, int button, bool down, std::string& why) = 0;
    virtual bool HoldKey(CSandboxHost& host, int virtualKey, bool down, std::string& why) = 0;
    // A key in the view, by the scan code the host's key message carries.
    virtual bool Key(CSandboxHost& host, int scanCode, std::string& why) = 0;

    // Windows and controls: the answers of Platform::User (false: the user cannot do that).
    virtual bool ClickControl(Platform::CWnd& control) = 0;
    virtual bool TypeText(Platform::CEdit& edit, const std::string& text) = 0;
    virtual bool Leave(Platform::CWnd& control) = 0;
    virtual bool ChooseItem(Platform::CComboBox& combo, int index) = 0;
    virtual bool ChooseItem(Platform::CComboBox& combo, const std::string& text) = 0;
    virtual bool DragSlider(Platform::CSliderCtrl& slider, int position) = 0;
    virtual bool ReleaseSlider(Platform::CSliderCtrl& slider) = 0;
    virtual bool PickDate(Platform::CDateTimeCtrl& picker, int year, int month, int day) = 0;
    virtual bool PressCloseBox(Platform::CDialog& dialog) = 0;
};

// Straight into the host and the UI model.
class CDirectInput : public IScenarioInput {
public:
    static CDirectInput& Instance();

    bool MoveMouse(CSandboxHost& host, double px, double py, std::string& why) override;
    bool Click(CSandboxHost& host, std::string& why) override;
    bool Button(CSandboxHost& host, int button, bool down, std::string& why) override;
    bool HoldKey(CSandboxHost& host, int virtualKey, bool down, std::string& why) override;
    bool Key(CSandboxHost& host, int scanCode, std::string& why) override;
    bool ClickControl(Platform::CWnd& control) override;
    bool TypeText(Platform::CEdit& edit, const std::string& text) override;
    bool Leave(Platform::CWnd& control) override;
    bool ChooseItem(Platform::CComboBox& combo, int index) override;
    bool ChooseItem(Platform::CComboBox& combo, const std::string& text) override;
    bool DragSlider(Platform::CSliderCtrl& slider, int position) override;
    bool ReleaseSlider(Platform::CSliderCtrl& slider) override;
    bool PickDate(Platform::CDateTimeCtrl& picker, int year, int month, int day) override;
    bool PressCloseBox(Platform::CDialog& dialog) override;
};

} // namespace Sandbox
