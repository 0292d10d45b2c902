// The headless library window of the resource-manager framework.
#include "sandbox/host/LibraryWindow.h"

#include "sandbox/store/ItemStorePackage.h"
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/CommonDialogs.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <set>

namespace Sandbox {
namespace {

using KVTessaResourceManager::CDBResource;
using KVTessaResourceManager::CManagerInterface;
using KVTessaResourceManager::NewItemRecord;

// Registration and creation in Show and the name WindowClassName reports share this constant, so
// the three stay in step. The prefixes in the debug messages are spelled out separately.
constexpr const char* kWindowClass = "KVTessaResourceManager";

// Returns false so that a caller can log, fill its error and leave in one statement. A null error
// is allowed. The text is logged before it is moved into the error; the other order would log an
// emptied string.
bool Fail(std::string* error, std::string text) {
    Platform::OutputDebugText("KVTessaResourceManager: " + text + "\n");
    if (error)
        *error = std::move(text);
    return false;
}

// Splits at either slash, so "a\b/c.tga" gives "c.tga". A path that ends in a slash gives an empty
// name.
std::string FileNameOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot only: "wall.v2.tga" becomes "wall.v2". A name whose only dot comes first,
// such as ".cfg", is kept whole, so a non-empty file name does not become an empty title.
std::string FileTitleOf(const std::string& path) {
    std::string name = FileNameOf(path);
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Unlike FileNameOf, this splits at forward slashes only: "a/b/c.tga" gives "a/b", and a path
// without one gives an empty string.
std::string ParentOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A path a table names for an exported file must stay inside the folder it was given.
bool IsInside(const std::string& folder, const std::string& path) {
    namespace fs = std::filesystem;
    // The comparison works on the text of the paths, so the file need not exist yet. With the
    // folder "/d/export-1", the path "/d/export-1/../x" normalizes to "/d/x", its relative form is
    // "../x", and the first component ".." refuses it.
    fs::path relative =
        fs::path(path).lexically_normal().lexically_relative(fs::path(folder).lexically_normal());
    // The relative path is empty when none can be formed, for instance between an absolute and a
    // relative path.
    if (relative.empty() || relative.is_absolute())
        return false;
    // A result of "." means the path is the folder itself, which cannot be a file in it. Whole
    // components are compared, so a file named "..a" still counts as inside.
    const std::string first = relative.begin()->string();
    return first != ".." && first != ".";
}

// Removes a staging folder when the operation ends, however it ends.
struct StagingFolder {
    // Stays empty until a folder has been made; the destructor then has nothing to remove.
    std::string path;
    ~StagingFolder() {
        if (!path.empty())
            RemoveFolderTree(path, nullptr);
    }
};

// Builds the filter in the form CFileDialog expects, pairs of description and pattern closed by a
// double bar: "abc" gives "abc (*.abc)|*.abc||".
std::string PackageFilter(const std::string& extension) {
    const std::string pattern = "*." + extension;
    return extension + " (" + pattern + ")|" + pattern + "||";
}

} // namespace

const char* CLibraryWindow::WindowClassName() {
    return kWindowClass;
}

// Destruction also deletes the adopted interfaces and tables, so the window has to go while the
// module's code is still loaded.
CLibraryWindow::~CLibraryWindow() {
    Close();
    ReleaseInterfaces();
}

// Takes ownership of the interface and its table, comparing raw addresses first. A module may show
// the same interface again, and a second unique_ptr to it would delete it twice.
void CLibraryWindow::Adopt(CManagerInterface* handed) {
    auto owned = [](const auto& list, const void* object) {
        return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.get() == object; });
    };
    if (!owned(interfaces, handed))
        interfaces.emplace_back(handed);
    // The table is checked apart from the interface, because a known interface may return with
    // another table and two interfaces may share one.
    if (handed->resource && !owned(tables, handed->resource))
        tables.emplace_back(handed->resource);
}

bool CLibraryWindow::Show(Platform::CWnd* parent, CManagerInterface* handed, const std::string& text) {
    if (!handed) {
        Close();
        return true;
    }
    // Ownership passes before the first check that can fail, so a refused Show still leaves the
    // objects to ReleaseInterfaces and the caller must not delete them.
    Adopt(handed);
    if (!workspace.IsOpen())
        return Fail(nullptr, "the item store is not open; the library window stays closed");
    // Has to come before iface is set, since Close sets it to null.
    Close();
    iface = handed;
    openText = text;
    if (CDBResource* table = Table()) {
        // The table reaches DownloadFile and AddCatchedFile through this pointer, so it is set
        // before the table is filled and used.
        table->store = this;
        std::string error;
        // Refresh finds the table through iface, which is why iface is set before the window
        // exists. Each failure from here on sets it back to null, so that Table and IsOpen agree
        // again.
        if (!Refresh(&error)) {
            iface = nullptr;
            return Fail(nullptr, "cannot fill the table: " + error);
        }
        // Copies the pictures into the cache ahead of use. A picture that fails is only logged and
        // does not keep the window from opening.
        for (const ItemRecord& item : workspace.Items().AllItems()) {
            std::string cached;
            CachePicture(item, cached, nullptr);
        }
    }
    Platform::RegisterWindowClass(Platform::WindowClass{kWindowClass});
    window = std::make_unique<Platform::CWnd>();
    if (!window->CreateEx(0, kWindowClass, handed->GetManagerTitle(),
                          Platform::WS_POPUP | Platform::WS_VISIBLE, Platform::Rect{120, 160, 520, 760},
                          parent)) {
        window.reset();
        iface = nullptr;
        return Fail(nullptr, "cannot create the library window");
    }
    if (parent)
        window->SetOwner(parent);
    return true;
}

// Safe to repeat: without a window it just drops iface. The interface and table objects live on in
// their lists, so a command that closes the window from inside still runs on a live object.
void CLibraryWindow::Close() {
    iface = nullptr;
    if (!window)
        return;
    window->DestroyWindow();
    // A command that runs may still hold the window it was given.
    if (busy > 0)
        retiredWindows.push_back(std::move(window));
    // Deletes the window when no command runs. After the move above the pointer is already null,
    // so IsOpen turns false at once in both cases.
    window.reset();
}

void CLibraryWindow::CloseByUser() {
    // The table has to be fetched before Close, which clears the iface that Table reads.
    if (CDBResource* table = Table())
        table->CloseAuxiliaryWindows();
    Close();
}

// Close comes first so that iface does not point at a deleted object. Interfaces go before tables
// because an interface holds a plain pointer to its table. Retired windows are dropped whatever
// busy says, so this must not be called from within a running command.
void CLibraryWindow::ReleaseInterfaces() {
    Close();
    retiredWindows.clear();
    interfaces.clear();
    tables.clear();
}

// Rebuilds both maps from the store instead of merging changes, so deleted records vanish too.
// References into the old map entries do not survive the call.
bool CLibraryWindow::Refresh(std::string* error) {
    CDBResource* table = Table();
    if (!table)
        return Fail(error, "the library window is not open");
    if (!workspace.IsOpen())
        return Fail(error, "the item store is not open");
    // The maps are cleared only after both checks have passed; a refused refresh leaves the
    // table's former contents in place.
    table->classes.clear();
    table->items.clear();
    for (const ClassRecord& record : workspace.Items().AllClasses())
        table->classes[record.id] = CDBResource::ClassNode{record.id, record.name, record.parentId};
    for (const ItemRecord& record : workspace.Items().AllItems()) {
        CDBResource::ItemNode node;
        node.id = record.id;
        node.name = record.name;
        node.classId = record.classId;
        node.picture = record.picture;
        node.appendData = record.appendData;
        node.revision = record.version;
        table->items[record.id] = std::move(node);
    }
    return true;
}

// Works in two passes: first every class is filed as a root or under its parent, then the walk
// from the roots writes the list depth first. With classes 1 (parent 0), 2 (parent 1) and 5
// (parent 9, absent), the roots are 1 and 5, and the result is 1 at depth 0, 2 at depth 1, 5 at
// depth 0.
std::vector<LibraryClassEntry> CLibraryWindow::ClassTree() {
    std::vector<LibraryClassEntry> tree;
    CDBResource* table = Table();
    if (!table)
        return tree;
    std::map<int, std::vector<int>> children;
    std::vector<int> roots;
    for (const auto& [id, node] : table->classes) {
        int parent = table->GetParentClassOfClass(id);
        // A class whose parent is absent from the table, or is the class itself, is shown as a
        // root instead of being lost.
        if (parent <= 0 || table->classes.count(parent) == 0 || parent == id)
            roots.push_back(id);
        else
            children[parent].push_back(id);
    }
    // A parent chain that loops never reaches a root; visiting each class once ends the walk.
    std::set<int> visited;
    // A std::function because the lambda calls itself by name. Looking up children[id] adds an
    // empty entry for a leaf, which does not disturb the loops further up the recursion: inserting
    // into a std::map leaves references and iterators valid.
    std::function<void(int, int)> visit = [&](int id, int depth) {
        if (!visited.insert(id).second)
            return;
        tree.push_back(
            LibraryClassEntry{id, table->GetParentClassOfClass(id), table->GetClassNameA(id), depth});
        for (int child : children[id])
            visit(child, depth + 1);
    };
    for (int root : roots)
        visit(root, 0);
    return tree;
}

// An empty result covers a closed window, a class the table does not accept and a class without
// items; callers cannot tell these apart.
std::vector<LibraryItemEntry> CLibraryWindow::ItemsOfClass(int classId) {
    std::vector<LibraryItemEntry> entries;
    CDBResource* table = Table();
    std::vector<int> ids;
    if (!table || !table->GetTopItemOfClass(classId, ids))
        return entries;
    for (int id : ids)
        entries.push_back(LibraryItemEntry{id, table->GetItemName(id)});
    return entries;
}

// Descends one level per name, taking the first class that fits below the one found before. For
// the path "A", "B" it looks for a root named "A", say id 3, and then for a "B" whose parentId is
// 3.
bool CLibraryWindow::FindClass(const std::vector<std::string>& path, int& id) {
    if (path.empty())
        return false;
    std::vector<LibraryClassEntry> tree = ClassTree();
    int parent = 0;
    for (const std::string& name : path) {
        auto it = std::find_if(tree.begin(), tree.end(), [&](const LibraryClassEntry& entry) {
            // Parent 0 stands for the level above the roots. Roots are recognized by depth and not
            // by parentId, because ClassTree also makes roots of classes whose recorded parent is
            // absent.
            bool atParent = parent == 0 ? entry.depth == 0 : entry.parentId == parent;
            return atParent && entry.name == name;
        });
        if (it == tree.end())
            return false;
        parent = it->id;
    }
    // Written only once the whole path has matched; a failed search leaves the caller's id alone.
    id = parent;
    return true;
}

bool CLibraryWindow::FindItem(int classId, const std::string& name, int& id) {
    for (const LibraryItemEntry& entry : ItemsOfClass(classId))
        if (entry.name == name) {
            id = entry.id;
            return true;
        }
    return false;
}

// Needs the store but no open window. The refresh follows the change to the store, so a false
// result from it does not mean that the path was not made.
bool CLibraryWindow::CreateClassPath(const std::vector<std::string>& path, int& id, std::string* error) {
    if (!workspace.IsOpen())
        return Fail(error, "the item store is not open");
    if (!workspace.Items().EnsureClassPath(path, id, error))
        return false;
    return !Table() || Refresh(error);
}

// When the interface reports failure, whatever it had already put into the list is dropped, so
// callers see either a complete menu or an empty one.
std::vector<std::string> CLibraryWindow::ClassMenu() {
    std::vector<std::string> commands;
    if (iface && !iface->GetClassMenuCommands(commands))
        commands.clear();
    return commands;
}

std::vector<std::string> CLibraryWindow::ItemMenu() {
    std::vector<std::string> commands;
    if (iface && !iface->GetItemMenuCommands(commands))
        commands.clear();
    return commands;
}

// Records a problem without ending the command; the caller decides whether to go on. As in Fail,
// the text is logged before it is moved.
void CLibraryWindow::Problem(LibraryCommandOutcome& outcome, std::string text) {
    Platform::OutputDebugText("KVTessaResourceManager: " + text + "\n");
    outcome.problems.push_back(std::move(text));
}

// The name is appended to a folder path as it stands, so separators, "." and ".." are refused
// here. Callers take the empty result as "do not touch the cache".
std::string CLibraryWindow::CachedPicturePath(const std::string& picture) const {
    if (picture.empty() || picture == "." || picture == ".." ||
        picture.find_first_of("/\\") != std::string::npos)
        return {};
    // The bytes are read as unsigned because a signed char would make those from 0x80 up negative:
    // 0xE5 would be -27, less than 0x20, and non-ASCII names would be refused.
    for (unsigned char c : picture)
        if (c < 0x20)
            return {};
    return workspace.TexturesFolder() + "/Model/" + picture;
}

// An item without a picture is a success with an empty path. Otherwise the path is filled only
// after the copy has worked, so a non-empty path names a copied file. The problems list may be
// null; failures are logged either way.
bool CLibraryWindow::CachePicture(const ItemRecord& item, std::string& path,
                                  std::vector<std::string>* problems) {
    path.clear();
    if (!item.HasPicture())
        return true;
    std::string target = CachedPicturePath(item.picture);
    std::string error;
    if (target.empty())
        error = "the picture name \"" + item.picture + "\" of item " + std::to_string(item.id) +
                " is not a file name; it is not cached";
    else if (!CreateFolders(ParentOf(target), &error) ||
             !workspace.Items().CopyPicture(item.id, target, &error))
        error = "cannot cache the picture of item " + std::to_string(item.id) + ": " + error;
    // The error text doubles as the failure flag: both failing branches above leave it non-empty,
    // and success leaves it empty.
    if (!error.empty()) {
        Platform::OutputDebugText("KVTessaResourceManager: " + error + "\n");
        if (problems)
            problems->push_back(error);
        return false;
    }
    path = target;
    return true;
}

// Turns a record from a class command into a store item. The table is asked first which files
// belong to it; a missing model refuses the item, while a missing picture only costs the picture.
bool CLibraryWindow::UploadNewItem(int classId, CDBResource& table, const NewItemRecord& record,
                                   LibraryCommandOutcome& outcome) {
    // A provisional node: the store has given no id yet, so the table has to name the files from
    // the name, class, append data and picture alone.
    CDBResource::ItemNode node;
    node.name = record.name;
    node.classId = classId;
    node.appendData = record.appendData;
    node.picture = FileNameOf(record.picturePath);
    CDBResource::FileMap files;
    std::string json;
    if (!table.PackItemFiles(workspace.LibraryFolder(), node, files, json)) {
        Problem(outcome,
                "the table names no files for the new item \"" + record.name + "\"; it is not uploaded");
        return false;
    }
    auto model = files.find("FileName");
    if (model == files.end() || !Platform::IsRegularFile(model->second)) {
        Problem(outcome, "the model file " + (model == files.end() ? std::string("(none)") : model->second) +
                             " of the new item \"" + record.name + "\" is missing; it is not uploaded");
        return false;
    }
    NewItem item;
    item.classId = classId;
    item.name = record.name;
    item.appendData = record.appendData;
    item.info = json;
    // The key is the model's file name without folder and last extension: "lib/abc.tga" gives
    // "abc".
    item.fileKey = FileTitleOf(model->second);
    item.modelPath = model->second;
    // The picture is taken from the record's own path, not from the table's file map. An empty
    // path means that none was offered and is not reported.
    if (Platform::IsRegularFile(record.picturePath)) {
        item.picturePath = record.picturePath;
        item.picture = node.picture;
    } else if (!record.picturePath.empty()) {
        Problem(outcome, "the picture " + record.picturePath + " of the new item \"" + record.name +
                             "\" is missing; the item goes up without one");
    }
    int id = 0;
    std::string error;
    if (!workspace.Items().AddItem(item, id, &error)) {
        Problem(outcome, "cannot upload the new item \"" + record.name + "\": " + error);
        return false;
    }
    // The item counts as created from here on; a failure to cache its picture adds a problem but
    // does not take it back.
    outcome.createdItems.push_back(id);
    ItemRecord stored;
    std::string cached;
    if (workspace.Items().GetItem(id, stored))
        CachePicture(stored, cached, &outcome.problems);
    return true;
}

LibraryCommandOutcome CLibraryWindow::RunClassCommand(int classId, const std::string& command) {
    LibraryCommandOutcome outcome;
    // The command may close the window or show another interface, which changes iface. This copy
    // stays usable because the window keeps adopted interfaces alive, and it later tells whether
    // the same interface is still shown.
    CManagerInterface* current = iface;
    if (!current || !window || !current->resource) {
        Problem(outcome, "the library window is not open");
        return outcome;
    }
    ClassRecord record;
    if (!workspace.Items().GetClass(classId, record)) {
        Problem(outcome, "there is no class " + std::to_string(classId));
        return outcome;
    }
    outcome.ran = true;
    // Set before the call, so the module can read during the command which class it was started
    // on.
    current->currentClassId = classId;
    std::string text = command;
    std::vector<NewItemRecord> newItems;
    Platform::CWnd* parent = window.get();
    // While busy is above zero, Close retires the window instead of deleting it, which keeps the
    // parent pointer valid during the call. It is a count because a command may start another: the
    // inner one returns from 2 to 1 and must not free the windows the outer one uses.
    ++busy;
    outcome.result = current->OnClassCommand(parent, text, newItems);
    --busy;
    // Uploads depend on the returned records alone, not on the command's result or on whether the
    // window is still open.
    for (const NewItemRecord& newItem : newItems)
        UploadNewItem(classId, *current->resource, newItem, outcome);
    // Refresh fills the table of the interface now shown, so it is skipped if the command closed
    // the window or switched to another interface.
    if (iface == current) {
        std::string error;
        if (!Refresh(&error))
            Problem(outcome, error);
    }
    if (busy == 0)
        retiredWindows.clear();
    return outcome;
}

LibraryCommandOutcome CLibraryWindow::RunItemCommand(int itemId, const std::string& command) {
    return RunItem(itemId, command, false);
}

LibraryCommandOutcome CLibraryWindow::RunDefaultAction(int itemId) {
    return RunItem(itemId, std::string(), true);
}

// Shared path of RunItemCommand and RunDefaultAction, which differ only in the interface method
// called and the command text. The item is read, the module gets working copies of its data, and
// what it flags as changed is written back.
LibraryCommandOutcome CLibraryWindow::RunItem(int itemId, const std::string& command, bool defaultAction) {
    LibraryCommandOutcome outcome;
    CManagerInterface* current = iface;
    if (!current || !window) {
        Problem(outcome, "the library window is not open");
        return outcome;
    }
    ItemRecord record;
    std::string error;
    if (!workspace.Items().GetItem(itemId, record, &error)) {
        Problem(outcome, "there is no item " + std::to_string(itemId));
        return outcome;
    }
    outcome.ran = true;
    std::string appendData = record.appendData;
    std::string picturePath;
    // A failed caching is noted but does not stop the command; the module then gets an empty
    // picture path, just as for an item without a picture.
    CachePicture(record, picturePath, &outcome.problems);
    bool appendChanged = false, pictureChanged = false;
    std::string text = command;
    Platform::CWnd* parent = window.get();
    ++busy;
    if (defaultAction)
        outcome.result = current->OnItemDefaultAction(parent, text, itemId, appendData, picturePath,
                                                      &appendChanged, &pictureChanged);
    else
        outcome.result = current->OnItemCommand(parent, text, itemId, appendData, picturePath, &appendChanged,
                                                &pictureChanged);
    --busy;

    // The flags decide what is saved, not the command's result. Append data and picture are saved
    // independently, so one may succeed while the other is reported as a problem.
    if (appendChanged) {
        if (workspace.Items().UpdateAppendData(itemId, appendData, &error))
            outcome.appendSaved = true;
        else
            Problem(outcome, "cannot save the append data of item " + std::to_string(itemId) + ": " + error);
    }
    if (pictureChanged) {
        if (!Platform::IsRegularFile(picturePath))
            Problem(outcome,
                    "the new picture " + picturePath + " of item " + std::to_string(itemId) + " is missing");
        else if (!workspace.Items().UpdatePicture(itemId, picturePath, &error))
            Problem(outcome, "cannot save the picture of item " + std::to_string(itemId) + ": " + error);
        else
            outcome.pictureSaved = true;
        // The record is read again so that the cached copy is made from the name and picture the
        // store holds after the update, not from the record read before the command.
        ItemRecord updated;
        std::string cached;
        if (outcome.pictureSaved && workspace.Items().GetItem(itemId, updated))
            CachePicture(updated, cached, &outcome.problems);
    }
    if (iface == current && !Refresh(&error))
        Problem(outcome, error);
    if (busy == 0)
        retiredWindows.clear();
    return outcome;
}

bool CLibraryWindow::DeleteItem(int itemId, std::string* error) {
    CManagerInterface* current = iface;
    if (!current || !window)
        return Fail(error, "the library window is not open");
    // Read before the deletion, because the append data and picture name are still needed
    // afterwards for the cache and for OnItemDeleted.
    ItemRecord record;
    if (!workspace.Items().GetItem(itemId, record, error))
        return Fail(error, "there is no item " + std::to_string(itemId));
    const bool keepPicture = current->IsKeepPictureWhenDeleteItem();
    if (!workspace.Items().DeleteItem(itemId, error))
        return false;
    // Concerns the cached copy only. An empty path from CachedPicturePath means that no such copy
    // was made, so there is nothing to remove.
    if (!keepPicture && record.HasPicture()) {
        std::string cached = CachedPicturePath(record.picture);
        if (!cached.empty())
            Platform::RemoveFile(cached);
    }
    // The table is refilled before the interface is told, so that a module looking at the table in
    // OnItemDeleted finds it without the item.
    Refresh(nullptr);
    current->OnItemDeleted(itemId, record.appendData, record.picture);
    return true;
}

// Gathers each item's files in a staging folder under the names the table chooses, then writes the
// package from there. The first item that fails ends the whole export, unlike ImportItems, which
// goes on with the next.
bool CLibraryWindow::ExportItems(const std::vector<int>& itemIds, std::string packagePath,
                                 std::string* error) {
    CManagerInterface* current = iface;
    CDBResource* table = Table();
    if (!current || !table || !window)
        return Fail(error, "the library window is not open");
    if (itemIds.empty())
        return Fail(error, "no items to export");
    const std::string extension = current->GetExportImportPosfix();
    if (packagePath.empty()) {
        Platform::CFileDialog dialog(false, extension, current->GetDefaultExportName() + "." + extension,
                                     Platform::OFN_OVERWRITEPROMPT, PackageFilter(extension), window.get());
        dialog.SetTitle("导出");
        if (dialog.DoModal() != Platform::IDOK)
            return Fail(error, "the export was cancelled");
        packagePath = dialog.GetPathName();
    }
    // Declared before the package is built, so the folder outlives WriteItemPackage and is removed
    // on each return below.
    StagingFolder staging;
    if (!MakeFreshFolder(workspace.DownloadFolder(), "export-", staging.path, error))
        return false;
    std::vector<PackageItem> package;
    for (int id : itemIds) {
        CDBResource::ItemNode node;
        if (!table->GetItemFullInfo(node, id))
            return Fail(error, "item " + std::to_string(id) + " is not in the table");
        CDBResource::FileMap files;
        PackageItem item;
        item.name = node.name;
        if (!table->PackItemFiles(staging.path, node, files, item.json))
            return Fail(error, "the table cannot pack item " + std::to_string(id) + " \"" + node.name + "\"");
        for (const auto& [key, path] : files) {
            if (!IsInside(staging.path, path))
                return Fail(error, "the table puts the file " + path + " of item " + std::to_string(id) +
                                       " outside the export folder");
            // The store supplies the model and the picture. For other keys the source stays empty,
            // and a file goes into the package only if it already exists at the table's path.
            std::string source;
            if (key == "FileName")
                source = workspace.Items().StoredModelPath(id);
            else if (key == "PreviewFileName")
                source = workspace.Items().StoredPicturePath(id);
            if (!source.empty() &&
                (!CreateFolders(ParentOf(path), error) || !CopyFileAtomically(source, path, error)))
                return false;
            // A file the store lacks (an item without a picture) stays out of the package.
            if (Platform::IsRegularFile(path))
                item.files.emplace_back(key, path);
        }
        package.push_back(std::move(item));
    }
    return WriteItemPackage(packagePath, package, error);
}

// Unpacks the package into a staging folder and creates its items one by one in the given class. A
// false result may still come with entries in created, since the items before and after a refused
// one are kept.
bool CLibraryWindow::ImportItems(int classId, std::string packagePath, std::vector<int>& created,
                                 std::string* error) {
    created.clear();
    CManagerInterface* current = iface;
    CDBResource* table = Table();
    if (!current || !table || !window)
        return Fail(error, "the library window is not open");
    ClassRecord target;
    if (!workspace.Items().GetClass(classId, target))
        return Fail(error, "there is no class " + std::to_string(classId));
    const std::string extension = current->GetExportImportPosfix();
    if (packagePath.empty()) {
        Platform::CFileDialog dialog(true, extension, "", Platform::OFN_FILEMUSTEXIST,
                                     PackageFilter(extension), window.get());
        dialog.SetTitle("导入");
        if (dialog.DoModal() != Platform::IDOK)
            return Fail(error, "the import was cancelled");
        packagePath = dialog.GetPathName();
    }
    StagingFolder staging;
    if (!MakeFreshFolder(workspace.DownloadFolder(), "import-", staging.path, error))
        return false;
    std::vector<PackageItem> package;
    if (!ReadItemPackage(packagePath, staging.path, package, error))
        return false;
    const std::string libraryFolder = workspace.LibraryFolder();
    // Each item is made or refused on its own; a refused one is reported and leaves nothing behind.
    std::string firstFailure;
    // The caller gets only the first reason, while all of them go to the debug output.
    auto refuse = [&](const std::string& why) {
        if (firstFailure.empty())
            firstFailure = why;
        Platform::OutputDebugText("KVTessaResourceManager: " + why + "\n");
    };
    for (const PackageItem& received : package) {
        if (!received.refusal.empty()) {
            refuse("the item \"" + received.name + "\" is not imported: " + received.refusal);
            continue;
        }
        CDBResource::FileMap files(received.files.begin(), received.files.end());
        CDBResource::ItemNode node;
        node.name = received.name;
        node.classId = classId;
        bool unpacked = false;
        std::string reason;
        // A table may refuse by throwing (a file it needs is not in the map); the item is then
        // not created, as for any other refusal.
        try {
            // The table fills the node from the received files and JSON; its append data and
            // picture are used below, while the item's name comes from the package.
            unpacked = table->UnpackItemFiles(libraryFolder, files, received.json, node);
        } catch (const std::exception& failure) {
            reason = std::string(": ") + failure.what();
        }
        if (!unpacked) {
            refuse("the table cannot unpack the item \"" + received.name + "\"" + reason);
            continue;
        }
        NewItem item;
        item.classId = classId;
        item.name = received.name;
        item.appendData = node.appendData;
        if (auto model = files.find("FileName");
            model != files.end() && Platform::IsRegularFile(model->second))
            item.modelPath = model->second;
        // The table put the item's picture into the library's preview folder and the file cache.
        std::string picturePath;
        if (!node.picture.empty() && table->GetItemPreviewPath(libraryFolder, node, picturePath) &&
            Platform::IsRegularFile(picturePath)) {
            item.picturePath = picturePath;
            item.picture = node.picture;
        }
        // The table is asked to pack the node again so that the stored JSON and file key follow
        // the names it uses in this library, not those in the package. If it declines, both stay
        // empty.
        CDBResource::FileMap named;
        std::string info;
        if (table->PackItemFiles(libraryFolder, node, named, info)) {
            item.info = info;
            if (auto model = named.find("FileName"); model != named.end())
                item.fileKey = FileTitleOf(model->second);
        }
        int id = 0;
        std::string failure;
        if (!workspace.Items().AddItem(item, id, &failure)) {
            // Takes back the picture that unpacking left in the preview folder and the file cache,
            // so that a refused item leaves neither behind.
            if (!item.picturePath.empty()) {
                Platform::RemoveFile(item.picturePath);
                workspace.Items().RemoveCachedFile(item.picturePath);
            }
            refuse("cannot store the item \"" + received.name + "\": " + failure);
            continue;
        }
        created.push_back(id);
        ItemRecord stored;
        std::string cached;
        if (workspace.Items().GetItem(id, stored))
            CachePicture(stored, cached, nullptr);
    }
    // One refresh after the loop serves all the items, and it runs even after refusals because
    // others may have been created.
    Refresh(nullptr);
    if (!firstFailure.empty()) {
        if (error)
            *error = firstFailure;
        return false;
    }
    return true;
}

// The table calls this through its store pointer. The signature has no place for an error text, so
// the reason goes to the debug output and the table sees just false.
bool CLibraryWindow::DownloadFile(CDBResource& table, int itemId, bool reserved, std::string& path) {
    (void)table, (void)reserved;
    std::string error;
    if (!workspace.IsOpen())
        return Fail(nullptr,
                    "the item store is not open; item " + std::to_string(itemId) + " is not downloaded");
    if (!workspace.Items().DownloadFile(itemId, workspace.DownloadFolder(), path, &error))
        return Fail(nullptr, "cannot download item " + std::to_string(itemId) + ": " + error);
    return true;
}

// Registers a file with the store's cache for the table. As in DownloadFile, the cause of a
// failure is found only in the debug output.
bool CLibraryWindow::AddCatchedFile(CDBResource& table, const std::string& path) {
    (void)table;
    std::string error;
    if (!workspace.IsOpen())
        return Fail(nullptr, "the item store is not open; " + path + " is not cached");
    if (!workspace.Items().AddCachedFile(path, &error))
        return Fail(nullptr, "cannot cache " + path + ": " + error);
    return true;
}

} // namespace Sandbox
