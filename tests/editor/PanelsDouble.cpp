// Test doubles of the panels and the commit dialog, as the editor and the library reach them:
// they count the calls and give the selection-mode dialog's scripted answer.
#include "EditorFixture.h"

#include "commit/CommitAccess.h"
#include "panels/PanelAccess.h"

PanelCalls& Panels() {
    static PanelCalls calls;
    return calls;
}

Platform::CDialog* showEditPanel(Platform::CWnd*, KVTessaResourceManager::UsageCounters*) {
    return nullptr;
}
void closeEditPanel() {
    ++Panels().closeEditPanel;
}
Platform::CDialog* editPanel() {
    return nullptr;
}
void refreshEditPanel() {
    ++Panels().refreshEditPanel;
}
Platform::CDialog* showInsertPanel(Platform::CWnd*, KVTessaResourceManager::UsageCounters*) {
    return nullptr;
}
void closeInsertPanel() {
    ++Panels().closeInsertPanel;
}
Platform::CDialog* insertPanel() {
    return nullptr;
}
void refreshInsertPanel() {
    ++Panels().refreshInsertPanel;
}

bool RunInLibSelectSetting(bool& boxMode, bool& keyMode) {
    ++Panels().selectSettingShown;
    if (Panels().onSelectSetting)
        Panels().onSelectSetting();
    if (!Panels().selectSettingOk)
        return false;
    boxMode = Panels().selectSettingBox;
    keyMode = Panels().selectSettingKeys;
    return true;
}

void ShowCommitDialog(Platform::CWnd*, KVTessaResourceManager::UsageCounters*) {}
