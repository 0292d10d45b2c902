// The latest library window's manager interface.
#include "plugin/CurrentManager.h"

namespace KVTessaModelManager {

CModelManagerInterface* currentManagerInterface = nullptr;

} // namespace KVTessaModelManager
