// The model table's item-file operations, and the hostile record fields they must refuse.
#include "LibraryFixture.h"

#include "panels/PanelAccess.h"
#include "platform/Guid.h"
#include "plugin/Folders.h"

#include <nlohmann/json.hpp>

namespace {

using Node = KVTessaResourceManager::CDBResource::ItemNode;

// The fixture puts an exchange folder beside the library that LibraryTest sets up and gives each
// test its own table. Tests hand the table item records and check the names it returns and the
// files it leaves on disk.
class ModelResourceTest : public LibraryTest {
protected:
    void SetUp() override {
        // Overriding SetUp hides the base version, which GoogleTest does not run by itself, so it
        // has to be called here before anything else is prepared.
        LibraryTest::SetUp();
        exchange = folder + "/exchange";
        // A failed assertion in SetUp makes GoogleTest leave out the test body, so no test runs
        // without the Preview folder.
        ASSERT_TRUE(Sandbox::CreateFolders(exchange + "/Preview", nullptr));
    }

    // Builds a record in which just the two fields under test vary. In appendData, split at
    // semicolons, the third field names the model folder and the fourth the exported file. The
    // nine-field form ends with faceDir and scale.
    static Node Make(const std::string& appendData, const std::string& picture) {
        Node node;
        node.id = 7;
        node.name = "木箱";
        node.picture = picture;
        node.appendData = appendData;
        return node;
    }

    CModelResource table;
    std::string exchange;
};

TEST_F(ModelResourceTest, PackNamesTheModelAndPictureAndWritesTheDefaultsAtTheTop) {
    Node node = Make("20140425;1;{M};{F}", "{F}.jpg");
    CModelResource::FileMap files;
    std::string json;
    ASSERT_TRUE(table.PackItemFiles(exchange, node, files, json));
    // The model name comes from the fourth field plus ".glb", while the picture keeps its whole
    // name and goes under Preview. Neither file is created here, so packing works on names alone
    // and does not need them to exist.
    EXPECT_EQ(files, (CModelResource::FileMap{{"FileName", exchange + "/{F}.glb"},
                                              {"PreviewFileName", exchange + "/Preview/{F}.jpg"}}));
    // Both sides are parsed, so spacing, key order and 1 against 1.0 make no difference. The
    // four-field record carries no faceDir or scale, which is why 0 and 1 appear.
    EXPECT_EQ(nlohmann::json::parse(json), nlohmann::json::parse(R"({"faceDir":0,"scale":1})"));
    std::string model;
    ASSERT_TRUE(table.GetItemModelPath(exchange, node, model));
    EXPECT_EQ(model, exchange + "/{M}");
    // With three fields there is no file key to build a name from, and packing has to fail rather
    // than invent one.
    EXPECT_FALSE(table.PackItemFiles(exchange, Make("20140425;1;{M}", "{F}.jpg"), files, json));
}

TEST_F(ModelResourceTest, UnpackMakesANewKeyTakesTheExtensionFromTheFileNameAndDeletesReceivedFiles) {
    struct Case {
        std::string source;
        std::string extension;
        bool sourceRemains;
    };
    const std::string library = KVTessaModelManager::GetLibraryFolder();
    // The dot in the folder name checks that the extension is sought in the file name alone:
    // "a.b/picture" has none, and "b/picture" must not be taken for one.
    ASSERT_TRUE(Sandbox::CreateFolders(folder + "/a.b", nullptr));
    const Case cases[] = {
        {folder + "/received.png", "png", false},
        {folder + "/a.b/picture", "", false},
        {library + "/Preview/kept.jpg", "jpg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ASSERT_TRUE(Platform::WriteFileAtomically(c.source, "picture bytes"));
        Node node;
        ASSERT_TRUE(table.UnpackItemFiles(exchange, {{"PreviewFileName", c.source}},
                                          R"({"config":{"faceDir":12.5,"scale":3}})", node));
        // The text before the first dot is the new key, since GUID text holds no dots itself.
        const std::string key = node.picture.substr(0, node.picture.find('.'));
        Platform::GUID guid;
        EXPECT_TRUE(Platform::GuidFromString(key, guid));
        // 32 hexadecimal digits, four hyphens and two braces make 38 characters.
        EXPECT_EQ(key.size(), 38u);
        // The dot is kept even when the extension is empty, so the second case yields the key
        // followed by a bare dot.
        EXPECT_EQ(node.picture, key + "." + c.extension);
        // The same new key serves as model key and file key. Numbers are written with three
        // decimals, so faceDir 12.5 becomes 12.500 and scale 3 becomes 3.000.
        EXPECT_EQ(node.appendData, "20190412;1;" + key + ";" + key + ";0.000;0.000;0.000;12.500;3.000");
        EXPECT_EQ(Read(exchange + "/Preview/" + node.picture), "picture bytes");
        // A received file is moved in effect: copied, then deleted. A source already inside the
        // library folder belongs to the library and has to stay.
        EXPECT_EQ(Platform::PathExists(c.source), c.sourceRemains);
    }
    // A library folder's sibling whose name starts like it is no part of it.
    const std::string sibling = library + "2.png";
    ASSERT_TRUE(Platform::WriteFileAtomically(sibling, "x"));
    Node node;
    ASSERT_TRUE(table.UnpackItemFiles(exchange, {{"PreviewFileName", sibling}}, "{}", node));
    EXPECT_FALSE(Platform::PathExists(sibling));
    // An empty JSON object has no "config", so faceDir falls back to 0 and scale to 1.
    EXPECT_TRUE(node.appendData.ends_with(";0.000;1.000"));

    Node untouched;
    // Without a PreviewFileName entry the call fails, and the node must not be left half filled.
    EXPECT_FALSE(table.UnpackItemFiles(exchange, {{"FileName", folder + "/m.glb"}}, "{}", untouched));
    EXPECT_TRUE(untouched.appendData.empty());

    // A preview folder that cannot be written: the received picture is all there is, so it stays.
    const std::string blocked = folder + "/blocked";
    ASSERT_TRUE(Sandbox::CreateFolders(blocked, nullptr));
    // A file and a folder cannot share a name, so the plain file makes it impossible to create or
    // fill blocked/Preview.
    ASSERT_TRUE(Platform::WriteFileAtomically(blocked + "/Preview", "a file where the folder would be"));
    const std::string received = folder + "/only-copy.png";
    ASSERT_TRUE(Platform::WriteFileAtomically(received, "picture bytes"));
    EXPECT_FALSE(table.UnpackItemFiles(blocked, {{"PreviewFileName", received}}, "{}", untouched));
    EXPECT_TRUE(untouched.appendData.empty());
    // The source may be deleted only once its copy has succeeded; the other order would lose the
    // picture here.
    EXPECT_EQ(Read(received), "picture bytes");
}

TEST_F(ModelResourceTest, CopyTakesTheModelFolderAndTheCachedPicture) {
    const std::string cache = KVTessaModelManager::GetModelCacheFolder() + "/{M}";
    ASSERT_TRUE(Sandbox::CreateFolders(cache + "/tex", nullptr));
    ASSERT_TRUE(Platform::WriteFileAtomically(cache + "/model.MOD", "mod"));
    ASSERT_TRUE(Platform::WriteFileAtomically(cache + "/tex/a.jpg", "tex"));
    ASSERT_TRUE(Sandbox::CreateFolders(KVTessaModelManager::GetTexturesFolder() + "/Model", nullptr));
    ASSERT_TRUE(
        Platform::WriteFileAtomically(KVTessaModelManager::GetTexturesFolder() + "/Model/{F}.png", "pic"));
    // The third field selects the folder in the model cache, copied with its subfolders. The
    // picture comes from Model under the textures folder and lands directly in the target, not
    // under Preview.
    ASSERT_TRUE(table.CopyItemFiles(exchange, Make("20190412;1;{M};{F};0;0;0;0;1", "{F}.png")));
    EXPECT_EQ(Read(exchange + "/{M}/model.MOD"), "mod");
    EXPECT_EQ(Read(exchange + "/{M}/tex/a.jpg"), "tex");
    EXPECT_EQ(Read(exchange + "/{F}.png"), "pic");
    // Either half missing fails the whole copy: first a model folder that is not in the cache,
    // then a picture that does not exist.
    EXPECT_FALSE(table.CopyItemFiles(exchange, Make("20190412;1;{NONE};{F};0;0;0;0;1", "{F}.png")));
    EXPECT_FALSE(table.CopyItemFiles(exchange, Make("20190412;1;{M};{F};0;0;0;0;1", "{MISSING}.png")));
}

// Fields from the server's records are names of files in our folders; none may reach beyond them.
TEST_F(ModelResourceTest, HostileRecordFieldsCopyAndDeleteNothing) {
    const std::string library = KVTessaModelManager::GetLibraryFolder();
    const std::string outside = folder + "/outside";
    ASSERT_TRUE(Sandbox::CreateFolders(outside, nullptr));
    ASSERT_TRUE(Platform::WriteFileAtomically(outside + "/victim.glb", "keep"));
    // This is the file that a file key of "*" would match if it were expanded as a pattern.
    ASSERT_TRUE(Platform::WriteFileAtomically(library + "/{OTHER}.glb", "keep"));
    ASSERT_TRUE(Sandbox::CreateFolders(KVTessaModelManager::GetModelCacheFolder() + "/{M}", nullptr));
    struct Case {
        const char* what;
        std::string appendData;
        std::string picture;
    };
    const Case cases[] = {
        {"model key climbs out", "20190412;1;../../../outside;{F};0;0;0;0;1", "{F}.png"},
        {"model key is the cache itself", "20190412;1;.;{F};0;0;0;0;1", "{F}.png"},
        {"file key is a wildcard", "20190412;1;{M};*;0;0;0;0;1", "{F}.png"},
        {"file key names a folder", "20190412;1;{M};../outside/victim;0;0;0;0;1", "{F}.png"},
        {"empty file key", "20190412;1;{M};;0;0;0;0;1", "{F}.png"},
        {"picture climbs out", "20190412;1;{M};{F};0;0;0;0;1", "../../outside/victim.glb"},
        {"picture is a wildcard", "20190412;1;{M};{F};0;0;0;0;1", "*.png"},
        {"picture is the preview folder's parent", "20190412;1;{M};{F};0;0;0;0;1", "."},
    };
    KVTessaModelManager::ManagerCallbacks none;
    CModelManagerInterface iface(&table, &none);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Node node = Make(c.appendData, c.picture);
        // The pointer difference is the index of the case, so the targets run from copy-0 to
        // copy-7 and no case sees another's files.
        const std::string target = folder + "/copy-" + std::to_string(&c - cases);
        EXPECT_FALSE(table.CopyItemFiles(target, node));
        EXPECT_FALSE(Platform::PathExists(target + "/victim.glb"));
        CModelResource::FileMap files;
        std::string json, path;
        // Packing needs no files on disk, so a false result here comes from the fields themselves
        // and not from something missing.
        EXPECT_FALSE(table.PackItemFiles(library, node, files, json));
        iface.OnItemDeleted(node.id, c.appendData, c.picture);
        // The deletion returns no result to check, so it is judged by what survives: the file a
        // climbing name points at, the one a wildcard matches, and the library's own Config.ini.
        EXPECT_TRUE(Platform::PathExists(outside + "/victim.glb"));
        EXPECT_TRUE(Platform::PathExists(library + "/{OTHER}.glb"));
        EXPECT_TRUE(Platform::PathExists(library + "/Config.ini"));
    }
}

} // namespace

namespace {

TEST_F(ModelResourceTest, ClosingTheAuxiliaryWindowsClosesBothPanels) {
    KVTessaResourceManager::UsageCounters counters;
    // Both panels must really exist first, or the null checks after closing would prove nothing.
    ASSERT_NE(showEditPanel(nullptr, &counters), nullptr);
    ASSERT_NE(showInsertPanel(nullptr, &counters), nullptr);
    table.CloseAuxiliaryWindows();
    EXPECT_EQ(editPanel(), nullptr);
    EXPECT_EQ(insertPanel(), nullptr);
    // Closing again with no panel open must be harmless.
    table.CloseAuxiliaryWindows();
}

} // namespace

namespace {

// An item that never had a picture is still exported: the framework leaves out the picture it lacks.
TEST_F(ModelResourceTest, AnItemWithoutAPicturePacksItsModel) {
    Node node = Make("20190412;1;{M};{F};0;0;0;0;1", "");
    CModelResource::FileMap files;
    std::string json;
    ASSERT_TRUE(table.PackItemFiles(exchange, node, files, json));
    EXPECT_EQ(files["FileName"], exchange + "/{F}.glb");

    KVTessaModelManager::ManagerCallbacks none;
    // The second half takes the same kind of record through the whole export, with an item that
    // has real geometry and no picture.
    const int item =
        Item(Class({"设施"}), "木箱", "20190412;1;{M};{F};0;0;0;0;1", Box("crate", {0, 0, 0}, {1, 1, 1}));
    Open(none);
    std::string error;
    EXPECT_TRUE(host.Library().ExportItems({item}, folder + "/crate.kvpk", &error)) << error;
}

} // namespace
