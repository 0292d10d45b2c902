// Shared set-up of the host tests: a sandbox host on a fresh workspace, the headless UI on the
// virtual clock, a camera looking straight down at the origin, and small box-shaped glb files.
#pragma once

#include "sandbox/host/HostSandbox.h"
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/EventLoop.h"
#include "platform/FileSystem.h"
#include "platform/HeadlessUi.h"
#include "platform/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::CEventLoop::Instance().Reset();
        Platform::CEventLoop::Instance().SetClockMode(Platform::ClockMode::Virtual);
        Platform::ReleaseAllKeys();
        ui.SetFailureHandler([this](const std::string& reason) { uiFailures.push_back(reason); });
        ASSERT_TRUE(Sandbox::MakeFreshFolder(Platform::SystemTempFolder(), "host-test-", folder, nullptr));
        Sandbox::HostOptions options;
        options.workspaceFolder = folder + "/ws";
        options.exportModuleFolder = false;
        AdjustOptions(options);
        std::string error;
        ASSERT_TRUE(host.Open(options, &error)) << error;
        Sandbox::Camera camera;
        camera.eye = {0, 0, 100};
        camera.target = {0, 0, 0};
        camera.nearClip = 1;
        camera.farClip = 1000;
        ASSERT_TRUE(host.SetCamera(camera, &error)) << error;
    }

    // Test programs of the module's subsystems keep the module's folders in the workspace.
    virtual void AdjustOptions(Sandbox::HostOptions& options) { (void)options; }

    void TearDown() override {
        host.ReleaseModuleObjects();
        host.Close();
        Sandbox::RemoveFolderTree(folder, nullptr);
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

    // Moves the cursor over the scene point (which must be in view).
    void PointAt(const Eigen::Vector3d& point) {
        Eigen::Vector2d pixel;
        ASSERT_TRUE(host.GetScene().ProjectToScreen(point, pixel));
        std::string error;
        ASSERT_TRUE(host.MoveMouse(pixel.x(), pixel.y(), &error)) << error;
    }

    Sandbox::Workspace& Ws() { return host.GetWorkspace(); }

    Platform::CHeadlessUi ui;
    std::vector<std::string> uiFailures;
    std::string folder;
    Sandbox::CSandboxHost host;
};
