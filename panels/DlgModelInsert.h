// The modeless panel "图面布置 (模型)" shown while an insertion runs: the parameters the next
// instances copy (scale, heading, step, layer, spacing, ground clamping), and edits of the
// instances just inserted.
#pragma once

#include "panels/ModelPanel.h"

// Template 3014.
class CDlgModelInsert : public CModelPanel {
public:
    explicit CDlgModelInsert(Platform::CWnd* parent = nullptr);

    void Refresh() override;
    // The spacing and the ground clamp mean something only to a line insertion.
    void ApplyInsertionKind();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    // A number of at least 0.1 becomes the target; anything else the fallback, shown in the field.
    void ReadAtLeastSmallestStep(int id, double& target, double fallback);
};
