// The headless UI backend: scripted answers for message boxes, common dialogs and modal dialogs,
// a record of every box and dialog shown, and a loud failure for anything nobody answered.
#pragma once

#include "platform/UiBackend.h"
#include "platform/UiTypes.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace Platform {

struct RecordedMessageBox {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    unsigned icon = 0;     // MB_ICON... bits
    unsigned buttons = 0;  // MB_OK, MB_OKCANCEL, ...
    int defaultButton = 0; // the answer Enter gives
    int answer = 0;
    bool answered = false; // false: nobody had answered it
};

struct RecordedCommonDialog {
    bool folder = false;
    HWND owner = nullptr;
    FileDialogRequest file;     // for file dialogs
    FolderDialogRequest browse; // for folder dialogs (owner cleared)
    std::string answer;         // empty: cancelled
    bool answered = false;
};

class CHeadlessUi : public IUiBackend {
public:
    // Installs itself as the UI backend for its lifetime.
    CHeadlessUi();
    CHeadlessUi(const CHeadlessUi&) = delete;
    CHeadlessUi& operator=(const CHeadlessUi&) = delete;
    ~CHeadlessUi() override;

    // Answers for the next message boxes, in order. With `expectedText`, the box must contain it.
    void AnswerMessageBox(int answer, std::string expectedText = {});
    // Boxes with only an OK button are answered IDOK without a scripted answer.
    void SetAutoAcknowledge(bool on) { autoAcknowledge = on; }
    // Answers for the next open, save or folder dialogs, in order.
    void AnswerFileDialog(std::string path);
    void AnswerFolderDialog(std::string folder);
    void CancelCommonDialog(bool folder = false);
    // An action for the next modal dialog made from the template: it runs while the dialog waits,
    // and stays queued (letting time pass) while it answers false.
    void AnswerDialog(int templateId, std::function<bool(CDialog&)> action);

    // Called for every box or dialog nobody answered and every answer that did not fit; the
    // default writes the reason to stderr and aborts the program.
    void SetFailureHandler(std::function<void(const std::string&)> handler) {
        onFailure = std::move(handler);
    }
    const std::vector<std::string>& Failures() const { return failures; }

    const std::vector<RecordedMessageBox>& MessageBoxes() const { return boxes; }
    const std::vector<RecordedCommonDialog>& CommonDialogs() const { return commonDialogs; }
    std::size_t UnusedAnswers() const {
        return boxAnswers.size() + dialogAnswers.size() + dialogActions.size();
    }
    void Clear();

    int ShowMessageBox(const MessageBoxRequest& request) override;
    bool ShowFileDialog(const FileDialogRequest& request, std::string& path) override;
    bool ShowFolderDialog(const FolderDialogRequest& request, std::string& path) override;
    bool OnModalIdle(CDialog& dialog) override;
    void OnDialogStuck(CDialog& dialog, const std::string& reason) override;

private:
    struct BoxAnswer {
        int answer = 0;
        std::string expectedText;
    };
    struct CommonAnswer {
        bool folder = false;
        std::string path; // empty: cancel
    };
    struct DialogAction {
        int templateId = 0;
        std::function<bool(CDialog&)> action;
        std::uint64_t serial = 0;
    };
    void Fail(const std::string& reason);
    bool NextCommonAnswer(bool folder, const std::string& what, std::string& path);

    IUiBackend* previous = nullptr;
    bool autoAcknowledge = false;
    std::deque<BoxAnswer> boxAnswers;
    std::deque<CommonAnswer> dialogAnswers;
    std::deque<DialogAction> dialogActions;
    std::uint64_t nextSerial = 0;
    std::vector<RecordedMessageBox> boxes;
    std::vector<RecordedCommonDialog> commonDialogs;
    std::vector<std::string> failures;
    std::function<void(const std::string&)> onFailure;
};

} // namespace Platform
