// Real Qt windows for the windows of the UI model: each visible top-level model window shows as a
// Qt window whose widgets show its controls, and what a person does to a widget goes to the model
// through the user actions of platform/UserActions.h, the same paths a script's input takes.
#pragma once

#include "platform/Resources.h"
#include "platform/UiTypes.h"
#include "platform/Window.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace Desktop {

class CWindowMirror : public QObject {
    Q_OBJECT
public:
    // What reached the model: a person's act on a widget and the user action it became.
    enum class ActKind {
        Click,
        TypeText,
        Focus,
        Leave,
        ChooseItem,
        DragSlider,
        ReleaseSlider,
        PickDate,
        CloseBox
    };
    struct Act {
        Platform::HWND control = nullptr; // the window the action went to
        ActKind kind = ActKind::Click;
        bool result = false; // what the user action answered
        std::uint64_t serial = 0;
    };

    explicit CWindowMirror(QObject* parent = nullptr);
    ~CWindowMirror() override;
    CWindowMirror(const CWindowMirror&) = delete;
    CWindowMirror& operator=(const CWindowMirror&) = delete;

    // Makes, updates and removes widgets until they show the model as it is now. Never emits the
    // widgets' own signals and never reports anything to the model.
    void Sync();

    // A top-level model window (and everything inside it) that somebody else shows, such as the
    // host's main window with its view. With `shownBy`, the Qt focus moving into that widget moves
    // the model's focus to `window`, and dialogs the window owns stay above it.
    void Exclude(const Platform::CWnd* window, QWidget* shownBy = nullptr);
    // Every window of the class, now and later (the host's library window is made anew each time
    // it opens).
    void ExcludeClass(const std::string& className, QWidget* shownBy = nullptr);

    // Where the model's screen shows on the real one: model point `model` shows at `screen`.
    void SetScreenAnchor(Platform::Point model, QPoint screen);
    QPoint ToScreen(Platform::Point model) const;

    // The widget that shows the window; null when none does (not shown yet, excluded or gone).
    QWidget* WidgetOf(const Platform::CWnd* window) const;
    // The Qt window that shows the top-level window around `window`: its mirror, or the widget
    // given to Exclude; null when none does.
    QWidget* TopLevelWidgetOf(const Platform::CWnd* window) const;
    // The model window a widget shows (itself or the nearest mirrored widget around it); null for
    // widgets of no model window.
    Platform::CWnd* WindowOf(const QWidget* widget) const;

    // The latest acts, oldest first (at most kActHistory), and how many there were in all.
    const std::deque<Act>& Acts() const { return acts; }
    std::uint64_t ActCount() const { return actCount; }
    static constexpr std::size_t kActHistory = 64;

    // The keys and the close box of a mirrored dialog (its widget calls these).
    void DialogKey(Platform::HWND dialog, bool enter);
    void CloseRequested(Platform::HWND window);

signals:
    // After every act, once the model has handled it (and before the Sync that follows).
    void Acted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Kind {
        Dialog,
        Popup,
        PushButton,
        CheckBox,
        LineEdit,
        TextEdit,
        Combo,
        Slider,
        Date,
        Label,
        Group,
        Painted
    };
    struct Entry {
        QPointer<QWidget> widget;
        Kind kind = Kind::Painted;
        Platform::Rect appliedRect; // top-level windows: the model rect placed last
        bool rectApplied = false;
        int invalidations = -1;
        // Edits: the model state shown last, so that a person's own caret and scrolling stay
        // (the caret scrolls and the first line only for multi-line edits).
        int selectionStart = -1;
        int selectionEnd = -1;
        int firstLine = -1;
        int caretScrolls = -1;
        bool modal = false;
    };
    struct Excluded {
        Platform::HWND window = nullptr;
        QPointer<QWidget> shownBy;
    };

    void SyncTopLevel(Platform::CWnd& window);
    bool SyncChildren(Platform::HWND parent);
    void SyncControl(Platform::CWnd& control, Entry& entry);
    void SyncFocus();
    Entry* Find(Platform::HWND handle);
    QWidget* CreateTopLevel(Platform::CWnd& window, Kind& kind);
    QWidget* CreateControl(Platform::CWnd& control, QWidget& parentWidget, Kind& kind);
    void SetTabOrder(Platform::CWnd& window);
    bool IsExcluded(Platform::HWND handle) const;
    QIcon IconOf(Platform::HICON icon);

    // Runs a user action on the window of `handle` (nothing when it is gone), records the act and
    // Syncs.
    template <class Action> void Perform(Platform::HWND handle, ActKind kind, Action action);
    void FocusArrived(QWidget* widget);

    // A node-based map: entries stay where they are while others are added.
    std::unordered_map<Platform::HWND, Entry> entries;
    std::vector<Platform::HWND> tooltips; // the tooltip controls, found once per Sync
    std::vector<Excluded> excluded;
    struct ExcludedClass {
        std::string name;
        QPointer<QWidget> shownBy;
    };
    std::vector<ExcludedClass> excludedClasses;
    QHash<Platform::HICON, QIcon> icons;
    Platform::Point anchorModel;
    QPoint anchorScreen;
    bool syncing = false;
    std::deque<Act> acts;
    std::uint64_t actCount = 0;
};

} // namespace Desktop
