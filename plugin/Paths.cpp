// Folder derivations.
#include "plugin/Paths.h"

#include "platform/FileSystem.h"
#include "platform/PathPieces.h"
#include "plugin/host/KVTessaPublic.h"

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

// Looked up weakly: programs that run the module's code without a host (the converter, tests)
// have no public service, which reads as the service not knowing the folder.
namespace KVTessaPublic {
// Derives the module's folders from two starting points, the folder of its own binary and the 3D
// view's installation folder. Three results are cached behind one mutex, and the others are put
// together on each call. An unknown starting point gives an empty string, which the later steps
// pass on.
IKVTessaPublic* _Get() __attribute__((weak));
} // namespace KVTessaPublic

namespace KVTessaModelManager {
namespace {

// An empty field means not known yet, so an empty result is worked out again at the next call. The
// fields are read and written only with the mutex held.
struct FolderCache {
    std::mutex mutex;
    std::string moduleFolder;
    std::string viewRoot;
    std::string modelCacheFolder;
};

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ComputeViewRoot() {
    // An undefined weak function has a null address, so it must be tested before the call.
    KVTessaPublic::IKVTessaPublic* service = KVTessaPublic::_Get ? KVTessaPublic::_Get() : nullptr;
    KVTessaPublic::IInstallInfo* install = service ? service->GetInstallInfo() : nullptr;
    std::string folder;
    if (install && install->GetInstallFolder(folder, 0))
        return WithoutTrailingSeparators(ToNativePath(folder));
    std::string root = GetInstallRoot();
    return root.empty() ? std::string() : root + "/VU3DIzud";
}

FolderCache& Cache() {
    static FolderCache cache;
    return cache;
}

std::string ComputeModuleFolder() {
    if (const char* env = std::getenv("KVTESSA_MODULE_FOLDER"); env && *env)
        return CanonicalPath(env);
    Dl_info info{};
    // dladdr finds the binary by an address inside it, here that of this very function.
    if (dladdr(reinterpret_cast<void*>(&ComputeModuleFolder), &info) == 0 || !info.dli_fname)
        return {};
    std::string file = info.dli_fname;
    // A relative name is resolved against the current folder at the time of the call; the cache
    // then keeps the result through later changes of that folder.
    if (file.empty() || file.front() != '/') {
        char* real = realpath(file.c_str(), nullptr);
        if (!real)
            return {};
        file = real;
        std::free(real);
    }
    return GetParentFolder(file);
}

} // namespace

std::string GetModuleFolder() {
    FolderCache& cache = Cache();
    // The lock is held during the computation, so ComputeModuleFolder must not ask for a cached
    // folder: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.moduleFolder.empty())
        cache.moduleFolder = ComputeModuleFolder();
    return cache.moduleFolder;
}

void ResetFolderCache() {
    FolderCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.moduleFolder.clear();
    cache.viewRoot.clear();
    cache.modelCacheFolder.clear();
}

std::string GetViewRoot() {
    {
        // This lock must end before ComputeViewRoot, whose fallback reaches GetModuleFolder and
        // takes the same mutex.
        std::lock_guard<std::mutex> lock(Cache().mutex);
        if (!Cache().viewRoot.empty())
            return Cache().viewRoot;
    }
    // Computed outside the lock: the host's service may ask for folders itself.
    std::string root = ComputeViewRoot();
    // Two threads may both get here after computing; the later one simply stores its result over
    // the first.
    std::lock_guard<std::mutex> lock(Cache().mutex);
    Cache().viewRoot = root;
    return root;
}

std::string GetTexturesFolder() {
    std::string root = GetViewRoot();
    return root.empty() ? std::string() : root + "/media/materials/textures";
}

std::string GetModelsFolder() {
    std::string root = GetViewRoot();
    return root.empty() ? std::string() : root + "/media/models";
}

std::string GetModelCacheFolder() {
    {
        std::lock_guard<std::mutex> lock(Cache().mutex);
        if (!Cache().modelCacheFolder.empty())
            return Cache().modelCacheFolder;
    }
    // Called without the lock, since GetViewRoot takes it further down.
    std::string models = GetModelsFolder();
    if (models.empty())
        return {};
    std::string folder = models + "/KVTessaModelManager";
    // Kept only once it exists, so that a folder that could not be made is tried again.
    if (Platform::CreateFolder(folder)) {
        std::lock_guard<std::mutex> lock(Cache().mutex);
        Cache().modelCacheFolder = folder;
    }
    // The path is returned even when the folder could not be created.
    return folder;
}

std::string GetInstallRoot() {
    std::string module = GetModuleFolder();
    return module.empty() ? std::string() : CanonicalPath(module + "/../..");
}

std::string GetLibraryFolder() {
    std::string module = GetModuleFolder();
    // For a module in /opt/app/bin/mod this lies under /opt/app/bin/Data, while the install root
    // is /opt/app.
    return module.empty() ? std::string() : GetParentFolder(module) + "/Data/模型管理器/ModelFile";
}

namespace {

// Keeps an empty folder empty; plain joining would turn it into a path at the file system's root,
// such as "/Config.ini".
std::string Below(const std::string& folder, const char* rest) {
    return folder.empty() ? folder : folder + rest;
}

} // namespace

std::string GetLibraryPreviewFolder() {
    return Below(GetLibraryFolder(), "/Preview");
}

std::string GetConfigFile() {
    return Below(GetLibraryFolder(), "/Config.ini");
}

std::string GetDefaultPreviewPicture() {
    // The ".." steps back over ModelFile, so the picture lies beside that folder.
    return Below(GetLibraryFolder(), "/../Default.png");
}

std::string GetStartupFile() {
    return Below(GetLibraryFolder(), "/../startup.ini");
}

} // namespace KVTessaModelManager
