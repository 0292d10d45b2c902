// Expectations on what the host receives and shows beyond windows and instances: the module's answer
// to a library command, the focus, profile files, the commit request as the web service received
// it, the debug output and the geometry of overlays.
#include "scenario/ScenarioLog.h"
#include "scenario/ScenarioRunner.h"
#include "scenario/ScenarioStatements.h"

#include "platform/Controls.h"
#include "platform/ProfileFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Sandbox {
namespace {

// Fills the failure text and returns false, so a failed check can report and leave the step in a
// single return statement.
bool Mismatch(std::string& failure, const std::string& expected, const std::string& seen) {
    failure = "expected " + expected + ", saw " + seen;
    return false;
}

bool SamePoint(const Eigen::Vector3d& a, const double b[3], double tolerance) {
    // The test is written as !(difference <= tolerance) so that a NaN coordinate counts as a
    // mismatch; difference > tolerance would let it pass. The tolerance holds for each axis on its
    // own and includes the limit: with 0.5, a point off by 0.5 on all three axes still matches,
    // though it lies about 0.87 away.
    for (int i = 0; i < 3; ++i)
        if (!(std::abs(a[i] - b[i]) <= tolerance))
            return false;
    return true;
}

Eigen::Vector3d PointOf(const double p[3]) {
    return Eigen::Vector3d(p[0], p[1], p[2]);
}

// expect answer true|false: the module's answer to the latest library command.
ScenarioAction ExpectAnswer(ScenarioArgs& args) {
    // Choose gives the position of the word in the list, so "true" (0) sets expected to true and
    // "false" (1) sets it to false. Reordering the list would turn the check round.
    bool expected = args.Choose({"true", "false"}, "true or false") == 0;
    args.End();
    // The words of the statement are read once, when it is compiled. The returned action holds
    // copies of the parsed values and asks the runner for the actual state each time it runs. The
    // other expectations below are split the same way.
    return [expected](CScenarioRunner& runner, std::string& failure) {
        std::optional<bool> seen = runner.LastLibraryAnswer();
        // An empty optional means that no library command has answered yet. That fails the step
        // even for "expect answer false"; it is not taken as a false answer.
        if (!seen)
            return Mismatch(failure, std::string("the module's answer ") + (expected ? "true" : "false"),
                            "no library command that ran");
        if (*seen != expected)
            return Mismatch(failure, std::string("the module to answer ") + (expected ? "true" : "false"),
                            *seen ? "true" : "false");
        return true;
    };
}

std::string DescribeFocus(CScenarioRunner& runner, Platform::CWnd* focus) {
    if (!focus)
        return "no focus";
    if (focus == &runner.Host().ViewWindow().View())
        return "the focus in the 3D view";
    Platform::CWnd* top = focus;
    // Climbs from the focused control to the window that holds it. The walk ends at a window
    // without a parent or without WS_CHILD, so a window that has a parent but is no child itself
    // is named rather than its parent.
    while (top->GetParent() && (top->GetStyle() & Platform::WS_CHILD))
        top = top->GetParent();
    // If the focus lies on the top window itself, the control part is left out and just the
    // window's caption is named. Otherwise the control's id and description come first.
    return "the focus on " +
           (focus == top ? std::string()
                         : "control " + std::to_string(focus->GetDlgCtrlID()) + " " +
                               DescribeControl(*focus) + " of ") +
           "window " + QuotedScenarioText(top->GetWindowText());
}

// expect focus WINDOW [CONTROL] [selection TEXT] / expect focus none
ScenarioAction ExpectFocus(ScenarioArgs& args) {
    if (args.Accept("none")) {
        args.End();
        return [](CScenarioRunner& runner, std::string& failure) {
            Platform::CWnd* focus = Platform::CWnd::GetFocus();
            return focus ? Mismatch(failure, "no focus", DescribeFocus(runner, focus)) : true;
        };
    }
    ScenarioWindowRef window = args.Window();
    // Accept consumes the word "selection" if it is there, so hasControl is false both at the end
    // of the statement and after that word. The else branch tells the two apart by what is left:
    // in "expect focus W selection abc" the text abc remains and hasSelection becomes true, in
    // "expect focus W" nothing remains and it stays false.
    bool hasControl = !args.AtEnd() && !args.Accept("selection");
    bool hasSelection = false;
    ScenarioControlRef control;
    std::string selection;
    if (hasControl) {
        control = args.Control();
        hasSelection = args.Accept("selection");
    } else {
        hasSelection = !args.AtEnd();
    }
    if (hasSelection)
        selection = args.Text("the selected text");
    args.End();
    std::string what =
        hasControl ? "control " + control.Describe() + " of " + window.Describe() : window.Describe();
    return [=](CScenarioRunner& runner, std::string& failure) {
        Platform::CWnd* wanted = nullptr;
        // The lookups write the failure text themselves, so this path returns false without
        // Mismatch. They run with the step, not at compile time, since the window may be opened by
        // an earlier step.
        if (hasControl ? !runner.FindControl(window, control, wanted, failure)
                       : !runner.FindWindow(window, wanted, failure))
            return false;
        Platform::CWnd* focus = Platform::CWnd::GetFocus();
        // The window objects are compared by address. Without a control in the statement the focus
        // must therefore be on the window itself; a focused control inside it does not count.
        if (focus != wanted)
            return Mismatch(failure, "the focus on " + what, DescribeFocus(runner, focus));
        if (!hasSelection)
            return true;
        // The cast gives null for a control that is no edit field. That is reported as a failed
        // expectation, with the control that was found instead.
        auto* edit = dynamic_cast<Platform::CEdit*>(focus);
        if (!edit)
            return Mismatch(failure, what + " to be an edit field with a selection", DescribeControl(*focus));
        if (edit->GetSelectedText() != selection)
            return Mismatch(failure, what + " with " + QuotedScenarioText(selection) + " selected",
                            QuotedScenarioText(edit->GetSelectedText()));
        return true;
    };
}

// expect profile FILE SECTION KEY VALUE / ... absent
ScenarioAction ExpectProfile(ScenarioArgs& args) {
    std::string file = args.Text("the profile file");
    std::string section = args.Text("the section");
    std::string key = args.Text("the key");
    // The word absent in the place of the value asks for a missing key, and no value is read after
    // it.
    bool absent = args.Accept("absent");
    std::string value = absent ? std::string() : args.Text("the value");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        std::string path = runner.Path(file);
        // Two different defaults both coming back mean the key is not there.
        std::string first = Platform::GetProfileText(path, section, key, "\x01");
        // For a missing key the first read gives \x01 and the second \x02. A key that really holds
        // \x01 gives \x01 both times, so it counts as present. The second read is made only if the
        // first one gave back its default.
        bool missing = first == "\x01" && Platform::GetProfileText(path, section, key, "\x02") == "\x02";
        std::string where = "[" + section + "] " + key + " of " + path;
        std::string seen = missing ? std::string("no such key") : QuotedScenarioText(first);
        if (absent)
            return missing ? true : Mismatch(failure, where + " absent", seen);
        // The missing key is tested separately because first then holds the \x01 marker and not a
        // value from the file.
        if (missing || first != value)
            return Mismatch(failure, where + " = " + QuotedScenarioText(value), seen);
        return true;
    };
}

// expect request [started|refused] [slot N TEXT]... [entries N] [entry K [item I] [layer L] [at X Y Z]
// [matrix ...]]...: the latest commit request the web service received.
ScenarioAction ExpectRequest(ScenarioArgs& args) {
    // One "entry K" of the statement with the checks written after it. An item of -1 and flags
    // left false mean that the statement did not ask for that check, so the action skips it.
    struct EntryCheck {
        int index = 0;
        int item = -1;
        bool hasLayer = false, at = false, matrix = false;
        std::string layer;
        double atValue[3] = {};
        Eigen::Matrix4d matrixValue = Eigen::Matrix4d::Identity();
    };
    // Here -1 means "not asked", because 0 is a real expectation for both: started 0 expects a
    // refusal and entryCount 0 expects a request without entries.
    int started = -1, entryCount = -1;
    std::vector<std::pair<int, std::string>> slots;
    std::vector<EntryCheck> entries;
    // The checks may be mixed freely. Slot and entry checks add up and are all tested, while a
    // later "started", "refused" or "entries" replaces an earlier one.
    while (!args.AtEnd()) {
        const std::size_t word =
            args.Choose({"started", "refused", "slot", "entries", "entry", "item", "layer", "at", "matrix"},
                        "a check of the commit request");
        switch (word) {
        case 0:
        case 1:
            started = word == 0;
            break;
        case 2: {
            int slot = args.Int("the slot (0 to 17)");
            // The range is checked while compiling, because the action uses the number as an index
            // into the request's texts without a further test.
            if (slot < 0 || slot > 17)
                args.Fail("the request has the slots 0 to 17");
            slots.emplace_back(slot, args.Text("the slot's text"));
            break;
        }
        case 3:
            entryCount = args.NonNegativeInt("the number of entries");
            break;
        case 4: {
            EntryCheck check;
            check.index = args.Int("the entry's number (from 1)");
            if (check.index < 1)
                args.Fail("entries are numbered from 1");
            entries.push_back(check);
            break;
        }
        default: {
            // These words belong to the latest "entry K": in "entry 1 item 5 entry 2 item 7" the 7
            // goes to entry 2. The code below relies on Fail not returning, since entries.back()
            // needs an entry to exist.
            if (entries.empty())
                args.Fail("item, layer, at and matrix follow an \"entry K\"");
            EntryCheck& check = entries.back();
            if (word == 5) {
                check.item = args.Int("the item id");
            } else if (word == 6) {
                check.hasLayer = true;
                check.layer = args.Text("the layer name");
            } else if (word == 7) {
                check.at = true;
                args.Point(check.atValue, "the position");
            } else {
                check.matrix = true;
                // The numbers are read row by row, so the position stands in the 4th, 8th and 12th
                // of them. FormatMatrix writes the same order, so a matrix printed in a failure
                // text can be compared with the statement number by number.
                for (int row = 0; row < 4; ++row)
                    for (int column = 0; column < 4; ++column)
                        check.matrixValue(row, column) = args.Real("a matrix element (16, row by row)");
            }
            break;
        }
        }
    }
    return [=](CScenarioRunner& runner, std::string& failure) {
        std::optional<ReceivedCommit> received = runner.Host().LastCommitRequest();
        if (!received)
            return Mismatch(failure, "a commit request", "none received");
        // A negative started skips this check. If the request was refused against expectation, the
        // text also gives the error code and message, which tell why.
        if (started >= 0 && received->started != (started == 1))
            return Mismatch(failure, std::string("the commit request ") + (started ? "started" : "refused"),
                            received->started ? "started"
                                              : "refused (" + std::to_string(received->errorCode) + " " +
                                                    QuotedScenarioText(received->errorText) + ")");
        for (const auto& [slot, text] : slots) {
            const std::string& seen = received->request.texts[static_cast<std::size_t>(slot)];
            if (seen != text)
                return Mismatch(failure, "slot " + std::to_string(slot) + " " + QuotedScenarioText(text),
                                QuotedScenarioText(seen));
        }
        if (entryCount >= 0 && received->entries.size() != static_cast<std::size_t>(entryCount))
            return Mismatch(failure, std::to_string(entryCount) + " entries",
                            std::to_string(received->entries.size()));
        // Within an entry the order is fixed as item, layer, position, matrix, whatever the order
        // in the statement. The first mismatch ends the step, so later ones are not reported.
        for (const EntryCheck& check : entries) {
            // Entry numbers count from 1. With two entries received, "entry 3" fails here, before
            // check.index - 1 = 2 would reach past the end.
            if (static_cast<std::size_t>(check.index) > received->entries.size())
                return Mismatch(failure, "an entry " + std::to_string(check.index),
                                std::to_string(received->entries.size()) + " entries");
            const CommitEntry& entry = received->entries[static_cast<std::size_t>(check.index - 1)];
            const std::string what = "entry " + std::to_string(check.index);
            if (check.item >= 0 && entry.itemId != check.item)
                return Mismatch(failure, what + " of item " + std::to_string(check.item),
                                std::to_string(entry.itemId));
            if (check.hasLayer && entry.layer != check.layer)
                return Mismatch(failure, what + " on " + QuotedScenarioText(check.layer),
                                QuotedScenarioText(entry.layer));
            // The position is the upper three elements of the matrix's fourth column. Nine
            // significant digits are printed so that a difference just above the tolerance can
            // still be seen in the text.
            if (check.at && !SamePoint(entry.matrix.block<3, 1>(0, 3), check.atValue, runner.Tolerance()))
                return Mismatch(failure, what + " at " + FormatPoint(PointOf(check.atValue), 9),
                                FormatPoint(entry.matrix.block<3, 1>(0, 3), 9));
            // The largest of the 16 absolute differences is held against the tolerance, so
            // rotation, position and bottom row are all judged by the same limit.
            if (check.matrix &&
                !((entry.matrix - check.matrixValue).cwiseAbs().maxCoeff() <= runner.Tolerance()))
                return Mismatch(failure, what + " with the matrix " + FormatMatrix(check.matrixValue, 9),
                                FormatMatrix(entry.matrix, 9));
        }
        return true;
    };
}

// expect debug [not] TEXT: the debug output of the run holds (or does not hold) the text.
ScenarioAction ExpectDebug(ScenarioArgs& args) {
    bool negated = args.Accept("not");
    std::string text = args.Text("the debug text");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        std::string output;
        // The pieces are joined with nothing between them, so a search text that runs across two
        // pieces must be written without a break.
        for (const std::string& part : runner.Host().DebugTexts())
            output += part;
        // Texts may come in pieces (a prefix, then the values): the whole output is searched.
        bool found = output.find(text) != std::string::npos;
        // Passes when the text is found and wanted, or not found and not wanted. With "not",
        // negated is true and found must be false.
        if (found == !negated)
            return true;
        // Longer output is cut to its last 600 characters. For a failed "not" check the text that
        // was found may lie before the cut and not appear in the message.
        return Mismatch(
            failure,
            (negated ? "no debug output holding " : "debug output holding ") + QuotedScenarioText(text),
            output.empty()
                ? std::string("no debug output")
                : QuotedScenarioText(output.size() > 600 ? output.substr(output.size() - 600) : output));
    };
}

// The shown overlays in the order they were made, as "expect overlay N" counts them.
std::vector<std::pair<Platform::GUID, Overlay>> ShownOverlaysInOrder(CScenarioRunner& runner) {
    std::vector<std::pair<Platform::GUID, Overlay>> shown;
    // The entries are moved out of the range, which relies on Overlays() handing out its own copy.
    // Moving from a reference to the host's list would empty the overlays there.
    for (auto& entry : runner.Host().Overlays())
        if (entry.second.shown)
            shown.push_back(std::move(entry));
    // Hidden overlays are gone before the sort, so the numbers count shown ones only. If the
    // second of three overlays is hidden, the third one made is overlay 2.
    std::sort(shown.begin(), shown.end(),
              [](const auto& a, const auto& b) { return a.second.made < b.second.made; });
    return shown;
}

// expect overlay N [lines L] [line K [from X Y Z] [to X Y Z] [points P]]...
ScenarioAction ExpectOverlay(ScenarioArgs& args) {
    // One "line K" of the statement with its checks. Flags left false and points at -1 mean "not
    // asked"; 0 is a real number of points.
    struct LineCheck {
        int index = 0;
        bool from = false, to = false;
        double fromValue[3] = {}, toValue[3] = {};
        int points = -1;
    };
    int index = args.Int("the overlay's number (from 1, in the order made)");
    if (index < 1)
        args.Fail("overlays are numbered from 1");
    int lineCount = -1;
    std::vector<LineCheck> lines;
    while (!args.AtEnd()) {
        const std::size_t word =
            args.Choose({"lines", "line", "from", "to", "points"}, "a check of the overlay");
        switch (word) {
        case 0:
            lineCount = args.NonNegativeInt("the number of lines");
            break;
        case 1: {
            LineCheck check;
            check.index = args.Int("the line's number (from 1)");
            if (check.index < 1)
                args.Fail("lines are numbered from 1");
            lines.push_back(check);
            break;
        }
        default: {
            // The words from, to and points add to the latest "line K", and lines.back() relies on
            // Fail not returning when there is none.
            if (lines.empty())
                args.Fail("from, to and points follow a \"line K\"");
            LineCheck& check = lines.back();
            if (word == 2) {
                check.from = true;
                args.Point(check.fromValue, "the line's first point");
            } else if (word == 3) {
                check.to = true;
                args.Point(check.toValue, "the line's last point");
            } else {
                check.points = args.NonNegativeInt("the number of points");
            }
            break;
        }
        }
    }
    return [=](CScenarioRunner& runner, std::string& failure) {
        std::vector<std::pair<Platform::GUID, Overlay>> shown = ShownOverlaysInOrder(runner);
        if (static_cast<std::size_t>(index) > shown.size())
            return Mismatch(failure, "a shown overlay number " + std::to_string(index),
                            std::to_string(shown.size()) + " shown overlay(s)");
        // This refers into the local list shown, which has to live until the checks below are
        // done.
        const Overlay& overlay = shown[static_cast<std::size_t>(index - 1)].second;
        const std::string what = "overlay " + std::to_string(index);
        if (lineCount >= 0 && overlay.lines.size() != static_cast<std::size_t>(lineCount))
            return Mismatch(failure, what + " with " + std::to_string(lineCount) + " line(s)",
                            std::to_string(overlay.lines.size()));
        for (const LineCheck& check : lines) {
            if (static_cast<std::size_t>(check.index) > overlay.lines.size())
                return Mismatch(failure, what + " with a line " + std::to_string(check.index),
                                std::to_string(overlay.lines.size()) + " line(s)");
            const std::vector<Eigen::Vector3d>& points =
                overlay.lines[static_cast<std::size_t>(check.index - 1)].vertices;
            const std::string line = what + " line " + std::to_string(check.index);
            if (check.points >= 0 && points.size() != static_cast<std::size_t>(check.points))
                return Mismatch(failure, line + " through " + std::to_string(check.points) + " point(s)",
                                std::to_string(points.size()));
            if (check.from && !SamePoint(points.front(), check.fromValue, runner.Tolerance()))
                return Mismatch(failure, line + " from " + FormatPoint(PointOf(check.fromValue), 9),
                                FormatPoint(points.front(), 9));
            if (check.to && !SamePoint(points.back(), check.toValue, runner.Tolerance()))
                return Mismatch(failure, line + " to " + FormatPoint(PointOf(check.toValue), 9),
                                FormatPoint(points.back(), 9));
        }
        return true;
    };
}

// expect layers [type T] [NAME ...]: the layer names the web service's layer query answers for the
// data type ("qrl" unless given) and the workspace's project, in order.
ScenarioAction ExpectLayers(ScenarioArgs& args) {
    std::string dataType = "qrl";
    if (args.Accept("type"))
        dataType = args.Text("the data type");
    std::vector<std::string> names;
    while (!args.AtEnd())
        names.push_back(args.Text("a layer name"));
    return [=](CScenarioRunner& runner, std::string& failure) {
        Workspace& workspace = runner.Host().GetWorkspace();
        std::vector<std::string> seen;
        // A failed query writes its own message into failure, so it is not mixed up with a query
        // that answers an empty list.
        if (!workspace.Library().QueryLayers(dataType, workspace.GetSettings().projectCode, seen, &failure))
            return false;
        // The lists must agree in number, order and spelling: "A B" does not match an answer of B,
        // A. A statement without names expects an empty answer.
        if (seen == names)
            return true;
        return Mismatch(failure, "the layers " + FormatTextList(names, "no layers"),
                        FormatTextList(seen, "no layers"));
    };
}

} // namespace

void AddHostExpectations(std::map<std::string, ScenarioCompiler>& table) {
    // insert leaves a word that is already in the table as it is, so an expectation registered
    // earlier under the same word would stay in force.
    table.insert({
        {"answer", ExpectAnswer},
        {"focus", ExpectFocus},
        {"profile", ExpectProfile},
        {"request", ExpectRequest},
        {"debug", ExpectDebug},
        {"overlay", ExpectOverlay},
        {"layers", ExpectLayers},
    });
}

} // namespace Sandbox
