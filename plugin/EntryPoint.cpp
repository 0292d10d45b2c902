// The plug-in entry point: acknowledge, start (copy the host's services and register the
// listener), stop (unregister it) and the version query.
#include "plugin/HostServices.h"
#include "plugin/SceneEditorAccess.h"
#include "plugin/host/PluginEntry.h"

#include <cstring>

namespace {

// The interface number the host checks.
constexpr std::int32_t kModuleVersion = 116;

} // namespace

extern "C" __attribute__((visibility("default"))) bool KVTESSAAPPEntryPoint(KVTessa::APP::EntryCall* call) {
    using namespace KVTessaModelManager;
    if (!call)
        return false;
    switch (call->code) {
    case KVTessa::APP::Acknowledge:
        return true;
    case KVTessa::APP::Stop: {
        auto& listener = SceneEditorListener();
        if (auto* messages = HostServices().messages)
            messages->RemoveListener(listener.Registration());
        return true;
    }
    case KVTessa::APP::Start: {
        if (!call->data)
            return false;
        std::memcpy(&HostServices(), call->data, sizeof(KVTessa::APP::HostServiceTable));
        auto& listener = SceneEditorListener();
        if (auto* messages = HostServices().messages)
            messages->AddListener(listener.Registration());
        return true;
    }
    case KVTessa::APP::QueryVersion:
        if (!call->data)
            return false;
        *static_cast<std::int32_t*>(call->data) = kModuleVersion;
        return true;
    default:
        return false;
    }
}
