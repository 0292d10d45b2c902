// Shared set-up of the editor tests: the sandbox host with the module's frame started in this
// process (so the editor gets the host's messages through its listener), a library window over a
// workspace item whose glb is a box, and the editor brought back to its defaults between tests.
#pragma once

#include "tests/sandbox/HostTestFixture.h"

#include "editor/FollowMouseTipWnd.h"
#include "editor/Listener.h"
#include "plugin/Config.h"
#include "plugin/HostServices.h"
#include "plugin/ManagerCallbacks.h"
#include "plugin/ShowManager.h"
#include "plugin/host/PluginEntry.h"

#include <functional>
#include <string>
#include <vector>

extern "C" bool KVTESSAAPPEntryPoint(KVTessa::APP::EntryCall* call);

// What the panel and commit doubles saw, and the answer of the selection-mode dialog.
struct PanelCalls {
    int closeEditPanel = 0;
    int closeInsertPanel = 0;
    int refreshEditPanel = 0;
    int refreshInsertPanel = 0;
    int selectSettingShown = 0;
    bool selectSettingOk = true;
    bool selectSettingBox = false;
    bool selectSettingKeys = false;
    std::function<void()> onSelectSetting;
};
PanelCalls& Panels();

class EditorTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        ui.SetAutoAcknowledge(true);
        Panels() = PanelCalls();
        services = host.ServiceTable();
        KVTessa::APP::EntryCall start{KVTessa::APP::Start, &services};
        ASSERT_TRUE(KVTESSAAPPEntryPoint(&start));
        boxModel = Box("box", {-1, -1, 0}, {1, 1, 2});
        itemId = AddItem("box", boxModel);
        std::string text;
        ASSERT_TRUE(
            KVTessaModelManager::ShowManager(nullptr, &KVTessaModelManager::OwnManagerCallbacks(), text));
        ResetEditor();
    }

    void TearDown() override {
        ResetEditor();
        KVTessa::APP::EntryCall stop{KVTessa::APP::Stop, nullptr};
        KVTESSAAPPEntryPoint(&stop);
        HostTest::TearDown();
    }

    static void ResetEditor() {
        CListener& e = SceneEditor();
        for (int i = 0; i < 3 && e.mode != Idle; ++i) {
            std::int32_t esc = 1;
            e.OnMessage({KVTessa::APP::System::IMessage::KeyPressed, &esc});
        }
        e.clearAfterCommit();
        e.committedSelection.clear();
        e.editParams = EditParams();
        e.localLayers.clear();
        e.savedMode = Idle;
        e.mode = Idle;
        e.boxMode = e.keyMode = false;
        e.boxAwaitingFirstCorner = true;
        e.committedDeleteFromDialog = true;
        e.movedSinceStart = true;
        e.mixedScale = e.mixedLayer = false;
        e.downloadedFiles.DeleteAll();
        closeTip();
    }

    int AddItem(const std::string& name, const std::string& model) {
        std::string error;
        int classId = 0;
        EXPECT_TRUE(Ws().Items().EnsureClassPath({"景观", "树木"}, classId, &error)) << error;
        Sandbox::NewItem item;
        item.classId = classId;
        item.name = name;
        item.modelPath = model;
        int id = 0;
        EXPECT_TRUE(Ws().Items().AddItem(item, id, &error)) << error;
        return id;
    }

    CListener& Editor() { return SceneEditor(); }

    bool StartSingle(int id, ItemPlacementParams params = {}) {
        return InsertSingle(nullptr, "cache/box", "景观-树木", &params, &id);
    }
    bool StartLine(int id, ItemPlacementParams params = {}) {
        return InsertLine(nullptr, "cache/box", "景观-树木", &params, &id);
    }

    // The user moves the pointer onto the ground point and clicks (the move arms the click).
    void ClickOn(const Eigen::Vector3d& point) {
        PointAt(point);
        host.Click();
    }
    void Press(Sandbox::HostKey key) { host.PressKey(key); }

    std::vector<const PlacedModel*> Records() {
        std::vector<const PlacedModel*> records;
        for (const PlacedModel& record : Editor().placedModels)
            records.push_back(&record);
        return records;
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : ui.MessageBoxes())
            texts.push_back(box.text);
        return texts;
    }

    std::string TipText() const { return currentTip() ? currentTip()->TipText() : std::string(); }

    KVTessa::APP::HostServiceTable services;
    std::string boxModel;
    int itemId = 0;
};
