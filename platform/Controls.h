// Controls of the UI model: button, check box, edit, combo box, slider, progress bar, date picker,
// static text and tooltip. Each keeps its state and reports user actions to its parent as
// notifications (see UserActions.h for the actions and Dialog.h for the handlers).
#pragma once

#include "platform/Resources.h"
#include "platform/Window.h"

#include <string>
#include <vector>

namespace Platform {

enum ButtonCheck : int { BST_UNCHECKED = 0, BST_CHECKED = 1 };
enum ScrollBar : int { SB_HORZ = 0, SB_VERT = 1 };

// The window class of a control kind.
const char* ControlClassName(ControlKind kind);

class CButton : public CWnd {
public:
    bool Create(const std::string& caption, bool checkBox, unsigned controlStyle, const Rect& rect,
                CWnd* parent, int id);
    bool IsCheckBox() const { return checkBox; }
    bool IsDefaultButton() const { return (controlStyle & BS_DEFPUSHBUTTON) != 0; }
    int GetCheck() const { return check; }
    void SetCheck(int state) { check = state; }
    HICON SetIcon(HICON newIcon);
    HICON GetIcon() const { return icon; }

private:
    bool checkBox = false;
    unsigned controlStyle = 0;
    int check = BST_UNCHECKED;
    HICON icon = nullptr;
};

class CEdit : public CWnd {
public:
    bool Create(unsigned controlStyle, const Rect& rect, CWnd* parent, int id);
    // Also reports the change to the parent, as an edit control does for every new text.
    void SetWindowText(const std::string& text) override;
    // Characters (code points); an end of -1 selects to the end of the text.
    void SetSel(int start, int end, bool noScroll = false);
    void GetSel(int& start, int& end) const;
    std::string GetSelectedText() const;
    bool IsReadOnly() const { return (controlStyle & ES_READONLY) != 0; }
    void SetReadOnly(bool readOnly);
    bool IsMultiLine() const { return (controlStyle & ES_MULTILINE) != 0; }
    int GetLineCount() const;
    // Scroll positions: the first visible line (vertical) and the first visible column.
    int GetScrollPos(int bar) const { return bar == SB_VERT ? firstLine : firstColumn; }
    int SetScrollPos(int bar, int position);
    void LineScroll(int lines, int characters = 0);
    // Scrolls the caret (the end of the selection) into view.
    void ScrollCaret();
    // How often the caret was scrolled into view (by SetSel without noScroll or ScrollCaret).
    int CaretScrollCount() const { return caretScrolls; }

protected:
    void OnKillFocus(CWnd* next) override;

private:
    unsigned controlStyle = 0;
    int selectionStart = 0;
    int selectionEnd = 0;
    int firstLine = 0;
    int firstColumn = 0;
    int caretScrolls = 0;
};

// A drop-down list: the window text is the selected item's text.
class CComboBox : public CWnd {
public:
    static constexpr int CB_ERR = -1;
    bool Create(const Rect& rect, CWnd* parent, int id);
    int AddString(const std::string& item);
    int InsertString(int index, const std::string& item);
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const { return static_cast<int>(items.size()); }
    int GetCurSel() const { return selection; }
    int SetCurSel(int index);
    bool GetLBText(int index, std::string& item) const;
    // The first item after `start` (-1: from the beginning) equal to `item` without regard to case.
    int FindStringExact(int start, const std::string& item) const;
    std::string GetWindowText() const override;
    void SetWindowText(const std::string& text) override;

private:
    std::vector<std::string> items;
    int selection = CB_ERR;
};

class CSliderCtrl : public CWnd {
public:
    bool Create(const Rect& rect, CWnd* parent, int id);
    void SetRange(int minimum, int maximum, bool redraw = false);
    int GetRangeMin() const { return rangeMin; }
    int GetRangeMax() const { return rangeMax; }
    // Clamped to the range.
    void SetPos(int position);
    int GetPos() const { return pos; }

private:
    int rangeMin = 0;
    int rangeMax = 100;
    int pos = 0;
};

class CProgressCtrl : public CWnd {
public:
    bool Create(unsigned controlStyle, const Rect& rect, CWnd* parent, int id);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    // Clamped to the range; returns the previous position.
    int SetPos(int position);
    int GetPos() const { return pos; }
    bool IsVertical() const { return (controlStyle & PBS_VERTICAL) != 0; }

private:
    unsigned controlStyle = 0;
    int lower = 0;
    int upper = 100;
    int pos = 0;
};

// A date picker showing the short date: the window text is "year/month/day".
class CDateTimeCtrl : public CWnd {
public:
    bool Create(unsigned controlStyle, const Rect& rect, CWnd* parent, int id);
    bool SetDate(int year, int month, int day);
    void GetDate(int& year, int& month, int& day) const;
    std::string GetWindowText() const override;
    bool IsRightAligned() const { return (controlStyle & DTS_RIGHTALIGN) != 0; }

private:
    unsigned controlStyle = 0;
    int year = 2000;
    int month = 1;
    int day = 1;
};

class CStatic : public CWnd {
public:
    bool Create(const std::string& text, bool groupBox, const Rect& rect, CWnd* parent, int id);
    bool IsGroupBox() const { return groupBox; }

private:
    bool groupBox = false;
};

// Tips shown over the controls of a window; mouse messages are relayed to it.
class CToolTipCtrl : public CWnd {
public:
    bool Create(CWnd* owner);
    bool AddTool(CWnd* tool, const std::string& tip);
    std::string GetToolText(const CWnd* tool) const;
    int SetMaxTipWidth(int width);
    int GetMaxTipWidth() const { return maxTipWidth; }
    void Activate(bool activate) { active = activate; }
    bool IsActive() const { return active; }
    void RelayEvent(const MSG& message);
    int RelayedCount() const { return relayed; }

private:
    struct Tool {
        HWND window = nullptr;
        std::string tip;
    };
    std::vector<Tool> tools;
    int maxTipWidth = -1;
    bool active = false;
    int relayed = 0;
};

} // namespace Platform
