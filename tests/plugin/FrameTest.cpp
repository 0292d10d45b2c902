// The frame from inside: the latest library interface, the module's own callback table, the
// resource switch and the view window functions.
#include "TestHost.h"

#include "library/ModelManagerInterface.h"
#include "platform/HeadlessUi.h"
#include "plugin/HostServices.h"
#include "plugin/ManagerCallbacks.h"
#include "plugin/ModuleResources.h"
#include "plugin/ShowManager.h"

#include <gtest/gtest.h>

namespace {

using namespace KVTessaModelManager;

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        TestHost::ResetFramework();
        // An empty table offers no services; the first expectations of the view window case rely
        // on that.
        HostServices() = KVTessa::APP::HostServiceTable{};
        ui.SetFailureHandler([this](const std::string& reason) { failures.push_back(reason); });
    }
    void TearDown() override {
        TestHost::ResetFramework();
        // The table may still point at a ViewWindows object local to the test body, which is gone
        // by now.
        HostServices() = KVTessa::APP::HostServiceTable{};
    }
    Platform::CHeadlessUi ui;
    std::vector<std::string> failures;
};

TEST_F(Frame, CurrentInterfaceIsTheLatestEvenWhenTheFrameworkRefuses) {
    ManagerCallbacks callbacks;
    std::string text;
    TestHost::SetFrameworkAnswer(false);
    // The result is the framework's answer, but by then the interface has been made and handed
    // over.
    EXPECT_FALSE(ShowManager(nullptr, &callbacks, text));
    ASSERT_EQ(TestHost::FrameworkCalls().size(), 1u);
    auto* first = dynamic_cast<CModelManagerInterface*>(TestHost::FrameworkCalls()[0].iface);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(currentManagerInterface, first);
    // The interface holds the address of the caller's table, not a copy of it.
    EXPECT_EQ(first->callbacks, &callbacks);
    EXPECT_EQ(first->Resource()->Label(), "Model");
    EXPECT_TRUE(first->tempFiles.Files().empty());

    TestHost::SetFrameworkAnswer(true);
    EXPECT_TRUE(ShowManager(nullptr, &callbacks, text));
    EXPECT_EQ(currentManagerInterface, TestHost::FrameworkCalls()[1].iface);
    // The framework still owns the first interface, so its address cannot have been used again and
    // a different pointer does mean a new object.
    EXPECT_NE(currentManagerInterface, first);

    // When the framework lets its objects go, nothing points at them any more.
    TestHost::ResetFramework();
    EXPECT_EQ(currentManagerInterface, nullptr);

    // The reset has set the framework's answer back to true, so this refusal comes from the frame
    // itself.
    EXPECT_FALSE(ShowManager(nullptr, nullptr, text));
    EXPECT_EQ(currentManagerInterface, nullptr) << "null data creates nothing";
}

TEST_F(Frame, OwnCallbackTableHasThePlaceholder) {
    ManagerCallbacks& own = OwnManagerCallbacks();
    // The entry is a pointer to the callback, so both levels are checked before the call goes
    // through them.
    ASSERT_NE(own.getModelRotateAngle, nullptr);
    ASSERT_NE(*own.getModelRotateAngle, nullptr);
    ui.AnswerMessageBox(Platform::IDOK);
    double angle = 12.5;
    EXPECT_TRUE((*own.getModelRotateAngle)(nullptr, &angle));
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "CMD_GetModelRoateAngle");
    // The placeholder reports success and leaves the caller's angle as it was.
    EXPECT_EQ(angle, 12.5);
    EXPECT_TRUE(failures.empty());
}

TEST_F(Frame, ResourceSwitchSelectsTheModulesResourcesForItsScope) {
    // The handle is global and the start-up case below compares it, so it has to be put back at
    // the end.
    Platform::HINSTANCE saved = moduleResourceHandle;
    // The address of a function identifies the binary that holds it, here the one with MessageBox.
    Platform::HINSTANCE module =
        Platform::ModuleHandleOf(reinterpret_cast<const void*>(&Platform::MessageBox));
    // With equal handles the expectations below could not tell the two apart. Nothing has been
    // changed yet, so stopping here leaves nothing to restore.
    ASSERT_NE(module, Platform::MainProgramHandle());
    moduleResourceHandle = module;
    Platform::SetResourceHandle(nullptr);
    {
        CResourceSwitch outer;
        EXPECT_EQ(Platform::GetResourceHandle(), module);
        Platform::SetResourceHandle(Platform::MainProgramHandle()); // the host's, inside the scope
        {
            CResourceSwitch inner;
            EXPECT_EQ(Platform::GetResourceHandle(), module);
        }
        // The inner switch puts back the handle it found, the host's, and not the one the outer
        // switch had set.
        EXPECT_EQ(Platform::GetResourceHandle(), Platform::MainProgramHandle());
    }
    // The handle was null before the outer switch; the expected answer afterwards is the main
    // program's handle.
    EXPECT_EQ(Platform::GetResourceHandle(), Platform::MainProgramHandle());
    moduleResourceHandle = saved;
}

TEST_F(Frame, ModuleStartUpRecordedItsOwnResourceHandle) {
    // Linked into this program, the frame's own binary is the program.
    EXPECT_EQ(moduleResourceHandle, Platform::MainProgramHandle());
}

TEST_F(Frame, ActivateViewWindowActivatesTheViewsTopWindow) {
    EXPECT_FALSE(ActivateViewWindow()) << "no view service";
    EXPECT_FALSE(FocusViewWindow());

    TestHost::ViewWindows withParent(true);
    HostServices().viewWindow = &withParent;
    // Another window is made active first, so that the activation below has something to change.
    Platform::CWnd other;
    ASSERT_TRUE(other.CreateEx(0, "TestHostWindow", "other", Platform::WS_POPUP, Platform::Rect{}, nullptr));
    other.ShowWindow(Platform::SW_SHOW);
    EXPECT_EQ(Platform::CWnd::GetActiveWindow(), &other);
    EXPECT_TRUE(ActivateViewWindow());
    EXPECT_EQ(Platform::CWnd::GetActiveWindow(), &withParent.frame);
    // Activation goes up to the frame, while the focus goes to the view itself.
    EXPECT_TRUE(FocusViewWindow());
    EXPECT_EQ(Platform::CWnd::GetFocus(), &withParent.view);

    // Without a parent the view is its own top window.
    TestHost::ViewWindows alone(false);
    HostServices().viewWindow = &alone;
    EXPECT_TRUE(ActivateViewWindow());
    EXPECT_EQ(Platform::CWnd::GetActiveWindow(), &alone.view);

    // A view window that is gone counts as none.
    alone.view.DestroyWindow();
    // The service is still in the table and still answers; only the window behind it has gone.
    EXPECT_FALSE(ActivateViewWindow());
}

} // namespace
