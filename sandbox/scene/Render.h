// The ray caster's pictures of the view: every pixel is a pick through the camera, shaded from the
// surface's slope, with the shown overlays drawn on top. One pick per pixel; the pictures of scenarios
// and the demo are drawn by sandbox/render, this stays as the reference the render benchmark beats.
#pragma once

#include "sandbox/scene/Scene.h"

#include "platform/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Sandbox {

struct RenderColours {
    std::uint8_t sky[3] = {178, 206, 232};
    std::uint8_t ground[3] = {148, 164, 120};
    std::uint8_t groundLine[3] = {128, 142, 104}; // every kGroundLineSpacing metres
    std::uint8_t instance[3] = {196, 200, 214};
    std::uint8_t committed[3] = {214, 190, 150};
    std::uint8_t highlighted[3] = {255, 120, 40};
};

struct RenderOptions {
    int width = 0; // 0: the view's size
    int height = 0;
    bool overlays = true;
    RenderColours colours;
};

constexpr double kGroundLineSpacing = 10.0;

// One straight piece of a shown overlay's line in view pixels (x to the right, y downwards), cut where
// the line passes behind the near plane; not cut to the view, which a painter does. The pattern runs
// on from piece to piece along a line and starts again where `startsLine` is set.
struct OverlaySegment {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint8_t rgb[3] = {0, 0, 0};
    std::uint8_t alpha = 255;
    int width = 1;                  // pixels, at least 1
    std::uint16_t pattern = 0xFFFF; // one bit per pixel along the line, as LineStyle has it
    bool startsLine = false;
};

// The shown overlays' lines, overlay by overlay in GUID order and line by line as they were added,
// leaving out the pieces that lie wholly nearer than the near plane.
std::vector<OverlaySegment> OverlaySegments(const Scene& scene, const Camera& camera, const ViewFrame& frame);

// The shown overlays' lines over a picture of the view, clipped to the near plane and the picture.
void DrawOverlayLines(const Scene& scene, const Camera& camera, const ViewFrame& frame,
                      Platform::Image& image);

bool RenderView(const Scene& scene, Platform::Image& image, const RenderOptions& options = {},
                std::string* error = nullptr);
// Renders, then writes a PNG (or the format the extension names) atomically.
bool RenderViewToFile(const Scene& scene, const std::string& path, const RenderOptions& options = {},
                      std::string* error = nullptr);

} // namespace Sandbox
