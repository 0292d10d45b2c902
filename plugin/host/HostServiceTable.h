// The host's service table handed to a module with EntryCode::Start, and the service interfaces of
// its slots. Every slot is used through virtual operations, listed here in the host's order.
#pragma once

#include "platform/Guid.h"
#include "platform/Window.h"
#include "plugin/host/HostGeometry.h"
#include "plugin/host/HostMessage.h"

#include <cstdint>
#include <vector>

namespace KVTessa::APP::System {

// A service of the host that modules only carry (slots 0, 3, 4, 8, 9 and 10).
class IHostService {
public:
    virtual ~IHostService() = default;
    virtual const char* GetServiceName() const = 0;
};

// Slot 1: the scene's coordinate system.
class ICoordinateService {
public:
    virtual ~ICoordinateService() = default;
    // Writes the offset of the scene's local origin (x, y, z).
    virtual void GetOriginOffset(double offset[3]) = 0;
    virtual bool HasLocalOrigin() = 0;
};

struct CameraRecord {
    AcGePoint3d eye = AcGePoint3d::Zero();
    AcGePoint3d target = AcGePoint3d::Zero(); // the point looked at
};

// Slot 2: the scene.
class ISceneService {
public:
    virtual ~ISceneService() = default;
    virtual bool GetCamera(CameraRecord& camera) = 0;
};

// Colour as 0xAABBGGRR bytes (red lowest) and width in pixels.
struct OverlayLineStyle {
    std::uint32_t color = 0xFF0000FF;
    float width = 1.0f;
};

// Slot 5: overlays drawn over the 3D view. Overlays and line styles are named by GUIDs.
class IViewInteractionService {
public:
    virtual ~IViewInteractionService() = default;
    virtual bool DefineLineStyle(const Platform::GUID& styleId, const OverlayLineStyle& style) = 0;
    virtual bool SetCurrentLineStyle(const Platform::GUID& styleId) = 0;
    virtual bool HasOverlay(const Platform::GUID& overlayId) = 0;
    // Shows the overlay (creating it when new) and makes it the current overlay.
    virtual bool ShowOverlay(const Platform::GUID& overlayId) = 0;
    virtual bool RemoveOverlay(const Platform::GUID& overlayId) = 0;
    // Adds one polyline through the vertices, in the current line style, to the current overlay.
    virtual bool AddOverlayLines(const std::vector<AcGePoint3d>& vertices) = 0;
};

// Slot 7: the 3D view's window.
class IViewWindowService {
public:
    virtual ~IViewWindowService() = default;
    // Stores the view's window handle (null when there is no view).
    virtual void GetViewWindow(Platform::HWND* window) = 0;
};

} // namespace KVTessa::APP::System

namespace KVTessa::APP {

// Eleven pointer-sized slots, numbered 0 to 10; a module copies the whole table.
struct HostServiceTable {
    System::IHostService* slot0 = nullptr;
    System::ICoordinateService* coordinates = nullptr; // 1
    System::ISceneService* scene = nullptr;            // 2
    System::IHostService* slot3 = nullptr;
    System::IHostService* slot4 = nullptr;
    System::IViewInteractionService* overlays = nullptr; // 5
    System::IMessage* messages = nullptr;                // 6
    System::IViewWindowService* viewWindow = nullptr;    // 7
    System::IHostService* slot8 = nullptr;
    System::IHostService* slot9 = nullptr;
    System::IHostService* slot10 = nullptr;
};
static_assert(sizeof(HostServiceTable) == 11 * sizeof(void*), "the host passes eleven pointer slots");

} // namespace KVTessa::APP
