// The labels a script names controls by: a button's, check box's or group's own caption, and for a
// field without one (an edit, a list, a slider, a button without a caption) the text of the label
// before it or else the caption of the group around it, as the user reads the window. The same rule serves
// the runner, which finds controls of live windows, and the windows page of the documentation, which lists
// the labels of the templates.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Sandbox {

enum class LabelRole {
    Text,    // a label (static text): lends its text to the fields after it
    Caption, // a button, check box or group with its own caption (an empty one counts as a field)
    Field,   // an edit, list, slider, progress bar or date picker: named by the label before it
};

struct LabelledControl {
    LabelRole role = LabelRole::Field;
    std::string text; // the caption or label text (a field's own text is its value: none)
    // Where it lies (any one coordinate system for the controls of a window): a group's caption
    // names the fields inside it.
    int left = 0, top = 0, right = 0, bottom = 0;
    bool isGroup = false;
    std::string label;       // AssignLabels: the name a script may use, empty when it has none
    bool lendsLabel = false; // AssignLabels: a label text or group whose text names fields
};

// The label without blanks and colons at its ends ("连线插入间距:" -> "连线插入间距", ":X:" -> "X").
std::string TrimLabel(std::string_view text);

// Gives every control of one window (in the window's order) its label: a caption is its own label,
// a field takes the latest label text before it (none after a control with a caption of its own),
// and a field without one that lies inside a group with a caption (the smallest such group) takes
// the group's caption.
void AssignLabels(std::vector<LabelledControl>& controls);

// The controls `text` names, by the first of these rules that names any:
//   1. a control's own caption or label text is exactly `text`;
//   2. its label is `text` (both without the blanks and colons at their ends);
//   3. its label contains `text`.
// Label texts and groups that name fields are passed over: their text names the fields ("间距" and
// "连线插入间距:" name the edit after "连线插入间距:", not the label itself).
std::vector<std::size_t> ControlsNamedBy(const std::vector<LabelledControl>& controls, std::string_view text);
// True when `text` names the control by any of the rules (as "ID LABEL" checks the two agree).
bool IsNamedBy(const LabelledControl& control, std::string_view text);

} // namespace Sandbox
