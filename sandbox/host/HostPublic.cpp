// The host's public service (the 3D view's installation folder), the current project and the usage
// tracking that writes the workspace's event log.
#include "plugin/host/CQrlProjInfoUtils.h"
#include "plugin/host/KVTessaPublic.h"
#include "plugin/host/KorvaneEventTracking.h"
#include "sandbox/host/HostSandbox.h"

#include "platform/DebugOutput.h"

namespace {

using Sandbox::CSandboxHost;

// Returns null unless a host with an open workspace is current, and prints which of the two is
// lacking. Callers then fall back to false, an empty string or doing nothing.
CSandboxHost* OpenHost(const char* operation) {
    CSandboxHost* host = CSandboxHost::Current();
    if (!host || !host->IsOpen()) {
        Platform::OutputDebugText(
            std::string(operation) + ": " +
            (host ? "the sandbox workspace is not open" : "no sandbox host is running") + "\n");
        return nullptr;
    }
    return host;
}

class CSandboxInstallInfo : public KVTessaPublic::IInstallInfo {
public:
    // `folder` is written only on success; it comes from the workspace that is open at the time of
    // the call.
    bool GetInstallFolder(std::string& folder, int reserved) override {
        (void)reserved;
        CSandboxHost* host = OpenHost("GetInstallFolder");
        if (!host)
            return false;
        folder = host->GetWorkspace().ViewRoot();
        return true;
    }
};

class CSandboxPublic : public KVTessaPublic::IKVTessaPublic {
public:
    // Points at a member of the service, so it is never null and lives as long as the service
    // does.
    KVTessaPublic::IInstallInfo* GetInstallInfo() override { return &install; }

private:
    CSandboxInstallInfo install;
};

// Keeps no state of its own: each call looks up the current host, so one object can serve several
// hosts in turn.
class CSandboxEventTracking : public Korvane::IEventTracking {
public:
    // Without an open workspace the name is dropped after a debug line; it is not kept for a host
    // that opens later.
    void SetProjectName(const std::string& name) override {
        if (CSandboxHost* host = OpenHost("IEventTracking::SetProjectName"))
            host->GetWorkspace().Events().SetProjectName(name);
    }
    void SetProjectCode(const std::string& code) override {
        if (CSandboxHost* host = OpenHost("IEventTracking::SetProjectCode"))
            host->GetWorkspace().Events().SetProjectCode(code);
    }
    // The caller gets only true or false, so the reason why an event was not written goes to the
    // debug output.
    bool RecordEvent(const std::string& name, std::int64_t elapsedSeconds,
                     const std::map<std::string, std::string>& properties) override {
        CSandboxHost* host = OpenHost("IEventTracking::RecordEvent");
        std::string error;
        if (!host)
            return false;
        if (!host->GetWorkspace().Events().RecordEvent(name, static_cast<double>(elapsedSeconds), properties,
                                                       &error)) {
            Platform::OutputDebugText("IEventTracking::RecordEvent " + name + ": " + error + "\n");
            return false;
        }
        return true;
    }
};

} // namespace

// The service exists only while a host with a workspace runs; a module then falls back to the
// folders beside its own file.
KVTessaPublic::IKVTessaPublic* KVTessaPublic::_Get() {
    static IKVTessaPublic* service = new CSandboxPublic();
    CSandboxHost* host = CSandboxHost::Current();
    // The service object itself stays alive when null is returned. A pointer obtained earlier
    // remains valid, and its folder query returns false until a workspace is open again.
    return host && host->IsOpen() ? service : nullptr;
}

// An empty result can mean an empty name in the settings or no open workspace; only the second
// prints a debug line.
std::string CQrlProjInfoUtils::GetProjName() {
    CSandboxHost* host = OpenHost("CQrlProjInfoUtils::GetProjName");
    return host ? host->GetWorkspace().GetSettings().projectName : std::string();
}

std::string CQrlProjInfoUtils::GetProjCode() {
    CSandboxHost* host = OpenHost("CQrlProjInfoUtils::GetProjCode");
    return host ? host->GetWorkspace().GetSettings().projectCode : std::string();
}

// Unlike the public service, this is never null. Callers need no check, and without an open
// workspace their calls only print a debug line.
Korvane::IEventTracking* Korvane::IEventTracking::Get() {
    static IEventTracking* tracking = new CSandboxEventTracking();
    return tracking;
}
