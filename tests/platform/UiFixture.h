// Shared set-up of the UI model tests: a headless backend whose failures are collected, the
// virtual clock, and templates in the test program's (the host's) resources.
#pragma once

#include "platform/Dialog.h"
#include "platform/EventLoop.h"
#include "platform/HeadlessUi.h"
#include "platform/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::CEventLoop::Instance().Reset();
        Platform::CEventLoop::Instance().SetClockMode(Platform::ClockMode::Virtual);
        Platform::ReleaseAllKeys();
        Platform::SetResourceHandle(nullptr);
        ui.SetFailureHandler([this](const std::string& reason) { failures.push_back(reason); });
    }
    void TearDown() override { Platform::CEventLoop::Instance().Reset(); }

    static void AddHostTemplate(Platform::DialogTemplate dialog) {
        Platform::AddDialogTemplate(Platform::MainProgramHandle(), std::move(dialog));
    }

    Platform::CHeadlessUi ui;
    std::vector<std::string> failures;
};
