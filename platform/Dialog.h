// Dialogs of the UI model, created from a template held in the current resources: controls by
// id, handlers bound to control notifications the way a message map binds them, the modal loop
// (DoModal until EndDialog) and modeless dialogs that stay alive hidden or shown.
#pragma once

#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "platform/Resources.h"
#include "platform/Window.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

class CDialog : public CWnd {
public:
    explicit CDialog(int templateId, CWnd* parent = nullptr) : templateId(templateId), parentWindow(parent) {}
    ~CDialog() override;

    // Creates the dialog from the current resources, runs it modally and returns the result given
    // to EndDialog; -1 when the current resources do not hold the template.
    virtual int DoModal();
    // Creates the dialog modeless (hidden) from the current resources; false when they do not
    // hold the template.
    bool Create(CWnd* parent = nullptr);
    // Modal: ends the loop with `result`. Modeless: hides the dialog.
    void EndDialog(int result);
    bool IsEnded() const { return ended; }
    bool IsModal() const { return modal; }
    int GetResult() const { return result; }
    int GetTemplateId() const { return templateId; }

    // Handlers run in the order they were bound. A click on IDOK or IDCANCEL with no handler of
    // its own calls OnOK or OnCancel.
    void OnNotify(int id, Notification code, std::function<void()> handler);
    template <class D> void OnNotify(int id, Notification code, void (D::*handler)()) {
        OnNotify(id, code, [this, handler] { (static_cast<D*>(this)->*handler)(); });
    }
    // Uses `control` (of the control class the template names, or a class derived from it) for
    // the template's control `id`. Before the dialog is created.
    void BindControl(int id, CWnd& control) { boundControls[id] = &control; }

    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    int IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, int check);
    template <class T> T* GetControl(int id) const { return dynamic_cast<T*>(GetDlgItem(id)); }

    void OnChildNotify(CWnd& child, Notification code) override;

    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // The close box of the title bar.
    virtual void OnClose() { OnCancel(); }

    // Pixels of dialog units in the template's font.
    static Rect DialogUnitsToPixels(const Rect& units);

private:
    bool CreateFromTemplate(CWnd* parent);
    bool CreateControl(const ControlTemplate& control);

    int templateId;
    CWnd* parentWindow;
    std::map<int, CWnd*> boundControls;
    std::vector<std::unique_ptr<CWnd>> ownControls;
    struct Handler {
        int id = 0;
        Notification code = Notification::Clicked;
        std::function<void()> handler;
    };
    std::vector<Handler> handlers;
    bool modal = false;
    bool ended = false;
    int result = 0;
};

} // namespace Platform
