// Control frames, the capture records, one exchange and one stream on a scripted channel.
#include "boardexchange.h"
#include "capturerecords.h"
#include "controlframe.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <QtEndian>

#include <cstring>
#include <thread>

namespace {

// Checks the byte layout of control frames and capture records, then the code that exchanges and
// streams them. Frames are filled by frameOf or, as board replies with a chosen length or a wrong
// sum, by replyBytes, and encoded to 72 bytes. The exchange and stream tests feed such bytes
// through a MemoryByteChannel whose script of chunks and silences decides how a read ends, with no
// network involved. A StopToken goes into each exchange or stream call and can end it early. The
// last test uses real sockets, since it is about waiting times.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

ControlFrame frameOf(const char *tag, quint16 command, quint16 id, const char *version, const QByteArray &data)
{
    ControlFrame frame;
    // A refused fill is reported as a failure of the calling test. A null version leaves the eight
    // version bytes zero.
    EXPECT_TRUE(fillControlFrame(&frame, tag, command, id, version, data));
    return frame;
}

// A reply as the board would send it, with its bytes after `length` as given.
QByteArray replyBytes(const QByteArray &data, quint16 length, int sumDelta = 0)
{
    ControlFrame frame = frameOf("I2CFUNC", 0x4001, 1, nullptr, data);
    // Length and checksum are overwritten after the fill, because fillControlFrame refuses the bad
    // lengths some rows need.
    frame.length = length;
    // The sum stops at 48, the size of the data field, so a length of 49 does not read beyond it.
    // Its sum is otherwise right, which leaves the length as the reason for refusal.
    frame.checksum = quint16(controlFrameSum(frame.data, qMin<int>(length, 48)) + sumDelta);
    return encodeControlFrame(frame);
}

TEST(ControlFrameTest, ThePingRequestByteForByte)
{
    QByteArray data(48, '\0');
    data[0] = char(0x80);
    const QByteArray bytes = encodeControlFrame(frameOf("IGNORE", 2, 1, nullptr, data));
    ASSERT_EQ(bytes.size(), 72);
    // The size is given because the tag is padded with NUL bytes, where a plain C string would
    // end.
    EXPECT_EQ(bytes.left(8), QByteArray("IGNORE\0\0", 8));
    // Command 2 and id 1 as little-endian 16-bit numbers. The length 48 follows at byte 20 as 30
    // 00, and the sum of the data, 0x80, at byte 70 as 80 00.
    EXPECT_EQ(bytes.mid(8, 4), hex("02000100"));
    EXPECT_EQ(bytes.mid(12, 8), QByteArray(8, '\0'));
    EXPECT_EQ(bytes.mid(20, 2), hex("3000"));
    EXPECT_EQ(bytes.mid(22, 48), data);
    EXPECT_EQ(bytes.mid(70, 2), hex("8000"));
    EXPECT_TRUE(checkControlFrameSum(bytes));
}

TEST(ControlFrameTest, FillsSumsAndRefuses)
{
    const ControlFrame empty = frameOf("ISP_ON", 3, 1, kControlFrameVersion, QByteArray());
    EXPECT_EQ(empty.length, 0);
    EXPECT_EQ(empty.checksum, 0);
    EXPECT_EQ(encodeControlFrame(empty).mid(12, 8), QByteArray("V2\0\0\0\0\0\0", 8));
    // 48 * 255 = 12240, the largest sum a full data field can give, so the 16-bit checksum cannot
    // overflow.
    EXPECT_EQ(frameOf("J2SFUNC", 0x3004, 2, nullptr, QByteArray(48, char(0xFF))).checksum, 12240);

    ControlFrame kept = empty;
    // 49 bytes are one more than the data field holds. The frame must stay as it was, so a caller
    // never sends a half-filled one.
    EXPECT_FALSE(fillControlFrame(&kept, "IGNORE", 2, 1, nullptr, QByteArray(49, '\1')));
    EXPECT_EQ(encodeControlFrame(kept), encodeControlFrame(empty)) << "a refused fill leaves the frame";

    ControlFrame decoded;
    const QByteArray bytes = encodeControlFrame(frameOf("ISP_OFF", 2, 2, nullptr, hex("0201020304")));
    ASSERT_TRUE(decodeControlFrame(bytes.constData(), bytes.size(), &decoded));
    EXPECT_EQ(decoded.tagText(), QByteArray("ISP_OFF"));
    EXPECT_EQ(decoded.versionText(), QByteArray());
    EXPECT_EQ(decoded.command, 2);
    EXPECT_EQ(decoded.length, 5);
    // Data bytes 1 to 4 are 01 02 03 04, which read as little-endian give 0x04030201. The position
    // is not aligned for a 32-bit read, so the bytes cannot simply be taken through a cast
    // pointer.
    EXPECT_EQ(frameU32(decoded, 1), 0x04030201u) << "a u32 at an odd position";
    EXPECT_FALSE(decodeControlFrame(bytes.constData(), 71, &decoded));
}

TEST(ControlFrameTest, TheReplyCheck)
{
    struct Row {
        const char *what;
        QByteArray bytes;
        bool accepted;
    };
    QByteArray lengthOne = replyBytes(hex("81"), 1);
    // The data starts at byte 22, so this is data[1]. With length 1 it is not summed, and the
    // reply must still be accepted.
    lengthOne[23] = char(0x55); // past `length`: outside the sum
    const Row rows[] = {
        {"good", replyBytes(hex("8101"), 2), true},
        {"length 1 sums data[0] only", lengthOne, true},
        {"wrong sum", replyBytes(hex("81"), 1, 1), false},
        {"71 bytes", replyBytes(hex("81"), 1).left(71), false},
        {"length 49", replyBytes(QByteArray(48, '\0'), 49), false},
        {"empty", QByteArray(), false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(checkControlFrameSum(row.bytes), row.accepted) << row.what;
}

TEST(ControlFrameTest, Crc32)
{
    // 0xCBF43926 is the well-known check value of the common CRC-32 for these nine digits. The
    // empty input gives 0, and the single zero byte shows that leading zeros still change the
    // result.
    EXPECT_EQ(crc32_compute(QByteArray("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32_compute(QByteArray()), 0u);
    EXPECT_EQ(crc32_compute(QByteArray(1, '\0')), 0xD202EF8Du);
}

TEST(CaptureRecordsTest, FieldsAtTheirOffsets)
{
    // SensorParams: status, rate, line length, frame length, bits, alignment flag, format code.
    const QByteArray sensor = hex("01" "1e000000" "98080000" "65040000" "0a000000" "01" "9100");
    // decode takes a bare pointer without a length, so the size has to be asserted before the
    // call: 1 + 4 * 4 + 1 + 2 = 20 bytes.
    ASSERT_EQ(sensor.size(), SensorParams::kSize);
    const SensorParams s = SensorParams::decode(reinterpret_cast<const quint8 *>(sensor.constData()));
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.frameRate, 30u);
    EXPECT_EQ(s.lineLength, 2200u);
    EXPECT_EQ(s.frameLength, 1125u);
    EXPECT_EQ(s.bits, 10u);
    EXPECT_EQ(s.sampleAlign, 1);
    EXPECT_EQ(s.formatCode, 0x91);
    EXPECT_TRUE(s.formatCode & kFormatPackedLines);
    // 0x91 carries three things: 0x80 marks packed lines, 0x10 stands for two exposures and the
    // low bits hold alignment 1. The rows below show that 0x20 and 0x30 both mean three exposures,
    // while 0x03 has none of those bits and means one.
    EXPECT_EQ(formatExposureCount(s.formatCode), 2);
    EXPECT_EQ(s.formatCode & kFormatAlignMask, 1);
    EXPECT_EQ(s.encode(), sensor);
    EXPECT_EQ(formatExposureCount(0x20), 3);
    EXPECT_EQ(formatExposureCount(0x30), 3);
    EXPECT_EQ(formatExposureCount(0x03), 1);

    // Each field gets a different value so that swapped fields or bytes show up in the hex text.
    // Negative numbers are stored in two's complement: -5 becomes fb ff ff ff and -1024 becomes 00
    // fc ff ff.
    RawCaptureParams raw;
    raw.gainReg = -5;
    raw.timeReg = 0x01020304;
    raw.dcgMode = 1;
    raw.bits = 12;
    raw.frameCount = 0x0203;
    raw.multiFrame = 1;
    raw.vblank = 0xA0B0C0D0;
    raw.vcm = -1024;
    const QByteArray rawBytes = raw.encode();
    EXPECT_EQ(rawBytes.toHex(), QByteArray("fbffffff04030201010c030201d0c0b0a000fcffff"));
    const RawCaptureParams back = RawCaptureParams::decode(reinterpret_cast<const quint8 *>(rawBytes.constData()));
    EXPECT_EQ(back.vcm, -1024);
    EXPECT_EQ(back.gainReg, -5);
    EXPECT_EQ(back.vblank, 0xA0B0C0D0u);
    EXPECT_EQ(back.encode(), rawBytes);

    FrameCountParams frames;
    frames.frameCount = 8;
    // The count lies at bytes 9 and 10 of an 11-byte record; the nine bytes in front stay zero.
    EXPECT_EQ(frames.encode(), QByteArray(9, '\0') + hex("0800"));

    OnlineSensorParams online;
    online.width = 1920;
    online.height = 1080;
    online.bits = 10;
    online.formatCode = 0x93;
    online.spare = 7; // byte 10 is spare: kept, never read as anything
    const QByteArray onlineBytes = online.encode();
    EXPECT_EQ(onlineBytes.toHex(), QByteArray("80073804" "0a000000" "9300" "07"));
    EXPECT_EQ(OnlineSensorParams::decode(reinterpret_cast<const quint8 *>(onlineBytes.constData())).formatCode, 0x93);

    const struct {
        quint8 format;
        double bytesPerPixel;
        const char *name;
    } yuvRows[] = {{0, 1.5, "NV12"}, {1, 2.0, "NV16"}, {2, 2.0, "YUYV"}, {3, 0.0, "Unknow type!"}};
    for (const auto &row : yuvRows) {
        const QByteArray bytes = hex("80073804") + QByteArray(1, char(row.format));
        const YuvParams yuv = YuvParams::decode(reinterpret_cast<const quint8 *>(bytes.constData()));
        EXPECT_EQ(yuv.width, 1920);
        EXPECT_EQ(yuv.height, 1080);
        EXPECT_EQ(yuv.bytesPerPixel(), row.bytesPerPixel);
        EXPECT_EQ(yuv.formatName(), QByteArray(row.name));
        EXPECT_EQ(yuv.encode(), bytes);
    }
}

TEST(CaptureRecordsTest, DumpFileRecords)
{
    // A new frame has zeroed data, and the first data byte decides the kind: 0 means no file is
    // left, 0xFF an error on the board, and the other bytes tried here begin a name.
    ControlFrame reply;
    EXPECT_EQ(DumpFileRecord::decode(reply).kind, DumpFileRecord::NoFileLeft);
    reply.data[0] = 0xFF;
    EXPECT_EQ(DumpFileRecord::decode(reply).kind, DumpFileRecord::BoardError);
    // Ten bytes: five of name, a NUL and four of leftover text. The name must end at the NUL and
    // not take in the rest.
    std::memcpy(reply.data, "a.raw\0junk", 10);
    DumpFileRecord named = DumpFileRecord::decode(reply);
    EXPECT_EQ(named.kind, DumpFileRecord::File);
    EXPECT_EQ(named.name, QByteArray("a.raw"));
    std::memset(reply.data, 'n', 48);
    named = DumpFileRecord::decode(reply);
    EXPECT_EQ(named.name, QByteArray(48, 'n')) << "a 48-byte name without NUL ends with the data";
}

struct ExchangeRow {
    const char *what;
    QList<QByteArray> script; // a null entry is a silence
    ExchangeResult result;
    // Bytes expected to remain in the channel after the exchange; rows that do not name it expect
    // none.
    int leftOver = 0;
};

TEST(ExchangeTest, EveryReplyRow)
{
    const QByteArray good = replyBytes(hex("81"), 1);
    // A reply is complete at 72 bytes, however it is cut: 1 + 70 + 1 makes one, and the two bytes
    // after it must stay unread. An empty script is a closed channel, a null entry a silence. No
    // byte at all gives NoReply, while a partial reply gives BadReply whether it ends by a silence
    // or by a close.
    const ExchangeRow rows[] = {
        {"one piece", {good}, ExchangeResult::Ok},
        {"split in two", {good.left(30), good.mid(30)}, ExchangeResult::Ok},
        {"split in three with the next bytes", {good.left(1), good.mid(1, 70), good.right(1) + "xy"}, ExchangeResult::Ok, 2},
        {"nothing", {QByteArray()}, ExchangeResult::NoReply},
        {"closed at once", {}, ExchangeResult::NoReply},
        {"71 bytes then the wait runs out", {good.left(71), QByteArray()}, ExchangeResult::BadReply},
        {"71 bytes then a close", {good.left(71)}, ExchangeResult::BadReply},
        {"length 49", {replyBytes(QByteArray(48, '\0'), 49)}, ExchangeResult::BadReply},
        {"wrong sum", {replyBytes(hex("81"), 1, 1)}, ExchangeResult::BadReply},
    };
    for (const ExchangeRow &row : rows) {
        SCOPED_TRACE(row.what);
        MemoryByteChannel channel;
        // A null array marks the silence. The test is isNull and not isEmpty, so an empty chunk
        // that is not null would still count as bytes.
        for (const QByteArray &chunk : row.script)
            chunk.isNull() ? channel.addSilence() : channel.addBytes(chunk);
        StopToken stop;
        ControlFrame request = frameOf("I2CFUNC", 0x4001, 1, nullptr, hex("80"));
        ControlFrame reply;
        EXPECT_EQ(exchangeControlFrame(channel, request, 50, &reply, stop), row.result);
        // The request must go out once and whole, also in the rows where the reply fails.
        EXPECT_EQ(channel.written(), encodeControlFrame(request));
        if (row.result == ExchangeResult::Ok)
            EXPECT_EQ(reply.data[0], 0x81);
        EXPECT_EQ(channel.read(100).size(), row.leftOver);
    }
    // Another tag passes the sum test: only the step's own test refuses it.
    MemoryByteChannel channel;
    // The reply carries a different tag and id from the request and is still Ok, so the caller has
    // to compare them itself before it uses the data.
    channel.addBytes(encodeControlFrame(frameOf("IGNORE", 2, 9, nullptr, hex("81"))));
    StopToken stop;
    ControlFrame reply;
    EXPECT_EQ(exchangeControlFrame(channel, frameOf("ISP_ON", 2, 7, "V2", hex("1080")), 50, &reply, stop),
              ExchangeResult::Ok);
    EXPECT_EQ(reply.id, 9);

    // A good reply is already waiting, yet a stop requested beforehand wins over it.
    stop.requestStop();
    MemoryByteChannel stopped;
    stopped.addBytes(good);
    EXPECT_EQ(exchangeControlFrame(stopped, frameOf("IGNORE", 2, 1, nullptr, hex("80")), 50, &reply, stop),
              ExchangeResult::Stopped);
    MemoryByteChannel refusing;
    refusing.refuseWrites();
    // The earlier token stays stopped, so a fresh one is needed for the refused write to be the
    // reason. A failed write is reported like a missing answer.
    StopToken running;
    EXPECT_EQ(exchangeControlFrame(refusing, frameOf("IGNORE", 2, 1, nullptr, hex("80")), 50, &reply, running),
              ExchangeResult::NoReply);
}

TEST(ReadStreamTest, CountsChunksCapsAndOverruns)
{
    struct Row {
        const char *what;
        QList<QByteArray> script;
        qint64 count;
        qint64 cap;
        StreamResult result;
        QByteArray collected;
    };
    // The count is what was announced and the cap the most that is accepted. An announcement of 17
    // over a cap of 16 is refused before anything is collected, although five bytes are ready. In
    // the overrun row "ab" and "cdef" make 6 bytes for a count of 5, and the chunk that goes too
    // far is dropped whole.
    const Row rows[] = {
        {"three chunks", {"ab", "c", "de"}, 5, 16, StreamResult::Ok, "abcde"},
        {"nothing announced", {}, 0, 16, StreamResult::Ok, ""},
        {"past the count in the last chunk", {"ab", "cdef"}, 5, 16, StreamResult::Overrun, "ab"},
        {"stalls", {"ab", QByteArray(), "cde"}, 5, 16, StreamResult::TimedOut, "ab"},
        {"closes", {"ab"}, 5, 16, StreamResult::TimedOut, "ab"},
        {"above the cap", {"abcde"}, 17, 16, StreamResult::OverCap, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        MemoryByteChannel channel;
        for (const QByteArray &chunk : row.script)
            chunk.isNull() ? channel.addSilence() : channel.addBytes(chunk);
        StreamLimits limits;
        limits.chunkWaitMs = 50;
        limits.cap = row.cap;
        QByteArray out;
        StopToken stop;
        EXPECT_EQ(readStream(channel, row.count, limits, &out, stop), row.result);
        EXPECT_EQ(out, row.collected);
        EXPECT_LE(out.size(), row.count);
    }
    // Without the excess check the next bytes stay for the next reader.
    MemoryByteChannel channel;
    channel.addBytes("abcdef");
    StreamLimits limits;
    limits.cap = 16;
    // With two-byte chunks the count of 5 is read as 2 + 2 + 1. The last request has to shrink to
    // one byte so that "f" is left in the channel.
    limits.refuseExcess = false;
    limits.chunkBytes = 2;
    QByteArray out;
    StopToken stop;
    EXPECT_EQ(readStream(channel, 5, limits, &out, stop), StreamResult::Ok);
    EXPECT_EQ(out, QByteArray("abcde"));
    EXPECT_EQ(channel.read(10), QByteArray("f"));
}

TEST(ReadStreamTest, IntoABufferTheSameRulesWithoutACopyPerChunk)
{
    struct Row {
        const char *what;
        QList<QByteArray> script;
        qint64 count;
        qint64 cap;
        bool refuseExcess;
        StreamResult result;
        QByteArray landed;
    };
    const Row rows[] = {
        {"three chunks", {"ab", "c", "de"}, 5, 16, true, StreamResult::Ok, "abcde"},
        {"past the count", {"ab", "cdef"}, 5, 16, true, StreamResult::Overrun, "abcde"},
        {"next bytes left", {"ab", "cdef"}, 5, 16, false, StreamResult::Ok, "abcde"},
        {"stalls", {"ab", QByteArray(), "cde"}, 5, 16, true, StreamResult::TimedOut, "ab"},
        {"above the cap", {"abcde"}, 17, 16, true, StreamResult::OverCap, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        MemoryByteChannel channel;
        for (const QByteArray &chunk : row.script)
            chunk.isNull() ? channel.addSilence() : channel.addBytes(chunk);
        StreamLimits limits;
        limits.cap = row.cap;
        limits.chunkBytes = 2;
        limits.refuseExcess = row.refuseExcess;
        // The buffer is exactly as long as the announced count, so a reader that wrote the excess
        // byte would go past its end.
        QByteArray buffer(int(row.count), '.');
        QByteArray seen;
        StopToken stop;
        EXPECT_EQ(readStreamInto(channel, row.count, limits, buffer.data(),
                                 [&](const char *piece, qint64 size) {
                                     // The piece must point into the buffer, right behind the
                                     // bytes already reported. This shows that pieces come in
                                     // order, without gaps, and are not handed over from a
                                     // separate copy.
                                     EXPECT_EQ(piece, buffer.constData() + seen.size());
                                     seen.append(piece, int(size));
                                 },
                                 stop),
                  row.result);
        EXPECT_EQ(seen, row.landed);
        // Where excess is allowed, the byte after the count still belongs to the next reader.
        if (!row.refuseExcess)
            EXPECT_EQ(channel.read(10), QByteArray("f"));
    }
}

TEST(TcpByteChannelTest, AStopEndsEveryWaitWithinASlice)
{
    QTcpServer server;
    // The server accepts connections at system level and sends nothing, so a wait for bytes can
    // end only by a stop or by its time limit.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    StopToken stop;
    TcpByteChannel channel;
    ASSERT_TRUE(channel.connectTo(QStringLiteral("127.0.0.1"), port, 3000, stop));
    // The host has to be a numeric address. A name is refused at once, since a lookup could block
    // where the stop token is not watched.
    EXPECT_FALSE(channel.connectTo(QStringLiteral("board.local"), port, 3000, stop)) << "no name lookup";

    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop.requestStop();
    });
    QElapsedTimer timer;
    timer.start();
    // An EXPECT and not an ASSERT, because leaving the test before the join would destroy a
    // running thread and end the process. The wait is set to 20 s, so returning within 2 s shows
    // that the stop at 150 ms ended it.
    EXPECT_EQ(channel.waitForBytes(20000, stop), WaitResult::Stopped);
    stopper.join();
    EXPECT_LT(timer.elapsed(), 2000);

    // A stop stays set, so the plain time-out needs its own token.
    StopToken running;
    TcpByteChannel other;
    ASSERT_TRUE(other.connectTo(QStringLiteral("127.0.0.1"), port, 3000, running));
    timer.restart();
    EXPECT_EQ(other.waitForBytes(120, running), WaitResult::TimedOut);
    // The lower bound is 100 and not 120 to leave room for coarse timers, while still showing that
    // the wait did not return at once.
    EXPECT_GE(timer.elapsed(), 100);
}

} // namespace
