// The one edit panel and the one insert panel of the process, as the editor and the library reach
// them.
#include "panels/PanelAccess.h"

#include "editor/PanelSink.h"
#include "panels/DlgModelEdit.h"
#include "panels/DlgModelInsert.h"
#include "panels/PanelTemplates.h"
#include "plugin/ModuleResources.h"

#include <memory>
#include <vector>

using Platform::CDialog;
using Platform::CWnd;

namespace {

// One panel of a kind: created on first show, closed and forgotten on request. A closed panel
// stays allocated until the next show, because a panel is often closed from inside one of its
// own handlers (the insert panel's close box ends the insertion, whose ender closes the panel).
template <class Panel> class CPanelSlot {
public:
    // The accessor with the flags of the original: close, query, or (neither) create and show.
    Panel* Access(CWnd* parent, KVTessaResourceManager::UsageCounters* counters, bool close, bool query) {
        if (close) {
            Retire();
            return nullptr;
        }
        if (query)
            return panel.get();
        retired.clear();
        // The panel's window goes with its parent's; such a panel is made anew.
        if (panel && !panel->IsWindowCreated())
            Retire();
        if (!panel) {
            auto made = std::make_unique<Panel>(parent);
            made->counters = counters;
            KVTessaModelManager::CResourceSwitch resources;
            if (!made->Create(parent))
                return nullptr;
            panel = std::move(made);
        }
        panel->counters = counters;
        panel->ShowWindow(Platform::SW_SHOW);
        return panel.get();
    }

private:
    void Retire() {
        if (!panel)
            return;
        if (panel->IsWindowCreated()) {
            panel->ShowWindow(Platform::SW_HIDE);
            panel->DestroyWindow();
        }
        retired.push_back(std::move(panel));
    }

    std::unique_ptr<Panel> panel;
    std::vector<std::unique_ptr<Panel>> retired;
};

CPanelSlot<CDlgModelEdit>& EditPanelSlot() {
    static CPanelSlot<CDlgModelEdit> slot;
    return slot;
}

CPanelSlot<CDlgModelInsert>& InsertPanelSlot() {
    static CPanelSlot<CDlgModelInsert> slot;
    return slot;
}

} // namespace

CDialog* showEditPanel(CWnd* parent, KVTessaResourceManager::UsageCounters* counters) {
    return EditPanelSlot().Access(parent, counters, false, false);
}

void closeEditPanel() {
    EditPanelSlot().Access(nullptr, nullptr, true, false);
}

CDialog* editPanel() {
    return EditPanelSlot().Access(nullptr, nullptr, false, true);
}

void refreshEditPanel() {
    if (auto* panel = EditPanelSlot().Access(nullptr, nullptr, false, true);
        panel && panel->IsWindowCreated())
        panel->Refresh();
}

CDialog* showInsertPanel(CWnd* parent, KVTessaResourceManager::UsageCounters* counters) {
    CDlgModelInsert* panel = InsertPanelSlot().Access(parent, counters, false, false);
    if (panel)
        panel->ApplyInsertionKind();
    return panel;
}

void closeInsertPanel() {
    InsertPanelSlot().Access(nullptr, nullptr, true, false);
}

CDialog* insertPanel() {
    return InsertPanelSlot().Access(nullptr, nullptr, false, true);
}

void refreshInsertPanel() {
    if (auto* panel = InsertPanelSlot().Access(nullptr, nullptr, false, true);
        panel && panel->IsWindowCreated())
        panel->Refresh();
}

namespace {

// The editor's view of the two panels.
class CPanelSink final : public IPanelSink {
public:
    void Refresh(PanelKind kind) override {
        kind == PanelKind::Edit ? refreshEditPanel() : refreshInsertPanel();
    }
    void Close(PanelKind kind) override { kind == PanelKind::Edit ? closeEditPanel() : closeInsertPanel(); }
    void ShowRotation(PanelKind kind, int axis, const std::string& text) override {
        static constexpr int kFields[] = {kRotXEdit, kRotYEdit, kRotZEdit};
        CDialog* panel = kind == PanelKind::Edit ? editPanel() : insertPanel();
        if (!panel || axis < 0 || axis > 2)
            return;
        if (CWnd* field = panel->GetDlgItem(kFields[axis]))
            field->SetWindowText(text);
    }
    bool AskSelectionMode(bool& boxMode, bool& keyMode) override {
        return RunInLibSelectSetting(boxMode, keyMode);
    }
};

} // namespace

void InstallPanelSink() {
    static CPanelSink sink;
    SetPanelSink(&sink);
}
