// Canvas operations, the fixed font metric and rasterisation.
#include "platform/Canvas.h"

#include <cstdlib>
#include <utility>

namespace Platform {
namespace {

// Decodes the next code point; an invalid byte stands for one character U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    // Plain char may be signed, which would make a byte such as 0xE5 negative and pass the test
    // for ASCII below.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // Number of continuation bytes announced by the lead byte: 0xE5 starts with the bits 1110, so
    // two follow. A stray continuation byte or a lead from 0xF8 up gives -1.
    int extra = lead < 0x80             ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
    if (extra == 0) {
        ++i;
        return lead;
    }
    // Also catches a sequence cut off by the end of the text. Only one byte is consumed, so a lone
    // 0xE5 0xAE at the end yields two U+FFFD.
    if (extra < 0 || i + extra >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead: five, four or three for one, two or three continuation
    // bytes.
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        // Skips the lead alone, so a valid character right after a broken sequence is still
        // decoded.
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each byte adds six bits: E5 AE 8B goes from 0x5 to 0x16E to 0x5B8B, the character 宋.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// The loop ends because NextCodePoint advances by at least one byte on each path.
std::vector<char32_t> CodePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();)
        out.push_back(NextCodePoint(text, i));
    return out;
}

// 0x3000 is the full-width space. Blanks other than line breaks still take up width; they just
// paint nothing.
bool IsBlank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == 0x3000;
}

// The sign of the height is ignored, and 0 means 12, the size of the default font.
int CellOf(const FontSpec& font) {
    return font.height == 0 ? 12 : std::abs(font.height);
}

// Only exactly 900 counts as rotated; text with any other escapement is laid out horizontally.
bool IsUpright(const FontSpec& font) {
    return font.escapement != 900;
}

// Returns at least one line: an empty text gives one empty line, and "a\n" gives "a" and an empty
// one. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Pixels start as all zeros, hence transparent. A fill overwrites them with full alpha and never
// blends.
class Raster {
public:
    Raster(int width, int height) {
        image.width = width;
        image.height = height;
        image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    }
    void Fill(const Rect& r, COLORREF color, const Rect& clip) {
        // Intersecting with the image keeps the index below in range, whatever rectangle was
        // recorded. Right and bottom edges are exclusive.
        Rect area = r.Intersect(clip).Intersect(Rect{0, 0, image.width, image.height});
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
                p[0] = static_cast<std::uint8_t>(GetRValue(color));
                p[1] = static_cast<std::uint8_t>(GetGValue(color));
                p[2] = static_cast<std::uint8_t>(GetBValue(color));
                p[3] = 255;
            }
    }
    RgbaImage image;
};

} // namespace

int FontMetric::LineHeight(const FontSpec& font) {
    return CellOf(font);
}

int FontMetric::CharacterWidth(char32_t c, const FontSpec& font) {
    if (c == U'\n' || c == U'\r')
        return 0;
    int cell = CellOf(font);
    // The half width rounds down: a cell of 13 gives 6. U+FFFD counts as a wide character.
    return c < 0x80 ? cell / 2 : cell;
}

// At the default size "a宋" measures 6 + 12 = 18 by 12. Empty text has no width but keeps the line
// height.
Size FontMetric::SingleLineExtent(std::string_view utf8, const FontSpec& font) {
    int width = 0;
    for (char32_t c : CodePoints(utf8))
        width += CharacterWidth(c, font);
    return Size{width, LineHeight(font)};
}

// The point must lie inside the image; the index isn't checked.
COLORREF RgbaImage::PixelAt(int x, int y) const {
    const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    return RGB(p[0], p[1], p[2]);
}

std::uint8_t RgbaImage::AlphaAt(int x, int y) const {
    return pixels[(static_cast<std::size_t>(y) * width + x) * 4 + 3];
}

// Negative sizes become 0. The clip is set last because it is derived from both members.
CCanvas::CCanvas(int width, int height) : width(std::max(width, 0)), height(std::max(height, 0)) {
    ClearClip();
}

// Nothing is painted yet. The operation stores the clip in force now, so later clip changes don't
// affect it.
void CCanvas::FillRect(const Rect& rect, COLORREF color) {
    CanvasOp op;
    op.kind = CanvasOpKind::FillRect;
    op.rect = rect;
    op.color = color;
    op.clip = clip;
    operations.push_back(std::move(op));
}

void CCanvas::DrawSunkenEdge(const Rect& rect) {
    CanvasOp op;
    op.kind = CanvasOpKind::SunkenEdge;
    op.rect = rect;
    op.clip = clip;
    operations.push_back(std::move(op));
}

// Like the two setters below, returns the former value so that the caller can restore it.
COLORREF CCanvas::SetTextColor(COLORREF color) {
    return std::exchange(textColor, color);
}
COLORREF CCanvas::SetBkColor(COLORREF color) {
    return std::exchange(backgroundColor, color);
}
int CCanvas::SetBkMode(int mode) {
    return std::exchange(backgroundMode, mode);
}

void CCanvas::SetClip(const Rect& rect) {
    // Replaces the previous clip instead of narrowing it.
    clip = rect.Intersect(Rect{0, 0, width, height});
}
void CCanvas::ClearClip() {
    clip = Rect{0, 0, width, height};
}

// Copies text, font, colours and background mode into the operation, so the canvas state may
// change freely afterwards.
void CCanvas::AddText(const Rect& box, std::string_view text) {
    CanvasOp op;
    op.kind = CanvasOpKind::Text;
    op.rect = box;
    op.color = textColor;
    op.text = std::string(text);
    op.font = currentFont;
    op.opaque = backgroundMode == OPAQUE;
    op.background = backgroundColor;
    op.clip = clip;
    operations.push_back(std::move(op));
}

int CCanvas::DrawText(std::string_view text, Rect& rect, unsigned format) {
    std::vector<std::string_view> lines;
    if (format & DT_SINGLELINE)
        lines.push_back(text);
    else
        lines = SplitLines(text);
    const int lineHeight = FontMetric::LineHeight(currentFont);
    int widest = 0;
    for (std::string_view line : lines)
        widest = std::max(widest, FontMetric::SingleLineExtent(line, currentFont).cx);
    const int totalHeight = lineHeight * static_cast<int>(lines.size());
    // Measuring ends here: the left and top edges stay, and no operation is recorded.
    if (format & DT_CALCRECT) {
        rect.right = rect.left + widest;
        rect.bottom = rect.top + totalHeight;
        return totalHeight;
    }
    // The clip is narrowed only for the lines of this call and put back at the end.
    Rect saved = clip;
    if (!(format & DT_NOCLIP))
        clip = clip.Intersect(rect);
    const bool upright = IsUpright(currentFont);
    // Along the text runs the rectangle's width (upright) or its height from the bottom (rotated).
    const int along = upright ? rect.Width() : rect.Height();
    const int across = upright ? rect.Height() : rect.Width();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int length = FontMetric::SingleLineExtent(lines[i], currentFont).cx;
        // A text 18 wide centred in 100 starts at 41. If the text is longer than the space,
        // centring and right alignment give a negative start, and the clip cuts the overhang.
        int start = (format & DT_CENTER) ? (along - length) / 2 : (format & DT_RIGHT) ? along - length : 0;
        int offset = static_cast<int>(i) * lineHeight;
        // Vertical alignment applies only to single-line text; otherwise the lines stack from the
        // first edge.
        if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
            offset = (across - lineHeight) / 2;
        else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
            offset = across - lineHeight;
        // Rotated text starts at the bottom and runs up, with further lines to the right. In a
        // rectangle 20 wide and 100 high, a left-aligned text of length 18 gets the box from y =
        // 82 to 100 and x = 0 to 12.
        Rect box = upright ? Rect{rect.left + start, rect.top + offset, rect.left + start + length,
                                  rect.top + offset + lineHeight}
                           : Rect{rect.left + offset, rect.bottom - start - length,
                                  rect.left + offset + lineHeight, rect.bottom - start};
        AddText(box, lines[i]);
    }
    clip = saved;
    return totalHeight;
}

// Line feeds don't start a new line here. For rotated text the measured width becomes the height
// of the box above y.
void CCanvas::TextOut(int x, int y, std::string_view text) {
    Size extent = FontMetric::SingleLineExtent(text, currentFont);
    if (IsUpright(currentFont))
        AddText(Rect{x, y, x + extent.cx, y + extent.cy}, text);
    else
        AddText(Rect{x, y - extent.cx, x + extent.cy, y}, text);
}

// The source must be a different canvas, since appending to the list being walked would invalidate
// the loop.
void CCanvas::Draw(const CCanvas& source, int x, int y) {
    for (CanvasOp op : source.operations) {
        op.rect = op.rect.Offset(x, y);
        // The clip is shifted into this canvas's coordinates first; only then can it be
        // intersected with the clip here.
        op.clip = op.clip.Offset(x, y).Intersect(clip);
        operations.push_back(std::move(op));
    }
}

// Replays the operations in recorded order, so later ones cover earlier ones.
RgbaImage CCanvas::Rasterise() const {
    Raster raster(width, height);
    for (const CanvasOp& op : operations) {
        const Rect& r = op.rect;
        switch (op.kind) {
        case CanvasOpKind::FillRect:
            raster.Fill(r, op.color, op.clip);
            break;
        case CanvasOpKind::SunkenEdge:
            // An outer ring, then an inner one inset by a pixel. Within each ring the light sides
            // come last and so own the two corners shared with the dark sides.
            raster.Fill(Rect{r.left, r.top, r.right, r.top + 1}, kColor3DShadow, op.clip);
            raster.Fill(Rect{r.left, r.top, r.left + 1, r.bottom}, kColor3DShadow, op.clip);
            raster.Fill(Rect{r.left, r.bottom - 1, r.right, r.bottom}, kColor3DHighlight, op.clip);
            raster.Fill(Rect{r.right - 1, r.top, r.right, r.bottom}, kColor3DHighlight, op.clip);
            raster.Fill(Rect{r.left + 1, r.top + 1, r.right - 1, r.top + 2}, kColor3DDarkShadow, op.clip);
            raster.Fill(Rect{r.left + 1, r.top + 1, r.left + 2, r.bottom - 1}, kColor3DDarkShadow, op.clip);
            raster.Fill(Rect{r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1}, kColor3DLight, op.clip);
            raster.Fill(Rect{r.right - 2, r.top + 1, r.right - 1, r.bottom - 1}, kColor3DLight, op.clip);
            break;
        case CanvasOpKind::Text: {
            if (op.opaque)
                raster.Fill(r, op.background, op.clip);
            const int cell = FontMetric::LineHeight(op.font);
            int offset = 0;
            for (char32_t c : CodePoints(op.text)) {
                int w = FontMetric::CharacterWidth(c, op.font);
                if (!IsBlank(c) && w > 0) {
                    // With a cell of 12, a narrow character becomes a block 4 wide and 8 high, a
                    // wide one 10 by 8. Rotated text swaps the axes and counts the offset up from
                    // the bottom.
                    Rect block = IsUpright(op.font) ? Rect{r.left + offset + 1, r.top + 2,
                                                           r.left + offset + w - 1, r.top + cell - 2}
                                                    : Rect{r.left + 2, r.bottom - offset - w + 1,
                                                           r.left + cell - 2, r.bottom - offset - 1};
                    raster.Fill(block, op.color, op.clip);
                }
                // Advances for blanks as well, so the characters after them keep their measured
                // places.
                offset += w;
            }
            break;
        }
        }
    }
    // A member of a local object isn't moved on return by itself; without the explicit move the
    // pixels would be copied.
    return std::move(raster.image);
}

} // namespace Platform
