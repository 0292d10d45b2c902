// Input state and its reports to the mouse hooks.
#include "platform/Input.h"

#include "platform/EventLoop.h"

#include <bitset>

namespace Platform {
namespace {

// Keeps one cursor position and one down bit per key code for pollers to read. The mouse setters
// store the new state first and dispatch the event second, so a hook that polls during the
// dispatch sees the state its event describes.
struct InputState {
    Point cursor;
    std::bitset<256> down;
};

InputState& State() {
    static InputState* state = new InputState;
    return *state;
}

} // namespace

Point GetCursorPos() {
    return State().cursor;
}

short GetAsyncKeyState(int key) {
    if (key < 0 || key > 255)
        return 0;
    // As a short, 0x8000 is negative, so callers may test for < 0 as well as mask the bit.
    return State().down.test(static_cast<std::size_t>(key)) ? static_cast<short>(0x8000) : 0;
}

void SetCursorPos(Point point) {
    if (State().cursor == point)
        return;
    State().cursor = point;
    CEventLoop::Instance().DispatchMouseEvent(MouseHookEvent{WM_MOUSEMOVE, point});
}

void SetMouseButton(int button, bool down) {
    unsigned message = 0;
    switch (button) {
    case VK_LBUTTON:
        message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        break;
    case VK_RBUTTON:
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        break;
    case VK_MBUTTON:
        message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        break;
    default:
        return;
    }
    // Unlike SetCursorPos, this has no test for an unchanged state: pressing a held button is
    // reported again.
    State().down.set(static_cast<std::size_t>(button), down);
    CEventLoop::Instance().DispatchMouseEvent(MouseHookEvent{message, State().cursor});
}

void SetKeyDown(int key, bool down) {
    if (key >= 0 && key <= 255)
        State().down.set(static_cast<std::size_t>(key), down);
}

void ReleaseAllKeys() {
    State().down.reset();
}

} // namespace Platform
