// The main window as built: form, docks, menus, Output and layout buttons.
#include "apptest_util.h"

#include "flowlayout.h"
#include "logwindow.h"
#include "moduletreewindow.h"
#include "vevuzassistant.h"

#include <QButtonGroup>
#include <QDockWidget>
#include <QScrollBar>
#include <QSettings>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTextBlock>
#include <QThread>
#include <QToolBar>

#include <thread>

using namespace apptest;

namespace {

// Texts of a menu's or tool bar's entries; a separator as "-".
QStringList entries(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *action : actions)
        out.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// Compares the title of the menu behind each menu bar entry and returns the first match. Entries
// without a menu are skipped, submenus are not searched, and null means that no menu has this
// title.
QMenu *menuTitled(IqStudio &w, const QString &title)
{
    for (QAction *action : w.ui.menuBar->actions()) {
        if (action->menu() && action->menu()->title() == title)
            return action->menu();
    }
    return nullptr;
}

// Appends lines straight through the Output slot.
void addLines(IqStudio &w, int from, int count)
{
    // Calls the slot directly on the test's thread, so the text is in the Output window on return
    // and no events need to be processed. With from 5000 and count 200 the lines are numbered 5000
    // to 5199.
    for (int i = 0; i < count; ++i)
        w.slotDebugInfo(QStringLiteral("line %1").arg(from + i));
}

// A widget with a fixed size hint, 300 pixels wide, so that the width the flow layout needs can be
// worked out by hand.
class FixedCell : public QWidget
{
public:
    explicit FixedCell(int height) : h(height) {}
    QSize sizeHint() const override { return QSize(300, h); }

private:
    int h;
};

} // namespace

class MainWindowTest : public AppTest
{
};

// Checks the state straight after construction first, and only then calls methods that change the
// window; new checks of the initial state belong before those calls.
TEST_F(MainWindowTest, ConstructionBuildsTheFormDocksMenusAndToolBar)
{
    writeConfig({});
    IqStudio &w = window();

    EXPECT_EQ(w.windowTitle(), QStringLiteral("VXISP Vevuz v2.3.7"));
    EXPECT_FALSE(w.ui.actionUndo->isEnabled());
    EXPECT_FALSE(w.ui.actionRedo->isEnabled());
    EXPECT_TRUE(w.ui.autoWriteCheckbox->isChecked());
    EXPECT_TRUE(w.autoWriteChecked());
    w.ui.autoWriteCheckbox->setChecked(false);
    EXPECT_FALSE(w.autoWriteChecked()) << "the services follow the check box";
    EXPECT_EQ(w.m_IQDocument, nullptr);
    EXPECT_TRUE(w.m_UIFilePath.isEmpty());
    EXPECT_TRUE(w.m_IQFilePath.isEmpty());
    // No platform is chosen yet, in line with the null document and the two empty paths.
    EXPECT_EQ(w.m_PlatformSelection, -1);
    EXPECT_TRUE(w.m_FirstPlatformSelect);
    EXPECT_EQ(w.m_ReplyGenerator.data(), w.m_UIGenerator);
    EXPECT_EQ(w.m_UIGenerator->pageLayout, w.m_FlowLayout);
    // The generator holds the window through its MainWindowServices base. The cast yields the
    // address of that base part, which may differ from the address of the whole object.
    EXPECT_EQ(w.m_UIGenerator->mainWindow, static_cast<MainWindowServices *>(&w));
    EXPECT_EQ(w.pageFrameWidget(), w.ui.centralWidget);
    EXPECT_EQ(w.m_ParamArea->parentWidget(), w.ui.scrollAreaWidgetContents);
    EXPECT_EQ(w.m_FlowLayout->columnCount(), 1);

    // Items are compared in order, with "-" for a separator, so moving an entry or a separator
    // fails as well as renaming one.
    struct MenuRow {
        const char *title;
        QStringList items;
    };
    const MenuRow menus[] = {
        {"File", {"New", "Open...", "-", "Save As...", "-", "Batch Update..."}},
        {"View", {"Module Tree(IQ JSON)", "Output", "VevuzAssistant"}},
        {"Setting", {"Network and Platform Settings"}},
        {"Tuning", {"System Control", "-", "Edit Sensor Information", "System Static Config", "Module Calib Config"}},
        {"Tools",
         {"Calibration Tool", "-", "Capture Tool", "VXRaw Tool", "3D-LUT Tool", "3AAnalyzer Tool", "I2C Tool",
          "Json2Bin Tool"}},
        {"Options", {"Set Options"}},
        {"File Transfer", {"Send File To Device", "Send RAW Image To Device"}},
    };
    QStringList titles;
    for (QAction *action : w.ui.menuBar->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{"File", "View", "Setting", "Tuning", "Tools", "Options", "File Transfer"}));
    for (const MenuRow &row : menus) {
        SCOPED_TRACE(row.title);
        QMenu *menu = menuTitled(w, QString::fromLatin1(row.title));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(entries(menu->actions()), row.items);
    }
    EXPECT_FALSE(w.ui.actionSet_options->isEnabled());
    EXPECT_EQ(entries(w.ui.mainToolBar->actions()),
              (QStringList{"State", "Connection", "-", "Undo", "Redo", "-"}));
    EXPECT_FALSE(w.ui.mainToolBar->isMovable());
    EXPECT_EQ(w.ui.mainToolBar->iconSize(), QSize(16, 16));

    // Title and object name are separate columns because they differ for two of the three docks:
    // the tree's object name lacks the suffix in brackets, and the assistant's is the name of its
    // member.
    struct DockRow {
        QDockWidget *dock;
        const char *title;
        const char *objectName;
        Qt::DockWidgetArea area;
        const char *contentClass;
    };
    const DockRow docks[] = {
        {w.m_ModuleTreeDock, "Module Tree(IQ JSON)", "Module Tree", Qt::LeftDockWidgetArea, "ModuleTreeWindow"},
        {w.m_OutputDock, "Output", "Output", Qt::BottomDockWidgetArea, "LogWindow"},
        {w.m_VevuzAssistantDock, "VevuzAssistant", "m_VevuzAssistantDock", Qt::RightDockWidgetArea,
         "VevuzAssistant"},
    };
    for (const DockRow &row : docks) {
        SCOPED_TRACE(row.title);
        ASSERT_NE(row.dock, nullptr);
        EXPECT_EQ(row.dock->windowTitle(), QString::fromLatin1(row.title));
        EXPECT_EQ(row.dock->objectName(), QString::fromLatin1(row.objectName));
        EXPECT_EQ(w.dockWidgetArea(row.dock), row.area);
        ASSERT_NE(row.dock->widget(), nullptr);
        EXPECT_STREQ(row.dock->widget()->metaObject()->className(), row.contentClass);
    }
    EXPECT_EQ(w.m_VevuzAssistant->form.tabWidget->count(), 4);

    QTreeWidget *tree = w.m_ModuleTreeWindow->ui.treeWidget;
    EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("Scene Name"));
    EXPECT_EQ(tree->columnCount(), 1);

    // The shipped icons load from ./icon.
    EXPECT_FALSE(w.m_ConnectedIcon.isNull());
    EXPECT_FALSE(w.m_DisconnectedIcon.isNull());
    // QIcon has no comparison operator. Copies of an icon share their cache key, so equal keys
    // mean that the action shows the disconnected icon.
    EXPECT_EQ(w.ui.actionState->icon().cacheKey(), w.m_DisconnectedIcon.cacheKey());
    for (QPushButton *button : {w.ui.btnlayoutone, w.ui.btnlayouttwo, w.ui.btnlayoutthree}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_TRUE(button->isFlat());
        EXPECT_EQ(button->styleSheet(), QStringLiteral("border:0px"));
    }
    EXPECT_EQ(w.m_LayoutButtonGroup->id(w.ui.btnlayoutthree), 2);

    EXPECT_TRUE(log.contains(QStringLiteral("IqStudio UI setup success.")));

    // A second call makes no second dock.
    w.CreateVevuzAssistantDock();
    // Three docks and three View entries, as before: the repeated call must add neither a dock nor
    // a menu entry.
    EXPECT_EQ(w.findChildren<QDockWidget *>().size(), 3);
    EXPECT_EQ(entries(menuTitled(w, QStringLiteral("View"))->actions()).size(), 3);

    // A hidden dock comes back from its View entry.
    w.show();
    w.m_OutputDock->hide();
    // Entry 1 of the View menu is Output. The window was shown first, because a dock in a hidden
    // window never counts as visible.
    menuTitled(w, QStringLiteral("View"))->actions().at(1)->trigger();
    EXPECT_TRUE(w.m_OutputDock->isVisible());
}

TEST_F(MainWindowTest, ThePlatformWindowOpensAtStartOnlyForFirstRunOne)
{
    struct Row {
        const char *what;
        QString firstRun;
        bool opens;
    };
    // Only the exact text "1" opens the window; "true" does not. The null QString in the last row
    // stands for a missing setting, as opposed to an empty one.
    const Row rows[] = {
        {"\"1\"", QStringLiteral("1"), true},     {"\"0\"", QStringLiteral("0"), false},
        {"\"true\"", QStringLiteral("true"), false}, {"empty", QStringLiteral(""), false},
        {"missing", QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ConfigSpec spec;
        spec.firstRun = row.firstRun;
        spec.platforms = {{QStringLiteral("VX7308"), {alpha()}}};
        writeConfig(spec);
        // The decision is made while the window is constructed, so the configuration is written
        // before it and the result can be checked right after it.
        window();
        EXPECT_EQ(configWindow() != nullptr, row.opens);
        if (row.opens) {
            EXPECT_EQ(configWindow()->windowModality(), Qt::ApplicationModal);
        }
        // The constructor loads nothing, whichever way.
        EXPECT_EQ(mainWindow->m_IQDocument, nullptr);
        // Makes room for the next row, which needs a new window to run the constructor again.
        closeWindow();
        EXPECT_EQ(configWindow(), nullptr) << "the platform window goes with the main window";
    }
    EXPECT_TRUE(prompts.shown().isEmpty());
}

TEST_F(MainWindowTest, TheAssistantReadsTheBoardAddressFromTheSettingsAtEveryRead)
{
    writeConfig({});
    IqStudio &w = window();
    w.m_PlatformName = QStringLiteral("VX7308");
    // Goes through the interface and not the window's own members, as the services are what other
    // parts of the program see.
    MainWindowServices &services = w;
    EXPECT_EQ(services.platformName(), "VX7308");
    EXPECT_FALSE(services.documentBusy());
    const struct {
        const char *ip;
        const char *port;
        // Ports outside 1 to 65535 become 0 and are not cut down to 16 bits, where 70000 would
        // turn into 70000 - 65536 = 4464 and -1 into 65535. An empty text gives 0 too.
        quint16 expected;
    } rows[] = {{"127.0.0.1", "6000", 6000}, {"10.1.2.3", "65535", 65535}, {"127.0.0.1", "70000", 0},
                {"127.0.0.1", "0", 0},        {"127.0.0.1", "-1", 0},       {"127.0.0.1", "", 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.port);
        w.m_Settings->setValue(QStringLiteral("NetworkConfig/IP"), QString::fromLatin1(row.ip));
        w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QString::fromLatin1(row.port));
        const BoardAddress board = services.boardAddress();
        EXPECT_EQ(board.host, row.ip);
        EXPECT_EQ(board.port, row.expected);
    }
    // 70000 is no port: the Read ends in the box instead of connecting to 4464.
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QStringLiteral("70000"));
    w.m_VevuzAssistant->form.btnAWBRead->click();
    EXPECT_EQ(boxes(), QStringList({"warning|Error|Waiting for a connection timeout!! > 1.5s"}));
    // A failed read must leave the button usable for another try.
    EXPECT_TRUE(w.m_VevuzAssistant->form.btnAWBRead->isEnabled());
}

TEST_F(MainWindowTest, OutputClearsOnlyWhenTheCursorStandsBeyondBlock5000)
{
    writeConfig({});
    IqStudio &w = window();
    QTextEdit *edit = w.m_LogWindow->ui.textEdit;

    addLines(w, 0, 5001);
    // The first line fills the block an empty document already has, so 5001 lines give 5001
    // blocks, numbered 0 to 5000.
    ASSERT_EQ(edit->document()->blockCount(), 5001);
    EXPECT_EQ(edit->textCursor().blockNumber(), 5000) << "the cursor follows the end";
    // The cursor is tested before the line is added. At block 5000 it is not beyond the limit, so
    // the text grows to 5002 blocks and the cursor moves to 5001.
    w.slotDebugInfo(QStringLiteral("kept"));
    EXPECT_EQ(edit->document()->blockCount(), 5002) << "cursor at block 5000: appended without clearing";
    EXPECT_EQ(edit->textCursor().blockNumber(), 5001);
    // Now 5001 is beyond 5000: the old text goes first and the new line is then added, so it is
    // not lost.
    w.slotDebugInfo(QStringLiteral("fresh"));
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("fresh")) << "cursor at block 5001: cleared first";

    // The user clicks into an early line: no clearing while the cursor stays there.
    addLines(w, 0, 4999);
    // One block is left from "fresh", and 4999 lines follow it.
    ASSERT_EQ(edit->document()->blockCount(), 5000);
    QTextCursor early(edit->document()->findBlockByNumber(3));
    edit->setTextCursor(early);
    // Adding lines does not move a cursor the user has placed. It stays at block 3, so the text
    // passes the limit and reaches 5200 blocks.
    addLines(w, 5000, 200);
    EXPECT_EQ(edit->document()->blockCount(), 5200);
    EXPECT_EQ(edit->textCursor().blockNumber(), 3);
    // Moved below block 5000 again: the next line clears.
    QTextCursor late(edit->document()->lastBlock());
    // The last block is number 5199, beyond the limit again.
    edit->setTextCursor(late);
    w.slotDebugInfo(QStringLiteral("after move"));
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("after move"));
    EXPECT_EQ(edit->verticalScrollBar()->value(), edit->verticalScrollBar()->maximum());
}

TEST_F(MainWindowTest, OutputLinesFromTwoThreadsArriveWholeAndInOrder)
{
    writeConfig({});
    IqStudio &w = window();
    constexpr int kLines = 1000;
    // Uses OutputDebugInfo and not the slot, since the workers may not touch widgets; the lines
    // reach the Output window through the event loop of the main thread.
    auto worker = [&w](const QString &tag) {
        for (int i = 0; i < kLines; ++i)
            w.OutputDebugInfo(tag + QStringLiteral(" line %1 of a worker thread").arg(i));
    };
    std::thread a(worker, QStringLiteral("A"));
    std::thread b(worker, QStringLiteral("B"));
    // The main thread processes no events while it waits here, so OutputDebugInfo must return
    // without waiting for the line to be shown; otherwise both threads would hang.
    a.join();
    b.join();
    ASSERT_TRUE(pumpUntil([&] { return outputLines().size() >= 2 * kLines; }));
    // The wait before ends at the expected number. This extra time lets surplus lines arrive, so
    // that the exact count can catch a duplicate.
    pumpFor(20);
    const QStringList lines = outputLines();
    ASSERT_EQ(lines.size(), 2 * kLines);
    int nextA = 0;
    int nextB = 0;
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 7) << line.toStdString();
        ASSERT_TRUE(line.endsWith(QLatin1String(" of a worker thread"))) << line.toStdString();
        // The two threads may interleave in any way, so order is checked for each thread by
        // itself.
        int &next = parts.at(0) == QLatin1String("A") ? nextA : nextB;
        EXPECT_EQ(parts.at(2).toInt(), next) << line.toStdString();
        // Continues from the number seen and does not just add one, so a single missing line is
        // reported once and not again for all that follow.
        next = parts.at(2).toInt() + 1;
    }
    EXPECT_EQ(nextA, kLines);
    EXPECT_EQ(nextB, kLines);
}

TEST_F(MainWindowTest, TheThirdLayoutButtonArrangesThreeColumnsAndSizesTheScrollArea)
{
    writeConfig({});
    IqStudio &w = window();
    w.resize(800, 600);
    w.show();
    FixedCell *cells[3];
    for (int i = 0; i < 3; ++i) {
        // Heights of 100, 110 and 120 differ, so equal y positions later come from a shared row
        // and not from equal cells.
        cells[i] = new FixedCell(100 + 10 * i);
        w.m_FlowLayout->addWidget(cells[i]);
    }
    pumpFor(20);
    w.ui.btnlayoutthree->click();
    EXPECT_EQ(w.m_FlowLayout->columnCount(), 3);
    // Three columns of at least 300 pixels with the layout's gaps and margins.
    const QMargins m = w.m_FlowLayout->contentsMargins();
    // Three columns of 300 make 900, plus both side margins and the two gaps between the columns.
    const int expected = 900 + m.left() + m.right() + 2 * w.m_FlowLayout->columnSpacing();
    EXPECT_EQ(w.ui.scrollAreaWidgetContents->minimumWidth(), expected);
    EXPECT_GE(w.ui.scrollAreaWidgetContents->minimumWidth(), 900);
    // Rising x positions with the same y: all three cells stand side by side in one row.
    EXPECT_LT(cells[0]->geometry().x(), cells[1]->geometry().x());
    EXPECT_LT(cells[1]->geometry().x(), cells[2]->geometry().x());
    EXPECT_EQ(cells[0]->geometry().y(), cells[2]->geometry().y());

    // Detached parameter area: a click changes nothing.
    w.ui.btnlayoutone->click();
    // Taken after the change to one column, so that it is the size the ignored click has to leave
    // in place.
    const QSize before = w.ui.scrollAreaWidgetContents->minimumSize();
    ASSERT_EQ(w.m_FlowLayout->columnCount(), 1);
    // Detaches the parameter area from the scroll area. The button for three columns must then
    // leave the column count at 1.
    w.emptyPageArea();
    ASSERT_EQ(w.m_ParamArea->parent(), nullptr);
    w.ui.btnlayoutthree->click();
    EXPECT_EQ(w.m_FlowLayout->columnCount(), 1);
    EXPECT_EQ(w.ui.scrollAreaWidgetContents->minimumSize(), before);
}
