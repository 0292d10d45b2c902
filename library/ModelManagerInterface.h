// The library window's manager interface: the class and item menus of the model table and their
// commands, the usage counters the panels and the commit report, and the temporary files of its
// commands.
#pragma once

#include "library/ModelResource.h"
#include "platform/TempFiles.h"
#include "plugin/ManagerCallbacks.h"

#include <string>
#include <vector>

class CModelManagerInterface : public KVTessaResourceManager::CManagerInterface {
public:
    CModelManagerInterface(CModelResource* resource, KVTessaModelManager::ManagerCallbacks* callbacks)
        : CManagerInterface(resource), callbacks(callbacks) {}
    ~CModelManagerInterface() override;

    CModelResource* Resource() const { return static_cast<CModelResource*>(resource); }

    bool GetClassMenuCommands(std::vector<std::string>& commands) override;
    bool OnClassCommand(Platform::CWnd* parent, std::string& command,
                        std::vector<KVTessaResourceManager::NewItemRecord>& newItems) override;
    bool OnItemCommand(Platform::CWnd* parent, std::string& command, int itemId, std::string& appendData,
                       std::string& picturePath, bool* appendChanged, bool* pictureChanged) override;
    // Deletes the item's glb file and preview pictures (fileKey + ".*") from the library folder.
    void OnItemDeleted(int itemId, const std::string& appendData, const std::string& picture) override;
    // A double click places the item at single points.
    bool OnItemDefaultAction(Platform::CWnd* parent, std::string& command, int itemId,
                             std::string& appendData, std::string& picturePath, bool* appendChanged,
                             bool* pictureChanged) override;
    bool GetItemMenuCommands(std::vector<std::string>& commands) override;
    std::string GetManagerTitle() override { return "模型管理器"; }
    std::string GetLibraryName() override { return "模型库"; }
    bool GetFlag() override { return false; }

    KVTessaModelManager::ManagerCallbacks* callbacks = nullptr;
    KVTessaModelManager::CFilesAutoDelete tempFiles;

private:
    bool AddModelToClass(Platform::CWnd* parent,
                         std::vector<KVTessaResourceManager::NewItemRecord>& newItems);
    bool FindDuplicate(const std::string& key);
    bool StartInsertion(Platform::CWnd* parent, const std::string& command, int itemId,
                        const std::string& modelKey, KVTessaModelManager::ItemPlacementParams& params);
    bool ChangePreviewPicture(Platform::CWnd* parent, const std::string& fileKey, std::string& picturePath,
                              bool* pictureChanged);
    bool ExportModelFolder(Platform::CWnd* parent, int itemId, const std::string& modelKey,
                           const std::string& picturePath);
    bool ExportLayout(Platform::CWnd* parent);
    bool ImportLayout(Platform::CWnd* parent);
};

// The class menu's settings (section "Varden定制模型管理器" of the configuration file) and entries.
inline constexpr const char* kVardenSection = "Varden定制模型管理器";
// "1": "添加模型" gives a new item a picture of its model drawn by the host instead of the default one.
inline constexpr const char* kPreviewSection = "预览图片";
inline constexpr const char* kAutoPreviewKey = "自动生成预览图";
inline constexpr int kAutoPreviewSize = 256;
inline constexpr const char* kLayoutExportKey = "允许导出当前目录同一级内容配置";
inline constexpr const char* kLayoutImportKey = "允许导入数据并绘制到图面（采用当前目录同一级内容匹配）";
inline constexpr const char* kLayoutExportCommand = "【Varden】导出模型配置信息";
inline constexpr const char* kLayoutImportCommand = "【Varden】导入模型布置信息绘制到图面";
// The caption of the module's message boxes.
inline constexpr const char* kMessageCaption = "OstrelKorvane提示";
