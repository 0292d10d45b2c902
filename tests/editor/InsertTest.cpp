// Single-point and line insertion through the module's callbacks and the host's clicks.
#include "EditorFixture.h"

#include <cmath>

namespace {

using Sandbox::HostKey;

// Distance of each record's insertion point from `start` along +X, in table order sorted.
std::vector<double> DistancesAlongX(const std::vector<const PlacedModel*>& records, double startX) {
    // Needs no table order from the caller: the distances are gathered as the table yields them
    // and sorted afterwards, so a test can compare them with its expected list index by index.
    std::vector<double> distances;
    for (const PlacedModel* record : records)
        distances.push_back(record->insertPoint.x() - startX);
    std::sort(distances.begin(), distances.end());
    return distances;
}

} // namespace

// The model's bottom centre lies at (5, 6, 1) in its own coordinates. A click on (10, 5, 0) must
// therefore shift it by (-5, -1, -1), giving an extent of 9..11 by 3..7 by 0..2. The test rebuilds
// the bottom centre from the host's extents, so it checks what the scene shows and not only the
// editor's record.
TEST_F(EditorTest, SingleInsertionPutsTheModelsBottomCentreOnEachClickedPoint) {
    // A model off its own origin: the base offset brings its bottom centre to the point.
    const std::string offModel = Box("off", {4, 4, 1}, {6, 8, 3});
    const int offItem = AddItem("off", offModel);
    ASSERT_TRUE(StartSingle(offItem));
    EXPECT_EQ(Editor().mode, SingleInsert);
    EXPECT_EQ(TipText(), "依次点击插入位置, 回车结束");
    for (const Eigen::Vector3d& point : {Eigen::Vector3d(10, 5, 0), Eigen::Vector3d(-20, -3, 0)}) {
        ClickOn(point);
        const auto instances = host.Instances();
        ASSERT_FALSE(instances.empty());
        // On the second pass the first click's instance is in the list too, and the order of the
        // instances is not relied on, so one match anywhere is enough.
        bool found = false;
        for (const auto& instance : instances) {
            const Eigen::Vector3d bottom((instance.extent.min().x() + instance.extent.max().x()) / 2,
                                         (instance.extent.min().y() + instance.extent.max().y()) / 2,
                                         instance.extent.min().z());
            found = found || (bottom - point).norm() < 1e-6;
        }
        EXPECT_TRUE(found) << "no instance stands on " << point.transpose();
    }
    EXPECT_EQ(host.Instances().size(), 2u);
    ASSERT_EQ(Editor().placedModels.size(), 2u);
    // The last one is the selection, with its box.
    ASSERT_EQ(Editor().selection.size(), 1u);
    // The selection holds ids, not records, so the record is looked up in the table. The size
    // check above must come first, since begin() of an empty selection may not be dereferenced.
    const PlacedModel* selected = Editor().placedModels.find(*Editor().selection.begin());
    ASSERT_NE(selected, nullptr);
    EXPECT_NEAR(selected->insertPoint.x(), -20, 1e-6);
    EXPECT_EQ(selected->itemId, offItem);
    EXPECT_EQ(selected->classPath, "景观-树木");
    Sandbox::Overlay box;
    // The selection box is an overlay kept under the record's own id; its 12 lines are the edges
    // of a box.
    ASSERT_TRUE(host.GetScene().Overlays().GetOverlay(selected->id, box));
    EXPECT_EQ(box.lines.size(), 12u);

    // Enter ends the mode, takes the tip down, closes the insert panel and gathers both clicks
    // into a single undo step.
    Press(HostKey::Enter);
    EXPECT_EQ(Editor().mode, Idle);
    EXPECT_EQ(currentTip(), nullptr);
    ASSERT_EQ(Editor().undoStack.size(), 1u);
    EXPECT_EQ(Editor().undoStack.back().name, "单点插入");
    EXPECT_EQ(Editor().undoStack.back().placedModels.size(), 2u);
    EXPECT_EQ(Panels().closeInsertPanel, 1);
}

// The pointer is placed before the insertion starts, so the first click arrives with no move in
// between. The later ClickOn goes to a different point, which gives the editor the move it waits
// for.
TEST_F(EditorTest, AClickBeforeAnyMouseMoveInsertsNothing) {
    PointAt({0, 0, 0});
    ASSERT_TRUE(StartSingle(itemId));
    host.Click(); // the pointer has not moved since the start
    EXPECT_TRUE(Editor().placedModels.empty());
    EXPECT_TRUE(host.Instances().empty());
    ClickOn({1, 0, 0});
    EXPECT_EQ(Editor().placedModels.size(), 1u);
}

// The failure leaves neither a record nor a host instance, and it is reported once. SetUp turned
// on automatic acknowledgement, so the message box does not hold up the test.
TEST_F(EditorTest, AFailedDownloadShowsTheCreateMessageAndAddsNothing) {
    ASSERT_TRUE(StartSingle(itemId + 100)); // no such item: the download gives no file
    ClickOn({0, 0, 0});
    EXPECT_TRUE(Editor().placedModels.empty());
    EXPECT_TRUE(host.Instances().empty());
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "创建glb图形失败!");
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "OstrelKorvane提示");
    EXPECT_EQ(ui.MessageBoxes()[0].icon, Platform::MB_ICONERROR);
    EXPECT_EQ(Editor().mode, SingleInsert); // the user may click again
}

// The two models differ in height, 2 against 7, so the top of the placed instance tells which one
// was downloaded. The configured id changes only the geometry: the record still names the
// requested item.
TEST_F(EditorTest, TheReplacementModelIdOfTheConfigurationIsDownloadedForSingleInsertion) {
    const std::string tall = Box("tall", {-1, -1, 0}, {1, 1, 7});
    const int tallItem = AddItem("tall", tall);
    ASSERT_TRUE(KVTessaModelManager::WriteConfigText("Test", "替换模型ID", std::to_string(tallItem)));
    ASSERT_TRUE(StartSingle(itemId));
    ClickOn({0, 0, 0});
    ASSERT_EQ(host.Instances().size(), 1u);
    EXPECT_NEAR(host.Instances()[0].extent.max().z(), 7, 1e-6);
    ASSERT_EQ(Editor().placedModels.size(), 1u);
    EXPECT_EQ(Records()[0]->itemId, itemId); // the record keeps the request's id
    Press(HostKey::Enter);
    // The configuration lies in the module folder that the whole test program shares, so tallItem
    // must not stay there for the single insertions of later tests.
    ASSERT_TRUE(KVTessaModelManager::WriteConfigText("Test", "替换模型ID", "10000"));
}

struct LineCase {
    // Also becomes the suffix of the test's name, where GoogleTest accepts only letters, digits
    // and underscores.
    const char* name;
    std::vector<double> clicks; // distances along +X from x = -30
    // Distances in ascending order, as they are compared by index with a sorted list; empty when
    // nothing is to be placed.
    std::vector<double> expected;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class LineSpacingTest : public EditorTest, public ::testing::WithParamInterface<LineCase> {};

// The distance left over at a vertex carries into the next segment. With clicks at 0, 25 and 40
// the first segment places 0, 10 and 20 and leaves 5, so the next instance comes 5 into the second
// segment, at 30, and the last at 40.
TEST_P(LineSpacingTest, TheSpacingRunsOnAcrossVertices) {
    const LineCase& c = GetParam();
    Editor().editParams.clampToGround = false;
    ASSERT_TRUE(StartLine(itemId));
    EXPECT_EQ(TipText(), "依次点击连线插入位置, 回车结束");
    for (double d : c.clicks)
        ClickOn({-30 + d, 0, 0});
    const std::vector<double> got = DistancesAlongX(Records(), -30);
    // Stops on a different count, so the loop below cannot index past either list.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], c.expected[i], 1e-6) << i;
    // The clicks of each case never go backwards, so the sum of the segment lengths equals last
    // minus first: 40 for the first case, 0 for a single click.
    EXPECT_NEAR(Editor().lineInsert.totalLength, c.clicks.back() - c.clicks.front(), 1e-6);
    EXPECT_EQ(host.Instances().size(), c.expected.size());
}

// EndsOnASpacing has an instance exactly on the vertex at 20, which the next segment must not
// place again. In ShortSegmentCountsItsLength the piece from 25 to 28 places nothing, but its 3
// units count, so 30 follows 2 units after the vertex. A repeated click is a segment of length
// zero, and a single click makes no segment at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSpacingTest,
    ::testing::Values(LineCase{"Straight", {0, 25, 40}, {0, 10, 20, 30, 40}},
                      LineCase{"EndsOnASpacing", {0, 20, 35}, {0, 10, 20, 30}},
                      LineCase{"ShortSegmentCountsItsLength", {0, 25, 28, 40}, {0, 10, 20, 30, 40}},
                      LineCase{"RepeatedClickAddsNothing", {0, 0, 15}, {0, 10}},
                      LineCase{"OneClickOnly", {5}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, EachSegmentsInstancesFaceAlongItsHeading) {
    struct Case {
        Eigen::Vector3d to;
        double heading;
    };
    // Headings run counter-clockwise from +X in degrees and stay non-negative, so -Y is 270 and
    // not -90.
    const Case cases[] = {{{10, 0, 0}, 0}, {{0, 10, 0}, 90}, {{-10, 0, 0}, 180}, {{0, -10, 0}, 270}};
    for (const Case& c : cases) {
        // Empties the table and restores the default parameters, so each direction counts its own
        // records; the two settings below must come after it.
        ResetEditor();
        Editor().editParams.clampToGround = false;
        Editor().editParams.rotX = 30; // a line insertion starts without X and Y rotations
        ASSERT_TRUE(StartLine(itemId, ItemPlacementParams{0, 0, 0, 0, 1}));
        ClickOn({0, 0, 0});
        ClickOn(c.to);
        // The segment is exactly one spacing long, so it carries an instance at both ends.
        ASSERT_EQ(Editor().placedModels.size(), 2u);
        for (const PlacedModel* record : Records()) {
            EXPECT_NEAR(record->params.directionAngle, c.heading, 1e-9);
            EXPECT_EQ(record->params.rotX, 0);
            // The model's +X axis turns to the heading.
            const Eigen::Vector3d axis = record->matrix.block<3, 3>(0, 0) * Eigen::Vector3d::UnitX();
            // acos(-1) is pi. For a heading of 90 the expected axis is (0, 1).
            const double rad = c.heading * std::acos(-1.0) / 180;
            EXPECT_NEAR(axis.x(), std::cos(rad), 1e-9);
            EXPECT_NEAR(axis.y(), std::sin(rad), 1e-9);
        }
        Press(HostKey::Escape);
    }
}

// A single insertion after a line insertion faces the way the model was drawn: the heading of the
// line's last segment stays with that line's instances.
TEST_F(EditorTest, ASingleInsertionAfterALineDoesNotTakeOverTheLinesLastHeading) {
    Editor().editParams.clampToGround = false;
    ASSERT_TRUE(StartLine(itemId, ItemPlacementParams{0, 0, 0, 0, 1}));
    ClickOn({0, 0, 0});
    ClickOn({0, 10, 0}); // heading 90
    Press(HostKey::Enter);
    ASSERT_EQ(Editor().mode, Idle);
    const std::size_t lineInstances = Editor().placedModels.size();
    // Without this, a line that placed nothing would let the test pass without ever having set a
    // heading.
    ASSERT_GT(lineInstances, 0u);

    ASSERT_TRUE(StartSingle(itemId));
    // The angle is back to 0 as soon as the insertion starts, before any click uses it.
    EXPECT_EQ(Editor().editParams.directionAngle, 0);
    // The line stands at x = 0, so x = 20 singles out the new record in the search below.
    ClickOn({20, 20, 0});
    ASSERT_EQ(Editor().placedModels.size(), lineInstances + 1);
    const PlacedModel* single = nullptr;
    for (const PlacedModel* record : Records())
        if (std::abs(record->insertPoint.x() - 20) < 1e-6)
            single = record;
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->params.directionAngle, 0);
    const Eigen::Vector3d axis = single->matrix.block<3, 3>(0, 0) * Eigen::Vector3d::UnitX();
    EXPECT_NEAR(axis.x(), 1, 1e-9);
    EXPECT_NEAR(axis.y(), 0, 1e-9);
    Press(HostKey::Enter);
}

// The ground falls 0.4 per unit of x away from the ridge, while the line climbs 4 over 30. At x =
// -10 that makes 4 for the ground against about 1.33 for the line, and at x = 0 it makes 8 against
// about 2.67, so a clamp wrongly applied or left out shows at once.
TEST_F(EditorTest, TheGroundClampSetsLineInstancesOnTheSurface) {
    // A ridge along y: 0 at x = -20 and x = 20, 8 at x = 0.
    const std::string field = folder + "/ridge.txt";
    ASSERT_TRUE(Platform::WriteFileAtomically(
        field, "heightfield 1\norigin -20 -20\nspacing 10 40\nsize 5 2\nheights\n"
               "0 4 8 4 0\n0 4 8 4 0\n"));
    std::string error;
    ASSERT_TRUE(host.LoadGroundHeightField(field, &error)) << error;
    // The clicked line runs from the foot of the ridge (-20, 0) up its far side to (10, 4): below
    // the ridge top, so the line's height and the ground's differ between the vertices.
    for (bool clamp : {true, false}) {
        ResetEditor();
        Editor().editParams.clampToGround = clamp;
        // Wider than the box's 2 units, so no instance stands on the one before it and the clamp
        // finds only the ground.
        Editor().editParams.lineSpacing = 10;
        ASSERT_TRUE(StartLine(itemId));
        ClickOn({-20, 0, 0});
        ClickOn({10, 0, 4});
        ASSERT_EQ(Editor().placedModels.size(), 4u);
        for (const PlacedModel* record : Records()) {
            // Both expected heights come from the record's own x, so the test does not depend on
            // where exactly along the slope the spacing falls.
            const double x = record->insertPoint.x();
            const double ground = 8 - std::abs(x) * 0.4;
            const double line = (x + 20) / 30 * 4;
            EXPECT_NEAR(record->insertPoint.z(), clamp ? ground : line, 1e-6)
                << "x " << x << " clamp " << clamp;
        }
        Press(HostKey::Enter);
    }
}

TEST_F(EditorTest, ClampedLineInstancesMayStandOnTheOnesBefore) {
    // The spacing (1) is below the model's size (2): the surface at each point is the top of the
    // instance placed just before, as placed instances are part of the scene the clamp looks at.
    Editor().editParams.lineSpacing = 1;
    ASSERT_TRUE(StartLine(itemId));
    ClickOn({0, 0, 0});
    ClickOn({3, 0, 0});
    ASSERT_EQ(Editor().placedModels.size(), 4u);
    std::vector<std::pair<double, double>> xz;
    for (const PlacedModel* record : Records())
        xz.push_back({record->insertPoint.x(), record->insertPoint.z()});
    // Pairs sort by x first, so the index follows the line's direction.
    std::sort(xz.begin(), xz.end());
    EXPECT_NEAR(xz[0].second, 0, 1e-6);
    EXPECT_NEAR(xz[1].second, 2, 1e-6); // on the first box's top
    // The last instance is only required to stand above the ground; its exact height is left open.
    EXPECT_GT(xz[3].second, 0);
}

// The band runs from the last clicked vertex to the pointer, with both ends lifted by 0.3. Each
// move draws a new overlay under a new id and removes the one before.
TEST_F(EditorTest, TheRubberBandFollowsThePointerRaisedAboveTheLine) {
    Editor().editParams.clampToGround = false;
    ASSERT_TRUE(StartLine(itemId));
    PointAt({5, 5, 0});
    EXPECT_FALSE(host.GetScene().Overlays().HasOverlay(Editor().lineInsert.rubberBandId)); // no vertex yet
    ClickOn({0, 0, 0});
    PointAt({12, 3, 0});
    // Taken as a copy, because the next move overwrites rubberBandId and the old id is still
    // needed to see that its overlay has gone.
    const Platform::GUID band = Editor().lineInsert.rubberBandId;
    Sandbox::Overlay overlay;
    ASSERT_TRUE(host.GetScene().Overlays().GetOverlay(band, overlay));
    ASSERT_EQ(overlay.lines.size(), 1u);
    ASSERT_EQ(overlay.lines[0].vertices.size(), 2u);
    EXPECT_TRUE(overlay.lines[0].vertices[0].isApprox(Eigen::Vector3d(0, 0, 0.3), 1e-6));
    EXPECT_TRUE(overlay.lines[0].vertices[1].isApprox(Eigen::Vector3d(12, 3, 0.3), 1e-6));
    PointAt({14, 3, 0});
    EXPECT_FALSE(host.GetScene().Overlays().HasOverlay(band)); // replaced, not added to
    const Platform::GUID second = Editor().lineInsert.rubberBandId;
    EXPECT_TRUE(host.GetScene().Overlays().HasOverlay(second));
    // Escape closes the line as well: the band is removed, one undo step is recorded and the
    // line's item id returns to -1.
    Press(HostKey::Escape);
    EXPECT_FALSE(host.GetScene().Overlays().HasOverlay(second));
    EXPECT_EQ(Editor().mode, Idle);
    ASSERT_EQ(Editor().undoStack.size(), 1u);
    EXPECT_EQ(Editor().undoStack.back().name, "连线插入");
    EXPECT_EQ(Editor().lineInsert.itemId, -1);
}

// The vertex at -10 already carries an instance of the first segment, so the second segment places
// and selects only 0 and 10, although the table holds all five.
TEST_F(EditorTest, ASegmentSelectsItsOwnInstancesOnly) {
    Editor().editParams.clampToGround = false;
    ASSERT_TRUE(StartLine(itemId));
    ClickOn({-30, 0, 0});
    ClickOn({-10, 0, 0}); // -30, -20, -10
    ClickOn({10, 0, 0});  // 0, 10
    ASSERT_EQ(Editor().placedModels.size(), 5u);
    std::vector<double> selected;
    for (const Platform::GUID& id : Editor().selection)
        selected.push_back(Editor().placedModels.find(id)->insertPoint.x());
    // The selection is walked in its own order, which says nothing about positions, so the x
    // values are sorted before the comparison.
    std::sort(selected.begin(), selected.end());
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_NEAR(selected[0], 0, 1e-6);
    EXPECT_NEAR(selected[1], 10, 1e-6);
}
