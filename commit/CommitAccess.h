// The commit dialog as the library and the edit panel open it.
#pragma once

#include "platform/Window.h"
#include "plugin/host/KVTessaResourceManager.h"

// Shows the commit dialog "模型入库" modally under the module's resources, with `parent` (null from
// the library window, the edit panel from its button), reporting `counters` (may be null) after
// the commit. Returns when the user closes the dialog.
void ShowCommitDialog(Platform::CWnd* parent, KVTessaResourceManager::UsageCounters* counters);
