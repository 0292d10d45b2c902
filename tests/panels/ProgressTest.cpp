// The text progress bar: its text and percentage, and the two colours of its painting.
#include "PanelFixture.h"

#include "commit/MyProgress.h"

namespace {

using namespace Platform;

class ProgressBar : public PanelUiTest {
protected:
    void SetUp() override {
        PanelUiTest::SetUp();
        ASSERT_TRUE(
            parent.CreateEx(0, "#32770", "parent", WS_POPUP | WS_VISIBLE, Rect{0, 0, 400, 100}, nullptr));
        parent.SetFont(FontSpec{"MS Shell Dlg", -11, 400, 1, 0});
    }
    void Make(unsigned style, Rect rect) {
        ASSERT_TRUE(bar.Create(style, rect, &parent, 1030));
        bar.SetRange32(0, 1000);
    }
    CWnd parent;
    CMyProgress bar;
};

TEST_F(ProgressBar, TextIsTheWindowTextAndTheRoundedPercent) {
    Make(0, Rect{0, 0, 300, 20});
    bar.SetPos(456);
    EXPECT_EQ(bar.BarText(), "46% ");
    bar.SetWindowText("正在入库");
    EXPECT_EQ(bar.BarText(), "正在入库46% ");
    bar.extraText = "[3/7]";
    bar.showExtraText = true;
    EXPECT_EQ(bar.BarText(), "正在入库[3/7] 46% ");
    bar.showPercent = false;
    EXPECT_EQ(bar.BarText(), "正在入库[3/7]");
    bar.SetPos(4);
    bar.showPercent = true;
    bar.showExtraText = false;
    EXPECT_EQ(bar.BarText(), "正在入库0% ") << "0.4 percent rounds down";
    bar.SetPos(5);
    EXPECT_EQ(bar.BarText(), "正在入库1% ") << "0.5 percent rounds up";
}

// Pixels of the painted bar: the filled part left of the fill's end, and the text over both parts
// in the colour of the part it lies on.
TEST_F(ProgressBar, PaintsFilledPartAndTextInTwoColours) {
    Make(0, Rect{0, 0, 300, 20});
    bar.SetWindowText("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"); // text across the whole bar
    struct Case {
        int position;
        int fillEnd; // pixels from the left of the inner rectangle (2 .. 298)
    };
    for (Case c : {Case{0, 2}, Case{500, 2 + 148}, Case{1000, 298}}) {
        bar.SetPos(c.position);
        RgbaImage image = bar.Render().Rasterise();
        int barTextPixels = 0, backTextPixels = 0;
        for (int x = 3; x < 297; ++x) {
            for (int y = 3; y < 17; ++y) {
                const COLORREF pixel = image.PixelAt(x, y);
                const bool onBar = x < c.fillEnd;
                if (pixel == (onBar ? bar.barColor : bar.backColor))
                    continue;
                ASSERT_EQ(pixel, onBar ? bar.textOnBarColor : bar.textColor)
                    << "position " << c.position << " at " << x << "," << y;
                (onBar ? barTextPixels : backTextPixels)++;
            }
        }
        EXPECT_EQ(barTextPixels > 0, c.position > 0) << c.position;
        EXPECT_EQ(backTextPixels > 0, c.position < 1000) << c.position;
    }
    // Nothing of the background erase: the bar paints every pixel itself, edge included.
    EXPECT_NE(bar.Render().Rasterise().AlphaAt(0, 0), 0);
}

TEST_F(ProgressBar, VerticalBarFillsFromTheBottomWithRotatedText) {
    Make(PBS_VERTICAL, Rect{0, 0, 20, 200});
    bar.SetPos(250);
    CCanvas canvas = bar.Render();
    RgbaImage image = canvas.Rasterise();
    EXPECT_EQ(image.PixelAt(4, 197), bar.barColor);
    EXPECT_EQ(image.PixelAt(4, 4), bar.backColor);
    bool rotated = false;
    for (const CanvasOp& op : canvas.Operations())
        rotated |= op.kind == CanvasOpKind::Text && op.font.escapement == 900 && op.text == "25% ";
    EXPECT_TRUE(rotated);
}

} // namespace
