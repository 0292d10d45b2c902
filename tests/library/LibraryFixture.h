// Shared set-up of the library tests: the host tests' sandbox host, with the workspace seeded from
// the build's Data folder (the default picture and Config.ini are there) and the module's folders
// inside it, and the library window opened through the module's entry with a callback table of
// the test's own.
#pragma once

#include "library/ModelManagerInterface.h"
#include "platform/EventLoop.h"
#include "platform/FileSystem.h"
#include "platform/HeadlessUi.h"
#include "platform/Input.h"
#include "platform/PathPieces.h"
#include "plugin/CurrentManager.h"
#include "plugin/HostServices.h"
#include "plugin/ModuleResources.h"
#include "plugin/Paths.h"
#include "plugin/ShowManager.h"
#include "tests/sandbox/HostTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class LibraryTest : public HostTest {
protected:
    void AdjustOptions(Sandbox::HostOptions& options) override {
        options.seedDataFolder = KV_DATA_DIR;
        options.exportModuleFolder = true;
    }

    void SetUp() override {
        HostTest::SetUp();
        KVTessaModelManager::ResetFolderCache();
        KVTessaModelManager::HostServices() = host.ServiceTable();
        // The library's dialogs are resources of this program here, as they are of the module there.
        KVTessaModelManager::moduleResourceHandle = Platform::MainProgramHandle();
    }

    void TearDown() override {
        KVTessaModelManager::HostServices() = {};
        HostTest::TearDown();
        KVTessaModelManager::ResetFolderCache();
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
        if (host.Library().IsOpen()) {
            EXPECT_TRUE(host.Library().Refresh(&error)) << error;
        }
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
};
