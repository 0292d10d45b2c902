// The follow-mouse tip window: one borderless window beside the pointer that tells the user what
// the running command expects next.
#pragma once

#include "platform/EventLoop.h"
#include "platform/Window.h"

#include <cstdint>
#include <string>

class CFollowMouseTipWnd;

// The window and the thread mouse hook it moves with; one per process while a tip is shown.
struct TipHookRecord {
    CFollowMouseTipWnd* window = nullptr;
    Platform::HHOOK hook = nullptr;
};

class CFollowMouseTipWnd : public Platform::CWnd {
public:
    static constexpr const char* kClassName = "KVRDFollowMouseTipWnd";
    // What the editor's tips live: about fifteen days, so they do not expire in practice.
    static constexpr std::uint32_t kEditorLifetime = 1316134912;

    CFollowMouseTipWnd();
    ~CFollowMouseTipWnd() override;

    bool Create();
    // Remembers the text and the moment, sizes the window to the text (keeping a size that is
    // nearly right) and shows it without activating it.
    void SetTipText(const std::string& text, std::uint32_t lifetimeMs);
    // The text is the window's text, as the host and the user see it.
    std::string TipText() const { return GetWindowText(); }
    // Width and height the text needs.
    Platform::Size Measure() const;
    // Top-left corner at (pointer x + 15, pointer y - height - 10).
    void FollowPointer(Platform::Point pointer);

protected:
    int OnCreate() override;
    void OnDestroy() override;
    void OnTimer(unsigned id) override;
    void OnPaint(Platform::CCanvas& canvas) override;

private:
    std::uint32_t lifetime = 0;
    std::uint32_t setTick = 0;
    int lineHeight = 0;
    Platform::FontSpec font;
    TipHookRecord* hookRecord = nullptr;
};

// Creates the tip window when there is none, then sets its text.
void showTip(const std::string& text);
// Destroys the tip window (timer, hook and font go with it).
void closeTip();
// The current tip window, or null.
CFollowMouseTipWnd* currentTip();
