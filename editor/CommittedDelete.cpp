// Deleting committed objects: marking them by pick or box, with highlights, and deleting them on
// the server after the user confirms, each affected layer refreshed once.
#include "editor/EditorCommon.h"
#include "editor/FollowMouseTipWnd.h"
#include "editor/Listener.h"

#include "platform/DebugOutput.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "plugin/host/CTessaPublicUtils.h"
#include "plugin/host/KVTessaAPP.h"
#include "plugin/host/KVTessaResourceManager.h"
#include "plugin/host/TilesetUtils.h"

#include <set>
#include <utility>

namespace {

// Marks committed objects and deletes them on the server: startCommittedDelete sets the mode with
// an empty selection, committedPick or committedBoxClick fills it, and endCommittedDelete asks the
// user and sends the requests. Both click handlers pass their hits through resolveCommitted, which
// turns an object id into the data a deletion needs or refuses it. committedSelection, keyed by
// model id, mirrors the highlights in the view, so the two have to change together. Nothing is
// sent to the server before the final confirmation.
const char* const kPickTipAgain = "鼠标单击要删除的图形, 回车结束/ESC取消";
const char* const kBoxTipAgain = "鼠标框选要删除的图形, 回车结束/ESC取消";

// The layers a deletion started from the selection-mode dialog may touch.
bool DialogMayDelete(const std::string& layerPath) {
    // The first path is matched whole, the second by its first segment: "模型配景/a/b" and plain
    // "模型配景" pass (without a slash, find gives npos and substr keeps everything), while
    // "绿化配景/植被/a" does not.
    return layerPath == "绿化配景/植被" || layerPath.substr(0, layerPath.find('/')) == "模型配景";
}

} // namespace

bool CListener::startCommittedDelete(bool box) {
    if (!guardIdle(nullptr))
        return false;
    mode = box ? DeleteCommittedBox : DeleteCommittedPick;
    // Closing first makes showTip build a new window, which places itself at the current pointer.
    closeTip();
    showTip(EditorCommon::TipOf(mode));
    CTessaPublicUtils::UnHighlightAllEntity2();
    committedSelection.clear();
    return true;
}

// The target is written only after the last check, so a refused object leaves the caller's target
// as it was.
bool CListener::resolveCommitted(std::int32_t objectId, CommittedTarget& target) const {
    TilesetUtils::TILESET_ATTR_QUERY_DATA attributes;
    if (!TilesetUtils::GetAttrQueryData(objectId, attributes) || attributes.dataUrl.empty()) {
        Platform::OutputDebugText("\n从ObjId查询属性时出错 ObjID=" + std::to_string(objectId) + "\n");
        return false;
    }
    TilesetUtils::TILESET_MODEL_DATA model;
    if (!TilesetUtils::GetModelData(attributes, model))
        return false;
    // The layer limit holds only for a deletion started from the dialog, and a refusal here is
    // silent.
    if (committedDeleteFromDialog && !DialogMayDelete(model.layerPath))
        return false;
    const std::size_t lmd = attributes.dataUrl.find(".lmd");
    if (lmd == std::string::npos) {
        Platform::OutputDebugText("\nUrl格式无效 " + attributes.dataUrl + "\n");
        return false;
    }
    target.layerPath = model.layerPath;
    // Cuts whatever follows the first ".lmd": for "a/b.lmd?x=1" the position is 3, so 7 characters
    // stay, "a/b.lmd".
    target.dataUrl = attributes.dataUrl.substr(0, lmd + 4);
    target.dataId = model.dataId;
    target.modelId = model.modelId;
    return true;
}

void CListener::committedPick() {
    KVTessa::APP::CSlectResult picked;
    CommittedTarget target;
    if (KVTessa::APP::GetMouseSelectedModel(picked, {}) == 1 && resolveCommitted(picked.ObjId(), target)) {
        // emplace inserts nothing when the model id is already there, so a second click on a
        // marked object takes the else branch and unmarks it.
        if (committedSelection.emplace(target.modelId, target).second) {
            CTessaPublicUtils::HighlightEntity2(picked);
        } else {
            committedSelection.erase(target.modelId);
            CTessaPublicUtils::UnHighlightEntity2(picked);
        }
    }
    // Runs after a miss as well, so the user sees that the command still waits for clicks.
    closeTip();
    showTip(kPickTipAgain);
}

void CListener::committedBoxClick() {
    if (!takeBoxCorner())
        return;
    std::map<std::string, KVTessa::APP::CSlectResult> found;
    if (boxTool.GetSelectedModelInLib(found)) {
        const bool ctrl = EditorCommon::CtrlHeld();
        const bool shift = EditorCommon::ShiftHeld();
        // In key mode a box without keys replaces the selection, Shift adds and Ctrl toggles. With
        // A and B marked and a box over B and C, no key leaves B and C, Shift leaves A, B and C,
        // and Ctrl leaves A and C. Outside key mode each box adds.
        if (keyMode && !ctrl && !shift) {
            CTessaPublicUtils::UnHighlightAllEntity2();
            committedSelection.clear();
        }
        for (const auto& [name, object] : found) {
            CommittedTarget target;
            if (!resolveCommitted(object.ObjId(), target))
                continue;
            if (keyMode && ctrl && committedSelection.count(target.modelId)) {
                committedSelection.erase(target.modelId);
                CTessaPublicUtils::UnHighlightEntity2(object);
            } else {
                committedSelection[target.modelId] = target;
                CTessaPublicUtils::HighlightEntity2(object);
            }
        }
    }
    closeTip();
    showTip(kBoxTipAgain);
}

// Empties the selection too, so endCommittedDelete may call it only after its deletion loop has
// read the targets.
void CListener::resetCommittedBox() {
    committedSelection.clear();
    boxAwaitingFirstCorner = true;
    boxMode = false;
    removeBoxRectangle();
}

void CListener::endCommittedDelete(bool cancel) {
    // Read before the mode becomes Idle, because the box state is reset at the very end.
    const bool box = mode == DeleteCommittedBox;
    closeTip();
    mode = Idle;
    CTessaPublicUtils::UnHighlightAllEntity2();
    if (!cancel) {
        // The second button, Cancel, is the default, so a stray Enter does not confirm a deletion
        // that cannot be undone.
        const int answer =
            Platform::MessageBox(nullptr, "删除后无法恢复，是否删除所选模型？", EditorCommon::kCaption,
                                 Platform::MB_OKCANCEL | Platform::MB_ICONQUESTION | Platform::MB_DEFBUTTON2);
        if (answer == Platform::IDOK) {
            KVTessaResourceManager::WebAPI* web = KVTessaResourceManager::GetWebAPI();
            // Refreshed in the order of the names in the system's code page (CP936 puts "道路" before
            // "水系", UTF-8 the other way round); the UTF-8 text keeps apart names CP936 cannot tell.
            std::set<std::pair<std::string, std::string>> layers;
            // One request goes out per model, while the set gathers each layer once: three models
            // on two layers give three deletions and two refreshes. Without a web service the
            // deletions are skipped, but the layers are still refreshed.
            for (const auto& [modelId, target] : committedSelection) {
                int result = 0;
                std::string error;
                // The server's answer is not reported; the layer refresh shows what is left.
                if (web)
                    web->DeleteObjects(target.dataUrl, {target.dataId, target.modelId}, result, error);
                std::string narrow;
                Platform::Utf8ToCp936(target.layerPath, narrow);
                layers.emplace(std::move(narrow), target.layerPath);
            }
            for (const auto& [narrow, layer] : layers) {
                std::string error;
                // A layer that fails to update is reported and the loop goes on with the next one.
                if (!CTessaPublicUtils::UpdateLayers(layer, error))
                    Platform::MessageBox(
                        nullptr, "更新图层时出错! \n" + layer + "\n如果图层已经删空，请忽略本提示" + error,
                        EditorCommon::kCaption, Platform::MB_ICONERROR);
            }
        }
    }
    if (box)
        resetCommittedBox();
}
