// Tests of the slot services of the host's service table: the message service (which listener gets
// what, in which order, with which payload), overlays, coordinates, the camera and the view window,
// and the user's mouse actions in the view.
#include "HostTestFixture.h"

#include "plugin/host/HostServiceTable.h"
#include "plugin/host/KVTessaAPP.h"

#include "platform/Input.h"
#include "platform/Text.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <set>

namespace {

using KVTessa::APP::System::IMessage;

// A listener that writes down what it got; `react` runs inside its handler.
class Recorder : public IMessage::IListenerEvent {
public:
    // The default ids and filter form the block that takes all the messages sent in these tests.
    // Passing others narrows what arrives.
    Recorder(std::string name, std::vector<std::string>& journal,
             std::vector<std::uint32_t> ids = {0x60000001}, std::uint32_t filter = 0xafffffff)
        : name(std::move(name)), journal(journal) {
        registration.messageIds = std::move(ids);
        registration.filter = filter;
    }
    // The payload's type follows from the id: a 32-bit integer for a key, a C string for a command
    // and a writable byte for a box query. Each cast therefore sits behind the check for its own
    // id. An entry reads name, id in hex and then the detail, such as a:6000000f:156.
    bool OnMessage(const IMessage::Message& message) override {
        std::string entry = name + ":" + Platform::FormatText("%08x", message.id);
        if (message.id == IMessage::KeyPressed)
            entry += ":" + std::to_string(*static_cast<const std::int32_t*>(message.payload));
        if (message.id == IMessage::CommandText)
            entry += ":" + std::string(static_cast<const char*>(message.payload));
        if (message.id == IMessage::BoxQuery) {
            // For this message the payload is also the way to answer: writing 1 into the byte
            // claims the drag as this listener's box.
            if (claimBox)
                *static_cast<std::uint8_t*>(message.payload) = 1;
            entry +=
                Platform::GetAsyncKeyState(Platform::VK_LBUTTON) & 0x8000 ? ":button down" : ":button up";
        }
        // The entry is written before react runs, so whatever react sends or removes shows up
        // after the message that caused it.
        journal.push_back(entry);
        if (react)
            react(message);
        return true;
    }
    std::string name;
    std::vector<std::string>& journal;
    std::function<void(const IMessage::Message&)> react;
    bool claimBox = false;
};

class HostServicesTest : public HostTest {
protected:
    KVTessa::APP::HostServiceTable table;
    // The base SetUp has to run first, because the table is taken from the host it prepares.
    void SetUp() override {
        HostTest::SetUp();
        table = host.ServiceTable();
    }
};

TEST_F(HostServicesTest, TheTableFillsAllElevenSlotsWithDistinctServices) {
    // Copies the table into an array of plain pointers so that its slots can be counted without
    // naming them. The static_assert stops the build if the table is ever anything but eleven
    // pointers in size, which would make the copy wrong. A set drops duplicates, so a size of 11
    // proves that no two slots share a service.
    void* slots[11];
    static_assert(sizeof(slots) == sizeof(table));
    std::memcpy(slots, &table, sizeof(table));
    std::set<void*> distinct(std::begin(slots), std::end(slots));
    EXPECT_EQ(distinct.size(), 11u);
    EXPECT_EQ(distinct.count(nullptr), 0u);
    EXPECT_STREQ(table.slot0->GetServiceName(), "application");
}

TEST_F(HostServicesTest, ListenersGetTheMessagesTheirBlockNames) {
    struct Case {
        std::vector<std::uint32_t> ids;
        std::uint32_t filter;
        std::uint32_t message;
        bool taken;
    };
    // A block can take a message through its list of ids or through its filter. In the last two
    // cases the list is empty and only the filter decides: the command's id b0000014 contains the
    // bit 0x10000000, while the click's id 60000029 does not.
    const Case cases[] = {
        // The frame's block takes every message of the view and the host's commands.
        {{0x60000001}, 0xafffffff, IMessage::MouseMoved, true},
        {{0x60000001}, 0xafffffff, IMessage::MouseClicked, true},
        {{0x60000001}, 0xafffffff, IMessage::KeyPressed, true},
        {{0x60000001}, 0xafffffff, IMessage::BoxQuery, true},
        {{0x60000001}, 0xafffffff, IMessage::EditingUiClosing, true},
        {{0x60000001}, 0xafffffff, IMessage::CommandText, true},
        // Without a filter only the listed ids arrive.
        {{IMessage::KeyPressed}, 0, IMessage::KeyPressed, true},
        {{IMessage::KeyPressed}, 0, IMessage::MouseMoved, false},
        // A filter of the command class only.
        {{}, 0x10000000, IMessage::CommandText, true},
        {{}, 0x10000000, IMessage::MouseClicked, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> journal;
        // Each case gets a fresh journal and listener, so the count at the end belongs to one
        // message alone.
        Recorder listener("l", journal, c.ids, c.filter);
        ASSERT_TRUE(table.messages->AddListener(listener.Registration()));
        // Each message has its own send function because the payloads differ, so the id in the
        // case only selects which one to call.
        switch (c.message) {
        case IMessage::MouseMoved:
            host.Messages().SendMouseMoved();
            break;
        case IMessage::MouseClicked:
            host.Messages().SendMouseClicked();
            break;
        case IMessage::KeyPressed:
            host.Messages().SendKey(28);
            break;
        case IMessage::BoxQuery:
            host.Messages().SendBoxQuery();
            break;
        case IMessage::EditingUiClosing:
            host.Messages().SendEditingUiClosing();
            break;
        case IMessage::CommandText:
            host.Messages().SendCommand("ModelManager");
            break;
        }
        EXPECT_EQ(journal.size(), c.taken ? 1u : 0u) << std::hex << c.message << " filter " << c.filter;
        // The listener dies at the end of this pass, so its block has to be taken off the service
        // first; otherwise the next case would send to an object that is gone.
        ASSERT_TRUE(table.messages->RemoveListener(listener.Registration()));
    }
}

TEST_F(HostServicesTest, MessagesSentWhileOneIsHandledFollowIt) {
    std::vector<std::string> journal;
    // Both listeners write to the same journal, and they are served in the order in which they
    // were added.
    Recorder first("a", journal), second("b", journal);
    ASSERT_TRUE(table.messages->AddListener(first.Registration()));
    ASSERT_TRUE(table.messages->AddListener(second.Registration()));
    // Registering a block again does not make a second listener.
    ASSERT_TRUE(table.messages->AddListener(first.Registration()));
    int queued = 0;
    // The check of the id keeps the handler from answering its own key message with another one,
    // which would never end.
    first.react = [&](const IMessage::Message& message) {
        if (message.id == IMessage::MouseClicked)
            queued = host.Messages().SendKey(156);
    };
    // The result is the number of listeners reached: 2, although the first block was registered
    // twice. The send inside the handler returns -1 instead, because its message is only queued at
    // that point.
    EXPECT_EQ(host.Messages().SendMouseClicked(), 2);
    EXPECT_EQ(queued, -1);
    // The click reaches both listeners before the key reaches either. Without the queue, b would
    // hear of the key before the click that led to it.
    const std::vector<std::string> expected = {"a:60000029", "b:60000029", "a:6000000f:156",
                                               "b:6000000f:156"};
    EXPECT_EQ(journal, expected);

    // A listener removed by another's handler hears nothing more, not even the message in hand.
    journal.clear();
    // The first listener takes the second off the list while the command is being delivered,
    // before the second one's turn.
    first.react = [&](const IMessage::Message&) { table.messages->RemoveListener(second.Registration()); };
    host.Messages().SendCommand("InLibObjDelete");
    EXPECT_EQ(journal, std::vector<std::string>{"a:b0000014:InLibObjDelete"});
    // The handler has already removed this block, so a second removal finds nothing and answers
    // false.
    EXPECT_FALSE(table.messages->RemoveListener(second.Registration()));
    EXPECT_EQ(host.Messages().History().back().detail, "InLibObjDelete");
    ASSERT_TRUE(table.messages->RemoveListener(first.Registration()));
}

TEST_F(HostServicesTest, AClickAsksWhetherTheDragIsAListenersBox) {
    std::vector<std::string> journal;
    Recorder listener("l", journal);
    ASSERT_TRUE(table.messages->AddListener(listener.Registration()));
    std::string error;
    // One call plays the whole gesture: the move to the position, the box query while the button
    // is still held, and the click last. A listener that looks at the button during the query
    // therefore finds it down.
    EXPECT_EQ(host.ClickAt(640, 360, &error), 1) << error;
    const std::vector<std::string> expected = {"l:6000000b", "l:6000002d:button down", "l:60000029"};
    EXPECT_EQ(journal, expected);
    // The listener left the payload byte alone, so the drag stays unclaimed, and the button is up
    // again once the call returns.
    EXPECT_FALSE(host.BoxDragClaimed());
    EXPECT_FALSE(Platform::GetAsyncKeyState(Platform::VK_LBUTTON) & 0x8000);
    // The same listener now writes 1 into the query's payload, and the host remembers the claim
    // after the click.
    listener.claimBox = true;
    host.Click();
    EXPECT_TRUE(host.BoxDragClaimed());

    // Keys and modifiers as the user gives them.
    journal.clear();
    // Holding the modifier changes only the key state; no message goes out for it, which is why
    // the journal below holds just the two keys and the closing of the editing view.
    host.HoldCtrl(true);
    EXPECT_TRUE(Platform::GetAsyncKeyState(Platform::VK_CONTROL) & 0x8000);
    host.HoldCtrl(false);
    host.PressKey(Sandbox::HostKey::Escape);
    host.PressKey(Sandbox::HostKey::PadEnter);
    host.CloseEditingUi();
    EXPECT_EQ(journal, (std::vector<std::string>{"l:6000000f:1", "l:6000000f:156", "l:60000006"}));
    ASSERT_TRUE(table.messages->RemoveListener(listener.Registration()));
}

TEST_F(HostServicesTest, TheCursorMovesInTheViewOnly) {
    Platform::HWND handle = nullptr;
    table.viewWindow->GetViewWindow(&handle);
    Platform::CWnd* view = Platform::CWnd::FromHandle(handle);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetParent(), &host.ViewWindow().MainWindow());
    EXPECT_EQ(view->GetClientRect().Width(), 1280);

    std::string error;
    ASSERT_TRUE(host.SetViewSize(640, 480, &error));
    EXPECT_EQ(view->GetClientRect(), (Platform::Rect{0, 0, 640, 480}));
    ASSERT_TRUE(host.MoveMouse(10, 20, &error));
    // Cursor positions from the platform are screen coordinates, while MoveMouse takes positions
    // within the view. The two differ by the view window's top left corner, so it has to be added
    // before comparing.
    const Platform::Rect screen = view->GetWindowRect();
    EXPECT_EQ(Platform::GetCursorPos(), (Platform::Point{screen.left + 10, screen.top + 20}));
    EXPECT_EQ(host.Cursor(), Eigen::Vector2d(10, 20));

    std::vector<std::string> journal;
    Recorder listener("l", journal);
    ASSERT_TRUE(table.messages->AddListener(listener.Registration()));
    // The view is 640 wide, so 641 lies beyond its right edge and -1 above its top. A NaN compares
    // false with any number, so a check that only looks for values too small or too large would
    // let it pass.
    for (auto [x, y] : {std::pair{641.0, 10.0}, {10.0, -1.0}, {std::nan(""), 5.0}})
        EXPECT_FALSE(host.MoveMouse(x, y, &error)) << x << ", " << y;
    // A refused move must have no effect: no listener hears of it and the cursor stays at (10,
    // 20).
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(host.Cursor(), Eigen::Vector2d(10, 20));

    // A handler of a mouse move reads that move's own distance, the first move of a rotation too;
    // a refused move leaves the movement of the last one.
    std::vector<AcGeVector3d> steps;
    // Asks for the distance from inside the handler, so the host has to update it before it sends
    // the message. Otherwise each step would show the move before.
    listener.react = [&](const IMessage::Message& message) {
        if (message.id != IMessage::MouseMoved)
            return;
        AcGeVector3d moved;
        KVTessa::APP::GetMouseMoveDistRel(moved);
        steps.push_back(moved);
    };
    // The steps start from (10, 20), the last accepted position: to (15, 20) is (5, 0) and on to
    // (15, 8) is (0, -12).
    ASSERT_TRUE(host.MoveMouse(15, 20, &error));
    ASSERT_TRUE(host.MoveMouse(15, 8, &error));
    EXPECT_EQ(steps, (std::vector<AcGeVector3d>{{5, 0, 0}, {0, -12, 0}}));
    ASSERT_TRUE(table.messages->RemoveListener(listener.Registration()));
}

TEST_F(HostServicesTest, OverlaysKeepTheirStyleAndLines) {
    const Platform::GUID style = Platform::CreateGuid(), overlay = Platform::CreateGuid();
    const std::vector<AcGePoint3d> line = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    // The order of calls matters: a style has to be defined before it can be made current, and an
    // overlay has to be shown before it can take lines. Both calls come too early here and are
    // refused.
    EXPECT_FALSE(table.overlays->AddOverlayLines(line)) << "no overlay is current yet";
    EXPECT_FALSE(table.overlays->SetCurrentLineStyle(style));
    // The colour holds alpha, blue, green and red from the highest byte to the lowest, so
    // 0x80FF2010 is alpha 0x80, blue 0xFF, green 0x20 and red 0x10.
    ASSERT_TRUE(table.overlays->DefineLineStyle(style, {0x80FF2010, 3.0f}));
    ASSERT_TRUE(table.overlays->SetCurrentLineStyle(style));
    EXPECT_FALSE(table.overlays->HasOverlay(overlay));
    ASSERT_TRUE(table.overlays->ShowOverlay(overlay));
    EXPECT_TRUE(table.overlays->HasOverlay(overlay));
    ASSERT_TRUE(table.overlays->AddOverlayLines(line));
    // The refused call must not leave an empty line behind; the count of one line below covers
    // that.
    EXPECT_FALSE(table.overlays->AddOverlayLines({{0, 0, 0}})) << "one vertex is no line";

    auto shown = host.Overlays();
    ASSERT_EQ(shown.size(), 1u);
    const Sandbox::Overlay& drawn = shown.front().second;
    EXPECT_TRUE(drawn.shown);
    ASSERT_EQ(drawn.lines.size(), 1u);
    EXPECT_EQ(drawn.lines[0].vertices, line);
    const Sandbox::LineStyle& s = drawn.lines[0].style;
    EXPECT_EQ(std::vector<int>({s.red, s.green, s.blue, s.alpha}),
              std::vector<int>({0x10, 0x20, 0xFF, 0x80}));
    EXPECT_EQ(s.width, 3.0);

    // A style defined and used at once (the first rubber band) draws in that style.
    const Platform::GUID band = Platform::CreateGuid();
    // Defining a style also makes it current: no SetCurrentLineStyle follows, and yet the next
    // line is drawn in green with width 2.
    ASSERT_TRUE(table.overlays->DefineLineStyle(band, {0xFF00FF00, 2.0f}));
    ASSERT_TRUE(table.overlays->AddOverlayLines(line));
    // The references drawn and s belong to the list that is replaced here, so from this point the
    // overlay is reached through shown itself.
    shown = host.Overlays();
    ASSERT_EQ(shown.front().second.lines.size(), 2u);
    EXPECT_EQ(shown.front().second.lines[1].style.green, 0xFF);
    EXPECT_EQ(shown.front().second.lines[1].style.red, 0);
    EXPECT_EQ(shown.front().second.lines[1].style.width, 2.0);

    // Removing the current overlay leaves none current. Adding lines then fails as it did at the
    // start, until an overlay is shown again.
    ASSERT_TRUE(table.overlays->RemoveOverlay(overlay));
    EXPECT_FALSE(table.overlays->HasOverlay(overlay));
    EXPECT_FALSE(table.overlays->AddOverlayLines(line)) << "the current overlay went with it";
    EXPECT_FALSE(table.overlays->RemoveOverlay(overlay));
}

TEST_F(HostServicesTest, CoordinatesAndCameraDescribeTheScene) {
    // The nines show that the call writes zeros when there is no local origin, instead of leaving
    // the array as it was.
    double offset[3] = {9, 9, 9};
    EXPECT_FALSE(table.coordinates->HasLocalOrigin());
    table.coordinates->GetOriginOffset(offset);
    EXPECT_EQ(std::vector<double>(offset, offset + 3), std::vector<double>({0, 0, 0}));
    host.SetLocalOrigin({100, 200, -5});
    EXPECT_TRUE(table.coordinates->HasLocalOrigin());
    table.coordinates->GetOriginOffset(offset);
    EXPECT_EQ(std::vector<double>(offset, offset + 3), std::vector<double>({100, 200, -5}));
    // HasLocalOrigin is what tells a missing origin from one set at zero, since the offset reads
    // as zeros without one.
    host.ClearLocalOrigin();
    EXPECT_FALSE(table.coordinates->HasLocalOrigin());

    KVTessa::APP::System::CameraRecord camera;
    // Nothing has moved the camera in this test, so this is the view it starts with: 100 above the
    // origin, looking straight down.
    ASSERT_TRUE(table.scene->GetCamera(camera));
    EXPECT_EQ(camera.eye, AcGePoint3d(0, 0, 100));
    EXPECT_EQ(camera.target, AcGePoint3d(0, 0, 0));
}

} // namespace
