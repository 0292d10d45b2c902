// The library window's manager interface.
#include "library/ModelManagerInterface.h"

#include "plugin/CurrentManager.h"

CModelManagerInterface::~CModelManagerInterface() {
    if (KVTessaModelManager::currentManagerInterface == this)
        KVTessaModelManager::currentManagerInterface = nullptr;
}
