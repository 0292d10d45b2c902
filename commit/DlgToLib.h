// The commit dialog "模型入库": sends every placed model of the editor to the server's scene
// library in one request, follows the server's progress with a one-shot poll timer, shows the
// server's log and the outcome, and on success empties the editor and refreshes the layers.
#pragma once

#include "commit/MyProgress.h"
#include "platform/Dialog.h"
#include "platform/Guid.h"
#include "plugin/host/KVTessaResourceManager.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Layer names in the order of their CP936 bytes, as the server and the layer question list them.
struct Cp936Less {
    bool operator()(const std::string& a, const std::string& b) const;
};

class CDlgToLib : public Platform::CDialog {
public:
    static constexpr int kTemplateId = 1012;
    enum Control : int {
        kServer = 1032,
        kUserName = 1034,
        kProjectName = 1049,
        kDescription = 1013,
        kProductionDate = 1018,
        kLog = 1037,
        kProgress = 1030,
        kCommit = 1000,
        kConnectionTest = 1001,
    };
    static constexpr unsigned kPollTimer = 1;
    static constexpr unsigned kPollPeriod = 300;

    CDlgToLib(KVTessaResourceManager::UsageCounters* counters, Platform::CWnd* parent);

    bool OnInitDialog() override;

    // The log's newest line first: "<Return>" becomes a line break, the local time goes before it.
    void AddLogLine(const std::string& message);
    // The checks, the layer question and the start; false when nothing was started.
    bool StartCommit();
    ~CDlgToLib() override;

    // The entries as they go to the server: each matrix moved by minus the scene's local origin.
    // Models another commit dialog has sent and not yet seen finish are left out; `ids` receives
    // the keys of the records taken, in the same order.
    static std::vector<KVTessaResourceManager::CommitModelEntry>
    CollectEntries(std::vector<Platform::GUID>* ids = nullptr);

    KVTessaResourceManager::UsageCounters* counters;
    KVTessaResourceManager::LoginInfo login;
    KVTessaResourceManager::WebAPI* webApi = nullptr;
    std::string taskId;
    unsigned timerId = 0;
    int receivedLines = 0;
    double progress = 0;
    std::vector<std::string> newLines;
    int commitState = 2;
    std::string statusText;
    std::set<std::string, Cp936Less> layers;
    std::int64_t startTime = 0;

protected:
    void OnTimer(unsigned id) override;
    void OnCancel() override;

private:
    void Poll();
    void AppendServerLines();
    void ResetBar();
    void RefreshLayers();
    void SendUsageReport(const char* outcome);
    // Takes the committed models out of the editor: all of it when the table holds just them,
    // otherwise exactly those, so that models placed while the server worked stay.
    void RemoveCommitted();
    void ReleaseSent();

    CMyProgress bar;
    bool loginRead = false;
    // The user closed the dialog while the commit ran: it closes once the server has answered.
    bool closeRequested = false;
    // The records of the running commit, as they were sent.
    std::vector<Platform::GUID> sentIds;
};
