// The services of the host's service table as the sandbox runs them: scene coordinates with an
// optional local origin, the camera, overlays, the message service and the 3D view's window.
#pragma once

#include "plugin/host/HostServiceTable.h"
#include "sandbox/scene/Overlay.h"
#include "sandbox/scene/Scene.h"

#include "platform/Window.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Sandbox {

// Slots 0, 3, 4, 8, 9 and 10: services a module only carries.
class CSandboxNamedService : public KVTessa::APP::System::IHostService {
public:
    explicit CSandboxNamedService(std::string name) : name(std::move(name)) {}
    const char* GetServiceName() const override { return name.c_str(); }

private:
    std::string name;
};

// Slot 1. Scene coordinates are absolute; the local origin is what the host reports to callers that
// keep their data relative to it (the scene library does).
class CSandboxCoordinates : public KVTessa::APP::System::ICoordinateService {
public:
    explicit CSandboxCoordinates(Scene& scene) : scene(scene) {}
    void GetOriginOffset(double offset[3]) override;
    bool HasLocalOrigin() override { return scene.HasLocalOrigin(); }

private:
    Scene& scene;
};

// Slot 2.
class CSandboxSceneService : public KVTessa::APP::System::ISceneService {
public:
    explicit CSandboxSceneService(Scene& scene) : scene(scene) {}
    bool GetCamera(KVTessa::APP::System::CameraRecord& camera) override;

private:
    Scene& scene;
};

// The overlay line style of the host's record: colour 0xAABBGGRR, width in pixels (at least 1).
LineStyle LineStyleOf(const KVTessa::APP::System::OverlayLineStyle& style);

// Slot 5: overlays of the scene's overlay store.
class CSandboxOverlays : public KVTessa::APP::System::IViewInteractionService {
public:
    explicit CSandboxOverlays(Scene& scene) : scene(scene) {}
    bool DefineLineStyle(const Platform::GUID& styleId,
                         const KVTessa::APP::System::OverlayLineStyle& style) override;
    bool SetCurrentLineStyle(const Platform::GUID& styleId) override;
    bool HasOverlay(const Platform::GUID& overlayId) override;
    bool ShowOverlay(const Platform::GUID& overlayId) override;
    bool RemoveOverlay(const Platform::GUID& overlayId) override;
    bool AddOverlayLines(const std::vector<AcGePoint3d>& vertices) override;

private:
    Scene& scene;
};

// Slot 6. Listeners are known by their registration blocks. A message reaches a listener when its
// id is in the block's id list, or when its class (the top four bits of the id) shares a bit with
// the top four bits of the block's filter word: the frame's block (id 0x60000001, filter
// 0xafffffff) thus takes the view's messages (class 0x6) and the host's commands (class 0xb).
//
// The host's UI thread runs one handler at a time: a message sent while a listener handles another
// is queued and delivered, in the order sent, once the message in hand has reached every listener.
class CSandboxMessages : public KVTessa::APP::System::IMessage {
public:
    using MessageId = KVTessa::APP::System::IMessage::MessageId;

    // What was delivered, for the host's log.
    struct Delivery {
        std::uint32_t id = 0;
        std::string detail; // the key code or the command text
        int listeners = 0;  // how many listeners got it
        int taken = 0;      // how many answered true
    };

    bool AddListener(ListenerRegistration* registration) override;
    bool RemoveListener(ListenerRegistration* registration) override;
    // Forgets every listener (before the module that owns them goes away).
    void RemoveAll() { listeners.clear(); }
    std::size_t ListenerCount() const { return listeners.size(); }
    static bool Takes(const ListenerRegistration& registration, std::uint32_t id);

    // Each returns the number of listeners that got the message, or -1 when it was queued behind the
    // message being handled.
    int SendMouseMoved() { return Send(Pending(MouseMoved)); }
    int SendMouseClicked() { return Send(Pending(MouseClicked)); }
    // Key scan codes: 1 ESC, 28 Enter, 156 numeric-pad Enter.
    int SendKey(std::int32_t code);
    int SendCommand(const std::string& text);
    int SendEditingUiClosing() { return Send(Pending(EditingUiClosing)); }
    // True when a listener set the query's flag (a queued query answers false).
    bool SendBoxQuery();

    // The latest deliveries, oldest first (at most kHistoryLength).
    const std::deque<Delivery>& History() const { return history; }
    static constexpr std::size_t kHistoryLength = 1024;

private:
    struct Pending {
        explicit Pending(std::uint32_t id) : id(id) {}
        std::uint32_t id = 0;
        std::int32_t key = 0;
        std::string text;
        std::uint8_t flag = 0;
    };
    // `flag` receives the flag of the message sent when it is delivered at once.
    int Send(Pending message, std::uint8_t* flag = nullptr);
    int Deliver(Pending& message);

    std::vector<ListenerRegistration*> listeners;
    std::deque<Pending> queue;
    bool delivering = false;
    std::deque<Delivery> history;
};

// Slot 7: the host's main window with the 3D view inside it, below the host's menu and tool bars.
class CSandboxViewWindow : public KVTessa::APP::System::IViewWindowService {
public:
    // Where the view sits in the main window.
    static constexpr Platform::Point kViewOffset{2, 121};

    explicit CSandboxViewWindow(int viewWidth = kDefaultViewWidth, int viewHeight = kDefaultViewHeight);
    void GetViewWindow(Platform::HWND* window) override;

    Platform::CWnd& MainWindow() { return mainWindow; }
    Platform::CWnd& View() { return view; }
    void SetViewSize(int width, int height);
    // The screen position of a view pixel.
    Platform::Point ViewToScreen(double px, double py) const;

private:
    Platform::CWnd mainWindow;
    Platform::CWnd view;
};

} // namespace Sandbox
