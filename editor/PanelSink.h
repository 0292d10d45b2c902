// What the editor asks of the editing panels, which are built on the editor and so are reached
// through this interface: the panels install their sink when the module starts (InstallPanelSink,
// panels/PanelAccess.h). Until a sink is installed every call does nothing and the selection-mode
// question is answered as cancelled.
#pragma once

#include <string>

enum class PanelKind { Edit, Insert };

class IPanelSink {
public:
    virtual ~IPanelSink() = default;
    // Reloads every field of the panel from the editor's parameters; nothing without a panel.
    virtual void Refresh(PanelKind kind) = 0;
    // Hides and destroys the panel; the next show makes a new one.
    virtual void Close(PanelKind kind) = 0;
    // Writes `text` into the panel's rotation field of `axis` (0 x, 1 y, 2 z) while a mouse
    // rotation runs; nothing without a panel.
    virtual void ShowRotation(PanelKind kind, int axis, const std::string& text) = 0;
    // Asks for the committed deletion's selection mode, modally. True on OK, with the chosen box and
    // key modes; false on cancel (the flags are left alone).
    virtual bool AskSelectionMode(bool& boxMode, bool& keyMode) = 0;
};

// `sink` stays the editor's until replaced; null goes back to none.
void SetPanelSink(IPanelSink* sink);
IPanelSink& PanelSink();
