// Line insertion: instances at a spacing that runs on across the clicked vertices, each turned to
// its segment's heading and optionally set down on the ground, with the rubber band to the cursor.
#include "editor/EditorCommon.h"
#include "editor/FollowMouseTipWnd.h"
#include "editor/Listener.h"

#include "platform/MessageBox.h"
#include "plugin/HostServices.h"
#include "plugin/host/KVTessaAPP.h"

#include <cmath>

namespace {

// Lengths that differ by less than this are the same length: a segment that ends on a spacing
// mark then places its instance on the end vertex once, whatever the rounding of the sums.
constexpr double kLengthTolerance = 1e-9;

const KVTessa::APP::System::OverlayLineStyle kRubberBandStyle{0xFF00A5FF, 2.0f}; // orange

} // namespace

bool CListener::startLineInsert(Platform::CWnd* window, const std::string& modelPath,
                                const std::string& classPath, const ItemPlacementParams* params,
                                const int* itemId) {
    if (mode != Idle)
        return guardIdle(window);
    lineInsert = LineInsertRequest();
    editParams.rotX = editParams.rotY = editParams.rotZ = 0;
    return startInsertion(LineInsert, lineInsert, window, modelPath, classPath, params, itemId);
}

void CListener::insertAlongSegment() {
    LineInsertRequest& line = lineInsert;
    if (line.vertices.empty())
        return;
    const AcGePoint3d a = line.vertices.back();
    const AcGePoint3d b = line.pickedPoint;
    const double length = (b - a).norm();
    const double spacing = editParams.lineSpacing;
    double first = 0;
    if (line.totalLength > 0) {
        double rest = std::fmod(line.totalLength, spacing);
        if (spacing - rest < kLengthTolerance)
            rest = 0;
        first = spacing - rest;
    }
    line.totalLength += length;
    // A repeated click adds no segment; a spacing that is no length would never end.
    if (length < kLengthTolerance || !(spacing > 0) || !std::isfinite(spacing))
        return;
    const AcGeVector3d direction = (b - a) / length;
    double heading = std::atan2(direction.y(), direction.x());
    if (heading < 0)
        heading += 2 * std::acos(-1.0);
    editParams.directionAngle = heading * 180.0 / std::acos(-1.0);
    editParams.offsetX = editParams.offsetY = editParams.offsetZ = 0;

    std::vector<Platform::GUID> created;
    std::string localFile;
    bool downloaded = false;
    for (double k = 0;; ++k) {
        const double d = first + k * spacing; // not summed up: no drift over long segments
        if (d > length + kLengthTolerance)
            break;
        AcGePoint3d point = a + direction * std::min(d, length);
        if (editParams.clampToGround) {
            std::string name;
            AcGePoint3d surface;
            // Placed instances are surface too: with a spacing below the model's size an instance
            // may stand on the one before it.
            if (KVTessa::APP::GetSelectedModel(point, name, surface, {}) == 1)
                point.z() = surface.z();
        }
        if (!downloaded) {
            localFile = downloadModel(line.itemId);
            downloaded = true;
        }
        const Platform::GUID id = createInstance(line, point, true, localFile);
        if (id == Platform::GUID()) {
            Platform::MessageBox(nullptr, EditorCommon::kCreateFailed, EditorCommon::kCaption,
                                 Platform::MB_ICONERROR);
            return;
        }
        created.push_back(id);
    }
    if (!editParams.selectInserted)
        return;
    clearSelection();
    for (const Platform::GUID& id : created)
        if (const PlacedModel* record = placedModels.find(id)) {
            drawSelectionBox(*record, true);
            selection.insert(id);
        }
}

void CListener::drawRubberBand() {
    LineInsertRequest& line = lineInsert;
    auto* overlays = EditorCommon::Overlays();
    if (line.vertices.empty() || !overlays)
        return;
    std::string name;
    AcGePoint3d cursor;
    if (KVTessa::APP::GetMouseSelectedModel(name, cursor, {}) != 1)
        return;
    EditorCommon::RemoveOverlayIfAny(line.rubberBandId);
    line.rubberBandId = Platform::CreateGuid();
    EditorCommon::UseLineStyle(line.rubberBandStyleId, kRubberBandStyle);
    overlays->ShowOverlay(line.rubberBandId);
    const AcGeVector3d raise(0, 0, 0.3);
    overlays->AddOverlayLines({line.vertices.back() + raise, cursor + raise});
}

void CListener::endLineInsert() {
    EditorCommon::RemoveOverlayIfAny(lineInsert.rubberBandId);
    finishInsertion("连线插入", lineInsert.sourceWindow);
    lineInsert = LineInsertRequest();
}
