// The selection-mode dialog of the committed deletion.
#include "panels/DlgInLibSelectSetting.h"

#include "panels/PanelAccess.h"
#include "panels/PanelTemplates.h"
#include "plugin/ModuleResources.h"

using namespace Platform;

// Runs the choice of two selection flags as a modal dialog. RunInLibSelectSetting builds the
// dialog and waits for it; OnInitDialog sets the check boxes from the members, and the OK handler
// reads the boxes back into the members before it ends the dialog. The key-mode box is enabled
// only while box selection is checked, yet its check mark is kept and stored even when it is
// disabled.
CDlgInLibSelectSetting::CDlgInLibSelectSetting(CWnd* parent) : CDialog(kTemplateId, parent) {
    OnNotify(kBoxSelectCheck, Notification::Clicked, [this] { UpdateKeyModeBox(); });
    OnNotify(kOk, Notification::Clicked, [this] {
        boxMode = IsDlgButtonChecked(kBoxSelectCheck) == BST_CHECKED;
        keyMode = IsDlgButtonChecked(kKeyModeCheck) == BST_CHECKED;
        EndDialog(IDOK);
    });
    OnNotify(kCancel, Notification::Clicked, [this] { EndDialog(IDCANCEL); });
}

bool CDlgInLibSelectSetting::OnInitDialog() {
    CreateSelectionToolTip(*this, toolTip);
    CheckDlgButton(kBoxSelectCheck, boxMode ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kKeyModeCheck, keyMode ? BST_CHECKED : BST_UNCHECKED);
    // Reads the box-selection check, so it has to follow the lines that set it.
    UpdateKeyModeBox();
    return true;
}

bool CDlgInLibSelectSetting::PreTranslateMessage(const MSG& message) {
    RelayMouseToToolTip(toolTip, message);
    return CDialog::PreTranslateMessage(message);
}

void CDlgInLibSelectSetting::UpdateKeyModeBox() {
    if (CWnd* keyMode = GetDlgItem(kKeyModeCheck))
        keyMode->EnableWindow(IsDlgButtonChecked(kBoxSelectCheck) == BST_CHECKED);
}

// The references are written only after OK; any other result returns false and leaves them
// untouched.
bool RunInLibSelectSetting(bool& boxMode, bool& keyMode) {
    KVTessaModelManager::CResourceSwitch resources;
    CDlgInLibSelectSetting dialog;
    if (dialog.DoModal() != IDOK)
        return false;
    boxMode = dialog.boxMode;
    keyMode = dialog.keyMode;
    return true;
}
