// Text in pictures: a CJK-capable font found through fontconfig at run time (Debian's
// fonts-wqy-microhei is the one the scripts install), its glyphs rasterised with stb_truetype.
#pragma once

#include "platform/Canvas.h"
#include "platform/Image.h"

#include <string>
#include <string_view>

namespace Sandbox {

class CTextRaster {
public:
    // The process's font, looked up on first use.
    static CTextRaster& Instance();
    // Another library of the process (a window system's) uses fontconfig too: its state must stay
    // after the look-up. Before the first Instance().
    static void ShareFontLibrary();

    // False when no font with Chinese characters is installed; pictures then show text as blocks.
    bool Ready() const { return ready; }
    const std::string& FontFile() const { return fontFile; }
    const std::string& Problem() const { return problem; }

    // One glyph of `pixels` height with its top-left at (x, y), blended in the colour, inside the clip.
    void DrawGlyph(Platform::Image& image, char32_t character, int x, int y, int pixels,
                   const std::uint8_t rgb[3], const Platform::Rect& clip) const;

    // Draws every operation of a window's canvas with its top-left at (left, top) of the picture.
    // Characters keep the cells of the UI model's font metric, so text lies where the window laid it out.
    void DrawCanvas(Platform::Image& image, const Platform::CCanvas& canvas, int left, int top) const;

    ~CTextRaster();
    CTextRaster(const CTextRaster&) = delete;
    CTextRaster& operator=(const CTextRaster&) = delete;

private:
    CTextRaster();
    std::string fontFile;
    std::string problem;
    std::string data;
    bool ready = false;
    struct Font;
    Font* font = nullptr;
};

} // namespace Sandbox
