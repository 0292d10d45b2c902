// Tests of the commit worker: what a commit writes, polls from several threads while it runs, refused
// entries and starts, answers after a restart and a shutdown in the middle of a commit.
#include "sandbox/store/Workspace.h"
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"
#include "platform/Guid.h"

#include "platform/Text.h"
#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Sandbox;
using namespace std::chrono_literals;

// Owns a new folder for one test: the constructor makes it and the destructor deletes it with all
// its contents, also when an assertion ends the test early.
struct TempFolder {
    std::string path;
    TempFolder() { MakeFreshFolder(Platform::SystemTempFolder(), "sbstore-commit-", path, nullptr); }
    ~TempFolder() { RemoveFolderTree(path, nullptr); }
};

// Eigen applies the product from right to left: scale by 2, turn 0.5 rad about Z, then move. The
// last column holds x, y, z, the last row is 0 0 0 1 and the upper 3x3 block has determinant 8, so
// the bad-entry test can start from this matrix and break one property at a time.
Eigen::Matrix4d Placement(double x, double y, double z) {
    return Eigen::Affine3d(Eigen::Translation3d(x, y, z) * Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitZ()) *
                           Eigen::Scaling(2.0))
        .matrix();
}

// The default argument is evaluated on every call, so each Request() carries a new task id. Pass
// an id to build a request that repeats a used one.
CommitRequest Request(const std::string& taskId = Platform::GuidToString(Platform::CreateGuid())) {
    CommitRequest request;
    request.texts[CommitRequest::kDataType] = "qrl";
    request.texts[CommitRequest::kProjectCode] = "SANDBOX";
    request.texts[CommitRequest::kDescription] = "入库说明\nsandbox";
    request.texts[CommitRequest::kUserName] = "sandbox";
    request.texts[CommitRequest::kTaskId] = taskId;
    return request;
}

// Holds the outputs of one progress query, so that the answers of several polls can be kept and
// compared.
struct Poll {
    std::vector<std::string> lines;
    double progress = 0;
    int state = kCommitRunning;
    std::string status;
};

Poll PollAll(CommitService& commits, const std::string& taskId) {
    Poll poll;
    EXPECT_TRUE(commits.QueryCommitProgress(taskId, 0, poll.progress, poll.lines, poll.state, poll.status));
    return poll;
}

// Each test gets its own folder and an open workspace with one class and two items, so object
// counts start at zero.
class CommitServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(ws.Open(temp.path, &error)) << error;
        ASSERT_TRUE(ws.Items().CreateClass(0, "Trees", classId, &error)) << error;
        for (const char* name : {"Oak", "Pine"}) {
            NewItem item;
            item.classId = classId;
            item.name = name;
            item.modelPath = temp.path + "/m.glb";
            Platform::WriteFileAtomically(item.modelPath, "glb");
            int id = 0;
            ASSERT_TRUE(ws.Items().AddItem(item, id, &error)) << error;
            itemIds.push_back(id);
        }
    }
    // Expects the start to be accepted and returns the new task id for polling and waiting.
    // Entries with bad contents may go through here too: they are refused later by the worker, not
    // by StartCommit.
    std::string Start(const std::vector<CommitEntry>& entries) {
        CommitRequest request = Request();
        int code = -1;
        std::string text;
        EXPECT_TRUE(ws.Commits().StartCommit(request, entries, code, text)) << code << " " << text;
        EXPECT_EQ(code, 0);
        return request.texts[CommitRequest::kTaskId];
    }
    // Declared before ws on purpose: members are destroyed in reverse order, so the workspace is
    // gone before its folder is deleted.
    TempFolder temp;
    Workspace ws;
    int classId = 0;
    // In creation order: index 0 is Oak, index 1 is Pine.
    std::vector<int> itemIds;
};

// Uses one item twice and one layer twice, so objects must stay separate while layers are merged.
TEST_F(CommitServiceTest, ACommitWritesEveryEntryAsAnObject) {
    std::vector<CommitEntry> entries = {{itemIds[0], "默认层", Placement(1, 2, 3)},
                                        {itemIds[1], "道路绿化", Placement(-4, 5, 0)},
                                        {itemIds[0], "默认层", Placement(7, 7, 7)}};
    std::string task = Start(entries);
    ASSERT_TRUE(ws.Commits().WaitForCommit(task, 10s));
    Poll poll = PollAll(ws.Commits(), task);
    EXPECT_EQ(poll.state, kCommitFinished);
    EXPECT_EQ(poll.progress, 100.0);
    EXPECT_EQ(poll.status, "入库完成");
    ASSERT_FALSE(poll.lines.empty());
    EXPECT_NE(poll.lines.back().find("写入3个对象"), std::string::npos) << poll.lines.back();

    std::vector<CommittedObject> objects = ws.Library().ListObjects();
    ASSERT_EQ(objects.size(), 3u);
    // Compares by index, so the library has to list the objects in the order of the commit's
    // entries.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(objects[i].itemId, entries[i].itemId);
        EXPECT_EQ(objects[i].layerPath, "模型配景/" + entries[i].layer);
        // An exact comparison without tolerance: each double has to come back from the library
        // with the value it had.
        EXPECT_EQ(objects[i].matrix, entries[i].matrix);
        EXPECT_EQ(objects[i].taskId, task);
        EXPECT_EQ(objects[i].projectCode, "SANDBOX");
        EXPECT_NE(DataAddressOfLayer(objects[i].dataUrl), "");
    }
    EXPECT_EQ(objects[1].itemName, "Pine");
    std::vector<std::string> layers;
    ASSERT_TRUE(ws.Library().QueryLayers("qrl", "SANDBOX", layers, nullptr));
    // Layer names come back without the 模型配景/ root, and 默认层 appears once although two entries use
    // it.
    EXPECT_EQ(layers, (std::vector<std::string>{"默认层", "道路绿化"}));

    // Builds the expected line for the n-th entry, counted from 1, so the log can be compared as
    // whole lines.
    auto checked = [&](int n, const char* name, int id, const char* layer) {
        return Platform::FormatText("第%d个模型检查通过: %s(图元ID %d), 图层 模型配景/%s", n, name, id,
                                    layer);
    };
    // Six lines in all: start, three checks, writing, end. In the last one 道 (E9 81 93) sorts
    // before 默 (E9 BB 98) because the second byte is smaller, though 默认层 was used first.
    EXPECT_EQ(poll.lines,
              (std::vector<std::string>{
                  "开始入库: 任务" + task + ", 共3个模型", checked(1, "Oak", itemIds[0], "默认层"),
                  checked(2, "Pine", itemIds[1], "道路绿化"), checked(3, "Oak", itemIds[0], "默认层"),
                  "写入场景库: 3个对象",
                  "入库完成: 写入3个对象, 图层: 模型配景/道路绿化, 模型配景/默认层", // in byte order
              }));
}

// Checking takes the first half of the progress: after the k-th of n "check passed" lines a poll sees
// between 50 (k - 1) / n and 50 k / n, and never more than 50 before the writing starts.
TEST_F(CommitServiceTest, ProgressDuringCheckingFollowsTheCheckedEntries) {
    // Eight waits of 15 ms stretch the checking to at least 120 ms, which leaves room for many
    // polls 2 ms apart.
    ws.Commits().SetEntryDelay(15ms);
    const std::size_t n = 8;
    std::string task =
        Start(std::vector<CommitEntry>(n, CommitEntry{itemIds[1], "默认层", Placement(0, 0, 0)}));
    std::vector<std::string> lines;
    int pollsWhileChecking = 0;
    // The poll that first sees an ended state still appends its lines below before the loop stops,
    // so the closing line is not lost.
    for (int state = kCommitRunning; state == kCommitRunning;) {
        double progress = 0;
        std::vector<std::string> fresh;
        std::string status;
        // The number of lines already held is the start index, so each poll brings only the new
        // ones.
        ASSERT_TRUE(ws.Commits().QueryCommitProgress(task, static_cast<int>(lines.size()), progress, fresh,
                                                     state, status));
        lines.insert(lines.end(), fresh.begin(), fresh.end());
        std::size_t passed = 0;
        bool writing = false;
        for (const std::string& line : lines) {
            passed += line.find("个模型检查通过") != std::string::npos ? 1 : 0;
            writing = writing || line.rfind("写入场景库", 0) == 0;
        }
        // Polls with no passed entry are left out because passed is unsigned, and passed - 1 would
        // wrap to a huge bound. Polls that see the writing line are left out because progress then
        // moves into the second half.
        if (!writing && state == kCommitRunning && passed > 0) {
            ++pollsWhileChecking;
            // With n = 8 and three passed lines, progress must lie between 50 * 2 / 8 = 12.5 and
            // 50 * 3 / 8 = 18.75.
            EXPECT_GE(progress, 50.0 * static_cast<double>(passed - 1) / n) << passed;
            EXPECT_LE(progress, 50.0 * static_cast<double>(passed) / n) << passed;
        }
        std::this_thread::sleep_for(2ms);
    }
    // Without this the test would pass even if no poll had fallen into the checking, and the
    // bounds had not been tested.
    EXPECT_GT(pollsWhileChecking, 0);
    // One line for each entry plus start, writing and end: 11 for n = 8.
    EXPECT_EQ(lines.size(), n + 3);
}

// Four threads poll the same task, each with its own start index, and each must collect the same
// log as a single full poll afterwards.
TEST_F(CommitServiceTest, ConcurrentPollsLoseAndRepeatNoLine) {
    // 300 waits of 1 ms keep the commit running for at least 0.3 s while the threads poll.
    ws.Commits().SetEntryDelay(1ms);
    std::vector<CommitEntry> entries;
    for (int i = 0; i < 300; ++i)
        entries.push_back(
            {itemIds[static_cast<std::size_t>(i % 2)], "层" + std::to_string(i % 3), Placement(i, 0, 0)});
    std::string task = Start(entries);

    // What one polling thread saw. Each thread writes only its own element and the test reads them
    // after the joins, so no lock is needed.
    struct Seen {
        std::vector<std::string> lines;
        bool monotonic = true;
        int polls = 0;
        int runningPolls = 0;
        int finalState = -1;
    };
    // Sized before any thread starts and not resized later, because the threads hold references to
    // the elements.
    std::vector<Seen> seen(4);
    std::vector<std::thread> pollers;
    // Capturing mine by reference binds to the vector element, not to the loop variable, so it
    // stays valid after the iteration ends.
    for (Seen& mine : seen)
        pollers.emplace_back([&, task] {
            double lastProgress = 0;
            for (;;) {
                // Starts at -1 so that a query which leaves the value unset fails the range check
                // below.
                double progress = -1;
                std::vector<std::string> fresh;
                int state = -1;
                std::string status;
                // A refused poll ends the thread with monotonic false and finalState still -1, and
                // the checks after the joins report both.
                if (!ws.Commits().QueryCommitProgress(task, static_cast<int>(mine.lines.size()), progress,
                                                      fresh, state, status)) {
                    mine.monotonic = false;
                    return;
                }
                ++mine.polls;
                // Equal values are allowed, since several polls can fall between two steps of the
                // worker.
                if (progress < lastProgress || progress < 0 || progress > 100)
                    mine.monotonic = false;
                lastProgress = progress;
                // Appended before the state is looked at, so lines that arrive together with the
                // end state are kept.
                mine.lines.insert(mine.lines.end(), fresh.begin(), fresh.end());
                if (state == kCommitRunning) {
                    ++mine.runningPolls;
                    std::this_thread::yield();
                    continue;
                }
                mine.finalState = state;
                return;
            }
        });
    for (std::thread& poller : pollers)
        poller.join();

    Poll all = PollAll(ws.Commits(), task);
    EXPECT_EQ(all.state, kCommitFinished);
    EXPECT_EQ(all.lines.size(), 300u + 3u) << "start, one per entry, writing, end";
    for (const Seen& mine : seen) {
        EXPECT_TRUE(mine.monotonic);
        EXPECT_EQ(mine.finalState, kCommitFinished);
        // Comparing the whole logs catches a missing line, a repeated one and a wrong order alike.
        EXPECT_EQ(mine.lines, all.lines)
            << "after " << mine.polls << " polls, " << mine.runningPolls << " running";
    }
    EXPECT_EQ(ws.Library().ListObjects().size(), 300u);

    // Asking from past the end gives nothing; from a negative index, everything.
    Poll tail;
    ASSERT_TRUE(
        ws.Commits().QueryCommitProgress(task, 10000, tail.progress, tail.lines, tail.state, tail.status));
    EXPECT_TRUE(tail.lines.empty());
    ASSERT_TRUE(
        ws.Commits().QueryCommitProgress(task, -5, tail.progress, tail.lines, tail.state, tail.status));
    EXPECT_EQ(tail.lines, all.lines);
}

// Each case puts one bad entry between two good ones: the first passes its check, the second
// fails, and not even the good ones may be written.
TEST_F(CommitServiceTest, ABadEntryFailsTheCommitAndWritesNothing) {
    Eigen::Matrix4d nan = Placement(0, 0, 0);
    nan(1, 3) = std::numeric_limits<double>::quiet_NaN();
    Eigen::Matrix4d infinite = Placement(0, 0, 0);
    infinite(0, 0) = std::numeric_limits<double>::infinity();
    Eigen::Matrix4d projective = Placement(0, 0, 0);
    // An affine matrix has 0 0 0 1 as its last row; 0.5 in that row makes the matrix projective.
    projective(3, 2) = 0.5;
    Eigen::Matrix4d flat = Placement(0, 0, 0);
    // A zero Z column gives the 3x3 block determinant 0, while all values stay finite and the last
    // row stays valid, so the degeneracy check is the one that must catch it.
    flat.col(2).head<3>().setZero();
    // The reason is a fragment that must appear somewhere in the commit's log.
    struct Case {
        const char* what;
        CommitEntry bad;
        const char* reason;
    };
    // The last case is just over the limit: 16 characters at two bytes each in the code page make
    // 32 bytes, against 31 allowed.
    const Case cases[] = {
        {"unknown item", {9999, "默认层", Placement(0, 0, 0)}, "没有图元ID 9999"},
        {"item id 0", {0, "默认层", Placement(0, 0, 0)}, "没有图元ID 0"},
        {"NaN in the matrix", {itemIds[0], "默认层", nan}, "无效数值"},
        {"infinity in the matrix", {itemIds[0], "默认层", infinite}, "无效数值"},
        {"projective matrix", {itemIds[0], "默认层", projective}, "不是仿射"},
        {"degenerate matrix", {itemIds[0], "默认层", flat}, "退化"},
        {"empty layer", {itemIds[0], "", Placement(0, 0, 0)}, "图层名为空"},
        {"layer with a slash", {itemIds[0], "a/b", Placement(0, 0, 0)}, "路径分隔符"},
        {"layer with a control character", {itemIds[0], "a\nb", Placement(0, 0, 0)}, "控制字符"},
        {"16 Chinese characters",
         {itemIds[0], "一二三四五六七八九十一二三四五六", Placement(0, 0, 0)},
         "超过31个字节"},
    };
    // The cases share one workspace, so the library has to be empty after each of them for the
    // next to pass.
    for (const Case& c : cases) {
        std::vector<CommitEntry> entries = {
            {itemIds[0], "默认层", Placement(1, 1, 1)}, c.bad, {itemIds[1], "默认层", Placement(2, 2, 2)}};
        std::string task = Start(entries);
        ASSERT_TRUE(ws.Commits().WaitForCommit(task, 10s)) << c.what;
        Poll poll = PollAll(ws.Commits(), task);
        EXPECT_EQ(poll.state, kCommitFailed) << c.what;
        EXPECT_EQ(poll.status, "入库失败") << c.what;
        std::string log;
        for (const std::string& line : poll.lines)
            log += line + "\n";
        // Log messages count entries from 1, so the bad one in the middle is number 2.
        EXPECT_NE(log.find("第2个模型无效"), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(poll.lines.back().find("未写入任何对象"), std::string::npos) << c.what;
        EXPECT_TRUE(ws.Library().ListObjects().empty()) << c.what;
        // Layers count as written data too: not even 默认层 from the good entries may be left behind.
        EXPECT_TRUE(ws.Library().LayerPaths().empty()) << c.what;
        // The failure is recorded as one, for the polls that come after the task is gone.
        CommitRecord record;
        // Reads the stored record directly from the library and holds it against what the live
        // poll answered.
        ASSERT_TRUE(ws.Library().LoadCommitRecord(task, record)) << c.what;
        EXPECT_EQ(record.state, kCommitFailed) << c.what;
        EXPECT_EQ(record.statusText, "入库失败") << c.what;
        EXPECT_EQ(record.log, poll.lines) << c.what;
    }
    // Fifteen Chinese characters are 30 bytes in the code page: accepted.
    std::string task = Start({{itemIds[0], "一二三四五六七八九十一二三四五", Placement(0, 0, 0)}});
    ASSERT_TRUE(ws.Commits().WaitForCommit(task, 10s));
    EXPECT_EQ(PollAll(ws.Commits(), task).state, kCommitFinished);
}

// The settings that make a server fail: midway through writing (the library keeps none of that
// commit, also after an earlier commit succeeded) and on polls (the next ones answer false, then the
// task is answered as before).
TEST_F(CommitServiceTest, SettingsMakeTheWorkerAndThePollsFail) {
    std::string kept = Start({{itemIds[0], "默认层", Placement(1, 1, 1)}});
    ASSERT_TRUE(ws.Commits().WaitForCommit(kept, 10s));
    // Each commit has three objects, so every one of these limits is reached before the commit is
    // complete.
    for (int failAfter : {0, 1, 2}) {
        ws.GetSettings().commitFailAfterObjects = failAfter;
        ASSERT_TRUE(ws.SaveSettings(nullptr));
        std::string task = Start({{itemIds[0], "默认层", Placement(1, 2, 3)},
                                  {itemIds[1], "新图层", Placement(4, 5, 6)},
                                  {itemIds[0], "默认层", Placement(7, 8, 9)}});
        ASSERT_TRUE(ws.Commits().WaitForCommit(task, 10s));
        Poll poll = PollAll(ws.Commits(), task);
        EXPECT_EQ(poll.state, kCommitFailed) << failAfter;
        ASSERT_FALSE(poll.lines.empty());
        EXPECT_NE(poll.lines.back().find("未写入任何对象"), std::string::npos) << poll.lines.back();
        // The one remaining object belongs to the earlier commit, so undoing the failed one must
        // not touch it.
        ASSERT_EQ(ws.Library().ListObjects().size(), 1u) << failAfter;
        EXPECT_EQ(ws.Library().ListObjects().front().taskId, kept);
        EXPECT_FALSE(ws.Library().LayerExists("模型配景/新图层")) << failAfter;
    }
    // A commit with fewer objects than the limit is not touched. Saving a poll failure does not arm
    // it; a workspace opened with it fails its first polls, then answers from the record.
    ws.GetSettings().commitFailAfterObjects = 2;
    ws.GetSettings().commitFailPolls = 2;
    ASSERT_TRUE(ws.SaveSettings(nullptr));
    // One object stays below the limit of 2, so this commit finishes and the library grows from
    // one object to two.
    std::string task = Start({{itemIds[1], "默认层", Placement(0, 0, 1)}});
    ASSERT_TRUE(ws.Commits().WaitForCommit(task, 10s));
    EXPECT_EQ(PollAll(ws.Commits(), task).state, kCommitFinished);
    EXPECT_EQ(ws.Library().ListObjects().size(), 2u);

    // Reopening the same folder makes the workspace load the saved settings, which arms the two
    // poll failures.
    ws.Close();
    std::string error;
    ASSERT_TRUE(ws.Open(temp.path, &error)) << error;
    EXPECT_EQ(ws.GetSettings().commitFailAfterObjects, 2);
    Poll poll;
    // This query and the next use up the two failures; the third, through PollAll, has to succeed.
    EXPECT_FALSE(
        ws.Commits().QueryCommitProgress(task, 0, poll.progress, poll.lines, poll.state, poll.status));
    EXPECT_FALSE(
        ws.Commits().QueryCommitProgress(task, 0, poll.progress, poll.lines, poll.state, poll.status));
    EXPECT_EQ(PollAll(ws.Commits(), task).state, kCommitFinished);
}

// A refused start must return false, set the matching code, give a text and write no object.
TEST_F(CommitServiceTest, RefusedStartsSayWhy) {
    // A valid entry, so the refusal can come only from the request in the cases that use it.
    std::vector<CommitEntry> one = {{itemIds[0], "默认层", Placement(0, 0, 0)}};
    std::string done = Start(one);
    ASSERT_TRUE(ws.Commits().WaitForCommit(done, 10s));

    // The last request reuses the id of the finished commit; the others get new ids, so none of
    // them is refused for a repeated task.
    CommitRequest noType = Request(), noProject = Request(), noTask = Request(), again = Request(done);
    noType.texts[CommitRequest::kDataType].clear();
    noProject.texts[CommitRequest::kProjectCode].clear();
    noTask.texts[CommitRequest::kTaskId].clear();
    struct Case {
        const char* what;
        CommitRequest request;
        std::vector<CommitEntry> entries;
        int code;
    };
    const Case cases[] = {
        {"no data type", noType, one, kCommitNoDataType},
        {"no project", noProject, one, kCommitNoProject},
        {"no task id", noTask, one, kCommitNoTaskId},
        {"no entries", Request(), {}, kCommitNoEntries},
        {"task id used before", again, one, kCommitTaskExists},
    };
    for (const Case& c : cases) {
        // Starts at 0, the code of an accepted start, so a refusal that leaves it unset fails the
        // comparison.
        int code = 0;
        std::string text;
        EXPECT_FALSE(ws.Commits().StartCommit(c.request, c.entries, code, text)) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_FALSE(text.empty()) << c.what;
    }
    EXPECT_EQ(ws.Library().ListObjects().size(), 1u);
    Poll unknown;
    EXPECT_FALSE(ws.Commits().QueryCommitProgress("{NOT-A-TASK}", 0, unknown.progress, unknown.lines,
                                                  unknown.state, unknown.status));
}

TEST_F(CommitServiceTest, EndedCommitsAreAnsweredFromTheirRecords) {
    std::string good = Start({{itemIds[0], "默认层", Placement(0, 0, 0)}});
    std::string bad = Start({{4242, "默认层", Placement(0, 0, 0)}});
    ASSERT_TRUE(ws.Commits().WaitForAll(10s));
    // These answers are the reference for the comparisons after the later start and after the
    // restart.
    Poll goodBefore = PollAll(ws.Commits(), good), badBefore = PollAll(ws.Commits(), bad);

    // A later start lets the service forget ended tasks; their answers must not change.
    std::string later = Start({{itemIds[1], "默认层", Placement(0, 0, 0)}});
    ASSERT_TRUE(ws.Commits().WaitForCommit(later, 10s));
    // The first round asks in the same session, the second after the workspace was closed and
    // opened again.
    for (int restart = 0; restart < 2; ++restart) {
        Poll after;
        ASSERT_TRUE(ws.Commits().QueryCommitProgress(good, 1, after.progress, after.lines, after.state,
                                                     after.status));
        EXPECT_EQ(after.state, kCommitFinished);
        EXPECT_EQ(after.progress, 100.0);
        EXPECT_EQ(after.status, goodBefore.status);
        EXPECT_EQ(after.lines,
                  std::vector<std::string>(goodBefore.lines.begin() + 1, goodBefore.lines.end()));
        Poll badAfter = PollAll(ws.Commits(), bad);
        EXPECT_EQ(badAfter.state, kCommitFailed);
        EXPECT_EQ(badAfter.progress, badBefore.progress);
        EXPECT_EQ(badAfter.lines, badBefore.lines);
        int code = 0;
        std::string text;
        // The id of an ended commit stays taken, also after a restart.
        EXPECT_FALSE(ws.Commits().StartCommit(Request(good), {{itemIds[0], "默认层", Placement(0, 0, 0)}},
                                              code, text));
        EXPECT_EQ(code, kCommitTaskExists);

        ws.Close();
        std::string error;
        ASSERT_TRUE(ws.Open(temp.path, &error)) << error;
    }
    // One object each from the good and the later commit; the failed commit and the refused starts
    // add none.
    EXPECT_EQ(ws.Library().ListObjects().size(), 2u);
}

// A sandbox killed while it writes a commit leaves the scene library with all of that commit's
// objects or none of them: the writing is one transaction.
TEST_F(CommitServiceTest, ASandboxKilledDuringACommitLeavesAllOrNone) {
    // Large enough to give the polling child time to be killed in the middle of the writing.
    const std::size_t n = 3000;
    int killedWhileWriting = 0;
    // Writing takes the second half of the progress, so these points lie just after its start,
    // midway and near its end.
    for (double killAt : {50.5, 75.0, 95.0}) {
        // The pipe is made before the fork so that both processes hold it: the child reports one
        // byte, r if the commit was still running or d if it had ended.
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // fork copies only the calling thread, so the child opens its own workspace with its
            // own worker. It leaves only through _exit or SIGKILL, which skip destructors;
            // otherwise its copy of temp would delete the folder the parent still needs.
            Workspace mine;
            int code = -1;
            std::string text;
            CommitRequest request = Request();
            if (!mine.Open(temp.path, nullptr) ||
                !mine.Commits().StartCommit(
                    request, std::vector<CommitEntry>(n, {itemIds[0], "默认层", Placement(1, 2, 3)}), code,
                    text))
                ::_exit(2);
            for (;;) {
                double progress = 0;
                std::vector<std::string> lines;
                int state = kCommitRunning;
                std::string status;
                // The start index lies far past the end of the log, so these rapid polls carry no
                // lines back.
                mine.Commits().QueryCommitProgress(request.texts[CommitRequest::kTaskId], 1 << 30, progress,
                                                   lines, state, status);
                if (state != kCommitRunning || progress >= killAt) {
                    const char running = state == kCommitRunning ? 'r' : 'd';
                    // The byte must go out before the kill, since SIGKILL gives the process no
                    // chance to do anything afterwards.
                    if (::write(report[1], &running, 1) != 1)
                        ::_exit(2);
                    ::kill(::getpid(), SIGKILL);
                }
            }
        }
        ::close(report[1]);
        char running = 0;
        // Blocks until the child reports. The parent has closed its own write end, so a child that
        // exits early gives 0 here instead of an endless wait.
        ASSERT_EQ(::read(report[0], &running, 1), 1);
        ::close(report[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Tells the intended kill from an _exit(2), which means that the child could not open,
        // start or report.
        ASSERT_TRUE(WIFSIGNALED(status)) << killAt;
        killedWhileWriting += running == 'r' ? 1 : 0;
        Workspace after;
        std::string error;
        ASSERT_TRUE(after.Open(temp.path, &error)) << error;
        // Objects add up over the rounds, so 0, 3000, 6000 and 9000 are all valid; a half-written
        // commit, say 1500 objects, leaves a remainder.
        EXPECT_EQ(after.Library().ListObjects().size() % n, 0u) << "killed at " << killAt << "%";
    }
    // If every child had reported d, the remainder checks would have said nothing about
    // interrupted writing.
    EXPECT_GT(killedWhileWriting, 0) << "no kill came while the commit was being written";
}

TEST_F(CommitServiceTest, ShutdownDuringACommitWritesNothing) {
    // 100 waits of 20 ms need at least 2 s, so a shutdown after about 50 ms falls into the
    // checking, before anything is written.
    ws.Commits().SetEntryDelay(20ms);
    std::vector<CommitEntry> entries(100, CommitEntry{itemIds[0], "默认层", Placement(0, 0, 0)});
    std::string task = Start(entries);
    std::this_thread::sleep_for(50ms);
    ws.Commits().Shutdown();
    // Polls are still answered after the shutdown; only new starts are refused, with a code of
    // their own.
    Poll poll = PollAll(ws.Commits(), task);
    EXPECT_EQ(poll.state, kCommitFailed);
    EXPECT_TRUE(ws.Library().ListObjects().empty());
    int code = 0;
    std::string text;
    EXPECT_FALSE(ws.Commits().StartCommit(Request(), entries, code, text));
    EXPECT_EQ(code, kCommitServiceStopped);
}

// The worker waits out its entry delay on the service's stop signal: a stop during an hour-long delay
// ends the commit at once instead of an hour later.
TEST_F(CommitServiceTest, ShutdownEndsALongEntryDelayAtOnce) {
    ws.Commits().SetEntryDelay(std::chrono::hours(1));
    std::string task = Start({CommitEntry{itemIds[0], "默认层", Placement(0, 0, 0)}});
    // The worker has begun (its first line is there) and now waits before the first entry.
    for (int i = 0; i < 2000 && PollAll(ws.Commits(), task).lines.empty(); ++i)
        std::this_thread::sleep_for(5ms);
    // The loop above also ends after 2000 tries, about 10 s, so this makes sure that the line
    // really came.
    ASSERT_FALSE(PollAll(ws.Commits(), task).lines.empty());

    // A thread's join has no time limit, so the promise lets the test wait for the shutdown for at
    // most 30 s.
    std::promise<void> stopped;
    std::future<void> done = stopped.get_future();
    std::thread stopper([&] {
        ws.Commits().Shutdown();
        stopped.set_value();
    });
    if (done.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "Shutdown still waits for the worker 30 s into its one-hour entry delay";
        // The worker would keep the process for the rest of the hour.
        std::_Exit(1);
    }
    // The promise is set after Shutdown returned, so this join has practically nothing left to
    // wait for.
    stopper.join();
    Poll poll = PollAll(ws.Commits(), task);
    EXPECT_EQ(poll.state, kCommitFailed);
    ASSERT_FALSE(poll.lines.empty());
    EXPECT_NE(poll.lines.back().find("入库取消"), std::string::npos) << poll.lines.back();
    EXPECT_TRUE(ws.Library().ListObjects().empty());
}

// Both checks return an empty string for a valid value and a reason otherwise. For plain letters
// the limit lies between 31 bytes, accepted, and 32, refused.
TEST(CommitChecks, LayerNamesAndMatrices) {
    EXPECT_EQ(CheckCommitLayerName("默认层"), "");
    EXPECT_EQ(CheckCommitLayerName(std::string(31, 'a')), "");
    EXPECT_NE(CheckCommitLayerName(std::string(32, 'a')), "");
    EXPECT_NE(CheckCommitLayerName("a\\b"), "");
    // E4 B8 are the first two bytes of a three-byte character, so the name is not valid UTF-8.
    EXPECT_NE(CheckCommitLayerName("\xe4\xb8"), "") << "cut UTF-8";
    EXPECT_EQ(CheckCommitMatrix(Eigen::Matrix4d::Identity()), "");
    // Large translations beside a scale of 2 must not make the matrix count as degenerate.
    EXPECT_EQ(CheckCommitMatrix(Placement(1e6, -1e6, 30)), "");
}

} // namespace
