// Dialog creation from templates, notification dispatch and the modal loop.
#include "platform/Dialog.h"

#include "platform/DebugOutput.h"
#include "platform/EventLoop.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace Platform {
namespace {

// Dialog base units of an 8-point dialog font at 96 dots per inch: 6 x 13 pixels for 4 x 8 units.
constexpr int kUnitsX = 4, kPixelsX = 6;
constexpr int kUnitsY = 8, kPixelsY = 13;

FontSpec FontOf(const DialogTemplate& dialog) {
    FontSpec font;
    font.face = dialog.fontName;
    // Turns points into pixels at 96 dots per inch, adding half of 72 to round: 8 points give (768
    // + 36) / 72 = 11. In Windows fonts a negative height means the character height without the
    // internal leading.
    font.height = -(dialog.fontPoints * 96 + 36) / 72;
    font.charset = 1;
    return font;
}

} // namespace

Rect CDialog::DialogUnitsToPixels(const Rect& u) {
    // Multiplies before dividing to lose as little as possible; the rest is cut off. A control 50
    // units wide and 14 high becomes 75 by 22 pixels.
    return Rect{u.left * kPixelsX / kUnitsX, u.top * kPixelsY / kUnitsY, u.right * kPixelsX / kUnitsX,
                u.bottom * kPixelsY / kUnitsY};
}

CDialog::~CDialog() {
    // The window goes while the controls and handlers still exist; the base destructor runs only
    // after those members are gone.
    if (IsWindowCreated())
        DestroyWindow();
}

bool CDialog::CreateFromTemplate(CWnd* parent) {
    if (IsWindowCreated())
        return false;
    const DialogTemplate* dialog = FindDialogTemplate(GetResourceHandle(), templateId);
    if (!dialog) {
        OutputDebugText(FormatText("dialog template %d is not in the current resources\n", templateId));
        return false;
    }
    DialogTemplate copy = *dialog; // the resources may change while handlers run
    Rect size = DialogUnitsToPixels(Rect{0, 0, copy.width, copy.height});
    // The dialog opens 30 pixels right of and below its parent's corner, or at 130, 130 without a
    // created parent.
    Rect origin = parent && parent->IsWindowCreated() ? parent->GetWindowRect() : Rect{100, 100, 100, 100};
    if (!CreateEx(0, "#32770", copy.caption, WS_POPUP, size.Offset(origin.left + 30, origin.top + 30),
                  parent))
        return false;
    SetFont(FontOf(copy));
    // Frees the controls allocated for an earlier window of this dialog, so pointers to them end
    // here. Bound controls belong to the caller and are not touched.
    ownControls.clear();
    for (const ControlTemplate& control : copy.controls) {
        if (!CreateControl(control)) {
            OutputDebugText(FormatText("dialog %d: control %d cannot be created\n", templateId, control.id));
            // One failed control gives up the whole dialog, so OnInitDialog can count on a full
            // set.
            DestroyWindow();
            return false;
        }
    }
    // Cleared for each new window, so that a dialog that has ended can run again. This has to come
    // before OnInitDialog, which may itself call EndDialog.
    ended = false;
    result = 0;
    return true;
}

bool CDialog::CreateControl(const ControlTemplate& control) {
    Rect rect = DialogUnitsToPixels(control.rect);
    // The count test keeps operator[] from adding an empty entry for an unbound id.
    CWnd* bound = boundControls.count(control.id) ? boundControls[control.id] : nullptr;
    // The bound object, or a new one of the template's class.
    auto pick = [&]<class T>(T*) -> T* {
        // A bound object of the wrong class gives null, which makes the creation fail instead of
        // quietly using a new control.
        if (bound)
            return dynamic_cast<T*>(bound);
        ownControls.push_back(std::make_unique<T>());
        return static_cast<T*>(ownControls.back().get());
    };
    CWnd* made = nullptr;
    bool ok = false;
    switch (control.kind) {
    case ControlKind::Button:
    case ControlKind::CheckBox:
        // The null pointer only tells pick which type to use and is never dereferenced.
        if (auto* button = pick(static_cast<CButton*>(nullptr)))
            ok = button->Create(control.caption, control.kind == ControlKind::CheckBox, control.style, rect,
                                this, control.id),
            made = button;
        break;
    case ControlKind::Edit:
        if (auto* edit = pick(static_cast<CEdit*>(nullptr))) {
            ok = edit->Create(control.style, rect, this, control.id);
            edit->CWnd::SetWindowText(control.caption); // creation reports no change
            made = edit;
        }
        break;
    case ControlKind::ComboBox:
        if (auto* combo = pick(static_cast<CComboBox*>(nullptr)))
            ok = combo->Create(rect, this, control.id), made = combo;
        break;
    case ControlKind::Slider:
        if (auto* slider = pick(static_cast<CSliderCtrl*>(nullptr)))
            ok = slider->Create(rect, this, control.id), made = slider;
        break;
    case ControlKind::Progress:
        if (auto* progress = pick(static_cast<CProgressCtrl*>(nullptr)))
            ok = progress->Create(control.style, rect, this, control.id), made = progress;
        break;
    case ControlKind::DatePicker:
        if (auto* date = pick(static_cast<CDateTimeCtrl*>(nullptr)))
            ok = date->Create(control.style, rect, this, control.id), made = date;
        break;
    case ControlKind::Static:
    case ControlKind::GroupBox:
        if (auto* label = pick(static_cast<CStatic*>(nullptr)))
            ok =
                label->Create(control.caption, control.kind == ControlKind::GroupBox, rect, this, control.id),
            made = label;
        break;
    }
    if (!ok || !made)
        return false;
    // The dialog's font was set before its controls were made, so it can be passed on here.
    made->SetFont(GetFont());
    // Controls are created with WS_VISIBLE, so the template's hidden state is applied afterwards.
    if (!control.visible)
        made->ShowWindow(SW_HIDE);
    if (!control.enabled)
        made->EnableWindow(false);
    return true;
}

int CDialog::DoModal() {
    if (!CreateFromTemplate(parentWindow))
        return -1;
    // Set before OnInitDialog, so that an EndDialog called there is treated as ending a modal
    // dialog.
    modal = true;
    // The owner takes no input while its modal dialog runs.
    CWnd* owner =
        parentWindow && parentWindow->IsWindowCreated() ? parentWindow->GetTopLevelParent() : nullptr;
    // The owner may be destroyed while the loop runs, so its handle is kept and looked up again
    // instead of using the pointer.
    HWND ownerHandle = owner ? owner->GetSafeHwnd() : nullptr;
    // EnableWindow tells whether the window was disabled before. An owner that an outer dialog had
    // already disabled is therefore not enabled again at the end.
    bool ownerDisabledHere = owner && !owner->EnableWindow(false);
    OnInitDialog();
    // OnInitDialog may have ended the dialog or destroyed its window; then it is never shown and
    // the loop is skipped.
    if (!ended && IsWindowCreated()) {
        ShowWindow(SW_SHOW);
        CEventLoop::Instance().RunModal(*this);
    }
    if (ownerDisabledHere)
        if (CWnd* stillThere = CWnd::FromHandle(ownerHandle))
            stillThere->EnableWindow(true);
    modal = false;
    if (IsWindowCreated()) {
        ShowWindow(SW_HIDE);
        DestroyWindow();
    }
    return result;
}

// A parent given here replaces the one from the constructor for later creations too, while null
// keeps it. The window stays hidden until the caller shows it.
bool CDialog::Create(CWnd* parent) {
    if (parent)
        parentWindow = parent;
    if (!CreateFromTemplate(parentWindow))
        return false;
    modal = false;
    OnInitDialog();
    return true;
}

// In a modal dialog this only records the result. The window stays until the running handler
// returns, RunModal sees `ended` and DoModal destroys it, so the handler can still read controls
// after this call.
void CDialog::EndDialog(int newResult) {
    result = newResult;
    ended = true;
    if (!modal && IsWindowCreated())
        ShowWindow(SW_HIDE);
}

void CDialog::OnNotify(int id, Notification code, std::function<void()> handler) {
    handlers.push_back(Handler{id, code, std::move(handler)});
}

void CDialog::OnChildNotify(CWnd& child, Notification code) {
    const int id = child.GetDlgCtrlID();
    // The handlers are copied before the first one runs, because a handler may bind others and so
    // move the vector's contents. Those take part from the next notification on.
    std::vector<std::function<void()>> matching;
    for (const Handler& handler : handlers)
        if (handler.id == id && handler.code == code)
            matching.push_back(handler.handler);
    for (auto& handler : matching)
        handler();
    if (matching.empty() && code == Notification::Clicked) {
        if (id == IDOK)
            OnOK();
        else if (id == IDCANCEL)
            OnCancel();
    }
}

// A missing control gives an empty text, just like a control without text.
std::string CDialog::GetDlgItemText(int id) const {
    CWnd* control = GetDlgItem(id);
    return control ? control->GetWindowText() : std::string();
}

// On an edit control this reports TextChanged, so a handler of that notification that sets the
// same control's text would start itself again.
void CDialog::SetDlgItemText(int id, const std::string& text) {
    if (CWnd* control = GetDlgItem(id))
        control->SetWindowText(text);
}

int CDialog::IsDlgButtonChecked(int id) const {
    auto* button = GetControl<CButton>(id);
    // An id that is missing or belongs to another class of control counts as unchecked.
    return button ? button->GetCheck() : BST_UNCHECKED;
}

// Changes the state without a notification, so no Clicked handler runs.
void CDialog::CheckDlgButton(int id, int check) {
    if (auto* button = GetControl<CButton>(id))
        button->SetCheck(check);
}

} // namespace Platform
