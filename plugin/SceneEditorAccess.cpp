// The frame's listener: registration and the host command that opens the library window. The
// scene editor's commands and messages are handled by the editor when it takes this listener over.
#include "plugin/SceneEditorAccess.h"

#include "platform/Text.h"
#include "plugin/HostServices.h"
#include "plugin/ManagerCallbacks.h"
#include "plugin/ShowManager.h"

namespace KVTessaModelManager {
namespace {

using KVTessa::APP::System::IMessage;

class CFrameListener : public IMessage::IListenerEvent {
public:
    CFrameListener() {
        Platform::GuidFromString("{6B445EAC-8BD0-4984-B1A4-B671B4606218}", registration.identity);
        registration.messageIds = {0x60000001};
        registration.filter = 0xafffffff;
        registration.owner = this;
    }

    bool OnMessage(const IMessage::Message& message) override {
        if (message.id == IMessage::CommandText && message.payload &&
            Platform::EqualsNoCase(static_cast<const char*>(message.payload), "ModelManager"))
            OpenLibraryFromHost();
        return true;
    }
};

} // namespace

IMessage::IListenerEvent& SceneEditorListener() {
    static CFrameListener listener;
    return listener;
}

bool OpenLibraryFromHost() {
    std::string text;
    return ShowManager(GetViewWindow(), &OwnManagerCallbacks(), text);
}

} // namespace KVTessaModelManager
