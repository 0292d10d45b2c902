// Writes docs/windows.md: every dialog and panel the module holds as a template, with its id and
// caption, and every control with its id, kind, text, the label a script names it by and the state
// it has when the window is made from the template.
//
//   kvwindowsdoc MODULE OUTPUT
//
// The module is loaded as the host loads it, so its templates register themselves into its own
// resources; each is then made into a window of the headless UI model and read back as the
// scenario runner reads windows, so the labels listed are the ones the runner finds.
#include "scenario/ScenarioLabels.h"
#include "scenario/ScenarioLog.h"

#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/EventLoop.h"
#include "platform/FileSystem.h"
#include "platform/HeadlessUi.h"
#include "platform/Resources.h"
#include "platform/TextEscape.h"
#include "plugin/host/PluginEntry.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Platform;

// A table cell: control characters as escapes, and no character that would end the cell or the row.
std::string Cell(const std::string& text) {
    std::string cell;
    for (char c : EscapeControlCharacters(text)) {
        if (c == '|' || c == '`' || c == '*' || c == '_' || c == '<')
            cell += '\\';
        cell += c;
    }
    return cell.empty() ? std::string("—") : cell;
}

std::string ControlState(const CWnd& control) {
    std::vector<std::string> words;
    words.push_back(control.HasVisibleStyle() ? "shown" : "hidden");
    words.push_back(control.IsWindowEnabled() ? "enabled" : "disabled");
    if (auto* button = dynamic_cast<const CButton*>(&control)) {
        if (button->IsCheckBox())
            words.push_back(button->GetCheck() == BST_CHECKED ? "checked" : "unchecked");
        else if (button->IsDefaultButton())
            words.push_back("default button");
    }
    if (auto* edit = dynamic_cast<const CEdit*>(&control)) {
        if (edit->IsReadOnly())
            words.push_back("read-only");
        if (edit->IsMultiLine())
            words.push_back("multi-line");
    }
    if (auto* slider = dynamic_cast<const CSliderCtrl*>(&control))
        words.push_back("range " + std::to_string(slider->GetRangeMin()) + ".." +
                        std::to_string(slider->GetRangeMax()) + ", at " + std::to_string(slider->GetPos()));
    if (auto* progress = dynamic_cast<const CProgressCtrl*>(&control)) {
        int lower = 0, upper = 0;
        progress->GetRange(lower, upper);
        words.push_back("range " + std::to_string(lower) + ".." + std::to_string(upper) + ", at " +
                        std::to_string(progress->GetPos()));
    }
    if (auto* combo = dynamic_cast<const CComboBox*>(&control))
        words.push_back(std::to_string(combo->GetCount()) + " entries");
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}

std::string DescribeWindow(HINSTANCE module, int id) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(module, id);
    const std::string caption = dialogTemplate->caption;
    std::string text = "## " + std::to_string(id) + " " + Cell(caption) + "\n\n";
    text += "A dialog of " + std::to_string(dialogTemplate->width) + " x " +
            std::to_string(dialogTemplate->height) + " dialog units. In scripts: `" + std::to_string(id) +
            "` or `\"" + EscapeControlCharacters(caption) + "\"`.\n\n";

    CDialog dialog(id);
    HINSTANCE previous = SetResourceHandle(module);
    const bool made = dialog.Create();
    SetResourceHandle(previous);
    if (!made)
        return text + "(the template could not be made into a window)\n\n";
    text += "| id | kind | text | label | state |\n|---|---|---|---|---|\n";
    const Sandbox::LabelledWindowControls controls = Sandbox::LabelWindowControls(dialog);
    for (std::size_t i = 0; i < controls.controls.size(); ++i) {
        const CWnd& control = *controls.controls[i];
        const Sandbox::LabelledControl& labelled = controls.labels[i];
        const int controlId = control.GetDlgCtrlID();
        std::string label = labelled.label.empty() ? std::string() : Cell(labelled.label);
        if (labelled.lendsLabel)
            label += " (names a field)";
        // A date picker shows the day it is made on.
        const std::string shown = dynamic_cast<const CDateTimeCtrl*>(&control)
                                      ? std::string("(today)")
                                      : Cell(control.GetWindowText());
        text += "| " + (controlId < 0 ? std::string("—") : std::to_string(controlId)) + " | " +
                Sandbox::DescribeControlKind(control) + " | " + shown + " | " +
                (label.empty() ? std::string("—") : label) + " | " + ControlState(control) + " |\n";
    }
    dialog.DestroyWindow();
    return text + "\n";
}

constexpr const char* kHeader =
    "# The module's windows\n"
    "\n"
    "<!-- Written by tools/WindowsDoc.cpp from the module's dialog templates; do not edit. After a\n"
    "     template changes: cmake --build build --target windows-doc -->\n"
    "\n"
    "Every dialog and panel of the module, as a scenario script names it (see\n"
    "[Scenario scripts](scenarios.md#windows-and-controls)): a window by its template id or its caption,\n"
    "a control by its id, by its label, or by both (`control 3014 1047 \"间距\" type \"15\"`). The label\n"
    "is a control's own caption, or, for a field without one (an edit, a list, a slider, a button or\n"
    "check box without a caption), the label text before it; a script may give any part of it.\n"
    "\n"
    "The state is the one a window has when it is made from its template, before the module's own code\n"
    "fills it (texts, check marks, ranges and list entries the module sets when the window opens are\n"
    "not shown here); `log WINDOW` in a script writes what a user sees at that moment. A control without\n"
    "an id (—) is a label or a group: one that names a field (\"names a field\") is the field's name, any\n"
    "other is named by its text.\n"
    "\n";

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODULE OUTPUT\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        std::fprintf(stderr, "cannot load the module %s: %s\n", argv[1], reason ? reason : "unknown reason");
        return 1;
    }
    void* entry = dlsym(library, KVTessa::APP::kEntryPointName);
    HINSTANCE module = entry ? ModuleHandleOf(entry) : nullptr;
    if (!module) {
        std::fprintf(stderr, "%s has no entry point %s\n", argv[1], KVTessa::APP::kEntryPointName);
        return 1;
    }
    const std::vector<int> ids = DialogTemplateIds(module);
    if (ids.empty()) {
        std::fprintf(stderr, "%s holds no dialog template\n", argv[1]);
        return 1;
    }
    std::string text = kHeader;
    text += "| id | caption |\n|---|---|\n";
    for (int id : ids)
        text += "| " + std::to_string(id) + " | " + Cell(FindDialogTemplate(module, id)->caption) + " |\n";
    text += "\n";
    {
        CHeadlessUi ui;
        CEventLoop::Instance().SetClockMode(ClockMode::Virtual);
        for (int id : ids)
            text += DescribeWindow(module, id);
        CEventLoop::Instance().Reset();
    }
    std::string error;
    if (!WriteFileAtomically(argv[2], text, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    // The module stays loaded: its templates live in its memory until the process ends.
    return 0;
}
