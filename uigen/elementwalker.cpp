// The element walker: the editors of one node inside an existing cell.
#include "uigenerator.h"

#include "cells/cells.h"
#include "generatortrace.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "iqobject.h"
#include "mainwindowservices.h"
#include "walkrules.h"

#include <QDebug>
#include <QThread>

#include <memory>

namespace {

// Turns one node into rows of one cell, for a single WalkElement call. nodeRow picks the form: one
// row for a leaf or a special ui module, memberWalk for a group, and for a group array a button or
// one of the two index walks, depending on the cell type. Rows are not built here: each one leaves
// as a signal of the generator, so the order of the emits is the order of the rows.
class ElementWalk
{
public:
    // Without a main window document stays null and enumItems returns false, so enum nodes get no
    // row.
    ElementWalk(UIGenerator *generator, QWidget *cell)
        : g(generator), cell(cell), document(generator->mainWindow ? generator->mainWindow->iqDocument() : nullptr)
    {
    }

    void nodeRow(IQObject *node);

private:
    bool enumItems(const IQElement *e, QStringList *items, int *index) const
    {
        return g->mainWindow &&
               walkrules::enumItems(g->mainWindow->enumDefinitions(), e->stringValue(), items, index);
    }
    IQGroup *viewFor(IQObject *m)
    {
        // The signals carry this view as a raw pointer, so it needs an owner that outlives the
        // emit. A GeneratedCell takes it over; for another widget it lives in views until the
        // ElementWalk is destroyed, which is after the last signal of WalkElement.
        IQGroup *view = walkrules::flattenedView(document, m);
        if (auto *owner = qobject_cast<GeneratedCell *>(cell))
            owner->adoptView(view);
        else
            views.emplace_back(view); // not a cell: released after the walk
        return view;
    }
    void memberWalk(IQObject *node);
    void memberRow(IQObject *m);
    void oneIndexWalk(IQGroupArray *node);
    void oneIndexInner(int i, IQObject *k);
    void twoIndexWalk(IQGroupArray *node);
    void twoIndexRow(int page, IQObject *e);

    UIGenerator *g;
    QWidget *cell;
    IQGroupFilter *document;
    std::vector<std::unique_ptr<IQGroup>> views;
};

void ElementWalk::nodeRow(IQObject *node)
{
    const QString p = node->fullPath;
    const QString a = node->jsonAttr.alias();
    const QString type = node->jsonAttr.type();
    const QString uiModule = node->jsonAttr.uiModule();
    // The two ui modules are tested before the node's kind, because they replace the normal rows:
    // a group marked array_table_ui becomes one table and is not walked member by member. The -1
    // in these signals sits where the one-index signals carry the item number.
    if (uiModule == QLatin1String("array_table_ui")) {
        IQGroup *v = viewFor(node);
        emit g->SignalAppendDataForUIArrayTable(cell, -1, p, a, v, v->jsonAttr.isDynamic());
        return;
    }
    if (uiModule == QLatin1String("curve_table")) {
        emit g->SignalAppendDataPushButtonForUIGamma(cell, -1, p, a, QStringLiteral("Edit Curve"),
                                                     qobject_cast<IQGroup *>(node));
        return;
    }
    if (node->isGroupKind()) {
        memberWalk(node);
        return;
    }
    if (node->isGroupArrayKind()) {
        auto *array = static_cast<IQGroupArray *>(node);
        // A cell type set by a CellTypeScope wins over the generator's refreshCellType. A plain
        // Cell gets a single button for the whole array, the two combo cells get its items in
        // place, and a type other than these three gets nothing.
        const QString *scoped = walkrules::CellTypeScope::current();
        const QString cellType = scoped ? *scoped : g->refreshCellType;
        if (cellType == QLatin1String("Cell"))
            emit g->SignalAppendDataPushButtonForOneCombo(cell, -1, p, a, a, array);
        else if (cellType == QLatin1String("CellOneCombo"))
            oneIndexWalk(array);
        else if (cellType == QLatin1String("CellTwoCombo"))
            twoIndexWalk(array);
        return;
    }
    auto *e = qobject_cast<IQElement *>(node);
    if (!e || !walkrules::isLeafType(type))
        return;
    // The order of the tests below matters. The drc_compress_curve case stands before
    // isArrayValue, as an unsigned array with that module would otherwise end up as a plain data
    // table. The last branch receives the leaf types that no earlier test took and shows them as
    // numbers.
    const walkrules::NumberKind kind = walkrules::numberKind(type);
    if (type == QLatin1String("bool")) {
        emit g->SignalAppendDataBoolButton(cell, -1, p, a, e->boolValue());
    } else if (type == QLatin1String("enum")) {
        QStringList items;
        int index = -1;
        if (enumItems(e, &items, &index))
            emit g->SignalAppendDataComboBox(cell, -1, p, a, items, index);
    } else if (kind == walkrules::NumberKind::Unsigned && uiModule == QLatin1String("drc_compress_curve")) {
        emit g->SignalAppendDataPushButtonForDrcCompressCurveUI(cell, -1, p, a, QStringLiteral("Edit Curve"), e);
    } else if (walkrules::isArrayValue(e->jsonAttr)) {
        if (kind == walkrules::NumberKind::Float && uiModule == QLatin1String("ccMatrix_ui_style"))
            emit g->signalAppendCCMatrixTable(cell, -1, p);
        else
            emit g->signalAppendDataTable(cell, -1, p);
    } else if (type == QLatin1String("string")) {
        emit g->SignalAppendDataLineEdit(cell, -1, p, a, e->stringValue());
    } else {
        const walkrules::SpinArgs s = walkrules::spinArgs(e);
        emit g->SignalAppendDataSpinAndSlide(cell, -1, p, a, s.value, s.value, s.minimum, s.maximum, s.digit,
                                             s.dataType);
    }
}

// (M) the members of a struct, nested structs inlined.
void ElementWalk::memberWalk(IQObject *node)
{
    // Only the loop needs this view and no signal carries it, so it is freed here and does not go
    // through viewFor.
    std::unique_ptr<IQGroup> view(walkrules::flattenedView(document, node));
    for (IQObject *m : view->children) {
        // Cancelling is polled once per member. Rows already emitted stay, and WalkElement still
        // sends its closing signal.
        if (g->walkCancelled())
            return;
        memberRow(m);
    }
}

// Much like nodeRow, but for a member of a flattened view, so a change to a row type usually
// concerns both. Group arrays fail the IQElement cast and give no row here, and the special cases
// for drc_compress_curve and ccMatrix_ui_style do not exist.
void ElementWalk::memberRow(IQObject *m)
{
    const QString p = m->fullPath;
    const QString a = m->jsonAttr.alias();
    const QString type = m->jsonAttr.type();
    const QString uiModule = m->jsonAttr.uiModule();
    if (uiModule == QLatin1String("array_table_ui")) {
        IQGroup *w = viewFor(m);
        emit g->SignalAppendDataForUIArrayTable(cell, -1, p, a, w, w->jsonAttr.isDynamic());
        return;
    }
    if (uiModule == QLatin1String("curve_table")) {
        emit g->SignalAppendDataPushButtonForUIGamma(cell, -1, p, a, QStringLiteral("Edit Curve"),
                                                     qobject_cast<IQGroup *>(m));
        return;
    }
    auto *e = qobject_cast<IQElement *>(m);
    if (!e || !walkrules::isLeafType(type))
        return;
    if (type == QLatin1String("bool")) {
        emit g->SignalAppendDataBoolButton(cell, -1, p, a, e->boolValue());
    } else if (type == QLatin1String("enum")) {
        QStringList items;
        int index = -1;
        if (enumItems(e, &items, &index))
            emit g->SignalAppendDataComboBox(cell, -1, p, a, items, index);
    } else if (walkrules::isArrayValue(e->jsonAttr)) {
        // An array whose module is curve gets no row as a member, while nodeRow shows the same
        // element as a data table.
        if (uiModule != QLatin1String("curve"))
            emit g->signalAppendDataTable(cell, -1, p);
    } else if (type == QLatin1String("string")) {
        emit g->SignalAppendDataLineEdit(cell, -1, p, a, e->stringValue());
    } else {
        const walkrules::SpinArgs s = walkrules::spinArgs(e);
        emit g->SignalAppendDataSpinAndSlide(cell, -1, p, a, s.value, s.value, s.minimum, s.maximum, s.digit,
                                             s.dataType);
    }
}

// (O) a group array in a one-index cell, item by item, members not flattened.
void ElementWalk::oneIndexWalk(IQGroupArray *node)
{
    // Read before the first row signal, so the selection restored at the end is the one from the
    // start of the walk, even if the index changes in between.
    const int remembered = g->rememberedItemIndex.load();
    for (int i = 0; i < node->items.size(); ++i) {
        for (IQObject *h : node->items.at(i)) {
            // Leaving here also skips the recovery signal after the loops, so a cancelled walk
            // does not restore the selection.
            if (g->walkCancelled())
                return;
            const QString ph = h->fullPath;
            const QString ah = h->jsonAttr.alias();
            QString t;
            // Only the index1 member gets a text in t, which goes out with its own row. t is
            // declared per member, so the text cannot leak into the next one.
            if (h->jsonAttr.uiModuleParam() == QLatin1String("index1")) {
                qDebug() << "emit SignalTwoComboCellSetLabelText(pDataCell, label1Str, 1); " << ah;
                t = walkrules::indexValueText(h, walkrules::IndexLevel::Outer);
            }
            if (h->isGroupKind()) {
                if (h->jsonAttr.uiModule() == QLatin1String("array_table_ui")) {
                    IQGroup *w = viewFor(h);
                    emit g->SignalAppendDataForOneComboUIArrayTable(cell, i, ph, ah, w, false, t);
                } else {
                    // The members of a nested group appear under the same item number i as the
                    // group itself.
                    std::unique_ptr<IQGroup> w(walkrules::flattenedView(document, h));
                    for (IQObject *k : w->children)
                        oneIndexInner(i, k);
                }
            } else if (h->isGroupArrayKind()) {
                // A nested array is offered as a button, since i can number only one level of
                // items.
                emit g->SignalAppendDataPushButtonOneComboIQGroupArray(cell, i, ph, ah, ah,
                                                                       static_cast<IQGroupArray *>(h), QString());
            } else if (h->jsonAttr.type() == QLatin1String("string") && !walkrules::isArrayValue(h->jsonAttr)) {
                auto *e = qobject_cast<IQElement *>(h);
                if (!e)
                    continue;
                QString x = e->stringValue();
                // A string may be held as a list with a single entry, which is then shown. A list
                // of two or more leaves the text empty.
                if (x.isEmpty() && e->stringList().size() == 1)
                    x = e->stringList().first();
                qDebug() << "elementValue string:" << x;
                emit g->SignalAppendDataLineEditOneCombo(cell, i, ph, ah, x, t);
            } else {
                walkrules::oneIndexLeafRow(g, cell, i, h, t, walkrules::OneIndexArrays::SkipCurves, false);
            }
        }
    }
    // A rebuilt cell shows the remembered item again.
    emit g->SignalOneComboCellRecoverComboSelection(cell, remembered);
}

// Emits the row for a child of a group inside item i. A group or group array found at this depth
// becomes a button and is not walked further, which ends the descent.
void ElementWalk::oneIndexInner(int i, IQObject *k)
{
    const QString pk = k->fullPath;
    const QString ak = k->jsonAttr.alias();
    if (k->jsonAttr.uiModule() == QLatin1String("array_table_ui")) {
        IQGroup *w = viewFor(k);
        emit g->SignalAppendDataForOneComboUIArrayTable(cell, i, pk, ak, w, false, QString());
    } else if (k->isGroupKind()) {
        emit g->SignalAppendDataPushButtonOneComboIQGroup(cell, i, pk, ak, ak, static_cast<IQGroup *>(k), QString());
    } else if (k->isGroupArrayKind()) {
        emit g->SignalAppendDataPushButtonOneComboIQGroupArray(cell, i, pk, ak, ak, static_cast<IQGroupArray *>(k),
                                                               QString());
    } else if (k->jsonAttr.type() == QLatin1String("string") && !walkrules::isArrayValue(k->jsonAttr)) {
        if (auto *e = qobject_cast<IQElement *>(k))
            emit g->SignalAppendDataLineEditOneCombo(cell, i, pk, ak, e->stringValue(), QString());
    } else {
        walkrules::oneIndexLeafRow(g, cell, i, k, QString(), walkrules::OneIndexArrays::SkipCurves, false);
    }
}

// (T) a two-level group array in a two-index cell.
void ElementWalk::twoIndexWalk(IQGroupArray *node)
{
    // Both indexes are read before any combo signal goes out, so filling the combos cannot alter
    // what is restored below.
    const int rememberedFirst = g->rememberedFirstIndex.load();
    const int rememberedItem = g->rememberedItemIndex.load();
    QString twoIndexPath;
    if (node->jsonAttr.uiModule() == QLatin1String("double_index_list")) {
        twoIndexPath = node->fullPath;
        // page numbers the inner items across all outer items and is not reset per outer item:
        // with 2 outer items of 3 inner ones each, the last inner item is page 5.
        int page = -1;
        for (int i = 0; i < node->items.size(); ++i) {
            for (IQObject *m : node->items.at(i)) {
                // Polled per outer member only, so an inner array that has been started is emitted
                // to its end. The return leaves lastTwoIndexPath as it was.
                if (g->walkCancelled())
                    return;
                // Every outer item adds one entry to the first combo here. An outer member that is
                // neither this index nor a group array gets no row.
                if (m->jsonAttr.uiModuleParam() == QLatin1String("index1")) {
                    emit g->SignalTwoComboCellSetLabelText(cell, m->jsonAttr.alias(), 1);
                    emit g->SignalTwoComboCellAppendComboText(
                        cell, walkrules::indexValueText(m, walkrules::IndexLevel::Outer), 1);
                    continue;
                }
                if (!m->isGroupArrayKind())
                    continue;
                for (const QList<IQObject *> &item : static_cast<IQGroupArray *>(m)->items) {
                    for (IQObject *e : item) {
                        // The index2 member opens a new page, so it has to come first in its item:
                        // a member placed before it would be filed under the previous page.
                        if (e->jsonAttr.uiModuleParam() == QLatin1String("index2")) {
                            ++page;
                            // The second combo is filled from the first outer item alone,
                            // otherwise its entries would repeat for each outer item. This relies
                            // on all outer items having the same inner list.
                            if (i == 0) {
                                emit g->SignalTwoComboCellSetLabelText(cell, e->jsonAttr.alias(), 2);
                                emit g->SignalTwoComboCellAppendComboText(
                                    cell, walkrules::indexValueText(e, walkrules::IndexLevel::Inner), 2);
                            }
                            continue;
                        }
                        twoIndexRow(page, e);
                    }
                }
            }
        }
    }
    // The remembered indexes belong to the array walked last, so they are restored only if this
    // walk has the same path. The comparison must come before the new path is stored.
    if (g->lastTwoIndexPath == twoIndexPath)
        emit g->SignalTwoComboCellRecoverComboSelection(cell, rememberedFirst, rememberedItem);
    g->lastTwoIndexPath = twoIndexPath;
}

void ElementWalk::twoIndexRow(int page, IQObject *e)
{
    // viewFor is handed over as a callback, so views made for a two-index row get the same owner
    // as those of the other walks.
    walkrules::twoIndexMemberRow(g, cell, page, e, [this](IQObject *m) { return viewFor(m); }, true);
}

} // namespace

void UIGenerator::WalkElement(QWidget *cell, IQObject *node)
{
    generatortrace::trace("WalkElement", cell, node);
    if (!cell || !node)
        return;
    // thread() is the thread this generator lives in. A call from there is refused, so the caller
    // has to run the walk on a worker thread.
    if (QThread::currentThread() == thread()) {
        qDebug() << "WalkElement refused in the GUI thread:" << node->fullPath;
        return;
    }
    ElementWalk walk(this, cell);
    // The false and true signals bracket the rows. nodeRow returns normally on a cancel and for a
    // node without rows too, so the closing signal follows in those cases as well.
    emit SignalShowHideDataCell(cell, false);
    walk.nodeRow(node);
    emit SignalShowHideDataCell(cell, true);
}
