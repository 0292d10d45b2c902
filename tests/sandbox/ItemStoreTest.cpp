// Tests of the item store: classes and items with their files across a restart, downloads, updates,
// deletion, refused input, the file cache, exports and item packages.
#include "sandbox/store/ItemStore.h"
#include "sandbox/store/ItemStorePackage.h"
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Sandbox;

// Runs ItemStore against a real database file and file folder, and the item package writer and
// reader against real package files, all inside a TempFolder that is made on construction and
// removed on destruction. The ItemStoreTest cases change the store and often call Reopen, so that
// what they read back has come from disk and not from memory. The ItemPackage cases need no store:
// they write a package and read it back, or build its bytes with Package so that one field is
// wrong. Refused calls are followed by a check that no file and no changed output is left.
struct TempFolder {
    std::string path;
    TempFolder() { MakeFreshFolder(Platform::SystemTempFolder(), "sbstore-items-", path, nullptr); }
    ~TempFolder() { RemoveFolderTree(path, nullptr); }
};

// Hands back whatever ReadWholeFile put in the string and drops its result, so a file that cannot
// be read shows up as a failed text comparison in the caller.
std::string ReadText(const std::string& path) {
    std::string text;
    Platform::ReadWholeFile(path, text);
    return text;
}

// Returns the path it was given, so a test can create a file and name it as input in one
// expression.
std::string WriteFile(const std::string& path, const std::string& bytes) {
    Platform::WriteFileAtomically(path, bytes);
    return path;
}

class ItemStoreTest : public ::testing::Test {
protected:
    // The first open goes through Reopen too. The assertion keeps a test body from running on a
    // store that did not open.
    void SetUp() override { ASSERT_TRUE(Reopen()); }
    // Closes the store and opens it on the same two paths, which stands in for a program restart.
    // On the call from SetUp, Close runs on a store that was not opened yet. The error text is
    // reported here, so callers only need to assert the result.
    bool Reopen() {
        store.Close();
        std::string error;
        bool ok = store.Open(temp.path + "/store.db", temp.path + "/store", &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // Adds an item with a fixed appendData and a model file holding glbBytes. Each call overwrites
    // the same upload.glb, so a test must not expect the upload to keep an earlier item's bytes. A
    // failed add is reported without stopping the test, and the id then returned is still 0 if
    // AddItem left it alone.
    int AddModel(int classId, const std::string& name, const std::string& glbBytes,
                 const std::string& picture = "") {
        NewItem item;
        item.classId = classId;
        item.name = name;
        item.appendData = "20190412;1;{K};{K};0.000;0.000;0.000;0.000;1.000";
        item.modelPath = WriteFile(temp.path + "/upload.glb", glbBytes);
        // The picture argument is a bare file name inside the temporary folder, not a path.
        // Leaving it empty adds an item without a picture.
        if (!picture.empty())
            item.picturePath = WriteFile(temp.path + "/" + picture, "picture of " + name);
        int id = 0;
        std::string error;
        EXPECT_TRUE(store.AddItem(item, id, &error)) << error;
        return id;
    }
    // Declared before the store on purpose or not, the order matters: members are destroyed in
    // reverse, so the store goes first and its folder is removed only afterwards.
    TempFolder temp;
    ItemStore store;
};

TEST_F(ItemStoreTest, ClassesItemsAndFilesSurviveARestart) {
    std::string error;
    int trees = 0, broadleaf = 0, small = 0;
    // One call makes all three levels and gives back the id of the innermost. The two lookups that
    // follow walk down from parent 0, the top level, to get the ids of the outer classes.
    ASSERT_TRUE(store.EnsureClassPath({"Trees", "Broadleaf", "Small"}, small, &error)) << error;
    ASSERT_TRUE(store.FindClass(0, "Trees", trees));
    ASSERT_TRUE(store.FindClass(trees, "Broadleaf", broadleaf));
    int lamps = 0;
    ASSERT_TRUE(store.CreateClass(0, "路灯", lamps, &error)) << error;

    NewItem item;
    item.classId = small;
    item.name = "Oak";
    item.appendData = "20190412;1;{A};{A};0.000;0.000;0.000;90.000;2.500";
    item.info = R"({"config":{"faceDir":90}})";
    item.fileKey = "{A}";
    item.modelPath = WriteFile(temp.path + "/oak.glb", "glTF oak bytes");
    item.picturePath = WriteFile(temp.path + "/{A}.png", "png of oak");
    int oak = 0;
    ASSERT_TRUE(store.AddItem(item, oak, &error)) << error;
    int lamp = AddModel(lamps, "街灯", "glTF lamp");

    // From here on everything is read through the reopened store, with ids handed out before the
    // restart, so those ids must stay valid as well as the data.
    ASSERT_TRUE(Reopen());
    std::vector<std::string> path;
    ASSERT_TRUE(store.ClassPath(small, path));
    EXPECT_EQ(path, (std::vector<std::string>{"Trees", "Broadleaf", "Small"}));
    int found = 0;
    EXPECT_TRUE(store.FindClassPath({"Trees", "Broadleaf", "Small"}, found));
    EXPECT_EQ(found, small);
    // The size is asserted first because the next lines index the list. The expected order fits
    // both creation order and byte order of the names, so this check does not tell the two apart.
    ASSERT_EQ(store.ChildClasses(0).size(), 2u);
    EXPECT_EQ(store.ChildClasses(0)[0].name, "Trees");
    EXPECT_EQ(store.ChildClasses(0)[1].name, "路灯");
    EXPECT_EQ(store.ChildClasses(trees).size(), 1u);

    ItemRecord record;
    ASSERT_TRUE(store.GetItem(oak, record, &error)) << error;
    EXPECT_EQ(record.name, "Oak");
    EXPECT_EQ(record.classId, small);
    EXPECT_EQ(record.appendData, item.appendData);
    EXPECT_EQ(record.info, item.info);
    EXPECT_EQ(record.fileKey, "{A}");
    EXPECT_EQ(record.picture, "{A}.png");
    // The size is in bytes: "glTF oak bytes" is 4 + 1 + 3 + 1 + 5 = 14.
    EXPECT_EQ(record.modelSize, 14);
    EXPECT_EQ(store.ItemsOfClass(small), std::vector<int>{oak});
    EXPECT_EQ(store.ItemsOfClass(lamps), std::vector<int>{lamp});
    EXPECT_TRUE(store.ItemsOfClass(trees).empty()) << "only items directly in the class";
    ASSERT_EQ(store.AllItems().size(), 2u);
    EXPECT_EQ(store.AllItems()[0].id, oak);

    // Downloads are fresh files each time, with the stored bytes.
    std::string first, second;
    // Both downloads go to the same folder, so the second has to choose another name. Reading the
    // first only after the second was made also shows that it was not overwritten.
    ASSERT_TRUE(store.DownloadFile(oak, temp.path + "/downloads", first, &error)) << error;
    ASSERT_TRUE(store.DownloadFile(oak, temp.path + "/downloads", second, &error)) << error;
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadText(first), "glTF oak bytes");
    EXPECT_EQ(ReadText(second), "glTF oak bytes");
    std::string picture = temp.path + "/cached.png";
    ASSERT_TRUE(store.CopyPicture(oak, picture, &error)) << error;
    EXPECT_EQ(ReadText(picture), "png of oak");
}

TEST_F(ItemStoreTest, StoreFileNamesComeFromIdsOnly) {
    int cls = 0;
    ASSERT_TRUE(store.CreateClass(0, "c", cls, nullptr));
    // If the item name were used to build a file name, this one would climb two folders out of the
    // store.
    int id = AddModel(cls, "../../escape", "bytes", "p.png");
    ASSERT_GT(id, 0);
    std::vector<std::string> names;
    for (const Platform::FolderEntry& entry : Platform::ListFolder(temp.path + "/store"))
        names.push_back(entry.name);
    // The comparison is exact, so it also depends on the listing order, with ".glb" ahead of
    // ".preview". The picture is stored without its own extension; the name p.png does not appear
    // in the folder.
    EXPECT_EQ(names,
              (std::vector<std::string>{std::to_string(id) + ".glb", std::to_string(id) + ".preview"}));
    EXPECT_EQ(store.StoredModelPath(id), temp.path + "/store/" + std::to_string(id) + ".glb");
    ItemRecord record;
    ASSERT_TRUE(store.GetItem(id, record));
    EXPECT_EQ(record.name, "../../escape") << "the name is data, kept as given";
}

TEST_F(ItemStoreTest, TextThatLooksLikeSqlIsStoredAsText) {
    // The quote and bracket would end a text literal and its value list if the name were pasted
    // into a statement, and the dashes would comment out the rest. The same text is used as a
    // class name, an item name and part of appendData.
    const std::string hostile = "x'); DROP TABLE items; --";
    int cls = 0;
    std::string error;
    ASSERT_TRUE(store.CreateClass(0, hostile, cls, &error)) << error;
    int id = AddModel(cls, hostile, "glb");
    // Adds a double quote and a second statement, so the update path is tried with the other quote
    // character as well.
    ASSERT_TRUE(store.UpdateAppendData(id, hostile + "\"; DELETE FROM classes;", &error)) << error;
    ASSERT_TRUE(Reopen());
    ItemRecord record;
    ASSERT_TRUE(store.GetItem(id, record));
    EXPECT_EQ(record.name, hostile);
    EXPECT_EQ(record.appendData, hostile + "\"; DELETE FROM classes;");
    int found = 0;
    // Here the text is a search key rather than a stored value, and finding the class also shows
    // that the classes table still has its rows.
    EXPECT_TRUE(store.FindClass(0, hostile, found));
}

TEST_F(ItemStoreTest, RefusedInputChangesNothing) {
    int cls = 0;
    ASSERT_TRUE(store.CreateClass(0, "c", cls, nullptr));
    // Both files are valid, so a row that uses them is refused for the one value it gets wrong and
    // not for a bad file.
    std::string glb = WriteFile(temp.path + "/m.glb", "glb");
    std::string png = WriteFile(temp.path + "/p.png", "png");
    struct Case {
        const char* what;
        NewItem item;
        const char* mention;
    };
    // The values are positional. After the class id and name, the fifth is the file key, the sixth
    // the picture name, the seventh the model path and the last the picture path. A field added in
    // the middle of NewItem would shift these rows.
    const Case cases[] = {
        {"empty name", {cls, "", "", "", "", "", glb, ""}, "must not be empty"},
        {"name of 256 bytes", {cls, std::string(256, 'n'), "", "", "", "", glb, ""}, "longer than 255 bytes"},
        {"control character", {cls, "a\tb", "", "", "", "", glb, ""}, "control character"},
        {"invalid UTF-8", {cls, "\xff\xfe", "", "", "", "", glb, ""}, "UTF-8"},
        {"no such class", {cls + 100, "n", "", "", "", "", glb, ""}, "no class"},
        {"missing model file",
         {cls, "n", "", "", "", "", temp.path + "/none.glb", ""},
         "not a readable file"},
        {"model is a folder", {cls, "n", "", "", "", "", temp.path, ""}, "not a readable file"},
        {"file key with a slash", {cls, "n", "", "", "a/b", "", glb, ""}, "not a plain file name"},
        {"file key ..", {cls, "n", "", "", "..", "", glb, ""}, "not a plain file name"},
        {"picture name without file", {cls, "n", "", "", "", "p.png", glb, ""}, "without a picture file"},
        {"picture name with backslash",
         {cls, "n", "", "", "", "..\\p.png", glb, png},
         "not a plain file name"},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that a refused add leaves the caller's id untouched, which a
        // start value of 0 could not tell from a reset.
        int id = -1;
        std::string error;
        EXPECT_FALSE(store.AddItem(c.item, id, &error)) << c.what;
        EXPECT_NE(error.find(c.mention), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(id, -1) << c.what;
    }
    // Checked once after all the rows, because a record or file left by one of them would still be
    // there.
    EXPECT_TRUE(store.AllItems().empty());
    EXPECT_TRUE(Platform::ListFolder(temp.path + "/store").empty());
    // The accepted side of the length limit: 255 bytes pass here, while the row with 256 is
    // refused above.
    int longest = -1;
    std::string why;
    EXPECT_TRUE(store.AddItem({cls, std::string(255, 'n'), "", "", "", "", glb, ""}, longest, &why))
        << "a name of exactly 255 bytes is accepted: " << why;
    ASSERT_TRUE(store.DeleteItem(longest, &why)) << why;

    int id = 0;
    std::string error;
    EXPECT_FALSE(store.CreateClass(0, "c", id, &error)) << "names are unique among siblings";
    // The parent id belongs to no class, so the refusal comes from the parent and not from the
    // name, which is new.
    EXPECT_FALSE(store.CreateClass(cls + 100, "d", id, &error));
    ItemRecord record;
    EXPECT_FALSE(store.GetItem(12345, record, &error));
    std::string path;
    EXPECT_FALSE(store.DownloadFile(12345, temp.path, path, &error));
}

TEST_F(ItemStoreTest, UpdatesAndDeletion) {
    std::string error;
    int cls = 0, child = 0;
    ASSERT_TRUE(store.CreateClass(0, "c", cls, nullptr));
    ASSERT_TRUE(store.CreateClass(cls, "child", child, nullptr));
    // Starts with a .jpg so that the later change to a .png shows the recorded picture name being
    // replaced together with its extension.
    int id = AddModel(child, "m", "glb bytes", "old.jpg");
    ItemRecord before;
    ASSERT_TRUE(store.GetItem(id, before));

    ASSERT_TRUE(store.UpdateAppendData(id, "20190412;1;{B};{B};0.000;0.000;0.000;45.000;1.000", &error))
        << error;
    std::string newPicture = WriteFile(temp.path + "/{B}.png", "new picture");
    ASSERT_TRUE(store.UpdatePicture(id, newPicture, &error)) << error;
    ASSERT_TRUE(store.RenameItem(id, "renamed", &error)) << error;
    ASSERT_TRUE(Reopen());
    ItemRecord after;
    ASSERT_TRUE(store.GetItem(id, after));
    EXPECT_EQ(after.appendData, "20190412;1;{B};{B};0.000;0.000;0.000;45.000;1.000");
    EXPECT_EQ(after.picture, "{B}.png");
    EXPECT_EQ(after.name, "renamed");
    // The three successful changes (appendData, picture, name) raise the version by one each.
    // Reopening the store must not add to it.
    EXPECT_EQ(after.version, before.version + 3);
    EXPECT_EQ(ReadText(store.StoredPicturePath(id)), "new picture");
    // A picture that cannot be read must be refused before the stored one is touched; the next
    // line reads the old bytes back to prove it.
    EXPECT_FALSE(store.UpdatePicture(id, temp.path + "/missing.png", &error));
    EXPECT_EQ(ReadText(store.StoredPicturePath(id)), "new picture");

    // Only empty classes can be deleted, so the order below is forced: the item, then child, then
    // cls.
    EXPECT_FALSE(store.DeleteClass(child, &error)) << "a class with items stays";
    EXPECT_FALSE(store.DeleteClass(cls, &error)) << "a class with classes stays";
    ASSERT_TRUE(store.DeleteItem(id, &error)) << error;
    EXPECT_FALSE(store.GetItem(id, after));
    // Deleting the item has to remove both its model and its picture, since the folder held
    // nothing else.
    EXPECT_TRUE(Platform::ListFolder(temp.path + "/store").empty());
    EXPECT_FALSE(store.DeleteItem(id, &error));
    EXPECT_TRUE(store.DeleteClass(child, &error)) << error;
    EXPECT_TRUE(store.DeleteClass(cls, &error)) << error;
    EXPECT_TRUE(store.AllClasses().empty());
}

TEST_F(ItemStoreTest, FileCacheFindsTheLatestExistingFileByName) {
    std::string error;
    ASSERT_TRUE(CreateFolders(temp.path + "/one", nullptr));
    ASSERT_TRUE(CreateFolders(temp.path + "/two", nullptr));
    // The two names differ only in the case of the extension, and the lookup below uses a
    // lower-case key, so all three must count as the same name.
    std::string one = WriteFile(temp.path + "/one/{K}.PNG", "1");
    std::string two = WriteFile(temp.path + "/two/{K}.png", "2");
    ASSERT_TRUE(store.AddCachedFile(one, &error)) << error;
    ASSERT_TRUE(store.AddCachedFile(two, &error)) << error;
    std::string found;
    ASSERT_TRUE(store.FindCachedFile("{k}.png", found));
    EXPECT_EQ(found, two);
    // The order of registration is now two, one. The lookup after Reopen returns one, so the order
    // must be saved and not only held in memory.
    ASSERT_TRUE(store.AddCachedFile(one, &error)) << "registering again makes it the latest";
    ASSERT_TRUE(Reopen());
    ASSERT_TRUE(store.FindCachedFile("{K}.png", found));
    EXPECT_EQ(found, one);
    // Removes the file behind the store's back. Its entry is still the latest, so the lookup has
    // to check that the file exists and go on to the next entry.
    std::remove(one.c_str());
    ASSERT_TRUE(store.FindCachedFile("{K}.png", found));
    EXPECT_EQ(found, two) << "a vanished file is passed over";
    EXPECT_FALSE(store.FindCachedFile("other.png", found));
    EXPECT_FALSE(store.AddCachedFile(temp.path + "/none.png", &error));
}

TEST_F(ItemStoreTest, ExportWritesTheLayoutATableExpects) {
    int cls = 0;
    ASSERT_TRUE(store.CreateClass(0, "c", cls, nullptr));
    NewItem item;
    item.classId = cls;
    item.name = "m";
    item.fileKey = "{F}";
    item.modelPath = WriteFile(temp.path + "/x.glb", "glb");
    item.picturePath = WriteFile(temp.path + "/{F}.jpg", "jpg");
    int id = 0;
    ASSERT_TRUE(store.AddItem(item, id, nullptr));
    std::string model, picture, error;
    // The export folder was not created by the test, so the call has to make it and its Preview
    // subfolder. The model is named after the file key, {F}.glb, and not after the uploaded x.glb.
    ASSERT_TRUE(store.ExportItemFiles(id, temp.path + "/export", model, picture, &error)) << error;
    EXPECT_EQ(model, temp.path + "/export/{F}.glb");
    EXPECT_EQ(picture, temp.path + "/export/Preview/{F}.jpg");
    EXPECT_EQ(ReadText(model), "glb");
    EXPECT_EQ(ReadText(picture), "jpg");
}

TEST(ItemPackage, RoundTripCarriesNamesConfigAndFiles) {
    TempFolder temp;
    // The length is given because the literal contains a zero byte: 3 + 1 + 5 = 9. Without it the
    // string would end at "glb", and the test would not notice a reader or writer that stops at
    // zero.
    std::string glb = WriteFile(temp.path + "/{A}.glb", std::string("glb\0bytes", 9));
    std::string png = WriteFile(temp.path + "/{A}.PNG", "png");
    std::string glb2 = WriteFile(temp.path + "/{B}.glb", "second");
    // The JSON handed to the writer is the bare config object. The reader returns it wrapped as
    // {"config":...}, so the text read back is not the text that was written.
    std::vector<PackageItem> items = {
        {"橡树", R"({"faceDir":90.0,"scale":2.5})", {{"FileName", glb}, {"PreviewFileName", png}}, ""},
        {"lamp", R"({"faceDir":0.0,"scale":1.0})", {{"FileName", glb2}}, ""},
    };
    std::string package = temp.path + "/models.pkg", error;
    ASSERT_TRUE(WriteItemPackage(package, items, &error)) << error;

    std::vector<PackageItem> read;
    ASSERT_TRUE(ReadItemPackage(package, temp.path + "/in", read, &error)) << error;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "橡树");
    EXPECT_EQ(read[0].json, R"({"config":{"faceDir":90.0,"scale":2.5}})");
    ASSERT_EQ(read[0].files.size(), 2u);
    EXPECT_EQ(read[0].files[0].first, "FileName");
    // Extracted files are numbered from 1 by item and then by file within the item. The first
    // item's picture becomes 1-2.png, with the extension in lower case although the source was
    // .PNG.
    EXPECT_EQ(read[0].files[0].second, temp.path + "/in/1-1.glb");
    EXPECT_EQ(ReadText(read[0].files[0].second), std::string("glb\0bytes", 9));
    EXPECT_EQ(read[0].files[1].first, "PreviewFileName");
    EXPECT_EQ(read[0].files[1].second, temp.path + "/in/1-2.png");
    EXPECT_EQ(ReadText(read[0].files[1].second), "png");
    EXPECT_EQ(ReadText(read[1].files[0].second), "second");

    EXPECT_FALSE(WriteItemPackage(temp.path + "/bad.pkg", {{"x", "not json", {}, ""}}, &error));
    EXPECT_FALSE(WriteItemPackage(temp.path + "/bad.pkg",
                                  {{"x", "{}", {{"FileName", temp.path + "/none"}}, ""}}, &error));
    // Files no import takes are not packed.
    EXPECT_FALSE(WriteItemPackage(temp.path + "/bad.pkg", {{"x", "{}", {{"Texture", png}}, ""}}, &error));
    EXPECT_NE(error.find("Texture"), std::string::npos) << error;
    // Two files under the same key in one item are refused, even though each file alone would be
    // accepted.
    EXPECT_FALSE(WriteItemPackage(temp.path + "/bad.pkg",
                                  {{"x", "{}", {{"FileName", glb}, {"FileName", glb2}}, ""}}, &error));
    // All the refused writes above used this one path, so a single check covers them.
    EXPECT_FALSE(Platform::PathExists(temp.path + "/bad.pkg"));
}

// Builds a package by hand so that each field can be made wrong.
std::string Package(const std::string& manifest, const std::string& data, std::uint64_t declaredManifest = 0,
                    std::uint32_t version = 1, const char* magic = "KVPK") {
    // Copies exactly four characters, so "PKZIP" contributes "PKZI" and the rest of the header
    // keeps its place.
    std::string bytes(magic, 4);
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((version >> (8 * i)) & 0xff);
    // Zero means "use the real length", so a declared length of zero cannot be produced for a
    // manifest that is not empty. Both numbers are written low byte first: version 1 becomes 01 00
    // 00 00.
    std::uint64_t length = declaredManifest ? declaredManifest : manifest.size();
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>((length >> (8 * i)) & 0xff);
    // The header is 4 + 4 + 8 = 16 bytes, then the manifest, then the data. File offsets in the
    // manifest count from the start of the data, so offset 0 is the first byte of "data".
    return bytes + manifest + data;
}

// One item with `files` empty model files after its real one.
std::string ManyFilesManifest(int files) {
    // The real model takes bytes 0 to 3. The added files start at 4 with length 0, so they stay
    // inside four bytes of data and share none of them; what is wrong is their number and repeated
    // key.
    std::string manifest =
        R"({"items":[{"name":"a","config":{},"files":[{"key":"FileName","extension":"glb","offset":0,"length":4})";
    for (int i = 0; i < files; ++i)
        manifest += R"(,{"key":"FileName","extension":"glb","offset":4,"length":0})";
    return manifest + "]}]}";
}

TEST(ItemPackage, MalformedPackagesAreRefusedAndExtractNothing) {
    const std::string good =
        R"({"items":[{"name":"a","config":{},"files":[{"key":"FileName","extension":"glb","offset":0,"length":4}]}]})";
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The offset overflow row defeats a plain sum: 18446744073709551615 + 4 wraps to 3 in 64 bits,
    // which looks as if it fits in 4 bytes of data. In the row past the end, 2 + 4 = 6 is simply
    // too large. The overlapping files cover bytes 0 to 2 and 2 to 3, so they share byte 2.
    const Case cases[] = {
        {"empty file", ""},
        {"short header", "KVPK\1\0"},
        {"wrong magic", Package(good, "data", 0, 1, "PKZIP")},
        {"unknown version", Package(good, "data", 0, 7)},
        {"manifest past the end", Package(good, "data", 1ull << 40)},
        {"manifest not JSON", Package("{\"items\":[", "data")},
        {"items not a list", Package(R"({"items":{}})", "")},
        {"item without name", Package(R"({"items":[{"config":{},"files":[]}]})", "")},
        {"file past the end", Package(R"({"items":[{"name":"a","config":{},"files":[{"key":"FileName",)"
                                      R"("extension":"glb","offset":2,"length":4}]}]})",
                                      "data")},
        {"offset overflow",
         Package(R"({"items":[{"name":"a","config":{},"files":[{"key":"FileName","extension":"glb",)"
                 R"("offset":18446744073709551615,"length":4}]}]})",
                 "data")},
        {"negative length", Package(R"({"items":[{"name":"a","config":{},"files":[{"key":"FileName",)"
                                    R"("extension":"glb","offset":0,"length":-4}]}]})",
                                    "data")},
        {"extension with a path", Package(R"({"items":[{"name":"a","config":{},"files":[{"key":"FileName",)"
                                          R"("extension":"../../x","offset":0,"length":4}]}]})",
                                          "data")},
        {"file without key", Package(R"({"items":[{"name":"a","config":{},"files":[{"key":"",)"
                                     R"("extension":"glb","offset":0,"length":4}]}]})",
                                     "data")},
        // Files that share bytes would let a small package extract without end.
        {"overlapping files", Package(R"({"items":[{"name":"a","config":{},"files":[{"key":"FileName",)"
                                      R"("extension":"glb","offset":0,"length":3},{"key":"PreviewFileName",)"
                                      R"("extension":"png","offset":2,"length":2}]}]})",
                                      "data")},
        {"one span twice across items",
         Package(R"({"items":[{"name":"a","config":{},"files":[{"key":"FileName","extension":"glb",)"
                 R"("offset":0,"length":4}]},{"name":"b","config":{},"files":[{"key":"FileName",)"
                 R"("extension":"glb","offset":0,"length":4}]}]})",
                 "data")},
        // An item uses a model and a picture, no more: anything beyond is refused before a file is made.
        {"a file of another key", Package(R"({"items":[{"name":"a","config":{},"files":[{"key":"Texture",)"
                                          R"("extension":"png","offset":0,"length":4}]}]})",
                                          "data")},
        {"the model twice in one item",
         Package(R"({"items":[{"name":"a","config":{},"files":[{"key":"FileName","extension":"glb",)"
                 R"("offset":0,"length":2},{"key":"FileName","extension":"glb","offset":2,"length":2}]}]})",
                 "data")},
        {"20,000 empty files in one item", Package(ManyFilesManifest(20000), "data")},
        {"manifest nested 100000 deep",
         Package(R"({"items":[{"name":"a","config":)" + std::string(100000, '[') + std::string(100000, ']') +
                     R"(,"files":[]}]})",
                 "data")},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder, so a file extracted by one cannot be mistaken for the
        // work of another.
        TempFolder temp;
        std::string package = WriteFile(temp.path + "/p.pkg", c.bytes);
        // The list goes in with one entry and must come out with one: a failed read may neither
        // clear it nor add the items it had parsed so far.
        std::vector<PackageItem> items = {{"kept", "{}", {}, ""}};
        std::string error;
        EXPECT_FALSE(ReadItemPackage(package, temp.path + "/out", items, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(items.size(), 1u) << c.what;
        EXPECT_TRUE(Platform::ListFolder(temp.path + "/out").empty()) << c.what;
    }
    TempFolder temp;
    std::vector<PackageItem> items;
    std::string error;
    // The control for the table: if the unmodified package were refused as well, the rows above
    // would pass for the wrong reason.
    ASSERT_TRUE(ReadItemPackage(WriteFile(temp.path + "/p.pkg", Package(good, "data")), temp.path + "/out",
                                items, &error))
        << "the hand-made package itself is sound: " << error;
    EXPECT_EQ(ReadText(items[0].files[0].second), "data");
}

// Import is item by item: an item that cannot be made comes back refused, with none of its files
// extracted, and the others are whole.
TEST(ItemPackage, AnItemWithoutItsModelOrWithAnEmptyFileIsRefusedAloneAndExtractsNothing) {
    TempFolder temp;
    const std::string glb = WriteFile(temp.path + "/m.glb", "glb bytes");
    const std::string png = WriteFile(temp.path + "/p.png", "png bytes");
    const std::string empty = WriteFile(temp.path + "/empty.png", "");
    const std::string emptyGlb = WriteFile(temp.path + "/empty.glb", "");
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* refusal; // empty: the item is made
    } cases[] = {
        {"whole", {{"FileName", glb}, {"PreviewFileName", png}}, ""},
        {"no model", {{"PreviewFileName", png}}, "no model file"},
        {"no files", {}, "no model file"},
        {"empty picture", {{"FileName", glb}, {"PreviewFileName", empty}}, "preview picture is empty"},
        {"empty model", {{"FileName", emptyGlb}, {"PreviewFileName", png}}, "model file is empty"},
        {"model alone", {{"FileName", glb}}, ""},
    };
    std::vector<PackageItem> items;
    for (const auto& c : cases)
        items.push_back({c.name, "{}", c.files, ""});
    const std::string package = temp.path + "/p.pkg";
    std::string error;
    // The writer accepts items without a model and with empty files; it is the reader that decides
    // to refuse them. The whole call therefore succeeds on both sides, and each refusal is found
    // in the item itself.
    ASSERT_TRUE(WriteItemPackage(package, items, &error)) << error;

    std::vector<PackageItem> read;
    ASSERT_TRUE(ReadItemPackage(package, temp.path + "/in", read, &error)) << error;
    ASSERT_EQ(read.size(), std::size(cases));
    std::size_t extracted = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(read[i].name, cases[i].name);
        // Looks at the first character of the expected refusal; an empty text means that the item
        // must be made.
        if (*cases[i].refusal) {
            EXPECT_NE(read[i].refusal.find(cases[i].refusal), std::string::npos) << read[i].refusal;
            EXPECT_TRUE(read[i].files.empty());
        } else {
            EXPECT_EQ(read[i].refusal, "");
            // Asserted before the loop, which uses the same index in both lists.
            ASSERT_EQ(read[i].files.size(), cases[i].files.size());
            for (std::size_t j = 0; j < read[i].files.size(); ++j)
                EXPECT_EQ(ReadText(read[i].files[j].second), ReadText(cases[i].files[j].second));
            extracted += read[i].files.size();
        }
    }
    // Two items are made, "whole" with two files and "model alone" with one, so the folder must
    // hold exactly three.
    EXPECT_EQ(Platform::ListFolder(temp.path + "/in").size(), extracted) << "refused items extract nothing";

    // Thousands of items of empty files make no file at all.
    std::string manifest = R"({"items":[)";
    // Both files of each item have offset 0 and length 0, so the package needs no data at all and
    // only the manifest grows with the number of items.
    for (int i = 0; i < 20000; ++i)
        manifest +=
            std::string(i ? "," : "") + R"({"name":"x","config":{},"files":[{"key":"FileName",)" +
            R"("extension":"glb","offset":0,"length":0},{"key":"PreviewFileName","extension":"png",)" +
            R"("offset":0,"length":0}]})";
    // The list still holds the items of the first package, so the exact count below also shows
    // that a successful read replaces the contents and does not append.
    ASSERT_TRUE(ReadItemPackage(WriteFile(temp.path + "/empty.pkg", Package(manifest + "]}", "")),
                                temp.path + "/empty", read, &error))
        << error;
    ASSERT_EQ(read.size(), 20000u);
    EXPECT_NE(read.back().refusal, "");
    EXPECT_TRUE(Platform::ListFolder(temp.path + "/empty").empty());
}

// An export the system cuts short (the file-size limit here; a full disk alike) fails with the
// system's reason and leaves no package, wherever the cut falls: in the header and manifest, in the
// last chunk of the data, or in an earlier chunk.
TEST(ItemPackage, AnExportTheSystemCutsShortFailsWithItsReasonAndLeavesNoPackage) {
    TempFolder temp;
    const std::string small = WriteFile(temp.path + "/small.glb", std::string(300 << 10, 's'));
    const std::string large = WriteFile(temp.path + "/large.glb", std::string(3 << 20, 'l'));
    const std::string png = WriteFile(temp.path + "/p.png", "png");
    // The limit is in bytes and applies to the size of the file being written. In the last row the
    // first model of 307200 bytes fits under 409600, but the second brings the data to 614400.
    // With a limit of 0 not even the header can be written.
    const struct {
        const char* what;
        rlim_t limit;
        std::vector<PackageItem> items;
    } cases[] = {
        {"in the manifest", 0, {{"a", "{}", {{"FileName", small}}, ""}}},
        {"in the last chunk", 200 << 10, {{"a", "{}", {{"FileName", small}, {"PreviewFileName", png}}, ""}}},
        {"before the last chunk", 200 << 10, {{"a", "{}", {{"FileName", large}}, ""}}},
        {"in the second item",
         400 << 10,
         {{"a", "{}", {{"FileName", small}}, ""}, {"b", "{}", {{"FileName", small}}, ""}}},
    };
    // Taken before the first export, so that a leftover under any name is noticed, not just one at
    // the package path.
    const std::vector<Platform::FolderEntry> before = Platform::ListFolder(temp.path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string package = temp.path + "/out.pkg";
        int pipeEnds[2];
        // Made before the fork so that both processes share it; the child's error string lives in
        // its own memory and can reach the parent only this way.
        ASSERT_EQ(::pipe(pipeEnds), 0);
        // The size limit applies to a whole process, so it is set in a child and the parent can go
        // on writing files. The child leaves through _exit, which runs no destructors; otherwise
        // its copy of TempFolder would remove the folder the parent is still using.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As the program runs: an oversized write fails with EFBIG instead of killing it.
            std::signal(SIGXFSZ, SIG_IGN);
            // Reads the current limits first so that only the soft limit changes and the hard
            // limit is passed back as it was.
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = c.limit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            const bool written = WriteItemPackage(package, c.items, &error);
            // The size limit concerns files and not pipes, so the message still gets through after
            // the export was cut short.
            Platform::WriteAll(pipeEnds[1], error);
            ::_exit(written ? 0 : 1);
        }
        ::close(pipeEnds[1]);
        std::string error;
        char buffer[512];
        // Reading ends when no process holds the write end open, which is why the parent closes
        // its own copy first. The pipe is emptied before waiting, so a long message cannot leave
        // the child stuck in its write while the parent waits for it.
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            error.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeEnds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit status means something only after a normal exit. A child killed by a signal
        // stops the test here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << "the export must fail";
        EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
        EXPECT_NE(error.find(package), std::string::npos) << error;
        EXPECT_FALSE(Platform::PathExists(package));
        EXPECT_EQ(Platform::ListFolder(temp.path).size(), before.size()) << "no temporary file is left";
    }
    // Without the limit the same items make a package.
    std::string error;
    // Uses the two-item case to show that the failures came from the limit and not from the items.
    ASSERT_TRUE(WriteItemPackage(temp.path + "/out.pkg", cases[3].items, &error)) << error;
    // The two models alone are 2 * 300 KiB = 614400 bytes, exactly the bound. The header and
    // manifest come on top, so the file must be strictly larger.
    EXPECT_GT(Platform::FileSize(temp.path + "/out.pkg"), 600u << 10);
}

} // namespace
