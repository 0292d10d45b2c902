// The follow-mouse tip window: measuring, placing, painting and its lifetime.
#include "editor/FollowMouseTipWnd.h"

#include "platform/Input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Shows one tip window that follows the mouse, is sized to its text and closes when its lifetime
// runs out. showTip creates the window on demand and keeps it in theTip; closeTip destroys it.
// OnCreate starts the timer and the mouse hook, whose callback finds the window through
// theHookRecord, and OnDestroy takes both down. Measure and OnPaint split the text with the same
// helper and must agree on line spacing.
constexpr unsigned kTimerId = 1;
constexpr unsigned kTimerPeriod = 1000;
constexpr unsigned CS_SAVEBITS = 0x0800;

CFollowMouseTipWnd* theTip = nullptr;
TipHookRecord* theHookRecord = nullptr;

// The tip goes with the module: its hook runs the module's code, which an unload takes away.
struct TipAtExit {
    ~TipAtExit() { closeTip(); }
} tipAtExit;

// Returns at least one line: empty text gives one empty line, and "a\n" gives "a" and an empty
// line. Measure therefore never computes with zero lines.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t feed = text.find('\n', start);
        lines.push_back(text.substr(start, feed == std::string::npos ? std::string::npos : feed - start));
        if (feed == std::string::npos)
            return lines;
        start = feed + 1;
    }
}

void RegisterTipClass() {
    // The static initialiser runs once, so the class is registered a single time although tip
    // windows are created again and again.
    static const bool registered = [] {
        Platform::WindowClass windowClass;
        windowClass.name = CFollowMouseTipWnd::kClassName;
        windowClass.style = CS_SAVEBITS;
        windowClass.background = Platform::kColor3DFace;
        windowClass.cursor = "arrow";
        Platform::RegisterWindowClass(windowClass);
        return true;
    }();
    (void)registered;
}

} // namespace

CFollowMouseTipWnd::CFollowMouseTipWnd() {
    font.face = "宋体";
    font.height = -12;
    font.weight = 400;
    font.charset = 134;
}

CFollowMouseTipWnd::~CFollowMouseTipWnd() {
    // The base destructor does not reach OnDestroy; the hook must not outlive the window.
    if (IsWindowCreated())
        DestroyWindow();
}

bool CFollowMouseTipWnd::Create() {
    RegisterTipClass();
    return CreateEx(Platform::WS_EX_TOOLWINDOW | Platform::WS_EX_TOPMOST, kClassName, "", Platform::WS_POPUP,
                    Platform::Rect{0, 0, 100, 20}, nullptr);
}

int CFollowMouseTipWnd::OnCreate() {
    SetFont(font);
    SetTimer(kTimerId, kTimerPeriod);
    if (!theHookRecord) {
        theHookRecord = new TipHookRecord();
        theHookRecord->hook =
            Platform::CEventLoop::Instance().SetMouseHook([](const Platform::MouseHookEvent& event) {
                if (!theHookRecord || !theHookRecord->window)
                    return;
                // Non-client moves are included so that the tip keeps following over title bars
                // and window borders.
                if (event.message == Platform::WM_MOUSEMOVE || event.message == Platform::WM_NCMOUSEMOVE)
                    theHookRecord->window->FollowPointer(event.point);
            });
    }
    theHookRecord->window = this;
    hookRecord = theHookRecord;
    // Places the tip at once; otherwise it would stay at the creation position until the mouse
    // moves. The call also makes the window visible.
    FollowPointer(Platform::GetCursorPos());
    return 0;
}

void CFollowMouseTipWnd::OnDestroy() {
    KillTimer(kTimerId);
    if (hookRecord) {
        // The hook goes first, because its callback reads the record that is deleted below.
        Platform::CEventLoop::Instance().RemoveMouseHook(hookRecord->hook);
        if (theHookRecord == hookRecord)
            theHookRecord = nullptr;
        delete hookRecord;
        hookRecord = nullptr;
    }
    font = Platform::FontSpec();
}

Platform::Size CFollowMouseTipWnd::Measure() const {
    const std::vector<std::string> lines = LinesOf(GetWindowText());
    int widest = 0;
    for (const std::string& line : lines)
        widest = std::max(widest, Platform::FontMetric::SingleLineExtent(line, font).cx);
    const int h = Platform::FontMetric::LineHeight(font);
    const double n = static_cast<double>(lines.size());
    // Adds n lines of height h, half a line between neighbours and 10 pixels of margin. With h =
    // 12 and n = 3 this is 12 + 36 + 10 = 58. OnPaint puts the last line at 41 to 53, which leaves
    // 5 pixels below it, as above the first.
    const int height = static_cast<int>(std::floor(h * (n - 1) * 0.5 + n * h + 10));
    return Platform::Size{std::max(20, 20 + widest), height};
}

void CFollowMouseTipWnd::SetTipText(const std::string& newText, std::uint32_t lifetimeMs) {
    // Setting a text restarts the lifetime, also for a window that is already shown.
    setTick = Platform::GetTickCount();
    // Has to come before Measure, which reads the text back from the window.
    SetWindowText(newText);
    lifetime = lifetimeMs;
    lineHeight = Platform::FontMetric::LineHeight(font);
    const Platform::Size needed = Measure();
    const Platform::Rect current = GetWindowRect();
    // Differences of up to 10 pixels in width and 3 in height keep the present size, so small text
    // changes do not make the tip jump: 200 by 28 stays when 208 by 28 is needed.
    const bool nearlyRight =
        std::abs(current.Width() - needed.cx) <= 10 && std::abs(current.Height() - needed.cy) <= 3;
    if (nearlyRight) {
        if (!IsWindowVisible())
            SetWindowPos(0, 0, 0, 0,
                         Platform::SWP_NOMOVE | Platform::SWP_NOSIZE | Platform::SWP_NOACTIVATE |
                             Platform::SWP_SHOWWINDOW);
    } else {
        SetWindowPos(0, 0, needed.cx, needed.cy,
                     Platform::SWP_NOMOVE | Platform::SWP_NOZORDER | Platform::SWP_NOACTIVATE |
                         Platform::SWP_SHOWWINDOW);
    }
    // A new text can leave the size unchanged, so the repaint is requested explicitly.
    Invalidate();
}

void CFollowMouseTipWnd::FollowPointer(Platform::Point pointer) {
    const Platform::Rect current = GetWindowRect();
    // The bottom edge lies 10 pixels above the pointer: at (200, 100) with a height of 28 the
    // corner is (215, 62). The window is not activated, so keyboard input stays where it was.
    SetWindowPos(pointer.x + 15, pointer.y - current.Height() - 10, 0, 0,
                 Platform::SWP_NOSIZE | Platform::SWP_NOZORDER | Platform::SWP_NOACTIVATE |
                     Platform::SWP_SHOWWINDOW);
}

void CFollowMouseTipWnd::OnTimer(unsigned id) {
    if (id != kTimerId)
        return;
    // The test runs once per timer period, so a tip may outlive its lifetime by about a second.
    if (Platform::GetTickCount() - setTick > lifetime) {
        KillTimer(kTimerId);
        closeTip(); // destroys this window: nothing may follow
    }
}

void CFollowMouseTipWnd::OnPaint(Platform::CCanvas& canvas) {
    const Platform::Rect client = GetClientRect();
    canvas.FillRect(client, Platform::RGB(255, 255, 175));
    canvas.SelectFont(font);
    const std::vector<std::string> lines = LinesOf(GetWindowText());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines start 1.5 line heights apart after a 5 pixel margin: with a height of 12 the tops
        // are 5, 23 and 41.
        const int top = static_cast<int>(std::floor(1.5 * lineHeight * static_cast<double>(i) + 5));
        Platform::Rect box{3, top, client.right, top + lineHeight};
        canvas.DrawText(lines[i], box, Platform::DT_SINGLELINE | Platform::DT_VCENTER);
    }
}

void showTip(const std::string& text) {
    if (!theTip) {
        auto* window = new CFollowMouseTipWnd();
        // On failure theTip stays null, so the next showTip tries again.
        if (!window->Create()) {
            delete window;
            return;
        }
        theTip = window;
    }
    theTip->SetTipText(text, CFollowMouseTipWnd::kEditorLifetime);
}

void closeTip() {
    CFollowMouseTipWnd* window = theTip;
    // Cleared before the delete, so currentTip no longer returns the window while it is being
    // destroyed. With no tip shown the delete gets null and does nothing.
    theTip = nullptr;
    delete window;
}

CFollowMouseTipWnd* currentTip() {
    return theTip;
}
