/*
 * Builds an editable table for the numeric members of a parameter group, one row per member and
 * one column per array entry, and carries its changes into the IQ document. A build fills the
 * cells from the document first and connects the handlers last. Each handler holds its own copy of
 * the row list and finds members again by path, so no element pointer outlives a call. A cell edit
 * is checked, possibly clamped, stored and then passed to AutoWriteParam. Adding or removing a
 * column changes the table first, then the array members one by one, and ends in syncBaseline
 * instead.
 */
#include "arraytable.h"

#include "cells/cellrequests.h"
#include "controls/controlrow.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "iqobject.h"
#include "mainwindowservices.h"
#include "prompts.h"
#include "tables/tableblock.h"
#include "uigenerator.h"

#include <QDebug>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cjson/cJSON.h>

using arraytablerules::RowType;

namespace arraytable {

namespace {

// The typed getters and setters of one row type.
template <typename T>
struct Typed;

// Maps a C++ type to the IQElement accessors for it, so the generic bodies below are written once.
// A new row type needs a specialization here and a case in withRowType.
template <>
struct Typed<uint>
{
    static QVector<uint> array(const IQElement *e) { return e->uintArray(); }
    static void setArray(IQElement *e, const QVector<uint> &v) { e->setUIntArray(v); }
    static uint single(const IQElement *e) { return e->uintValue(); }
    static void setSingle(IQElement *e, uint v) { e->setUIntValue(v); }
    // The step through qint64 keeps negative input defined, since converting a negative double
    // straight to an unsigned type is undefined in C++. -1.0 becomes -1 and then wraps to
    // 4294967295.
    static uint from(double v) { return uint(qint64(v)); }
};

template <>
struct Typed<int>
{
    static QVector<int> array(const IQElement *e) { return e->intArray(); }
    static void setArray(IQElement *e, const QVector<int> &v) { e->setIntArray(v); }
    static int single(const IQElement *e) { return e->intValue(); }
    static void setSingle(IQElement *e, int v) { e->setIntValue(v); }
    // The fraction is cut toward zero, not rounded: 2.9 gives 2 and -2.9 gives -2.
    static int from(double v) { return int(qint64(v)); }
};

template <>
struct Typed<double>
{
    static QVector<double> array(const IQElement *e) { return e->doubleArray(); }
    static void setArray(IQElement *e, const QVector<double> &v) { e->setDoubleArray(v); }
    static double single(const IQElement *e) { return e->doubleValue(); }
    static void setSingle(IQElement *e, double v) { e->setDoubleValue(v); }
    static double from(double v) { return v; }
};

// Runs body with a value of the row type's C++ type (uint, int or double).
template <typename Body>
void withRowType(RowType type, Body body)
{
    // The value passed only carries a type, which the bodies read with decltype(tag). For None the
    // body does not run, so flags captured by the caller keep their initial values; build leaves
    // such members out of the rows.
    switch (type) {
    case RowType::UInt:
        body(uint(0));
        break;
    case RowType::Int:
        body(int(0));
        break;
    case RowType::Double:
        body(double(0));
        break;
    case RowType::None:
        break;
    }
}

bool holdsRows(const IQElement *element)
{
    // Only the first item is looked at: [[1,2],[3,4]] counts as rows, while [1,2] does not. An
    // empty array has no first item and gives false, as does an element without a node.
    const cJSON *node = element->jsonNode();
    return node && cJSON_IsArray(node) && cJSON_IsArray(cJSON_GetArrayItem(node, 0));
}

// Writes a member's whole array: the typed setter while the length stays (it fills
// rows in place), the shape-writing function when the length changes, so a node
// held as rows keeps rows. A node held as rows cannot be emptied: false.
template <typename T>
bool storeArray(IQElement *element, const QVector<T> &values, int oldCount)
{
    // oldCount must be the length before the caller changed its copy, because it alone selects the
    // path. Three values with oldCount 3 go through the typed setter; four values with oldCount 3
    // go to writeShaped as one row of four.
    if (values.size() == oldCount) {
        Typed<T>::setArray(element, values);
        return true;
    }
    if (values.isEmpty()) {
        if (holdsRows(element))
            return false;
        Typed<T>::setArray(element, values);
        return true;
    }
    return element->writeShaped(1, values.size(), values);
}

// Gives null when the generator, its main window, the document or the member is missing, so
// callers test one pointer only.
IQElement *memberAt(const UIGenerator *generator, const QString &path)
{
    IQGroupFilter *document = generator && generator->mainWindow ? generator->mainWindow->iqDocument() : nullptr;
    return document ? document->GetElement(path) : nullptr;
}

QPushButton *makeButton(QWidget *parent, const QString &text, const char *family)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("pushButton"));
    button->setText(text);
    QFont font;
    font.setFamily(QString::fromLatin1(family));
    font.setPointSize(10);
    button->setFont(font);
    return button;
}

// The row's values as doubles: the whole array of an array member, else its one value.
QVector<double> rowValues(const IQElement *element, RowType type)
{
    QVector<double> values;
    if (!element)
        return values;
    // The member's declared attribute, not its JSON node, decides between array and single value.
    // editCell and the column handlers test the same attribute, so reading and writing agree on
    // the shape.
    const bool array = element->jsonAttr.isArray();
    withRowType(type, [&](auto tag) {
        using T = decltype(tag);
        if (array) {
            const QVector<T> typed = Typed<T>::array(element);
            values.reserve(typed.size());
            for (T v : typed)
                values.append(double(v));
        } else {
            values.append(double(Typed<T>::single(element)));
        }
    });
    return values;
}

void sizeTable(QTableWidget *table, int rows, int columns)
{
    // Up to five columns get a fixed height of 40 pixels per row and no scroll bar: three rows
    // give 120. Wider tables scroll sideways and get extra room, 170 to 200 pixels for three rows.
    if (columns <= 5) {
        table->setMinimumHeight(rows * 40);
        table->setMaximumHeight(rows * 40);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        table->setMinimumHeight(rows * 40 + 50);
        table->setMaximumHeight(rows * 40 + 80);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
}

// A cell that only a program can write: the filler of a short row.
bool isFiller(const QTableWidgetItem *item)
{
    // The flags are compared as a whole, because ordinary cells are enabled too but carry further
    // flags. Giving fillers another flag would make editCell treat them as values. A missing item
    // is not a filler.
    return item && item->flags() == Qt::ItemIsEnabled;
}

} // namespace

// Runs on the table's cellChanged, so changes made by code with signals on arrive here as well as
// typed ones. The order is fixed: check the text, correct the cell if clamped, store the value,
// then announce it through AutoWriteParam.
void editCell(UIGenerator *generatorAtEdit, QTableWidget *tableAtEdit, const QVector<Row> &rows, int row, int column)
{
    if (row < 0 || row >= rows.size() || column < 0)
        return;
    // The guarded pointers turn null if the generator or table is destroyed while a warning is
    // open, which is why they are tested again before later use.
    QPointer<UIGenerator> generator(generatorAtEdit);
    QPointer<QTableWidget> table(tableAtEdit);
    const Row &r = rows.at(row);
    const QTableWidgetItem *item = table->item(row, column);
    const QString text = item ? item->text() : QString();
    qDebug() << r.path << ":" << text;
    if (isFiller(item))
        return;

    const arraytablerules::CellEdit edit = arraytablerules::checkCell(r.type, r.memberType, r.lo, r.hi, text);
    // Text that cannot be read as a value ends the edit here, and the document keeps its old
    // value.
    if (edit.outcome == arraytablerules::CellEdit::FormatError) {
        prompts::warning(nullptr, QStringLiteral("Warning"), edit.message);
        return;
    }
    // A clamped edit is not dropped: after the warning the cell shows edit.text, and edit.value
    // goes on to the document below.
    if (edit.outcome == arraytablerules::CellEdit::Clamped) {
        prompts::warning(nullptr, QStringLiteral("Warning"), edit.message);
        if (!table || !generator)
            return;
        // Quietly: a second run of this handler would write (and send) again.
        tableblocks::setCellTextQuietly(table, row, column, edit.text);
    }

    // Looked up only after any warning has closed, so the pointer belongs to the document as it is
    // now.
    IQElement *element = memberAt(generator, r.path);
    if (!element) {
        qDebug() << "No member at" << r.path << "; the edit is not written";
        return;
    }
    // Starts true and is cleared when storing fails or the column does not exist, so
    // AutoWriteParam does not run for an edit that left the document unchanged.
    bool written = true;
    withRowType(r.type, [&](auto tag) {
        using T = decltype(tag);
        const T value = Typed<T>::from(edit.value);
        if (element->jsonAttr.isArray()) {
            QVector<T> values = Typed<T>::array(element);
            qDebug() << "ori data:" << values;
            // Taken before the padding, so storeArray sees the change of length. With 3 entries
            // and an edit in column 5, the copy grows to 6, entries 3 and 4 become 0, and the
            // result goes to writeShaped.
            const int oldCount = values.size();
            // An edit past the member's end pads it with zeros up to the column.
            if (column >= values.size())
                values.resize(column + 1);
            values[column] = value;
            written = storeArray(element, values, oldCount);
            qDebug() << "new data:" << Typed<T>::array(element);
        } else if (column == 0) {
            qDebug() << "ori data:" << Typed<T>::single(element);
            Typed<T>::setSingle(element, value);
            qDebug() << "new data:" << Typed<T>::single(element);
        } else {
            // A single value has no entry there: the cell stays empty.
            qDebug() << r.path << "holds one value; column" << column << "is not written";
            written = false;
            if (table)
                tableblocks::setCellTextQuietly(table, row, column, QString());
        }
    });
    if (written && generator)
        generator->AutoWriteParam(r.path);
}

// Each array member grows by one zero at its own end. A failed store is logged and the loop goes
// on with the remaining members.
void addColumn(UIGenerator *generator, QTableWidget *table, const QVector<Row> &rows)
{
    const int column = table->columnCount();
    {
        // Empty editable items, so paste and edit treat the new cells like any other.
        const QSignalBlocker quiet(table);
        // The blocker silences only the table's own signals, so editCell does not run for the
        // empty cells, while the model still tells the view about the new column.
        table->insertColumn(column);
        for (int r = 0; r < table->rowCount(); ++r)
            table->setItem(r, column, tableblocks::newCellItem(QString()));
    }
    for (const Row &r : rows) {
        IQElement *element = memberAt(generator, r.path);
        if (!element || !element->jsonAttr.isArray())
            continue; // single values stay as they are
        bool written = false;
        withRowType(r.type, [&](auto tag) {
            using T = decltype(tag);
            QVector<T> values = Typed<T>::array(element);
            const int oldCount = values.size();
            values.append(T(0));
            written = storeArray(element, values, oldCount);
        });
        // The generator needs no null test here, because memberAt could find the element only
        // through it.
        if (written)
            cellrequests::syncBaseline(generator->mainWindow, r.path);
        else
            qDebug() << "The new entry of" << r.path << "was not written";
    }
}

void removeColumn(UIGenerator *generator, QTableWidget *table, const QVector<Row> &rows)
{
    // Read before the table changes, since removing the column moves the current cell, and the
    // loop below needs the original index. It is -1 when no cell is current.
    const int column = table->currentColumn();
    if (column < 0) {
        prompts::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("Please select column first"));
        return;
    }
    table->removeColumn(column);
    // Clears the current cell, so another press of the button asks for a column instead of
    // removing the neighbour that moved into its place.
    table->setCurrentCell(-1, -1);
    for (const Row &r : rows) {
        IQElement *element = memberAt(generator, r.path);
        if (!element || !element->jsonAttr.isArray())
            continue;
        // Two flags separate three outcomes: stored, nothing to remove, and refused. Column 4 of a
        // member with 3 entries sets skipped and is passed over without a log line.
        bool written = false;
        bool skipped = false;
        withRowType(r.type, [&](auto tag) {
            using T = decltype(tag);
            QVector<T> values = Typed<T>::array(element);
            if (column >= values.size()) {
                skipped = true; // a shorter member has no entry there
                return;
            }
            const int oldCount = values.size();
            values.remove(column);
            written = storeArray(element, values, oldCount);
        });
        if (written)
            cellrequests::syncBaseline(generator->mainWindow, r.path);
        else if (!skipped)
            qDebug() << "The entry" << column << "of" << r.path << "was not removed";
    }
}

void build(UIGenerator *generator, const char *slot, Variant variant, QWidget *target, int stackWidgetIdx,
           const QString &widgetTag, const QString &labelStr, IQGroup *group, const QString &indexStr)
{
    const unsigned kind = variant == Variant::Plain      ? controlrow::Plain
                          : variant == Variant::OneCombo ? controlrow::OneCombo
                                                         : controlrow::TwoCombo;
    // Nothing has been created yet, so a refused row leaves the target without a partial control.
    if (!controlrow::rowNode(generator, target, slot, kind, widgetTag, true))
        return;

    QWidget *container = tableblocks::makeRowContainer(target);
    QLineEdit *label = controlrow::makeLabelField(container, labelStr);
    const int labelWidth = variant == Variant::TwoCombo ? 500 : 300;
    label->setMinimumSize(labelWidth, 0);
    // Equal minimum and maximum widths pin the label's width, while 16777215 is Qt's largest
    // widget size and leaves the height free.
    label->setMaximumSize(labelWidth, 16777215);
    QPushButton *hide = makeButton(container, QStringLiteral("Hide"), "Arial");
    hide->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPushButton *add = makeButton(container, QStringLiteral("+"), "SimSun");
    add->setFixedWidth(50);
    QPushButton *remove = makeButton(container, QStringLiteral("-"), "SimSun");
    remove->setFixedWidth(50);
    auto *header = new QHBoxLayout();
    header->setObjectName(QStringLiteral("horizontalLayout"));
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(label, 1);
    header->addWidget(hide, 1);
    header->addWidget(add, 0);
    header->addWidget(remove, 0);

    // Rows: the numeric members in order; the last member's dynamic flag decides
    // whether columns can be added and removed.
    QVector<Row> rows;
    // Runs parallel to rows: both are appended in the same branch, so values.at(r) belongs to
    // rows.at(r). The longest entry sets the column count.
    QVector<QVector<double>> values;
    int columns = 0;
    bool dynamic = false;
    const QList<IQObject *> members = group ? group->children : QList<IQObject *>();
    for (IQObject *member : members) {
        const JsonAttr &attr = member->jsonAttr;
        const RowType type = arraytablerules::rowTypeOf(attr.type());
        if (type != RowType::None) {
            Row row;
            row.path = member->fullPath;
            row.label = attr.alias();
            row.memberType = attr.type();
            row.type = type;
            row.digit = attr.digit;
            row.lo = attr.range(0);
            row.hi = attr.range(1);
            rows.append(row);
            values.append(rowValues(memberAt(generator, row.path), type));
            columns = std::max(columns, int(values.last().size()));
        }
        // Assigned outside the type test, so a last member that is not numeric and has no row
        // still decides whether the buttons show.
        dynamic = attr.isDynamic();
        if (variant == Variant::TwoCombo)
            qDebug() << member->fullPath << "dynamic:" << dynamic;
    }
    if (!dynamic || members.isEmpty()) {
        add->hide();
        remove->hide();
    }

    auto *table = new QTableWidget(rows.size(), rows.isEmpty() ? 0 : columns, container);
    table->setProperty("widgetTag", widgetTag);
    const QString headerStyle = QStringLiteral("QHeaderView::section{background:lightgray;}");
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setStyleSheet(headerStyle);
    table->verticalHeader()->setStyleSheet(headerStyle);
    table->horizontalHeader()->setMinimumSectionSize(100);
    QStringList labels;
    for (const Row &row : rows)
        labels.append(row.label);
    table->setVerticalHeaderLabels(labels);
    sizeTable(table, table->rowCount(), table->columnCount());
    for (int r = 0; r < rows.size(); ++r) {
        const QVector<double> &row = values.at(r);
        for (int c = 0; c < table->columnCount(); ++c) {
            // Members with 3 and 1 entries give three columns; the second row then has one value
            // cell and two fillers. A member not found in the document gets fillers only.
            if (c < row.size()) {
                table->setItem(r, c, tableblocks::newCellItem(arraytablerules::fillText(row.at(c), rows.at(r).digit)));
            } else {
                auto *filler = new QTableWidgetItem();
                filler->setFlags(Qt::ItemIsEnabled);
                table->setItem(r, c, filler);
            }
        }
    }

    auto *layout = new QVBoxLayout(container);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(header, 0);
    layout->addWidget(table, 1);

    // A plain row has no stack page, so it passes -1 and grows its group box by the placed
    // container's height. The combo variants pass their page index, and only OneCombo passes
    // indexStr.
    if (variant == Variant::Plain) {
        if (!controlrow::placeRow(target, container, -1, QString()))
            return;
        controlrow::growGroupBox(target, container->height());
    } else if (!controlrow::placeRow(target, container, stackWidgetIdx,
                                     variant == Variant::OneCombo ? indexStr : QString())) {
        return;
    }

    // Connected after the fill, so filling never reaches the edit handler.
    QObject::connect(hide, &QPushButton::clicked, generator, [table] { table->setHidden(!table->isHidden()); });
    // The lambdas copy rows because the local list ends with this call. The generator is the
    // context object, so its destruction breaks the connections, and the table pointer stays valid
    // because buttons and table share one parent container.
    QObject::connect(remove, &QPushButton::clicked, generator,
                     [generator, table, rows] { removeColumn(generator, table, rows); });
    QObject::connect(add, &QPushButton::clicked, generator,
                     [generator, table, rows] { addColumn(generator, table, rows); });
    // From here on, code that sets cell text without blocking signals triggers a checked write to
    // the document. Use setCellTextQuietly for changes to the display alone.
    QObject::connect(table, &QTableWidget::cellChanged, generator,
                     [generator, table, rows](int r, int c) { editCell(generator, table, rows, r, c); });
}

} // namespace arraytable
