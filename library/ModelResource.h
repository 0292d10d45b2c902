// The model table the framework shows: each item stands for a 3D model of the library.
#pragma once

#include "plugin/host/KVTessaResourceManager.h"

class CModelResource : public KVTessaResourceManager::CDBResource {
public:
    // The framework finds the table under the label "Model".
    CModelResource();
};
