// The overlay store of the view.
#include "sandbox/scene/Overlay.h"

namespace Sandbox {

// Keeps line styles and overlays in maps behind one mutex, which the public methods defined here
// take once on entry. A new line copies the current style, so redefining a style later leaves
// stored lines as they were. Both ways of adding lines go through ValidLine and then
// OverlayLocked, which makes the overlay if it is missing. A successful change bumps the revision
// while the lock is still held; a failed call leaves it alone.
void OverlayStore::DefineLineStyle(const Platform::GUID& id, const LineStyle& style) {
    std::lock_guard<std::mutex> lock(mutex);
    styles[id] = style;
    // A caller that defines a style draws with it next; leaving the old one current would draw the
    // first lines after a definition in the previous style.
    currentStyle = style;
    revision.Bump();
}

bool OverlayStore::HasLineStyle(const Platform::GUID& id) const {
    std::lock_guard<std::mutex> lock(mutex);
    return styles.count(id) != 0;
}

bool OverlayStore::SetCurrentLineStyle(const Platform::GUID& id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = styles.find(id);
    if (it == styles.end())
        return false;
    // Copies the values instead of remembering the id, so adding a line needs no lookup in styles.
    currentStyle = it->second;
    revision.Bump();
    return true;
}

bool OverlayStore::HasOverlay(const Platform::GUID& id) const {
    std::lock_guard<std::mutex> lock(mutex);
    return overlays.count(id) != 0;
}

void OverlayStore::ShowOverlay(const Platform::GUID& id) {
    std::lock_guard<std::mutex> lock(mutex);
    OverlayLocked(id).shown = true;
    currentOverlay = id;
    hasCurrentOverlay = true;
    revision.Bump();
}

// The caller must already hold the mutex; std::mutex is not recursive, so this must not lock it
// again. The reference points into the map and holds until that overlay is erased, so use it
// before unlocking.
Overlay& OverlayStore::OverlayLocked(const Platform::GUID& id) {
    auto [it, made] = overlays.try_emplace(id);
    // Numbers are not reused, since removal leaves madeCount alone: make A and B (1 and 2), remove
    // A, make it again, and it gets 3.
    if (made)
        it->second.made = ++madeCount;
    return it->second;
}

bool OverlayStore::HideOverlay(const Platform::GUID& id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = overlays.find(id);
    if (it == overlays.end())
        return false;
    // A current overlay stays current when hidden, so AddOverlayLines can go on filling it.
    it->second.shown = false;
    revision.Bump();
    return true;
}

bool OverlayStore::RemoveOverlay(const Platform::GUID& id) {
    std::lock_guard<std::mutex> lock(mutex);
    if (overlays.erase(id) == 0)
        return false;
    // Otherwise the next AddOverlayLines would bring the removed overlay back, hidden, instead of
    // failing.
    if (hasCurrentOverlay && currentOverlay == id)
        hasCurrentOverlay = false;
    revision.Bump();
    return true;
}

void OverlayStore::RemoveAll() {
    std::lock_guard<std::mutex> lock(mutex);
    overlays.clear();
    hasCurrentOverlay = false;
    revision.Bump();
}

namespace {

bool ValidLine(const std::vector<Eigen::Vector3d>& vertices, std::string* error) {
    if (vertices.size() < 2) {
        if (error)
            *error = "a line needs at least two vertices";
        return false;
    }
    for (const Eigen::Vector3d& v : vertices)
        if (!v.allFinite()) {
            if (error)
                *error = "a line vertex is not finite";
            return false;
        }
    return true;
}

} // namespace

bool OverlayStore::AddOverlayLines(const std::vector<Eigen::Vector3d>& vertices, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!hasCurrentOverlay) {
        if (error)
            *error = "no overlay is current";
        return false;
    }
    if (!ValidLine(vertices, error))
        return false;
    OverlayLocked(currentOverlay).lines.push_back({currentStyle, vertices});
    revision.Bump();
    return true;
}

bool OverlayStore::AddLinesTo(const Platform::GUID& id, const std::vector<Eigen::Vector3d>& vertices,
                              std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    // Checked before OverlayLocked, so a rejected line leaves no empty overlay behind.
    if (!ValidLine(vertices, error))
        return false;
    OverlayLocked(id).lines.push_back({currentStyle, vertices});
    revision.Bump();
    return true;
}

bool OverlayStore::GetOverlay(const Platform::GUID& id, Overlay& overlay) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = overlays.find(id);
    if (it == overlays.end())
        return false;
    overlay = it->second;
    return true;
}

std::vector<std::pair<Platform::GUID, Overlay>> OverlayStore::List() const {
    std::lock_guard<std::mutex> lock(mutex);
    return {overlays.begin(), overlays.end()};
}

} // namespace Sandbox
