#pragma once
// The I2C register tool's words without widgets: the transfer command texts it has the board run
// and the register table it makes of a read's output.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// " /data/i2ctransfer -f -y <bus> w<addrLen>@<device> <address bytes> r<byteCount>".
QString i2cReadCommand(const QString &bus, const QString &device, int addrLen, quint32 address, int byteCount);
// " /data/i2ctransfer -f -y <bus> w<N>@<device> <address bytes> <data bytes>": N counts the
// address and data bytes; each value gives regLen bytes, least significant first.
QString i2cWriteCommand(const QString &bus, const QString &device, int addrLen, quint32 address, int regLen,
                        const QList<quint32> &values);

// A register's value as exactly twice regLen lower-case hex digits.
QString i2cRegisterText(quint32 value, int regLen);
// A register editor's text as a value: empty is 0, anything else unsigned hex (0 when it is not).
quint32 i2cRegisterValue(const QString &text);

// The register table of a read's output: sixteen bytes a row, columns = 16 / regLen.
struct I2cRegisterTable
{
    int regLen = 1;
    int columns = 16;
    int rows = 0;
    QStringList columnHeaders;
    QStringList rowHeaders;
    // One hex text per register, the highest address's token first, "0x" removed. A last
    // register the tokens do not fill takes the tokens there are; its missing high bytes read "00".
    QStringList values;
    int fillers = 0; // disabled cells after the last register
};

// The output's byte tokens: its text split at runs of white space.
QList<QByteArray> i2cOutputTokens(const QByteArray &output);
I2cRegisterTable buildI2cRegisterTable(const QByteArray &output, quint32 startAddr, int regLen);
// The output text that shows the same bytes again: each entry read as hex of twice oldLen
// digits, its bytes least significant first, each "0x" with two digits and one blank.
QByteArray i2cRegroupedOutput(const QStringList &values, int oldLen);
