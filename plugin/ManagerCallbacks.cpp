// The module's own callback table.
#include "plugin/ManagerCallbacks.h"

#include "platform/MessageBox.h"

namespace KVTessaModelManager {
namespace {

GetModelRotateAngleCallback getModelRotateAngleEntry = &GetModelRotateAngle;

} // namespace

bool GetModelRotateAngle(Platform::CWnd* parent, double* angle) {
    (void)angle;
    Platform::MessageBox(parent, "CMD_GetModelRoateAngle", "OstrelKorvane提示", Platform::MB_OK);
    return true;
}

ManagerCallbacks& OwnManagerCallbacks() {
    // AddModel (model import) and InsertSingle / InsertLine (scene editor) join the table with
    // their subsystems.
    static ManagerCallbacks table{nullptr, nullptr, nullptr, &getModelRotateAngleEntry};
    return table;
}

} // namespace KVTessaModelManager
