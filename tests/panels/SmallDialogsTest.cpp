// The layer-name dialog's check of the name, the selection-mode dialog, and the arrow icons.
#include "PanelFixture.h"

#include "panels/DlgInLibSelectSetting.h"
#include "panels/DlgLayerName.h"
#include "panels/PanelAccess.h"
#include "platform/UserActions.h"

namespace {

using namespace Platform;

// One row of the table that the parameterised test below runs through. An empty message stands for
// acceptance, and only then is name compared with what the dialog holds. In a refused row name is
// never looked at. The label becomes the suffix of the test's name, so it has to be unique among
// the rows and a valid gtest name.
struct LayerNameCase {
    const char* label;
    const char* typed;
    const char* message; // empty: the dialog closes with OK
    const char* name;    // the name it leaves
};

class LayerNameDialog : public PanelUiTest, public ::testing::WithParamInterface<LayerNameCase> {};

TEST_P(LayerNameDialog, ChecksTheNameBeforeItCloses) {
    const LayerNameCase& c = GetParam();
    // The first character decides, so message has to be a real string, empty for acceptance, and
    // never null.
    const bool refused = *c.message != 0;
    bool stayedOpen = false;
    // The answer has to be waiting before DoModal, because the box opens inside the click on OK.
    // It is queued for refused rows only, as the fixture's TearDown expects no answer to be left
    // over.
    if (refused)
        ui.AnswerMessageBox(IDOK);
    // This lambda plays the user while DoModal below is running. It captures the locals by
    // reference, which works because they outlive that call.
    ui.AnswerDialog(CDlgLayerName::kTemplateId, [&](CDialog& dialog) {
        EXPECT_TRUE(User::TypeText(*dialog.GetControl<CEdit>(CDlgLayerName::kNameEdit), c.typed));
        EXPECT_TRUE(User::Click(*dialog.GetDlgItem(IDOK)));
        // A refused name leaves the dialog open, so Cancel has to follow or DoModal would have
        // nothing to end it. That is why refused rows expect IDCANCEL as the result.
        stayedOpen = !dialog.IsEnded();
        if (stayedOpen)
            User::Click(*dialog.GetDlgItem(IDCANCEL));
        return true;
    });
    KVTessaModelManager::CResourceSwitch resources;
    CDlgLayerName dialog;
    const int result = dialog.DoModal();
    EXPECT_EQ(stayedOpen, refused);
    if (refused) {
        EXPECT_EQ(result, IDCANCEL);
        ASSERT_EQ(ui.MessageBoxes().size(), 1u);
        EXPECT_EQ(ui.MessageBoxes()[0].text, c.message);
        EXPECT_EQ(ui.MessageBoxes()[0].caption, "OstrelKorvane提示");
        EXPECT_EQ(ui.MessageBoxes()[0].icon, unsigned(MB_ICONINFORMATION));
    } else {
        EXPECT_EQ(result, IDOK);
        EXPECT_TRUE(ui.MessageBoxes().empty());
        EXPECT_EQ(dialog.name, c.name);
    }
}

// Compared as a whole by the Letters32 and Chinese16 rows, so a change of the dialog's wording has
// to be made here too.
constexpr const char* kTooLong = "图层名的字符串长度需要小于32个英文。请先修改!";

// The rows sit on both sides of the limit: 31 letters pass and 32 do not, 15 Chinese characters
// (30 bytes in CP936) pass and 16 do not. In UTF-8 those 15 would take 45 bytes, so the row also
// catches a count made in the wrong encoding. Blanks at the ends are cut off, while one inside the
// name is refused.
INSTANTIATE_TEST_SUITE_P(
    Names, LayerNameDialog,
    ::testing::Values(
        LayerNameCase{"Letters31", "abcdefghijklmnopqrstuvwxyzABCDE", "", "abcdefghijklmnopqrstuvwxyzABCDE"},
        LayerNameCase{"Letters32", "abcdefghijklmnopqrstuvwxyzABCDEF", kTooLong, ""},
        // Sixteen double-byte characters are 32 bytes in CP936.
        LayerNameCase{"Chinese16", "一二三四五六七八九十甲乙丙丁戊己", kTooLong, ""},
        LayerNameCase{"Chinese15", "一二三四五六七八九十甲乙丙丁戊", "", "一二三四五六七八九十甲乙丙丁戊"},
        LayerNameCase{"Trimmed", "  绿地2层 ", "", "绿地2层"},
        LayerNameCase{"Space", "two words", "只能含有英文字母、数字、汉字! 发现无效字符' '(0x20)。请先修改!",
                      ""},
        LayerNameCase{"Underscore", "road_a",
                      "只能含有英文字母、数字、汉字! 发现无效字符'_'(0x5f)。请先修改!", ""},
        // The caller refuses an empty name; the dialog lets it through.
        LayerNameCase{"Blank", "   ", "", ""}),
    [](const ::testing::TestParamInfo<LayerNameCase>& info) { return std::string(info.param.label); });

class SelectionModeDialog : public PanelUiTest {};

TEST_F(SelectionModeDialog, KeyModeFollowsBoxSelectionAndOkStoresBoth) {
    ui.AnswerDialog(CDlgInLibSelectSetting::kTemplateId, [](CDialog& dialog) {
        auto& box = *dialog.GetControl<CButton>(kBoxSelectCheck);
        auto& keys = *dialog.GetControl<CButton>(kKeyModeCheck);
        EXPECT_EQ(box.GetCheck(), BST_UNCHECKED);
        EXPECT_EQ(keys.GetCheck(), BST_UNCHECKED);
        EXPECT_FALSE(keys.IsWindowEnabled());
        EXPECT_FALSE(User::Click(keys)) << "按键模式 is disabled until 框选 is checked";
        EXPECT_TRUE(User::Click(box));
        EXPECT_TRUE(keys.IsWindowEnabled());
        EXPECT_TRUE(User::Click(keys));
        return User::Click(*dialog.GetDlgItem(CDlgInLibSelectSetting::kOk));
    });
    // Both start false, so the true values expected afterwards can only come from the clicks in
    // the answer.
    bool boxMode = false, keyMode = false;
    EXPECT_TRUE(RunInLibSelectSetting(boxMode, keyMode));
    EXPECT_TRUE(boxMode);
    EXPECT_TRUE(keyMode);
}

TEST_F(SelectionModeDialog, CancelLeavesTheFlagsAlone) {
    ui.AnswerDialog(CDlgInLibSelectSetting::kTemplateId, [](CDialog& dialog) {
        User::Click(*dialog.GetDlgItem(kBoxSelectCheck));
        return User::Click(*dialog.GetDlgItem(CDlgInLibSelectSetting::kCancel));
    });
    // Both start true, so a dialog that cleared them on its way to Cancel would show here.
    bool boxMode = true, keyMode = true;
    EXPECT_FALSE(RunInLibSelectSetting(boxMode, keyMode));
    EXPECT_TRUE(boxMode);
    EXPECT_TRUE(keyMode);
}

TEST_F(SelectionModeDialog, TipsExplainBothBoxesAndSeeTheMouse) {
    ui.AnswerDialog(CDlgInLibSelectSetting::kTemplateId, [](CDialog& dialog) {
        // The cast is unchecked: it relies on the dialog opened with this template id being a
        // CDlgInLibSelectSetting.
        const auto& tip = static_cast<CDlgInLibSelectSetting&>(dialog).ToolTip();
        EXPECT_EQ(tip.GetToolText(dialog.GetDlgItem(kKeyModeCheck)),
                  "1、无按下时重选\n2、Ctrl按下反选\n3、Shift按下追加");
        EXPECT_EQ(tip.GetToolText(dialog.GetDlgItem(kBoxSelectCheck)),
                  "先后点击图面上两点，根据两点间线框范围添加选择");
        EXPECT_EQ(tip.GetMaxTipWidth(), 123);
        EXPECT_TRUE(tip.IsActive());
        // Only growth is tested, so it does not matter how many mouse messages one click passes on
        // to the tip.
        const int before = tip.RelayedCount();
        User::Click(*dialog.GetDlgItem(kBoxSelectCheck));
        EXPECT_GT(tip.RelayedCount(), before);
        return User::Click(*dialog.GetDlgItem(CDlgInLibSelectSetting::kCancel));
    });
    bool boxMode = false, keyMode = false;
    RunInLibSelectSetting(boxMode, keyMode);
}

// The arrows are recognisable: a head that widens downwards (upwards for 5120) over a narrow shaft.
TEST(ArrowIcons, UpAndDownArrowsAtBothSizesInPaletteColours) {
    for (int id : {kUpArrowIcon, kDownArrowIcon}) {
        HICON icon = FindIcon(MainProgramHandle(), id);
        ASSERT_NE(icon, nullptr) << id;
        ASSERT_EQ(icon->images.size(), 2u);
        for (const RgbaImage& image : icon->images) {
            const int n = image.width;
            ASSERT_TRUE(n == 16 || n == 32);
            ASSERT_EQ(image.height, n);
            // Mirrors the row for the down arrow so that both icons are measured from the tip
            // towards the shaft. At size 16, y 0 reads row 0 of the up arrow and row 15 of the
            // down arrow.
            auto row = [&](int y) { return id == kUpArrowIcon ? y : n - 1 - y; };
            // Counts the pixels of a row that are not fully transparent, and checks on the way
            // that each of them is black.
            auto opaqueWidth = [&](int y) {
                int count = 0;
                for (int x = 0; x < n; ++x) {
                    if (image.AlphaAt(x, row(y)) == 0)
                        continue;
                    ++count;
                    EXPECT_EQ(image.PixelAt(x, row(y)), RGB(0, 0, 0));
                }
                return count;
            };
            // The sampled rows scale with the image. At size 16 they are 0 (blank), 2 (tip), 7
            // (head), 12 (shaft) and 15 (blank); at size 32 they are 0, 4, 15, 24 and 31.
            EXPECT_EQ(opaqueWidth(0), 0);
            EXPECT_GT(opaqueWidth(n / 8), 0) << "the tip";
            EXPECT_LT(opaqueWidth(n / 8), opaqueWidth(n / 2 - 1)) << "the head widens";
            EXPECT_LT(opaqueWidth(n - n / 4), opaqueWidth(n / 2 - 1)) << "the shaft is narrower";
            EXPECT_GT(opaqueWidth(n - n / 4), 0);
            EXPECT_EQ(opaqueWidth(n - 1), 0);
        }
    }
}

} // namespace
