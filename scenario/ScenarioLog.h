// The log of what the user sees during a scenario: message boxes and common dialogs as they appear
// (answered from the script), the tip next to the pointer, windows and panels with their controls,
// the models placed in the view, the library's items and the committed objects.
#pragma once

#include "scenario/ScenarioLabels.h"
#include "scenario/ScenarioStatements.h"

#include "platform/HeadlessUi.h"
#include "platform/Window.h"

#include <Eigen/Core>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Sandbox {

class CScenarioRunner;

// The kind of a control as the log names it: "button", "check box", "edit", "list", "slider",
// "progress", "date", "label", "group", else its window class.
std::string DescribeControlKind(const Platform::CWnd& control);
// The part a control plays in labels (ScenarioLabels.h).
LabelRole ControlLabelRole(const Platform::CWnd& control);
// The controls of a window (its children first to last, then theirs) with their labels.
struct LabelledWindowControls {
    std::vector<Platform::CWnd*> controls;
    std::vector<LabelledControl> labels; // one for each control
};
LabelledWindowControls LabelWindowControls(const Platform::CWnd& window);
// One line for a control: id, kind, text and the state a user sees ("1047 edit "90"",
// "1003 check box "框选" checked disabled").
std::string DescribeControl(const Platform::CWnd& control);
// Every control of a window (children first to last, nested ones indented).
std::vector<std::string> DescribeControls(const Platform::CWnd& window);
// "(x, y, z)" with three decimals, or with `digits` significant digits.
std::string FormatPoint(const Eigen::Vector3d& point, int digits = 0);
// The matrix's rows as a script writes them.
std::string FormatMatrix(const Eigen::Matrix4d& matrix, int digits = 6);
// The texts quoted and separated by blanks, or `none` for an empty list.
std::string FormatTextList(const std::vector<std::string>& texts, const char* none);

// The UI backend of a scenario: the headless backend's answers and records, plus the answer
// blocks for modal dialogs, the log lines for every box and dialog, and the statements that gave
// each answer (so an answer left unused can be pointed at).
class CScenarioUi : public Platform::CHeadlessUi {
public:
    explicit CScenarioUi(CScenarioRunner& runner);
    // Forgets every answer, record and failure (before a run).
    void Restart();

    void QueueMessageBoxAnswer(const ScenarioLocation& where, int answer, const std::string& expectedText);
    void QueueCommonAnswer(const ScenarioLocation& where, const std::string& path, bool folder);
    void QueueDialogAnswer(const ScenarioLocation& where, const ScenarioWindowRef& dialog,
                           std::shared_ptr<const std::vector<ScenarioStep>> body);
    // The statement of the first answer nobody used; false when every answer was used.
    bool FirstUnusedAnswer(ScenarioLocation& where, std::string& what) const;

    // Message boxes an "expect box" has looked at; "expect box none" checks those after it.
    std::size_t CheckedBoxes() const { return checkedBoxes; }
    void MarkBoxesChecked() { checkedBoxes = MessageBoxes().size(); }

    int ShowMessageBox(const Platform::MessageBoxRequest& request) override;
    bool ShowFileDialog(const Platform::FileDialogRequest& request, std::string& path) override;
    bool ShowFolderDialog(const Platform::FolderDialogRequest& request, std::string& path) override;
    bool OnModalIdle(Platform::CDialog& dialog) override;

private:
    struct DialogAnswer {
        ScenarioLocation where;
        ScenarioWindowRef dialog;
        std::shared_ptr<const std::vector<ScenarioStep>> body;
    };
    void NoteCommonDialog(std::size_t unusedBefore);

    CScenarioRunner& runner;
    std::vector<ScenarioLocation> boxAnswerSites;
    std::size_t boxAnswersUsed = 0;
    std::vector<ScenarioLocation> commonAnswerSites;
    std::size_t commonAnswersUsed = 0;
    std::vector<DialogAnswer> dialogAnswers;
    std::size_t checkedBoxes = 0;
};

// Compares what the user sees after each statement with what was seen before and logs the changes.
class CScenarioObserver {
public:
    explicit CScenarioObserver(CScenarioRunner& runner) : runner(runner) {}
    // Takes the present state as seen, logging nothing.
    void Reset();
    void Observe();

private:
    struct WindowState {
        std::string caption;
        bool visible = false;
        std::vector<std::string> controls;
    };
    struct ItemState {
        std::string name;
        std::string classPath;
        std::string appendData;
        int version = 0;
    };
    void ObserveTip(bool log);
    void ObserveWindows(bool log);
    void ObserveInstances(bool log);
    void ObserveLibrary(bool log);
    void ObserveCommitted(bool log);
    void ObserveOverlays(bool log);
    void Take(bool log);

    CScenarioRunner& runner;
    std::string tip;
    bool tipShown = false;
    std::map<Platform::HWND, WindowState> windows;
    std::map<std::string, Eigen::Matrix4d> instances;
    std::map<int, ItemState> items;
    std::map<int, std::string> committed;
    std::string overlays;
    std::vector<int> highlighted;
};

} // namespace Sandbox
