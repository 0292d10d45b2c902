// The dialog "已入库删除-选择方式设置": how committed objects are picked for deletion.
#pragma once

#include "platform/Controls.h"
#include "platform/Dialog.h"

// Template 3015.
class CDlgInLibSelectSetting : public Platform::CDialog {
public:
    static constexpr int kTemplateId = 3015;
    static constexpr int kOk = 3000;
    static constexpr int kCancel = 3042;

    explicit CDlgInLibSelectSetting(Platform::CWnd* parent = nullptr);

    // The choices: shown when the dialog opens, stored on OK.
    bool boxMode = false;
    bool keyMode = false;

    bool OnInitDialog() override;
    bool PreTranslateMessage(const Platform::MSG& message) override;
    const Platform::CToolTipCtrl& ToolTip() const { return toolTip; }

private:
    void UpdateKeyModeBox();

    Platform::CToolTipCtrl toolTip;
};
