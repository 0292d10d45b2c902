// The modeless panel "图面编辑入库 (模型)" from which the user selects placed, uncommitted models,
// changes their scale, rotation, translation and layer, undoes, deletes and commits them.
#pragma once

#include "panels/ModelPanel.h"
#include "platform/Controls.h"

// Template 2001.
class CDlgModelEdit : public CModelPanel {
public:
    explicit CDlgModelEdit(Platform::CWnd* parent = nullptr);

    void Refresh() override;
    // Every editing control is enabled exactly when something is selected.
    void UpdateButtons();

    bool PreTranslateMessage(const Platform::MSG& message) override;
    const Platform::CToolTipCtrl& ToolTip() const { return toolTip; }

protected:
    bool OnInitDialog() override;
    void OnClose() override;
    void OnLayerChosen() override;

private:
    void OnStepTyped();

    Platform::CToolTipCtrl toolTip;
};
