// The height field reader on any text: a text it refuses leaves the ground as it was and says why;
// a ground it takes has every height between its lowest and highest, and a vertical ray dropped
// anywhere on a grid of ordinary extent lands on the height HeightAt gives there.
#include "fuzz/FuzzSupport.h"
#include "sandbox/scene/Ground.h"

#include <algorithm>
#include <cmath>

namespace {

// Where the ray property is asked: coordinates and heights that the float samples and the double
// intersection arithmetic carry with room to spare. Past them a hit is still required to be
// finite, not to be exact.
constexpr double kOrdinaryExtent = 1e6;

bool Ordinary(const Eigen::AlignedBox3d& box) {
    return box.min().cwiseAbs().maxCoeff() < kOrdinaryExtent &&
           box.max().cwiseAbs().maxCoeff() < kOrdinaryExtent;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr double kBefore = 7.25;
    Sandbox::Ground ground;
    ground.SetFlat(kBefore);
    std::string error;
    // "image" names are resolved in the fuzzer's own folder, which holds no pictures.
    if (!ground.ParseHeightField(FuzzSupport::Bytes(data, size), FuzzSupport::Folder(), &error)) {
        FuzzSupport::Require(!error.empty(), "a refused height field says why");
        FuzzSupport::Require(ground.IsFlat() && ground.HeightAt(3, -4) == kBefore,
                             "a refused height field leaves the ground as it was");
        return 0;
    }
    FuzzSupport::Require(!ground.IsFlat(), "a height field is a grid");
    const double low = ground.MinHeight(), high = ground.MaxHeight();
    FuzzSupport::Require(std::isfinite(low) && std::isfinite(high) && low <= high, "finite height bounds");
    const Eigen::AlignedBox3d box = ground.GridBounds();
    FuzzSupport::Require(!box.isEmpty(), "a grid has a box");
    const bool ordinary = Ordinary(box);
    const double tolerance = 1e-6 * (1.0 + std::max(std::abs(low), std::abs(high)));

    // Probes across the grid, on its edges and on the flat ground around it.
    const double fractions[] = {-0.5, 0.0, 0.137, 0.5, 0.731, 1.0, 1.5};
    for (double fx : fractions)
        for (double fy : fractions) {
            const double x = box.min().x() + fx * (box.max().x() - box.min().x());
            const double y = box.min().y() + fy * (box.max().y() - box.min().y());
            const double h = ground.HeightAt(x, y);
            FuzzSupport::Require(std::isfinite(h) && h >= low - tolerance && h <= high + tolerance,
                                 "every height lies between the lowest and the highest");
            if (!ordinary)
                continue;
            Sandbox::Ray ray;
            ray.origin = {x, y, high + 10.0};
            ray.direction = {0, 0, -1};
            double t = 0;
            FuzzSupport::Require(ground.Intersect(ray, t), "a ray dropped from above hits the ground");
            FuzzSupport::Require(std::abs(ray.At(t).z() - h) <= tolerance * 10.0 + 1e-6,
                                 "a vertical ray lands on HeightAt");
        }
    return 0;
}
