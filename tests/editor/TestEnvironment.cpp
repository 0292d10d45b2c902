// The module's folders of this test program: a fresh module folder with its library folder, so
// that the configuration the tests write stays out of the build tree.
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ModuleFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(Sandbox::MakeFreshFolder(Platform::SystemTempFolder(), "editor-test-", root, nullptr));
        const std::string module = root + "/lib";
        for (const std::string& path :
             {module, root + "/Data", root + "/Data/模型管理器", root + "/Data/模型管理器/ModelFile"})
            ASSERT_TRUE(Platform::CreateFolder(path)) << path;
        ::setenv("KVTESSA_MODULE_FOLDER", module.c_str(), 1);
    }
    void TearDown() override { Sandbox::RemoveFolderTree(root, nullptr); }

private:
    std::string root;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ModuleFolderEnvironment());

} // namespace
