// The host service copy and the view window functions.
#include "plugin/HostServices.h"

namespace KVTessaModelManager {

// Keeps one process-wide table of host services and reaches the 3D view's window through it. The
// window is asked for anew on each call, and null or false is the answer when there is none.
KVTessa::APP::HostServiceTable& HostServices() {
    static KVTessa::APP::HostServiceTable table;
    return table;
}

Platform::CWnd* GetViewWindow() {
    KVTessa::APP::System::IViewWindowService* service = HostServices().viewWindow;
    if (!service)
        return nullptr;
    Platform::HWND handle = nullptr;
    service->GetViewWindow(&handle);
    return handle ? Platform::CWnd::FromHandle(handle) : nullptr;
}

bool ActivateViewWindow() {
    Platform::CWnd* view = GetViewWindow();
    if (!view)
        return false;
    Platform::CWnd* parent = view->GetParent();
    // The parent's owner is preferred, then the parent, then the view itself.
    Platform::CWnd* target = parent ? (parent->GetOwner() ? parent->GetOwner() : parent) : view;
    target->SetActiveWindow();
    return true;
}

bool FocusViewWindow() {
    Platform::CWnd* view = GetViewWindow();
    if (!view)
        return false;
    view->SetFocus();
    return true;
}

} // namespace KVTessaModelManager
