// Shared set-up of the desktop view tests: the host tests' fixture on real time, and a listener that
// writes down the messages the host sends the module.
//
// The tests send their pointer moves as events and never move the display's pointer (as QTest's
// mouseMove without a button does): test programs running side by side on one display would
// otherwise move the pointer over each other's views.
#pragma once

#include "tests/sandbox/HostTestFixture.h"

#include "platform/EventLoop.h"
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

// The host tests' set-up, on real time with the view a person sees: 640 x 480, a three-quarter view
// of the origin from the south, and the journal listening.
class DesktopTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (HasFatalFailure())
            return;
        Platform::CEventLoop::Instance().SetClockMode(Platform::ClockMode::Real);
        std::string error;
        ASSERT_TRUE(host.SetViewSize(640, 480, &error)) << error;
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
        HostTest::TearDown();
        Platform::ReleaseAllKeys();
    }

    // Lets the window system and the widgets' timers run until the condition holds (at most 5 s).
    static bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

    MessageJournal journal;
};
