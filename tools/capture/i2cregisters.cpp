/*
 * Builds transfer command lines and turns the bytes a read prints into a table of registers.
 * Addresses go out most significant byte first but register values least significant byte first,
 * and the table and the regrouping both follow that value order. i2cRegroupedOutput writes table
 * entries back as output text, so buildI2cRegisterTable can lay out the same bytes with another
 * register length.
 */
#include "i2cregisters.h"

namespace {

QString hexByte(quint32 byte)
{
    return QStringLiteral("0x") + QString::number(byte & 0xFF, 16);
}

QString commandHead(const QString &bus, const QString &device, int written, int addrLen, quint32 address)
{
    QString text = QStringLiteral(" /data/i2ctransfer -f -y ") + bus + QStringLiteral(" w") + QString::number(written)
        + QLatin1Char('@') + device;
    for (int i = addrLen - 1; i >= 0; --i)
        text += QLatin1Char(' ') + hexByte(i < 4 ? address >> (8 * i) : 0);
    return text;
}

} // namespace

QString i2cReadCommand(const QString &bus, const QString &device, int addrLen, quint32 address, int byteCount)
{
    return commandHead(bus, device, addrLen, addrLen, address) + QStringLiteral(" r") + QString::number(byteCount);
}

QString i2cWriteCommand(const QString &bus, const QString &device, int addrLen, quint32 address, int regLen,
                        const QList<quint32> &values)
{
    QString text = commandHead(bus, device, addrLen + regLen * values.size(), addrLen, address);
    for (quint32 value : values) {
        const QString digits = i2cRegisterText(value, regLen);
        // The digits run from high to low, so the pairs are taken from the back: 0x1234 in two
        // bytes gives "0x34 0x12".
        for (int b = regLen - 1; b >= 0; --b)
            text += QStringLiteral(" 0x") + digits.mid(2 * b, 2);
    }
    return text;
}

QString i2cRegisterText(quint32 value, int regLen)
{
    const int digits = 2 * regLen;
    // Cuts the value to the register's width, as the field width only pads: 0x12345 in two bytes
    // becomes "2345". Eight digits need no mask, and a shift by 32 would be undefined.
    if (digits < 8)
        value &= (quint32(1) << (4 * digits)) - 1;
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

quint32 i2cRegisterValue(const QString &text)
{
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 16);
    return ok ? value : 0;
}

QList<QByteArray> i2cOutputTokens(const QByteArray &output)
{
    return output.simplified().split(' ');
}

I2cRegisterTable buildI2cRegisterTable(const QByteArray &output, quint32 startAddr, int regLen)
{
    I2cRegisterTable table;
    table.regLen = regLen;
    table.columns = 16 / regLen;
    for (int c = 0; c < table.columns; ++c)
        table.columnHeaders << QStringLiteral("0x") + QString::number(c * regLen, 16);
    QList<QByteArray> tokens = i2cOutputTokens(output);
    // Splitting empty output still yields one empty token, which would otherwise count as a byte.
    if (tokens.size() == 1 && tokens.first().isEmpty())
        tokens.clear();
    const int count = tokens.size();
    table.rows = (count + 15) / 16;
    for (int r = 0; r < table.rows; ++r)
        table.rowHeaders << QStringLiteral("0x") + QString::number(startAddr + 16u * quint32(r), 16);
    // Rounded up so that leftover bytes get a register: 18 tokens at regLen 4 make 5 registers in
    // 2 rows of 4 columns, leaving 3 fillers.
    const int registers = (count + regLen - 1) / regLen;
    for (int k = 0; k < registers; ++k) {
        QString text;
        for (int i = k * regLen + regLen - 1; i >= k * regLen; --i)
            text += i < count ? QString::fromLatin1(tokens.at(i)).remove(QStringLiteral("0x")) : QStringLiteral("00");
        table.values << text;
    }
    table.fillers = (table.columns - registers % table.columns) % table.columns;
    return table;
}

QByteArray i2cRegroupedOutput(const QStringList &values, int oldLen)
{
    QByteArray text;
    for (const QString &entry : values) {
        const QString digits = i2cRegisterText(i2cRegisterValue(entry), oldLen);
        // A padded last register is written out in full, so its "00" bytes come back as ordinary
        // tokens.
        for (int b = oldLen - 1; b >= 0; --b)
            text += "0x" + digits.mid(2 * b, 2).toLatin1() + ' ';
    }
    return text;
}
