// The item command "导出": the model's data folder copied out under the item's name.
#include "library/ModelManagerInterface.h"

#include "platform/CommonDialogs.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/PathPieces.h"
#include "platform/TempFiles.h"
#include "plugin/Folders.h"
#include "plugin/Paths.h"

#include <cerrno>
#include <cstdio>

namespace {

// The item's name as one path component: a name from the server must not lead the export out of
// the chosen folder.
std::string AsPathComponent(std::string name) {
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '_';
    if (name.find_first_not_of('.') == std::string::npos)
        name = "_" + name;
    return name;
}

enum class RenameResult { Done, Failed, PathTooLong };

// Gives the first file of the folder matching the pattern (in name order) the new name.
RenameResult RenameFirst(const std::string& folder, const std::string& pattern, const std::string& newName) {
    std::vector<std::string> files;
    if (KVTessaModelManager::ListFiles(folder + "/" + pattern, files) == 0)
        return RenameResult::Failed;
    const std::string target = folder + "/" + newName;
    if (files.front() == target)
        return RenameResult::Done;
    // The system's rename would replace a file of that name, which the folder's own copy may be.
    if (Platform::PathExists(target))
        return RenameResult::Failed;
    if (std::rename(files.front().c_str(), target.c_str()) == 0)
        return RenameResult::Done;
    return errno == ENAMETOOLONG || errno == ENOENT ? RenameResult::PathTooLong : RenameResult::Failed;
}

} // namespace

bool CModelManagerInterface::ExportModelFolder(Platform::CWnd* parent, int itemId,
                                               const std::string& modelKey, const std::string& picturePath) {
    const std::string source = KVTessaModelManager::GetModelCacheFolder() + "/" + modelKey;
    std::string folder;
    if (!Platform::BrowseForFolder(parent, "\n请选择模型目录：",
                                   Platform::BIF_RETURNONLYFSDIRS | Platform::BIF_NEWDIALOGSTYLE, folder))
        return false;
    const std::string name = AsPathComponent(resource->GetItemName(itemId));
    const std::string target = KVTessaModelManager::ToNativePath(folder) + "/" + name;
    if (Platform::PathExists(target)) {
        if (Platform::MessageBox(parent, "导出目录已存在，是否覆盖？", kMessageCaption,
                                 Platform::MB_OKCANCEL | Platform::MB_ICONQUESTION) != Platform::IDOK)
            return false;
        // Without a model folder the copy below fails: the user's files are not deleted for it.
        if (!Platform::IsFolder(source))
            return false;
        for (const char* pattern : {"/*.MOD", "/*.pre"}) {
            std::vector<std::string> files;
            KVTessaModelManager::ListFiles(target + pattern, files);
            for (const std::string& file : files)
                Platform::RemoveFile(file);
        }
    }
    if (!KVTessaModelManager::CopyFolderTree(source, target, true))
        return false;
    const RenameResult mod = RenameFirst(target, "*.MOD", name + ".MOD");
    const RenameResult pre = RenameFirst(target, "*.pre", name + ".pre");
    if (mod == RenameResult::PathTooLong || pre == RenameResult::PathTooLong)
        Platform::MessageBox(parent, "文件名及目录过长，处理失败！", kMessageCaption,
                             Platform::MB_OK | Platform::MB_ICONWARNING);
    if (mod != RenameResult::Done || pre != RenameResult::Done)
        return false;
    const std::string previewCopy = target + "/预览图.jpg";
    if (!Platform::PathExists(previewCopy))
        KVTessaModelManager::CopyFileReplacing(picturePath, previewCopy);
    return true;
}
