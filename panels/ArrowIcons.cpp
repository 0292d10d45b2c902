// The pictures of the arrow icons: a shaft with a triangular head, black on transparent.
#include "panels/PanelTemplates.h"

namespace {

// A picture of `size` x `size` pixels of the upward arrow; `down` mirrors it top to bottom.
Platform::RgbaImage ArrowPicture(int size, bool down) {
    Platform::RgbaImage image;
    image.width = image.height = size;
    image.pixels.assign(static_cast<std::size_t>(size) * size * 4, 0);
    const int headTop = size / 8;
    const int headBottom = size / 2;
    const int shaftBottom = size - size / 8;
    const int shaftHalf = size / 8;
    const double centre = (size - 1) / 2.0;
    for (int y = headTop; y < shaftBottom; ++y) {
        // The head widens by one pixel each side per row, up to the full width less a margin.
        const double half = y < headBottom ? std::min<double>(y - headTop + 0.5, size / 2.0 - 1) : shaftHalf;
        const int row = down ? size - 1 - y : y;
        for (int x = 0; x < size; ++x) {
            if (std::abs(x - centre) > half)
                continue;
            std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(row) * size + x) * 4];
            pixel[0] = pixel[1] = pixel[2] = 0; // black, the palette's first colour
            pixel[3] = 255;
        }
    }
    return image;
}

} // namespace

Platform::IconResource MakeArrowIcon(int id) {
    const bool down = id == kDownArrowIcon;
    return Platform::IconResource{id, {ArrowPicture(16, down), ArrowPicture(32, down)}};
}
