#pragma once

#include "tablerules.h"

#include <QStringList>
#include <QVector>

class IQElement;

// The values of one array element as a table editor holds them, row by row: the
// typed getter, setter and new entry of each kind in one place. Whole numbers are
// held as doubles, which keep every 32-bit value exactly.
class TableValues
{
public:
    TableValues() = default;
    explicit TableValues(tablerules::ValueKind kind) : kind(kind) {}

    // The element's values by its type (empty for other types).
    static TableValues of(const IQElement *element);

    tablerules::ValueKind kind = tablerules::ValueKind::None;
    QVector<double> numbers;
    QStringList strings;

    int size() const;
    // The fill text of entry index (digit as the element's "digit"); empty past the end.
    QString text(int index, int digit) const;
    double number(int index) const { return index < numbers.size() ? numbers.at(index) : 0.0; }
    // Pads with zeros (empty strings) up to count entries; longer lists stay.
    void padTo(int count);
    void insertNew(int index);
    void removeAt(int index);
    // Stores an accepted edit at index (inside the list).
    void store(int index, const tablerules::CheckedEdit &edit);

    bool operator==(const TableValues &other) const;
    bool operator!=(const TableValues &other) const { return !(*this == other); }

    // Writes the whole list into the element: a list of the element's length with its
    // typed setter, any other length (and every string list, whose setter would make it
    // 1 x n) rebuilt in the shape rows x columns. False when nothing was written.
    bool writeTo(IQElement *element, int rows, int columns) const;
};
