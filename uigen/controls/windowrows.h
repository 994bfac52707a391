#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

class IQGroupFilter;
class IQObject;
class QWidget;
class UIGenerator;

// One request of a sub-window generation, taken as a copy: the worker that
// emits it reads no model. node is the group, group array or view the request
// hands on (views are owned by the generation until its window takes them).
struct WindowRow
{
    enum class Kind {
        ArrayTable,
        GroupButton,         // AppendDataPushButtonForCell
        GroupArrayButton,    // AppendDataPushButtonForOneCombo
        ItemGroupButton,     // AppendDataPushButtonOneComboIQGroup
        ItemGroupArrayButton, // AppendDataPushButtonOneComboIQGroupArray
        Bool,
        Enum,
        LineEdit,
        Spin,
        TableString,
        TableU32,
        TableS32,
        TableDouble,
    };
    Kind kind = Kind::Bool;
    bool oneCombo = false; // the item-page variant of a control or table
    int item = -1;
    QString path;
    QString label;
    QString btnStr;
    IQObject *node = nullptr;
    bool extendable = false;
    bool boolValue = false;
    QStringList texts; // enum texts, string table
    int index = -1;
    QString text;
    double value = 0.0, minimum = 0.0, maximum = 0.0;
    uint uMinimum = 0, uMaximum = 0;
    int iMinimum = 0, iMaximum = 0;
    int digit = 0;
    QString dataType;
    uint extendMode = 0;
    int rows = 1, columns = 1;
    QVector<uint> uints;
    QVector<int> ints;
    QVector<double> doubles;
};

using WindowViews = std::vector<std::unique_ptr<IQObject>>;

namespace windowrows {

// An integer range bound as a table request carries it: truncated toward zero,
// saturated to the signed 32-bit range; as uint with the same bits (-5050 arrives
// as 4294962246).
int int32Bound(double bound);

// The rows of a group window: one per direct member of group, for item page item
// (-1 on a plain window). An "array_table_ui" member hands the group's own path
// and buttonLabel on. GUI thread (reads cached values and enum definitions).
QList<WindowRow> groupWindowRows(UIGenerator *g, const IQObject *group, int item, const QString &buttonLabel);

// The row of member m of item i of a group-array window; false for a member that
// gets none. A "struct" member gets a new flattened view, appended to views.
bool itemWindowRow(UIGenerator *g, IQGroupFilter *document, int i, IQObject *m, WindowRow *row, WindowViews *views);

// Emits the request of row for window (queued, or blocking for the array table).
void emitRow(UIGenerator *g, QWidget *window, const WindowRow &row);

} // namespace windowrows
