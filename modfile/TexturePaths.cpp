// Texture path resolution: stored texture names made on another machine are looked for beside the
// model file.
#include "modfile/ModelFileManager.h"
#include "modfile/ReaderInternal.h"

#include "platform/FileSystem.h"
#include "platform/PathPieces.h"
#include "platform/Text.h"

namespace ModelFileRead {
namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Folder trees are not followed through links, so they cannot loop; this only stops absurd depths.
constexpr int maxFolderDepth = 64;

} // namespace

CTexturePathResolver::CTexturePathResolver(const std::string& modelPath) {
    modelFolder = KVTessaModelManager::GetParentFolder(modelPath);
    if (modelFolder.empty())
        modelFolder = std::string(KVTessaModelManager::ToNativePath(modelPath).starts_with("/") ? 1 : 0, '/');
    if (modelFolder.empty())
        modelFolder.push_back('.');
}

std::string CTexturePathResolver::Resolve(const std::string& storedName) {
    auto cached = cache.find(storedName);
    if (cached != cache.end())
        return cached->second;

    std::string resolved;
    const std::string native = KVTessaModelManager::ToNativePath(storedName);
    if (Platform::CanOpenForReading(storedName)) {
        resolved = storedName;
    } else if (native != storedName && Platform::CanOpenForReading(native)) {
        resolved = native;
    } else {
        const std::string fileName = KVTessaModelManager::GetFileName(storedName);
        if (!fileName.empty() && fileName.find('/') == std::string::npos) {
            if (!indexed) {
                IndexFolder(modelFolder, 0);
                indexed = true;
            }
            auto found = firstByName.find(Platform::ToLowerAscii(fileName));
            if (found != firstByName.end())
                resolved = found->second;
        }
    }
    if (resolved.empty() && !storedName.empty())
        CModelFileManager::Shared().NoteMissingTexture(storedName);
    cache.emplace(storedName, resolved);
    return resolved;
}

// One walk of the tree in search order: a folder's own files, then its sub-folders, by name.
void CTexturePathResolver::IndexFolder(const std::string& folder, int depth) {
    const std::vector<Platform::FolderEntry> entries = Platform::ListFolder(folder);
    for (const Platform::FolderEntry& entry : entries) {
        if (entry.isFolder)
            continue;
        std::string full = JoinPath(folder, entry.name);
        if (entry.isSymlink && !Platform::IsRegularFile(full))
            continue;
        firstByName.emplace(Platform::ToLowerAscii(entry.name), std::move(full));
    }
    if (depth >= maxFolderDepth)
        return;
    for (const Platform::FolderEntry& entry : entries)
        if (entry.isFolder && !entry.isSymlink)
            IndexFolder(JoinPath(folder, entry.name), depth + 1);
}

} // namespace ModelFileRead
