// The expectations of the scenario language: each compares what the host or the user can observe
// with what the script says, and on a mismatch says both.
#include "scenario/ScenarioLog.h"
#include "scenario/ScenarioRunner.h"
#include "scenario/ScenarioStatements.h"

#include "platform/Controls.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <cmath>
#include <map>

namespace Sandbox {
namespace {

using Compiler = ScenarioAction (*)(ScenarioArgs& args);

// Fills the failure text and returns false, so a check can end in one return statement. Both
// phrases must read well after the words added here: "3 overlay(s) shown" and "2" become "expected
// 3 overlay(s) shown, saw 2".
bool Mismatch(std::string& failure, const std::string& expected, const std::string& seen) {
    failure = "expected " + expected + ", saw " + seen;
    return false;
}

// A difference equal to the tolerance still counts as near: 1.0 and 1.25 match at 0.25. A NaN on
// either side makes the comparison false and so shows up as a mismatch.
bool Near(double a, double b, double tolerance) {
    return std::abs(a - b) <= tolerance;
}

// --- message boxes and the tip -------------------------------------------------------------------

ScenarioAction ExpectBox(ScenarioArgs& args) {
    // The none form is measured against the number of boxes already checked, not against zero, and
    // it does not change that number itself.
    if (args.Accept("none")) {
        args.End();
        return [](CScenarioRunner& runner, std::string& failure) {
            const auto& boxes = runner.Ui().MessageBoxes();
            // With 3 boxes recorded and 2 checked, index 2 is the first unchecked box, and its
            // text goes into the failure. The size test is what keeps that index inside the list.
            if (boxes.size() > runner.Ui().CheckedBoxes())
                return Mismatch(failure, "no new message box",
                                "\"" + boxes[runner.Ui().CheckedBoxes()].text + "\"");
            return true;
        };
    }
    // iconNames and icons run in parallel, and their order must also equal the word list given to
    // Choose in the icon case below, since the chosen index is used in both. "question" gives 2,
    // which selects MB_ICONQUESTION for the comparison and "question" for the message. Being
    // static, the tables outlive this call and the returned closure needs no copy of them.
    static const char* iconNames[] = {"none", "error", "question", "warning", "information"};
    static const unsigned icons[] = {0, Platform::MB_ICONERROR, Platform::MB_ICONQUESTION,
                                     Platform::MB_ICONWARNING, Platform::MB_ICONINFORMATION};
    // The index doubles as the platform's button type, okcancel being 1 and retrycancel 5, so no
    // table of values is needed but the order is fixed.
    static const char* buttonNames[] = {"ok",          "okcancel", "abortretryignore",
                                        "yesnocancel", "yesno",    "retrycancel"};
    static const char* answerNames[] = {"ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
    std::string text = args.Text("the message box's text");
    bool withCaption = false;
    std::string caption;
    // -1 marks a part the script did not mention, which the closure then skips. 0 cannot serve for
    // that, as it stands for "none" among the icons and "ok" among the buttons. The caption has a
    // flag of its own because an empty caption is a valid expectation.
    int icon = -1, buttons = -1, defaultButton = -1;
    // The parts may come in any order, and a repeated one replaces the earlier value. The loop
    // ends only at the end of the line, so no End call follows it.
    while (!args.AtEnd()) {
        switch (args.Choose({"caption", "icon", "buttons", "default"}, "caption, icon, buttons or default")) {
        case 0:
            withCaption = true;
            caption = args.Text("the caption");
            break;
        case 1:
            icon = static_cast<int>(
                args.Choose({"none", "error", "question", "warning", "information"}, "the icon"));
            break;
        case 2:
            buttons = static_cast<int>(
                args.Choose({"ok", "okcancel", "abortretryignore", "yesnocancel", "yesno", "retrycancel"},
                            "the buttons"));
            break;
        default:
            // The answers are numbered as the platform numbers them, from IDOK = 1.
            defaultButton =
                1 + static_cast<int>(args.Choose({"ok", "cancel", "abort", "retry", "ignore", "yes", "no"},
                                                 "the default button"));
            break;
        }
    }
    // Everything above runs when the statement is compiled, this closure when the scenario reaches
    // it. It captures copies because args refers to a local of CompileExpectation that is gone by
    // then. The other expectations are split in the same way.
    return [=](CScenarioRunner& runner, std::string& failure) {
        const auto& boxes = runner.Ui().MessageBoxes();
        // Besides giving the clearer message, this keeps back() from being called on an empty
        // list, which would be undefined.
        if (boxes.empty())
            return Mismatch(failure, "the message box " + QuotedScenarioText(text), "no message box at all");
        const Platform::RecordedMessageBox& last = boxes.back();
        // The mark is set before the comparisons, so it is made even when one of them fails below.
        runner.Ui().MarkBoxesChecked();
        if (last.text != text)
            return Mismatch(failure, "the last message box to say " + QuotedScenarioText(text),
                            QuotedScenarioText(last.text));
        if (withCaption && last.caption != caption)
            return Mismatch(failure, "the caption " + QuotedScenarioText(caption),
                            QuotedScenarioText(last.caption));
        // Turns a seen value back into the script's word for the message. With a table of values
        // the matching entry's word is taken; with nullptr the index itself is the value. A value
        // that has no word is shown in hex, so a button type of 6 appears as "0x6".
        auto nameOf = [](const char* const* names, std::size_t count, const unsigned* values,
                         unsigned value) {
            for (std::size_t i = 0; i < count; ++i)
                if ((values ? values[i] : i) == value)
                    return std::string(names[i]);
            return "0x" + Platform::FormatText("%X", value);
        };
        // The mask keeps the icon bits only, so other flags in the same number do not spoil the
        // comparison. The button type below is masked for the same reason.
        const unsigned seenIcon = last.icon & Platform::MB_ICONMASK;
        if (icon >= 0 && seenIcon != icons[icon])
            return Mismatch(failure, std::string("the icon ") + iconNames[icon],
                            nameOf(iconNames, 5, icons, seenIcon));
        const unsigned seenButtons = last.buttons & Platform::MB_TYPEMASK;
        if (buttons >= 0 && seenButtons != static_cast<unsigned>(buttons))
            return Mismatch(failure, std::string("the buttons ") + buttonNames[buttons],
                            nameOf(buttonNames, 6, nullptr, seenButtons));
        // Answers count from 1 and the table from 0, so 6 is found at index 5, "yes". A seen value
        // outside 1 to 7 has no word and is printed as a number, which also keeps the table access
        // in range.
        if (defaultButton > 0 && last.defaultButton != defaultButton)
            return Mismatch(failure, std::string("the default button ") + answerNames[defaultButton - 1],
                            last.defaultButton >= 1 && last.defaultButton <= 7
                                ? answerNames[last.defaultButton - 1]
                                : std::to_string(last.defaultButton));
        return true;
    };
}

ScenarioAction ExpectBoxes(ScenarioArgs& args) {
    // Compares the length of the whole list, checked boxes included, and marks nothing. It can
    // therefore stand between box checks without changing which boxes count as new.
    int count = args.NonNegativeInt("the number of message boxes");
    args.End();
    return [count](CScenarioRunner& runner, std::string& failure) {
        std::size_t seen = runner.Ui().MessageBoxes().size();
        if (seen != static_cast<std::size_t>(count))
            return Mismatch(failure, std::to_string(count) + " message box(es) so far", std::to_string(seen));
        return true;
    };
}

// expect tip TEXT [at X Y] [size W H] / expect tip none. The position is the tip window's top left
// corner in view pixels (it may lie outside the view).
ScenarioAction ExpectTip(ScenarioArgs& args) {
    bool none = args.Accept("none");
    std::string text = none ? std::string() : args.Text("the tip's text");
    bool at = false, size = false;
    int atValue[2] = {}, sizeValue[2] = {};
    // After none this loop is skipped, so an "at" or "size" behind it is left to End and is not
    // read as a check.
    while (!none && !args.AtEnd()) {
        if (args.Choose({"at", "size"}, "at or size") == 0) {
            at = true;
            atValue[0] = args.Int("the tip's left edge");
            atValue[1] = args.Int("the tip's top edge");
        } else {
            size = true;
            sizeValue[0] = args.NonNegativeInt("the tip's width");
            sizeValue[1] = args.NonNegativeInt("the tip's height");
        }
    }
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        // The pointer is null when there is no tip. The none form and the test after it both
        // settle that case before anything reads through the pointer.
        Platform::CWnd* tip = CScenarioRunner::FindTipWindow();
        if (none)
            return tip ? Mismatch(failure, "no tip", "the tip " + QuotedScenarioText(tip->GetWindowText()))
                       : true;
        if (!tip)
            return Mismatch(failure, "the tip " + QuotedScenarioText(text), "no tip");
        if (tip->GetWindowText() != text)
            return Mismatch(failure, "the tip " + QuotedScenarioText(text),
                            QuotedScenarioText(tip->GetWindowText()));
        const Platform::Rect rect = tip->GetWindowRect();
        const Platform::Rect view = runner.Host().ViewWindow().View().GetWindowRect();
        // Both rectangles come from GetWindowRect, so subtracting the view's corner gives view
        // pixels: a tip at 340 over a view at 300 is at 40. A tip that starts left of the view
        // gives a negative number, which is why the script's position is read with Int and not
        // with NonNegativeInt.
        const int left = rect.left - view.left, top = rect.top - view.top;
        if (at && (left != atValue[0] || top != atValue[1]))
            return Mismatch(failure,
                            "the tip at (" + std::to_string(atValue[0]) + ", " + std::to_string(atValue[1]) +
                                ")",
                            "(" + std::to_string(left) + ", " + std::to_string(top) + ")");
        const int width = rect.right - rect.left, height = rect.bottom - rect.top;
        if (size && (width != sizeValue[0] || height != sizeValue[1]))
            return Mismatch(failure,
                            "the tip " + std::to_string(sizeValue[0]) + " x " + std::to_string(sizeValue[1]),
                            std::to_string(width) + " x " + std::to_string(height));
        return true;
    };
}

// --- the view ------------------------------------------------------------------------------------

ScenarioAction ExpectInstances(ScenarioArgs& args) {
    int count = args.NonNegativeInt("the number of glb instances");
    args.End();
    return [count](CScenarioRunner& runner, std::string& failure) {
        // The whole list counts; hidden instances are not filtered out here.
        std::size_t seen = runner.Host().Instances().size();
        if (seen != static_cast<std::size_t>(count))
            return Mismatch(failure, std::to_string(count) + " glb instance(s) in the view",
                            std::to_string(seen));
        return true;
    };
}

// Placement checks shared by instances and committed objects.
struct PlacementCheck {
    // Each flag says whether its value below was read from the script. A value whose flag is false
    // takes no part in Check, so the defaults have no influence on a result.
    bool at = false, matrix = false, extent = false;
    double atValue[3] = {};
    Eigen::Matrix4d matrixValue = Eigen::Matrix4d::Identity();
    double extentMin[3] = {}, extentMax[3] = {};

    // True when the word was one of the placement checks (and its values were read).
    bool Read(ScenarioArgs& args, bool withExtent) {
        // One call reads one check with its values, so callers loop. On false they offer the word
        // to their own list of choices.
        if (args.Accept("at")) {
            at = true;
            args.Point(atValue, "the position");
            return true;
        }
        if (args.Accept("matrix")) {
            matrix = true;
            // The numbers come row by row, so in a plain placement the translation is the 4th, 8th
            // and 12th of the 16. Indexing by row and column keeps this independent of the order
            // in which Eigen stores them.
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column)
                    matrixValue(row, column) = args.Real("a matrix element (16, row by row)");
            return true;
        }
        // Callers that have no box to compare pass false, and "extent" is then not accepted here.
        if (withExtent && args.Accept("extent")) {
            extent = true;
            args.Point(extentMin, "the extent's minimum");
            args.Point(extentMax, "the extent's maximum");
            return true;
        }
        return false;
    }

    bool Check(const Eigen::Matrix4d& seen, const Eigen::AlignedBox3d* box, double tolerance,
               const std::string& what, std::string& failure) const {
        // The position is the translation in the last column, so "at" says nothing about rotation
        // or scale. Each axis is compared by itself, so a point may be off by the full tolerance
        // on all three at once. Position, matrix and extent are tried in that order and the first
        // difference is reported; with nothing asked for, the result is true.
        Eigen::Vector3d position = seen.block<3, 1>(0, 3);
        if (at && !(Near(position.x(), atValue[0], tolerance) && Near(position.y(), atValue[1], tolerance) &&
                    Near(position.z(), atValue[2], tolerance)))
            return Mismatch(
                failure, what + " at " + FormatPoint(Eigen::Vector3d(atValue[0], atValue[1], atValue[2]), 9),
                FormatPoint(position, 9));
        // All 16 elements are compared, the bottom row included. One difference is enough, and the
        // message then shows both matrices whole so that the reader can see the kind of change.
        if (matrix)
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column)
                    if (!Near(seen(row, column), matrixValue(row, column), tolerance))
                        return Mismatch(failure, what + " with the matrix " + FormatMatrix(matrixValue, 9),
                                        FormatMatrix(seen, 9));
        // A null box would drop an extent check without a word. That cannot happen as long as a
        // caller that passes null here also passes false for withExtent to Read, as ExpectObject
        // does.
        if (extent && box) {
            Eigen::Vector3d lo(extentMin[0], extentMin[1], extentMin[2]),
                hi(extentMax[0], extentMax[1], extentMax[2]);
            // An empty box fails at once: same starts as false, the loop does not run, and the
            // message says "no extent" in place of the corners, which mean nothing for an empty
            // box.
            bool same = !box->isEmpty();
            for (int i = 0; same && i < 3; ++i)
                same = Near(box->min()[i], lo[i], tolerance) && Near(box->max()[i], hi[i], tolerance);
            if (!same)
                return Mismatch(failure, what + " within " + FormatPoint(lo, 9) + " - " + FormatPoint(hi, 9),
                                box->isEmpty()
                                    ? std::string("no extent")
                                    : FormatPoint(box->min(), 9) + " - " + FormatPoint(box->max(), 9));
        }
        return true;
    }
};

// expect instance N [at X Y Z] [matrix ...] [extent ...] [visible|hidden]; N counts from 1 in the
// order the instances were made.
ScenarioAction ExpectInstance(ScenarioArgs& args) {
    int index = args.Int("the instance's number (from 1, in the order made)");
    // The closure subtracts 1 to index the list and tests only the upper end, so 0 and negative
    // numbers have to be stopped here.
    if (index < 1)
        args.Fail("instances are numbered from 1");
    PlacementCheck placement;
    // Holds -1 when the script does not ask, 1 for visible and 0 for hidden.
    int visible = -1;
    while (!args.AtEnd()) {
        if (placement.Read(args, true))
            continue;
        // Read has already taken "at", "matrix" and "extent", so only index 3 or 4 is left to
        // arrive here, and the comparison turns it into 1 or 0. Moving a word in the list changes
        // these indices.
        visible =
            args.Choose({"at", "matrix", "extent", "visible", "hidden"}, "a check of the instance") == 3;
    }
    return [=](CScenarioRunner& runner, std::string& failure) {
        // The list is kept in a local variable because info below refers to an element of it until
        // the closure returns.
        std::vector<InstanceInfo> list = runner.Host().Instances();
        if (static_cast<std::size_t>(index) > list.size())
            return Mismatch(failure, "a glb instance number " + std::to_string(index),
                            std::to_string(list.size()) + " instance(s)");
        const InstanceInfo& info = list[index - 1];
        std::string what = "instance " + std::to_string(index) + " (" + info.name + ")";
        if (visible >= 0 && info.visible != (visible == 1))
            return Mismatch(failure, what + (visible ? " visible" : " hidden"),
                            info.visible ? "visible" : "hidden");
        // The tolerance is fetched when the check runs, not when the statement is compiled.
        return placement.Check(info.matrix, &info.extent, runner.Tolerance(), what, failure);
    };
}

ScenarioAction ExpectOverlays(ScenarioArgs& args) {
    int count = args.NonNegativeInt("the number of shown overlays");
    // -1 means the script gave no number of lines, since 0 is a number it may well ask for.
    int lines = -1;
    if (args.Accept("lines"))
        lines = args.NonNegativeInt("the number of lines");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        int shown = 0, seenLines = 0;
        // Hidden overlays add neither to the count nor to the lines. The lines are summed over all
        // shown overlays: two of them with 4 and 6 lines give 10.
        for (const auto& [id, overlay] : runner.Host().Overlays())
            if (overlay.shown) {
                ++shown;
                seenLines += static_cast<int>(overlay.lines.size());
            }
        if (shown != count)
            return Mismatch(failure, std::to_string(count) + " overlay(s) shown", std::to_string(shown));
        if (lines >= 0 && seenLines != lines)
            return Mismatch(failure, std::to_string(lines) + " overlay line(s)", std::to_string(seenLines));
        return true;
    };
}

ScenarioAction ExpectHighlighted(ScenarioArgs& args) {
    std::vector<int> ids;
    if (!args.Accept("none")) {
        // An empty list would mean the same as none, so a statement without ids is refused and not
        // taken as a claim that nothing is highlighted.
        if (args.AtEnd())
            args.Fail("name the highlighted object ids, or none");
        while (!args.AtEnd())
            ids.push_back(args.Int("a committed object id"));
        // Both sides are sorted before they are compared, so the order does not matter: "7 2"
        // matches a host list of 2, 7. Duplicates do count: "7 7" does not match a single 7.
        std::sort(ids.begin(), ids.end());
    }
    args.End();
    // Joins the ids with spaces and writes an empty list as "none", the word the script uses for
    // it, so both halves of the message read like the statement.
    auto text = [](const std::vector<int>& list) {
        std::string out;
        for (int id : list)
            out += (out.empty() ? "" : " ") + std::to_string(id);
        return out.empty() ? std::string("none") : out;
    };
    return [=](CScenarioRunner& runner, std::string& failure) {
        std::vector<int> seen = runner.Host().Highlighted();
        std::sort(seen.begin(), seen.end());
        if (seen != ids)
            return Mismatch(failure, "highlighted: " + text(ids), text(seen));
        return true;
    };
}

ScenarioAction ExpectDrag(ScenarioArgs& args) {
    bool claimed = args.Choose({"claimed", "unclaimed"}, "claimed or unclaimed") == 0;
    args.End();
    return [claimed](CScenarioRunner& runner, std::string& failure) {
        // There are just two states, so a mismatch means the opposite one was seen and the message
        // can name it without asking the host again.
        if (runner.Host().BoxDragClaimed() != claimed)
            return Mismatch(failure,
                            std::string("the latest click's drag ") + (claimed ? "claimed" : "unclaimed"),
                            claimed ? "unclaimed" : "claimed");
        return true;
    };
}

// --- windows and controls ------------------------------------------------------------------------

ScenarioAction ExpectWindow(ScenarioArgs& args) {
    ScenarioWindowRef ref = args.Window();
    std::size_t state = args.Choose({"visible", "hidden", "absent"}, "visible, hidden or absent");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        Platform::CWnd* window = nullptr;
        std::string why;
        // Not finding the window is no failure yet, since absent may be what the script wants. The
        // reason in why is therefore dropped, and the result is described as "it absent".
        bool exists = runner.FindWindow(ref, window, why);
        std::string seen = !exists ? "it absent" : window->IsWindowVisible() ? "it visible" : "it hidden";
        static const char* names[] = {"visible", "hidden", "absent"};
        // state is the index into names. Hidden requires a window that exists, so an absent one
        // does not satisfy it. exists is tested first because window is usable only when the
        // search succeeded.
        bool match = state == 2 ? !exists : exists && window->IsWindowVisible() == (state == 0);
        if (!match)
            return Mismatch(failure, ref.Describe() + " " + names[state], seen);
        return true;
    };
}

ScenarioAction ExpectControl(ScenarioArgs& args) {
    ScenarioWindowRef window;
    ScenarioControlRef control;
    args.WindowAndControl(window, control);
    // check is the index into this list, and both the reads below and the cases of the closure's
    // switch rely on the same numbers. Inserting or moving a word means renumbering them all.
    std::size_t check = args.Choose(
        {"text", "checked", "unchecked", "enabled", "disabled", "visible", "hidden", "position", "entries"},
        "a control check");
    std::string text;
    int position = 0;
    std::vector<std::string> entries;
    // Only text, position and entries carry values. "entries" reads to the end of the line, so on
    // its own it expects an empty list.
    if (check == 0)
        text = args.Text("the control's text");
    else if (check == 7)
        position = args.Int("the position");
    else if (check == 8)
        while (!args.AtEnd())
            entries.push_back(args.Text("an entry"));
    args.End();
    std::string what = "control " + control.Describe() + " of " + window.Describe();
    return [=](CScenarioRunner& runner, std::string& failure) {
        Platform::CWnd* found = nullptr;
        // FindControl is handed failure and writes the reason there, so its false is passed on
        // without a call to Mismatch. A control that cannot be found fails "hidden" as well as
        // "visible".
        if (!runner.FindControl(window, control, found, failure))
            return false;
        switch (check) {
        case 0:
            if (found->GetWindowText() != text)
                return Mismatch(failure, what + " to read " + QuotedScenarioText(text),
                                QuotedScenarioText(found->GetWindowText()));
            return true;
        case 1:
        case 2: {
            // The cast gives null for a control of another kind. That is reported as a mismatch
            // with a description of what was found, which points to a wrong control reference in
            // the script.
            auto* box = dynamic_cast<Platform::CButton*>(found);
            if (!box)
                return Mismatch(failure, what + " to be a check box", DescribeControl(*found));
            // Only BST_CHECKED counts as checked; every other state GetCheck may return passes as
            // unchecked.
            bool checked = box->GetCheck() == Platform::BST_CHECKED;
            if (checked != (check == 1))
                return Mismatch(failure, what + (check == 1 ? " checked" : " unchecked"),
                                checked ? "checked" : "unchecked");
            return true;
        }
        // The two cases differ only in the wanted state, which check == 3 supplies. Cases 5 and 6
        // work the same way with check == 5.
        case 3:
        case 4:
            if (found->IsWindowEnabled() != (check == 3))
                return Mismatch(failure, what + (check == 3 ? " enabled" : " disabled"),
                                found->IsWindowEnabled() ? "enabled" : "disabled");
            return true;
        case 5:
        case 6:
            if (found->IsWindowVisible() != (check == 5))
                return Mismatch(failure, what + (check == 5 ? " visible" : " hidden"),
                                found->IsWindowVisible() ? "visible" : "hidden");
            return true;
        case 7: {
            int seen = 0;
            // A slider and a progress bar are reached through different classes, so each is tried
            // in turn. Without this a position could not be read from the plain window pointer.
            if (auto* slider = dynamic_cast<Platform::CSliderCtrl*>(found))
                seen = slider->GetPos();
            else if (auto* progress = dynamic_cast<Platform::CProgressCtrl*>(found))
                seen = progress->GetPos();
            else
                return Mismatch(failure, what + " to be a slider or progress bar", DescribeControl(*found));
            if (seen != position)
                return Mismatch(failure, what + " at " + std::to_string(position), std::to_string(seen));
            return true;
        }
        default: {
            auto* combo = dynamic_cast<Platform::CComboBox*>(found);
            if (!combo)
                return Mismatch(failure, what + " to be a list", DescribeControl(*found));
            // The vector gets its full size first, so GetLBText can write each entry straight into
            // its slot. Comparing the vectors then covers the number, the order and the exact text
            // of the entries in one step.
            std::vector<std::string> seen(static_cast<std::size_t>(combo->GetCount()));
            for (int i = 0; i < combo->GetCount(); ++i)
                combo->GetLBText(i, seen[static_cast<std::size_t>(i)]);
            if (seen != entries) {
                return Mismatch(failure, what + " to hold " + FormatTextList(entries, "no entries"),
                                FormatTextList(seen, "no entries"));
            }
            return true;
        }
        }
    };
}

// expect menu class|item [COMMAND ...]: the library window's context menus, in order.
ScenarioAction ExpectMenu(ScenarioArgs& args) {
    bool classMenu = args.Choose({"class", "item"}, "class or item") == 0;
    std::vector<std::string> commands;
    // The commands run to the end of the line and are compared as one list, so a missing, extra or
    // moved command is a mismatch. A statement without commands expects an empty menu.
    while (!args.AtEnd())
        commands.push_back(args.Text("a menu command"));
    return [=](CScenarioRunner& runner, std::string& failure) {
        CLibraryWindow& library = runner.Host().Library();
        // A closed library window is a mismatch even when an empty menu is expected, so such a
        // check cannot pass merely because the window was not open.
        if (!library.IsOpen())
            return Mismatch(failure, "the library window's menu", "no library window");
        std::vector<std::string> seen = classMenu ? library.ClassMenu() : library.ItemMenu();
        if (seen != commands) {
            return Mismatch(failure,
                            std::string(classMenu ? "the class menu " : "the item menu ") +
                                FormatTextList(commands, "an empty menu"),
                            FormatTextList(seen, "an empty menu"));
        }
        return true;
    };
}

// --- the library and the scene library -----------------------------------------------------------

bool FindStoreClass(CScenarioRunner& runner, const std::vector<std::string>& path, const std::string& text,
                    int& classId, std::string& failure) {
    // The path is resolved each time a check runs, because classes can come and go during a
    // scenario. classId may be used only after true. text is the path as the script wrote it and
    // serves the message alone.
    Workspace& workspace = runner.Host().GetWorkspace();
    if (!workspace.Items().FindClassPath(path, classId))
        return Mismatch(failure, "the class " + QuotedScenarioText(text) + " in the library",
                        "no such class");
    return true;
}

ScenarioAction ExpectItems(ScenarioArgs& args) {
    std::string classText;
    std::vector<std::string> path = args.ClassPath(classText);
    int count = args.NonNegativeInt("the number of items");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        int classId = 0;
        // FindStoreClass has already filled failure, so a missing class is reported as such and
        // not as a count of 0 items.
        if (!FindStoreClass(runner, path, classText, classId, failure))
            return false;
        std::size_t seen = runner.Host().GetWorkspace().Items().ItemsOfClass(classId).size();
        if (seen != static_cast<std::size_t>(count))
            return Mismatch(failure, std::to_string(count) + " item(s) in " + QuotedScenarioText(classText),
                            std::to_string(seen));
        return true;
    };
}

ScenarioAction ExpectItem(ScenarioArgs& args) {
    std::string classText;
    std::vector<std::string> path = args.ClassPath(classText);
    std::string name = args.Text("the item name");
    bool checkAppend = false;
    std::string append;
    // -1 leaves the part unchecked, 1 requires it and 0 requires that it is missing. Of "picture"
    // and "nopicture" in one statement, the later one holds. The append data uses a flag, since
    // empty data can be expected too.
    int picture = -1, model = -1;
    while (!args.AtEnd()) {
        switch (args.Choose({"append", "picture", "nopicture", "model", "nomodel"}, "a check of the item")) {
        case 0:
            checkAppend = true;
            append = args.Text("the append data");
            break;
        case 1:
            picture = 1;
            break;
        case 2:
            picture = 0;
            break;
        case 3:
            model = 1;
            break;
        default:
            model = 0;
            break;
        }
    }
    return [=](CScenarioRunner& runner, std::string& failure) {
        int classId = 0;
        if (!FindStoreClass(runner, path, classText, classId, failure))
            return false;
        ItemStore& store = runner.Host().GetWorkspace().Items();
        for (int id : store.ItemsOfClass(classId)) {
            ItemRecord record;
            // An id whose record cannot be read is passed over like an item with another name. The
            // first item with the right name decides the result: a difference in it is reported
            // and later items of that name are not tried.
            if (!store.GetItem(id, record) || record.name != name)
                continue;
            std::string what = "item " + QuotedScenarioText(name);
            if (checkAppend && record.appendData != append)
                return Mismatch(failure, what + " with the append data " + QuotedScenarioText(append),
                                QuotedScenarioText(record.appendData));
            if (picture >= 0 && record.HasPicture() != (picture == 1))
                return Mismatch(failure, what + (picture ? " with a picture" : " without a picture"),
                                record.HasPicture() ? "one" : "none");
            if (model >= 0 && record.HasModelFile() != (model == 1))
                return Mismatch(failure, what + (model ? " with a model file" : " without a model file"),
                                record.HasModelFile() ? "one" : "none");
            return true;
        }
        return Mismatch(
            failure, "an item " + QuotedScenarioText(name) + " in " + QuotedScenarioText(classText), "none");
    };
}

ScenarioAction ExpectCommitted(ScenarioArgs& args) {
    int count = args.NonNegativeInt("the number of committed objects");
    args.End();
    return [count](CScenarioRunner& runner, std::string& failure) {
        std::size_t seen = runner.Host().CommittedObjects().size();
        if (seen != static_cast<std::size_t>(count))
            return Mismatch(failure, std::to_string(count) + " committed object(s)", std::to_string(seen));
        return true;
    };
}

// expect object ID [layer PATH] [item ID] [at X Y Z] [matrix ...]
ScenarioAction ExpectObject(ScenarioArgs& args) {
    int objectId = args.Int("the committed object's id");
    bool checkLayer = false;
    std::string layer;
    // -1 means that the item id is not checked.
    int itemId = -1;
    PlacementCheck placement;
    while (!args.AtEnd()) {
        // Extents are not accepted here, because a committed object is checked through its matrix
        // alone and no box is passed to Check below.
        if (placement.Read(args, false))
            continue;
        // Read has already taken "at" and "matrix", so what is left is "layer" at index 0 or
        // "item" in the else branch.
        if (args.Choose({"layer", "item", "at", "matrix"}, "a check of the committed object") == 0) {
            checkLayer = true;
            layer = args.Text("the layer path");
        } else {
            itemId = args.Int("the item id");
        }
    }
    return [=](CScenarioRunner& runner, std::string& failure) {
        // The search stops at the first object with the id, and its checks run in the order layer,
        // item, placement, so only the first difference is reported.
        for (const CommittedObject& object : runner.Host().CommittedObjects()) {
            if (object.objectId != objectId)
                continue;
            std::string what = "committed object " + std::to_string(objectId);
            if (checkLayer && object.layerPath != layer)
                return Mismatch(failure, what + " on " + QuotedScenarioText(layer),
                                QuotedScenarioText(object.layerPath));
            if (itemId >= 0 && object.itemId != itemId)
                return Mismatch(failure, what + " of item " + std::to_string(itemId),
                                std::to_string(object.itemId));
            return placement.Check(object.matrix, nullptr, runner.Tolerance(), what, failure);
        }
        return Mismatch(failure, "a committed object " + std::to_string(objectId), "none");
    };
}

ScenarioAction ExpectLayer(ScenarioArgs& args) {
    std::string layer = args.Text("the layer path");
    int count = args.NonNegativeInt("the number of objects on it");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        // The whole path must be equal; an object whose path merely begins with this text is not
        // counted. Each match adds 1, as true converts to 1, and a layer without objects gives 0
        // whether or not it exists.
        std::size_t seen = 0;
        for (const CommittedObject& object : runner.Host().CommittedObjects())
            seen += object.layerPath == layer;
        if (seen != static_cast<std::size_t>(count))
            return Mismatch(failure, std::to_string(count) + " object(s) on " + QuotedScenarioText(layer),
                            std::to_string(seen));
        return true;
    };
}

// expect event NAME [with KEY VALUE]...: some event of the log has the name and those properties.
ScenarioAction ExpectEvent(ScenarioArgs& args) {
    std::string name = args.Text("the event name");
    std::vector<std::pair<std::string, std::string>> properties;
    while (args.Accept("with")) {
        // The name is read in a statement of its own because C++ does not fix the order in which
        // function arguments are evaluated. With both reads inside emplace_back, name and value
        // could be swapped.
        std::string key = args.Text("the property name");
        properties.emplace_back(key, args.Text("the property value"));
    }
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        std::vector<EventRecord> events;
        // The log is read when the check runs, so events written earlier in the scenario are
        // included. If reading fails, the reason goes straight into failure.
        if (!runner.Host().Events(events, &failure))
            return false;
        // Counts the events that have the name but not the properties, so the message can tell a
        // missing event from one logged with other values.
        std::size_t named = 0;
        for (const EventRecord& event : events) {
            if (event.name != name)
                continue;
            ++named;
            bool all = true;
            // One event must carry all wanted pairs, each equal in name and value; pairs spread
            // over two events do not count. The event may have further properties. Without any
            // "with", the first event of the name passes.
            for (const auto& wanted : properties)
                all = all && std::find(event.properties.begin(), event.properties.end(), wanted) !=
                                 event.properties.end();
            if (all)
                return true;
        }
        // Each pair adds its own leading space, so the message needs only " with" in front. When
        // no event has the name, the part about the properties is left out and the count of 0
        // speaks for itself.
        std::string with;
        for (const auto& [key, value] : properties)
            with += " " + key + "=" + QuotedScenarioText(value);
        return Mismatch(failure,
                        "an event " + QuotedScenarioText(name) + (with.empty() ? "" : " with" + with),
                        std::to_string(named) + " event(s) of that name" +
                            (named && !with.empty() ? ", none with those properties" : ""));
    };
}

ScenarioAction ExpectEvents(ScenarioArgs& args) {
    std::string name = args.Text("the event name");
    int count = args.NonNegativeInt("the number of events");
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        std::vector<EventRecord> events;
        if (!runner.Host().Events(events, &failure))
            return false;
        // Only the name is compared, not the properties. A count of 0 states that no such event
        // was logged.
        std::size_t seen = 0;
        for (const EventRecord& event : events)
            seen += event.name == name;
        if (seen != static_cast<std::size_t>(count))
            return Mismatch(failure, std::to_string(count) + " event(s) " + QuotedScenarioText(name),
                            std::to_string(seen));
        return true;
    };
}

// --- the module and files ------------------------------------------------------------------------

ScenarioAction ExpectVersion(ScenarioArgs& args) {
    int version = args.Int("the interface number");
    args.End();
    return [version](CScenarioRunner& runner, std::string& failure) {
        int seen = 0;
        // Asked before the query, so a module that is not loaded is told apart from one that gives
        // no answer. Both are failures, whatever number was expected.
        if (!runner.Module().IsLoaded())
            return Mismatch(failure, "a module answering the version query", "no module loaded");
        if (!runner.Module().QueryVersion(seen))
            return Mismatch(failure, "the interface number " + std::to_string(version), "no answer");
        if (seen != version)
            return Mismatch(failure, "the interface number " + std::to_string(version), std::to_string(seen));
        return true;
    };
}

// expect file FILE exists|absent / expect file FILE contains TEXT (the file's bytes hold the text).
ScenarioAction ExpectFile(ScenarioArgs& args) {
    std::string file = args.Text("the file");
    std::size_t check = args.Choose({"exists", "absent", "contains"}, "exists, absent or contains");
    // Holds the wanted state for "exists" and "absent". It is true for "contains" as well, but
    // that branch returns before the value is used.
    bool exists = check != 1;
    std::string text = check == 2 ? args.Text("the text the file holds") : std::string();
    args.End();
    return [=](CScenarioRunner& runner, std::string& failure) {
        // The runner turns the script's name into a path when the check runs, and the messages
        // show that path, so the reader sees where the file was looked for.
        std::string path = runner.Path(file);
        if (check == 2) {
            std::string bytes;
            if (!Platform::ReadWholeFile(path, bytes))
                return Mismatch(failure, path + " holding " + QuotedScenarioText(text), "no file to read");
            // This is a plain byte search, so upper and lower case and line ends must match
            // exactly. The whole file is in memory at this point.
            if (bytes.find(text) == std::string::npos)
                return Mismatch(failure, path + " holding " + QuotedScenarioText(text),
                                std::to_string(bytes.size()) + " bytes without it");
            return true;
        }
        // Only a regular file counts, so a folder of that name satisfies "absent" and fails
        // "exists".
        if (Platform::IsRegularFile(path) != exists)
            return Mismatch(failure, path + (exists ? " to exist" : " to be absent"),
                            exists ? "no file" : "a file");
        return true;
    };
}

const std::map<std::string, Compiler>& Expectations() {
    // The table is built once, on the first call, and shared from then on. Its keys must be lower
    // case because CompileExpectation lowers the script's word before the lookup; a key with a
    // capital letter could not be found. This holds for the names added by AddHostExpectations
    // too.
    static const std::map<std::string, Compiler> table = [] {
        std::map<std::string, Compiler> expectations{
            {"box", ExpectBox},
            {"boxes", ExpectBoxes},
            {"tip", ExpectTip},
            {"instances", ExpectInstances},
            {"instance", ExpectInstance},
            {"overlays", ExpectOverlays},
            {"highlighted", ExpectHighlighted},
            {"drag", ExpectDrag},
            {"window", ExpectWindow},
            {"control", ExpectControl},
            {"menu", ExpectMenu},
            {"items", ExpectItems},
            {"item", ExpectItem},
            {"committed", ExpectCommitted},
            {"object", ExpectObject},
            {"layer", ExpectLayer},
            {"event", ExpectEvent},
            {"events", ExpectEvents},
            {"version", ExpectVersion},
            {"file", ExpectFile},
        };
        // The map is still modifiable here. Once the lambda returns, the table is const and
        // nothing more can be added.
        AddHostExpectations(expectations);
        return expectations;
    }();
    return table;
}

} // namespace

ScenarioAction CompileExpectation(ScenarioArgs& args) {
    // Token 1 names the expectation, and the tokens from 2 on belong to it. AtEnd is asked before
    // tokens[1] is read, here and in the next condition, because a bare statement has no such
    // token.
    std::string what = args.AtEnd() ? std::string() : args.Line().tokens[1].text;
    // A quoted word is text, not a keyword, so it is refused even when its letters match a name in
    // the table.
    if (args.AtEnd() || args.Line().tokens[1].quoted)
        args.Fail(
            "expect what? (box, tip, instances, instance, overlays, window, control, item, committed, ...)");
    auto found = Expectations().find(Platform::ToLowerAscii(what));
    // The lines below rely on Fail not returning: found would be end() there and could not be
    // dereferenced.
    if (found == Expectations().end())
        args.Fail("unknown expectation " + ShownScenarioToken(what));
    // A second reader that starts behind the name, so each compiler sees its own words only. It
    // lives until this function returns, which is why the closures must not keep a reference to
    // it.
    ScenarioArgs rest(args.Line(), 2);
    return found->second(rest);
}

} // namespace Sandbox
