/*
 * Runs the separate window in which an array element's values are edited as a table, with rows and
 * columns that can be added or removed. open reuses the window entered for a path or builds one,
 * fills it from the element and enters its handle in the main window's map; closed takes the entry
 * out again. The window keeps its own copy of shape and values, so each operation first compares
 * that copy with the element and refills if they differ. Cell edits are written and passed to
 * AutoWriteParam, while added or removed lines are written and recorded through syncBaseline.
 * Programmatic table changes run with signals blocked so they are not taken for edits.
 */
#include "tableeditwindow.h"

#include "cells/cellrequests.h"
#include "iqelement.h"
#include "mainwindowservices.h"
#include "prompts.h"
#include "tableblock.h"
#include "uigenerator.h"
#include "windowbases.h"

#include "ui_datatableedit.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QWindow>

using tablerules::ValueKind;

namespace {

// Stands in when the request names no widget to size from; the window is then 3 * 640 = 1920 px
// wide.
constexpr int kDefaultCellWidth = 640;

// Joins the values with spaces for the debug lines of one-combo rows.
QString valuesLine(const TableValues &values)
{
    QStringList texts;
    for (int k = 0; k < values.size(); ++k)
        texts.append(values.text(k, -1));
    return texts.join(QLatin1Char(' '));
}

} // namespace

// Passing window as parent ties this object's lifetime to it. The form's widget pointers are not
// valid until open has called setupUi, so nothing here may touch them.
TableEditWindow::TableEditWindow(UIGenerator *owner, NewQWidget *window, const Request &request)
    : QObject(window), generator(owner), topLevel(window), ui(new Ui::DataTableEdit), widgetTag(request.widgetTag),
      labelStr(request.labelStr), kind(request.kind), digit(request.digit)
{
}

// Defined here because unique_ptr needs the complete Ui::DataTableEdit to delete it, and the
// header only declares that type.
TableEditWindow::~TableEditWindow() = default;

QTableWidget *TableEditWindow::table() const { return ui->dataTableWidget; }

IQElement *TableEditWindow::element() const { return tableblocks::elementAt(generator, widgetTag); }

// The map stores native window handles, so the matching widget is found by comparing handles of
// all top-level widgets. A window of another kind entered under the same path has no
// TableEditWindow child and gives null.
TableEditWindow *TableEditWindow::openedFor(UIGenerator *generator, const QString &widgetTag)
{
    if (!generator || !generator->mainWindow)
        return nullptr;
    QWindow *handle = generator->mainWindow->openedWindows().value(widgetTag);
    if (!handle)
        return nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == handle)
            return top->findChild<TableEditWindow *>(QString(), Qt::FindDirectChildrenOnly);
    }
    return nullptr;
}

TableEditWindow *TableEditWindow::open(UIGenerator *generator, const Request &request)
{
    if (!generator || !generator->mainWindow)
        return nullptr;
    QMap<QString, QPointer<QWindow>> &opened = generator->mainWindow->openedWindows();
    // Entries are QPointers: if the window has been destroyed, the value reads null and a new
    // window is built below.
    if (QWindow *shown = opened.value(request.widgetTag)) {
        shown->show();
        shown->raise();
        return openedFor(generator, request.widgetTag);
    }
    IQElement *element = tableblocks::elementAt(generator, request.widgetTag);
    if (!element) {
        qDebug().noquote() << "No element at" << request.widgetTag << "; no window";
        return nullptr;
    }
    const TableValues values = TableValues::of(element);
    // The request's kind later decides how typed text is checked, so an element holding another
    // kind of values must not get this window.
    if (values.kind != request.kind) {
        qDebug().noquote() << request.widgetTag << "is not of this table's type; no window";
        return nullptr;
    }
    const int rows = element->jsonAttr.size(0);
    const int columns = element->jsonAttr.size(1);
    if (request.oneCombo) {
        qDebug().noquote() << "update mDataList:" << valuesLine(values);
        qDebug().noquote() << request.widgetTag + "#" + request.labelStr + "#" + request.btnStr;
        qDebug().noquote() << "mDataList:" << valuesLine(values);
        if (values.size() == 0)
            return nullptr;
    } else {
        qDebug() << "rowNum:" << rows;
        qDebug() << "columnNum:" << columns;
        qDebug().noquote() << request.widgetTag << request.labelStr << request.btnStr;
    }

    auto *window = new NewQWidget();
    // An open table window does not keep the application running once the other windows are
    // closed.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    // Closing deletes the window and, as its child, this object with the form and the data copy.
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    auto *self = new TableEditWindow(generator, window, request);
    self->ui->setupUi(window);
    // Shape and values have to be set before fill, which reads nothing else.
    self->rows = rows;
    self->columns = columns;
    self->data = values;
    self->extendMode = element->jsonAttr.dynamicMode;

    const JsonAttr &attr = element->jsonAttr;
    const bounds::Range range = bounds::elementRange(attr);
    if (request.kind == ValueKind::String || !range.given) {
        window->setWindowTitle(request.labelStr);
    } else {
        // %f prints six decimals, so a label Gain with the range 0 to 1 gives "Gain [0.000000 -
        // 1.000000]". Strings and elements without a range show the label alone.
        window->setWindowTitle(QString::asprintf("%s [%f - %f]", request.labelStr.toUtf8().constData(),
                                                 range.minimum, range.maximum));
    }
    QTableWidget *table = self->ui->dataTableWidget;
    const QString headerStyle = QStringLiteral("QHeaderView::section{background:lightgray;}");
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setStyleSheet(headerStyle);
    table->verticalHeader()->setStyleSheet(headerStyle);
    const int width = request.sizeFrom ? request.sizeFrom->width() : kDefaultCellWidth;
    // Forty pixels per row plus 100 for the rest of the form: five rows give a height of 300.
    window->resize(3 * width, 40 * rows + 100);
    // Must come before the insert below: windowHandle() is null until the native window has been
    // created.
    window->show();
    opened.insert(request.widgetTag, window->windowHandle());
    connect(window, &NewQWidget::windowClose, self, &TableEditWindow::closed);
    self->ui->wigetTagLabel->setText(request.widgetTag);
    self->fill();

    // Read-only covers cell edits and the four line buttons; the background button stays usable,
    // as it changes only the display.
    if (attr.readOnly) {
        table->setEnabled(false);
        for (QWidget *button : {static_cast<QWidget *>(self->ui->addRowBtn), static_cast<QWidget *>(self->ui->removeRowBtn),
                                static_cast<QWidget *>(self->ui->addColumnBtn),
                                static_cast<QWidget *>(self->ui->removeColumnBtn)})
            button->setEnabled(false);
    }
    self->ui->setBackgroundBtn->setVisible(attr.backgroundImage);
    connect(self->ui->setBackgroundBtn, &QPushButton::clicked, self, &TableEditWindow::setBackground);
    connect(table, &QTableWidget::cellChanged, self, &TableEditWindow::cellEdited);
    connect(self->ui->addRowBtn, &QPushButton::clicked, self, &TableEditWindow::addRow);
    connect(self->ui->removeRowBtn, &QPushButton::clicked, self, &TableEditWindow::removeRow);
    connect(self->ui->addColumnBtn, &QPushButton::clicked, self, &TableEditWindow::addColumn);
    connect(self->ui->removeColumnBtn, &QPushButton::clicked, self, &TableEditWindow::removeColumn);
    connect(window, &NewQWidget::windowResize, self, &TableEditWindow::applyBackground);
    // Mode 0 shows no line buttons, 1 only those for columns, 2 only those for rows, and any other
    // value shows both pairs.
    const int mode = self->extendMode;
    const bool rowButtons = mode != 0 && mode != 1;
    const bool columnButtons = mode != 0 && mode != 2;
    self->ui->addRowBtn->setVisible(rowButtons);
    self->ui->removeRowBtn->setVisible(rowButtons);
    self->ui->addColumnBtn->setVisible(columnButtons);
    self->ui->removeColumnBtn->setVisible(columnButtons);
    return self;
}

// Rebuilds the grid from rows, columns and data. Signals are blocked because this also runs on
// refills, when cellEdited is already connected.
void TableEditWindow::fill()
{
    QTableWidget *table = ui->dataTableWidget;
    const QSignalBlocker quiet(table);
    table->setRowCount(rows);
    table->setColumnCount(columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            table->setItem(r, c, tableblocks::newCellItem(data.text(r * columns + c, digit)));
}

// Shape and values are both compared, as a 2 x 3 and a 3 x 2 array can hold the same list. After
// true, indexes the caller took earlier may lie outside the new shape and must be checked again.
bool TableEditWindow::refreshIfStale(const IQElement *element)
{
    const TableValues current = TableValues::of(element);
    if (rows == element->jsonAttr.size(0) && columns == element->jsonAttr.size(1) && current == data)
        return false;
    qDebug().noquote() << widgetTag << "changed since the window was filled; refilled";
    rows = element->jsonAttr.size(0);
    columns = element->jsonAttr.size(1);
    data = current;
    fill();
    return true;
}

// Takes one typed cell through refresh, check, possible warning box and write. The rest of the
// list comes from the window's copy, so that copy must be brought up to date before the value is
// stored.
void TableEditWindow::cellEdited(int row, int column)
{
    QPointer<TableEditWindow> self(this);
    QTableWidget *table = ui->dataTableWidget;
    const QTableWidgetItem *item = table->item(row, column);
    const QString text = item ? item->text() : QString();
    qDebug().noquote() << widgetTag + ":" + text;
    IQElement *target = element();
    if (!target) {
        qDebug().noquote() << "No element at" << widgetTag << "; the edit is not written";
        return;
    }
    // A refill overwrites the typed text with the element's value. The text read beforehand is
    // therefore put back, unless the cell no longer exists in the new shape.
    if (refreshIfStale(target)) {
        if (row >= rows || column >= columns) {
            qDebug().noquote() << "Cell" << row << column << "of" << widgetTag << "is no longer there";
            return;
        }
        tableblocks::setCellTextQuietly(table, row, column, text);
    }
    const tablerules::CheckedEdit edit = tablerules::checkEdit(kind, tablerules::editBoundsOf(target->jsonAttr), text);
    if (edit.outcome == tablerules::CheckedEdit::FormatError) {
        prompts::warning(nullptr, QStringLiteral("Warning"), edit.message);
        return;
    }
    if (edit.outcome == tablerules::CheckedEdit::Clamped) {
        prompts::warning(nullptr, QStringLiteral("Warning"), edit.message);
        // The window may be closed while the box is shown, which deletes this object; no member
        // may be used before this test.
        if (!self)
            return;
        tableblocks::setCellTextQuietly(table, row, column, edit.text);
    }
    // Looked up again because the document can change while the box is open; the generator is
    // tested for the same reason.
    target = element();
    if (!target || !generator) {
        qDebug().noquote() << "No element at" << widgetTag << "; the edit is not written";
        return;
    }
    // Fills the list up to the full shape so that the cell's index exists, even if the element
    // held fewer values.
    data.padTo(rows * columns);
    data.store(row * columns + column, edit);
    if (!data.writeTo(target, rows, columns)) {
        qDebug().noquote() << "The edit of" << widgetTag << "was not written";
        return;
    }
    // Reached only after a successful write, so a refused edit sends nothing.
    generator->AutoWriteParam(widgetTag);
}

// Shared end of adding and removing lines. A failed write leaves the baseline as it was.
void TableEditWindow::writeAndRecord(IQElement *target)
{
    if (!data.writeTo(target, rows, columns)) {
        qDebug().noquote() << "The change of" << widgetTag << "was not written";
        return;
    }
    cellrequests::syncBaseline(generator->mainWindow, widgetTag);
}

// Handles rows and columns alike: count refers to the member that grows, across is the length of
// the new line. The table and the list are extended separately and must end up in the same shape.
void TableEditWindow::addLine(Line line)
{
    IQElement *target = element();
    if (!target || !generator)
        return;
    refreshIfStale(target);
    data.padTo(rows * columns);
    const bool isRow = line == Line::Row;
    int &count = isRow ? rows : columns;
    const int across = isRow ? columns : rows;
    QTableWidget *table = ui->dataTableWidget;
    {
        const QSignalBlocker quiet(table);
        if (isRow)
            table->insertRow(count);
        else
            table->insertColumn(count);
        for (int k = 0; k < across; ++k)
            table->setItem(isRow ? count : k, isRow ? k : count, tableblocks::newCellItem(QString()));
    }
    // Each new value at its place in the grown shape, front to back.
    const int newColumns = isRow ? columns : columns + 1;
    // Adding a column to a 2 x 3 table gives newColumns 4 and inserts at 3 and then 7, each at the
    // end of its row. Adding a row instead inserts at 6, 7 and 8.
    for (int k = 0; k < across; ++k)
        data.insertNew(isRow ? count * newColumns + k : k * newColumns + count);
    // Raised only now, since the indexes above use the old count; writeAndRecord needs the new
    // one.
    ++count;
    writeAndRecord(target);
}

// Removes the current row or column from both table and list. Padding comes first so that every
// index computed for the line exists.
void TableEditWindow::removeLine(Line line)
{
    IQElement *target = element();
    if (!target || !generator)
        return;
    refreshIfStale(target);
    const bool isRow = line == Line::Row;
    const char *name = isRow ? "row" : "column";
    int &count = isRow ? rows : columns;
    const int across = isRow ? columns : rows;
    QTableWidget *table = ui->dataTableWidget;
    // Read after the refresh, because a refill may have made the table smaller and moved the
    // current cell.
    const int at = isRow ? table->currentRow() : table->currentColumn();
    if (at < 0 || at >= count) {
        prompts::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("Please select %1 first").arg(name));
        return;
    }
    if (count <= 1) {
        qDebug().noquote() << "The last" << name << "of" << widgetTag << "stays";
        return;
    }
    data.padTo(rows * columns);
    {
        const QSignalBlocker quiet(table);
        if (isRow)
            table->removeRow(at);
        else
            table->removeColumn(at);
        // Clears the selection, so the next removal needs a new choice and a repeated click does
        // not take the neighbouring line.
        table->setCurrentCell(-1, -1);
    }
    // Back to front, so that the places still to go keep their index.
    for (int k = across - 1; k >= 0; --k)
        data.removeAt(isRow ? at * columns + k : k * columns + at);
    --count;
    writeAndRecord(target);
}

void TableEditWindow::addRow() { addLine(Line::Row); }

void TableEditWindow::removeRow() { removeLine(Line::Row); }

void TableEditWindow::addColumn() { addLine(Line::Column); }

void TableEditWindow::removeColumn() { removeLine(Line::Column); }

// Loads a picture, makes it translucent and keeps it at its own size for applyBackground to scale.
void TableEditWindow::setBackground()
{
    QPointer<TableEditWindow> self(this);
    // The dialog starts in the parent of the working directory: /opt/app/bin gives /opt/app.
    const QString folder = QFileInfo(QDir::currentPath()).absolutePath();
    const QString name = prompts::openFileName(generator, UIGenerator::tr("Load backkground image"), folder,
                                               UIGenerator::tr("Image(*.png)"));
    // The window can be closed while the file dialog is open, so members are off limits until this
    // test has passed.
    if (!self)
        return;
    if (name.isEmpty()) {
        prompts::warning(generator, QStringLiteral("Warning"), QStringLiteral("Failed to open the file."));
        return;
    }
    const QImage image(name);
    if (image.isNull()) {
        qDebug().noquote() << name << "is not an image; the background stays";
        return;
    }
    QImage picture(image.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, image);
    // DestinationIn keeps the picture's colours and scales its alpha by 125/255, about 49 percent:
    // an opaque pixel ends at alpha 125, a transparent one stays transparent.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 125));
    painter.end();
    background = picture;
    applyBackground();
}

// Runs after loading and on each window resize. It scales from the stored picture every time, so
// repeated resizing does not degrade it; the proportions follow the table, not the picture.
void TableEditWindow::applyBackground()
{
    if (background.isNull())
        return;
    QTableWidget *table = ui->dataTableWidget;
    QPalette palette = table->palette();
    palette.setBrush(QPalette::Base,
                     QBrush(background.scaled(table->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    table->setPalette(palette);
}

// Takes the window out of the opened-window map, so that the next open builds a new one.
void TableEditWindow::closed()
{
    if (!generator || !generator->mainWindow)
        return;
    QMap<QString, QPointer<QWindow>> &opened = generator->mainWindow->openedWindows();
    auto entry = opened.find(widgetTag);
    // Erases only an entry that is dead or its own; if another window has since been entered under
    // this path, its entry stays.
    if (entry != opened.end() && (entry.value().isNull() || entry.value() == topLevel->windowHandle()))
        opened.erase(entry);
}
