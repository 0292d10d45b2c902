// The control ids, captions and templates of the editing panels and the small dialogs, and what
// the panels share in them (the selection tooltip, the message caption).
#pragma once

#include "platform/Controls.h"
#include "platform/Dialog.h"

#include <array>

inline constexpr const char* kPanelCaption = "OstrelKorvane提示";
inline constexpr const char* kMixedValue = "*多种*";

// Templates.
inline constexpr int kEditPanelTemplate = 2001;
inline constexpr int kInsertPanelTemplate = 3014;

// Icons of the arrow buttons: "+" (upward) and "-" (downward).
inline constexpr int kUpArrowIcon = 5122;
inline constexpr int kDownArrowIcon = 5120;

// Controls of both panels.
enum PanelControl : int {
    kFineTuneCheck = 1046,
    kStepEdit = 1045,
    kOffsetXUp = 1070,
    kOffsetXDown = 1065,
    kOffsetYUp = 1066,
    kOffsetYDown = 1068,
    kOffsetZUp = 1051,
    kOffsetZDown = 1041,
    kMoveHorizontal = 1071,
    kMoveVertical = 1062,
    kUnusedDots = 1067,
    kRotXUp = 1043,
    kRotXDown = 1038,
    kRotYUp = 1044,
    kRotYDown = 1039,
    kRotZUp = 1048,
    kRotZDown = 1040,
    kRotateX = 1052,
    kRotateY = 1053,
    kRotateZ = 1054,
    kRotXEdit = 1061,
    kRotYEdit = 1063,
    kRotZEdit = 1064,
    kScaleSlider = 1042,
    kScaleEdit = 1031,
    kLayerList = 2004,
    kNewLayer = 3041,
    kResetParams = 2006,
    kClearSelection = 2005,
    kCloseButton = 3042,
    // Edit panel only.
    kCommitAll = 2003,
    kSelect = 2000,
    kUndo = 2002,
    kDeleteSelected = 2001,
    kBoxSelectCheck = 2009,
    kKeyModeCheck = 2010,
    // Insert panel only.
    kLineSpacingEdit = 1047,
    kClampToGroundCheck = 1056,
    kSelectInsertedCheck = 1057,
};

// The twelve arrow buttons, "+" and "-" of each row: translation X, Y, Z, rotation X, Y, Z.
inline constexpr std::array<int, 12> kArrowButtons{kOffsetXUp, kOffsetXDown, kOffsetYUp, kOffsetYDown,
                                                   kOffsetZUp, kOffsetZDown, kRotXUp,    kRotXDown,
                                                   kRotYUp,    kRotYDown,    kRotZUp,    kRotZDown};
// The buttons of the mouse commands, shown when "微调" is off.
inline constexpr std::array<int, 5> kMouseButtons{kMoveHorizontal, kMoveVertical, kRotateX, kRotateY,
                                                  kRotateZ};
inline constexpr std::array<int, 3> kRotationEdits{kRotXEdit, kRotYEdit, kRotZEdit};

// The arrow icon (kUpArrowIcon or kDownArrowIcon) at 16 x 16 and 32 x 32 in colours of the
// 16-colour palette.
Platform::IconResource MakeArrowIcon(int id);

// The tips of "框选" and "按键模式", as the edit panel and the selection-mode dialog show them.
void CreateSelectionToolTip(Platform::CDialog& dialog, Platform::CToolTipCtrl& toolTip);
// Mouse moves and left-button messages go to the tooltip.
void RelayMouseToToolTip(Platform::CToolTipCtrl& toolTip, const Platform::MSG& message);
