// The library window's manager interface: menus, class and item commands, item deletion.
#include "library/ModelManagerInterface.h"

#include "commit/CommitAccess.h"
#include "library/DlgModifyModelReference.h"
#include "library/ModelAppendRecord.h"
#include "panels/PanelAccess.h"
#include "platform/CommonDialogs.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/MessageBox.h"
#include "platform/PathPieces.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"
#include "plugin/Config.h"
#include "plugin/CurrentManager.h"
#include "plugin/Folders.h"
#include "plugin/HostOperations.h"
#include "plugin/HostServices.h"
#include "plugin/ModuleResources.h"
#include "plugin/Paths.h"
#include "plugin/SceneEditorAccess.h"
#include "plugin/host/KVTessaAPP.h"

#include <memory>

namespace {

using KVTessaModelManager::ItemPlacementParams;
using KVTessaResourceManager::NewItemRecord;

// Serves the library window's menus: it offers command texts and later receives the chosen one
// back to run it, so the literals in the lists and in the handlers must stay equal. Most item
// commands, the duplicate check and the deletion first decode the item's append text into a
// ParsedRecord, whose keys name folders and files. Edits return to the caller through the append
// text, the picture path and the change flags. The commands share the library resource, the
// callbacks, the usage counters and tempFiles, which collects the files to delete later.
struct ParsedRecord {
    ItemPlacementParams values;
    int kind = 0;
    std::string modelKey;
    std::string fileKey;

    bool Parse(const std::string& text) {
        return KVTessaModelManager::ParseModelAppendRecord(text, values, kind, modelKey, fileKey);
    }
};

} // namespace

CModelManagerInterface::~CModelManagerInterface() {
    // The global pointer is cleared only while it still names this object, so that destroying an
    // older interface does not detach a newer one.
    if (KVTessaModelManager::currentManagerInterface == this)
        KVTessaModelManager::currentManagerInterface = nullptr;
}

bool CModelManagerInterface::GetClassMenuCommands(std::vector<std::string>& commands) {
    commands.push_back("添加模型");
    // The layout commands are opt-in: with no setting the switch reads as "0" and the menu leaves
    // them out.
    if (KVTessaModelManager::ReadConfigSwitch(kVardenSection, kLayoutExportKey, "0"))
        commands.push_back(kLayoutExportCommand);
    if (KVTessaModelManager::ReadConfigSwitch(kVardenSection, kLayoutImportKey, "0"))
        commands.push_back(kLayoutImportCommand);
    return true;
}

// OnItemCommand also answers to 全图入库 and 导出, which this list does not offer.
bool CModelManagerInterface::GetItemMenuCommands(std::vector<std::string>& commands) {
    for (const char* command : {"更换预览图片", "修改模型参数", "单点插入", "连线插入", "图面编辑入库"})
        commands.push_back(command);
    return true;
}

// Only the adding of a model fills newItems; the layout commands leave it alone, and an unknown
// command returns false.
bool CModelManagerInterface::OnClassCommand(Platform::CWnd* parent, std::string& command,
                                            std::vector<NewItemRecord>& newItems) {
    if (command == "添加模型")
        return AddModelToClass(parent, newItems);
    if (command == kLayoutExportCommand)
        return ExportLayout(parent);
    if (command == kLayoutImportCommand)
        return ImportLayout(parent);
    return false;
}

// Searches the whole library and not just the current class. On a match it tells the user where
// the existing element sits, so the caller can simply stop.
bool CModelManagerInterface::FindDuplicate(const std::string& key) {
    for (const auto& [id, item] : resource->items) {
        const std::string* append = resource->GetItemAppendData(id);
        ParsedRecord record;
        if (!append || !record.Parse(*append))
            return false;
        // Keys name files, and file names match without regard to case.
        if (Platform::EqualsNoCase(record.fileKey, key)) {
            std::string classPath;
            KVTessaModelManager::GetItemClassPath(*resource, id, classPath);
            Platform::MessageBox(nullptr,
                                 Platform::FormatText("导入元素和元素<%s>重复，导入取消！",
                                                      (classPath + "-" + item.name).c_str()),
                                 kMessageCaption, Platform::MB_OK | Platform::MB_ICONWARNING);
            return true;
        }
    }
    return false;
}

bool CModelManagerInterface::AddModelToClass(Platform::CWnd* parent, std::vector<NewItemRecord>& newItems) {
    if (!callbacks || !callbacks->addModel || !*callbacks->addModel)
        return false;
    std::string name, modelPath, key;
    std::unique_ptr<Platform::RgbaImage> previewBitmap;
    ItemPlacementParams params;
    if (!(*callbacks->addModel)(parent, name, modelPath, key, previewBitmap, 1, &params, 0))
        return false;
    if (!KVTessaModelManager::IsPlainFileName(key) || FindDuplicate(key))
        return false;

    std::string picture = KVTessaModelManager::GetDefaultPreviewPicture();
    if (previewBitmap) {
        picture = KVTessaModelManager::GetTempFolder() + key + ".jpg";
        Platform::Image image{previewBitmap->width, previewBitmap->height, previewBitmap->pixels};
        std::string error;
        if (!Platform::SavePicture(image, Platform::PictureFormat::Jpeg, picture, &error))
            Platform::OutputDebugText("ModelManager 预览图保存失败: " + error + "\n");
        tempFiles.Add(picture);
    } else if (KVTessaModelManager::ReadConfigSwitch(kPreviewSection, kAutoPreviewKey, "0")) {
        // The host draws the new model itself; where it cannot or lacks the operation, the default
        // picture stays.
        const std::string rendered = KVTessaModelManager::GetTempFolder() + key + ".jpg";
        if (KVTessaModelManager::RenderModelPicture(modelPath, rendered, kAutoPreviewSize, kAutoPreviewSize))
            picture = rendered;
        tempFiles.Add(rendered);
    }
    const std::string preview = KVTessaModelManager::GetLibraryPreviewFolder() + "/" + key + "." +
                                KVTessaModelManager::GetExtension(picture);
    Platform::CreateFolder(KVTessaModelManager::GetLibraryPreviewFolder());
    // Without its picture the item still carries its model; the framework uploads what it finds.
    if (!KVTessaModelManager::CopyFileReplacing(picture, preview))
        Platform::OutputDebugText("ModelManager 复制预览图" + picture + "失败\n");
    tempFiles.Add(preview);

    NewItemRecord record;
    record.name = name;
    KVTessaModelManager::FormatModelAppendRecord(params, 1, key, key, record.appendData);
    record.picturePath = preview;
    newItems.push_back(std::move(record));
    return true;
}

// The first two commands do not look at the append text, so they also work on an item whose record
// cannot be decoded. The others need its keys or values and return false without them.
bool CModelManagerInterface::OnItemCommand(Platform::CWnd* parent, std::string& command, int itemId,
                                           std::string& appendData, std::string& picturePath,
                                           bool* appendChanged, bool* pictureChanged) {
    if (!callbacks || !callbacks->addModel)
        return false;
    if (command == "图面编辑入库") {
        if (parent)
            parent->ShowWindow(Platform::SW_HIDE);
        // The insert panel is closed before the edit panel opens; StartInsertion does the reverse,
        // so the two do not stand side by side.
        closeInsertPanel();
        showEditPanel(parent, &counters);
        KVTessaModelManager::FocusViewWindow();
        return true;
    }
    if (command == "全图入库") {
        KVTessaModelManager::CResourceSwitch resources;
        ShowCommitDialog(nullptr, &counters);
        return false;
    }
    ParsedRecord record;
    if (!record.Parse(appendData))
        return false;
    if (command == "单点插入" || command == "连线插入")
        return StartInsertion(parent, command, itemId, record.modelKey, record.values);
    if (command == "修改模型参数") {
        // Counted when the dialog opens, so a cancelled edit counts as well.
        ++counters.elementCount;
        // Declared before the dialog so that it outlives it and covers the whole modal run.
        KVTessaModelManager::CResourceSwitch resources;
        CDlgModifyModelReference dialog(parent);
        dialog.angle = record.values.faceDir;
        dialog.scale = record.values.scale;
        if (dialog.DoModal() == Platform::IDOK) {
            // Only the angle and scale change; kind, keys and reserved values are written back as
            // they were read. On cancel the append text and its flag stay untouched.
            record.values.faceDir = dialog.angle;
            record.values.scale = dialog.scale;
            KVTessaModelManager::FormatModelAppendRecord(record.values, record.kind, record.modelKey,
                                                         record.fileKey, appendData);
            if (appendChanged)
                *appendChanged = true;
        }
        return true;
    }
    if (command == "更换预览图片") {
        ++counters.elementCount;
        // The result is not passed on: the command counts as handled even when the user cancels,
        // and pictureChanged tells whether there is a new picture.
        ChangePreviewPicture(parent, record.fileKey, picturePath, pictureChanged);
        return true;
    }
    if (command == "导出")
        return ExportModelFolder(parent, itemId, record.modelKey, picturePath);
    return false;
}

bool CModelManagerInterface::OnItemDefaultAction(Platform::CWnd* parent, std::string& command, int itemId,
                                                 std::string& appendData, std::string& picturePath,
                                                 bool* appendChanged, bool* pictureChanged) {
    // The command is passed by reference, so the caller also sees which one was run.
    command = "单点插入";
    return OnItemCommand(parent, command, itemId, appendData, picturePath, appendChanged, pictureChanged);
}

bool CModelManagerInterface::StartInsertion(Platform::CWnd* parent, const std::string& command, int itemId,
                                            const std::string& modelKey, ItemPlacementParams& params) {
    // Anything but the single insertion is taken as the line insertion, so callers must pass one
    // of these two texts.
    KVTessaModelManager::InsertCallback* entry =
        command == "单点插入" ? callbacks->insertSingle : callbacks->insertLine;
    if (!entry || !*entry)
        return false;
    const std::string modelPath = KVTessaModelManager::GetModelCacheFolder() + "/" + modelKey;
    std::string classPath;
    KVTessaModelManager::GetItemClassPath(*resource, itemId, classPath);
    // The callback runs before counters and panels change, so a refusal leaves them as they were.
    // It may adjust params and itemId through the pointers, but neither is written back to the
    // item's append text.
    if (!(*entry)(parent, modelPath, classPath, &params, &itemId))
        return false;
    counters.layType = command;
    counters.dataType = KVTessaModelManager::TopClassOfPath(classPath);
    closeEditPanel();
    showInsertPanel(parent, &counters);
    KVTessaModelManager::FocusViewWindow();
    KVTessaModelManager::SceneEditorListener();
    return true;
}

// The path and the flag change only once the new picture has been saved; on each earlier exit the
// item keeps its old one.
bool CModelManagerInterface::ChangePreviewPicture(Platform::CWnd* parent, const std::string& fileKey,
                                                  std::string& picturePath, bool* pictureChanged) {
    Platform::CFileDialog dialog(
        true, "*.png", "*.png", Platform::OFN_HIDEREADONLY | Platform::OFN_FILEMUSTEXIST,
        "PNG (*.png)|*.png|TIFF (*.tif)|*.tif|JPEG format|*.jpg|位图文件 (*.bmp)|*.bmp|"
        "所有文件 (*.*)|*.*||",
        parent);
    dialog.SetTitle("选择预览图片文件");
    if (dialog.DoModal() != Platform::IDOK)
        return false;
    Platform::Image image;
    // The filter also offers all files, so loading is the real test of the format.
    if (!Platform::LoadPicture(dialog.GetPathName(), image)) {
        Platform::MessageBox(parent, "文件格式不支持!", kMessageCaption,
                             Platform::MB_OK | Platform::MB_ICONINFORMATION);
        return false;
    }
    // Whatever format was chosen, the picture is stored as PNG under the item's file key.
    const std::string converted = KVTessaModelManager::GetTempFolder() + fileKey + ".png";
    if (!Platform::SavePicture(image, Platform::PictureFormat::Png, converted)) {
        Platform::MessageBox(parent, "图片存储失败!", kMessageCaption,
                             Platform::MB_OK | Platform::MB_ICONINFORMATION);
        return false;
    }
    picturePath = converted;
    if (pictureChanged)
        *pictureChanged = true;
    tempFiles.Add(converted);
    return true;
}

void CModelManagerInterface::OnItemDeleted(int itemId, const std::string& appendData,
                                           const std::string& picture) {
    (void)itemId, (void)picture;
    ParsedRecord record;
    // Without a decoded record there is no file key to search by, so nothing is deleted. Parsing
    // also rejects empty keys and keys with wildcards or separators, which would widen the pattern
    // below.
    if (!record.Parse(appendData))
        return;
    for (const std::string& folder :
         {KVTessaModelManager::GetLibraryFolder(), KVTessaModelManager::GetLibraryPreviewFolder()}) {
        std::vector<std::string> files;
        // The dot after the key keeps longer keys out: k1.* takes k1.jpg and k1.png but not
        // k10.jpg.
        KVTessaModelManager::ListFiles(folder + "/" + record.fileKey + ".*", files);
        // The settings share the library folder: a record with the key "Config" must not take them.
        for (const std::string& file : files)
            if (!Platform::EqualsNoCase(file, KVTessaModelManager::GetConfigFile()))
                Platform::RemoveFile(file);
    }
}
