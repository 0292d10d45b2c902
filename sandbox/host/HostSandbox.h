// The sandbox host: one object that owns the workspace, the 3D scene, the slot services and the
// library window, answers the host operations the module calls, and carries out what the user does
// in the view. The scenario runner and modelmanager see through it what the host and the user see.
//
// The host operations of plugin/host/ are free functions and singletons, so they reach the host
// through CSandboxHost::Current(): the host made last, until it is destroyed. Without a host they
// fail (false, 0 or empty answers) and say why in the debug output.
#pragma once

#include "plugin/host/HostServiceTable.h"
#include "sandbox/host/HostServices.h"
#include "sandbox/host/LibraryWindow.h"
#include "sandbox/scene/Scene.h"
#include "sandbox/store/Workspace.h"

#include "platform/Window.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Sandbox {

// Key scan codes of the host's key messages.
enum class HostKey : std::int32_t { Escape = 1, Enter = 28, PadEnter = 156 };

struct HostOptions {
    // Empty: Workspace::DefaultFolder().
    std::string workspaceFolder;
    // The build's or installation's Data folder; what the workspace's Data folder lacks is copied
    // from it (shaders, the default picture, the configuration). Empty: nothing is copied.
    std::string seedDataFolder;
    // Points KVTESSA_MODULE_FOLDER at the workspace's lib folder, so that a module loaded afterwards
    // keeps its library folder inside the workspace, where the library window finds its files.
    bool exportModuleFolder = true;
};

// A commit request as the web service received it, with the service's answer to the start.
struct ReceivedCommit {
    CommitRequest request;
    std::vector<CommitEntry> entries;
    bool started = false;
    int errorCode = 0;
    std::string errorText;
};

class CSandboxHost {
public:
    CSandboxHost();
    ~CSandboxHost();
    CSandboxHost(const CSandboxHost&) = delete;
    CSandboxHost& operator=(const CSandboxHost&) = delete;

    static CSandboxHost* Current();

    // Opens the workspace (made with defaults on first use), applies its view settings and shows
    // the committed objects of the scene library. The services work before it, on a default view.
    bool Open(const HostOptions& options, std::string* error);
    void Close();
    bool IsOpen() const { return workspace.IsOpen(); }

    // All eleven slots filled with the services of this host.
    KVTessa::APP::HostServiceTable ServiceTable();

    Workspace& GetWorkspace() { return workspace; }
    Scene& GetScene() { return scene; }
    const Scene& GetScene() const { return scene; }
    CLibraryWindow& Library() { return library; }
    CSandboxMessages& Messages() { return messages; }
    CSandboxViewWindow& ViewWindow() { return viewWindow; }

    // The view.
    bool SetViewSize(int width, int height, std::string* error);
    bool SetCamera(const Camera& camera, std::string* error);
    void SetFlatGround(double height);
    bool LoadGroundHeightField(const std::string& path, std::string* error);
    // Committed objects follow the origin: the library keeps them relative to it.
    void SetLocalOrigin(const Eigen::Vector3d& origin);
    void ClearLocalOrigin();

    // What the user does in the view. Pixels are view pixels (0 to width, 0 to height). The message
    // functions return how many listeners got the message (-1: queued behind the one in hand).
    bool MoveMouse(double px, double py, std::string* error);
    // The left button goes down (the host asks its listeners whether the drag is theirs: the box
    // query), comes up, and the click message follows.
    int Click();
    // The halves of a click, for a view that sees the button go down and up: the press asks the
    // box query (true: a listener claims the drag); the release sends the click message when
    // `click` (the pointer stayed put) and returns how many listeners got it (0 without a click).
    bool PressLeft();
    int ReleaseLeft(bool click);
    int ClickAt(double px, double py, std::string* error);
    void HoldCtrl(bool down);
    void HoldShift(bool down);
    int PressKey(HostKey key);
    int SendCommand(const std::string& text);
    int CloseEditingUi();
    // The answer to the latest box query.
    bool BoxDragClaimed() const { return boxDragClaimed; }
    Eigen::Vector2d Cursor() const { return scene.Cursor(); }
    // Moves the UI thread's clock on, firing timers (the virtual clock of scripts and tests).
    void AdvanceTime(std::uint64_t milliseconds);

    // The cursor's movement in pixels of the latest mouse-move message (GetMouseMoveDistRel): the
    // change from the position of the move before it. Zero before the first move.
    Eigen::Vector2d MouseMovement() const { return scene.MouseMoveDelta(); }

    // Committed objects in the view: the host shows the scene library's objects, refreshed per layer
    // when asked (UpdateLayers) and all at once on Open. False when the layer is not (any more) in
    // the library; its objects leave the view then.
    bool UpdateLayer(const std::string& layerPath, std::string* error);
    bool RefreshCommittedObjects(std::string* error);
    // Puts an object into the scene library as another client would have stored it (any layer, the
    // workspace's project unless `projectCode` is given; `dataUrl` replaces its address) and shows it.
    bool PlaceCommittedObject(const NewCommittedObject& object, const std::string& dataType,
                              const std::string* projectCode, const std::string* dataUrl,
                              CommittedObject& placed, std::string* error);
    // The committed object shown under the name, if any.
    bool FindCommittedByName(const std::string& name, int& objectId) const;
    // The name the view shows a committed object under.
    static std::string CommittedObjectName(const CommittedObject& object);

    // What the host and the user can observe.
    std::vector<InstanceInfo> Instances() const { return scene.Instances(); }
    std::vector<std::pair<Platform::GUID, Overlay>> Overlays() const { return scene.Overlays().List(); }
    std::vector<int> Highlighted() const { return scene.Highlighted(); }
    // The scene library's objects (what the server holds), by object id.
    std::vector<CommittedObject> CommittedObjects();
    bool Events(std::vector<EventRecord>& events, std::string* error) const;
    // The latest failure of a converter (SaveSKPToMod, CLmQdx), as the debug output gave it.
    const std::string& LastConverterError() const { return converterError; }
    void NoteConverterError(std::string text);
    // The latest commit request the web service received (none before the first).
    std::optional<ReceivedCommit> LastCommitRequest() const;
    void NoteCommitRequest(ReceivedCommit received);
    // What went to the debug output while this host was the current one, one text per call, oldest
    // first (the latest kDebugHistoryLength); it still goes on to the sink that was there before.
    std::vector<std::string> DebugTexts() const;
    void NoteDebugText(std::string_view text);
    static constexpr std::size_t kDebugHistoryLength = 4096;
    // Waits until no commit of the web service runs.
    bool WaitForCommits(std::chrono::milliseconds timeout);
    // The progress (0 to 100) of the commits that run; false when none runs. Safe from any thread.
    bool CommitProgress(double& progress);
    // The progress of the commit started last, running or ended; false before the first.
    bool LatestCommitProgress(double& progress);

    // Gives back what the module handed to the host (library window objects, listener blocks) while
    // the module's code is still loaded: call before unloading it.
    void ReleaseModuleObjects();

private:
    bool ShowCommitted(const CommittedObject& object, std::string* error);

    Workspace workspace;
    Scene scene;
    CSandboxCoordinates coordinates{scene};
    CSandboxSceneService sceneService{scene};
    CSandboxOverlays overlays{scene};
    CSandboxMessages messages;
    CSandboxViewWindow viewWindow;
    std::vector<std::unique_ptr<CSandboxNamedService>> namedServices;
    CLibraryWindow library{workspace};

    // Layer path of each committed object in the view.
    std::map<int, std::string> shownLayers;
    bool boxDragClaimed = false;
    std::string converterError;

    // The commit worker's thread reports too, so both are guarded.
    mutable std::mutex observedMutex;
    std::optional<ReceivedCommit> lastCommit;
    std::deque<std::string> debugTexts;
};

} // namespace Sandbox
