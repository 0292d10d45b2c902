// Labels of controls and the controls a label names.
#include "scenario/ScenarioLabels.h"

namespace Sandbox {
namespace {

// The length of the blank or colon that `text` starts (or, `atEnd`, ends) with; 0 when none.
std::size_t TrimmedLength(std::string_view text, bool atEnd) {
    // The last two pieces take three bytes each in UTF-8, so whole pieces are compared and a cut
    // never splits a character. The size test comes first to keep the unsigned subtraction from
    // wrapping.
    for (std::string_view piece :
         {" ", "\t", ":", "\xEF\xBC\x9A" /* "：" */, "\xE3\x80\x80" /* wide blank */})
        if (text.size() >= piece.size() &&
            text.substr(atEnd ? text.size() - piece.size() : 0, piece.size()) == piece)
            return piece.size();
    return 0;
}

// Compares untrimmed text: "X:" does not match "X" here, only later through LabelIs.
bool OwnTextIs(const LabelledControl& control, std::string_view text) {
    return !control.lendsLabel && control.role != LabelRole::Field && !control.text.empty() &&
           control.text == text;
}

// Shared edges count, so equal rectangles lie inside each other.
bool Inside(const LabelledControl& inner, const LabelledControl& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

bool LabelIs(const LabelledControl& control, std::string_view trimmed) {
    return !control.lendsLabel && !control.label.empty() && control.label == trimmed;
}

// An empty `trimmed` would be found in every label, hence the test before find.
bool LabelHas(const LabelledControl& control, std::string_view trimmed) {
    return !control.lendsLabel && !control.label.empty() && !trimmed.empty() &&
           control.label.find(trimmed) != std::string::npos;
}

} // namespace

// Cuts one piece per pass until TrimmedLength gives 0, as it also does for empty text, so " : "
// ends as "".
std::string TrimLabel(std::string_view text) {
    while (std::size_t length = TrimmedLength(text, false))
        text.remove_prefix(length);
    while (std::size_t length = TrimmedLength(text, true))
        text.remove_suffix(length);
    return std::string(text);
}

// Resets both results for each control, so it can run again on the same vector. `lender` points
// into the vector, which must not be resized meanwhile.
void AssignLabels(std::vector<LabelledControl>& controls) {
    LabelledControl* lender = nullptr;
    std::vector<bool> fields(controls.size(), false);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        LabelledControl& control = controls[i];
        control.lendsLabel = false;
        control.label = control.role == LabelRole::Field ? std::string() : TrimLabel(control.text);
        // Kept apart from the label, which may be filled in below; captions that trim to nothing
        // count as fields too.
        fields[i] = control.label.empty() && control.role != LabelRole::Text;
        if (control.role == LabelRole::Text) {
            // A blank label text also ends the previous one's reach.
            lender = control.label.empty() ? nullptr : &control;
        } else if (!fields[i]) {
            lender = nullptr;
        } else if (lender) {
            // The lender stays set, so two edits in a row after "X:" both become "X".
            control.label = lender->label;
            lender->lendsLabel = true;
        }
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (!fields[i] || !controls[i].label.empty())
            continue;
        LabelledControl* group = nullptr;
        // A candidate replaces the current group only when it lies inside it, which leaves the
        // innermost of nested groups.
        for (LabelledControl& candidate : controls)
            if (candidate.isGroup && !candidate.label.empty() && Inside(controls[i], candidate) &&
                (!group || Inside(candidate, *group)))
                group = &candidate;
        if (group) {
            controls[i].label = group->label;
            group->lendsLabel = true;
        }
    }
}

std::vector<std::size_t> ControlsNamedBy(const std::vector<LabelledControl>& controls,
                                         std::string_view text) {
    const std::string trimmed = TrimLabel(text);
    for (bool (*rule)(const LabelledControl&, std::string_view) : {OwnTextIs, LabelIs, LabelHas}) {
        std::vector<std::size_t> named;
        // Only the exact rule sees the text as written.
        const std::string_view wanted = rule == OwnTextIs ? text : std::string_view(trimmed);
        for (std::size_t i = 0; i < controls.size(); ++i)
            if (rule(controls[i], wanted))
                named.push_back(i);
        // Later rules are not tried: with labels "X" and "X offset", "X" gives just the first.
        // Several indices come back when labels repeat.
        if (!named.empty())
            return named;
    }
    return {};
}

// Looks at one control alone, so it can be true where ControlsNamedBy stopped at an earlier rule
// matching another control.
bool IsNamedBy(const LabelledControl& control, std::string_view text) {
    const std::string trimmed = TrimLabel(text);
    return OwnTextIs(control, text) || LabelIs(control, trimmed) || LabelHas(control, trimmed);
}

} // namespace Sandbox
