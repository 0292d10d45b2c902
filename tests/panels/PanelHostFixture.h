// Panels over the real scene editor and a sandbox host: the host's services in the module's copy,
// the editor listening to the host's messages, the panels' resources current as the module's,
// and placed models made the way an insertion makes them.
#pragma once

#include "editor/Listener.h"
#include "panels/PanelAccess.h"
#include "panels/PanelTemplates.h"
#include "plugin/HostServices.h"
#include "plugin/ModuleResources.h"
#include "plugin/host/CLmDrawGlbManager.h"
#include "tests/sandbox/HostTestFixture.h"

#include <Eigen/Geometry>

class PanelHostTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        KVTessaModelManager::moduleResourceHandle = Platform::MainProgramHandle();
        KVTessaModelManager::HostServices() = host.ServiceTable();
        ResetEditor();
        host.ServiceTable().messages->AddListener(SceneEditor().Registration());
        box = Box("crate", {-1, -1, 0}, {1, 1, 2});
    }
    void TearDown() override {
        closeEditPanel();
        closeInsertPanel();
        ResetEditor();
        host.ServiceTable().messages->RemoveListener(SceneEditor().Registration());
        KVTessaModelManager::HostServices() = {};
        EXPECT_EQ(ui.UnusedAnswers(), 0u);
        HostTest::TearDown();
    }

    // The editor is one per process: each test starts from a fresh one's state.
    static void ResetEditor() {
        CListener& editor = SceneEditor();
        editor.mode = Idle;
        editor.savedMode = Idle;
        editor.removeAll();
        editor.undoStack.clear();
        editor.localLayers.clear();
        editor.editParams = EditParams();
        editor.mixedScale = editor.mixedLayer = false;
        editor.scaleChanged = editor.rotationChanged = editor.offsetChanged = false;
    }

    // A placed model at the point, as an insertion leaves it (not selected).
    Platform::GUID Place(const AcGePoint3d& at, const std::string& layer = "默认层", double scale = 1,
                         int itemId = 7) {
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

    std::string box;
};
