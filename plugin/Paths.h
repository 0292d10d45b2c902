// The module's folders, derived from the folder of the module's own file, and the path pieces.
#pragma once

#include <string>

namespace KVTessaModelManager {

// Folder of the binary that holds the module's code (dladdr), without a trailing "/". The
// environment variable KVTESSA_MODULE_FOLDER overrides it (tests and sandboxes).
std::string GetModuleFolder();
// moduleFolder + "/../.." made canonical.
std::string GetInstallRoot();
// The parent of moduleFolder + "/Data/模型管理器/ModelFile".
std::string GetLibraryFolder();
std::string GetLibraryPreviewFolder();
std::string GetConfigFile();
// moduleFolder + "/../Data/shaders".
std::string GetShaderFolder();
// The system temporary folder with its trailing "/".
std::string GetTempFolder();

// Path pieces: "\" and "/" both separate; results are native paths.
std::string GetParentFolder(const std::string& path);
std::string GetFileName(const std::string& path);
std::string GetFileTitle(const std::string& path);
std::string GetExtension(const std::string& path);
// Turns every "\" into "/".
std::string ToNativePath(const std::string& path);
// Resolves "." and ".." and repeated separators; removes trailing separators.
std::string CanonicalPath(const std::string& path);

// Forgets the cached folders (tests that change KVTESSA_MODULE_FOLDER).
void ResetFolderCache();

} // namespace KVTessaModelManager
