// Shared set-up of the library tests: a sandbox host on a fresh workspace (seeded with the build's
// Data folder, so the default picture and Config.ini are there), the module's folders inside it,
// the headless UI on the virtual clock, and the library window opened through the module's entry
// with a callback table of the test's own.
#pragma once

#include "library/ModelManagerInterface.h"
#include "platform/EventLoop.h"
#include "platform/FileSystem.h"
#include "platform/HeadlessUi.h"
#include "platform/Input.h"
#include "plugin/CurrentManager.h"
#include "plugin/HostServices.h"
#include "plugin/ModuleResources.h"
#include "plugin/Paths.h"
#include "plugin/ShowManager.h"
#include "sandbox/host/HostSandbox.h"
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/store/WorkspaceFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::CEventLoop::Instance().Reset();
        Platform::CEventLoop::Instance().SetClockMode(Platform::ClockMode::Virtual);
        Platform::ReleaseAllKeys();
        ui.SetFailureHandler([this](const std::string& reason) { uiFailures.push_back(reason); });
        ASSERT_TRUE(Sandbox::MakeFreshFolder(Platform::SystemTempFolder(), "library-test-", folder, nullptr));
        Sandbox::HostOptions options;
        options.workspaceFolder = folder + "/ws";
        options.seedDataFolder = KV_DATA_DIR;
        std::string error;
        ASSERT_TRUE(host.Open(options, &error)) << error;
        KVTessaModelManager::ResetFolderCache();
        KVTessaModelManager::HostServices() = host.ServiceTable();
        // The library's dialogs are resources of this program here, as they are of the module there.
        KVTessaModelManager::moduleResourceHandle = Platform::MainProgramHandle();
    }

    void TearDown() override {
        host.ReleaseModuleObjects();
        host.Close();
        KVTessaModelManager::HostServices() = {};
        Sandbox::RemoveFolderTree(folder, nullptr);
        KVTessaModelManager::ResetFolderCache();
        Platform::CEventLoop::Instance().Reset();
        EXPECT_TRUE(uiFailures.empty()) << uiFailures.front();
    }

    // Opens the library window through the module's entry, with `callbacks` as its table.
    CModelManagerInterface& Open(KVTessaModelManager::ManagerCallbacks& callbacks) {
        std::string text;
        EXPECT_TRUE(KVTessaModelManager::ShowManager(&host.ViewWindow().View(), &callbacks, text));
        return *KVTessaModelManager::currentManagerInterface;
    }

    int Class(const std::vector<std::string>& path) {
        int id = 0;
        std::string error;
        EXPECT_TRUE(Ws().Items().EnsureClassPath(path, id, &error)) << error;
        Refresh();
        return id;
    }

    // An item as an earlier upload left it: model file, picture and append data.
    int Item(int classId, const std::string& name, const std::string& appendData, const std::string& glb,
             const std::string& picture = {}) {
        Sandbox::NewItem item;
        item.classId = classId;
        item.name = name;
        item.appendData = appendData;
        item.fileKey = name;
        item.modelPath = glb;
        if (!picture.empty()) {
            item.picturePath = picture;
            item.picture = KVTessaModelManager::GetFileName(picture);
        }
        int id = 0;
        std::string error;
        EXPECT_TRUE(Ws().Items().AddItem(item, id, &error)) << error;
        Refresh();
        return id;
    }

    void Refresh() {
        std::string error;
        if (host.Library().IsOpen())
            EXPECT_TRUE(host.Library().Refresh(&error)) << error;
    }

    // A closed box between the corners, z-up metres.
    std::string Box(const std::string& name, const Eigen::Vector3f& min, const Eigen::Vector3f& max) {
        const std::string path = folder + "/" + name + ".glb";
        std::string error;
        EXPECT_TRUE(Sandbox::WriteGlbFile(path, Sandbox::MakeBoxMesh(min, max), &error)) << error;
        return path;
    }

    static std::string Read(const std::string& path) {
        std::string bytes;
        Platform::ReadWholeFile(path, bytes);
        return bytes;
    }

    std::string AppendOf(int itemId) {
        Sandbox::ItemRecord record;
        EXPECT_TRUE(Ws().Items().GetItem(itemId, record));
        return record.appendData;
    }

    Sandbox::Workspace& Ws() { return host.GetWorkspace(); }

    Platform::CHeadlessUi ui;
    std::vector<std::string> uiFailures;
    std::string folder;
    Sandbox::CSandboxHost host;
};
