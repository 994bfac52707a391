/*
 * Gives each tool window a tree of document members and a page of generated cells, all drawn from
 * the main window's one document. A caller first asks raiseOrRefuse, then constructs the window,
 * sets up its form and calls open, which also connects the close handling. The tree items keep the
 * member paths that clicks later turn into pages. Generation needs attachPage to have run before,
 * and does nothing without it.
 */
#include "configwindow.h"

#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "iqstudio.h"
#include "prompts.h"
#include "uigenerator.h"

#include <QDebug>
#include <QTimer>
#include <QTreeWidget>

ConfigWindowTimings ConfigWindow::timings;

namespace {
constexpr int kMemberPathRole = Qt::UserRole;

// Walks down the item texts to rebuild each alias path: child "B" of top item "A" is looked up as
// "/A/B". An alias missing from the map stores an empty string, which click handlers take as "no
// member".
void storePaths(QTreeWidgetItem *item, const QString &aliasPath, const QMap<QString, QString> &aliasMap)
{
    item->setData(0, kMemberPathRole, aliasMap.value(aliasPath));
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem *child = item->child(i);
        storePaths(child, aliasPath + QLatin1Char('/') + child->text(0), aliasMap);
    }
}
} // namespace

bool ConfigWindow::raiseOrRefuse(IqStudio *mainWindow, const QString &key)
{
    if (QWidget *open = mainWindow->m_ConfigWindows.value(key)) {
        open->show();
        open->raise();
        return true;
    }
    if (!mainWindow->m_IQDocument) {
        prompts::warning(mainWindow, QStringLiteral("Warning"), QStringLiteral("Please load UI file first."));
        return true;
    }
    return false;
}

ConfigWindow::ConfigWindow(IqStudio *mainWindow, const QString &key) : m_Main(mainWindow), m_Key(key)
{
    setAttribute(Qt::WA_QuitOnClose, false);
}

ConfigWindow::~ConfigWindow()
{
    // Its cells are children of the window and go after it.
    delete m_Generator;
}

void ConfigWindow::open()
{
    show();
    m_Main->m_ConfigWindows.insert(m_Key, this);
    connect(this, &NewQMainWindow::windowClose, this, &ConfigWindow::handleClose);
}

void ConfigWindow::attachPage(QWidget *dataCellLayoutWidget)
{
    m_Generator = new UIGenerator(m_Main);
    m_PageLayout = new FlowLayout(dataCellLayoutWidget, -1, -1, -1);
    m_Generator->pageLayout = m_PageLayout;
}

void ConfigWindow::handleClose()
{
    if (m_Closing)
        return;
    // Set before anything else, so a second close signal does nothing and calls waiting in later()
    // skip their function.
    m_Closing = true;
    // The key is removed only while it still leads to this window, so another window entered under
    // it keeps its entry.
    if (m_Main->m_ConfigWindows.value(m_Key) == this)
        m_Main->m_ConfigWindows.remove(m_Key);
    if (m_Generator)
        m_Generator->stopGeneration();
    emit released();
    // Deletion waits for the event loop because this runs inside a signal that the window itself
    // emits.
    deleteLater();
}

void ConfigWindow::generatePage(const QString &fullPath)
{
    IQGroupFilter *document = m_Main->m_IQDocument;
    if (!m_Generator || !document)
        return;
    if (IQObject *node = document->FindObject(fullPath))
        m_Generator->GenerateGroupUIWithRWFlag(node, 0);
}

void ConfigWindow::emptyPage()
{
    if (!m_PageLayout)
        return;
    // A running walk would fill cells taken off here.
    m_Generator->stopGeneration();
    // takeAt hands the layout item to the caller, so it is deleted here, apart from its widget.
    // Unparenting takes the widget off the page at once, while its deletion waits for the event
    // loop.
    while (QLayoutItem *item = m_PageLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

void ConfigWindow::later(int ms, std::function<void()> fn)
{
    QPointer<ConfigWindow> self(this);
    // The timer's context object already drops the call once the window is destroyed. The test
    // inside covers the time between closing and the deferred deletion.
    QTimer::singleShot(ms, this, [self, fn = std::move(fn)] {
        if (self && !self->m_Closing)
            fn();
    });
}

void ConfigWindow::fillTree(QTreeWidget *tree, const QString &groupPath, bool expand)
{
    IQGroupFilter *document = m_Main->m_IQDocument;
    // A missing document, an unknown path and a node that is not a group all end as null, which
    // leaves the tree empty.
    auto *group = document ? qobject_cast<IQGroup *>(document->FindObject(groupPath)) : nullptr;
    tree->clear();
    if (!group)
        return;
    document->UpdateGroupTree(group, tree);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        storePaths(item, QLatin1Char('/') + item->text(0), document->aliasMap);
    }
    if (expand)
        tree->expandAll();
}

QString ConfigWindow::storedMemberPath(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kMemberPathRole).toString() : QString();
}
