// Test definitions of the host operations the frame calls.
#include "TestHost.h"

#include "plugin/host/KVTessaPublic.h"

namespace TestHost {
namespace {

// Plays the host for the frame: it defines the framework's ShowManager and the getter of the
// public service. The state behind both lives in function-local statics, so it lasts for the whole
// program and has to be reset between cases. A test sets the wanted answers, calls the frame, and
// then reads the recorded calls or query count. Objects passed to ShowManager change owner and
// live until ResetFramework. The message recorder and the view windows keep their state in the
// object instead.
struct Framework {
    std::vector<FrameworkCall> calls;
    std::vector<std::unique_ptr<KVTessaResourceManager::CManagerInterface>> interfaces;
    std::vector<std::unique_ptr<KVTessaResourceManager::CDBResource>> tables;
    bool answer = true;
};

Framework& TheFramework() {
    static Framework framework;
    return framework;
}

class InstallInfo : public KVTessaPublic::IInstallInfo {
public:
    bool GetInstallFolder(std::string& folder, int reserved) override {
        // Counted before the checks, so queries that are refused count too.
        ++queries;
        // On refusal the caller's text is left untouched.
        if (reserved != 0 || answer != InstallAnswer::Knows)
            return false;
        folder = knownFolder;
        return true;
    }
    InstallAnswer answer = InstallAnswer::NoHostService;
    std::string knownFolder;
    int queries = 0;
};

class PublicService : public KVTessaPublic::IKVTessaPublic {
public:
    KVTessaPublic::IInstallInfo* GetInstallInfo() override { return &install; }
    InstallInfo install;
};

PublicService& ThePublicService() {
    static PublicService service;
    return service;
}

} // namespace

std::vector<FrameworkCall>& FrameworkCalls() {
    return TheFramework().calls;
}
void SetFrameworkAnswer(bool answer) {
    TheFramework().answer = answer;
}

void ResetFramework() {
    Framework& framework = TheFramework();
    // The records go first because they hold plain pointers to the interfaces deleted next. The
    // tables follow the interfaces that point at them.
    framework.calls.clear();
    framework.interfaces.clear();
    framework.tables.clear();
    framework.answer = true;
}

void SetInstallAnswer(InstallAnswer answer, std::string folder) {
    ThePublicService().install.answer = answer;
    // The folder defaults to empty, so setting just an answer also drops the folder of an earlier
    // call.
    ThePublicService().install.knownFolder = std::move(folder);
}

int InstallQueries() {
    // The count runs from program start and no reset touches it, so compare two readings instead
    // of expecting a fixed number.
    return ThePublicService().install.queries;
}

bool RecordingMessages::Record(bool add, ListenerRegistration* registration) {
    // The fields are copied at the time of the call, so the record stays valid when the caller
    // later changes or frees the block.
    calls.push_back(Call{add, registration, Platform::GuidToString(registration->identity),
                         registration->messageIds, registration->filter, registration->owner});
    return true;
}

ViewWindows::ViewWindows(bool viewHasParent) {
    // The class has to be known before the windows below are created from it.
    Platform::RegisterWindowClass(Platform::WindowClass{"TestHostWindow"});
    frame.CreateEx(0, "TestHostWindow", "host", Platform::WS_POPUP | Platform::WS_VISIBLE,
                   Platform::Rect{0, 0, 1282, 843}, nullptr);
    // With a parent the view is a child inside the frame. Without one it is a popup of its own,
    // while the frame still exists beside it.
    if (viewHasParent)
        view.CreateEx(0, "TestHostWindow", "view", Platform::WS_CHILD | Platform::WS_VISIBLE,
                      Platform::Rect{2, 121, 1282, 841}, &frame);
    else
        view.CreateEx(0, "TestHostWindow", "view", Platform::WS_POPUP | Platform::WS_VISIBLE,
                      Platform::Rect{2, 121, 1282, 841}, nullptr);
}

} // namespace TestHost

bool KVTessaResourceManager::ShowManager(Platform::CWnd* parent, CManagerInterface* iface,
                                         std::string& text) {
    auto& framework = TestHost::TheFramework();
    // Recorded before the null check, so a call without an interface shows up as well.
    framework.calls.push_back(TestHost::FrameworkCall{parent, iface, text});
    if (iface) {
        // The resource table and the interface get separate owners, so an interface must not
        // delete its table itself.
        framework.tables.emplace_back(iface->resource);
        framework.interfaces.emplace_back(iface);
    }
    return framework.answer;
}

KVTessaPublic::IKVTessaPublic* KVTessaPublic::_Get() {
    auto& service = TestHost::ThePublicService();
    // Null stands only for a missing service. DoesNotKnow still hands one out, and its query then
    // returns false.
    return service.install.answer == TestHost::InstallAnswer::NoHostService ? nullptr : &service;
}
