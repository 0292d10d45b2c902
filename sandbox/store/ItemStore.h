// The resource framework's item store: the class tree and the items in SQLite, the items' files
// (model and preview picture) in a store folder beside the database, and the framework's file cache.
//
// Store files are named from item ids only ("<id>.glb", "<id>.preview"); names, file keys and
// picture names given by callers are kept as data and never become store paths. Every operation
// takes the store's lock, so the commit worker may look items up while the host uses the store.
#pragma once

#include "sandbox/store/Sqlite.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Sandbox {

struct ClassRecord {
    int id = 0;
    int parentId = 0; // 0 at the root
    std::string name;
};

struct ItemRecord {
    int id = 0;
    int classId = 0;
    std::string name;
    std::string appendData;
    std::string info;              // the item's JSON information (may be empty)
    std::string fileKey;           // the key its files are known by outside the store (export names)
    std::string picture;           // file name (no folder) of the preview picture, empty without one
    std::int64_t modelSize = -1;   // bytes of the stored model file, -1 without one
    std::int64_t pictureSize = -1; // bytes of the stored picture, -1 without one
    int version = 1;               // +1 on every change of the item
    std::int64_t created = 0;      // seconds since the epoch
    std::int64_t modified = 0;

    bool HasModelFile() const { return modelSize >= 0; }
    bool HasPicture() const { return pictureSize >= 0; }
};

// What an upload brings. `modelPath` and `picturePath` are copied into the store (either may be
// empty). An empty `fileKey` gets a fresh GUID text; an empty `picture` is the file name of
// `picturePath`.
struct NewItem {
    int classId = 0;
    std::string name;
    std::string appendData;
    std::string info;
    std::string fileKey;
    std::string picture;
    std::string modelPath;
    std::string picturePath;
};

class ItemStore {
public:
    ItemStore() = default;
    ItemStore(const ItemStore&) = delete;
    ItemStore& operator=(const ItemStore&) = delete;

    // Opens (creating on first use) the database and the store folder.
    bool Open(const std::string& databasePath, const std::string& storeFolder, std::string* error);
    void Close();
    bool IsOpen() const;

    // Classes. Names are unique among the children of one parent.
    bool CreateClass(int parentId, const std::string& name, int& id, std::string* error);
    // Finds each level of `names` from the root down, creating the missing ones.
    bool EnsureClassPath(const std::vector<std::string>& names, int& id, std::string* error);
    bool FindClassPath(const std::vector<std::string>& names, int& id);
    bool FindClass(int parentId, const std::string& name, int& id);
    bool GetClass(int id, ClassRecord& record);
    // Children of `parentId` (0: the root classes), in id order.
    std::vector<ClassRecord> ChildClasses(int parentId);
    std::vector<ClassRecord> AllClasses();
    // Class names from the root down to `id`.
    bool ClassPath(int id, std::vector<std::string>& names);
    bool RenameClass(int id, const std::string& name, std::string* error);
    // Refuses a class that still holds classes or items.
    bool DeleteClass(int id, std::string* error);

    // Items.
    bool AddItem(const NewItem& item, int& id, std::string* error);
    bool GetItem(int id, ItemRecord& record, std::string* error = nullptr);
    // Ids of the items directly in the class, in id order.
    std::vector<int> ItemsOfClass(int classId);
    std::vector<ItemRecord> AllItems();
    bool UpdateAppendData(int id, const std::string& appendData, std::string* error);
    bool UpdateInfo(int id, const std::string& info, std::string* error);
    // Copies the picture into the store; the item's picture name becomes the file name of `path`.
    bool UpdatePicture(int id, const std::string& picturePath, std::string* error);
    bool RenameItem(int id, const std::string& name, std::string* error);
    bool DeleteItem(int id, std::string* error);

    // Copies the item's model file to a fresh file in `folder` (never one that existed) and returns
    // its path. Each call gives a new file; the caller owns it.
    bool DownloadFile(int id, const std::string& folder, std::string& path, std::string* error);
    bool CopyPicture(int id, const std::string& targetPath, std::string* error);
    // The stored files, for reading only; empty when the item has no such file.
    std::string StoredModelPath(int id);
    std::string StoredPicturePath(int id);
    // Writes the item's files as an exporting table expects them: `folder`/<fileKey>.glb and
    // `folder`/Preview/<picture>. Paths of what was written (empty when the item lacks the file).
    bool ExportItemFiles(int id, const std::string& folder, std::string& modelPath, std::string& picturePath,
                         std::string* error);

    // The framework's file cache: local files known to hold an item's data, found by file name
    // (compared without regard to ASCII case); the latest registration of a name wins.
    bool AddCachedFile(const std::string& path, std::string* error);
    bool FindCachedFile(const std::string& fileName, std::string& path);
    // Forgets the registration of `path` (nothing to forget is no failure).
    bool RemoveCachedFile(const std::string& path, std::string* error = nullptr);

    const std::string& StoreFolder() const { return storeFolder; }

private:
    bool ClassExistsLocked(int id);
    bool GetItemLocked(int id, ItemRecord& record, std::string* error);
    std::string ModelFileOf(int id) const;
    std::string PictureFileOf(int id) const;

    mutable std::mutex mutex;
    SqliteDatabase db;
    std::string storeFolder;
};

} // namespace Sandbox
