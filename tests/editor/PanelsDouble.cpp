// Test doubles of the panels and the commit dialog: the editor's panel sink and the library's panel
// entries count the calls, and the selection-mode question gives the scripted answer.
#include "EditorFixture.h"

#include "commit/CommitAccess.h"
#include "editor/PanelSink.h"
#include "panels/PanelAccess.h"

PanelCalls& Panels() {
    static PanelCalls calls;
    return calls;
}

namespace {

class CCountingPanels final : public IPanelSink {
public:
    void Refresh(PanelKind kind) override {
        ++(kind == PanelKind::Edit ? Panels().refreshEditPanel : Panels().refreshInsertPanel);
    }
    void Close(PanelKind kind) override { kind == PanelKind::Edit ? closeEditPanel() : closeInsertPanel(); }
    void ShowRotation(PanelKind, int, const std::string&) override {}
    bool AskSelectionMode(bool& boxMode, bool& keyMode) override {
        ++Panels().selectSettingShown;
        if (Panels().onSelectSetting)
            Panels().onSelectSetting();
        if (!Panels().selectSettingOk)
            return false;
        boxMode = Panels().selectSettingBox;
        keyMode = Panels().selectSettingKeys;
        return true;
    }
};

} // namespace

void InstallPanelSink() {
    static CCountingPanels sink;
    SetPanelSink(&sink);
}

// What the library calls of the panels.
Platform::CDialog* showEditPanel(Platform::CWnd*, KVTessaResourceManager::UsageCounters*) {
    return nullptr;
}
void closeEditPanel() {
    ++Panels().closeEditPanel;
}
Platform::CDialog* showInsertPanel(Platform::CWnd*, KVTessaResourceManager::UsageCounters*) {
    return nullptr;
}
void closeInsertPanel() {
    ++Panels().closeInsertPanel;
}

void ShowCommitDialog(Platform::CWnd*, KVTessaResourceManager::UsageCounters*) {}
