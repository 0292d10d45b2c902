// The scene's ground: a flat plane at a height, or a height field read from a file.
//
// Height field file (UTF-8 text; "#" starts a comment that runs to the end of the line):
//
//     heightfield 1            first word and version, required
//     origin 1000 2000         scene x, y of sample (0, 0)                  (default 0 0)
//     spacing 2 2              metres between samples along x and along y  (default 1 1)
//     scale 0.5                height = value x scale + offset             (default 1)
//     offset 10                                                            (default 0)
//     outside 10               height of the flat ground around the grid   (default: offset)
//     size 3 2                 samples along x, along y (2 to 8193 each)
//     heights                  then size-x values per row, size-y rows; the first row lies at y = origin
//     0 1 2
//     0 2 4
//
// Instead of "size" and "heights", "image FILE" takes the values from a picture (PNG, JPEG, BMP, TIFF;
// FILE relative to the height field file): the red channel 0..255 of each pixel is the value, one
// sample per pixel, with the picture's bottom row at y = origin (north up, as a map is drawn).
//
// Between samples the surface is two triangles per cell, split along the diagonal from sample (i, j)
// to (i + 1, j + 1); HeightAt and ray hits use the same triangles, so a vertical ray always lands on
// HeightAt. Outside the grid the ground is flat at the "outside" height, and upright walls join the
// grid's edges to it, so that no ray slips through between the two.
#pragma once

#include "sandbox/scene/Bvh.h"

#include <Eigen/Geometry>

#include <string>
#include <string_view>
#include <vector>

namespace Sandbox {

class Ground {
public:
    constexpr static int kMaxSamplesPerSide = 8193;

    void SetFlat(double height);
    // Replaces the ground only when the whole file is valid.
    bool LoadHeightField(const std::string& path, std::string* error = nullptr);
    // `folder` resolves an "image" line.
    bool ParseHeightField(std::string_view text, const std::string& folder, std::string* error = nullptr);

    bool IsFlat() const { return samplesX == 0; }
    double HeightAt(double x, double y) const;
    // Nearest hit within (ray.tMin, ray.tMax).
    bool Intersect(const Ray& ray, double& t) const;

    // The grid's box (empty for flat ground) and the lowest and highest height anywhere.
    Eigen::AlignedBox3d GridBounds() const;
    double MinHeight() const { return minHeight; }
    double MaxHeight() const { return maxHeight; }

private:
    double Sample(int i, int j) const { return heights[static_cast<std::size_t>(j) * samplesX + i]; }
    bool InsideGrid(double x, double y) const;
    bool IntersectGrid(const Ray& ray, double& t) const;
    bool IntersectWalls(const Ray& ray, double& t) const;

    double flatHeight = 0.0; // the flat ground, or the height around the grid
    Eigen::Vector2d origin{0.0, 0.0};
    Eigen::Vector2d spacing{1.0, 1.0};
    int samplesX = 0, samplesY = 0;
    std::vector<float> heights;
    double minHeight = 0.0, maxHeight = 0.0;
};

} // namespace Sandbox
