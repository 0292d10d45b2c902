// Tests of the library pane over the host's library window opened with a small test module (a table
// and an interface of its own): the class tree and the items with their previews, the default action
// on a double click or Enter, the module's menus, and showing, hiding and closing with the window.
#include "DesktopFixture.h"

#include "desktop/LibraryPane.h"

#include "plugin/host/KVTessaResourceManager.h"

#include "platform/Guid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <memory>

namespace {

using KVTessaResourceManager::CDBResource;
using KVTessaResourceManager::CManagerInterface;
using KVTessaResourceManager::NewItemRecord;

// The test module's append data is the item's file key; its files are <key>.glb in the folder it is
// given and Preview/<picture> below it.
class TestTable : public CDBResource {
public:
    TestTable() : CDBResource("Model") {}
    // Only counts its calls. The closing test uses the count to tell the two ways of closing
    // apart: it expects 1 after the pane is closed by hand and 0 after the module closes the
    // window itself.
    void CloseAuxiliaryWindows() override { ++auxiliaryClosed; }
    // Builds both paths from the item's fields alone and does not look whether the files exist.
    // With folder "/lib", append data "k1" and picture "k1.png" it gives "/lib/k1.glb" and
    // "/lib/Preview/k1.png".
    bool PackItemFiles(std::string folder, const ItemNode& item, FileMap& files, std::string& json) override {
        files["FileName"] = folder + "/" + item.appendData + ".glb";
        files["PreviewFileName"] = folder + "/Preview/" + item.picture;
        json = "{}";
        return true;
    }
    int auxiliaryClosed = 0;
};

// The module's side of the library window. It writes down what it is asked to run, as "command@id"
// strings or bare item ids, so a test can compare both the choice and the class or item it was
// meant for.
class TestInterface : public CManagerInterface {
public:
    TestInterface(TestTable* table, std::string libraryFolder, std::string model, std::string picture)
        : CManagerInterface(table), libraryFolder(std::move(libraryFolder)), model(std::move(model)),
          picture(std::move(picture)) {}

    // Adds the module's single entry. The menu test expects the pane's own "导入…" after it.
    bool GetClassMenuCommands(std::vector<std::string>& commands) override {
        commands.push_back("添加模型");
        return true;
    }
    // Appends at the end and keeps what the list already holds. The menu test expects these two
    // first, followed by the pane's "删除" and "导出…".
    bool GetItemMenuCommands(std::vector<std::string>& commands) override {
        commands.insert(commands.end(), {"修改模型参数", "单点插入"});
        return true;
    }
    std::string GetManagerTitle() override { return "模型管理器"; }

    // "添加模型" hands back one new item whose files it wrote into the library folder.
    bool OnClassCommand(Platform::CWnd*, std::string& command,
                        std::vector<NewItemRecord>& newItems) override {
        // The class is not passed as an argument; it is read from currentClassId, so this record
        // also shows that the member was set before the command ran.
        classCommands.push_back(command + "@" + std::to_string(currentClassId));
        // A new key for each call keeps the files of repeated uploads apart; the model and its
        // preview share it as their file name.
        const std::string key = Platform::GuidToString(Platform::CreateGuid());
        Copy(model, libraryFolder + "/" + key + ".glb");
        Copy(picture, libraryFolder + "/Preview/" + key + ".png");
        // Handed back only after both files have been written, so the record does not name files
        // still to come.
        newItems.push_back({"新模型", key, libraryFolder + "/Preview/" + key + ".png"});
        return true;
    }
    bool OnItemCommand(Platform::CWnd*, std::string& command, int itemId, std::string&, std::string&, bool*,
                       bool*) override {
        itemCommands.push_back(command + "@" + std::to_string(itemId));
        return true;
    }
    bool OnItemDefaultAction(Platform::CWnd*, std::string&, int itemId, std::string&, std::string&, bool*,
                             bool*) override {
        defaultActions.push_back(itemId);
        return true;
    }

    // Static and void because ASSERT_TRUE can only return from a void function. A failed copy
    // marks the test as failed but ends only this call; OnClassCommand still goes on and hands
    // back its record.
    static void Copy(const std::string& from, const std::string& to) {
        std::string bytes;
        ASSERT_TRUE(Platform::ReadWholeFile(from, bytes)) << from;
        ASSERT_TRUE(Platform::WriteFileAtomically(to, bytes)) << to;
    }

    std::string libraryFolder, model, picture;
    std::vector<std::string> classCommands, itemCommands;
    std::vector<int> defaultActions;
};

// Stores two class paths and two items before the pane is made, and opens the library window only
// when a test calls Open(), so that the closed state can be tested too.
class LibraryPaneTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        // A failed ASSERT in the base set-up returns only from that function, so without this
        // check the lines below would run on a host that is half set up.
        if (HasFatalFailure())
            return;
        std::string error;
        ASSERT_TRUE(Sandbox::CreateFolders(Ws().LibraryFolder() + "/Preview", &error)) << error;
        model = Box("model", {0, 0, 0}, {2, 3, 4});
        red = folder + "/red.png";
        // One flat colour, so that scaling the picture down to an icon leaves the middle pixel red
        // enough for the preview test to recognise.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(220, 20, 20));
        ASSERT_TRUE(picture.save(QString::fromStdString(red), "PNG"));
        // A path of two names and a path of one make the three rows the tests expect in the tree.
        // The ids come back through the second argument.
        ASSERT_TRUE(Library().CreateClassPath({"植物", "乔木"}, treeClass, &error)) << error;
        ASSERT_TRUE(Library().CreateClassPath({"建筑"}, buildingClass, &error)) << error;
        // One item with a picture and one without, both in the same class, so a single list shows
        // the item's own preview next to the plain icon.
        camphor = StoredItem(treeClass, "樟树", red);
        bare = StoredItem(treeClass, "无图", "");
        pane = std::make_unique<Desktop::CLibraryPane>(host);
    }

    void TearDown() override {
        // The pane was built over the host, so it goes before the base class takes the host's
        // set-up down.
        pane.reset();
        DesktopTest::TearDown();
    }

    // Opens the window as a module's ShowManager does: both objects go to the framework.
    void Open() {
        table = new TestTable();
        table->Init();
        iface = new TestInterface(table, Ws().LibraryFolder(), model, red);
        std::string text = "打开";
        ASSERT_TRUE(KVTessaResourceManager::ShowManager(&host.ViewWindow().View(), iface, text));
        // The pane is waited for and not expected to be visible as soon as ShowManager returns.
        // Tests may read its tree and list once Open() is through.
        ASSERT_TRUE(WaitFor([&] { return pane->isVisible(); }));
    }

    // Puts the item straight into the workspace, past the library window. It uses EXPECT because a
    // function with a return value cannot use ASSERT; a failed AddItem that leaves the id alone
    // therefore yields 0.
    int StoredItem(int classId, const std::string& name, const std::string& picture) {
        Sandbox::NewItem item;
        item.classId = classId;
        item.name = name;
        item.appendData = name;
        item.modelPath = model;
        item.picturePath = picture;
        int id = 0;
        std::string error;
        EXPECT_TRUE(Ws().Items().AddItem(item, id, &error)) << error;
        return id;
    }

    // Lists the rows from top to bottom, with two spaces for each ancestor, so "乔木" under "植物"
    // becomes "  乔木". A parent that is not unfolded gets " (folded)", which lets one comparison
    // check order, depth and unfolding together.
    std::vector<std::string> TreeRows() const {
        std::vector<std::string> rows;
        for (QTreeWidgetItemIterator it(pane->ClassTreeWidget()); *it; ++it) {
            std::string row;
            for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent())
                row += "  ";
            row += (*it)->text(0).toStdString();
            // A row without children is not expanded either, so the child count is tested first to
            // keep leaves unmarked.
            if ((*it)->childCount() > 0 && !(*it)->isExpanded())
                row += " (folded)";
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<std::string> ListedItems() const {
        std::vector<std::string> names;
        for (int i = 0; i < pane->ItemListWidget()->count(); ++i)
            names.push_back(pane->ItemListWidget()->item(i)->text().toStdString());
        return names;
    }

    // Searches by the id stored with the entry and not by its text, and returns null when the
    // shown class does not list the item.
    QListWidgetItem* Listed(int itemId) const {
        QListWidget* list = pane->ItemListWidget();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Desktop::CLibraryPane::kIdRole).toInt() == itemId)
                return list->item(i);
        return nullptr;
    }

    // Looks through the rows at every depth, so a nested class is found by its id as well as a top
    // one.
    QTreeWidgetItem* ClassRow(int classId) const {
        for (QTreeWidgetItemIterator it(pane->ClassTreeWidget()); *it; ++it)
            if ((*it)->data(0, Desktop::CLibraryPane::kIdRole).toInt() == classId)
                return *it;
        return nullptr;
    }

    // An icon view places its items once the loop runs.
    static bool LaidOut(QListWidget* list) {
        // True once each entry lies wholly inside the viewport, so the list must fit without
        // scrolling. The final count check keeps an empty list, which would pass the loop
        // untested, from counting as laid out.
        return WaitFor([list] {
            for (int i = 0; i < list->count(); ++i)
                if (!list->viewport()->rect().contains(list->visualItemRect(list->item(i))))
                    return false;
            return list->count() > 0;
        });
    }

    // Right-clicks at the point of the view and chooses the entry of the menu that opens; the menu's
    // entries are returned.
    QStringList ChooseFromMenu(QAbstractItemView* view, const QPoint& at, const QString& entry) {
        QStringList entries;
        QTimer chooser;
        // The timer is armed before the event is sent, because the menu may run its own event loop
        // inside sendEvent and nothing after that call would run until it closes.
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            // There is no popup until the menu has opened; returning leaves the timer running, so
            // the next tick looks again.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Stopped before an entry is triggered: a command that runs the event loop could
            // otherwise let a second tick trigger it again.
            chooser.stop();
            for (QAction* action : menu->actions())
                if (!action->isSeparator())
                    entries << action->text();
            for (QAction* action : menu->actions())
                if (action->text() == entry)
                    action->trigger();
            // Also ends a menu in which no entry matched, as when a test passes an empty name;
            // otherwise it would stay open.
            menu->close();
        });
        chooser.start(10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &event);
        return entries;
    }

    Sandbox::CLibraryWindow& Library() { return host.Library(); }

    std::string model, red;
    int treeClass = 0, buildingClass = 0;
    int camphor = 0, bare = 0;
    // Plain pointers without ownership. Each Open() replaces both, so counts and records read
    // afterwards belong to the window opened last.
    TestTable* table = nullptr;
    TestInterface* iface = nullptr;
    std::unique_ptr<Desktop::CLibraryPane> pane;
};

TEST_F(LibraryPaneTest, ItShowsTheClassTreeAndTheItemsWithTheirPreviews) {
    EXPECT_FALSE(pane->isVisible()) << "hidden while the library window is closed";
    Open();
    EXPECT_EQ(pane->windowTitle(), "模型管理器");
    EXPECT_EQ(TreeRows(), (std::vector<std::string>{"植物", "  乔木", "建筑"}));

    pane->SelectClass(treeClass);
    EXPECT_EQ(pane->CurrentClass(), treeClass);
    EXPECT_EQ(ListedItems(), (std::vector<std::string>{"樟树", "无图"}));
    // The 64 x 48 picture keeps its shape within 32 x 32, so the middle pixel lies on the picture
    // and not on an empty margin. The limits below leave room around the fill of 220, 20, 20.
    const QImage preview = Listed(camphor)->icon().pixmap(32, 32).toImage();
    ASSERT_FALSE(preview.isNull());
    const QRgb middle = preview.pixel(preview.width() / 2, preview.height() / 2);
    EXPECT_TRUE(qRed(middle) > 180 && qGreen(middle) < 60 && qBlue(middle) < 60) << "the item's own picture";
    const QIcon plain = Listed(bare)->icon();
    ASSERT_FALSE(plain.isNull()) << "an item without a picture has a plain icon";
    const QImage plainImage = plain.pixmap(32, 32).toImage();
    EXPECT_NE(plainImage, preview);

    pane->SelectClass(buildingClass);
    EXPECT_TRUE(ListedItems().empty());

    // An item stored meanwhile (by a command that ran elsewhere) shows once the table has it.
    StoredItem(buildingClass, "厂房", red);
    std::string error;
    // StoredItem wrote past the window, so the library has to read its table again; the pane then
    // follows through the event loop, hence the wait.
    ASSERT_TRUE(Library().Refresh(&error)) << error;
    EXPECT_TRUE(WaitFor([&] { return ListedItems() == std::vector<std::string>{"厂房"}; }));
}

TEST_F(LibraryPaneTest, ADoubleClickOrEnterOnAnItemRunsItsDefaultAction) {
    Open();
    pane->SelectClass(treeClass);
    QListWidget* list = pane->ItemListWidget();
    // The click positions come from the entries' rectangles, which mean nothing before the list
    // has been laid out.
    ASSERT_TRUE(LaidOut(list));
    const QPoint camphorAt = list->visualItemRect(Listed(camphor)).center();
    // The window system's double click: a click, then a press that is the double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, camphorAt);
    EXPECT_TRUE(iface->defaultActions.empty()) << "a single click only selects";
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, camphorAt);
    EXPECT_EQ(iface->defaultActions, std::vector<int>{camphor});

    // The clicks above left the other item current, so the current item is changed first to show
    // that Enter acts on the new one.
    list->setCurrentItem(Listed(bare));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(iface->defaultActions, (std::vector<int>{camphor, bare}));
}

TEST_F(LibraryPaneTest, TheMenusOfferTheModulesCommandsAndTheirResultsShow) {
    Open();
    QTreeWidget* tree = pane->ClassTreeWidget();
    const QPoint buildingAt = tree->visualItemRect(ClassRow(buildingClass)).center();
    const QStringList classEntries = ChooseFromMenu(tree, buildingAt, "添加模型");
    EXPECT_EQ(classEntries, (QStringList{"添加模型", "导入…"}));
    // No class was selected before the right click, so the id in the record shows that the click
    // itself chose the class.
    EXPECT_EQ(iface->classCommands, std::vector<std::string>{"添加模型@" + std::to_string(buildingClass)});
    EXPECT_EQ(pane->CurrentClass(), buildingClass);
    EXPECT_EQ(ListedItems(), std::vector<std::string>{"新模型"}) << "the uploaded item shows at once";
    EXPECT_TRUE(pane->LastProblems().isEmpty()) << pane->LastProblems().toStdString();

    pane->SelectClass(treeClass);
    QListWidget* list = pane->ItemListWidget();
    ASSERT_TRUE(LaidOut(list));
    const QPoint bareAt = list->visualItemRect(Listed(bare)).center();
    const QStringList itemEntries = ChooseFromMenu(list, bareAt, "单点插入");
    EXPECT_EQ(itemEntries, (QStringList{"修改模型参数", "单点插入", "删除", "导出…"}));
    EXPECT_EQ(iface->itemCommands, std::vector<std::string>{"单点插入@" + std::to_string(bare)});

    // A menu left without a choice runs nothing.
    ChooseFromMenu(list, bareAt, "");
    EXPECT_EQ(iface->itemCommands.size(), 1u);
}

TEST_F(LibraryPaneTest, ItFollowsTheLibraryWindowAndClosingItClosesTheWindow) {
    Open();
    pane->close();
    EXPECT_FALSE(Library().IsOpen()) << "the person closed the library window";
    EXPECT_EQ(table->auxiliaryClosed, 1);
    // Leaves time for a late update to bring the pane back, which the next check would then catch.
    QTest::qWait(250);
    EXPECT_FALSE(pane->isVisible());

    // Opening again makes a new table whose count starts at 0, so the last check is not mixed up
    // with the close above.
    Open();
    EXPECT_EQ(TreeRows().size(), 3u);
    // The module closes the window (ShowManager without an interface): the pane goes with it.
    std::string text;
    ASSERT_TRUE(KVTessaResourceManager::ShowManager(nullptr, nullptr, text));
    EXPECT_TRUE(WaitFor([&] { return !pane->isVisible(); }));
    EXPECT_EQ(table->auxiliaryClosed, 0) << "not closed by the person";
}

} // namespace
