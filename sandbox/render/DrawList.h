// What the drawer keeps of a scene's instances or committed objects from frame to frame: each one's
// model, matrix and tint, grouped by model and laid out in a grid over the ground, and for each frame
// the ones in view, at the level of detail each is seen at, in one batch per model, level and kind.
#pragma once

#include "sandbox/render/DrawModel.h"
#include "sandbox/scene/Camera.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Sandbox {

// The rows a shader instance reads: the top of an affine matrix, relative to the eye.
struct InstanceRows {
    float row[3][4];
};

// One frame's view: its cone, the eye, and how finely things must be drawn. An instance is drawn from the
// coarsest level whose deviation from the model stays within `pixelTolerance` pixels.
class CDrawView {
public:
    CDrawView(const Camera& camera, int width, int height, double pixelTolerance);

    Eigen::Vector3d eye, forward;
    Eigen::Vector3d sides[4]; // outward normals of the cone's four sides
    double nearClip, farClip;
    double pixelsAtUnitDepth;
    double pixelTolerance;
};

class CDrawList {
public:
    // What sets a model's instances of one level apart in drawing, one bit each: a batch's index is
    // level * kBatchKinds + its bits.
    static constexpr std::size_t kTinted = 1, kMirrored = 2, kInside = 4, kBatchKinds = 8;

    // A frame's instances of one model, by batch index. Both lists of a frame fill the same batches of a
    // model, so that each batch is one draw.
    using Batches = std::vector<std::vector<InstanceRows>>;

    // One model file and what the list holds of it.
    struct Slot {
        std::string path;
        std::shared_ptr<const DrawModel> model; // the one the layout used; null while unreadable
        std::size_t items = 0;                  // instances of this file in the list
        Batches* batches = nullptr;             // where Gather puts them: (levels + 1) * kBatchKinds of them
    };

    // Filling, from a walk of the scene: Clear, then Add every instance; then give each slot its model
    // and Lay the list out.
    void Clear();
    void Add(const std::string& path, const Eigen::Matrix4d& matrix, bool tinted);
    std::vector<Slot>& Slots() { return slots; }
    const std::vector<Slot>& Slots() const { return slots; }
    // Places the instances of the slots' models in the grid (those of unreadable files are left out).
    // Cost: O(instances). Call again whenever a slot's model changed.
    void Lay();
    bool Laid() const { return laid; }
    std::size_t Size() const { return items.size(); }

    struct Counts {
        std::size_t drawn = 0;
        std::size_t culled = 0;  // laid out but outside the view, or under a pixel
        std::size_t visited = 0; // looked at one by one: those in cells the view may see
        std::size_t cells = 0;   // cells looked into
    };
    // Adds to the slots' batches what the view sees, nearer cells first, and to the counts. Cost: a test
    // per cell, a sort of the cells the view meets, and per instance in them a test and, when drawn, its
    // rows.
    void Gather(const CDrawView& view, Counts& counts);

    // Instances whose bounding sphere spans less than this many pixels are left out.
    static constexpr double kMinPixels = 1.0;

private:
    struct Item {
        Eigen::Matrix<double, 3, 4> matrix; // the affine matrix's top rows
        std::uint32_t slot = 0;
        bool tinted = false;
    };
    // An item's bounding sphere and what its level depends on; parallel to the laid-out items.
    struct Sphere {
        Eigen::Vector3d centre;
        double radius = 0.0;
        double scale = 0.0;    // the matrix's largest stretch: model-space deviations times this are metres
        std::uint8_t kind = 0; // kTinted and kMirrored
    };
    struct Cell {
        Eigen::Vector3d centre, half; // the box of its items' spheres
        double largestRadius = 0.0;
        std::uint32_t first = 0, count = 0;
    };

    std::uint32_t SlotOf(const std::string& path);

    std::vector<Slot> slots;
    std::unordered_map<std::string, std::uint32_t> slotIndex; // used past kFewSlots
    std::vector<Item> items;                                  // after Lay: those laid out first, by cell
    std::vector<Sphere> spheres;                              // one per laid-out item
    std::vector<Cell> cells;
    std::vector<std::pair<double, std::uint32_t>> seen; // the frame's cells in view by nearest depth
    std::size_t empty = 0; // instances of readable models without triangles: never drawn
    bool laid = false;
};

} // namespace Sandbox
