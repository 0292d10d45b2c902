// Test support: reading pixels of RGBA pictures and comparing their colours.
#pragma once

#include "platform/Image.h"

#include <cstdlib>

namespace TestSupport {

struct Rgb {
    int r = 0, g = 0, b = 0;
    // The sum of the channels' differences: 0 for the same colour, up to 765.
    int Distance(const Rgb& o) const { return std::abs(r - o.r) + std::abs(g - o.g) + std::abs(b - o.b); }
};

inline Rgb At(const Platform::Image& image, int x, int y) {
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2]};
}

} // namespace TestSupport
