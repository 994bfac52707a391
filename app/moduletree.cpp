// The module tree: filling it with item paths, a click on an item, the search index with
// its completer, and the search that shows a page and highlights an editor.
#include "iqstudio.h"

#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "moduletreewindow.h"
#include "searchindex.h"
#include "uigenerator.h"

#include <QCompleter>
#include <QDebug>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeWidgetItemIterator>

namespace {

// Text of the tree item that opens the white-point page instead of a generated parameter page.
const QString kWpcAdjust = QStringLiteral("wpcAdjust");

} // namespace

void IqStudio::refillModuleTree()
{
    QTreeWidget *tree = m_ModuleTreeWindow->ui.treeWidget;
    // Counted before the document check, so clearing the tree also outdates the rebuild timers of
    // the earlier fill.
    ++m_TreeFillCount;
    if (!m_IQDocument) {
        tree->clear();
        return;
    }
    m_IQDocument->UpdateModuleTree(tree);
    // The paths are copied in a second pass because an item's key needs its parent's text, which
    // is there once the tree is filled. Items whose key has no alias stay without the role, and
    // treeItemPath then returns an empty string.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QString path = m_IQDocument->aliasMap.value(treeItemKey(*it));
        if (!path.isEmpty())
            (*it)->setData(0, kTreeItemPathRole, path);
    }
    tree->expandAll();
}

// Looks one level up only: a page "wb" under the module "AWB" gives "/AWB/wb", the module itself
// "/AWB". The keys must match those of the document's alias map.
QString IqStudio::treeItemKey(const QTreeWidgetItem *item)
{
    if (const QTreeWidgetItem *parent = item->parent())
        return QLatin1Char('/') + parent->text(0) + QLatin1Char('/') + item->text(0);
    return QLatin1Char('/') + item->text(0);
}

// An item without the role yields an invalid variant, which converts to the same empty string as a
// null item.
QString IqStudio::treeItemPath(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kTreeItemPathRole).toString() : QString();
}

// Taking index 0 repeatedly empties the layout, as the remaining items move up. Deleting a layout
// item leaves its widget alive; clearing the parent takes the widget out of the scroll area and
// hides it, so it can be put back later.
void IqStudio::detachScrollArea()
{
    while (QLayoutItem *item = ui.scrollAreaGridLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->setParent(nullptr);
        delete item;
    }
}

void IqStudio::showParamArea()
{
    ui.scrollAreaGridLayout->addWidget(m_ParamArea);
    // Detaching hid the widget, so it has to be shown explicitly.
    m_ParamArea->show();
    for (QPushButton *button : {ui.btnlayoutone, ui.btnlayouttwo, ui.btnlayoutthree})
        button->setEnabled(true);
}

// Swaps the scroll area over to the white-point page and fills it from the document. The page is
// made on the first visit and reused until it is deleted, when the guarded pointer becomes null
// and the next visit makes a new one.
void IqStudio::showWhitePointPage()
{
    detachScrollArea();
    if (!m_WpcWidget)
        m_WpcWidget = installedEntry(m_WpcFactory, "the white-point page")(m_PlatformIndex, this);
    auto *page = qobject_cast<WhitePointPage *>(m_WpcWidget.data());
    ui.scrollAreaGridLayout->addWidget(m_WpcWidget);
    m_WpcWidget->show();
    // The layout buttons stay disabled until showParamArea brings the parameter page back.
    for (QPushButton *button : {ui.btnlayoutone, ui.btnlayouttwo, ui.btnlayoutthree})
        button->setEnabled(false);
    // The factory may return a widget that is not a WhitePointPage; it is shown, but there is no
    // record to load.
    if (!page)
        return;
    // Every click reads again: edits not written back are dropped.
    // Platform 3 keeps its block weights as 5 x 5.
    page->readRecord(m_IQDocument, m_PlatformIndex == 3);
    page->initWpcCharts();
    page->removeOptionsTab();
    page->setTuningGroupHidden(true);
    if (page->initWpcFromIq())
        OutputDebugInfo(QStringLiteral("->INFO(AWB): init uv/xy wpc ok."));
}

void IqStudio::SaveWpcToIQ()
{
    // A page not shown holds values of an earlier document or of an earlier visit.
    auto *page = qobject_cast<WhitePointPage *>(m_WpcWidget.data());
    // indexOf returns -1 for a widget that is not in the layout, so only a page on display is
    // stored.
    if (!page || ui.scrollAreaGridLayout->indexOf(page) < 0)
        return;
    page->storeRecord(m_IQDocument, m_PlatformIndex == 3);
}

void IqStudio::slotTreeItemClicked(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    const QString text = item->text(0);
    if (text == kWpcAdjust) {
        showWhitePointPage();
        return;
    }
    // Must run before detachScrollArea: once the page has left the layout, SaveWpcToIQ takes it as
    // not shown and its edits would not reach the document.
    SaveWpcToIQ();
    detachScrollArea();
    showParamArea();

    const QString key = treeItemKey(item);
    const QString path = treeItemPath(item);
    if (path.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Can not find alias fullpath ") + key;
        return;
    }
    qDebug().noquote() << path;
    // A module item only brings the parameter area back; pages are generated for child items.
    if (!item->parent())
        return;
    if (IQObject *group = m_IQDocument ? m_IQDocument->FindObject(path) : nullptr)
        m_UIGenerator->GenerateGroupUI(group);
}

// Merges into the existing index: an equal key gets the new value, other earlier entries stay.
void IqStudio::InitSearchElement(cJSON *uiRoot)
{
    const QMap<QString, QString> index = buildSearchIndex(uiRoot);
    for (auto it = index.constBegin(); it != index.constEnd(); ++it)
        m_SearchIndex.insert(it.key(), it.value());
}

void IqStudio::InitSearchCompleter()
{
    QLineEdit *edit = m_ModuleTreeWindow->ui.searchEdit;
    auto *completer = new QCompleter(this);
    auto *model = new QStandardItemModel(completer);
    for (auto it = m_SearchIndex.constBegin(); it != m_SearchIndex.constEnd(); ++it) {
        auto *row = new QStandardItem(it.key() + QStringLiteral("  :  ") + it.value());
        // The row displays key and path together, for example "gain  :  /AWB/wb/gain", so the bare
        // path is kept separately for the activation handler.
        row->setData(it.value(), Qt::UserRole);
        model->appendRow(row);
    }
    completer->setModel(model);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setMaxVisibleItems(25);
    completer->setFilterMode(Qt::MatchContains);
    edit->setCompleter(completer);
    // Connected after setCompleter, so the row's text is in the field first.
    connect(completer, QOverload<const QModelIndex &>::of(&QCompleter::activated), this,
            [this](const QModelIndex &index) {
                const QString path = index.data(Qt::UserRole).toString();
                // The path is captured by value, so the delayed call does not depend on the model
                // index. It replaces the row text in the field with the bare path before
                // searching.
                QTimer::singleShot(m_TreeTimes.completerMs, this, [this, path] {
                    m_ModuleTreeWindow->ui.searchEdit->setText(path);
                    SearchElementAndShow();
                });
            });
    // The completer's parent is the main window, not the field, so the field does not delete the
    // old one when it is replaced. Deleting it after setCompleter means the field no longer refers
    // to it.
    delete m_SearchCompleter;
    m_SearchCompleter = completer;
}

// Generates the page named by the first two path parts: "/AWB/wb/gain" looks up the group
// "/AWB/wb". The pattern is not anchored, so text in front of the path does no harm. Text without
// such a path, or an unknown group, leaves the current page as it is.
void IqStudio::SearchElementAndShow()
{
    if (!m_IQDocument)
        return;
    static const QRegularExpression groupPattern(QStringLiteral("(/\\w+/\\w+)"));
    const QRegularExpressionMatch match = groupPattern.match(m_ModuleTreeWindow->ui.searchEdit->text());
    if (!match.hasMatch())
        return;
    IQObject *group = m_IQDocument->FindObject(match.captured(1));
    if (!group)
        return;
    m_UIGenerator->GenerateGroupUI(group);
    // The delay gives the page time to be built. The highlight step reads the search field again,
    // so text changed in the meantime decides what is highlighted.
    QTimer::singleShot(m_TreeTimes.highlightMs, this, &IqStudio::SelectAndHighlightSearch);
}

void IqStudio::SelectAndHighlightSearch()
{
    const QString text = m_ModuleTreeWindow->ui.searchEdit->text();
    // The number of slashes stands for the path depth: two reach a page, three or more an element
    // on it.
    const int n = text.count(QLatin1Char('/'));
    if (n >= 2) {
        static const QRegularExpression two(QStringLiteral("/(\\w+)/(\\w+)"));
        const QRegularExpressionMatch match = two.match(text);
        if (match.hasMatch()) {
            const QString page = match.captured(2);
            for (QTreeWidgetItemIterator it(m_ModuleTreeWindow->ui.treeWidget); *it; ++it)
                (*it)->setSelected((*it)->text(0) == page);
        }
    }

    QStringList candidates;
    // The pattern repeats once per slash, and the names are tried from the deepest up.
    // "/A/b/c/d/e" has five parts and gives the candidates e, d, c; the first two parts are module
    // and page and are left out.
    if (n >= 3 && n <= 6) {
        const QRegularExpression repeated(QStringLiteral("/(\\w+)").repeated(n));
        const QRegularExpressionMatch match = repeated.match(text);
        if (match.hasMatch())
            for (int k = n; k >= 3; --k)
                candidates << match.captured(k);
    } else if (n > 6) {
        // The greedy middle part runs as far as it can, so for "/a/b/c/d/e/f/g" only "g" is
        // captured and no outer name is tried.
        static const QRegularExpression last(QStringLiteral("/.*/(\\w+)"));
        const QRegularExpressionMatch match = last.match(text);
        if (match.hasMatch())
            candidates << match.captured(1);
    }

    QPalette highlight;
    highlight.setColor(QPalette::Base, Qt::black);
    highlight.setColor(QPalette::Text, Qt::white);
    for (const QString &name : qAsConst(candidates)) {
        bool found = false;
        // All cells are searched for a name before stopping, so editors of the same name in
        // several cells are all highlighted. Outer names are tried only when the deeper one was
        // found nowhere.
        for (int i = 0; i < m_FlowLayout->count(); ++i) {
            QWidget *cell = m_FlowLayout->itemAt(i) ? m_FlowLayout->itemAt(i)->widget() : nullptr;
            if (QWidget *editor = cell ? cell->findChild<QWidget *>(name) : nullptr) {
                editor->setPalette(highlight);
                found = true;
            }
        }
        if (found)
            break;
    }
}
