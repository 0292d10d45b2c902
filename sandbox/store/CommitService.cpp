// The commit worker and its progress queries.
#include "sandbox/store/CommitService.h"

#include "platform/Text.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <set>
#include <system_error>
#include <thread>

namespace Sandbox {

// Takes a commit request through to the scene library on one thread per task and answers polls
// about it. StartCommit enters a Task in the map and starts Run, which checks the entries, writes
// them, and reports through the Task's lines, progress and state. Queries read the Task while it
// is in the map and the library's saved record afterwards. Two levels of lock are kept: the
// service mutex guards the map and latest, each Task's own mutex guards what its worker reports,
// and where both are held the service mutex is taken first.
struct CommitService::Task {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::string> lines;
    double progress = 0.0;
    int state = kCommitRunning;
    std::string statusText = "正在入库";
    // Joined by Shutdown or by ForgetEndedTasksLocked. A std::thread destroyed while still
    // joinable ends the process, so a started task must be joined before its last reference goes.
    std::thread thread;

    void AddLine(std::string line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::move(line));
    }
    // Progress only grows, whatever order the phases report in.
    void SetProgress(double value) {
        std::lock_guard<std::mutex> lock(mutex);
        // The value is capped at 100 first, then kept only if it is higher: after 74.5, a report
        // of 60 leaves 74.5.
        progress = std::max(progress, std::min(value, 100.0));
    }
    // The last line, the final progress and the state appear together: a poll that sees the end
    // state has every line.
    void Finish(std::string lastLine, int finalState, std::string status, double finalProgress) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(std::move(lastLine));
            progress = std::max(progress, finalProgress);
            state = finalState;
            statusText = std::move(status);
        }
        // Waiters test the state under the mutex, so signalling after its release loses no wake-up
        // and spares them from waking into a held lock.
        ended.notify_all();
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    double Progress() {
        std::lock_guard<std::mutex> lock(mutex);
        return progress;
    }
    bool Ended() {
        std::lock_guard<std::mutex> lock(mutex);
        return state != kCommitRunning;
    }
};

// The first broken rule gives the reason. The name becomes one level below kModelLayerRoot, so a
// separator in it would add further levels. Sixteen two-byte characters make 32 bytes and are
// refused.
std::string CheckCommitLayerName(const std::string& layer) {
    if (layer.empty())
        return "图层名为空";
    if (!Platform::IsValidUtf8(layer))
        return "图层名不是有效的文字";
    // Unsigned, because the bytes of a multibyte UTF-8 character are 0x80 or more and would be
    // negative in a signed char, passing for control characters.
    for (unsigned char c : layer)
        if (c < 0x20 || c == 0x7f)
            return "图层名含有控制字符";
    if (layer.find_first_of("/\\") != std::string::npos)
        return "图层名含有路径分隔符";
    // Layer names are limited in the system's multibyte code page: 31 bytes, 15 Chinese characters.
    if (Platform::Cp936ByteLength(layer) >= 32)
        return "图层名超过31个字节";
    return {};
}

std::string CheckCommitMatrix(const Eigen::Matrix4d& matrix) {
    if (!matrix.allFinite())
        return "变换矩阵含有无效数值";
    // Compared exactly, without a tolerance: the bottom row must be 0 0 0 1, with the translation
    // in the last column.
    if (matrix(3, 0) != 0.0 || matrix(3, 1) != 0.0 || matrix(3, 2) != 0.0 || matrix(3, 3) != 1.0)
        return "变换矩阵不是仿射变换";
    // Finite elements can still overflow here, such as a scale of 1e200 on each axis, hence the
    // second finite test. The absolute value lets mirrored matrices through. A uniform scale of
    // 0.001 gives 1e-9 and passes; 0.00001 gives 1e-15 and is refused.
    double determinant = matrix.topLeftCorner<3, 3>().determinant();
    if (!std::isfinite(determinant) || std::abs(determinant) < 1e-12)
        return "变换矩阵退化(缩放为零)";
    return {};
}

// Only references are kept, so the library and the item store must outlive the service and its
// workers.
CommitService::CommitService(SceneLibrary& library, ItemStore& items) : library(library), items(items) {}

// Workers run on this object's members, so they have to be joined before those are destroyed.
CommitService::~CommitService() {
    Shutdown();
}

// Signals first, then joins. The flag is never reset, so later starts are refused; a repeated call
// finds no joinable thread and does nothing more.
void CommitService::Shutdown() {
    std::vector<std::shared_ptr<Task>> running;
    {
        // Under the lock, so that no start slips in between and leaves a thread nobody joins.
        std::lock_guard<std::mutex> lock(mutex);
        {
            // Under the workers' wait lock too, so that a worker between its check and its wait
            // cannot miss the signal.
            std::lock_guard<std::mutex> stopLock(stopMutex);
            stopping = true;
        }
        for (auto& [id, task] : tasks)
            running.push_back(task);
    }
    stopSignal.notify_all();
    // Joined from a copy of the list with the service mutex released, so polls are still answered
    // while the workers wind down.
    for (auto& task : running)
        if (task->thread.joinable())
            task->thread.join();
}

// The caller holds the service mutex. A task whose record cannot be loaded stays in the map, since
// nothing else could answer for it.
void CommitService::ForgetEndedTasksLocked() {
    // An ended task is answered from the library's record just as well, so its lines need not stay
    // in memory for the life of the host.
    for (auto it = tasks.begin(); it != tasks.end();) {
        CommitRecord record;
        if (it->second->Ended() && library.LoadCommitRecord(it->first, record)) {
            // This wait is short and cannot deadlock: the end state is set by the worker's last
            // step, and a worker never takes the service mutex.
            if (it->second->thread.joinable())
                it->second->thread.join();
            it = tasks.erase(it);
        } else {
            ++it;
        }
    }
}

// The checks run in a fixed order and the first failure decides the code: a request lacking both
// data type and entries gets kCommitNoDataType.
bool CommitService::StartCommit(const CommitRequest& request, const std::vector<CommitEntry>& entries,
                                int& errorCode, std::string& errorText) {
    auto refuse = [&](int code, std::string text) {
        errorCode = code;
        errorText = std::move(text);
        return false;
    };
    const std::string& taskId = request.texts[CommitRequest::kTaskId];
    if (request.texts[CommitRequest::kDataType].empty())
        return refuse(kCommitNoDataType, "缺少数据类型");
    if (request.texts[CommitRequest::kProjectCode].empty())
        return refuse(kCommitNoProject, "缺少项目标识");
    if (taskId.empty())
        return refuse(kCommitNoTaskId, "缺少任务标识");
    if (entries.empty())
        return refuse(kCommitNoEntries, "没有要入库的模型");

    auto task = std::make_shared<Task>();
    // Held until the thread is stored in the task, so two starts with one id cannot both pass the
    // check, and Shutdown sees either no task or one it can join.
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping)
        return refuse(kCommitServiceStopped, "入库服务已停止");
    ForgetEndedTasksLocked();
    CommitRecord earlier;
    // Both places count: a running task is in the map before it has a record, while one from an
    // earlier run exists only in the library. A failed commit with a saved record keeps its id
    // taken too.
    if (tasks.count(taskId) != 0 || library.LoadCommitRecord(taskId, earlier))
        return refuse(kCommitTaskExists, "任务" + taskId + "已经存在");
    tasks[taskId] = task;
    latest = task;
    try {
        // std::thread copies its arguments, so the worker owns its request and entries and the
        // caller may drop its own at once.
        task->thread = std::thread(&CommitService::Run, this, task, request, entries);
    } catch (const std::system_error& failure) {
        tasks.erase(taskId);
        return refuse(kCommitNoWorker, std::string("无法启动入库线程: ") + failure.what());
    }
    errorCode = kCommitStartOk;
    errorText.clear();
    return true;
}

// Checks every entry before writing any, so a single bad one leaves the scene library untouched.
// Each way out goes through fail or Finish; without that the state would stay at running and
// waiters would time out.
void CommitService::Run(std::shared_ptr<Task> task, CommitRequest request, std::vector<CommitEntry> entries) {
    const std::size_t count = entries.size();
    // The entry delay, ended early by Shutdown; false when the service stops.
    auto pause = [this] {
        // With no delay set the wait is skipped, but the stop flag is still tested, so a stop
        // takes effect between entries.
        auto delay = entryDelay.load();
        std::unique_lock<std::mutex> lock(stopMutex);
        if (delay.count() > 0)
            stopSignal.wait_for(lock, delay, [this] { return stopping.load(); });
        return !stopping.load();
    };
    CommitRecord record;
    record.taskId = request.texts[CommitRequest::kTaskId];
    record.dataType = request.texts[CommitRequest::kDataType];
    record.projectCode = request.texts[CommitRequest::kProjectCode];
    record.userName = request.texts[CommitRequest::kUserName];
    record.description = request.texts[CommitRequest::kDescription];
    record.productionDate = request.texts[CommitRequest::kProductionDate];
    record.tenant = request.texts[CommitRequest::kTenant];
    record.webGisUrl = request.texts[CommitRequest::kWebGisUrl];
    record.started = static_cast<std::int64_t>(std::time(nullptr));

    // The record is saved before the state changes, so that once a poll sees the end the record
    // can answer in place of the task.
    auto fail = [&](std::string lastLine, double progress) {
        record.state = kCommitFailed;
        record.statusText = "入库失败";
        record.progress = std::max(task->Progress(), progress);
        // The last line is appended to a copy of the task's lines, just as Finish does in memory.
        // Both logs thus have the same indexes, and a poller's fromLine stays valid when answers
        // switch to the record.
        record.log = task->Lines();
        record.log.push_back(lastLine);
        record.finished = static_cast<std::int64_t>(std::time(nullptr));
        library.SaveCommitRecord(record, nullptr); // the poll's answer does not depend on it
        task->Finish(std::move(lastLine), kCommitFailed, "入库失败", progress);
    };

    task->AddLine(Platform::FormatText("开始入库: 任务%s, 共%zu个模型", record.taskId.c_str(), count));

    // Checking takes the first half of the progress, writing the second.
    std::vector<NewCommittedObject> objects;
    objects.reserve(count);
    std::size_t refused = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!pause())
            return fail("入库服务停止, 入库取消, 未写入任何对象", 0.0);
        const CommitEntry& entry = entries[i];
        ItemRecord item;
        std::string reason;
        // Ids of zero or below are refused without asking the store. The later checks run only
        // while no reason is set, so each entry logs one reason.
        if (entry.itemId <= 0 || !items.GetItem(entry.itemId, item))
            reason = Platform::FormatText("模型库中没有图元ID %d", entry.itemId);
        if (reason.empty())
            reason = CheckCommitLayerName(entry.layer);
        if (reason.empty())
            reason = CheckCommitMatrix(entry.matrix);
        if (!reason.empty()) {
            // The loop goes on after a bad entry, so the log names all of them, counted from 1.
            ++refused;
            task->AddLine(Platform::FormatText("第%zu个模型无效: %s", i + 1, reason.c_str()));
        } else {
            std::string layerPath = std::string(kModelLayerRoot) + "/" + entry.layer;
            task->AddLine(Platform::FormatText("第%zu个模型检查通过: %s(图元ID %d), 图层 %s", i + 1,
                                               item.name.c_str(), entry.itemId, layerPath.c_str()));
            objects.push_back({entry.itemId, item.name, layerPath, entry.matrix});
        }
        // With four entries the steps are 12.5, 25, 37.5 and 50.
        task->SetProgress(50.0 * static_cast<double>(i + 1) / static_cast<double>(count));
    }
    // Past this point objects holds exactly count elements, which the progress and the messages
    // below rely on.
    if (refused > 0)
        return fail(Platform::FormatText("入库失败: %zu个模型中有%zu个无效, 未写入任何对象", count, refused),
                    50.0);

    task->AddLine(Platform::FormatText("写入场景库: %zu个对象", count));
    // The set drops repeated layers and sorts them, so each is named once in the closing line.
    std::set<std::string> layers;
    for (const NewCommittedObject& object : objects)
        layers.insert(object.layerPath);
    std::string layerList;
    for (const std::string& layer : layers)
        layerList += (layerList.empty() ? "" : ", ") + layer;
    std::string lastLine =
        Platform::FormatText("入库完成: 写入%zu个对象, 图层: %s", count, layerList.c_str());

    // Filled in as finished beforehand because WriteCommit takes the record along with the
    // objects. If the write fails, fail overwrites the state, status, progress, log and end time.
    record.state = kCommitFinished;
    record.statusText = "入库完成";
    record.progress = 100.0;
    record.log = task->Lines();
    record.log.push_back(lastLine);
    record.finished = static_cast<std::int64_t>(std::time(nullptr));
    std::string error;
    std::string injected;
    // Read once, so a change of the setting during the write does not affect this commit.
    const int failAfter = failAfterObjects.load();
    if (failAfter == 0)
        return fail("写入场景库失败, 未写入任何对象: 服务器在写入0个对象后出错", 0.0);
    bool written = library.WriteCommit(
        record, objects, nullptr,
        // No pause here: the library stays locked while the transaction is open.
        [&](std::size_t done) {
            // Tops out at 99: with two of four objects written it is 74.5, and 100 is left to
            // Finish, after the write has succeeded.
            task->SetProgress(50.0 + 49.0 * static_cast<double>(done) / static_cast<double>(count));
            if (failAfter >= 0 && done >= static_cast<std::size_t>(failAfter)) {
                injected = Platform::FormatText("服务器在写入%zu个对象后出错", done);
                return false;
            }
            return !stopping.load();
        },
        &error);
    if (!written)
        return fail("写入场景库失败, 未写入任何对象: " + (injected.empty() ? error : injected), 0.0);
    task->Finish(std::move(lastLine), kCommitFinished, "入库完成", 100.0);
}

bool CommitService::QueryCommitProgress(const std::string& taskId, int fromLine, double& progress,
                                        std::vector<std::string>& newLines, int& state,
                                        std::string& statusText) {
    // A failed exchange reloads left, so concurrent polls each use up one failure and the counter
    // never drops below zero.
    for (int left = failingPolls.load(); left > 0;)
        if (failingPolls.compare_exchange_weak(left, left - 1))
            return false;
    std::shared_ptr<Task> task;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = tasks.find(taskId);
        if (it != tasks.end())
            task = it->second;
    }
    std::size_t from = fromLine > 0 ? static_cast<std::size_t>(fromLine) : 0;
    if (task) {
        std::lock_guard<std::mutex> lock(task->mutex);
        // The start is clamped to the log's size: of five lines, fromLine 3 yields the last two
        // and 9 yields none. Lines, progress and state are copied under one lock and so belong to
        // the same moment.
        newLines.assign(task->lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, task->lines.size())),
                        task->lines.end());
        progress = task->progress;
        state = task->state;
        statusText = task->statusText;
        return true;
    }
    CommitRecord record;
    if (!library.LoadCommitRecord(taskId, record))
        return false;
    newLines.assign(record.log.begin() + static_cast<std::ptrdiff_t>(std::min(from, record.log.size())),
                    record.log.end());
    progress = record.progress;
    state = record.state;
    statusText = record.statusText;
    return true;
}

// True means ended, not succeeded: a failed commit counts too. A task absent from the map has
// ended if the library holds its record.
bool CommitService::WaitForCommit(const std::string& taskId, std::chrono::milliseconds timeout) {
    std::shared_ptr<Task> task;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = tasks.find(taskId);
        if (it != tasks.end())
            task = it->second;
    }
    if (!task) {
        CommitRecord record;
        return library.LoadCommitRecord(taskId, record);
    }
    std::unique_lock<std::mutex> lock(task->mutex);
    return task->ended.wait_for(lock, timeout, [&] { return task->state != kCommitRunning; });
}

bool CommitService::RunningProgress(double& progress) {
    std::lock_guard<std::mutex> lock(mutex);
    bool running = false;
    for (auto& [id, task] : tasks)
        if (!task->Ended()) {
            // The first running task sets the value and later ones can only lower it: 80 and 30
            // give 30. With none running, progress is left as it was.
            progress = running ? std::min(progress, task->Progress()) : task->Progress();
            running = true;
        }
    return running;
}

bool CommitService::LatestProgress(double& progress) {
    std::shared_ptr<Task> task;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // This reference keeps the last task alive after ForgetEndedTasksLocked has dropped it
        // from the map, so no record is needed here.
        task = latest;
    }
    if (!task)
        return false;
    std::lock_guard<std::mutex> lock(task->mutex);
    progress = task->progress;
    return true;
}

bool CommitService::WaitForAll(std::chrono::milliseconds timeout) {
    // One deadline is shared by all waits, so the total stays within timeout however many tasks
    // there are. Commits started after the list is copied are not waited for.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::shared_ptr<Task>> all;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [id, task] : tasks)
            all.push_back(task);
    }
    for (auto& task : all) {
        std::unique_lock<std::mutex> lock(task->mutex);
        if (!task->ended.wait_until(lock, deadline, [&] { return task->state != kCommitRunning; }))
            return false;
    }
    return true;
}

} // namespace Sandbox
