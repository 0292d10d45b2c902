// The resource-manager framework's library window, headless: it shows a module's table over the item
// store, asks the module's interface for its menus and runs their commands where the framework
// would, saving and uploading what the commands hand back.
//
// Objects a module hands over (interface and table) stay with the window, as the framework keeps
// them; the window deletes them only in ReleaseInterfaces, because a module's panels and editor may
// hold on to them after the window has closed.
#pragma once

#include "plugin/host/KVTessaResourceManager.h"
#include "sandbox/store/Workspace.h"

#include "platform/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace Sandbox {

struct LibraryClassEntry {
    int id = 0;
    int parentId = 0;
    std::string name;
    int depth = 0; // 0 for a root class
};

struct LibraryItemEntry {
    int id = 0;
    std::string name;
};

// What a command did, as the window saw it.
struct LibraryCommandOutcome {
    bool ran = false;              // the window was open and the class or item known
    bool result = false;           // the module's answer
    std::vector<int> createdItems; // class commands: the items created from the new item records
    bool appendSaved = false;
    bool pictureSaved = false;
    // What the framework could not do (each also went to the debug output).
    std::vector<std::string> problems;
};

class CLibraryWindow : public KVTessaResourceManager::IResourceStore {
public:
    explicit CLibraryWindow(Workspace& workspace) : workspace(workspace) {}
    ~CLibraryWindow() override;
    CLibraryWindow(const CLibraryWindow&) = delete;
    CLibraryWindow& operator=(const CLibraryWindow&) = delete;

    // KVTessaResourceManager::ShowManager: opens the window for the interface and its table (the
    // table filled from the store), replacing a window that is open; a null interface closes it.
    bool Show(Platform::CWnd* parent, KVTessaResourceManager::CManagerInterface* iface,
              const std::string& text);
    void Close();
    // The user closes the window: the table closes its auxiliary windows first.
    void CloseByUser();
    bool IsOpen() const { return window != nullptr; }
    // The window class of the library window.
    static const char* WindowClassName();
    Platform::CWnd* Window() const { return window.get(); }
    KVTessaResourceManager::CManagerInterface* Interface() const { return iface; }
    KVTessaResourceManager::CDBResource* Table() const { return iface ? iface->resource : nullptr; }
    const std::string& OpenText() const { return openText; }

    // Fills the table's class and item maps from the store again.
    bool Refresh(std::string* error);

    // The class tree as the table shows it, parents before children, siblings in id order.
    std::vector<LibraryClassEntry> ClassTree();
    // The items directly in a class, as the table lists them.
    std::vector<LibraryItemEntry> ItemsOfClass(int classId);
    // Names from the root down.
    bool FindClass(const std::vector<std::string>& path, int& id);
    // The first item of the class (in id order) with the name.
    bool FindItem(int classId, const std::string& name, int& id);
    bool CreateClassPath(const std::vector<std::string>& path, int& id, std::string* error);

    std::vector<std::string> ClassMenu();
    std::vector<std::string> ItemMenu();
    // The class command runs with the class as the interface's current class; every new item
    // record it returns is uploaded into that class: its files are the ones the table names for it
    // (PackItemFiles in the library folder) and its picture the record's.
    LibraryCommandOutcome RunClassCommand(int classId, const std::string& command);
    // Changed append data and pictures are saved when the command sets their flags.
    LibraryCommandOutcome RunItemCommand(int itemId, const std::string& command);
    // A double click on the item.
    LibraryCommandOutcome RunDefaultAction(int itemId);
    // Deletes the item from the store, then tells the interface (OnItemDeleted).
    bool DeleteItem(int itemId, std::string* error);
    // Item packages (ItemStorePackage.h) through the table's pack and unpack operations. An empty
    // path asks the user with a save or open dialog.
    bool ExportItems(const std::vector<int>& itemIds, std::string packagePath, std::string* error);
    bool ImportItems(int classId, std::string packagePath, std::vector<int>& created, std::string* error);

    // Deletes every interface and table handed over. Their code must still be loaded.
    void ReleaseInterfaces();

    // The framework's storage behind the table.
    bool DownloadFile(KVTessaResourceManager::CDBResource& table, int itemId, bool reserved,
                      std::string& path) override;
    bool AddCatchedFile(KVTessaResourceManager::CDBResource& table, const std::string& path) override;

    // Where the framework keeps its copy of an item picture (textures folder + "/Model/" + picture);
    // empty for a picture name that is not a plain file name.
    std::string CachedPicturePath(const std::string& picture) const;

private:
    bool CachePicture(const ItemRecord& item, std::string& path, std::vector<std::string>* problems);
    void Problem(LibraryCommandOutcome& outcome, std::string text);
    bool UploadNewItem(int classId, KVTessaResourceManager::CDBResource& table,
                       const KVTessaResourceManager::NewItemRecord& record, LibraryCommandOutcome& outcome);
    LibraryCommandOutcome RunItem(int itemId, const std::string& command, bool defaultAction);
    void Adopt(KVTessaResourceManager::CManagerInterface* iface);

    Workspace& workspace;
    std::unique_ptr<Platform::CWnd> window;
    // Windows closed while a command ran, deleted when no command runs any more.
    std::vector<std::unique_ptr<Platform::CWnd>> retiredWindows;
    int busy = 0;
    KVTessaResourceManager::CManagerInterface* iface = nullptr;
    std::string openText;
    std::vector<std::unique_ptr<KVTessaResourceManager::CManagerInterface>> interfaces;
    std::vector<std::unique_ptr<KVTessaResourceManager::CDBResource>> tables;
};

} // namespace Sandbox
