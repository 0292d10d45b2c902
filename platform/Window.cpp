// Window registry, hierarchy, visibility, focus and activation.
#include "platform/Window.h"

#include "platform/EventLoop.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace Platform {
namespace {

// Holds the process-wide state that the CWnd methods share: live windows by handle, registered
// classes, the focus and the active window. CreateEx enters a window here and DestroyTree takes it
// out again with its dependents, so a handle lookup finds only existing windows. Walks up the
// hierarchy go on only from a window with WS_CHILD, which makes a pop-up the end of its own chain
// even when it has a parent. Handlers run synchronously and may change this state, so several
// methods update it before calling them or check it again afterwards.
struct WindowRegistry {
    // Starts above zero and only grows, so no window gets a null handle and the map order stays
    // the creation order.
    std::uintptr_t nextHandle = 0x10;
    std::map<std::uintptr_t, CWnd*> windows; // by handle, which is creation order
    std::map<std::string, WindowClass> classes;
    CWnd* focus = nullptr;
    CWnd* active = nullptr;

    WindowRegistry() {
        for (const char* name : {"#32770", "Button", "Edit", "ComboBox", "msctls_trackbar32",
                                 "msctls_progress32", "SysDateTimePick32", "Static", "tooltips_class32"})
            classes[name] = WindowClass{name};
    }
};

// Never destroyed: windows held by static objects are destroyed at exit, in any order.
WindowRegistry& Registry() {
    static WindowRegistry* registry = new WindowRegistry;
    return *registry;
}

std::uintptr_t Key(HWND handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

} // namespace

bool RegisterWindowClass(const WindowClass& windowClass) {
    // emplace leaves an existing entry as it is, so a second registration under the same name
    // changes nothing and returns false.
    return Registry().classes.emplace(windowClass.name, windowClass).second;
}

const WindowClass* FindWindowClass(const std::string& name) {
    auto& classes = Registry().classes;
    auto it = classes.find(name);
    return it == classes.end() ? nullptr : &it->second;
}

std::vector<CWnd*> EnumerateWindows() {
    // A snapshot: the caller may create or destroy windows while going through it, but a pointer
    // in it can then outlive its window.
    std::vector<CWnd*> out;
    for (auto& [key, window] : Registry().windows)
        out.push_back(window);
    return out;
}

CWnd::~CWnd() {
    // Handlers are left out for the whole tree, because the derived part of this object is already
    // gone.
    if (handle)
        DestroyTree(false);
}

bool CWnd::CreateEx(unsigned newExStyle, const std::string& newClassName, const std::string& newText,
                    unsigned newStyle, const Rect& newRect, CWnd* newParent, int id) {
    if (handle || !FindWindowClass(newClassName))
        return false;
    // A child needs a parent that has a window now, while a pop-up may do without one.
    if ((newStyle & WS_CHILD) && (!newParent || !newParent->handle))
        return false;
    WindowRegistry& registry = Registry();
    handle = reinterpret_cast<HWND>(registry.nextHandle++);
    // Registered before OnCreate, so that the handler can already use the handle, for example to
    // create children or set timers.
    registry.windows[Key(handle)] = this;
    className = newClassName;
    text = newText;
    style = newStyle;
    exStyle = newExStyle;
    controlId = id;
    rect = newRect;
    parent = newParent && newParent->handle ? newParent : nullptr;
    // A pop-up remembers its parent but is not listed among its children, so GetDlgItem does not
    // find it.
    if (parent && (style & WS_CHILD))
        parent->children.push_back(this);
    if (OnCreate() == -1) {
        // A refusal goes through the full teardown, OnDestroy included, which also removes
        // whatever OnCreate had already built.
        DestroyTree(true);
        return false;
    }
    return true;
}

bool CWnd::DestroyWindow() {
    if (!handle)
        return false;
    DestroyTree(true);
    return true;
}

void CWnd::DestroyTree(bool callHandlers) {
    // Called while the handle, the children and the timers still exist. The handler may itself
    // destroy the window, hence the test that follows.
    if (callHandlers)
        OnDestroy();
    if (!handle)
        return;
    WindowRegistry& registry = Registry();
    // Children and owned pop-ups go with their window.
    std::vector<CWnd*> dependents;
    // Searches by parent because children lacks the pop-ups. The matches are collected first,
    // since destroying them erases entries from the map being walked.
    for (auto& [key, window] : registry.windows)
        if (window->parent == this)
            dependents.push_back(window);
    for (CWnd* window : dependents)
        if (window->handle)
            window->DestroyTree(callHandlers);
    CEventLoop::Instance().KillTimers(*this);
    // A destroyed window loses the focus without notifications: its handlers may not run any more.
    if (registry.focus == this)
        registry.focus = nullptr;
    if (registry.active == this)
        registry.active = nullptr;
    if (parent) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    registry.windows.erase(Key(handle));
    handle = nullptr;
    parent = nullptr;
    owner = nullptr;
    children.clear();
}

CWnd* CWnd::FromHandle(HWND handle) {
    auto& windows = Registry().windows;
    // The handle serves only as a key and is never dereferenced, so a stale or null one simply
    // gives null.
    auto it = windows.find(Key(handle));
    return it == windows.end() ? nullptr : it->second;
}

CWnd* CWnd::GetDlgItem(int id) const {
    // Looks at direct children only; with duplicate ids the one created first wins.
    for (CWnd* child : children)
        if (child->controlId == id)
            return child;
    return nullptr;
}

CWnd* CWnd::GetTopLevelParent() {
    CWnd* window = this;
    while ((window->style & WS_CHILD) && window->parent)
        window = window->parent;
    return window;
}

bool CWnd::ShowWindow(int command) {
    bool wasVisible = (style & WS_VISIBLE) != 0;
    if (!handle)
        return wasVisible;
    bool show = command != SW_HIDE;
    if (show)
        style |= WS_VISIBLE;
    else
        style &= ~WS_VISIBLE;
    // Only a real change is reported; showing a visible window again may still activate it below.
    if (show != wasVisible)
        OnShowWindow(show);
    if (!show) {
        DropFocusIfInside();
        // Activation passes to the top-level window of the owner set by SetOwner, or to nobody.
        if (Registry().active == this)
            Registry().active = owner ? owner->GetTopLevelParent() : nullptr;
    } else if ((command == SW_SHOW || command == SW_SHOWNORMAL) && !(style & WS_CHILD) &&
               !(exStyle & WS_EX_NOACTIVATE)) {
        // SW_SHOWNA and SW_SHOWNOACTIVATE do not get here, nor do child windows or those with
        // WS_EX_NOACTIVATE.
        SetActiveWindow();
    }
    return wasVisible;
}

bool CWnd::IsWindowVisible() const {
    if (!handle)
        return false;
    // The walk ends at the first window without WS_CHILD, so a pop-up can be visible while its
    // parent is hidden.
    for (const CWnd* window = this; window; window = (window->style & WS_CHILD) ? window->parent : nullptr)
        if (!(window->style & WS_VISIBLE))
            return false;
    return true;
}

bool CWnd::EnableWindow(bool enable) {
    bool wasDisabled = (style & WS_DISABLED) != 0;
    if (enable)
        style &= ~WS_DISABLED;
    else
        style |= WS_DISABLED;
    if (!enable)
        DropFocusIfInside();
    return wasDisabled;
}

bool CWnd::IsWindowEnabled() const {
    if (!handle)
        return false;
    for (const CWnd* window = this; window; window = (window->style & WS_CHILD) ? window->parent : nullptr)
        if (window->style & WS_DISABLED)
            return false;
    return true;
}

void CWnd::DropFocusIfInside() {
    WindowRegistry& registry = Registry();
    for (CWnd* window = registry.focus; window;
         window = (window->style & WS_CHILD) ? window->parent : nullptr) {
        if (window == this) {
            CWnd* lost = registry.focus;
            // Cleared before the handler runs, so the handler sees no focus and may set a new one.
            // The return follows at once because the chain may have changed by then.
            registry.focus = nullptr;
            lost->OnKillFocus(nullptr);
            return;
        }
    }
}

void CWnd::SetWindowText(const std::string& newText) {
    text = newText;
    Invalidate();
}

void CWnd::MoveWindow(int x, int y, int width, int height, bool repaint) {
    rect = Rect{x, y, x + width, y + height};
    if (repaint)
        Invalidate();
}

bool CWnd::SetWindowPos(int x, int y, int cx, int cy, unsigned flags) {
    if (!handle)
        return false;
    // The move keeps the size and must come before the resize, which measures from the new corner.
    // With left 10 and right 30, x = 50 gives 50 and 70; cx = 100 then sets right to 150.
    if (!(flags & SWP_NOMOVE))
        rect = rect.Offset(x - rect.left, y - rect.top);
    if (!(flags & SWP_NOSIZE)) {
        rect.right = rect.left + cx;
        rect.bottom = rect.top + cy;
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow((flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(SW_HIDE);
    Invalidate();
    return true;
}

Rect CWnd::GetWindowRect() const {
    if ((style & WS_CHILD) && parent) {
        // Adds up the offsets level by level: a child at (5, 5) in a child at (10, 20) of a window
        // at (100, 100) lands at (115, 125).
        Rect outer = parent->GetWindowRect();
        return rect.Offset(outer.left, outer.top);
    }
    return rect;
}

void CWnd::ScreenToClient(Point& point) const {
    Rect screen = GetWindowRect();
    point.x -= screen.left;
    point.y -= screen.top;
}

void CWnd::ClientToScreen(Point& point) const {
    Rect screen = GetWindowRect();
    point.x += screen.left;
    point.y += screen.top;
}

CWnd* CWnd::SetFocus() {
    WindowRegistry& registry = Registry();
    CWnd* previous = registry.focus;
    // Hidden and disabled windows take no keyboard input.
    if (!handle || previous == this || !IsWindowVisible() || !IsWindowEnabled())
        return previous;
    // Focus and activation are set before any handler runs, so OnKillFocus of the previous window
    // already sees the new state.
    registry.focus = this;
    registry.active = GetTopLevelParent();
    if (previous)
        previous->OnKillFocus(this);
    // A kill-focus handler may have moved the focus on (back into its field, say).
    if (registry.focus == this)
        OnSetFocus(previous);
    return previous;
}

CWnd* CWnd::GetFocus() {
    return Registry().focus;
}

CWnd* CWnd::SetActiveWindow() {
    WindowRegistry& registry = Registry();
    CWnd* previous = registry.active;
    if (handle)
        registry.active = GetTopLevelParent();
    return previous;
}

CWnd* CWnd::GetActiveWindow() {
    return Registry().active;
}

unsigned CWnd::SetTimer(unsigned id, unsigned elapse) {
    return handle ? CEventLoop::Instance().SetTimer(*this, id, elapse) : 0;
}

bool CWnd::KillTimer(unsigned id) {
    return handle && CEventLoop::Instance().KillTimer(*this, id);
}

CCanvas CWnd::Render() {
    CCanvas canvas(rect.Width(), rect.Height());
    // The font is selected before the background and the content are painted, so both handlers
    // start with it.
    canvas.SelectFont(font);
    OnEraseBkgnd(canvas);
    OnPaint(canvas);
    return canvas;
}

bool CWnd::OnEraseBkgnd(CCanvas& canvas) {
    const WindowClass* windowClass = FindWindowClass(className);
    canvas.FillRect(GetClientRect(), windowClass ? windowClass->background : kColor3DFace);
    return true;
}

void CWnd::Notify(Notification code) {
    // A pop-up reports nothing, even when it has a parent.
    if (parent && (style & WS_CHILD))
        parent->OnChildNotify(*this, code);
}

void CWnd::OnChildNotify(CWnd& child, Notification code) {
    // Unhandled notifications climb with the original child, until an override takes them or a
    // window without WS_CHILD is reached.
    if (parent && (style & WS_CHILD))
        parent->OnChildNotify(child, code);
}

bool CWnd::PreTranslateMessage(const MSG& message) {
    (void)message;
    return false;
}

} // namespace Platform
