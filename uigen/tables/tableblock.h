#pragma once

#include "controls/controlrow.h"

#include <QPointer>
#include <QString>

class IQElement;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QAction;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class QWidget;
class UIGenerator;

// What the table builders share beside the rows of every editor (controlrow):
// the row container, the cells of their tables, and the in-place table block of
// data and colour-matrix tables.
namespace tableblocks {

// The slot checks after the trace line (controlrow::rowNode): closed target,
// target kind (one of controlrow::TargetKind), element lookup and the hide flag.
// The element, or null when nothing is to be built.
IQElement *elementToBuild(UIGenerator *generator, const char *slot, QWidget *target, controlrow::TargetKind kind,
                          const QString &widgetTag);

// The element at widgetTag in the loaded document, or null.
IQElement *elementAt(const UIGenerator *generator, const QString &widgetTag);

// Places a built row with controlrow::placeRow; the group box grows by the
// row's 37 px first. A row that cannot be placed is deleted (false, debug line).
bool placeRow(QWidget *target, int index, const QString &indexStr, QWidget *row);

// The container "layoutWidget_4" (x 50, y 60, 421 x 37, "黑体" 12 pt) of every row.
QWidget *makeRowContainer(QWidget *parent);

// Sets a cell's text without raising an edit; makes the item when there is none.
void setCellTextQuietly(QTableWidget *table, int row, int column, const QString &text);
// An empty centred item, as every cell of a table editor holds.
QTableWidgetItem *newCellItem(const QString &text);

// The in-place table of an array element, for a data table or (with colourMatrix)
// a colour-matrix table; its handlers are connected with generator as context.
QWidget *buildInPlaceTable(UIGenerator *generator, QWidget *parent, IQElement *element, const QString &widgetTag,
                           bool colourMatrix);

// A cell of a colour-matrix table is locked when its flags are the default ones
// without the editable flag.
bool isLockedCell(const QTableWidgetItem *item);

} // namespace tableblocks
