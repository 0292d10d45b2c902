// The insert panel over the real editor: what the kind of insertion enables, the step and spacing
// fields' fallbacks, its reset, and its close box ending a line insertion like Enter.
#include "PanelHostFixture.h"

#include "panels/DlgModelInsert.h"
#include "platform/UserActions.h"

namespace {

using namespace Platform;

// Drives the insert panel with simulated clicks and typing, then compares its controls with the
// state of the scene editor. Each test calls Start, which begins a line or single insertion of the
// fixture's item and hands back the panel; from there pointer moves and clicks go to the host, and
// the editor turns them into placed models. Panel and models meet in the editor's editParams,
// which the fields change and new models copy. The editor is one per process, so a test that
// begins several insertions has to end each before the next.
class InsertPanel : public PanelHostTest {
protected:
    // The item id is passed by pointer, so a local copy goes in and the call cannot alter the
    // fixture's itemId. The same item and default parameters serve both kinds, so the kind is the
    // one difference between them.
    CDlgModelInsert& Start(bool line) {
        ItemPlacementParams params;
        int id = itemId;
        EXPECT_TRUE(line ? InsertLine(nullptr, "cache/crate", "设施-箱子", &params, &id)
                         : InsertSingle(nullptr, "cache/crate", "设施-箱子", &params, &id));
        auto* panel = dynamic_cast<CDlgModelInsert*>(showInsertPanel(nullptr, &Counters()));
        EXPECT_NE(panel, nullptr);
        return *panel;
    }
    static CEdit& Edit(CDialog& panel, int id) { return *panel.GetControl<CEdit>(id); }

    // The counters of the library window the fixture opened.
    static KVTessaResourceManager::UsageCounters& Counters() {
        return KVTessaModelManager::currentManagerInterface->counters;
    }
};

// A mouse rotation started during an insertion shows its angle in the insert panel's field.
TEST_F(InsertPanel, AMouseRotationDuringAnInsertionShowsItsAngleInThisPanel) {
    CDlgModelInsert& panel = Start(false);
    PointAt({0, 0, 0});
    ASSERT_TRUE(User::Click(*panel.GetDlgItem(kRotateX)));
    // The rotation interrupts the insertion, whose mode is kept in savedMode; the click that ends
    // the rotation brings it back.
    ASSERT_EQ(SceneEditor().savedMode, SingleInsert);
    // The cursor is read after the button click, so the move is measured from where the rotation
    // began: 12 more in y with x unchanged gives 12 degrees.
    const Eigen::Vector2d cursor = host.Cursor();
    std::string error;
    ASSERT_TRUE(host.MoveMouse(cursor.x(), cursor.y() + 12, &error)) << error;
    EXPECT_EQ(Edit(panel, kRotXEdit).GetWindowText(), "12.000");
    host.Click(); // ends the rotation
    EXPECT_EQ(SceneEditor().mode, SingleInsert);
    SceneEditor().endInsertion();
}

TEST_F(InsertPanel, SpacingAndGroundClampServeOnlyALineInsertion) {
    // Both kinds share one expectation, with line itself as the expected enabled state. The clamp
    // box stays checked even for a single insertion, where it is disabled.
    for (bool line : {false, true}) {
        CDlgModelInsert& panel = Start(line);
        EXPECT_EQ(panel.GetWindowText(), "图面布置 (模型)");
        EXPECT_EQ(panel.GetDlgItem(kLineSpacingEdit)->IsWindowEnabled(), line);
        EXPECT_EQ(panel.GetDlgItem(kClampToGroundCheck)->IsWindowEnabled(), line);
        EXPECT_FALSE(panel.GetDlgItem(kSelectInsertedCheck)->IsWindowVisible());
        EXPECT_EQ(panel.IsDlgButtonChecked(kClampToGroundCheck), BST_CHECKED);
        // Ending the insertion also closes the panel, so the reference from Start must not be used
        // after this.
        SceneEditor().endInsertion();
        EXPECT_EQ(insertPanel(), nullptr) << "the ender closes the panel";
    }
}

// The value stored in the editor and the text left in the field are checked apart: a fallback is
// written back with three decimals, while an accepted entry stays as typed.
struct FieldCase {
    int field;
    const char* typed;
    double expected;
    const char* shown; // the field's text afterwards
};

TEST_F(InsertPanel, StepAndSpacingFallBackWhenLessThanATenth) {
    CDlgModelInsert& panel = Start(true);
    User::Click(*panel.GetDlgItem(kFineTuneCheck));
    // The cases run in order on one panel. "abc" follows an accepted 12.5 and still gives 5, so
    // the fallback is a fixed default and not the last good value. The limit itself is accepted: a
    // step of 0.1 stays, 0.05 becomes 1.
    const FieldCase cases[] = {
        {kLineSpacingEdit, "0.05", 5, "5.000"}, {kLineSpacingEdit, "12.5", 12.5, "12.5"},
        {kLineSpacingEdit, "abc", 5, "5.000"},  {kStepEdit, "0.05", 1, "1.000"},
        {kStepEdit, "0.1", 0.1, "0.1"},
    };
    for (const FieldCase& c : cases) {
        ASSERT_TRUE(User::TypeText(Edit(panel, c.field), c.typed)) << c.typed;
        ASSERT_TRUE(User::Leave(Edit(panel, c.field)));
        const EditParams& params = SceneEditor().editParams;
        EXPECT_EQ(c.field == kStepEdit ? params.step : params.lineSpacing, c.expected) << c.typed;
        EXPECT_EQ(Edit(panel, c.field).GetWindowText(), c.shown) << c.typed;
    }
    EXPECT_TRUE(ui.MessageBoxes().empty()) << "the insert panel's fields ask nothing";
}

TEST_F(InsertPanel, ResetSetsStepOneAndSpacingFive) {
    CDlgModelInsert& panel = Start(true);
    // This is a reference to the editor's own parameters, so the writes below bypass the panel.
    // Each differs from its default, which gives the reset something to undo in all five.
    EditParams& params = SceneEditor().editParams;
    params.step = 3;
    params.lineSpacing = 12;
    params.scale = 2;
    params.clampToGround = false;
    params.rotZ = 45;
    ASSERT_TRUE(User::Click(*panel.GetDlgItem(kResetParams)));
    EXPECT_EQ(params.step, 1.0);
    EXPECT_EQ(params.lineSpacing, 5.0);
    EXPECT_EQ(params.scale, 1.0);
    EXPECT_EQ(params.rotZ, 0.0);
    EXPECT_TRUE(params.clampToGround);
    EXPECT_EQ(Edit(panel, kLineSpacingEdit).GetWindowText(), "5.000");
    EXPECT_EQ(Edit(panel, kStepEdit).GetWindowText(), "1.000");
    EXPECT_EQ(panel.IsDlgButtonChecked(kClampToGroundCheck), BST_CHECKED);
    EXPECT_TRUE(SceneEditor().undoStack.empty()) << "a reset is no undo step";
}

TEST_F(InsertPanel, CloseBoxEndsALineInsertionLikeEnter) {
    CDlgModelInsert& panel = Start(true);
    ClickOn({0, 0, 0});
    ClickOn({20, 0, 0});
    PointAt({25, 5, 0});
    // The clicks at 0 and 20 with spacing 10 place models at 0, 10 and 20, both ends included. The
    // pointer resting at (25, 5) adds none.
    ASSERT_EQ(SceneEditor().placedModels.size(), 3u) << "spacing 10 over 20 metres";
    ASSERT_FALSE(host.Overlays().empty()) << "the rubber band follows the pointer";

    ASSERT_TRUE(User::PressCloseBox(panel));
    EXPECT_EQ(SceneEditor().mode, Idle);
    // The three models make up a single undo step.
    ASSERT_EQ(SceneEditor().undoStack.size(), 1u);
    EXPECT_EQ(SceneEditor().undoStack.back().name, "连线插入");
    EXPECT_EQ(insertPanel(), nullptr);
    EXPECT_EQ(SceneEditor().placedModels.size(), 3u);
    // The rubber band is gone; what is left are the selection boxes of the inserted models.
    for (const auto& [id, overlay] : host.Overlays())
        EXPECT_TRUE(SceneEditor().placedModels.contains(id));
}

TEST_F(InsertPanel, ChangesApplyToTheModelsJustInserted) {
    CDlgModelInsert& panel = Start(false);
    ClickOn({0, 0, 0});
    ASSERT_EQ(SceneEditor().selection.size(), 1u);
    // The id is copied because the next click selects another model, and the checks below still
    // need this one.
    const Platform::GUID id = *SceneEditor().selection.begin();
    User::Click(*panel.GetDlgItem(kFineTuneCheck));
    ASSERT_TRUE(User::Click(*panel.GetDlgItem(kRotZUp)));
    // One press adds one step: 0 + 1, shown with three decimals.
    EXPECT_EQ(Edit(panel, kRotZEdit).GetWindowText(), "1.000");
    EXPECT_EQ(SceneEditor().placedModels.find(id)->params.rotZ, 1.0);
    ASSERT_TRUE(User::TypeText(Edit(panel, kScaleEdit), "2"));
    ASSERT_TRUE(User::Leave(Edit(panel, kScaleEdit)));
    EXPECT_EQ(SceneEditor().placedModels.find(id)->params.scale, 2.0);
    // The rotation and the scale change count as one edit each.
    EXPECT_EQ(Counters().editCount, 2);
    // The next model takes the panel's values.
    ClickOn({10, 0, 0});
    const PlacedModel& next = *SceneEditor().placedModels.find(*SceneEditor().selection.begin());
    EXPECT_EQ(next.params.scale, 2.0);
    EXPECT_EQ(next.params.rotZ, 1.0);
}

// The ground clamp and the layer list set what the next models copy; the layer also moves the
// models just inserted, and the list has no "*多种*" entry of its own.
TEST_F(InsertPanel, GroundClampAndLayerGoToTheEditorAndTheInsertedModels) {
    // The layer is set before the panel opens, so that its list can offer it; ResetEditor clears
    // it again.
    SceneEditor().localLayers = {"绿地"};
    CDlgModelInsert& panel = Start(true);
    // The box starts checked, so the first click clears it and the second sets it.
    ASSERT_TRUE(User::Click(*panel.GetDlgItem(kClampToGroundCheck)));
    EXPECT_FALSE(SceneEditor().editParams.clampToGround);
    ASSERT_TRUE(User::Click(*panel.GetDlgItem(kClampToGroundCheck)));
    EXPECT_TRUE(SceneEditor().editParams.clampToGround);

    ClickOn({0, 0, 0});
    ClickOn({10, 0, 0});
    // With an empty selection the loop over the models below would pass without checking one.
    ASSERT_FALSE(SceneEditor().selection.empty());
    auto& list = *panel.GetControl<CComboBox>(kLayerList);
    EXPECT_EQ(list.GetWindowText(), "默认层");
    EXPECT_EQ(list.FindStringExact(-1, "*多种*"), CComboBox::CB_ERR);
    ASSERT_TRUE(User::ChooseItem(list, "绿地"));
    EXPECT_EQ(SceneEditor().editParams.layer, "绿地");
    for (const Platform::GUID& id : SceneEditor().selection)
        EXPECT_EQ(SceneEditor().placedModels.find(id)->params.layer, "绿地");
    EXPECT_EQ(SceneEditor().undoStack.back().name, "设置图层");
}

} // namespace
