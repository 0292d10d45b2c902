// What the editor's sources share: the caption, the tips of the modes, the host services the
// editor draws with, and the small window and overlay helpers.
#pragma once

#include "editor/Listener.h"
#include "plugin/host/HostServiceTable.h"

#include <string>
#include <vector>

namespace EditorCommon {

inline constexpr const char* kCaption = "OstrelKorvane提示";
inline constexpr const char* kCreateFailed = "创建glb图形失败!";

// The tip shown while the mode runs; empty for Idle and the unused values.
const char* TipOf(std::int32_t mode);

// Slot 5 of the host's services, or null.
KVTessa::APP::System::IViewInteractionService* Overlays();
// Removes the overlay when it exists.
void RemoveOverlayIfAny(const Platform::GUID& id);
// Makes the style current, defining it first when `id` is still null (a fresh GUID goes into it).
void UseLineStyle(Platform::GUID& id, const KVTessa::APP::System::OverlayLineStyle& style);

// True while the window object still stands for a live window: a panel or library window that
// was destroyed meanwhile is neither shown nor hidden.
bool WindowAlive(const Platform::CWnd* window);
void ShowIfAlive(Platform::CWnd* window);
void HideIfAlive(Platform::CWnd* window);

bool CtrlHeld();
bool ShiftHeld();

} // namespace EditorCommon
