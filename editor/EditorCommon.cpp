// Shared helpers of the editor's sources.
#include "editor/EditorCommon.h"

#include "platform/Input.h"
#include "plugin/HostServices.h"

#include <algorithm>

namespace EditorCommon {

// Supplies the mode tips and guards access to the host's overlay service, to windows and to the
// modifier keys. RemoveOverlayIfAny and UseLineStyle fetch the service through Overlays on each
// call and do nothing when it is null. ShowIfAlive and HideIfAlive ask WindowAlive first, because
// the pointers they get may outlast their windows.
const char* TipOf(std::int32_t mode) {
    switch (mode) {
    case SingleInsert:
        return "依次点击插入位置, 回车结束";
    case LineInsert:
        return "依次点击连线插入位置, 回车结束";
    case PickSelect:
        return "点选新布图形(尚未入库), 回车结束";
    case BoxSelect:
        return "框选新布图形(尚未入库), 回车结束";
    case MoveHorizontal:
        return "请点取模型水平位移参照起点，回车结束";
    case MoveVertical:
        return "请点取模型高度位移参照起点，回车结束";
    case RotateX:
        return "上下移动鼠标调整旋转角, 回车结束";
    case RotateY:
        return "左右移动鼠标调整旋转角";
    case RotateZ:
        return "左右移动鼠标调整旋转角, 回车结束";
    case DeleteCommittedPick:
        return "鼠标单击要删除的图形, 回车结束";
    case DeleteCommittedBox:
        return "鼠标框选要删除的图形, 回车结束";
    default:
        return "";
    }
}

KVTessa::APP::System::IViewInteractionService* Overlays() {
    return KVTessaModelManager::HostServices().overlays;
}

void RemoveOverlayIfAny(const Platform::GUID& id) {
    auto* overlays = Overlays();
    if (overlays && overlays->HasOverlay(id))
        overlays->RemoveOverlay(id);
}

void UseLineStyle(Platform::GUID& id, const KVTessa::APP::System::OverlayLineStyle& style) {
    auto* overlays = Overlays();
    if (!overlays)
        return;
    // The caller has to keep the id: later calls with it only select the style, and the `style`
    // argument is then ignored. When the service is null the id stays null, so a later call can
    // still define it.
    if (id == Platform::GUID()) {
        id = Platform::CreateGuid();
        overlays->DefineLineStyle(id, style);
    }
    overlays->SetCurrentLineStyle(id);
}

bool WindowAlive(const Platform::CWnd* window) {
    if (!window)
        return false;
    const std::vector<Platform::CWnd*> windows = Platform::EnumerateWindows();
    // Compares addresses only and never dereferences the pointer, which may belong to a window
    // already destroyed.
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

void ShowIfAlive(Platform::CWnd* window) {
    if (WindowAlive(window))
        window->ShowWindow(Platform::SW_SHOW);
}

void HideIfAlive(Platform::CWnd* window) {
    if (WindowAlive(window))
        window->ShowWindow(Platform::SW_HIDE);
}

bool CtrlHeld() {
    // The high bit means the key is down now; the mask drops the other bits, which do not tell
    // that.
    return (Platform::GetAsyncKeyState(Platform::VK_CONTROL) & 0x8000) != 0;
}

bool ShiftHeld() {
    return (Platform::GetAsyncKeyState(Platform::VK_SHIFT) & 0x8000) != 0;
}

} // namespace EditorCommon
