// Deleting committed objects: the host commands that start it, marking by pick and box with
// highlights, the layer filter of the dialog-started command, the confirmation, the deletion on
// the server with one refresh per layer, and the usage records.
#include "EditorFixture.h"

#include "platform/DebugOutput.h"
#include "sandbox/store/SceneLibrary.h"

#include <Eigen/Geometry>

namespace {

using Sandbox::HostKey;

// Runs the deletion of committed objects end to end through the sandbox host. Commit writes
// objects to the library and refreshes the view, a host command starts pick or box mode, and
// clicks, drags and keys then mark objects and end the command. The results are read back from the
// highlights, the editor's committedSelection, the objects still shown, the message boxes and the
// event records. Objects must be committed before they can be clicked, and each command must be
// ended before the next can start.
class CommittedDeleteTest : public EditorTest {
protected:
    // Commits one object per (x, layer) and shows them; returns their object ids.
    std::vector<int> Commit(const std::vector<std::pair<double, std::string>>& objects) {
        // The counter gives each call a task id of its own: "{T1}", then "{T2}".
        Sandbox::CommitRecord commit;
        commit.taskId = "{T" + std::to_string(++commits) + "}";
        commit.dataType = "qrl";
        commit.projectCode = "P";
        commit.state = 0;
        std::vector<Sandbox::NewCommittedObject> rows;
        // Rows differ only in x and layer. The box model reaches 1 to each side, so an object at x
        // = 10 covers 9 to 11 and neighbours 20 apart never overlap.
        for (const auto& [x, layer] : objects)
            rows.push_back({itemId, "box", layer, Eigen::Affine3d(Eigen::Translation3d(x, 0, 0)).matrix()});
        std::vector<Sandbox::CommittedObject> written;
        std::string error;
        EXPECT_TRUE(Ws().Library().WriteCommit(commit, rows, &written, nullptr, &error)) << error;
        // The view learns of the new rows only through this refresh. These checks are EXPECT
        // because gtest's ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(host.RefreshCommittedObjects(&error)) << error;
        std::vector<int> ids;
        // Tests use ids[0] for the first object they passed, so they rely on the written rows
        // coming back in the order given.
        for (const auto& object : written)
            ids.push_back(object.objectId);
        return ids;
    }

    // Sorted, so that the order of marking does not matter; expected lists must therefore be
    // ascending.
    std::vector<int> Highlighted() {
        std::vector<int> ids = host.Highlighted();
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Keeps the host's order, so comparing with the ids from Commit also checks that the order is
    // unchanged.
    std::vector<int> Remaining() {
        std::vector<int> ids;
        for (const auto& object : host.CommittedObjects())
            ids.push_back(object.objectId);
        return ids;
    }

    std::vector<Sandbox::EventRecord> Events() {
        std::vector<Sandbox::EventRecord> events;
        std::string error;
        EXPECT_TRUE(host.Events(events, &error)) << error;
        return events;
    }

    // The dialog's answers have to be in place before the command is sent, because the dialog is
    // shown while the command is being handled.
    void StartFromDialog(bool box, bool keys = false) {
        Panels().selectSettingOk = true;
        Panels().selectSettingBox = box;
        Panels().selectSettingKeys = keys;
        host.SendCommand("InLibObjDelete");
    }

    // Spans x0 to x1 and y from -5 to 5 on the ground, which is wider than the objects' -1 to 1. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    void DragBox(double x0, double x1) {
        Eigen::Vector2d a, b;
        ASSERT_TRUE(host.GetScene().ProjectToScreen({x0, -5, 0}, a));
        ASSERT_TRUE(host.GetScene().ProjectToScreen({x1, 5, 0}, b));
        std::string error;
        // The first click sets one corner, the move carries the pointer to the opposite one, and
        // the second click closes the box.
        ASSERT_GE(host.ClickAt(a.x(), a.y(), &error), 0) << error;
        ASSERT_TRUE(host.MoveMouse(b.x(), b.y(), &error));
        host.Click();
    }

    int commits = 0;
};

} // namespace

// Marks three objects on two layers, unmarking one on the way, then confirms and checks both the
// deletion and the messages that follow it.
TEST_F(CommittedDeleteTest, PickingMarksAndUnmarksAndEnterDeletesAfterTheConfirmation) {
    const std::vector<int> ids =
        Commit({{-10, "模型配景/道路"}, {10, "模型配景/道路"}, {30, "模型配景/水系"}});
    host.SendCommand("KVDeleteModel");
    EXPECT_EQ(Editor().mode, DeleteCommittedPick);
    EXPECT_EQ(TipText(), "鼠标单击要删除的图形, 回车结束");
    ClickOn({-10, 0, 2});
    EXPECT_EQ(Highlighted(), std::vector<int>{ids[0]});
    // The tip offers ESC as a way to cancel once something is marked.
    EXPECT_EQ(TipText(), "鼠标单击要删除的图形, 回车结束/ESC取消");
    ClickOn({30, 0, 2});
    ClickOn({-10, 0, 2}); // twice: unmarked again
    EXPECT_EQ(Highlighted(), std::vector<int>{ids[2]});
    ClickOn({-10, 0, 2});
    ClickOn({10, 0, 2});
    // The object at -10 was marked, unmarked and marked again; with those at 30 and 10 that makes
    // three.
    EXPECT_EQ(Editor().committedSelection.size(), 3u);

    // Queued before Enter is pressed, because the question comes up while the key is being
    // handled.
    ui.AnswerMessageBox(Platform::IDOK, "删除后无法恢复");
    // Both objects of "道路" go and the layer with them: its refresh fails, reported once; "水系"
    // likewise. The layers come in the order of their names in the system's code page, where "道路"
    // (B5C0) is before "水系" (CBAE), though its UTF-8 bytes are after.
    Press(HostKey::Enter);
    EXPECT_EQ(Editor().mode, Idle);
    EXPECT_TRUE(Highlighted().empty());
    EXPECT_TRUE(Remaining().empty());
    const auto& boxes = ui.MessageBoxes();
    // One confirmation and one failed refresh for each of the two layers. A refresh for each of
    // the three objects would have given four boxes.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "删除后无法恢复，是否删除所选模型？");
    EXPECT_EQ(boxes[0].buttons, Platform::MB_OKCANCEL);
    EXPECT_EQ(boxes[0].icon, Platform::MB_ICONQUESTION);
    // With Cancel as the default, confirming the box by Enter alone deletes nothing.
    EXPECT_EQ(boxes[0].defaultButton, Platform::IDCANCEL);
    // rfind with position 0 tests only the beginning, so any detail after this text is left open.
    EXPECT_EQ(boxes[1].text.rfind("更新图层时出错! \n模型配景/道路\n如果图层已经删空，请忽略本提示", 0), 0u);
    EXPECT_EQ(boxes[2].text.rfind("更新图层时出错! \n模型配景/水系\n如果图层已经删空，请忽略本提示", 0), 0u);
    EXPECT_EQ(boxes[2].icon, Platform::MB_ICONERROR);
}

// Both passes use the same two objects, so the second can mark them only if the first deleted
// nothing.
TEST_F(CommittedDeleteTest, EscOrCancelDeletesNothingAndRemovesTheHighlights) {
    const std::vector<int> ids = Commit({{-10, "模型配景/道路"}, {10, "模型配景/道路"}});
    for (bool esc : {true, false}) {
        host.SendCommand("KVDeleteModel");
        ClickOn({-10, 0, 2});
        ClickOn({10, 0, 2});
        EXPECT_EQ(Highlighted().size(), 2u);
        if (!esc)
            ui.AnswerMessageBox(Platform::IDCANCEL, "删除后无法恢复");
        Press(esc ? HostKey::Escape : HostKey::Enter);
        EXPECT_EQ(Editor().mode, Idle);
        EXPECT_TRUE(Highlighted().empty());
        EXPECT_EQ(Remaining(), ids);
        EXPECT_EQ(currentTip(), nullptr);
    }
    // The boxes add up over both passes: Enter asked once and ESC did not ask.
    EXPECT_EQ(ui.MessageBoxes().size(), 1u);
}

// One layer and one way of starting, with whether a click may mark an object there.
struct LayerFilterCase {
    const char* name;
    const char* layer;
    bool fromDialog;
    bool marked;
};

// gtest finds this by the argument's type and prints the case's name instead of its raw bytes.
void PrintTo(const LayerFilterCase& c, std::ostream* os) {
    *os << c.name;
}

class LayerFilterTest : public CommittedDeleteTest, public ::testing::WithParamInterface<LayerFilterCase> {};

// Commits one object on the case's layer, starts picking in one of the two ways and clicks the
// object. Since both ways must reach the same mode, a difference in marking comes from the filter.
TEST_P(LayerFilterTest, TheDialogStartedCommandMarksOnlyItsLayers) {
    const LayerFilterCase& c = GetParam();
    Commit({{0, c.layer}});
    if (c.fromDialog)
        StartFromDialog(false);
    else
        host.SendCommand("KVDeleteModel");
    ASSERT_EQ(Editor().mode, DeleteCommittedPick);
    ClickOn({0, 0, 2});
    EXPECT_EQ(Editor().committedSelection.size(), c.marked ? 1u : 0u);
    EXPECT_EQ(Highlighted().size(), c.marked ? 1u : 0u);
    if (c.marked) {
        const CommittedTarget& target = Editor().committedSelection.begin()->second;
        EXPECT_EQ(target.layerPath, c.layer);
        // The target keeps the address of the .lmd data without a query part.
        EXPECT_EQ(target.dataUrl.substr(target.dataUrl.size() - 4), ".lmd");
        EXPECT_EQ(target.dataUrl.find('?'), std::string::npos);
    }
}

// "建筑/道路" appears twice, refused from the dialog and accepted from KVDeleteModel, so the filter
// depends on the start. A layer below "模型配景/道路" is accepted, but one below "绿化配景/植被" is not.
INSTANTIATE_TEST_SUITE_P(Cases, LayerFilterTest,
                         ::testing::Values(LayerFilterCase{"ModelLayer", "模型配景/道路", true, true},
                                           LayerFilterCase{"DeepModelLayer", "模型配景/道路/辅路", true,
                                                           true},
                                           LayerFilterCase{"Plants", "绿化配景/植被", true, true},
                                           LayerFilterCase{"PlantsBelow", "绿化配景/植被/乔木", true, false},
                                           LayerFilterCase{"OtherRoot", "建筑/道路", true, false},
                                           LayerFilterCase{"OtherRootByRight", "建筑/道路", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommittedDeleteTest, BoxesMarkWithTheKeyModeAndResetTheBoxAtTheEnd) {
    const std::vector<int> ids = Commit({{-20, "模型配景/a"}, {0, "模型配景/a"}, {20, "模型配景/b"}});
    StartFromDialog(true, true);
    EXPECT_EQ(Editor().mode, DeleteCommittedBox);
    EXPECT_TRUE(Editor().boxMode);
    EXPECT_EQ(TipText(), "鼠标框选要删除的图形, 回车结束");
    // Covers the objects at -20 and 0 and stops well short of the one at 20.
    DragBox(-25, 5);
    EXPECT_TRUE(host.BoxDragClaimed());
    EXPECT_EQ(Highlighted(), (std::vector<int>{ids[0], ids[1]}));
    EXPECT_EQ(TipText(), "鼠标框选要删除的图形, 回车结束/ESC取消");
    host.HoldCtrl(true);
    DragBox(-5, 25); // toggles 0 out, 20 in
    host.HoldCtrl(false);
    EXPECT_EQ(Highlighted(), (std::vector<int>{ids[0], ids[2]}));
    DragBox(-5, 5); // no key: replaces
    EXPECT_EQ(Highlighted(), std::vector<int>{ids[1]});
    Press(HostKey::Escape);
    EXPECT_TRUE(Editor().committedSelection.empty());
    EXPECT_FALSE(Editor().boxMode);
    // The next box begins with its first corner again, whatever state this one ended in.
    EXPECT_TRUE(Editor().boxAwaitingFirstCorner);
    EXPECT_EQ(Remaining(), ids);
}

// Each command is left with ESC before the next, which would otherwise be refused. The records
// remain although all three commands were cancelled.
TEST_F(CommittedDeleteTest, UsageRecordsNameTheCommandAndItsKind) {
    StartFromDialog(true);
    Press(HostKey::Escape);
    StartFromDialog(false);
    Press(HostKey::Escape);
    host.SendCommand("kvdeletemodel"); // commands compare without case
    Press(HostKey::Escape);
    const auto events = Events();
    ASSERT_EQ(events.size(), 3u);
    const std::string device = Ws().GetSettings().serverDeviceId;
    using Properties = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(events[0].name, "InLibObjDelete");
    // The box choice is recorded as "批量删除", the pick choice as "单个删除".
    EXPECT_EQ(events[0].properties, (Properties{{"deviceid", device}, {"opetype", "批量删除"}}));
    EXPECT_EQ(events[1].properties, (Properties{{"deviceid", device}, {"opetype", "单个删除"}}));
    // The record holds the command's own spelling, not the lower-case text that was sent.
    EXPECT_EQ(events[2].name, "KVDeleteModel");
    EXPECT_EQ(events[2].properties, (Properties{{"deviceid", device}}));
}

TEST_F(CommittedDeleteTest, WithoutTheRightKVDeleteModelOnlySaysSo) {
    Ws().GetSettings().rights.clear();
    host.SendCommand("KVDeleteModel");
    EXPECT_EQ(Editor().mode, Idle);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "没有权限！");
    EXPECT_TRUE(Events().empty());
}

TEST_F(CommittedDeleteTest, ARefusedStartStillRecordsAndLeavesTheRunningCommandAlone) {
    // Box and key mode are both on here, while the dialog below answers no to both, so a leak of
    // its choices would show.
    ASSERT_TRUE(Editor().startBoxSelect(nullptr, true));
    StartFromDialog(false, false);
    EXPECT_EQ(Editor().mode, BoxSelect);
    EXPECT_TRUE(Editor().boxMode); // the refused command's choices did not reach the running box
    EXPECT_TRUE(Editor().keyMode);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "请先结束当前模型/树编辑/入库删除操作! (在漫游窗口中按下ESC)");
    EXPECT_EQ(Events().size(), 1u);
    Panels().selectSettingOk = false; // cancelled: nothing at all
    host.SendCommand("InLibObjDelete");
    EXPECT_EQ(Events().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes().size(), 1u);
}

TEST_F(CommittedDeleteTest, AnObjectWithoutAttributesIsSkippedWithADebugLine) {
    const std::vector<int> ids = Commit({{0, "模型配景/a"}});
    // The server lost the object; the view still shows it.
    int deleted = 0;
    std::string error;
    const Sandbox::CommittedObject object = host.CommittedObjects()[0];
    // Deletes straight in the library without refreshing the host, so the object can still be
    // clicked.
    ASSERT_TRUE(
        Ws().Library().DeleteObjects(object.dataUrl, {object.dataId, object.modelId}, deleted, &error));
    std::string debug;
    // The sink writes into a local string, so the previous sink has to be restored before the test
    // ends.
    auto previous = Platform::SetDebugOutputSink([&](std::string_view text) { debug += text; });
    host.SendCommand("KVDeleteModel");
    ClickOn({0, 0, 2});
    Platform::SetDebugOutputSink(previous);
    EXPECT_TRUE(Editor().committedSelection.empty());
    EXPECT_TRUE(Highlighted().empty());
    EXPECT_NE(debug.find("\n从ObjId查询属性时出错 ObjID=" + std::to_string(ids[0]) + "\n"), std::string::npos)
        << debug;
}
