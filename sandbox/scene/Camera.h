// The view's camera and its mapping between screen positions and the z-up scene: rays through screen
// fractions and projection of scene points to pixels.
#pragma once

#include "sandbox/scene/Bvh.h"

#include <Eigen/Core>

#include <string>

namespace Sandbox {

struct Camera {
    Eigen::Vector3d eye{0.0, -60.0, 40.0};
    Eigen::Vector3d target{0.0, 0.0, 0.0};
    double fovYDegrees = 45.0; // vertical field of view
    double nearClip = 0.1;     // metres along the view direction
    double farClip = 20000.0;
};

// Eye and target apart, a field of view strictly between 0 and 180 degrees, 0 < near < far, all finite.
bool ValidateCamera(const Camera& camera, std::string* error = nullptr);

constexpr int kDefaultViewWidth = 1280;
constexpr int kDefaultViewHeight = 720;
constexpr int kMaxViewSide = 16384;

// The camera's frame for one view size. Screen fractions run from 0 to 1 across the view, x to the
// right and y downwards; pixel (px, py) is the fraction (px / width, py / height).
class ViewFrame {
public:
    ViewFrame(const Camera& camera, int width, int height);

    // The ray from the eye through the screen position, limited to the clip range: its direction is
    // scaled so that t is the depth along the view direction, so tMin = near and tMax = far.
    Ray RayThrough(double fx, double fy) const;

    // The pixel position of a scene point and its depth along the view direction. False for a point
    // on or behind the eye's plane, which has no position on the screen.
    bool Project(const Eigen::Vector3d& point, Eigen::Vector2d& pixel, double* depth = nullptr) const;

    const Eigen::Vector3d& Forward() const { return forward; }
    const Eigen::Vector3d& Right() const { return right; }
    const Eigen::Vector3d& Up() const { return up; }

private:
    Camera camera;
    int width, height;
    Eigen::Vector3d forward, right, up;
    double tanHalfY, tanHalfX;
};

} // namespace Sandbox
