// The gamma curve text file: the export form, the lenient import, the round trip.
#include "gammafile.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QVector>

namespace {

// Builds evenly spaced values, such as 0, 91, 182 up to 4004 for 45 values with step 91. Because
// they all differ, a swapped or dropped entry shows up in a comparison.
QVector<uint> sequence(int count, uint start, uint step)
{
    QVector<uint> values;
    for (int i = 0; i < count; ++i)
        values.push_back(start + uint(i) * step);
    return values;
}

// Joins the numbers with a chosen separator and puts none after the last, so a file in another
// layout than the export's can be tried.
QByteArray lines(const QVector<uint> &values, const QByteArray &separator)
{
    QByteArray text;
    for (int i = 0; i < values.size(); ++i) {
        text += QByteArray::number(values[i]);
        if (i + 1 < values.size())
            text += separator;
    }
    return text;
}

} // namespace

TEST(GammaFile, ExportForm)
{
    EXPECT_EQ(gammafile::format({0, 7, 4095}), QByteArray("0, 7, 4095"));
    EXPECT_EQ(gammafile::format({}), QByteArray());
    const QByteArray text = gammafile::format(sequence(45, 0, 91));
    // 45 values have 44 gaps, so a separator after the last value would make this 45.
    EXPECT_EQ(text.count(", "), 44);
    EXPECT_FALSE(text.endsWith('\n'));
    EXPECT_TRUE(text.startsWith("0, 91, 182"));
}

TEST(GammaFile, ImportTable)
{
    const QVector<uint> three = {1, 22, 333};
    struct Row
    {
        const char *name;
        QByteArray bytes;
        int expected;
        // Number of non-empty pieces between commas, reported even when it differs from the
        // expected count. Values are filled in only when the two agree; "1, 2, 3, 4" gives 4
        // pieces and no values.
        int pieces;
        QVector<uint> values;
    } rows[] = {
        {"export form", "1, 22, 333", 3, 3, three},
        {"one a line without commas", "1\n22\n333", 3, 1, {}},
        {"one a line with commas", "1,\n22,\n333", 3, 3, three},
        {"CR LF lines with commas", "1,\r\n22,\r\n333\r\n", 3, 3, three},
        {"trailing comma", "1, 22, 333,", 3, 3, three},
        {"trailing comma and blank", "1, 22, 333, ", 3, 4, {}},
        {"empty file", "", 3, 0, {}},
        {"letters and negatives read 0", "abc, -5, 12x", 3, 3, {0, 0, 0}},
        {"large values kept", "5000, 70000, 4294967295", 3, 3, {5000, 70000, 4294967295u}},
        {"past 32 bits reads 0", "4294967296, 1, 2", 3, 3, {0, 1, 2}},
        {"blanks and tabs around", " \t7 ,8\t, 9 ", 3, 3, {7, 8, 9}},
        {"empty pieces between commas dropped", "1,,22,,,333", 3, 3, three},
        {"too many", "1, 2, 3, 4", 3, 4, {}},
        {"UTF-8 bytes", "1, \xc3\xa9, 3", 3, 3, {1, 0, 3}},
        {"invalid UTF-8", "1, \xff\xfe, 3", 3, 3, {1, 0, 3}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const gammafile::Parsed parsed = gammafile::parse(row.bytes, row.expected);
        EXPECT_EQ(parsed.pieces, row.pieces);
        EXPECT_EQ(parsed.values, row.values);
    }
}

TEST(GammaFile, ExportThenImportGivesTheValues)
{
    for (int count : {45, 49}) {
        const QVector<uint> values = sequence(count, 3, 83);
        const gammafile::Parsed parsed = gammafile::parse(gammafile::format(values), count);
        EXPECT_EQ(parsed.pieces, count);
        EXPECT_EQ(parsed.values, values);
        // The same values one per line must read back too; the comma before each line break is
        // what separates them.
        EXPECT_EQ(gammafile::parse(lines(values, ",\n"), count).values, values);
    }
}
