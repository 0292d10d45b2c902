// Placed models: the placement matrix, the copy-on-write table behind the undo snapshots, the undo
// stack and the layer list.
#include "EditorFixture.h"

#include "sandbox/store/Settings.h"

#include <cmath>
#include <map>
#include <random>

namespace {

using Sandbox::HostKey;

// Checks how placed models are computed, stored and taken back. The placement matrix is tested
// from a table of single points, and the copy-on-write table is compared with an ordered map while
// a snapshot of it must stay unchanged. The remaining tests work through the editor: finished
// insertions and edits put named steps on the undo stack, and undoing one restores the records and
// parameters of the step before and creates the instances again. The layer list and the clearing
// after a commit are covered last.
struct MatrixCase {
    const char* name;
    ItemPlacementParams item;
    EditParams params;
    Eigen::Vector3d insertPoint;
    Eigen::Vector3d baseOffset;
    Eigen::Vector3d modelPoint; // maps to `expected`
    Eigen::Vector3d expected;
};

// The test framework finds this by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failing case is printed as raw bytes.
void PrintTo(const MatrixCase& c, std::ostream* os) {
    *os << c.name;
}

// Angles are in degrees. Fields that are not set here keep the defaults of EditParams.
EditParams Params(double scale, double rx, double ry, double rz, double direction = 0,
                  Eigen::Vector3d offset = Eigen::Vector3d::Zero()) {
    EditParams p;
    p.scale = scale;
    p.rotX = rx;
    p.rotY = ry;
    p.rotZ = rz;
    p.directionAngle = direction;
    p.offsetX = offset.x();
    p.offsetY = offset.y();
    p.offsetZ = offset.z();
    return p;
}

// Cosine and sine of 100 degrees, the sum in both heading cases: 90 + 10 and 30 + 25 + 45. They
// must be defined above the table, which reads them during its own initialisation.
const double c100 = std::cos(100 * std::acos(-1.0) / 180), s100 = std::sin(100 * std::acos(-1.0) / 180);

// In the item values the fourth number is the heading and the fifth the scale. The last case in
// steps: (0, -2, -3) plus the base offset (1, 2, 3) is (1, 0, 0), scaled by 2 it is (2, 0, 0),
// turned by 90 degrees (0, 2, 0), and moved by the insertion point and the offset (10, 2, 5).
const MatrixCase kMatrixCases[] = {
    {"HeadingAndRotZAdd",
     {0, 0, 0, 90, 1},
     Params(1, 0, 0, 10),
     {0, 0, 0},
     {0, 0, 0},
     {1, 0, 0},
     {c100, s100, 0}},
    {"SegmentHeadingAddsToo",
     {0, 0, 0, 30, 1},
     Params(1, 0, 0, 25, 45),
     {0, 0, 0},
     {0, 0, 0},
     {1, 0, 0},
     {c100, s100, 0}},
    // Rx after Rz: the model's X axis goes to Y, then up.
    {"RotZActsBeforeRotX", {0, 0, 0, 0, 1}, Params(1, 90, 0, 90), {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
    {"RotYActsBeforeRotX", {0, 0, 0, 0, 1}, Params(1, 90, 90, 0), {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
    {"ScalesMultiply", {0, 0, 0, 0, 1.5}, Params(2, 0, 0, 0), {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {3, 3, 3}},
    // The base offset acts first, the insertion point and the offsets last.
    {"BaseOffsetFirst",
     {0, 0, 0, 90, 1},
     Params(2, 0, 0, 0, 0, {0, 0, 5}),
     {10, 0, 0},
     {1, 2, 3},
     {-1, -2, -3},
     {10, 0, 5}},
    {"BaseOffsetThenTurnThenMove",
     {0, 0, 0, 90, 1},
     Params(2, 0, 0, 0, 0, {0, 0, 5}),
     {10, 0, 0},
     {1, 2, 3},
     {0, -2, -3},
     {10, 2, 5}},
};

} // namespace

class PlacementMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(PlacementMatrixTest, ComposesTranslationScaleRotationsAndBaseOffset) {
    const MatrixCase& c = GetParam();
    PlacedModel record;
    record.itemParams = c.item;
    record.params = c.params;
    record.insertPoint = c.insertPoint;
    record.baseOffset = c.baseOffset;
    // The homogeneous point has w = 1, so the translation part of the matrix takes effect.
    const Eigen::Vector4d image = CListener::placementMatrix(record) * c.modelPoint.homogeneous();
    // isApprox is relative to the length of the vectors and is of no use near zero, so a small
    // absolute distance is accepted as well.
    EXPECT_TRUE(image.head<3>().isApprox(c.expected, 1e-12) || (image.head<3>() - c.expected).norm() < 1e-12)
        << image.head<3>().transpose();
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PlacementMatrixTest, ::testing::ValuesIn(kMatrixCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlacedModelTable, KeepsGuidOrderAndSnapshotsKeepTheirVersion) {
    // Enough records to split chunks several times.
    std::mt19937 random(7);
    CopyOnWriteTable<PlacedModel> table;
    // Serves as the model for both order and content: the table has to iterate in the same GUID
    // order as this map.
    std::map<Platform::GUID, int> reference;
    for (int i = 0; i < 700; ++i) {
        PlacedModel record;
        record.id = Platform::CreateGuid();
        // 700 records share 50 values, about 14 for each, so comparing Data1 alone could not order
        // them.
        record.id.Data1 = random() % 50; // many equal Data1: the later fields decide
        record.itemId = i;
        reference[record.id] = i;
        table.insert(record);
    }
    // The copy is made before any change. The edits and removals below must copy what they touch
    // instead of writing into data shared with the snapshot.
    const CopyOnWriteTable<PlacedModel> snapshot = table;
    int n = 0;
    for (auto it = reference.begin(); it != reference.end(); ++it, ++n) {
        // The records are split in three by position: the first of each three is negated, the
        // second removed, the third left as it was.
        if (n % 3 == 0) {
            table.edit(it->first)->itemId = -it->second;
        } else if (n % 3 == 1) {
            EXPECT_TRUE(table.erase(it->first));
        }
    }
    EXPECT_FALSE(table.erase(Platform::CreateGuid()));
    // An unknown id gives null, so callers that are not sure of an id must check before writing
    // through the pointer.
    EXPECT_EQ(table.edit(Platform::CreateGuid()), nullptr);

    auto expected = reference.begin();
    for (const PlacedModel& record : snapshot) {
        // Stops before the end of the map is dereferenced, should the snapshot hold too many
        // records.
        ASSERT_NE(expected, reference.end());
        EXPECT_TRUE(record.id == expected->first);
        EXPECT_EQ(record.itemId, expected->second);
        ++expected;
    }
    // The loop ends with the snapshot, so records missing at its end would show only in this
    // count.
    EXPECT_EQ(snapshot.size(), reference.size());

    std::size_t kept = 0;
    n = 0;
    auto live = table.begin();
    for (auto it = reference.begin(); it != reference.end(); ++it, ++n) {
        if (n % 3 == 1) {
            EXPECT_EQ(table.find(it->first), nullptr);
            // Skips a removed record without advancing `live`, which keeps the iterator and the
            // map in step.
            continue;
        }
        ASSERT_TRUE(live != table.end());
        EXPECT_TRUE(live->id == it->first);
        EXPECT_EQ(live->itemId, n % 3 == 0 ? -it->second : it->second);
        ++live;
        ++kept;
    }
    EXPECT_TRUE(live == table.end());
    EXPECT_EQ(table.size(), kept);
    // The same id again replaces, never duplicates.
    PlacedModel again = *table.begin();
    again.itemId = 12345;
    table.insert(again);
    EXPECT_EQ(table.size(), kept);
    EXPECT_EQ(table.find(again.id)->itemId, 12345);
}

TEST_F(EditorTest, UndoingTheOnlyInsertionEmptiesTheViewAndThenHasNothingLeft) {
    ASSERT_TRUE(StartSingle(itemId));
    ClickOn({0, 0, 0});
    ClickOn({8, 0, 0});
    Press(HostKey::Enter);
    ASSERT_EQ(host.Instances().size(), 2u);
    // One undo takes back both models, since a whole insertion from start to Enter is a single
    // step.
    Editor().undo();
    EXPECT_TRUE(host.Instances().empty());
    EXPECT_TRUE(Editor().placedModels.empty());
    EXPECT_TRUE(Editor().selection.empty());
    EXPECT_TRUE(host.Overlays().empty()); // the selection box went with its model
    EXPECT_TRUE(ui.MessageBoxes().empty());
    // With no step left, undo changes nothing and only informs the user.
    Editor().undo();
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "已经没有内容可以回退!");
    EXPECT_EQ(ui.MessageBoxes()[0].icon, Platform::MB_ICONINFORMATION);
}

TEST_F(EditorTest, UndoCreatesTheEarlierInstancesAgainUnderNamesThatExist) {
    ASSERT_TRUE(StartSingle(itemId));
    ClickOn({0, 0, 0});
    Press(HostKey::Enter);
    // Changed between the two insertions, so the steps hold different layers and the undo can be
    // seen to restore the parameters too.
    Editor().editParams.layer = "道路";
    ASSERT_TRUE(StartSingle(itemId));
    ClickOn({10, 0, 0});
    Press(HostKey::Enter);
    ASSERT_EQ(host.Instances().size(), 2u);

    Editor().undo();
    ASSERT_EQ(host.Instances().size(), 1u);
    ASSERT_EQ(Editor().placedModels.size(), 1u);
    const PlacedModel* left = Records()[0];
    EXPECT_NEAR(left->insertPoint.x(), 0, 1e-6);
    // Undo creates the instance anew, so the record must take over the name it has in the view
    // now.
    EXPECT_EQ(left->instanceName, host.Instances()[0].name);
    EXPECT_TRUE(left->matrix.isApprox(host.Instances()[0].matrix));
    EXPECT_EQ(Editor().editParams.layer, "默认层"); // the parameters of that step
    // The snapshot on top of the stack needs the new name as well; otherwise a later undo back to
    // it would bring the outdated one into the table.
    EXPECT_EQ(Editor().undoStack.back().placedModels.begin()->instanceName, left->instanceName);
    // A pick finds the model under its new name.
    ASSERT_TRUE(Editor().startPickSelect(nullptr));
    ClickOn({0, 0, 2});
    EXPECT_EQ(Editor().selection.size(), 1u);
    Press(HostKey::Enter);
    Editor().clearSelection();

    // The next step can be undone from here and then again.
    ASSERT_TRUE(StartSingle(itemId));
    ClickOn({-10, 0, 0});
    Press(HostKey::Enter);
    Editor().undo();
    ASSERT_EQ(host.Instances().size(), 1u);
    EXPECT_EQ(Records()[0]->instanceName, host.Instances()[0].name);
    // The second undo removes the instance that the first had recreated, which works only if its
    // current name is known.
    Editor().undo();
    EXPECT_TRUE(host.Instances().empty());
}

TEST_F(EditorTest, AnInstanceThatCannotBeCreatedAgainIsReportedAndKept) {
    ASSERT_TRUE(StartSingle(itemId));
    ClickOn({0, 0, 0});
    Press(HostKey::Enter);
    ASSERT_TRUE(StartSingle(itemId));
    ClickOn({10, 0, 0});
    Press(HostKey::Enter);
    // Without the model files the scene cannot build the instances again, which makes the undo
    // below fail in a controlled way.
    for (const PlacedModel& record : Editor().placedModels)
        ASSERT_TRUE(Platform::RemoveFile(record.localFile));
    Editor().undo();
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "创建glb图形失败!");
    EXPECT_EQ(ui.MessageBoxes()[0].icon, Platform::MB_ICONWARNING);
    // The record survives although its instance could not be created, so the view is empty while
    // the table still holds the model.
    EXPECT_EQ(Editor().placedModels.size(), 1u);
    EXPECT_TRUE(host.Instances().empty());
}

struct ScaleUndoCase {
    const char* name;
    std::vector<char> steps; // 's' slider, 't' typed, 'r' slider release
    // The expected names on the undo stack after all steps, oldest first.
    std::vector<std::string> names;
};

void PrintTo(const ScaleUndoCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes only the parameter interface, because EditorTest already brings the test base class and
// TestWithParam would add a second one.
class ScaleUndoTest : public EditorTest, public ::testing::WithParamInterface<ScaleUndoCase> {};

TEST_P(ScaleUndoTest, SliderRunsCloseIntoOneStep) {
    const ScaleUndoCase& c = GetParam();
    int position = 600;
    for (char step : c.steps) {
        if (step == 's')
            Editor().sliderMoved(position += 50);
        else if (step == 'r')
            Editor().sliderReleased();
        else {
            std::string field;
            Editor().typedScale(true, 3, field);
        }
    }
    std::vector<std::string> names;
    for (const UndoRecord& record : Editor().undoStack)
        names.push_back(record.name);
    EXPECT_EQ(names, c.names);
}

// A run of slides stays open under "连续缩放" and is renamed "缩放" when it is closed. A release closes
// it, and so does a typed scale, which then adds no step of its own: three slides and a typed
// value leave one step.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleUndoTest,
    ::testing::Values(ScaleUndoCase{"SlidesThenTyped", {'s', 's', 's', 't'}, {"缩放"}},
                      ScaleUndoCase{"SlideAfterTheClosedRun", {'s', 's', 'r', 's'}, {"缩放", "连续缩放"}},
                      ScaleUndoCase{"TypedOnTyped", {'t', 't'}, {"缩放", "缩放"}},
                      ScaleUndoCase{"SlidesAlone", {'s', 's', 's'}, {"连续缩放"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, TheScaleStepKeepsTheStateAfterTheLastSlide) {
    ASSERT_TRUE(StartSingle(itemId));
    ClickOn({0, 0, 0});
    Press(HostKey::Enter);
    ASSERT_TRUE(StartSingle(itemId));
    ClickOn({10, 0, 0}); // selected
    Press(HostKey::Enter);
    Editor().sliderMoved(750);
    Editor().sliderMoved(1000);
    Editor().sliderReleased();
    // Two insertions and one step for the whole slider run, however many positions it went
    // through.
    ASSERT_EQ(Editor().undoStack.size(), 3u);
    // The step holds the last position, 1000, which is scale 20, and not the 10.5 of the first
    // slide at 750.
    EXPECT_EQ(Editor().undoStack.back().editParams.scale, 20);
    // Undoing the whole run goes back to before its first slide.
    Editor().undo();
    ASSERT_EQ(Editor().placedModels.size(), 2u);
    for (const PlacedModel& record : Editor().placedModels)
        EXPECT_EQ(record.params.scale, 1);
}

TEST_F(EditorTest, TheLayerListStartsWithTheDefaultAndNamesEachLayerOnce) {
    std::array<std::string, 12> login;
    ASSERT_TRUE(Sandbox::GetLoginTexts(Ws().GetSettings(), login));
    std::string error;
    // The library stores the layers with a group prefix, which the list leaves out. The default
    // layer is added second on purpose, so its first place in the list cannot come from the order
    // of adding.
    for (const char* layer : {"模型配景/道路", "模型配景/默认层", "模型配景/水系"})
        ASSERT_TRUE(Ws().Library().AddLayer("qrl", login[1], layer, &error)) << error;
    // One name is also in the library and has to appear once; the other exists only locally.
    Editor().localLayers = {"水系", "新层"};
    std::vector<std::string> names;
    ASSERT_TRUE(Editor().layerList(false, names));
    EXPECT_EQ(names, (std::vector<std::string>{"默认层", "道路", "水系", "新层"}));
    // With true the local layers are left out, so "新层" disappears while "水系" stays because the
    // library has it too.
    ASSERT_TRUE(Editor().layerList(true, names));
    EXPECT_EQ(names, (std::vector<std::string>{"默认层", "道路", "水系"}));

    Ws().GetSettings().login.loggedIn = false;
    EXPECT_FALSE(Editor().layerList(false, names));
    // `names` still held three entries from the call before, so this shows that a failed call
    // clears its output.
    EXPECT_TRUE(names.empty());
}

TEST_F(EditorTest, TheLayerOfTheSelectionFollowsTheCurrentLayer) {
    ASSERT_TRUE(StartLine(itemId));
    ClickOn({0, 0, 0});
    ClickOn({10, 0, 0});
    Press(HostKey::Enter);
    ASSERT_EQ(Editor().selection.size(), 2u);
    Editor().editParams.layer = "道路";
    // Changing the current layer alone does not touch placed models; this call copies it to the
    // selected records as one undo step.
    Editor().setLayerOfSelection();
    for (const PlacedModel& record : Editor().placedModels)
        EXPECT_EQ(record.params.layer, "道路");
    EXPECT_EQ(Editor().undoStack.back().name, "设置图层");
    Editor().undo();
    for (const PlacedModel& record : Editor().placedModels)
        EXPECT_EQ(record.params.layer, "默认层");
}

TEST_F(EditorTest, ClearAfterCommitEmptiesViewTableSelectionAndUndo) {
    ASSERT_TRUE(StartSingle(itemId));
    ClickOn({0, 0, 0});
    Press(HostKey::Enter);
    Editor().clearAfterCommit();
    EXPECT_TRUE(host.Instances().empty());
    EXPECT_TRUE(host.Overlays().empty());
    EXPECT_TRUE(Editor().placedModels.empty());
    EXPECT_TRUE(Editor().selection.empty());
    // The stack is emptied too, so an undo cannot bring models back into the editor after the
    // clearing.
    EXPECT_TRUE(Editor().undoStack.empty());
}
