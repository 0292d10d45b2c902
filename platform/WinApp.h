// The application object of a program or module, the program's title and the application's
// standard message box.
#pragma once

#include "platform/MessageBox.h"

#include <string>

namespace Platform {

class CWinApp {
public:
    explicit CWinApp(std::string appName = {}) : appName(std::move(appName)) {}
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp() = default;
    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return 0; }
    const std::string& AppName() const { return appName; }

private:
    std::string appName;
};

// The host program's title: the caption of the application's standard message box. By default the
// main program's file name.
void SetApplicationTitle(std::string title);
std::string GetApplicationTitle();

// A message box with the application's title as caption, owned by the active window.
int AfxMessageBox(const std::string& text, unsigned type = MB_OK);

} // namespace Platform
