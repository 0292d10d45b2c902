// Windows of the UI model: a window has a handle, a class, a parent and owner, visibility, enabled
// state, text, position and size, a font, timers, and paints into a canvas. Focus and activation
// are process-wide, as on the original platform's UI thread.
#pragma once

#include "platform/Canvas.h"
#include "platform/UiTypes.h"

#include <string>
#include <vector>

namespace Platform {

enum WindowStyle : unsigned {
    WS_OVERLAPPED = 0x0,
    WS_POPUP = 0x80000000,
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_DISABLED = 0x08000000,
    WS_BORDER = 0x00800000,
};

enum ExtendedWindowStyle : unsigned {
    WS_EX_TOPMOST = 0x8,
    WS_EX_TOOLWINDOW = 0x80,
    WS_EX_NOACTIVATE = 0x08000000,
};

enum ShowCommand : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_SHOWNA = 8 };

enum SetWindowPosFlags : unsigned {
    SWP_NOSIZE = 0x1,
    SWP_NOMOVE = 0x2,
    SWP_NOZORDER = 0x4,
    SWP_NOACTIVATE = 0x10,
    SWP_SHOWWINDOW = 0x40,
    SWP_HIDEWINDOW = 0x80,
};

// Mouse messages (window messages and mouse-hook events).
enum MouseMessage : unsigned {
    WM_NCMOUSEMOVE = 0x00A0,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
};

struct MSG {
    HWND hwnd = nullptr;
    unsigned message = 0;
    Point point; // screen coordinates
};

// What a control reports to its parent (the notifications a message map binds).
enum class Notification { Clicked, TextChanged, FocusLost, SelectionChanged, Scroll, Release };

struct WindowClass {
    std::string name;
    unsigned style = 0;
    COLORREF background = kColor3DFace;
    std::string cursor = "arrow";
};
// False when a class of that name is registered already.
bool RegisterWindowClass(const WindowClass& windowClass);
const WindowClass* FindWindowClass(const std::string& name);

class CEventLoop;

class CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    // Destroys the window if it still exists (without calling a derived OnDestroy: derived classes
    // that need it destroy their window in their own destructor).
    virtual ~CWnd();

    // Creates the window; `className` must be registered. Child windows take positions relative to
    // their parent, others screen positions. False (and no window) when OnCreate refuses.
    bool CreateEx(unsigned exStyle, const std::string& className, const std::string& text, unsigned style,
                  const Rect& rect, CWnd* parent, int id = 0);
    bool DestroyWindow();
    bool IsWindowCreated() const { return handle != nullptr; }
    HWND GetSafeHwnd() const { return handle; }
    // The window of a handle; null for a handle whose window was destroyed.
    static CWnd* FromHandle(HWND handle);

    const std::string& GetClassName() const { return className; }
    unsigned GetStyle() const { return style; }
    unsigned GetExStyle() const { return exStyle; }
    void ModifyStyle(unsigned remove, unsigned add) { style = (style & ~remove) | add; }
    int GetDlgCtrlID() const { return controlId; }
    CWnd* GetDlgItem(int id) const;

    CWnd* GetParent() const { return parent; }
    // The owner of a pop-up window; for a child window its parent.
    CWnd* GetOwner() const { return owner ? owner : parent; }
    void SetOwner(CWnd* newOwner) { owner = newOwner; }
    CWnd* GetTopLevelParent();
    const std::vector<CWnd*>& GetChildren() const { return children; }

    // Returns whether the window was visible before.
    bool ShowWindow(int command);
    // Visible itself and every parent.
    bool IsWindowVisible() const;
    bool HasVisibleStyle() const { return (style & WS_VISIBLE) != 0; }
    // Returns whether the window was disabled before.
    bool EnableWindow(bool enable = true);
    // Enabled itself and every parent.
    bool IsWindowEnabled() const;

    virtual void SetWindowText(const std::string& text);
    virtual std::string GetWindowText() const { return text; }

    void MoveWindow(int x, int y, int width, int height, bool repaint = true);
    bool SetWindowPos(int x, int y, int cx, int cy, unsigned flags);
    Rect GetWindowRect() const; // screen coordinates
    Rect GetClientRect() const { return Rect{0, 0, rect.Width(), rect.Height()}; }
    void ScreenToClient(Point& point) const;
    void ClientToScreen(Point& point) const;

    // Gives the keyboard focus to this window (not to a hidden or disabled one); returns the
    // window that had it.
    CWnd* SetFocus();
    static CWnd* GetFocus();
    // Activates the top-level window of this window; returns the previously active one.
    CWnd* SetActiveWindow();
    static CWnd* GetActiveWindow();

    unsigned SetTimer(unsigned id, unsigned elapse);
    bool KillTimer(unsigned id);

    void SetFont(const FontSpec& newFont) { font = newFont; }
    const FontSpec& GetFont() const { return font; }

    void Invalidate() { ++invalidations; }
    int InvalidationCount() const { return invalidations; }
    // Paints the window into a canvas of its client size: background, then OnPaint.
    CCanvas Render();

    // Called by a child control for each notification; the base passes it up to its own parent.
    virtual void OnChildNotify(CWnd& child, Notification code);
    // Mouse messages over this window or its children, before they are handled (tooltips relay
    // them). True when the message was consumed.
    virtual bool PreTranslateMessage(const MSG& message);
    // Sends the notification to the parent window.
    void Notify(Notification code);

protected:
    virtual int OnCreate() { return 0; }
    virtual void OnDestroy() {}
    virtual void OnTimer(unsigned id) { (void)id; }
    virtual bool OnEraseBkgnd(CCanvas& canvas);
    virtual void OnPaint(CCanvas& canvas) { (void)canvas; }
    virtual void OnSetFocus(CWnd* previous) { (void)previous; }
    virtual void OnKillFocus(CWnd* next) { (void)next; }
    virtual void OnShowWindow(bool show) { (void)show; }

private:
    friend class CEventLoop;
    void DestroyTree(bool callHandlers);
    void DropFocusIfInside();

    HWND handle = nullptr;
    std::string className;
    std::string text;
    unsigned style = 0;
    unsigned exStyle = 0;
    int controlId = 0;
    Rect rect; // relative to the parent for child windows, screen otherwise
    CWnd* parent = nullptr;
    CWnd* owner = nullptr;
    std::vector<CWnd*> children;
    FontSpec font;
    int invalidations = 0;
};

// Every existing window, in creation order (for hosts and scripts that look at the screen).
std::vector<CWnd*> EnumerateWindows();

} // namespace Platform
