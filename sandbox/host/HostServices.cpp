// The slot services of the sandbox host.
#include "sandbox/host/HostServices.h"

#include "platform/Text.h"

#include <algorithm>
#include <cmath>

namespace Sandbox {

using KVTessa::APP::System::CameraRecord;
using KVTessa::APP::System::OverlayLineStyle;

// The array parameter is really a pointer, so the caller must provide room for three doubles: x, y
// and z in that order.
void CSandboxCoordinates::GetOriginOffset(double offset[3]) {
    const Eigen::Vector3d origin = scene.LocalOrigin();
    for (int i = 0; i < 3; ++i)
        offset[i] = origin[i];
}

// Hands over only the eye and the target. The clip distances of the same camera go out through
// GetCameraClipDistance.
bool CSandboxSceneService::GetCamera(CameraRecord& record) {
    const Camera camera = scene.GetCamera();
    record.eye = camera.eye;
    record.target = camera.target;
    return true;
}

// Red sits in the lowest byte and alpha in the highest. The colour 0x80FF0000 gives red 0, green
// 0, blue 255 and alpha 128.
LineStyle LineStyleOf(const OverlayLineStyle& style) {
    LineStyle line;
    line.red = static_cast<std::uint8_t>(style.color & 0xFF);
    line.green = static_cast<std::uint8_t>((style.color >> 8) & 0xFF);
    line.blue = static_cast<std::uint8_t>((style.color >> 16) & 0xFF);
    line.alpha = static_cast<std::uint8_t>((style.color >> 24) & 0xFF);
    // Widths below one pixel are raised to 1, so 0.25 becomes 1 while 3.5 stays. The finite test
    // is needed because infinity would pass through std::max unchanged.
    line.width = std::isfinite(style.width) ? std::max(1.0, static_cast<double>(style.width)) : 1.0;
    return line;
}

bool CSandboxOverlays::DefineLineStyle(const Platform::GUID& styleId, const OverlayLineStyle& style) {
    scene.Overlays().DefineLineStyle(styleId, LineStyleOf(style));
    return true;
}

bool CSandboxOverlays::SetCurrentLineStyle(const Platform::GUID& styleId) {
    return scene.Overlays().SetCurrentLineStyle(styleId);
}

bool CSandboxOverlays::HasOverlay(const Platform::GUID& overlayId) {
    return scene.Overlays().HasOverlay(overlayId);
}

bool CSandboxOverlays::ShowOverlay(const Platform::GUID& overlayId) {
    scene.Overlays().ShowOverlay(overlayId);
    return true;
}

bool CSandboxOverlays::RemoveOverlay(const Platform::GUID& overlayId) {
    return scene.Overlays().RemoveOverlay(overlayId);
}

bool CSandboxOverlays::AddOverlayLines(const std::vector<AcGePoint3d>& vertices) {
    return scene.Overlays().AddOverlayLines(vertices);
}

bool CSandboxMessages::AddListener(ListenerRegistration* registration) {
    // Deliver calls the owner without a null test, so a block without one must not get into the
    // list. The list keeps the pointer, not a copy: the block has to stay alive until it is
    // removed.
    if (!registration || !registration->owner)
        return false;
    // A block registered twice is one listener, as the block is what names it.
    if (std::find(listeners.begin(), listeners.end(), registration) == listeners.end())
        listeners.push_back(registration);
    return true;
}

// Compares addresses and does not read the block. It may be called from a handler, since Deliver
// walks a copy of the list.
bool CSandboxMessages::RemoveListener(ListenerRegistration* registration) {
    auto it = std::find(listeners.begin(), listeners.end(), registration);
    if (it == listeners.end())
        return false;
    listeners.erase(it);
    return true;
}

bool CSandboxMessages::Takes(const ListenerRegistration& registration, std::uint32_t id) {
    if (std::find(registration.messageIds.begin(), registration.messageIds.end(), id) !=
        registration.messageIds.end())
        return true;
    // One shared bit is enough. A filter starting 0xa (1010) takes class 0x6 (0110) through the
    // bit 0010, but not class 0x5 (0101).
    return ((id >> 28) & (registration.filter >> 28)) != 0;
}

int CSandboxMessages::SendKey(std::int32_t code) {
    Pending message(KeyPressed);
    message.key = code;
    return Send(std::move(message));
}

int CSandboxMessages::SendCommand(const std::string& text) {
    Pending message(CommandText);
    // The text is copied into the message, so a queued command does not depend on the caller's
    // string.
    message.text = text;
    return Send(std::move(message));
}

bool CSandboxMessages::SendBoxQuery() {
    std::uint8_t flag = 0;
    // A queued query returns -1 and leaves the local flag at 0, so the answer is false even if a
    // listener sets the message's own flag later.
    return Send(Pending(BoxQuery), &flag) >= 0 && flag != 0;
}

int CSandboxMessages::Send(Pending message, std::uint8_t* flag) {
    // Queued before the delivering test, so a message sent from inside a handler is kept for the
    // outer loop, which delivers it after the current one.
    queue.push_back(std::move(message));
    if (delivering)
        return -1;
    int first = -1;
    while (!queue.empty()) {
        // The message stays alive here while the handlers read its payload.
        Pending next = std::move(queue.front());
        queue.pop_front();
        delivering = true;
        const int got = Deliver(next);
        delivering = false;
        // The queue was empty when the outer call began, so the first delivery is the caller's own
        // message. If its handlers send B and C, both are delivered in this loop, but the count
        // and the flag returned are still those of the first.
        if (first < 0) {
            first = got;
            if (flag)
                *flag = next.flag;
        }
    }
    return first;
}

int CSandboxMessages::Deliver(Pending& message) {
    Message payload;
    payload.id = message.id;
    Delivery delivery;
    delivery.id = message.id;
    // The payload points into the message itself, so a handler's write to the box query's flag
    // lands in message.flag, where Send reads it afterwards.
    switch (message.id) {
    case KeyPressed:
        payload.payload = &message.key;
        delivery.detail = std::to_string(message.key);
        break;
    case CommandText:
        // The payload pointer is not const, hence the cast. Handlers may only read this text.
        payload.payload = const_cast<char*>(message.text.c_str());
        delivery.detail = message.text;
        break;
    case BoxQuery:
        payload.payload = &message.flag;
        break;
    default:
        break;
    }
    // A handler may add or remove listeners; those removed meanwhile are not called any more.
    const std::vector<ListenerRegistration*> current = listeners;
    for (ListenerRegistration* registration : current) {
        // Membership in the live list is tested before Takes, because a block removed by an
        // earlier handler may already be freed and Takes reads it. Listeners added meanwhile are
        // not in the copy and wait for the next message.
        if (std::find(listeners.begin(), listeners.end(), registration) == listeners.end() ||
            !Takes(*registration, message.id))
            continue;
        ++delivery.listeners;
        // A true answer is only counted. It does not stop the message from reaching the remaining
        // listeners.
        if (registration->owner->OnMessage(payload))
            ++delivery.taken;
    }
    // Has to follow the loop, as the handlers are what set the flag.
    if (message.id == BoxQuery)
        delivery.detail.assign(1, message.flag ? '1' : '0');
    history.push_back(std::move(delivery));
    if (history.size() > kHistoryLength)
        history.pop_front();
    // The delivery was moved into the history, so the count is read from there. Trimming removes
    // the oldest entry and leaves this one in place.
    return history.back().listeners;
}

namespace {

void RegisterViewClasses() {
    // Registering again answers false, which is fine: the classes are the same.
    Platform::RegisterWindowClass(Platform::WindowClass{"KVTessaMainFrame"});
    Platform::RegisterWindowClass(Platform::WindowClass{"KVTessaView", 0, Platform::RGB(0, 0, 0)});
}

} // namespace

CSandboxViewWindow::CSandboxViewWindow(int viewWidth, int viewHeight) {
    RegisterViewClasses();
    // The main window comes first because the view is created as its child. An 800 by 600 view
    // gives a frame of 804 by 723: the view's offset plus 2 pixels at the right and bottom.
    mainWindow.CreateEx(0, "KVTessaMainFrame", "KVTessa", Platform::WS_POPUP | Platform::WS_VISIBLE,
                        Platform::Rect{0, 0, viewWidth + kViewOffset.x + 2, viewHeight + kViewOffset.y + 2},
                        nullptr);
    view.CreateEx(
        0, "KVTessaView", "", Platform::WS_CHILD | Platform::WS_VISIBLE,
        Platform::Rect{kViewOffset.x, kViewOffset.y, kViewOffset.x + viewWidth, kViewOffset.y + viewHeight},
        &mainWindow);
}

void CSandboxViewWindow::GetViewWindow(Platform::HWND* window) {
    if (window)
        *window = view.GetSafeHwnd();
}

void CSandboxViewWindow::SetViewSize(int width, int height) {
    const Platform::Rect frame = mainWindow.GetWindowRect();
    // MoveWindow takes a width and a height, unlike the corner rectangles given to CreateEx. The
    // frame keeps its screen position, and the sums must match the constructor's.
    mainWindow.MoveWindow(frame.left, frame.top, width + kViewOffset.x + 2, height + kViewOffset.y + 2);
    view.MoveWindow(kViewOffset.x, kViewOffset.y, width, height);
}

Platform::Point CSandboxViewWindow::ViewToScreen(double px, double py) const {
    const Platform::Rect rect = view.GetWindowRect();
    // Rounds down, so every position within a pixel gives that pixel. With the frame at (0, 0),
    // view position (10.9, 20.2) becomes screen point (12, 141).
    return Platform::Point{rect.left + static_cast<int>(std::floor(px)),
                           rect.top + static_cast<int>(std::floor(py))};
}

} // namespace Sandbox
