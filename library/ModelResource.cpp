// The model table's item-file operations.
#include "library/ModelResource.h"

#include "library/ModelAppendRecord.h"
#include "panels/PanelAccess.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/PathPieces.h"
#include "platform/TempFiles.h"
#include "plugin/Folders.h"
#include "plugin/Paths.h"

using KVTessaModelManager::ItemPlacementParams;

// Each file operation starts from an item's two texts: appendData, which is parsed into placement
// values and the keys modelKey and fileKey, and the picture name. Paths are built from these under
// the folder the caller passes. The ById forms look the item up in the table and hand over to
// their by-item counterparts. Packing turns an item into a map of file paths and a JSON text, and
// unpacking turns such a pair into an item with a new key.
CModelResource::CModelResource() : CDBResource("Model") {}

void CModelResource::CloseAuxiliaryWindows() {
    closeEditPanel();
    closeInsertPanel();
}

// The record and the picture name are both checked before the first copy, so a bad item leaves the
// destination folder untouched. The picture comes from the Model folder below the textures folder,
// not from the Preview folder the other methods use.
bool CModelResource::CopyItemFiles(std::string folder, const ItemNode& item) {
    ItemPlacementParams values;
    int kind = 0;
    std::string modelKey, fileKey;
    if (!KVTessaModelManager::ParseModelAppendRecord(item.appendData, values, kind, modelKey, fileKey) ||
        !KVTessaModelManager::IsPlainFileName(item.picture))
        return false;
    if (!KVTessaModelManager::CopyFolderTree(KVTessaModelManager::GetModelCacheFolder() + "/" + modelKey,
                                             folder + "/" + modelKey, true))
        return false;
    return KVTessaModelManager::CopyFileReplacing(
        KVTessaModelManager::GetTexturesFolder() + "/Model/" + item.picture, folder + "/" + item.picture);
}

// An unknown id gives false and leaves path unchanged.
bool CModelResource::GetItemPreviewPathById(std::string folder, int itemId, std::string& path) {
    auto it = items.find(itemId);
    return it != items.end() && GetItemPreviewPath(std::move(folder), it->second, path);
}

bool CModelResource::GetItemPreviewPath(std::string folder, const ItemNode& item, std::string& path) {
    // An item without a picture names the preview folder itself, where the framework finds no file.
    if (!item.picture.empty() && !KVTessaModelManager::IsPlainFileName(item.picture))
        return false;
    // Folder "lib" and picture "a.png" give "lib/Preview/a.png". Nothing here looks at the disk,
    // so true does not mean that the file exists.
    path = folder + "/Preview/" + item.picture;
    return true;
}

bool CModelResource::GetItemModelPathById(std::string folder, int itemId, std::string& path) {
    auto it = items.find(itemId);
    return it != items.end() && GetItemModelPath(std::move(folder), it->second, path);
}

// Only modelKey matters here, and path is set only after the record has parsed.
bool CModelResource::GetItemModelPath(std::string folder, const ItemNode& item, std::string& path) {
    ItemPlacementParams values;
    int kind = 0;
    std::string modelKey, fileKey;
    if (!KVTessaModelManager::ParseModelAppendRecord(item.appendData, values, kind, modelKey, fileKey))
        return false;
    path = folder + "/" + modelKey;
    return true;
}

bool CModelResource::PackItemFiles(std::string folder, const ItemNode& item, FileMap& files,
                                   std::string& json) {
    ItemPlacementParams values;
    int kind = 0;
    std::string modelKey, fileKey, preview;
    // Both checks come before the first output, so false leaves files and json as the caller
    // passed them.
    if (!KVTessaModelManager::ParseModelAppendRecord(item.appendData, values, kind, modelKey, fileKey) ||
        !GetItemPreviewPath(folder, item, preview))
        return false;
    files["FileName"] = folder + "/" + fileKey + ".glb";
    files["PreviewFileName"] = preview;
    // Only the placement values go into the JSON. The keys and kind are not passed on, which is
    // why UnpackItemFiles makes a key of its own.
    json = KVTessaModelManager::MakeModelInfoJson(values);
    return true;
}

bool CModelResource::UnpackItemFiles(std::string folder, const FileMap& files, const std::string& json,
                                     ItemNode& item) {
    ItemPlacementParams values;
    KVTessaModelManager::ReadModelInfoJson(json, values.faceDir, values.scale);
    auto picture = files.find("PreviewFileName");
    if (picture == files.end())
        return false;
    const std::string& source = picture->second;
    // One new key names the picture and serves as both modelKey and fileKey below, so unpacking
    // the same data twice gives two items that share no file names.
    const std::string key = Platform::GuidToString(Platform::CreateGuid());
    // Only the file-name part: a folder name with a "." must not become part of the new name.
    item.picture = key + "." + KVTessaModelManager::GetExtension(KVTessaModelManager::GetFileName(source));
    std::string target;
    GetItemPreviewPath(folder, item, target);
    Platform::CreateFolder(folder + "/Preview");
    // The received picture may be the only copy: it is not deleted unless it arrived, and an
    // item whose picture never arrived is not made.
    if (!KVTessaModelManager::CopyFileReplacing(source, target)) {
        item.picture.clear();
        return false;
    }
    const std::string library = KVTessaModelManager::GetLibraryFolder();
    const std::string native = KVTessaModelManager::ToNativePath(source);
    // The "/" is part of the comparison: with the library at "/d/lib", a source "/d/lib/a.png" is
    // kept, while "/d/lib2/a.png" is removed. An empty library path skips the comparison, and the
    // source is removed.
    if (library.empty() || native.compare(0, library.size() + 1, library + "/") != 0)
        Platform::RemoveFile(native);
    AddCatchedFile(target);
    // The record is written last, so an item that failed above keeps its old appendData.
    KVTessaModelManager::FormatModelAppendRecord(values, 1, key, key, item.appendData);
    return true;
}
