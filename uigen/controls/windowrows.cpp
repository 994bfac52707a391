/*
 * Turns the members of an IQ group or array item into WindowRow records, and each record into one
 * signal of the generator. groupWindowRows collects the rows of a whole group, while itemWindowRow
 * fills one row for a member of an item; both leave plain values to leafRow. The kind they set
 * decides which other fields are filled, and emitRow relies on that when it picks the signal and
 * casts node. Rows only borrow their nodes, so the document, and the views that own flattened
 * groups, must outlive them.
 */
#include "windowrows.h"

#include "iqelement.h"
#include "iqgroupfilter.h"
#include "iqobject.h"
#include "mainwindowservices.h"
#include "uigenerator.h"
#include "walkrules.h"

#include <cmath>

namespace windowrows {

// Drops the fraction towards zero and then clamps: 3.9 gives 3, -3.9 gives -3, and 5e9 gives
// 2147483647. Clamping comes before the cast because converting an out-of-range double to int is
// undefined.
int int32Bound(double bound)
{
    // NaN needs its own test, since it has no order that clamping could use.
    if (std::isnan(bound))
        return 0;
    return int(qBound(double(INT32_MIN), std::trunc(bound), double(INT32_MAX)));
}

namespace {

uint extendModeOf(const JsonAttr &attr)
{
    // The first test wins, so a member that is both gets 1; one that is neither gets 0.
    return attr.isDynamic1() ? 1u : attr.isDynamic2() ? 2u : 0u;
}

// The leaf rows both window kinds share; false for a member without a row.
bool leafRow(UIGenerator *g, IQObject *m, bool stringTableLabel, WindowRow *row)
{
    // A member that is not an element is refused before row is touched. Later refusals can leave
    // row partly filled, so callers must drop it on false.
    auto *e = qobject_cast<IQElement *>(m);
    if (!e)
        return false;
    const JsonAttr &attr = e->jsonAttr;
    const QString type = attr.type();
    const bool array = walkrules::isArrayValue(attr);
    row->rows = attr.size(0);
    row->columns = attr.size(1);
    row->extendMode = extendModeOf(attr);
    const QString showData = QStringLiteral("show data");
    // Bool and enum are decided before array is looked at, so the array flag has no effect on
    // them.
    if (type == QLatin1String("bool")) {
        row->kind = WindowRow::Kind::Bool;
        row->boolValue = e->boolValue();
        return true;
    }
    if (type == QLatin1String("enum")) {
        row->kind = WindowRow::Kind::Enum;
        // Without a main window there are no enum definitions to search, and the member gets no
        // row. The same happens when enumItems returns false.
        return g->mainWindow &&
               walkrules::enumItems(g->mainWindow->enumDefinitions(), e->stringValue(), &row->texts, &row->index);
    }
    if (type == QLatin1String("string")) {
        if (!array) {
            row->kind = WindowRow::Kind::LineEdit;
            row->text = e->stringValue();
        } else {
            row->kind = WindowRow::Kind::TableString;
            // The table opens from a button: its caption is the member's label in item windows and
            // a fixed text in group windows.
            row->btnStr = stringTableLabel ? row->label : showData;
            row->texts = e->stringList();
        }
        return true;
    }
    const walkrules::NumberKind number = walkrules::numberKind(type);
    // Types that are neither bool, enum, string nor a number end here without a row.
    if (number == walkrules::NumberKind::None)
        return false;
    const walkrules::SpinArgs s = walkrules::spinArgs(e);
    row->digit = s.digit;
    if (!array) {
        row->kind = WindowRow::Kind::Spin;
        row->value = s.value;
        row->minimum = s.minimum;
        row->maximum = s.maximum;
        row->dataType = s.dataType;
        return true;
    }
    row->btnStr = showData;
    if (number == walkrules::NumberKind::Unsigned) {
        row->kind = WindowRow::Kind::TableU32;
        row->uMinimum = uint(int32Bound(s.minimum));
        row->uMaximum = uint(int32Bound(s.maximum));
        row->uints = e->uintArray();
    } else if (number == walkrules::NumberKind::Signed) {
        row->kind = WindowRow::Kind::TableS32;
        // The table takes int limits, so fractions are cut: -1.5 becomes -1.
        row->iMinimum = int32Bound(s.minimum);
        row->iMaximum = int32Bound(s.maximum);
        row->ints = e->intArray();
    } else {
        row->kind = WindowRow::Kind::TableDouble;
        // Limits stay doubles here and skip int32Bound, so fractions and large values survive.
        row->minimum = s.minimum;
        row->maximum = s.maximum;
        row->doubles = e->doubleArray();
    }
    return true;
}

} // namespace

// Rows follow the order of the children, and every row carries the same item. A member that
// leafRow refuses is skipped, so the list can be shorter than the children and may be empty.
QList<WindowRow> groupWindowRows(UIGenerator *g, const IQObject *group, int item, const QString &buttonLabel)
{
    QList<WindowRow> rows;
    for (IQObject *m : group->children) {
        WindowRow row;
        row.item = item;
        row.path = m->fullPath;
        row.label = m->jsonAttr.alias();
        // Tested before the kind checks, so a member with this UI module gets the table row
        // whatever its kind.
        if (m->jsonAttr.uiModule() == QLatin1String("array_table_ui")) {
            row.kind = WindowRow::Kind::ArrayTable;
            // This row is addressed by the group's path and the caller's label, replacing the
            // member's own set above; only node still points to the member.
            row.path = group->fullPath;
            row.label = buttonLabel;
            row.node = m;
            row.extendable = m->jsonAttr.isDynamic();
        } else if (m->isGroupKind()) {
            row.kind = WindowRow::Kind::GroupButton;
            row.btnStr = row.label;
            row.node = m;
        } else if (m->isGroupArrayKind()) {
            row.kind = WindowRow::Kind::GroupArrayButton;
            row.btnStr = row.label;
            row.node = m;
        } else if (!leafRow(g, m, false, &row)) {
            continue;
        }
        rows.append(row);
    }
    return rows;
}

// Fills one row for member m of item i and returns false when m has no row. Since row may be
// partly written by then, use it only after true.
bool itemWindowRow(UIGenerator *g, IQGroupFilter *document, int i, IQObject *m, WindowRow *row, WindowViews *views)
{
    row->item = i;
    row->oneCombo = true;
    row->path = m->fullPath;
    row->label = m->jsonAttr.alias();
    if (m->isGroupKind()) {
        row->kind = WindowRow::Kind::ItemGroupButton;
        row->btnStr = row->label;
        // The flattened view is a separate object, owned by views. The row gets a raw pointer to
        // it, so views must be kept for as long as the row's node is in use.
        views->emplace_back(walkrules::flattenedView(document, m));
        row->node = views->back().get();
        return true;
    }
    if (m->isGroupArrayKind()) {
        row->kind = WindowRow::Kind::ItemGroupArrayButton;
        row->btnStr = row->label;
        row->node = m;
        return true;
    }
    // True makes a string table's button carry the member's label.
    return leafRow(g, m, true, row);
}

// Emits one signal per row. static_cast checks nothing at run time, so node must fit the kind, as
// with GroupButton, which is set only after isGroupKind. There is no default case: a new Kind
// emits nothing until it gets a case here.
void emitRow(UIGenerator *g, QWidget *w, const WindowRow &r)
{
    using K = WindowRow::Kind;
    const int i = r.item;
    const QString none;
    switch (r.kind) {
    case K::ArrayTable:
        emit g->SignalAppendDataForUIArrayTable(w, i, r.path, r.label, static_cast<IQGroup *>(r.node), r.extendable);
        break;
    case K::GroupButton:
        emit g->SignalAppendDataPushButtonForCell(w, i, r.path, r.label, r.btnStr, static_cast<IQGroup *>(r.node));
        break;
    case K::GroupArrayButton:
        emit g->SignalAppendDataPushButtonForOneCombo(w, i, r.path, r.label, r.btnStr,
                                                      static_cast<IQGroupArray *>(r.node));
        break;
    case K::ItemGroupButton:
        // The item button kinds pick their signal by kind alone; oneCombo matters only for the
        // value and table rows below.
        emit g->SignalAppendDataPushButtonOneComboIQGroup(w, i, r.path, r.label, r.btnStr,
                                                          static_cast<IQGroup *>(r.node), none);
        break;
    case K::ItemGroupArrayButton:
        emit g->SignalAppendDataPushButtonOneComboIQGroupArray(w, i, r.path, r.label, r.btnStr,
                                                               static_cast<IQGroupArray *>(r.node), none);
        break;
    case K::Bool:
        if (r.oneCombo)
            emit g->SignalAppendDataBoolButtonOneCombo(w, i, r.path, r.label, r.boolValue, none);
        else
            emit g->SignalAppendDataBoolButton(w, i, r.path, r.label, r.boolValue);
        break;
    case K::Enum:
        if (r.oneCombo)
            emit g->SignalAppendDataComboBoxOneCombo(w, i, r.path, r.label, r.texts, r.index, none, none);
        else
            emit g->SignalAppendDataComboBox(w, i, r.path, r.label, r.texts, r.index);
        break;
    case K::LineEdit:
        if (r.oneCombo)
            emit g->SignalAppendDataLineEditOneCombo(w, i, r.path, r.label, r.text, none);
        else
            emit g->SignalAppendDataLineEdit(w, i, r.path, r.label, r.text);
        break;
    case K::Spin:
        // The value is passed twice, once for the spin box and once for the slider, so both start
        // at the same number.
        if (r.oneCombo)
            emit g->SignalAppendDataSpinAndSlideOneCombo(w, i, r.path, r.label, r.value, r.value, r.minimum,
                                                         r.maximum, r.digit, r.dataType, none);
        else
            emit g->SignalAppendDataSpinAndSlide(w, i, r.path, r.label, r.value, r.value, r.minimum, r.maximum,
                                                 r.digit, r.dataType);
        break;
    case K::TableString:
        if (r.oneCombo)
            emit g->SignalAppendDataTableEditOneComboString(w, i, r.path, r.label, r.btnStr, r.extendMode, r.rows,
                                                            r.columns, r.texts, none);
        else
            emit g->SignalAppendDataTableEditString(w, i, r.path, r.label, r.btnStr, r.extendMode, r.rows, r.columns,
                                                    r.texts);
        break;
    case K::TableU32:
        // The two forms carry the same data; the one-combo signal adds a trailing string, filled
        // with none, while the item is given by i.
        if (r.oneCombo)
            emit g->SignalAppendDataTableEditOneComboU32(w, i, r.path, r.label, r.btnStr, r.extendMode, r.rows,
                                                         r.columns, r.uints, r.uMinimum, r.uMaximum, r.digit, none);
        else
            emit g->SignalAppendDataTableEditU32(w, i, r.path, r.label, r.btnStr, r.extendMode, r.rows, r.columns,
                                                 r.uints, r.uMinimum, r.uMaximum, r.digit);
        break;
    case K::TableS32:
        if (r.oneCombo)
            emit g->SignalAppendDataTableEditOneComboS32(w, i, r.path, r.label, r.btnStr, r.extendMode, r.rows,
                                                         r.columns, r.ints, r.iMinimum, r.iMaximum, r.digit, none);
        else
            emit g->SignalAppendDataTableEditS32(w, i, r.path, r.label, r.btnStr, r.extendMode, r.rows, r.columns,
                                                 r.ints, r.iMinimum, r.iMaximum, r.digit);
        break;
    case K::TableDouble:
        if (r.oneCombo)
            emit g->SignalAppendDataTableEditOneComboDouble(w, i, r.path, r.label, r.btnStr, r.extendMode, r.rows,
                                                            r.columns, r.doubles, r.minimum, r.maximum, r.digit, none);
        else
            emit g->SignalAppendDataTableEditDouble(w, i, r.path, r.label, r.btnStr, r.extendMode, r.rows, r.columns,
                                                    r.doubles, r.minimum, r.maximum, r.digit);
        break;
    }
}

} // namespace windowrows
