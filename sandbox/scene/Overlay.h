// Overlays of the view: line styles and line overlays, both known by GUID, with the current style
// and the current overlay that new lines go to.
#pragma once

#include "sandbox/scene/Revision.h"

#include "platform/Guid.h"

#include <Eigen/Core>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Sandbox {

struct LineStyle {
    std::uint8_t red = 255, green = 255, blue = 0, alpha = 255;
    double width = 1.0;             // pixels
    std::uint16_t pattern = 0xFFFF; // one bit per pixel along the line, repeated; 0xFFFF is solid
};

// One call's vertex list: a polyline through the vertices in order (a closed outline repeats its first
// vertex at the end), drawn in the style that was current when it was added.
struct OverlayLine {
    LineStyle style;
    std::vector<Eigen::Vector3d> vertices;
};

struct Overlay {
    std::uint64_t made = 0; // the order overlays were made in, from 1
    bool shown = false;
    std::vector<OverlayLine> lines;
};

class OverlayStore {
public:
    // Defining a style makes it current. Defining it again replaces it; lines drawn before keep the
    // values they were drawn with.
    void DefineLineStyle(const Platform::GUID& id, const LineStyle& style);
    bool HasLineStyle(const Platform::GUID& id) const;
    // False, and the current style stays, when no style has the id.
    bool SetCurrentLineStyle(const Platform::GUID& id);

    bool HasOverlay(const Platform::GUID& id) const;
    // Creates the overlay when there is none with the id, shows it and makes it the current overlay.
    void ShowOverlay(const Platform::GUID& id);
    bool HideOverlay(const Platform::GUID& id);
    bool RemoveOverlay(const Platform::GUID& id);
    void RemoveAll();

    // Adds a polyline of at least two vertices in the current style to the current overlay. False when
    // there is no current overlay (none shown yet, or it was removed) or a vertex is not finite.
    bool AddOverlayLines(const std::vector<Eigen::Vector3d>& vertices, std::string* error = nullptr);
    // The same for a named overlay, created (hidden) when missing.
    bool AddLinesTo(const Platform::GUID& id, const std::vector<Eigen::Vector3d>& vertices,
                    std::string* error = nullptr);

    bool GetOverlay(const Platform::GUID& id, Overlay& overlay) const;
    // Every overlay, in GUID order.
    std::vector<std::pair<Platform::GUID, Overlay>> List() const;

    // The stamp of the latest change to the styles, the overlays or their lines (see Revision.h).
    std::uint64_t LatestRevision() const { return revision.Get(); }

private:
    mutable std::mutex mutex;
    std::map<Platform::GUID, LineStyle> styles;
    std::map<Platform::GUID, Overlay> overlays;
    LineStyle currentStyle;
    Overlay& OverlayLocked(const Platform::GUID& id);
    std::uint64_t madeCount = 0;
    bool hasCurrentOverlay = false;
    Platform::GUID currentOverlay;
    Revision revision;
};

} // namespace Sandbox
