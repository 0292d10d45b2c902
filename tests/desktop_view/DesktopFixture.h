// Shared set-up of the desktop view tests: a sandbox host on a fresh workspace, a listener that writes
// down the messages the host sends the module, and small box-shaped glb files.
//
// The tests send their pointer moves as events and never move the display's pointer (as QTest's
// mouseMove without a button does): test programs running side by side on one display would
// otherwise move the pointer over each other's views.
#pragma once

#include "sandbox/host/HostSandbox.h"
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/EventLoop.h"
#include "platform/FileSystem.h"
#include "platform/HeadlessUi.h"
#include "platform/Input.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Stands in for the module's frame: its block takes the view's messages and the host's commands.
class MessageJournal : public KVTessa::APP::System::IMessage::IListenerEvent {
public:
    using IMessage = KVTessa::APP::System::IMessage;

    MessageJournal() {
        registration.messageIds = {0x60000001};
        registration.filter = 0xafffffff;
    }
    bool OnMessage(const IMessage::Message& message) override {
        ids.push_back(message.id);
        if (message.id == IMessage::KeyPressed)
            keys.push_back(*static_cast<const std::int32_t*>(message.payload));
        if (message.id == IMessage::CommandText)
            commands.emplace_back(static_cast<const char*>(message.payload));
        if (message.id == IMessage::BoxQuery && claimBox)
            *static_cast<std::uint8_t*>(message.payload) = 1;
        return true;
    }
    int Count(std::uint32_t id) const {
        int count = 0;
        for (std::uint32_t seen : ids)
            count += seen == id;
        return count;
    }
    void Clear() {
        ids.clear();
        keys.clear();
        commands.clear();
    }

    std::vector<std::uint32_t> ids;
    std::vector<std::int32_t> keys;
    std::vector<std::string> commands;
    bool claimBox = false;
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::CEventLoop::Instance().Reset();
        Platform::ReleaseAllKeys();
        ui.SetFailureHandler([this](const std::string& reason) { uiFailures.push_back(reason); });
        ASSERT_TRUE(
            Sandbox::MakeFreshFolder(Platform::SystemTempFolder(), "desktop-view-test-", folder, nullptr));
        Sandbox::HostOptions options;
        options.workspaceFolder = folder + "/ws";
        options.exportModuleFolder = false;
        std::string error;
        ASSERT_TRUE(host.Open(options, &error)) << error;
        ASSERT_TRUE(host.SetViewSize(640, 480, &error)) << error;
        // Three-quarter view of the origin from the south.
        Sandbox::Camera camera;
        camera.eye = {0, -60, 40};
        camera.target = {0, 0, 0};
        camera.nearClip = 0.5;
        camera.farClip = 5000;
        ASSERT_TRUE(host.SetCamera(camera, &error)) << error;
        ASSERT_TRUE(host.Messages().AddListener(journal.Registration()));
    }

    void TearDown() override {
        host.Messages().RemoveListener(journal.Registration());
        host.ReleaseModuleObjects();
        host.Close();
        Sandbox::RemoveFolderTree(folder, nullptr);
        Platform::ReleaseAllKeys();
        Platform::CEventLoop::Instance().Reset();
        EXPECT_TRUE(uiFailures.empty()) << uiFailures.front();
    }

    // A closed box between the corners, written once per name.
    std::string Box(const std::string& name, const Eigen::Vector3f& min, const Eigen::Vector3f& max) {
        const std::string path = folder + "/" + name + ".glb";
        std::string error;
        EXPECT_TRUE(Sandbox::WriteGlbFile(path, Sandbox::MakeBoxMesh(min, max), &error)) << error;
        return path;
    }

    // Lets the window system and the widgets' timers run until the condition holds (at most 5 s).
    static bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

    Platform::CHeadlessUi ui;
    std::vector<std::string> uiFailures;
    std::string folder;
    Sandbox::CSandboxHost host;
    MessageJournal journal;
};
