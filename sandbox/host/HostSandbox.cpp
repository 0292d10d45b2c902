// The sandbox host object: workspace, view, user input and the committed objects shown in the view.
#include "sandbox/host/HostSandbox.h"

#include "platform/DebugOutput.h"
#include "platform/EventLoop.h"
#include "platform/FileSystem.h"
#include "platform/Input.h"

#include <Eigen/Geometry>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

namespace Sandbox {
namespace {

// Ties the stored workspace to the 3D scene, and turns simulated input into platform state
// followed by messages to the listeners. Open loads the workspace, then applies the view, the
// ground and last the committed objects; a stage that fails closes the workspace again. Objects
// travel from the scene library through ShowCommitted into the scene, while shownLayers remembers
// their layers so that UpdateLayer can replace one layer alone. Commit requests and debug texts
// share observedMutex; the remaining members have no lock here. The pointer below is how the debug
// sink and free functions find the host.
std::atomic<CSandboxHost*> currentHost{nullptr};

// One sink for the process, installed with the first host: it gives each text to the current host
// and passes it on to the sink that was there before, so hosts made and destroyed in any order
// never leave a sink that points at a host that is gone.
void InstallDebugCapture() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Shared because the lambda has to exist before SetDebugOutputSink can return the sink it
        // replaces. Capturing a plain function by value would copy it while still empty, and the
        // earlier sink would never be called.
        auto previous = std::make_shared<std::function<void(std::string_view)>>();
        *previous = Platform::SetDebugOutputSink([previous](std::string_view text) {
            if (CSandboxHost* host = currentHost.load())
                host->NoteDebugText(text);
            if (*previous)
                (*previous)(text);
            else
                std::fwrite(text.data(), 1, text.size(), stderr);
        });
    });
}

// Returns false in every case, so a caller can report and leave in one statement. A null `error`
// drops the text.
bool Fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

} // namespace

CSandboxHost::CSandboxHost() {
    // The order is fixed by ServiceTable, which picks these by index: "tools" is entry 1 and goes
    // to slot 3, "plug-ins" is entry 5 and goes to slot 10.
    for (const char* name : {"application", "tools", "view input", "layers", "resources", "plug-ins"})
        namedServices.push_back(std::make_unique<CSandboxNamedService>(name));
    InstallDebugCapture();
    // Published last, when the members the debug sink may reach are built. A host made later takes
    // the place of this one.
    currentHost = this;
}

CSandboxHost::~CSandboxHost() {
    ReleaseModuleObjects();
    Close();
    CSandboxHost* self = this;
    // Clears the pointer only if it still names this host. With A made before B, destroying A
    // leaves B current; destroying B leaves none, even if A lives on.
    currentHost.compare_exchange_strong(self, nullptr);
}

CSandboxHost* CSandboxHost::Current() {
    return currentHost.load();
}

// The table holds plain pointers to members of this host, so it must not be used after the host is
// destroyed.
KVTessa::APP::HostServiceTable CSandboxHost::ServiceTable() {
    KVTessa::APP::HostServiceTable table;
    table.slot0 = namedServices[0].get();
    table.coordinates = &coordinates;
    table.scene = &sceneService;
    table.slot3 = namedServices[1].get();
    table.slot4 = namedServices[2].get();
    table.overlays = &overlays;
    table.messages = &messages;
    table.viewWindow = &viewWindow;
    table.slot8 = namedServices[3].get();
    table.slot9 = namedServices[4].get();
    table.slot10 = namedServices[5].get();
    return table;
}

bool CSandboxHost::Open(const HostOptions& options, std::string* error) {
    // The previous workspace is closed before the new one is tried, so a failed Open does not
    // bring it back.
    Close();
    const std::string folder =
        options.workspaceFolder.empty() ? Workspace::DefaultFolder() : options.workspaceFolder;
    if (!workspace.Open(folder, error))
        return false;
    // For failures after the workspace opened: closes it, so that the host does not stay half set
    // up with an open workspace.
    auto fail = [&](std::string text) {
        workspace.Close();
        return Fail(error, std::move(text));
    };
    std::string reason;
    if (!options.seedDataFolder.empty() && !workspace.SeedDataFiles(options.seedDataFolder, &reason))
        return fail("cannot fill the workspace's Data folder: " + reason);
    // The 1 overwrites a value already set. The variable belongs to the whole process and stays
    // set after Close.
    if (options.exportModuleFolder)
        ::setenv("KVTESSA_MODULE_FOLDER", workspace.ModuleFolder().c_str(), 1);

    const ViewSettings& view = workspace.GetSettings().view;
    Camera camera;
    camera.eye = view.eye;
    camera.target = view.target;
    camera.fovYDegrees = view.fieldOfView;
    camera.nearClip = view.nearClip;
    camera.farClip = view.farClip;
    // The size goes first and a failure there skips the camera, so `reason` belongs to the step
    // that failed.
    if (!SetViewSize(view.width, view.height, &reason) || !SetCamera(camera, &reason))
        return fail("the view settings of " + workspace.SettingsFile() + " are not usable: " + reason);
    const std::string heightField = workspace.HeightFieldFile();
    if (heightField.empty())
        SetFlatGround(view.groundHeight);
    else if (!LoadGroundHeightField(heightField, &reason))
        return fail("cannot read the height field " + heightField + ": " + reason);
    // Objects that cannot be shown are only logged by this call, so one missing model does not
    // keep the workspace from opening.
    if (!RefreshCommittedObjects(&reason))
        return fail(reason);
    return true;
}

// The library window is built on the workspace, so it closes first. The scene's objects and
// shownLayers are emptied together because they must describe the same set; camera and ground stay
// as they are.
void CSandboxHost::Close() {
    library.Close();
    workspace.Close();
    scene.ClearCommittedObjects();
    shownLayers.clear();
}

bool CSandboxHost::SetViewSize(int width, int height, std::string* error) {
    if (!scene.SetViewSize(width, height, error))
        return false;
    // Reached only when the scene accepted the size, which keeps window and scene at the same
    // dimensions.
    viewWindow.SetViewSize(width, height);
    return true;
}

bool CSandboxHost::SetCamera(const Camera& camera, std::string* error) {
    return scene.SetCamera(camera, error);
}

void CSandboxHost::SetFlatGround(double height) {
    scene.SetFlatGround(height);
}

bool CSandboxHost::LoadGroundHeightField(const std::string& path, std::string* error) {
    return scene.LoadGroundHeightField(path, error);
}

void CSandboxHost::SetLocalOrigin(const Eigen::Vector3d& origin) {
    // The origin must be in place before the refresh, since ShowCommitted reads it to compute each
    // object's matrix.
    scene.SetLocalOrigin(origin);
    if (workspace.IsOpen())
        RefreshCommittedObjects(nullptr);
}

void CSandboxHost::ClearLocalOrigin() {
    scene.ClearLocalOrigin();
    if (workspace.IsOpen())
        RefreshCommittedObjects(nullptr);
}

bool CSandboxHost::MoveMouse(double px, double py, std::string* error) {
    // NaN would pass all four comparisons, hence the finite test. Both borders count as inside: in
    // a view 800 wide, 800 is accepted and 800.5 is not.
    if (!std::isfinite(px) || !std::isfinite(py) || px < 0 || py < 0 || px > scene.ViewWidth() ||
        py > scene.ViewHeight())
        return Fail(error, "the pixel (" + std::to_string(px) + ", " + std::to_string(py) +
                               ") is outside the " + std::to_string(scene.ViewWidth()) + " x " +
                               std::to_string(scene.ViewHeight()) + " view");
    // Before the message: its handlers ask for its movement, so each step of a drag turns or moves by
    // its own distance, the first one too.
    scene.SetCursor(Eigen::Vector2d(px, py));
    // The platform's cursor moves too: mouse hooks (the tip window) follow it.
    Platform::SetCursorPos(viewWindow.ViewToScreen(px, py));
    messages.SendMouseMoved();
    return true;
}

// The answer to the box query does not hold back the click: the message is sent even when a
// listener claimed the drag.
int CSandboxHost::Click() {
    PressLeft();
    return ReleaseLeft(true);
}

bool CSandboxHost::PressLeft() {
    // The button state changes before the query goes out, so a handler that reads the button finds
    // it down.
    Platform::SetMouseButton(Platform::VK_LBUTTON, true);
    boxDragClaimed = messages.SendBoxQuery();
    return boxDragClaimed;
}

int CSandboxHost::ReleaseLeft(bool click) {
    Platform::SetMouseButton(Platform::VK_LBUTTON, false);
    return click ? messages.SendMouseClicked() : 0;
}

// A result of -1 has two meanings: the pixel was outside the view, with `error` filled in, or the
// click was queued, with `error` left alone.
int CSandboxHost::ClickAt(double px, double py, std::string* error) {
    if (!MoveMouse(px, py, error))
        return -1;
    return Click();
}

void CSandboxHost::HoldCtrl(bool down) {
    Platform::SetKeyDown(Platform::VK_CONTROL, down);
}

void CSandboxHost::HoldShift(bool down) {
    Platform::SetKeyDown(Platform::VK_SHIFT, down);
}

int CSandboxHost::PressKey(HostKey key) {
    return messages.SendKey(static_cast<std::int32_t>(key));
}

int CSandboxHost::SendCommand(const std::string& text) {
    return messages.SendCommand(text);
}

int CSandboxHost::CloseEditingUi() {
    return messages.SendEditingUiClosing();
}

void CSandboxHost::AdvanceTime(std::uint64_t milliseconds) {
    Platform::CEventLoop::Instance().AdvanceClock(milliseconds);
}

// The id keeps objects of the same item apart: item "Tree" with object id 12 becomes "Tree#12".
// FindCommittedByName needs exactly this form.
std::string CSandboxHost::CommittedObjectName(const CommittedObject& object) {
    return object.itemName + "#" + std::to_string(object.objectId);
}

bool CSandboxHost::ShowCommitted(const CommittedObject& object, std::string* error) {
    const std::string model = workspace.Items().StoredModelPath(object.itemId);
    if (model.empty())
        return Fail(error, "committed object " + std::to_string(object.objectId) + " shows item " +
                               std::to_string(object.itemId) + ", which has no model file");
    // The library keeps placements relative to the scene's local origin.
    Eigen::Matrix4d matrix = object.matrix;
    if (scene.HasLocalOrigin()) {
        // Multiplied from the left, the shift acts after the object's own rotation and scale, so
        // the origin itself is not turned or scaled. With origin (1000, 0, 0), an object at (5, 0,
        // 0) is shown at (1005, 0, 0).
        Eigen::Affine3d shift(Eigen::Translation3d(scene.LocalOrigin()));
        matrix = shift.matrix() * matrix;
    }
    if (!scene.AddCommittedObject(object.objectId, CommittedObjectName(object), model, matrix, error))
        return false;
    // Recorded only once the scene has the object, so the map lists nothing that is not shown.
    shownLayers[object.objectId] = object.layerPath;
    return true;
}

bool CSandboxHost::UpdateLayer(const std::string& layerPath, std::string* error) {
    if (!workspace.IsOpen())
        return Fail(error, "the scene library is not open");
    if (!IsValidLayerPath(layerPath))
        return Fail(error, "\"" + layerPath + "\" is not a layer path");
    // Removal comes before the LayerExists check, so the objects of a deleted layer disappear
    // although the call then returns false. Erasing yields the next iterator, which is why only
    // the other branch advances.
    for (auto it = shownLayers.begin(); it != shownLayers.end();) {
        if (it->second == layerPath) {
            scene.RemoveCommittedObject(it->first);
            it = shownLayers.erase(it);
        } else {
            ++it;
        }
    }
    if (!workspace.Library().LayerExists(layerPath))
        return Fail(error, "图层" + layerPath + "不存在");
    for (const CommittedObject& object : workspace.Library().ObjectsOnLayer(layerPath)) {
        std::string reason;
        // One object without geometry does not keep the rest of its layer out of the view.
        if (!ShowCommitted(object, &reason))
            Platform::OutputDebugText("UpdateLayers: " + reason + "\n");
    }
    return true;
}

bool CSandboxHost::RefreshCommittedObjects(std::string* error) {
    // Cleared before the open check, so a refresh without a workspace leaves an empty view instead
    // of stale objects.
    scene.ClearCommittedObjects();
    shownLayers.clear();
    if (!workspace.IsOpen())
        return Fail(error, "the scene library is not open");
    for (const CommittedObject& object : workspace.Library().ListObjects()) {
        std::string reason;
        if (!ShowCommitted(object, &reason))
            Platform::OutputDebugText("KVTessa view: " + reason + "\n");
    }
    return true;
}

bool CSandboxHost::PlaceCommittedObject(const NewCommittedObject& object, const std::string& dataType,
                                        const std::string* projectCode, const std::string* dataUrl,
                                        CommittedObject& placed, std::string* error) {
    if (!workspace.IsOpen())
        return Fail(error, "the scene library is not open");
    // Checked first, so that an object the view could not show is not stored either.
    if (workspace.Items().StoredModelPath(object.itemId).empty())
        return Fail(error, "item " + std::to_string(object.itemId) + " has no model file to show");
    // Only a null pointer selects the workspace's project; an empty string passed in is used as
    // given.
    const std::string project = projectCode ? *projectCode : workspace.GetSettings().projectCode;
    if (!workspace.Library().PlaceObject(dataType, project, object, dataUrl, placed, error))
        return false;
    return ShowCommitted(placed, error);
}

std::optional<ReceivedCommit> CSandboxHost::LastCommitRequest() const {
    // The caller gets a copy made under the lock, so a later request from the worker thread cannot
    // change it while it is read.
    std::lock_guard<std::mutex> lock(observedMutex);
    return lastCommit;
}

void CSandboxHost::NoteCommitRequest(ReceivedCommit received) {
    std::lock_guard<std::mutex> lock(observedMutex);
    lastCommit = std::move(received);
}

// The debug sink calls this, so nothing here may write debug output while holding the lock: the
// text would come back in and lock the same non-recursive mutex again.
void CSandboxHost::NoteDebugText(std::string_view text) {
    std::lock_guard<std::mutex> lock(observedMutex);
    debugTexts.emplace_back(text);
    // Each call adds one text, so dropping one is enough: the 4097th pushes out the first.
    if (debugTexts.size() > kDebugHistoryLength)
        debugTexts.pop_front();
}

std::vector<std::string> CSandboxHost::DebugTexts() const {
    std::lock_guard<std::mutex> lock(observedMutex);
    return {debugTexts.begin(), debugTexts.end()};
}

// Searches what the view shows, not the library. `objectId` is left untouched when nothing
// matches.
bool CSandboxHost::FindCommittedByName(const std::string& name, int& objectId) const {
    for (const CommittedObjectInfo& info : scene.CommittedObjects())
        if (info.name == name) {
            objectId = info.objectId;
            return true;
        }
    return false;
}

// Read from the library, so it also lists objects the view left out for want of a model file.
std::vector<CommittedObject> CSandboxHost::CommittedObjects() {
    if (!workspace.IsOpen())
        return {};
    return workspace.Library().ListObjects();
}

bool CSandboxHost::Events(std::vector<EventRecord>& events, std::string* error) const {
    if (!workspace.IsOpen())
        return Fail(error, "the workspace is not open");
    return EventLog::ReadEvents(workspace.EventLogFile(), events, error);
}

void CSandboxHost::NoteConverterError(std::string text) {
    // Written before the move below, which would leave `text` without its content. The debug
    // history gets it too while this host is the current one.
    Platform::OutputDebugText(text + "\n");
    converterError = std::move(text);
}

bool CSandboxHost::WaitForCommits(std::chrono::milliseconds timeout) {
    // With no open workspace there is nothing to wait for, which counts as success.
    return !workspace.IsOpen() || workspace.Commits().WaitForAll(timeout);
}

bool CSandboxHost::CommitProgress(double& progress) {
    // The open check comes first so that Commits() is not asked on a closed workspace; `progress`
    // then keeps its old value.
    return workspace.IsOpen() && workspace.Commits().RunningProgress(progress);
}

bool CSandboxHost::LatestCommitProgress(double& progress) {
    return workspace.IsOpen() && workspace.Commits().LatestProgress(progress);
}

// The destructor calls this as well, so it has to stay harmless when run a second time after an
// early release.
void CSandboxHost::ReleaseModuleObjects() {
    library.ReleaseInterfaces();
    messages.RemoveAll();
}

} // namespace Sandbox
