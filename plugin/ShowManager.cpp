// Opening the library window through the framework.
#include "plugin/ShowManager.h"

#include "library/ModelManagerInterface.h"
#include "library/ModelResource.h"
#include "plugin/ManagerCallbacks.h"
#include "plugin/host/KVTessaResourceManager.h"

namespace KVTessaModelManager {

bool ShowManager(Platform::CWnd* parent, void* data, std::string& text) {
    if (!data)
        return false;
    // Both objects go to the framework, which keeps them while its window is open.
    auto* resource = new CModelResource();
    resource->Init();
    auto* iface = new CModelManagerInterface(resource, static_cast<ManagerCallbacks*>(data));
    currentManagerInterface = iface;
    return KVTessaResourceManager::ShowManager(parent, iface, text);
}

} // namespace KVTessaModelManager
