// Tests of the statements that set up the host beyond the view (converters, GUIDs, profile and model
// files, the login, the commit service's failures, layers and objects of other clients), the input
// beyond clicks, and the expectations on boxes, answers, focus, requests, debug output, overlays and
// the tip, run against the placer test module.
#include "ScenarioFixture.h"

#include "sandbox/store/Settings.h"
#include "tests/support/ModFileWriter.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <cmath>

namespace {

using namespace Sandbox;
using ScenarioTest::kPlacing;
using ScenarioTest::ScenarioRun;

// The view looks straight down at the origin: a pixel step is kMetresPerPixel on the ground.
const std::string kTopView = "view 800 600\n"
                             "camera eye 0 0 100 target 0 0 0 fov 45\n"
                             "tolerance 1e-3\n";
// Half the 45 degree field of view is 22.5 degrees, and the camera stands 100 above the ground, so
// half the picture's height covers 100 * tan(22.5°) = 41.42. Spread over 300 of the 600 pixel
// rows, that gives about 0.138 per pixel. It has to be worked out again if the view size, the
// eye's height or the fov in kTopView changes.
const double kMetresPerPixel = 100 * std::tan(22.5 * std::acos(-1.0) / 180) / 300;

// Runs two scripts on one named workspace. The first turns settings on and the second turns most
// of them back; after each, the test loads settings.json itself, so it checks what reached the
// disk and not what the runner holds in memory.
TEST_F(ScenarioRun, SetUpStatementsWriteTheWorkspaceAndItsFiles) {
    const std::string workspace = folder.path + "/ws";
    // Each expect line in the script checks a statement above it. The two layers differ in their
    // project: the one stored for "OTHER" must be missing from the layer list, which therefore
    // holds a single name.
    ASSERT_EQ(Run("converter skp \"conv/skp2mod.sh\" \"--quiet\" \"${workspace}/out\"\n"
                  "converter qdx \"python3\" \"q.py\"\n"
                  "profile \"${data}/模型管理器/ModelFile/Config.ini\" \"参数\" \"参数检测\" \"0\"\n"
                  "profile \"${data}/模型管理器/ModelFile/Config.ini\" \"参数\" \"上限(MB)\" \"12\"\n"
                  "expect profile \"${data}/模型管理器/ModelFile/Config.ini\" \"参数\" \"参数检测\" \"0\"\n"
                  "expect profile \"${data}/模型管理器/ModelFile/Config.ini\" \"参数\" \"其他\" absent\n"
                  "expect file \"${data}/模型管理器/ModelFile/Config.ini\" contains \"上限(MB)=12\"\n"
                  "mod grid \"g.mod\" 8 cell 2\n"
                  "glb box \"${workspace}/view/media/models/M/{K}/k.glb\" 0 0 0 1 1 1\n"
                  "expect file \"${workspace}/view/media/models/M/{K}/k.glb\" exists\n"
                  "login off\n"
                  "commit delay 5\n"
                  "commit fail after 1\n"
                  "commit fail polls 2\n"
                  "layer \"模型配景/早先\"\n"
                  "layer \"模型配景/别的项目\" project \"OTHER\"\n"
                  "expect layers \"早先\"\n",
                  workspace),
              kScenarioPassed)
        << failure;
    Settings settings;
    std::string error;
    ASSERT_TRUE(LoadSettingsFile(workspace + "/settings.json", settings, &error)) << error;
    // The relative "conv/skp2mod.sh" comes back joined to the script's folder, and ${workspace} is
    // expanded, while "--quiet" is kept as written. In the next check the plain names "python3"
    // and "q.py" are unchanged too.
    EXPECT_EQ(settings.skpConverter.command,
              (std::vector<std::string>{folder.path + "/conv/skp2mod.sh", "--quiet", workspace + "/out"}));
    EXPECT_EQ(settings.qdxConverter.command, (std::vector<std::string>{"python3", "q.py"}));
    EXPECT_FALSE(settings.login.loggedIn);
    EXPECT_EQ(settings.commitEntryDelayMs, 5);
    EXPECT_EQ(settings.commitFailAfterObjects, 1);
    EXPECT_EQ(settings.commitFailPolls, 2);

    std::string bytes;
    ASSERT_TRUE(Platform::ReadWholeFile(folder.path + "/g.mod", bytes));
    // Builds the same grid directly, 8 triangles with cell size 2, and compares whole files. A
    // change to the defaults of GridOptions reaches both sides only if the script statement starts
    // from the same defaults.
    ModFixture::GridOptions grid;
    grid.triangles = 8;
    grid.cellSize = 2;
    EXPECT_EQ(bytes, ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(grid)));

    // Set back for the rest of the run; the next run on the workspace starts from there.
    ASSERT_EQ(Run("converter skp none\nlogin on\ncommit fail none\nexpect layers \"早先\"\n", workspace),
              kScenarioPassed)
        << failure;
    // "commit fail none" clears both kinds of failure, and their off values differ: -1 for the
    // object count, 0 for the polls. The commit delay is not touched by the second script and is
    // not checked again.
    ASSERT_TRUE(LoadSettingsFile(workspace + "/settings.json", settings, &error)) << error;
    EXPECT_TRUE(settings.skpConverter.command.empty());
    EXPECT_TRUE(settings.login.loggedIn);
    EXPECT_EQ(settings.commitFailAfterObjects, -1);
    EXPECT_EQ(settings.commitFailPolls, 0);
}

// Two placed models, then the panel's commit; each case sets the service up to fail its own way.
TEST_F(ScenarioRun, ScriptsMakeTheLoginTheWorkerAndThePollsFail) {
    // Runs after the answer for the message box has been queued, since the box can open while
    // these lines are still being carried out. The two clicks place two models, which is why a
    // commit that goes through is expected to store 2 objects.
    const std::string commit = "click 200 300\n"
                               "click 600 300\n"
                               "control \"放置参数\" \"入库\" click\n"
                               "wait commits\n";
    struct Case {
        const char* setup;
        const char* answer;
        const char* after;
    };
    // The count of committed objects tells the failures apart. Without a login, or when the worker
    // fails, it is 0; when only the progress query fails, the objects are stored all the same and
    // it is 2, although the user sees an error. The last row is the control that shows the script
    // itself works.
    const Case cases[] = {
        {"login off\n", "answer box ok \"未登录\"\n",
         "expect box \"未登录\" icon warning\nexpect committed 0\n"},
        // The worker fails after the first object: the library keeps neither.
        {"commit fail after 1\n", "answer box ok \"入库失败\"\n",
         "wait 300\nexpect box \"入库失败: 入库失败\" icon error\nexpect committed 0\nexpect layers\n"
         "expect request started entries 2\n"},
        {"commit fail polls 1\n", "answer box ok \"入库进度查询失败\"\n",
         "wait 300\nexpect box \"入库进度查询失败\"\nexpect committed 2\n"},
        // Without a failure the same commit goes through.
        {"", "answer box ok \"入库完成\"\n", "wait 300\nexpect box \"入库完成\"\nexpect committed 2\n"},
    };
    // The fixture's Run makes a new runner for each case and gets no workspace folder here. The
    // last two cases both expect exactly 2 objects, so nothing committed in one may carry over to
    // the next.
    for (const Case& c : cases) {
        EXPECT_EQ(Run(kPlacing + "mouse 100 100\n" + c.setup + c.answer + commit + c.after), kScenarioPassed)
            << c.setup << failure;
    }
}

TEST_F(ScenarioRun, QueuedGuidsAnswersAndTheReceivedRequest) {
    // Queued in the script by "guid next", so the item added from the file gets a known append
    // text and the script can check for it literally.
    const std::string key = "{11111111-2222-3333-4444-555555555555}";
    // The library command runs twice. First the file dialog is cancelled and the module must
    // answer false; then a file and a dialog answer are queued and it must answer true. The click
    // at 400 300 hits the middle of the 800 by 600 view, where the camera's target lies, so the
    // entry is expected at 0 0 0. The layer is chosen after the click and must still reach the
    // request.
    const std::string script = "glb box \"${temp}/c.glb\" -1 -1 0 1 1 2\n"
                               "class \"设施\"\n"
                               "module load\n"
                               "library open\n"
                               "answer cancel file\n"
                               "library class \"设施\" \"从glb添加\"\n"
                               "expect answer false\n"
                               "guid next \"" +
                               key +
                               "\"\n"
                               "answer file \"${temp}/c.glb\"\n"
                               "answer dialog \"模型名称\"\n"
                               "  control dialog IDOK click\n"
                               "end\n"
                               "library class \"设施\" \"从glb添加\"\n"
                               "expect answer true\n"
                               "expect item \"设施\" \"c\" append \"" +
                               key +
                               "\"\n"
                               "view 800 600\n"
                               "camera eye 0 -10 80 target 0 0 0\n"
                               "library item \"设施\" \"c\" \"放置\"\n"
                               "mouse 100 100\n"
                               "click 400 300\n"
                               "control \"放置参数\" 1007 choose \"道路层\"\n"
                               "control \"放置参数\" \"入库\" click\n"
                               "wait commits\n"
                               "answer box ok \"入库完成\"\n"
                               "wait 300\n"
                               "tolerance 1e-3\n"
                               "expect request started slot 0 \"Placer\" slot 14 \"sandbox\" entries 1 "
                               "entry 1 item 1 layer \"道路层\" at 0 0 0\n";
    // The script has to pass by itself first; otherwise the failing runs below could fail for a
    // reason of their own.
    ASSERT_EQ(Run(script), kScenarioPassed) << failure;

    struct Case {
        const char* expectation;
        const char* failure;
    };
    // Each row contradicts one fact the script has established, such as 3 entries where 1 was
    // sent, and gives the words that must report both the expected and the seen value.
    const Case cases[] = {
        {"expect answer false", "expected the module to answer false, saw true"},
        {"expect request refused", "expected the commit request refused, saw started"},
        {"expect request slot 0 \"qrl\"", "expected slot 0 \"qrl\", saw \"Placer\""},
        {"expect request entries 3", "expected 3 entries, saw 1"},
        {"expect request entry 2 item 1", "expected an entry 2, saw 1 entries"},
        {"expect request entry 1 layer \"测试层\"", "expected entry 1 on \"测试层\", saw \"道路层\""},
        {"expect request entry 1 at 1 0 0", "expected entry 1 at (1, 0, 0), saw (0, 0, 0)"},
    };
    // A run ends with its runner, so the whole script is repeated for each row with one wrong
    // expectation added at the end.
    for (const Case& c : cases) {
        EXPECT_EQ(Run(script + c.expectation + "\n"), kScenarioFailed) << c.expectation;
        EXPECT_NE(failure.find(c.failure), std::string::npos) << c.expectation << "\n" << failure;
    }
    // Before any library command or commit there is nothing to compare.
    EXPECT_EQ(Run("expect answer true\n"), kScenarioFailed);
    // Compared in full, unlike the rows above, to pin the prefix too: "s.scn" is the name the
    // fixture passes to RunText, and 1 is the script line that failed.
    EXPECT_EQ(failure, "s.scn:1: expected the module's answer true, saw no library command that ran");
    // Asking for 0 entries must not pass just because no request came: having received none is a
    // failure of its own.
    EXPECT_EQ(Run("expect request entries 0\n"), kScenarioFailed);
    EXPECT_EQ(failure, "s.scn:1: expected a commit request, saw none received");
}

// The tip, the focus and the selection, the message box's icon and buttons, the band overlay's end
// points while the pointer moves by steps, a held button, and any key code.
TEST_F(ScenarioRun, GeometryFocusBoxesAndInput) {
    // The ground distance of a 40 pixel move, about 5.52.
    const double step = 40 * kMetresPerPixel;
    // The tip is expected at 115 70 for a pointer at 100 100, so 15 to the right and 30 up. The
    // overlay's end follows the first move to one step, stays there during the move with the
    // button held, and after the release jumps to two steps in x and one in y, as the pointer then
    // stands 80 pixels right of the first click and 40 above it. Moving up the screen means
    // growing y. Leaving the field with "abc" must warn and put the focus back with "0" selected.
    const std::string script =
        kTopView +
        "glb box \"${temp}/b.glb\" -1 -1 0 1 1 2\n"
        "item \"设施\" \"箱\" glb \"${temp}/b.glb\" append \"k\"\n"
        "module load\n"
        "library open\n"
        "mouse 100 100\n"
        "library item \"设施\" \"箱\" \"放置\"\n"
        "expect tip \"点击放置模型, 回车结束\" at 115 70 size 200 20\n"
        "expect focus view\n"
        "click 400 300\n"
        "mouse by 40 0\n" +
        Platform::FormatText("expect overlay 1 lines 1 line 1 points 2 from 0 0 0 to %.6f 0 0\n", step) +
        "button left down\n"
        "mouse by 40 0\n" +
        Platform::FormatText("expect overlay 1 line 1 to %.6f 0 0\n", step) +
        "button left up\n"
        "mouse by 0 -40\n" +
        Platform::FormatText("expect overlay 1 line 1 to %.6f %.6f 0\n", 2 * step, step) +
        "control \"放置参数\" 1001 type \"abc\"\n"
        "answer box ok \"请输入数字\"\n"
        "control \"放置参数\" 1001 leave\n"
        "expect box \"请输入数字\" caption \"提示\" icon warning buttons ok default ok\n"
        "expect focus \"放置参数\" 1001 selection \"0\"\n";
    // The key is added only to this run: it removes the tip, the overlay and the focus, and the
    // rows below need the overlay and the focus still present.
    ASSERT_EQ(Run(script + "key code 1\nexpect tip none\nexpect overlays 0\nexpect focus none\n"),
              kScenarioPassed)
        << failure;

    struct Case {
        const char* expectation;
        const char* failure;
    };
    // Each row changes one part of an expectation that holds at the end of the script. The row
    // with the empty selection shows that "" is compared as a value and does not mean "not
    // checked".
    const Case cases[] = {
        {"expect box \"请输入数字\" icon error", "expected the icon error, saw warning"},
        {"expect box \"请输入数字\" buttons okcancel", "expected the buttons okcancel, saw ok"},
        {"expect box \"请输入数字\" default cancel", "expected the default button cancel, saw ok"},
        {"expect focus view", "expected the focus on the 3D view, saw the focus on control 1001"},
        {"expect focus \"放置参数\" 1001 selection \"\"", "with \"\" selected, saw \"0\""},
        {"expect focus none", "expected no focus, saw the focus on control 1001"},
        {"expect overlay 2", "expected a shown overlay number 2, saw 1 shown overlay(s)"},
        {"expect overlay 1 line 1 from 1 0 0", "expected overlay 1 line 1 from (1, 0, 0), saw (0, 0, 0)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(script + c.expectation + "\n"), kScenarioFailed) << c.expectation;
        EXPECT_NE(failure.find(c.failure), std::string::npos) << c.expectation << "\n" << failure;
    }
}

// Objects other clients stored show in the view on their own layers; the module's debug output is
// what the run saw.
TEST_F(ScenarioRun, ObjectsOfOtherClientsAndTheDebugOutput) {
    // The first object lies at the origin, so the click in the middle of the view finds it; the
    // others are 20 to either side, some 145 pixels away. The click at 10 10 lands far from all
    // three. Only the layer under 模型配景 is expected in the layer list, though the objects use
    // three. "expect debug not" has to stand before the second click, which produces the very text
    // it excludes.
    const std::string script = kTopView +
                               "glb box \"${temp}/b.glb\" -1 -1 0 1 1 2\n"
                               "item \"植物\" \"树\" glb \"${temp}/b.glb\" append \"k\"\n"
                               "committed 1 \"绿化配景/植被\" at 0 0 0\n"
                               "committed 1 \"道路/路灯\" at 20 0 0 attributes none\n"
                               "committed 1 \"模型配景/坏地址\" at -20 0 0 address \"scenelib://x?model=1\"\n"
                               "expect committed 3\n"
                               "expect object 1 layer \"绿化配景/植被\" item 1 at 0 0 0\n"
                               "expect layers \"坏地址\"\n"
                               "module load\n"
                               "command \"高亮\"\n"
                               "click 400 300\n"
                               "expect highlighted 1\n"
                               "expect debug \"Placer highlight ObjID=1\"\n"
                               "expect debug not \"nothing under\"\n"
                               "command \"高亮\"\n"
                               "click 10 10\n"
                               "expect debug \"nothing under the cursor\"\n";
    ASSERT_EQ(Run(script), kScenarioPassed) << failure;
    // The log line gives the second object the number 2 though both share item 1: objects are
    // numbered apart from the items they show.
    EXPECT_TRUE(Logged("committed object 2 of item 1 on \"道路/路灯\""));

    EXPECT_EQ(Run(script + "expect debug \"ObjID=2\"\n"), kScenarioFailed);
    EXPECT_NE(failure.find("expected debug output holding \"ObjID=2\", saw"), std::string::npos) << failure;
    // The line for ObjID=1 came from the first highlight, yet it still counts after the second
    // click, so the expectation looks at the output of the whole run and not just the latest.
    EXPECT_EQ(Run(script + "expect debug not \"ObjID=1\"\n"), kScenarioFailed);
    // This run adds no items, so item 5 cannot exist, and the statement must fail at its own line
    // instead of storing an object that points nowhere.
    EXPECT_EQ(Run("committed 5 \"模型配景/a\"\n"), kScenarioFailed);
    EXPECT_EQ(failure, "s.scn:1: the library has no item 5");
}

} // namespace
