/*
 * Builds the board's command packets and renders bytes as a hex dump. Each builder has header()
 * allocate the whole packet filled with zeros, then writes its body at fixed offsets, so whatever
 * it does not write stays zero.
 */
#include "commandpacket.h"

#include "murmurhash2.h"

#include <cstring>

namespace CommandPacket {

const char kSendFileTag[kTagSize] = {'S', 'e', 'n', 'd', 'F', 'i', 'l', 'e'};
const char kOffRawTag[kTagSize] = {'O', 'f', 'f', 'R', 'A', 'W', 0, 0};
const char kGetAwbTag[kTagSize] = {'G', 'e', 't', 'A', 'W', 'B', 'p', 0};

namespace {

// Shifting the value out byte by byte gives little-endian order on any host: 256 in four bytes
// becomes 00 01 00 00.
void putLe(char *out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
}

QByteArray header(const char *tag, qint64 packetSize)
{
    QByteArray packet(int(packetSize), '\0');
    char *p = packet.data();
    std::memcpy(p, tag, kTagSize);
    putLe(p + 8, uint64_t(packetSize), 8);
    putLe(p + 16, 0xFFFFFFFFu, 4);
    putLe(p + 20, 0xFFFFFFFFu, 4);
    return packet;
}

} // namespace

uint32_t dataHash(const char *data, qint64 size)
{
    return MurmurHash2(data, std::size_t(size), kSendFileHashSeed);
}

QByteArray buildSendFile(const QByteArray &folderUtf8, const QByteArray &nameUtf8, const char *data, qint64 size)
{
    // The overhead is the 424 bytes before the data plus the 4 of the hash, so a 10-byte file
    // makes a packet of 438.
    QByteArray packet = header(kSendFileTag, kSendFileOverhead + size);
    char *p = packet.data();
    putLe(p + 24, kFolderField, 4);
    // A shorter folder is followed by the zeros from header(); one that fills the field has no
    // terminating zero. The name below behaves the same way.
    std::memcpy(p + kFolderAt, folderUtf8.constData(), size_t(qMin(folderUtf8.size(), kFolderField)));
    putLe(p + 284, kNameField, 4);
    std::memcpy(p + kNameAt, nameUtf8.constData(), size_t(qMin(nameUtf8.size(), kNameField)));
    putLe(p + kDataLengthAt, uint64_t(size), 8);
    // memcpy must not get a null pointer even for zero bytes, so an empty file skips the copy.
    if (size > 0)
        std::memcpy(p + kDataAt, data, size_t(size));
    // The hash covers the file's data alone, not the folder or name, and its place moves with the
    // size: 434 for 10 bytes.
    putLe(p + kDataAt + size, dataHash(data, size), 4);
    return packet;
}

QByteArray buildOffRaw(int mode)
{
    QByteArray packet = header(kOffRawTag, kOffRawSize);
    putLe(packet.data() + 24, uint32_t(mode), 4);
    return packet;
}

QByteArray buildGetAwb()
{
    return header(kGetAwbTag, kGetAwbSize);
}

} // namespace CommandPacket

QString hexDump(const QByteArray &bytes)
{
    QString out = QStringLiteral("####\n");
    char cell[8];
    for (int line = 0; line < bytes.size(); line += 16) {
        std::snprintf(cell, sizeof cell, "%04x  ", unsigned(line));
        out += QLatin1String(cell);
        QString chars;
        for (int i = 0; i < 16; ++i) {
            if (i == 0 || i == 8)
                out += QLatin1Char(' ');
            if (line + i < bytes.size()) {
                const auto byte = uint8_t(bytes[line + i]);
                std::snprintf(cell, sizeof cell, "%02x ", unsigned(byte));
                out += QLatin1String(cell);
                chars += byte >= 0x20 && byte < 0x7f ? QLatin1Char(char(byte)) : QLatin1Char('.');
            } else {
                // Three blanks stand for a missing "xx ", which keeps the character column aligned
                // on a short last line.
                out += QLatin1String("   ");
            }
        }
        out += QLatin1String("   ") + chars + QLatin1Char('\n');
    }
    out += QLatin1String("####\n\n");
    return out;
}
