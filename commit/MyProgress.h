// A progress bar that writes its window text and the percentage into the bar, in one colour over
// the empty part and another over the filled part.
#pragma once

#include "platform/Controls.h"

#include <optional>
#include <string>

class CMyProgress : public Platform::CProgressCtrl {
public:
    enum TextAlign : int { AlignStart = 0, AlignCentre = 1, AlignEnd = 2 };

    Platform::COLORREF barColor = Platform::RGB(128, 128, 255);
    Platform::COLORREF backColor = Platform::RGB(235, 235, 235);
    int textAlign = AlignCentre;
    Platform::COLORREF textColor = Platform::RGB(0, 0, 0);
    Platform::COLORREF textOnBarColor = Platform::RGB(255, 255, 255);
    bool showPercent = true;
    bool showExtraText = false;
    std::string extraText;

    // The text the bar shows at its current position.
    std::string BarText() const;
    // The rounded percentage of the position within the range.
    int Percent() const;

protected:
    bool OnEraseBkgnd(Platform::CCanvas& canvas) override;
    void OnPaint(Platform::CCanvas& canvas) override;

private:
    double Fraction() const;

    // Made on the first vertical paint and kept.
    std::optional<Platform::FontSpec> verticalFont;
};
