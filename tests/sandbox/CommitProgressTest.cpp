// The commit worker's progress while it checks: each checked entry adds its share of the first half at
// once, so that a poll between two entries sees the entries checked so far, none behind.
#include "sandbox/store/Workspace.h"
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"
#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using namespace Sandbox;
using namespace std::chrono_literals;

class CommitProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MakeFreshFolder(Platform::SystemTempFolder(), "sbstore-progress-", folder, nullptr));
        std::string error;
        ASSERT_TRUE(ws.Open(folder, &error)) << error;
        int classId = 0;
        ASSERT_TRUE(ws.Items().CreateClass(0, "Trees", classId, &error)) << error;
        NewItem item;
        item.classId = classId;
        item.name = "Oak";
        item.modelPath = folder + "/m.glb";
        ASSERT_TRUE(Platform::WriteFileAtomically(item.modelPath, "glb"));
        ASSERT_TRUE(ws.Items().AddItem(item, itemId, &error)) << error;
    }
    void TearDown() override {
        ws.Commits().Shutdown();
        RemoveFolderTree(folder, nullptr);
    }

    std::string folder;
    Workspace ws;
    int itemId = 0;
};

// The worker waits its entry delay before each entry, so the last poll that sees k "check passed"
// lines (taken while it waits before entry k + 1) sees the settled progress of k checked entries.
TEST_F(CommitProgressTest, BetweenTwoEntriesTheProgressCountsEveryEntryCheckedSoFar) {
    const std::size_t n = 4;
    ws.Commits().SetEntryDelay(150ms);
    CommitRequest request;
    request.texts[CommitRequest::kDataType] = "qrl";
    request.texts[CommitRequest::kProjectCode] = "SANDBOX";
    request.texts[CommitRequest::kTaskId] = Platform::GuidToString(Platform::CreateGuid());
    int code = -1;
    std::string text;
    ASSERT_TRUE(ws.Commits().StartCommit(
        request, std::vector<CommitEntry>(n, CommitEntry{itemId, "默认层", Eigen::Matrix4d::Identity()}),
        code, text))
        << text;
    const std::string& task = request.texts[CommitRequest::kTaskId];

    std::map<std::size_t, double> lastSeen; // checked entries -> progress of the last poll seeing them
    int lineCount = 0;
    std::size_t passed = 0;
    bool writing = false;
    for (int state = kCommitRunning; state == kCommitRunning && !writing;) {
        double progress = 0;
        std::vector<std::string> fresh;
        std::string status;
        ASSERT_TRUE(ws.Commits().QueryCommitProgress(task, lineCount, progress, fresh, state, status));
        lineCount += static_cast<int>(fresh.size());
        for (const std::string& line : fresh) {
            passed += line.find("个模型检查通过") != std::string::npos ? 1 : 0;
            writing = writing || line.rfind("写入场景库", 0) == 0;
        }
        if (!writing && state == kCommitRunning)
            lastSeen[passed] = progress;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(ws.Commits().WaitForCommit(task, 10s));
    // After the last entry the writing follows without a wait, so only the entries before it count.
    for (std::size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(lastSeen.count(k), 1u);
        EXPECT_DOUBLE_EQ(lastSeen[k], 50.0 * static_cast<double>(k) / n);
    }
}

} // namespace
