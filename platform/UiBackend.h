// The UI backend: what a user would answer. It answers message boxes and the common dialogs (open,
// save, folder), acts in modal dialogs, and hears of dialogs nobody can end.
#pragma once

#include "platform/MessageBox.h"

#include <string>

namespace Platform {

class CDialog;
class CWnd;

// Option flags of the open and save dialogs.
enum FileDialogFlags : unsigned {
    OFN_OVERWRITEPROMPT = 0x2,
    OFN_HIDEREADONLY = 0x4,
    OFN_ALLOWMULTISELECT = 0x200,
    OFN_PATHMUSTEXIST = 0x800,
    OFN_FILEMUSTEXIST = 0x1000,
    OFN_EXPLORER = 0x80000,
    OFN_LONGNAMES = 0x200000,
};

// Option flags of the folder browser.
enum FolderDialogFlags : unsigned { BIF_RETURNONLYFSDIRS = 0x1, BIF_NEWDIALOGSTYLE = 0x40 };

struct FileDialogRequest {
    bool open = true; // false: a save dialog
    const CWnd* owner = nullptr;
    std::string title;
    std::string defaultExtension;
    std::string initialName;
    // "caption|pattern|caption|pattern||", as the platform writes filters.
    std::string filter;
    unsigned flags = 0;
};

struct FolderDialogRequest {
    const CWnd* owner = nullptr;
    std::string title;
    unsigned flags = 0;
};

class IUiBackend : public IMessageBoxBackend {
public:
    // True with the chosen path; false when the user cancels.
    virtual bool ShowFileDialog(const FileDialogRequest& request, std::string& path) = 0;
    virtual bool ShowFolderDialog(const FolderDialogRequest& request, std::string& path) = 0;
    // Called while a modal dialog waits with nothing else to do; true when the backend acted in it.
    virtual bool OnModalIdle(CDialog& dialog) = 0;
    // Nothing can end the dialog any more; it is ended with IDCANCEL after this call.
    virtual void OnDialogStuck(CDialog& dialog, const std::string& reason) = 0;
};

// Installs the backend for message boxes and dialogs (nullptr: the default backend, which writes
// each box to stderr and answers with its default button, and cancels every common dialog).
// Returns the previous backend.
IUiBackend* SetUiBackend(IUiBackend* backend);
IUiBackend& CurrentUiBackend();

} // namespace Platform
