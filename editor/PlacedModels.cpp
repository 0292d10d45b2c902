// Placed models: their placement matrix, the undo stack of table snapshots and the layer list.
#include "editor/EditorCommon.h"
#include "editor/Listener.h"
#include "editor/PanelSink.h"

#include "platform/MessageBox.h"
#include "plugin/host/CLmDrawGlbManager.h"
#include "plugin/host/KVTessaResourceManager.h"

#include <Eigen/Geometry>

#include <cmath>

namespace {

// Turns the parameters of placed models into matrices and keeps the model table, its undo history
// and the layer names in step with the drawn instances. applyPlacement stores a record's matrix
// and passes it to the draw manager. pushUndo copies the whole state after a step, so the top of
// the stack mirrors the present and undo restores the entry below it. Since removeAll deletes the
// drawn instances, undo has to create them again from the restored records.
const double kPi = std::acos(-1.0);

double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

// T1 x S x [Rx x Ry] x Rz x T0; the line matrix leaves out the X and Y rotations.
AcGeMatrix3d Compose(const PlacedModel& record, bool withXY) {
    const EditParams& p = record.params;
    // Each call multiplies on the right, so a point meets the steps in reverse: baseOffset first,
    // then the Z, Y and X rotations, the scale, and the move to the insert point last. Rotation
    // and scale therefore act about the point that baseOffset brings to the origin.
    Eigen::Affine3d m = Eigen::Affine3d::Identity();
    m.translate(record.insertPoint + AcGeVector3d(p.offsetX, p.offsetY, p.offsetZ));
    m.scale(p.scale * record.itemParams.scale);
    if (withXY) {
        m.rotate(Eigen::AngleAxisd(Radians(p.rotX), AcGeVector3d::UnitX()));
        m.rotate(Eigen::AngleAxisd(Radians(p.rotY), AcGeVector3d::UnitY()));
    }
    // The three Z angles are in degrees and add up: 90 + 30 + 15 turns the model by 135.
    m.rotate(Eigen::AngleAxisd(Radians(record.itemParams.faceDir + p.directionAngle + p.rotZ),
                               AcGeVector3d::UnitZ()));
    m.translate(record.baseOffset);
    return m.matrix();
}

} // namespace

AcGeMatrix3d CListener::placementMatrix(const PlacedModel& record) {
    return Compose(record, true);
}

// Brings the centre of the box's bottom face to the origin: a box from (0, 0, 1) to (2, 4, 5)
// gives (-1, -2, -1).
AcGeVector3d CListener::baseOffsetOf(const AcGePoint3d& minimum, const AcGePoint3d& maximum) {
    return AcGeVector3d(-(minimum.x() + maximum.x()) / 2, -(minimum.y() + maximum.y()) / 2, -minimum.z());
}

AcGeMatrix3d CListener::lineMatrix(const PlacedModel& record) {
    return Compose(record, false);
}

bool CListener::applyPlacement(const Platform::GUID& id) {
    PlacedModel* record = placedModels.edit(id);
    if (!record)
        return false;
    record->matrix = placementMatrix(*record);
    // A failed transform (an instance that vanished) is not reported; the record keeps the matrix.
    CLmDrawGlbManager::Instance()->TransformByEx(record->instanceName, record->matrix);
    auto* overlays = EditorCommon::Overlays();
    // The redraw follows the transform because the box is built from the instance's extent. A
    // model that shows no box does not gain one here.
    if (overlays && overlays->HasOverlay(id))
        drawSelectionBox(*record, true);
    return true;
}

// Call this after the change is made: undo drops the top entry and returns to the one below.
void CListener::pushUndo(const std::string& name) {
    const bool scaleStep = name == "缩放" || name == "连续缩放";
    // Scaling on top of a "连续缩放" entry overwrites it, so a run of them is one undo step. A closing
    // "缩放" also renames the entry, and the next scaling then starts a new one.
    if (scaleStep && !undoStack.empty() && undoStack.back().name == "连续缩放") {
        UndoRecord& top = undoStack.back();
        top.name = name;
        top.placedModels = placedModels;
        top.localLayers = localLayers;
        top.editParams = editParams;
        return;
    }
    undoStack.push_back(UndoRecord{name, placedModels, localLayers, editParams});
}

void CListener::undo() {
    if (!guardIdle(nullptr))
        return;
    if (undoStack.empty()) {
        Platform::MessageBox(nullptr, "已经没有内容可以回退!", EditorCommon::kCaption,
                             Platform::MB_ICONINFORMATION);
        return;
    }
    removeAll();
    undoStack.pop_back();
    // With no entry below the popped one the table stays empty, while localLayers and editParams
    // keep their values.
    if (undoStack.empty()) {
        PanelSink().Refresh(PanelKind::Edit);
        return;
    }
    UndoRecord& top = undoStack.back();
    placedModels = top.placedModels;
    localLayers = top.localLayers;
    editParams = top.editParams;
    // The ids are copied first because the loop below edits the table.
    std::vector<Platform::GUID> ids;
    ids.reserve(placedModels.size());
    for (const PlacedModel& record : placedModels)
        ids.push_back(record.id);
    for (const Platform::GUID& id : ids) {
        const PlacedModel& record = *placedModels.find(id);
        std::string name;
        if (CLmDrawGlbManager::Instance()->Create(record.matrix, record.localFile, name))
            placedModels.edit(id)->instanceName = name;
        else
            Platform::MessageBox(nullptr, EditorCommon::kCreateFailed, EditorCommon::kCaption,
                                 Platform::MB_ICONWARNING);
    }
    // A later undo must find instance names that exist.
    top.placedModels = placedModels;
    PanelSink().Refresh(PanelKind::Edit);
}

void CListener::removeAll() {
    clearSelection();
    for (const PlacedModel& record : placedModels) {
        drawSelectionBox(record, false);
        CLmDrawGlbManager::Instance()->Delete(record.instanceName);
    }
    placedModels.clear();
}

void CListener::clearAfterCommit() {
    removeAll();
    selection.clear();
    // Without any snapshots a later undo cannot recreate the models removed here.
    undoStack.clear();
}

void CListener::setLayerOfSelection() {
    if (!guardEdit(nullptr))
        return;
    for (const Platform::GUID& id : selection)
        if (PlacedModel* record = placedModels.edit(id))
            record->params.layer = editParams.layer;
    pushUndo("设置图层");
}

// Lists the default layer, then the server's, then the local ones unless serverOnly is set.
// Without login information it returns false and an empty list; a failed layer query still returns
// true with the remaining names.
bool CListener::layerList(bool serverOnly, std::vector<std::string>& names) {
    names.clear();
    KVTessaResourceManager::WebAPI* web = KVTessaResourceManager::GetWebAPI();
    KVTessaResourceManager::LoginInfo login;
    if (!web || !web->GetLoginInfo(login))
        return false;
    std::vector<std::string> all{"默认层"};
    std::vector<std::string> server;
    if (web->QueryLayers("qrl", login.text[1], server))
        all.insert(all.end(), server.begin(), server.end());
    if (!serverOnly)
        all.insert(all.end(), localLayers.begin(), localLayers.end());
    std::set<std::string> seen;
    for (std::string& name : all)
        if (seen.insert(name).second)
            names.push_back(std::move(name));
    return true;
}

void CListener::addPlacedModel(PlacedModel record) {
    placedModels.insert(std::move(record));
}

void CListener::selectInsertedOnly(const Platform::GUID& id) {
    const PlacedModel* record = placedModels.find(id);
    if (!record)
        return;
    drawSelectionBox(*record, true);
    clearSelection();
    // The id goes in after clearSelection, which empties the set.
    selection.insert(id);
}
