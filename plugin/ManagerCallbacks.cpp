// The module's own callback table.
#include "plugin/ManagerCallbacks.h"

#include "import/AddModel.h"
#include "platform/MessageBox.h"

namespace KVTessaModelManager {
namespace {

AddModelCallback addModelEntry = &AddModel;
GetModelRotateAngleCallback getModelRotateAngleEntry = &GetModelRotateAngle;

} // namespace

bool GetModelRotateAngle(Platform::CWnd* parent, double* angle) {
    (void)angle;
    Platform::MessageBox(parent, "CMD_GetModelRoateAngle", "OstrelKorvane提示", Platform::MB_OK);
    return true;
}

ManagerCallbacks& OwnManagerCallbacks() {
    // InsertSingle / InsertLine (scene editor) join the table with their subsystem.
    static ManagerCallbacks table{&addModelEntry, nullptr, nullptr, &getModelRotateAngleEntry};
    return table;
}

} // namespace KVTessaModelManager
