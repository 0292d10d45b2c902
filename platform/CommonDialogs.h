// The common dialogs: open and save file dialogs and the folder browser, answered by the UI backend.
#pragma once

#include "platform/UiBackend.h"

#include <string>

namespace Platform {

class CFileDialog {
public:
    CFileDialog(bool open, std::string defaultExtension, std::string initialName, unsigned flags,
                std::string filter, CWnd* owner = nullptr);

    void SetTitle(std::string title) { request.title = std::move(title); }
    // IDOK with the chosen path, or IDCANCEL.
    int DoModal();
    const std::string& GetPathName() const { return path; }
    const FileDialogRequest& Request() const { return request; }

private:
    FileDialogRequest request;
    std::string path;
};

// True with the chosen folder; false when the user cancels.
bool BrowseForFolder(const CWnd* owner, const std::string& title, unsigned flags, std::string& folder);

} // namespace Platform
