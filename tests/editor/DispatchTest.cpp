// The editor as the host's listener: its registration, the dispatch of the messages, the busy
// guard, and that every command can be entered and left with Enter and ESC.
#include "EditorFixture.h"

#include "plugin/ModuleResources.h"
#include "plugin/SceneEditorAccess.h"
#include "plugin/host/KVTessaAPP.h"
#include "sandbox/host/LibraryWindow.h"

namespace {

using KVTessa::APP::System::IMessage;
using Sandbox::HostKey;

} // namespace

// Checks the editor as the host sees it: first the registration, then how starters, keys, commands
// and raw messages change its mode. Tests start a command through the module's callbacks or the
// listener, feed it input through the host or directly through OnMessage, and read the mode, the
// saved mode, the tip and the message boxes. All of them share the one SceneEditor object, which
// the fixture resets around each test.
TEST_F(EditorTest, TheListenerRegistersWithItsIdentityIdsAndFilter) {
    auto* registration = SceneEditor().Registration();
    EXPECT_EQ(Platform::GuidToString(registration->identity), "{6B445EAC-8BD0-4984-B1A4-B671B4606218}");
    EXPECT_EQ(registration->messageIds, std::vector<std::uint32_t>{0x60000001});
    EXPECT_EQ(registration->filter, 0xafffffffu);
    EXPECT_EQ(registration->owner, &SceneEditor());
    EXPECT_EQ(&KVTessaModelManager::SceneEditorListener(), &SceneEditor());
    // The callback table holds the very functions the tests call directly, so those calls exercise
    // what the library window would use.
    EXPECT_EQ(KVTessaModelManager::OwnManagerCallbacks().insertSingle[0], &InsertSingle);
    EXPECT_EQ(KVTessaModelManager::OwnManagerCallbacks().insertLine[0], &InsertLine);
}

// Every starter, how to reach its mode, and which keys end it.
struct ModeCase {
    const char* name;
    EditorMode mode;
    // Called inside the test body, after the fixture has started the module, and returns whether
    // the command started.
    std::function<bool()> start;
};

// Keeps gtest from printing the bytes of the std::function when a case fails.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class ModeEndTest : public EditorTest, public ::testing::WithParamInterface<ModeCase> {};

// Runs every mode three times, once for each ending key. A key the editor does not use is sent
// first and must leave the mode as it was.
TEST_P(ModeEndTest, EnterAndEscBothLeaveTheEditorIdle) {
    const ModeCase& c = GetParam();
    for (HostKey key : {HostKey::Enter, HostKey::Escape, HostKey::PadEnter}) {
        // Each pass starts from the defaults, so one key's result cannot carry over to the next.
        ResetEditor();
        ui.Clear();
        ASSERT_TRUE(c.start());
        EXPECT_EQ(Editor().mode, c.mode);
        EXPECT_NE(currentTip(), nullptr);
        std::int32_t other = 57; // space: not a key of the editor
        Editor().OnMessage({IMessage::KeyPressed, &other});
        EXPECT_EQ(Editor().mode, c.mode);
        // Enter makes the deletion modes ask for confirmation, so a Cancel is queued for it. ESC
        // ends them without a question and gets no answer queued.
        if (key != HostKey::Escape && (c.mode == DeleteCommittedPick || c.mode == DeleteCommittedBox))
            ui.AnswerMessageBox(Platform::IDCANCEL, "删除后无法恢复");
        Press(key);
        EXPECT_EQ(Editor().mode, Idle) << static_cast<int>(key);
        // No command was interrupted, so there must be no mode to return to either.
        EXPECT_EQ(Editor().savedMode, Idle);
        EXPECT_EQ(currentTip(), nullptr);
        EXPECT_TRUE(host.Overlays().empty());
    }
}

// The insertions are given neither parameters nor an item id and must still start. The deletions
// are started directly, so neither the dialog nor the host command is involved.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeEndTest,
    ::testing::Values(
        ModeCase{"Single", SingleInsert, [] { return InsertSingle(nullptr, "m", "c", nullptr, nullptr); }},
        ModeCase{"Line", LineInsert, [] { return InsertLine(nullptr, "m", "c", nullptr, nullptr); }},
        ModeCase{"Pick", PickSelect, [] { return SceneEditor().startPickSelect(nullptr); }},
        ModeCase{"Box", BoxSelect, [] { return SceneEditor().startBoxSelect(nullptr, false); }},
        ModeCase{"MoveH", MoveHorizontal, [] { return SceneEditor().startMove(nullptr, false); }},
        ModeCase{"MoveV", MoveVertical, [] { return SceneEditor().startMove(nullptr, true); }},
        ModeCase{"RotX", RotateX, [] { return SceneEditor().startRotate(nullptr, AxisX); }},
        ModeCase{"RotY", RotateY, [] { return SceneEditor().startRotate(nullptr, AxisY); }},
        ModeCase{"RotZ", RotateZ, [] { return SceneEditor().startRotate(nullptr, AxisZ); }},
        ModeCase{"DelPick", DeleteCommittedPick, [] { return SceneEditor().startCommittedDelete(false); }},
        ModeCase{"DelBox", DeleteCommittedBox, [] { return SceneEditor().startCommittedDelete(true); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The refused start must leave the running insertion untouched, including its item and its tip.
TEST_F(EditorTest, ALineInsertionStartedDuringASingleOneIsRefused) {
    ASSERT_TRUE(StartSingle(itemId));
    EXPECT_FALSE(StartLine(itemId));
    EXPECT_EQ(Editor().mode, SingleInsert);
    EXPECT_EQ(Editor().singleInsert.itemId, itemId);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "请先结束当前模型/树编辑/入库删除操作! (在漫游窗口中按下ESC)");
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "OstrelKorvane提示");
    EXPECT_EQ(ui.MessageBoxes()[0].icon, Platform::MB_ICONINFORMATION);
    EXPECT_EQ(TipText(), "依次点击插入位置, 回车结束");
    // A move may interrupt an insertion, but a second may not interrupt the first. The second call
    // runs only if the first succeeded, and the saved mode checked next shows that it did.
    EXPECT_FALSE(Editor().startMove(nullptr, false) &&
                 Editor().startMove(nullptr, false)); // no double nesting
    EXPECT_EQ(Editor().savedMode, SingleInsert);
}

// Without a running command Enter must not add an undo entry.
TEST_F(EditorTest, EnterWhileIdleDoesNothing) {
    Press(HostKey::Enter);
    EXPECT_EQ(Editor().mode, Idle);
    EXPECT_TRUE(Editor().undoStack.empty());
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(EditorTest, TheLibraryWindowIsHiddenDuringAnInsertionAndShownAfterIt) {
    Platform::CWnd* library = host.Library().Window();
    ASSERT_NE(library, nullptr);
    // Shown first, so that its disappearance can only come from the insertion.
    library->ShowWindow(Platform::SW_SHOW);
    int id = itemId;
    ItemPlacementParams params;
    ASSERT_TRUE(InsertSingle(library, "m", "c", &params, &id));
    EXPECT_FALSE(library->IsWindowVisible());
    Press(HostKey::Enter);
    EXPECT_TRUE(library->IsWindowVisible());
}

TEST_F(EditorTest, TheHostsCommandsAndTheClosingMessage) {
    std::string text;
    // The fixture left the window open; it has to be closed for the command below to prove that it
    // opens it.
    ASSERT_TRUE(KVTessaResourceManager::ShowManager(nullptr, nullptr, text)); // close the window
    host.SendCommand("modelmanager");
    EXPECT_TRUE(host.Library().IsOpen());
    host.SendCommand("SomethingElse"); // ignored
    EXPECT_EQ(Editor().mode, Idle);
    ASSERT_TRUE(StartSingle(itemId));
    // Closes the library window and both panels while an insertion is running, without ending it.
    host.CloseEditingUi();
    EXPECT_FALSE(host.Library().IsOpen());
    EXPECT_EQ(Panels().closeEditPanel, 1);
    EXPECT_EQ(Panels().closeInsertPanel, 1);
    EXPECT_EQ(Editor().mode, SingleInsert); // the command goes on
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(EditorTest, TheEditorsHandlerRunsUnderTheModulesResources) {
    // In this program the module's objects share the main program's resources: give the module a
    // handle of its own to tell them apart.
    const Platform::HINSTANCE own = KVTessaModelManager::moduleResourceHandle;
    KVTessaModelManager::moduleResourceHandle =
        Platform::ModuleHandleOf(reinterpret_cast<const void*>(&KVTessa::APP::GetWindowSize));
    // If the two handles were equal, the checks below would pass without any switch.
    ASSERT_NE(KVTessaModelManager::moduleResourceHandle, Platform::GetResourceHandle());
    Platform::HINSTANCE seen = nullptr;
    // Reads the handle at the moment the dialog is shown, which is inside the editor's handler.
    Panels().onSelectSetting = [&] { seen = Platform::GetResourceHandle(); };
    Panels().selectSettingOk = false;
    host.SendCommand("InLibObjDelete");
    EXPECT_EQ(Panels().selectSettingShown, 1);
    EXPECT_EQ(seen, KVTessaModelManager::moduleResourceHandle);
    // The switch lasts only for the handler; the program's own handle is back afterwards.
    EXPECT_NE(Platform::GetResourceHandle(), KVTessaModelManager::moduleResourceHandle);
    KVTessaModelManager::moduleResourceHandle = own;
}

TEST_F(EditorTest, MessagesWithoutPayloadOrOfOtherIdsAreAnsweredAndIgnored) {
    ASSERT_TRUE(Editor().startBoxSelect(nullptr, false));
    // With a null payload the answer is still true, even for the registered id 0x60000001.
    for (std::uint32_t id : {0x6000000fu, 0x6000002du, 0xb0000014u, 0x60000001u, 0x12345678u, 0u})
        EXPECT_TRUE(Editor().OnMessage({id, nullptr})) << std::hex << id;
    // A foreign message with a payload must not have that payload written to.
    std::uint8_t flag = 0;
    EXPECT_TRUE(Editor().OnMessage({0x60000042u, &flag}));
    EXPECT_EQ(flag, 0);
    // Box selection was running throughout, so this shows that none of the messages disturbed it.
    EXPECT_EQ(Editor().mode, BoxSelect);
    EXPECT_TRUE(ui.MessageBoxes().empty());
}
