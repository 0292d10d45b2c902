// modelmanager as the module's host: loads the module from the install layout, hands it a
// service table with all eleven slots filled, and calls its entry point.
#pragma once

#include "platform/Window.h"
#include "plugin/host/HostServiceTable.h"
#include "plugin/host/PluginEntry.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ModelManagerApp {

// Slots 0, 3, 4, 8, 9 and 10: services the module carries without calling them.
class NamedHostService : public KVTessa::APP::System::IHostService {
public:
    explicit NamedHostService(std::string name) : name(std::move(name)) {}
    const char* GetServiceName() const override { return name.c_str(); }

private:
    std::string name;
};

class CoordinateService : public KVTessa::APP::System::ICoordinateService {
public:
    void GetOriginOffset(double offset[3]) override;
    bool HasLocalOrigin() override { return localOrigin; }
    void SetLocalOrigin(bool on, const AcGePoint3d& offset);

private:
    bool localOrigin = false;
    AcGePoint3d origin = AcGePoint3d::Zero();
};

class SceneService : public KVTessa::APP::System::ISceneService {
public:
    bool GetCamera(KVTessa::APP::System::CameraRecord& record) override;
    KVTessa::APP::System::CameraRecord camera{AcGePoint3d(0, -100, 100), AcGePoint3d::Zero()};
};

class OverlayService : public KVTessa::APP::System::IViewInteractionService {
public:
    struct Overlay {
        std::vector<std::vector<AcGePoint3d>> polylines;
        std::vector<Platform::GUID> styles; // the style of each polyline
    };
    bool DefineLineStyle(const Platform::GUID& styleId,
                         const KVTessa::APP::System::OverlayLineStyle& style) override;
    bool SetCurrentLineStyle(const Platform::GUID& styleId) override;
    bool HasOverlay(const Platform::GUID& overlayId) override;
    bool ShowOverlay(const Platform::GUID& overlayId) override;
    bool RemoveOverlay(const Platform::GUID& overlayId) override;
    bool AddOverlayLines(const std::vector<AcGePoint3d>& vertices) override;
    const std::map<Platform::GUID, Overlay>& Overlays() const { return overlays; }

private:
    std::map<Platform::GUID, KVTessa::APP::System::OverlayLineStyle> styles;
    std::map<Platform::GUID, Overlay> overlays;
    Platform::GUID currentStyle;
    Platform::GUID currentOverlay;
    bool hasCurrentOverlay = false;
};

class MessageService : public KVTessa::APP::System::IMessage {
public:
    bool AddListener(ListenerRegistration* registration) override;
    bool RemoveListener(ListenerRegistration* registration) override;
    // Delivers the message to every registered listener in registration order; returns how many
    // listeners took it.
    int Deliver(const Message& message);
    const std::vector<ListenerRegistration*>& Listeners() const { return listeners; }

private:
    std::vector<ListenerRegistration*> listeners;
};

// The host's main window and the 3D view inside it.
class ViewWindowService : public KVTessa::APP::System::IViewWindowService {
public:
    ViewWindowService();
    void GetViewWindow(Platform::HWND* window) override;
    Platform::CWnd& MainWindow() { return mainWindow; }
    Platform::CWnd& View() { return view; }

private:
    Platform::CWnd mainWindow;
    Platform::CWnd view;
};

class ModuleHost {
public:
    ModuleHost();
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;
    // Stops a started module and unloads it.
    ~ModuleHost();

    // The module beside this program: <program folder>/../lib/libKVTessaAppModelManagerClient.so.
    static std::string DefaultModulePath();
    bool Load(const std::string& path, std::string* error);
    bool IsLoaded() const { return entryPoint != nullptr; }

    bool Acknowledge();
    bool Start();
    bool Stop();
    bool QueryVersion(int& version);

    KVTessa::APP::HostServiceTable& Table() { return table; }
    MessageService& Messages() { return messages; }
    ViewWindowService& ViewWindow() { return viewWindow; }
    CoordinateService& Coordinates() { return coordinates; }
    SceneService& Scene() { return scene; }
    OverlayService& Overlays() { return overlays; }

private:
    bool Call(KVTessa::APP::EntryCode code, void* data);

    std::vector<std::unique_ptr<NamedHostService>> namedServices;
    CoordinateService coordinates;
    SceneService scene;
    OverlayService overlays;
    MessageService messages;
    ViewWindowService viewWindow;
    KVTessa::APP::HostServiceTable table;
    void* library = nullptr;
    KVTessa::APP::EntryPointFunction entryPoint = nullptr;
    bool started = false;
};

} // namespace ModelManagerApp
