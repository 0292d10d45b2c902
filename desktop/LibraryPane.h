// The host's library window as a real window: the class tree, the items of the chosen class with
// their preview pictures, and the module's class and item menus.
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QTreeWidget;

namespace Sandbox {
class CSandboxHost;
class CLibraryWindow;
struct LibraryCommandOutcome;
} // namespace Sandbox

namespace Desktop {

// Shown while the host's library window is open and hidden when it closes; closing it is the
// person closing the library window. The commands it runs may open the module's dialogs and message
// boxes, which run their loops inside the command; the tree and the items are read again after each.
class CLibraryPane : public QWidget {
    Q_OBJECT

public:
    explicit CLibraryPane(Sandbox::CSandboxHost& host, QWidget* parent = nullptr);
    ~CLibraryPane() override;

    // The class whose items are listed (0: none).
    int CurrentClass() const { return currentClass; }
    void SelectClass(int classId);
    QTreeWidget* ClassTreeWidget() const { return tree; }
    QListWidget* ItemListWidget() const { return list; }
    // What the latest command reported beside the module's answer (empty when all went well).
    QString LastProblems() const;

    // The data role of the id: a tree entry's class, a list entry's item.
    static constexpr int kIdRole = Qt::UserRole;

public slots:
    // Reads the store into the library window's table again and shows it.
    void RefreshNow();
    // Follows the library window: shows or hides, takes its caption, shows changes of its table.
    void Poll();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PlaceBesideOwner();
    void Rebuild();
    void ShowItemsOf(int classId);
    std::uint64_t ContentSignature();
    QIcon PreviewIcon(int itemId);
    void ClassMenuAt(const QPoint& position);
    void ItemMenuAt(const QPoint& position);
    void Report(const QString& command, const Sandbox::LibraryCommandOutcome& outcome);
    void DeleteItems(const std::vector<int>& itemIds);
    void ExportItems(const std::vector<int>& itemIds);
    void ImportInto(int classId);
    std::vector<int> SelectedItems() const;

    Sandbox::CSandboxHost& host;
    Sandbox::CLibraryWindow& library;
    QTreeWidget* tree = nullptr;
    QListWidget* list = nullptr;
    QLabel* status = nullptr;
    QTimer poller;
    const void* shownWindow = nullptr; // the library window this pane shows, while it is open
    bool placed = false;
    int currentClass = 0;
    bool classChosen = false; // the person (or SelectClass) chose the class shown
    std::uint64_t shownContent = 0;
    // Preview icons by item, kept while their file stays the same.
    struct Preview {
        QString path;
        qint64 size = -1;
        qint64 modified = 0;
        QIcon icon;
    };
    QHash<int, Preview> previews;
    QIcon plainIcon;
};

} // namespace Desktop
