// The library window's manager interface: the menus and commands of the model table, carrying the
// callback table the window was opened with and the temporary files of its commands.
#pragma once

#include "library/ModelResource.h"
#include "platform/TempFiles.h"
#include "plugin/ManagerCallbacks.h"

class CModelManagerInterface : public KVTessaResourceManager::CManagerInterface {
public:
    CModelManagerInterface(CModelResource* resource, KVTessaModelManager::ManagerCallbacks* callbacks)
        : CManagerInterface(resource), callbacks(callbacks) {}
    ~CModelManagerInterface() override;

    CModelResource* Resource() const { return static_cast<CModelResource*>(resource); }

    KVTessaModelManager::ManagerCallbacks* callbacks = nullptr;
    KVTessaModelManager::CFilesAutoDelete tempFiles;
};
