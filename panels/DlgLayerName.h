// The dialog "新建图层" that asks for the name of a new layer and checks it before it closes.
#pragma once

#include "platform/Dialog.h"

#include <string>

// Template 3012.
class CDlgLayerName : public Platform::CDialog {
public:
    static constexpr int kTemplateId = 3012;
    static constexpr int kNameEdit = 3043;

    explicit CDlgLayerName(Platform::CWnd* parent = nullptr) : CDialog(kTemplateId, parent) {}

    // The trimmed name, once the dialog has closed with OK (empty names included: the caller
    // refuses them).
    std::string name;

    // Empty when the trimmed name may be a layer name (empty included), otherwise the message
    // that says why not. Layer names travel to the server as CP936 text of fewer than 32 bytes,
    // made only of letters, digits and double-byte characters.
    static std::string CheckLayerName(const std::string& trimmedName);

protected:
    void OnOK() override;
};
