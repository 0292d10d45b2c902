// The module's exported library entry.
#pragma once

#include "platform/Window.h"
#include "plugin/CurrentManager.h"

#include <string>

namespace KVTessaModelManager {

// Opens the library window: builds the model table and its manager interface over `data` (a
// ManagerCallbacks table) and hands them to the framework, which keeps them. False for null data.
__attribute__((visibility("default"))) bool ShowManager(Platform::CWnd* parent, void* data,
                                                        std::string& text);

} // namespace KVTessaModelManager
