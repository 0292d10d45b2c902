// Move, rotate and scale: the one routine that takes the edit parameters into the selection, the
// panels' arithmetic and guarded entries, and the mouse-driven moves and rotations.
#include "editor/EditorCommon.h"
#include "editor/FollowMouseTipWnd.h"
#include "editor/Listener.h"
#include "editor/PanelSink.h"

#include "platform/Input.h"
#include "plugin/HostServices.h"
#include "plugin/host/CLmDrawGlbManager.h"
#include "plugin/host/KVTessaAPP.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Undo step names, indexed by EditAxis (0 to 2), so their order must follow that enum. The panel
// entries use the first two tables; a finished mouse rotation uses kMouseRotationNames.
const char* const kRotationNames[] = {"X轴旋转设置", "Y轴旋转设置", "Z轴旋转设置"};
const char* const kOffsetNames[] = {"X轴方向平移", "Y轴方向平移", "Z轴方向平移"};
const char* const kMouseRotationNames[] = {"X轴旋转", "Y轴旋转", "Z轴旋转"};

std::string Fixed3(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Any mode other than RotateX and RotateY gives AxisZ, so the answer means something only while a
// rotation mode is still set.
EditAxis AxisOfRotation(EditorMode mode) {
    return mode == RotateX ? AxisX : mode == RotateY ? AxisY : AxisZ;
}

} // namespace

// Rotation and scale are absolute and overwrite each record's values, while offsets are increments
// and are added. The flags choose which parts are taken and are used up here, so a caller sets its
// flag immediately before each call. No undo step is pushed, which lets a drag call this
// repeatedly.
void CListener::applyEditsToSelection() {
    for (const Platform::GUID& id : selection) {
        PlacedModel* record = placedModels.edit(id);
        if (!record)
            continue;
        // All three angles are copied even when one axis was edited, so selected models with
        // differing rotations end up with the same ones.
        if (rotationChanged) {
            record->params.rotX = editParams.rotX;
            record->params.rotY = editParams.rotY;
            record->params.rotZ = editParams.rotZ;
        }
        if (scaleChanged)
            record->params.scale = editParams.scale;
        // A record at offset 4 with an editor offset of 0.5 goes to 4.5.
        if (offsetChanged) {
            record->params.offsetX += editParams.offsetX;
            record->params.offsetY += editParams.offsetY;
            record->params.offsetZ += editParams.offsetZ;
        }
        applyPlacement(id);
    }
    // The increment has been consumed; left in place, it would be added again by the next offset
    // edit.
    if (offsetChanged)
        editParams.offsetX = editParams.offsetY = editParams.offsetZ = 0;
    scaleChanged = rotationChanged = offsetChanged = false;
}

// `changedFlag` refers to one of the editor's own flags, which applyEditsToSelection clears again.
// The undo step comes last because an undo record holds the state after its operation.
bool CListener::guardedEntry(bool& changedFlag, const char* undoName) {
    if (!guardEdit(nullptr))
        return false;
    changedFlag = true;
    applyEditsToSelection();
    pushUndo(undoName);
    return true;
}

bool CListener::scaleEntry(bool fromSlider) {
    return guardedEntry(scaleChanged, fromSlider ? "连续缩放" : "缩放");
}

bool CListener::rotationEntry(EditAxis axis) {
    return guardedEntry(rotationChanged, kRotationNames[axis]);
}

bool CListener::offsetEntry(EditAxis axis) {
    return guardedEntry(offsetChanged, kOffsetNames[axis]);
}

// The step is relative: with step 0.5 and sign -1, each selected record moves by -0.5 from
// wherever it stands.
void CListener::stepOffset(EditAxis axis, int sign) {
    editParams.offset(axis) += sign * editParams.step;
    offsetEntry(axis);
}

// Unlike an offset, the angle stays in editParams after being applied, so steps build on each
// other. It is not wrapped here: 359.5 plus a step of 1 gives 360.5.
double CListener::stepRotation(EditAxis axis, int sign) {
    editParams.rotation(axis) += sign * editParams.step;
    const double value = editParams.rotation(axis);
    rotationEntry(axis);
    return value;
}

void CListener::typedRotation(EditAxis axis, double degrees) {
    editParams.rotation(axis) = degrees;
    rotationEntry(axis);
}

bool CListener::typedScale(bool isNumber, double value, std::string& fieldText) {
    if (!isNumber) {
        editParams.scale = 1;
        fieldText = Fixed3(1);
        return true;
    }
    // Written as a negated comparison so that NaN also counts as too small. 0.01 itself is
    // accepted; 0.005 becomes 1.
    const bool tooSmall = !(value >= 0.01);
    editParams.scale = tooSmall ? 1 : value;
    scaleEntry(false);
    if (tooSmall)
        fieldText = Fixed3(1);
    return tooSmall;
}

// Two straight pieces that meet at scale 1, giving shrinking and enlarging half of the travel
// each: 250 gives 0.5 * 0.95 + 0.05 = 0.525, and 750 gives 0.5 * 19 + 1 = 10.5. `p` is a double,
// so the divisions keep their fractions.
double CListener::sliderScale(int position) {
    const double p = std::clamp(position, 0, 1000);
    return p <= 500 ? p / 500 * 0.95 + 0.05 : (p - 500) / 500 * 19 + 1;
}

double CListener::sliderMoved(int position) {
    editParams.scale = sliderScale(position);
    scaleEntry(true);
    return editParams.scale;
}

void CListener::sliderReleased() {
    scaleEntry(false);
}

namespace {

// What both panels' resets share: scale 1 and no rotation with the panel's own step, shown in the
// panel and taken over by the selection without an undo step. Offsets are left alone.
void ResetScaleAndRotation(CListener& editor, double step, PanelKind panel) {
    editor.editParams.scale = 1;
    editor.editParams.step = step;
    editor.editParams.rotX = editor.editParams.rotY = editor.editParams.rotZ = 0;
    // The panel reloads from editParams, so every value it shows must be set before this call.
    PanelSink().Refresh(panel);
    editor.scaleChanged = editor.rotationChanged = true;
    editor.applyEditsToSelection();
}

} // namespace

void CListener::resetParams() {
    ResetScaleAndRotation(*this, 0.5, PanelKind::Edit);
}

// The insert panel's own fields are set before the shared part, whose refresh then shows them
// together with scale, step and rotation.
void CListener::resetInsertParams() {
    editParams.clampToGround = true;
    editParams.selectInserted = true;
    editParams.lineSpacing = 5;
    ResetScaleAndRotation(*this, 1, PanelKind::Insert);
}

namespace {

// The pointers lead into `params` and are good only as long as that object lives.
std::array<double*, 3> TripleOf(EditParams& params, bool rotations) {
    if (rotations)
        return {&params.rotX, &params.rotY, &params.rotZ};
    return {&params.offsetX, &params.offsetY, &params.offsetZ};
}

// Takes a copy because TripleOf needs a mutable object; this way const records can be read too.
// The values are read out before the copy goes away.
std::array<double, 3> ValuesOf(EditParams params, bool rotations) {
    auto triple = TripleOf(params, rotations);
    return {*triple[0], *triple[1], *triple[2]};
}

} // namespace

// Values are stored without ids, in the selection's GUID order, and ids without a record are
// skipped. restoreSnapshot pairs them by position, so the selection and its records must stay the
// same in between.
CListener::OffsetSnapshot CListener::takeSnapshot(bool rotations) const {
    OffsetSnapshot snapshot;
    for (const Platform::GUID& id : selection)
        if (const PlacedModel* record = placedModels.find(id))
            snapshot.records.push_back(ValuesOf(record->params, rotations));
    snapshot.editor = ValuesOf(editParams, rotations);
    return snapshot;
}

void CListener::restoreSnapshot(const OffsetSnapshot& snapshot, bool rotations) {
    std::size_t i = 0;
    for (const Platform::GUID& id : selection) {
        if (i >= snapshot.records.size())
            break;
        if (PlacedModel* record = placedModels.edit(id)) {
            auto target = TripleOf(record->params, rotations);
            for (int k = 0; k < 3; ++k)
                *target[k] = snapshot.records[i][k];
            // Advances only for a record that exists, mirroring the skip in takeSnapshot;
            // otherwise later records would receive a neighbour's values.
            ++i;
            applyPlacement(id);
        }
    }
    // A rotation drag leaves its angle in editParams, so restoring the records alone would bring
    // the cancelled angle back with the next rotation edit.
    auto target = TripleOf(editParams, rotations);
    for (int k = 0; k < 3; ++k)
        *target[k] = snapshot.editor[k];
}

void CListener::enterNested(Platform::CWnd* panel, EditorMode nestedMode) {
    // Must be read before `mode` is overwritten below, as returnToSavedMode goes by it.
    savedMode = (mode == SingleInsert || mode == LineInsert) ? mode : Idle;
    EditorCommon::HideIfAlive(panel);
    KVTessaModelManager::ActivateViewWindow();
    movedSinceStart = false;
    mode = nestedMode;
    closeTip();
    showTip(EditorCommon::TipOf(mode));
}

bool CListener::startMove(Platform::CWnd* panel, bool vertical) {
    if (!guardEdit(panel))
        return false;
    moveState = MoveState();
    moveState.panel = panel;
    // Taken before any drag changes the records, so that a cancel can bring back these offsets.
    moveSnapshot = takeSnapshot(false);
    enterNested(panel, vertical ? MoveVertical : MoveHorizontal);
    return true;
}

// Casts a ray from the camera eye through the scene point under the cursor and meets it with a
// plane through moveState.referencePoint: level for a horizontal move, upright and facing the
// camera for a vertical one. On failure `point` is left untouched.
bool CListener::pickOnMovePlane(AcGePoint3d& point) const {
    const KVTessa::APP::HostServiceTable& services = KVTessaModelManager::HostServices();
    if (!services.scene || !services.slot4)
        return false;
    KVTessa::APP::System::CameraRecord camera;
    if (!services.scene->GetCamera(camera))
        return false;
    // The host's own view needs a pixel correction of its window; here the view window maps its
    // client pixels straight to screen fractions, and that mapping stands in for the correction.
    Platform::CWnd* view = KVTessaModelManager::GetViewWindow();
    if (!view)
        return false;
    Platform::Point cursor = Platform::GetCursorPos();
    view->ScreenToClient(cursor);
    const Platform::Rect client = view->GetClientRect();
    if (client.Width() <= 0 || client.Height() <= 0)
        return false;
    AcGePoint3d through;
    if (!KVTessa::APP::GetScenePointByScreen(static_cast<double>(cursor.x) / client.Width(),
                                             static_cast<double>(cursor.y) / client.Height(), through))
        return false;
    const AcGeVector3d direction = through - camera.eye;
    AcGeVector3d normal(0, 0, 1);
    // The viewing direction without its height is the normal of the upright plane. A camera
    // looking straight up or down has no such direction, so there is no plane to pick on.
    if (mode == MoveVertical) {
        normal = camera.eye - camera.target;
        normal.z() = 0;
        if (normal.norm() == 0)
            return false;
        normal.normalize();
    } else if (camera.eye.z() < camera.target.z() - 0.001) {
        normal = -normal;
    }
    const double across = normal.dot(direction);
    // The ray runs parallel to the plane and never meets it.
    if (std::abs(across) < 1e-12)
        return false;
    // With the eye at (0, 0, 10), direction (1, 0, -5) and the reference at height 0, `across` is
    // -5 and t is -10 / -5 = 2, so the point is (2, 0, 0). A negative t means the plane lies
    // behind the eye; the negated test also rejects NaN.
    const double t = normal.dot(moveState.referencePoint - camera.eye) / across;
    if (!(t >= 0) || !std::isfinite(t))
        return false;
    point = camera.eye + direction * t;
    return true;
}

// The first click fixes the plane and the starting point, the second ends the move and keeps it.
// If the first finds no point on the plane, the move stays unstarted and the next click tries
// again.
void CListener::moveClick() {
    if (moveState.moveStarted) {
        endMove(false);
        return;
    }
    // An inside-out box, so the first extent found replaces both corners.
    AcGePoint3d lo = AcGePoint3d::Constant(HUGE_VAL), hi = AcGePoint3d::Constant(-HUGE_VAL);
    bool any = false;
    for (const Platform::GUID& id : selection) {
        const PlacedModel* record = placedModels.find(id);
        AcGePoint3d a, b;
        if (record && CLmDrawGlbManager::Instance()->Extent(record->instanceName, a, b)) {
            lo = lo.cwiseMin(a);
            hi = hi.cwiseMax(b);
            any = true;
        }
    }
    // The middle of the selection's base: extents (0,0,0)-(2,2,3) and (4,0,1)-(6,2,5) give (3, 1,
    // 0). It must be set before the pick below, which lays its plane through it.
    moveState.referencePoint =
        any ? AcGePoint3d((lo.x() + hi.x()) / 2, (lo.y() + hi.y()) / 2, lo.z()) : AcGePoint3d::Zero();
    AcGePoint3d point;
    if (!pickOnMovePlane(point))
        return;
    moveState.moveStarted = true;
    moveState.previousPoint = moveState.currentPoint = point;
}

void CListener::moveDrag() {
    if (!moveState.moveStarted)
        return;
    showTip("回车结束");
    AcGePoint3d point;
    if (!pickOnMovePlane(point))
        return;
    moveState.currentPoint = point;
    // Only the distance since the last event is applied, because offsets add up in the records: a
    // cursor going from 5 to 7 to 8 moves the models by 2, then by 1.
    AcGeVector3d step = moveState.currentPoint - moveState.previousPoint;
    // The upright plane also yields sideways movement, which a vertical move drops.
    if (mode == MoveVertical)
        step.x() = step.y() = 0;
    editParams.offsetX += step.x();
    editParams.offsetY += step.y();
    editParams.offsetZ += step.z();
    moveState.previousPoint = moveState.currentPoint;
    offsetChanged = true;
    applyEditsToSelection();
}

void CListener::endMove(bool cancel) {
    // Read now, because returnToSavedMode changes the mode.
    const bool vertical = mode == MoveVertical;
    closeTip();
    EditorCommon::ShowIfAlive(moveState.panel);
    if (cancel) {
        restoreSnapshot(moveSnapshot, false);
    } else {
        // The whole drag becomes one undo step, since moveDrag pushes none.
        pushUndo(vertical ? "竖向移动" : "水平移动");
    }
    moveState = MoveState();
    returnToSavedMode();
}

bool CListener::startRotate(Platform::CWnd* panel, EditAxis axis) {
    if (!guardEdit(panel))
        return false;
    rotateState = RotateState();
    rotateState.panel = panel;
    rotateSnapshot = takeSnapshot(true);
    // Movement before the start is not a rotation: only what follows turns the models.
    AcGeVector3d before;
    KVTessa::APP::GetMouseMoveDistRel(before);
    enterNested(panel, axis == AxisX ? RotateX : axis == AxisY ? RotateY : RotateZ);
    return true;
}

void CListener::writeRotationField(EditAxis axis) const {
    // The field of the panel the rotation started from: the insert panel during an insertion.
    const PanelKind panel =
        (savedMode == SingleInsert || savedMode == LineInsert) ? PanelKind::Insert : PanelKind::Edit;
    PanelSink().ShowRotation(panel, axis, Fixed3(std::as_const(editParams).rotation(axis)));
}

void CListener::rotateDrag() {
    showTip("回车结束");
    using Platform::GetAsyncKeyState;
    // A held button moves the camera, not the models.
    if ((GetAsyncKeyState(Platform::VK_LBUTTON) | GetAsyncKeyState(Platform::VK_RBUTTON) |
         GetAsyncKeyState(Platform::VK_MBUTTON)) &
        0x8000)
        return;
    const EditAxis axis = AxisOfRotation(mode);
    AcGeVector3d movement;
    KVTessa::APP::GetMouseMoveDistRel(movement);
    // Vertical mouse movement turns about X, horizontal movement about Y or Z; one unit of
    // movement is one degree.
    const double change = axis == AxisX ? movement.y() : movement.x();
    if (!std::isfinite(change))
        return;
    rotateState.accumulatedAngle += change;
    double angle = editParams.rotation(axis) + change;
    // Keeps the angle from -360 up to but not including 360, with its sign: 361 becomes 1, -361
    // becomes -1, and -360 stays.
    if (angle >= 360 || angle < -360)
        angle = std::fmod(angle, 360.0);
    editParams.rotation(axis) = angle;
    writeRotationField(axis);
    rotationChanged = true;
    applyEditsToSelection();
}

void CListener::endRotate(bool cancel) {
    // The axis comes from the mode, so it must be taken before returnToSavedMode.
    const EditAxis axis = AxisOfRotation(mode);
    EditorCommon::ShowIfAlive(rotateState.panel);
    if (cancel) {
        restoreSnapshot(rotateSnapshot, true);
        // The field still shows the last dragged angle, so it is rewritten after the restore has
        // put the old one into editParams.
        writeRotationField(axis);
    } else {
        pushUndo(kMouseRotationNames[axis]);
    }
    rotateState = RotateState();
    closeTip();
    returnToSavedMode();
}
