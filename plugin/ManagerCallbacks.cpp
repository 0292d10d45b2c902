// The module's own callback table.
#include "plugin/ManagerCallbacks.h"

#include "editor/Listener.h"
#include "import/AddModel.h"
#include "platform/MessageBox.h"

namespace KVTessaModelManager {
namespace {

// Supplies the callback table for a library window. The table holds the addresses of these
// variables, not of the functions, so a caller goes through two pointers.
AddModelCallback addModelEntry = &AddModel;
InsertCallback insertSingleEntry = &InsertSingle;
InsertCallback insertLineEntry = &InsertLine;
GetModelRotateAngleCallback getModelRotateAngleEntry = &GetModelRotateAngle;

} // namespace

bool GetModelRotateAngle(Platform::CWnd* parent, double* angle) {
    (void)angle;
    Platform::MessageBox(parent, "CMD_GetModelRoateAngle", "OstrelKorvane提示", Platform::MB_OK);
    return true;
}

ManagerCallbacks& OwnManagerCallbacks() {
    // The entries follow the field order of ManagerCallbacks; both insert entries have the same
    // type, so swapping them would still compile.
    static ManagerCallbacks table{&addModelEntry, &insertSingleEntry, &insertLineEntry,
                                  &getModelRotateAngleEntry};
    return table;
}

} // namespace KVTessaModelManager
