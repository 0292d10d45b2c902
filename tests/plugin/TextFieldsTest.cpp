// Splitting at a separator and the numeric edit fields.
#include "plugin/TextFields.h"

#include "platform/Controls.h"
#include "platform/HeadlessUi.h"

#include <gtest/gtest.h>

namespace {

using namespace KVTessaModelManager;

// Checks text splitting and the numeric test with plain tables, then the edit field functions on a
// real edit control. For the latter a fixture creates a panel with one edit on the headless user
// interface. Each case puts a text into the edit, calls a reader or writer, and compares the
// value, the text and the message boxes shown. Where a box is expected, its answer is queued
// before the call that opens it.
TEST(SplitText, KeepsEmptyPiecesButNoTrailingOne) {
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> pieces;
    } cases[] = {
        {"20190412;1;{A};{A}", ";", {"20190412", "1", "{A}", "{A}"}},
        {"a;;b", ";", {"a", "", "b"}},
        {"a;b;", ";", {"a", "b"}},
        {";", ";", {""}},
        {"", ";", {}},
        {"abc", ";", {"abc"}},
        {"模型配景/道路/路灯", "/", {"模型配景", "道路", "路灯"}},
        {"a<Return>b", "<Return>", {"a", "b"}},
    };
    for (const Case& c : cases) {
        // The old entry must be gone afterwards, even where the text gives no pieces.
        std::vector<std::string> pieces{"stale"};
        // The result is the number of pieces. "a;b;" gives 2 because nothing follows the last
        // separator, ";" gives the one empty piece before it, and an empty text gives 0.
        EXPECT_EQ(SplitText(c.text, c.separator, pieces), static_cast<int>(c.pieces.size())) << c.text;
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
}

TEST(NumericText, AcceptsSignedDecimals) {
    struct Case {
        const char* text;
        bool numeric;
    } cases[] = {
        {"-3.5", true}, {"-", false},   {"1.2.3", false}, {"12a", false}, {".5", true},  {"", false},
        {"5.", true},   {"--1", false}, {"1-", false},    {".", false},   {"-.", false}, {" 1", false},
    };
    // A number is an optional single minus, then digits with at most one dot. One digit on either
    // side of the dot is enough, so ".5" and "5." pass and "." fails. Blanks are refused.
    for (const Case& c : cases)
        EXPECT_EQ(IsNumericText(c.text), c.numeric) << c.text;
}

class EditFields : public ::testing::Test {
protected:
    void SetUp() override {
        // The panel comes first because the edit needs it as its parent. A failed assertion in
        // SetUp keeps the test body from running.
        ASSERT_TRUE(panel.CreateEx(0, "#32770", "panel", Platform::WS_POPUP | Platform::WS_VISIBLE,
                                   Platform::Rect{}, nullptr));
        ASSERT_TRUE(edit.Create(0, Platform::Rect{0, 0, 60, 20}, &panel, 1031));
        ui.SetFailureHandler([this](const std::string& reason) { failures.push_back(reason); });
    }
    Platform::CWnd panel;
    Platform::CEdit edit;
    Platform::CHeadlessUi ui;
    std::vector<std::string> failures;
};

TEST_F(EditFields, ReadEditNumberNamesTheFieldWhenItRefuses) {
    struct Case {
        const char* text;
        bool ok;
        const char* message;
    } cases[] = {
        {" 2.5 ", true, nullptr},
        {"", false, "绕Z轴旋转角度不能为空，请修改!"},
        {"   ", false, "绕Z轴旋转角度不能为空，请修改!"},
        {"abc", false, "绕Z轴旋转角度不是有效的数字，请修改!"},
        {"1.2.3", false, "绕Z轴旋转角度不是有效的数字，请修改!"},
    };
    for (const Case& c : cases) {
        // Drops the boxes of the row before, so that the count of 1 and the index 0 below mean
        // this row.
        ui.Clear();
        if (c.message)
            ui.AnswerMessageBox(Platform::IDOK);
        edit.SetWindowText(c.text);
        // No row contains -7, so a value written despite a refusal would show.
        double value = -7;
        // The surrounding blanks of " 2.5 " are accepted here, although IsNumericText refuses
        // them. A text of blanks alone is reported as empty, not as a bad number.
        EXPECT_EQ(ReadEditNumber("绕Z轴旋转角度", &panel, &edit, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? 2.5 : -7) << "a refused text leaves the value";
        if (c.message) {
            // Stops before the index below could reach into an empty list.
            ASSERT_EQ(ui.MessageBoxes().size(), 1u);
            const auto& box = ui.MessageBoxes()[0];
            EXPECT_EQ(box.text, c.message);
            EXPECT_EQ(box.caption, "提示");
            EXPECT_EQ(box.icon, unsigned(Platform::MB_ICONINFORMATION));
            EXPECT_EQ(box.owner, panel.GetSafeHwnd());
        } else {
            EXPECT_TRUE(ui.MessageBoxes().empty());
        }
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(EditFields, QuietReadAndThreeDecimalWrite) {
    double value = 0;
    edit.SetWindowText("-0.125");
    EXPECT_TRUE(ReadEditNumberQuiet(&edit, value));
    // -0.125 has an exact binary form, so it can be compared without a tolerance.
    EXPECT_EQ(value, -0.125);
    edit.SetWindowText("*多种*");
    // The quiet reader refuses the same way but opens no box, and a null edit is a plain refusal
    // too.
    EXPECT_FALSE(ReadEditNumberQuiet(&edit, value));
    EXPECT_FALSE(ReadEditNumberQuiet(nullptr, value));
    EXPECT_TRUE(ui.MessageBoxes().empty());

    SetEditNumber(&edit, 2.5);
    EXPECT_EQ(edit.GetWindowText(), "2.500");
    SetEditNumber(&edit, -0.0004);
    // The value rounds to zero at three decimals, but the minus sign stays.
    EXPECT_EQ(edit.GetWindowText(), "-0.000");
    SetEditNumber(&edit, 1234.56789);
    // The last digit is rounded, not cut off: .56789 becomes .568.
    EXPECT_EQ(edit.GetWindowText(), "1234.568");
}

} // namespace
