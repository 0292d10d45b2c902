// The host operations the frame calls, defined by this test program (and exported to the loaded
// module): the framework's ShowManager and the host's public service, with what they saw.
#pragma once

#include "plugin/host/HostServiceTable.h"
#include "plugin/host/KVTessaResourceManager.h"

#include <memory>
#include <string>
#include <vector>

namespace TestHost {

struct FrameworkCall {
    Platform::CWnd* parent = nullptr;
    KVTessaResourceManager::CManagerInterface* iface = nullptr;
    std::string text;
};
// Calls of KVTessaResourceManager::ShowManager; the framework keeps the objects until Reset.
std::vector<FrameworkCall>& FrameworkCalls();
// What the framework's ShowManager answers (true by default).
void SetFrameworkAnswer(bool answer);
// Deletes the interfaces and tables the framework was given, forgets the calls.
void ResetFramework();

enum class InstallAnswer { NoHostService, DoesNotKnow, Knows };
// What the host's public service answers for the installation folder.
void SetInstallAnswer(InstallAnswer answer, std::string folder = {});
int InstallQueries();

// A message service that records every registration it is asked for.
class RecordingMessages : public KVTessa::APP::System::IMessage {
public:
    struct Call {
        bool add = true;
        ListenerRegistration* block = nullptr;
        std::string identity;
        std::vector<std::uint32_t> ids;
        std::uint32_t filter = 0;
        IListenerEvent* owner = nullptr;
    };
    bool AddListener(ListenerRegistration* registration) override { return Record(true, registration); }
    bool RemoveListener(ListenerRegistration* registration) override { return Record(false, registration); }
    std::vector<Call> calls;

private:
    bool Record(bool add, ListenerRegistration* registration);
};

// The host's main window with its 3D view inside, handed out by slot 7.
class ViewWindows : public KVTessa::APP::System::IViewWindowService {
public:
    explicit ViewWindows(bool viewHasParent = true);
    void GetViewWindow(Platform::HWND* window) override { *window = view.GetSafeHwnd(); }
    Platform::CWnd frame;
    Platform::CWnd view;
};

} // namespace TestHost
