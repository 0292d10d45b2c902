// The current UI backend and the default one for programs without a user.
#include "platform/UiBackend.h"

#include "platform/Dialog.h"

#include <cstdio>

namespace Platform {
namespace {

// Stands in when no backend is installed: it reports each request on stderr and answers at once,
// with the default button for boxes and a cancel for file and folder dialogs. Installing a backend
// replaces it for the callers of CurrentUiBackend and hands the same pointer to the message box
// side.
class DefaultUiBackend : public IUiBackend {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        return DefaultButtonOf(request.type);
    }
    bool ShowFileDialog(const FileDialogRequest& request, std::string&) override {
        std::fprintf(stderr, "file dialog \"%s\" cancelled: nobody can answer it\n", request.title.c_str());
        return false;
    }
    bool ShowFolderDialog(const FolderDialogRequest& request, std::string&) override {
        std::fprintf(stderr, "folder dialog \"%s\" cancelled: nobody can answer it\n", request.title.c_str());
        return false;
    }
    bool OnModalIdle(CDialog&) override { return false; }
    void OnDialogStuck(CDialog& dialog, const std::string& reason) override {
        std::fprintf(stderr, "dialog \"%s\" cancelled: %s\n", dialog.GetWindowText().c_str(), reason.c_str());
    }
};

DefaultUiBackend defaultBackend;
// Not owned here: an installed backend must outlive its use. Null selects defaultBackend.
IUiBackend* currentBackend = nullptr;

} // namespace

IUiBackend* SetUiBackend(IUiBackend* backend) {
    IUiBackend* previous = currentBackend;
    currentBackend = backend;
    SetMessageBoxBackend(backend);
    // Null when the default was in force, so passing the result back to SetUiBackend restores the
    // earlier state.
    return previous;
}

IUiBackend& CurrentUiBackend() {
    return currentBackend ? *currentBackend : defaultBackend;
}

} // namespace Platform
