#pragma once

#include "arraytablerules.h"

#include <QString>
#include <QVector>

class IQGroup;
class QTableWidget;
class QWidget;
class UIGenerator;

// The in-place array table: a group of parallel numeric arrays shown as one value
// table, a row per numeric member and a column per entry, under a header with the
// label field and the "Hide", "+" and "-" buttons. GUI thread.
//
// Ownership: the editor container belongs to the cell (through its layout or
// item page), the table to the container. The handlers are lambdas connected with
// the generator as context; they hold the table through a QPointer and copies of
// the rows, and look every member up afresh by its path.
namespace arraytable {

// What a handler knows of one row, fixed when the table is built.
struct Row
{
    QString path;       // the member's full path
    QString label;      // its alias
    QString memberType; // its type word
    arraytablerules::RowType type = arraytablerules::RowType::None;
    int digit = -1;
    float lo = -5050.0f; // its range, unconverted
    float hi = -5050.0f;
};

enum class Variant { Plain, OneCombo, TwoCombo };

// The whole build of a builder slot: checks (closed target, target kind, the
// group's node registered and not hidden), editor, fill, connections, placement.
void build(UIGenerator *generator, const char *slot, Variant variant, QWidget *target, int stackWidgetIdx,
           const QString &widgetTag, const QString &labelStr, IQGroup *group, const QString &indexStr);

// The handlers, as the buttons and the table's cellChanged call them.
void editCell(UIGenerator *generator, QTableWidget *table, const QVector<Row> &rows, int row, int column);
void addColumn(UIGenerator *generator, QTableWidget *table, const QVector<Row> &rows);
void removeColumn(UIGenerator *generator, QTableWidget *table, const QVector<Row> &rows);

} // namespace arraytable
