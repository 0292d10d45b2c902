// The model parameter dialog: its template and its check of the scale.
#include "library/DlgModifyModelReference.h"

#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "plugin/TextFields.h"

namespace {

using Platform::ControlKind;

// Lets the user edit a model's rotation and scale in two text boxes. The caller sets angle and
// scale before DoModal, OnInitDialog shows them, and OnOK parses the boxes and stores them back.
// OnOK stores the angle before it checks the scale, so the caller should read the members only
// after IDOK.
Platform::CDialogTemplateRegistration modifyModelReferenceTemplate{Platform::DialogTemplate{
    CDlgModifyModelReference::kTemplateId,
    "修改模型参数",
    170,
    80,
    "MS Shell Dlg",
    9,
    {
        {1000, ControlKind::Static, "旋转角度:", {10, 12, 52, 24}},
        {CDlgModifyModelReference::kAngleEdit, ControlKind::Edit, "", {56, 10, 160, 24}},
        {1001, ControlKind::Static, "缩放系数:", {10, 32, 52, 44}},
        {CDlgModifyModelReference::kScaleEdit, ControlKind::Edit, "", {56, 30, 160, 44}},
        {Platform::IDOK,
         ControlKind::Button,
         "确定",
         {36, 56, 86, 72},
         true,
         true,
         Platform::BS_DEFPUSHBUTTON},
        {Platform::IDCANCEL, ControlKind::Button, "取消", {100, 56, 150, 72}},
    }}};

} // namespace

std::string FormatShortReal(double value) {
    std::string text = Platform::FormatText("%.3f", value);
    // Text without a dot, such as inf, passes through untouched. Otherwise the zeros stop at the
    // dot, so 100.000 becomes 100 and not 1.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    // A small negative such as -0.0004 prints as -0.000 and is stripped to -0, which would look
    // odd in the box.
    return text == "-0" ? "0" : text;
}

bool CDlgModifyModelReference::OnInitDialog() {
    SetDlgItemText(kAngleEdit, FormatShortReal(angle));
    SetDlgItemText(kScaleEdit, FormatShortReal(scale));
    return true;
}

void CDlgModifyModelReference::OnOK() {
    double newAngle = 0, newScale = 0;
    // A number that cannot be read leaves the dialog open with both members unchanged; the scale
    // is not read when the angle has failed.
    if (!KVTessaModelManager::ReadEditNumber("旋转角度", this, GetDlgItem(kAngleEdit), newAngle) ||
        !KVTessaModelManager::ReadEditNumber("缩放系数", this, GetDlgItem(kScaleEdit), newScale))
        return;
    angle = newAngle;
    SetDlgItemText(kAngleEdit, Platform::FormatText("%.3f", angle));
    SetDlgItemText(kScaleEdit, Platform::FormatText("%.3f", newScale));
    if (newScale < kMinimumScale) {
        Platform::MessageBox(this, "请输入不小于0.001的缩放系数!", "OstrelKorvane提示", Platform::MB_OK);
        // The box returns to the last accepted scale, with all its text selected so that typing
        // replaces it.
        SetDlgItemText(kScaleEdit, Platform::FormatText("%.3f", scale));
        if (auto* edit = GetControl<Platform::CEdit>(kScaleEdit)) {
            edit->SetFocus();
            edit->SetSel(0, -1);
        }
        return;
    }
    scale = newScale;
    EndDialog(Platform::IDOK);
}
