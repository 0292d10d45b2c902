// Selection of placed models: pick toggling, boxes with the key-mode rules, the selection boxes and
// the box rectangle, the end of a selection and the deletion of the selected models.
#include "editor/EditorCommon.h"
#include "editor/FollowMouseTipWnd.h"
#include "editor/Listener.h"
#include "editor/PanelSink.h"

#include "plugin/HostServices.h"
#include "plugin/host/CLmDrawGlbManager.h"
#include "plugin/host/KVTessaAPP.h"

#include <algorithm>

namespace {

using KVTessa::APP::System::OverlayLineStyle;

// One style for every selection box of the process.
Platform::GUID selectionBoxStyle;
const OverlayLineStyle kSelectionBoxStyle{0xFF00FFFF, 1.0f}; // yellow
const OverlayLineStyle kRectangleStyle{0xFFFFFFFF, 1.0f};    // white

} // namespace

// The overlay carries the model's own id, so a model has at most one box and a repeated call
// replaces it. With draw false the box is only taken off. If the instance has no extent, the old
// box is gone and no new one appears.
void CListener::drawSelectionBox(const PlacedModel& record, bool draw) {
    auto* overlays = EditorCommon::Overlays();
    if (!overlays)
        return;
    if (overlays->HasOverlay(record.id))
        overlays->RemoveOverlay(record.id);
    if (!draw)
        return;
    AcGePoint3d lo, hi;
    if (!CLmDrawGlbManager::Instance()->Extent(record.instanceName, lo, hi))
        return;
    EditorCommon::UseLineStyle(selectionBoxStyle, kSelectionBoxStyle);
    overlays->ShowOverlay(record.id);
    // Bits 0, 1 and 2 of the index choose the high side in x, y and z: corner 5 (binary 101) is
    // high x, low y, high z.
    auto corner = [&](int i) {
        return AcGePoint3d(i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(), i & 4 ? hi.z() : lo.z());
    };
    // The twelve edges: corners that differ in exactly one coordinate.
    for (int a = 0; a < 8; ++a)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(a & bit))
                overlays->AddOverlayLines({corner(a), corner(a | bit)});
}

// Run this while the records are still in the table, since the boxes are found through them; ids
// without a record are skipped.
void CListener::clearSelection() {
    for (const Platform::GUID& id : selection)
        if (const PlacedModel* record = placedModels.find(id))
            drawSelectionBox(*record, false);
    selection.clear();
    mixedScale = false;
    mixedLayer = false;
}

// Shared by both selection modes. The panel is remembered so that endSelection can show it again.
// The current selection is kept, so new picks add to it or toggle it.
void CListener::enterSelection(Platform::CWnd* panel, EditorMode selectMode) {
    EditorCommon::HideIfAlive(panel);
    selectionPanel = panel;
    KVTessaModelManager::ActivateViewWindow();
    mode = selectMode;
    closeTip();
    showTip(EditorCommon::TipOf(selectMode));
}

bool CListener::startPickSelect(Platform::CWnd* panel) {
    if (!guardIdle(panel))
        return false;
    enterSelection(panel, PickSelect);
    return true;
}

bool CListener::startBoxSelect(Platform::CWnd* panel, bool keyModeChecked) {
    if (!guardIdle(panel))
        return false;
    // State is changed only after guardIdle agrees, so a refused start leaves a running mode as it
    // was.
    keyMode = keyModeChecked;
    removeBoxRectangle();
    boxAwaitingFirstCorner = true;
    boxMode = true;
    enterSelection(panel, BoxSelect);
    return true;
}

const PlacedModel* CListener::findByName(const std::string& instanceName) const {
    if (instanceName.empty())
        return nullptr;
    // The name index is built lazily and reused while the table's stamp stays the same. It relies
    // on the stamp changing whenever a record or an instance name does.
    if (nameIndexStamp != placedModels.stamp()) {
        nameIndex.clear();
        for (const PlacedModel& record : placedModels)
            nameIndex.emplace(record.instanceName, record.id); // the first in table order wins
        nameIndexStamp = placedModels.stamp();
    }
    auto it = nameIndex.find(instanceName);
    return it == nameIndex.end() ? nullptr : placedModels.find(it->second);
}

// The box and the selection entry change together, so the boxes on screen match the set. A name
// that belongs to no record is ignored.
void CListener::toggleByName(const std::string& instanceName) {
    const PlacedModel* record = findByName(instanceName);
    if (!record)
        return;
    if (selection.count(record->id)) {
        drawSelectionBox(*record, false);
        selection.erase(record->id);
    } else {
        drawSelectionBox(*record, true);
        selection.insert(record->id);
    }
}

// Suppose A and B are selected and the box finds B and C. In key mode Ctrl toggles, leaving A and
// C, and wins over Shift; Shift adds, giving A, B and C; with neither key boxClick has cleared the
// set first, leaving B and C. Outside key mode the keys are ignored and found models are added.
void CListener::combineByName(const std::string& instanceName, bool ctrl, bool shift) {
    const PlacedModel* record = findByName(instanceName);
    if (!record)
        return;
    const bool selected = selection.count(record->id) != 0;
    if (keyMode && ctrl && selected) {
        drawSelectionBox(*record, false);
        selection.erase(record->id);
        return;
    }
    if (keyMode && !ctrl && shift && selected)
        return;
    drawSelectionBox(*record, true);
    selection.insert(record->id);
}

// Clicks alternate between the two corners, and true is returned only on the second. The flag is
// then set again, so another box can follow without leaving the mode.
bool CListener::takeBoxCorner() {
    if (boxAwaitingFirstCorner) {
        boxAwaitingFirstCorner = false;
        boxTool.SelectFirstPoint();
        return false;
    }
    boxTool.SelectSecondPoint();
    removeBoxRectangle();
    boxAwaitingFirstCorner = true;
    return true;
}

void CListener::boxClick() {
    if (!takeBoxCorner())
        return;
    std::map<std::string, KVTessa::APP::CSlectResult> found;
    // This return comes before clearSelection, so a failed query leaves the selection untouched.
    if (!boxTool.GetSelectedModel(found))
        return;
    const bool ctrl = EditorCommon::CtrlHeld();
    const bool shift = EditorCommon::ShiftHeld();
    if (keyMode && !ctrl && !shift)
        clearSelection();
    for (const auto& [name, result] : found)
        combineByName(name, ctrl, shift);
}

void CListener::removeBoxRectangle() {
    EditorCommon::RemoveOverlayIfAny(boxOverlayId);
}

// Every check comes before the old rectangle is removed, so an update that gives up midway leaves
// the previous one on screen.
void CListener::drawBoxRectangle() {
    auto* overlays = EditorCommon::Overlays();
    auto* scene = KVTessaModelManager::HostServices().scene;
    if (!overlays || !scene)
        return;
    const Platform::Point first = boxTool.GetFirstPoint();
    const Platform::Point cursor = boxTool.GetCurPoint();
    // Sorting lets the drag run in any direction: from (300, 200) to (100, 50) gives x 100 to 300
    // and y 50 to 200.
    const double x0 = std::min(first.x, cursor.x), x1 = std::max(first.x, cursor.x);
    const double y0 = std::min(first.y, cursor.y), y1 = std::max(first.y, cursor.y);
    int width = 0, height = 0;
    KVTessa::APP::GetWindowSize(width, height);
    if (width <= 0 || height <= 0)
        return;
    KVTessa::APP::System::CameraRecord camera;
    if (!scene->GetCamera(camera))
        return;
    double nearClip = 0, farClip = 0;
    KVTessa::APP::GetCameraClipDistance(nearClip, farClip);
    // On the sphere of 1.5 near-clip distances around the eye: just in front of the near plane, so
    // the scene never hides the rectangle.
    const double distance = 1.5 * nearClip;
    std::vector<AcGePoint3d> outline;
    for (auto [px, py] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
        AcGePoint3d point;
        // The pixel becomes a fraction of the window: x 100 in a width of 800 is 0.125.
        if (!KVTessa::APP::GetScenePointByScreen(px / width, py / height, point))
            return;
        const AcGeVector3d direction = point - camera.eye;
        // A point at the eye gives no direction to normalize.
        if (direction.norm() == 0)
            return;
        outline.push_back(camera.eye + direction.normalized() * distance);
    }
    // Repeating the first corner closes the outline: five points for four sides.
    outline.push_back(outline.front());
    removeBoxRectangle();
    boxOverlayId = Platform::CreateGuid();
    EditorCommon::UseLineStyle(boxStyleId, kRectangleStyle);
    overlays->ShowOverlay(boxOverlayId);
    overlays->AddOverlayLines(outline);
}

void CListener::endSelection() {
    // Saved before mode becomes Idle, because the box cleanup at the end depends on it.
    const EditorMode ending = mode;
    EditorCommon::ShowIfAlive(selectionPanel);
    mode = Idle;
    // The selection and its boxes outlive the mode; only the panel values are derived here. An
    // empty selection leaves them unchanged and skips the refresh.
    if (!selection.empty()) {
        const PlacedModel* first = placedModels.find(*selection.begin());
        if (first) {
            editParams = first->params;
            // Only the panel's copy is zeroed; the record keeps its own offsets.
            editParams.offsetX = editParams.offsetY = editParams.offsetZ = 0;
            // A single model is never "mixed", whatever an earlier selection was.
            mixedScale = mixedLayer = false;
            for (const Platform::GUID& id : selection) {
                const PlacedModel* other = placedModels.find(id);
                if (!other)
                    continue;
                // Comparing each model with the first is enough: scales 1, 1 and 2 set mixedScale
                // at the third.
                mixedScale = mixedScale || other->params.scale != first->params.scale;
                mixedLayer = mixedLayer || other->params.layer != first->params.layer;
            }
        }
        PanelSink().Refresh(PanelKind::Edit);
    }
    closeTip();
    if (ending == BoxSelect) {
        removeBoxRectangle();
        boxAwaitingFirstCorner = true;
        boxMode = false;
    }
}

void CListener::deleteSelected() {
    for (const Platform::GUID& id : selection) {
        const PlacedModel* record = placedModels.find(id);
        if (!record)
            continue;
        // The box and the instance go first, because both need the record that erase removes.
        drawSelectionBox(*record, false);
        CLmDrawGlbManager::Instance()->Delete(record->instanceName);
        placedModels.erase(id);
    }
    // Cleared after the loop, which is still walking this set while table entries are erased.
    selection.clear();
    mixedScale = mixedLayer = false;
    // The snapshot is taken without the deleted models, so undo brings them back from the entry
    // below.
    pushUndo("删除(未入库)");
}
