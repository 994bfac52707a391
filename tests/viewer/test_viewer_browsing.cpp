// The viewer's "File System" dock: the tree and its model, the navigation history with the address
// box and the Back, Forward, Go Up and Home actions, the tree menu, dragging in the tree.
#include "filesystemtree.h"
#include "imageobject.h"
#include "iq_test_paths.h"
#include "prompts.h"
#include "rawfixtures.h"
#include "view.h"
#include "vximageviewer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A temporary working folder holding folders A, B, C, D, an empty folder E, F with one file and
// a picture in A; HOME points at a folder of its own.
class Browsing : public ::testing::Test {
protected:
    // The current folder and HOME belong to the whole process. Both are saved before the first
    // ASSERT, because googletest runs TearDown even when SetUp has stopped early. The window is
    // not made here, so a test can still add files that must exist beforehand.
    void SetUp() override
    {
        previous = QDir::currentPath();
        previousHome = qgetenv("HOME");
        QDir root(work.path());
        for (const char *folder : {"config", "A", "B", "C", "D", "E", "F", "home"})
            ASSERT_TRUE(root.mkpath(folder));
        ASSERT_TRUE(fixtures::writeFile(work.filePath("F/one.txt").toStdString(), {1, 2, 3}));
        fixtures::ContainerSpec spec;
        spec.width = 16;
        spec.height = 8;
        spec.hdrMode = 1;
        ASSERT_TRUE(fixtures::writeFile(work.filePath("A/pic.vxraw").toStdString(), fixtures::container(spec)));
        QDir::setCurrent(work.path());
        qputenv("HOME", work.filePath("home").toUtf8());
    }
    // The viewer goes first, while its working folder is still the current one. The current folder
    // is then moved away before the temporary folder is deleted together with the fixture.
    void TearDown() override
    {
        viewer.reset();
        QDir::setCurrent(previous);
        qputenv("HOME", previousHome);
    }
    // Builds and shows the window on the first call and returns the same one afterwards. Whatever
    // the constructor should find on disk must be in place before that call. The events are
    // processed so that the window is shown and laid out when the test goes on.
    VXImageViewer &window()
    {
        if (!viewer) {
            viewer = std::make_unique<VXImageViewer>();
            viewer->show();
            QApplication::processEvents();
        }
        return *viewer;
    }
    // An empty name stands for the working folder itself.
    QString path(const QString &name) const { return name.isEmpty() ? work.path() : work.filePath(name); }
    QModelIndex indexOf(const QString &p) { return window().fileTree()->fileSystemModel()->index(p, 0); }
    // A user's click on a row: it becomes the one selected row, then the tree reports the click.
    void click(const QString &p)
    {
        FileSystemTree *tree = window().fileTree();
        const QModelIndex index = indexOf(p);
        // select() changes the selection but not the current index. When a test later finds the
        // tree's current row on the new path, the viewer's own handling has put it there.
        tree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        emit tree->clicked(index);
    }
    // Sends only the double click. With a real mouse the first click would be reported as well and
    // would add its own step to the history.
    void doubleClick(const QString &p)
    {
        FileSystemTree *tree = window().fileTree();
        const QModelIndex index = indexOf(p);
        tree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        emit tree->doubleClicked(index);
    }
    QStringList boxItems()
    {
        QStringList items;
        for (int i = 0; i < window().addressEntry()->count(); ++i)
            items << window().addressEntry()->itemText(i);
        return items;
    }

    QTemporaryDir work;
    QString previous;
    QByteArray previousHome;
    ScriptedPrompts script;
    // Declared last, so it would be destroyed before the prompts and the folder it works with,
    // even without the reset in TearDown.
    std::unique_ptr<VXImageViewer> viewer;
};

} // namespace

TEST_F(Browsing, DockToolbarActionsAndTreeSettings)
{
    VXImageViewer &w = window();
    auto *dock = w.findChild<QDockWidget *>("File System");
    ASSERT_TRUE(dock);
    EXPECT_EQ(dock->windowTitle(), "File System");
    EXPECT_EQ(w.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    FileSystemTree *tree = w.fileTree();
    ASSERT_TRUE(tree);
    EXPECT_TRUE(dock->isAncestorOf(tree));
    EXPECT_TRUE(tree->isHeaderHidden());
    for (int column = 1; column <= 3; ++column)
        EXPECT_TRUE(tree->isColumnHidden(column)) << column;
    EXPECT_FALSE(tree->isColumnHidden(0));
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(tree->dragDropMode(), QAbstractItemView::DragDrop);
    EXPECT_TRUE(tree->acceptDrops());
    EXPECT_EQ(tree->contextMenuPolicy(), Qt::CustomContextMenu);
    // The root holds the drives; on Linux that is "/" alone.
    FileSystemModel *model = tree->fileSystemModel();
    EXPECT_EQ(model->rootPath(), "");
    EXPECT_EQ(model->filePath(model->index("/", 0)), "/");
    // "/" has no parent index, so it is a top-level row of the tree and not the hidden root.
    EXPECT_EQ(model->index("/", 0).parent(), QModelIndex());

    // View > Show hide: the "File Info" toggle, then the "File System" one.
    QStringList showHide;
    // Gathers the entries of every submenu under "&View", so a new submenu there would lengthen
    // the list and fail the comparison.
    for (QAction *m : w.menuBar()->actions())
        if (m->text() == "&View")
            for (QAction *a : m->menu()->actions())
                if (a->menu())
                    for (QAction *t : a->menu()->actions())
                        showHide << t->text();
    EXPECT_EQ(showHide, QStringList({"File Info", "File System"}));

    auto *bar = w.findChild<QToolBar *>("Navigation");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->windowTitle(), "Navigation Toolbar");
    // The name is the key for navigationAction(), the text is what the user sees. Back and Forward
    // start disabled because nothing has been visited yet.
    const struct {
        const char *name, *text;
        bool enabled;
    } actions[] = {{"goBack", "Back", false}, {"goFrwd", "Forward", false}, {"up", "Go Up", true}, {"home", "Home", true}};
    QList<QAction *> onBar = bar->actions();
    ASSERT_EQ(onBar.size(), 5); // the four actions, then the address box
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(actions[i].name);
        QAction *a = w.navigationAction(actions[i].name);
        ASSERT_TRUE(a);
        EXPECT_EQ(onBar[i], a);
        EXPECT_EQ(a->text(), actions[i].text);
        EXPECT_EQ(a->isEnabled(), actions[i].enabled);
        EXPECT_TRUE(a->icon().isNull()) << "no icon files in this working folder: empty icons";
    }
    // The address box is a widget, so the toolbar holds an action that stands for it, and
    // widgetForAction() leads back from that action to the box.
    EXPECT_EQ(bar->widgetForAction(onBar[4]), w.addressEntry());
    QComboBox *box = w.addressEntry();
    EXPECT_TRUE(box->isEditable());
    // Equal minimum and maximum keep the box at a fixed width of 700.
    EXPECT_EQ(box->minimumWidth(), 700);
    EXPECT_EQ(box->maximumWidth(), 700);
    EXPECT_EQ(box->count(), 0);

    // The tree menu: "Compare" alone.
    QStringList entries;
    for (QAction *a : w.fileTreeMenu()->actions())
        entries << a->text();
    EXPECT_EQ(entries, QStringList{"Compare"});
    // The signal is emitted directly, so this checks the connection to the menu and not the way Qt
    // turns a right click into a request.
    emit tree->customContextMenuRequested(QPoint(2, 2));
    EXPECT_TRUE(w.fileTreeMenu()->isVisible()) << "a right click in the tree opens the tree menu";
    w.fileTreeMenu()->hide();
    // -1 means that no path has been visited, as index 0 would already be the first entry.
    EXPECT_EQ(w.visitedIndex(), -1);
    EXPECT_EQ(w.shownPage(), static_cast<QWidget *>(w.imageView()));
}

TEST_F(Browsing, IconsFromTheWorkingFolder)
{
    // The icons are copied before the first call of window(), since the actions get them while the
    // window is being built.
    ASSERT_TRUE(QDir(work.path()).mkpath("icon"));
    for (const char *name : {"arrow-back.ico", "arrow-forward.ico", "arrow-up.ico", "home.ico"})
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/app/icons/") + name, work.filePath("icon/") + name))
            << name;
    VXImageViewer &w = window();
    for (const char *name : {"goBack", "goFrwd", "up", "home"}) {
        const QIcon icon = w.navigationAction(name)->icon();
        EXPECT_FALSE(icon.isNull()) << name;
        // Asking for a pixmap makes Qt read the image, which needs its plugin for the ico format.
        // An icon object alone would not prove that.
        EXPECT_FALSE(icon.pixmap(32, 32).isNull()) << name << ": the file decodes";
    }
}

// The history, the address box and the actions through the edge cases of browsing, one step a row.
TEST_F(Browsing, NavigationTable)
{
    VXImageViewer &w = window();
    const QString A = path("A"), B = path("B"), C = path("C"), D = path("D"), E = path("E"), F = path("F");
    const QString picture = path("A/pic.vxraw");
    const QString home = path("home");
    enum Step { Click, DoubleClick, Back, Forward, Up, Home, Type };
    // Each row continues from the state the row before it left, so rows cannot be reordered or
    // removed on their own. A new row has to describe the whole state after its step.
    const struct Row {
        const char *what;
        Step step;
        QString argument;
        QStringList history;
        // The position of the current entry in the history.
        int index;
        bool back, forward;
        // Usually the entry at the index. After a double click on a folder it is that folder,
        // although the history does not contain it.
        QString current;     // the shared current path afterwards
        // The box lists the history first and then the paths that were cut from it. With A, B, C
        // visited and the index back at 0, a click on D leaves the history A, D and the box A, D,
        // B, C. Later visits go in between, ahead of B and C.
        QStringList box;     // the address box's entries; empty: the history
    } rows[] = {
        {"click A", Click, A, {A}, 0, false, false, A, {}},
        {"click A again: recorded once", Click, A, {A}, 0, false, false, A, {}},
        {"click B", Click, B, {A, B}, 1, true, false, B, {}},
        {"click C", Click, C, {A, B, C}, 2, true, false, C, {}},
        {"back to B", Back, {}, {A, B, C}, 1, true, true, B, {}},
        {"back to A: Back off", Back, {}, {A, B, C}, 0, false, true, A, {}},
        {"back at the start does nothing", Back, {}, {A, B, C}, 0, false, true, A, {}},
        {"a branch after Back cuts the forward part", Click, D, {A, D}, 1, true, false, D, {A, D, B, C}},
        {"forward at the end does nothing", Forward, {}, {A, D}, 1, true, false, D, {A, D, B, C}},
        {"back to A", Back, {}, {A, D}, 0, false, true, A, {A, D, B, C}},
        {"forward to D", Forward, {}, {A, D}, 1, true, false, D, {A, D, B, C}},
        {"a click on a file records the file", Click, picture, {A, D, picture}, 2, true, false, picture,
         {A, D, picture, B, C}},
        {"Go Up from the file: its folder", Up, {}, {A, D, picture, A}, 3, true, false, A, {A, D, picture, A, B, C}},
        {"a double click on a folder opens and records nothing", DoubleClick, E, {A, D, picture, A}, 3, true, false, E,
         {A, D, picture, A, B, C}},
        {"typing a folder into the address box", Type, F, {A, D, picture, A, F}, 4, true, false, F,
         {A, D, picture, A, F, B, C}},
        {"typing the drive root", Type, "/", {A, D, picture, A, F, "/"}, 5, true, false, "/",
         {A, D, picture, A, F, "/", B, C}},
        {"Go Up at the drive root records nothing new", Up, {}, {A, D, picture, A, F, "/"}, 5, true, false, "/",
         {A, D, picture, A, F, "/", B, C}},
        {"Home", Home, {}, {A, D, picture, A, F, "/", home}, 6, true, false, home,
         {A, D, picture, A, F, "/", home, B, C}},
    };
    // The same path twice in a row is recorded once, but a path may return later: Go Up from the
    // picture adds A again at index 3, although A is also at index 0. At "/" there is nothing
    // above, so Go Up leaves the history as it is.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        switch (row.step) {
        case Click: click(row.argument); break;
        case DoubleClick: doubleClick(row.argument); break;
        case Back: w.navigationAction("goBack")->trigger(); break;
        case Forward: w.navigationAction("goFrwd")->trigger(); break;
        case Up: w.navigationAction("up")->trigger(); break;
        case Home: w.navigationAction("home")->trigger(); break;
        // The text is set in one change and no Return key follows, so the change of text alone
        // must start the navigation.
        case Type: w.addressEntry()->setEditText(row.argument); break;
        }
        EXPECT_EQ(w.visitedPaths(), row.history);
        EXPECT_EQ(w.visitedIndex(), row.index);
        EXPECT_EQ(w.navigationAction("goBack")->isEnabled(), row.back);
        EXPECT_EQ(w.navigationAction("goFrwd")->isEnabled(), row.forward);
        EXPECT_EQ(VXImageViewer::navigatedPath(), row.current);
        EXPECT_EQ(boxItems(), row.box.isEmpty() ? row.history : row.box);
        // The box shows the entry at the index, not the shared path. After the double click on E
        // it therefore still shows A.
        EXPECT_EQ(w.addressEntry()->currentText(), row.history.at(row.index));
        // A double click on a folder moves the shared path without a history entry, and the tree's
        // current row is not checked for it.
        if (row.step != DoubleClick) {
            EXPECT_EQ(w.fileTree()->fileSystemModel()->filePath(w.fileTree()->currentIndex()), row.current)
                << "the tree shows the current path";
        }
    }
    EXPECT_TRUE(script.shown().isEmpty()) << "browsing shows no box";
    EXPECT_EQ(w.shownImage(), nullptr) << "nothing was opened";
}

TEST_F(Browsing, DoubleClickOnAFileOpensIt)
{
    VXImageViewer &w = window();
    // Gives the history one entry, so the check further down can tell that the double click added
    // none.
    click(path("A"));
    // This window shows page 1 while the page mode shared by all windows says "single view" (another
    // window switched last): opening must still bring this window's single view up.
    auto *stack = qobject_cast<QStackedLayout *>(w.findChild<QWidget *>("centralWidget")->layout());
    ASSERT_TRUE(stack);
    ASSERT_EQ(stack->count(), 2);
    // Switches the page through the layout, past the viewer's own switching, so the shared page
    // mode does not learn of it.
    stack->setCurrentIndex(1);
    doubleClick(path("A/pic.vxraw"));
    ASSERT_TRUE(w.shownImage());
    EXPECT_EQ(w.lastOpenPath(), path("A/pic.vxraw"));
    EXPECT_EQ(VXImageViewer::navigatedPath(), path("A/pic.vxraw"));
    EXPECT_EQ(w.visitedPaths(), QStringList{path("A")}) << "a double click records nothing";
    EXPECT_EQ(w.shownPage(), static_cast<QWidget *>(w.imageView()));

    // A file the viewer does not know: its box, the picture stays.
    ASSERT_TRUE(fixtures::writeFile(path("B/junk.bin").toStdString(), {1, 2, 3, 4}));
    doubleClick(path("B/junk.bin"));
    ASSERT_EQ(script.shown().size(), 1);
    EXPECT_EQ(script.shown().last().text, "file can not be recognized");
    EXPECT_EQ(w.shownImage()->fileName(), path("A/pic.vxraw"));
}

// Needs a fresh process (ctest runs every test alone): the current path is shared by all windows.
TEST_F(Browsing, GoUpBeforeAnyNavigationGoesToTheWorkingFolder)
{
    // The path is static and outlives each window, so a test that ran earlier in this process
    // would spoil the starting condition. The test is then skipped instead of failing.
    if (!VXImageViewer::navigatedPath().isEmpty())
        GTEST_SKIP() << "an earlier test of this process navigated";
    VXImageViewer &w = window();
    w.navigationAction("up")->trigger();
    // With no path yet, Go Up goes to the working folder itself and not to the folder above it.
    EXPECT_EQ(VXImageViewer::navigatedPath(), QDir::currentPath());
    EXPECT_EQ(w.visitedPaths(), QStringList{QDir::currentPath()});
    // This first visit has index 0, so there is nothing to go back to.
    EXPECT_FALSE(w.navigationAction("goBack")->isEnabled());
}

TEST_F(Browsing, ExpandingWidensTheColumnToItsLongestName)
{
    // Sixty characters are far wider than the 150 pixel tree below, so the column has to grow to
    // show the name.
    const QString longName = QString(60, QLatin1Char('n'));
    ASSERT_TRUE(QDir(path("B")).mkpath(longName));
    FileSystemTree tree;
    tree.resize(150, 300);
    tree.show();
    QApplication::processEvents();
    const QModelIndex folder = tree.fileSystemModel()->index(path("B"));
    const QModelIndex inner = tree.fileSystemModel()->index(path("B/") + longName);
    // The working folder is opened first and the width measured after it, so the growth checked
    // below comes from expanding B alone.
    tree.expand(tree.fileSystemModel()->index(path("")));
    const int before = tree.columnWidth(0);
    tree.expand(folder);
    // Only a lower bound: the column also has to hold the indentation and the icon in front of the
    // name.
    EXPECT_GE(tree.columnWidth(0), tree.fontMetrics().horizontalAdvance(longName));
    EXPECT_GT(tree.columnWidth(0), before);
    EXPECT_TRUE(tree.viewport()->rect().intersects(tree.visualRect(folder))) << "the expanded folder is in view";
    (void)inner;
}

TEST_F(Browsing, SelectedPathsInSelectionOrder)
{
    VXImageViewer &w = window();
    EXPECT_TRUE(w.selectedFilePaths().isEmpty());
    EXPECT_EQ(w.selectedTreePath(), "");
    QItemSelectionModel *selection = w.fileTree()->selectionModel();
    // F is selected before A although A comes first in the tree, so a result in row order would
    // fail. The second call has no Clear flag and therefore adds to the selection.
    selection->select(indexOf(path("F/one.txt")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->select(indexOf(path("A/pic.vxraw")), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(w.selectedFilePaths(), QStringList({path("F/one.txt"), path("A/pic.vxraw")}));
    // With several rows selected, the single path is that of the row selected first.
    EXPECT_EQ(w.selectedTreePath(), path("F/one.txt"));
    // The Rows flag selects the hidden columns too, but a QTreeView leaves hidden columns out of
    // selectedIndexes(). Two rows therefore give two indexes.
    EXPECT_EQ(w.fileTree()->selectedIndexes().size(), 2) << "one visible column a row";
}

TEST_F(Browsing, HasChildrenShowsAnExpanderOnlyOverShownEntries)
{
    FileSystemModel *model = window().fileTree()->fileSystemModel();
    // An invalid index stands for the model's root. Only column 0 carries children, so folder F
    // answers true there and false in column 1. The empty folder E answers false, which keeps an
    // expander from appearing that would open onto nothing.
    const struct {
        const char *what;
        QModelIndex index;
        bool children;
    } rows[] = {
        {"the root", QModelIndex(), true},
        {"the drive root", model->index("/", 0), true},
        {"an empty folder", model->index(path("E"), 0), false},
        {"a folder holding one file", model->index(path("F"), 0), true},
        {"a file", model->index(path("F/one.txt"), 0), false},
        {"a folder in another column", model->index(path("F"), 1), false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(model->hasChildren(row.index), row.children) << row.what;
}

namespace {

// The caller owns the returned object. The drag events only keep a pointer to it, so it must
// outlive them.
QMimeData *urlsOf(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

// Scrolls first, because visualRect() is given in viewport coordinates. The point is valid only
// until the tree scrolls or its rows move.
QPoint centreOf(FileSystemTree *tree, const QModelIndex &index)
{
    tree->scrollTo(index);
    return tree->visualRect(index).center();
}

} // namespace

TEST_F(Browsing, DragWithoutSelectionIsRefused)
{
    FileSystemTree *tree = window().fileTree();
    tree->clearSelection();
    std::unique_ptr<QMimeData> data(urlsOf({path("F/one.txt")}));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // An item view receives its drag events through its viewport, so they are sent there and not
    // to the tree itself.
    QApplication::sendEvent(tree->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // A refused drag must not leave a source row behind.
    EXPECT_FALSE(tree->dragSourceIndex().isValid());

    tree->selectionModel()->select(indexOf(path("F/one.txt")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A new event, because the first one keeps the accepted state it was left with.
    QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &again);
    EXPECT_TRUE(again.isAccepted());
    // The data is the same as in the refused drag and only the selection differs, so the source
    // row is taken from the selection.
    EXPECT_EQ(tree->dragSourceIndex(), indexOf(path("F/one.txt")));
}

namespace {

// The tree with the drop's last step reachable: offscreen drags end at once, so a drop whose drag
// started in this program cannot be made with real events.
class ProbeTree : public FileSystemTree {
public:
    using FileSystemTree::restoreAfterDrop;
};

} // namespace

// A file dragged from the tree onto another folder of the tree: no folder changes, the dragged row
// is current again. A drop from another program changes nothing either.
TEST_F(Browsing, DropInTheTreeChangesNoFolderAndRestoresTheRow)
{
    ProbeTree tree;
    tree.resize(400, 600);
    tree.show();
    QApplication::processEvents();
    FileSystemModel *model = tree.fileSystemModel();
    tree.expand(model->index(path("")));
    tree.expand(model->index(path("F")));
    const QModelIndex dragged = model->index(path("F/one.txt"));
    const QModelIndex target = model->index(path("E"));
    // The bar separates the entries of E from those of F, so "|", "one.txt" means that E is empty
    // and F holds the file. A moved file would change sides and a copied one would appear on both.
    auto folders = [&] {
        return QDir(path("E")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) + QStringList("|") +
               QDir(path("F")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    };
    const QStringList before = folders();
    EXPECT_EQ(before, QStringList({"|", "one.txt"}));
    // Making a row current through the view also selects it, which the next check confirms. The
    // drag needs that selection for its source.
    tree.setCurrentIndex(dragged);
    ASSERT_EQ(tree.selectionModel()->selectedRows(0), QModelIndexList{dragged});

    std::unique_ptr<QMimeData> data(urlsOf({path("F/one.txt")}));
    const QPoint over = centreOf(&tree, target);
    // Makes sure that the point really lies on E. Otherwise the checks below could pass or fail on
    // some other row.
    ASSERT_EQ(tree.indexAt(over), target);
    QDragEnterEvent enter(over, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The cursor is over E, yet the source is the selected file: the position plays no part in
    // choosing it.
    EXPECT_EQ(tree.dragSourceIndex(), dragged);
    // Moving makes E the current row in place of the dragged one, and this is the change that has
    // to be undone after the drop.
    QDragMoveEvent move(over, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &move);
    EXPECT_EQ(tree.currentIndex(), target) << "the row under the cursor is current while dragging";
    EXPECT_TRUE(move.isAccepted());

    // A drop from another program (no source): ignored, nothing restored.
    QDropEvent outside(over, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &outside);
    // The current row stays on E, so the restored row further down is the work of
    // restoreAfterDrop() and not of this event.
    EXPECT_EQ(tree.currentIndex(), target);
    EXPECT_EQ(outside.dropAction(), Qt::IgnoreAction) << "the source must not remove what it dragged";
    EXPECT_FALSE(outside.isAccepted());
    EXPECT_EQ(folders(), before);

    // The same drop from a drag that started in the tree: the dragged row is current again.
    tree.restoreAfterDrop(true);
    // The dragged row was remembered from the drag's start, through the move and the ignored drop,
    // since by now the current row was E.
    EXPECT_EQ(tree.currentIndex(), dragged);
    EXPECT_EQ(folders(), before);
}
