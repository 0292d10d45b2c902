// Loading the module and the minimal services of the host role.
#include "app/ModuleHost.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace ModelManagerApp {
namespace {

using KVTessa::APP::System::OverlayLineStyle;

std::string ProgramFolder() {
    char path[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return {};
    std::string file(path, static_cast<std::size_t>(n));
    return file.substr(0, file.rfind('/'));
}

void RegisterHostWindowClasses() {
    Platform::RegisterWindowClass(Platform::WindowClass{"KVTessaMainFrame"});
    Platform::RegisterWindowClass(Platform::WindowClass{"KVTessaView", 0, Platform::RGB(0, 0, 0)});
}

} // namespace

void CoordinateService::GetOriginOffset(double offset[3]) {
    for (int i = 0; i < 3; ++i)
        offset[i] = localOrigin ? origin[i] : 0.0;
}

void CoordinateService::SetLocalOrigin(bool on, const AcGePoint3d& offset) {
    localOrigin = on;
    origin = offset;
}

bool SceneService::GetCamera(KVTessa::APP::System::CameraRecord& record) {
    record = camera;
    return true;
}

bool OverlayService::DefineLineStyle(const Platform::GUID& styleId, const OverlayLineStyle& style) {
    styles[styleId] = style;
    currentStyle = styleId;
    return true;
}

bool OverlayService::SetCurrentLineStyle(const Platform::GUID& styleId) {
    if (!styles.count(styleId))
        return false;
    currentStyle = styleId;
    return true;
}

bool OverlayService::HasOverlay(const Platform::GUID& overlayId) {
    return overlays.count(overlayId) != 0;
}

bool OverlayService::ShowOverlay(const Platform::GUID& overlayId) {
    overlays[overlayId];
    currentOverlay = overlayId;
    hasCurrentOverlay = true;
    return true;
}

bool OverlayService::RemoveOverlay(const Platform::GUID& overlayId) {
    if (hasCurrentOverlay && currentOverlay == overlayId)
        hasCurrentOverlay = false;
    return overlays.erase(overlayId) != 0;
}

bool OverlayService::AddOverlayLines(const std::vector<AcGePoint3d>& vertices) {
    if (!hasCurrentOverlay || vertices.size() < 2)
        return false;
    Overlay& overlay = overlays[currentOverlay];
    overlay.polylines.push_back(vertices);
    overlay.styles.push_back(currentStyle);
    return true;
}

bool MessageService::AddListener(ListenerRegistration* registration) {
    if (!registration || !registration->owner)
        return false;
    if (std::find(listeners.begin(), listeners.end(), registration) == listeners.end())
        listeners.push_back(registration);
    return true;
}

bool MessageService::RemoveListener(ListenerRegistration* registration) {
    auto it = std::find(listeners.begin(), listeners.end(), registration);
    if (it == listeners.end())
        return false;
    listeners.erase(it);
    return true;
}

int MessageService::Deliver(const Message& message) {
    int taken = 0;
    // A listener may register or unregister while it handles the message.
    std::vector<ListenerRegistration*> current = listeners;
    for (ListenerRegistration* registration : current)
        if (std::find(listeners.begin(), listeners.end(), registration) != listeners.end() &&
            registration->owner->OnMessage(message))
            ++taken;
    return taken;
}

ViewWindowService::ViewWindowService() {
    RegisterHostWindowClasses();
    mainWindow.CreateEx(0, "KVTessaMainFrame", "KVTessa", Platform::WS_POPUP | Platform::WS_VISIBLE,
                        Platform::Rect{0, 0, 1282, 843}, nullptr);
    // The view sits below the host's menu and tool bars.
    view.CreateEx(0, "KVTessaView", "", Platform::WS_CHILD | Platform::WS_VISIBLE,
                  Platform::Rect{2, 121, 1282, 841}, &mainWindow);
}

void ViewWindowService::GetViewWindow(Platform::HWND* window) {
    if (window)
        *window = view.GetSafeHwnd();
}

ModuleHost::ModuleHost() {
    for (int slot : {0, 3, 4, 8, 9, 10})
        namedServices.push_back(std::make_unique<NamedHostService>("host service " + std::to_string(slot)));
    table.slot0 = namedServices[0].get();
    table.coordinates = &coordinates;
    table.scene = &scene;
    table.slot3 = namedServices[1].get();
    table.slot4 = namedServices[2].get();
    table.overlays = &overlays;
    table.messages = &messages;
    table.viewWindow = &viewWindow;
    table.slot8 = namedServices[3].get();
    table.slot9 = namedServices[4].get();
    table.slot10 = namedServices[5].get();
}

ModuleHost::~ModuleHost() {
    if (started)
        Stop();
    // The module's static objects keep addresses of nothing in the host after Stop, so unloading
    // it is safe.
    if (library)
        dlclose(library);
}

std::string ModuleHost::DefaultModulePath() {
    std::string folder = ProgramFolder();
    return folder.empty() ? std::string() : folder + "/../lib/libKVTessaAppModelManagerClient.so";
}

bool ModuleHost::Load(const std::string& path, std::string* error) {
    if (library) {
        if (error)
            *error = "a module is loaded already";
        return false;
    }
    // Lazy binding: host operations the module calls are resolved on first use.
    library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        if (error)
            *error = "cannot load the module " + path + ": " + dlerror();
        return false;
    }
    entryPoint =
        reinterpret_cast<KVTessa::APP::EntryPointFunction>(dlsym(library, KVTessa::APP::kEntryPointName));
    if (!entryPoint) {
        if (error)
            *error = path + " has no entry point " + KVTessa::APP::kEntryPointName;
        dlclose(library);
        library = nullptr;
        return false;
    }
    return true;
}

bool ModuleHost::Call(KVTessa::APP::EntryCode code, void* data) {
    if (!entryPoint)
        return false;
    KVTessa::APP::EntryCall call{code, data};
    return entryPoint(&call);
}

bool ModuleHost::Acknowledge() {
    return Call(KVTessa::APP::Acknowledge, nullptr);
}

bool ModuleHost::Start() {
    started = Call(KVTessa::APP::Start, &table) || started;
    return started;
}

bool ModuleHost::Stop() {
    bool ok = Call(KVTessa::APP::Stop, nullptr);
    if (ok)
        started = false;
    return ok;
}

bool ModuleHost::QueryVersion(int& version) {
    std::int32_t answer = 0;
    if (!Call(KVTessa::APP::QueryVersion, &answer))
        return false;
    version = answer;
    return true;
}

} // namespace ModelManagerApp
