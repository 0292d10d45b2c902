// The module's copy of the host's service table and the 3D view's window reached through it.
// Every use reads the slot it needs at the time of use, so a later Start replaces the services
// for all later uses.
#pragma once

#include "platform/Window.h"
#include "plugin/host/HostServiceTable.h"

namespace KVTessaModelManager {

// All slots null until the first Start.
KVTessa::APP::HostServiceTable& HostServices();

// The 3D view's window (view window service, slot 7); null when there is none.
Platform::CWnd* GetViewWindow();
// Activates the window that owns the view's parent window (the view itself when it has no parent).
// False when there is no view.
bool ActivateViewWindow();
// Gives the keyboard focus to the 3D view. False when there is no view.
bool FocusViewWindow();

} // namespace KVTessaModelManager
