// Tests of the headless library window with a small test module (a table and an interface of its
// own): opening and closing through ShowManager, the class tree, class commands whose new items are
// uploaded, item commands whose changes are saved as their flags say, the default action,
// deletion, downloads, and export and import of item packages.
#include "HostTestFixture.h"

#include "plugin/host/KVTessaResourceManager.h"

#include "sandbox/store/ItemStorePackage.h"
#include "sandbox/store/Sqlite.h"

#include "platform/Guid.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

namespace {

using KVTessaResourceManager::CDBResource;
using KVTessaResourceManager::CManagerInterface;
using KVTessaResourceManager::NewItemRecord;

// The test module's append data is "<file key>;<heading>"; its files are <key>.glb in the folder it
// is given and Preview/<picture> below it.
class TestTable : public CDBResource {
public:
    TestTable() : CDBResource("Model") {}

    // Counts the calls. The tests use it to tell the two ways of closing apart: a null interface
    // leaves it at 0, CloseByUser raises it to 1.
    void CloseAuxiliaryWindows() override { ++auxiliaryClosed; }

    // Only joins the path and does not look whether the file exists, so it returns true for an
    // item with an empty picture name too; the path then ends in "/Preview/".
    bool GetItemPreviewPath(std::string folder, const ItemNode& item, std::string& path) override {
        path = folder + "/Preview/" + item.picture;
        return true;
    }

    // Everything is derived from the append data: "{OAK};90" gives "{OAK}.glb" in the folder and a
    // heading of 90. Without a semicolon it returns false before touching its outputs. The part
    // after the semicolon must start with a number, because std::stod throws otherwise.
    bool PackItemFiles(std::string folder, const ItemNode& item, FileMap& files, std::string& json) override {
        const std::size_t semicolon = item.appendData.find(';');
        if (semicolon == std::string::npos)
            return false;
        files["FileName"] = folder + "/" + item.appendData.substr(0, semicolon) + ".glb";
        files["PreviewFileName"] = folder + "/Preview/" + item.picture;
        // std::stod yields a double, so a heading written as "90" is dumped as 90.0. The upload
        // test compares the stored text with {"faceDir":90.0}.
        json = nlohmann::ordered_json{{"faceDir", std::stod(item.appendData.substr(semicolon + 1))}}.dump();
        return true;
    }

    // Gives the unpacked item an identity of its own: a fresh key names the picture and starts the
    // append data, so an item imported next to its original shares no file with it. The model file
    // is not looked at here, so a package without one passes this method.
    bool UnpackItemFiles(std::string folder, const FileMap& files, const std::string& json,
                         ItemNode& item) override {
        const std::string key = Platform::GuidToString(Platform::CreateGuid());
        // Looked up before anything is written, so the throw leaves the preview folder as it was.
        const std::string& source = files.at("PreviewFileName"); // throws when the package has none
        item.picture = key + ".png";
        const std::string target = folder + "/Preview/" + item.picture;
        std::string bytes;
        // The order of the two calls matters: when the source cannot be read, the write is skipped
        // and no target appears.
        if (!Platform::ReadWholeFile(source, bytes) || !Platform::WriteFileAtomically(target, bytes))
            return false;
        // The source goes only after its bytes are safely in the target. The target is then
        // registered, which is what lets the export and import test find it with FindCachedFile.
        Platform::RemoveFile(source);
        AddCatchedFile(target);
        // The values sit one level down, under "config", unlike the flat object PackItemFiles
        // writes. A missing faceDir counts as 0, but "config" itself must be an object, since
        // value() throws on other types. std::to_string writes six decimals, so 30 becomes
        // "30.000000".
        auto config = nlohmann::ordered_json::parse(json);
        item.appendData = key + ";" + std::to_string(config["config"].value("faceDir", 0.0));
        return true;
    }

    int auxiliaryClosed = 0;
};

// Plays the module's side of the window: it answers a few commands in fixed ways and keeps what it
// was handed, so that the tests can check both directions of each call.
class TestInterface : public CManagerInterface {
public:
    TestInterface(TestTable* table, std::string libraryFolder, std::string fixtures)
        : CManagerInterface(table), libraryFolder(std::move(libraryFolder)), fixtures(std::move(fixtures)) {}

    bool GetClassMenuCommands(std::vector<std::string>& commands) override {
        commands.push_back("添加模型");
        return true;
    }
    bool GetItemMenuCommands(std::vector<std::string>& commands) override {
        commands.insert(commands.end(), {"修改模型参数", "更换预览图片"});
        return true;
    }
    std::string GetManagerTitle() override { return "模型管理器"; }
    std::string GetLibraryName() override { return "模型库"; }

    // "添加模型" hands back two new items; the second one's model file was never written.
    bool OnClassCommand(Platform::CWnd* parent, std::string& command,
                        std::vector<NewItemRecord>& newItems) override {
        // Noted before the command is looked at, so even a refused command records its parent
        // window.
        seenParent = parent;
        if (command != "添加模型")
            return false;
        // One key ties the parts together: it names the model and the picture and opens the append
        // data, from which PackItemFiles later works out the same file names.
        const std::string key = Platform::GuidToString(Platform::CreateGuid());
        Copy(fixtures + "/model.glb", libraryFolder + "/" + key + ".glb");
        Copy(fixtures + "/picture.png", libraryFolder + "/Preview/" + key + ".png");
        newItems.push_back({"房屋", key + ";90", libraryFolder + "/Preview/" + key + ".png"});
        newItems.push_back({"残缺", "{no-such-key};0", ""});
        return true;
    }

    // The append data and picture path are passed in and out, and the two flags tell the caller
    // which of them to save. Each branch stands for one way a module may behave; an unknown
    // command returns false and leaves both as they were.
    bool OnItemCommand(Platform::CWnd* parent, std::string& command, int itemId, std::string& appendData,
                       std::string& picturePath, bool* appendChanged, bool* pictureChanged) override {
        seenParent = parent;
        seenPicture = picturePath;
        if (command == "修改模型参数") {
            // Replaces all that follows the first semicolon, so "{K};0" becomes "{K};45". The key
            // must stay, because the item's file names are built from it.
            appendData = appendData.substr(0, appendData.find(';')) + ";45";
            *appendChanged = true;
        } else if (command == "更换预览图片") {
            picturePath = fixtures + "/other.png";
            *pictureChanged = true;
        } else if (command == "只改副本") {
            appendData = "changed;0"; // without the flag the framework keeps what it had
        } else if (command == "下载") {
            // Asks twice with the same arguments, so the test can see whether two downloads share
            // a path. A failed download adds nothing, which shows up as a list shorter than 2.
            for (int i = 0; i < 2; ++i) {
                std::string path;
                if (resource->DownloadFile(itemId, false, path))
                    downloads.push_back(path);
            }
        } else if (command == "关闭窗口") {
            // Closes the window from inside its own command and goes on using the parent
            // afterwards. The flag is set only if the parent still gives its title, so a saved
            // change proves that the window object outlived the close.
            std::string text;
            KVTessaResourceManager::ShowManager(nullptr, nullptr, text);
            appendData = appendData.substr(0, appendData.find(';')) + ";7";
            *appendChanged = parent->GetWindowText() == "模型管理器";
        } else {
            return false;
        }
        return true;
    }

    bool OnItemDefaultAction(Platform::CWnd* parent, std::string& command, int itemId,
                             std::string& appendData, std::string& picturePath, bool* appendChanged,
                             bool* pictureChanged) override {
        // Must come before the next line, because command is a reference and is about to be
        // overwritten.
        defaultActionCommand = command;
        command = "单点插入";
        (void)parent, (void)itemId, (void)appendData, (void)picturePath, (void)appendChanged,
            (void)pictureChanged;
        return true;
    }

    // Joins the three arguments into one string, such as "5|{OAK};0|{OAK}.png", so a test can
    // compare a whole call at once and count the calls by the list's size.
    void OnItemDeleted(int itemId, const std::string& appendData, const std::string& picture) override {
        deleted.push_back(std::to_string(itemId) + "|" + appendData + "|" + picture);
    }

    // Returns void because the fatal gtest assertions need that. A failed one leaves only this
    // function: the test is marked as failed, but the caller carries on.
    static void Copy(const std::string& from, const std::string& to) {
        std::string bytes;
        ASSERT_TRUE(Platform::ReadWholeFile(from, bytes)) << from;
        ASSERT_TRUE(Platform::WriteFileAtomically(to, bytes)) << to;
    }

    std::string libraryFolder, fixtures;
    Platform::CWnd* seenParent = nullptr;
    std::string seenPicture;
    // Starts as a word other than the empty string the test expects, so a default action that was
    // not called cannot pass for one called with an empty command.
    std::string defaultActionCommand = "unset";
    std::vector<std::string> downloads;
    std::vector<std::string> deleted;
};

class LibraryWindowTest : public HostTest {
protected:
    // The base class goes first, since the lines below use its folder and host. The fixtures
    // folder must exist before the files are written into it, and both classes are made here so
    // that tests can store items before the window is opened.
    void SetUp() override {
        HostTest::SetUp();
        fixtures = folder + "/fixtures";
        ASSERT_TRUE(Sandbox::CreateFolders(fixtures, nullptr));
        std::string error;
        ASSERT_TRUE(Sandbox::WriteGlbFile(fixtures + "/model.glb", Sandbox::MakeBoxMesh({0, 0, 0}, {2, 3, 4}),
                                          &error));
        // The pictures are plain text, not images. The tests compare only their bytes, and the two
        // texts differ so that a replaced picture can be told from the old one.
        ASSERT_TRUE(Platform::WriteFileAtomically(fixtures + "/picture.png", "picture one"));
        ASSERT_TRUE(Platform::WriteFileAtomically(fixtures + "/other.png", "picture two"));
        // The path makes a root class and a child; the id handed back is that of the last name,
        // the child.
        ASSERT_TRUE(Library().CreateClassPath({"植物", "乔木"}, treeClass, &error)) << error;
        ASSERT_TRUE(Library().CreateClassPath({"建筑"}, buildingClass, &error)) << error;
    }

    // Opens the window as a module's ShowManager does: both objects go to the framework.
    void Open() {
        // The fixture deletes neither object and keeps the pointers only to look at them. Each
        // call makes a new pair and points table and iface at it, so counters and lists start
        // afresh after a second Open.
        table = new TestTable();
        table->Init();
        iface = new TestInterface(table, Ws().LibraryFolder(), fixtures);
        std::string text = "打开";
        ASSERT_TRUE(KVTessaResourceManager::ShowManager(&host.ViewWindow().View(), iface, text));
    }

    // An item in the store as an earlier upload left it.
    int StoredItem(int classId, const std::string& name, const std::string& key) {
        // Writes to the store directly, without the module, but follows TestTable's scheme: the
        // key names the picture and opens the append data. Key "{OAK}" gives "{OAK};0" and
        // "{OAK}.png".
        Sandbox::NewItem item;
        item.classId = classId;
        item.name = name;
        item.appendData = key + ";0";
        item.fileKey = key;
        item.modelPath = fixtures + "/model.glb";
        item.picturePath = fixtures + "/picture.png";
        item.picture = key + ".png";
        int id = 0;
        std::string error;
        EXPECT_TRUE(Ws().Items().AddItem(item, id, &error)) << error;
        // An open window has already loaded its items, so it must be refreshed to know the new
        // one. Before Open there is nothing to refresh.
        if (Library().IsOpen()) {
            EXPECT_TRUE(Library().Refresh(&error)) << error;
        }
        return id;
    }

    std::string Read(const std::string& path) {
        std::string bytes;
        Platform::ReadWholeFile(path, bytes);
        return bytes;
    }

    Sandbox::CLibraryWindow& Library() { return host.Library(); }

    std::string fixtures;
    int treeClass = 0, buildingClass = 0;
    TestTable* table = nullptr;
    TestInterface* iface = nullptr;
};

TEST_F(LibraryWindowTest, ShowManagerOpensTheWindowOverTheStoreAndANullInterfaceClosesIt) {
    // Stored before the window opens, so the checks on the table below show that opening loads
    // what the store holds.
    const int oak = StoredItem(treeClass, "橡树", "{OAK}");
    Open();
    ASSERT_TRUE(Library().IsOpen());
    Platform::CWnd* window = Library().Window();
    EXPECT_TRUE(window->IsWindowVisible());
    EXPECT_EQ(window->GetWindowText(), "模型管理器");
    EXPECT_EQ(window->GetOwner(), &host.ViewWindow().View());
    EXPECT_EQ(Library().OpenText(), "打开");
    EXPECT_EQ(table->store, &Library());
    EXPECT_EQ(table->GetItemName(oak), "橡树");
    EXPECT_EQ(table->GetParentClassOfItem(oak), treeClass);
    // The framework keeps its own copy of every picture for the table.
    EXPECT_EQ(Read(Library().CachedPicturePath("{OAK}.png")), "picture one");

    std::vector<std::string> tree;
    // The tree comes as a flat list, each class after its parent, with a depth. Two spaces per
    // level turn depth 1 into "  乔木", so one comparison covers names, order and nesting.
    for (const Sandbox::LibraryClassEntry& entry : Library().ClassTree())
        tree.push_back(std::string(2 * entry.depth, ' ') + entry.name);
    EXPECT_EQ(tree, (std::vector<std::string>{"植物", "  乔木", "建筑"}));
    int found = 0;
    ASSERT_TRUE(Library().FindClass({"植物", "乔木"}, found));
    EXPECT_EQ(found, treeClass);
    EXPECT_FALSE(Library().FindClass({"乔木"}, found)) << "not a root class";
    ASSERT_TRUE(Library().FindItem(treeClass, "橡树", found));
    EXPECT_EQ(found, oak);
    EXPECT_EQ(Library().ClassMenu(), std::vector<std::string>{"添加模型"});
    EXPECT_EQ(Library().ItemMenu(), (std::vector<std::string>{"修改模型参数", "更换预览图片"}));

    // The handle is kept because the window pointer must not be used after the close. Looking the
    // handle up again then has to give null.
    const Platform::HWND handle = window->GetSafeHwnd();
    std::string text;
    ASSERT_TRUE(KVTessaResourceManager::ShowManager(nullptr, nullptr, text));
    EXPECT_FALSE(Library().IsOpen());
    EXPECT_EQ(Platform::CWnd::FromHandle(handle), nullptr);
    EXPECT_EQ(table->auxiliaryClosed, 0);
    // The objects stay with the framework: a module may still reach its table after the close.
    EXPECT_EQ(table->GetItemName(oak), "橡树");
    // With the window closed the command does not reach the module at all, which is what ran being
    // false means, as opposed to a module that returns false.
    EXPECT_FALSE(Library().RunItemCommand(oak, "修改模型参数").ran);

    // The second Open brings a new table whose counter is 0, so the 1 below comes from CloseByUser
    // alone.
    Open();
    Library().CloseByUser();
    EXPECT_EQ(table->auxiliaryClosed, 1);
    EXPECT_FALSE(Library().IsOpen());
}

TEST_F(LibraryWindowTest, AClassCommandsNewItemsAreUploadedWithTheFilesTheTableNames) {
    Open();
    // The command hands back two items: the first is uploaded, while the second has no model file
    // and becomes a problem. The command as a whole still counts as successful, and the good item
    // is kept.
    Sandbox::LibraryCommandOutcome outcome = Library().RunClassCommand(buildingClass, "添加模型");
    EXPECT_TRUE(outcome.ran);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(iface->currentClassId, buildingClass);
    EXPECT_EQ(iface->seenParent, Library().Window());
    ASSERT_EQ(outcome.createdItems.size(), 1u);
    ASSERT_EQ(outcome.problems.size(), 1u) << "the item without a model file";
    EXPECT_NE(outcome.problems[0].find("残缺"), std::string::npos) << outcome.problems[0];

    Sandbox::ItemRecord item;
    ASSERT_TRUE(Ws().Items().GetItem(outcome.createdItems[0], item));
    EXPECT_EQ(item.classId, buildingClass);
    EXPECT_EQ(item.name, "房屋");
    // The key is a new GUID in each run, so the test reads it back from the append data and checks
    // the file key and the picture name against it.
    const std::string key = item.appendData.substr(0, item.appendData.find(';'));
    EXPECT_EQ(item.fileKey, key);
    EXPECT_EQ(item.picture, key + ".png");
    EXPECT_EQ(item.info, R"({"faceDir":90.0})");
    EXPECT_EQ(Read(Ws().Items().StoredModelPath(item.id)), Read(fixtures + "/model.glb"));
    EXPECT_EQ(Read(Ws().Items().StoredPicturePath(item.id)), "picture one");
    // The table lists it at once.
    ASSERT_EQ(Library().ItemsOfClass(buildingClass).size(), 1u);
    EXPECT_EQ(Library().ItemsOfClass(buildingClass)[0].name, "房屋");

    // Two kinds of refusal: an unknown command reaches the module, which returns false, while an
    // unknown class stops before the module is asked. Neither may add an item, so the class still
    // holds one.
    EXPECT_FALSE(Library().RunClassCommand(buildingClass, "没有的命令").result);
    EXPECT_FALSE(Library().RunClassCommand(9999, "添加模型").ran);
    EXPECT_EQ(Ws().Items().ItemsOfClass(buildingClass).size(), 1u);
}

TEST_F(LibraryWindowTest, ItemCommandsSaveExactlyWhatTheirFlagsSay) {
    struct Case {
        const char* command;
        bool result;
        bool appendSaved;
        bool pictureSaved;
        const char* appendData;
        const char* picture;
    };
    // The third row changes the append data without raising its flag, so "changed;0" must be
    // dropped. The last row is a command the module refuses: it ran, but its result is false and
    // nothing is saved.
    const Case cases[] = {
        {"修改模型参数", true, true, false, "{K};45", "picture one"},
        {"更换预览图片", true, false, true, "{K};0", "picture two"},
        {"只改副本", true, false, false, "{K};0", "picture one"},
        {"没有的命令", false, false, false, "{K};0", "picture one"},
    };
    Open();
    for (const Case& c : cases) {
        // Each round gets a new item, so one command's change cannot reach the next row. The key
        // stays the same, which keeps the expected texts and the cached picture's name fixed.
        const int id = StoredItem(treeClass, "橡树", "{K}");
        Sandbox::LibraryCommandOutcome outcome = Library().RunItemCommand(id, c.command);
        EXPECT_TRUE(outcome.ran) << c.command;
        EXPECT_EQ(outcome.result, c.result) << c.command;
        EXPECT_EQ(outcome.appendSaved, c.appendSaved) << c.command;
        EXPECT_EQ(outcome.pictureSaved, c.pictureSaved) << c.command;
        // The message is built only when the expectation fails, that is when the list has an
        // entry, so front() is not called on an empty list.
        EXPECT_TRUE(outcome.problems.empty()) << c.command << ": " << outcome.problems.front();
        // The command got the framework's cached copy of the picture.
        EXPECT_EQ(iface->seenPicture, Library().CachedPicturePath("{K}.png")) << c.command;
        Sandbox::ItemRecord item;
        ASSERT_TRUE(Ws().Items().GetItem(id, item));
        EXPECT_EQ(item.appendData, c.appendData) << c.command;
        EXPECT_EQ(Read(Ws().Items().StoredPicturePath(id)), c.picture) << c.command;
        // Checks the table in memory as well as the store, since a save has to reach both. A null
        // pointer is turned into an empty string, which no row expects, so a missing item fails
        // here instead of crashing.
        EXPECT_EQ(table->GetItemAppendData(id) ? *table->GetItemAppendData(id) : "", c.appendData)
            << c.command;
    }
}

TEST_F(LibraryWindowTest, TheDefaultActionDownloadsAndDeletionReachTheModule) {
    const int id = StoredItem(treeClass, "橡树", "{OAK}");
    Open();
    EXPECT_TRUE(Library().RunDefaultAction(id).result);
    EXPECT_EQ(iface->defaultActionCommand, "");

    ASSERT_TRUE(Library().RunItemCommand(id, "下载").result);
    ASSERT_EQ(iface->downloads.size(), 2u);
    EXPECT_NE(iface->downloads[0], iface->downloads[1]) << "every download is a fresh file";
    for (const std::string& path : iface->downloads)
        EXPECT_EQ(Read(path), Read(fixtures + "/model.glb"));

    // Path and existence are taken before the deletion; otherwise the later check that the file is
    // gone would also pass for a file that was never there.
    const std::string cached = Library().CachedPicturePath("{OAK}.png");
    ASSERT_TRUE(Platform::IsRegularFile(cached));
    std::string error;
    ASSERT_TRUE(Library().DeleteItem(id, &error)) << error;
    EXPECT_EQ(iface->deleted, std::vector<std::string>{std::to_string(id) + "|{OAK};0|{OAK}.png"});
    Sandbox::ItemRecord gone;
    EXPECT_FALSE(Ws().Items().GetItem(id, gone));
    EXPECT_FALSE(Platform::IsRegularFile(cached));
    EXPECT_TRUE(Library().ItemsOfClass(treeClass).empty());
    // A second deletion fails and must not tell the module again, so the list still has one entry.
    EXPECT_FALSE(Library().DeleteItem(id, &error));
    EXPECT_EQ(iface->deleted.size(), 1u);
}

TEST_F(LibraryWindowTest, ACommandMayCloseTheWindowItRunsIn) {
    const int id = StoredItem(treeClass, "橡树", "{OAK}");
    Open();
    // The command closes the window midway, yet its change must still be saved: "{OAK};0" becomes
    // "{OAK};7" in the store.
    Sandbox::LibraryCommandOutcome outcome = Library().RunItemCommand(id, "关闭窗口");
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(Library().IsOpen());
    EXPECT_TRUE(outcome.appendSaved) << "the window it was given answered until the command returned";
    Sandbox::ItemRecord item;
    ASSERT_TRUE(Ws().Items().GetItem(id, item));
    EXPECT_EQ(item.appendData, "{OAK};7");
}

TEST_F(LibraryWindowTest, ExportedItemsComeBackThroughThePackageAsNewItems) {
    const int oak = StoredItem(treeClass, "橡树", "{OAK}");
    Open();
    const std::string package = folder + "/out.zip";
    std::string error;
    ASSERT_TRUE(Library().ExportItems({oak}, package, &error)) << error;

    std::vector<int> created;
    // Imports into another class than the item came from, so the copy's class must come from this
    // argument and not from the package.
    ASSERT_TRUE(Library().ImportItems(buildingClass, package, created, &error)) << error;
    ASSERT_EQ(created.size(), 1u);
    Sandbox::ItemRecord copy;
    ASSERT_TRUE(Ws().Items().GetItem(created[0], copy));
    EXPECT_EQ(copy.name, "橡树");
    EXPECT_EQ(copy.classId, buildingClass);
    const std::string key = copy.appendData.substr(0, copy.appendData.find(';'));
    EXPECT_NE(key, "{OAK}") << "the table made a new key";
    EXPECT_EQ(copy.fileKey, key);
    EXPECT_EQ(copy.picture, key + ".png");
    EXPECT_EQ(Read(Ws().Items().StoredModelPath(copy.id)), Read(fixtures + "/model.glb"));
    EXPECT_EQ(Read(Ws().Items().StoredPicturePath(copy.id)), "picture one");
    std::string cached;
    EXPECT_TRUE(Ws().Items().FindCachedFile(key + ".png", cached)) << "the table registered its picture";
    // Nothing of the package is left lying about in the workspace.
    EXPECT_TRUE(Platform::ListFolder(Ws().DownloadFolder()).empty());

    // Without a path the user names the file.
    ui.AnswerFileDialog(folder + "/chosen.zip");
    ASSERT_TRUE(Library().ExportItems({oak}, "", &error)) << error;
    EXPECT_TRUE(Platform::IsRegularFile(folder + "/chosen.zip"));
    ASSERT_EQ(ui.CommonDialogs().size(), 1u);
    EXPECT_EQ(ui.CommonDialogs()[0].file.initialName, "模型库.zip");
    ui.CancelCommonDialog();
    // created still holds the id from the first import. A cancelled dialog has to fail and also
    // empty the list, so the caller is not left with old ids.
    EXPECT_FALSE(Library().ImportItems(buildingClass, "", created, &error));
    EXPECT_TRUE(created.empty());
}

TEST_F(LibraryWindowTest, APackageTheTableCannotUnpackCreatesNothing) {
    Sandbox::NewItem bare;
    bare.classId = treeClass;
    bare.name = "无图";
    bare.appendData = "{BARE};0";
    bare.fileKey = "{BARE}";
    bare.modelPath = fixtures + "/model.glb";
    int id = 0;
    std::string error;
    ASSERT_TRUE(Ws().Items().AddItem(bare, id, &error)) << error;
    Open();
    const std::string package = folder + "/bare.zip";
    // The item was stored without a picture. Export accepts that; the refusal comes only at
    // import, with an error that names the item.
    ASSERT_TRUE(Library().ExportItems({id}, package, &error)) << error;
    std::vector<int> created;
    EXPECT_FALSE(Library().ImportItems(buildingClass, package, created, &error));
    EXPECT_NE(error.find("无图"), std::string::npos) << error;
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(Ws().Items().ItemsOfClass(buildingClass).empty());
}

// Import goes item by item: a package with items that cannot be made gives the others and fails naming
// the first refused one, and a refused item leaves nothing, neither a picture in the preview folder nor
// an entry in the file cache.
TEST_F(LibraryWindowTest, AnImportMakesTheWholeItemsAndLeavesNothingOfTheRefusedOnes) {
    const std::string picture = fixtures + "/picture.png", model = fixtures + "/model.glb";
    const std::string empty = fixtures + "/empty.png";
    ASSERT_TRUE(Platform::WriteFileAtomically(empty, ""));
    const std::string config = R"({"faceDir":30.0})";
    // Only the second item is whole. The others lack a model, have an empty picture, or carry a
    // name that is too long or holds a line break. The one without a model comes first, so it is
    // the name the error must give, and its picture is good enough for UnpackItemFiles to copy,
    // which puts the cleaning up to the test.
    const std::vector<Sandbox::PackageItem> items = {
        {"无模型", config, {{"PreviewFileName", picture}}, ""},
        {"完整", config, {{"FileName", model}, {"PreviewFileName", picture}}, ""},
        {"空图", config, {{"FileName", model}, {"PreviewFileName", empty}}, ""},
        {std::string(300, 'x'), config, {{"FileName", model}, {"PreviewFileName", picture}}, ""},
        {"换行\n名", config, {{"FileName", model}, {"PreviewFileName", picture}}, ""},
    };
    const std::string package = folder + "/mixed.zip";
    std::string error;
    ASSERT_TRUE(Sandbox::WriteItemPackage(package, items, &error)) << error;
    Open();
    const std::string previews = Ws().LibraryFolder() + "/Preview";
    // Counted after Open and before the import, so the difference measures the import alone.
    const std::size_t previewsBefore = Platform::ListFolder(previews).size();

    std::vector<int> created;
    // The result is false although one item was made, so a caller must read created even after a
    // failure.
    EXPECT_FALSE(Library().ImportItems(buildingClass, package, created, &error));
    EXPECT_NE(error.find("无模型"), std::string::npos) << error;
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(Ws().Items().ItemsOfClass(buildingClass), created);
    Sandbox::ItemRecord made;
    ASSERT_TRUE(Ws().Items().GetItem(created[0], made));
    EXPECT_EQ(made.name, "完整");
    EXPECT_EQ(Read(Ws().Items().StoredModelPath(made.id)), Read(model));

    const std::vector<Platform::FolderEntry> after = Platform::ListFolder(previews);
    ASSERT_EQ(after.size(), previewsBefore + 1) << "the made item's picture only";
    Sandbox::SqliteDatabase db;
    ASSERT_TRUE(db.Open(Ws().StoreDatabase(), &error)) << error;
    Sandbox::SqliteStatement count;
    // An aggregate without grouping gives exactly one row, even for an empty table, so a single
    // Step is enough. With a count of 1, min(name) is simply the name of the only entry.
    ASSERT_TRUE(db.Prepare("SELECT count(*), min(name) FROM cachedFiles", count, &error)) << error;
    ASSERT_EQ(count.Step(), Sandbox::SqliteStatement::StepResult::Row);
    EXPECT_EQ(count.ColumnInt(0), 1) << "the made item's picture only";
    // The cache keeps its names in lower case, so the picture's name is lowered before the
    // comparison.
    EXPECT_EQ(count.ColumnText(1), Platform::ToLowerAscii(made.picture));
    EXPECT_TRUE(Platform::ListFolder(Ws().DownloadFolder()).empty());
}

} // namespace
