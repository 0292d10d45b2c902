// The edit panel over the real editor: enabled controls follow the selection, "微调" swaps the
// arrows for the mouse buttons, the fields check what is typed, the arrows and the slider edit the
// selected models, the layer list with "*多种*" and the new-layer flow, and the edit counter.
#include "PanelHostFixture.h"

#include "panels/DlgLayerName.h"
#include "panels/DlgModelEdit.h"
#include "platform/UserActions.h"

namespace {

using namespace Platform;

// Most tests reach the editor through SceneEditor() and act on the panel as a user would, through
// User:: calls. Where a test selects models before Open, the panel starts out with that selection;
// where it selects afterwards, something has to bring the panel up to date, either
// refreshEditPanel or the editor's own endSelection.
class EditPanel : public PanelHostTest {
protected:
    // Opens the panel without a parent, counting into the current library's counters. The null
    // check is an EXPECT because gtest's ASSERT macros need a function that returns void. Calling
    // it again yields the same panel, so the reference stays good until closeEditPanel.
    CDlgModelEdit& Open() {
        auto* panel = dynamic_cast<CDlgModelEdit*>(showEditPanel(nullptr, &Counters()));
        EXPECT_NE(panel, nullptr);
        return *panel;
    }
    // The id must belong to a control of the dialog, because the result is dereferenced unchecked.
    static CWnd& Item(CDialog& panel, int id) { return *panel.GetDlgItem(id); }
    static CEdit& Edit(CDialog& panel, int id) { return *panel.GetControl<CEdit>(id); }

    // The counters of the library window the fixture opened.
    static KVTessaResourceManager::UsageCounters& Counters() {
        // Looks up the current library on each call instead of keeping a reference, so after a
        // library window is replaced the same call gives the new library's counters.
        // CountersOfAReplacedLibraryAreLetGo depends on that.
        return KVTessaModelManager::currentManagerInterface->counters;
    }
};

// The controls the selection enables, beside the twelve arrows.
constexpr int kSelectionControls[] = {kStepEdit,       kRotXEdit,       kRotYEdit,       kRotZEdit,
                                      kScaleEdit,      kLayerList,      kFineTuneCheck,  kScaleSlider,
                                      kClearSelection, kDeleteSelected, kRotateX,        kRotateY,
                                      kRotateZ,        kNewLayer,       kMoveHorizontal, kMoveVertical};

TEST_F(EditPanel, OpensAsTheTemplateSaysWithArrowIcons) {
    CDlgModelEdit& panel = Open();
    EXPECT_TRUE(panel.IsWindowVisible());
    EXPECT_EQ(panel.GetWindowText(), "图面编辑入库 (模型)");
    EXPECT_EQ(editPanel(), &panel);
    // A second call while the panel is open must hand back the existing panel, which is also what
    // lets a later library window pass in its own counters.
    EXPECT_EQ(showEditPanel(nullptr, &Counters()), &panel) << "one panel per process";
    for (auto [id, caption] : std::initializer_list<std::pair<int, const char*>>{{kCommitAll, "全图入库"},
                                                                                 {kSelect, "选择"},
                                                                                 {kUndo, "回退"},
                                                                                 {kDeleteSelected, "删除"},
                                                                                 {kNewLayer, "新建"},
                                                                                 {kResetParams, "重置参数"},
                                                                                 {kBoxSelectCheck, "框选"},
                                                                                 {kKeyModeCheck, "按键模式"},
                                                                                 {kFineTuneCheck, "微调"}})
        EXPECT_EQ(Item(panel, id).GetWindowText(), caption) << id;
    EXPECT_FALSE(Item(panel, kCloseButton).IsWindowVisible());
    EXPECT_FALSE(Item(panel, kUnusedDots).IsWindowVisible());
    EXPECT_FALSE(Item(panel, kKeyModeCheck).IsWindowEnabled());
    for (int id : kRotationEdits)
        EXPECT_FALSE(Item(panel, id).HasVisibleStyle()) << id;
    // kArrowButtons holds up and down arrows in turn: an even index is an up arrow, an odd one the
    // down arrow after it. A new pair has to keep this order or the icon check fails.
    for (std::size_t i = 0; i < kArrowButtons.size(); ++i) {
        HICON icon = panel.GetControl<CButton>(kArrowButtons[i])->GetIcon();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->id, i % 2 == 0 ? kUpArrowIcon : kDownArrowIcon) << kArrowButtons[i];
    }
    // Position 500 goes with scale 1.000. SliderScalesAndItsReleaseClosesTheRun drags to 750 and
    // gets 10.5, so those 250 positions add 9.5.
    auto& slider = *panel.GetControl<CSliderCtrl>(kScaleSlider);
    EXPECT_EQ(slider.GetRangeMax(), 1000);
    EXPECT_EQ(slider.GetPos(), 500);
    EXPECT_EQ(Edit(panel, kScaleEdit).GetWindowText(), "1.000");
    EXPECT_EQ(panel.ToolTip().GetToolText(panel.GetDlgItem(kKeyModeCheck)),
              "1、无按下时重选\n2、Ctrl按下反选\n3、Shift按下追加");
    // closeEditPanel really lets the panel go, so editPanel() turns null and the panel reference
    // must not be used afterwards. The close box only hides it.
    closeEditPanel();
    EXPECT_EQ(editPanel(), nullptr);
}

// The panel opens with nothing selected, so the first checks see the disabled state and the same
// controls are checked again once a model is selected.
TEST_F(EditPanel, EditingControlsFollowTheSelection) {
    const Platform::GUID id = Place({0, 0, 0});
    CDlgModelEdit& panel = Open();
    for (int control : kSelectionControls)
        EXPECT_FALSE(Item(panel, control).IsWindowEnabled()) << control;
    for (int arrow : kArrowButtons)
        EXPECT_FALSE(Item(panel, arrow).IsWindowEnabled()) << arrow;
    // Selecting has to stay possible with an empty selection, so this button is not in
    // kSelectionControls.
    EXPECT_TRUE(Item(panel, kSelect).IsWindowEnabled());

    Select({id});
    // The selection changed behind the open panel's back, so the refresh makes it read the editor
    // again.
    refreshEditPanel();
    // "微调" is off: everything is enabled, the step field stays off with it.
    for (int control : kSelectionControls)
        EXPECT_EQ(Item(panel, control).IsWindowEnabled(), control != kStepEdit) << control;

    // No refreshEditPanel follows here: the click itself must both empty the editor's selection
    // and disable the controls. One control stands in for the whole group.
    EXPECT_TRUE(User::Click(Item(panel, kClearSelection)));
    EXPECT_TRUE(SceneEditor().selection.empty());
    EXPECT_FALSE(Item(panel, kMoveHorizontal).IsWindowEnabled());
}

// Arrows and mouse buttons take turns: one set is visible while the other is hidden, and the step
// field is enabled together with the arrows. The box is clicked twice to prove that the swap also
// goes back.
TEST_F(EditPanel, FineTuneSwapsArrowsForMouseButtons) {
    Select({Place({0, 0, 0})});
    CDlgModelEdit& panel = Open();
    // Asks for both states, since a visible button may still be disabled. The opposite checks ask
    // only for visibility, because a hidden button is out of reach either way.
    auto shown = [&](int id) {
        return Item(panel, id).IsWindowVisible() && Item(panel, id).IsWindowEnabled();
    };
    for (int arrow : kArrowButtons)
        EXPECT_FALSE(Item(panel, arrow).IsWindowVisible()) << arrow;
    for (int button : kMouseButtons)
        EXPECT_TRUE(shown(button)) << button;

    ASSERT_TRUE(User::Click(Item(panel, kFineTuneCheck)));
    for (int arrow : kArrowButtons)
        EXPECT_TRUE(shown(arrow)) << arrow;
    for (int button : kMouseButtons)
        EXPECT_FALSE(Item(panel, button).IsWindowVisible()) << button;
    EXPECT_TRUE(Item(panel, kStepEdit).IsWindowEnabled());

    ASSERT_TRUE(User::Click(Item(panel, kFineTuneCheck)));
    for (int arrow : kArrowButtons)
        EXPECT_FALSE(Item(panel, arrow).IsWindowVisible()) << arrow;
    for (int button : kMouseButtons)
        EXPECT_TRUE(shown(button)) << button;
    EXPECT_FALSE(Item(panel, kStepEdit).IsWindowEnabled());
}

// Fine tuning is switched on first, because the step field is disabled without it.
TEST_F(EditPanel, StepFieldRefusesLessThanATenth) {
    Select({Place({0, 0, 0})});
    CDlgModelEdit& panel = Open();
    User::Click(Item(panel, kFineTuneCheck));
    CEdit& step = Edit(panel, kStepEdit);
    // The answer is queued before typing because the message box comes up while TypeText runs; the
    // very next line already finds it recorded.
    ui.AnswerMessageBox(IDOK);
    ASSERT_TRUE(User::TypeText(step, "0.05"));
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "请输入不小于0.1的步长!");
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "微调步长");
    EXPECT_EQ(ui.MessageBoxes()[0].icon, unsigned(MB_ICONINFORMATION));
    // After the refusal the focus is back in the step field and the editor keeps its earlier step
    // of 1.0, so 0.05 never becomes the step in use.
    EXPECT_EQ(CWnd::GetFocus(), &step);
    EXPECT_EQ(SceneEditor().editParams.step, 1.0);

    // 0.25 is above the limit of 0.1 and is taken over. The box count staying at 1 shows that no
    // second message appeared.
    ASSERT_TRUE(User::TypeText(step, "0.25"));
    EXPECT_EQ(SceneEditor().editParams.step, 0.25);
    EXPECT_EQ(ui.MessageBoxes().size(), 1u);
}

TEST_F(EditPanel, ArrowsStepTheSelectedModelsAndCountEachPress) {
    const Platform::GUID a = Place({0, 0, 0});
    const Platform::GUID b = Place({10, 0, 0});
    Select({a, b});
    CDlgModelEdit& panel = Open();
    User::Click(Item(panel, kFineTuneCheck));
    ASSERT_TRUE(User::TypeText(Edit(panel, kStepEdit), "0.5"));
    // Read after the step has been typed, so the difference at the end holds the arrow presses
    // alone.
    const int before = Counters().editCount;
    ASSERT_TRUE(User::Click(Item(panel, kOffsetXUp)));
    ASSERT_TRUE(User::Click(Item(panel, kOffsetXUp)));
    // Two presses of 0.5 move each model by 1.0 from its own place: a from 0 to 1, b from 10 to
    // 11.
    EXPECT_NEAR(TranslationOf(a).x(), 1.0, 1e-9);
    EXPECT_NEAR(TranslationOf(b).x(), 11.0, 1e-9);
    // An offset is applied per press and not kept as a parameter, so it reads 0 again although the
    // models have moved by 1.0.
    EXPECT_EQ(SceneEditor().editParams.offsetX, 0.0);
    // Unlike the offset, a rotation is kept: one step down from 0 gives -0.5, both in the field
    // with its three decimals and in the parameters of the model.
    ASSERT_TRUE(User::Click(Item(panel, kRotZDown)));
    EXPECT_EQ(Edit(panel, kRotZEdit).GetWindowText(), "-0.500");
    EXPECT_EQ(SceneEditor().placedModels.find(b)->params.rotZ, -0.5);
    // Three presses add three, although two models were changed by each press. The counter follows
    // the user's actions, not the models.
    EXPECT_EQ(Counters().editCount, before + 3);
    ASSERT_FALSE(SceneEditor().undoStack.empty());
    EXPECT_EQ(SceneEditor().undoStack.back().name, "Z轴旋转设置");
}

TEST_F(EditPanel, SliderScalesAndItsReleaseClosesTheRun) {
    const Platform::GUID id = Place({0, 0, 0});
    Select({id});
    CDlgModelEdit& panel = Open();
    auto& slider = *panel.GetControl<CSliderCtrl>(kScaleSlider);
    // Dragging already changes the field and the model before the slider is let go. The undo entry
    // is looked at only after the release, which ends the run of changes.
    ASSERT_TRUE(User::DragSlider(slider, 750));
    EXPECT_EQ(Edit(panel, kScaleEdit).GetWindowText(), "10.500");
    EXPECT_EQ(SceneEditor().placedModels.find(id)->params.scale, 10.5);
    ASSERT_TRUE(User::ReleaseSlider(slider));
    ASSERT_FALSE(SceneEditor().undoStack.empty());
    EXPECT_EQ(SceneEditor().undoStack.back().name, "缩放");

    // Typed text that is no number falls back to 1 without touching the models.
    ASSERT_TRUE(User::TypeText(Edit(panel, kScaleEdit), "abc"));
    ASSERT_TRUE(User::Leave(Edit(panel, kScaleEdit)));
    EXPECT_EQ(Edit(panel, kScaleEdit).GetWindowText(), "1.000");
    EXPECT_EQ(SceneEditor().placedModels.find(id)->params.scale, 10.5);
}

TEST_F(EditPanel, ResetSetsStepHalfAndKeepsTheSpacing) {
    // The model starts at scale 3 and the editor at rotZ 30, values that differ from those after a
    // reset, so the checks can't pass without one. The model's scale of 1.0 at the end shows that
    // the reset reaches the selected models as well as the parameters.
    Select({Place({0, 0, 0}, "默认层", 3)});
    SceneEditor().editParams.lineSpacing = 7;
    SceneEditor().editParams.rotZ = 30;
    CDlgModelEdit& panel = Open();
    ASSERT_TRUE(User::Click(Item(panel, kResetParams)));
    const EditParams& params = SceneEditor().editParams;
    // The reset step is 0.5, not the 1.0 the editor has before any change, as
    // StepFieldRefusesLessThanATenth shows.
    EXPECT_EQ(params.step, 0.5);
    EXPECT_EQ(params.scale, 1.0);
    EXPECT_EQ(params.rotZ, 0.0);
    EXPECT_EQ(params.lineSpacing, 7.0);
    EXPECT_EQ(Edit(panel, kStepEdit).GetWindowText(), "0.500");
    EXPECT_EQ(Edit(panel, kRotZEdit).GetWindowText(), "0.000");
    EXPECT_EQ(SceneEditor().placedModels.begin()->params.scale, 1.0);
}

TEST_F(EditPanel, MixedValuesShowAsMixedUntilARealLayerIsChosen) {
    // The two models differ in both layer and scale, so the layer list and the scale field each
    // have to show the mixed text.
    const Platform::GUID a = Place({0, 0, 0}, "默认层", 1);
    const Platform::GUID b = Place({10, 0, 0}, "道路", 2);
    SceneEditor().localLayers = {"道路"};
    CDlgModelEdit& panel = Open();
    Select({a, b});
    // Ending a pick selection in the editor is what updates the open panel here; there is no
    // refreshEditPanel call.
    SceneEditor().mode = PickSelect;
    SceneEditor().endSelection();
    auto& list = *panel.GetControl<CComboBox>(kLayerList);
    EXPECT_EQ(list.GetWindowText(), "*多种*");
    // The default layer, "道路" and the mixed entry.
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(Edit(panel, kScaleEdit).GetWindowText(), "*多种*");

    ASSERT_TRUE(User::ChooseItem(list, "*多种*"));
    EXPECT_EQ(SceneEditor().placedModels.find(b)->params.layer, "道路")
        << "choosing the mixed entry changes nothing";

    // A real layer goes to both selected models, although only a had another one. With the values
    // now equal, the mixed entry has to leave the list.
    ASSERT_TRUE(User::ChooseItem(list, "道路"));
    EXPECT_EQ(list.FindStringExact(-1, "*多种*"), CComboBox::CB_ERR);
    EXPECT_EQ(list.GetWindowText(), "道路");
    EXPECT_EQ(SceneEditor().placedModels.find(a)->params.layer, "道路");
    EXPECT_EQ(SceneEditor().placedModels.find(b)->params.layer, "道路");
    EXPECT_EQ(SceneEditor().undoStack.back().name, "设置图层");
}

// A refresh rebuilds the list from the editor's layers and selects the current layer's entry, found
// in any letter case. Only the mixed value is ever added to the list; a current layer the list does
// not hold selects nothing and stays out of it.
TEST_F(EditPanel, RefreshSelectsTheCurrentLayerAndAddsNoNameButTheMixedValue) {
    // One state of the editor with the list expected after a refresh. The field added says whether
    // the list holds one entry more than the editor's layers.
    struct Case {
        const char* what;
        std::string layer;
        bool mixed;
        const char* selected; // null: nothing selected
        bool added;
    };
    // The cases share one panel, so their order matters: the layer the list lacks comes right
    // after the mixed case, and its count also proves that the earlier mixed entry was removed. An
    // empty layer name selects the default layer, and the mixed text counts as mixed even with the
    // flag off.
    const Case cases[] = {
        {"a listed layer", "Road", false, "Road", false},
        {"in other letter case", "rOAD", false, "Road", false},
        {"no layer", "", false, "默认层", false},
        {"mixed layers", "Road", true, "*多种*", true},
        {"a layer the list lacks", "荒地", false, nullptr, false},
        {"the mixed value's text as the layer", "*多种*", false, "*多种*", true},
    };
    SceneEditor().localLayers = {"Road", "绿地"};
    std::vector<std::string> layers;
    // The expected entries come from the editor itself, so the panel must show the same layers in
    // the same order.
    ASSERT_TRUE(SceneEditor().layerList(false, layers));
    ASSERT_EQ(layers.front(), "默认层");
    CDlgModelEdit& panel = Open();
    auto& list = *panel.GetControl<CComboBox>(kLayerList);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneEditor().editParams.layer = c.layer;
        SceneEditor().mixedLayer = c.mixed;
        refreshEditPanel();
        ASSERT_EQ(list.GetCount(), static_cast<int>(layers.size()) + (c.added ? 1 : 0));
        // The layers are compared from index 0, so an added mixed entry can only stand behind
        // them.
        for (std::size_t i = 0; i < layers.size(); ++i) {
            std::string entry;
            EXPECT_TRUE(list.GetLBText(static_cast<int>(i), entry));
            EXPECT_EQ(entry, layers[i]);
        }
        // Nothing may be selected, and the unknown name must not have slipped into the list
        // either.
        if (!c.selected) {
            EXPECT_EQ(list.GetCurSel(), CComboBox::CB_ERR);
            EXPECT_EQ(list.FindStringExact(-1, c.layer), CComboBox::CB_ERR);
            continue;
        }
        std::string chosen;
        ASSERT_NE(list.GetCurSel(), CComboBox::CB_ERR);
        EXPECT_TRUE(list.GetLBText(list.GetCurSel(), chosen));
        EXPECT_EQ(chosen, c.selected);
    }
    SceneEditor().mixedLayer = false;
}

// While the mouse turns the selection, the panel's field of that axis follows the angle.
TEST_F(EditPanel, AMouseRotationShowsItsAngleInTheFieldOfItsAxis) {
    const Platform::GUID id = Place({0, 0, 0});
    Select({id});
    CDlgModelEdit& panel = Open();
    // Puts the mouse on the model before the rotation starts. The cursor is read only once RotateZ
    // is active, so the move is measured from there.
    PointAt({0, 0, 0});
    ASSERT_TRUE(User::Click(Item(panel, kRotateZ)));
    ASSERT_EQ(SceneEditor().mode, RotateZ);
    const Eigen::Vector2d cursor = host.Cursor();
    std::string error;
    // Moving 25 to the right at the same height turns the selection by 25, shown as "25.000". The
    // X field staying at 0 shows that only the field of the turned axis follows.
    ASSERT_TRUE(host.MoveMouse(cursor.x() + 25, cursor.y(), &error)) << error;
    EXPECT_EQ(Edit(panel, kRotZEdit).GetWindowText(), "25.000");
    EXPECT_EQ(Edit(panel, kRotXEdit).GetWindowText(), "0.000");
    host.Click(); // ends the rotation
    EXPECT_EQ(SceneEditor().placedModels.find(id)->params.rotZ, 25);
}

TEST_F(EditPanel, NewLayerIsRefusedWhenListedInAnyCaseAndAppliedOtherwise) {
    const Platform::GUID id = Place({0, 0, 0});
    Select({id});
    SceneEditor().localLayers = {"Road"};
    CDlgModelEdit& panel = Open();
    // The dialog opens inside the click on the new-layer button, so its answer has to be queued
    // before that click. The lambda keeps only the pointer to the name, which is fine for the
    // string literals passed here.
    auto typeName = [&](const char* name) {
        ui.AnswerDialog(CDlgLayerName::kTemplateId, [name](CDialog& dialog) {
            User::TypeText(*dialog.GetControl<CEdit>(CDlgLayerName::kNameEdit), name);
            return User::Click(*dialog.GetDlgItem(IDOK));
        });
        return User::Click(Item(panel, kNewLayer));
    };
    // A listed name in other letter case, and a name that is only blanks (the dialog closes with
    // an empty name, which the panel refuses).
    for (const char* refused : {"ROAD", "   "}) {
        // Forgets the boxes of the previous name, so that exactly one is expected for each refused
        // name.
        ui.Clear();
        ui.AnswerMessageBox(IDOK);
        ASSERT_TRUE(typeName(refused));
        ASSERT_EQ(ui.MessageBoxes().size(), 1u) << refused;
        EXPECT_EQ(ui.MessageBoxes()[0].text, "新图层名和列表中的图层名重复, 请改用其它名字重试!");
        EXPECT_EQ(ui.MessageBoxes()[0].caption, "OstrelKorvane提示");
        EXPECT_EQ(ui.MessageBoxes()[0].icon, unsigned(MB_ICONINFORMATION));
        EXPECT_EQ(SceneEditor().placedModels.find(id)->params.layer, "默认层");
        EXPECT_EQ(SceneEditor().localLayers, std::vector<std::string>{"Road"});
    }

    // An accepted name is added to the local layers, becomes the current layer and is given to the
    // selected model in one undoable action. The single box still on record is from the last
    // refused name.
    ASSERT_TRUE(typeName("绿地"));
    auto& list = *panel.GetControl<CComboBox>(kLayerList);
    EXPECT_EQ(list.GetWindowText(), "绿地");
    EXPECT_EQ(SceneEditor().localLayers.back(), "绿地");
    EXPECT_EQ(SceneEditor().editParams.layer, "绿地");
    EXPECT_EQ(SceneEditor().placedModels.find(id)->params.layer, "绿地");
    EXPECT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(SceneEditor().undoStack.back().name, "设置图层");
}

TEST_F(EditPanel, DeleteAndUndoWorkThroughTheEditor) {
    const Platform::GUID id = Place({0, 0, 0});
    // Records the state with the model in place, which gives the later undo something to go back
    // to.
    SceneEditor().pushUndo("单点插入");
    Select({id});
    CDlgModelEdit& panel = Open();
    ASSERT_TRUE(User::Click(Item(panel, kDeleteSelected)));
    EXPECT_TRUE(SceneEditor().placedModels.empty());
    // The host's instances are checked along with the editor's models, both after the deletion and
    // after the undo, since the two must stay in step.
    EXPECT_EQ(host.Instances().size(), 0u);
    EXPECT_FALSE(Item(panel, kDeleteSelected).IsWindowEnabled());
    ASSERT_TRUE(User::Click(Item(panel, kUndo)));
    EXPECT_EQ(SceneEditor().placedModels.size(), 1u);
    EXPECT_EQ(host.Instances().size(), 1u);
    // The deletion and the undo count as one edit each.
    EXPECT_EQ(Counters().editCount, 2);
}

TEST_F(EditPanel, CloseBoxHidesThePanelShowsTheParentAndClearsTheSelection) {
    CWnd library;
    // Created without WS_VISIBLE, so the window starts hidden and being visible later can only
    // come from closing the panel.
    ASSERT_TRUE(library.CreateEx(0, "#32770", "模型库", WS_POPUP, Rect{0, 0, 300, 300}, nullptr));
    Select({Place({0, 0, 0})});
    auto& panel = *showEditPanel(&library, &Counters());
    ASSERT_TRUE(User::PressCloseBox(panel));
    EXPECT_FALSE(panel.IsWindowVisible());
    EXPECT_TRUE(library.IsWindowVisible());
    EXPECT_TRUE(SceneEditor().selection.empty());
    EXPECT_EQ(editPanel(), &panel) << "hidden, not destroyed";
    // The hidden panel still exists, so it is closed while its parent window library is alive.
    closeEditPanel();
}

// The framework may delete a library interface, with its counters, once another library window
// replaces it; the panel no longer counts into counters that are not the current library's.
TEST_F(EditPanel, CountersOfAReplacedLibraryAreLetGo) {
    Select({Place({0, 0, 0})});
    CDlgModelEdit& panel = Open();
    // Kept only to compare addresses. It must not be dereferenced once another library window is
    // open, because the interface may be gone by then.
    const auto* first = KVTessaModelManager::currentManagerInterface;
    std::string text;
    ASSERT_TRUE(KVTessaModelManager::ShowManager(nullptr, &KVTessaModelManager::OwnManagerCallbacks(), text));
    ASSERT_NE(KVTessaModelManager::currentManagerInterface, first);
    ASSERT_TRUE(User::Click(Item(panel, kFineTuneCheck)));
    ASSERT_TRUE(User::Click(Item(panel, kOffsetXUp)));
    // By the time of this edit the panel has dropped the old counters instead of switching to the
    // new library's, whose count therefore stays 0. The model still moves by the default step of
    // 1.0.
    EXPECT_EQ(panel.counters, nullptr);
    EXPECT_EQ(Counters().editCount, 0);
    EXPECT_NEAR(TranslationOf(*SceneEditor().selection.begin()).x(), 1.0, 1e-9) << "the edit itself works";
    // Shown again by the new library, the panel counts into its counters.
    showEditPanel(nullptr, &Counters());
    ASSERT_TRUE(User::Click(Item(panel, kOffsetXUp)));
    // Only the second arrow press is counted, as the first one came before the panel was given
    // these counters.
    EXPECT_EQ(Counters().editCount, 1);
}

} // namespace
