// Message box dispatch to the current backend.
#include "platform/MessageBox.h"

#include <cstdio>

namespace Platform {
namespace {

// Answers message boxes through a replaceable backend. MessageBox packs its arguments into a
// request for the installed backend or, when none is set, for this one, which returns the default
// button without waiting.
class StderrBackend : public IMessageBoxBackend {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        return DefaultButtonOf(request.type);
    }
};

StderrBackend stderrBackend;
IMessageBoxBackend* currentBackend = nullptr;

} // namespace

int DefaultButtonOf(unsigned type) {
    // Rows follow the MB_ button sets 0 to 5. Shorter sets repeat their last button, so every
    // column holds a valid answer.
    static const int buttons[][3] = {
        {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
    };
    unsigned set = type & MB_TYPEMASK;
    // MB_YESNO | MB_DEFBUTTON2 is 0x104: set 4, def 1, hence IDNO.
    unsigned def = (type & MB_DEFMASK) >> 8;
    if (set > 5)
        set = 0;
    if (def > 2)
        def = 0;
    return buttons[set][def];
}

IMessageBoxBackend* SetMessageBoxBackend(IMessageBoxBackend* backend) {
    IMessageBoxBackend* previous = currentBackend;
    currentBackend = backend;
    return previous;
}

int MessageBox(const CWnd* owner, const std::string& text, const std::string& caption, unsigned type) {
    MessageBoxRequest request{owner, text, caption, type};
    return (currentBackend ? currentBackend : &stderrBackend)->ShowMessageBox(request);
}

} // namespace Platform
