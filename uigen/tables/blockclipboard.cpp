/*
 * Copies the visible selected cells of a table as text, with tabs between cells and newlines
 * between rows, and pastes such text from the current cell on. handleTableKey() drives both: it
 * claims the copy and paste keys at ShortcutOverride and acts at KeyPress. Paste adds no rows or
 * columns; what passes the table's edge is dropped.
 */
#include "blockclipboard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QTableWidget>

namespace blockclipboard {

QString copyText(const QTableWidget *table)
{
    QString text;
    const QItemSelectionModel *selection = table->selectionModel();
    if (!selection)
        return QStringLiteral("\n");
    bool first = true;
    int runningRow = -1;
    for (const QModelIndex &index : selection->selectedIndexes()) {
        if (table->isRowHidden(index.row()) || table->isColumnHidden(index.column()))
            continue;
        // The separator depends on whether the row changed. Unselected cells leave no gap, so
        // columns 0 and 2 become neighbours in the text.
        if (first) {
            runningRow = index.row();
        } else if (index.row() == runningRow) {
            text += QLatin1Char('\t');
        } else {
            runningRow = index.row();
            text += QLatin1Char('\n');
        }
        first = false;
        text += index.data(Qt::DisplayRole).toString();
    }
    text += QLatin1Char('\n');
    return text;
}

void pasteText(QTableWidget *table, const QString &text)
{
    QPointer<QTableWidget> guard(table);
    const int r0 = table->currentRow();
    const int c0 = table->currentColumn();
    if (r0 < 0 || c0 < 0)
        return;
    // Skipping empty lines keeps copyText()'s final newline from counting as a row. From row 2,
    // column 1, "a\tb\nc" fills (2,1), (2,2) and (3,1).
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Listeners run for every cell and may change or delete the table.
    for (int i = 0; i < lines.size() && guard && r0 + i < guard->rowCount(); ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char('\t'));
        for (int j = 0; j < cells.size() && guard && c0 + j < guard->columnCount(); ++j) {
            QTableWidgetItem *item = guard->item(r0 + i, c0 + j);
            if (!item) {
                guard->model()->setData(guard->model()->index(r0 + i, c0 + j), cells.at(j), Qt::EditRole);
                continue;
            }
            // A cell whose flags are exactly ItemIsEnabled is passed over but uses up its text, so
            // later cells keep their columns.
            if (item->flags() == Qt::ItemIsEnabled)
                continue;
            item->setText(cells.at(j));
        }
    }
}

void copy(QTableWidget *table)
{
    QApplication::clipboard()->setText(copyText(table), QClipboard::Clipboard);
}

void paste(QTableWidget *table)
{
    pasteText(table, QApplication::clipboard()->text(QClipboard::Clipboard));
}

bool handleTableKey(QTableWidget *table, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    // An open cell editor has the focus and keeps its keys.
    const QWidget *focus = QApplication::focusWidget();
    if (focus && focus != table && table->isAncestorOf(focus))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool isPaste = key->matches(QKeySequence::Paste);
    const bool isCopy = !isPaste && key->matches(QKeySequence::Copy);
    if (!isPaste && !isCopy)
        return false;
    event->accept();
    // Accepting the override makes Qt deliver the key as a KeyPress instead of triggering a
    // shortcut, so the work is left to that event.
    if (event->type() == QEvent::ShortcutOverride)
        return true;
    if (isPaste)
        paste(table);
    else
        copy(table);
    return true;
}

} // namespace blockclipboard
