// The callback table a library window receives: four entries, each the address of a variable that
// holds a callback's function address. Users test the table and the entry before calling.
#pragma once

#include "platform/Canvas.h"
#include "platform/Window.h"

#include <memory>
#include <string>

namespace KVTessaModelManager {

// An item's placement defaults (from its append record): three carried values, the default
// heading in degrees and the default scale factor.
struct ItemPlacementParams {
    double reserved1 = 0;
    double reserved2 = 0;
    double reserved3 = 0;
    double faceDir = 0;
    double scale = 1;
};

// Imports a model file as a new model: fills the display name, the produced glb file's path and
// the new GUID key (and may leave a preview picture). Mode 1 is the file import.
using AddModelCallback = bool (*)(Platform::CWnd* parent, std::string& name, std::string& modelPath,
                                  std::string& key, std::unique_ptr<Platform::RgbaImage>& previewBitmap,
                                  int mode, ItemPlacementParams* params, int reserved);
// Starts placing the item in the 3D view: the calling window, the item's model path and class
// path, its placement defaults and its item id.
using InsertCallback = bool (*)(Platform::CWnd* window, const std::string& modelPath,
                                const std::string& classPath, ItemPlacementParams* params, int* itemId);
using GetModelRotateAngleCallback = bool (*)(Platform::CWnd* parent, double* angle);

struct ManagerCallbacks {
    AddModelCallback* addModel = nullptr;
    InsertCallback* insertSingle = nullptr;
    InsertCallback* insertLine = nullptr;
    GetModelRotateAngleCallback* getModelRotateAngle = nullptr;
};

// The module's own table, passed when the module opens the library itself. Entries whose
// subsystem is not part of the module are null.
ManagerCallbacks& OwnManagerCallbacks();

// The placeholder of entry 3: shows "CMD_GetModelRoateAngle" and answers true.
bool GetModelRotateAngle(Platform::CWnd* parent, double* angle);

} // namespace KVTessaModelManager
