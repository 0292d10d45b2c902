// The module's listener on the host's message service, and the library window opened from it.
#pragma once

#include "plugin/host/HostMessage.h"

namespace KVTessaModelManager {

// The one listener of the process, created on first use. Its registration block carries the
// identity {6B445EAC-8BD0-4984-B1A4-B671B4606218}, the message id 0x60000001 and the filter word
// 0xafffffff.
KVTessa::APP::System::IMessage::IListenerEvent& SceneEditorListener();

// Opens the library window over the 3D view (view window service, slot 7) with the module's own
// callback table and an empty text: what the host's command "ModelManager" asks for.
bool OpenLibraryFromHost();

} // namespace KVTessaModelManager
