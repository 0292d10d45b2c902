// The ray caster's pictures of the view: every pixel is a pick through the camera, shaded from the
// surface's slope, with the shown overlays drawn on top. One pick per pixel; the pictures of scenarios
// and the demo are drawn by sandbox/render, this stays as the reference the render benchmark beats.
#pragma once

#include "sandbox/scene/Scene.h"

#include "platform/Image.h"

#include <string>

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

// The shown overlays' lines over a picture of the view, clipped to the near plane and the picture.
void DrawOverlayLines(const Scene& scene, const Camera& camera, const ViewFrame& frame,
                      Platform::Image& image);

bool RenderView(const Scene& scene, Platform::Image& image, const RenderOptions& options = {},
                std::string* error = nullptr);
// Renders, then writes a PNG (or the format the extension names) atomically.
bool RenderViewToFile(const Scene& scene, const std::string& path, const RenderOptions& options = {},
                      std::string* error = nullptr);

} // namespace Sandbox
