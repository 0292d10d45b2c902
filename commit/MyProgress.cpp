// Painting of the text progress bar: off screen, then copied in one block so it never flickers.
#include "commit/MyProgress.h"

#include "platform/Text.h"

#include <cmath>

using namespace Platform;

// Maps the bar's position to a share of its range and paints that share together with the text.
// OnPaint draws the text twice, the second time clipped to the filled part, so a letter that the
// bar's edge crosses shows both colours. An empty range counts as 0, which avoids a division by
// zero.
double CMyProgress::Fraction() const {
    int lower = 0, upper = 0;
    GetRange(lower, upper);
    if (upper == lower)
        return 0;
    return static_cast<double>(GetPos() - lower) / (upper - lower);
}

// Adding 0.5 before the cut rounds: 374 of 1000 gives 37 and 375 gives 38.
int CMyProgress::Percent() const {
    return static_cast<int>(Fraction() * 100 + 0.5);
}

std::string CMyProgress::BarText() const {
    std::string text = GetWindowText();
    // The parts follow the window text without a separator, so "Load" at 374 of 1000 reads
    // "Load37% ".
    if (showPercent && showExtraText)
        text += FormatText("%s %d%% ", extraText.c_str(), Percent());
    else if (showPercent)
        text += FormatText("%d%% ", Percent());
    else if (showExtraText)
        text += extraText;
    return text;
}

bool CMyProgress::OnEraseBkgnd(CCanvas& canvas) {
    (void)canvas;
    // Claims the background as erased; OnPaint covers the whole client area itself.
    return true;
}

void CMyProgress::OnPaint(CCanvas& canvas) {
    const Rect client = GetClientRect();
    CCanvas offscreen(client.Width(), client.Height());
    offscreen.DrawSunkenEdge(client);
    const Rect inner = client.Deflate(2);
    offscreen.FillRect(inner, backColor);

    FontSpec font = GetParent() ? GetParent()->GetFont() : GetFont();
    const bool vertical = IsVertical();
    if (vertical) {
        if (!verticalFont) {
            verticalFont = font;
            // Escapement counts tenths of a degree, so 900 turns the text by 90 degrees.
            verticalFont->escapement = 900;
        }
        font = *verticalFont;
    }
    offscreen.SelectFont(font);

    const double fraction = std::clamp(Fraction(), 0.0, 1.0);
    Rect filled = inner;
    // A vertical bar grows upwards: at 0.25 of a height of 100, the top lies 25 above the bottom.
    if (vertical)
        filled.top = inner.bottom - static_cast<int>(fraction * inner.Height());
    else
        filled.right = inner.left + static_cast<int>(fraction * inner.Width());
    unsigned format = DT_SINGLELINE | DT_VCENTER;
    format |= textAlign == AlignStart ? DT_LEFT : textAlign == AlignEnd ? DT_RIGHT : DT_CENTER;
    const std::string text = BarText();

    if (!filled.IsEmpty())
        offscreen.FillRect(filled, barColor);
    offscreen.SetBkMode(TRANSPARENT);
    Rect box = inner;
    offscreen.SetTextColor(textColor);
    offscreen.DrawText(text, box, format);
    if (!filled.IsEmpty()) {
        offscreen.SetClip(filled);
        offscreen.SetTextColor(textOnBarColor);
        box = inner;
        offscreen.DrawText(text, box, format);
        offscreen.ClearClip();
    }
    canvas.Draw(offscreen, 0, 0);
}
