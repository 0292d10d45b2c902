// The frame's access to the module's listener (the scene editor) and the library window opened
// from the host's command.
#include "plugin/SceneEditorAccess.h"

#include "editor/Listener.h"
#include "plugin/HostServices.h"
#include "plugin/ManagerCallbacks.h"
#include "plugin/ShowManager.h"

namespace KVTessaModelManager {

KVTessa::APP::System::IMessage::IListenerEvent& SceneEditorListener() {
    return SceneEditor();
}

bool OpenLibraryFromHost() {
    std::string text;
    return ShowManager(GetViewWindow(), &OwnManagerCallbacks(), text);
}

} // namespace KVTessaModelManager
