// The widgets that show the UI model's windows, and a person's acts on them reported as user actions.
#include "desktop/WindowMirror.h"

#include "sandbox/render/TextRaster.h"

#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/Image.h"
#include "platform/UserActions.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFocusEvent>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextBlock>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace Desktop {
namespace {

using Platform::CWnd;
using Platform::HWND;

// The property that ties a widget to the handle of the model window it shows.
constexpr const char* kHandleProperty = "kvModelWindow";

// An unset property reads as an invalid QVariant and gives null, so widgets the mirror did not
// make itself, such as the inner editor of a date field, yield no handle here.
HWND HandleProperty(const QWidget* widget) {
    const QVariant value = widget->property(kHandleProperty);
    return value.isValid() ? reinterpret_cast<HWND>(value.value<quintptr>()) : nullptr;
}

QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}

// A multi-line edit's text keeps the platform's line ends ("\r\n"); the widget shows them as one.
QString MultiLineDisplay(const std::string& text) {
    QString shown = ToQt(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// The widget's character index (UTF-16 units) of the model's code point index in `text`; with
// `multiLine`, "\r\n" counts as the one character the widget shows for it.
int DisplayIndexOf(const std::string& text, int codePoints, bool multiLine) {
    // `seen` counts code points and `index` counts what the widget shows. With multiLine, "a\r\nb"
    // and codePoints 3 pass 'a' (index 1), '\r' (still 1) and '\n' (index 2), giving 2, the place
    // before 'b'. Without multiLine the same call gives 3. An index past the end of the text stops
    // at the end.
    int index = 0, seen = 0;
    for (std::size_t at = 0; at < text.size() && seen < codePoints; ++seen) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        // The lead byte alone gives the length of a UTF-8 sequence. Only four-byte sequences need
        // a surrogate pair in UTF-16, which is why they add 2 below: a four-byte character
        // followed by "x" puts code point 1 at index 2.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (!(multiLine && lead == '\r' && at + 1 < text.size() && text[at + 1] == '\n'))
            index += length == 4 ? 2 : 1;
        at += length;
    }
    return index;
}

// The child's rectangle relative to its parent's top left, the form Qt wants for a child widget.
// With the parent at (100, 50) and the child at (110, 70) the result starts at (10, 20).
Platform::Rect ClientRectInParent(const CWnd& child, const CWnd& parent) {
    const Platform::Rect outer = parent.GetWindowRect();
    return child.GetWindowRect().Offset(-outer.left, -outer.top);
}

// A rectangle whose right or bottom lies before its left or top becomes an empty QRect, never one
// of negative size.
QRect ToQRect(const Platform::Rect& rect) {
    return QRect(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
}

bool Usable(const CWnd& window) {
    return window.IsWindowCreated() && window.IsWindowVisible() && window.IsWindowEnabled();
}

// A widget painted by its model window (the tip, a progress bar, any window of the module's own).
class CPaintedWidget : public QWidget {
public:
    // The widget keeps the handle, not the window's address, and looks the window up anew at each
    // paint. A paint that comes after the window is gone finds null and draws nothing.
    CPaintedWidget(HWND handle, QWidget* parent) : QWidget(parent), handle(handle) {}

protected:
    void paintEvent(QPaintEvent*) override {
        CWnd* window = CWnd::FromHandle(handle);
        if (!window)
            return;
        // The module's own paint; it may destroy its window, so only the canvas is used after it.
        const Platform::CCanvas canvas = window->Render();
        Platform::Image image;
        image.width = canvas.Width();
        image.height = canvas.Height();
        // A canvas without area has nothing to show, and the code below needs real pixels to wrap
        // in a QImage.
        if (image.Empty())
            return;
        // All bytes zero means transparent in RGBA, so the widget's own background stays where the
        // canvas draws nothing. The cast comes first so that the product is computed in size_t,
        // not in int.
        image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
        Sandbox::CTextRaster::Instance().DrawCanvas(image, canvas, 0, 0);
        // This QImage only borrows the bytes of `image`, so `image` has to live until drawImage
        // has returned.
        const QImage picture(image.pixels.data(), image.width, image.height, image.width * 4,
                             QImage::Format_RGBA8888);
        QPainter(this).drawImage(0, 0, picture);
    }
    // A request to close the widget is refused. It goes when the model hides or destroys its
    // window and Sync follows that.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }

private:
    HWND handle;
};

// A dialog's window: Enter, ESC and the close box go to the model; the model decides.
class CMirrorDialog : public QDialog {
public:
    // The mirror is held through a QPointer because Sync removes a dialog with deleteLater: such a
    // dialog has no entry any more and can outlive the mirror.
    CMirrorDialog(CWindowMirror& mirror, HWND handle) : mirror(&mirror), handle(handle) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Both the main and the keypad Enter count, with or without modifiers, while ESC counts
        // only when pressed alone. Other keys, and all keys once the mirror is gone, take
        // QDialog's usual path.
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
        if ((!enter && !escape) || !mirror) {
            QDialog::keyPressEvent(event);
            return;
        }
        // QDialog's own handling is skipped on purpose: it would click a default button or reject
        // the dialog by itself, and the widget would hide while the model's dialog is still open.
        event->accept();
        mirror->DialogKey(handle, enter);
    }
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps the widget open. If the model does end the dialog, the Sync at
        // the end of Perform takes the widget away.
        event->ignore();
        if (mirror)
            mirror->CloseRequested(handle);
    }

private:
    QPointer<CWindowMirror> mirror;
    HWND handle;
};

} // namespace

CWindowMirror::CWindowMirror(QObject* parent) : QObject(parent) {
    // Focus moves are seen wherever they land: a control, its inner editor, the window itself.
    if (qApp)
        qApp->installEventFilter(this);
}

// Deleting a top-level widget deletes the control widgets inside it too. Their entries then read
// as null, so the loop passes over them and deletes nothing twice.
CWindowMirror::~CWindowMirror() {
    if (qApp)
        qApp->removeEventFilter(this);
    // Top-level widgets have no Qt parent (see CreateTopLevel); the mirror owns them.
    for (auto& [handle, entry] : entries)
        if (entry.widget && entry.widget->isWindow())
            delete entry.widget.data();
}

// Calling this again for a known window only replaces the widget that shows it. Sync relies on
// that, since it calls this on every pass for each window of an excluded class and the list must
// not grow.
void CWindowMirror::Exclude(const CWnd* window, QWidget* shownBy) {
    if (!window || !window->GetSafeHwnd())
        return;
    for (Excluded& known : excluded)
        if (known.window == window->GetSafeHwnd()) {
            known.shownBy = shownBy;
            return;
        }
    excluded.push_back(Excluded{window->GetSafeHwnd(), shownBy});
}

// Nothing happens to existing windows at once. The next Sync compares each window's class name
// with this one and excludes those that match.
void CWindowMirror::ExcludeClass(const std::string& className, QWidget* shownBy) {
    excludedClasses.push_back(ExcludedClass{className, shownBy});
}

bool CWindowMirror::IsExcluded(HWND handle) const {
    return std::any_of(excluded.begin(), excluded.end(),
                       [&](const Excluded& e) { return e.window == handle; });
}

// Ties one model point to one screen point; ToScreen shifts everything else by the same distance.
// With model (10, 20) at screen (200, 100), model (30, 50) lands at (220, 130). Clearing
// rectApplied makes the next Sync place every top-level window again, even one whose model
// rectangle did not change or that the person had moved.
void CWindowMirror::SetScreenAnchor(Platform::Point model, QPoint screen) {
    anchorModel = model;
    anchorScreen = screen;
    for (auto& [handle, entry] : entries)
        entry.rectApplied = false;
}

QPoint CWindowMirror::ToScreen(Platform::Point model) const {
    return QPoint(model.x - anchorModel.x, model.y - anchorModel.y) + anchorScreen;
}

QWidget* CWindowMirror::WidgetOf(const CWnd* window) const {
    if (!window || !window->GetSafeHwnd())
        return nullptr;
    auto it = entries.find(window->GetSafeHwnd());
    return it == entries.end() ? nullptr : it->second.widget.data();
}

// Climbs from an inner part, such as a spin box's editor, to the widget that carries a handle, and
// stops at the first window so that the search does not run on into another window's widgets. The
// look in `entries` skips a widget that waits for deletion, since its property outlives its entry.
CWnd* CWindowMirror::WindowOf(const QWidget* widget) const {
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (HWND handle = HandleProperty(w); handle && entries.count(handle))
            return CWnd::FromHandle(handle);
    return nullptr;
}

CWindowMirror::Entry* CWindowMirror::Find(HWND handle) {
    auto it = entries.find(handle);
    return it == entries.end() ? nullptr : &it->second;
}

// Brings the widgets in line with the model: first the dead entries go, then each top-level window
// is synced with its children, then the focus. `syncing` stays set throughout. It stops a nested
// call, and Perform and eventFilter test it, so what the mirror itself does to the widgets is not
// reported back to the model as a person's act.
void CWindowMirror::Sync() {
    if (syncing)
        return;
    syncing = true;
    // Windows that are gone lose their widgets; deleteLater, since the widget may be inside its own
    // event handler. Hidden first, so that nothing of it shows meanwhile.
    for (auto it = entries.begin(); it != entries.end();) {
        // An entry stays only while both its model window and its widget exist. When a widget was
        // deleted along with its parent widget but the model window lives on, the entry goes here
        // and a later step makes a new widget.
        if (CWnd::FromHandle(it->first) && it->second.widget) {
            ++it;
            continue;
        }
        if (QWidget* widget = it->second.widget) {
            widget->hide();
            widget->deleteLater();
        }
        it = entries.erase(it);
    }
    // By handle: showing a widget may paint it, and a module's paint may destroy windows.
    std::vector<HWND> topLevels;
    // Rebuilt before any control is synced, because SyncControl asks these tooltip controls for
    // each widget's tip.
    tooltips.clear();
    for (CWnd* window : Platform::EnumerateWindows()) {
        // The class test runs before the IsExcluded test of the same window, so a new window of an
        // excluded class is already excluded when it is first seen and gets no widget.
        for (const ExcludedClass& kind : excludedClasses)
            if (window->GetClassName() == kind.name)
                Exclude(window, kind.shownBy);
        if (dynamic_cast<Platform::CToolTipCtrl*>(window))
            tooltips.push_back(window->GetSafeHwnd());
        else if (!(window->GetStyle() & Platform::WS_CHILD) && !IsExcluded(window->GetSafeHwnd()))
            topLevels.push_back(window->GetSafeHwnd());
    }
    for (HWND handle : topLevels)
        if (CWnd* window = CWnd::FromHandle(handle))
            SyncTopLevel(*window);
    // The focus comes last because SyncFocus accepts only a visible widget in the active window,
    // and the steps before may have just created or shown it.
    SyncFocus();
    syncing = false;
}

// The Qt window in which a model window appears, used to place an owned window above its owner.
// Child windows climb to their top-level window first. For an excluded window the answer is the
// window around the widget that shows it, or null when none was named.
QWidget* CWindowMirror::TopLevelWidgetOf(const CWnd* window) const {
    while (window && (window->GetStyle() & Platform::WS_CHILD) && window->GetParent())
        window = window->GetParent();
    if (!window)
        return nullptr;
    for (const Excluded& e : excluded)
        if (e.window == window->GetSafeHwnd())
            return e.shownBy ? e.shownBy->window() : nullptr;
    return WidgetOf(window);
}

QWidget* CWindowMirror::CreateTopLevel(CWnd& window, Kind& kind) {
    QWidget* widget = nullptr;
    // Only dialogs take keys and focus. Every other top-level window becomes a painted popup that
    // accepts neither focus nor pointer input, as the flags below say.
    if (dynamic_cast<Platform::CDialog*>(&window)) {
        kind = Kind::Dialog;
        auto* dialog = new CMirrorDialog(*this, window.GetSafeHwnd());
        // A click on the dialog's empty space takes the focus to the dialog: the person leaves the field.
        dialog->setFocusPolicy(Qt::ClickFocus);
        widget = dialog;
    } else {
        kind = Kind::Popup;
        widget = new CPaintedWidget(window.GetSafeHwnd(), nullptr);
        widget->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                               Qt::WindowTransparentForInput);
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    // No Qt parent: a window the model destroys must not take other windows (or a message box in
    // its nested loop) with it. The owner only keeps it above itself, as a transient parent.
    if (QWidget* owner = TopLevelWidgetOf(window.GetOwner()); owner && owner->windowHandle()) {
        // Asking for winId() creates the native window. Before that windowHandle() is null and
        // there is nothing to set the transient parent on.
        widget->winId();
        if (widget->windowHandle())
            widget->windowHandle()->setTransientParent(owner->windowHandle());
    }
    // A font height can be negative, as in a Windows LOGFONT, while setPixelSize needs a positive
    // size: -12 gives 12 pixels. Zero leaves Qt's default font. The controls inside inherit this
    // font from the window's widget.
    const int pixels = std::abs(window.GetFont().height);
    if (pixels > 0) {
        QFont font = widget->font();
        font.setPixelSize(pixels);
        widget->setFont(font);
    }
    return widget;
}

void CWindowMirror::SyncTopLevel(CWnd& window) {
    const HWND handle = window.GetSafeHwnd();
    const Platform::Rect rect = window.GetWindowRect();
    // A window without area counts as hidden, so no widget is made for it until it has a size.
    const bool visible = window.IsWindowVisible() && !rect.IsEmpty();
    Entry* entry = Find(handle);
    if (!entry) {
        if (!visible)
            return;
        Entry made;
        QWidget* widget = CreateTopLevel(window, made.kind);
        widget->setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<quintptr>(handle)));
        made.widget = widget;
        entry = &entries.emplace(handle, made).first->second;
    }
    QWidget& widget = *entry->widget;
    // This blocks the signals of this one widget only. Its controls are covered by the blocker in
    // SyncControl and by `syncing`.
    const QSignalBlocker blocker(&widget);
    if (!entry->rectApplied || entry->appliedRect != rect) {
        // Only when the model moved it: a window the person moved stays where they put it.
        widget.setGeometry(
            QRect(ToScreen(Platform::Point{rect.left, rect.top}), QSize(rect.Width(), rect.Height())));
        entry->appliedRect = rect;
        entry->rectApplied = true;
    }
    // WA_ForceDisabled tells whether this widget itself was disabled, apart from its parents. It
    // is the opposite of `enabled` when both sides agree, so equal values mean that the widget has
    // to change.
    const bool enabled = (window.GetStyle() & Platform::WS_DISABLED) == 0;
    if (enabled == widget.testAttribute(Qt::WA_ForceDisabled))
        widget.setEnabled(enabled);
    if (entry->kind == Kind::Dialog) {
        const QString title = ToQt(window.GetWindowText());
        if (widget.windowTitle() != title)
            widget.setWindowTitle(title);
        // The tab order is set again only after a pass that created a widget at some depth, as
        // otherwise the chain still stands.
        if (SyncChildren(handle))
            SetTabOrder(window);
        auto& dialog = static_cast<Platform::CDialog&>(window);
        // A dialog that has ended but is not destroyed yet no longer blocks the other windows.
        const bool modal = dialog.IsModal() && !dialog.IsEnded();
        if (modal != entry->modal) {
            // Modality takes effect only when the window is shown.
            const bool shown = widget.isVisible();
            if (shown)
                widget.hide();
            widget.setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
            entry->modal = modal;
            // The widget comes back only if it was showing before and the model still shows the
            // window; a hidden one is left to the visibility step at the end.
            if (shown && visible)
                widget.show();
        }
    } else {
        SyncChildren(handle);
        // The model counts its invalidations and the entry keeps the count last seen. A count that
        // went from 3 to 7 between two passes causes one repaint, an unchanged count causes none.
        if (entry->invalidations != window.InvalidationCount()) {
            entry->invalidations = window.InvalidationCount();
            widget.update();
        }
    }
    if (visible && !widget.isVisible()) {
        // Only a dialog that is the model's active window takes activation. The attribute has to
        // be set before show(), which reads it, or a window opened in the background would take
        // the person's focus.
        const bool activate = CWnd::GetActiveWindow() == &window && entry->kind == Kind::Dialog;
        widget.setAttribute(Qt::WA_ShowWithoutActivating, !activate);
        widget.show();
        if (activate)
            widget.activateWindow();
    } else if (!visible && widget.isVisible()) {
        widget.hide();
    }
}

// Syncs the controls below one mirrored window and, through recursion, the controls inside those.
// The result says whether any widget was created at any depth. Handles are collected first and
// looked up one by one, so a window that disappears on the way is passed over.
bool CWindowMirror::SyncChildren(HWND parentHandle) {
    bool created = false;
    CWnd* parent = CWnd::FromHandle(parentHandle);
    Entry* parentEntry = Find(parentHandle);
    if (!parent || !parentEntry || !parentEntry->widget)
        return false;
    std::vector<HWND> children;
    for (CWnd* child : parent->GetChildren())
        children.push_back(child->GetSafeHwnd());
    for (HWND handle : children) {
        CWnd* child = CWnd::FromHandle(handle);
        QWidget* parentWidget = parentEntry->widget;
        if (!child || !parentWidget)
            continue;
        Entry* entry = Find(handle);
        if (!entry) {
            Entry made;
            QWidget* widget = CreateControl(*child, *parentWidget, made.kind);
            widget->setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<quintptr>(handle)));
            made.widget = widget;
            entry = &entries.emplace(handle, made).first->second;
            created = true;
        }
        // A new child widget starts hidden in Qt. SyncControl places and fills it and then shows
        // it if the model does.
        SyncControl(*child, *entry);
        // The recursive call stands first so that it always runs. With `created` on the left, the
        // || would skip the grandchildren once a widget had been made.
        created = SyncChildren(handle) || created;
    }
    return created;
}

void CWindowMirror::SetTabOrder(CWnd& window) {
    // The template's order, which is the order the controls were made in.
    QWidget* previous = nullptr;
    // Links neighbours in pairs: for A, B and C the calls are (A, B) and (B, C). Widgets that take
    // no focus are left out, so the chain runs past a label between two fields.
    for (CWnd* child : window.GetChildren()) {
        QWidget* widget = WidgetOf(child);
        if (!widget || widget->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

// Keeps one QIcon per handle. The cache also lets SyncControl compare icons by cacheKey: a QIcon
// built anew each time would have a new key, and the button's icon would be set on every pass.
QIcon CWindowMirror::IconOf(Platform::HICON icon) {
    if (!icon)
        return QIcon();
    if (auto it = icons.constFind(icon); it != icons.constEnd())
        return *it;
    QIcon made;
    for (const Platform::RgbaImage& image : icon->images) {
        if (image.width <= 0 || image.height <= 0)
            continue;
        const QImage picture(image.pixels.data(), image.width, image.height, image.width * 4,
                             QImage::Format_RGBA8888);
        // `picture` only borrows the icon's bytes, so the copy gives the pixmap data of its own.
        // Each image is added to the same QIcon, which picks the fitting size when drawing.
        made.addPixmap(QPixmap::fromImage(picture.copy()));
    }
    icons.insert(icon, made);
    return made;
}

// Makes the widget that fits the control's class and wires its signals to Perform. The connections
// capture the handle, not the control, so a signal that arrives after the control is gone finds no
// window. `kind` must name the widget made here, because SyncControl casts by it without checking.
// The new widget belongs to parentWidget.
QWidget* CWindowMirror::CreateControl(CWnd& control, QWidget& parentWidget, Kind& kind) {
    const HWND handle = control.GetSafeHwnd();
    if (auto* button = dynamic_cast<Platform::CButton*>(&control)) {
        QAbstractButton* widget = nullptr;
        if (button->IsCheckBox()) {
            kind = Kind::CheckBox;
            widget = new QCheckBox(&parentWidget);
        } else {
            kind = Kind::PushButton;
            auto* push = new QPushButton(&parentWidget);
            // Enter is the dialog's (CMirrorDialog), which finds the default button as the model has it.
            push->setAutoDefault(false);
            widget = push;
        }
        // Qt has already flipped a check box when `clicked` arrives. The Sync after the act sets
        // it to the model's state, so a module that refuses the change gets its old tick back.
        connect(widget, &QAbstractButton::clicked, this, [this, handle] {
            Perform(handle, ActKind::Click, [](CWnd& w) { return Platform::User::Click(w); });
        });
        return widget;
    }
    if (auto* edit = dynamic_cast<Platform::CEdit*>(&control)) {
        if (edit->IsMultiLine()) {
            kind = Kind::TextEdit;
            auto* widget = new QPlainTextEdit(&parentWidget);
            // Tab moves to the next control instead of putting a tab character into the text.
            widget->setTabChangesFocus(true);
            // textChanged also fires for setPlainText, unlike textEdited below. The blocker in
            // SyncControl keeps the mirror's own updates from coming back as typing. The whole
            // text is sent each time, with "\n" line ends.
            connect(widget, &QPlainTextEdit::textChanged, this, [this, handle, widget] {
                const std::string text = widget->toPlainText().toStdString();
                Perform(handle, ActKind::TypeText, [this, &text](CWnd& w) {
                    auto* target = dynamic_cast<Platform::CEdit*>(&w);
                    const bool done = target && Platform::User::TypeText(*target, text);
                    // The model's selection, first line and caret scrolls after the typing are
                    // recorded as already shown. The Sync that follows then finds no difference
                    // and leaves the person's caret and scrolling alone, unless a handler changed
                    // the text itself. The entry is looked up after TypeText, since handlers have
                    // run in between.
                    if (Entry* entry = Find(w.GetSafeHwnd()); entry && target) {
                        target->GetSel(entry->selectionStart, entry->selectionEnd);
                        entry->firstLine = target->GetScrollPos(Platform::SB_VERT);
                        entry->caretScrolls = target->CaretScrollCount();
                    }
                    return done;
                });
            });
            return widget;
        }
        kind = Kind::LineEdit;
        auto* widget = new QLineEdit(&parentWidget);
        // textEdited: typing, pasting, deleting and input-method commits, never setText.
        connect(widget, &QLineEdit::textEdited, this, [this, handle](const QString& typed) {
            const std::string text = typed.toStdString();
            Perform(handle, ActKind::TypeText, [this, &text](CWnd& w) {
                auto* target = dynamic_cast<Platform::CEdit*>(&w);
                const bool done = target && Platform::User::TypeText(*target, text);
                // The person's caret stays where they type; the model's is where the text ends.
                if (Entry* entry = Find(w.GetSafeHwnd()); entry && target)
                    target->GetSel(entry->selectionStart, entry->selectionEnd);
                return done;
            });
        });
        return widget;
    }
    if (dynamic_cast<Platform::CComboBox*>(&control)) {
        kind = Kind::Combo;
        auto* widget = new QComboBox(&parentWidget);
        widget->setEditable(false);
        // `activated` comes only from a person's choice, also when they choose the current item
        // again. setCurrentIndex does not raise it.
        connect(widget, &QComboBox::activated, this, [this, handle](int index) {
            Perform(handle, ActKind::ChooseItem, [index](CWnd& w) {
                auto* combo = dynamic_cast<Platform::CComboBox*>(&w);
                return combo && Platform::User::ChooseItem(*combo, index);
            });
        });
        return widget;
    }
    if (dynamic_cast<Platform::CSliderCtrl*>(&control)) {
        kind = Kind::Slider;
        const Platform::Rect rect = control.GetWindowRect();
        // The shape at creation decides the direction: 20 wide and 100 high is vertical, while a
        // square or wider one is horizontal.
        auto* widget =
            new QSlider(rect.Height() > rect.Width() ? Qt::Vertical : Qt::Horizontal, &parentWidget);
        widget->setTracking(true);
        auto drag = [this, handle](int position) {
            Perform(handle, ActKind::DragSlider, [position](CWnd& w) {
                auto* slider = dynamic_cast<Platform::CSliderCtrl*>(&w);
                return slider && Platform::User::DragSlider(*slider, position);
            });
        };
        auto release = [this, handle] {
            Perform(handle, ActKind::ReleaseSlider, [](CWnd& w) {
                auto* slider = dynamic_cast<Platform::CSliderCtrl*>(&w);
                return slider && Platform::User::ReleaseSlider(*slider);
            });
        };
        // Taking hold of the thumb focuses the slider without moving it, as the platform's does.
        connect(widget, &QAbstractSlider::sliderPressed, this,
                [drag, widget] { drag(widget->sliderPosition()); });
        connect(widget, &QAbstractSlider::sliderMoved, this, drag);
        connect(widget, &QAbstractSlider::sliderReleased, this, release);
        // Keys, page clicks and the wheel move the thumb without a drag: one move, then the release.
        connect(widget, &QAbstractSlider::actionTriggered, this, [this, drag, release, widget](int action) {
            // While the thumb is held, moving it triggers actions as well, and those moves are
            // already reported through sliderMoved. Without this test each would be followed by a
            // release in the middle of the drag.
            if (syncing || widget->isSliderDown() || action == QAbstractSlider::SliderNoAction)
                return;
            QPointer<QSlider> alive = widget;
            // At this signal sliderPosition() already holds the new place while value() still has
            // the old one. The module's handlers run inside this call and may cost the slider its
            // widget, hence the guard before the release.
            drag(widget->sliderPosition());
            if (alive)
                release();
        });
        return widget;
    }
    if (dynamic_cast<Platform::CDateTimeCtrl*>(&control)) {
        kind = Kind::Date;
        auto* widget = new QDateEdit(&parentWidget);
        widget->setDisplayFormat(QStringLiteral("yyyy/M/d"));
        widget->setCalendarPopup(true);
        // QDateEdit's own earliest date lies in 1752. A model date outside the widget's limits
        // would be clamped, and SyncControl would find a difference on every pass.
        widget->setMinimumDate(QDate(1601, 1, 1));
        widget->setMaximumDate(QDate(9999, 12, 31));
        // One pick per date the person settles on, not one per digit typed.
        widget->setKeyboardTracking(false);
        // setDate raises this signal too, so only the blocker in SyncControl keeps a date set by
        // the model from being reported as a pick.
        connect(widget, &QDateEdit::dateChanged, this, [this, handle](const QDate& date) {
            Perform(handle, ActKind::PickDate, [date](CWnd& w) {
                auto* picker = dynamic_cast<Platform::CDateTimeCtrl*>(&w);
                return picker && Platform::User::PickDate(*picker, date.year(), date.month(), date.day());
            });
        });
        return widget;
    }
    if (auto* label = dynamic_cast<Platform::CStatic*>(&control)) {
        QWidget* widget = nullptr;
        if (label->IsGroupBox()) {
            kind = Kind::Group;
            widget = new QGroupBox(&parentWidget);
            // A frame drawn behind the controls it groups, which are its siblings in the model.
            widget->lower();
        } else {
            kind = Kind::Label;
            auto* text = new QLabel(&parentWidget);
            text->setTextFormat(Qt::PlainText);
            widget = text;
        }
        // Clicks on a label or a frame go through to what lies beneath, such as the dialog's empty
        // space, which then takes the focus.
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        return widget;
    }
    kind = Kind::Painted;
    return new CPaintedWidget(handle, &parentWidget);
}

void CWindowMirror::SyncControl(CWnd& control, Entry& entry) {
    QWidget* widget = entry.widget;
    if (!widget)
        return;
    const QSignalBlocker blocker(widget);
    // The control needs a parent here; SyncChildren passes only children of a mirrored window.
    QRect geometry = ToQRect(ClientRectInParent(control, *control.GetParent()));
    // A drop-down list's template height counts its open list; closed it is one line high.
    if (entry.kind == Kind::Combo)
        geometry.setHeight(std::min(geometry.height(), widget->sizeHint().height()));
    if (widget->geometry() != geometry)
        widget->setGeometry(geometry);
    const bool enabled = (control.GetStyle() & Platform::WS_DISABLED) == 0;
    if (enabled == widget->testAttribute(Qt::WA_ForceDisabled))
        widget->setEnabled(enabled);
    const QString text = ToQt(control.GetWindowText());
    switch (entry.kind) {
    case Kind::PushButton:
    case Kind::CheckBox: {
        auto& button = static_cast<Platform::CButton&>(control);
        auto* widgetButton = static_cast<QAbstractButton*>(widget);
        if (widgetButton->text() != text)
            widgetButton->setText(text);
        if (entry.kind == Kind::CheckBox) {
            const bool checked = button.GetCheck() == Platform::BST_CHECKED;
            if (widgetButton->isChecked() != checked)
                widgetButton->setChecked(checked);
        } else {
            auto* push = static_cast<QPushButton*>(widget);
            if (push->isDefault() != button.IsDefaultButton())
                push->setDefault(button.IsDefaultButton());
            const QIcon icon = IconOf(button.GetIcon());
            // Equal keys mean the same cached icon from IconOf. Two buttons without an icon also
            // compare equal, since an empty QIcon has a fixed key.
            if (push->icon().cacheKey() != icon.cacheKey())
                push->setIcon(icon);
        }
        break;
    }
    case Kind::LineEdit: {
        auto& edit = static_cast<Platform::CEdit&>(control);
        auto* line = static_cast<QLineEdit*>(widget);
        bool reset = false;
        // Only when it differs: a person's caret and typing are left alone.
        if (line->text() != text) {
            line->setText(text);
            reset = true;
        }
        if (line->isReadOnly() != edit.IsReadOnly())
            line->setReadOnly(edit.IsReadOnly());
        int start = 0, end = 0;
        edit.GetSel(start, end);
        // The selection is written only when the model's differs from the one last applied, or
        // when setText has just moved the caret. A caret the person moved by hand is therefore not
        // pulled back on the next pass.
        if (reset || start != entry.selectionStart || end != entry.selectionEnd) {
            const std::string modelText = edit.GetWindowText();
            const int from = DisplayIndexOf(modelText, start, false),
                      to = DisplayIndexOf(modelText, end, false);
            if (from == to)
                line->setCursorPosition(from);
            else
                line->setSelection(from, to - from);
            entry.selectionStart = start;
            entry.selectionEnd = end;
        }
        break;
    }
    case Kind::TextEdit: {
        auto& edit = static_cast<Platform::CEdit&>(control);
        auto* area = static_cast<QPlainTextEdit*>(widget);
        const std::string modelText = edit.GetWindowText();
        const QString shown = MultiLineDisplay(modelText);
        bool reset = false;
        // Compared in the widget's form, with "\n" ends. Against the raw model text any "\r\n"
        // would count as a difference, and the text would be reset on every pass.
        if (area->toPlainText() != shown) {
            area->setPlainText(shown);
            reset = true;
        }
        if (area->isReadOnly() != edit.IsReadOnly())
            area->setReadOnly(edit.IsReadOnly());
        int start = 0, end = 0;
        edit.GetSel(start, end);
        if (reset || start != entry.selectionStart || end != entry.selectionEnd) {
            QTextCursor cursor = area->textCursor();
            // The first setPosition moves anchor and caret together, the second moves only the
            // caret. The span between them is selected, with the caret at its end.
            cursor.setPosition(DisplayIndexOf(modelText, start, true));
            cursor.setPosition(DisplayIndexOf(modelText, end, true), QTextCursor::KeepAnchor);
            area->setTextCursor(cursor);
            entry.selectionStart = start;
            entry.selectionEnd = end;
        }
        // A changed count asks for the caret to be brought into view once. This runs before the
        // first line is applied, so where both changed, the first line has the last word.
        if (edit.CaretScrollCount() != entry.caretScrolls) {
            area->ensureCursorVisible();
            entry.caretScrolls = edit.CaretScrollCount();
        }
        const int firstLine = edit.GetScrollPos(Platform::SB_VERT);
        if (reset || firstLine != entry.firstLine) {
            // The model's line is a text block here, but the scroll bar counts displayed lines. If
            // block 0 wraps onto three lines, block 1 has firstLineNumber 3, and that is the value
            // to scroll to. A line past the end leaves the bar where it is.
            const QTextBlock block = area->document()->findBlockByNumber(firstLine);
            if (block.isValid())
                area->verticalScrollBar()->setValue(block.firstLineNumber());
            entry.firstLine = firstLine;
        }
        break;
    }
    case Kind::Combo: {
        auto& combo = static_cast<Platform::CComboBox&>(control);
        auto* box = static_cast<QComboBox*>(widget);
        QStringList items;
        for (int i = 0; i < combo.GetCount(); ++i) {
            std::string item;
            combo.GetLBText(i, item);
            items.push_back(ToQt(item));
        }
        bool same = box->count() == items.size();
        for (int i = 0; same && i < items.size(); ++i)
            same = box->itemText(i) == items[i];
        // Rebuilding empties the box and Qt then selects an item of its own accord, so the model's
        // selection has to be applied after this, not before.
        if (!same) {
            box->clear();
            box->addItems(items);
        }
        if (box->currentIndex() != combo.GetCurSel())
            box->setCurrentIndex(combo.GetCurSel());
        break;
    }
    case Kind::Slider: {
        auto& slider = static_cast<Platform::CSliderCtrl&>(control);
        auto* bar = static_cast<QSlider*>(widget);
        // The range goes first because QSlider clamps its value to the range. Going from 0..10 to
        // 0..100 with position 50, setting the value first would leave it at 10.
        if (bar->minimum() != slider.GetRangeMin() || bar->maximum() != slider.GetRangeMax())
            bar->setRange(slider.GetRangeMin(), slider.GetRangeMax());
        // While the person holds the thumb it stays under the pointer unless the module moves it.
        if (bar->isSliderDown() ? bar->sliderPosition() != slider.GetPos() : bar->value() != slider.GetPos())
            bar->setValue(slider.GetPos());
        break;
    }
    case Kind::Date: {
        auto& picker = static_cast<Platform::CDateTimeCtrl&>(control);
        auto* date = static_cast<QDateEdit*>(widget);
        int year = 0, month = 0, day = 0;
        picker.GetDate(year, month, day);
        const QDate shown(year, month, day);
        if (date->date() != shown)
            date->setDate(shown);
        break;
    }
    case Kind::Label: {
        auto* label = static_cast<QLabel*>(widget);
        if (label->text() != text)
            label->setText(text);
        break;
    }
    case Kind::Group: {
        auto* group = static_cast<QGroupBox*>(widget);
        if (group->title() != text)
            group->setTitle(text);
        break;
    }
    case Kind::Painted:
    case Kind::Dialog:
    case Kind::Popup:
        if (entry.invalidations != control.InvalidationCount()) {
            entry.invalidations = control.InvalidationCount();
            widget->update();
        }
        break;
    }
    // Tips of the window's tooltip controls show on the tools' widgets.
    QString tip;
    // The first active tooltip control with a text for this control wins. When none has one, `tip`
    // stays empty and an old tip is removed from the widget.
    for (HWND handle : tooltips)
        if (auto* tooltip = dynamic_cast<Platform::CToolTipCtrl*>(CWnd::FromHandle(handle));
            tooltip && tooltip->IsActive())
            if (const std::string found = tooltip->GetToolText(&control); !found.empty()) {
                tip = ToQt(found);
                break;
            }
    if (widget->toolTip() != tip)
        widget->setToolTip(tip);
    const bool visible = control.HasVisibleStyle();
    // isHidden() is about the widget itself, while isVisible() is also false inside a hidden
    // dialog and would have setVisible run on every pass. The two sides are opposites when they
    // agree, so equality means a change is due.
    if (visible == widget->isHidden())
        widget->setVisible(visible);
}

// Follows the model's focus only inside the Qt window that is already active. A focus in another
// window, or on a control that is hidden or disabled, leaves Qt's focus as it is.
void CWindowMirror::SyncFocus() {
    CWnd* focus = CWnd::GetFocus();
    QWidget* target = WidgetOf(focus);
    if (!target || !target->isVisible() || !target->isEnabled() || !target->window()->isActiveWindow())
        return;
    QWidget* current = QApplication::focusWidget();
    // For a control, focus in an inner part such as its editor counts as being there. For a window
    // only the window itself counts, since it is the ancestor of every field in it and focus on
    // the dialog would otherwise never be taken from a field.
    const bool already =
        current && (current == target || (!target->isWindow() && target->isAncestorOf(current)));
    // eventFilter treats this reason as a person's act, so SyncFocus must run while `syncing` is
    // set, or the mirror's own move would be reported to the model.
    if (!already)
        target->setFocus(Qt::OtherFocusReason);
}

// The way of nearly every act from widget to model: look the window up, run the action, record it,
// emit Acted, then Sync. During a Sync it does nothing. When the window is already gone it only
// syncs, which removes the leftover widget.
template <class Action> void CWindowMirror::Perform(HWND handle, ActKind kind, Action action) {
    if (syncing)
        return;
    CWnd* window = CWnd::FromHandle(handle);
    if (!window) {
        Sync();
        return;
    }
    // The action runs the module's handlers, which may destroy this window, so `window` is not
    // used after it and the record keeps the handle.
    const bool result = action(*window);
    // actCount goes on growing while the list drops its oldest entry beyond kActHistory, so each
    // act's number stays unique after old ones have left.
    acts.push_back(Act{handle, kind, result, ++actCount});
    if (acts.size() > kActHistory)
        acts.pop_front();
    emit Acted();
    // The module's handlers change other controls; the widgets show that at once.
    Sync();
}

void CWindowMirror::DialogKey(HWND handle, bool enter) {
    auto* dialog = dynamic_cast<Platform::CDialog*>(CWnd::FromHandle(handle));
    if (!dialog)
        return;
    if (enter) {
        // The focused push button, else the default button, else the OK button.
        CWnd* target = nullptr;
        // Only a push button directly in this dialog counts. With the focus on a check box, Enter
        // goes on to the default button.
        if (auto* focused = dynamic_cast<Platform::CButton*>(CWnd::GetFocus());
            focused && !focused->IsCheckBox() && focused->GetParent() == dialog)
            target = focused;
        for (CWnd* child : dialog->GetChildren()) {
            auto* button = dynamic_cast<Platform::CButton*>(child);
            if (!target && button && button->IsDefaultButton() && Usable(*button))
                target = button;
        }
        if (!target)
            target = dialog->GetDlgItem(Platform::IDOK);
        if (target)
            Perform(target->GetSafeHwnd(), ActKind::Click, [](CWnd& w) { return Platform::User::Click(w); });
        return;
    }
    CWnd* cancel = dialog->GetDlgItem(Platform::IDCANCEL);
    // ESC clicks the cancel button only if it is a button the person could click themselves. With
    // none, or one that is hidden or disabled, ESC acts like the close box.
    if (cancel && dynamic_cast<Platform::CButton*>(cancel) && Usable(*cancel))
        Perform(cancel->GetSafeHwnd(), ActKind::Click, [](CWnd& w) { return Platform::User::Click(w); });
    else
        CloseRequested(handle);
}

// Only passes the press on; the widget is not closed here. For a window that is not a dialog the
// act is recorded with the result false.
void CWindowMirror::CloseRequested(HWND handle) {
    Perform(handle, ActKind::CloseBox, [](CWnd& w) {
        auto* dialog = dynamic_cast<Platform::CDialog*>(&w);
        return dialog && Platform::User::PressCloseBox(*dialog);
    });
}

bool CWindowMirror::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the application, so events of all objects pass here, QWindow objects
    // among them; isWidgetType() has to hold for the cast to QWidget below. The event is never
    // consumed.
    if (event->type() == QEvent::FocusIn && !syncing && watched->isWidgetType()) {
        // What a person does (a click, Tab) or a script's input does for them; not the focus a
        // window gets back on activation or from a closing popup.
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
        case Qt::OtherFocusReason:
            FocusArrived(static_cast<QWidget*>(watched));
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Climbs from the focused widget to the nearest one that stands for a model window and reports the
// focus there once. The widget of an excluded window counts as that window, so a view shown
// elsewhere still gets the model's focus.
void CWindowMirror::FocusArrived(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        for (const Excluded& e : excluded)
            if (e.shownBy == w) {
                Perform(e.window, ActKind::Focus, [](CWnd& target) {
                    target.SetFocus();
                    return CWnd::GetFocus() == &target;
                });
                return;
            }
        const HWND handle = HandleProperty(w);
        Entry* entry = handle ? Find(handle) : nullptr;
        // A widget can still carry a handle after its entry has gone or names another widget. Such
        // a widget is passed over and the climb goes on.
        if (!entry || entry->widget != w)
            continue;
        CWnd* window = CWnd::FromHandle(handle);
        if (!window)
            return;
        if (!w->isWindow()) {
            // The result compares the focus afterwards, since a handler run by SetFocus may send
            // it elsewhere; the act then counts as not done.
            Perform(handle, ActKind::Focus, [](CWnd& target) {
                target.SetFocus();
                return CWnd::GetFocus() == &target;
            });
            return;
        }
        // The focus went to the window itself: the control that had it is left.
        CWnd* focus = CWnd::GetFocus();
        // Three cases: a control of this window had the focus and is left; the focus was elsewhere
        // or nowhere and the window takes it; or the window had it already and nothing is
        // reported.
        if (focus && focus != window && focus->GetTopLevelParent() == window)
            Perform(focus->GetSafeHwnd(), ActKind::Leave,
                    [](CWnd& left) { return Platform::User::Leave(left); });
        else if (focus != window)
            Perform(handle, ActKind::Focus, [](CWnd& target) {
                target.SetFocus();
                return CWnd::GetFocus() == &target;
            });
        return;
    }
}

} // namespace Desktop
