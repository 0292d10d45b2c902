// The application object and the module's start-up when its library is loaded.
#include "plugin/ModuleApp.h"

#include "panels/PanelAccess.h"
#include "plugin/ModuleResources.h"

namespace KVTessaModelManager {

bool CKVTessaAppModelManagerClientApp::InitInstance() {
    CWinApp::InitInstance();
    // At start-up the current resources are the module's own (see below).
    moduleResourceHandle = Platform::GetResourceHandle();
    return true;
}

namespace {

CKVTessaAppModelManagerClientApp theApp;

// The extension-module start-up, run as the library loads: with the module's own resources
// current, the application object initialises; then the host's resources are current again. The
// panels become the editor's panel sink here, before any message reaches the editor.
struct ExtensionModuleStartup {
    ExtensionModuleStartup() {
        Platform::HINSTANCE previous = Platform::SetResourceHandle(Platform::ModuleHandleOf(&theApp));
        theApp.InitInstance();
        Platform::SetResourceHandle(previous);
        InstallPanelSink();
    }
} extensionModuleStartup;

} // namespace
} // namespace KVTessaModelManager
