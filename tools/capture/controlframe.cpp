/*
 * Turns command frames into their 72 wire bytes and back, and guards the payload with a checksum.
 * A frame to send goes through fillControlFrame, which sets length and checksum together, and then
 * encodeControlFrame. Received bytes need checkControlFrameSum before their length is relied on,
 * because decodeControlFrame tests nothing but the size. The functions share no changing state:
 * the CRC table is built on first use and afterwards only read.
 */
#include "controlframe.h"

#include <QtEndian>

#include <array>
#include <cstring>

const char kControlFrameVersion[] = "V2";

namespace {

void copyText(char (&field)[8], const char *text)
{
    std::memset(field, 0, sizeof field);
    // A text of eight characters fills the field without a closing NUL, so the field has to be
    // read with a bounded length, as textOf does.
    if (text)
        std::strncpy(field, text, sizeof field);
}

QByteArray textOf(const char (&field)[8])
{
    return QByteArray(field, int(strnlen(field, sizeof field)));
}

std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table {};
    // Each entry is its index run through eight shift steps, low bit first, which lets
    // crc32_compute take a whole byte per lookup.
    for (quint32 i = 0; i < 256; ++i) {
        quint32 value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

} // namespace

QByteArray ControlFrame::tagText() const
{
    return textOf(tag);
}

QByteArray ControlFrame::versionText() const
{
    return textOf(version);
}

quint16 controlFrameSum(const quint8 *bytes, int size)
{
    // A full frame adds up to at most 48 x 255 = 12240, so its sum fits 16 bits; a longer run
    // keeps only the low 16 bits.
    quint32 sum = 0;
    for (int i = 0; i < size; ++i)
        sum += bytes[i];
    return quint16(sum);
}

bool fillControlFrame(ControlFrame *frame, const char *tag, quint16 command, quint16 id, const char *version,
                      const QByteArray &data)
{
    // Tested before the frame is touched; it also keeps the copy below inside the data field.
    if (data.size() > kControlFrameDataSize)
        return false;
    *frame = ControlFrame();
    copyText(frame->tag, tag);
    frame->command = command;
    frame->id = id;
    copyText(frame->version, version);
    frame->length = quint16(data.size());
    std::memcpy(frame->data, data.constData(), size_t(data.size()));
    frame->checksum = controlFrameSum(frame->data, data.size());
    return true;
}

QByteArray encodeControlFrame(const ControlFrame &frame)
{
    QByteArray bytes(kControlFrameSize, '\0');
    char *p = bytes.data();
    std::memcpy(p, frame.tag, 8);
    // Fixed offsets and explicit byte order keep struct padding and the host's endianness off the
    // wire.
    qToLittleEndian(frame.command, p + 8);
    qToLittleEndian(frame.id, p + 10);
    std::memcpy(p + 12, frame.version, 8);
    qToLittleEndian(frame.length, p + 20);
    std::memcpy(p + 22, frame.data, kControlFrameDataSize);
    qToLittleEndian(frame.checksum, p + 70);
    return bytes;
}

bool decodeControlFrame(const char *bytes, int size, ControlFrame *frame)
{
    if (size < kControlFrameSize)
        return false;
    std::memcpy(frame->tag, bytes, 8);
    frame->command = qFromLittleEndian<quint16>(bytes + 8);
    frame->id = qFromLittleEndian<quint16>(bytes + 10);
    std::memcpy(frame->version, bytes + 12, 8);
    frame->length = qFromLittleEndian<quint16>(bytes + 20);
    std::memcpy(frame->data, bytes + 22, kControlFrameDataSize);
    frame->checksum = qFromLittleEndian<quint16>(bytes + 70);
    return true;
}

bool checkControlFrameSum(const char *bytes, int size)
{
    if (size < kControlFrameSize)
        return false;
    const quint16 length = qFromLittleEndian<quint16>(bytes + 20);
    // The length comes from the received bytes; without this bound the sum could read past the
    // data field.
    if (length > kControlFrameDataSize)
        return false;
    return controlFrameSum(reinterpret_cast<const quint8 *>(bytes + 22), length)
        == qFromLittleEndian<quint16>(bytes + 70);
}

bool checkControlFrameSum(const QByteArray &reply)
{
    return checkControlFrameSum(reply.constData(), reply.size());
}

quint32 crc32_compute(const void *data, std::size_t size)
{
    static const std::array<quint32, 256> table = makeCrcTable();
    const auto *p = static_cast<const quint8 *>(data);
    quint32 value = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        value = table[(value ^ p[i]) & 0xFF] ^ (value >> 8);
    return ~value;
}

quint16 frameU16(const ControlFrame &frame, int at)
{
    return qFromLittleEndian<quint16>(frame.data + at);
}

quint32 frameU32(const ControlFrame &frame, int at)
{
    return qFromLittleEndian<quint32>(frame.data + at);
}
