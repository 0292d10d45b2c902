// What the user sees, as the scenario log tells it, and the scenario's UI backend.
#include "scenario/ScenarioLog.h"

#include "scenario/ScenarioRunner.h"

#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/Text.h"

#include <algorithm>
#include <set>

namespace Sandbox {
namespace {

// Turns windows, controls, points and matrices into text, answers dialogs from queues the script
// has filled, and logs what changed between two looks at the host. CScenarioUi lets the headless
// backend pick the answer to a box or file dialog, then logs the record that backend has just
// made; for a modal dialog it runs a block of statements through the runner. CScenarioObserver
// keeps a snapshot of windows, tip, models, overlays, library items and committed objects,
// compares it with the present state and replaces it. Reset has to come before the first Observe,
// or what is already there would be logged as new. Lines go out through the runner's Log.
std::string AnswerName(int answer) {
    switch (answer) {
    case Platform::IDOK:
        return "OK";
    case Platform::IDCANCEL:
        return "Cancel";
    case Platform::IDYES:
        return "Yes";
    case Platform::IDNO:
        return "No";
    case Platform::IDABORT:
        return "Abort";
    case Platform::IDRETRY:
        return "Retry";
    case Platform::IDIGNORE:
        return "Ignore";
    default:
        return std::to_string(answer);
    }
}

// Walks depth first, so a child's own children follow directly below its line. Two blanks are
// added for each level: a button inside a group box is written as "  1047 button ..." under the
// group's line.
void DescribeInto(const Platform::CWnd& window, const std::string& indent, std::vector<std::string>& lines) {
    for (const Platform::CWnd* child : window.GetChildren()) {
        lines.push_back(indent + DescribeControl(*child));
        DescribeInto(*child, indent + "  ", lines);
    }
}

// Joins the names from the class down its path with "/", so the names "A" and "B" give "A/B". A
// class the store cannot resolve gives "?", which keeps the item in the log instead of dropping
// it.
std::string ClassPathText(ItemStore& store, int classId) {
    std::vector<std::string> names;
    if (!store.ClassPath(classId, names))
        return "?";
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : "/") + name;
    return text;
}

} // namespace

std::string DescribeControlKind(const Platform::CWnd& control) {
    if (auto* button = dynamic_cast<const Platform::CButton*>(&control))
        return button->IsCheckBox() ? "check box" : "button";
    if (dynamic_cast<const Platform::CEdit*>(&control))
        return "edit";
    if (dynamic_cast<const Platform::CComboBox*>(&control))
        return "list";
    if (dynamic_cast<const Platform::CSliderCtrl*>(&control))
        return "slider";
    if (dynamic_cast<const Platform::CProgressCtrl*>(&control))
        return "progress";
    if (dynamic_cast<const Platform::CDateTimeCtrl*>(&control))
        return "date";
    if (auto* label = dynamic_cast<const Platform::CStatic*>(&control))
        return label->IsGroupBox() ? "group" : "label";
    return control.GetClassName();
}

// Decides how a control takes part in labelling: a plain static text is Text, group boxes and
// buttons carry their own caption, and the controls that hold a value are Fields, which have to
// get their name from elsewhere.
LabelRole ControlLabelRole(const Platform::CWnd& control) {
    if (auto* label = dynamic_cast<const Platform::CStatic*>(&control))
        return label->IsGroupBox() ? LabelRole::Caption : LabelRole::Text;
    if (dynamic_cast<const Platform::CButton*>(&control))
        return LabelRole::Caption;
    if (dynamic_cast<const Platform::CEdit*>(&control) ||
        dynamic_cast<const Platform::CComboBox*>(&control) ||
        dynamic_cast<const Platform::CSliderCtrl*>(&control) ||
        dynamic_cast<const Platform::CProgressCtrl*>(&control) ||
        dynamic_cast<const Platform::CDateTimeCtrl*>(&control))
        return LabelRole::Field;
    // A window of another class is named by its text, as a caption.
    return LabelRole::Caption;
}

// Collects the controls level by level and fills labels in step with them, so that index i means
// the same control in both vectors. Callers such as FindControl depend on that pairing.
LabelledWindowControls LabelWindowControls(const Platform::CWnd& window) {
    LabelledWindowControls out;
    out.controls.assign(window.GetChildren().begin(), window.GetChildren().end());
    // The list grows while it is walked, because line by line the children of each control are put
    // at its end. An index and a fresh size check are needed here; an insert can move the storage
    // and would leave iterators dangling.
    for (std::size_t i = 0; i < out.controls.size(); ++i) {
        Platform::CWnd* child = out.controls[i];
        LabelledControl labelled;
        labelled.role = ControlLabelRole(*child);
        // What a field holds is its value, such as "90" in an edit, and must not be taken for its
        // name. Its text stays empty here.
        if (labelled.role != LabelRole::Field)
            labelled.text = child->GetWindowText();
        const Platform::Rect rect = child->GetWindowRect();
        labelled.left = rect.left;
        labelled.top = rect.top;
        labelled.right = rect.right;
        labelled.bottom = rect.bottom;
        auto* label = dynamic_cast<const Platform::CStatic*>(child);
        labelled.isGroup = label && label->IsGroupBox();
        out.labels.push_back(std::move(labelled));
        // Appending at the end puts nested controls after the whole level above: children A and B,
        // with A1 inside A, give A, B, A1.
        out.controls.insert(out.controls.end(), child->GetChildren().begin(), child->GetChildren().end());
    }
    // Labels are assigned only when the list is complete, since the text that names a field may
    // come later in the list than the field itself.
    AssignLabels(out.labels);
    return out;
}

// Builds the line from the id, kind and text, then adds the state that belongs to the kind. The
// observer compares these lines as plain strings, so a state left out here is a change the log
// cannot show.
std::string DescribeControl(const Platform::CWnd& control) {
    std::string text = std::to_string(control.GetDlgCtrlID()) + " " + DescribeControlKind(control) + " " +
                       QuotedScenarioText(control.GetWindowText());
    if (auto* button = dynamic_cast<const Platform::CButton*>(&control); button && button->IsCheckBox())
        text += button->GetCheck() == Platform::BST_CHECKED ? " checked" : " unchecked";
    // The choices are part of the line, so filling a list again with other entries shows up as a
    // change even if the selected text stays the same.
    if (auto* combo = dynamic_cast<const Platform::CComboBox*>(&control)) {
        text += " of";
        for (int i = 0; i < combo->GetCount(); ++i) {
            std::string entry;
            combo->GetLBText(i, entry);
            text += " " + QuotedScenarioText(entry);
        }
    }
    // The position is written with its range, as in " at 30 of 0..100", so a change of either one
    // makes a different line.
    if (auto* slider = dynamic_cast<const Platform::CSliderCtrl*>(&control))
        text += " at " + std::to_string(slider->GetPos()) + " of " + std::to_string(slider->GetRangeMin()) +
                ".." + std::to_string(slider->GetRangeMax());
    if (auto* progress = dynamic_cast<const Platform::CProgressCtrl*>(&control)) {
        int lower = 0, upper = 0;
        progress->GetRange(lower, upper);
        text += " at " + std::to_string(progress->GetPos()) + " of " + std::to_string(lower) + ".." +
                std::to_string(upper);
    }
    // Only the unusual states are written. Both can apply to one control, which then ends in "
    // hidden disabled".
    if (!control.HasVisibleStyle())
        text += " hidden";
    if (!control.IsWindowEnabled())
        text += " disabled";
    return text;
}

std::vector<std::string> DescribeControls(const Platform::CWnd& window) {
    std::vector<std::string> lines;
    DescribeInto(window, "", lines);
    return lines;
}

// Zero or negative digits select fixed notation: 1.5 becomes 1.500. Otherwise digits counts
// significant digits, and large values may turn to exponents: 1234.5 with 3 digits is written
// 1.23e+03.
std::string FormatPoint(const Eigen::Vector3d& point, int digits) {
    if (digits <= 0)
        return Platform::FormatText("(%.3f, %.3f, %.3f)", point.x(), point.y(), point.z());
    return Platform::FormatText("(%.*g, %.*g, %.*g)", digits, point.x(), digits, point.y(), digits,
                                point.z());
}

std::string FormatTextList(const std::vector<std::string>& texts, const char* none) {
    std::string out;
    for (const std::string& text : texts)
        out += (out.empty() ? "" : " ") + QuotedScenarioText(text);
    return out.empty() ? std::string(none) : out;
}

// Writes the sixteen numbers row by row on one line with single blanks between them, so the
// translation stands in the 4th, 8th and 12th places.
std::string FormatMatrix(const Eigen::Matrix4d& matrix, int digits) {
    std::string text;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            // -0 reads as 0.
            double value = matrix(row, column) == 0 ? 0.0 : matrix(row, column);
            text += Platform::FormatText(column || row ? " %.*g" : "%.*g", digits, value);
        }
    return text;
}

// --- the UI backend ------------------------------------------------------------------------------

CScenarioUi::CScenarioUi(CScenarioRunner& runner) : runner(runner) {}

// The answer sites and counters run in step with the answers held by the base class, so both sides
// have to be emptied together. checkedBoxes is a position in the list of recorded boxes and goes
// back to 0 with that list.
void CScenarioUi::Restart() {
    Clear();
    boxAnswerSites.clear();
    boxAnswersUsed = 0;
    commonAnswerSites.clear();
    commonAnswersUsed = 0;
    dialogAnswers.clear();
    checkedBoxes = 0;
}

// Stores the statement's place next to the answer given to the base class. Site n belongs to the
// n-th box answer queued, so the two must be added together.
void CScenarioUi::QueueMessageBoxAnswer(const ScenarioLocation& where, int answer,
                                        const std::string& expectedText) {
    boxAnswerSites.push_back(where);
    AnswerMessageBox(answer, expectedText);
}

// An empty path stands for cancelling the dialog. File and folder answers share one list of sites
// and one counter.
void CScenarioUi::QueueCommonAnswer(const ScenarioLocation& where, const std::string& path, bool folder) {
    commonAnswerSites.push_back(where);
    if (path.empty())
        CancelCommonDialog(folder);
    else if (folder)
        AnswerFolderDialog(path);
    else
        AnswerFileDialog(path);
}

void CScenarioUi::QueueDialogAnswer(const ScenarioLocation& where, const ScenarioWindowRef& dialog,
                                    std::shared_ptr<const std::vector<ScenarioStep>> body) {
    dialogAnswers.push_back(DialogAnswer{where, dialog, std::move(body)});
}

// Looks at box answers first, then file and folder answers, then dialog blocks, and reports the
// first one left. With two box answers queued and one used, the counter is 1, so the site at index
// 1, the second statement, is named.
bool CScenarioUi::FirstUnusedAnswer(ScenarioLocation& where, std::string& what) const {
    if (boxAnswersUsed < boxAnswerSites.size()) {
        where = boxAnswerSites[boxAnswersUsed];
        what = "the answer to a message box was never used: no further message box appeared";
        return true;
    }
    if (commonAnswersUsed < commonAnswerSites.size()) {
        where = commonAnswerSites[commonAnswersUsed];
        what = "the answer to a file or folder dialog was never used: no further such dialog appeared";
        return true;
    }
    if (!dialogAnswers.empty()) {
        where = dialogAnswers.front().where;
        what = "the answer block for " + dialogAnswers.front().dialog.Describe() + " was never used";
        return true;
    }
    return false;
}

// Whether an answer was waiting is noted before the base class runs. A box without one leaves the
// counter alone, so the counter cannot pass the number of sites.
int CScenarioUi::ShowMessageBox(const Platform::MessageBoxRequest& request) {
    const bool hadAnswer = boxAnswersUsed < boxAnswerSites.size();
    int answer = CHeadlessUi::ShowMessageBox(request);
    if (hadAnswer)
        ++boxAnswersUsed;
    // The base class has just recorded this box, so the last record is the one to log. It also
    // tells whether the answer came from the script.
    const Platform::RecordedMessageBox& box = MessageBoxes().back();
    runner.Log("  message box " + QuotedScenarioText(box.caption) + ": " + QuotedScenarioText(box.text) +
               " -> " + AnswerName(answer) + (box.answered ? "" : " (not answered by the script)"));
    return answer;
}

// Works out from the number of unused answers whether the dialog took one: a fall from 2 to 1
// means yes. It must be called right after the base class has shown the dialog, because it also
// reads the last record.
void CScenarioUi::NoteCommonDialog(std::size_t unusedBefore) {
    if (UnusedAnswers() < unusedBefore)
        ++commonAnswersUsed;
    const Platform::RecordedCommonDialog& dialog = CommonDialogs().back();
    std::string kind = dialog.folder ? "folder dialog" : dialog.file.open ? "open dialog" : "save dialog";
    std::string title = dialog.folder ? dialog.browse.title : dialog.file.title;
    runner.Log("  " + kind + " " + QuotedScenarioText(title) + " -> " +
               (dialog.answer.empty() ? std::string("cancelled") : dialog.answer) +
               (dialog.answered ? "" : " (not answered by the script)"));
}

bool CScenarioUi::ShowFileDialog(const Platform::FileDialogRequest& request, std::string& path) {
    // The count has to be taken before the base class runs, as that call may use up an answer.
    std::size_t unused = UnusedAnswers();
    bool chosen = CHeadlessUi::ShowFileDialog(request, path);
    NoteCommonDialog(unused);
    return chosen;
}

bool CScenarioUi::ShowFolderDialog(const Platform::FolderDialogRequest& request, std::string& path) {
    std::size_t unused = UnusedAnswers();
    bool chosen = CHeadlessUi::ShowFolderDialog(request, path);
    NoteCommonDialog(unused);
    return chosen;
}

// Finds the first queued block that fits this dialog, by template id or by exact caption, and runs
// it. Blocks for other dialogs are passed over and stay queued, so the script need not queue them
// in the order the dialogs appear. If none fits, the base class decides what happens.
bool CScenarioUi::OnModalIdle(Platform::CDialog& dialog) {
    for (auto it = dialogAnswers.begin(); it != dialogAnswers.end(); ++it) {
        const ScenarioWindowRef& ref = it->dialog;
        bool matches = ref.kind == ScenarioWindowRef::Kind::Template
                           ? ref.templateId == dialog.GetTemplateId()
                           : ref.caption == dialog.GetWindowText();
        if (!matches)
            continue;
        // The block is taken out of the queue before its statements run. They may queue more
        // blocks or open another modal dialog that comes back into this method, and either would
        // invalidate the iterator. Removal also means one block answers one dialog.
        DialogAnswer answer = std::move(*it);
        dialogAnswers.erase(it);
        runner.Log("  dialog " + QuotedScenarioText(dialog.GetWindowText()) + " (modal), answered from " +
                   answer.where.Text());
        // Logs the dialog and its controls as they first appear, before the block's statements
        // change them.
        runner.ObserveNow();
        runner.RunDialogBody(dialog, *answer.body);
        return true;
    }
    return CHeadlessUi::OnModalIdle(dialog);
}

// --- the observer --------------------------------------------------------------------------------

void CScenarioObserver::Reset() {
    Take(false);
}

void CScenarioObserver::Observe() {
    Take(true);
}

// The order of the calls is the order of the lines under a statement: windows, tip, models,
// overlays, library items, then committed objects. With log false the snapshots are still
// replaced, which is how Reset sets the starting point.
void CScenarioObserver::Take(bool log) {
    ObserveWindows(log);
    ObserveTip(log);
    ObserveInstances(log);
    ObserveOverlays(log);
    ObserveLibrary(log);
    ObserveCommitted(log);
}

// A line is written when the tip appears, when its text changes while it is shown, and when it
// goes away. A tip that closes and is later seen again with the same text is logged again, because
// tipShown was false in between.
void CScenarioObserver::ObserveTip(bool log) {
    Platform::CWnd* window = CScenarioRunner::FindTipWindow();
    bool shown = window != nullptr;
    std::string text = shown ? window->GetWindowText() : std::string();
    if (log && shown && (!tipShown || text != tip))
        runner.Log("  tip " + QuotedScenarioText(text));
    else if (log && !shown && tipShown)
        runner.Log("  tip closed");
    tipShown = shown;
    tip = text;
}

// Builds a new map of the top-level windows by handle, compares it with the last one and then
// replaces that. The handle is the identity, so a window that changes its caption is still known
// as the same window.
void CScenarioObserver::ObserveWindows(bool log) {
    CSandboxHost& host = runner.Host();
    std::map<Platform::HWND, WindowState> now;
    for (Platform::CWnd* window : Platform::EnumerateWindows()) {
        // Child windows appear in their parent's lines, the main window is not reported, and the
        // tip has its own method, which would otherwise log it a second time.
        if ((window->GetStyle() & Platform::WS_CHILD) || window == &host.ViewWindow().MainWindow() ||
            window->GetClassName() == CScenarioRunner::TipWindowClass())
            continue;
        WindowState state;
        state.caption = window->GetWindowText();
        if (window == host.Library().Window())
            state.caption = "library window \"" + state.caption + "\"";
        else
            state.caption = "window " + QuotedScenarioText(state.caption);
        state.visible = window->IsWindowVisible();
        // Controls are read only while the window is visible. A hidden window keeps an empty list
        // and is described in full when it is next shown.
        if (state.visible)
            state.controls = DescribeControls(*window);
        now[window->GetSafeHwnd()] = std::move(state);
    }
    if (log) {
        for (const auto& [handle, state] : now) {
            auto before = windows.find(handle);
            // A window not seen before counts as one that was hidden, so a new window and one
            // shown again take the same branch.
            const bool wasVisible = before != windows.end() && before->second.visible;
            const std::string& name = state.caption;
            if (state.visible && !wasVisible) {
                runner.Log("  " + name + " shown");
                for (const std::string& line : state.controls)
                    runner.Log("    " + line);
            } else if (!state.visible && wasVisible) {
                runner.Log("  " + name + " hidden");
            } else if (state.visible) {
                // Reaching this branch means the window was visible last time too, so before
                // points at a real entry and may be read.
                if (before->second.caption != state.caption)
                    runner.Log("  " + before->second.caption + " is now " + name);
                // A control is logged when its line was not among the old ones: "1047 edit "90""
                // turning into "1047 edit "45"" logs the new line. The order of controls does not
                // matter, and a line that merely disappears is not reported.
                std::set<std::string> old(before->second.controls.begin(), before->second.controls.end());
                for (const std::string& line : state.controls)
                    if (!old.count(line))
                        runner.Log("  " + name + ": " + line);
            }
        }
        // Windows that no longer exist are found by walking the old map. One that was already
        // hidden closes without a line, since the user had nothing on screen to lose.
        for (const auto& [handle, state] : windows)
            if (!now.count(handle) && state.visible)
                runner.Log("  " + state.caption + " closed");
    }
    windows = std::move(now);
}

// Models are told apart by name, so a model under a new name is logged as one placed and one
// removed.
void CScenarioObserver::ObserveInstances(bool log) {
    std::map<std::string, Eigen::Matrix4d> now;
    std::vector<InstanceInfo> list = runner.Host().Instances();
    for (const InstanceInfo& info : list)
        now[info.name] = info.matrix;
    if (log) {
        for (const InstanceInfo& info : list) {
            auto before = instances.find(info.name);
            // The position is the translation part of the matrix: the first three rows of its last
            // column.
            Eigen::Vector3d at = info.matrix.block<3, 1>(0, 3);
            if (before == instances.end()) {
                // An empty extent has no meaningful size, so the text says that there are no
                // triangles instead of printing numbers.
                std::string size = info.extent.isEmpty() ? std::string("no triangles")
                                                         : "size " + FormatPoint(info.extent.sizes());
                runner.Log("  model placed " + info.name + " at " + FormatPoint(at) + ", " + size);
            } else if (before->second != info.matrix) {
                runner.Log("  model " + info.name + " now at " + FormatPoint(at) + ", matrix " +
                           FormatMatrix(info.matrix));
            }
        }
        for (const auto& [name, matrix] : instances)
            if (!now.count(name))
                runner.Log("  model removed " + name);
    }
    instances = std::move(now);
}

// The overlays are summed up in one sentence and compared by that text. Three overlays of which
// two are shown, with 4 and 6 lines, give "2 overlay(s) shown with 10 line(s)"; lines that move
// while the counts stay equal log nothing.
void CScenarioObserver::ObserveOverlays(bool log) {
    CSandboxHost& host = runner.Host();
    int shown = 0, lines = 0;
    for (const auto& [id, overlay] : host.Overlays())
        if (overlay.shown) {
            ++shown;
            lines += static_cast<int>(overlay.lines.size());
        }
    std::string now = std::to_string(shown) + " overlay(s) shown with " + std::to_string(lines) + " line(s)";
    if (log && now != overlays)
        runner.Log("  " + now);
    overlays = now;
    // The ids are compared as a list, so their order counts as well. An empty list is logged as
    // "none", which tells that the highlight has gone.
    std::vector<int> lit = host.Highlighted();
    if (log && lit != highlighted) {
        std::string text;
        for (int id : lit)
            text += " " + std::to_string(id);
        runner.Log("  highlighted:" + (text.empty() ? std::string(" none") : text));
    }
    highlighted = lit;
}

// Without an open workspace there are no items to read. The last snapshot is then kept, not
// emptied, so closing the workspace is not logged as the deletion of its items.
void CScenarioObserver::ObserveLibrary(bool log) {
    Workspace& workspace = runner.Host().GetWorkspace();
    if (!workspace.IsOpen())
        return;
    std::map<int, ItemState> now;
    for (const ItemRecord& record : workspace.Items().AllItems()) {
        ItemState state{record.name, ClassPathText(workspace.Items(), record.classId), record.appendData,
                        record.version};
        now[record.id] = std::move(state);
    }
    if (log) {
        // An item gets at most one line for each look. New append data is named by its text and
        // takes precedence; a changed version alone is logged just as "changed".
        for (const auto& [id, state] : now) {
            auto before = items.find(id);
            if (before == items.end())
                runner.Log("  library item " + std::to_string(id) + " " + QuotedScenarioText(state.name) +
                           " added in " + QuotedScenarioText(state.classPath));
            else if (before->second.appendData != state.appendData)
                runner.Log("  library item " + std::to_string(id) + " append data " +
                           QuotedScenarioText(state.appendData));
            else if (before->second.version != state.version)
                runner.Log("  library item " + std::to_string(id) + " changed");
        }
        for (const auto& [id, state] : items)
            if (!now.count(id))
                runner.Log("  library item " + std::to_string(id) + " " + QuotedScenarioText(state.name) +
                           " deleted");
    }
    items = std::move(now);
}

// Compares the object ids in both directions: ids only in the new map were committed, ids only in
// the old one were deleted. The layer is kept for the text of the first kind of line.
void CScenarioObserver::ObserveCommitted(bool log) {
    std::map<int, std::string> now;
    for (const CommittedObject& object : runner.Host().CommittedObjects())
        now[object.objectId] = object.layerPath;
    if (log) {
        for (const auto& [id, layer] : now)
            if (!committed.count(id))
                runner.Log("  committed object " + std::to_string(id) + " on " + QuotedScenarioText(layer));
        for (const auto& [id, layer] : committed)
            if (!now.count(id))
                runner.Log("  committed object " + std::to_string(id) + " deleted");
    }
    committed = std::move(now);
}

} // namespace Sandbox
