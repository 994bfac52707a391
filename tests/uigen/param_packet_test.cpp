// The board link's packet: exact bytes out and the header words back.
#include "parampacket.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

// Builds a 24-byte header by hand: four magic bytes, then five little-endian words. The two size
// words are separate parameters so that a test can make them differ.
QByteArray header(int cmd, uint32_t size, uint32_t repeated, const char *magic = "\x56\xAA\xFF\x58")
{
    QByteArray h(magic, 4);
    char word[4];
    for (const uint32_t v : {uint32_t(cmd), 1u, 1u, size, repeated}) {
        qToLittleEndian(v, word);
        h.append(word, 4);
    }
    return h;
}

QByteArray fromHex(const char *hex) { return QByteArray::fromHex(hex); }

// 24 header bytes, 47 of payload and 4 zero bytes at the end make 75. Both size words hold 47,
// which is 2F in hex, and so count the payload alone.
TEST(ParamPacketTest, EncodesAFortySevenBytePayloadAsSeventyFiveBytes)
{
    const QByteArray payload(47, 'x');
    for (const int cmd : {0, 1}) {
        SCOPED_TRACE(cmd);
        const QByteArray packet = encodeParamPacket(cmd, payload);
        ASSERT_EQ(packet.size(), 75);
        const QByteArray expectedHeader = fromHex(cmd == 0 ? "56AAFF58 00000000 01000000 01000000 2F000000 2F000000"
                                                           : "56AAFF58 01000000 01000000 01000000 2F000000 2F000000");
        EXPECT_EQ(packet.left(24).toHex(), expectedHeader.toHex());
        EXPECT_EQ(packet.mid(24, 47), payload);
        EXPECT_EQ(packet.right(4), QByteArray(4, '\0'));
    }
}

TEST(ParamPacketTest, CellReadPayloadAndUtf8TextGoOutAsBytes)
{
    const QByteArray read = R"([{"op":"get","path":"/sensor_calib"}])";
    const QByteArray packet = encodeParamPacket(kParamPacketRead, read);
    EXPECT_EQ(packet.mid(24, read.size()), read);
    // The size word is at offset 16, after the magic and three words of four bytes each.
    EXPECT_EQ(qFromLittleEndian<uint32_t>(packet.constData() + 16), uint32_t(read.size()));

    // UTF-8 text goes out as its bytes, counted in bytes.
    const QByteArray payload("[{\"value\":\"\xC3\xA9\"}]");
    const QByteArray out = encodeParamPacket(kParamPacketWrite, payload);
    EXPECT_TRUE(out.contains(fromHex("C3A9")));
    EXPECT_EQ(qFromLittleEndian<uint32_t>(out.constData() + 16), uint32_t(payload.size()));
}

// Sizes 300 and 299 differ, so swapped fields would show. The second header checks the extremes:
// the command stays signed, while the sizes stay unsigned above 2147483647.
TEST(ParamPacketTest, HeaderDecodesEveryWord)
{
    const QByteArray h = header(7, 300, 299);
    const ParamPacketHeader got = readParamPacketHeader(h.constData());
    EXPECT_EQ(got.commandID, 7);
    EXPECT_EQ(got.word8, 1);
    EXPECT_EQ(got.word12, 1);
    EXPECT_EQ(got.payloadSize, 300u);
    EXPECT_EQ(got.repeatedSize, 299u);
    const ParamPacketHeader big = readParamPacketHeader(header(-1, 0xFFFFFFFFu, 0x80000000u).constData());
    EXPECT_EQ(big.commandID, -1);
    EXPECT_EQ(big.payloadSize, 0xFFFFFFFFu);
    EXPECT_EQ(big.repeatedSize, 0x80000000u);
}

} // namespace
