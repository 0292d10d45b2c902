// The manager interface of the latest library window: the layout import and the scene editor
// reach the model table through it.
#pragma once

class CModelManagerInterface;

namespace KVTessaModelManager {

// Set by ShowManager; cleared when that interface is destroyed, so it never names a dead one.
extern CModelManagerInterface* currentManagerInterface;

} // namespace KVTessaModelManager
