// The web service's commit: StartCommit hands the placed models to a worker thread that checks every
// entry and writes them all into the scene library in one transaction; QueryCommitProgress follows
// it by log line index. Thread-safe: polls may come from any thread while workers run.
#pragma once

#include "sandbox/store/ItemStore.h"
#include "sandbox/store/SceneLibrary.h"

#include <Eigen/Core>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Sandbox {

// The eighteen texts of a commit request; the slots the service reads are named.
struct CommitRequest {
    enum Slot {
        kDataType = 0,
        kProjectCode = 1, // the login's identifier
        kProductionDate = 12,
        kDescription = 13,
        kUserName = 14,
        kTaskId = 15,
        kTenant = 16,
        kWebGisUrl = 17,
    };
    std::array<std::string, 18> texts;
};

struct CommitEntry {
    int itemId = 0;
    std::string layer; // a name below "模型配景"
    Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
};

// Commit states as the poll reports them.
enum CommitState : int { kCommitFinished = 0, kCommitRunning = 1, kCommitFailed = 2 };

// Error codes of a refused start (StartCommit false). The texts that go with them are the server's,
// shown to the user as they are.
enum CommitStartError : int {
    kCommitStartOk = 0,
    kCommitNoDataType = 1,
    kCommitNoProject = 2,
    kCommitNoTaskId = 3,
    kCommitTaskExists = 4,
    kCommitNoEntries = 5,
    kCommitNoWorker = 6,
    kCommitServiceStopped = 7,
};

// Reasons an entry is refused, as the worker's log lines give them; empty when the entry is sound.
std::string CheckCommitLayerName(const std::string& layer);
std::string CheckCommitMatrix(const Eigen::Matrix4d& matrix);

class CommitService {
public:
    CommitService(SceneLibrary& library, ItemStore& items);
    CommitService(const CommitService&) = delete;
    CommitService& operator=(const CommitService&) = delete;
    // Stops running workers (their commits fail and write nothing) and waits for them.
    ~CommitService();

    // How long the worker takes to check each entry, as a remote server would; 0 by default. A
    // worker that is asked to stop ends its delay at once.
    void SetEntryDelay(std::chrono::milliseconds delay) { entryDelay = delay; }
    // Workers fail once they have written this many objects of their commit (negative: never), and
    // the commit writes nothing: how a server failing midway looks to the module.
    void SetFailAfterObjects(int count) { failAfterObjects = count; }
    // The next `count` progress polls answer false, as a server that cannot be reached would.
    void SetFailingPolls(int count) { failingPolls = count > 0 ? count : 0; }

    // True with `errorCode` 0 once the worker runs; otherwise false with a code and a text.
    bool StartCommit(const CommitRequest& request, const std::vector<CommitEntry>& entries, int& errorCode,
                     std::string& errorText);
    // The log lines after the first `fromLine` ones, the progress (0 to 100), the state and the
    // status text. Commits of an earlier run are answered from the library's records. False for an
    // unknown task, and for a poll set to fail (SetFailingPolls).
    bool QueryCommitProgress(const std::string& taskId, int fromLine, double& progress,
                             std::vector<std::string>& newLines, int& state, std::string& statusText);
    // Waits until the task has ended; false when it is unknown or still runs after `timeout`.
    bool WaitForCommit(const std::string& taskId, std::chrono::milliseconds timeout);
    // The progress (0 to 100) of the least advanced commit that runs; false when none runs.
    bool RunningProgress(double& progress);
    // The progress (0 to 100) of the commit started last, running or ended (100 once it finished);
    // false before the first commit.
    bool LatestProgress(double& progress);
    // Waits until no commit runs; false when one still runs after `timeout`.
    bool WaitForAll(std::chrono::milliseconds timeout);
    void Shutdown();

private:
    struct Task;
    void Run(std::shared_ptr<Task> task, CommitRequest request, std::vector<CommitEntry> entries);
    void ForgetEndedTasksLocked();

    SceneLibrary& library;
    ItemStore& items;
    std::atomic<std::chrono::milliseconds> entryDelay{std::chrono::milliseconds(0)};
    std::atomic<int> failAfterObjects{-1};
    std::atomic<int> failingPolls{0};
    std::atomic<bool> stopping{false};
    // Workers wait out their entry delay on it, so that Shutdown ends the wait at once.
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Task>> tasks;
    std::shared_ptr<Task> latest;
};

} // namespace Sandbox
