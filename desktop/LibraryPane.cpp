// The library window as a Qt window: the table's class tree and items, preview icons from the item
// store, and the menus whose commands the host's library window runs.
#include "desktop/LibraryPane.h"

#include "sandbox/host/HostSandbox.h"
#include "sandbox/host/LibraryWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace Desktop {
namespace {

// Mirrors the host's library window in Qt widgets by polling it rather than by being notified.
// Each tick compares the window's identity, visibility, caption and a hash of its table with what
// is on display, and refills the tree and the list only when they differ. Menu choices and double
// clicks go to the host's library window as commands; afterwards the table is read again and the
// widgets are refilled. Both menus and commands can run nested event loops in which the poll still
// fires, so code here carries ids across such calls, not item pointers.
constexpr int kPollMilliseconds = 100;
constexpr int kIconSide = 96;
const char* const kDefaultCaption = "模型库";

// The framework's own entries, below the module's commands.
const char* const kDeleteEntry = "删除";
// These captions also identify the entries: the menu handlers compare the chosen text with them.
const char* const kExportEntry = "导出…";
const char* const kImportEntry = "导入…";

// QString::fromStdString reads the bytes as UTF-8, and toStdString in the menu handlers turns a
// command back the same way.
QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// An order-dependent running hash: each byte is XORed in and the value multiplied, modulo 2^64. It
// only serves to notice changes between two polls, so a collision would merely leave a change
// undisplayed.
class Hash {
public:
    // The length follows the bytes so that neighbouring texts can't run together: "ab" then "c"
    // feeds a different sequence from "a" then "bc".
    void Add(const std::string& text) {
        for (unsigned char c : text)
            value = (value ^ c) * 1099511628211ull;
        Add(static_cast<int>(text.size()));
    }
    // Feeds four bytes, lowest first. The cast to unsigned keeps the shifts well defined for
    // negative numbers; -1 becomes four bytes of 0xFF.
    void Add(int number) {
        for (int i = 0; i < 4; ++i)
            value = (value ^ ((static_cast<unsigned>(number) >> (8 * i)) & 0xFFu)) * 1099511628211ull;
    }
    std::uint64_t Value() const { return value; }

private:
    std::uint64_t value = 1469598103934665603ull;
};

// A menu of the commands, shown at the point; the chosen text, empty when none was chosen. The menu is
// gone before the caller runs the command, so a dialog the command opens finds no popup in its way.
QString ChooseCommand(QWidget* owner, const QPoint& global, const std::vector<std::string>& commands,
                      const QStringList& framework) {
    QMenu menu(owner);
    QString chosen;
    auto add = [&](const QString& text) {
        QAction* action = menu.addAction(text);
        // The text is captured by value because the lambda outlives this call of add; chosen is
        // captured by reference and stays alive until exec has returned.
        QObject::connect(action, &QAction::triggered, &menu, [&chosen, text] { chosen = text; });
    };
    for (const std::string& command : commands)
        add(Text(command));
    // The separator is added only when there are entries on both sides of it.
    if (!commands.empty() && !framework.isEmpty())
        menu.addSeparator();
    for (const QString& text : framework)
        add(text);
    if (menu.isEmpty())
        return {};
    // Blocks in the menu's own event loop, where timers go on firing. Dismissing the menu triggers
    // no action, so chosen stays empty.
    menu.exec(global);
    return chosen;
}

} // namespace

// Qt::Window makes the pane a top-level window even with a parent; the parent still owns it and is
// what PlaceBesideOwner positions it against.
CLibraryPane::CLibraryPane(Sandbox::CSandboxHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), host(host), library(host.Library()) {
    setWindowTitle(kDefaultCaption);
    // The view keeps the keyboard when the library opens: the module's keys (Enter, Esc) go there.
    setAttribute(Qt::WA_ShowWithoutActivating);
    plainIcon = style()->standardIcon(QStyle::SP_FileIcon);

    // The tree, list and label are made without a parent; the splitter and the layout below take
    // them over, so Qt deletes them with the pane.
    tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    list = new QListWidget;
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(kIconSide, kIconSide));
    // Each cell is 96 + 32 = 128 wide and 96 + 40 = 136 high, which leaves room under the icon for
    // a wrapped name.
    list->setGridSize(QSize(kIconSide + 32, kIconSide + 40));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setWordWrap(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    status = new QLabel;
    status->setWordWrap(true);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(tree);
    splitter->addWidget(list);
    splitter->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(splitter, 1);
    layout->addWidget(status);
    resize(760, 520);

    // Runs for a click, a key or SelectClass, but not for Rebuild, which blocks the tree's
    // signals. That is how classChosen tells a real choice from the default one.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!item)
            return;
        classChosen = true;
        ShowItemsOf(item->data(0, kIdRole).toInt());
    });
    connect(tree, &QWidget::customContextMenuRequested, this, &CLibraryPane::ClassMenuAt);
    connect(list, &QWidget::customContextMenuRequested, this, &CLibraryPane::ItemMenuAt);
    // A double click or Enter.
    connect(list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // The id is taken before the command runs: a dialog inside it lets the poll refill the
        // list, which deletes this item.
        const int itemId = item->data(kIdRole).toInt();
        Report("默认操作", library.RunDefaultAction(itemId));
        RefreshNow();
    });
    connect(&poller, &QTimer::timeout, this, &CLibraryPane::Poll);
    poller.start(kPollMilliseconds);
}

CLibraryPane::~CLibraryPane() = default;

// The status label is the only place where problems are kept, so whatever last wrote to it is what
// this returns.
QString CLibraryPane::LastProblems() const {
    return status->text();
}

// Tells three states apart: library closed, a window not yet shown here, and the window already
// shown. shownWindow is compared by address only and reset to null on closing, so that the next
// opening counts as new.
void CLibraryPane::Poll() {
    if (!library.IsOpen()) {
        shownWindow = nullptr;
        if (isVisible())
            hide();
        return;
    }
    // The module hides the library window while the person places what it handed over.
    if (shownWindow == library.Window() && library.Window()->IsWindowVisible() != isVisible()) {
        if (isVisible())
            hide();
        else
            show();
    }
    // An empty caption falls back to the default title; the title is set only on a difference, not
    // on every tick.
    const QString caption = Text(library.Window()->GetWindowText());
    const QString title = caption.isEmpty() ? QString(kDefaultCaption) : caption;
    if (windowTitle() != title)
        setWindowTitle(title);
    if (shownWindow != library.Window()) {
        // Opened, or opened again over another table.
        shownWindow = library.Window();
        status->clear();
        Rebuild();
        // Placement is done once, so a later opening keeps the position the person gave the pane.
        // If the owner wasn't visible, placed stays false and the next opening tries again.
        if (!placed)
            PlaceBesideOwner();
        show();
        raise();
        return;
    }
    // Catches changes made to the table by others than this pane, such as a command still running
    // its dialog.
    if (ContentSignature() != shownContent)
        Rebuild();
}

void CLibraryPane::PlaceBesideOwner() {
    // Beside the main window rather than over its view, where the person's clicks go.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible())
        return;
    // Set before a spot is found: if none of the cases below fits, the pane stays where it is and
    // isn't placed again.
    placed = true;
    const QRect frame = owner->frameGeometry();
    const QRect room = owner->screen()->availableGeometry();
    constexpr int kGap = 8;
    constexpr int kNarrowest = 320;
    // Tries right, left, narrowed to the right, then below. On a screen 0 to 1919, an owner
    // spanning 100 to 1099 gives 1099 + 8 + 760 = 1867, so the pane goes to x = 1107. An owner
    // spanning 100 to 1299 leaves no full width on either side, but 1919 - 1299 - 8 = 612 is at
    // least 320, so the pane shrinks to 612.
    if (frame.right() + kGap + width() <= room.right())
        move(frame.right() + kGap, frame.top());
    else if (frame.left() - kGap - width() >= room.left())
        move(frame.left() - kGap - width(), frame.top());
    else if (room.right() - frame.right() - kGap >= kNarrowest) {
        // Narrower, in the room to the right.
        resize(room.right() - frame.right() - kGap, height());
        move(frame.right() + kGap, frame.top());
    } else if (frame.bottom() + kGap + kNarrowest <= room.bottom()) {
        // Below, as wide as the main window.
        resize(std::min(width(), room.width()), std::min(height(), room.bottom() - frame.bottom() - kGap));
        move(frame.left(), frame.bottom() + kGap);
    }
}

// Rebuilds even when the signature is unchanged, since the signature doesn't look at the picture
// files themselves. A failed refresh puts its error in the status in place of an earlier report,
// and the table's present content is still shown.
void CLibraryPane::RefreshNow() {
    if (library.IsOpen()) {
        std::string error;
        if (!library.Refresh(&error))
            status->setText(Text(error));
    }
    Poll();
    // Asked again because the library may have been closed by the command that led here; Poll has
    // then hidden the pane.
    if (library.IsOpen())
        Rebuild();
}

void CLibraryPane::closeEvent(QCloseEvent* event) {
    // The person closes the library window; the module's auxiliary windows close with it.
    if (library.IsOpen())
        library.CloseByUser();
    // Forgetting the window makes the next poll treat an open library as newly opened, even one at
    // the same address.
    shownWindow = nullptr;
    event->accept();
}

// Covers the whole class tree but only the items of currentClass, so changes to items in other
// classes cause no refill.
std::uint64_t CLibraryPane::ContentSignature() {
    Hash hash;
    for (const Sandbox::LibraryClassEntry& entry : library.ClassTree()) {
        hash.Add(entry.id);
        hash.Add(entry.parentId);
        hash.Add(entry.name);
    }
    // Marks the end of the classes, so that a class entry and an item entry can't be mistaken for
    // each other in the hash.
    hash.Add(-1);
    KVTessaResourceManager::CDBResource* table = library.Table();
    for (const Sandbox::LibraryItemEntry& entry : library.ItemsOfClass(currentClass)) {
        hash.Add(entry.id);
        hash.Add(entry.name);
        KVTessaResourceManager::CDBResource::ItemNode node;
        // The picture and revision catch a changed item whose id and name stayed the same; without
        // a table or the item's details, only id and name count.
        if (table && table->GetItemFullInfo(node, entry.id)) {
            hash.Add(node.picture);
            hash.Add(node.revision);
        }
    }
    return hash.Value();
}

void CLibraryPane::Rebuild() {
    const std::vector<Sandbox::LibraryClassEntry> classes = library.ClassTree();
    const int keep = currentClass;
    {
        // Without this, clear and setCurrentItem would run the handler of currentItemChanged, mark
        // the class as chosen by the person and fill the list too early.
        QSignalBlocker blocker(tree);
        tree->clear();
        QMap<int, QTreeWidgetItem*> made;
        for (const Sandbox::LibraryClassEntry& entry : classes) {
            // A parent is found only if it came earlier in the class list; an entry whose parent
            // hasn't been made yet, or doesn't exist, goes to the top level.
            QTreeWidgetItem* parent = made.value(entry.parentId, nullptr);
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
            item->setText(0, Text(entry.name));
            item->setData(0, kIdRole, entry.id);
            made.insert(entry.id, item);
        }
        tree->expandAll();
        // Until the person chooses a class, the first class with items stays the one shown.
        QTreeWidgetItem* current = classChosen ? made.value(keep, nullptr) : nullptr;
        // At first the first class with items of its own, so that there is something to place.
        for (std::size_t i = 0; !current && i < classes.size(); ++i)
            if (!library.ItemsOfClass(classes[i].id).empty())
                current = made.value(classes[i].id, nullptr);
        // No class has items: the first top-level one is shown, and with no classes at all
        // currentClass becomes 0.
        if (!current && tree->topLevelItemCount() > 0)
            current = tree->topLevelItem(0);
        if (current)
            tree->setCurrentItem(current);
        currentClass = current ? current->data(0, kIdRole).toInt() : 0;
    }
    // Called directly, because the blocked signal didn't fill the list.
    ShowItemsOf(currentClass);
}

// Goes through the tree's current item, so the signal handler does the rest as for a click. An
// unknown id changes nothing.
void CLibraryPane::SelectClass(int classId) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, kIdRole).toInt() == classId) {
            tree->setCurrentItem(*it);
            return;
        }
}

void CLibraryPane::ShowItemsOf(int classId) {
    currentClass = classId;
    // Taken before clear, which deletes the items; the selection is restored by id for those still
    // listed.
    std::vector<int> selected = SelectedItems();
    list->clear();
    for (const Sandbox::LibraryItemEntry& entry : library.ItemsOfClass(classId)) {
        auto* item = new QListWidgetItem(PreviewIcon(entry.id), Text(entry.name), list);
        item->setData(kIdRole, entry.id);
        item->setToolTip(Text(entry.name));
        if (std::find(selected.begin(), selected.end(), entry.id) != selected.end())
            item->setSelected(true);
    }
    // Recorded last and after currentClass is set, since the signature depends on that class; the
    // next poll then finds no difference and leaves the list alone.
    shownContent = ContentSignature();
}

QIcon CLibraryPane::PreviewIcon(int itemId) {
    // The store's copy is the item's picture; the framework's cached copy serves when the store has
    // none (a picture the table registered itself).
    QString path = Text(host.GetWorkspace().Items().StoredPicturePath(itemId));
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        path.clear();
        KVTessaResourceManager::CDBResource::ItemNode node;
        KVTessaResourceManager::CDBResource* table = library.Table();
        if (table && table->GetItemFullInfo(node, itemId)) {
            const QString cached = Text(library.CachedPicturePath(node.picture));
            if (!cached.isEmpty() && QFileInfo::exists(cached))
                path = cached;
        }
    }
    if (path.isEmpty())
        return plainIcon;
    const QFileInfo file(path);
    Preview& preview = previews[itemId];
    // Path, size and modification time together decide whether the decoded icon is still good. A
    // new entry has an empty path and size -1, so it never matches an existing file.
    if (preview.path == path && preview.size == file.size() &&
        preview.modified == file.lastModified().toMSecsSinceEpoch())
        return preview.icon;
    // Stored before decoding, so an unreadable picture is remembered with the plain icon and tried
    // again only once its file changes.
    preview.path = path;
    preview.size = file.size();
    preview.modified = file.lastModified().toMSecsSinceEpoch();
    // The store names its pictures "<id>.preview": the reader goes by their content.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        preview.icon = plainIcon;
        return preview.icon;
    }
    // Centred on a square, so that the names below line up whatever the pictures' shapes.
    QPixmap square(kIconSide, kIconSide);
    square.fill(Qt::transparent);
    // A 200 by 100 picture becomes 96 by 48 and is drawn at x = 0, y = (96 - 48) / 2 = 24. Smaller
    // pictures are enlarged in the same way.
    const QImage scaled = image.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&square);
    painter.drawImage((kIconSide - scaled.width()) / 2, (kIconSide - scaled.height()) / 2, scaled);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    preview.icon = QIcon(square);
    return preview.icon;
}

std::vector<int> CLibraryPane::SelectedItems() const {
    std::vector<int> ids;
    for (QListWidgetItem* item : list->selectedItems())
        ids.push_back(item->data(kIdRole).toInt());
    return ids;
}

void CLibraryPane::ClassMenuAt(const QPoint& position) {
    QTreeWidgetItem* item = tree->itemAt(position);
    if (!item)
        return;
    // Kept as an id because the item may be gone once the menu closes: the poll can refill the
    // tree meanwhile.
    const int classId = item->data(0, kIdRole).toInt();
    tree->setCurrentItem(item);
    const QString command =
        ChooseCommand(this, tree->viewport()->mapToGlobal(position), library.ClassMenu(), {kImportEntry});
    if (command.isEmpty())
        return;
    // Only a text comes back from the menu, so the framework's entry is sorted out here before the
    // rest goes to the module.
    if (command == kImportEntry) {
        ImportInto(classId);
        return;
    }
    Report(command, library.RunClassCommand(classId, command.toStdString()));
    RefreshNow();
}

void CLibraryPane::ItemMenuAt(const QPoint& position) {
    QListWidgetItem* item = list->itemAt(position);
    if (!item)
        return;
    const int itemId = item->data(kIdRole).toInt();
    // A right click outside the selection replaces it with the clicked item; inside it, the whole
    // selection is kept.
    if (!item->isSelected()) {
        list->clearSelection();
        item->setSelected(true);
    }
    // Fixed before the menu opens, so delete and export act on what was selected at the click.
    std::vector<int> selected = SelectedItems();
    const QString command = ChooseCommand(this, list->viewport()->mapToGlobal(position), library.ItemMenu(),
                                          {kDeleteEntry, kExportEntry});
    if (command.isEmpty())
        return;
    if (command == kDeleteEntry) {
        DeleteItems(selected);
        return;
    }
    if (command == kExportEntry) {
        ExportItems(selected);
        return;
    }
    // A module command gets the clicked item alone, however many are selected; only delete and
    // export take them all.
    Report(command, library.RunItemCommand(itemId, command.toStdString()));
    RefreshNow();
}

// Replaces the previous status. Without problems it becomes empty; otherwise it's the quoted
// command followed by the problems on one line.
void CLibraryPane::Report(const QString& command, const Sandbox::LibraryCommandOutcome& outcome) {
    QStringList lines;
    for (const std::string& problem : outcome.problems)
        lines << Text(problem);
    status->setText(lines.isEmpty() ? QString() : "“" + command + "”：" + lines.join("；"));
}

void CLibraryPane::DeleteItems(const std::vector<int>& itemIds) {
    if (itemIds.empty())
        return;
    KVTessaResourceManager::CDBResource* table = library.Table();
    // The name is asked only for a single item with a table at hand; otherwise the question gives
    // the count.
    const QString question = itemIds.size() == 1 && table
                                 ? QString("确定删除“%1”吗？").arg(Text(table->GetItemName(itemIds.front())))
                                 : QString("确定删除选中的 %1 个模型吗？").arg(itemIds.size());
    if (QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes)
        return;
    QStringList problems;
    // One failure doesn't stop the rest; the errors are gathered and shown together. The cached
    // icon is dropped either way and decoded again if the item is still listed.
    for (int itemId : itemIds) {
        std::string error;
        if (!library.DeleteItem(itemId, &error))
            problems << Text(error);
        previews.remove(itemId);
    }
    status->setText(problems.join("；"));
    RefreshNow();
}

void CLibraryPane::ExportItems(const std::vector<int>& itemIds) {
    // The library window asks where with the platform's save dialog, which the UI shows as a window.
    std::string error;
    status->setText(library.ExportItems(itemIds, std::string(), &error) ? QString() : Text(error));
}

void CLibraryPane::ImportInto(int classId) {
    std::vector<int> created;
    std::string error;
    status->setText(library.ImportItems(classId, std::string(), created, &error) ? QString() : Text(error));
    // Runs after a failure too, so the pane shows whatever the store holds by then.
    RefreshNow();
}

} // namespace Desktop
