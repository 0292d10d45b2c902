// Move, rotate and scale: the panels' arithmetic and entries, and the mouse-driven moves and
// rotations with their ESC snapshots.
#include "EditorFixture.h"

#include <cmath>

namespace {

using Sandbox::HostKey;

// Drives the editor's moves, rotations and scalings through direct calls and through a simulated
// mouse and keyboard, then compares four places that must agree: the editor's current parameters,
// the placed records, the instances or boxes in the view, and the undo stack. Most tests first
// place two selected models, because an edit is applied to the selection. Mouse operations follow
// a fixed order: start the mode, move the cursor for a live preview, then end with Enter or a
// click to keep the result as one undo step, or with ESC to restore the state from before the
// start. An operation started inside an insertion hands control back to that insertion when it
// ends.
class MoveRotateTest : public EditorTest {
protected:
    // Two models at x = -10 and 10, both selected.
    void PlaceTwoSelected() {
        // A failed ASSERT here leaves only this helper, not the calling test, so the test goes on
        // with whatever was placed.
        ASSERT_TRUE(StartLine(itemId));
        // The spacing equals the distance between the two clicks, so the line from -10 to 10 holds
        // just its two end models.
        Editor().editParams.lineSpacing = 20;
        ClickOn({-10, 0, 0});
        ClickOn({10, 0, 0});
        Press(HostKey::Enter);
        ASSERT_EQ(Editor().selection.size(), 2u);
    }

    // Copies the matrices in table order. Two results can be compared element by element as long
    // as no record was added or removed in between.
    std::vector<Eigen::Matrix4d> Matrices() {
        std::vector<Eigen::Matrix4d> matrices;
        for (const PlacedModel& record : Editor().placedModels)
            matrices.push_back(record.matrix);
        return matrices;
    }

    // Where the instance of the record stands in the view (its bottom centre).
    Eigen::Vector3d Foot(const PlacedModel& record) {
        // The record and the view are linked only by the instance name, so a stale name in a
        // record shows up here as a missing instance.
        for (const auto& instance : host.Instances())
            if (instance.name == record.instanceName)
                return {instance.extent.center().x(), instance.extent.center().y(),
                        instance.extent.min().z()};
        // ASSERT macros need a void function, so the failure is recorded without stopping and a
        // zero point is returned.
        ADD_FAILURE() << "no instance " << record.instanceName;
        return Eigen::Vector3d::Zero();
    }
};

} // namespace

TEST_F(MoveRotateTest, ArrowStepsMoveEverySelectedModelAndLeaveNoEditorOffset) {
    PlaceTwoSelected();
    Editor().editParams.step = 0.5;
    Editor().stepOffset(AxisX, +1);
    Editor().stepOffset(AxisX, +1);
    // The two steps add up to 2 * 0.5 = 1 in each record, while the editor's own offset stays 0. A
    // value left there would be carried into later edits.
    EXPECT_EQ(Editor().editParams.offsetX, 0);
    for (const PlacedModel& record : Editor().placedModels) {
        EXPECT_NEAR(record.params.offsetX, 1, 1e-12);
        EXPECT_NEAR(Foot(record).x(), record.insertPoint.x() + 1, 1e-6);
        // The selection box follows the model.
        Sandbox::Overlay box;
        ASSERT_TRUE(host.GetScene().Overlays().GetOverlay(record.id, box));
        // The smallest x over the vertices of the box lines is the left side of the box, found
        // without relying on the order of the lines.
        double minX = HUGE_VAL;
        for (const auto& line : box.lines)
            for (const auto& v : line.vertices)
                minX = std::min(minX, v.x());
        EXPECT_NEAR(minX, record.insertPoint.x(), 1e-6); // the box is 2 wide around x + 1
    }
    EXPECT_EQ(Editor().undoStack.back().name, "X轴方向平移");
    // The sign comes from the call and the size from the current step: -1 * 0.5 = -0.5.
    Editor().stepOffset(AxisZ, -1);
    EXPECT_EQ(Editor().undoStack.back().name, "Z轴方向平移");
    EXPECT_NEAR(Editor().placedModels.begin()->params.offsetZ, -0.5, 1e-12);
}

TEST_F(MoveRotateTest, ATypedRotationIsTheSameAbsoluteValueForTheWholeSelection) {
    PlaceTwoSelected();
    // Deselecting one model gives the two different starting angles, 0 and 45. Setting 30 on both
    // must then end at 30 and 30; a relative turn would give 30 and 75.
    Editor().selection.erase(Editor().selection.begin());
    Editor().typedRotation(AxisZ, 45); // only one of them
    Editor().selection.clear();
    for (const PlacedModel& record : Editor().placedModels)
        Editor().selection.insert(record.id);
    Editor().typedRotation(AxisZ, 30);
    for (const PlacedModel& record : Editor().placedModels) {
        EXPECT_EQ(record.params.rotZ, 30);
        // The stored matrix is derived from the parameters, so an edit has to recompute it along
        // with them.
        EXPECT_TRUE(record.matrix.isApprox(CListener::placementMatrix(record)));
    }
    EXPECT_EQ(Editor().undoStack.back().name, "Z轴旋转设置");
    // The return value is the new angle, here 0 - 1 = -1, not the size of the step.
    EXPECT_EQ(Editor().stepRotation(AxisX, -1), -1);
    EXPECT_EQ(Editor().undoStack.back().name, "X轴旋转设置");
}

TEST(SliderScale, PositionsMapToTheTwoLinearHalves) {
    // Position 500 is the joint of the halves at scale 1. Below it, 250 gives 0.05 + 0.95 / 2 =
    // 0.525; above it, 750 gives 1 + 19 / 2 = 10.5.
    const std::pair<int, double> cases[] = {{0, 0.05}, {250, 0.525}, {500, 1}, {750, 10.5}, {1000, 20}};
    for (auto [position, scale] : cases)
        EXPECT_NEAR(CListener::sliderScale(position), scale, 1e-12) << position;
}

TEST_F(MoveRotateTest, TypedScaleBelowTheLimitOrNotANumberFallsBackToOne) {
    PlaceTwoSelected();
    struct Case {
        bool isNumber;
        double value;
        double scale;
        // Expected return value of typedScale: true when the text in the field was overwritten
        // with "1.000".
        bool fieldReplaced;
        // Whether the records are changed and an undo step is added. Text that is no number resets
        // only the editor's scale and the field.
        bool applied;
    };
    const Case cases[] = {
        {true, 2.5, 2.5, false, true}, {true, 0.005, 1, true, true}, {false, 0, 1, true, false}};
    for (const Case& c : cases) {
        // 7 is none of the expected results, so a match below proves that the call wrote the
        // scale, even in the case that is not applied.
        Editor().editParams.scale = 7;
        const std::size_t steps = Editor().undoStack.size();
        std::string field = "typed";
        EXPECT_EQ(Editor().typedScale(c.isNumber, c.value, field), c.fieldReplaced);
        EXPECT_EQ(field, c.fieldReplaced ? "1.000" : "typed");
        EXPECT_EQ(Editor().editParams.scale, c.scale);
        EXPECT_EQ(Editor().undoStack.size(), steps + (c.applied ? 1 : 0));
        if (c.applied) {
            for (const PlacedModel& record : Editor().placedModels)
                EXPECT_EQ(record.params.scale, c.scale);
        }
    }
}

TEST_F(MoveRotateTest, ResetParamsAppliesScaleAndRotationsWithoutAnUndoStep) {
    PlaceTwoSelected();
    Editor().typedRotation(AxisY, 20);
    std::string field;
    Editor().typedScale(true, 3, field);
    // Set only in the editor and never applied to the records. After the reset it must still be 4
    // here and 0 in the records, which shows that the reset neither clears nor applies offsets.
    Editor().editParams.offsetX = 4; // offsets are left alone
    // Taken after the typed edits, which add steps of their own, so that only the reset is
    // measured.
    const std::size_t steps = Editor().undoStack.size();
    Editor().resetParams();
    EXPECT_EQ(Editor().undoStack.size(), steps);
    EXPECT_EQ(Editor().editParams.step, 0.5);
    EXPECT_EQ(Editor().editParams.offsetX, 4);
    for (const PlacedModel& record : Editor().placedModels) {
        EXPECT_EQ(record.params.scale, 1);
        EXPECT_EQ(record.params.rotY, 0);
        EXPECT_EQ(record.params.offsetX, 0);
    }
}

TEST_F(MoveRotateTest, EditsDuringAnotherCommandAreRefusedButTheValueStays) {
    PlaceTwoSelected();
    // Picking is a mode of its own, and while it runs an edit may not touch the records.
    ASSERT_TRUE(Editor().startPickSelect(nullptr));
    Editor().typedRotation(AxisZ, 60);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "请先结束当前模型/树编辑/入库删除操作! (在漫游窗口中按下ESC)");
    for (const PlacedModel& record : Editor().placedModels)
        EXPECT_EQ(record.params.rotZ, 0);
    // The refused value stays in the editor's parameters although both records still have 0, so
    // the two differ until the pick ends.
    EXPECT_EQ(Editor().editParams.rotZ, 60);
    Press(HostKey::Enter);
    EXPECT_EQ(Editor().editParams.rotZ, 0); // the selection's own values came back with its end
}

TEST_F(MoveRotateTest, AHorizontalDragMovesTheSelectionAndEscPutsItBack) {
    PlaceTwoSelected();
    const auto before = Matrices();
    // The cancelled pass comes first and has to restore everything, so the second pass starts from
    // the same matrices and `before` serves both.
    for (bool cancel : {true, false}) {
        ASSERT_TRUE(Editor().startMove(nullptr, false));
        EXPECT_EQ(TipText(), "请点取模型水平位移参照起点，回车结束");
        ClickOn({0, 0, 0}); // the reference point
        PointAt({3, 4, 0}); // drags
        // Offsets are measured from the reference point, not added up per mouse move: the result
        // is (5, 8), not (3, 4) + (5, 8).
        PointAt({5, 8, 0});
        EXPECT_EQ(TipText(), "回车结束");
        for (const PlacedModel& record : Editor().placedModels) {
            EXPECT_NEAR(record.params.offsetX, 5, 0.2);
            EXPECT_NEAR(record.params.offsetY, 8, 0.2);
            EXPECT_NEAR(record.params.offsetZ, 0, 1e-9);
        }
        // Counted after the dragging and before the key, so an ESC that added or removed a step
        // would be noticed.
        const std::size_t steps = Editor().undoStack.size();
        Press(cancel ? HostKey::Escape : HostKey::Enter);
        EXPECT_EQ(Editor().mode, Idle);
        EXPECT_EQ(currentTip(), nullptr);
        if (cancel) {
            // An exact comparison, with no tolerance: ESC has to bring back the saved values
            // themselves.
            EXPECT_EQ(Matrices(), before);
            EXPECT_EQ(Editor().undoStack.size(), steps);
        } else {
            EXPECT_NE(Matrices(), before);
            EXPECT_EQ(Editor().undoStack.back().name, "水平移动");
        }
    }
}

TEST_F(MoveRotateTest, AVerticalDragChangesHeightOnly) {
    Sandbox::Camera camera;
    // The camera looks down at a slant. On an upright plane at y = 0, the sight line from here to
    // (4, 30, 0) passes at height 40 * (1 - 60 / 90), about 13.3, well above the 5 checked below.
    camera.eye = {0, -60, 40};
    camera.target = {0, 0, 0};
    std::string error;
    ASSERT_TRUE(host.SetCamera(camera, &error)) << error;
    PlaceTwoSelected();
    ASSERT_TRUE(Editor().startMove(nullptr, true));
    ClickOn({0, 0, 0});
    PointAt({2, 0, 0}); // ground points further up the screen lie higher on the upright plane
    PointAt({4, 30, 0});
    for (const PlacedModel& record : Editor().placedModels) {
        // Exactly 0 although the cursor also moved sideways: a vertical move drops the horizontal
        // part.
        EXPECT_EQ(record.params.offsetX, 0);
        EXPECT_EQ(record.params.offsetY, 0);
        EXPECT_GT(record.params.offsetZ, 5);
    }
    host.Click(); // a later click ends the move
    EXPECT_EQ(Editor().mode, Idle);
    EXPECT_EQ(Editor().undoStack.back().name, "竖向移动");
}

TEST_F(MoveRotateTest, AMouseRotationWrapsAtPlusAndMinus360) {
    PlaceTwoSelected();
    struct Case {
        double start;
        double pixels;
        double expected;
    };
    // One pixel is one degree. 350 + 20 = 370 wraps to 10, -350 - 20 = -370 wraps to -10, and 10 +
    // 15 = 25 needs no wrap.
    const Case cases[] = {{350, 20, 10}, {-350, -20, -10}, {10, 15, 25}};
    for (const Case& c : cases) {
        // The rotation starts from the editor's value, not from the records, which still hold the
        // result of the previous case.
        Editor().editParams.rotZ = c.start;
        // Puts the cursor at a known spot in the view before the start, since the angle follows
        // the distance moved from there.
        PointAt({0, 0, 0});
        ASSERT_TRUE(Editor().startRotate(nullptr, AxisZ));
        EXPECT_EQ(TipText(), "左右移动鼠标调整旋转角, 回车结束");
        const Eigen::Vector2d cursor = host.Cursor();
        std::string error;
        ASSERT_TRUE(host.MoveMouse(cursor.x() + c.pixels, cursor.y(), &error)) << error;
        EXPECT_NEAR(Editor().editParams.rotZ, c.expected, 1e-9);
        for (const PlacedModel& record : Editor().placedModels)
            EXPECT_NEAR(record.params.rotZ, c.expected, 1e-9);
        Press(HostKey::Enter);
        EXPECT_EQ(Editor().undoStack.back().name, "Z轴旋转");
    }
}

TEST_F(MoveRotateTest, EscDuringARotationRestoresTheRotations) {
    PlaceTwoSelected();
    Editor().typedRotation(AxisX, 5);
    const auto before = Matrices();
    PointAt({0, 0, 0});
    ASSERT_TRUE(Editor().startRotate(nullptr, AxisX));
    EXPECT_EQ(TipText(), "上下移动鼠标调整旋转角, 回车结束");
    const Eigen::Vector2d cursor = host.Cursor();
    std::string error;
    // Both directions change, but only the 12 vertical pixels count for X: 5 + 12 = 17.
    ASSERT_TRUE(host.MoveMouse(cursor.x() + 30, cursor.y() + 12, &error));
    EXPECT_NEAR(Editor().editParams.rotX, 17, 1e-9); // the vertical movement turns about X
    // A held button moves the camera: no rotation.
    Platform::SetMouseButton(Platform::VK_RBUTTON, true);
    ASSERT_TRUE(host.MoveMouse(cursor.x() + 30, cursor.y() + 40, &error));
    Platform::SetMouseButton(Platform::VK_RBUTTON, false);
    EXPECT_NEAR(Editor().editParams.rotX, 17, 1e-9);
    Press(HostKey::Escape);
    EXPECT_EQ(Matrices(), before);
    // ESC resets the editor's parameter as well as the records; otherwise the next edit would
    // start from 17.
    EXPECT_EQ(Editor().editParams.rotX, 5);
    EXPECT_EQ(Editor().mode, Idle);
}

TEST_F(MoveRotateTest, ARotationDuringAnInsertionReturnsToItAndAppliesToTheNextInstances) {
    ASSERT_TRUE(StartSingle(itemId));
    ClickOn({-10, 0, 0});
    ASSERT_TRUE(Editor().startRotate(nullptr, AxisZ));
    // The interrupted insertion is remembered here while the rotation is active, and the field
    // goes back to Idle once it is resumed.
    EXPECT_EQ(Editor().savedMode, SingleInsert);
    const Eigen::Vector2d cursor = host.Cursor();
    std::string error;
    ASSERT_TRUE(host.MoveMouse(cursor.x() + 40, cursor.y(), &error));
    host.Click(); // ends the rotation
    EXPECT_EQ(Editor().mode, SingleInsert);
    EXPECT_EQ(Editor().savedMode, Idle);
    EXPECT_EQ(TipText(), "依次点击插入位置, 回车结束");
    ClickOn({10, 0, 0});
    Press(HostKey::Enter);
    // Two models, not three: the click that ended the rotation did not also insert one.
    ASSERT_EQ(Editor().placedModels.size(), 2u);
    // The first model was turned by the drag, and the second took the 40 degrees from the editor's
    // parameters when it was placed.
    for (const PlacedModel& record : Editor().placedModels)
        EXPECT_NEAR(record.params.rotZ, 40, 1e-9) << record.insertPoint.x();
}

TEST_F(MoveRotateTest, AMoveOrRotationDuringAnInsertionReturnsToItWithItsTip) {
    enum End { ByEnter, ByClick, ByEsc };
    struct Case {
        bool line;
        EditorMode nested;
        End end;
        const char* undoName; // null: no step of its own
    };
    const Case cases[] = {
        {false, MoveHorizontal, ByClick, "水平移动"},
        {false, MoveVertical, ByEnter, "竖向移动"},
        {false, RotateX, ByEsc, nullptr},
        {true, MoveHorizontal, ByEnter, "水平移动"},
        {true, RotateY, ByClick, "Y轴旋转"},
        {true, MoveHorizontal, ByEsc, nullptr},
    };
    for (const Case& c : cases) {
        // Each case needs an empty editor, as the models and undo steps of the previous one would
        // otherwise remain.
        ResetEditor();
        const EditorMode insertion = c.line ? LineInsert : SingleInsert;
        ASSERT_TRUE(c.line ? StartLine(itemId) : StartSingle(itemId));
        ClickOn({-10, 0, 0});
        ClickOn({0, 0, 0});
        // Taken in the middle of the insertion, so the difference below belongs to the nested
        // operation alone.
        const std::size_t steps = Editor().undoStack.size();
        const bool started = c.nested == MoveHorizontal || c.nested == MoveVertical
                                 ? Editor().startMove(nullptr, c.nested == MoveVertical)
                                 : Editor().startRotate(nullptr, c.nested == RotateX ? AxisX : AxisY);
        ASSERT_TRUE(started);
        EXPECT_EQ(Editor().mode, c.nested);
        EXPECT_EQ(Editor().savedMode, insertion);
        if (c.end == ByClick) {
            // A horizontal move uses its first click as the reference point, whereas a rotation
            // ends at its first click.
            if (c.nested == MoveHorizontal)
                ClickOn({0, 0, 2}); // the reference point; the next click ends
            ClickOn({3, 0, 2});
        } else {
            Press(c.end == ByEsc ? HostKey::Escape : HostKey::Enter);
        }
        EXPECT_EQ(Editor().mode, insertion) << c.nested;
        EXPECT_EQ(Editor().savedMode, Idle);
        EXPECT_EQ(TipText(), c.line ? "依次点击连线插入位置, 回车结束" : "依次点击插入位置, 回车结束");
        // A nested move or rotation that is kept adds exactly one step, a cancelled one adds none,
        // and going back to the insertion adds nothing either.
        ASSERT_EQ(Editor().undoStack.size(), steps + (c.undoName ? 1 : 0)) << c.nested;
        if (c.undoName) {
            EXPECT_EQ(Editor().undoStack.back().name, c.undoName);
        }
        // The insertion goes on where it was.
        const std::size_t placed = Editor().placedModels.size();
        ClickOn({20, 0, 0});
        EXPECT_GT(Editor().placedModels.size(), placed);
        Press(HostKey::Enter);
        EXPECT_EQ(Editor().mode, Idle);
    }
}

TEST_F(MoveRotateTest, ATransformOfAVanishedInstanceIsIgnored) {
    PlaceTwoSelected();
    // Deletes the instances behind the editor's back, so the records keep names that no longer
    // lead to anything.
    for (const PlacedModel& record : Editor().placedModels)
        host.GetScene().DeleteInstance(record.instanceName);
    Editor().editParams.step = 2;
    Editor().stepOffset(AxisY, +1);
    ASSERT_EQ(Editor().placedModels.size(), 2u);
    for (const PlacedModel& record : Editor().placedModels) {
        // The record is still updated and its matrix recomputed; only the view has nothing to
        // move, and no box or message appears for it.
        EXPECT_EQ(record.params.offsetY, 2);
        EXPECT_TRUE(record.matrix.isApprox(CListener::placementMatrix(record)));
        EXPECT_FALSE(host.GetScene().Overlays().HasOverlay(record.id));
    }
    EXPECT_TRUE(ui.MessageBoxes().empty());
}
