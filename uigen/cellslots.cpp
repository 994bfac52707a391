// The cell-creation slots, the show/hide and index combo slots, and the group
// walker that decides which cell a node of the IQ tree becomes.
#include "uigenerator.h"

#include "cells/cells.h"
#include "generatortrace.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "iqobject.h"
#include "mainwindowservices.h"
#include "walkrules.h"

#include <QComboBox>
#include <QDebug>
#include <QGroupBox>
#include <QLineEdit>
#include <QThread>

#include <memory>

namespace {

QString cellTag(const QWidget *cell)
{
    const auto *generated = qobject_cast<const GeneratedCell *>(cell);
    return generated ? generated->widgetTag : QString();
}

} // namespace

// Builds the cell under cellParent and remembers it in lastDataCell. The next call overwrites that
// pointer and leaves the earlier cell alone. The two combo variants below keep separate pointers,
// so creating one kind never disturbs another's.
DataCell *UIGenerator::CreateDataCell(UIGenerator *cellParent, QString widgetTag, QString dataCellName,
                                      int targetCellIndex, int noRWBtnFlag)
{
    generatortrace::trace("CreateDataCell", cellParent, widgetTag, dataCellName, targetCellIndex, noRWBtnFlag);
    auto *cell = new DataCell(cellParent, widgetTag, dataCellName, targetCellIndex, noRWBtnFlag);
    lastDataCell = cell;
    return cell;
}

DataCellOneCombo *UIGenerator::CreateDataCellOneCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName,
                                                      int targetCellIndex, int noRWBtnFlag)
{
    generatortrace::trace("CreateDataCellOneCombo", cellParent, widgetTag, dataCellName, targetCellIndex, noRWBtnFlag);
    auto *cell = new DataCellOneCombo(cellParent, widgetTag, dataCellName, targetCellIndex, noRWBtnFlag);
    lastDataCellOneCombo = cell;
    return cell;
}

DataCellTwoCombo *UIGenerator::CreateDataCellTwoCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName,
                                                      int targetCellIndex, int noRWBtnFlag)
{
    generatortrace::trace("CreateDataCellTwoCombo", cellParent, widgetTag, dataCellName, targetCellIndex, noRWBtnFlag);
    auto *cell = new DataCellTwoCombo(cellParent, widgetTag, dataCellName, targetCellIndex, noRWBtnFlag);
    lastDataCellTwoCombo = cell;
    return cell;
}

DataWin *UIGenerator::CreateDataWin(QWidget *cellParent, QString widgetTag, QString dataCellName)
{
    generatortrace::trace("CreateDataWin", cellParent, widgetTag, dataCellName);
    return new DataWin(cellParent, widgetTag, dataCellName);
}

DataWinOneCombo *UIGenerator::CreateDataWinOneCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName)
{
    generatortrace::trace("CreateDataWinOneCombo", cellParent, widgetTag, dataCellName);
    return new DataWinOneCombo(cellParent, widgetTag, dataCellName);
}

void UIGenerator::ShowHideDataCell(QWidget *pDataCell, bool showFlag)
{
    generatortrace::trace("ShowHideDataCell", pDataCell, showFlag);
    // The caller may have taken the pointer long before this slot runs, so the target can be
    // closed by now. This test has to come before the cast, because qobject_cast reads the object
    // it is given. The slots below start in the same way.
    if (dropsClosedTarget(pDataCell, "ShowHideDataCell"))
        return;
    auto *cell = qobject_cast<GeneratedCell *>(pDataCell);
    if (!cell || !cell->groupBox)
        return;
    if (showFlag)
        QThread::usleep(2);
    cell->groupBox->setVisible(showFlag);
}

// A negative index leaves the combo as it is. One past the end falls back to the last entry, so
// the walker may ask with a selection remembered from a longer list.
void UIGenerator::OneComboCellRecoverComboSelection(QWidget *pDataCell, int idx1)
{
    generatortrace::trace("OneComboCellRecoverComboSelection", pDataCell, idx1);
    if (dropsClosedTarget(pDataCell, "OneComboCellRecoverComboSelection"))
        return;
    auto *cell = qobject_cast<DataCellOneCombo *>(pDataCell);
    if (!cell || idx1 < 0)
        return;
    QComboBox *combo = cell->comboBox;
    // With 3 entries an idx1 of 5 becomes 2, while 1 stays 1.
    const int index = idx1 >= combo->count() ? combo->count() - 1 : idx1;
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt reserves for user choices, so handlers
    // tied to that signal would miss a restored selection without this line.
    emit combo->activated(index);
}

void UIGenerator::TwoComboCellSetLabelText(QWidget *pDataCell, QString targetText, int labelIdx)
{
    generatortrace::trace("TwoComboCellSetLabelText", pDataCell, targetText, labelIdx);
    if (dropsClosedTarget(pDataCell, "TwoComboCellSetLabelText"))
        return;
    auto *cell = qobject_cast<DataCellTwoCombo *>(pDataCell);
    if (!cell)
        return;
    QLineEdit *label = labelIdx == 1 ? cell->index1Text : labelIdx == 2 ? cell->index2Text : nullptr;
    if (!label)
        return;
    label->setText(targetText);
    label->setToolTip(targetText);
}

void UIGenerator::TwoComboCellClearComboText(QWidget *pDataCell)
{
    generatortrace::trace("TwoComboCellClearComboText", pDataCell);
    if (dropsClosedTarget(pDataCell, "TwoComboCellClearComboText"))
        return;
    if (auto *cell = qobject_cast<DataCellTwoCombo *>(pDataCell))
        cell->comboBox_2->clear();
}

// Adds targetText to combo 1 or 2 unless an entry with exactly this text, case included, is
// already there. Repeated requests with one text leave a single entry: after "a", "b", "a" the
// combo holds "a" and "b".
void UIGenerator::TwoComboCellAppendComboText(QWidget *pDataCell, QString targetText, int comboIdx)
{
    generatortrace::trace("TwoComboCellAppendComboText", pDataCell, targetText, comboIdx);
    if (dropsClosedTarget(pDataCell, "TwoComboCellAppendComboText"))
        return;
    auto *cell = qobject_cast<DataCellTwoCombo *>(pDataCell);
    if (!cell)
        return;
    QComboBox *combo = comboIdx == 1 ? cell->comboBox_1 : comboIdx == 2 ? cell->comboBox_2 : nullptr;
    if (combo && combo->findText(targetText, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        combo->addItem(targetText);
        combo->setItemData(combo->count() - 1, targetText, Qt::ToolTipRole);
    }
    // The first entry put into an empty combo becomes its current one, so both tool tips are taken
    // again from the current texts.
    cell->comboBox_1->setToolTip(cell->comboBox_1->currentText());
    cell->comboBox_2->setToolTip(cell->comboBox_2->currentText());
}

// Restores both selections, first combo before second, each followed by activated since
// setCurrentIndex alone does not emit it. One negative index is enough to skip both. The indexes
// are used as given, without the clamp of the one-combo slot; twoIndexCell lowers the item index
// itself before it asks.
void UIGenerator::TwoComboCellRecoverComboSelection(QWidget *pDataCell, int idx1, int idx2)
{
    generatortrace::trace("TwoComboCellRecoverComboSelection", pDataCell, idx1, idx2);
    if (dropsClosedTarget(pDataCell, "TwoComboCellRecoverComboSelection"))
        return;
    auto *cell = qobject_cast<DataCellTwoCombo *>(pDataCell);
    if (!cell || idx1 < 0 || idx2 < 0)
        return;
    cell->comboBox_1->setCurrentIndex(idx1);
    emit cell->comboBox_1->activated(idx1);
    cell->comboBox_2->setCurrentIndex(idx2);
    emit cell->comboBox_2->activated(idx2);
}

// ---------------------------------------------------------------------------
// Group walker.

namespace {

// One walk of one cell; the index text and the remembered selection belong to it.
class GroupWalk
{
public:
    GroupWalk(UIGenerator *generator, IQObject *node, int noRWBtnFlag)
        : g(generator), node(node), flag(noRWBtnFlag), path(node->fullPath), alias(node->jsonAttr.alias()),
          document(generator->mainWindow ? generator->mainWindow->iqDocument() : nullptr)
    {
    }

    void arrayTableCell();
    void memberCell();
    void twoIndexCell();
    void oneIndexCell();

private:
    QString title() const
    {
        return !path.isEmpty() && !alias.isEmpty() ? alias : QStringLiteral("Param");
    }
    bool enumItems(const IQObject *m, QStringList *items, int *index) const
    {
        const auto *e = qobject_cast<const IQElement *>(m);
        return e && g->mainWindow && walkrules::enumItems(g->mainWindow->enumDefinitions(), e->stringValue(), items,
                                                          index);
    }
    // A view for cell's editors; the cell owns it from here on.
    IQGroup *viewFor(GeneratedCell *cell, IQObject *m)
    {
        IQGroup *view = walkrules::flattenedView(document, m);
        cell->adoptView(view);
        return view;
    }
    void memberRow(DataCell *cell, IQObject *m);
    void twoIndexRow(DataCellTwoCombo *cell, int page, IQObject *e);
    void oneIndexRow(DataCellOneCombo *cell, int k, IQObject *m, const QString &x);
    void nestedRow(DataCellOneCombo *cell, int k, IQObject *h, const QString &x);

    UIGenerator *g;
    IQObject *node;
    int flag;
    QString path;
    QString alias;
    IQGroupFilter *document;
};

// Makes one cell with a single table for the whole node. The view belongs to the local pointer
// until the cell exists, so a null cell or a cancelled walk frees it on return. After that the
// cell owns it, because the table request is handed the same pointer.
void GroupWalk::arrayTableCell()
{
    std::unique_ptr<IQGroup> view(walkrules::flattenedView(document, node));
    DataCell *cell = emit g->SignalCreateDataCell(g, path, title(), -1, flag);
    if (!cell || g->walkCancelled())
        return;
    IQGroup *owned = view.release();
    cell->adoptView(owned);
    emit g->SignalShowHideDataCell(cell, false);
    emit g->SignalAppendDataForUIArrayTable(cell, -1, path, alias, owned, owned->jsonAttr.isDynamic());
    emit g->SignalShowHideDataCell(cell, true);
}

// Makes a plain cell with a row for each member that memberRow has an editor for. The flattened
// view stays with this method and goes away at its end; array tables get a view of their own that
// the cell keeps.
void GroupWalk::memberCell()
{
    std::unique_ptr<IQGroup> view(walkrules::flattenedView(document, node));
    DataCell *cell = emit g->SignalCreateDataCell(g, path, title(), -1, flag);
    if (!cell || g->walkCancelled())
        return;
    emit g->SignalShowHideDataCell(cell, false);
    for (IQObject *m : view->children) {
        if (g->walkCancelled())
            return;
        memberRow(cell, m);
    }
    emit g->SignalShowHideDataCell(cell, true);
}

// Picks the row by kind first, then by UI module, then by value type; members that fit no case get
// none. The -1 stands where item-page cells get a page number: a DataCell appends its rows to one
// layout and has no pages.
void GroupWalk::memberRow(DataCell *cell, IQObject *m)
{
    const QString p = m->fullPath;
    const QString a = m->jsonAttr.alias();
    const QString type = m->jsonAttr.type();
    const QString uiModule = m->jsonAttr.uiModule();
    if (m->isGroupKind()) {
        if (uiModule != QLatin1String("array_table_ui"))
            return;
        std::unique_ptr<IQGroup> v(walkrules::flattenedView(document, m));
        if (v->children.isEmpty()) {
            // An empty table gets no editor; the members after it still do.
            qDebug() << "The group is empty! " << p;
            return;
        }
        IQGroup *owned = v.release();
        cell->adoptView(owned);
        emit g->SignalAppendDataForUIArrayTable(cell, -1, p, a, owned, owned->jsonAttr.isDynamic());
        return;
    }
    if (m->isGroupArrayKind()) {
        emit g->SignalAppendDataPushButtonForOneCombo(cell, -1, p, a, a, static_cast<IQGroupArray *>(m));
        return;
    }
    auto *e = qobject_cast<IQElement *>(m);
    if (!e || !walkrules::isLeafType(type))
        return;
    // Tested before the type, or a curve element would get the editor of its value type instead of
    // the button.
    if (uiModule == QLatin1String("drc_compress_curve")) {
        emit g->SignalAppendDataPushButtonForDrcCompressCurveUI(cell, -1, p, a, QStringLiteral("Edit Curve"), e);
        return;
    }
    if (type == QLatin1String("bool")) {
        emit g->SignalAppendDataBoolButton(cell, -1, p, a, e->boolValue());
    } else if (type == QLatin1String("enum")) {
        QStringList items;
        int index = -1;
        if (enumItems(e, &items, &index))
            emit g->SignalAppendDataComboBox(cell, -1, p, a, items, index);
    } else if (walkrules::isArrayValue(e->jsonAttr)) {
        // The array test comes before string and number, so that such an element gets a table and
        // not a single field. The request carries the path alone, without label or value.
        emit g->signalAppendDataTable(cell, -1, p);
    } else if (type == QLatin1String("string")) {
        emit g->SignalAppendDataLineEdit(cell, -1, p, a, e->stringValue());
    } else {
        const walkrules::SpinArgs s = walkrules::spinArgs(e);
        emit g->SignalAppendDataSpinAndSlide(cell, -1, p, a, s.value, s.value, s.minimum, s.maximum, s.digit,
                                             s.dataType);
    }
}

// Makes a cell with two combos from an array whose items hold inner arrays. Pages are numbered
// through: each index2 element opens the next one, in whichever outer item it stands. With 2 outer
// items of 3 inner items each, outer item 0 fills pages 0 to 2 and item 1 pages 3 to 5. An index2
// element must therefore precede the other members of its inner item, or their rows would land on
// the page before.
void GroupWalk::twoIndexCell()
{
    // Taken as local copies at the start, so the restore at the end asks for the selection as it
    // was before this cell was filled, apart from the limit applied below.
    int rememberedFirst = g->rememberedFirstIndex.load();
    int rememberedItem = g->rememberedItemIndex.load();
    DataCellTwoCombo *cell = emit g->SignalCreateDataCellTwoCombo(g, path, alias, -1, flag);
    if (!cell || g->walkCancelled())
        return;
    emit g->SignalShowHideDataCell(cell, false);
    auto *outer = static_cast<IQGroupArray *>(node);
    int page = -1;
    for (int i = 0; i < outer->items.size(); ++i) {
        for (IQObject *m : outer->items.at(i)) {
            if (g->walkCancelled())
                return;
            if (m->jsonAttr.uiModuleParam() == QLatin1String("index1")) {
                emit g->SignalTwoComboCellSetLabelText(cell, m->jsonAttr.alias(), 1);
                emit g->SignalTwoComboCellAppendComboText(
                    cell, walkrules::indexValueText(m, walkrules::IndexLevel::Outer), 1);
                continue;
            }
            if (!m->isGroupArrayKind())
                continue;
            auto *inner = static_cast<IQGroupArray *>(m);
            const int n = inner->items.size();
            for (const QList<IQObject *> &item : inner->items) {
                for (IQObject *e : item) {
                    if (e->jsonAttr.uiModuleParam() == QLatin1String("index2")) {
                        ++page;
                        // The second combo lists the inner items of outer item 0 only. Later outer
                        // items just move the page number on.
                        if (i == 0) {
                            emit g->SignalTwoComboCellSetLabelText(cell, e->jsonAttr.alias(), 2);
                            emit g->SignalTwoComboCellAppendComboText(
                                cell, walkrules::indexValueText(e, walkrules::IndexLevel::Inner), 2);
                            // n is at least 1 inside this loop, so the limit never becomes
                            // negative. With 4 inner items a remembered 6 turns into 3, and the
                            // shared value is lowered as well so that a later walk starts from it.
                            if (rememberedItem >= n) {
                                rememberedItem = n - 1;
                                g->rememberedItemIndex = rememberedItem;
                            }
                        }
                        continue;
                    }
                    twoIndexRow(cell, page, e);
                }
            }
        }
    }
    emit g->SignalTwoComboCellRecoverComboSelection(cell, rememberedFirst, rememberedItem);
    emit g->SignalShowHideDataCell(cell, true);
}

void GroupWalk::twoIndexRow(DataCellTwoCombo *cell, int page, IQObject *e)
{
    walkrules::twoIndexMemberRow(g, cell, page, e, [this, cell](IQObject *m) { return viewFor(cell, m); }, false);
}

// Makes a cell with one combo, where the rows of item k go to page k. The flattened copy belongs
// to this method and lasts until the final show request; the views handed to table rows are made
// by viewFor and belong to the cell.
void GroupWalk::oneIndexCell()
{
    const int remembered = g->rememberedItemIndex.load();
    auto view = std::make_unique<IQGroupArray>(*node);
    if (document)
        document->FlattenGroupArray(static_cast<IQGroupArray *>(node), view.get());
    DataCellOneCombo *cell = emit g->SignalCreateDataCellOneCombo(g, path, alias, -1, flag);
    if (!cell || g->walkCancelled())
        return;
    emit g->SignalShowHideDataCell(cell, false);
    // Carries the index value to the row that follows it. An entry is added to the combo only when
    // a row opens a new page, so the text is needed once per item: with index "a" and two further
    // members, the first row gets "a" and the second an empty text.
    QString indexText;
    for (int k = 0; k < view->items.size(); ++k) {
        for (IQObject *m : view->items.at(k)) {
            if (g->walkCancelled())
                return;
            if (m->jsonAttr.uiModuleParam() == QLatin1String("index1")) {
                const QString type = m->jsonAttr.type();
                if (type == QLatin1String("string") || type == QLatin1String("u32") || type == QLatin1String("s32") ||
                    type == QLatin1String("f32"))
                    indexText = walkrules::indexValueText(m, walkrules::IndexLevel::Outer);
                emit g->SignalOneComboCellRecoverComboSelection(cell, remembered);
                continue;
            }
            oneIndexRow(cell, k, m, indexText);
            indexText.clear();
        }
    }
    // The restores above ran before the later items had entries.
    emit g->SignalOneComboCellRecoverComboSelection(cell, remembered);
    emit g->SignalShowHideDataCell(cell, true);
}

// Places member m on page k. A group that is not a table has its flattened children laid out on
// the same page by nestedRow. All of them may pass x, as only the row that opens the page uses it.
void GroupWalk::oneIndexRow(DataCellOneCombo *cell, int k, IQObject *m, const QString &x)
{
    const QString p = m->fullPath;
    const QString a = m->jsonAttr.alias();
    if (m->isGroupKind()) {
        if (m->jsonAttr.uiModule() == QLatin1String("array_table_ui")) {
            IQGroup *v = viewFor(cell, m);
            emit g->SignalAppendDataForOneComboUIArrayTable(cell, k, p, a, v, false, x);
            return;
        }
        std::unique_ptr<IQGroup> v(walkrules::flattenedView(document, m));
        for (IQObject *h : v->children)
            nestedRow(cell, k, h, x);
        return;
    }
    if (m->isGroupArrayKind()) {
        emit g->SignalAppendDataPushButtonOneComboIQGroupArray(cell, k, p, a, a, static_cast<IQGroupArray *>(m),
                                                               QString());
        return;
    }
    walkrules::oneIndexLeafRow(g, cell, k, m, x, walkrules::OneIndexArrays::CcMatrixTables, true);
}

// The table module is tested before the kind, so it wins for whatever node carries it. Unlike in
// oneIndexRow, a plain group here is not opened up but gets a button to a window of its own.
void GroupWalk::nestedRow(DataCellOneCombo *cell, int k, IQObject *h, const QString &x)
{
    const QString p = h->fullPath;
    const QString a = h->jsonAttr.alias();
    if (h->jsonAttr.uiModule() == QLatin1String("array_table_ui")) {
        IQGroup *w = viewFor(cell, h);
        emit g->SignalAppendDataForOneComboUIArrayTable(cell, k, p, a, w, false, x);
    } else if (h->isGroupKind()) {
        emit g->SignalAppendDataPushButtonOneComboIQGroup(cell, k, p, a, a, static_cast<IQGroup *>(h), x);
    } else if (h->isGroupArrayKind()) {
        emit g->SignalAppendDataPushButtonOneComboIQGroupArray(cell, k, p, a, a, static_cast<IQGroupArray *>(h), x);
    } else {
        walkrules::oneIndexLeafRow(g, cell, k, h, x, walkrules::OneIndexArrays::Tables, true);
    }
}

} // namespace

// Entry point of the walk; it must run in a worker thread. The kind of node and its UI module
// choose the cell: a group gives a table or a member cell, a group array a two-index or a
// one-index cell, and a node of neither kind gives nothing.
void UIGenerator::WalkGroup(QWidget *parentCell, IQObject *node, int noRWBtnFlag)
{
    generatortrace::trace("WalkGroup", parentCell, node, noRWBtnFlag);
    if (!node)
        return;
    // Its blocking requests would wait for this very thread.
    if (QThread::currentThread() == thread()) {
        qDebug() << "WalkGroup refused in the GUI thread:" << node->fullPath;
        return;
    }
    if (parentCell) {
        WalkElement(parentCell, node);
        return;
    }
    GroupWalk walk(this, node, noRWBtnFlag);
    const bool twoIndex = node->jsonAttr.uiModule() == QLatin1String("double_index_list");
    const bool arrayTable = node->jsonAttr.uiModule() == QLatin1String("array_table_ui");
    if (node->isGroupKind())
        arrayTable ? walk.arrayTableCell() : walk.memberCell();
    else if (node->isGroupArrayKind())
        twoIndex ? walk.twoIndexCell() : walk.oneIndexCell();
}
