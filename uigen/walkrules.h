#pragma once

#include "enumitem.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class IQGroup;
class IQGroupFilter;
class IQObject;
class JsonAttr;
class QWidget;
class UIGenerator;

// Rules the group and element walkers share to choose and fill an editor.
namespace walkrules {

enum class NumberKind { None, Unsigned, Signed, Float };

// "u8"/"u16"/"u32", "s8"/"s16"/"s32", "f32"/"f64"; None for any other type.
NumberKind numberKind(const QString &type);

// A type a cell shows as one control: "bool", "enum", "string" or a number.
bool isLeafType(const QString &type);

// Rows ≠ 1, columns ≠ 1 or dynamic: a table, not a single control. Not
// JsonAttr::isArray(), which differs for a dynamic index member.
bool isArrayValue(const JsonAttr &attr);

// The arguments of a spin-and-slider control: the cached value, the range
// (integer types truncated toward zero, float types as stored, the no-range
// sentinel included), the digit count and "uint", "int" or "double".
struct SpinArgs
{
    double value = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    int digit = 0;
    QString dataType;
};
SpinArgs spinArgs(const IQObject *element);

// The first enum type (ascending name) listing text supplies the items and the
// index of text among them; false when no type lists it.
bool enumItems(const QMap<QString, QList<EnumItem>> &definitions, const QString &text, QStringList *items,
               int *index);

// The combo text of an index member: the text of a "string", the value of an
// unsigned or signed type in decimal, a float with 'g' and 6 digits. Outer
// ("index1") members label only "string", "u32", "s32" and "f32"; inner
// ("index2") members any width. Other types give the empty text.
enum class IndexLevel { Outer, Inner };
QString indexValueText(const IQObject *member, IndexLevel level);

// A new view of node listing its members flattened (nested structs inlined,
// array-table and curve groups whole). Owns none of them. A node that is not a
// group gives an empty view. The caller owns the view.
IQGroup *flattenedView(IQGroupFilter *document, IQObject *node);

// The request for one member e of an inner item of a two-index cell, on stack page
// page, as both walkers make it. viewFor makes the view of an array-table member and
// gives it to its owner; with skipCurveTables a "curve" array gets no table. A page
// below 0 (a member before the first "index2" member) gets nothing but a debug line.
void twoIndexMemberRow(UIGenerator *g, QWidget *cell, int page, IQObject *e,
                       const std::function<IQGroup *(IQObject *)> &viewFor, bool skipCurveTables);

// The request for one scalar or array leaf m of a one-index cell, on stack page k,
// as both walkers make it. arrays chooses the table an array value gets; with
// lineEdits a "string" gets a line edit, else nothing.
enum class OneIndexArrays { Tables, CcMatrixTables, SkipCurves };
void oneIndexLeafRow(UIGenerator *g, QWidget *cell, int k, IQObject *m, const QString &indexText,
                     OneIndexArrays arrays, bool lineEdits);

// The cell type the element walker follows in this thread while a rebuild runs,
// copied when the rebuild started; outside one, current() is null and the walker
// reads the generator's refreshCellType.
class CellTypeScope
{
public:
    explicit CellTypeScope(const QString &cellType);
    ~CellTypeScope();
    CellTypeScope(const CellTypeScope &) = delete;
    CellTypeScope &operator=(const CellTypeScope &) = delete;
    static const QString *current();

private:
    const QString *previous;
    QString type;
};

} // namespace walkrules
