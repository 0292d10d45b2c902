// The host's resource-manager framework: the library window, its class tree and item records, and
// the web service. A module derives its table from CDBResource and its menus and commands from
// CManagerInterface; both bases are complete in this header, so a module needs no code of the
// framework's library to load.
#pragma once

#include "platform/Window.h"
#include "plugin/host/HostGeometry.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KVTessaResourceManager {

class CDBResource;

// The framework's storage behind a table: it fetches item files from the server and keeps the
// local file cache. Set into the table by the framework when it opens the table's window.
class IResourceStore {
public:
    virtual ~IResourceStore() = default;
    virtual bool DownloadFile(CDBResource& table, int itemId, bool reserved, std::string& path) = 0;
    virtual bool AddCatchedFile(CDBResource& table, const std::string& path) = 0;
};

class CDBResource {
public:
    struct ItemNode {
        int id = 0;
        std::string name;
        std::uint8_t flag1 = 0, flag2 = 0, flag3 = 0;
        int classId = 0;
        std::string picture; // file name of the preview picture, no folder
        std::string appendData;
        int revision = 0;
    };

    struct ClassNode {
        int id = 0;
        std::string name;
        int parentId = 0; // 0 or less at the root
    };

    // Item files exchanged with the framework, by key ("FileName", "PreviewFileName").
    using FileMap = std::map<std::string, std::string>;

    explicit CDBResource(std::string label) : label(std::move(label)) {}
    CDBResource(const CDBResource&) = delete;
    CDBResource& operator=(const CDBResource&) = delete;

    // Prepares an empty table; false when the table has no label to be found under.
    bool Init() {
        items.clear();
        classes.clear();
        return !label.empty();
    }
    const std::string& Label() const { return label; }

    virtual void CloseAuxiliaryWindows() {}
    virtual std::string GetClassNameA(int classId) {
        auto it = classes.find(classId);
        return it == classes.end() ? std::string() : it->second.name;
    }
    virtual std::string GetItemName(int itemId) {
        auto it = items.find(itemId);
        return it == items.end() ? std::string() : it->second.name;
    }
    virtual int GetParentClassOfClass(int classId) {
        auto it = classes.find(classId);
        return it == classes.end() ? 0 : it->second.parentId;
    }
    virtual int GetParentClassOfItem(int itemId) {
        auto it = items.find(itemId);
        return it == items.end() ? 0 : it->second.classId;
    }
    // Ids of the items directly in the class, in id order.
    virtual bool GetTopItemOfClass(int classId, std::vector<int>& ids) {
        ids.clear();
        for (const auto& [id, item] : items)
            if (item.classId == classId)
                ids.push_back(id);
        return true;
    }
    virtual bool GetItemFullInfo(ItemNode& node, int itemId) {
        auto it = items.find(itemId);
        if (it == items.end())
            return false;
        node = it->second;
        return true;
    }
    // The item's append text, or null for an unknown item.
    virtual std::string* GetItemAppendData(int itemId) {
        auto it = items.find(itemId);
        return it == items.end() ? nullptr : &it->second.appendData;
    }
    virtual bool DownloadFile(int itemId, bool reserved, std::string& path) {
        return store && store->DownloadFile(*this, itemId, reserved, path);
    }
    virtual bool AddCatchedFile(std::string path) { return store && store->AddCatchedFile(*this, path); }

    virtual ~CDBResource() = default;

    // Item-file operations: where an item's files are and how they travel to and from the server.
    virtual bool CopyItemFiles(std::string folder, const ItemNode& item) {
        (void)folder, (void)item;
        return false;
    }
    virtual bool GetItemPreviewPathById(std::string folder, int itemId, std::string& path) {
        auto it = items.find(itemId);
        return it != items.end() && GetItemPreviewPath(std::move(folder), it->second, path);
    }
    virtual bool GetItemPreviewPath(std::string folder, const ItemNode& item, std::string& path) {
        path = folder + "/" + item.picture;
        return true;
    }
    virtual bool GetItemModelPathById(std::string folder, int itemId, std::string& path) {
        auto it = items.find(itemId);
        return it != items.end() && GetItemModelPath(std::move(folder), it->second, path);
    }
    virtual bool GetItemModelPath(std::string folder, const ItemNode& item, std::string& path) {
        (void)folder, (void)item, (void)path;
        return false;
    }
    virtual bool PackItemFiles(std::string folder, const ItemNode& item, FileMap& files, std::string& json) {
        (void)folder, (void)item, (void)files, (void)json;
        return false;
    }
    virtual bool UnpackItemFiles(std::string folder, const FileMap& files, const std::string& json,
                                 ItemNode& item) {
        (void)folder, (void)files, (void)json, (void)item;
        return false;
    }

    // Filled by the framework when it opens the table.
    std::map<int, ClassNode> classes;
    std::map<int, ItemNode> items;
    IResourceStore* store = nullptr;

private:
    std::string label;
};

// What the library window reports about its use; the panels and the commit keep a pointer to it.
struct UsageCounters {
    std::string dataType;       // top-level class name of the last inserted item
    std::int32_t editCount = 0; // edit actions of the panels
    std::int32_t elementCount = 0;
    std::string layType; // the last insertion command
};

// An item a class command asks the framework to create (and upload).
struct NewItemRecord {
    std::string name;
    std::string appendData;
    std::string picturePath;
};

class CManagerInterface {
public:
    explicit CManagerInterface(CDBResource* resource) : resource(resource) {}
    CManagerInterface(const CManagerInterface&) = delete;
    CManagerInterface& operator=(const CManagerInterface&) = delete;
    virtual ~CManagerInterface() = default;

    virtual bool GetClassMenuCommands(std::vector<std::string>& commands) {
        (void)commands;
        return false;
    }
    virtual bool OnClassCommand(Platform::CWnd* parent, std::string& command,
                                std::vector<NewItemRecord>& newItems) {
        (void)parent, (void)command, (void)newItems;
        return false;
    }
    virtual bool OnItemCommand(Platform::CWnd* parent, std::string& command, int itemId,
                               std::string& appendData, std::string& picturePath, bool* appendChanged,
                               bool* pictureChanged) {
        (void)parent, (void)command, (void)itemId, (void)appendData, (void)picturePath;
        (void)appendChanged, (void)pictureChanged;
        return false;
    }
    virtual void OnItemDeleted(int itemId, const std::string& appendData, const std::string& picture) {
        (void)itemId, (void)appendData, (void)picture;
    }
    virtual bool OnItemDefaultAction(Platform::CWnd* parent, std::string& command, int itemId,
                                     std::string& appendData, std::string& picturePath, bool* appendChanged,
                                     bool* pictureChanged) {
        (void)parent, (void)command, (void)itemId, (void)appendData, (void)picturePath;
        (void)appendChanged, (void)pictureChanged;
        return false;
    }
    virtual bool IsKeepPictureWhenDeleteItem() { return false; }
    virtual bool GetItemMenuCommands(std::vector<std::string>& commands) {
        (void)commands;
        return false;
    }
    virtual std::string GetManagerTitle() { return {}; }
    virtual std::string GetLibraryName() { return {}; }
    virtual bool GetFlag() { return false; }
    // File name extension (without ".") and default name of an exported item package.
    virtual std::string GetExportImportPosfix() { return "zip"; }
    virtual std::string GetDefaultExportName() { return GetLibraryName(); }

    UsageCounters counters;
    int currentClassId = 0; // the class a class command applies to
    CDBResource* resource = nullptr;
};

// Twelve texts of the logged-in user, numbered from 0.
struct LoginInfo {
    std::array<std::string, 12> text;
};

// Eighteen text slots of a commit request, numbered from 0.
struct CommitRequest {
    std::array<std::string, 18> slot;
};

struct CommitModelEntry {
    std::int32_t itemId = 0;
    std::string layer;
    AcGeMatrix3d matrix = AcGeMatrix3d::Identity();
};

// The host's web-service client.
class WebAPI {
public:
    virtual ~WebAPI() = default;
    virtual bool StartCommit(const CommitRequest& request, const std::vector<CommitModelEntry>& models,
                             int& errorCode, std::string& errorText) = 0;
    // Fills the twelve texts; false when nobody is logged in.
    virtual bool GetLoginInfo(LoginInfo& login) = 0;
    virtual bool QueryLayers(const std::string& dataType, const std::string& identifier,
                             std::vector<std::string>& layers) = 0;
    // Only the log lines after `fromLine` are returned in `newLines`.
    virtual bool QueryCommitProgress(std::string taskId, int fromLine, double& progress,
                                     std::vector<std::string>& newLines, int& state,
                                     std::string& statusText) = 0;
    virtual bool DeleteObjects(const std::string& dataUrl, const std::vector<int>& ids, int& result,
                               std::string& errorText) = 0;
};

// Opens the library window for the interface and its table, which the framework takes over (it
// deletes them when it lets the window go); a null window and interface close the window.
bool ShowManager(Platform::CWnd* parent, CManagerInterface* iface, std::string& text);
WebAPI* GetWebAPI();

} // namespace KVTessaResourceManager
