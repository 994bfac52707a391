#pragma once
// The fake board's own control-frame helpers (not the tools'), shared by its control-frame and
// capture services, so a fault in the tools' code does not hide itself.

#include <QByteArray>
#include <QtEndian>

#include <cstring>

namespace fakecontrol {

constexpr int kFrameSize = 72;
constexpr int kDataSize = 48;

inline quint16 sumOf(const QByteArray &data)
{
    quint32 sum = 0;
    for (char c : data)
        sum += quint8(c);
    return quint16(sum);
}

inline QByteArray replyFrame(const QByteArray &tag, int command, int id, const QByteArray &version,
                             const QByteArray &data)
{
    QByteArray frame(kFrameSize, '\0');
    std::memcpy(frame.data(), tag.constData(), size_t(qMin(8, tag.size())));
    qToLittleEndian(quint16(command), frame.data() + 8);
    qToLittleEndian(quint16(id), frame.data() + 10);
    std::memcpy(frame.data() + 12, version.constData(), size_t(qMin(8, version.size())));
    const QByteArray d = data.left(kDataSize);
    qToLittleEndian(quint16(d.size()), frame.data() + 20);
    std::memcpy(frame.data() + 22, d.constData(), size_t(d.size()));
    qToLittleEndian(sumOf(d), frame.data() + 70);
    return frame;
}

inline QByteArray u32Le(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

} // namespace fakecontrol
