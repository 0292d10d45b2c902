// Panels over the real scene editor and a sandbox host: the module's frame started in this process
// (so the editor hears the host's messages), a library window over a workspace item whose glb is
// a box (so insertions download it), the panels' resources current as the module's, and placed
// models made the way an insertion makes them.
#pragma once

#include "editor/FollowMouseTipWnd.h"
#include "editor/Listener.h"
#include "library/ModelManagerInterface.h"
#include "panels/PanelAccess.h"
#include "panels/PanelTemplates.h"
#include "plugin/CurrentManager.h"
#include "plugin/HostServices.h"
#include "plugin/ManagerCallbacks.h"
#include "plugin/ModuleResources.h"
#include "plugin/ShowManager.h"
#include "plugin/host/CLmDrawGlbManager.h"
#include "plugin/host/PluginEntry.h"
#include "tests/sandbox/HostTestFixture.h"

extern "C" bool KVTESSAAPPEntryPoint(KVTessa::APP::EntryCall* call);

class PanelHostTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        KVTessaModelManager::moduleResourceHandle = Platform::MainProgramHandle();
        services = host.ServiceTable();
        KVTessa::APP::EntryCall start{KVTessa::APP::Start, &services};
        ASSERT_TRUE(KVTESSAAPPEntryPoint(&start));
        box = Box("crate", {-1, -1, 0}, {1, 1, 2});
        std::string error;
        int classId = 0;
        ASSERT_TRUE(Ws().Items().EnsureClassPath({"设施", "箱子"}, classId, &error)) << error;
        Sandbox::NewItem item;
        item.classId = classId;
        item.name = "木箱";
        item.modelPath = box;
        ASSERT_TRUE(Ws().Items().AddItem(item, itemId, &error)) << error;
        std::string text;
        ASSERT_TRUE(
            KVTessaModelManager::ShowManager(nullptr, &KVTessaModelManager::OwnManagerCallbacks(), text));
        ResetEditor();
    }
    void TearDown() override {
        closeEditPanel();
        closeInsertPanel();
        ResetEditor();
        KVTessa::APP::EntryCall stop{KVTessa::APP::Stop, nullptr};
        KVTESSAAPPEntryPoint(&stop);
        EXPECT_EQ(ui.UnusedAnswers(), 0u);
        HostTest::TearDown();
    }

    // The editor is one per process: each test starts from a fresh one's state.
    static void ResetEditor() {
        CListener& editor = SceneEditor();
        for (int i = 0; i < 3 && editor.mode != Idle; ++i) {
            std::int32_t esc = 1;
            editor.OnMessage({KVTessa::APP::System::IMessage::KeyPressed, &esc});
        }
        editor.clearAfterCommit();
        editor.localLayers.clear();
        editor.editParams = EditParams();
        editor.savedMode = Idle;
        editor.mode = Idle;
        editor.mixedScale = editor.mixedLayer = false;
        editor.downloadedFiles.DeleteAll();
        closeTip();
    }

    // A placed model at the point, as an insertion leaves it (not selected).
    Platform::GUID Place(const AcGePoint3d& at, const std::string& layer = "默认层", double scale = 1) {
        CListener& editor = SceneEditor();
        PlacedModel record;
        record.id = Platform::CreateGuid();
        record.params = editor.editParams;
        record.params.layer = layer;
        record.params.scale = scale;
        record.insertPoint = at;
        record.itemId = itemId;
        record.localFile = box;
        record.matrix = CListener::placementMatrix(record);
        EXPECT_TRUE(CLmDrawGlbManager::Instance()->Create(record.matrix, box, record.instanceName));
        editor.addPlacedModel(record);
        return record.id;
    }
    void Select(std::initializer_list<Platform::GUID> ids) {
        for (const Platform::GUID& id : ids)
            SceneEditor().selection.insert(id);
    }
    static AcGePoint3d TranslationOf(const Platform::GUID& id) {
        const PlacedModel* record = SceneEditor().placedModels.find(id);
        return record ? AcGePoint3d(record->matrix.block<3, 1>(0, 3)) : AcGePoint3d::Constant(-1e9);
    }
    // The user moves the pointer onto the ground point and clicks (the move arms the click).
    void ClickOn(const Eigen::Vector3d& point) {
        PointAt(point);
        host.Click();
    }

    KVTessa::APP::HostServiceTable services;
    std::string box;
    int itemId = 0;
};
