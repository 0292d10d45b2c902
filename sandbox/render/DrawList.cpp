// The drawer's list of what a scene holds: its grid, the culling against the view's cone and the choice
// of level for each instance seen.
#include "sandbox/render/DrawList.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Sandbox {
namespace {

// Scenes use few distinct models: up to this many, a path is found by comparing it with theirs.
constexpr std::size_t kFewSlots = 8;

// The grid aims at this many instances per cell: few enough that a cell the view barely touches costs
// little, enough that the cells' own tests stay a small part of a frame.
constexpr std::size_t kItemsPerCell = 32;
constexpr long kMaxCellsPerSide = 1024;

InstanceRows Relative(const Eigen::Matrix<double, 3, 4>& matrix, const Eigen::Vector3d& eye) {
    InstanceRows rows;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            rows.row[r][c] = static_cast<float>(matrix(r, c));
        rows.row[r][3] = static_cast<float>(matrix(r, 3) - eye[r]);
    }
    return rows;
}

} // namespace

CDrawView::CDrawView(const Camera& camera, int width, int height, double tolerance)
    : eye(camera.eye), nearClip(camera.nearClip), farClip(camera.farClip), pixelTolerance(tolerance) {
    const ViewFrame frame(camera, width, height);
    forward = frame.Forward();
    const double tanHalfY = std::tan(camera.fovYDegrees * std::numbers::pi / 360.0);
    const double tanHalfX = tanHalfY * width / height;
    pixelsAtUnitDepth = height / (2.0 * tanHalfY);
    sides[0] = (frame.Right() - tanHalfX * forward).normalized();
    sides[1] = (-frame.Right() - tanHalfX * forward).normalized();
    sides[2] = (frame.Up() - tanHalfY * forward).normalized();
    sides[3] = (-frame.Up() - tanHalfY * forward).normalized();
}

void CDrawList::Clear() {
    slots.clear();
    slotIndex.clear();
    items.clear();
    spheres.clear();
    cells.clear();
    empty = 0;
    laid = false;
}

std::uint32_t CDrawList::SlotOf(const std::string& path) {
    if (slots.size() <= kFewSlots) {
        for (std::size_t s = 0; s < slots.size(); ++s)
            if (slots[s].path == path)
                return static_cast<std::uint32_t>(s);
        if (slots.size() == kFewSlots)
            for (std::size_t s = 0; s < slots.size(); ++s)
                slotIndex.emplace(slots[s].path, static_cast<std::uint32_t>(s));
    } else if (const auto it = slotIndex.find(path); it != slotIndex.end()) {
        return it->second;
    }
    const auto slot = static_cast<std::uint32_t>(slots.size());
    slots.push_back(Slot{path, nullptr, 0, nullptr});
    if (slots.size() > kFewSlots)
        slotIndex.emplace(path, slot);
    return slot;
}

void CDrawList::Add(const std::string& path, const Eigen::Matrix4d& matrix, bool tinted) {
    Item item;
    item.matrix = matrix.topRows<3>();
    item.slot = SlotOf(path);
    item.tinted = tinted;
    ++slots[item.slot].items;
    items.push_back(item);
    laid = false;
}

// The items of readable models with bounds go first, sorted by cell (a counting sort); the others follow,
// so that a later Lay finds them again.
void CDrawList::Lay() {
    std::vector<Item> placed, rest;
    placed.reserve(items.size());
    spheres.clear();
    empty = 0;
    for (const Item& item : items) {
        const DrawModel* model = slots[item.slot].model.get();
        if (!model || model->bounds.isEmpty()) {
            empty += model != nullptr;
            rest.push_back(item);
            continue;
        }
        const Eigen::Matrix3d linear = item.matrix.leftCols<3>();
        Sphere sphere;
        sphere.scale = linear.colwise().norm().maxCoeff();
        sphere.centre = linear * model->bounds.center() + item.matrix.col(3);
        sphere.radius = 0.5 * model->bounds.diagonal().norm() * sphere.scale;
        sphere.kind = static_cast<std::uint8_t>((item.tinted ? kTinted : 0) |
                                                (linear.determinant() < 0.0 ? kMirrored : 0));
        placed.push_back(item);
        spheres.push_back(sphere);
    }
    cells.clear();
    laid = true;
    const std::size_t n = placed.size();
    if (n == 0) {
        items = std::move(rest);
        return;
    }
    Eigen::Vector2d low = spheres[0].centre.head<2>(), high = low;
    for (const Sphere& sphere : spheres) {
        low = low.cwiseMin(sphere.centre.head<2>());
        high = high.cwiseMax(sphere.centre.head<2>());
    }
    const Eigen::Vector2d size = high - low;
    const double wanted = std::max<double>(1.0, static_cast<double>(n) / kItemsPerCell);
    const double aspect = (size.x() + 1e-9) / (size.y() + 1e-9);
    const long nx = std::clamp(std::lround(std::sqrt(wanted * aspect)), 1L, kMaxCellsPerSide);
    const long ny = std::clamp(std::lround(wanted / static_cast<double>(nx)), 1L, kMaxCellsPerSide);
    auto axis = [](double value, double from, double width, long count) {
        if (width <= 0.0)
            return 0L;
        return std::clamp(static_cast<long>((value - from) / width * static_cast<double>(count)), 0L,
                          count - 1);
    };
    std::vector<std::uint32_t> cellOf(n), counts(static_cast<std::size_t>(nx * ny) + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector3d& c = spheres[i].centre;
        cellOf[i] = static_cast<std::uint32_t>(axis(c.y(), low.y(), size.y(), ny) * nx +
                                               axis(c.x(), low.x(), size.x(), nx));
        ++counts[cellOf[i] + 1];
    }
    for (std::size_t c = 1; c < counts.size(); ++c)
        counts[c] += counts[c - 1];
    std::vector<Item> sorted(n);
    std::vector<Sphere> sortedSpheres(n);
    std::vector<std::uint32_t> next(counts.begin(), counts.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t at = next[cellOf[i]]++;
        sorted[at] = placed[i];
        sortedSpheres[at] = spheres[i];
    }
    for (std::size_t c = 0; c + 1 < counts.size(); ++c) {
        if (counts[c] == counts[c + 1])
            continue;
        Cell cell;
        cell.first = counts[c];
        cell.count = counts[c + 1] - counts[c];
        Eigen::AlignedBox3d box;
        for (std::uint32_t i = cell.first; i < cell.first + cell.count; ++i) {
            const Sphere& s = sortedSpheres[i];
            box.extend(s.centre - Eigen::Vector3d::Constant(s.radius));
            box.extend(s.centre + Eigen::Vector3d::Constant(s.radius));
            cell.largestRadius = std::max(cell.largestRadius, s.radius);
        }
        cell.centre = box.center();
        cell.half = 0.5 * box.diagonal();
        cells.push_back(cell);
    }
    items = std::move(sorted);
    items.insert(items.end(), rest.begin(), rest.end());
    spheres = std::move(sortedSpheres);
}

// An instance whose bounding sphere lies outside the view or spans less than a pixel is left out; one seen
// small is drawn from the coarsest level whose deviation stays within the tolerance, so the picture looks
// the same and the cost follows the pixels. A cell is left out whole when its box lies outside the cone
// or its largest sphere would span less than a pixel at the cell's nearest depth. The cells in view are
// taken nearest first, so that each batch runs roughly from the front and what lies behind fails the
// depth test before it is shaded.
void CDrawList::Gather(const CDrawView& view, Counts& counts) {
    const Eigen::Vector3d& eye = view.eye;
    const Eigen::Vector3d forwardSize = view.forward.cwiseAbs();
    Eigen::Vector3d sideSizes[4];
    for (int k = 0; k < 4; ++k)
        sideSizes[k] = view.sides[k].cwiseAbs();
    std::size_t placed = 0, drawn = 0;
    seen.clear();
    for (std::uint32_t c = 0; c < cells.size(); ++c) {
        const Cell& cell = cells[c];
        placed += cell.count;
        const Eigen::Vector3d v = cell.centre - eye;
        const double depth = v.dot(view.forward), reach = cell.half.dot(forwardSize);
        if (depth + reach < view.nearClip || depth - reach > view.farClip)
            continue;
        bool outside = false;
        for (int k = 0; k < 4 && !outside; ++k)
            outside = v.dot(view.sides[k]) > cell.half.dot(sideSizes[k]);
        if (outside)
            continue;
        const double nearest = std::max(depth - reach, view.nearClip);
        if (2.0 * cell.largestRadius * view.pixelsAtUnitDepth / nearest < kMinPixels)
            continue;
        seen.emplace_back(nearest, c);
    }
    std::sort(seen.begin(), seen.end());
    for (const auto& [nearest, c] : seen) {
        const Cell& cell = cells[c];
        ++counts.cells;
        counts.visited += cell.count;
        for (std::uint32_t i = cell.first; i < cell.first + cell.count; ++i) {
            const Sphere& sphere = spheres[i];
            const double radius = sphere.radius;
            const Eigen::Vector3d w = sphere.centre - eye;
            const double d = w.dot(view.forward);
            if (d + radius < view.nearClip || d - radius > view.farClip)
                continue;
            if (w.dot(view.sides[0]) > radius || w.dot(view.sides[1]) > radius ||
                w.dot(view.sides[2]) > radius || w.dot(view.sides[3]) > radius)
                continue;
            const double pixelsPerMetre = view.pixelsAtUnitDepth / std::max(d - radius, view.nearClip);
            if (2.0 * radius * pixelsPerMetre < kMinPixels)
                continue;
            const Item& item = items[i];
            const Slot& slot = slots[item.slot];
            const std::vector<DrawLevel>& levels = slot.model->levels;
            // The deviations grow from level to level.
            std::size_t level = 0;
            while (level < levels.size() &&
                   levels[level].error * sphere.scale * pixelsPerMetre <= view.pixelTolerance)
                ++level;
            const std::size_t kind = sphere.kind | (d - radius <= view.nearClip ? kInside : 0);
            (*slot.batches)[level * kBatchKinds + kind].push_back(Relative(item.matrix, eye));
            ++drawn;
        }
    }
    counts.drawn += drawn;
    // Readable models without triangles have nothing to draw: they count as left out, as the unseen do.
    counts.culled += placed + empty - drawn;
}

} // namespace Sandbox
