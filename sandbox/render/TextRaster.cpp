// Fontconfig finds the font; stb_truetype draws its glyphs into the picture with coverage blending.
#include "sandbox/render/TextRaster.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <fontconfig/fontconfig.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Sandbox {

// The stbtt_fontinfo keeps pointers into the bytes given to stbtt_InitFont rather than a copy, so
// `data` must stay loaded and unmoved for as long as glyphs are drawn from it.
struct CTextRaster::Font {
    stbtt_fontinfo info;
};

namespace {

std::vector<char32_t> CodePointsOf(std::string_view utf8) {
    std::string utf16;
    std::vector<char32_t> out;
    // Text that cannot be converted yields no code points, so a text operation then draws its
    // background, if opaque, and no characters.
    if (!Platform::Utf8ToUtf16Le(utf8, utf16))
        return out;
    // Units are read low byte first, two bytes at a time.
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        char32_t unit =
            static_cast<unsigned char>(utf16[i]) | (static_cast<unsigned char>(utf16[i + 1]) << 8);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < utf16.size()) {
            const char32_t low =
                static_cast<unsigned char>(utf16[i + 2]) | (static_cast<unsigned char>(utf16[i + 3]) << 8);
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The extra step of `i` then skips the second unit.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        out.push_back(unit);
    }
    return out;
}

void Blend(Platform::Image& image, int x, int y, const std::uint8_t rgb[3], int coverage) {
    // Zero coverage returns before the alpha write, so pixels a glyph does not touch keep their
    // alpha as well as their colour.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height || coverage <= 0)
        return;
    // Four bytes per pixel, rows packed without padding. The cast comes first so that the product
    // is computed in std::size_t and not in int.
    std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    // Weighted mean in whole numbers: 100 under a colour of 200 at coverage 128 becomes (100 * 127
    // + 200 * 128) / 255 = 150. Coverage 255 gives exactly the new colour.
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>((p[c] * (255 - coverage) + rgb[c] * coverage) / 255);
    p[3] = 255;
}

// The right and bottom edges are exclusive, so an empty rectangle paints nothing.
void Fill(Platform::Image& image, const Platform::Rect& rect, const std::uint8_t rgb[3]) {
    for (int y = std::max(0, rect.top); y < std::min(image.height, rect.bottom); ++y)
        for (int x = std::max(0, rect.left); x < std::min(image.width, rect.right); ++x)
            Blend(image, x, y, rgb, 255);
}

// A COLORREF holds red in its lowest byte: 0x336699 gives red 0x99, green 0x66, blue 0x33.
void Colour(Platform::COLORREF colour, std::uint8_t rgb[3]) {
    rgb[0] = static_cast<std::uint8_t>(colour & 0xFF);
    rgb[1] = static_cast<std::uint8_t>((colour >> 8) & 0xFF);
    rgb[2] = static_cast<std::uint8_t>((colour >> 16) & 0xFF);
}

Platform::Rect Offset(Platform::Rect rect, int dx, int dy) {
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
    return rect;
}

Platform::Rect Intersect(const Platform::Rect& a, const Platform::Rect& b) {
    Platform::Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

} // namespace

namespace {
bool fontLibraryShared = false;
} // namespace

// The constructor reads this flag once, so it has to be set before the first call of Instance().
void CTextRaster::ShareFontLibrary() {
    fontLibraryShared = true;
}

CTextRaster& CTextRaster::Instance() {
    static CTextRaster raster;
    return raster;
}

CTextRaster::CTextRaster() {
    if (!FcInit()) {
        problem = "fontconfig cannot start";
        return;
    }
    // A sans-serif face that covers simplified Chinese; fontconfig falls back to any font when none does,
    // so the match is checked for a Chinese glyph below.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn"));
    // FcFontMatch expects a pattern that has been through both substitutions, the configuration's
    // rules and then the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* file = nullptr;
    int index = 0;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // `file` points into `match`, so the path is copied before the pattern is destroyed.
        fontFile = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
    }
    if (match)
        FcPatternDestroy(match);
    // The font's file is all that is needed; fontconfig's own state goes now rather than at exit,
    // unless others still use it.
    if (!fontLibraryShared)
        FcFini();
    if (fontFile.empty() || !Platform::ReadWholeFile(fontFile, data)) {
        problem = "no font found (install fonts-wqy-microhei)";
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // A collection file holds several faces; the index from fontconfig picks one, and a negative
    // offset means the file has no such face.
    const int offset = stbtt_GetFontOffsetForIndex(bytes, index);
    font = new Font;
    if (offset < 0 || !stbtt_InitFont(&font->info, bytes, offset)) {
        problem = fontFile + " is not a font stb_truetype reads";
        return;
    }
    // Glyph 0 stands for a missing character.
    if (stbtt_FindGlyphIndex(&font->info, 0x4E2D) == 0) {
        problem = fontFile + " has no Chinese characters (install fonts-wqy-microhei)";
        return;
    }
    // Reached only when every check has passed; after any earlier return, DrawCanvas draws blocks
    // in place of glyphs.
    ready = true;
}

CTextRaster::~CTextRaster() {
    delete font;
}

// `y` is the top of the line, not the baseline, and the clip's right and bottom are exclusive.
void CTextRaster::DrawGlyph(Platform::Image& image, char32_t character, int x, int y, int pixels,
                            const std::uint8_t rgb[3], const Platform::Rect& clip) const {
    if (!ready || pixels <= 0)
        return;
    // The scale fits ascent minus descent into `pixels`: with ascent 1600, descent -400 and 20
    // pixels it is 0.01, which puts the baseline 16 pixels below `y`.
    const float scale = stbtt_ScaleForPixelHeight(&font->info, static_cast<float>(pixels));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font->info, &ascent, &descent, &gap);
    int width = 0, height = 0, dx = 0, dy = 0;
    unsigned char* bitmap = stbtt_GetCodepointBitmap(&font->info, scale, scale, static_cast<int>(character),
                                                     &width, &height, &dx, &dy);
    // A character without an outline, such as a space, has no bitmap; the caller still moves on by
    // its width.
    if (!bitmap)
        return;
    const int baseline = y + static_cast<int>(std::lround(ascent * scale));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // `dx` and `dy` lead from the origin on the baseline to the bitmap's top left corner;
            // `dy` is negative for the part that rises above the baseline.
            const int px = x + dx + column, py = baseline + dy + row;
            if (px < clip.left || px >= clip.right || py < clip.top || py >= clip.bottom)
                continue;
            Blend(image, px, py, rgb, bitmap[row * width + column]);
        }
    stbtt_FreeBitmap(bitmap, nullptr);
}

void CTextRaster::DrawCanvas(Platform::Image& image, const Platform::CCanvas& canvas, int left,
                             int top) const {
    const Platform::Rect whole{0, 0, image.width, image.height};
    for (const Platform::CanvasOp& op : canvas.Operations()) {
        // Operations are in canvas coordinates, so clip and rectangle are both shifted to the
        // canvas's place in the picture before being cut to it.
        const Platform::Rect clip = Intersect(Offset(op.clip, left, top), whole);
        const Platform::Rect rect = Intersect(Offset(op.rect, left, top), clip);
        std::uint8_t rgb[3];
        switch (op.kind) {
        case Platform::CanvasOpKind::FillRect:
            Colour(op.color, rgb);
            Fill(image, rect, rgb);
            break;
        case Platform::CanvasOpKind::SunkenEdge: {
            // The edges are measured from the uncut rectangle; taken from `rect`, they would
            // appear along the clip's border where the control is only partly visible.
            const Platform::Rect r = Offset(op.rect, left, top);
            std::uint8_t dark[3], light[3];
            Colour(Platform::kColor3DShadow, dark);
            Colour(Platform::kColor3DHighlight, light);
            Fill(image, Intersect({r.left, r.top, r.right, r.top + 2}, clip), dark);
            Fill(image, Intersect({r.left, r.top, r.left + 2, r.bottom}, clip), dark);
            // The light strips come after the dark ones and so own the bottom left and top right
            // corners.
            Fill(image, Intersect({r.left, r.bottom - 2, r.right, r.bottom}, clip), light);
            Fill(image, Intersect({r.right - 2, r.top, r.right, r.bottom}, clip), light);
            break;
        }
        case Platform::CanvasOpKind::Text: {
            // The background goes first, or it would cover the characters.
            if (op.opaque) {
                Colour(op.background, rgb);
                Fill(image, rect, rgb);
            }
            Colour(op.color, rgb);
            const int cell = Platform::FontMetric::LineHeight(op.font);
            // The pen starts from the uncut rectangle, so clipping hides part of the text without
            // shifting it. Lines break only at newlines, and characters are cut by the clip, not
            // by the operation's rectangle.
            int x = op.rect.left + left, y = op.rect.top + top;
            for (char32_t c : CodePointsOf(op.text)) {
                if (c == U'\n') {
                    x = op.rect.left + left;
                    y += cell;
                    continue;
                }
                // A block leaves a margin inside its cell: width 8 and height 16 at the origin
                // fill 1..7 by 2..14.
                if (ready)
                    DrawGlyph(image, c, x, y, cell, rgb, clip);
                else if (c != U' ') // the UI model's own blocks, where no font is installed
                    Fill(image,
                         Intersect({x + 1, y + 2, x + Platform::FontMetric::CharacterWidth(c, op.font) - 1,
                                    y + cell - 2},
                                   clip),
                         rgb);
                // The step comes from FontMetric, not from the font's own advance, so characters
                // stand in the same places whether glyphs or blocks are drawn.
                x += Platform::FontMetric::CharacterWidth(c, op.font);
            }
            break;
        }
        }
    }
}

} // namespace Sandbox
