// Camera validation and the view frame's ray and projection arithmetic.
#include "sandbox/scene/Camera.h"

#include <Eigen/Geometry>

#include <cmath>
#include <numbers>

namespace Sandbox {

// Checks a camera, then turns it into an orthonormal frame that maps both ways between screen and
// scene. The ViewFrame constructor runs no checks of its own, so it relies on a camera that passes
// here and on a positive width and height. RayThrough and Project share its axes and half-angle
// tangents, which makes them inverses of each other.
bool ValidateCamera(const Camera& camera, std::string* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = what;
        return false;
    };
    if (!camera.eye.allFinite() || !camera.target.allFinite())
        return fail("camera position is not finite");
    if ((camera.target - camera.eye).norm() <= 1e-9)
        return fail("camera eye and target coincide");
    if (!(camera.fovYDegrees > 0.0 && camera.fovYDegrees < 180.0))
        return fail("field of view must lie strictly between 0 and 180 degrees");
    if (!(camera.nearClip > 0.0 && camera.farClip > camera.nearClip && std::isfinite(camera.farClip)))
        return fail("clip distances must satisfy 0 < near < far");
    return true;
}

ViewFrame::ViewFrame(const Camera& camera, int width, int height)
    : camera(camera), width(width), height(height) {
    forward = (camera.target - camera.eye).normalized();
    // Screen up follows the scene's z; looking straight down or up, north (+y) is up on the screen.
    Eigen::Vector3d side = forward.cross(Eigen::Vector3d::UnitZ());
    // Straight down, forward is (0, 0, -1) and its cross product with z vanishes; crossing with y
    // instead gives right = +x and up = +y.
    if (side.norm() < 1e-9)
        side = forward.cross(Eigen::Vector3d::UnitY());
    right = side.normalized();
    up = right.cross(forward);
    // Dividing by 360 halves the angle and converts it to radians at once: 90 degrees gives a
    // tangent of 1.
    tanHalfY = std::tan(camera.fovYDegrees * std::numbers::pi / 360.0);
    tanHalfX = tanHalfY * static_cast<double>(width) / static_cast<double>(height);
}

Ray ViewFrame::RayThrough(double fx, double fy) const {
    Ray ray;
    ray.origin = camera.eye;
    ray.direction = forward + right * ((2.0 * fx - 1.0) * tanHalfX) + up * ((1.0 - 2.0 * fy) * tanHalfY);
    ray.tMin = camera.nearClip;
    ray.tMax = camera.farClip;
    return ray;
}

bool ViewFrame::Project(const Eigen::Vector3d& point, Eigen::Vector2d& pixel, double* depth) const {
    const Eigen::Vector3d v = point - camera.eye;
    const double z = v.dot(forward);
    if (!(z > 1e-12))
        return false;
    // Both run from -1 to 1 inside the view. Points beside it or outside the clip range still
    // succeed, with pixels that may lie off the screen.
    const double sx = v.dot(right) / (z * tanHalfX), sy = v.dot(up) / (z * tanHalfY);
    pixel = Eigen::Vector2d((sx + 1.0) * 0.5 * width, (1.0 - sy) * 0.5 * height);
    if (depth)
        *depth = z;
    return true;
}

} // namespace Sandbox
