// The resource-manager framework's functions: the library window and the web service (login, layers,
// the commit worker and its progress, deletion of committed objects) over the sandbox workspace.
#include "plugin/host/KVTessaResourceManager.h"
#include "sandbox/host/HostSandbox.h"

#include "platform/DebugOutput.h"
#include "platform/EventLoop.h"

#include <chrono>
#include <thread>

namespace {

using Sandbox::CSandboxHost;

// Hands out the current host only while its workspace is open. Otherwise it prints the operation
// with the reason, gives the caller the bare reason when `error` is not null, and returns null. On
// success `error` is left untouched.
CSandboxHost* OpenHost(const char* operation, std::string* error = nullptr) {
    CSandboxHost* host = CSandboxHost::Current();
    std::string reason;
    if (!host)
        reason = "no sandbox host is running";
    else if (!host->IsOpen())
        reason = "the sandbox workspace is not open";
    if (reason.empty())
        return host;
    Platform::OutputDebugText(std::string(operation) + ": " + reason + "\n");
    if (error)
        *error = reason;
    return nullptr;
}

// On the virtual clock of scripts and tests the loop's time does not let the worker run, so a
// poll waits (in real time, within this bound) until the worker has something new to say.
constexpr std::chrono::milliseconds kVirtualClockPollWait{5000};

class CSandboxWebApi : public KVTessaResourceManager::WebAPI {
public:
    // Passes the request to the workspace's commit service and notes it on the host together with
    // the outcome, so a refused commit is recorded like a started one. A call without an open host
    // is not recorded: it ends early with kCommitServiceStopped.
    bool StartCommit(const KVTessaResourceManager::CommitRequest& request,
                     const std::vector<KVTessaResourceManager::CommitModelEntry>& models, int& errorCode,
                     std::string& errorText) override {
        CSandboxHost* host = OpenHost("WebAPI::StartCommit", &errorText);
        if (!host) {
            errorCode = Sandbox::kCommitServiceStopped;
            return false;
        }
        Sandbox::CommitRequest texts;
        texts.texts = request.slot;
        std::vector<Sandbox::CommitEntry> entries;
        entries.reserve(models.size());
        for (const KVTessaResourceManager::CommitModelEntry& model : models)
            entries.push_back(Sandbox::CommitEntry{model.itemId, model.layer, model.matrix});
        Sandbox::ReceivedCommit received;
        received.request = texts;
        received.entries = entries;
        // Fills `errorCode` and `errorText`, so the record can take its outcome fields only after
        // this call.
        const bool started = host->GetWorkspace().Commits().StartCommit(texts, entries, errorCode, errorText);
        received.started = started;
        received.errorCode = errorCode;
        received.errorText = errorText;
        // `received` is moved away here, which is why the return value is kept in its own local.
        host->NoteCommitRequest(std::move(received));
        return started;
    }

    bool GetLoginInfo(KVTessaResourceManager::LoginInfo& login) override {
        CSandboxHost* host = OpenHost("WebAPI::GetLoginInfo");
        return host && Sandbox::GetLoginTexts(host->GetWorkspace().GetSettings(), login.text);
    }

    // The interface has no error text for this query, so the reason for a failure goes to the
    // debug output and the caller sees only false.
    bool QueryLayers(const std::string& dataType, const std::string& identifier,
                     std::vector<std::string>& layers) override {
        CSandboxHost* host = OpenHost("WebAPI::QueryLayers");
        std::string error;
        if (!host)
            return false;
        if (!host->GetWorkspace().Library().QueryLayers(dataType, identifier, layers, &error)) {
            Platform::OutputDebugText("WebAPI::QueryLayers: " + error + "\n");
            return false;
        }
        return true;
    }

    // On a real clock one poll answers at once. On the virtual clock the poll repeats until there
    // are new lines, the commit is no longer running or the deadline has passed.
    bool QueryCommitProgress(std::string taskId, int fromLine, double& progress,
                             std::vector<std::string>& newLines, int& state,
                             std::string& statusText) override {
        CSandboxHost* host = OpenHost("WebAPI::QueryCommitProgress");
        if (!host)
            return false;
        Sandbox::CommitService& commits = host->GetWorkspace().Commits();
        if (Platform::CEventLoop::Instance().GetClockMode() != Platform::ClockMode::Virtual)
            return commits.QueryCommitProgress(taskId, fromLine, progress, newLines, state, statusText);
        // The steady clock keeps moving while the event loop's virtual time stands still, so the
        // wait is sure to end.
        const auto deadline = std::chrono::steady_clock::now() + kVirtualClockPollWait;
        while (true) {
            // Each round asks from the same `fromLine`. The loop goes on only while `newLines` is
            // empty, so no line is skipped between rounds.
            if (!commits.QueryCommitProgress(taskId, fromLine, progress, newLines, state, statusText))
                return false;
            // A change of `progress` alone does not end the wait. Reaching the deadline still
            // returns true: the caller sees a running commit without new lines, not an error.
            if (!newLines.empty() || state != Sandbox::kCommitRunning ||
                std::chrono::steady_clock::now() >= deadline)
                return true;
            // Leaves the processor to the worker between polls; with 2 ms a round, the 5000 ms
            // bound allows at most about 2500 rounds.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    bool DeleteObjects(const std::string& dataUrl, const std::vector<int>& ids, int& result,
                       std::string& errorText) override {
        CSandboxHost* host = OpenHost("WebAPI::DeleteObjects", &errorText);
        result = 0;
        if (!host)
            return false;
        // The count goes into a local first, so `result` stays 0 on every failure, even if the
        // library had counted some objects before it failed.
        int deleted = 0;
        if (!host->GetWorkspace().Library().DeleteObjects(dataUrl, ids, deleted, &errorText))
            return false;
        result = deleted;
        // Clears whatever text the caller passed in, so a successful call ends with an empty error
        // text.
        errorText.clear();
        return true;
    }
};

} // namespace

namespace KVTessaResourceManager {

// Needs only a running host, not an open workspace, and so does not use OpenHost. Without a host,
// `text` stays as it was.
bool ShowManager(Platform::CWnd* parent, CManagerInterface* iface, std::string& text) {
    CSandboxHost* host = CSandboxHost::Current();
    if (!host) {
        Platform::OutputDebugText("KVTessaResourceManager::ShowManager: no sandbox host is running\n");
        return false;
    }
    return host->Library().Show(parent, iface, text);
}

// Every call returns the same object, so a caller may keep the pointer across hosts and must not
// delete it.
WebAPI* GetWebAPI() {
    // Never destroyed: it holds nothing and answers through the current host.
    static WebAPI* api = new CSandboxWebApi();
    return api;
}

} // namespace KVTessaResourceManager
