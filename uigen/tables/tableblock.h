#pragma once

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

// What the table builders share: the cells they accept, where their rows go, the
// label field, and the in-place table block of data and colour-matrix tables.
namespace tableblocks {

// The kinds of target a builder slot accepts: one-page slots DataCell or DataWin,
// one-combo slots DataCellOneCombo or DataWinOneCombo, two-combo slots DataCellTwoCombo.
enum class TargetKind { OnePage, OneCombo, TwoCombo };

bool isTargetOf(const QWidget *target, TargetKind kind);
QGroupBox *groupBoxOf(const QWidget *target);

// The slot checks after the trace line: closed target, target kind, element lookup
// and the hide flag. The element, or null when nothing is to be built (debug line
// for a wrong kind or a missing element).
IQElement *elementToBuild(UIGenerator *generator, const char *slot, QWidget *target, TargetKind kind,
                          const QString &widgetTag);

// The element at widgetTag in the loaded document, or null.
IQElement *elementAt(const UIGenerator *generator, const QString &widgetTag);

// Places a built row: appended to the content layout of a one-page target, or to
// item page index (made with its combo entry when new) of a combo target. The group
// box grows by the row's 37 px. A row that cannot be placed is deleted (false).
bool placeRow(QWidget *target, TargetKind kind, int index, const QString &indexStr, QWidget *row);

// The container "layoutWidget_4" (x 50, y 60, 421 x 37, "黑体" 12 pt) of every row.
QWidget *makeRowContainer(QWidget *parent);
// The 500 px read-only label field of an editor row.
QLineEdit *makeLabelField(QWidget *parent, const QString &name, const QString &text, const QString &toolTip);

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
