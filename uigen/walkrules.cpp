/*
 * Turns one node's metadata and cached value into the signal that asks the generator to append a
 * matching editor. Both row functions send an accepted leaf through the same order of tests, bool,
 * enum, array, string, then number, so a numeric array becomes a table before the spin-and-slider
 * branch can take it. The helpers above them supply the type class, the range and the enum
 * position, and a member that fits no case emits no signal. The cell type scopes at the end stand
 * apart: they form a per-thread stack linked through their saved pointers.
 */
#include "walkrules.h"

#include "iqelement.h"
#include "iqgroupfilter.h"
#include "iqobject.h"
#include "jsonattr.h"
#include "mainwindowservices.h"
#include "uigenerator.h"

#include <QDebug>

#include <cmath>

namespace walkrules {

NumberKind numberKind(const QString &type)
{
    if (type == QLatin1String("u8") || type == QLatin1String("u16") || type == QLatin1String("u32"))
        return NumberKind::Unsigned;
    if (type == QLatin1String("s8") || type == QLatin1String("s16") || type == QLatin1String("s32"))
        return NumberKind::Signed;
    if (type == QLatin1String("f32") || type == QLatin1String("f64"))
        return NumberKind::Float;
    return NumberKind::None;
}

bool isLeafType(const QString &type)
{
    return type == QLatin1String("bool") || type == QLatin1String("enum") || type == QLatin1String("string") ||
           numberKind(type) != NumberKind::None;
}

bool isArrayValue(const JsonAttr &attr)
{
    return attr.size(0) != 1 || attr.size(1) != 1 || attr.isDynamic();
}

SpinArgs spinArgs(const IQObject *node)
{
    SpinArgs args;
    const auto *element = qobject_cast<const IQElement *>(node);
    if (!element)
        return args;
    const JsonAttr &attr = element->jsonAttr;
    const double low = double(attr.range(0));
    const double high = double(attr.range(1));
    args.digit = attr.digit;
    switch (numberKind(attr.type())) {
    case NumberKind::Unsigned:
        args.value = double(element->uintValue());
        args.minimum = std::trunc(low);
        args.maximum = std::trunc(high);
        args.dataType = QStringLiteral("uint");
        break;
    case NumberKind::Signed:
        args.value = double(element->intValue());
        // Truncation goes toward zero on both sides: a range of -1.5 to 7.9 becomes -1 to 7.
        args.minimum = std::trunc(low);
        args.maximum = std::trunc(high);
        args.dataType = QStringLiteral("int");
        break;
    case NumberKind::Float:
        args.value = element->doubleValue();
        args.minimum = low;
        args.maximum = high;
        args.dataType = QStringLiteral("double");
        break;
    case NumberKind::None:
        break;
    }
    return args;
}

bool enumItems(const QMap<QString, QList<EnumItem>> &definitions, const QString &text, QStringList *items,
               int *index)
{
    for (auto it = definitions.cbegin(); it != definitions.cend(); ++it) {
        QStringList texts;
        int found = -1;
        for (const EnumItem &item : it.value()) {
            // The position is taken before the append, and only for the first match: B in A, B, B
            // gives 1.
            if (found < 0 && item.text == text)
                found = texts.size();
            texts.append(item.text);
        }
        // Both outputs are written on success only, so a caller's empty list and -1 survive a
        // miss.
        if (found >= 0) {
            *items = texts;
            *index = found;
            return true;
        }
    }
    return false;
}

QString indexValueText(const IQObject *member, IndexLevel level)
{
    const auto *element = qobject_cast<const IQElement *>(member);
    if (!element)
        return QString();
    const QString type = element->jsonAttr.type();
    if (type == QLatin1String("string"))
        return element->stringValue();
    const bool outer = level == IndexLevel::Outer;
    // The width matters for the outer level alone: a u8 holding 3 gives "3" as inner and empty
    // text as outer.
    switch (numberKind(type)) {
    case NumberKind::Unsigned:
        return !outer || type == QLatin1String("u32") ? QString::number(element->uintValue()) : QString();
    case NumberKind::Signed:
        return !outer || type == QLatin1String("s32") ? QString::number(element->intValue()) : QString();
    case NumberKind::Float:
        return !outer || type == QLatin1String("f32") ? QString::number(element->doubleValue(), 'g', 6) : QString();
    case NumberKind::None:
        break;
    }
    return QString();
}

IQGroup *flattenedView(IQGroupFilter *document, IQObject *node)
{
    // Made before the checks, so a null document or a plain element still gives a view to delete.
    // node is dereferenced here and must not be null.
    auto *view = new IQGroup(*node);
    auto *group = qobject_cast<IQGroup *>(node);
    if (document && group)
        document->FlattenGroup(group, view);
    return view;
}

void twoIndexMemberRow(UIGenerator *g, QWidget *cell, int page, IQObject *e,
                       const std::function<IQGroup *(IQObject *)> &viewFor, bool skipCurveTables)
{
    const QString p = e->fullPath;
    if (page < 0) {
        qDebug() << "No page before the first index2 member:" << p;
        return;
    }
    const QString a = e->jsonAttr.alias();
    const QString type = e->jsonAttr.type();
    const QString uiModule = e->jsonAttr.uiModule();
    // Decided by module alone, before the cast below, so this member need not be an IQElement or
    // have a leaf type.
    if (uiModule == QLatin1String("array_table_ui")) {
        IQGroup *v = viewFor(e);
        emit g->SignalAppendDataForTwoComboUIArrayTable(cell, page, p, a, v, false);
        return;
    }
    if (uiModule == QLatin1String("curve_table"))
        return;
    auto *x = qobject_cast<IQElement *>(e);
    if (!x || !isLeafType(type))
        return;
    if (type == QLatin1String("bool")) {
        emit g->SignalAppendDataBoolButtonTwoCombo(cell, page, p, a, x->boolValue());
    } else if (type == QLatin1String("enum")) {
        QStringList items;
        int index = -1;
        // No row appears without a main window or when no enum type lists the current text.
        if (g->mainWindow && enumItems(g->mainWindow->enumDefinitions(), x->stringValue(), &items, &index))
            emit g->SignalAppendDataComboBoxTwoCombo(cell, page, p, a, items, index);
    } else if (isArrayValue(x->jsonAttr)) {
        // The test is nested so that a skipped curve ends here instead of falling through to the
        // string or number branch. The request carries the path but no values.
        if (!skipCurveTables || uiModule != QLatin1String("curve"))
            emit g->signalAppendDataTableTwoCombo(cell, page, p, QString());
    } else if (type == QLatin1String("string")) {
        emit g->SignalAppendDataLineEditTwoCombo(cell, page, p, a, x->stringValue());
    } else {
        const SpinArgs s = spinArgs(x);
        emit g->SignalAppendDataSpinAndSlideTwoCombo(cell, page, p, a, s.value, s.value, s.minimum, s.maximum,
                                                     s.digit, s.dataType);
    }
}

void oneIndexLeafRow(UIGenerator *g, QWidget *cell, int k, IQObject *m, const QString &indexText,
                     OneIndexArrays arrays, bool lineEdits)
{
    auto *e = qobject_cast<IQElement *>(m);
    const QString type = m->jsonAttr.type();
    if (!e || !isLeafType(type))
        return;
    const QString p = m->fullPath;
    const QString a = m->jsonAttr.alias();
    if (type == QLatin1String("bool")) {
        emit g->SignalAppendDataBoolButtonOneCombo(cell, k, p, a, e->boolValue(), indexText);
    } else if (type == QLatin1String("enum")) {
        QStringList items;
        int index = -1;
        // The slot takes seven arguments: the index text goes in the seventh.
        if (g->mainWindow && enumItems(g->mainWindow->enumDefinitions(), e->stringValue(), &items, &index))
            emit g->SignalAppendDataComboBoxOneCombo(cell, k, p, a, items, index, indexText, QString());
    } else if (isArrayValue(e->jsonAttr)) {
        const QString uiModule = e->jsonAttr.uiModule();
        // An integer array with this module, or a float one under another mode, takes the test
        // below and gets a plain table.
        if (arrays == OneIndexArrays::CcMatrixTables && numberKind(type) == NumberKind::Float &&
            uiModule == QLatin1String("ccMatrix_ui_style"))
            emit g->signalAppendCCMatrixTableOneCombo(cell, k, p, indexText);
        else if (arrays != OneIndexArrays::SkipCurves || uiModule != QLatin1String("curve"))
            emit g->signalAppendDataTableOneCombo(cell, k, p, indexText);
    } else if (type == QLatin1String("string")) {
        // Nested for the same reason: without lineEdits a string must not reach spinArgs, which
        // would return an empty dataType.
        if (lineEdits)
            emit g->SignalAppendDataLineEditOneCombo(cell, k, p, a, e->stringValue(), indexText);
    } else {
        const SpinArgs s = spinArgs(e);
        emit g->SignalAppendDataSpinAndSlideOneCombo(cell, k, p, a, s.value, s.value, s.minimum, s.maximum, s.digit,
                                                     s.dataType, indexText);
    }
}

namespace {
// Points into the innermost live scope of this thread; other threads see their own value.
thread_local const QString *scopedCellType = nullptr;
}

// The pointer goes to the member copy, so the caller's string may change or die while the scope
// lives. previous is saved before the body overwrites the pointer.
CellTypeScope::CellTypeScope(const QString &cellType) : previous(scopedCellType), type(cellType)
{
    scopedCellType = &type;
}

// Scopes must end in reverse order of creation and on the thread that made them; otherwise this
// restores the wrong pointer.
CellTypeScope::~CellTypeScope()
{
    scopedCellType = previous;
}

const QString *CellTypeScope::current()
{
    return scopedCellType;
}

} // namespace walkrules
