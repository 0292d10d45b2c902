// The editor's panel sink: the installed one, or one that does nothing.
#include "editor/PanelSink.h"

namespace {

class CNoPanels final : public IPanelSink {
public:
    void Refresh(PanelKind) override {}
    void Close(PanelKind) override {}
    void ShowRotation(PanelKind, int, const std::string&) override {}
    bool AskSelectionMode(bool&, bool&) override { return false; }
};

IPanelSink*& InstalledSink() {
    static IPanelSink* sink = nullptr;
    return sink;
}

} // namespace

void SetPanelSink(IPanelSink* sink) {
    InstalledSink() = sink;
}

IPanelSink& PanelSink() {
    static CNoPanels none;
    IPanelSink* sink = InstalledSink();
    return sink ? *sink : none;
}
