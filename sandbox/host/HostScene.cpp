// The host's scene operations over the sandbox scene: picking and view queries, glb instances, the
// box-selection tool, highlights, rights, layers and the committed-object queries.
#include "plugin/host/CLmDrawGlbManager.h"
#include "plugin/host/CTessaPublicUtils.h"
#include "plugin/host/KVTessaAPP.h"
#include "plugin/host/OgreAppTools.h"
#include "plugin/host/TilesetUtils.h"
#include "sandbox/host/HostSandbox.h"

#include "platform/DebugOutput.h"

#include <cmath>

namespace {

using Sandbox::CSandboxHost;

// Looks the current host up afresh on each call, so no caller keeps a pointer that outlives its
// operation. The result may be null, and then the debug output already names the operation:
// callers test it and return their failure answer without another message.
CSandboxHost* HostFor(const char* operation) {
    CSandboxHost* host = CSandboxHost::Current();
    if (!host)
        Platform::OutputDebugText(std::string(operation) + ": no sandbox host is running\n");
    return host;
}

// Excluded names may name instances or committed objects.
Sandbox::PickExclusions ExclusionsOf(const CSandboxHost& host, const std::vector<std::string>& excluded) {
    Sandbox::PickExclusions exclusions;
    for (const std::string& name : excluded) {
        // The name is excluded as an instance without asking whether one exists. If the view also
        // shows a committed object under it, that object's id is excluded too, so one name can
        // leave out both.
        exclusions.instanceNames.insert(name);
        int objectId = 0;
        if (host.FindCommittedByName(name, objectId))
            exclusions.objectIds.insert(objectId);
    }
    return exclusions;
}

// Holds no state of its own: each call goes to the scene of the host that is current at that
// moment. This lets the single manager outlast one host and serve the next.
class CSandboxGlbManager : public CLmDrawGlbManager {
public:
    bool Create(const AcGeMatrix3d& matrix, const std::string& glbFile, std::string& instanceName) override {
        CSandboxHost* host = HostFor("CLmDrawGlbManager::Create");
        std::string error;
        if (!host)
            return false;
        if (!host->GetScene().CreateInstance(glbFile, matrix, instanceName, &error)) {
            // The caller gets only a bool, so the scene's reason for refusing the file goes to the
            // debug output here.
            Platform::OutputDebugText("CLmDrawGlbManager::Create " + glbFile + ": " + error + "\n");
            return false;
        }
        return true;
    }
    bool Extent(const std::string& instanceName, AcGePoint3d& minimum, AcGePoint3d& maximum) override {
        CSandboxHost* host = HostFor("CLmDrawGlbManager::Extent");
        // Without a host the scene is not asked and both corners keep the values the caller put
        // in.
        return host && host->GetScene().InstanceExtent(instanceName, minimum, maximum);
    }
    bool TransformByEx(const std::string& instanceName, const AcGeMatrix3d& matrix) override {
        CSandboxHost* host = HostFor("CLmDrawGlbManager::TransformByEx");
        std::string error;
        if (!host)
            return false;
        if (!host->GetScene().TransformInstance(instanceName, matrix, &error)) {
            Platform::OutputDebugText("CLmDrawGlbManager::TransformByEx " + instanceName + ": " + error +
                                      "\n");
            return false;
        }
        return true;
    }
    bool Delete(const std::string& instanceName) override {
        CSandboxHost* host = HostFor("CLmDrawGlbManager::Delete");
        return host && host->GetScene().DeleteInstance(instanceName);
    }
};

// Rounds to the nearest pixel, halves away from zero: 10.5 becomes 11 and -0.5 becomes -1.
// CSandboxViewWindow::ViewToScreen rounds down instead, so the two can differ by one pixel for the
// same position.
Platform::Point PixelPoint(const Eigen::Vector2d& pixel) {
    return Platform::Point{static_cast<int>(std::lround(pixel.x())),
                           static_cast<int>(std::lround(pixel.y()))};
}

} // namespace

namespace KVTessa::APP {

bool GetScenePointByScreen(double x, double y, AcGePoint3d& point) {
    CSandboxHost* host = HostFor("GetScenePointByScreen");
    return host && host->GetScene().ScenePointAtScreen(x, y, point);
}

// Picks at the scene's own cursor, which the caller does not pass. The outputs are written only on
// a hit (1), so on 0 they still hold what the caller had in them.
int GetMouseSelectedModel(std::string& name, AcGePoint3d& point, const std::vector<std::string>& excluded) {
    CSandboxHost* host = HostFor("GetMouseSelectedModel");
    if (!host)
        return 0;
    Sandbox::PickHit hit = host->GetScene().PickAtCursor(Sandbox::kPickAll, ExclusionsOf(*host, excluded));
    if (!hit)
        return 0;
    // The ground has no name: a hit there gives a point and an empty name.
    name = hit.name;
    point = hit.point;
    return 1;
}

// Committed objects are the tiled scene data: placed glb instances do not hide them from this pick,
// the ground does.
int GetMouseSelectedModel(CSlectResult& result, const std::vector<std::string>& excluded) {
    CSandboxHost* host = HostFor("GetMouseSelectedModel");
    if (!host)
        return 0;
    Sandbox::PickHit hit = host->GetScene().PickAtCursor(Sandbox::kPickCommitted | Sandbox::kPickGround,
                                                         ExclusionsOf(*host, excluded));
    // The mask lets the ground in so that it can block objects behind it. A ground hit therefore
    // has to be turned into a miss here, and the result stays untouched.
    if (hit.kind != Sandbox::HitKind::CommittedObject)
        return 0;
    result = CSlectResult(hit.objectId, hit.name);
    return 1;
}

int GetSelectedModel(const AcGePoint3d& scenePoint, std::string& name, AcGePoint3d& hit,
                     const std::vector<std::string>& excluded) {
    CSandboxHost* host = HostFor("GetSelectedModel");
    // A point with a NaN or infinite coordinate counts as a miss and does not reach the scene's
    // surface search.
    if (!host || !scenePoint.allFinite())
        return 0;
    Sandbox::PickHit found =
        host->GetScene().SurfaceAt(scenePoint, Sandbox::kPickAll, ExclusionsOf(*host, excluded));
    if (!found)
        return 0;
    // The outputs are written after the search is done, so a caller may pass the same variable as
    // the scene point and as the hit.
    name = found.name;
    hit = found.point;
    return 1;
}

void GetWindowSize(int& width, int& height) {
    CSandboxHost* host = HostFor("GetWindowSize");
    // Both sizes are set even without a host, then to 0, so a caller that divides by them has to
    // check first.
    width = host ? host->GetScene().ViewWidth() : 0;
    height = host ? host->GetScene().ViewHeight() : 0;
}

void GetCameraClipDistance(double& nearDistance, double& farDistance) {
    CSandboxHost* host = HostFor("GetCameraClipDistance");
    // Without a host a default camera stands in, so both distances still get that camera's clip
    // values.
    const Sandbox::Camera camera = host ? host->GetScene().GetCamera() : Sandbox::Camera();
    nearDistance = camera.nearClip;
    farDistance = camera.farClip;
}

void GetMouseMoveDistRel(AcGeVector3d& movement) {
    CSandboxHost* host = HostFor("GetMouseMoveDistRel");
    const Eigen::Vector2d moved = host ? host->MouseMovement() : Eigen::Vector2d::Zero();
    // The movement is in view pixels, not scene units, which is why z is 0. Without a host the
    // whole vector is zero.
    movement = AcGeVector3d(moved.x(), moved.y(), 0.0);
}

} // namespace KVTessa::APP

// Made on the first call, with the once-only initialisation of a local static. The pointer stays
// the same when hosts come and go.
CLmDrawGlbManager* CLmDrawGlbManager::Instance() {
    // Never destroyed: modules release their instances from their own exit-time destructors.
    static CLmDrawGlbManager* manager = new CSandboxGlbManager();
    return manager;
}

namespace OgreAppTools {

// The corners are kept as unrounded view pixels, and only the point getters round them. The rule
// between the flags is that hasSecond is true only while hasFirst is, so the selection queries
// need to test hasSecond alone.
struct CBoxSelect::State {
    Eigen::Vector2d first = Eigen::Vector2d::Zero();
    Eigen::Vector2d second = Eigen::Vector2d::Zero();
    bool hasFirst = false;
    bool hasSecond = false;
};

CBoxSelect::CBoxSelect() : state(new State()) {}

CBoxSelect::~CBoxSelect() {
    delete state;
}

void CBoxSelect::SelectFirstPoint() {
    CSandboxHost* host = HostFor("CBoxSelect::SelectFirstPoint");
    state->first = host ? host->Cursor() : Eigen::Vector2d::Zero();
    state->hasFirst = host != nullptr;
    // A new first corner ends the previous box: both selection queries answer false until
    // SelectSecondPoint is called again.
    state->hasSecond = false;
}

void CBoxSelect::SelectSecondPoint() {
    CSandboxHost* host = HostFor("CBoxSelect::SelectSecondPoint");
    state->second = host ? host->Cursor() : Eigen::Vector2d::Zero();
    // A second corner without a first does not make a box. Its position is stored all the same,
    // but the queries still answer false.
    state->hasSecond = host != nullptr && state->hasFirst;
}

Platform::Point CBoxSelect::GetFirstPoint() const {
    return PixelPoint(state->first);
}

// Reads the live cursor, not a stored corner, so it follows the mouse during a drag. It asks for
// the host directly and so stays silent without one, answering (0, 0).
Platform::Point CBoxSelect::GetCurPoint() const {
    CSandboxHost* host = CSandboxHost::Current();
    return PixelPoint(host ? host->Cursor() : Eigen::Vector2d::Zero());
}

bool CBoxSelect::GetSelectedModel(std::map<std::string, KVTessa::APP::CSlectResult>& models) {
    CSandboxHost* host = HostFor("CBoxSelect::GetSelectedModel");
    if (!host || !state->hasSecond)
        return false;
    // Found instances are added to what the map already holds, and an entry of the same name is
    // replaced. Instances have no object id, so 0 is stored. True means the box was complete, even
    // if nothing lies in it.
    for (const std::string& name : host->GetScene().InstancesInRect(state->first, state->second))
        models[name] = KVTessa::APP::CSlectResult(0, name);
    return true;
}

bool CBoxSelect::GetSelectedModelInLib(std::map<std::string, KVTessa::APP::CSlectResult>& objects) {
    CSandboxHost* host = HostFor("CBoxSelect::GetSelectedModelInLib");
    if (!host || !state->hasSecond)
        return false;
    // Uses the same two corners as GetSelectedModel but returns real object ids, which
    // HighlightEntity2 needs. Here too the map is added to and not cleared, so a caller wanting
    // just this box passes an empty one.
    for (const Sandbox::CommittedRef& object : host->GetScene().CommittedInRect(state->first, state->second))
        objects[object.name] = KVTessa::APP::CSlectResult(object.objectId, object.name);
    return true;
}

} // namespace OgreAppTools

void CTessaPublicUtils::HighlightEntity2(const KVTessa::APP::CSlectResult& object) {
    // Only the object id counts and the name is ignored.
    if (CSandboxHost* host = HostFor("CTessaPublicUtils::HighlightEntity2"))
        host->GetScene().Highlight(object.ObjId());
}

void CTessaPublicUtils::UnHighlightEntity2(const KVTessa::APP::CSlectResult& object) {
    if (CSandboxHost* host = HostFor("CTessaPublicUtils::UnHighlightEntity2"))
        host->GetScene().Unhighlight(object.ObjId());
}

void CTessaPublicUtils::UnHighlightAllEntity2() {
    if (CSandboxHost* host = HostFor("CTessaPublicUtils::UnHighlightAllEntity2"))
        host->GetScene().UnhighlightAll();
}

bool CTessaPublicUtils::HasPermission(const std::string& rightName) {
    CSandboxHost* host = HostFor("CTessaPublicUtils::HasPermission");
    // The rights are part of the workspace's settings, so every right is refused while no
    // workspace is open.
    return host && host->IsOpen() && Sandbox::HasRight(host->GetWorkspace().GetSettings(), rightName);
}

std::string CTessaPublicUtils::GetServerDeviceId() {
    CSandboxHost* host = HostFor("CTessaPublicUtils::GetServerDeviceId");
    return host && host->IsOpen() ? host->GetWorkspace().GetSettings().serverDeviceId : std::string();
}

bool CTessaPublicUtils::UpdateLayers(const std::string& layerPath, std::string& error) {
    CSandboxHost* host = HostFor("CTessaPublicUtils::UpdateLayers");
    if (!host) {
        // UpdateLayer has no chance to give a reason in this case, so the text is set here as well
        // as in the debug output.
        error = "no sandbox host is running";
        return false;
    }
    return host->UpdateLayer(layerPath, &error);
}

namespace TilesetUtils {

bool GetAttrQueryData(std::int32_t objId, TILESET_ATTR_QUERY_DATA& data) {
    CSandboxHost* host = HostFor("TilesetUtils::GetAttrQueryData");
    Sandbox::CommittedObject object;
    // The open test comes before the library is touched. On failure the caller's data is left as
    // it was.
    if (!host || !host->IsOpen() || !host->GetWorkspace().Library().GetObject(objId, object))
        return false;
    data.objId = objId;
    data.dataUrl = object.dataUrl;
    // An object stored without attribute data (no address) answers with none.
    data.attributes.clear();
    // This still counts as success: the id and the empty address are set, and GetModelData later
    // refuses such data because of that empty address.
    if (object.dataUrl.empty())
        return true;
    data.attributes = {
        {"dataId", std::to_string(object.dataId)},
        {"modelId", std::to_string(object.modelId)},
        {"layerPath", object.layerPath},
        {"dataType", object.dataType},
        {"projectCode", object.projectCode},
        {"itemId", std::to_string(object.itemId)},
        {"itemName", object.itemName},
        {"taskId", object.taskId},
    };
    return true;
}

// Second step after GetAttrQueryData, whose id and address it takes as the key. The address must
// still equal the stored one: if the object got another address between the two calls, the old
// attributes answer false and the model is not changed.
bool GetModelData(const TILESET_ATTR_QUERY_DATA& attributes, TILESET_MODEL_DATA& model) {
    CSandboxHost* host = HostFor("TilesetUtils::GetModelData");
    Sandbox::CommittedObject object;
    // Asked by the object's id again, as the server is: attributes of an object deleted since do
    // not answer.
    if (!host || !host->IsOpen() || attributes.dataUrl.empty() ||
        !host->GetWorkspace().Library().GetObject(attributes.objId, object) ||
        object.dataUrl != attributes.dataUrl)
        return false;
    model.text = object.itemName;
    model.dataId = object.dataId;
    model.modelId = object.modelId;
    model.layerPath = object.layerPath;
    return true;
}

} // namespace TilesetUtils
