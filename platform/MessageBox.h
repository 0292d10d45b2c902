// Message boxes: the one call every layer uses, answered by the current UI backend.
#pragma once

#include <string>

namespace Platform {

class CWnd;

// Button sets, icons and default buttons, combined as on the original platform.
enum MessageBoxType : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_TYPEMASK = 0xF,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFMASK = 0xF00,
};

enum DialogResult : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7
};

struct MessageBoxRequest {
    const CWnd* owner = nullptr;
    std::string text;
    std::string caption;
    unsigned type = MB_OK;
};

// The answer a user gets by pressing Enter: the default button of the box's button set.
int DefaultButtonOf(unsigned type);

class IMessageBoxBackend {
public:
    virtual ~IMessageBoxBackend() = default;
    virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
};

// Installs the backend that answers message boxes (nullptr: the default backend, which writes the
// box to stderr and answers with its default button). Returns the previous backend.
IMessageBoxBackend* SetMessageBoxBackend(IMessageBoxBackend* backend);

int MessageBox(const CWnd* owner, const std::string& text, const std::string& caption, unsigned type);

} // namespace Platform
