// The item store: classes, items and the file cache in SQLite, item files in the store folder.
#include "sandbox/store/ItemStore.h"

#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/Text.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace Sandbox {
namespace {

// Keeps a tree of named classes, the items filed under them and a register of local files in one
// SQLite database, while the items' models and pictures lie as files in a folder. The row decides
// what an item has: a size of -1 means no such file, whatever the folder holds. Work on the
// database runs under one mutex that is not recursive, so methods holding it call the helpers
// ending in Locked, and the walks along class paths take it anew for each level. Failures return
// false, with a text where the caller passed a place for it. Open has to succeed before the other
// operations can find or store anything.
constexpr int kSchemaVersion = 1;

// Root classes carry parentId 0 instead of NULL, because SQLite treats NULLs as distinct in a
// UNIQUE constraint and would then accept two root classes of one name. AUTOINCREMENT keeps the id
// of a deleted item from being handed out again, so a leftover file named after that id cannot
// turn up as the file of a newer item. cachedFiles has a text key and therefore still owns a
// hidden rowid, which FindCachedFile sorts by.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS classes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parentId INTEGER NOT NULL,
    name TEXT NOT NULL,
    created INTEGER NOT NULL,
    UNIQUE (parentId, name)
);
CREATE TABLE IF NOT EXISTS items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    classId INTEGER NOT NULL REFERENCES classes(id),
    name TEXT NOT NULL,
    appendData TEXT NOT NULL,
    info TEXT NOT NULL,
    fileKey TEXT NOT NULL,
    picture TEXT NOT NULL,
    modelSize INTEGER NOT NULL,
    pictureSize INTEGER NOT NULL,
    version INTEGER NOT NULL,
    created INTEGER NOT NULL,
    modified INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS itemsByClass ON items (classId, id);
CREATE TABLE IF NOT EXISTS cachedFiles (
    path TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    size INTEGER NOT NULL,
    added INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS cachedFilesByName ON cachedFiles (name);
)";

// ReadItem fetches these columns by position, so a column added, dropped or moved here needs the
// same change there.
constexpr const char* kItemColumns = "id, classId, name, appendData, info, fileKey, picture, modelSize, "
                                     "pictureSize, version, created, modified";

// The constant false result lets callers write "return Fail(...)" or "condition || Fail(...)". A
// null error drops the text, which the lookups without an error parameter make use of.
bool Fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Whole seconds, so two changes within one second get the same time; the version column is what
// tells them apart.
std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Names are shown in the library window and joined into class paths; control characters and
// invalid UTF-8 would corrupt both.
bool CheckName(const std::string& name, const char* what, std::string* error) {
    if (name.empty())
        return Fail(error, std::string(what) + " must not be empty");
    // The limit counts bytes, not characters: 85 characters of three bytes each make 255 and pass,
    // 86 make 258 and are refused.
    if (name.size() > 255)
        return Fail(error, std::string(what) + " is longer than 255 bytes");
    if (!Platform::IsValidUtf8(name))
        return Fail(error, std::string(what) + " is not valid UTF-8");
    // The loop variable must be unsigned. Where plain char is signed, the bytes of non-ASCII
    // characters are negative, would compare below 0x20 and get every such name refused.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return Fail(error, std::string(what) + " holds a control character");
    return true;
}

// File keys and picture names become file names outside the store (exports, the library folder):
// one plain path component, nothing that climbs out of a folder.
bool CheckFileComponent(const std::string& name, const char* what, std::string* error) {
    // Runs the name rules first, so an empty component is refused here as well and the test below
    // only deals with path syntax.
    if (!CheckName(name, what, error))
        return false;
    // Both kinds of slash are refused whatever the platform. Dots are a problem only when they are
    // the whole name: ".." fails, "a..b" passes.
    if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        return Fail(error, std::string(what) + " \"" + name + "\" is not a plain file name");
    return true;
}

// "pics/chair.png" gives "chair.png", and a path without a slash comes back whole. A path ending
// in a slash gives an empty string, which CheckFileComponent then refuses.
std::string FileNameOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The statement must stand on a row selected with kItemColumns; the numbers are positions in that
// list, starting at 0.
ItemRecord ReadItem(const SqliteStatement& s) {
    ItemRecord r;
    r.id = s.ColumnInt(0);
    r.classId = s.ColumnInt(1);
    r.name = s.ColumnText(2);
    r.appendData = s.ColumnText(3);
    r.info = s.ColumnText(4);
    r.fileKey = s.ColumnText(5);
    r.picture = s.ColumnText(6);
    r.modelSize = s.ColumnInt64(7);
    r.pictureSize = s.ColumnInt64(8);
    r.version = s.ColumnInt(9);
    r.created = s.ColumnInt64(10);
    r.modified = s.ColumnInt64(11);
    return r;
}

// Tries to open the file too, so an unreadable source is reported before any row or temporary file
// exists. The later copy can still fail and is handled where it is made.
bool CheckRegularFile(const std::string& path, const char* what, std::string* error) {
    if (!Platform::IsRegularFile(path) || !Platform::CanOpenForReading(path))
        return Fail(error, std::string(what) + " " + path + " is not a readable file");
    return true;
}

} // namespace

bool ItemStore::Open(const std::string& databasePath, const std::string& folder, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    // Reopening gives up the previous database first, so a failure below does not leave the old
    // one in use. storeFolder is assigned only at the end and keeps its old value after a failed
    // open.
    db.Close();
    if (!CreateFolders(folder, error))
        return false;
    if (!db.OpenWithSchema(databasePath, kSchema, kSchemaVersion, "item store", error))
        return false;
    storeFolder = folder;
    return true;
}

// Only the database is closed; the folder name stays, so StoreFolder still answers afterwards.
void ItemStore::Close() {
    std::lock_guard<std::mutex> lock(mutex);
    db.Close();
}

bool ItemStore::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex);
    return db.IsOpen();
}

// Builds the name without looking at the disk: item 7 gives "7.glb" in the store folder. Callers
// hold the mutex, because Open may change storeFolder.
std::string ItemStore::ModelFileOf(int id) const {
    return storeFolder + "/" + std::to_string(id) + ".glb";
}

// The extension is the same for every picture format; the original file name with its own
// extension lives in the row's picture column.
std::string ItemStore::PictureFileOf(int id) const {
    return storeFolder + "/" + std::to_string(id) + ".preview";
}

// The caller must hold the mutex. A query that cannot run counts as "no such class", so callers
// refuse the work instead of going on.
bool ItemStore::ClassExistsLocked(int id) {
    SqliteStatement s;
    if (!db.Prepare("SELECT 1 FROM classes WHERE id = ?", s, nullptr))
        return false;
    s.Bind(1, id);
    return s.Step() == SqliteStatement::StepResult::Row;
}

// Checks the name before taking the lock, then the parent, then the siblings, and inserts last. A
// parentId of 0 or less means the root, which has no row and so is not looked up. The id is
// written only on success.
bool ItemStore::CreateClass(int parentId, const std::string& name, int& id, std::string* error) {
    if (!CheckName(name, "a class name", error))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    if (parentId > 0 && !ClassExistsLocked(parentId))
        return Fail(error, "there is no class " + std::to_string(parentId));
    // Looking for the name first gives a readable message; the UNIQUE constraint would refuse the
    // insert too, but in SQLite's words.
    SqliteStatement s;
    if (!db.Prepare("SELECT id FROM classes WHERE parentId = ? AND name = ?", s, error))
        return false;
    // Negative parents are folded to 0, as in FindClass and ChildClasses. Stored as they came,
    // they would make separate groups of roots that those lookups could not see.
    s.Bind(1, parentId > 0 ? parentId : 0);
    s.Bind(2, name);
    if (s.Step() == SqliteStatement::StepResult::Row)
        return Fail(error, "the class \"" + name + "\" exists already");
    if (!db.Prepare("INSERT INTO classes (parentId, name, created) VALUES (?, ?, ?)", s, error))
        return false;
    s.Bind(1, parentId > 0 ? parentId : 0);
    s.Bind(2, name);
    s.Bind(3, Now());
    if (!s.Run(error))
        return false;
    // The last row id belongs to the connection, so it has to be read before the lock is released
    // and another thread inserts something.
    id = static_cast<int>(db.LastInsertRowId());
    return true;
}

// False means either no such class or a query that could not run, and id is then left alone. The
// comparison is SQLite's default one, so "Chair" and "chair" are different classes.
bool ItemStore::FindClass(int parentId, const std::string& name, int& id) {
    std::lock_guard<std::mutex> lock(mutex);
    SqliteStatement s;
    if (!db.Prepare("SELECT id FROM classes WHERE parentId = ? AND name = ?", s, nullptr))
        return false;
    s.Bind(1, parentId > 0 ? parentId : 0);
    s.Bind(2, name);
    if (s.Step() != SqliteStatement::StepResult::Row)
        return false;
    id = s.ColumnInt(0);
    return true;
}

bool ItemStore::FindClassPath(const std::vector<std::string>& names, int& id) {
    if (names.empty())
        return false;
    // 0 stands for the root, so the first name is looked up among the root classes.
    int current = 0;
    // current serves as parent and as result in the same call; that works because FindClass takes
    // the parent by value. The mutex must not be held here, since FindClass locks it for each
    // level.
    for (const std::string& name : names)
        if (!FindClass(current, name, current))
            return false;
    id = current;
    return true;
}

// For the names "Home" and "Chairs" the first turn finds or creates "Home" under 0, and the second
// does the same for "Chairs" under the id just obtained. Classes created before a failing level
// stay in the database; only id is left unset.
bool ItemStore::EnsureClassPath(const std::vector<std::string>& names, int& id, std::string* error) {
    if (names.empty())
        return Fail(error, "a class path needs at least one name");
    int current = 0;
    for (const std::string& name : names) {
        int next = 0;
        // CreateClass runs only when the lookup fails, so an existing level costs one query and is
        // not reported as a duplicate.
        if (!FindClass(current, name, next) && !CreateClass(current, name, next, error))
            return false;
        current = next;
    }
    id = current;
    return true;
}

bool ItemStore::GetClass(int id, ClassRecord& record) {
    std::lock_guard<std::mutex> lock(mutex);
    SqliteStatement s;
    if (!db.Prepare("SELECT id, parentId, name FROM classes WHERE id = ?", s, nullptr))
        return false;
    s.Bind(1, id);
    if (s.Step() != SqliteStatement::StepResult::Row)
        return false;
    // The three columns must follow the member order of ClassRecord, which is filled here as an
    // aggregate.
    record = {s.ColumnInt(0), s.ColumnInt(1), s.ColumnText(2)};
    return true;
}

// A failed query gives an empty list, just like a class without children; IsOpen tells whether a
// database is there at all.
std::vector<ClassRecord> ItemStore::ChildClasses(int parentId) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<ClassRecord> classes;
    SqliteStatement s;
    if (!db.Prepare("SELECT id, parentId, name FROM classes WHERE parentId = ? ORDER BY id", s, nullptr))
        return classes;
    s.Bind(1, parentId > 0 ? parentId : 0);
    while (s.Step() == SqliteStatement::StepResult::Row)
        classes.push_back({s.ColumnInt(0), s.ColumnInt(1), s.ColumnText(2)});
    return classes;
}

std::vector<ClassRecord> ItemStore::AllClasses() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<ClassRecord> classes;
    SqliteStatement s;
    if (!db.Prepare("SELECT id, parentId, name FROM classes ORDER BY id", s, nullptr))
        return classes;
    while (s.Step() == SqliteStatement::StepResult::Row)
        classes.push_back({s.ColumnInt(0), s.ColumnInt(1), s.ColumnText(2)});
    return classes;
}

// Walks from the class up to the root and then turns the list round: "Chairs" (parent 2), then
// "Home" (parent 0) become "Home", "Chairs". An id of 0 or less, or a parent whose row is missing,
// gives false and leaves names untouched.
bool ItemStore::ClassPath(int id, std::vector<std::string>& names) {
    std::vector<std::string> reversed;
    ClassRecord record;
    int current = id;
    // The store never makes a cycle of parents, but a database edited by hand could, and this walk
    // must end: no real tree is this deep.
    constexpr std::size_t kMaxDepth = 1000;
    while (current > 0) {
        // The test comes before the push, so a path of exactly 1000 names still succeeds and a
        // cycle stops after 1000 lookups.
        if (reversed.size() >= kMaxDepth || !GetClass(current, record))
            return false;
        reversed.push_back(record.name);
        current = record.parentId;
    }
    if (reversed.empty())
        return false;
    names.assign(reversed.rbegin(), reversed.rend());
    return true;
}

// Looks for a sibling of that name before updating. For an unknown id the inner select yields
// NULL, which equals no parentId, so the check finds nothing and the missing class is reported
// after the update.
bool ItemStore::RenameClass(int id, const std::string& name, std::string* error) {
    if (!CheckName(name, "a class name", error))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    SqliteStatement s;
    if (!db.Prepare("SELECT 1 FROM classes WHERE parentId = (SELECT parentId FROM classes WHERE id = ?) "
                    "AND name = ? AND id <> ?",
                    s, error))
        return false;
    s.Bind(1, id);
    s.Bind(2, name);
    // Leaving the class itself out of the search lets it be renamed to the name it already has.
    s.Bind(3, id);
    if (s.Step() == SqliteStatement::StepResult::Row)
        return Fail(error, "the class \"" + name + "\" exists already");
    if (!db.Prepare("UPDATE classes SET name = ? WHERE id = ?", s, error))
        return false;
    s.Bind(1, name);
    s.Bind(2, id);
    if (!s.Run(error))
        return false;
    // SQLite counts the rows the WHERE clause matched, even when the new name equals the old one,
    // so 0 can only mean an unknown id.
    return db.Changes() == 1 || Fail(error, "there is no class " + std::to_string(id));
}

// The existence check, the count and the delete run under one lock, so no other thread can file an
// item or subclass through this store in between and lose its parent.
bool ItemStore::DeleteClass(int id, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!ClassExistsLocked(id))
        return Fail(error, "there is no class " + std::to_string(id));
    SqliteStatement s;
    // One sum covers both kinds of content: two subclasses and three items give 5, and only 0 lets
    // the class go.
    if (!db.Prepare("SELECT (SELECT count(*) FROM classes WHERE parentId = ?) + "
                    "(SELECT count(*) FROM items WHERE classId = ?)",
                    s, error))
        return false;
    s.Bind(1, id);
    s.Bind(2, id);
    if (s.Step() != SqliteStatement::StepResult::Row)
        return Fail(error, s.LastError());
    if (s.ColumnInt64(0) > 0)
        return Fail(error, "the class " + std::to_string(id) + " is not empty");
    if (!db.Prepare("DELETE FROM classes WHERE id = ?", s, error))
        return false;
    s.Bind(1, id);
    return s.Run(error);
}

// Checks all it can before locking, then inserts the row, copies the files, records their sizes
// and commits. The row has to come first because the files are named after its id. The caller's id
// is set only once everything has been committed.
bool ItemStore::AddItem(const NewItem& item, int& id, std::string* error) {
    if (!CheckName(item.name, "an item name", error))
        return false;
    // A key made here passes through the same check as one given by the caller.
    std::string fileKey =
        item.fileKey.empty() ? Platform::GuidToString(Platform::CreateGuid()) : item.fileKey;
    if (!CheckFileComponent(fileKey, "a file key", error))
        return false;
    std::string picture = item.picture;
    if (!item.picturePath.empty()) {
        // A name given by the caller wins over the name of the source file, so a temporary upload
        // can keep its real picture name.
        if (picture.empty())
            picture = FileNameOf(item.picturePath);
        if (!CheckFileComponent(picture, "a picture name", error) ||
            !CheckRegularFile(item.picturePath, "the picture", error))
            return false;
    } else if (!picture.empty()) {
        // Accepting this would leave a row that names a picture while its pictureSize says there
        // is none.
        return Fail(error, "the picture name \"" + picture + "\" comes without a picture file");
    }
    if (!item.modelPath.empty() && !CheckRegularFile(item.modelPath, "the model file", error))
        return false;

    std::lock_guard<std::mutex> lock(mutex);
    if (!ClassExistsLocked(item.classId))
        return Fail(error, "there is no class " + std::to_string(item.classId));
    // The error returns below do not delete the new row themselves; they rely on the transaction
    // ending without Commit. The statement is declared after it and so is destroyed first, before
    // the transaction ends.
    SqliteTransaction transaction(db);
    if (!transaction.Started())
        return Fail(error, transaction.StartError());
    SqliteStatement s;
    std::int64_t now = Now();
    // The sizes start at -1, meaning "no file", until the copies exist, and the version starts at
    // 1.
    if (!db.Prepare("INSERT INTO items (classId, name, appendData, info, fileKey, picture, modelSize, "
                    "pictureSize, version, created, modified) VALUES (?, ?, ?, ?, ?, ?, -1, -1, 1, ?, ?)",
                    s, error))
        return false;
    s.Bind(1, item.classId);
    s.Bind(2, item.name);
    s.Bind(3, item.appendData);
    s.Bind(4, item.info);
    s.Bind(5, fileKey);
    s.Bind(6, picture);
    s.Bind(7, now);
    s.Bind(8, now);
    if (!s.Run(error))
        return false;
    int newId = static_cast<int>(db.LastInsertRowId());

    // Files first, then the row's sizes, then the commit: a failure anywhere leaves neither a row
    // nor a stray file behind.
    std::string modelFile = ModelFileOf(newId), pictureFile = PictureFileOf(newId);
    // Removes both names, whichever copies were made, so every failure below can use it without
    // keeping track of progress.
    auto removeFiles = [&] {
        Platform::RemoveFile(modelFile);
        Platform::RemoveFile(pictureFile);
    };
    std::int64_t modelSize = -1, pictureSize = -1;
    if (!item.modelPath.empty()) {
        if (!CopyFileAtomically(item.modelPath, modelFile, error)) {
            removeFiles();
            return false;
        }
        // Measures the stored copy instead of the source, which its owner may change after the
        // copying.
        modelSize = static_cast<std::int64_t>(Platform::FileSize(modelFile));
    }
    if (!item.picturePath.empty()) {
        if (!CopyFileAtomically(item.picturePath, pictureFile, error)) {
            removeFiles();
            return false;
        }
        pictureSize = static_cast<std::int64_t>(Platform::FileSize(pictureFile));
    }
    if (!db.Prepare("UPDATE items SET modelSize = ?, pictureSize = ? WHERE id = ?", s, error)) {
        removeFiles();
        return false;
    }
    s.Bind(1, modelSize);
    s.Bind(2, pictureSize);
    s.Bind(3, newId);
    // The commit comes last: once it has succeeded nothing is left that could fail, so files are
    // never removed from under a committed row.
    if (!s.Run(error) || !transaction.Commit(error)) {
        removeFiles();
        return false;
    }
    id = newId;
    return true;
}

// The caller must hold the mutex; the methods that go on to touch the item's files use this to
// keep row and files together under one lock. The record is left alone on failure.
bool ItemStore::GetItemLocked(int id, ItemRecord& record, std::string* error) {
    SqliteStatement s;
    if (!db.Prepare(std::string("SELECT ") + kItemColumns + " FROM items WHERE id = ?", s, error))
        return false;
    s.Bind(1, id);
    if (s.Step() != SqliteStatement::StepResult::Row)
        return Fail(error, "there is no item " + std::to_string(id));
    record = ReadItem(s);
    return true;
}

bool ItemStore::GetItem(int id, ItemRecord& record, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    return GetItemLocked(id, record, error);
}

// Items of subclasses are not included, and an unknown class gives an empty list, not an error.
std::vector<int> ItemStore::ItemsOfClass(int classId) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int> ids;
    SqliteStatement s;
    if (!db.Prepare("SELECT id FROM items WHERE classId = ? ORDER BY id", s, nullptr))
        return ids;
    s.Bind(1, classId);
    while (s.Step() == SqliteStatement::StepResult::Row)
        ids.push_back(s.ColumnInt(0));
    return ids;
}

std::vector<ItemRecord> ItemStore::AllItems() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<ItemRecord> items;
    SqliteStatement s;
    if (!db.Prepare(std::string("SELECT ") + kItemColumns + " FROM items ORDER BY id", s, nullptr))
        return items;
    while (s.Step() == SqliteStatement::StepResult::Row)
        items.push_back(ReadItem(s));
    return items;
}

namespace {

// The SQL must hold exactly three placeholders in the order text, time, id. The caller holds the
// mutex, which also keeps the change count below tied to this update.
bool UpdateText(SqliteDatabase& db, const char* sql, int id, const std::string& text, std::string* error) {
    SqliteStatement s;
    if (!db.Prepare(sql, s, error))
        return false;
    s.Bind(1, text);
    s.Bind(2, Now());
    s.Bind(3, id);
    if (!s.Run(error))
        return false;
    return db.Changes() == 1 || Fail(error, "there is no item " + std::to_string(id));
}

} // namespace

// The text is stored as given, without the checks names go through. The version is raised inside
// the statement, so there is no old value to read first.
bool ItemStore::UpdateAppendData(int id, const std::string& appendData, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    return UpdateText(db, "UPDATE items SET appendData = ?, modified = ?, version = version + 1 WHERE id = ?",
                      id, appendData, error);
}

// The information is not parsed here, so a caller that needs valid JSON has to check it
// beforehand.
bool ItemStore::UpdateInfo(int id, const std::string& info, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    return UpdateText(db, "UPDATE items SET info = ?, modified = ?, version = version + 1 WHERE id = ?", id,
                      info, error);
}

bool ItemStore::RenameItem(int id, const std::string& name, std::string* error) {
    if (!CheckName(name, "an item name", error))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    return UpdateText(db, "UPDATE items SET name = ?, modified = ?, version = version + 1 WHERE id = ?", id,
                      name, error);
}

// Copies the new picture to a temporary file, updates the row, renames the file into place and
// commits, in that order. The picture name in the row comes from the source path, while the stored
// file keeps its name made from the id.
bool ItemStore::UpdatePicture(int id, const std::string& picturePath, std::string* error) {
    std::string picture = FileNameOf(picturePath);
    if (!CheckFileComponent(picture, "a picture name", error) ||
        !CheckRegularFile(picturePath, "the picture", error))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    ItemRecord record;
    // An unknown item is turned away here, before any temporary file is made for it.
    if (!GetItemLocked(id, record, error))
        return false;
    // The new picture waits beside its final name until the row is updated, so a failed update
    // leaves the old picture and the old row together.
    std::string target = PictureFileOf(id), staged;
    if (!Platform::CheckOutputTarget(target, error))
        return false;
    // The temporary file has to be a sibling, because rename works only within one file system.
    if (!Platform::CreateSiblingTempFile(target, staged))
        return Fail(error, "cannot create a file beside " + target);
    if (!CopyFileAtomically(picturePath, staged, error)) {
        Platform::RemoveFile(staged);
        return false;
    }
    SqliteTransaction transaction(db);
    SqliteStatement s;
    bool ok = transaction.Started() &&
              db.Prepare("UPDATE items SET picture = ?, pictureSize = ?, modified = ?, version = version + 1 "
                         "WHERE id = ?",
                         s, error);
    if (ok) {
        s.Bind(1, picture);
        // Measured on the staged copy, since the final name still belongs to the old picture at
        // this point.
        s.Bind(2, static_cast<std::int64_t>(Platform::FileSize(staged)));
        s.Bind(3, Now());
        s.Bind(4, id);
        // When the transaction did not start, Prepare was skipped and has set no text, so the
        // reason is fetched in the branch below. A failing Prepare reports for itself.
        ok = s.Run(error);
    } else if (!transaction.Started()) {
        Fail(error, transaction.StartError());
    }
    // Renaming replaces the old picture in one step, so a reader sees either the old or the new
    // one. It happens before the commit so that a failed rename can still keep the row from
    // changing.
    if (ok && std::rename(staged.c_str(), target.c_str()) != 0)
        ok = Fail(error, "cannot replace " + target);
    if (ok)
        ok = transaction.Commit(error);
    if (!ok)
        Platform::RemoveFile(staged);
    return ok;
}

// The row goes first. The other way round, an interruption could leave a row whose sizes promise
// files that are gone.
bool ItemStore::DeleteItem(int id, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    SqliteStatement s;
    if (!db.Prepare("DELETE FROM items WHERE id = ?", s, error))
        return false;
    s.Bind(1, id);
    if (!s.Run(error))
        return false;
    // An unknown id leaves before the removals below, so leftover files of that number are not
    // touched.
    if (db.Changes() != 1)
        return Fail(error, "there is no item " + std::to_string(id));
    // The row is gone; files left by a crash here would only be unreferenced bytes.
    Platform::RemoveFile(ModelFileOf(id));
    Platform::RemoveFile(PictureFileOf(id));
    return true;
}

// The lock is held during the copy, so the item cannot be deleted through this store halfway. For
// item 7 the new name is asked for with the prefix "item7-" and the suffix ".glb"; path is set
// only on success.
bool ItemStore::DownloadFile(int id, const std::string& folder, std::string& path, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    ItemRecord record;
    if (!GetItemLocked(id, record, error))
        return false;
    if (!record.HasModelFile())
        return Fail(error, "the item " + std::to_string(id) + " has no model file");
    if (!CreateFolders(folder, error))
        return false;
    std::string fresh;
    if (!MakeFreshFile(folder, "item" + std::to_string(id) + "-", ".glb", fresh, error))
        return false;
    // A failed copy must not leave the fresh file in the caller's folder, because its path is not
    // returned and nobody could clean it up.
    if (!CopyFileAtomically(ModelFileOf(id), fresh, error)) {
        Platform::RemoveFile(fresh);
        return false;
    }
    path = fresh;
    return true;
}

// Here the caller names the target, and its folder is not created as DownloadFile does.
bool ItemStore::CopyPicture(int id, const std::string& targetPath, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    ItemRecord record;
    if (!GetItemLocked(id, record, error))
        return false;
    if (!record.HasPicture())
        return Fail(error, "the item " + std::to_string(id) + " has no picture");
    return CopyFileAtomically(PictureFileOf(id), targetPath, error);
}

// Judges by the row alone and does not look at the disk. The lock ends with the call, so the path
// may go stale once the item is deleted; callers that need a lasting file use DownloadFile.
std::string ItemStore::StoredModelPath(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    ItemRecord record;
    return GetItemLocked(id, record, nullptr) && record.HasModelFile() ? ModelFileOf(id) : std::string();
}

std::string ItemStore::StoredPicturePath(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    ItemRecord record;
    return GetItemLocked(id, record, nullptr) && record.HasPicture() ? PictureFileOf(id) : std::string();
}

// With the key "abc" and the picture "p.png", the folder "out" receives "out/abc.glb" and
// "out/Preview/p.png".
bool ItemStore::ExportItemFiles(int id, const std::string& folder, std::string& modelPath,
                                std::string& picturePath, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    ItemRecord record;
    if (!GetItemLocked(id, record, error))
        return false;
    // Rows written by this store hold checked names; a hand-edited database might not.
    if (!CheckFileComponent(record.fileKey, "a file key", error) ||
        (record.HasPicture() && !CheckFileComponent(record.picture, "a picture name", error)))
        return false;
    // Collected in locals so that the caller's two paths change only when everything was written.
    // A model already exported stays on disk if the picture then fails.
    std::string model, picture;
    if (record.HasModelFile()) {
        // Folders are made only when there is something to put in them, so an item without files
        // creates none.
        if (!CreateFolders(folder, error))
            return false;
        model = folder + "/" + record.fileKey + ".glb";
        if (!CopyFileAtomically(ModelFileOf(id), model, error))
            return false;
    }
    if (record.HasPicture()) {
        if (!CreateFolders(folder + "/Preview", error))
            return false;
        picture = folder + "/Preview/" + record.picture;
        if (!CopyFileAtomically(PictureFileOf(id), picture, error))
            return false;
    }
    modelPath = model;
    picturePath = picture;
    return true;
}

namespace {

// Registrations are kept under the absolute, normal spelling of the path.
bool CachedFileKey(const std::string& path, std::string& absolute, std::string* error) {
    // With the working folder "/w", "a/../b.glb" becomes "/w/b.glb". The clean-up works on the
    // text only: symbolic links are not followed and the file need not exist, so a deleted file
    // can still be unregistered.
    std::error_code code;
    absolute = std::filesystem::absolute(path, code).lexically_normal().string();
    return !code || Fail(error, "cannot resolve " + path + ": " + code.message());
}

} // namespace

bool ItemStore::AddCachedFile(const std::string& path, std::string* error) {
    if (!Platform::IsRegularFile(path))
        return Fail(error, path + " is not a file");
    std::string absolute;
    if (!CachedFileKey(path, absolute, error))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    SqliteStatement s;
    // The path is the primary key, so registering it again deletes the old row and inserts a new
    // one with a higher rowid. An update in place would keep the old rowid and break the "latest
    // first" order of FindCachedFile.
    if (!db.Prepare("INSERT OR REPLACE INTO cachedFiles (path, name, size, added) VALUES (?, ?, ?, ?)", s,
                    error))
        return false;
    s.Bind(1, absolute);
    // Only ASCII letters are folded; FindCachedFile does the same to its argument, and the two
    // must stay alike for a name to match.
    s.Bind(2, Platform::ToLowerAscii(FileNameOf(absolute)));
    s.Bind(3, static_cast<std::int64_t>(Platform::FileSize(absolute)));
    s.Bind(4, Now());
    return s.Run(error);
}

bool ItemStore::RemoveCachedFile(const std::string& path, std::string* error) {
    std::string absolute;
    if (!CachedFileKey(path, absolute, error))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    SqliteStatement s;
    if (!db.Prepare("DELETE FROM cachedFiles WHERE path = ?", s, error))
        return false;
    s.Bind(1, absolute);
    return s.Run(error);
}

// Any folder in fileName is ignored: "x/Chair.GLB" looks for "chair.glb".
bool ItemStore::FindCachedFile(const std::string& fileName, std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    SqliteStatement s;
    // Replacing a row gives it a new rowid, so the latest registration comes first.
    if (!db.Prepare("SELECT path FROM cachedFiles WHERE name = ? ORDER BY rowid DESC", s, nullptr))
        return false;
    s.Bind(1, Platform::ToLowerAscii(FileNameOf(fileName)));
    while (s.Step() == SqliteStatement::StepResult::Row) {
        std::string candidate = s.ColumnText(0);
        // Rows whose file has vanished are passed over but kept, so an older registration of the
        // same name in another folder can still answer.
        if (Platform::IsRegularFile(candidate)) {
            path = candidate;
            return true;
        }
    }
    return false;
}

} // namespace Sandbox
