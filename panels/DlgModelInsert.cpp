// The insert panel: its own handlers beside those both panels share.
#include "panels/DlgModelInsert.h"

#include "panels/PanelTemplates.h"
#include "platform/Text.h"
#include "plugin/TextFields.h"

using namespace Platform;
using KVTessaModelManager::ReadEditNumberQuiet;
using KVTessaModelManager::SetEditNumber;

namespace {

// Feeds the insert panel's fields into the editor's shared parameters while an insertion is
// running. Refresh copies the parameters into the controls, and the handlers write each change
// straight back, so the panel holds no copy of its own. Step and spacing are checked when their
// field loses the focus, and a bad entry is replaced by a default without a message. Leaving
// through OnOK or OnCancel also ends the insertion.
constexpr double kSmallestStep = 0.1;
constexpr double kDefaultStep = 1;
constexpr double kDefaultSpacing = 5;

} // namespace

CDlgModelInsert::CDlgModelInsert(CWnd* parent) : CModelPanel(kInsertPanelTemplate, parent) {
    // Reading on loss of focus lets the user pass through unfinished text such as "0." without
    // having it replaced.
    OnNotify(kStepEdit, Notification::FocusLost,
             [this] { ReadAtLeastSmallestStep(kStepEdit, SceneEditor().editParams.step, kDefaultStep); });
    OnNotify(kLineSpacingEdit, Notification::FocusLost, [this] {
        ReadAtLeastSmallestStep(kLineSpacingEdit, SceneEditor().editParams.lineSpacing, kDefaultSpacing);
    });
    OnNotify(kClampToGroundCheck, Notification::Clicked, [this] {
        CountEdit();
        SceneEditor().editParams.clampToGround = IsDlgButtonChecked(kClampToGroundCheck) == BST_CHECKED;
    });
    OnNotify(kSelectInsertedCheck, Notification::Clicked, [this] {
        CountEdit();
        SceneEditor().editParams.selectInserted = IsDlgButtonChecked(kSelectInsertedCheck) == BST_CHECKED;
    });
    OnNotify(kResetParams, Notification::Clicked, [this] {
        CountEdit();
        SceneEditor().resetInsertParams();
    });
    OnNotify(kClearSelection, Notification::Clicked, [] { SceneEditor().clearSelection(); });
    OnNotify(kCloseButton, Notification::Clicked, [this] { OnOK(); });
}

bool CDlgModelInsert::OnInitDialog() {
    CModelPanel::OnInitDialog();
    Refresh();
    // Enables the controls for the current mode once the fields are filled.
    ApplyInsertionKind();
    initialised = true;
    return true;
}

void CDlgModelInsert::ApplyInsertionKind() {
    // Every mode other than SingleInsert is treated as a line insertion.
    const bool line = SceneEditor().mode != SingleInsert;
    for (int id : {kLineSpacingEdit, kClampToGroundCheck})
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(line);
}

void CDlgModelInsert::Refresh() {
    const EditParams& params = SceneEditor().editParams;
    RefreshCommonFields(FormatText("%.3f", params.scale));
    CheckDlgButton(kClampToGroundCheck, params.clampToGround ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kSelectInsertedCheck, params.selectInserted ? BST_CHECKED : BST_UNCHECKED);
    SetEditNumber(GetDlgItem(kLineSpacingEdit), params.lineSpacing);
    FillLayerList(params.layer);
}

// Both ways out of the panel end the insertion, as Enter in the view does.
void CDlgModelInsert::OnOK() {
    CModelPanel::OnOK();
    SceneEditor().endInsertion();
}

void CDlgModelInsert::OnCancel() {
    // The base closes the panel's side first, then the editor is told to end the insertion, in the
    // same order as OnOK.
    CModelPanel::OnCancel();
    SceneEditor().endInsertion();
}

void CDlgModelInsert::ReadAtLeastSmallestStep(int id, double& target, double fallback) {
    double value = 0;
    // Counted before the check, so a refused entry also adds one edit.
    CountEdit();
    // For example, 0.05 in the spacing field stores 5 and shows it, while 0.05 in the step field
    // stores 1. An accepted number leaves the typed text alone.
    if (ReadEditNumberQuiet(GetDlgItem(id), value) && value >= kSmallestStep) {
        target = value;
        return;
    }
    target = fallback;
    SetEditNumber(GetDlgItem(id), fallback);
}
