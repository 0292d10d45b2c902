// Tests of the scene library: layers per data type and project, committed objects across a restart,
// all-or-nothing commits and deletions.
#include "sandbox/store/SceneLibrary.h"
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

namespace {

using namespace Sandbox;

// Runs the scene library against a real database file in a temporary folder and checks what can be
// read back. The fixture opens the library before each test, and its Reopen closes and opens the
// same file again to stand for a restart. Commit and Placement build the input, WriteTwoLayers
// stores three objects on two layers, and the tests then list, look up or delete them. Tests of
// refused commits and deletions also check that the stored objects stay as they were.
struct TempFolder {
    std::string path;
    TempFolder() { MakeFreshFolder(Platform::SystemTempFolder(), "sbstore-lib-", path, nullptr); }
    ~TempFolder() { RemoveFolderTree(path, nullptr); }
};

// The product turns first and moves second: Placement(1, 2, 3, 90) takes (1, 0, 0) to about (0, 1,
// 0) and then to (1, 3, 3).
Eigen::Matrix4d Placement(double x, double y, double z, double degrees) {
    Eigen::Affine3d t =
        Eigen::Translation3d(x, y, z) * Eigen::AngleAxisd(degrees * M_PI / 180.0, Eigen::Vector3d::UnitZ());
    return t.matrix();
}

// The object count is not filled in here, so the 3 that a test later reads back comes from
// WriteCommit itself.
CommitRecord Commit(const std::string& taskId) {
    CommitRecord record;
    record.taskId = taskId;
    record.dataType = "qrl";
    record.projectCode = "P";
    record.state = 0;
    record.progress = 100;
    record.log = {"a", "b"};
    return record;
}

class SceneLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Reopen()); }
    bool Reopen() {
        // SetUp also comes through here, so Close has to be harmless on a library that was never
        // opened.
        library.Close();
        std::string error;
        bool ok = library.Open(temp.path + "/scene.db", &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // Tests index into this result: 0 and 2 share a layer and an item, 1 sits alone on the other
    // layer. Changing the order or the number of entries breaks them.
    std::vector<CommittedObject> WriteTwoLayers() {
        std::vector<NewCommittedObject> objects = {
            {7, "Oak", "模型配景/默认层", Placement(1, 2, 3, 90)},
            {8, "Lamp", "模型配景/道路", Placement(-5, 0, 0, 0)},
            {7, "Oak", "模型配景/默认层", Placement(4, 4, 0, 45)},
        };
        std::vector<CommittedObject> written;
        std::string error;
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failure here does
        // not stop the test. Callers therefore check the size before they index.
        EXPECT_TRUE(library.WriteCommit(Commit("{T1}"), objects, &written, nullptr, &error)) << error;
        return written;
    }
    // Declared before the library because members are destroyed in reverse order: the library goes
    // first, then the folder that holds its file.
    TempFolder temp;
    SceneLibrary library;
};

TEST_F(SceneLibraryTest, LayersArePerDataTypeAndProject) {
    std::string error;
    ASSERT_TRUE(library.AddLayer("qrl", "P", "模型配景/A", &error)) << error;
    ASSERT_TRUE(library.AddLayer("qrl", "P", "绿化配景/植被", &error)) << error;
    ASSERT_TRUE(library.AddLayer("qrl", "P", "模型配景/B/深", &error)) << error;
    ASSERT_TRUE(library.AddLayer("qrl", "Q", "模型配景/OtherProject", &error)) << error;
    ASSERT_TRUE(library.AddLayer("pipe", "P", "模型配景/OtherType", &error)) << error;
    ASSERT_TRUE(library.AddLayer("qrl", "P", "模型配景/A", &error)) << "adding an existing layer is harmless";
    ASSERT_TRUE(library.AddLayer("qrl", "P", "模型配景", &error)) << error;

    std::vector<std::string> names;
    ASSERT_TRUE(library.QueryLayers("qrl", "P", names, &error)) << error;
    // Names come back without the leading "模型配景/". The bare "模型配景" layer, the one under "绿化配景" and
    // those of project Q or type "pipe" are all left out.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B/深"}));
    // An unknown data type is no error. The two names from the query before must be cleared from
    // the vector.
    ASSERT_TRUE(library.QueryLayers("none", "P", names, &error));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(library.LayerExists("绿化配景/植被"));
    // Adding "绿化配景/植被" does not create its parent as a layer of its own.
    EXPECT_FALSE(library.LayerExists("绿化配景"));
    // Seven calls succeeded, but "模型配景/A" was added twice and counts once.
    EXPECT_EQ(library.LayerPaths().size(), 6u);

    // A slash at either end, a doubled slash, a control character and a byte that never occurs in
    // UTF-8 are refused. AddLayer and IsValidLayerPath must agree on each.
    for (const char* bad : {"", "/A", "A/", "A//B", "A\tB", "\xff"}) {
        EXPECT_FALSE(library.AddLayer("qrl", "P", bad, &error)) << bad;
        EXPECT_FALSE(IsValidLayerPath(bad)) << bad;
    }
    EXPECT_FALSE(library.AddLayer("", "P", "模型配景/X", &error));
}

TEST_F(SceneLibraryTest, CommittedObjectsKeepTheirDataAcrossARestart) {
    std::vector<CommittedObject> written = WriteTwoLayers();
    ASSERT_EQ(written.size(), 3u);
    ASSERT_TRUE(Reopen());
    std::vector<CommittedObject> listed = library.ListObjects();
    ASSERT_EQ(listed.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const CommittedObject& o = listed[i];
        // Comparing by index also checks that the listing keeps the order in which the objects
        // were written.
        EXPECT_EQ(o.objectId, written[i].objectId);
        EXPECT_EQ(o.modelId, written[i].modelId);
        EXPECT_EQ(o.dataId, written[i].dataId);
        EXPECT_EQ(o.layerPath, written[i].layerPath);
        EXPECT_EQ(o.taskId, "{T1}");
        EXPECT_EQ(o.dataType, "qrl");
        EXPECT_EQ(o.matrix, written[i].matrix) << "stored exactly, bit for bit";
        std::string address = DataAddressOfLayer(o.dataUrl);
        // Guards the next line: size() is unsigned, so subtracting 4 from a shorter length would
        // wrap around.
        ASSERT_GT(address.size(), 4u) << o.dataUrl;
        EXPECT_EQ(address.substr(address.size() - 4), ".lmd");
        EXPECT_NE(o.objectId, o.modelId);
    }
    EXPECT_EQ(listed[0].itemId, 7);
    EXPECT_EQ(listed[0].itemName, "Oak");
    // Exact equality works because Placement repeats the same arithmetic on the same numbers.
    EXPECT_EQ(listed[0].matrix, Placement(1, 2, 3, 90));
    EXPECT_EQ(listed[0].dataId, listed[2].dataId) << "one layer, one data set";
    EXPECT_NE(listed[0].dataId, listed[1].dataId);
    EXPECT_NE(listed[0].modelId, listed[2].modelId);
    EXPECT_EQ(DataAddressOfLayer(listed[0].dataUrl), DataAddressOfLayer(listed[2].dataUrl));

    CommittedObject one;
    ASSERT_TRUE(library.GetObject(listed[1].objectId, one));
    EXPECT_EQ(one.itemName, "Lamp");
    EXPECT_FALSE(library.GetObject(listed[1].modelId, one)) << "model ids are not object ids";
    EXPECT_EQ(library.ObjectsOnLayer("模型配景/默认层").size(), 2u);

    CommitRecord record;
    ASSERT_TRUE(library.LoadCommitRecord("{T1}", record));
    EXPECT_EQ(record.objectCount, 3);
    EXPECT_EQ(record.log, (std::vector<std::string>{"a", "b"}));
    std::string error;
    // {T1} was committed before the restart, so the refusal rests on the stored record. Different
    // objects under the same task id make no difference.
    EXPECT_FALSE(library.WriteCommit(Commit("{T1}"), {{1, "x", "模型配景/x", Placement(0, 0, 0, 0)}}, nullptr,
                                     nullptr, &error))
        << "a task commits once";
    EXPECT_EQ(library.ListObjects().size(), 3u);
}

TEST_F(SceneLibraryTest, AnAbandonedCommitWritesNothing) {
    std::vector<NewCommittedObject> objects = {{1, "a", "模型配景/新", Placement(0, 0, 0, 0)},
                                               {2, "b", "模型配景/新", Placement(1, 0, 0, 0)}};
    std::string error;
    // The callback gets the number of objects done and answers false once it reaches 2, so the
    // commit is called off after work has already been done.
    EXPECT_FALSE(library.WriteCommit(
        Commit("{T2}"), objects, nullptr, [](std::size_t done) { return done < 2; }, &error));
    // Two valid objects precede the bad path, so whatever was done for them must be undone too.
    objects.push_back({3, "c", "bad//path", Placement(0, 0, 0, 0)});
    EXPECT_FALSE(library.WriteCommit(Commit("{T3}"), objects, nullptr, nullptr, &error));
    EXPECT_TRUE(library.ListObjects().empty());
    // The layer "模型配景/新" must not remain either, although both commits named it.
    EXPECT_TRUE(library.LayerPaths().empty());
    CommitRecord record;
    EXPECT_FALSE(library.LoadCommitRecord("{T2}", record));
}

TEST_F(SceneLibraryTest, DeletionIsAllOrNothingAndPrunesEmptyLayers) {
    std::vector<CommittedObject> o = WriteTwoLayers();
    ASSERT_EQ(o.size(), 3u);
    std::string address = DataAddressOfLayer(o[0].dataUrl);
    struct Case {
        const char* what;
        std::string url;
        std::vector<int> ids;
    };
    // Ids form a flat list of pairs, data id then model id. Every case breaks one rule; the last
    // puts a valid pair first to show that it is not deleted on its own.
    const Case refused[] = {
        {"no ids", address, {}},
        {"odd id list", address, {o[0].dataId}},
        {"wrong data id", address, {o[1].dataId, o[0].modelId}},
        {"object of another layer", address, {o[1].dataId, o[1].modelId}},
        {"unknown model id", address, {o[0].dataId, o[0].modelId + 1000}},
        {"object id in place of model id", address, {o[0].dataId, o[0].objectId}},
        {"no .lmd address", "scenelib://layers/1", {o[0].dataId, o[0].modelId}},
        {"one good and one bad", address, {o[0].dataId, o[0].modelId, o[0].dataId, 999999}},
    };
    for (const Case& c : refused) {
        int deleted = -1;
        std::string error;
        EXPECT_FALSE(library.DeleteObjects(c.url, c.ids, deleted, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(library.ListObjects().size(), 3u) << c.what;
    }

    int deleted = 0;
    std::string error;
    // Here the full data URL is passed and below only the address taken from it; both forms are
    // accepted.
    ASSERT_TRUE(library.DeleteObjects(o[0].dataUrl, {o[0].dataId, o[0].modelId}, deleted, &error)) << error;
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(library.LayerExists("模型配景/默认层")) << "one object is left on it";
    ASSERT_TRUE(library.DeleteObjects(address, {o[2].dataId, o[2].modelId}, deleted, &error)) << error;
    // The second Oak was the last object on the layer, so the layer goes with it.
    EXPECT_FALSE(library.LayerExists("模型配景/默认层"));
    std::vector<std::string> names;
    ASSERT_TRUE(library.QueryLayers("qrl", "P", names, &error));
    EXPECT_EQ(names, std::vector<std::string>{"道路"});
    ASSERT_TRUE(Reopen());
    ASSERT_EQ(library.ListObjects().size(), 1u);
    EXPECT_EQ(library.ListObjects()[0].itemName, "Lamp");
    EXPECT_FALSE(library.DeleteObjects(address, {o[0].dataId, o[0].modelId}, deleted, &error))
        << "gone already";
}

} // namespace
