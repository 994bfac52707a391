#pragma once
// The file tables of the calibration pages: a delete button in column 0, then read-only texts.

#include <QStringList>

class QObject;
class QPushButton;
class QTableWidget;

// Appends a row: the delete button (returned, for the caller to connect), then one read-only,
// left-aligned item per text; the last carries its text as tool tip too.
QPushButton *append_file_table_row(QTableWidget *table, const QStringList &texts);

// The row whose delete button is `button`, -1 for none (found by widget, not screen position:
// a hidden table is not laid out).
int file_table_row_of(const QTableWidget *table, const QObject *button);
