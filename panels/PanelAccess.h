// The editing panels as the other subsystems reach them: one edit panel and one insert panel per
// process, created on first show, and the modal selection-mode dialog of the committed deletion.
#pragma once

#include "platform/Dialog.h"
#include "plugin/host/KVTessaResourceManager.h"

// Creates the edit panel on first use (hidden, with `parent`), then shows it; the panel counts its
// edits in `counters` (the library's, kept by pointer) and hands them on to the commit dialog.
Platform::CDialog* showEditPanel(Platform::CWnd* parent, KVTessaResourceManager::UsageCounters* counters);
// Hides and destroys the edit panel; the next show makes a new one.
void closeEditPanel();
// The edit panel, or null when none exists.
Platform::CDialog* editPanel();
// Reloads every field of the edit panel from the editor's parameters and updates its buttons; does
// nothing without a panel.
void refreshEditPanel();

Platform::CDialog* showInsertPanel(Platform::CWnd* parent, KVTessaResourceManager::UsageCounters* counters);
void closeInsertPanel();
Platform::CDialog* insertPanel();
void refreshInsertPanel();

// Makes these panels the editor's panel sink (editor/PanelSink.h); run once as the module starts.
void InstallPanelSink();

// Shows the selection-mode dialog modally under the module's resources. True on OK, with the
// chosen "框选" and "按键模式" states; false on cancel (the flags are left alone).
bool RunInLibSelectSetting(bool& boxMode, bool& keyMode);
