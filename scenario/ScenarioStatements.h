// The statements of the scenario language: each line is checked and turned into a step before the
// run starts, so a misspelt statement is reported before anything happens.
#pragma once

#include "sandbox/store/Settings.h"
#include "scenario/ScenarioScript.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Sandbox {

class CScenarioRunner;

// Runs one statement; false with what went wrong (for expectations: what was expected and what
// was seen) in `failure`.
using ScenarioAction = std::function<bool(CScenarioRunner& runner, std::string& failure)>;

struct ScenarioStep {
    ScenarioLocation where;
    std::string source;
    bool expectation = false;
    ScenarioAction action;
};

// Turns the lines into steps. False with "file:line: reason" for the first line that is no valid
// statement.
bool CompileScenario(const std::vector<ScenarioLine>& lines, std::vector<ScenarioStep>& steps,
                     std::string* error);

// Where a statement names a window: by caption, by dialog template id, or one of the host's own
// (the library window, the 3D view, the dialog an answer block runs in); for a control named by its
// label alone, any shown window.
struct ScenarioWindowRef {
    enum class Kind { Caption, Template, Library, View, AnsweredDialog, AnyShown };
    Kind kind = Kind::Caption;
    std::string caption;
    int templateId = 0;
    std::string Describe() const;
};

// A control of a window: by id, by its label (ScenarioLabels.h), or by both, which must agree.
struct ScenarioControlRef {
    bool hasId = false;
    int id = 0;
    std::string label; // empty: by id alone
    std::string Describe() const;
};

// The reading of statement arguments shared by the statement and expectation compilers. A wrong
// argument throws ScenarioSyntaxError, which CompileScenario turns into its error text.
struct ScenarioSyntaxError {
    std::string reason;
};

class ScenarioArgs {
public:
    ScenarioArgs(const ScenarioLine& line, std::size_t first) : line(line), next(first) {}

    bool AtEnd() const { return next >= line.tokens.size(); }
    const ScenarioLine& Line() const { return line; }
    // The next token is this bare word (ASCII case ignored); it is consumed.
    bool Accept(const char* word);
    // The next token must be one of the words; returns its index among them.
    std::size_t Choose(std::initializer_list<const char*> words, const char* what);
    double Real(const char* what);
    int Int(const char* what);
    int NonNegativeInt(const char* what);
    // A value of a workspace setting: a whole number in the range the settings reader takes, so
    // that a statement never saves settings the workspace could not open again.
    int Setting(WholeSetting setting, const char* what);
    // A quoted text (or a bare word).
    std::string Text(const char* what);
    // Three reals.
    void Point(double point[3], const char* what);
    // A class path "A/B/C" (names from the root down, none empty): its text and its names.
    std::vector<std::string> ClassPath(std::string& text);
    ScenarioWindowRef Window();
    // ID, "LABEL" or ID "LABEL".
    ScenarioControlRef Control();
    // WINDOW CONTROL; or a "LABEL" alone when a word (the action) follows it: the control of that
    // label in any shown window.
    void WindowAndControl(ScenarioWindowRef& window, ScenarioControlRef& control);
    // Fails when tokens are left.
    void End();
    [[noreturn]] void Fail(const std::string& reason) const;

private:
    const ScenarioToken& Take(const char* what);
    const ScenarioLine& line;
    std::size_t next;
};

// The expectation statements ("expect ..."), compiled from the argument after "expect".
ScenarioAction CompileExpectation(ScenarioArgs& args);

using ScenarioCompiler = ScenarioAction (*)(ScenarioArgs& args);
// The statements of the host's set-up beyond the view and the library (converters, GUIDs, profile
// and model files, the login, the commit service, layers and objects of other clients) and the
// input beyond clicks and keys (any key code, held buttons, relative moves); ScenarioSetup.cpp.
void AddSetupStatements(std::map<std::string, ScenarioCompiler>& table);
// The expectations on the module's answers, the focus, profile files, the received commit request,
// the debug output and overlay geometry; ScenarioExpectHost.cpp.
void AddHostExpectations(std::map<std::string, ScenarioCompiler>& table);

} // namespace Sandbox
