// Program title and the application's message box.
#include "platform/WinApp.h"

#include "platform/Resources.h"
#include "platform/Window.h"

namespace Platform {
namespace {

// Keeps the program title and shows message boxes under it, owned by the active window. While the
// title is empty, the main program's file name is used.
std::string& Title() {
    static std::string title;
    return title;
}

} // namespace

void SetApplicationTitle(std::string title) {
    Title() = std::move(title);
}

std::string GetApplicationTitle() {
    if (!Title().empty())
        return Title();
    std::string file = GetModuleFileName(MainProgramHandle());
    std::size_t slash = file.rfind('/');
    // Keeps what follows the last slash: "/opt/demo/tool" gives "tool".
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

int AfxMessageBox(const std::string& text, unsigned type) {
    return MessageBox(CWnd::GetActiveWindow(), text, GetApplicationTitle(), type);
}

} // namespace Platform
