// The drawing canvas: the fixed font metric, text layout, clipping and rasterisation.
#include "platform/Canvas.h"

#include <gtest/gtest.h>

namespace {

using namespace Platform;

// A narrow character is half the font height wide and a wide one the full height, so at height 12
// "Enter" gives 5 * 6 = 30. The last text has 12 wide and 2 narrow characters, 144 + 12 = 156. An
// empty text has no width but keeps the line's height.
TEST(Canvas, FontMetricCountsNarrowAndWideCharacters) {
    FontSpec song; // "宋体", height -12
    struct Case {
        const char* text;
        Size extent;
    } cases[] = {
        {"", {0, 12}},
        {"Enter", {30, 12}},
        {"回车结束", {48, 12}},
        {"依次点击插入位置, 回车结束", {12 * 12 + 6 * 2, 12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FontMetric::SingleLineExtent(c.text, song), c.extent) << c.text;
    FontSpec large;
    large.height = -20;
    EXPECT_EQ(FontMetric::SingleLineExtent("a中", large), (Size{30, 20}));
}

TEST(Canvas, DrawTextAlignsInItsRectangle) {
    CCanvas canvas(200, 40);
    struct Case {
        unsigned format;
        Rect box;
    } cases[] = {
        {DT_SINGLELINE | DT_LEFT | DT_VCENTER, {0, 14, 24, 26}},
        {DT_SINGLELINE | DT_CENTER | DT_VCENTER, {88, 14, 112, 26}},
        {DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, {176, 28, 200, 40}},
    };
    // The text measures 24 by 12, its trailing blank included. Centred in 200 by 40 it starts at
    // (200 - 24) / 2 = 88 and (40 - 12) / 2 = 14; aligned right and bottom it starts at 176 and
    // 28.
    for (const Case& c : cases) {
        Rect rect{0, 0, 200, 40};
        canvas.DrawText("46% ", rect, c.format);
        EXPECT_EQ(canvas.Operations().back().rect, c.box) << c.format;
    }
    // The rectangle gives only the corner to measure from, and its lack of size does not limit the
    // text. Both lines are 36 wide (3 * 12 and 6 * 6) and together 24 high, so it grows to 41 and
    // 29.
    Rect measure{5, 5, 5, 5};
    EXPECT_EQ(canvas.DrawText("第一行\nsecond", measure, DT_CALCRECT), 24);
    EXPECT_EQ(measure, (Rect{5, 5, 41, 29}));
    EXPECT_EQ(canvas.Operations().size(), 3u) << "measuring draws nothing";
}

TEST(Canvas, TextDrawnTwiceWithAClipChangesColourWhereTheBarEnds) {
    // The progress bar's way: the whole text in one colour, then again clipped to the filled part.
    CCanvas canvas(60, 12);
    // In the opaque mode each pass of text would paint its own background over the fills, and the
    // bar would not show between the glyphs.
    canvas.SetBkMode(TRANSPARENT);
    canvas.FillRect(Rect{0, 0, 60, 12}, RGB(235, 235, 235));
    canvas.FillRect(Rect{0, 0, 30, 12}, RGB(128, 128, 255));
    // Ten characters of 6 pixels fill the 60 exactly, and the bar's end at 30 falls between the
    // fifth and the sixth. The sixth cell starts at x 36, where its empty left column shows the
    // background, while x 38 hits the glyph.
    Rect all{0, 0, 60, 12};
    canvas.SetTextColor(RGB(0, 0, 0));
    canvas.DrawText("MMMMMMMMMM", all, DT_SINGLELINE | DT_LEFT);
    canvas.SetClip(Rect{0, 0, 30, 12});
    canvas.SetTextColor(RGB(255, 255, 255));
    canvas.DrawText("MMMMMMMMMM", all, DT_SINGLELINE | DT_LEFT);
    canvas.ClearClip();
    RgbaImage image = canvas.Rasterise();
    EXPECT_EQ(image.PixelAt(2, 6), RGB(255, 255, 255)) << "text over the bar";
    EXPECT_EQ(image.PixelAt(38, 6), RGB(0, 0, 0)) << "text past the bar";
    EXPECT_EQ(image.PixelAt(36, 6), RGB(235, 235, 235)) << "between two characters";
    EXPECT_EQ(image.PixelAt(2, 0), RGB(128, 128, 255)) << "above the glyphs";
}

TEST(Canvas, RasterHasEdgesFillsAndOpaqueTextBackgrounds) {
    CCanvas canvas(20, 20);
    canvas.DrawSunkenEdge(Rect{0, 0, 20, 20});
    // The sunken edge is two pixels thick. Right and bottom are exclusive, so a fill from 2 to 18
    // leaves columns and rows 0, 1, 18 and 19 to the edge.
    canvas.FillRect(Rect{2, 2, 18, 18}, RGB(10, 20, 30));
    canvas.SetBkColor(RGB(1, 2, 3));
    // The blank covers x 2 to 7 and y 2 to 13, so the pixel at (4, 4) takes the background colour
    // while (10, 17) keeps the fill.
    canvas.TextOut(2, 2, " ");
    RgbaImage image = canvas.Rasterise();
    EXPECT_EQ(image.PixelAt(0, 0), kColor3DShadow);
    EXPECT_EQ(image.PixelAt(19, 19), kColor3DHighlight);
    EXPECT_EQ(image.PixelAt(1, 1), kColor3DDarkShadow);
    EXPECT_EQ(image.PixelAt(18, 18), kColor3DLight);
    EXPECT_EQ(image.PixelAt(10, 17), RGB(10, 20, 30));
    EXPECT_EQ(image.PixelAt(4, 4), RGB(1, 2, 3)) << "an opaque blank still paints its background";

    CCanvas empty(4, 4);
    EXPECT_EQ(empty.Rasterise().AlphaAt(1, 1), 0) << "nothing drawn stays transparent";
}

TEST(Canvas, OffscreenCanvasIsCopiedWithOffsetAndClip) {
    CCanvas offscreen(10, 10);
    offscreen.FillRect(Rect{0, 0, 10, 10}, RGB(200, 0, 0));
    CCanvas window(30, 30);
    window.SetClip(Rect{0, 0, 15, 30});
    // The copy lands on x 10 to 19 and y 5 to 14, and the clip cuts it off from x 15 on.
    window.Draw(offscreen, 10, 5);
    RgbaImage image = window.Rasterise();
    EXPECT_EQ(image.PixelAt(12, 7), RGB(200, 0, 0));
    EXPECT_EQ(image.AlphaAt(16, 7), 0) << "clipped";
    EXPECT_EQ(image.AlphaAt(5, 7), 0) << "offset";
}

TEST(Canvas, RotatedTextRunsUpwards) {
    CCanvas canvas(20, 40);
    FontSpec vertical;
    vertical.escapement = 900;
    canvas.SelectFont(vertical);
    // An escapement of 900 is 90 degrees, counted in tenths. The text runs up from its origin at
    // (4, 36): its length of 12 takes it to y 24, and the font height of 12 becomes the width from
    // x 4 to 16.
    canvas.TextOut(4, 36, "ab");
    EXPECT_EQ(canvas.Operations().back().rect, (Rect{4, 24, 16, 36}));
    RgbaImage image = canvas.Rasterise();
    EXPECT_EQ(image.AlphaAt(10, 30), 255);
    EXPECT_EQ(image.AlphaAt(10, 20), 0);
}

} // namespace
