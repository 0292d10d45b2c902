// The commit dialog as the library and the edit panel open it.
#include "commit/CommitAccess.h"

#include "commit/DlgToLib.h"
#include "plugin/ModuleResources.h"

void ShowCommitDialog(Platform::CWnd* parent, KVTessaResourceManager::UsageCounters* counters) {
    KVTessaModelManager::CResourceSwitch resources;
    CDlgToLib dialog(counters, parent);
    dialog.DoModal();
}
