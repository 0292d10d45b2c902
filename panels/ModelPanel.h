// What the edit panel and the insert panel share: the "微调" state, the arrow buttons, the typed
// rotations, the mouse commands, the slider, the layer list and the new-layer flow, each driving
// the scene editor's entry points and counting the user's edits.
#pragma once

#include "editor/Listener.h"
#include "platform/Dialog.h"
#include "plugin/host/KVTessaResourceManager.h"

#include <string>

class CModelPanel : public Platform::CDialog {
public:
    static constexpr int kSliderMax = 1000;
    static constexpr int kSliderCentre = 500;

    CModelPanel(int templateId, Platform::CWnd* parent);

    // Reloads every field from the editor's parameters.
    virtual void Refresh() = 0;
    // The step field is enabled exactly when "微调" is checked; checked shows the twelve arrows,
    // unchecked the buttons of the mouse commands.
    void ApplyFineTuneState();
    // Rebuilds the layer list and selects `name` ("*多种*" is added when asked for).
    void FillLayerList(const std::string& name);

    // The library's counters (kept by pointer): every edit of the panel adds one to editCount.
    KVTessaResourceManager::UsageCounters* counters = nullptr;
    // The counters while the library interface that holds them is still the current one; the
    // framework deletes an interface, and its counters, when it lets its window go.
    KVTessaResourceManager::UsageCounters* LiveCounters();
    bool initialised = false;

protected:
    bool OnInitDialog() override;
    void CountEdit();
    // Slider at the centre, scale, step and rotations as "%.3f" (the scale field text is given).
    void RefreshCommonFields(const std::string& scaleText);
    bool HasFocus(int id) const;
    // Puts the focus back into the field with all its text selected.
    void RefocusField(int id);
    virtual void OnLayerChosen();
    void OnNewLayer();

private:
    void OnArrow(int id);
    void OnTypedRotation(EditAxis axis);
    void OnSliderScroll();
    void OnScaleLeft();

    bool typingScale = false;
};
