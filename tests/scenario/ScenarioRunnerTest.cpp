// Tests of running scenarios against the placer test module: what ends a run and how the failure
// points at its line, the answers the script gives or leaves unused, the workspace option and the
// log of what the user sees.
#include "ScenarioFixture.h"

#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"

namespace {

using namespace Sandbox;
using ScenarioTest::kPlacing;
using ScenarioTest::PlacerModule;
using ScenarioTest::ScenarioRun;
using ScenarioTest::TempFolder;

TEST_F(ScenarioRun, PlacesThroughTheModuleAndLogsWhatTheUserSees) {
    ASSERT_EQ(Run(kPlacing + "click 400 300\n"
                             "expect instances 1\n"
                             "expect instance 1 at 0 0 0\n"
                             "answer box ok\n"
                             "key enter\n"
                             "expect box \"已放置 1 个模型\"\n"
                             "expect box none\n"),
              kScenarioPassed)
        << failure;
    for (const char* seen :
         {"s.scn:8: click 400 300", "tip \"点击放置模型, 回车结束\"", "window \"放置参数\" shown",
          "1002 check box \"旋转90度\" unchecked", "model placed glb_1 at (0.000, 0.000, 0.000)",
          "message box \"提示\": \"已放置 1 个模型\" -> OK", "tip closed", "passed: 14 statement(s)"})
        EXPECT_TRUE(Logged(seen)) << seen;
}

TEST_F(ScenarioRun, FirstFailureEndsTheRunAndSaysWhereAndWhat) {
    struct Case {
        std::string tail; // after kPlacing, from line 8
        std::string failure;
    };
    const Case cases[] = {
        {"click 400 300\nexpect instances 2\n", "s.scn:9: expected 2 glb instance(s) in the view, saw 1"},
        {"click 400 300\nexpect instance 1 at 0 0 1\n",
         "s.scn:9: expected instance 1 (glb_1) at (0, 0, 1), saw (0, 0, 0)"},
        {"expect tip none\n", "s.scn:8: expected no tip, saw the tip \"点击放置模型, 回车结束\""},
        {"expect control \"放置参数\" 1002 checked\n",
         "s.scn:8: expected control 1002 of window \"放置参数\" checked, saw unchecked"},
        {"expect window library visible\n", "s.scn:8: expected the library window visible, saw it hidden"},
        // Actions the user could not take fail where they are written.
        {"control \"放置参数\" 1009 click\n", "s.scn:8: window \"放置参数\" has no control 1009"},
        {"control \"放置参数\" 1001 check on\n", "s.scn:8: the control is no check box"},
        {"library item \"设施\" \"无\" \"放置\"\n",
         "s.scn:8: the library window shows no item \"无\" in \"设施\""},
        {"mouse 801 10\n", "s.scn:8: the pixel (801.000000, 10.000000) is outside the 800 x 600 view"},
        // A second start is refused by the module with a box nobody answered.
        {"library item \"设施\" \"箱\" \"放置\"\n",
         "s.scn:8: message box \"请先结束当前放置\" (caption \"提示\") that nobody answered"},
        {"answer box ok\nkey enter\nexpect box none\n",
         "s.scn:10: expected no new message box, saw \"已放置 0 个模型\""},
        // An answer that expects another text than the box shows.
        {"answer box ok \"完成\"\nkey enter\n",
         "s.scn:9: message box \"已放置 0 个模型\" appeared where one with \"完成\" was expected"},
    };
    for (const Case& c : cases) {
        // The statement after the failing one would write a file; it must not run.
        EXPECT_EQ(Run(kPlacing + c.tail + "glb box \"${script}/after.glb\" 0 0 0 1 1 1\n"), kScenarioFailed)
            << c.tail;
        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << c.tail << "\n" << failure;
        EXPECT_TRUE(Logged("FAILED " + c.failure)) << c.tail;
        EXPECT_FALSE(Platform::PathExists(folder.path + "/after.glb")) << c.tail;
    }
}

TEST_F(ScenarioRun, AnswersNobodyUsedFailTheRunAtTheirStatement) {
    struct Case {
        std::string tail;
        std::string failure;
    };
    const Case cases[] = {
        {"answer box ok\nanswer box ok\nkey enter\n", "s.scn:9: the answer to a message box was never used"},
        {"answer file \"${temp}/b.glb\"\nkey esc\n",
         "s.scn:8: the answer to a file or folder dialog was never used"},
        {"answer dialog \"模型名称\"\nend\nkey esc\n",
         "s.scn:8: the answer block for window \"模型名称\" was never used"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(kPlacing + c.tail), kScenarioFailed) << c.tail;
        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << c.tail << "\n" << failure;
    }
}

TEST_F(ScenarioRun, AnswerBlocksActInTheModalDialogAndAFailureInsideEndsIt) {
    const std::string adding = "glb box \"${temp}/b.glb\" -1 -1 0 1 1 2\n" // 1
                               "class \"设施\"\n"                          // 2
                               "module load\n"                             // 3
                               "command \"ModelManager\"\n"                // 4
                               "answer file \"${temp}/b.glb\"\n";          // 5
    // An empty name is refused inside the dialog with a box; the block answers it and names the item.
    EXPECT_EQ(Run(adding + "answer dialog \"模型名称\"\n"            // 6
                           "  control dialog 1001 type \"\"\n"       // 7
                           "  answer box ok \"名称不能为空\"\n"      // 8
                           "  control dialog IDOK click\n"           // 9
                           "  expect window \"模型名称\" visible\n"  // 10
                           "  control dialog 1001 type \"新箱\"\n"   // 11
                           "  control dialog IDOK click\n"           // 12
                           "end\n"                                   // 13
                           "library class \"设施\" \"从glb添加\"\n"  // 14
                           "expect item \"设施\" \"新箱\" model\n"), // 15
              kScenarioPassed)
        << failure;

    // A failing expectation inside the block ends the dialog (no hang) and the run, at its own line.
    EXPECT_EQ(Run(adding + "answer dialog \"模型名称\"\n"
                           "  expect control dialog 1001 text \"别的\"\n"
                           "  control dialog IDOK click\n"
                           "end\n"
                           "library class \"设施\" \"从glb添加\"\n"),
              kScenarioFailed);
    EXPECT_EQ(failure, "s.scn:7: expected control 1001 of the answered dialog to read \"别的\", saw \"b\"");

    // A modal dialog the script did not answer fails the statement that opened it.
    EXPECT_EQ(Run(adding + "library class \"设施\" \"从glb添加\"\n"), kScenarioFailed);
    const std::string stuck = "s.scn:6: dialog \"模型名称\"";
    EXPECT_EQ(failure.substr(0, stuck.size()), stuck) << failure;
    // "dialog" outside an answer block names nothing.
    EXPECT_EQ(Run("control dialog 1 click\n"), kScenarioFailed);
    EXPECT_EQ(failure, "s.scn:1: \"dialog\" names the dialog of an answer block, and none runs now");
}

TEST_F(ScenarioRun, WorkspaceOptionKeepsTheWorkspaceAndWithoutItNothingIsLeft) {
    TempFolder workspace;
    const std::string root = workspace.path + "/ws";
    ASSERT_EQ(Run("glb box \"${workspace}/b.glb\" 0 0 0 1 1 1\n"
                  "item \"设施\" \"箱\" glb \"${workspace}/b.glb\"\n",
                  root),
              kScenarioPassed)
        << failure;
    EXPECT_TRUE(Platform::IsRegularFile(root + "/store.db"));
    EXPECT_EQ(Run("expect items \"设施\" 1\n", root), kScenarioPassed) << failure;

    // A fresh workspace is used for a run without one, and removed after it.
    EXPECT_EQ(Run("expect items \"设施\" 1\n"), kScenarioFailed);
    EXPECT_EQ(failure, "s.scn:1: expected the class \"设施\" in the library, saw no such class");
    ASSERT_FALSE(log.empty());
    const std::string& first = log.front();
    std::size_t at = first.find(" in the workspace ");
    ASSERT_NE(at, std::string::npos) << first;
    std::string fresh = first.substr(at + 18);
    EXPECT_NE(fresh.find("kvscenario-"), std::string::npos) << fresh;
    EXPECT_FALSE(Platform::PathExists(fresh)) << fresh;
}

// A commit setting the workspace could not read back is refused before the run, so the kept
// workspace opens for the next run with the settings it had.
TEST_F(ScenarioRun, OutOfRangeSettingsAreRefusedAndTheKeptWorkspaceOpensAgain) {
    TempFolder workspace;
    const std::string root = workspace.path + "/ws";
    ASSERT_EQ(Run("commit delay 250\n", root), kScenarioPassed) << failure;
    for (const char* statement :
         {"commit delay 2147483647", "commit fail after 2000000", "commit fail polls 2000000"}) {
        EXPECT_EQ(Run("note \"before\"\n" + std::string(statement) + "\n", root), kScenarioUnusable)
            << statement;
        EXPECT_NE(failure.find("s.scn:2: commit."), std::string::npos) << failure;
        EXPECT_NE(failure.find(" must lie between "), std::string::npos) << failure;
        EXPECT_EQ(Run("note \"again\"\n", root), kScenarioPassed) << statement << ": " << failure;
    }
    std::string settings;
    ASSERT_TRUE(Platform::ReadWholeFile(root + "/settings.json", settings));
    EXPECT_NE(settings.find("\"entryDelayMs\": 250"), std::string::npos) << settings;
}

// Texts with control characters keep what follows them, in the log and in the failure: a NUL is
// shown as \x00, a line feed as \n, and the line stays one line.
TEST_F(ScenarioRun, TheLogAndTheFailureShowControlCharactersAsEscapes) {
    EXPECT_EQ(Run("note \"a\\x00after\\nnext\"\nexpect window \"面\\x00板\" visible\n"), kScenarioFailed);
    EXPECT_TRUE(Logged("  note: a\\x00after\\nnext")) << ::testing::PrintToString(log);
    for (const std::string& line : log) {
        EXPECT_EQ(line.find('\0'), std::string::npos);
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
    EXPECT_NE(failure.find("面\\x00板"), std::string::npos) << failure;
    EXPECT_EQ(failure.find('\0'), std::string::npos);
    EXPECT_TRUE(Logged("FAILED s.scn:2:"));
}

TEST_F(ScenarioRun, EachRunStartsAfresh) {
    ScenarioOptions options;
    options.modulePath = PlacerModule();
    options.log = [](const std::string&) {};
    CScenarioRunner runner(options);
    // Answers and boxes of one run are no part of the next.
    EXPECT_EQ(runner.RunText(kPlacing + "answer box ok\nanswer box ok\nkey enter\n", "a.scn", folder.path),
              kScenarioFailed);
    EXPECT_EQ(runner.RunText(kPlacing + "expect boxes 0\nanswer box ok\nkey enter\nexpect boxes 1\n", "b.scn",
                             folder.path),
              kScenarioPassed)
        << runner.Failure();
}

TEST_F(ScenarioRun, ScriptsThatCannotRunAreUnusableAndDoNothing) {
    EXPECT_EQ(Run("glb box \"${script}/made.glb\" 0 0 0 1 1 1\nmouse 1\n"), kScenarioUnusable);
    EXPECT_EQ(failure, "s.scn:2: missing the view pixel's y");
    EXPECT_FALSE(Platform::PathExists(folder.path + "/made.glb"));
    EXPECT_TRUE(log.empty());

    CScenarioRunner runner(ScenarioOptions{});
    EXPECT_EQ(runner.RunFile(folder.path + "/none.scn"), kScenarioUnusable);
    EXPECT_EQ(runner.Failure(), "cannot read the scenario " + folder.path + "/none.scn: no such file");

    // Relative paths count from the script's folder.
    EXPECT_EQ(Run("module load \"no-such-module.so\"\n"), kScenarioFailed);
    EXPECT_NE(failure.find("cannot load the module " + folder.path + "/no-such-module.so"), std::string::npos)
        << failure;
}

} // namespace
