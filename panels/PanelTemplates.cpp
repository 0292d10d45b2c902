// The templates of the edit panel (2001), the insert panel (3014), the layer-name dialog (3012) and
// the selection-mode dialog (3015), and the arrow icons, registered as the module's resources.
#include "panels/PanelTemplates.h"

#include <vector>

using namespace Platform;

namespace {

// Describes four dialogs as plain data and puts them, with two arrow icons, into the module's
// resources while the binary loads. Small helpers build the controls, the Make functions assemble
// them into templates, and static objects register the results. Both editing panels take their
// left part from one shared function, so a change there moves both. The last two functions work on
// live dialogs instead: one attaches tips to the selection check boxes, the other feeds mouse
// messages to that tooltip. Labels and group boxes share the id -1, so they can't be told apart by
// id.
constexpr int kLabel = -1;

ControlTemplate Label(const char* text, Rect rect, bool visible = true) {
    return ControlTemplate{kLabel, ControlKind::Static, text, rect, visible};
}
ControlTemplate Group(const char* text, Rect rect) {
    return ControlTemplate{kLabel, ControlKind::GroupBox, text, rect};
}
ControlTemplate Button(int id, const char* text, Rect rect, bool visible = true, bool enabled = true) {
    return ControlTemplate{id, ControlKind::Button, text, rect, visible, enabled};
}
ControlTemplate Check(int id, const char* text, Rect rect, bool visible = true, bool enabled = true) {
    return ControlTemplate{id, ControlKind::CheckBox, text, rect, visible, enabled};
}
ControlTemplate Edit(int id, Rect rect, bool visible = true) {
    return ControlTemplate{id, ControlKind::Edit, "", rect, visible};
}

// The rows both panels share: mode and step, translation, rotation, scale and layer. The insert
// panel hides the arrows of translation and of the X and Y rotation and the mouse buttons in its
// template; the "微调" state decides once the panel opens.
void AddEditingRows(std::vector<ControlTemplate>& c, bool insertPanel, const char* layerLabel) {
    // Arrows and mouse buttons occupy the same places in a row, so only one set can be usable at a
    // time. This flag sets just their state in the template.
    const bool shown = !insertPanel;
    c.push_back(Label("模式:", {4, 6, 26, 14}));
    c.push_back(Check(kFineTuneCheck, "微调", {28, 4, 60, 14}));
    c.push_back(Label("步长:", {66, 6, 86, 14}));
    c.push_back(Edit(kStepEdit, {88, 4, 124, 15}));

    c.push_back(Label("平移（米）:", {4, 22, 50, 30}));
    // Columns are 40 units apart: a 10-unit label, then two 12-unit buttons starting at +11 and
    // +24. For Y that gives the label 92 to 102, "+" 103 to 115 and "-" 116 to 128, four units
    // short of Z at 132.
    const int columns[3] = {52, 92, 132};
    const char* axes[3] = {":X:", ":Y:", ":Z:"};
    // Indexed X, Y, Z like the axes. The ids don't follow one another, so they can't be computed
    // from the index.
    const int offsetUp[3] = {kOffsetXUp, kOffsetYUp, kOffsetZUp};
    const int offsetDown[3] = {kOffsetXDown, kOffsetYDown, kOffsetZDown};
    for (int i = 0; i < 3; ++i) {
        c.push_back(Label(axes[i], {columns[i], 22, columns[i] + 10, 30}));
        c.push_back(Button(offsetUp[i], "", {columns[i] + 11, 20, columns[i] + 23, 32}, shown));
        c.push_back(Button(offsetDown[i], "", {columns[i] + 24, 20, columns[i] + 36, 32}, shown));
    }
    // Covers both X arrows (63 to 88); the next button covers both Y arrows in the same way.
    c.push_back(Button(kMoveHorizontal, "水平", {63, 20, 99, 32}, shown));
    c.push_back(Button(kMoveVertical, "竖向", {103, 20, 139, 32}, shown));
    c.push_back(Button(kUnusedDots, "...", {143, 20, 155, 32}, false));

    c.push_back(Label("旋转（角度）:", {4, 38, 50, 46}));
    const int rotUp[3] = {kRotXUp, kRotYUp, kRotZUp};
    const int rotDown[3] = {kRotXDown, kRotYDown, kRotZDown};
    const int rotDots[3] = {kRotateX, kRotateY, kRotateZ};
    // The hidden edits made in this loop have the ids 1061, 1063 and 1064, which PanelAccess.h
    // repeats as kRotationFieldX, Y and Z. Change both places together.
    for (int i = 0; i < 3; ++i) {
        // Z is the exception: its rotation arrows start visible in the insert panel too.
        const bool arrowsShown = shown || i == 2;
        c.push_back(Label(axes[i], {columns[i], 38, columns[i] + 10, 46}));
        c.push_back(Button(rotUp[i], "", {columns[i] + 11, 36, columns[i] + 23, 48}, arrowsShown));
        c.push_back(Button(rotDown[i], "", {columns[i] + 24, 36, columns[i] + 36, 48}, arrowsShown));
        c.push_back(Button(rotDots[i], "...", {columns[i] + 11, 36, columns[i] + 23, 48}, shown));
        // Seven units wide and hidden: the fields keep the values the editor writes into them.
        c.push_back(Edit(kRotationEdits[i], {columns[i] + 24, 36, columns[i] + 31, 48}, false));
    }

    c.push_back(Label("缩放:", {4, 54, 26, 62}));
    c.push_back(ControlTemplate{kScaleSlider, ControlKind::Slider, "", {28, 52, 130, 64}});
    c.push_back(Edit(kScaleEdit, {132, 52, 164, 63}));
    c.push_back(Label("倍", {166, 54, 174, 62}));

    c.push_back(Label(layerLabel, {4, 72, 30, 80}));
    // By the convention of Windows dialog templates a combo box's height includes its dropped
    // list, so the rectangle runs to 130, past the bottom of either panel.
    c.push_back(ControlTemplate{kLayerList, ControlKind::ComboBox, "", {32, 70, 130, 130}});
    c.push_back(Button(kNewLayer, "新建", {132, 70, 164, 82}));
}

// The shared rows reach x = 174 with the "倍" label, so the panel's own controls start to the right
// of that, at 180 here and at 178 in the insert panel.
DialogTemplate MakeEditPanel() {
    DialogTemplate dialog{kEditPanelTemplate, "图面编辑入库 (模型)", 309, 113, "MS Shell Dlg", 8, {}};
    auto& c = dialog.controls;
    AddEditingRows(c, false, "图层:");
    c.push_back(Group("", {180, 2, 305, 109}));
    c.push_back(Button(kSelect, "选择", {186, 8, 240, 20}));
    c.push_back(Button(kClearSelection, "取消选择", {246, 8, 300, 20}));
    c.push_back(Check(kBoxSelectCheck, "框选", {186, 24, 240, 34}));
    // Starts visible but greyed.
    c.push_back(Check(kKeyModeCheck, "按键模式", {246, 24, 300, 34}, true, false));
    c.push_back(Button(kUndo, "回退", {186, 38, 240, 50}));
    // This id is 2001, the same number as the edit panel's template. Control ids and template ids
    // are looked up separately, so they don't clash.
    c.push_back(Button(kDeleteSelected, "删除", {246, 38, 300, 50}));
    c.push_back(Button(kResetParams, "重置参数", {186, 56, 240, 68}));
    c.push_back(Button(kCommitAll, "全图入库", {246, 56, 300, 68}));
    c.push_back(Button(kCloseButton, "关闭", {246, 92, 300, 104}, false));
    return dialog;
}

DialogTemplate MakeInsertPanel() {
    DialogTemplate dialog{kInsertPanelTemplate, "图面布置 (模型)", 257, 114, "MS Shell Dlg", 8, {}};
    auto& c = dialog.controls;
    AddEditingRows(c, true, "当前层:");
    c.push_back(Group("插入参数:", {178, 2, 253, 110}));
    c.push_back(Label("连线插入间距:", {182, 14, 232, 22}));
    c.push_back(Edit(kLineSpacingEdit, {182, 24, 232, 35}));
    c.push_back(Label("米", {234, 26, 244, 34}));
    c.push_back(Label("高程贴地:", {182, 40, 232, 48}));
    // The check box has no caption of its own; the label to its left names it, so the two must be
    // moved, shown or hidden together.
    c.push_back(Check(kClampToGroundCheck, "", {234, 40, 246, 48}));
    c.push_back(Label("选中插入模型:", {182, 52, 232, 60}, false));
    c.push_back(Check(kSelectInsertedCheck, "", {234, 52, 246, 60}, false));
    c.push_back(Button(kResetParams, "重置参数", {182, 66, 248, 78}));
    c.push_back(Button(kClearSelection, "取消选择", {182, 82, 248, 94}));
    c.push_back(Button(kCloseButton, "关闭", {182, 96, 248, 108}, false));
    return dialog;
}

// Uses the standard IDOK and IDCANCEL, with OK as the default button, so by Windows convention
// Enter confirms and Escape cancels.
DialogTemplate MakeLayerName() {
    return DialogTemplate{
        3012,
        "新建图层",
        267,
        62,
        "MS Shell Dlg",
        8,
        {
            Label("图层名:", {8, 12, 40, 20}),
            Edit(3043, {42, 10, 258, 22}),
            ControlTemplate{
                IDOK, ControlKind::Button, "确定", {140, 40, 194, 54}, true, true, BS_DEFPUSHBUTTON},
            Button(IDCANCEL, "取消", {204, 40, 258, 54}),
        }};
}

// The check boxes have the same ids as in the edit panel, which lets CreateSelectionToolTip serve
// both dialogs. The buttons use 3000 and 3042 instead of IDOK and IDCANCEL, so clicks arrive under
// those ids.
DialogTemplate MakeInLibSelectSetting() {
    return DialogTemplate{3015,
                          "已入库删除-选择方式设置",
                          119,
                          56,
                          "MS Shell Dlg",
                          8,
                          {
                              Check(kBoxSelectCheck, "框选", {8, 8, 56, 18}),
                              Check(kKeyModeCheck, "按键模式", {60, 8, 112, 18}, true, false),
                              Button(3000, "确定", {8, 34, 56, 48}),
                              Button(3042, "取消", {62, 34, 110, 48}),
                          }};
}

// Put into the resources of the binary that holds this file when it loads.
CDialogTemplateRegistration editPanelRegistration{MakeEditPanel()};
// The Make functions run during static initialisation, so they should read only constants. The ids
// and arrays they use are constexpr and therefore ready by then.
CDialogTemplateRegistration insertPanelRegistration{MakeInsertPanel()};
CDialogTemplateRegistration layerNameRegistration{MakeLayerName()};
CDialogTemplateRegistration inLibSelectRegistration{MakeInLibSelectSetting()};

struct ArrowIconRegistration {
    ArrowIconRegistration() {
        // The object is static, so its address lies inside the binary that holds this code; that
        // selects this module even when another executable has loaded it.
        HINSTANCE module = ModuleHandleOf(this);
        AddIcon(module, MakeArrowIcon(kUpArrowIcon));
        AddIcon(module, MakeArrowIcon(kDownArrowIcon));
    }
} arrowIconRegistration;

} // namespace

// Call it once the dialog's controls exist, because the tips are attached to the controls found by
// id.
void CreateSelectionToolTip(CDialog& dialog, CToolTipCtrl& toolTip) {
    if (!toolTip.IsWindowCreated())
        toolTip.Create(&dialog);
    toolTip.AddTool(dialog.GetDlgItem(kKeyModeCheck), "1、无按下时重选\n2、Ctrl按下反选\n3、Shift按下追加");
    toolTip.AddTool(dialog.GetDlgItem(kBoxSelectCheck), "先后点击图面上两点，根据两点间线框范围添加选择");
    // Windows tooltips break lines only once a maximum width is set; without it the line feeds in
    // the first tip would have no effect.
    toolTip.SetMaxTipWidth(123);
    toolTip.Activate(true);
}

void RelayMouseToToolTip(CToolTipCtrl& toolTip, const MSG& message) {
    // Lets a dialog pass on its messages even before the tooltip has been created.
    if (!toolTip.IsWindowCreated())
        return;
    if (message.message == WM_MOUSEMOVE || message.message == WM_LBUTTONDOWN ||
        message.message == WM_LBUTTONUP)
        toolTip.RelayEvent(message);
}
