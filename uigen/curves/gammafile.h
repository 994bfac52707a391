#pragma once
// The gamma curve text file: one line of unsigned decimal values separated by
// ", ", no line end.

#include <QByteArray>
#include <QVector>

namespace gammafile {

// The file's bytes for these values.
QByteArray format(const QVector<uint> &values);

// What an import reads: the number of pieces, and the values when that number is
// the expected count (a piece that is no unsigned number reads as 0).
struct Parsed
{
    int pieces = 0;
    QVector<uint> values;
};
// Decodes UTF-8, cuts at every comma and drops empty pieces; each piece is read
// as a base-10 unsigned number, blanks around it ignored.
Parsed parse(const QByteArray &bytes, int expectedCount);

} // namespace gammafile
