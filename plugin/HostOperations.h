// The host operations that the original host's operation list lacks: found by name in the process
// when called, so that the module links against none of them and loads in any host.
#pragma once

#include <string>

namespace KVTessaModelManager {

// The address the process gives `name` (its global symbols), or null where the host lacks it.
void* FindHostOperation(const char* name);

// What FindHostOperation asks instead of the process's symbols, for tests of a host without an
// operation; null goes back to the process's symbols. Returns the lookup it replaces.
using HostOperationLookup = void* (*)(const char* name);
HostOperationLookup SetHostOperationLookup(HostOperationLookup lookup);

// The host's drawing of a model into a picture file (KVTessa::APP::RenderModelPictureFunction).
// False when it wrote nothing; where the host lacks the operation, also one debug line.
bool RenderModelPicture(const std::string& model, const std::string& target, int width, int height);

} // namespace KVTessaModelManager
