// Shared set-up of the scenario runs: the placer test module, a temporary folder for the script's
// files, and a runner that keeps the log and the failure of its latest run.
#pragma once

#include "sandbox/store/WorkspaceFiles.h"
#include "scenario/ScenarioRunner.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

// Named, not anonymous: every test program's files share the one fixture class of the suite.
namespace ScenarioTest {

using namespace Sandbox;

// The placer module lies in the build's lib folder, beside the bin folder of this program.
inline std::string PlacerModule() {
    char path[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string exe(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/')) + "/../lib/libKVScenarioPlacer.so";
}

struct TempFolder {
    std::string path;
    TempFolder() { MakeFreshFolder(Platform::SystemTempFolder(), "scenario-test-", path, nullptr); }
    ~TempFolder() { RemoveFolderTree(path, nullptr); }
};

class ScenarioRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Platform::IsRegularFile(PlacerModule())) << PlacerModule(); }

    int Run(const std::string& script, const std::string& workspace = {}) {
        log.clear();
        ScenarioOptions options;
        options.modulePath = PlacerModule();
        options.workspaceFolder = workspace;
        options.log = [this](const std::string& line) { log.push_back(line); };
        CScenarioRunner runner(options);
        int result = runner.RunText(script, "s.scn", folder.path);
        failure = runner.Failure();
        return result;
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    TempFolder folder;
    std::vector<std::string> log;
    std::string failure;
};

// The start of every placing scenario: a box item in the library, its placing started.
inline const std::string kPlacing = "view 800 600\n"                                            // 1
                                    "camera eye 0 -10 80 target 0 0 0\n"                        // 2
                                    "glb box \"${temp}/b.glb\" -1 -1 0 1 1 2\n"                 // 3
                                    "item \"设施\" \"箱\" glb \"${temp}/b.glb\" append \"k\"\n" // 4
                                    "module load\n"                                             // 5
                                    "library open\n"                                            // 6
                                    "library item \"设施\" \"箱\" \"放置\"\n";                  // 7

} // namespace ScenarioTest
