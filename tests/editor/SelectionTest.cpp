// Selecting placed models by pick and by box, the selection boxes and the box rectangle, the end
// of a selection and the deletion of the selected models.
#include "EditorFixture.h"

#include <algorithm>
#include <cmath>

namespace {

using Sandbox::HostKey;

// Drives the editor's pick and box selection through simulated clicks, keys and mouse moves, then
// compares the selected records, their overlays and the editor's state. Tests first call PlaceAt,
// which leaves models at known x positions with nothing selected; from then on At, SelectedXs and
// HasBox identify a model by its x. A selection command has to be started before the clicks that
// feed it, and Enter or Escape ends it. DragBox uses Pixel to turn ground points into the screen
// positions the host expects.
class SelectionTest : public EditorTest {
protected:
    // Places one model at each point (x along the X axis) and leaves nothing selected.
    void PlaceAt(std::initializer_list<double> xs, double scale = 1, const char* layer = "默认层") {
        // Placed models take their scale and layer from editParams, so both are set before the
        // command starts and the clicks follow.
        Editor().editParams.scale = scale;
        Editor().editParams.layer = layer;
        ASSERT_TRUE(StartSingle(itemId));
        for (double x : xs)
            ClickOn({x, 0, 0});
        // Ends the insertion; a selection command started while it still ran would be refused.
        Press(HostKey::Enter);
        Editor().clearSelection();
        // Back to the defaults, so that values a test later finds in editParams come from the
        // selection and not from this placement.
        Editor().editParams = EditParams();
    }

    // Compares with a tolerance because the insert point results from a click. Gives null when no
    // model stands at x; HasBox and the tests dereference the result at once, so x must be a
    // placed position.
    const PlacedModel* At(double x) {
        for (const PlacedModel* record : Records())
            if (std::abs(record->insertPoint.x() - x) < 1e-6)
                return record;
        return nullptr;
    }

    // Rounding to three decimals and sorting allow comparison with exact literals, whatever order
    // the selection iterates in: 9.9999998 becomes 10.
    std::vector<double> SelectedXs() {
        std::vector<double> xs;
        for (const Platform::GUID& id : Editor().selection)
            xs.push_back(std::round(Editor().placedModels.find(id)->insertPoint.x() * 1000) / 1000);
        std::sort(xs.begin(), xs.end());
        return xs;
    }

    // A selection box is stored under the id of its model, so the model's own id answers the
    // question.
    bool HasBox(double x) { return host.GetScene().Overlays().HasOverlay(At(x)->id); }

    // Uses EXPECT because ASSERT needs a function returning void; a failed projection is recorded
    // and the test goes on.
    Eigen::Vector2d Pixel(const Eigen::Vector3d& point) {
        Eigen::Vector2d pixel;
        EXPECT_TRUE(host.GetScene().ProjectToScreen(point, pixel));
        return pixel;
    }

    // A box from the ground point `from` to `to`, clicked corner by corner.
    void DragBox(const Eigen::Vector3d& from, const Eigen::Vector3d& to) {
        const Eigen::Vector2d a = Pixel(from), b = Pixel(to);
        std::string error;
        ASSERT_GE(host.ClickAt(a.x(), a.y(), &error), 0) << error;
        ASSERT_TRUE(host.MoveMouse(b.x(), b.y(), &error)) << error;
        // Takes no position: the second corner falls where MoveMouse left the pointer.
        host.Click();
    }
};

} // namespace

// Each pick toggles one model: -10, 10 and -10 again give {-10}, {-10, 10} and {10}.
TEST_F(SelectionTest, PickingAModelTwiceLeavesItUnselectedWithoutItsBox) {
    PlaceAt({-10, 10});
    ASSERT_TRUE(Editor().startPickSelect(nullptr));
    EXPECT_EQ(TipText(), "点选新布图形(尚未入库), 回车结束");
    ClickOn({-10, 0, 2}); // the top of the model
    EXPECT_EQ(SelectedXs(), std::vector<double>{-10});
    EXPECT_TRUE(HasBox(-10));
    ClickOn({10, 0, 2});
    EXPECT_EQ(SelectedXs(), (std::vector<double>{-10, 10}));
    ClickOn({-10, 0, 2});
    EXPECT_EQ(SelectedXs(), std::vector<double>{10});
    EXPECT_FALSE(HasBox(-10));
    ClickOn({0, 20, 0}); // the ground: nothing changes
    EXPECT_EQ(SelectedXs(), std::vector<double>{10});
    Press(HostKey::Enter);
    EXPECT_EQ(Editor().mode, Idle);
    EXPECT_EQ(currentTip(), nullptr);
    // Ending the command removes the tip but keeps the selection and its box.
    EXPECT_TRUE(HasBox(10));
}

// One row of the key table: keyMode is passed to startBoxSelect, ctrl and shift are held during
// the drag.
struct KeyModeCase {
    const char* name;
    bool keyMode;
    bool ctrl, shift;
    std::vector<double> expected; // with -20 selected before, a box over -20 and 0
};

// GoogleTest finds this overload by argument-dependent lookup and names the case in a failure
// message instead of dumping its bytes.
void PrintTo(const KeyModeCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyModeTest : public SelectionTest, public ::testing::WithParamInterface<KeyModeCase> {};

// The box spans x from -25 to 5, so it takes in -20 and 0 and leaves out 20. With Ctrl in key
// mode, -20 was selected and drops out while 0 comes in, which leaves {0}.
TEST_P(KeyModeTest, TheBoxResultCombinesWithTheSelectionByTheKeys) {
    const KeyModeCase& c = GetParam();
    PlaceAt({-20, 0, 20});
    Editor().selectInsertedOnly(At(-20)->id); // selected before the box
    ASSERT_TRUE(Editor().startBoxSelect(nullptr, c.keyMode));
    EXPECT_EQ(TipText(), "框选新布图形(尚未入库), 回车结束");
    host.HoldCtrl(c.ctrl);
    host.HoldShift(c.shift);
    DragBox({-25, -5, 0}, {5, 5, 0});
    host.HoldCtrl(false);
    host.HoldShift(false);
    EXPECT_EQ(SelectedXs(), c.expected);
    // Checks all three models, so a box left on a deselected model, or one drawn on 20, fails too.
    for (double x : {-20.0, 0.0, 20.0})
        EXPECT_EQ(HasBox(x), std::count(c.expected.begin(), c.expected.end(), x) == 1) << x;
    Press(HostKey::Escape);
    EXPECT_EQ(Editor().mode, Idle);
    EXPECT_FALSE(Editor().boxMode);
}

// NoKeyReplaces expects the same as adding, because the earlier selection lies inside the box; the
// test after this table tells the two apart. The last argument turns each name into a test name,
// so names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, KeyModeTest,
                         ::testing::Values(KeyModeCase{"OffAdds", false, false, false, {-20, 0}},
                                           KeyModeCase{"OffIgnoresCtrl", false, true, false, {-20, 0}},
                                           KeyModeCase{"NoKeyReplaces", true, false, false, {-20, 0}},
                                           KeyModeCase{"CtrlInverts", true, true, false, {0}},
                                           KeyModeCase{"ShiftAdds", true, false, true, {-20, 0}},
                                           KeyModeCase{"CtrlBeforeShift", true, true, true, {0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The earlier selection, 20, lies outside the box: replacing drops it, while adding would give
// {-20, 0, 20}.
TEST_F(SelectionTest, ABoxWithoutKeysReplacesTheSelectionInKeyMode) {
    PlaceAt({-20, 0, 20});
    Editor().selectInsertedOnly(At(20)->id);
    ASSERT_TRUE(Editor().startBoxSelect(nullptr, true));
    DragBox({-25, -5, 0}, {5, 5, 0});
    EXPECT_EQ(SelectedXs(), (std::vector<double>{-20, 0}));
    EXPECT_FALSE(HasBox(20));
}

TEST_F(SelectionTest, TheRectangleLiesJustInFrontOfTheNearPlaneWhileTheBoxIsOpen) {
    PlaceAt({0});
    ASSERT_TRUE(Editor().startBoxSelect(nullptr, false));
    std::uint8_t claimed = 0;
    // The message carries a pointer to the byte, and the editor claims the drag by writing 1
    // through it.
    Editor().OnMessage({KVTessa::APP::System::IMessage::BoxQuery, &claimed});
    EXPECT_EQ(claimed, 0); // no first corner yet: the drag is the camera's
    const Eigen::Vector2d a = Pixel({-10, -10, 0}), b = Pixel({10, 10, 0});
    std::string error;
    ASSERT_GE(host.ClickAt(a.x(), a.y(), &error), 0);
    Editor().OnMessage({KVTessa::APP::System::IMessage::BoxQuery, &claimed});
    EXPECT_EQ(claimed, 1);
    ASSERT_TRUE(host.MoveMouse(b.x(), b.y(), &error));
    Sandbox::Overlay rectangle;
    ASSERT_TRUE(host.GetScene().Overlays().GetOverlay(Editor().boxOverlayId, rectangle));
    // One closed line: four corners and the first one again.
    ASSERT_EQ(rectangle.lines.size(), 1u);
    const auto& outline = rectangle.lines[0].vertices;
    ASSERT_EQ(outline.size(), 5u);
    EXPECT_TRUE(outline.front().isApprox(outline.back()));
    // The distance is measured from the eye point, not along the viewing direction, so every
    // corner has the same 1.5 wherever it lies on the screen.
    const Eigen::Vector3d eye(0, 0, 100);
    for (const Eigen::Vector3d& corner : outline)
        EXPECT_NEAR((corner - eye).norm(), 1.5, 1e-9); // 1.5 x the near distance 1
    host.Click();
    EXPECT_FALSE(host.GetScene().Overlays().HasOverlay(Editor().boxOverlayId));
    EXPECT_EQ(SelectedXs(), std::vector<double>{0});
    Press(HostKey::Enter);

    // A pick selection never claims the drag, whatever the box state an earlier command left.
    ASSERT_TRUE(Editor().startPickSelect(nullptr));
    Editor().boxMode = true;
    ASSERT_GE(host.ClickAt(a.x(), a.y(), &error), 0);
    // Neither 0 nor 1, so finding 7 afterwards shows that no answer was written at all.
    std::uint8_t untouched = 7;
    Editor().OnMessage({KVTessa::APP::System::IMessage::BoxQuery, &untouched});
    EXPECT_EQ(untouched, 7);
}

TEST_F(SelectionTest, EndingASelectionTakesTheFirstModelsParametersAndMarksMixedValues) {
    PlaceAt({-10}, 1, "默认层");
    PlaceAt({10}, 2, "道路");
    ASSERT_TRUE(Editor().startPickSelect(nullptr));
    ClickOn({-10, 0, 2});
    // At scale 2 the top of the model lies at 4 instead of 2.
    ClickOn({10, 0, 4});
    // Read just before Enter, so the later comparison counts only the refresh caused by ending the
    // selection.
    const int refreshes = Panels().refreshEditPanel;
    Press(HostKey::Enter);
    EXPECT_TRUE(Editor().mixedScale);
    EXPECT_TRUE(Editor().mixedLayer);
    // First means first in the selection's own iteration order, which need not be the order of the
    // picks, so the container is asked.
    const PlacedModel* first = Editor().placedModels.find(*Editor().selection.begin());
    EXPECT_EQ(Editor().editParams.scale, first->params.scale);
    EXPECT_EQ(Editor().editParams.layer, first->params.layer);
    EXPECT_EQ(Panels().refreshEditPanel, refreshes + 1);

    Editor().clearSelection();
    EXPECT_FALSE(Editor().mixedScale);
    ASSERT_TRUE(Editor().startPickSelect(nullptr));
    ClickOn({10, 0, 4});
    Press(HostKey::Enter);
    EXPECT_FALSE(Editor().mixedScale);
    EXPECT_FALSE(Editor().mixedLayer);
    EXPECT_EQ(Editor().editParams.scale, 2);
    EXPECT_EQ(Editor().editParams.layer, "道路");
}

TEST_F(SelectionTest, DeletingTheSelectionRemovesItsModelsAndCanBeUndone) {
    PlaceAt({-10, 0, 10});
    ASSERT_TRUE(Editor().startPickSelect(nullptr));
    ClickOn({-10, 0, 2});
    ClickOn({10, 0, 2});
    Press(HostKey::Enter);
    // Copied before the deletion, so the comparison does not depend on a record pointer obtained
    // earlier.
    const std::string kept = At(0)->instanceName;
    Editor().deleteSelected();
    EXPECT_TRUE(ui.MessageBoxes().empty()); // no confirmation
    ASSERT_EQ(host.Instances().size(), 1u);
    EXPECT_EQ(host.Instances()[0].name, kept);
    EXPECT_TRUE(Editor().selection.empty());
    EXPECT_TRUE(host.Overlays().empty());
    EXPECT_EQ(Editor().undoStack.back().name, "删除(未入库)");
    // One undo step brings back both deleted models: 1 + 2 = 3.
    Editor().undo();
    EXPECT_EQ(host.Instances().size(), 3u);
}

TEST_F(SelectionTest, ASelectionStartIsRefusedWhileAnotherCommandRuns) {
    ASSERT_TRUE(StartSingle(itemId));
    EXPECT_FALSE(Editor().startPickSelect(nullptr));
    EXPECT_FALSE(Editor().startBoxSelect(nullptr, true));
    // A refused start leaves the running insertion and keyMode as they were, although true was
    // passed; each refusal shows its own message, hence two.
    EXPECT_EQ(Editor().mode, SingleInsert);
    EXPECT_FALSE(Editor().keyMode);
    ASSERT_EQ(ui.MessageBoxes().size(), 2u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "请先结束当前模型/树编辑/入库删除操作! (在漫游窗口中按下ESC)");
}
