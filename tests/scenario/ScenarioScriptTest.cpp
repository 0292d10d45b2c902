// Tests of reading and checking scenario scripts: tokens, quoting, comments, line numbers, and the
// statement errors reported before a run starts.
#include "scenario/ScenarioScript.h"
#include "scenario/ScenarioStatements.h"

#include <gtest/gtest.h>

namespace {

using namespace Sandbox;

// Reads text that a test expects to be valid. A refusal is recorded without ending the test, so
// the lines come back even then, and callers assert their number before they index into them.
std::vector<ScenarioLine> Read(const std::string& text) {
    std::vector<ScenarioLine> lines;
    std::string error;
    EXPECT_TRUE(ReadScenarioText(text, "t.scn", lines, &error)) << error;
    return lines;
}

// Each case is a whole script of one line. Both the text and the quoted flag of each token are
// compared, because the statement checks tell a word from a text in quotes even when the two are
// spelled alike.
TEST(ScenarioScript, SplitsWordsTextsAndComments) {
    struct Case {
        std::string line;
        std::vector<ScenarioToken> tokens;
    };
    // Two cases concern the ends of tokens. The carriage return after "enter" belongs to no token,
    // so scripts with CRLF line ends read the same. A # ends the word before it even without a
    // blank, so "600#no blank needed" gives just 600. The empty text is still a token, with its
    // quoted flag set.
    const Case cases[] = {
        {"mouse 10 20", {{"mouse", false}, {"10", false}, {"20", false}}},
        {"  command\t\"Model Manager\"  ", {{"command", false}, {"Model Manager", true}}},
        {"answer box ok \"已放置\" # the Enter box",
         {{"answer", false}, {"box", false}, {"ok", false}, {"已放置", true}}},
        {"note \"a # is no comment in a text\"", {{"note", false}, {"a # is no comment in a text", true}}},
        {R"(note "say \"hi\"\\ \n\tend")", {{"note", false}, {"say \"hi\"\\ \n\tend", true}}},
        {"note \"\"", {{"note", false}, {"", true}}},
        {"key enter\r", {{"key", false}, {"enter", false}}},
        {"view 800 600#no blank needed", {{"view", false}, {"800", false}, {"600", false}}},
    };
    for (const Case& c : cases) {
        std::vector<ScenarioLine> lines = Read(c.line);
        // Fatal checks on both counts, since the loop below indexes the line and its tokens.
        ASSERT_EQ(lines.size(), 1u) << c.line;
        ASSERT_EQ(lines[0].tokens.size(), c.tokens.size()) << c.line;
        for (std::size_t i = 0; i < c.tokens.size(); ++i) {
            EXPECT_EQ(lines[0].tokens[i].text, c.tokens[i].text) << c.line;
            EXPECT_EQ(lines[0].tokens[i].quoted, c.tokens[i].quoted) << c.line;
        }
    }
}

TEST(ScenarioScript, KeepsLineNumbersAndSourceAcrossBlankAndCommentLines) {
    std::vector<ScenarioLine> lines =
        Read("\xEF\xBB\xBF# heading\n\nview 800 600   # size\n   \n\tkey esc\nclick");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].where.line, 3);
    // The source is the statement alone: the comment and the blanks before it are cut off.
    EXPECT_EQ(lines[0].source, "view 800 600");
    EXPECT_EQ(lines[1].where.line, 5);
    // The same file:line form opens the error messages that the tests below expect.
    EXPECT_EQ(lines[1].where.Text(), "t.scn:5");
    EXPECT_EQ(lines[2].where.line, 6);
}

TEST(ScenarioScript, RejectsLinesItCannotRead) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"view 1 2\nnote \"open", "t.scn:2: a text in quotes does not end on its line"},
        {"note \"a\\qb\"", "t.scn:1: unknown escape \\q"},
        {"note ab\"cd\"", "t.scn:1: a quote inside a word"},
        {"note \"ab\"cd", "t.scn:1: a text in quotes must be followed by a blank"},
        {"\n\nnote \"\xC3\x28\"", "t.scn:3: the line is not UTF-8"},
        {"note \"ends in a backslash\\", "t.scn:1: a text in quotes does not end on its line"},
        {"note \"a\\x4\"", "t.scn:1: \\x in a text takes two hex digits"},
        {"note \"a\\x", "t.scn:1: \\x in a text takes two hex digits"},
    };
    for (const Case& c : cases) {
        std::vector<ScenarioLine> lines;
        std::string error;
        EXPECT_FALSE(ReadScenarioText(c.text, "t.scn", lines, &error)) << c.text;
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text << "\n" << error;
    }
}

TEST(ScenarioScript, QuotesTextsThatAreNoPlainWords) {
    EXPECT_EQ(QuoteScenarioText("enter"), "enter");
    EXPECT_EQ(QuoteScenarioText("模型"), "模型");
    EXPECT_EQ(QuoteScenarioText("two words"), "\"two words\"");
    EXPECT_EQ(QuoteScenarioText(""), "\"\"");
    EXPECT_EQ(QuoteScenarioText("a\"b\\c\nd#"), "\"a\\\"b\\\\c\\nd#\"");
    // Control characters and bytes that are no UTF-8 as \xNN: a NUL cuts no log line.
    EXPECT_EQ(QuoteScenarioText(std::string("a\0x", 3)), "\"a\\x00x\"");
    EXPECT_EQ(QuoteScenarioText("树\r\x80"), "\"树\\x0D\\x80\"");
    // What is quoted reads back as the same text.
    for (const std::string& text : {std::string("a\"b\\c\nd\te#"), std::string("a\0x\x01\x7F", 5),
                                    std::string("树\xC2\x85\xFF\\x41")}) {
        std::vector<ScenarioLine> lines = Read("note " + QuoteScenarioText(text));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].tokens[1].text, text) << QuoteScenarioText(text);
    }
}

// Runs both stages as a run would need them: splitting the text into lines, then checking the
// lines into steps. Either stage may refuse, and both write to the same error, so a test case need
// not say which one found the fault in its script.
bool Compile(const std::string& text, std::vector<ScenarioStep>& steps, std::string& error) {
    std::vector<ScenarioLine> lines;
    if (!ReadScenarioText(text, "t.scn", lines, &error))
        return false;
    return CompileScenario(lines, steps, &error);
}

// Covers the grammar only: nothing is run, so the files, windows and items named in the lines need
// not exist. A new statement form belongs in this list as a line of its own.
TEST(ScenarioStatements, AcceptsEveryStatementForm) {
    // One line of each documented form; each must become exactly one step.
    const char* lines[] = {
        "view 800 600",
        "camera eye 0 -10 80 target 0 0 0 fov 45 near 0.5 far 5000",
        "camera fov 30",
        "ground 2.5",
        "ground file \"hf.txt\"",
        "origin 1000 2000 0",
        "origin none",
        "glb box \"${temp}/a.glb\" -1 -1 0 1 1 2",
        "class \"设施/箱子\"",
        "item \"设施\" \"木箱\" glb \"a.glb\" picture \"p.png\" append \"k\"",
        "right \"delete model\" off",
        "tolerance 1e-3",
        "module load",
        "module load \"lib.so\"",
        "module stop",
        "module start",
        "module unload",
        "library open",
        "library close",
        "library class \"设施\" \"从glb添加\"",
        "library item \"设施\" \"木箱\" \"放置\"",
        "library default \"设施\" \"木箱\"",
        "library delete \"设施\" \"木箱\"",
        "library export \"设施\" \"木箱\" \"${temp}/a.zip\"",
        "library import \"设施\"",
        "mouse 10.5 20",
        "click",
        "click 10 20",
        "ctrl down",
        "shift up",
        "key esc",
        "key ENTER",
        "key padenter",
        "command \"ModelManager\"",
        "message closing",
        "control \"放置参数\" 1001 type \"0.5\"",
        "control 2001 IDOK click",
        "control dialog \"确定\" click",
        "control library 5 leave",
        "control \"面板\" 1002 check on",
        "control \"面板\" 1004 choose \"默认层\"",
        "control \"面板\" 1004 choose index 0",
        "control \"面板\" 1003 slide 40",
        "control \"面板\" 1003 release",
        "control \"面板\" 1009 date 2024 5 1",
        "close \"修改模型参数\"",
        "close library",
        "log view",
        "answer box ok",
        "answer box yes \"是否覆盖\"",
        "answer file \"a.glb\"",
        "answer folder \"${temp}\"",
        "answer cancel file",
        "wait 300",
        "wait commits",
        "wait commits 10",
        "picture \"${temp}/view.png\"",
        "note \"some text\"",
        "expect box \"入库完成\" caption \"提示\"",
        "expect box none",
        "expect boxes 2",
        "expect tip \"依次点击插入位置, 回车结束\"",
        "expect tip none",
        "expect instances 0",
        "expect instance 1 at 0 0 0 extent -1 -1 0 1 1 2 hidden",
        "expect instance 2 matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
        "expect overlays 1 lines 4",
        "expect highlighted 3 1",
        "expect highlighted none",
        "expect drag claimed",
        "expect window library visible",
        "expect window 2003 absent",
        "expect control \"面板\" 1001 text \"0.5\"",
        "expect control \"面板\" 1002 checked",
        "expect control \"面板\" 1003 position 40",
        "expect control \"面板\" 1004 entries \"默认层\" \"图层1\"",
        "expect control \"面板\" IDCANCEL disabled",
        "expect menu class \"添加模型\"",
        "expect menu item",
        "expect items \"设施\" 1",
        "expect item \"设施\" \"木箱\" append \"k\" picture model",
        "expect committed 2",
        "expect object 1 layer \"模型配景/测试层\" item 1 at 1 2 3",
        "expect layer \"模型配景/测试层\" 2",
        "expect event \"KVDeleteModel\" with \"deviceid\" \"x\"",
        "expect events \"KVDeleteModel\" 0",
        "expect version 116",
        "expect file \"${temp}/a.zip\" exists",
        "converter skp \"conv/skp.sh\" \"-v\"",
        "converter qdx none",
        "guid next \"{11111111-2222-3333-4444-555555555555}\" \"66666666-7777-8888-9999-000000000000\"",
        "profile \"${data}/c.ini\" \"S\" \"K\" \"V\"",
        "mod grid \"${temp}/g.lmm\" 200 cell 0.5",
        "login off",
        "commit delay 20",
        "commit fail after 0",
        "commit fail polls 3",
        "commit fail none",
        "commit fail never",
        "layer \"模型配景/早先\" type \"qrl\" project \"P\"",
        "committed 1 \"绿化配景/植被\" at 1 2 3 attributes none",
        "committed 2 \"a/b\" matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 address \"x\" type \"qrl\"",
        "key code 57",
        "button right down",
        "mouse by -5 2.5",
        "expect box \"删除?\" caption \"提示\" icon question buttons okcancel default cancel",
        "expect tip \"回车结束\" at 10 -20 size 200 20",
        "expect answer false",
        "expect focus \"面板\" 1001 selection \"0.000\"",
        "expect focus view",
        "expect focus none",
        "expect profile \"c.ini\" \"S\" \"K\" absent",
        "expect request started slot 13 \"a\\nb\" entries 2 entry 1 item 3 layer \"L\" at 1 2 3",
        "expect debug not \"ObjID=\"",
        "expect overlay 1 lines 2 line 2 from 0 0 0 to 1 1 0 points 5",
        "expect layers \"默认层\"",
        "expect file \"a.json\" contains \"\\\"width\\\"\"",
    };
    // Each line is compiled as a script of its own with fresh steps and error, so no form can lean
    // on a statement before it, and a refusal points at the one line concerned.
    for (const char* line : lines) {
        std::vector<ScenarioStep> steps;
        std::string error;
        EXPECT_TRUE(Compile(line, steps, error)) << error;
        // Guards against a line that is accepted but dropped, or split into several steps.
        EXPECT_EQ(steps.size(), 1u) << line;
    }
}

TEST(ScenarioStatements, ReportsTheFirstBadLineBeforeAnythingRuns) {
    struct Case {
        std::string script;
        std::string error;
    };
    const Case cases[] = {
        {"view 800 600\nzoom 2", "t.scn:2: unknown statement \"zoom\""},
        {"\"view\" 800 600", "t.scn:1: unknown statement \"view\""},
        {"view 800", "t.scn:1: missing the view height"},
        {"view 800 six", "t.scn:1: expected the view height (a whole number), found \"six\""},
        {"view 800 \"600\"", "t.scn:1: expected the view height (a whole number)"},
        {"mouse 1 2 3", "t.scn:1: unexpected \"3\""},
        {"mouse 1 nan", "t.scn:1: expected the view pixel's y (a number)"},
        {"key space", "t.scn:1: expected esc, enter or padenter (esc, enter, padenter), found \"space\""},
        {"camera", "t.scn:1: camera needs at least one of"},
        {"camera eye 1 2", "t.scn:1: missing the eye's z"},
        {"class \"设施//箱子\"", "t.scn:1: the class path \"设施//箱子\" has an empty part"},
        {"control \"面板\" 1001 paint", "t.scn:1: expected a control action"},
        {"control 0 1 click", "t.scn:1: expected a window"},
        {"control \"面板\" OK click", "t.scn:1: expected a control"},
        {"wait -5", "t.scn:1: the milliseconds to wait must not be negative"},
        {"tolerance -1", "t.scn:1: the tolerance must be a finite number of at least 0"},
        {"expect", "t.scn:1: expect what?"},
        {"expect colour red", "t.scn:1: unknown expectation \"colour\""},
        {"expect instance 0", "t.scn:1: instances are numbered from 1"},
        {"expect highlighted", "t.scn:1: name the highlighted object ids, or none"},
        {"expect window library open", "t.scn:1: expected visible, hidden or absent"},
        {"key esc\nend", "t.scn:2: \"end\" without an answer block"},
        {"answer dialog \"名称\"\nkey esc", "t.scn:1: the answer block has no \"end\""},
        {"answer dialog \"a\"\nanswer dialog \"b\"\nend\nend", "t.scn:2: answer blocks do not nest"},
        {"answer dialog library\nend", "t.scn:1: an answer block names its dialog by caption or template id"},
        {"answer dialog \"a\"\n  control dialog 1 click\n  key esc x\nend", "t.scn:3: unexpected \"x\""},
        {"answer dialog \"a\"\nend now", "t.scn:2: \"end\" takes nothing after it"},
        {"guid next \"{1234}\"", "t.scn:1: \"{1234}\" is no GUID"},
        {"guid next", "t.scn:1: guid next needs at least one GUID"},
        {"mod grid \"a.mod\" 1", "t.scn:1: a grid has 2 to 2000000 triangles"},
        {"commit fail later", "t.scn:1: expected after, polls, none or never"},
        {"converter obj \"x\"", "t.scn:1: expected skp or qdx"},
        // Settings values within the range the workspace's settings reader takes, in its words.
        {"commit delay 2147483647", "t.scn:1: commit.entryDelayMs must lie between 0 and 60000"},
        {"commit delay 99999999999999999999", "t.scn:1: commit.entryDelayMs must lie between 0 and 60000"},
        {"commit delay -1", "t.scn:1: commit.entryDelayMs must lie between 0 and 60000"},
        {"commit fail after 2000000", "t.scn:1: commit.failAfterObjects must lie between -1 and 1000000"},
        {"commit fail polls 2000000", "t.scn:1: commit.failPolls must lie between 0 and 1000000"},
        {"commit fail polls many", "t.scn:1: expected the number of failing polls (a whole number)"},
        {"commit delay 99999999999999999999ms",
         "t.scn:1: expected the milliseconds per entry (a whole number)"},
        {"commit delay \"100\"", "t.scn:1: expected the milliseconds per entry (a whole number)"},
        {"expect box \"x\" icon smile", "t.scn:1: expected the icon"},
        {"expect request item 1", "t.scn:1: item, layer, at and matrix follow an \"entry K\""},
        {"expect request slot 18 \"x\"", "t.scn:1: the request has the slots 0 to 17"},
        {"expect overlay 1 from 0 0 0", "t.scn:1: from, to and points follow a \"line K\""},
        {"expect overlay 0", "t.scn:1: overlays are numbered from 1"},
        // A token is shown cut short, whole characters only, and with its control characters escaped,
        // so that a 1 MB line or a NUL byte cannot make the one-line message huge or cut it.
        {"mouse 1 2 " + std::string(1 << 20, 'x'), "t.scn:1: unexpected \"" + std::string(60, 'x') + "...\""},
        {"view 800 " + std::string(59, 'a') + "模型",
         "t.scn:1: expected the view height (a whole number), found \"" + std::string(59, 'a') + "模...\""},
        {std::string("expect\t\x04\0", 9), "t.scn:1: unknown expectation \"\\x04\\x00\""}, // found by fuzzing
        {std::string("view 800 \"a\0b\tc\"", 16),
         "t.scn:1: expected the view height (a whole number), found \"a\\x00b\\tc\""},
    };
    for (const Case& c : cases) {
        std::vector<ScenarioStep> steps;
        std::string error;
        EXPECT_FALSE(Compile(c.script, steps, error)) << c.script.substr(0, 80);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.script.substr(0, 80) << "\n"
                                                            << error.substr(0, 200);
        EXPECT_LT(error.size(), 200u) << c.script.substr(0, 80);
    }
}

TEST(ScenarioStatements, AnswerBlockIsOneStepAndItsBodyKeepsItsLines) {
    std::vector<ScenarioStep> steps;
    std::string error;
    ASSERT_TRUE(Compile(
        "key esc\nanswer dialog 2003\n  control dialog 1047 type \"90\"\n  expect box none\nend\nkey enter",
        steps, error))
        << error;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].where.line, 1);
    EXPECT_EQ(steps[1].where.line, 2);
    // The step of a block carries its opening line as its source, not the body.
    EXPECT_EQ(steps[1].source, "answer dialog 2003");
    // The block counts as an action although its body holds an "expect".
    EXPECT_FALSE(steps[1].expectation);
    // The step after the block keeps its own line number, so the lines swallowed by the block are
    // still counted.
    EXPECT_EQ(steps[2].where.line, 6);
}

} // namespace
