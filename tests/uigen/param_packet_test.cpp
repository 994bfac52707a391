// The board link's packet: exact bytes out, and a reader that cuts packets from any chunking
// and refuses a bad header before it keeps any payload.
#include "parampacket.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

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
    EXPECT_EQ(qFromLittleEndian<uint32_t>(packet.constData() + 16), uint32_t(read.size()));

    // A cJSON print holds Latin-1 bytes; the payload is its UTF-8 form.
    const QByteArray latin1Print("[{\"value\":\"\xE9\"}]");
    const QByteArray payload = QString::fromLatin1(latin1Print).toUtf8();
    const QByteArray out = encodeParamPacket(kParamPacketWrite, payload);
    EXPECT_TRUE(out.contains(fromHex("C3A9")));
    EXPECT_EQ(qFromLittleEndian<uint32_t>(out.constData() + 16), uint32_t(latin1Print.size() + 1));
}

TEST(ParamPacketTest, ReaderCutsPacketsFromAnyChunking)
{
    const QByteArray a = encodeParamPacket(1, R"([{"path":"/a","value":1}])");
    const QByteArray b = encodeParamPacket(0, "[]");
    const QByteArray stream = a + b;
    for (const int chunk : {1, 2, 5, 23, 24, 25, stream.size()}) {
        SCOPED_TRACE(chunk);
        ParamPacketReader reader;
        QVector<ParamPacket> got;
        for (int at = 0; at < stream.size(); at += chunk) {
            EXPECT_TRUE(reader.feed(stream.mid(at, chunk)));
            got += reader.takeAll();
        }
        ASSERT_EQ(got.size(), 2);
        EXPECT_EQ(got[0].commandID, 1);
        EXPECT_EQ(got[0].payload, QByteArray(R"([{"path":"/a","value":1}])"));
        EXPECT_EQ(got[0].raw, a);
        EXPECT_EQ(got[1].commandID, 0);
        EXPECT_EQ(got[1].payload, QByteArray("[]"));
        EXPECT_EQ(reader.pendingBytes(), 0);
        EXPECT_EQ(reader.error(), ParamPacketReader::Error::None);
    }
}

TEST(ParamPacketTest, ReaderRefusesABadHeaderBeforeBufferingThePayload)
{
    struct Row {
        const char *what;
        QByteArray bytes;
        ParamPacketReader::Error error;
        const char *text;
    };
    const Row rows[] = {
        {"bad magic", header(1, 4, 4, "\x56\xAA\xFF\x59"), ParamPacketReader::Error::BadMagic, "bad magic"},
        {"size 0", header(1, 0, 0), ParamPacketReader::Error::BadSize, "bad payload size"},
        {"over the limit", header(1, kParamPacketMaxPayload + 1, kParamPacketMaxPayload + 1),
         ParamPacketReader::Error::BadSize, "bad payload size"},
        {"huge", header(1, 0xFFFFFFFFu, 0xFFFFFFFFu), ParamPacketReader::Error::BadSize, "bad payload size"},
        {"second size past the packet", header(1, 4, 5), ParamPacketReader::Error::SecondSizePastPacket,
         "second size past the packet"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ParamPacketReader reader;
        EXPECT_FALSE(reader.feed(row.bytes));
        EXPECT_EQ(reader.error(), row.error);
        EXPECT_EQ(reader.errorText(), QString::fromLatin1(row.text));
        EXPECT_EQ(reader.pendingBytes(), 0);
        // Nothing more is taken until reset.
        EXPECT_FALSE(reader.feed(encodeParamPacket(1, "[]")));
        EXPECT_FALSE(reader.hasPacket());
        reader.reset();
        EXPECT_TRUE(reader.feed(encodeParamPacket(1, "[]")));
        EXPECT_TRUE(reader.hasPacket());
    }
}

TEST(ParamPacketTest, BadMagicIsSeenOnItsFirstWrongByte)
{
    ParamPacketReader reader;
    EXPECT_TRUE(reader.feed(QByteArray("\x56\xAA", 2)));
    EXPECT_FALSE(reader.feed(QByteArray("\x00", 1)));
    EXPECT_EQ(reader.error(), ParamPacketReader::Error::BadMagic);
}

TEST(ParamPacketTest, ReaderAcceptsAPayloadAtTheLimit)
{
    ParamPacketReader reader;
    EXPECT_TRUE(reader.feed(header(1, kParamPacketMaxPayload, kParamPacketMaxPayload)));
    EXPECT_EQ(reader.pendingBytes(), kParamPacketHeaderSize);
    const QByteArray body(int(kParamPacketMaxPayload), 'v');
    EXPECT_TRUE(reader.feed(body));
    EXPECT_FALSE(reader.hasPacket());
    EXPECT_TRUE(reader.feed(QByteArray(4, '\0')));
    ASSERT_TRUE(reader.hasPacket());
    EXPECT_EQ(reader.takePacket().payload.size(), int(kParamPacketMaxPayload));
}

TEST(ParamPacketTest, ShorterSecondSizeIsKeptForTheCallerToJudge)
{
    ParamPacketReader reader;
    EXPECT_TRUE(reader.feed(header(0, 2, 1) + "[]" + QByteArray(4, '\0')));
    ASSERT_TRUE(reader.hasPacket());
    const ParamPacket p = reader.takePacket();
    EXPECT_EQ(p.payloadSize, 2u);
    EXPECT_EQ(p.repeatedSize, 1u);
    EXPECT_EQ(p.payload, QByteArray("[]"));
}

} // namespace
