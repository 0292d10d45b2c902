// Tests of naming controls by their labels: which label each control of a window gets, what a label
// names, and the statements that name a control by its label, by its id and label, or by a label
// alone in any shown window.
#include "ScenarioFixture.h"

#include "scenario/ScenarioLabels.h"

#include <gtest/gtest.h>

namespace ScenarioTest {
namespace {

LabelledControl Control(LabelRole role, const char* text) {
    LabelledControl control;
    control.role = role;
    control.text = text;
    return control;
}
LabelledControl Text(const char* text) {
    return Control(LabelRole::Text, text);
}
LabelledControl Caption(const char* text) {
    return Control(LabelRole::Caption, text);
}
LabelledControl Field() {
    return Control(LabelRole::Field, "");
}

// Rows of a panel as its template lays them out: a scale row, a group of insert settings, a row of
// arrow buttons without captions, and a field after a captioned button.
std::vector<LabelledControl> PanelRows() {
    std::vector<LabelledControl> controls = {
        Text("缩放:"),
        Field(),
        Field(),
        Text("倍"),
        Caption("插入参数:"),
        Text("连线插入间距:"),
        Field(),
        Text("米"),
        Text("高程贴地:"),
        Caption(""),
        Caption("重置参数"),
        Caption("取消选择"),
        Text(":X:"),
        Caption(""),
        Caption(""),
        Caption("水平"),
        Field(),
    };
    AssignLabels(controls);
    return controls;
}

TEST(ScenarioLabels, FieldsTakeTheLabelBeforeThemAndCaptionsAreTheirOwn) {
    const std::vector<LabelledControl> controls = PanelRows();
    const char* labels[] = {"缩放",
                            "缩放",
                            "缩放",
                            "倍",
                            "插入参数",
                            "连线插入间距",
                            "连线插入间距",
                            "米",
                            "高程贴地",
                            "高程贴地",
                            "重置参数",
                            "取消选择",
                            "X",
                            "X",
                            "X",
                            "水平",
                            ""};
    const bool lends[] = {true,  false, false, false, false, true,  false, false, true,
                          false, false, false, true,  false, false, false, false};
    ASSERT_EQ(controls.size(), std::size(labels));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(controls[i].label, labels[i]) << i;
        EXPECT_EQ(controls[i].lendsLabel, lends[i]) << i;
    }
}

LabelledControl At(LabelledControl control, int left, int top, int right, int bottom) {
    control.left = left;
    control.top = top;
    control.right = right;
    control.bottom = bottom;
    return control;
}

// A group's caption names the fields inside it that no label text names; the smallest group
// around a field is the one; a field outside every group stays without a label.
TEST(ScenarioLabels, GroupsNameTheFieldsInsideThem) {
    LabelledControl outer = At(Caption("日志"), 0, 100, 300, 200);
    outer.isGroup = true;
    LabelledControl inner = At(Caption("入库说明:"), 10, 110, 150, 150);
    inner.isGroup = true;
    std::vector<LabelledControl> controls = {
        outer,
        inner,
        At(Field(), 20, 120, 140, 140),  // in both groups: the inner one names it
        At(Field(), 160, 120, 290, 190), // in the outer group only
        At(Field(), 0, 210, 300, 220),   // below both
        At(Text("服务器:"), 20, 160, 60, 170),
        At(Field(), 62, 160, 140, 170), // a label text names it before the group does
    };
    AssignLabels(controls);
    const char* labels[] = {"日志", "入库说明", "入库说明", "日志", "", "服务器", "服务器"};
    for (std::size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i].label, labels[i]) << i;
    EXPECT_TRUE(controls[0].lendsLabel);
    EXPECT_TRUE(controls[1].lendsLabel);
    // The group's caption names its field, not the group.
    EXPECT_EQ(ControlsNamedBy(controls, "日志"), std::vector<std::size_t>{3});
    EXPECT_EQ(ControlsNamedBy(controls, "入库说明:"), std::vector<std::size_t>{2});
}

TEST(ScenarioLabels, ALabelNamesByTheFirstRuleThatNamesAny) {
    const std::vector<LabelledControl> controls = PanelRows();
    struct Case {
        const char* text;
        std::vector<std::size_t> named;
    };
    const Case cases[] = {
        {"间距", {6}},           // contained in the edit's label, not the label text that lends it
        {"连线插入间距", {6}},   // the edit's whole label
        {"连线插入间距:", {6}},  // a label text names its field, written with its colon too
        {"连线插入间距：", {6}}, // a full-width colon is trimmed as well
        {"米", {7}},
        {"高程", {9}}, // the check box without a caption of its own
        {"取消", {11}},
        {"缩放", {1, 2}}, // the slider and the edit after one label: ambiguous
        {"X", {13, 14}},
        {"参数", {4, 10}}, // a group and a button
        {"水平", {15}},
        {"宽度", {}},
        {":", {}}, // nothing left once trimmed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControlsNamedBy(controls, c.text), c.named) << c.text;
        for (std::size_t i : c.named)
            EXPECT_TRUE(IsNamedBy(controls[i], c.text)) << c.text << " " << i;
    }
    EXPECT_FALSE(IsNamedBy(controls[2], "间距"));
    EXPECT_FALSE(IsNamedBy(controls[5], "间距")) << "a label text that names a field is no control to name";
    EXPECT_FALSE(IsNamedBy(controls[5], "连线插入间距:"));
    EXPECT_TRUE(IsNamedBy(controls[2], "缩放"));
    EXPECT_EQ(TrimLabel(" ：模式: "), "模式");
    EXPECT_EQ(TrimLabel("a:b"), "a:b");
}

// The placer's panel "放置参数": "高度偏移:" before edit 1001, check box 1002 "旋转90度", slider 1003,
// the label "比例 100%", buttons "完成" and "入库", list 1007.
TEST_F(ScenarioRun, StatementsNameControlsByLabelIdOrBoth) {
    ASSERT_EQ(Run(kPlacing + "control \"放置参数\" \"高度\" type \"2.5\"\n"
                             "expect control \"放置参数\" 1001 text \"2.5\"\n"
                             "control \"放置参数\" 1001 \"高度偏移\" type \"3\"\n"
                             "expect control \"高度偏移\" text \"3\"\n"
                             "control \"旋转\" check on\n"
                             "expect control \"放置参数\" 1002 \"旋转90度\" checked\n"),
              kScenarioPassed)
        << failure;

    struct Case {
        std::string tail; // after kPlacing, from line 8
        std::string failure;
    };
    const Case cases[] = {
        {"control \"放置参数\" 1002 \"高度\" click\n",
         "s.scn:8: control 1002 of window \"放置参数\" is labelled \"旋转90度\", not \"高度\"; \"高度\" "
         "names 1001 "
         "edit \"高度偏移\""},
        {"control \"放置参数\" \"宽度\" type \"1\"\n",
         "s.scn:8: window \"放置参数\": \"宽度\" names no control (labels: \"高度偏移\" \"旋转90度\" \"比例 "
         "100%\" "
         "\"完成\" \"入库\")"},
        {"control \"放置参数\" \"度\" type \"1\"\n", "s.scn:8: window \"放置参数\": \"度\" names 2 controls: "
                                                     "1001 edit \"高度偏移\", 1002 check box \"旋转90度\"; "
                                                     "add the id"},
        {"control \"宽度\" type \"1\"\n", "s.scn:8: in the shown windows, \"宽度\" names no control"},
        {"expect control \"度\" text \"1\"\n", "s.scn:8: in the shown windows, \"度\" names 2 controls: 1001 "
                                               "edit \"高度偏移\" in \"放置参数\", 1002 "
                                               "check box \"旋转90度\" in \"放置参数\""},
        {"control \"放置\" 1001 type \"1\"\n", "s.scn:8: there is no window \"放置\" (shown windows: "
                                               "\"KVTessa\", \"放置参数\", \"点击放置模型, 回车结束\")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(kPlacing + c.tail), kScenarioFailed) << c.tail;
        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << c.tail << "\n" << failure;
    }
}

TEST(ScenarioStatements, ControlsTakeAnIdALabelOrBoth) {
    struct Case {
        const char* line;
        bool valid;
    };
    const Case cases[] = {
        {"control 3014 1047 \"间距\" type \"15\"", true},
        {"control 3014 \"间距\" type \"15\"", true},
        {"control \"间距\" type \"15\"", true},
        {"control \"图面布置 (模型)\" IDOK click", true},
        {"control dialog IDOK \"确定\" click", true},
        {"expect control \"间距\" text \"15\"", true},
        {"expect control 3014 1047 \"间距\" text \"15\"", true},
        {"control 3014 \"\" click", false},
        {"control 3014 1047 \"间距\" \"x\" click", false},
        {"control \"间距\" 15", false},
    };
    for (const Case& c : cases) {
        std::vector<ScenarioLine> lines;
        std::vector<ScenarioStep> steps;
        std::string error;
        ASSERT_TRUE(ReadScenarioText(c.line, "t.scn", lines, &error)) << error;
        EXPECT_EQ(CompileScenario(lines, steps, &error), c.valid) << c.line << ": " << error;
    }
}

} // namespace
} // namespace ScenarioTest
