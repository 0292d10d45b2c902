// The commit dialog as the library and the edit panel open it.
#include "commit/CommitAccess.h"

#include "commit/DlgToLib.h"
#include "panels/PanelAccess.h"
#include "plugin/ModuleResources.h"

void ShowCommitDialog(Platform::CWnd* parent, KVTessaResourceManager::UsageCounters* counters) {
    KVTessaModelManager::CResourceSwitch resources;
    CDlgToLib dialog(counters, parent);
    // A commit opened from the library leaves the edit panel shown: after the commit it must not
    // offer edits of a selection that is gone.
    if (dialog.DoModal() == Platform::IDOK)
        refreshEditPanel();
}
