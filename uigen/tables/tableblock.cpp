/*
 * Builds the in-place table row for array elements and carries each cell edit back into the
 * element it shows. buildInPlaceTable shapes and fills a QTableWidget from the element's values
 * and connects cellChanged last, so that filling raises no edit. From then on an edit runs through
 * editInPlace: check, possible warning box, fresh element lookup, change of a padded value list,
 * write, AutoWriteParam. Nothing but the widget tag ties a table to its element between edits. A
 * cell's lock lives in its item flags, which the lock menu sets and the rebalancing of
 * three-column rows reads.
 */
#include "tableblock.h"

#include "cells/cells.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "mainwindowservices.h"
#include "prompts.h"
#include "tablevalues.h"
#include "uigenerator.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

using tablerules::ValueKind;

namespace tableblocks {

namespace {

// Used both for the container's height and for the growth of the group box, so the two have to
// stay equal.
constexpr int kRowHeight = 37;

// Taken from a fresh item, so it follows Qt's own defaults. Lock tests compare against this exact
// set; a cell given any other flag no longer counts as either locked or default.
Qt::ItemFlags defaultItemFlags()
{
    static const Qt::ItemFlags flags = QTableWidgetItem().flags();
    return flags;
}

void styleHeaders(QTableWidget *table)
{
    const QString style = QStringLiteral("QHeaderView::section{background:lightgray;}");
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setStyleSheet(style);
    table->verticalHeader()->setStyleSheet(style);
    // Stretched sections share the view's width; this floor keeps many columns readable and makes
    // them overflow into the scroll bar instead of shrinking further.
    table->horizontalHeader()->setMinimumSectionSize(100);
}

// Heights, header and scroll bar: a table wider or taller than `limit` shows its
// header and (when wide) scrolls.
void sizeTable(QTableWidget *table, int rows, int columns, int limit, bool wideAtLimit)
{
    // wideAtLimit decides whether the limit itself counts: with limit 6 and true, six columns are
    // already wide; with limit 8 and false, eight are not and nine are.
    const bool wide = wideAtLimit ? columns >= limit : columns > limit;
    const bool tall = wideAtLimit ? rows >= limit : rows > limit;
    if (wide) {
        // Each row is given 40 px, and the extra 50 to 80 leave room for the header and scroll
        // bar. Three rows give 170 to 200 px here, but a fixed 120 px in the narrow case.
        table->setMinimumHeight(rows * 40 + 50);
        table->setMaximumHeight(rows * 40 + 80);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        table->horizontalHeader()->show();
    } else {
        table->setMinimumHeight(rows * 40);
        table->setMaximumHeight(rows * 40);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->horizontalHeader()->hide();
    }
    table->verticalHeader()->setVisible(tall);
}

// Rows and columns of an in-place table: a dynamic number array is one row of all
// its values; anything else has the element's size.
void shapeOf(const IQElement *element, const TableValues &values, int &rows, int &columns)
{
    // A dynamic number array of 12 values becomes 1 x 12 whatever size the element states; an
    // empty one gives one row without columns. Dynamic string arrays keep the element's two sizes.
    if (element->jsonAttr.isDynamic() && values.kind != ValueKind::String) {
        rows = 1;
        columns = values.size();
    } else {
        rows = element->jsonAttr.size(0);
        columns = element->jsonAttr.size(1);
    }
}

// Recomputes a whole three-value row after one of its cells was edited. The list must already be
// padded to the table's shape, since all three old values are read by index. Only the list and the
// cells change here; writing the element is left to the caller.
void rebalance(QTableWidget *table, TableValues &values, int row, int column, double value)
{
    const int base = row * 3;
    const std::array<float, 3> old{float(values.numbers.at(base)), float(values.numbers.at(base + 1)),
                                   float(values.numbers.at(base + 2))};
    // a and b are the two columns not edited, in ascending order: column 0 gives 1 and 2, column 1
    // gives 0 and 2, column 2 gives 0 and 1. Their lock states are passed on in that order.
    const int a = column == 0 ? 1 : 0;
    const int b = column == 2 ? 1 : 2;
    const std::array<float, 3> result = tablerules::rebalanceRow(old, column, value, isLockedCell(table->item(row, a)),
                                                                 isLockedCell(table->item(row, b)));
    for (int k = 0; k < 3; ++k) {
        // The edited cell is rewritten too, as its result may differ from what was typed. With
        // signals on, each of these writes would start another edit.
        setCellTextQuietly(table, row, k, tablerules::shortText(ValueKind::Float, double(result[k])));
        values.numbers[base + k] = double(result[k]);
    }
}

// One edit of an in-place table cell: check, at most one box, one write and one
// AutoWriteParam. The element is looked up afresh; after a box the table may be gone.
void editInPlace(UIGenerator *generator, QTableWidget *tableAtEdit, QCheckBox *checkBoxAtEdit,
                 const QString &widgetTag, int row, int column)
{
    // A warning box can run an event loop in which the row is rebuilt, so the widgets and the
    // generator are held by pointers that turn null on deletion.
    QPointer<QTableWidget> table(tableAtEdit);
    QPointer<QCheckBox> checkBox(checkBoxAtEdit);
    QPointer<UIGenerator> owner(generator);
    const QTableWidgetItem *item = table->item(row, column);
    const QString text = item ? item->text() : QString();
    qDebug().noquote() << widgetTag << ":" << text;
    IQElement *element = elementAt(generator, widgetTag);
    if (!element) {
        qDebug().noquote() << "No element at" << widgetTag << "; the edit is not written";
        return;
    }
    const ValueKind kind = tablerules::kindOfType(element->jsonAttr.type());
    const tablerules::CheckedEdit edit = tablerules::checkEdit(kind, tablerules::editBoundsOf(element->jsonAttr), text);
    // A text that fails the check ends here, before any value is stored or sent, so the element
    // keeps its old value.
    if (edit.outcome == tablerules::CheckedEdit::FormatError) {
        prompts::warning(nullptr, QStringLiteral("Warning"), edit.message);
        return;
    }
    if (edit.outcome == tablerules::CheckedEdit::Clamped) {
        prompts::warning(nullptr, QStringLiteral("Warning"), edit.message);
        if (!table || !owner)
            return;
        // Shows the value that will really be stored. It is set quietly because a raised
        // cellChanged would enter this function again.
        setCellTextQuietly(table, row, column, edit.text);
    }
    // The pointer fetched before the box may be stale by now, so it is not reused.
    element = elementAt(generator, widgetTag);
    if (!element) {
        qDebug().noquote() << "No element at" << widgetTag << "; the edit is not written";
        return;
    }
    // The list is read from the element, not from the cells, so the write carries over the
    // element's current values for the cells that were not edited.
    TableValues values = TableValues::of(element);
    const int rows = table->rowCount();
    const int columns = table->columnCount();
    // The list can be shorter than the table; padding makes sure that the index row * columns +
    // column exists before it is stored to.
    values.padTo(rows * columns);
    // Tables without the check box pass null and take the plain store. Rebalancing also needs
    // exactly three columns and float values, because it works on triples.
    if (checkBox && checkBox->isChecked() && columns == 3 && kind == ValueKind::Float)
        rebalance(table, values, row, column, edit.value);
    else
        values.store(row * columns + column, edit);
    if (!values.writeTo(element, rows, columns)) {
        qDebug().noquote() << "The edit of" << widgetTag << "was not written";
        return;
    }
    generator->AutoWriteParam(widgetTag);
}

// Adds the context menu that locks or unlocks the current cell. Locking takes away the editable
// flag and greys the cell; rebalance later reads that flag through isLockedCell.
void addLockMenu(UIGenerator *generator, QTableWidget *table)
{
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *menu = new QMenu(table);
    auto *lock = new QAction(UIGenerator::tr("Lock"), table);
    menu->addAction(lock);
    QObject::connect(table, &QTableWidget::customContextMenuRequested, generator, [table, menu, lock](const QPoint &) {
        if (table->currentRow() < 0 || table->currentColumn() < 0)
            return;
        const QTableWidgetItem *item = table->currentItem();
        // The action's text doubles as state: the triggered handler decides by it whether to lock
        // or unlock, so it has to be set from the cell before each popup. Translating or rewording
        // it here means changing the comparison there as well.
        lock->setText(item && item->flags() == defaultItemFlags() ? QStringLiteral("Lock") : QStringLiteral("Unlock"));
        menu->popup(QCursor::pos());
    });
    QObject::connect(lock, &QAction::triggered, generator, [table, lock] {
        QTableWidgetItem *item = table->currentItem();
        if (!item)
            return;
        // Changing flags or background also emits cellChanged, which would be taken for a value
        // edit and written to the element.
        const QSignalBlocker quiet(table);
        if (lock->text() == QLatin1String("Lock")) {
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            item->setBackground(QColor(225, 225, 225, 255));
            lock->setText(QStringLiteral("Unlock"));
        } else {
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            item->setBackground(QColor(255, 255, 255, 255));
            lock->setText(QStringLiteral("Lock"));
        }
    });
}

} // namespace

// Each step of the chain may be null, for instance with no document loaded; the result is then
// null and callers give up without writing.
IQElement *elementAt(const UIGenerator *generator, const QString &widgetTag)
{
    MainWindowServices *services = generator ? generator->mainWindow : nullptr;
    IQGroupFilter *document = services ? services->iqDocument() : nullptr;
    return document ? document->GetElement(widgetTag) : nullptr;
}

IQElement *elementToBuild(UIGenerator *generator, const char *slot, QWidget *target, controlrow::TargetKind kind,
                          const QString &widgetTag)
{
    // Without groups the node comes from GetElement.
    return static_cast<IQElement *>(controlrow::rowNode(generator, target, slot, kind, widgetTag, false));
}

// After false the row has been deleted, so the caller must not use it again.
bool placeRow(QWidget *target, int index, const QString &indexStr, QWidget *row)
{
    controlrow::growGroupBox(target, kRowHeight);
    if (controlrow::placeRow(target, row, index, indexStr))
        return true;
    qDebug() << "No layout for the row of item" << index << "; the row is dropped";
    return false;
}

QWidget *makeRowContainer(QWidget *parent)
{
    auto *container = new QWidget(parent);
    container->setObjectName(QStringLiteral("layoutWidget_4"));
    container->setGeometry(QRect(50, 60, 421, kRowHeight));
    // Child widgets without a font of their own inherit this one; the Hide button sets its own.
    QFont font;
    font.setFamily(QStringLiteral("黑体"));
    font.setPointSize(12);
    container->setFont(font);
    return container;
}

// The item starts with Qt's default flags, hence editable and unlocked. It belongs to the caller
// until setItem hands it to a table.
QTableWidgetItem *newCellItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// An existing item is kept and only its text replaced, so a lock and its grey background survive
// the change.
void setCellTextQuietly(QTableWidget *table, int row, int column, const QString &text)
{
    const QSignalBlocker quiet(table);
    if (QTableWidgetItem *item = table->item(row, column))
        item->setText(text);
    else
        table->setItem(row, column, newCellItem(text));
}

// The flags must match exactly; a missing item counts as unlocked.
bool isLockedCell(const QTableWidgetItem *item)
{
    return item && item->flags() == (defaultItemFlags() & ~Qt::ItemIsEditable);
}

QWidget *buildInPlaceTable(UIGenerator *generator, QWidget *parent, IQElement *element, const QString &widgetTag,
                           bool colourMatrix)
{
    const JsonAttr &attr = element->jsonAttr;
    QWidget *container = makeRowContainer(parent);
    QLineEdit *label = controlrow::makeLabelField(container, attr.baseAlias(), attr.notes);
    auto *hide = new QPushButton(container);
    hide->setObjectName(QStringLiteral("pushButton"));
    hide->setText(QStringLiteral("Hide"));
    QFont buttonFont;
    buttonFont.setFamily(QStringLiteral("Arial"));
    buttonFont.setPointSize(10);
    hide->setFont(buttonFont);
    hide->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *caption = new QHBoxLayout();
    caption->setObjectName(QStringLiteral("horizontalLayout"));
    caption->setContentsMargins(0, 0, 0, 0);
    caption->addWidget(label, 1);
    caption->addWidget(hide, 1);

    QCheckBox *checkBox = nullptr;
    if (colourMatrix) {
        checkBox = new QCheckBox(QStringLiteral("Auto normalization"), container);
        checkBox->setFont(label->font());
        checkBox->setChecked(true);
    }

    const TableValues values = TableValues::of(element);
    int rows = 0;
    int columns = 0;
    shapeOf(element, values, rows, columns);
    auto *table = new QTableWidget(rows, columns, container);
    table->setProperty("widgetTag", widgetTag);
    styleHeaders(table);
    if (colourMatrix) {
        addLockMenu(generator, table);
        // The limits differ by table: a colour matrix scrolls from nine columns on, a data table
        // from six.
        sizeTable(table, rows, columns, 8, false);
    } else {
        sizeTable(table, rows, columns, 6, true);
    }
    // Values lie row by row: in a table of three columns, cell (1, 2) shows value 1 * 3 + 2 = 5.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            table->setItem(r, c, newCellItem(values.text(r * columns + c, attr.digit)));

    auto *layout = new QVBoxLayout(container);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(caption, 0);
    if (checkBox)
        layout->addWidget(checkBox, 0);
    layout->addWidget(table, 1);

    // One button toggles both ways, and the check box follows the table.
    QObject::connect(hide, &QPushButton::clicked, generator, [table, checkBox] {
        table->setHidden(!table->isHidden());
        if (checkBox)
            checkBox->setHidden(!checkBox->isHidden());
    });
    // Connected after the cells are filled, since every setItem above would otherwise count as an
    // edit. The lambda keeps the tag and not the element, which may be replaced while the table
    // lives.
    QObject::connect(table, &QTableWidget::cellChanged, generator, [generator, table, checkBox, widgetTag](int r, int c) {
        editInPlace(generator, table, checkBox, widgetTag, r, c);
    });
    return container;
}

} // namespace tableblocks
