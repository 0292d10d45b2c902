// The module's application object: it records the module's resource handle when the module starts.
#pragma once

#include "platform/WinApp.h"

namespace KVTessaModelManager {

class CKVTessaAppModelManagerClientApp : public Platform::CWinApp {
public:
    CKVTessaAppModelManagerClientApp() : CWinApp("KVTessaAppModelManagerClient") {}
    bool InitInstance() override;
};

} // namespace KVTessaModelManager
