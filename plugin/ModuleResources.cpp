// The module's resource handle.
#include "plugin/ModuleResources.h"

namespace KVTessaModelManager {

Platform::HINSTANCE moduleResourceHandle = nullptr;

} // namespace KVTessaModelManager
