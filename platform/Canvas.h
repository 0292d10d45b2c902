// The drawing canvas of the UI model: fills, edges and text with colour and clip, recorded as
// operations and rasterised to RGBA on request. Text is measured with one fixed font metric.
#pragma once

#include "platform/UiTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// System colours the UI model uses.
inline constexpr COLORREF kColor3DFace = RGB(240, 240, 240);
inline constexpr COLORREF kColor3DShadow = RGB(160, 160, 160);
inline constexpr COLORREF kColor3DDarkShadow = RGB(105, 105, 105);
inline constexpr COLORREF kColor3DLight = RGB(227, 227, 227);
inline constexpr COLORREF kColor3DHighlight = RGB(255, 255, 255);

struct FontSpec {
    std::string face = "宋体";
    int height = -12; // negative: character height in pixels, as the platform's font records
    int weight = 400;
    int charset = 134;
    int escapement = 0; // tenths of a degree; 900 runs the text upwards
};

// The one font metric of the UI model, whatever the face: a character cell is |height| pixels high;
// characters below U+0080 are |height| / 2 pixels wide, all others |height| (the double-width
// characters of a Chinese font). Lines are one cell high.
struct FontMetric {
    static int LineHeight(const FontSpec& font);
    static int CharacterWidth(char32_t character, const FontSpec& font);
    // Width and height of the text as one line (line feeds count as characters of no width).
    static Size SingleLineExtent(std::string_view utf8, const FontSpec& font);
};

// DrawText formats.
enum DrawTextFormat : unsigned {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
};

enum BackgroundMode : int { TRANSPARENT = 1, OPAQUE = 2 };

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4 bytes, rows top to bottom

    COLORREF PixelAt(int x, int y) const;
    std::uint8_t AlphaAt(int x, int y) const;
};

enum class CanvasOpKind { FillRect, SunkenEdge, Text };

struct CanvasOp {
    CanvasOpKind kind = CanvasOpKind::FillRect;
    Rect rect;          // the filled or edged rectangle; for text the laid-out text box
    COLORREF color = 0; // fill or text colour
    std::string text;
    FontSpec font;
    bool opaque = false;     // text drawn on its background colour
    COLORREF background = 0; // used when opaque
    Rect clip;               // the clip in force (the whole canvas when none was set)
};

class CCanvas {
public:
    CCanvas(int width, int height);

    int Width() const { return width; }
    int Height() const { return height; }

    void FillRect(const Rect& rect, COLORREF color);
    // The platform's sunken edge (two pixels each side) along the rectangle's border.
    void DrawSunkenEdge(const Rect& rect);

    void SelectFont(const FontSpec& font) { currentFont = font; }
    const FontSpec& CurrentFont() const { return currentFont; }
    COLORREF SetTextColor(COLORREF color);
    COLORREF SetBkColor(COLORREF color);
    int SetBkMode(int mode);

    // Clip to the intersection of the canvas and `rect`; ClearClip restores the whole canvas.
    void SetClip(const Rect& rect);
    void ClearClip();
    const Rect& Clip() const { return clip; }

    Size GetTextExtent(std::string_view text) const {
        return FontMetric::SingleLineExtent(text, currentFont);
    }
    // Lays out the text in `rect` by `format` and draws it; with DT_CALCRECT only measures it into
    // `rect`. Returns the text height. Without DT_SINGLELINE line feeds start new lines.
    int DrawText(std::string_view text, Rect& rect, unsigned format);
    // Text at a point: its top-left corner, or for a font with escapement 900 its bottom-left.
    void TextOut(int x, int y, std::string_view text);

    // Copies every operation of `source` (an off-screen canvas) offset by (x, y), clipped to this
    // canvas's current clip.
    void Draw(const CCanvas& source, int x, int y);

    const std::vector<CanvasOp>& Operations() const { return operations; }
    // Pixels of the recorded operations over a transparent background. Text characters are drawn
    // as solid blocks inside their cells (one pixel margin left and right, two at the top and
    // bottom), blank characters as nothing.
    RgbaImage Rasterise() const;

private:
    void AddText(const Rect& box, std::string_view text);

    int width;
    int height;
    Rect clip;
    FontSpec currentFont;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF backgroundColor = RGB(255, 255, 255);
    int backgroundMode = OPAQUE;
    std::vector<CanvasOp> operations;
};

} // namespace Platform
