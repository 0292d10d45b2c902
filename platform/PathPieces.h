// The pieces of a path and its canonical form: text alone, nothing of the module's frame, so the
// model file readers and the glb writer use them without it.
#pragma once

#include <string>

namespace KVTessaModelManager {

// Path pieces: "\" and "/" both separate; results are native paths.
std::string GetParentFolder(const std::string& path);
std::string GetFileName(const std::string& path);
std::string GetFileTitle(const std::string& path);
std::string GetExtension(const std::string& path);
// Turns every "\" into "/".
std::string ToNativePath(const std::string& path);
// Resolves "." and ".." and repeated separators; removes trailing separators.
std::string CanonicalPath(const std::string& path);

} // namespace KVTessaModelManager
