// The edit panel: its own handlers beside those both panels share.
#include "panels/DlgModelEdit.h"

#include "commit/CommitAccess.h"
#include "panels/PanelTemplates.h"
#include "platform/Text.h"
#include "plugin/TextFields.h"

using namespace Platform;
using KVTessaModelManager::ReadEditNumber;

namespace {

// Disabled together while nothing is selected (beside the twelve arrows).
constexpr int kSelectionControls[] = {kStepEdit,       kRotXEdit,       kRotYEdit,       kRotZEdit,
                                      kScaleEdit,      kLayerList,      kFineTuneCheck,  kScaleSlider,
                                      kClearSelection, kDeleteSelected, kRotateX,        kRotateY,
                                      kRotateZ,        kNewLayer,       kMoveHorizontal, kMoveVertical};

} // namespace

// Connects the edit panel's buttons to the scene editor, on top of the handlers the base
// constructor has already connected. Handlers that change models call CountEdit first, while
// selecting and clearing the selection are not counted. The selection held by the editor decides
// which controls are enabled, so handlers that empty it end with UpdateButtons.
CDlgModelEdit::CDlgModelEdit(CWnd* parent) : CModelPanel(kEditPanelTemplate, parent) {
    OnNotify(kStepEdit, Notification::TextChanged, [this] { OnStepTyped(); });
    OnNotify(kCommitAll, Notification::Clicked, [this] {
        // LiveCounters may be null here: it drops a pointer whose library interface is no longer
        // the current one.
        ShowCommitDialog(this, LiveCounters());
        // A completed commit empties the editor, and with it the selection.
        UpdateButtons();
    });
    OnNotify(kResetParams, Notification::Clicked, [this] {
        CountEdit();
        SceneEditor().resetParams();
    });
    OnNotify(kSelect, Notification::Clicked, [this] {
        CListener& editor = SceneEditor();
        // The key-mode check is passed on only for box selection; picking ignores it, even if it
        // is still checked.
        if (IsDlgButtonChecked(kBoxSelectCheck) != BST_CHECKED)
            editor.startPickSelect(this);
        else
            editor.startBoxSelect(this, IsDlgButtonChecked(kKeyModeCheck) == BST_CHECKED);
    });
    OnNotify(kClearSelection, Notification::Clicked, [this] {
        SceneEditor().clearSelection();
        UpdateButtons();
    });
    OnNotify(kUndo, Notification::Clicked, [this] {
        CountEdit();
        SceneEditor().undo();
    });
    OnNotify(kDeleteSelected, Notification::Clicked, [this] {
        CountEdit();
        SceneEditor().deleteSelected();
        UpdateButtons();
    });
    OnNotify(kBoxSelectCheck, Notification::Clicked, [this] {
        if (CWnd* keyMode = GetDlgItem(kKeyModeCheck))
            keyMode->EnableWindow(IsDlgButtonChecked(kBoxSelectCheck) == BST_CHECKED);
    });
    OnNotify(kCloseButton, Notification::Clicked, [this] { OnOK(); });
}

bool CDlgModelEdit::OnInitDialog() {
    CModelPanel::OnInitDialog();
    Refresh();
    CreateSelectionToolTip(*this, toolTip);
    // Set last, so slider scrolls arriving while the fields are being filled are ignored by
    // OnSliderScroll.
    initialised = true;
    return true;
}

void CDlgModelEdit::Refresh() {
    const CListener& editor = SceneEditor();
    const EditParams& params = editor.editParams;
    // When the selected models differ in scale, the field shows the mixed marker instead of one
    // model's number; the layer below is treated the same way.
    RefreshCommonFields(editor.mixedScale ? std::string(kMixedValue) : FormatText("%.3f", params.scale));
    FillLayerList(editor.mixedLayer ? std::string(kMixedValue) : params.layer);
    UpdateButtons();
}

void CDlgModelEdit::UpdateButtons() {
    const bool selected = !SceneEditor().selection.empty();
    for (int id : kSelectionControls)
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(selected);
    for (int id : kArrowButtons)
        if (CWnd* arrow = GetDlgItem(id))
            arrow->EnableWindow(selected);
    // ApplyFineTuneState enables the arrows or mouse buttons without looking at the selection, so
    // calling it with nothing selected would undo the disabling above. It must also come after the
    // loops, because it disables the step field again while fine tuning is unchecked.
    if (selected)
        ApplyFineTuneState();
}

bool CDlgModelEdit::PreTranslateMessage(const MSG& message) {
    RelayMouseToToolTip(toolTip, message);
    return CModelPanel::PreTranslateMessage(message);
}

void CDlgModelEdit::OnClose() {
    OnCancel();
    if (CWnd* parent = GetParent())
        parent->ShowWindow(SW_SHOW);
    // The selection is emptied before UpdateButtons, which reads it to disable the controls.
    SceneEditor().clearSelection();
    UpdateButtons();
}

void CDlgModelEdit::OnLayerChosen() {
    CListener& editor = SceneEditor();
    const std::string chosen = GetDlgItemText(kLayerList);
    if (editor.mixedLayer) {
        // Choosing the mixed entry itself changes nothing, so the models keep their different
        // layers.
        if (chosen == kMixedValue)
            return;
        // A real layer for all selected models: the mixed entry has no meaning any more.
        if (auto* list = GetControl<CComboBox>(kLayerList)) {
            const int mixed = list->FindStringExact(-1, kMixedValue);
            if (mixed != CComboBox::CB_ERR)
                list->DeleteString(mixed);
            // Deleting an entry shifts those after it: with the mixed entry at 1 and the choice at
            // 2, the choice is now at 1. It is therefore looked up again by its text.
            list->SetCurSel(list->FindStringExact(-1, chosen));
        }
        editor.mixedLayer = false;
    }
    // The base handler counts the edit, stores the layer and applies it to the selection, which is
    // why the early return above skips it.
    CModelPanel::OnLayerChosen();
}

void CDlgModelEdit::OnStepTyped() {
    // Refresh also writes this field; without the focus test those writes would be taken as
    // typing.
    if (!HasFocus(kStepEdit))
        return;
    double value = 0;
    if (!ReadEditNumber("步长", this, GetDlgItem(kStepEdit), value)) {
        RefocusField(kStepEdit);
        return;
    }
    // A step of 0.05 is refused here and the stored step stays as it was; 0.1 is accepted. The
    // message box takes the focus, so the field needs it back.
    if (value < 0.1) {
        MessageBox(this, "请输入不小于0.1的步长!", "微调步长", MB_OK | MB_ICONINFORMATION);
        RefocusField(kStepEdit);
        return;
    }
    CountEdit();
    SceneEditor().editParams.step = value;
}
