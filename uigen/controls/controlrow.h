#pragma once

#include <QString>

class IQObject;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;
class QWidget;
class UIGenerator;

// What every editor row of a generated cell or sub-window shares: the label
// field, the row frame, its placement in the target and the group box growth.
// GUI thread.
namespace controlrow {

// The kinds of target a builder places rows into.
enum TargetKind : unsigned {
    NoTarget = 0,
    Plain = 1,    // DataCell, DataWin: "verticalLayout_2"
    OneCombo = 2, // DataCellOneCombo, DataWinOneCombo: item pages with entries
    TwoCombo = 4, // DataCellTwoCombo: item pages without entries
};

TargetKind targetKind(const QWidget *target);

// The target's "groupBox", or null.
QGroupBox *groupBoxOf(const QWidget *target);

// The first widget of every row: a QLineEdit named labelStr showing it (and as
// tool tip) through the "Form" translation, 500 pixels wide, Arial 10 bold,
// without focus, so it cannot be typed into. The tables give their own tool tip
// (an element's notes).
QLineEdit *makeLabelField(QWidget *parent, const QString &labelStr);
QLineEdit *makeLabelField(QWidget *parent, const QString &labelStr, const QString &toolTip);

// A row frame: a QWidget named name under parent with the given first geometry and
// a QHBoxLayout "horizontalLayout" with zero margins.
QWidget *makeRow(QWidget *parent, const char *name, int x, int y, int width, int height);
QHBoxLayout *rowLayout(QWidget *row);

// Puts row into the target: plain targets append it to "verticalLayout_2";
// item-page targets to the item page stackWidgetIdx (a new page at or beyond the
// count; one-combo targets then get the entry indexStr, or the page count when
// it is empty). False (row deleted) when there is no place: another kind or a
// negative index on an item-page target.
bool placeRow(QWidget *target, QWidget *row, int stackWidgetIdx, const QString &indexStr);

// The target's "groupBox" keeps its width and grows by height.
void growGroupBox(const QWidget *target, int height);

// The first steps of every row builder: the target still open (else a debug line),
// of one of the accepted kinds (else a debug line), and the node under widgetTag
// registered and not hidden. groups: the node is looked up with GetObject (groups
// and group arrays), else with GetElement. Null when the row is not to be built.
IQObject *rowNode(const UIGenerator *generator, const QWidget *target, const char *slot, unsigned acceptedKinds,
                  const QString &widgetTag, bool groups);

} // namespace controlrow
