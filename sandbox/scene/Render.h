// Pictures of the view: every pixel is a pick through the camera, shaded from the surface's slope, with
// the shown overlays drawn on top. Slow enough for pictures of scenarios, not for frames: one pick per
// pixel (about a second for 1280 x 720 in a scene of thousands of instances).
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

bool RenderView(const Scene& scene, Platform::Image& image, const RenderOptions& options = {},
                std::string* error = nullptr);
// Renders, then writes a PNG (or the format the extension names) atomically.
bool RenderViewToFile(const Scene& scene, const std::string& path, const RenderOptions& options = {},
                      std::string* error = nullptr);

} // namespace Sandbox
