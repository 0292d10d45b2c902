// The dialog that changes a model item's default rotation and scale ("修改模型参数", template 2003).
#pragma once

#include "platform/Dialog.h"

class CDlgModifyModelReference : public Platform::CDialog {
public:
    static constexpr int kTemplateId = 2003;
    static constexpr int kAngleEdit = 1047;
    static constexpr int kScaleEdit = 1048;
    // Smaller scales make a model vanish, and a zero scale makes its matrix singular.
    static constexpr double kMinimumScale = 0.001;

    explicit CDlgModifyModelReference(Platform::CWnd* parent = nullptr) : CDialog(kTemplateId, parent) {}

    bool OnInitDialog() override;
    void OnOK() override;

    double angle = 0;
    double scale = 1;
};

// "%.3f" without trailing zeros and then without a trailing ".": 90.000 shows 90, 2.500 shows 2.5.
std::string FormatShortReal(double value);
