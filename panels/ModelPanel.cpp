// The controls both panels share and their handlers.
#include "panels/ModelPanel.h"

#include "library/ModelManagerInterface.h"
#include "panels/DlgLayerName.h"
#include "panels/PanelTemplates.h"
#include "platform/Text.h"
#include "plugin/CurrentManager.h"
#include "plugin/ModuleResources.h"
#include "plugin/TextFields.h"

using namespace Platform;
using KVTessaModelManager::ReadEditNumber;
using KVTessaModelManager::ReadEditNumberQuiet;
using KVTessaModelManager::SetEditNumber;

namespace {

// Translates the controls common to both panels into calls on the scene editor. A table gives each
// arrow button its axis, direction and kind, and the constructor, the icon loading and OnArrow all
// work from it. Handlers read a field, count the edit and then call the editor, which may hand
// back a value for the field. Because code writes to the same fields, handlers for typed rotations
// and layer choices first test the focus to tell the user's input from the panel's own updates.
struct ArrowRole {
    int id;
    bool rotation;
    EditAxis axis;
    int sign;
};

// An arrow needs a row here to get its handler and icon; showing and hiding it goes through
// kArrowButtons instead, so the two lists must agree.
constexpr ArrowRole kArrowRoles[] = {
    {kOffsetXUp, false, AxisX, +1},   {kOffsetXDown, false, AxisX, -1}, {kOffsetYUp, false, AxisY, +1},
    {kOffsetYDown, false, AxisY, -1}, {kOffsetZUp, false, AxisZ, +1},   {kOffsetZDown, false, AxisZ, -1},
    {kRotXUp, true, AxisX, +1},       {kRotXDown, true, AxisX, -1},     {kRotYUp, true, AxisY, +1},
    {kRotYDown, true, AxisY, -1},     {kRotZUp, true, AxisZ, +1},       {kRotZDown, true, AxisZ, -1},
};

// Both arrays are indexed by EditAxis and must keep the order X, Y, Z.
constexpr const char* kRotationFieldNames[3] = {"绕X轴旋转角度", "绕Y轴旋转角度", "绕Z轴旋转角度"};
constexpr int kRotateButtons[3] = {kRotateX, kRotateY, kRotateZ};

} // namespace

CModelPanel::CModelPanel(int templateId, CWnd* parent) : CDialog(templateId, parent) {
    OnNotify(kFineTuneCheck, Notification::Clicked, [this] { ApplyFineTuneState(); });
    for (const ArrowRole& role : kArrowRoles)
        OnNotify(role.id, Notification::Clicked, [this, id = role.id] { OnArrow(id); });
    for (int axis = AxisX; axis <= AxisZ; ++axis) {
        // A copy made for each pass, since the handlers run long after the loop variable is gone.
        const auto a = static_cast<EditAxis>(axis);
        OnNotify(kRotationEdits[axis], Notification::TextChanged, [this, a] { OnTypedRotation(a); });
        OnNotify(kRotateButtons[axis], Notification::Clicked, [this, a] {
            CountEdit();
            SceneEditor().startRotate(this, a);
        });
    }
    OnNotify(kMoveHorizontal, Notification::Clicked, [this] {
        CountEdit();
        SceneEditor().startMove(this, false);
    });
    OnNotify(kMoveVertical, Notification::Clicked, [this] {
        CountEdit();
        SceneEditor().startMove(this, true);
    });
    // Each scroll step passes the position to the editor, and the release is reported separately
    // once the drag is over.
    OnNotify(kScaleSlider, Notification::Scroll, [this] { OnSliderScroll(); });
    OnNotify(kScaleSlider, Notification::Release, [this] {
        CountEdit();
        SceneEditor().sliderReleased();
    });
    OnNotify(kLayerList, Notification::SelectionChanged, [this] {
        // Filling or reselecting the list from code must not count as a choice by the user.
        if (HasFocus(kLayerList))
            OnLayerChosen();
    });
    OnNotify(kNewLayer, Notification::Clicked, [this] { OnNewLayer(); });
    OnNotify(kScaleEdit, Notification::FocusLost, [this] { OnScaleLeft(); });
}

bool CModelPanel::OnInitDialog() {
    KVTessaModelManager::CResourceSwitch resources;
    for (const ArrowRole& role : kArrowRoles)
        if (auto* button = GetControl<CButton>(role.id))
            button->SetIcon(LoadIcon(role.sign > 0 ? kUpArrowIcon : kDownArrowIcon));
    ApplyFineTuneState();
    return true;
}

KVTessaResourceManager::UsageCounters* CModelPanel::LiveCounters() {
    const CModelManagerInterface* current = KVTessaModelManager::currentManagerInterface;
    // Only addresses are compared; the kept pointer is never followed here, as the counters behind
    // it may already be deleted. Once it fails the test it is cleared, and edits go uncounted
    // until counters is set again.
    if (counters && (!current || &current->counters != counters))
        counters = nullptr;
    return counters;
}

void CModelPanel::CountEdit() {
    if (auto* live = LiveCounters())
        ++live->editCount;
}

bool CModelPanel::HasFocus(int id) const {
    CWnd* focus = CWnd::GetFocus();
    // Without the first test, a missing control and no focus would both be null and compare as
    // equal.
    return focus && focus == GetDlgItem(id);
}

void CModelPanel::RefocusField(int id) {
    if (auto* edit = GetControl<CEdit>(id)) {
        edit->SetFocus();
        edit->SetSel(0, -1);
    }
}

void CModelPanel::ApplyFineTuneState() {
    // Exactly one of the two button groups is visible. The visible one is also enabled regardless
    // of any selection, so a panel that depends on a selection must call this only when there is
    // one.
    const bool fineTune = IsDlgButtonChecked(kFineTuneCheck) == BST_CHECKED;
    if (CWnd* step = GetDlgItem(kStepEdit))
        step->EnableWindow(fineTune);
    for (int id : kArrowButtons)
        if (CWnd* arrow = GetDlgItem(id)) {
            arrow->ShowWindow(fineTune ? SW_SHOW : SW_HIDE);
            if (fineTune)
                arrow->EnableWindow(true);
        }
    for (int id : kMouseButtons)
        if (CWnd* button = GetDlgItem(id)) {
            button->ShowWindow(fineTune ? SW_HIDE : SW_SHOW);
            if (!fineTune)
                button->EnableWindow(true);
        }
}

void CModelPanel::RefreshCommonFields(const std::string& scaleText) {
    const EditParams& params = SceneEditor().editParams;
    if (auto* slider = GetControl<CSliderCtrl>(kScaleSlider)) {
        // The range is set before the position, so that the centre, 500, lies within 0 to 1000.
        slider->SetRange(0, kSliderMax);
        slider->SetPos(kSliderCentre);
    }
    SetDlgItemText(kScaleEdit, scaleText);
    SetEditNumber(GetDlgItem(kStepEdit), params.step);
    SetEditNumber(GetDlgItem(kRotXEdit), params.rotX);
    SetEditNumber(GetDlgItem(kRotYEdit), params.rotY);
    SetEditNumber(GetDlgItem(kRotZEdit), params.rotZ);
}

void CModelPanel::FillLayerList(const std::string& name) {
    auto* list = GetControl<CComboBox>(kLayerList);
    if (!list)
        return;
    std::vector<std::string> names;
    // A failure is reported but does not stop the rebuild; the list is filled with whatever names
    // were returned.
    if (!SceneEditor().layerList(false, names))
        MessageBox(this, "获取登录信息失败!", kPanelCaption, MB_OK | MB_ICONERROR);
    list->ResetContent();
    for (const std::string& layer : names)
        list->AddString(layer);
    // With no layer name given, the first entry is selected.
    if (name.empty()) {
        list->SetCurSel(0);
        return;
    }
    int found = list->FindStringExact(-1, name);
    // Only the mixed marker is added when missing. Any other unknown name is not added, and no
    // entry is selected for it.
    if (found == CComboBox::CB_ERR && name == kMixedValue)
        found = list->AddString(name);
    if (found != CComboBox::CB_ERR)
        list->SetCurSel(found);
}

void CModelPanel::OnArrow(int id) {
    CListener& editor = SceneEditor();
    for (const ArrowRole& role : kArrowRoles) {
        if (role.id != id)
            continue;
        CountEdit();
        // For kRotYDown the row gives AxisY and -1, so stepRotation(AxisY, -1) is called and its
        // result is written to the Y rotation field. Offset arrows have no field to update.
        if (role.rotation)
            SetEditNumber(GetDlgItem(kRotationEdits[role.axis]), editor.stepRotation(role.axis, role.sign));
        else
            editor.stepOffset(role.axis, role.sign);
        return;
    }
}

void CModelPanel::OnTypedRotation(EditAxis axis) {
    const int id = kRotationEdits[axis];
    // The editor writes into these fields while a mouse rotation runs; only typing counts.
    if (!HasFocus(id))
        return;
    double value = 0;
    // Text that is not a usable number neither counts as an edit nor reaches the editor; the focus
    // returns to the field.
    if (!ReadEditNumber(kRotationFieldNames[axis], this, GetDlgItem(id), value)) {
        RefocusField(id);
        return;
    }
    CountEdit();
    SceneEditor().typedRotation(axis, value);
}

void CModelPanel::OnSliderScroll() {
    // The derived panels set this at the end of their OnInitDialog, so earlier scrolls cannot
    // change the scale.
    if (!initialised)
        return;
    auto* slider = GetControl<CSliderCtrl>(kScaleSlider);
    if (!slider)
        return;
    CountEdit();
    SetEditNumber(GetDlgItem(kScaleEdit), SceneEditor().sliderMoved(slider->GetPos()));
}

void CModelPanel::OnLayerChosen() {
    CListener& editor = SceneEditor();
    CountEdit();
    // Stored first, because the call that applies the layer to the selection is not given a name.
    editor.editParams.layer = GetDlgItemText(kLayerList);
    editor.setLayerOfSelection();
}

void CModelPanel::OnNewLayer() {
    CDlgLayerName dialog(this);
    {
        // The block limits the resource switch to the modal run; it has ended before the message
        // box or the list is used.
        KVTessaModelManager::CResourceSwitch resources;
        if (dialog.DoModal() != IDOK)
            return;
    }
    auto* list = GetControl<CComboBox>(kLayerList);
    // CheckLayerName lets an empty name through, so it is refused here together with names already
    // in the list.
    if (dialog.name.empty() || (list && list->FindStringExact(-1, dialog.name) != CComboBox::CB_ERR)) {
        MessageBox(this, "新图层名和列表中的图层名重复, 请改用其它名字重试!", kPanelCaption,
                   MB_OK | MB_ICONINFORMATION);
        return;
    }
    CListener& editor = SceneEditor();
    CountEdit();
    editor.editParams.layer = dialog.name;
    // Added before FillLayerList, which empties the list and asks the editor for the names again.
    editor.localLayers.push_back(dialog.name);
    FillLayerList(dialog.name);
    editor.setLayerOfSelection();
}

void CModelPanel::OnScaleLeft() {
    // The typed scale may show a message, which takes the focus away from the field once more.
    if (typingScale)
        return;
    typingScale = true;
    double value = 0;
    const bool isNumber = ReadEditNumberQuiet(GetDlgItem(kScaleEdit), value);
    std::string fieldText;
    // Every departure from the field counts as an edit, even when the text is not a number.
    CountEdit();
    if (SceneEditor().typedScale(isNumber, value, fieldText))
        SetDlgItemText(kScaleEdit, fieldText);
    // Cleared only after the editor has returned and the field is written, so focus losses in
    // between are ignored.
    typingScale = false;
}
