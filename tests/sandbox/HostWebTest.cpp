// Tests of the web service as the module's commit and deletion use it: login, the commit worker
// followed by polls, layers, the committed objects shown in the view (picks, box, highlights,
// tileset queries), deletion and the scene's local origin.
#include "HostTestFixture.h"

#include "plugin/host/CLmDrawGlbManager.h"
#include "plugin/host/CTessaPublicUtils.h"
#include "plugin/host/KVTessaAPP.h"
#include "plugin/host/KVTessaResourceManager.h"
#include "plugin/host/OgreAppTools.h"
#include "plugin/host/TilesetUtils.h"

#include "platform/Guid.h"

#include <Eigen/Geometry>

#include <functional>
#include <set>

namespace {

using KVTessa::APP::CSlectResult;
using KVTessaResourceManager::CommitModelEntry;
using KVTessaResourceManager::CommitRequest;
using KVTessaResourceManager::GetWebAPI;

// Builds a pure translation. The position sits in the last column, which the tests read back with
// block<3, 1>(0, 3), and the identity rotation keeps the boxes axis-aligned.
Eigen::Matrix4d At(double x, double y, double z) {
    return Eigen::Affine3d(Eigen::Translation3d(x, y, z)).matrix();
}

// What one followed commit brought. state starts at 1, the value Commit takes as still running, so
// that its loop makes a first poll. progress starts at -1 so that a first report of 0 does not
// count as a fall.
struct Polled {
    std::vector<std::string> lines;
    int polls = 0;
    int emptyPolls = 0; // polls that brought neither a line nor the end
    bool progressFell = false;
    double progress = -1;
    int state = 1;
    std::string status;
};

// Adds one item with a model to the opened workspace, because each commit entry refers to an item
// by id.
class HostWebTest : public HostTest {
protected:
    void SetUp() override {
        // Has to come first: it creates the folder that Box writes into and opens the host behind
        // Ws().
        HostTest::SetUp();
        std::string error;
        int classId = 0;
        ASSERT_TRUE(Ws().Items().EnsureClassPath({"建筑"}, classId, &error)) << error;
        Sandbox::NewItem item;
        item.classId = classId;
        item.name = "小屋";
        // The hut stands on z = 0 and is 2 high. PointAtObjectOf relies on that height, so the two
        // must change together.
        item.modelPath = Box("hut", {-1, -1, 0}, {1, 1, 2});
        ASSERT_TRUE(Ws().Items().AddItem(item, itemId, &error)) << error;
    }

    // Fills a request the server accepts. Slot 0 is the data type, slot 1 the project and slot 15
    // the task id; the refusal test clears these one at a time. Slot 13 joins a description and
    // the user name with a line break, so the user "sandbox" gives "说明\nsandbox".
    CommitRequest Request(const std::string& taskId) {
        KVTessaResourceManager::LoginInfo login;
        EXPECT_TRUE(GetWebAPI()->GetLoginInfo(login));
        CommitRequest request;
        request.slot[0] = "qrl";
        request.slot[1] = login.text[1];
        request.slot[13] = "说明\n" + login.text[11];
        request.slot[14] = login.text[11];
        request.slot[15] = taskId;
        request.slot[16] = login.text[9];
        return request;
    }

    // Starts a commit and follows it the way the commit dialog does, from the lines already seen.
    Polled Commit(const std::vector<CommitModelEntry>& entries) {
        Polled polled;
        const std::string taskId = Platform::GuidToString(Platform::CreateGuid());
        int code = -1;
        std::string text;
        EXPECT_TRUE(GetWebAPI()->StartCommit(Request(taskId), entries, code, text)) << text;
        EXPECT_EQ(code, 0);
        // The loop ends as soon as state leaves 1. The cap of 10000 turns a commit that never ends
        // into a failed check of the state instead of a hanging test.
        for (int i = 0; i < 10000 && polled.state == 1; ++i) {
            std::vector<std::string> lines;
            double progress = 0;
            // Passes the number of lines already held, so that the answer holds just the later
            // ones. After polls that brought 2 lines and 1 line, the next one asks from 3.
            EXPECT_TRUE(GetWebAPI()->QueryCommitProgress(taskId, static_cast<int>(polled.lines.size()),
                                                         progress, lines, polled.state, polled.status));
            ++polled.polls;
            if (lines.empty() && polled.state == 1)
                ++polled.emptyPolls;
            // Must run before progress is overwritten on the next line. The |= keeps a fall seen
            // in an earlier poll even if the value rises again.
            polled.progressFell |= progress < polled.progress;
            polled.progress = progress;
            polled.lines.insert(polled.lines.end(), lines.begin(), lines.end());
        }
        // The library keeps its own log of the commit under the task id. Comparing the whole lists
        // catches lost, repeated and reordered lines alike.
        Sandbox::CommitRecord record;
        EXPECT_TRUE(Ws().Library().LoadCommitRecord(taskId, record));
        EXPECT_EQ(polled.lines, record.log) << "every line once, in order";
        return polled;
    }

    // Where the view shows a committed object, in pixels (the top of its box, seen from above).
    void PointAtObjectOf(const Sandbox::CommittedObject& object) {
        // Adds the hut's height to the object's translation: an object at (10, 0, 0) is pointed at
        // through (10, 0, 2), the middle of its top face, which the camera at z = 100 sees first.
        PointAt(object.matrix.block<3, 1>(0, 3) + Eigen::Vector3d(0, 0, 2));
    }

    // Id of the hut in the item store, valid once SetUp has run.
    int itemId = 0;
};

// Login data is a list of texts found by position alone. The test ties each position to its
// setting, and Request depends on positions 1, 9 and 11.
TEST_F(HostWebTest, LoginInformationComesFromTheSettings) {
    KVTessaResourceManager::LoginInfo login;
    ASSERT_TRUE(GetWebAPI()->GetLoginInfo(login));
    const Sandbox::Settings& settings = Ws().GetSettings();
    EXPECT_EQ(login.text[1], settings.projectCode);
    EXPECT_EQ(login.text[2], settings.projectName);
    EXPECT_EQ(login.text[5], settings.login.server);
    EXPECT_EQ(login.text[9], settings.login.tenant);
    EXPECT_EQ(login.text[11], settings.login.userName);

    // Changes the settings object in place, without saving or reopening, so the next query has to
    // look at the current state. When nobody is logged in it returns false and hands out no user
    // name.
    Ws().GetSettings().login.loggedIn = false;
    KVTessaResourceManager::LoginInfo none;
    EXPECT_FALSE(GetWebAPI()->GetLoginInfo(none));
    EXPECT_TRUE(none.text[11].empty());
}

// Uses three entries on two layers, so that repeated layers can be told apart from repeated
// objects.
TEST_F(HostWebTest, ACommitWritesEveryEntryAndItsPollsMissNoLine) {
    // The delay slows the worker down between entries, so that polls fall into the middle of the
    // run and not just after its end.
    Ws().Commits().SetEntryDelay(std::chrono::milliseconds(3));
    const Polled polled = Commit(
        {{itemId, "默认层", At(0, 0, 0)}, {itemId, "道路", At(5, 0, 0)}, {itemId, "默认层", At(10, 0, 0)}});
    EXPECT_EQ(polled.state, 0) << polled.status;
    // The comparison is exact: a finished commit has to report 100 itself, not a sum of steps that
    // comes close to it.
    EXPECT_EQ(polled.progress, 100.0);
    EXPECT_FALSE(polled.progressFell);
    // On the virtual clock every poll waits until the worker has something to say.
    EXPECT_EQ(polled.emptyPolls, 0);

    const std::vector<Sandbox::CommittedObject> objects = host.CommittedObjects();
    ASSERT_EQ(objects.size(), 3u);
    // A multiset, because the order of the objects does not matter here but the count does: a
    // plain set would merge the two objects on 默认层 and hide a lost one.
    std::multiset<std::string> layers;
    for (const Sandbox::CommittedObject& object : objects) {
        layers.insert(object.layerPath);
        EXPECT_EQ(object.itemId, itemId);
        EXPECT_NE(object.dataUrl.find(".lmd"), std::string::npos) << object.dataUrl;
    }
    // The stored path is the layer name of the entry with the root 模型配景 put before it. QueryLayers
    // below answers without the root and gives each name once, so three objects yield two names.
    EXPECT_EQ(layers, (std::multiset<std::string>{"模型配景/默认层", "模型配景/默认层", "模型配景/道路"}));
    std::vector<std::string> names;
    ASSERT_TRUE(GetWebAPI()->QueryLayers("qrl", Ws().GetSettings().projectCode, names));
    EXPECT_EQ(names, (std::vector<std::string>{"默认层", "道路"}));
    // names still holds two entries from the query before. A project without layers is a
    // successful query, and the call has to empty the list itself.
    ASSERT_TRUE(GetWebAPI()->QueryLayers("qrl", "another project", names));
    EXPECT_TRUE(names.empty());
}

TEST_F(HostWebTest, TheServerRefusesAStartItCannotRun) {
    // spoil breaks one part of a request that is otherwise valid, so the code that comes back can
    // be put down to that part.
    struct Case {
        const char* what;
        std::function<void(CommitRequest&, std::vector<CommitModelEntry>&)> spoil;
        int code;
    };
    const Case cases[] = {
        {"no data type", [](CommitRequest& r, auto&) { r.slot[0].clear(); }, Sandbox::kCommitNoDataType},
        {"no identifier", [](CommitRequest& r, auto&) { r.slot[1].clear(); }, Sandbox::kCommitNoProject},
        {"no task", [](CommitRequest& r, auto&) { r.slot[15].clear(); }, Sandbox::kCommitNoTaskId},
        {"no entries", [](CommitRequest&, auto& e) { e.clear(); }, Sandbox::kCommitNoEntries},
    };
    for (const Case& c : cases) {
        // Each case builds its own request and entries, since spoil changes them in place and one
        // defect must not carry over to the next case.
        CommitRequest request = Request(Platform::GuidToString(Platform::CreateGuid()));
        std::vector<CommitModelEntry> entries = {{itemId, "默认层", At(0, 0, 0)}};
        c.spoil(request, entries);
        // Starts at 0, the code of a successful start, so a refusal that forgets to set a code
        // fails the check below.
        int code = 0;
        std::string text;
        EXPECT_FALSE(GetWebAPI()->StartCommit(request, entries, code, text)) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_FALSE(text.empty()) << c.what;
    }
    EXPECT_TRUE(host.CommittedObjects().empty());
}

TEST_F(HostWebTest, CommittedObjectsAppearWhenTheirLayerIsUpdatedAndCanBePickedAndBoxed) {
    ASSERT_EQ(Commit({{itemId, "默认层", At(10, 0, 0)}}).state, 0);
    const Sandbox::CommittedObject object = host.CommittedObjects().at(0);
    // The cursor stays here for the picks that follow. The first finds nothing although the
    // library already holds the object, because a commit alone does not change the view.
    PointAtObjectOf(object);
    CSlectResult picked;
    EXPECT_EQ(KVTessa::APP::GetMouseSelectedModel(picked, {}), 0)
        << "the view shows a layer once it is updated";

    std::string error;
    // Brings the library's state of this layer into the view. It takes the full path with its
    // root, unlike the entry of the commit.
    ASSERT_TRUE(CTessaPublicUtils::UpdateLayers("模型配景/默认层", error)) << error;
    ASSERT_EQ(KVTessa::APP::GetMouseSelectedModel(picked, {}), 1);
    EXPECT_EQ(picked.ObjId(), object.objectId);
    // The second argument lists names to pass over. Without the hut nothing else lies under the
    // cursor, so the count drops to 0.
    EXPECT_EQ(KVTessa::APP::GetMouseSelectedModel(picked, {picked.ObjName()}), 0) << "excluded by name";
    // An uncommitted instance in front does not hide it from this pick.
    std::string instance;
    // The roof spans z = 10 to 11 at the same x and y as the hut, whose top is at 2, so it lies
    // between the camera and the hut right under the cursor.
    ASSERT_TRUE(
        CLmDrawGlbManager::Instance()->Create(At(10, 0, 10), Box("roof", {-1, -1, 0}, {1, 1, 1}), instance));
    ASSERT_EQ(KVTessa::APP::GetMouseSelectedModel(picked, {}), 1);
    EXPECT_EQ(picked.ObjId(), object.objectId);

    // The queries form a chain: the object id from the pick gives the attribute data, and that
    // gives the data id, model id and layer that a deletion needs.
    TilesetUtils::TILESET_ATTR_QUERY_DATA attributes;
    ASSERT_TRUE(TilesetUtils::GetAttrQueryData(picked.ObjId(), attributes));
    EXPECT_EQ(attributes.dataUrl, object.dataUrl);
    TilesetUtils::TILESET_MODEL_DATA model;
    ASSERT_TRUE(TilesetUtils::GetModelData(attributes, model));
    EXPECT_EQ(model.dataId, object.dataId);
    EXPECT_EQ(model.modelId, object.modelId);
    EXPECT_EQ(model.layerPath, "模型配景/默认层");
    // The library holds a single object, so an id 1000 higher belongs to none and the query must
    // fail.
    EXPECT_FALSE(TilesetUtils::GetAttrQueryData(object.objectId + 1000, attributes));

    CTessaPublicUtils::HighlightEntity2(picked);
    EXPECT_EQ(host.Highlighted(), std::vector<int>{object.objectId});
    CTessaPublicUtils::UnHighlightEntity2(picked);
    EXPECT_TRUE(host.Highlighted().empty());
    // Highlights again, because the check before left nothing highlighted and clearing an empty
    // list would prove nothing.
    CTessaPublicUtils::HighlightEntity2(picked);
    CTessaPublicUtils::UnHighlightAllEntity2();
    EXPECT_TRUE(host.Highlighted().empty());

    OgreAppTools::CBoxSelect box;
    // Each corner is taken from the cursor at the time of the call, so every move must come before
    // its select. The box from (1, 1) to (1279, 719) takes in both the hut and the roof.
    ASSERT_TRUE(host.MoveMouse(1, 1, &error));
    box.SelectFirstPoint();
    ASSERT_TRUE(host.MoveMouse(1279, 719, &error));
    box.SelectSecondPoint();
    std::map<std::string, CSlectResult> inBox;
    // The two queries on the same box split its contents: this one gives the committed object,
    // GetSelectedModel further down the placed instance. Clearing the map in between keeps the
    // first result out of the second count.
    ASSERT_TRUE(box.GetSelectedModelInLib(inBox));
    ASSERT_EQ(inBox.size(), 1u);
    EXPECT_EQ(inBox.begin()->second.ObjId(), object.objectId);
    inBox.clear();
    ASSERT_TRUE(box.GetSelectedModel(inBox));
    EXPECT_EQ(inBox.size(), 1u) << "the placed instance only";

    // A host opened again shows what the library holds from the start.
    host.Close();
    // Has to name the same workspace folder as the fixture, since the library is found there. No
    // layer is updated after the reopening, so the object in the scene can only come from Open.
    Sandbox::HostOptions options;
    options.workspaceFolder = folder + "/ws";
    options.exportModuleFolder = false;
    ASSERT_TRUE(host.Open(options, &error)) << error;
    ASSERT_EQ(host.GetScene().CommittedObjects().size(), 1u);
    EXPECT_EQ(host.GetScene().CommittedObjects()[0].objectId, object.objectId);
}

TEST_F(HostWebTest, DeletedObjectsLeaveTheLibraryAndAnEmptiedLayerCannotBeUpdated) {
    // Both objects share a layer, so one data address serves both deletions, and the layer is
    // empty just after the second.
    ASSERT_EQ(Commit({{itemId, "默认层", At(0, 0, 0)}, {itemId, "默认层", At(10, 0, 0)}}).state, 0);
    std::string error;
    ASSERT_TRUE(CTessaPublicUtils::UpdateLayers("模型配景/默认层", error)) << error;
    const std::vector<Sandbox::CommittedObject> objects = host.CommittedObjects();
    ASSERT_EQ(objects.size(), 2u);

    int result = -1;
    std::string text;
    const std::string address = Sandbox::DataAddressOfLayer(objects[0].dataUrl);
    // The ids are right and only the address is wrong. Address and ids have to agree before
    // anything is deleted.
    EXPECT_FALSE(GetWebAPI()->DeleteObjects("scenelib://layers/0.lmd",
                                            {objects[0].dataId, objects[0].modelId}, result, text))
        << "the object is not at that address";
    EXPECT_EQ(host.CommittedObjects().size(), 2u);

    ASSERT_TRUE(GetWebAPI()->DeleteObjects(address, {objects[0].dataId, objects[0].modelId}, result, text))
        << text;
    EXPECT_EQ(result, 1);
    // Attribute queries ask the library, so the deleted object is gone for them at once, while the
    // scene keeps its two objects until the update.
    TilesetUtils::TILESET_ATTR_QUERY_DATA attributes;
    EXPECT_FALSE(TilesetUtils::GetAttrQueryData(objects[0].objectId, attributes));
    // Until its layer is updated the view still shows what it showed.
    EXPECT_EQ(host.GetScene().CommittedObjects().size(), 2u);
    ASSERT_TRUE(CTessaPublicUtils::UpdateLayers("模型配景/默认层", error)) << error;
    EXPECT_EQ(host.GetScene().CommittedObjects().size(), 1u);

    ASSERT_TRUE(GetWebAPI()->DeleteObjects(address, {objects[1].dataId, objects[1].modelId}, result, text))
        << text;
    // The update fails because the layer holds nothing any more, yet it still takes the last
    // object out of the view. A caller must not read the failure as an unchanged view.
    EXPECT_FALSE(CTessaPublicUtils::UpdateLayers("模型配景/默认层", error));
    EXPECT_NE(error.find("模型配景/默认层"), std::string::npos) << error;
    EXPECT_TRUE(host.GetScene().CommittedObjects().empty());
    EXPECT_FALSE(CTessaPublicUtils::UpdateLayers("模型配景//", error)) << "not a layer path";
}

// What other clients stored shows in the view and answers the tileset queries as it was stored: on
// any layer root, without attribute data, with an address that names no layer data; layers can exist
// before anything is committed to them.
TEST_F(HostWebTest, ObjectsAndLayersStoredByOthersAnswerAsTheyWereStored) {
    std::string error;
    // The layer is stored with its root and no object. The query must list it all the same, and
    // without the root.
    ASSERT_TRUE(Ws().Library().AddLayer("qrl", "SANDBOX", "模型配景/早先的层", &error)) << error;
    std::vector<std::string> layers;
    ASSERT_TRUE(GetWebAPI()->QueryLayers("qrl", "SANDBOX", layers));
    EXPECT_EQ(layers, std::vector<std::string>{"早先的层"});

    // A null address in the table lets the host supply one; a pointer to either of these strings
    // is stored as the object's address instead.
    const std::string none, broken = "scenelib://layers/9.data?model=1";
    struct Case {
        const char* layer;
        const std::string* address;
        // attributes tells whether the address and attribute text are filled, model whether
        // GetModelData can work from them.
        bool attributes, model;
    };
    const Case cases[] = {
        {"绿化配景/植被", nullptr, true, true},
        {"道路/路灯", &none, false, false},
        {"模型配景/损坏", &broken, true, true},
    };
    // Raised by 10 before each use, so the objects stand at x = -10, 0 and 10. The hut is 2 wide,
    // so they don't overlap and each pick meets its own object.
    double x = -20;
    for (const Case& c : cases) {
        Sandbox::CommittedObject placed;
        ASSERT_TRUE(host.PlaceCommittedObject({itemId, "小屋", c.layer, At(x += 10, 0, 0)}, "qrl", nullptr,
                                              c.address, placed, &error))
            << error;
        EXPECT_EQ(placed.projectCode, "SANDBOX");
        PointAtObjectOf(placed);
        CSlectResult picked;
        ASSERT_EQ(KVTessa::APP::GetMouseSelectedModel(picked, {}), 1) << c.layer;
        EXPECT_EQ(picked.ObjId(), placed.objectId);
        TilesetUtils::TILESET_ATTR_QUERY_DATA attributes;
        // The query succeeds for each object that exists, even one without attribute data. Its
        // fields tell the difference, not its return value.
        ASSERT_TRUE(TilesetUtils::GetAttrQueryData(picked.ObjId(), attributes)) << c.layer;
        EXPECT_EQ(!attributes.dataUrl.empty(), c.attributes) << c.layer;
        EXPECT_EQ(!attributes.attributes.empty(), c.attributes) << c.layer;
        TilesetUtils::TILESET_MODEL_DATA model;
        EXPECT_EQ(TilesetUtils::GetModelData(attributes, model), c.model) << c.layer;
        if (c.model) {
            EXPECT_EQ(model.layerPath, c.layer);
        }
    }
    // The damaged address names no layer data, so no deletion can reach it.
    const Sandbox::CommittedObject damaged = host.CommittedObjects().back();
    EXPECT_EQ(damaged.dataUrl, broken);
    int result = 0;
    std::string text;
    EXPECT_FALSE(GetWebAPI()->DeleteObjects(broken, {damaged.dataId, damaged.modelId}, result, text));
    EXPECT_EQ(host.CommittedObjects().size(), 3u);
    // Refused before anything is stored: a bad layer path, an item the view has no model of.
    Sandbox::CommittedObject refused;
    EXPECT_FALSE(host.PlaceCommittedObject({itemId, "小屋", "模型配景//", At(0, 0, 0)}, "qrl", nullptr,
                                           nullptr, refused, &error));
    // An item may be stored without a model, so AddItem accepts this one. Placing it is what has
    // to fail.
    Sandbox::NewItem bare;
    ASSERT_TRUE(Ws().Items().EnsureClassPath({"建筑"}, bare.classId, &error)) << error;
    bare.name = "空";
    int bareId = 0;
    ASSERT_TRUE(Ws().Items().AddItem(bare, bareId, &error)) << error;
    EXPECT_FALSE(host.PlaceCommittedObject({bareId, "空", "模型配景/空", At(0, 0, 0)}, "qrl", nullptr,
                                           nullptr, refused, &error));
    EXPECT_EQ(host.CommittedObjects().size(), 3u);
    // The refusal must come before the layer is created, or an empty layer would stay behind.
    EXPECT_FALSE(Ws().Library().LayerExists("模型配景/空"));
}

// The host keeps the latest commit request as it arrived, refused ones too.
TEST_F(HostWebTest, TheLatestCommitRequestIsKeptAsReceived) {
    EXPECT_FALSE(host.LastCommitRequest());
    CommitRequest request = Request("{T}");
    // Without a project the start is refused, which gives a request that was received but never
    // ran.
    request.slot[1].clear();
    int code = 0;
    std::string text;
    EXPECT_FALSE(GetWebAPI()->StartCommit(request, {{itemId, "层", At(1, 2, 3)}}, code, text));
    std::optional<Sandbox::ReceivedCommit> received = host.LastCommitRequest();
    ASSERT_TRUE(received);
    EXPECT_FALSE(received->started);
    EXPECT_EQ(received->errorCode, code);
    EXPECT_EQ(received->request.texts[13], "说明\nsandbox");
    ASSERT_EQ(received->entries.size(), 1u);
    EXPECT_EQ(received->entries[0].layer, "层");
    EXPECT_EQ(received->entries[0].matrix, At(1, 2, 3));

    // A later request replaces the kept one completely: two entries and started set, with nothing
    // left of the refused request.
    ASSERT_EQ(Commit({{itemId, "甲", At(0, 0, 0)}, {itemId, "乙", At(5, 0, 0)}}).state, 0);
    received = host.LastCommitRequest();
    ASSERT_TRUE(received);
    EXPECT_TRUE(received->started);
    EXPECT_EQ(received->entries.size(), 2u);
    EXPECT_EQ(received->request.texts[0], "qrl");
}

TEST_F(HostWebTest, TheLibraryKeepsPlacementsRelativeToTheLocalOrigin) {
    ASSERT_EQ(Commit({{itemId, "默认层", At(5, 10, 3)}}).state, 0);
    // The layer is not updated in this test, yet the scene shows the object afterwards, so setting
    // the origin also refreshes the view from the library.
    host.SetLocalOrigin({100, 200, 0});
    const std::vector<Sandbox::CommittedObjectInfo> shown = host.GetScene().CommittedObjects();
    ASSERT_EQ(shown.size(), 1u);
    // The view adds the origin to the stored place: (5, 10, 3) + (100, 200, 0) = (105, 210, 3).
    // The library's own matrix, checked next, must stay as committed, or a second change of origin
    // would add up.
    EXPECT_EQ(Eigen::Vector3d(shown[0].matrix.block<3, 1>(0, 3)), Eigen::Vector3d(105, 210, 3));
    EXPECT_EQ(Eigen::Vector3d(host.CommittedObjects()[0].matrix.block<3, 1>(0, 3)),
              Eigen::Vector3d(5, 10, 3));
}

} // namespace
