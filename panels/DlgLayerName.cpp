// The layer-name dialog and its check of the name.
#include "panels/DlgLayerName.h"

#include "panels/PanelTemplates.h"
#include "platform/Text.h"

std::string CDlgLayerName::CheckLayerName(const std::string& trimmedName) {
    std::string narrow;
    // A character CP936 cannot hold turns into '?', which the byte check below refuses.
    Platform::Utf8ToCp936(trimmedName, narrow);
    if (narrow.size() >= 32)
        return "图层名的字符串长度需要小于32个英文。请先修改!";
    for (unsigned char byte : narrow) {
        if (byte >= 0x80 || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9'))
            continue;
        return Platform::FormatText("只能含有英文字母、数字、汉字! 发现无效字符'%c'(0x%x)。请先修改!", byte,
                                    static_cast<unsigned>(byte));
    }
    return {};
}

void CDlgLayerName::OnOK() {
    const std::string trimmed = Platform::TrimText(GetDlgItemText(kNameEdit));
    const std::string problem = CheckLayerName(trimmed);
    if (!problem.empty()) {
        Platform::MessageBox(this, problem, kPanelCaption, Platform::MB_OK | Platform::MB_ICONINFORMATION);
        return;
    }
    name = trimmed;
    EndDialog(Platform::IDOK);
}
