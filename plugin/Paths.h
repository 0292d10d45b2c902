// The module's folders, derived from the folder of the module's own file and the 3D view's
// installation folder. A folder that comes out empty is empty when either starting point is
// unknown: nothing is then derived from the file system's root. The path pieces are in
// platform/PathPieces.h, the shader folder in plugin/Config.h.
#pragma once

#include <string>

namespace KVTessaModelManager {

// Folder of the binary that holds the module's code (dladdr), without a trailing "/". The
// environment variable KVTESSA_MODULE_FOLDER overrides it (tests and sandboxes).
std::string GetModuleFolder();
// moduleFolder + "/../.." made canonical.
std::string GetInstallRoot();
// The 3D view's installation folder as the host's public service reports it; installRoot +
// "/VU3DIzud" when the service does not know it (or there is no host); empty when the service
// reports an empty folder.
std::string GetViewRoot();
// viewRoot + "/media/materials/textures".
std::string GetTexturesFolder();
// viewRoot + "/media/models".
std::string GetModelsFolder();
// modelsFolder + "/KVTessaModelManager", created (one level) on first use.
std::string GetModelCacheFolder();
// The parent of moduleFolder + "/Data/模型管理器/ModelFile".
std::string GetLibraryFolder();
std::string GetLibraryPreviewFolder();
std::string GetConfigFile();
// libraryFolder + "/../Default.png" and libraryFolder + "/../startup.ini".
std::string GetDefaultPreviewPicture();
std::string GetStartupFile();

// Forgets the cached folders (tests that change KVTESSA_MODULE_FOLDER or the host's answer).
void ResetFolderCache();

} // namespace KVTessaModelManager
