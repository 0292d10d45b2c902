// The module's own resource handle and the scoped switch to it, held around every dialog, menu or
// resource string the module shows on the host's behalf.
#pragma once

#include "platform/Resources.h"

namespace KVTessaModelManager {

// The module's instance handle, also its resource handle; recorded by the application object when
// the module starts.
extern Platform::HINSTANCE moduleResourceHandle;

class CResourceSwitch {
public:
    CResourceSwitch() : saved(Platform::SetResourceHandle(moduleResourceHandle)) {}
    CResourceSwitch(const CResourceSwitch&) = delete;
    CResourceSwitch& operator=(const CResourceSwitch&) = delete;
    ~CResourceSwitch() { Platform::SetResourceHandle(saved); }

private:
    Platform::HINSTANCE saved;
};

} // namespace KVTessaModelManager
