// The receive path's frame extractor: answers and tool-server messages cut from any chunking,
// bad bytes dropped up to the next frame start, caps, the quiet time and the time-out.
#include "frameextractor.h"
#include "toolservermessage.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <random>

namespace {

// The tests rely on the layout this yields: a 24-byte header, the payload, then a 4-byte trailer,
// so a frame is 28 bytes longer than its payload.
QByteArray answer(const QByteArray &payload)
{
    return encodeParamPacket(kParamPacketRead, payload);
}

// An answer whose two size words are replaced.
QByteArray withSizes(QByteArray packet, uint32_t first, uint32_t second)
{
    // The two size words are little-endian at offsets 16 and 20. The packet came in by value, so
    // writing through data() detaches it and the caller's array keeps its sizes.
    qToLittleEndian(first, packet.data() + 16);
    qToLittleEndian(second, packet.data() + 20);
    return packet;
}

// Keeps the 24 header bytes of a one-byte answer and claims the given size in both words, so a
// size can be tested without building its payload.
QByteArray headerOnly(uint32_t size)
{
    return withSizes(answer("x").left(kParamPacketHeaderSize), size, size);
}

QByteArray message(const QByteArray &kind, const QList<QByteArray> &fields)
{
    return buildToolServerMessage(kind, fields);
}

QByteArray sendFile(const QByteArray &name, const QByteArray &data)
{
    return message("SendFile", {name, data});
}

// What one run gave: the bytes of each frame in the order they were cut, and the log lines of the
// whole run.
struct Received {
    QList<QByteArray> frames;
    QStringList log;
};

// Takes frames after each chunk, as a reader would, and once more after the optional quiet time or
// time-out, since those can release or drop what is still held. The log is read once at the end,
// so the lines of several chunks stand together in order.
Received feedAll(FrameExtractor &x, const QList<QByteArray> &chunks, bool quietAtEnd = false, bool timeOutAtEnd = false)
{
    Received run;
    for (const QByteArray &chunk : chunks) {
        x.feed(chunk);
        for (const BoardFrame &f : x.takeFrames())
            run.frames << f.bytes;
    }
    if (quietAtEnd)
        x.quietTimePassed();
    if (timeOutAtEnd)
        x.timeOut();
    for (const BoardFrame &f : x.takeFrames())
        run.frames << f.bytes;
    run.log = x.takeLogLines();
    return run;
}

// Reads the first size word from the packet itself, so the expected line also fits packets whose
// size is refused. The packet needs at least 20 bytes.
QString payloadLine(const QByteArray &packet)
{
    return QStringLiteral("payload_size: %1").arg(qFromLittleEndian<uint32_t>(packet.constData() + 16));
}

// The tests compare log lines as exact text, so a change of wording in the extractor must be
// repeated here.
const QString kMagicFailed = QStringLiteral("INET receive : packet magic check failed. return");
const QString kSizeBreak = QStringLiteral("remainDataSize==0 or > 5M break.");

// Expects one line for a whole run of dropped bytes, with n counting everything up to the next
// frame start.
QString dropped(int n)
{
    return QStringLiteral("%1 bytes dropped before the next frame start").arg(n);
}

TEST(FrameExtractorTest, TableOfStreams)
{
    const QByteArray a = answer(R"([{"path":"/a","value":1}])");
    const QByteArray b = answer(R"([{"path":"/b","value":[1,2]}])");
    const QByteArray m = message("FileTransfer", {"Success", "x.bin"});
    const QByteArray n = message("ENQUEUEVXRAWFILE", {"Success", "3"});
    // The frame is still 24 + 3 + 4 = 31 bytes long, but its header claims 0. The size is refused,
    // and all 31 bytes are then skipped as one run up to the next start.
    const QByteArray sizeZero = withSizes(answer("[1]"), 0, 0);
    const QByteArray atLimitHead = headerOnly(kParamPacketMaxPayload);
    // A full frame with the largest accepted payload. Together with the next packet, one byte
    // above it, this pins the limit as inclusive.
    const QByteArray atLimit = atLimitHead + QByteArray(int(kParamPacketMaxPayload), 'v') + QByteArray(4, '\0');
    const QByteArray overLimit = headerOnly(kParamPacketMaxPayload + 1);
    QByteArray zeroMagic = a;
    // Only the first four bytes are cleared; the sizes stay valid, so the refusal can come from
    // the magic alone.
    zeroMagic.replace(0, 4, QByteArray(4, '\0'));
    const QByteArray garbage("hello, board");
    // The payload of a is 25 bytes, so the words become 25 and 26. Such an answer is dropped by
    // its first size, and reading goes on right behind it without a line about skipped bytes.
    const QByteArray secondAbove = withSizes(a, uint32_t(a.size() - 28), uint32_t(a.size() - 27));
    // File data that looks like protocol. The explicit length 2 keeps the zero byte, at which a
    // plain C string would end.
    const QByteArray tricky = QByteArray("ab#&#^cd@`#`@`#`ef") + QByteArray("\x00\xff", 2) + "@`#`@`#`#&#^";
    const QByteArray sf = sendFile("awb.raw", tricky);

    struct Row {
        const char *what;
        QList<QByteArray> chunks;
        QList<QByteArray> frames;
        QStringList log;
        // Set for the row whose stream ends in a SendFile, which has no following frame to prove
        // that its end marker was the real one.
        bool quiet = false;
    };
    const Row rows[] = {
        {"whole answer", {a}, {a}, {payloadLine(a)}},
        {"answer then answer in one chunk", {a + b}, {a, b}, {payloadLine(a), payloadLine(b)}},
        {"answer then message", {a + m}, {a, m}, {payloadLine(a)}},
        {"message then answer", {m + a}, {m, a}, {payloadLine(a)}},
        {"message then message", {m + n}, {m, n}, {}},
        {"size 0 then a good answer", {sizeZero + a}, {a},
         {"payload_size: 0", kSizeBreak, dropped(sizeZero.size()), payloadLine(a)}},
        {"size at the limit then a good answer", {atLimit + a}, {atLimit, a},
         {payloadLine(atLimit), payloadLine(a)}},
        {"size one above the limit then a good answer", {overLimit + a}, {a},
         {payloadLine(overLimit), kSizeBreak, dropped(overLimit.size()), payloadLine(a)}},
        {"zero magic with a valid size then a good answer", {zeroMagic + b}, {b},
         {kMagicFailed, dropped(zeroMagic.size()), payloadLine(b)}},
        {"garbage prefix", {garbage + a}, {a}, {kMagicFailed, dropped(garbage.size()), payloadLine(a)}},
        {"second size above the first, then a good answer", {secondAbove + b}, {b},
         {payloadLine(secondAbove),
          QStringLiteral("second size %1 above the first %2: answer dropped").arg(a.size() - 27).arg(a.size() - 28),
          payloadLine(b)}},
        {"SendFile holding separators and end markers, then an answer", {sf + a}, {sf, a}, {payloadLine(a)}},
        {"SendFile then a message", {sf + m}, {sf, m}, {}},
        {"SendFile at the chunk end waits for the quiet time", {sf}, {sf}, {}, true},
        {"a proper prefix of a frame start waits", {a + QByteArray("#&#^Tool")}, {a}, {payloadLine(a)}},
        {"garbage holding a partial start", {QByteArray("xx\x56\xAA\x00y", 6) + a}, {a},
         {kMagicFailed, dropped(6), payloadLine(a)}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A new extractor for each row, so that bytes held or lines logged by one stream cannot
        // leak into the next.
        FrameExtractor x;
        const Received run = feedAll(x, row.chunks, row.quiet);
        EXPECT_EQ(run.frames, row.frames);
        EXPECT_EQ(run.log, row.log);
    }
}

// The answer is 24 + 109 + 4 = 137 bytes, cut at 10 and 40. The first chunk ends before the size
// words, the second completes the header, and the third brings the last 97 bytes.
TEST(FrameExtractorTest, AnswerInThreeChunksReadsTheSizeOnceAndArrivesAfterTheLast)
{
    const QByteArray a = answer(QByteArray(R"([{"path":"/long","value":")") + QByteArray(80, 'q') + "\"}]");
    FrameExtractor x;
    x.feed(a.left(10));
    EXPECT_TRUE(x.takeLogLines().isEmpty());
    x.feed(a.mid(10, 30));
    // The size is logged as soon as the header is complete, while the frame itself is still
    // missing bytes.
    EXPECT_EQ(x.takeLogLines(), QStringList{payloadLine(a)});
    EXPECT_FALSE(x.hasFrame());
    x.feed(a.mid(40));
    const QVector<BoardFrame> frames = x.takeFrames();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].kind, BoardFrame::Answer);
    EXPECT_EQ(frames[0].packet.payload().toByteArray(), a.mid(24, a.size() - 28));
    EXPECT_EQ(frames[0].packet.raw, a);
    // The size line must not come again when the frame completes; a header parsed anew with each
    // chunk would repeat it.
    EXPECT_TRUE(x.takeLogLines().isEmpty());
    EXPECT_EQ(x.pendingBytes(), 0);
}

TEST(FrameExtractorTest, HeaderCutAtEveryOffset)
{
    const QByteArray a = answer(R"([{"path":"/a","value":1}])");
    // Cuts 1 to 23 split the header, 24 falls right behind it, and 25 to 27 lie in the first
    // payload bytes. Each must give one frame and exactly one size line.
    for (int cut = 1; cut <= 27; ++cut) {
        SCOPED_TRACE(cut);
        FrameExtractor x;
        const Received run = feedAll(x, {a.left(cut), a.mid(cut)});
        EXPECT_EQ(run.frames, QList<QByteArray>{a});
        EXPECT_EQ(run.log, QStringList{payloadLine(a)});
    }
}

TEST(FrameExtractorTest, PacketFieldsAndAShorterSecondSize)
{
    // A second size below the first is accepted, unlike one above it. The first word, 2, decides
    // the payload length, so the frame is 24 + 2 + 4 = 30 bytes.
    const QByteArray a = withSizes(encodeParamPacket(0, "[]"), 2, 1);
    FrameExtractor x;
    x.feed(a);
    const QVector<BoardFrame> frames = x.takeFrames();
    ASSERT_EQ(frames.size(), 1);
    const ParamPacket &p = frames[0].packet;
    EXPECT_EQ(p.commandID, 0);
    EXPECT_EQ(p.word8, 1);
    EXPECT_EQ(p.word12, 1);
    EXPECT_EQ(p.payloadSize, 2u);
    EXPECT_EQ(p.repeatedSize, 1u);
    EXPECT_EQ(p.payload().toByteArray(), QByteArray("[]"));
    EXPECT_EQ(p.trailer, QByteArray(4, '\0'));
}

TEST(FrameExtractorTest, ABadSizeIsRefusedBeforeAnyPayloadIsKept)
{
    // Zero, one above the limit, and a value that would turn into -1 if it were read as a signed
    // int.
    for (const uint32_t size : {0u, kParamPacketMaxPayload + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        FrameExtractor x;
        x.feed(headerOnly(size));
        EXPECT_EQ(x.pendingBytes(), 0);
        // The bytes that would have been payload hold no frame start, so they are dropped as they
        // come and do not pile up.
        x.feed(QByteArray(1000, 'p'));
        EXPECT_EQ(x.pendingBytes(), 0);
        EXPECT_TRUE(x.takeFrames().isEmpty());
    }
}

TEST(FrameExtractorTest, WrongByteEndsAPrefixAtOnce)
{
    FrameExtractor x;
    x.feed(QByteArray("\x56\xAA", 2));
    // Two bytes that may still grow into a frame start have to be kept, because the rest could be
    // in the next chunk.
    EXPECT_EQ(x.pendingBytes(), 2);
    x.feed(QByteArray("\x00", 1));
    EXPECT_EQ(x.pendingBytes(), 0);
    // The third byte rules out a start, so the two held bytes go with it in one line of 3.
    EXPECT_EQ(x.takeLogLines(), (QStringList{kMagicFailed, dropped(3)}));
}

TEST(FrameExtractorTest, SendFileWaitsForTheQuietTimeOrTheNextFrame)
{
    const QByteArray sf = sendFile("awb.raw", QByteArray("\x01\x02", 2));
    const QByteArray a = answer("[1]");
    {
        FrameExtractor x;
        x.feed(sf);
        EXPECT_FALSE(x.hasFrame());
        // The end marker may just as well be file data, so the message is complete only on trial
        // until silence or another frame start confirms it.
        EXPECT_TRUE(x.waitingForQuiet());
        // More data after the end marker: the marker was data.
        x.feed(QByteArray("more"));
        EXPECT_FALSE(x.waitingForQuiet());
        x.quietTimePassed();
        EXPECT_FALSE(x.hasFrame());
        // The buffer ends in an end marker again, so this time the quiet time releases one frame,
        // with the earlier marker inside it as data.
        x.feed(kToolServerMsgSeparator + kToolServerMsgEnd);
        x.quietTimePassed();
        const QVector<BoardFrame> frames = x.takeFrames();
        ASSERT_EQ(frames.size(), 1);
        EXPECT_EQ(frames[0].bytes, sf + "more" + kToolServerMsgSeparator + kToolServerMsgEnd);
    }
    {
        // The first byte of the next frame arrives later: it decides.
        FrameExtractor x;
        // A single byte of the answer could still be file data or a start, so neither reading is
        // settled yet.
        x.feed(sf + a.left(1));
        EXPECT_FALSE(x.hasFrame());
        x.feed(a.mid(1));
        const QVector<BoardFrame> frames = x.takeFrames();
        ASSERT_EQ(frames.size(), 2);
        EXPECT_EQ(frames[0].bytes, sf);
        EXPECT_EQ(frames[1].bytes, a);
    }
    {
        // Other kinds end at their first end marker, without waiting.
        FrameExtractor x;
        const QByteArray m = message("FileTransfer", {"Failed", "no space"});
        x.feed(m);
        EXPECT_FALSE(x.waitingForQuiet());
        ASSERT_EQ(x.takeFrames().size(), 1);
    }
}

TEST(FrameExtractorTest, MessagesOverTheCapAreDropped)
{
    const QByteArray a = answer("[1]");
    const QByteArray big = message("FileTransfer", {QByteArray(100, 'n')});
    {
        // Complete in one chunk: dropped whole, the answer behind it kept.
        FrameExtractor x(64);
        // The message is longer than 64 bytes, but its end is in the same chunk, so its exact
        // extent is known and the line gives its full size.
        const Received run = feedAll(x, {big + a});
        EXPECT_EQ(run.frames, QList<QByteArray>{a});
        EXPECT_EQ(run.log.first(), QStringLiteral("message over 64 bytes dropped (%1 bytes)").arg(big.size()));
    }
    {
        // Growing without an end: dropped once past the cap; the rest is resynchronised.
        FrameExtractor x(64);
        // 80 of the message's bytes come without its end. They exceed the cap of 64, so all are
        // let go at once and the line gives the count held.
        x.feed(big.left(80));
        EXPECT_EQ(x.pendingBytes(), 0);
        EXPECT_EQ(x.takeLogLines(), QStringList{QStringLiteral("message over 64 bytes dropped (80 bytes held)")});
        const Received run = feedAll(x, {big.mid(80) + a});
        EXPECT_EQ(run.frames, QList<QByteArray>{a});
    }
    {
        // A SendFile held at a chunk end and grown past the cap.
        FrameExtractor x(64);
        // The file data is just 30 bytes; the cap counts the whole message with its kind, name and
        // markers. Dropping it must also end the wait for the quiet time.
        x.feed(sendFile("f", QByteArray(30, 'd')));
        EXPECT_EQ(x.pendingBytes(), 0);
        EXPECT_FALSE(x.waitingForQuiet());
    }
}

TEST(FrameExtractorTest, StalePartialFrameIsDroppedAtTheTimeOut)
{
    const QByteArray a = answer(R"([{"path":"/a","value":1}])");
    FrameExtractor x;
    // 30 bytes are the whole header and 6 bytes of payload, so the size line is already logged; it
    // is taken away next to leave the time-out line alone.
    x.feed(a.left(30));
    x.takeLogLines();
    x.timeOut();
    EXPECT_EQ(x.pendingBytes(), 0);
    EXPECT_EQ(x.takeLogLines(), QStringList{QStringLiteral("receive time-out: 30 bytes of a partial frame dropped")});
    const Received run = feedAll(x, {a});
    EXPECT_EQ(run.frames, QList<QByteArray>{a});
    // Nothing held: nothing to drop, no line.
    x.timeOut();
    EXPECT_TRUE(x.takeLogLines().isEmpty());
}

// append() just stores bytes and extract() cuts them, which lets data arrive while the caller is
// between the two. feed() is used elsewhere when both are wanted.
TEST(FrameExtractorTest, NestedAppendIsCutByTheNextExtract)
{
    const QByteArray a = answer("[1]");
    const QByteArray b = answer("[2]");
    FrameExtractor x;
    x.append(a);
    x.append(b.left(5));
    EXPECT_FALSE(x.hasFrame());
    x.extract();
    // The second answer is now complete in the buffer, but no extract has run since, so the next
    // take gives the first answer alone.
    x.append(b.mid(5));
    QVector<BoardFrame> frames = x.takeFrames();
    ASSERT_EQ(frames.size(), 1);
    x.extract();
    frames = x.takeFrames();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].bytes, b);
}

TEST(FrameExtractorTest, ResetForgetsEverything)
{
    FrameExtractor x;
    // 20 bytes end between the two size words, so reset() meets a header that is only partly
    // there. Any of it left over would spoil the next answer.
    x.feed(answer("[1]").left(20));
    x.reset();
    EXPECT_EQ(x.pendingBytes(), 0);
    EXPECT_TRUE(x.takeLogLines().isEmpty());
    const QByteArray a = answer("[3]");
    x.feed(a);
    EXPECT_EQ(x.takeFrames().size(), 1);
}

// Frames of 64 KiB and more take the buffer's memory instead of a copy where they can: every
// chunking still gives the same frames, with the packet fields of each answer.
TEST(FrameExtractorTest, LargeFramesGiveTheSameFramesAtEveryChunking)
{
    // A fixed seed gives the same bytes and cuts on every run, so a failing chunking can be
    // repeated by its index.
    std::mt19937 random(1217);
    auto bytes = [&](int n) {
        QByteArray out(n, '\0');
        for (char &c : out)
            c = char(random() & 0xFF);
        return out;
    };
    const QByteArray big1 = answer("[\"" + QByteArray(200000, 'a') + "\"]");
    // 65536 characters plus quotes and brackets make a payload of 65540 bytes and a frame of
    // 65568, just past 64 KiB.
    const QByteArray big2 = answer("[\"" + QByteArray(65536, 'b') + "\"]");
    // The data holds an end marker followed by one more byte, so stopping at the first marker
    // would cut the file short.
    const QByteArray file1 = sendFile("a.raw", bytes(300000) + kToolServerMsgEnd + "z");
    const QByteArray file2 = sendFile("b.raw", bytes(70000));
    const QByteArray small = message("FileTransfer", {"Success", "a.raw"});
    const QByteArray tiny = answer("[1]");
    // Large and small frames take turns, so a large one comes behind others as well as first in
    // the buffer. file1 is ended by the answer behind it; file2 stands last and needs the quiet
    // time.
    const QList<QByteArray> frames = {small, big1, tiny, file1, big2, small, big1, file2};
    QByteArray stream;
    for (const QByteArray &f : frames)
        stream += f;

    QList<QList<QByteArray>> chunkings;
    // First the whole stream at once, then each frame as a chunk of its own.
    chunkings << QList<QByteArray>{stream} << frames;
    // 100003 is no multiple of 4096, so its cuts drift through the frames and do not repeat the
    // positions of the other two sizes.
    for (const int size : {4096, 65536, 100003}) {
        QList<QByteArray> chunks;
        for (int at = 0; at < stream.size(); at += size)
            chunks << stream.mid(at, size);
        chunkings << chunks;
    }
    for (int trial = 0; trial < 20; ++trial) {
        QList<QByteArray> chunks;
        for (int at = 0; at < stream.size();) {
            // Lengths run from 1 to 150000 and are held to what is left, so the last chunk ends
            // exactly at the stream's end.
            const int len = qMin(1 + int(random() % 150000), stream.size() - at);
            chunks << stream.mid(at, len);
            at += len;
        }
        chunkings << chunks;
    }
    for (int i = 0; i < chunkings.size(); ++i) {
        SCOPED_TRACE(i);
        FrameExtractor x;
        QVector<BoardFrame> got;
        for (QByteArray chunk : chunkings[i]) {
            x.feed(chunk);
            // The caller's array changing afterwards leaves held and cut bytes alone.
            chunk.fill('#');
            got += x.takeFrames();
        }
        x.quietTimePassed();
        got += x.takeFrames();
        ASSERT_EQ(got.size(), frames.size());
        for (int k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(got[k].bytes, frames[k]);
            if (got[k].kind == BoardFrame::Answer) {
                const ParamPacket &p = got[k].packet;
                EXPECT_EQ(p.raw, frames[k]);
                EXPECT_EQ(p.payload().toByteArray(), frames[k].mid(24, frames[k].size() - 28));
                EXPECT_EQ(p.trailer, QByteArray(4, '\0'));
                EXPECT_EQ(p.payloadSize, uint32_t(frames[k].size() - 28));
            }
        }
        EXPECT_EQ(x.pendingBytes(), 0);
    }
}

// A large answer behind other bytes of the same chunk is moved to the front once and then
// completed in place; a bad header inside it still resynchronises.
TEST(FrameExtractorTest, LargeAnswerBehindAMessageThenAStaleCut)
{
    const QByteArray big = answer("[\"" + QByteArray(100000, 'c') + "\"]");
    const QByteArray m = message("FileTransfer", {"Success", "x"});
    FrameExtractor x;
    // The message is cut and 5000 bytes of the answer stay. The answer has 100032 bytes, so after
    // 90000 more it is still 5032 short when the time-out comes.
    x.feed(m + big.left(5000));
    EXPECT_EQ(x.takeFrames().size(), 1);
    EXPECT_EQ(x.pendingBytes(), 5000);
    x.feed(big.mid(5000, 90000));
    EXPECT_EQ(x.pendingBytes(), 95000);
    x.timeOut();
    EXPECT_EQ(x.pendingBytes(), 0);
    // The same answer sent whole must now come through, which fails if a size or position of the
    // dropped one survived the time-out.
    x.feed(big + m);
    const QVector<BoardFrame> frames = x.takeFrames();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].bytes, big);
    EXPECT_EQ(frames[1].bytes, m);
}

// Any chunking gives the frames of one chunk; the quiet time is given only at the end.
// Chunks of 4 KiB, as the socket hands them over.
QVector<BoardFrame> feedInChunks(FrameExtractor &x, const QByteArray &stream, bool quietAtEnd = false)
{
    QVector<BoardFrame> frames;
    for (int at = 0; at < stream.size(); at += 4096) {
        x.feed(stream.mid(at, 4096));
        frames += x.takeFrames();
    }
    if (quietAtEnd)
        x.quietTimePassed();
    return frames + x.takeFrames();
}

TEST(FrameExtractorTest, LargeFrameMemoryIsReusedOnlyOnceItsTakerLetsGo)
{
    QByteArray text(300 * 1024, 'a');
    const QByteArray first = answer(text);
    text.fill('b');
    const QByteArray second = answer(text);
    QByteArray data(200 * 1024, '\0');
    // The factor 7 is odd, so each run of 256 bytes holds every byte value once, and shifted data
    // would show.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    const QByteArray file = sendFile("awb.raw", data);

    for (const bool isMessage : {false, true}) {
        SCOPED_TRACE(isMessage);
        const QByteArray a = isMessage ? file : first;
        // The same length as the first frame but other content, so a reused buffer is big enough
        // and any overwriting of the held frame is visible.
        const QByteArray b = isMessage ? sendFile("awb.raw", QByteArray(data).fill('z')) : second;
        FrameExtractor x;
        // The flag doubles as the quiet time: a SendFile at the end of the stream needs it, an
        // answer is ended by its size.
        QVector<BoardFrame> held = feedInChunks(x, a, isMessage);
        ASSERT_EQ(held.size(), 1);
        ASSERT_EQ(held[0].bytes, a);
        // Kept for comparing addresses only; it is not read through after the frames are cleared.
        const char *memory = held[0].bytes.constData();

        // Still held: the next frame gets memory of its own and the held one stays intact.
        QVector<BoardFrame> next = feedInChunks(x, b, isMessage);
        ASSERT_EQ(next.size(), 1);
        EXPECT_EQ(next[0].bytes, b);
        EXPECT_NE(next[0].bytes.constData(), memory);
        EXPECT_EQ(held[0].bytes, a);
        const char *nextMemory = next[0].bytes.constData();

        // Both let go: the next frame is written into the memory of the last one.
        held.clear();
        next.clear();
        next = feedInChunks(x, a, isMessage);
        ASSERT_EQ(next.size(), 1);
        EXPECT_EQ(next[0].bytes, a);
        EXPECT_EQ(next[0].bytes.constData(), nextMemory);
        if (!isMessage) {
            // The payload is a view of the frame, not a copy.
            EXPECT_EQ(next[0].packet.payload().data, next[0].bytes.constData() + kParamPacketHeaderSize);
            EXPECT_EQ(next[0].packet.payload().toByteArray(), QByteArray(300 * 1024, 'a'));
        }

        // A small frame behind a large one comes out intact, also across chunks.
        const QByteArray small = answer("[1]");
        next = feedInChunks(x, a + small + small, isMessage);
        ASSERT_EQ(next.size(), 3);
        EXPECT_EQ(next[0].bytes, a);
        EXPECT_EQ(next[1].bytes, small);
        EXPECT_EQ(next[2].bytes, small);
    }
}

TEST(FrameExtractorTest, RandomChunkingsGiveTheFramesOfOneChunk)
{
    std::mt19937 random(20261217);
    QByteArray binary(600, '\0');
    for (char &c : binary)
        c = char(random() & 0xFF);
    // The data ends with a complete separator and end marker, then the first two magic bytes of an
    // answer. The message's own end follows directly, so neither may be taken for the end of the
    // file.
    binary += kToolServerMsgEnd + "x" + kToolServerMsgSeparator + kToolServerMsgEnd + "\x56\xAA";
    // Seven good frames with junk, a zero size, an oversized header and a broken magic between
    // them, so resynchronising is cut at many places too.
    const QByteArray stream = answer(R"([{"path":"/a","value":1}])") + QByteArray("junk#&#")
        + message("FileTransfer", {"Success", "a.bin"}) + sendFile("awb.raw", binary) + withSizes(answer("[9]"), 0, 0)
        + answer(QByteArray(3000, ' ') + "[]") + message("ENQUEUEVXRAWFILE", {"Success", "1"})
        + headerOnly(kParamPacketMaxPayload + 7) + QByteArray("\x56\xAA\xFF", 3) + answer("[2]")
        + sendFile("last.raw", binary);

    FrameExtractor whole;
    // The run on a single chunk is the reference, and the checks on it make sure that the trials
    // do not compare two empty results.
    const Received expected = feedAll(whole, {stream}, true);
    ASSERT_GE(expected.frames.size(), 7);
    EXPECT_EQ(expected.frames.last(), sendFile("last.raw", binary));

    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        QList<QByteArray> chunks;
        // The upper limit is drawn anew for each trial, so some trials go nearly byte by byte and
        // others in pieces of up to 200.
        const int maxChunk = 1 + int(random() % 200);
        for (int at = 0; at < stream.size();) {
            const int len = qMin(1 + int(random() % uint32_t(maxChunk)), stream.size() - at);
            chunks << stream.mid(at, len);
            at += len;
        }
        FrameExtractor x;
        const Received run = feedAll(x, chunks, true);
        // Log lines may differ: a start prefix cut by a chunk end is dropped in two steps.
        ASSERT_EQ(run.frames, expected.frames);
    }
}

} // namespace
