// Open, save and folder dialogs through the UI backend.
#include "platform/CommonDialogs.h"

namespace Platform {

// Gathers the settings of a file dialog in a request, hands it to the current UI backend and turns
// the answer into IDOK or IDCANCEL; the folder browser does the same in one call. An answer counts
// as a choice only when the backend returns true and the text is not empty.
CFileDialog::CFileDialog(bool open, std::string defaultExtension, std::string initialName, unsigned flags,
                         std::string filter, CWnd* owner) {
    request.open = open;
    request.owner = owner;
    request.defaultExtension = std::move(defaultExtension);
    request.initialName = std::move(initialName);
    request.flags = flags;
    request.filter = std::move(filter);
}

int CFileDialog::DoModal() {
    std::string chosen;
    if (!CurrentUiBackend().ShowFileDialog(request, chosen) || chosen.empty())
        return IDCANCEL;
    // Reached only after a choice, so a cancelled run leaves the path of an earlier one in place.
    path = chosen;
    return IDOK;
}

bool BrowseForFolder(const CWnd* owner, const std::string& title, unsigned flags, std::string& folder) {
    FolderDialogRequest request{owner, title, flags};
    std::string chosen;
    if (!CurrentUiBackend().ShowFolderDialog(request, chosen) || chosen.empty())
        return false;
    folder = chosen;
    return true;
}

} // namespace Platform
