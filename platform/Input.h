// The input state of the UI thread: cursor position, mouse buttons and keys (the asynchronous key
// state). The host and scripts set it; mouse changes are reported to the thread's mouse hooks.
#pragma once

#include "platform/UiTypes.h"

namespace Platform {

enum VirtualKey : int {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_MBUTTON = 0x04,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_ESCAPE = 0x1B,
};

// Screen coordinates.
Point GetCursorPos();
// The high bit (0x8000) is set while the key or button is down.
short GetAsyncKeyState(int key);

// Moves the cursor; a change is reported to the mouse hooks as WM_MOUSEMOVE.
void SetCursorPos(Point point);
// Presses or releases a mouse button (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON), reported to the hooks.
void SetMouseButton(int button, bool down);
void SetKeyDown(int key, bool down);
// Releases every key and button (between tests); the cursor stays.
void ReleaseAllKeys();

} // namespace Platform
