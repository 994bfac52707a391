/*
 * Holds a working copy of an element's array, as strings for the string kind and as doubles for
 * the number kinds. TableValues::of fills the copy, the editing methods change it in memory, and
 * writeTo puts it back into an element of the same kind. Until writeTo runs, the element does not
 * see the edits.
 */
#include "tablevalues.h"

#include "iqelement.h"

using tablerules::ValueKind;

namespace {

template <typename T>
QVector<double> widened(const QVector<T> &values)
{
    QVector<double> out;
    out.reserve(values.size());
    for (T v : values)
        out.append(double(v));
    return out;
}

// Reverses widened without loss, since a double holds every 32-bit integer exactly. Each value
// must already fit T, because converting one outside its range is undefined.
template <typename T>
QVector<T> narrowed(const QVector<double> &values)
{
    QVector<T> out;
    out.reserve(values.size());
    for (double v : values)
        out.append(T(v));
    return out;
}

} // namespace

TableValues TableValues::of(const IQElement *element)
{
    TableValues values(element ? tablerules::kindOfType(element->jsonAttr.type()) : ValueKind::None);
    switch (values.kind) {
    case ValueKind::String:
        values.strings = element->stringList();
        break;
    case ValueKind::Unsigned:
        values.numbers = widened(element->uintArray());
        break;
    case ValueKind::Signed:
        values.numbers = widened(element->intArray());
        break;
    case ValueKind::Float:
        values.numbers = element->doubleArray();
        break;
    case ValueKind::None:
        break;
    }
    return values;
}

int TableValues::size() const { return kind == ValueKind::String ? strings.size() : numbers.size(); }

QString TableValues::text(int index, int digit) const
{
    if (index < 0 || index >= size())
        return QString();
    if (kind == ValueKind::String)
        return strings.at(index);
    return tablerules::valueText(kind, numbers.at(index), digit);
}

void TableValues::padTo(int count)
{
    if (kind == ValueKind::String) {
        while (strings.size() < count)
            strings.append(QString());
    } else if (numbers.size() < count) {
        // Grows but never shrinks: 4 numbers padded to 6 gain two zeros, while padding to 3
        // changes nothing.
        numbers.resize(count);
    }
}

// index is not checked here, unlike in removeAt and store. It must lie between 0 and size(), where
// size() appends.
void TableValues::insertNew(int index)
{
    if (kind == ValueKind::String)
        strings.insert(index, QString());
    else
        numbers.insert(index, 0.0);
}

void TableValues::removeAt(int index)
{
    if (index < 0 || index >= size())
        return;
    if (kind == ValueKind::String)
        strings.removeAt(index);
    else
        numbers.removeAt(index);
}

// The outcome is not examined, so callers must sort out format errors first; for a number kind
// such an edit would store its default 0.
void TableValues::store(int index, const tablerules::CheckedEdit &edit)
{
    if (index < 0 || index >= size())
        return;
    if (kind == ValueKind::String)
        strings[index] = edit.text;
    else
        numbers[index] = edit.value;
}

bool TableValues::operator==(const TableValues &other) const
{
    return kind == other.kind && numbers == other.numbers && strings == other.strings;
}

bool TableValues::writeTo(IQElement *element, int rows, int columns) const
{
    if (!element || tablerules::kindOfType(element->jsonAttr.type()) != kind)
        return false;
    // With an unchanged length the number kinds use the plain setters and ignore rows and columns.
    // Going from 6 to 8 values needs writeShaped, so that the new shape is passed along with the
    // data.
    const bool sameLength = TableValues::of(element).size() == size();
    switch (kind) {
    case ValueKind::String:
        return element->writeShaped(rows, columns, strings);
    case ValueKind::Unsigned:
        if (!sameLength)
            return element->writeShaped(rows, columns, narrowed<uint>(numbers));
        element->setUIntArray(narrowed<uint>(numbers));
        return true;
    case ValueKind::Signed:
        if (!sameLength)
            return element->writeShaped(rows, columns, narrowed<int>(numbers));
        element->setIntArray(narrowed<int>(numbers));
        return true;
    case ValueKind::Float:
        if (!sameLength)
            return element->writeShaped(rows, columns, numbers);
        element->setDoubleArray(numbers);
        return true;
    case ValueKind::None:
        break;
    }
    return false;
}
