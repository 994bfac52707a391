// The I2C tool's command texts and register table, without widgets.
#include "i2cregisters.h"

#include <gtest/gtest.h>

namespace {

// Checks the text and table functions behind the I2C tool by comparing plain inputs with exact
// outputs. The first two tests cover the command line sent for a read or write and the conversion
// between a register's number and its hex text. The others follow the output back: tokens become
// registers in rows of 16 bytes, and the registers become tokens again when the register length
// changes. One byte order runs through it all: the address goes out high byte first, register data
// low byte first.
TEST(I2cCommandText, ReadAndWriteTexts)
{
    // The number after w counts address and data bytes together. Two address bytes and two 2-byte
    // registers make w6, and 0x1234 goes out as 0x34 0x12.
    EXPECT_EQ(i2cReadCommand("4", "0x1a", 2, 0x10, 16), QString(" /data/i2ctransfer -f -y 4 w2@0x1a 0x0 0x10 r16"));
    EXPECT_EQ(i2cWriteCommand("4", "0x1a", 2, 0x10, 2, {0x1234, 0x00ff}),
              QString(" /data/i2ctransfer -f -y 4 w6@0x1a 0x0 0x10 0x34 0x12 0xff 0x00"));
    EXPECT_EQ(i2cReadCommand("0", "0x50", 1, 0x7f, 1), QString(" /data/i2ctransfer -f -y 0 w1@0x50 0x7f r1"));
    // Address bytes have no leading zero, so 0x01 is written 0x1, while data bytes keep two
    // digits.
    EXPECT_EQ(i2cReadCommand("12", "0x50", 4, 0x01020304, 8),
              QString(" /data/i2ctransfer -f -y 12 w4@0x50 0x1 0x2 0x3 0x4 r8"));
    // No data: the write element counts the address bytes only.
    EXPECT_EQ(i2cWriteCommand("1", "0x20", 2, 0, 1, {}), QString(" /data/i2ctransfer -f -y 1 w2@0x20 0x0 0x0"));
    // AutoWrite of one 2-byte register at 0x116: low byte first.
    EXPECT_EQ(i2cWriteCommand("1", "0x20", 2, 0x116, 2, {0xbeef}),
              QString(" /data/i2ctransfer -f -y 1 w4@0x20 0x1 0x16 0xef 0xbe"));
    EXPECT_EQ(i2cWriteCommand("1", "0x20", 1, 0x10, 4, {0xFFFFFFFFu}),
              QString(" /data/i2ctransfer -f -y 1 w5@0x20 0x10 0xff 0xff 0xff 0xff"));
}

TEST(I2cCommandText, RegisterTextsAndValues)
{
    EXPECT_EQ(i2cRegisterText(0x5, 1), QString("05"));
    EXPECT_EQ(i2cRegisterText(0xff, 2), QString("00ff"));
    // The largest 32-bit value must survive both ways; a signed conversion would fail on it.
    EXPECT_EQ(i2cRegisterText(0xFFFFFFFFu, 4), QString("ffffffff"));
    EXPECT_EQ(i2cRegisterValue(""), 0u);
    EXPECT_EQ(i2cRegisterValue("ffffffff"), 0xFFFFFFFFu);
    EXPECT_EQ(i2cRegisterValue("Ab"), 0xABu);
}

// One output text with the table expected from it. Empty values beside a non-empty output mean
// that the loop does not compare the values.
struct TableRow {
    const char *what;
    QByteArray output;
    quint32 start;
    int regLen;
    QStringList values;
    QStringList rowHeaders;
    // Empty cells that complete the last row: 20 one-byte registers need two rows of 16, so 32 -
    // 20 = 12.
    int fillers;
};

TEST(I2cRegisterTableTest, BuildsRegistersRowsAndFillers)
{
    // The tokens 0x00 to 0x13, with a blank after the last one that must not count as a 21st
    // register.
    QByteArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty += QByteArray("0x") + QByteArray::number(i, 16).rightJustified(2, '0') + ' ';
    // Missing high bytes read as zero: 0x12 0x34 0x56 in 2-byte registers gives 3412 and 0056.
    // Words that are no hex number stay in the table as they are, so a board's error text can be
    // read there.
    const TableRow rows[] = {
        {"1-byte registers", "0x12 0x34 0x56 0x78", 0x10, 1, {"12", "34", "56", "78"}, {"0x10"}, 12},
        {"2-byte registers", "0x12 0x34 0x56 0x78", 0x10, 2, {"3412", "7856"}, {"0x10"}, 6},
        {"4-byte register", "0x12 0x34 0x56 0x78", 0x10, 4, {"78563412"}, {"0x10"}, 3},
        {"20 bytes from 0x100", twenty, 0x100, 1, {}, {"0x100", "0x110"}, 12},
        {"a last register the tokens do not fill", "0x12\n0x34  0x56", 0, 2, {"3412", "0056"}, {"0x0"}, 6},
        {"six bytes as 4-byte registers", "0x01 0x02 0x03 0x04 0x05 0x06", 0, 4, {"04030201", "00000605"}, {"0x0"}, 2},
        {"no output", "", 0, 1, {}, {}, 0},
        {"a board error text", "Error: busy", 0, 1, {"Error:", "busy"}, {"0x0"}, 14},
    };
    for (const TableRow &row : rows) {
        SCOPED_TRACE(row.what);
        const I2cRegisterTable table = buildI2cRegisterTable(row.output, row.start, row.regLen);
        if (!row.values.isEmpty() || row.output.isEmpty())
            EXPECT_EQ(table.values, row.values);
        EXPECT_EQ(table.rowHeaders, row.rowHeaders);
        EXPECT_EQ(table.fillers, row.fillers);
        EXPECT_EQ(table.columns, 16 / row.regLen);
    }
    const I2cRegisterTable big = buildI2cRegisterTable(twenty, 0x100, 1);
    EXPECT_EQ(big.values.size(), 20);
    EXPECT_EQ(big.values.at(19), QString("13"));
    // Column headers are offsets within a 16-byte row, so they depend on the register length and
    // not on how much was read.
    EXPECT_EQ(buildI2cRegisterTable("0x1", 0, 2).columnHeaders,
              (QStringList{"0x0", "0x2", "0x4", "0x6", "0x8", "0xa", "0xc", "0xe"}));
    EXPECT_EQ(buildI2cRegisterTable("0x1", 0, 4).columnHeaders, (QStringList{"0x0", "0x4", "0x8", "0xc"}));
}

TEST(I2cRegisterTableTest, RegroupingShowsTheSameBytes)
{
    const QByteArray twoBytes = i2cRegroupedOutput({"12", "34"}, 1);
    EXPECT_EQ(twoBytes, QByteArray("0x12 0x34 "));
    // 12 and 34 become 3412 because the first byte is the low one; going back must restore the
    // same byte order.
    EXPECT_EQ(buildI2cRegisterTable(twoBytes, 0, 2).values, QStringList{"3412"});
    const QByteArray back = i2cRegroupedOutput({"3412"}, 2);
    EXPECT_EQ(back, QByteArray("0x12 0x34 "));
    EXPECT_EQ(buildI2cRegisterTable(back, 0, 1).values, (QStringList{"12", "34"}));
    // Entries that are no hex number regroup as zeros.
    EXPECT_EQ(i2cRegroupedOutput({"zz"}, 1), QByteArray("0x00 "));
}

} // namespace
