#pragma once

#include <QString>

class QEvent;
class QTableWidget;

// Block copy and paste of table cells through the clipboard as text: cells of a
// row joined by tabs, every row ended by a newline. The application-wide filter
// hands every table's key events here, so all tables of the program share it.
// GUI thread.
namespace blockclipboard {

// The text Copy makes of the selected cells (hidden rows and columns left out),
// in selection order: a tab between cells of one row, a newline where the row
// changes and after the last cell. No selection gives "\n".
QString copyText(const QTableWidget *table);

// Writes text from the current cell on: one line per row (empty lines dropped),
// tab-separated texts per cell, cut at the table's edges; cells whose flags are
// exactly Qt::ItemIsEnabled are passed over. Cells without an item get one, as a
// hand edit does. No current cell: nothing.
void pasteText(QTableWidget *table, const QString &text);

// Copy of the selection to the clipboard, paste of the clipboard.
void copy(QTableWidget *table);
void paste(QTableWidget *table);

// For the application filter: a Paste or Copy key press on a table (not while a
// cell editor is open) is handled and accepted; the ShortcutOverride of both is
// accepted, so no window shortcut takes the keys. True when the event is used.
bool handleTableKey(QTableWidget *table, QEvent *event);

} // namespace blockclipboard
