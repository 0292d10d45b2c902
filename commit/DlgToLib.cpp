// The commit dialog: its template (1012), the checks before a commit, the start, the polling and
// the outcome.
#include "commit/DlgToLib.h"

#include "editor/Listener.h"
#include "library/ModelManagerInterface.h"
#include "platform/EventLoop.h"
#include "platform/Guid.h"
#include "platform/MessageBox.h"
#include "platform/ProfileFile.h"
#include "platform/Text.h"
#include "plugin/CurrentManager.h"
#include "plugin/HostServices.h"
#include "plugin/Paths.h"
#include "plugin/host/CLmDrawGlbManager.h"
#include "plugin/host/CTessaPublicUtils.h"
#include "plugin/host/KorvaneEventTracking.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <ctime>
#include <map>

using namespace Platform;
using KVTessaResourceManager::CommitModelEntry;

namespace {

// Sends the placed models to the server from a modal dialog and follows the work until it ends.
// StartCommit checks the input, gathers the models, asks about their layers, hands the request to
// the web API and arms a timer. From then on Poll drives the dialog: it asks again while
// commitState is 1, takes the sent records out of the editor on 0 and frees them for another try
// on 2. The sent ids sit both in sentIds and in a set that all these dialogs share, so the two
// must be filled and emptied together.
constexpr const char* kCaption = "OstrelKorvane提示";
constexpr int kLabel = -1;
// The description and the user name travel in one slot the server keeps in 127 bytes.
constexpr std::size_t kDescriptionLimit = 127;
constexpr std::size_t kWebGisUrlLimit = 255;

DialogTemplate MakeCommitDialog() {
    // Rectangles hold left, top, right and bottom edges, not sizes: the close button runs from 250
    // to 296 and is 46 units wide in a dialog of 300.
    DialogTemplate dialog{CDlgToLib::kTemplateId, "模型入库", 300, 236, "MS Shell Dlg", 8, {}};
    auto& c = dialog.controls;
    c.push_back({kLabel, ControlKind::GroupBox, "Lumo数据服务", {4, 2, 296, 52}});
    c.push_back({kLabel, ControlKind::Static, "服务器:", {10, 12, 50, 20}});
    c.push_back({CDlgToLib::kServer, ControlKind::Edit, "", {52, 10, 290, 21}, true, true, ES_READONLY});
    c.push_back({kLabel, ControlKind::Static, "用户名:", {10, 24, 50, 32}});
    c.push_back({CDlgToLib::kUserName, ControlKind::Edit, "", {52, 22, 290, 33}, true, true, ES_READONLY});
    c.push_back({kLabel, ControlKind::Static, "项目名称:", {10, 36, 50, 44}});
    c.push_back({CDlgToLib::kProjectName, ControlKind::Edit, "", {52, 34, 290, 45}, true, true, ES_READONLY});
    c.push_back({kLabel, ControlKind::GroupBox, "入库说明:", {4, 54, 196, 96}});
    c.push_back(
        {CDlgToLib::kDescription, ControlKind::Edit, "", {10, 64, 190, 92}, true, true, ES_MULTILINE});
    c.push_back({kLabel, ControlKind::GroupBox, "数据生产时间:", {200, 54, 296, 96}});
    c.push_back({CDlgToLib::kProductionDate,
                 ControlKind::DatePicker,
                 "",
                 {206, 68, 290, 80},
                 true,
                 true,
                 DTS_RIGHTALIGN});
    c.push_back({kLabel, ControlKind::GroupBox, "日志", {4, 98, 296, 196}});
    c.push_back(
        {CDlgToLib::kLog, ControlKind::Edit, "", {10, 108, 290, 192}, true, true, ES_MULTILINE | CS_VSCROLL});
    c.push_back({CDlgToLib::kProgress, ControlKind::Progress, "", {4, 200, 296, 212}});
    c.push_back({CDlgToLib::kCommit, ControlKind::Button, "入库", {150, 216, 196, 230}});
    c.push_back({CDlgToLib::kConnectionTest, ControlKind::Button, "连接测试", {100, 216, 146, 230}, false});
    c.push_back({IDCANCEL, ControlKind::Button, "关闭", {250, 216, 296, 230}});
    return dialog;
}

// Built during static initialisation, so the template is registered under the id that the
// constructor passes to CDialog before a dialog can be opened.
CDialogTemplateRegistration commitDialogRegistration{MakeCommitDialog()};

// StartCommit and SendUsageReport both read this clock, so the reported duration is a difference
// of two like readings, in whole seconds.
std::int64_t NowSeconds() {
    return static_cast<std::int64_t>(CEventLoop::Instance().Now() / 1000);
}

std::string Cp936Of(const std::string& utf8) {
    std::string narrow;
    Utf8ToCp936(utf8, narrow);
    return narrow;
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at each position and the loop would not
// end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string WebGisUrl() {
    std::string url = GetProfileText(KVTessaModelManager::GetStartupFile(), "QRL", "WebGisUrl", "");
    // The limit counts bytes, so the cut can fall inside a character. If a three-byte character
    // starts at offset 254, one byte of it survives the cut and is popped, leaving 254 bytes.
    if (url.size() > kWebGisUrlLimit) {
        url.resize(kWebGisUrlLimit);
        // Never leave half a character behind.
        while (!url.empty() && !IsValidUtf8(url))
            url.pop_back();
    }
    return url;
}

// Records sent by a commit whose outcome its dialog has not seen yet. The panels and the view stay
// usable while a commit dialog opened from the library runs, so a second dialog may start: it must
// not send these again.
std::set<Platform::GUID>& RecordsInFlight() {
    // One set for all dialogs: StartCommit adds to it, CollectEntries skips what it holds and
    // ReleaseSent takes out the dialog's own ids. It has no lock, so its users must stay on one
    // thread.
    static std::set<Platform::GUID> ids;
    return ids;
}

} // namespace

// Names whose CP936 bytes are equal count as one key, so a set ordered this way keeps just one of
// them.
bool Cp936Less::operator()(const std::string& a, const std::string& b) const {
    return Cp936Of(a) < Cp936Of(b);
}

CDlgToLib::CDlgToLib(KVTessaResourceManager::UsageCounters* counters, CWnd* parent)
    : CDialog(kTemplateId, parent), counters(counters) {
    BindControl(kProgress, bar);
    OnNotify(kCommit, Notification::Clicked, [this] { StartCommit(); });
    OnNotify(kConnectionTest, Notification::Clicked, [this] { AddLogLine("服务器测试通过!"); });
}

// After an outcome has been handled sentIds is already empty and the release does nothing.
CDlgToLib::~CDlgToLib() {
    // A dialog left while its commit ran (the second close) knows nothing of the outcome: its
    // records may be committed again, as before it was opened.
    ReleaseSent();
}

bool CDlgToLib::OnInitDialog() {
    webApi = KVTessaResourceManager::GetWebAPI();
    loginRead = webApi && webApi->GetLoginInfo(login);
    if (loginRead) {
        SetDlgItemText(kServer, login.text[5]);
        SetDlgItemText(kUserName, login.text[11]);
        SetDlgItemText(kProjectName, login.text[2]);
    } else {
        // A failed read may have filled some slots. Clearing them keeps the request and the usage
        // report from carrying half a login; the dialog stays open with its three fields blank.
        login = {};
        MessageBox(this, "获取登录信息失败!", kCaption, MB_OK | MB_ICONERROR);
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 stand for January 2024.
    if (auto* date = GetControl<CDateTimeCtrl>(kProductionDate))
        date->SetDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return true;
}

void CDlgToLib::AddLogLine(const std::string& message) {
    if (message.empty())
        return;
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    std::string line = FormatText("%4d-%.2d-%.2d-%.2d:%.2d:%.2d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                  t.tm_hour, t.tm_min, t.tm_sec) +
                       ReplaceAll(message, "<Return>", "\r\n");
    const std::string old = GetDlgItemText(kLog);
    // The new line goes in front of the old text, whereas AppendServerLines adds the server's
    // lines behind it.
    if (!old.empty())
        line += "\r\n" + old;
    SetDlgItemText(kLog, line);
}

std::vector<CommitModelEntry> CDlgToLib::CollectEntries(std::vector<GUID>* ids) {
    std::vector<CommitModelEntry> entries;
    KVTessa::APP::System::ICoordinateService* coordinates = KVTessaModelManager::HostServices().coordinates;
    AcGeMatrix3d toLocal = AcGeMatrix3d::Identity();
    // Without the service or a local origin the matrix stays the identity and models are sent
    // where they stand.
    if (coordinates && coordinates->HasLocalOrigin()) {
        double offset[3] = {0, 0, 0};
        coordinates->GetOriginOffset(offset);
        // The shift is multiplied from the left, so it acts after the model's own rotation and
        // scale. With an origin at x = 1000000, a model at 1000500 is sent at 500; from the right,
        // the shift itself would be rotated and scaled.
        toLocal = Eigen::Affine3d(Eigen::Translation3d(-offset[0], -offset[1], -offset[2])).matrix();
    }
    const CListener& editor = SceneEditor();
    entries.reserve(editor.placedModels.size());
    const std::set<GUID>& inFlight = RecordsInFlight();
    for (const PlacedModel& record : editor.placedModels) {
        if (inFlight.count(record.id))
            continue;
        entries.push_back(CommitModelEntry{record.itemId, record.params.layer, toLocal * record.matrix});
        if (ids)
            ids->push_back(record.id);
    }
    return entries;
}

// Up to the user's consent to the layer list, only taskId and layers change, so a refused start
// leaves the log and the bar of the previous run on screen.
bool CDlgToLib::StartCommit() {
    // Each attempt gets its own id, and Poll asks for progress under it.
    taskId = GuidToString(CreateGuid());
    KVTessaResourceManager::CommitRequest request;
    request.slot[0] = "qrl";
    request.slot[1] = login.text[1];
    request.slot[12] = GetDlgItemText(kProductionDate);
    request.slot[13] = GetDlgItemText(kDescription) + "\n" + login.text[11];
    request.slot[14] = login.text[11];
    request.slot[15] = taskId;
    request.slot[16] = login.text[9];
    request.slot[17] = WebGisUrl();

    // The check covers the description, the line break and the user name together, and at most 126
    // bytes pass. With a name of 6 bytes, 59 Chinese characters make 118 + 1 + 6 = 125 and pass,
    // while 60 make 127 and are refused.
    if (Cp936ByteLength(request.slot[13]) >= kDescriptionLimit) {
        MessageBox(this, "入库描述内容应限制在约120个字符之内(英文字母等价)。请先减少入库描述内容!", kCaption,
                   MB_OK | MB_ICONINFORMATION);
        return false;
    }
    std::vector<GUID> ids;
    std::vector<CommitModelEntry> entries = CollectEntries(&ids);
    // The list is also empty when each placed model is already on its way from another dialog.
    if (entries.empty()) {
        MessageBox(this, "没有发现可入库的图形，请检查图面内容", kCaption, MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // The set names each layer once. It is a member because RefreshLayers needs the same names
    // after the commit has succeeded.
    layers.clear();
    for (const CommitModelEntry& entry : entries)
        layers.insert(entry.layer);
    std::string question = "这是入库数据所在图层，是否继续?\n";
    for (const std::string& layer : layers)
        question += layer + "\n";
    if (MessageBox(this, question, "入库图层确认", MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return false;

    // Taken after the question is answered, so the time the user spends on it is not part of the
    // reported duration.
    startTime = NowSeconds();
    bar.SetRange32(0, 1000);
    bar.SetPos(0);
    bar.SetWindowText("");
    SetDlgItemText(kLog, "");
    progress = 0;
    // The count belongs to one task; a new task starts its log from the first line.
    receivedLines = 0;
    newLines.clear();

    int errorCode = 0;
    std::string errorText;
    // Success takes both a true result and a zero error code. A null webApi ends in the failure
    // branch with errorCode still 0 and so gets the message without a code.
    if (webApi && webApi->StartCommit(request, entries, errorCode, errorText) && errorCode == 0) {
        // A second start from this dialog would overwrite taskId and sentIds while Poll still
        // needs them.
        if (CWnd* commit = GetDlgItem(kCommit))
            commit->EnableWindow(false);
        commitState = 1;
        closeRequested = false;
        // The ids are recorded only once the server has accepted the request, so a failed start
        // leaves nothing to release.
        sentIds = std::move(ids);
        RecordsInFlight().insert(sentIds.begin(), sentIds.end());
        timerId = SetTimer(kPollTimer, kPollPeriod);
        return true;
    }
    const std::string message = errorCode != 0 ? FormatText("启动服务端入库时发生错误\n错误码:%d\n描述:%s",
                                                            errorCode, errorText.c_str())
                                               : std::string("启动服务端入库时发生错误");
    MessageBox(this, message, kCaption, MB_OK | MB_ICONERROR);
    return false;
}

void CDlgToLib::OnTimer(unsigned id) {
    if (id == kPollTimer)
        Poll();
}

void CDlgToLib::Poll() {
    KillTimer(kPollTimer);
    newLines.clear();
    if (!webApi ||
        !webApi->QueryCommitProgress(taskId, receivedLines, progress, newLines, commitState, statusText)) {
        // A poll that fails says nothing about the commit: ask again on the next tick.
        timerId = SetTimer(kPollTimer, kPollPeriod);
        return;
    }
    AppendServerLines();
    receivedLines += static_cast<int>(newLines.size());
    switch (commitState) {
    case 1:
        bar.SetPos(static_cast<int>(progress * 10));
        bar.SetWindowText(statusText);
        timerId = SetTimer(kPollTimer, kPollPeriod);
        break;
    case 0: {
        SendUsageReport("成功");
        // Only running answers move the bar: left alone it would stand where the last of them left
        // it (the server finishes between two polls) and be reset behind the box. It stands at its
        // end while the outcome is shown; the new position repaints it before the box appears.
        int lower = 0, upper = 0;
        bar.GetRange(lower, upper);
        bar.SetPos(upper);
        bar.SetWindowText(statusText);
        MessageBox(this, "入库已经完成!", kCaption, MB_OK | MB_ICONINFORMATION);
        ResetBar();
        RemoveCommitted();
        ReleaseSent();
        if (CWnd* commit = GetDlgItem(kCommit))
            commit->EnableWindow(true);
        RefreshLayers();
        EndDialog(IDOK);
        break;
    }
    case 2:
        ReleaseSent();
        SendUsageReport("失败");
        MessageBox(this, "入库失败，已经结束!", kCaption, MB_OK | MB_ICONERROR);
        ResetBar();
        if (CWnd* commit = GetDlgItem(kCommit))
            commit->EnableWindow(true);
        if (closeRequested)
            EndDialog(IDCANCEL);
        break;
    default:
        break;
    }
}

void CDlgToLib::AppendServerLines() {
    auto* log = GetControl<CEdit>(kLog);
    if (!log || newLines.empty())
        return;
    std::string text = log->GetWindowText();
    // A batch is added back to front: lines "a" and "b" are appended as "b", then "a".
    for (auto line = newLines.rbegin(); line != newLines.rend(); ++line)
        text += *line + "\n";
    // Setting the whole text moves the view, so the user's scroll position is saved before and put
    // back after.
    const int vertical = log->GetScrollPos(SB_VERT);
    const int horizontal = log->GetScrollPos(SB_HORZ);
    log->SetWindowText(text);
    log->SetScrollPos(SB_VERT, vertical);
    log->SetScrollPos(SB_HORZ, horizontal);
}

void CDlgToLib::RemoveCommitted() {
    CListener& editor = SceneEditor();
    // Equal sizes alone prove nothing: with 3 models sent, one deleted and one placed meanwhile,
    // the table again holds 3. Only when each sent id is also found is the table exactly what was
    // sent.
    bool onlySent = editor.placedModels.size() == sentIds.size();
    for (std::size_t i = 0; onlySent && i < sentIds.size(); ++i)
        onlySent = editor.placedModels.contains(sentIds[i]);
    if (onlySent) {
        editor.clearAfterCommit();
        return;
    }
    bool selectionTouched = false;
    for (const GUID& id : sentIds)
        selectionTouched = selectionTouched || editor.selection.count(id) > 0;
    // The selection's shown values came from records that are about to go.
    if (selectionTouched)
        editor.clearSelection();
    for (const GUID& id : sentIds) {
        const PlacedModel* record = editor.placedModels.find(id);
        // The user may have deleted a sent model while the server worked.
        if (!record)
            continue;
        editor.drawSelectionBox(*record, false);
        CLmDrawGlbManager::Instance()->Delete(record->instanceName);
        // Erased last, because `record` points into the table and the two calls before still read
        // it.
        editor.placedModels.erase(id);
    }
    // Every snapshot holds the committed records: an undo would bring them back to be committed
    // twice.
    editor.undoStack.clear();
}

void CDlgToLib::ReleaseSent() {
    for (const GUID& id : sentIds)
        RecordsInFlight().erase(id);
    sentIds.clear();
}

void CDlgToLib::ResetBar() {
    bar.SetRange32(0, 1000);
    bar.SetPos(0);
    bar.SetWindowText("");
}

void CDlgToLib::RefreshLayers() {
    for (const std::string& name : layers) {
        const std::string path = "模型配景/" + name;
        std::string error;
        // A layer that fails is reported and the loop goes on, so one error does not keep the
        // remaining layers stale.
        if (!CTessaPublicUtils::UpdateLayers(path, error))
            MessageBox(this, "更新图层时出错! \n" + path + "\n" + error, kCaption, MB_OK | MB_ICONERROR);
    }
}

void CDlgToLib::SendUsageReport(const char* outcome) {
    std::map<std::string, std::string> report;
    report["deviceid"] = CTessaPublicUtils::GetServerDeviceId();
    // The library window stays usable while the server works: the interface that holds the
    // counters may have been replaced, and deleted with its window, by the time the outcome comes.
    const CModelManagerInterface* current = KVTessaModelManager::currentManagerInterface;
    // Only addresses are compared, so counters that may be deleted are not read. When they no
    // longer belong to the current interface, the report goes out without the four usage values.
    if (counters && (!current || &current->counters != counters))
        counters = nullptr;
    if (counters) {
        report["datatype"] = counters->dataType;
        report["editcount"] = FormatText("%d", counters->editCount);
        report["elecount"] = FormatText("%d", counters->elementCount);
        report["laytype"] = counters->layType;
    }
    report["success"] = outcome;
    Korvane::IEventTracking* tracking = Korvane::IEventTracking::Get();
    if (!tracking)
        return;
    tracking->SetProjectName(login.text[2]);
    tracking->SetProjectCode(login.text[1]);
    tracking->RecordEvent("ModelManager", NowSeconds() - startTime, report);
}

void CDlgToLib::OnCancel() {
    // The server goes on with a running commit whatever the dialog does; closing now would keep
    // models in the editor that the server may have committed, and the next commit would store
    // them twice. So the dialog waits for the outcome; a second close leaves anyway.
    if (commitState == 1 && !closeRequested) {
        closeRequested = true;
        AddLogLine("入库尚未结束, 结束后自动关闭窗口 (再次关闭则立即关闭)");
        // The server's lines go after the log's text, each ending in "\n": when this line is the
        // last one, it ends as they do, so that the next of them starts a line of its own.
        if (const std::string log = GetDlgItemText(kLog); !log.empty() && log.back() != '\n')
            SetDlgItemText(kLog, log + "\n");
        return;
    }
    KillTimer(kPollTimer);
    CDialog::OnCancel();
}
