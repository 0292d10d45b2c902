// The plug-in entry point and the library entry of the real module, called through dlopen as the
// host calls them.
#include "TestHost.h"

#include "plugin/ShowManager.h"
#include "plugin/host/PluginEntry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using KVTessa::APP::EntryCall;
using KVTessa::APP::HostServiceTable;
using KVTessa::APP::System::IMessage;
using ShowManagerFunction = bool (*)(Platform::CWnd*, void*, std::string&);

// Each test loads the module, finds its two entries by name and lets go of it afterwards. The test
// program also contains a ShowManager of its own, and the set-up makes sure that the tests call
// the module's.
class LoadedModule : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_LOCAL keeps the module's symbols out of the lookups of other libraries, so its
        // functions are reached through dlsym on this handle.
        module = dlopen(KV_MODULE_FILE, RTLD_LAZY | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        entry = reinterpret_cast<KVTessa::APP::EntryPointFunction>(dlsym(module, "KVTESSAAPPEntryPoint"));
        ASSERT_NE(entry, nullptr);
        // The library entry's exported name is the one this program's own copy has.
        Dl_info own{};
        // dladdr gives the symbol name of this program's own copy, so the compiler's encoded C++
        // name need not be spelled out here. The program has to export that symbol, or dli_sname
        // stays null.
        ASSERT_NE(dladdr(reinterpret_cast<void*>(&KVTessaModelManager::ShowManager), &own), 0);
        ASSERT_NE(own.dli_sname, nullptr);
        showManager = reinterpret_cast<ShowManagerFunction>(dlsym(module, own.dli_sname));
        ASSERT_NE(showManager, nullptr);
        // Equal addresses would mean that the lookup had found this program's copy, and the tests
        // would not touch the module at all.
        ASSERT_NE(reinterpret_cast<void*>(showManager),
                  reinterpret_cast<void*>(&KVTessaModelManager::ShowManager));
        TestHost::ResetFramework();
    }
    void TearDown() override {
        TestHost::ResetFramework(); // the objects' code lives in the module
        // Null if dlopen failed: GoogleTest runs TearDown even after a fatal failure in SetUp.
        if (module) {
            // The test's services are gone after the test, whether or not dlclose unloads.
            HostServiceTable empty;
            // The table of the test points to objects that were local to its body and are
            // destroyed by now. Starting with an empty table replaces the module's copy and makes
            // no call to the old services.
            Call(KVTessa::APP::Start, &empty);
            dlclose(module);
        }
    }

    // Packs code and data into the one record the entry point takes. The record lives on the stack
    // for the length of the call.
    bool Call(std::int32_t code, void* data) {
        EntryCall call{code, data};
        return entry(&call);
    }
    // Sets the message service alone; the other fields keep their defaults, and a test that needs
    // more fills them in.
    static HostServiceTable TableWith(IMessage* messages) {
        HostServiceTable table;
        table.messages = messages;
        return table;
    }

    // This handle and the two function pointers below are good until dlclose in TearDown.
    void* module = nullptr;
    KVTessa::APP::EntryPointFunction entry = nullptr;
    ShowManagerFunction showManager = nullptr;
};

TEST_F(LoadedModule, QueryVersionWritesExactly116) {
    // Both numbers hold a pattern that is not the answer, so a write that is missing or too wide
    // shows.
    std::int32_t version[2] = {0x7F7F7F7F, 0x7F7F7F7F};
    EXPECT_TRUE(Call(KVTessa::APP::QueryVersion, version));
    EXPECT_EQ(version[0], 116);
    EXPECT_EQ(version[1], 0x7F7F7F7F) << "only one 32-bit integer is written";
    EXPECT_FALSE(Call(KVTessa::APP::QueryVersion, nullptr));
}

TEST_F(LoadedModule, CodesOutsideTheProtocolAreRefused) {
    std::int32_t version = 0;
    // Takes in the values on both sides of the valid codes, a negative one and the largest. Real
    // storage is passed, so a code wrongly taken for the version query would show as a changed
    // number.
    for (std::int32_t code : {0, 5, -1, 6, 0x7FFFFFFF})
        EXPECT_FALSE(Call(code, &version)) << code;
    EXPECT_EQ(version, 0);
    // Acknowledge needs no data, unlike the version query, which refuses a null pointer.
    EXPECT_TRUE(Call(KVTessa::APP::Acknowledge, nullptr));
    EXPECT_FALSE(entry(nullptr));
}

TEST_F(LoadedModule, StopBeforeAnyStartSucceedsWithoutServices) {
    TestHost::RecordingMessages messages;
    // The recorder exists already but has not been handed over, so this Stop must get by without a
    // service.
    EXPECT_TRUE(Call(KVTessa::APP::Stop, nullptr));
    HostServiceTable table = TableWith(&messages);
    ASSERT_TRUE(Call(KVTessa::APP::Start, &table));
    // The one call is the registration made by Start.
    ASSERT_EQ(messages.calls.size(), 1u) << "the earlier Stop reached no service";
    EXPECT_TRUE(messages.calls[0].add);
}

TEST_F(LoadedModule, StartRegistersTheListenerBlock) {
    TestHost::RecordingMessages messages;
    HostServiceTable table = TableWith(&messages);
    ASSERT_TRUE(Call(KVTessa::APP::Start, &table));
    ASSERT_EQ(messages.calls.size(), 1u);
    const auto& call = messages.calls[0];
    EXPECT_EQ(call.identity, "{6B445EAC-8BD0-4984-B1A4-B671B4606218}");
    EXPECT_EQ(call.ids, (std::vector<std::uint32_t>{0x60000001}));
    EXPECT_EQ(call.filter, 0xafffffffu);
    ASSERT_NE(call.owner, nullptr);
    // The recorded block must be the very object that the listener hands out, not an equal copy.
    EXPECT_EQ(call.owner->Registration(), call.block) << "the block is the listener's own";
}

TEST_F(LoadedModule, SecondStartReplacesTheServicesAndRegistersAgain) {
    TestHost::RecordingMessages first, second;
    HostServiceTable one = TableWith(&first), two = TableWith(&second);
    ASSERT_TRUE(Call(KVTessa::APP::Start, &one));
    // The second Start does not take the registration back from the first service, which is why
    // first ends with a single call.
    ASSERT_TRUE(Call(KVTessa::APP::Start, &two));
    // The module took a copy: changing the host's table afterwards changes nothing.
    two.messages = &first;
    // Goes to the second service through the module's own copy, although the host's table names
    // the first one again.
    ASSERT_TRUE(Call(KVTessa::APP::Stop, nullptr));
    ASSERT_EQ(first.calls.size(), 1u);
    ASSERT_EQ(second.calls.size(), 2u);
    EXPECT_TRUE(second.calls[0].add);
    EXPECT_FALSE(second.calls[1].add);
    // Both services were given the same block, and the removal names it too, so a host can match
    // it by address.
    EXPECT_EQ(second.calls[0].block, first.calls[0].block) << "one listener for the process";
    EXPECT_EQ(second.calls[1].block, first.calls[0].block);
}

TEST_F(LoadedModule, StartWithoutATableChangesNothing) {
    TestHost::RecordingMessages messages;
    HostServiceTable table = TableWith(&messages);
    ASSERT_TRUE(Call(KVTessa::APP::Start, &table));
    // Refused before the stored table is touched, so the Stop that follows still finds the first
    // service.
    EXPECT_FALSE(Call(KVTessa::APP::Start, nullptr));
    ASSERT_TRUE(Call(KVTessa::APP::Stop, nullptr));
    ASSERT_EQ(messages.calls.size(), 2u);
    EXPECT_FALSE(messages.calls[1].add) << "the earlier copy stayed in place";
}

TEST_F(LoadedModule, WithoutAMessageServiceStartAndStopStillSucceed) {
    HostServiceTable empty;
    // The empty table names no message service, so there is nowhere to register, and that does not
    // count as a failure.
    EXPECT_TRUE(Call(KVTessa::APP::Start, &empty));
    EXPECT_TRUE(Call(KVTessa::APP::Stop, nullptr));
}

TEST_F(LoadedModule, ShowManagerHandsTheNewTableToTheFramework) {
    std::string text = "passed on";
    // Null data is refused before the framework is called.
    EXPECT_FALSE(showManager(nullptr, nullptr, text));
    EXPECT_TRUE(TestHost::FrameworkCalls().empty()) << "nothing is created for null data";

    // The contents do not matter to this test; a pointer that is not null is enough to get as far
    // as the framework.
    int callbackTable[4] = {};
    TestHost::ViewWindows windows;
    for (bool answer : {true, false}) {
        TestHost::SetFrameworkAnswer(answer);
        // The framework's answer comes back unchanged, so both answers are tried.
        EXPECT_EQ(showManager(&windows.frame, callbackTable, text), answer);
    }
    ASSERT_EQ(TestHost::FrameworkCalls().size(), 2u);
    const auto& call = TestHost::FrameworkCalls()[0];
    EXPECT_EQ(call.parent, &windows.frame);
    EXPECT_EQ(call.text, "passed on");
    ASSERT_NE(call.iface, nullptr);
    ASSERT_NE(call.iface->resource, nullptr);
    // A virtual call into the object that the module made, so the module must still be loaded
    // here.
    EXPECT_EQ(call.iface->resource->Label(), "Model");
    EXPECT_NE(TestHost::FrameworkCalls()[1].iface, call.iface) << "a new interface for every window";
}

TEST_F(LoadedModule, HostCommandModelManagerOpensTheLibraryOverTheView) {
    TestHost::RecordingMessages messages;
    TestHost::ViewWindows windows;
    HostServiceTable table = TableWith(&messages);
    table.viewWindow = &windows;
    ASSERT_TRUE(Call(KVTessa::APP::Start, &table));
    // The listener is taken from the recorded registration, which is how a host would come by it.
    IMessage::IListenerEvent* listener = messages.calls.at(0).owner;

    // The command is compared without regard to case. An unknown or empty one opens nothing, yet
    // it is still answered with true.
    struct Case {
        const char* command;
        bool opens;
    } cases[] = {{"ModelManager", true}, {"modelmanager", true}, {"InLibObjDelete-not", false}, {"", false}};
    for (const Case& c : cases) {
        // Clears the calls of the round before, so the count below is exactly 0 or 1.
        TestHost::ResetFramework();
        // The cast is there because the message carries a pointer to data that is not const. The
        // text is a literal, so the listener must not write to it.
        EXPECT_TRUE(
            listener->OnMessage(IMessage::Message{IMessage::CommandText, const_cast<char*>(c.command)}));
        ASSERT_EQ(TestHost::FrameworkCalls().size(), c.opens ? 1u : 0u) << c.command;
        if (c.opens) {
            // The parent is the view itself and not the frame around it.
            EXPECT_EQ(TestHost::FrameworkCalls()[0].parent, &windows.view);
            EXPECT_EQ(TestHost::FrameworkCalls()[0].text, "");
        }
    }
    // Other messages are taken and ignored.
    TestHost::ResetFramework();
    EXPECT_TRUE(listener->OnMessage(IMessage::Message{IMessage::MouseMoved, nullptr}));
    // A text command without a text must be passed over without being read.
    EXPECT_TRUE(listener->OnMessage(IMessage::Message{IMessage::CommandText, nullptr}));
    EXPECT_TRUE(TestHost::FrameworkCalls().empty());
}

} // namespace
