// Scripted answers, records and failures of the headless UI backend.
#include "platform/HeadlessUi.h"

#include "platform/Dialog.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"

#include <cstdio>
#include <cstdlib>

namespace Platform {
namespace {

// The answer that changes least when nobody answered: cancel, no or abort where the box has one.
int SafeAnswerOf(unsigned type) {
    // The mask strips icon and default-button bits, so only the button set decides. A plain OK box
    // falls to the default, having no button that declines.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

HWND HandleOf(const CWnd* window) {
    return window ? window->GetSafeHwnd() : nullptr;
}

} // namespace

CHeadlessUi::CHeadlessUi() {
    // Installs this object as the UI backend for its lifetime and keeps the one it displaced for
    // the destructor. Nested instances must be destroyed in reverse order, or a destructor could
    // reinstall a backend that is already gone.
    previous = SetUiBackend(this);
}

CHeadlessUi::~CHeadlessUi() {
    SetUiBackend(previous);
}

void CHeadlessUi::AnswerMessageBox(int answer, std::string expectedText) {
    boxAnswers.push_back(BoxAnswer{answer, std::move(expectedText)});
}

void CHeadlessUi::AnswerFileDialog(std::string path) {
    // File and folder answers share one queue, so they must be queued in the order in which the
    // dialogs will appear, across both kinds.
    dialogAnswers.push_back(CommonAnswer{false, std::move(path)});
}

void CHeadlessUi::AnswerFolderDialog(std::string folder) {
    dialogAnswers.push_back(CommonAnswer{true, std::move(folder)});
}

void CHeadlessUi::CancelCommonDialog(bool folder) {
    // An empty path stands for cancel; NextCommonAnswer turns it into false without recording a
    // failure.
    dialogAnswers.push_back(CommonAnswer{folder, {}});
}

void CHeadlessUi::AnswerDialog(int templateId, std::function<bool(CDialog&)> action) {
    // The serial identifies this entry later, when its position in the queue may have changed.
    dialogActions.push_back(DialogAction{templateId, std::move(action), nextSerial++});
}

// Empties the scripted answers and the records but leaves onFailure, autoAcknowledge and the
// serial counter as they are.
void CHeadlessUi::Clear() {
    boxAnswers.clear();
    dialogAnswers.clear();
    dialogActions.clear();
    boxes.clear();
    commonDialogs.clear();
    failures.clear();
}

void CHeadlessUi::Fail(const std::string& reason) {
    failures.push_back(reason);
    // With a handler, Fail returns and the caller must still produce a usable result; without one
    // the process aborts, so an unexpected dialog cannot go unnoticed.
    if (onFailure) {
        onFailure(reason);
        return;
    }
    std::fprintf(stderr, "headless UI: %s\n", reason.c_str());
    std::abort();
}

int CHeadlessUi::ShowMessageBox(const MessageBoxRequest& request) {
    RecordedMessageBox box;
    box.owner = HandleOf(request.owner);
    box.text = request.text;
    box.caption = request.caption;
    box.icon = request.type & MB_ICONMASK;
    box.buttons = request.type & MB_TYPEMASK;
    box.defaultButton = DefaultButtonOf(request.type);
    // A queued answer takes precedence over autoAcknowledge, so even a plain OK box uses one up.
    if (!boxAnswers.empty()) {
        BoxAnswer answer = boxAnswers.front();
        boxAnswers.pop_front();
        // An empty expectedText accepts any box; otherwise it need only occur somewhere in the
        // text. The answer is already off the queue, so a mismatch consumes it.
        if (!answer.expectedText.empty() && request.text.find(answer.expectedText) == std::string::npos) {
            box.answer = SafeAnswerOf(request.type);
            boxes.push_back(box);
            Fail("message box \"" + request.text + "\" appeared where one with \"" + answer.expectedText +
                 "\" was expected");
            return box.answer;
        }
        box.answer = answer.answer;
        box.answered = true;
    } else if (autoAcknowledge && (request.type & MB_TYPEMASK) == MB_OK) {
        box.answer = IDOK;
        box.answered = true;
    } else {
        box.answer = SafeAnswerOf(request.type);
        // Stored before Fail so that an onFailure handler already finds the box among the records,
        // with answered still at its initial value.
        boxes.push_back(box);
        Fail("message box \"" + request.text + "\" (caption \"" + request.caption +
             "\") that nobody answered");
        return box.answer;
    }
    boxes.push_back(box);
    return box.answer;
}

bool CHeadlessUi::NextCommonAnswer(bool folder, const std::string& what, std::string& path) {
    if (dialogAnswers.empty()) {
        Fail(what + " that nobody answered");
        return false;
    }
    CommonAnswer answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    // The answer of the wrong kind has been removed, so the next dialog gets the one after it.
    if (answer.folder != folder) {
        Fail(what + " appeared where a " + (answer.folder ? "folder" : "file") + " dialog was expected");
        return false;
    }
    path = answer.path;
    return !path.empty();
}

bool CHeadlessUi::ShowFileDialog(const FileDialogRequest& request, std::string& path) {
    RecordedCommonDialog record;
    record.owner = HandleOf(request.owner);
    record.file = request;
    // The record outlives the call and the owner window may not, so the pointer is cleared and
    // only the handle taken above is kept.
    record.file.owner = nullptr;
    std::string what = std::string(request.open ? "open" : "save") + " dialog \"" + request.title + "\"";
    // Comparing the failure count tells a scripted cancel from a real failure, since both make ok
    // false. A cancel adds no failure and is recorded as answered with an empty path.
    std::size_t failuresBefore = failures.size();
    std::string chosen;
    bool ok = NextCommonAnswer(false, what, chosen);
    // Applies only when the request carries the flag; without it a path that does not exist yet is
    // accepted, as a save dialog needs.
    if (ok && (request.flags & OFN_FILEMUSTEXIST) && !IsRegularFile(chosen)) {
        Fail(what + " answered with \"" + chosen + "\", which does not exist");
        ok = false;
    }
    record.answered = failures.size() == failuresBefore;
    record.answer = ok ? chosen : std::string();
    commonDialogs.push_back(record);
    if (ok)
        path = chosen;
    return ok;
}

bool CHeadlessUi::ShowFolderDialog(const FolderDialogRequest& request, std::string& path) {
    RecordedCommonDialog record;
    record.folder = true;
    record.owner = HandleOf(request.owner);
    record.browse = request;
    record.browse.owner = nullptr;
    std::size_t failuresBefore = failures.size();
    std::string chosen;
    bool ok = NextCommonAnswer(true, "folder dialog \"" + request.title + "\"", chosen);
    record.answered = failures.size() == failuresBefore;
    record.answer = ok ? chosen : std::string();
    commonDialogs.push_back(record);
    if (ok)
        path = chosen;
    return ok;
}

bool CHeadlessUi::OnModalIdle(CDialog& dialog) {
    for (auto it = dialogActions.begin(); it != dialogActions.end(); ++it) {
        if (it->templateId != dialog.GetTemplateId())
            continue;
        // Action and serial are copied because the call may add or remove queue entries, which
        // would invalidate the iterator and destroy the function while it runs.
        auto action = it->action;
        std::uint64_t serial = it->serial;
        // False leaves the entry queued for a later idle call. The search stops here, so a later
        // action for the same template waits until this one succeeds.
        if (!action(dialog))
            return false;
        // The action may have changed the queue; remove it by its serial.
        std::erase_if(dialogActions, [&](const DialogAction& queued) { return queued.serial == serial; });
        return true;
    }
    return false;
}

void CHeadlessUi::OnDialogStuck(CDialog& dialog, const std::string& reason) {
    Fail("dialog \"" + dialog.GetWindowText() + "\": " + reason);
}

} // namespace Platform
