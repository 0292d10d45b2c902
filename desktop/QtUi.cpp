// Message boxes and common dialogs as Qt windows, the platform loop's waits inside Qt's loop, and the
// pump that runs the platform's tasks and timers while Qt's loop is the one running.
#include "desktop/QtUi.h"

#include "platform/Dialog.h"
#include "platform/EventLoop.h"
#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

namespace Desktop {
namespace {

using Platform::MessageBoxRequest;

// How long a played script's answer may take to reach a box before the box is closed by force:
// far more than an event needs, and a script never hangs on a box the answer could not press.
constexpr int kScriptAnswerLimitMs = 3000;

struct BoxButton {
    int id;
    QMessageBox::StandardButton button;
};
constexpr BoxButton kBoxButtons[] = {
    {Platform::IDOK, QMessageBox::Ok},         {Platform::IDCANCEL, QMessageBox::Cancel},
    {Platform::IDABORT, QMessageBox::Abort},   {Platform::IDRETRY, QMessageBox::Retry},
    {Platform::IDIGNORE, QMessageBox::Ignore}, {Platform::IDYES, QMessageBox::Yes},
    {Platform::IDNO, QMessageBox::No},
};

QMessageBox::StandardButton StandardButtonOf(int id) {
    for (const BoxButton& b : kBoxButtons)
        if (b.id == id)
            return b.button;
    return QMessageBox::NoButton;
}

int IdOf(QMessageBox::StandardButton button) {
    for (const BoxButton& b : kBoxButtons)
        if (b.button == button)
            return b.id;
    return 0;
}

QMessageBox::StandardButtons ButtonsOf(unsigned type) {
    switch (type & Platform::MB_TYPEMASK) {
    case Platform::MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Platform::MB_ABORTRETRYIGNORE:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case Platform::MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Platform::MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    case Platform::MB_RETRYCANCEL:
        return QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & Platform::MB_ICONMASK) {
    case Platform::MB_ICONERROR:
        return QMessageBox::Critical;
    case Platform::MB_ICONQUESTION:
        return QMessageBox::Question;
    case Platform::MB_ICONWARNING:
        return QMessageBox::Warning;
    case Platform::MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// What ESC and the close box answer: the box's cancel, or OK when OK is all it has.
int EscapeAnswerOf(unsigned type) {
    switch (type & Platform::MB_TYPEMASK) {
    case Platform::MB_OKCANCEL:
    case Platform::MB_YESNOCANCEL:
    case Platform::MB_RETRYCANCEL:
        return Platform::IDCANCEL;
    case Platform::MB_YESNO:
        return Platform::IDNO;
    case Platform::MB_ABORTRETRYIGNORE:
        return Platform::IDABORT;
    default:
        return Platform::IDOK;
    }
}

// Folder browsers carry their prompt in the title, lines and all; a window title is one line.
QString TitleOf(const std::string& title) {
    QString text = QString::fromStdString(title);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

QString CleanPath(const QString& path) {
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void ShowOver(QWidget& window, QWidget* owner) {
    window.setWindowModality(Qt::ApplicationModal);
    if (owner && owner->windowHandle()) {
        window.winId();
        if (window.windowHandle())
            window.windowHandle()->setTransientParent(owner->windowHandle());
    }
}

// A played script's answer to a common dialog, put into the real one: the path typed, then Enter;
// or ESC for a cancel. Should the dialog refuse (a warning box of its own), both are closed.
void PressScriptedAnswer(QFileDialog& dialog, bool accept, const QString& path) {
    if (accept)
        dialog.selectFile(path);
    QTimer::singleShot(0, &dialog, [&dialog, accept] {
        QTest::keyClick(&dialog, accept ? Qt::Key_Return : Qt::Key_Escape);
    });
    QTimer::singleShot(kScriptAnswerLimitMs, &dialog, [&dialog] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &dialog)
            if (auto* inner = qobject_cast<QDialog*>(modal))
                inner->done(QDialog::Rejected);
        if (dialog.isVisible())
            static_cast<QDialog&>(dialog).done(QDialog::Rejected);
    });
}

} // namespace

QStringList NameFiltersOf(const std::string& filter) {
    QStringList filters;
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString caption = parts[i].trimmed();
        if (caption.isEmpty())
            break;
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            pattern = pattern.trimmed();
        filters.push_back(caption + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                          QLatin1Char(')'));
    }
    return filters;
}

struct CQtUi::WakeTarget {
    std::mutex mutex;
    CQtUi* ui = nullptr;
};

CQtUi::CQtUi(Platform::IUiBackend* script) : script(script), wakeTarget(std::make_shared<WakeTarget>()) {
    wakeTarget->ui = this;
    previous = Platform::SetUiBackend(this);
    // Any thread may wake the loop; the wait ends on the UI thread, and not at all once this is gone.
    auto wake = [target = wakeTarget] {
        std::lock_guard<std::mutex> lock(target->mutex);
        if (CQtUi* ui = target->ui)
            QMetaObject::invokeMethod(
                ui, [ui] { ui->EndWaits(); }, Qt::QueuedConnection);
    };
    Platform::CEventLoop::Instance().SetWindowSystem(
        [this](std::uint64_t milliseconds) { Wait(milliseconds); }, wake);
    // A person's act may have ended what the platform loop waits for.
    connect(&mirror, &CWindowMirror::Acted, this, &CQtUi::EndWaits);
    pump.setInterval(10);
    connect(&pump, &QTimer::timeout, this, &CQtUi::Pump);
    pump.start();
}

CQtUi::~CQtUi() {
    {
        std::lock_guard<std::mutex> lock(wakeTarget->mutex);
        wakeTarget->ui = nullptr;
    }
    Platform::CEventLoop::Instance().SetWindowSystem({}, {});
    Platform::SetUiBackend(previous);
}

void CQtUi::SetScript(Platform::IUiBackend* newScript) {
    script = newScript;
    // The script answers through this object, so that its answers are pressed on real windows.
    if (script && &Platform::CurrentUiBackend() == script)
        Platform::SetUiBackend(this);
}

void CQtUi::ProcessEventsFor(int milliseconds) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    waits.push_back(&loop);
    timer.start(std::max(0, milliseconds));
    loop.exec();
    waits.erase(std::find(waits.begin(), waits.end(), &loop));
}

void CQtUi::Wait(std::uint64_t milliseconds) {
    CPumpHold hold(*this);
    mirror.Sync();
    ProcessEventsFor(static_cast<int>(std::min<std::uint64_t>(milliseconds, INT_MAX)));
    mirror.Sync();
}

void CQtUi::EndWaits() {
    for (QEventLoop* loop : waits)
        loop->quit();
}

void CQtUi::Pump() {
    // Inside a wait the platform loop is running and runs its own tasks when the wait returns.
    if (pumpHolds > 0)
        return;
    Platform::CEventLoop::Instance().RunPending();
    mirror.Sync();
}

QWidget* CQtUi::OwnerWindow(const Platform::CWnd* owner) const {
    return mirror.TopLevelWidgetOf(owner);
}

int CQtUi::RunNested(QDialog& dialog) {
    // A person's box is a nested loop of its own, and the platform's timers go on meanwhile, as they
    // do in the platform's message boxes. The pump timer that may have opened this box does not
    // fire again inside it, so the box has its own. A script's box is pressed at once.
    const int holdsBefore = pumpHolds;
    QTimer nestedPump;
    if (!script) {
        pumpHolds = 0;
        nestedPump.setInterval(10);
        connect(&nestedPump, &QTimer::timeout, this, &CQtUi::Pump);
        nestedPump.start();
    }
    const int result = dialog.exec();
    pumpHolds = holdsBefore;
    return result;
}

int CQtUi::ShowMessageBox(const MessageBoxRequest& request) {
    const int scripted = script ? script->ShowMessageBox(request) : 0;
    mirror.Sync();
    QMessageBox box(IconOf(request.type), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), ButtonsOf(request.type));
    box.setTextFormat(Qt::PlainText);
    if (QAbstractButton* def = box.button(StandardButtonOf(Platform::DefaultButtonOf(request.type))))
        box.setDefaultButton(qobject_cast<QPushButton*>(def));
    if (QAbstractButton* escape = box.button(StandardButtonOf(EscapeAnswerOf(request.type))))
        box.setEscapeButton(escape);
    ShowOver(box, OwnerWindow(request.owner));
    if (script) {
        QPointer<QAbstractButton> press = box.button(StandardButtonOf(scripted));
        QTimer::singleShot(0, &box, [&box, press] {
            if (press)
                QTest::mouseClick(press, Qt::LeftButton);
            else
                box.done(0);
        });
        QTimer::singleShot(kScriptAnswerLimitMs, &box, [&box] { box.done(0); });
    }
    RunNested(box);
    int answer = IdOf(box.standardButton(box.clickedButton()));
    mirror.Sync();
    if (script) {
        if (answer != scripted)
            std::fprintf(stderr, "message box \"%s\": the script answered %d, the box reports %d\n",
                         request.text.c_str(), scripted, answer);
        return scripted;
    }
    return answer ? answer : EscapeAnswerOf(request.type);
}

bool CQtUi::ShowFileDialog(const Platform::FileDialogRequest& request, std::string& path) {
    std::string scripted;
    const bool scriptedOk = script && script->ShowFileDialog(request, scripted);
    mirror.Sync();
    QFileDialog dialog(nullptr, TitleOf(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (!request.open)
        dialog.setFileMode(QFileDialog::AnyFile);
    else if (request.flags & Platform::OFN_ALLOWMULTISELECT)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else if (request.flags & Platform::OFN_FILEMUSTEXIST)
        dialog.setFileMode(QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    // A script's answer was checked by the script already; it is not asked again.
    if (request.open || !(request.flags & Platform::OFN_OVERWRITEPROMPT) || script)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (const QStringList filters = NameFiltersOf(request.filter); !filters.isEmpty()) {
        // The platform's captions name their patterns themselves.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters(filters);
    }
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (!request.initialName.empty())
        dialog.selectFile(QString::fromStdString(request.initialName));
    ShowOver(dialog, OwnerWindow(request.owner));
    if (script)
        PressScriptedAnswer(dialog, scriptedOk, CleanPath(QString::fromStdString(scripted)));
    return FinishCommonDialog(dialog, "file dialog", request.title, scriptedOk, scripted, path);
}

bool CQtUi::ShowFolderDialog(const Platform::FolderDialogRequest& request, std::string& path) {
    std::string scripted;
    const bool scriptedOk = script && script->ShowFolderDialog(request, scripted);
    mirror.Sync();
    QFileDialog dialog(nullptr, TitleOf(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    ShowOver(dialog, OwnerWindow(request.owner));
    if (script)
        PressScriptedAnswer(dialog, scriptedOk, CleanPath(QString::fromStdString(scripted)));
    return FinishCommonDialog(dialog, "folder dialog", request.title, scriptedOk, scripted, path);
}

bool CQtUi::FinishCommonDialog(QFileDialog& dialog, const char* kind, const std::string& title,
                               bool scriptedOk, const std::string& scripted, std::string& path) {
    const bool accepted = RunNested(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // One path is all the platform's dialog gives back, the first of several chosen.
    const QString chosen = accepted ? dialog.selectedFiles().first() : QString();
    mirror.Sync();
    if (script) {
        if (accepted != scriptedOk ||
            (scriptedOk && CleanPath(chosen) != CleanPath(QString::fromStdString(scripted))))
            std::fprintf(stderr, "%s \"%s\": the script answered \"%s\", the dialog reports \"%s\"\n", kind,
                         title.c_str(), scripted.c_str(), chosen.toStdString().c_str());
        if (scriptedOk)
            path = scripted;
        return scriptedOk;
    }
    if (!accepted)
        return false;
    path = chosen.toStdString();
    return true;
}

bool CQtUi::OnModalIdle(Platform::CDialog& dialog) {
    if (script) {
        mirror.Sync();
        if (script->OnModalIdle(dialog)) {
            mirror.Sync();
            return true;
        }
        // Nobody else acts for a script: the loop's timers or nothing, and then the dialog is stuck.
        // The windows stay live meanwhile; on the virtual clock without costing real time, since the
        // loop moves the clock on to the next timer at once.
        {
            CPumpHold hold(*this);
            const bool real = Platform::CEventLoop::Instance().GetClockMode() == Platform::ClockMode::Real;
            ProcessEventsFor(real ? 20 : 0);
        }
        mirror.Sync();
        return false;
    }
    // A person's dialog stays live; the wait ends early for a timer of the platform, a wake or an act.
    CPumpHold hold(*this);
    mirror.Sync();
    auto& loop = Platform::CEventLoop::Instance();
    std::uint64_t wait = 50;
    if (auto due = loop.NextTimerDue())
        wait = std::min(wait, *due > loop.Now() ? *due - loop.Now() : 0);
    ProcessEventsFor(static_cast<int>(wait));
    mirror.Sync();
    return true;
}

void CQtUi::OnDialogStuck(Platform::CDialog& dialog, const std::string& reason) {
    if (script) {
        script->OnDialogStuck(dialog, reason);
        return;
    }
    std::fprintf(stderr, "dialog \"%s\": %s\n", dialog.GetWindowText().c_str(), reason.c_str());
}

} // namespace Desktop
