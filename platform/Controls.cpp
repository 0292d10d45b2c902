// Control state and the notifications controls send on their own.
#include "platform/Controls.h"

#include "platform/Text.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace Platform {
namespace {

// Holds the state behind the controls: setters bring incoming values into range, store them and in
// many cases invalidate the window. Edit positions count characters while the text is stored as
// UTF-8 bytes, so the helpers here translate between the two. The edit box reports text changes
// and the loss of focus through Notify, and the combo box derives its window text from the
// selected item. Create methods that take a style or a kind store it before CreateEx makes the
// window.
constexpr unsigned kChildStyle = WS_CHILD | WS_VISIBLE;

// Byte offset of the code point with index `index` (the text's size when past the end).
std::size_t ByteOffsetOf(const std::string& text, int index) {
    std::size_t offset = 0;
    for (int i = 0; i < index && offset < text.size(); ++i) {
        ++offset;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped together with its
        // first byte. In "aéb" (61 C3 A9 62) index 2 gives offset 3.
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
            ++offset;
    }
    return offset;
}

// Counts the bytes that begin a character, so "aéb" with its four bytes gives 3.
int CodePointCount(const std::string& text) {
    int count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

bool IsLeapYear(int year) {
    // Centuries are leap years only when divisible by 400: 2000 is one, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12 because it indexes the table directly; SetDate tests it before
// calling.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

} // namespace

const char* ControlClassName(ControlKind kind) {
    switch (kind) {
    case ControlKind::Button:
    case ControlKind::CheckBox:
        return "Button";
    case ControlKind::Edit:
        return "Edit";
    case ControlKind::ComboBox:
        return "ComboBox";
    case ControlKind::Slider:
        return "msctls_trackbar32";
    case ControlKind::Progress:
        return "msctls_progress32";
    case ControlKind::DatePicker:
        return "SysDateTimePick32";
    case ControlKind::Static:
    case ControlKind::GroupBox:
        return "Static";
    }
    return "Static";
}

bool CButton::Create(const std::string& caption, bool isCheckBox, unsigned style, const Rect& rect,
                     CWnd* parent, int id) {
    checkBox = isCheckBox;
    controlStyle = style;
    return CreateEx(0, "Button", caption, kChildStyle, rect, parent, id);
}

// The previous icon (null at first) goes back to the caller; nothing here frees it.
HICON CButton::SetIcon(HICON newIcon) {
    Invalidate();
    return std::exchange(icon, newIcon);
}

bool CEdit::Create(unsigned style, const Rect& rect, CWnd* parent, int id) {
    controlStyle = style;
    return CreateEx(0, "Edit", "", kChildStyle, rect, parent, id);
}

void CEdit::SetWindowText(const std::string& text) {
    CWnd::SetWindowText(text);
    selectionStart = selectionEnd = 0;
    // The new text may have fewer lines than the scroll position allows for: with firstLine at 8
    // and a text of three lines it becomes 2. The text has to be stored before this, since
    // GetLineCount reads it.
    firstLine = std::min(firstLine, GetLineCount() - 1);
    // Sent last, so that a handler sees the new text, the cleared selection and the corrected
    // scroll position.
    Notify(Notification::TextChanged);
}

// A negative start selects nothing and puts both ends at `end`, or at the end of the text when
// that is negative too. Otherwise the ends are limited to the text and put in order. With 5
// characters, (-1, 2) gives 2 to 2, (3, 1) gives 1 to 3 and (0, -1) gives 0 to 5.
void CEdit::SetSel(int start, int end, bool noScroll) {
    int length = CodePointCount(GetWindowText());
    if (start < 0) {
        selectionStart = selectionEnd = std::clamp(end < 0 ? length : end, 0, length);
    } else {
        selectionStart = std::min(start, length);
        selectionEnd = end < 0 ? length : std::min(end, length);
        if (selectionEnd < selectionStart)
            std::swap(selectionStart, selectionEnd);
    }
    if (!noScroll)
        ScrollCaret();
}

void CEdit::GetSel(int& start, int& end) const {
    start = selectionStart;
    end = selectionEnd;
}

std::string CEdit::GetSelectedText() const {
    std::string text = GetWindowText();
    // The selection is kept in characters, so both ends become byte offsets first. ByteOffsetOf
    // stops at the text's size and the start never lies behind the end, which keeps substr in
    // range.
    std::size_t from = ByteOffsetOf(text, selectionStart), to = ByteOffsetOf(text, selectionEnd);
    return text.substr(from, to - from);
}

void CEdit::SetReadOnly(bool readOnly) {
    if (readOnly)
        controlStyle |= ES_READONLY;
    else
        controlStyle &= ~static_cast<unsigned>(ES_READONLY);
}

int CEdit::GetLineCount() const {
    if (!IsMultiLine())
        return 1;
    std::string text = GetWindowText();
    // A trailing newline opens one more, empty line: "a\nb\n" has 3 lines and an empty text has 1.
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Returns the position held before. The vertical one is limited to the last line, so 7 in a text
// of three lines is stored as 2; the horizontal one has only the lower limit 0.
int CEdit::SetScrollPos(int bar, int position) {
    int& field = bar == SB_VERT ? firstLine : firstColumn;
    int previous = field;
    field = std::max(0, bar == SB_VERT ? std::min(position, GetLineCount() - 1) : position);
    return previous;
}

void CEdit::LineScroll(int lines, int characters) {
    SetScrollPos(SB_VERT, firstLine + lines);
    SetScrollPos(SB_HORZ, firstColumn + characters);
}

// Only counts the request; firstLine and firstColumn keep their values.
void CEdit::ScrollCaret() {
    ++caretScrolls;
}

void CEdit::OnKillFocus(CWnd* next) {
    (void)next;
    Notify(Notification::FocusLost);
}

bool CComboBox::Create(const Rect& rect, CWnd* parent, int id) {
    return CreateEx(0, "ComboBox", "", kChildStyle, rect, parent, id);
}

int CComboBox::AddString(const std::string& item) {
    items.push_back(item);
    return static_cast<int>(items.size()) - 1;
}

int CComboBox::InsertString(int index, const std::string& item) {
    // Any index outside the list appends, so -1 adds at the end.
    if (index < 0 || index > GetCount())
        index = GetCount();
    items.insert(items.begin() + index, item);
    // Keeps the same item selected: with item 2 selected, an insertion at 1 moves the selection to
    // 3. CB_ERR is below every valid index and stays as it is.
    if (selection >= index)
        ++selection;
    return index;
}

int CComboBox::DeleteString(int index) {
    if (index < 0 || index >= GetCount())
        return CB_ERR;
    items.erase(items.begin() + index);
    // Removing the selected item leaves nothing selected, while removing one before it moves the
    // selection down by one.
    if (selection == index)
        selection = CB_ERR;
    else if (selection > index)
        --selection;
    return GetCount();
}

void CComboBox::ResetContent() {
    items.clear();
    selection = CB_ERR;
}

// An index outside the list clears the selection and returns CB_ERR.
int CComboBox::SetCurSel(int index) {
    selection = (index >= 0 && index < GetCount()) ? index : CB_ERR;
    Invalidate();
    return selection;
}

bool CComboBox::GetLBText(int index, std::string& item) const {
    if (index < 0 || index >= GetCount())
        return false;
    item = items[static_cast<std::size_t>(index)];
    return true;
}

// Starts after `start` and wraps around, so `start` itself is tried last: with 4 items and start 2
// the order is 3, 0, 1, 2. An empty list never enters the loop, which also avoids the modulo by
// zero.
int CComboBox::FindStringExact(int start, const std::string& item) const {
    int count = GetCount();
    for (int step = 1; step <= count; ++step) {
        int index = ((start < 0 ? -1 : start) + step) % count;
        if (EqualsNoCase(items[static_cast<std::size_t>(index)], item))
            return index;
    }
    return CB_ERR;
}

std::string CComboBox::GetWindowText() const {
    return selection == CB_ERR ? std::string() : items[static_cast<std::size_t>(selection)];
}

// Selects the matching item instead of storing the text; a text that matches none clears the
// selection.
void CComboBox::SetWindowText(const std::string& text) {
    SetCurSel(FindStringExact(-1, text));
}

bool CSliderCtrl::Create(const Rect& rect, CWnd* parent, int id) {
    return CreateEx(0, "msctls_trackbar32", "", kChildStyle, rect, parent, id);
}

void CSliderCtrl::SetRange(int minimum, int maximum, bool redraw) {
    rangeMin = minimum;
    // A maximum below the minimum shrinks the range to one value, since std::clamp needs ordered
    // bounds: (10, 5) gives 10 to 10 and moves the position to 10.
    rangeMax = std::max(minimum, maximum);
    pos = std::clamp(pos, rangeMin, rangeMax);
    if (redraw)
        Invalidate();
}

void CSliderCtrl::SetPos(int position) {
    pos = std::clamp(position, rangeMin, rangeMax);
    Invalidate();
}

bool CProgressCtrl::Create(unsigned style, const Rect& rect, CWnd* parent, int id) {
    controlStyle = style;
    return CreateEx(0, "msctls_progress32", "", kChildStyle, rect, parent, id);
}

void CProgressCtrl::SetRange32(int newLower, int newUpper) {
    lower = newLower;
    upper = newUpper;
    // The bounds may be given in descending order and are kept that way, so they are sorted for
    // the clamp only. In a range from 100 to 0, a position of 120 becomes 100.
    pos = std::clamp(pos, std::min(lower, upper), std::max(lower, upper));
    Invalidate();
}

void CProgressCtrl::GetRange(int& outLower, int& outUpper) const {
    outLower = lower;
    outUpper = upper;
}

int CProgressCtrl::SetPos(int position) {
    int previous = pos;
    pos = std::clamp(position, std::min(lower, upper), std::max(lower, upper));
    Invalidate();
    return previous;
}

bool CDateTimeCtrl::Create(unsigned style, const Rect& rect, CWnd* parent, int id) {
    controlStyle = style;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The picker starts on today's local date. The tm structure counts years from 1900 and months
    // from 0.
    SetDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return CreateEx(0, "SysDateTimePick32", "", kChildStyle, rect, parent, id);
}

bool CDateTimeCtrl::SetDate(int newYear, int newMonth, int newDay) {
    // The month is tested before DaysInMonth uses it as an index. A date that fails leaves the
    // stored one untouched; February 29 passes only in a leap year.
    if (newYear < 1601 || newYear > 9999 || newMonth < 1 || newMonth > 12 || newDay < 1 ||
        newDay > DaysInMonth(newYear, newMonth))
        return false;
    year = newYear;
    month = newMonth;
    day = newDay;
    Invalidate();
    return true;
}

void CDateTimeCtrl::GetDate(int& outYear, int& outMonth, int& outDay) const {
    outYear = year;
    outMonth = month;
    outDay = day;
}

std::string CDateTimeCtrl::GetWindowText() const {
    // Month and day are not padded, so the initial values read "2000/1/1".
    return FormatText("%d/%d/%d", year, month, day);
}

bool CStatic::Create(const std::string& text, bool isGroupBox, const Rect& rect, CWnd* parent, int id) {
    groupBox = isGroupBox;
    return CreateEx(0, "Static", text, kChildStyle, rect, parent, id);
}

bool CToolTipCtrl::Create(CWnd* owner) {
    return CreateEx(0, "tooltips_class32", "", WS_POPUP, Rect{}, owner, 0);
}

// Tools are recognised by window handle, so the control must have its window by now. Adding the
// same one again replaces its tip.
bool CToolTipCtrl::AddTool(CWnd* tool, const std::string& tip) {
    if (!tool || !tool->GetSafeHwnd())
        return false;
    for (Tool& existing : tools)
        if (existing.window == tool->GetSafeHwnd()) {
            existing.tip = tip;
            return true;
        }
    tools.push_back(Tool{tool->GetSafeHwnd(), tip});
    return true;
}

std::string CToolTipCtrl::GetToolText(const CWnd* tool) const {
    for (const Tool& existing : tools)
        if (tool && existing.window == tool->GetSafeHwnd())
            return existing.tip;
    return {};
}

int CToolTipCtrl::SetMaxTipWidth(int width) {
    return std::exchange(maxTipWidth, width);
}

// Only the number of relayed messages is kept, not their content.
void CToolTipCtrl::RelayEvent(const MSG& message) {
    (void)message;
    ++relayed;
}

} // namespace Platform
