// The I2C, JSON-to-binary and AIQ exchanges against a scripted board: every failure text, the
// bytes sent, and the caps.
#include "aiqprotocol.h"
#include "toolexchanges.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

// Fills a frame with id 1 and no version text and returns its 72 encoded bytes. A sumDelta of 0
// leaves the checksum as fillControlFrame computed it, while 1 makes it wrong by one and leaves
// every other byte intact, so a row fails on the sum alone.
QByteArray reply(const char *tag, quint16 command, const QByteArray &data, int sumDelta = 0)
{
    ControlFrame frame;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from void
    // functions.
    EXPECT_TRUE(fillControlFrame(&frame, tag, command, 1, nullptr, data));
    frame.checksum = quint16(frame.checksum + sumDelta);
    return encodeControlFrame(frame);
}

// Lays out the ten data bytes that announce a transfer, little-endian: status at offset 0, total
// at 2, CRC-32 at 6. A total of 9 with status 1 gives 01 00 09 00 00 00 and then the four CRC
// bytes.
QByteArray announcing(quint32 total, quint32 crc, quint16 status = 1)
{
    QByteArray data(10, '\0');
    qToLittleEndian(status, data.data());
    qToLittleEndian(total, data.data() + 2);
    qToLittleEndian(crc, data.data() + 6);
    return data;
}

// A scripted board: null entries are silences.
struct Script {
    QList<QByteArray> chunks;
    // Queues the chunks in order. The test is isNull, not isEmpty: a default-constructed
    // QByteArray is a silence, while an empty but non-null one would count as bytes.
    void fill(MemoryByteChannel &channel) const
    {
        for (const QByteArray &c : chunks)
            c.isNull() ? channel.addSilence() : channel.addBytes(c);
    }
};

struct Outcome {
    QStringList failures;
    QStringList lines;
};

// Builds the run that is handed to an exchange and sorts its reports: kReportFailure goes to
// failures, every other code to lines. The lambda keeps the bare outcome pointer, so the Outcome
// has to outlive the run.
ToolRun runOn(MemoryByteChannel &channel, const StopToken &stop, Outcome *outcome)
{
    return ToolRun {channel, stop, BoardToolTimes(), [outcome](int code, const QString &text) {
                        (code == kReportFailure ? outcome->failures : outcome->lines) << text;
                    }};
}

// The one-byte status 0x81, which the exchanges below take as the board's go-ahead in a first
// reply.
const QByteArray kOk = QByteArray(1, char(0x81));
// Null on purpose, since Script::fill turns only null entries into silences.
const QByteArray kSilence;

// The check exchange is one request and one reply. Its result is the reply's first two data bytes
// as a little-endian number, and the whole number has to be 0x81: bytes 81 01 give 0x0181, which
// is returned as it stands but reported as a failure. Without a valid reply the result is 0xFFFF.
TEST(I2cExchanges, CheckRows)
{
    const struct {
        const char *what;
        Script script;
        quint16 result;
        // Null means the row must succeed and report nothing.
        const char *failure;
    } rows[] = {
        {"ready", {{reply("I2CFUNC", 0x4001, QByteArray("\x81\0", 2))}}, 0x81, nullptr},
        {"no reply", {{kSilence}}, 0xFFFF, "ProcessCheckI2C: Waiting for a response timeout!! > 3s"},
        {"bad sum", {{reply("I2CFUNC", 0x4001, kOk, 1)}}, 0xFFFF, "ProcessCheckI2C: Check sum failed!"},
        {"0x0181 is not 0x81", {{reply("I2CFUNC", 0x4001, QByteArray("\x81\x01", 2))}}, 0x0181,
         "ProcessCheckI2C: I2C Transfer not found!"},
    };
    // Channel, stop token and outcome are new for each row, so no bytes or reports carry over.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        MemoryByteChannel channel;
        row.script.fill(channel);
        StopToken stop;
        Outcome outcome;
        EXPECT_EQ(ProcessCheckI2C(runOn(channel, stop, &outcome)), row.result);
        EXPECT_EQ(outcome.failures, row.failure ? QStringList{row.failure} : QStringList());
        ControlFrame sent;
        // The request is checked on the failing rows too, since it goes out before the reply is
        // known. The ASSERT keeps the checks below from reading a frame that did not decode.
        ASSERT_TRUE(decodeControlFrame(channel.written().constData(), channel.written().size(), &sent));
        EXPECT_EQ(sent.tagText(), QByteArray("I2CFUNC"));
        EXPECT_EQ(sent.command, 0x4001);
        EXPECT_EQ(sent.length, 1);
        EXPECT_EQ(sent.data[0], 0x80);
    }
}

// A read takes two rounds. The command text is announced and sent, and a first reply of 0x81
// accepts it; then a fetch frame brings a second reply announcing status, size and CRC-32, and the
// output follows as raw bytes. Failures of the second round carry "(2)".
TEST(I2cExchanges, ReadRows)
{
    // Nine characters, which is why the rows can announce a literal 9.
    const QByteArray output = "0x12 0x34";
    const quint32 crc = crc32_compute(output);
    const QByteArray first = reply("I2CFUNC", 0x4003, kOk);
    const QByteArray second = reply("I2CFUNC", 0x4003, announcing(quint32(output.size()), crc));
    // Two endings tell the second-round timeouts apart: "> 3s!" when the second reply is missing,
    // "> 3s" when the output stalls or runs past its total. Status 0x0101 has a low byte of 1 and
    // must still be refused, so the status counts as 16 bits. A total of 16385, one over the cap,
    // is refused with the same text as a bad status.
    const struct {
        const char *what;
        Script script;
        const char *failure;
        // Compared only for successes and the CRC failure; in the other rows the empty text is a
        // filler.
        QByteArray result;
    } rows[] = {
        {"whole", {{first, second, output}}, nullptr, output},
        {"first reply 0x0181: data[0] alone counts", {{reply("I2CFUNC", 0x4003, QByteArray("\x81\x01", 2)), second, output}},
         nullptr, output},
        {"output in chunks", {{first, second, "0x1", "2 0", "x34"}}, nullptr, output},
        {"empty output", {{first, reply("I2CFUNC", 0x4003, announcing(0, 0))}}, nullptr, ""},
        {"no first reply", {{kSilence}}, "ProcessReadI2C: Waiting for a response timeout!! > 3s", ""},
        {"first sum", {{reply("I2CFUNC", 0x4003, kOk, 1)}}, "ProcessReadI2C: Check sum failed!", ""},
        {"busy", {{reply("I2CFUNC", 0x4003, QByteArray(1, char(0x82)))}}, "ProcessReadI2C: Device is busy!", ""},
        {"no second reply", {{first, kSilence}}, "ProcessReadI2C: (2)Waiting for a response timeout!! > 3s!", ""},
        {"second sum", {{first, reply("I2CFUNC", 0x4003, announcing(9, crc), 1)}}, "ProcessReadI2C: (2)Check sum failed!", ""},
        {"status not 1", {{first, reply("I2CFUNC", 0x4003, announcing(9, crc, 0x0101))}}, "ProcessReadI2C: Read command failed!", ""},
        {"total over the cap", {{first, reply("I2CFUNC", 0x4003, announcing(16 * 1024 + 1, crc))}},
         "ProcessReadI2C: Read command failed!", ""},
        {"count past total", {{first, reply("I2CFUNC", 0x4003, announcing(5, crc)), output}},
         "ProcessReadI2C: (2)Waiting for a response timeout!! > 3s", ""},
        {"stalls", {{first, second, "0x12", kSilence}}, "ProcessReadI2C: (2)Waiting for a response timeout!! > 3s", ""},
        {"wrong CRC-32", {{first, reply("I2CFUNC", 0x4003, announcing(9, crc + 1)), output}},
         "ProcessReadI2C: CRC Check Failed!", output},
    };
    // The text starts with a space, which is counted and sent like any other character.
    const QString text = " /data/i2ctransfer -f -y 4 w2@0x1a 0x0 0x10 r2";
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        MemoryByteChannel channel;
        row.script.fill(channel);
        StopToken stop;
        Outcome outcome;
        // Filled beforehand so that the empty-output row proves the exchange replaces old content
        // and does not merely leave the result alone.
        QByteArray result = "stale";
        EXPECT_EQ(ProcessReadI2C(runOn(channel, stop, &outcome), text, &result), row.failure == nullptr);
        EXPECT_EQ(outcome.failures, row.failure ? QStringList{row.failure} : QStringList());
        // On a CRC failure the received bytes are still handed over, so they are compared as well.
        // The null test comes first because a successful row has no failure text to search.
        if (!row.failure || QByteArray(row.failure).contains("CRC"))
            EXPECT_EQ(result, row.result);
        // The 16 KiB cap has to hold on every row, including those that fail halfway.
        EXPECT_LE(result.size(), 16 * 1024);
    }
    // What goes out: the announcement, the text, the fetch.
    MemoryByteChannel channel;
    // Replays the successful script on a new channel, so that written() holds exactly one
    // exchange.
    Script{{first, second, output}}.fill(channel);
    StopToken stop;
    Outcome outcome;
    QByteArray result;
    ASSERT_TRUE(ProcessReadI2C(runOn(channel, stop, &outcome), text, &result));
    const QByteArray sent = channel.written();
    // Two 72-byte frames with the text between them: the 46 characters make 190 bytes, and the
    // fetch starts at 118. The ASSERT matters because the reads below use these offsets.
    ASSERT_EQ(sent.size(), 72 + text.size() + 72);
    ControlFrame announce, fetch;
    decodeControlFrame(sent.constData(), 72, &announce);
    decodeControlFrame(sent.constData() + 72 + text.size(), 72, &fetch);
    EXPECT_EQ(announce.command, 0x4003);
    EXPECT_EQ(announce.id, 1);
    // The announcement carries the text's length at data offset 0 and its CRC-32 at offset 4.
    EXPECT_EQ(frameU32(announce, 0), quint32(text.size()));
    EXPECT_EQ(frameU32(announce, 4), crc32_compute(text.toLatin1()));
    EXPECT_EQ(sent.mid(72, text.size()), text.toLatin1());
    EXPECT_EQ(fetch.command, 0x4003);
    // The fetch reuses the command number, so the id (3 against 1) and the data byte 0x81 are what
    // set it apart from the announcement.
    EXPECT_EQ(fetch.id, 3);
    EXPECT_EQ(fetch.length, 1);
    EXPECT_EQ(fetch.data[0], 0x81);
}

// A write has the same first round as a read, but its second reply is a single status byte: 1
// means done, and 0xFF is refused. No output follows.
TEST(I2cExchanges, WriteRows)
{
    const QByteArray first = reply("I2CFUNC", 0x4002, kOk);
    // The last row cuts the second reply one byte short of a frame and then ends the script. That
    // must be reported as a bad checksum, not as a timeout, which is kept for silence.
    const struct {
        const char *what;
        Script script;
        const char *failure;
    } rows[] = {
        {"done", {{first, reply("I2CFUNC", 0x4002, QByteArray(1, '\1'))}}, nullptr},
        {"no first reply", {{kSilence}}, "ProcessWriteI2C: Waiting for a response timeout!! > 3s"},
        {"busy", {{reply("I2CFUNC", 0x4002, QByteArray(1, char(0x82)))}}, "ProcessWriteI2C: Device is busy!"},
        {"no second reply", {{first, kSilence}}, "ProcessWriteI2C: (2)Waiting for a response timeout!! > 3s!"},
        {"second sum", {{first, reply("I2CFUNC", 0x4002, QByteArray(1, '\1'), 1)}}, "ProcessWriteI2C: (2)Check sum failed!"},
        {"refused", {{first, reply("I2CFUNC", 0x4002, QByteArray(1, char(0xFF)))}}, "ProcessWriteI2C: Send command failed!"},
        {"second reply 71 bytes, then a close", {{first, reply("I2CFUNC", 0x4002, QByteArray(1, '\1')).left(71)}},
         "ProcessWriteI2C: (2)Check sum failed!"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        MemoryByteChannel channel;
        row.script.fill(channel);
        StopToken stop;
        Outcome outcome;
        EXPECT_EQ(ProcessWriteI2C(runOn(channel, stop, &outcome), " /data/i2ctransfer -f -y 1 w2@0x20 0x0 0x0"),
                  row.failure == nullptr);
        EXPECT_EQ(outcome.failures, row.failure ? QStringList{row.failure} : QStringList());
    }
}

// The version is the reply's text up to the first NUL, or all 48 data bytes if there is none, with
// line feeds taken out. The test for an empty version comes after that removal, so a reply of
// nothing but line feeds fails as empty.
TEST(J2sExchanges, VersionRows)
{
    const struct {
        const char *what;
        Script script;
        const char *version;
        const char *failure;
    } rows[] = {
        {"plain", {{reply("J2SFUNC", 0x3001, QByteArray("AIQ v1\0", 7))}}, "AIQ v1", nullptr},
        {"line feeds removed", {{reply("J2SFUNC", 0x3001, QByteArray("AIQ\n v1\n\0", 9))}}, "AIQ v1", nullptr},
        {"48 bytes, no NUL", {{reply("J2SFUNC", 0x3001, QByteArray(48, 'v'))}}, "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv", nullptr},
        {"no reply", {{kSilence}}, "", "ProcessGetAiqVersion: Waiting for a response timeout!! > 3s"},
        {"bad sum", {{reply("J2SFUNC", 0x3001, "x", 1)}}, "", "ProcessGetAiqVersion: Check sum failed!"},
        {"empty", {{reply("J2SFUNC", 0x3001, QByteArray(1, '\0'))}}, "", "ProcessGetAiqVersion: AIQ Version is empty!"},
        {"line feeds only", {{reply("J2SFUNC", 0x3001, QByteArray("\n\n\0", 3))}}, "", "ProcessGetAiqVersion: AIQ Version is empty!"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        MemoryByteChannel channel;
        row.script.fill(channel);
        StopToken stop;
        Outcome outcome;
        EXPECT_EQ(ProcessGetAiqVersion(runOn(channel, stop, &outcome)), QString(row.version));
        EXPECT_EQ(outcome.failures, row.failure ? QStringList{row.failure} : QStringList());
        // A version that was read is also logged once, as in "AIQ Version = AIQ v1"; a failure
        // logs no such line.
        EXPECT_EQ(outcome.lines, row.failure ? QStringList() : QStringList{QString("AIQ Version = ") + row.version});
    }
}

// Sending the converter program and sending the JSON file are the same exchange under two command
// numbers, so one table covers both. They differ in the prefix of their texts, in the refusal
// text, and in the second timeout, which ends with an exclamation mark only for the JSON file.
TEST(J2sExchanges, SendRows)
{
    for (const bool program : {true, false}) {
        const quint16 command = program ? 0x3002 : 0x3003;
        const QString name = program ? "ProcessSendJson2BinTool" : "ProcessSendJson2BinJson";
        const QByteArray first = reply("J2SFUNC", command, kOk);
        const struct {
            const char *what;
            Script script;
            // A QString because most texts are built from the name; empty stands for success here,
            // where the tables above use null.
            QString failure;
        } rows[] = {
            {"sent", {{first, reply("J2SFUNC", command, QByteArray(1, '\1'))}}, {}},
            {"no first reply", {{kSilence}}, name + ": Waiting for a response timeout!! > 3s"},
            {"first sum", {{reply("J2SFUNC", command, kOk, 1)}}, name + ": Check sum failed!"},
            {"busy", {{reply("J2SFUNC", command, QByteArray(1, char(0x82)))}}, name + ": Device is busy!"},
            {"no second reply", {{first, kSilence}},
             name + (program ? ": (2)Waiting for a response timeout!! > 3s" : ": (2)Waiting for a response timeout!! > 3s!")},
            {"second sum", {{first, reply("J2SFUNC", command, QByteArray(1, '\1'), 1)}}, name + ": (2)Check sum failed!"},
            {"refused", {{first, reply("J2SFUNC", command, QByteArray(1, '\0'))}},
             program ? "ProcessSendJson2BinTool: Send j2s tool failed!" : "ProcessSendJson2BinJson: Send json file failed!"},
        };
        for (const auto &row : rows) {
            SCOPED_TRACE(name.toStdString() + " " + row.what);
            MemoryByteChannel channel;
            row.script.fill(channel);
            StopToken stop;
            Outcome outcome;
            const ToolRun run = runOn(channel, stop, &outcome);
            const QByteArray bytes = "{\"a\":1}";
            EXPECT_EQ(program ? ProcessSendJson2BinTool(run, bytes) : ProcessSendJson2BinJson(run, bytes),
                      row.failure.isEmpty());
            EXPECT_EQ(outcome.failures, row.failure.isEmpty() ? QStringList() : QStringList{row.failure});
            // The outgoing bytes are compared only for the exchange that succeeds.
            if (row.failure.isEmpty()) {
                ControlFrame sent;
                decodeControlFrame(channel.written().constData(), 72, &sent);
                EXPECT_EQ(sent.command, command);
                EXPECT_EQ(frameU32(sent, 0), quint32(bytes.size()));
                EXPECT_EQ(frameU32(sent, 4), crc32_compute(bytes));
                // mid(72) takes everything after the announcement, so a missing, changed or extra
                // byte would fail here.
                EXPECT_EQ(channel.written().mid(72), bytes);
            }
        }
    }
}

// The reply announces the converted file, and its bytes follow. A size of 0 succeeds without any
// bytes, and a status of 0 means the conversion failed.
TEST(J2sExchanges, ReceiveRows)
{
    const QByteArray bin = "BINARY-IQ";
    const quint32 crc = crc32_compute(bin);
    const QByteArray announce = reply("J2SFUNC", 0x3004, announcing(quint32(bin.size()), crc));
    // Expected in three cases: more bytes than announced, a silence in the middle, and a channel
    // that closes early. The wait for the file is reported as 5s, against 3s for the reply.
    const QString timeout = "ProcessRecvBinFile: (2)Waiting for a response timeout!! > 5s";
    const struct {
        const char *what;
        Script script;
        QString failure;
        QByteArray result;
    } rows[] = {
        {"whole", {{announce, bin}}, {}, bin},
        {"in chunks", {{announce, "BIN", "ARY", "-IQ"}}, {}, bin},
        {"size 0", {{reply("J2SFUNC", 0x3004, announcing(0, 0))}}, {}, ""},
        {"no reply", {{kSilence}}, "ProcessRecvBinFile: Waiting for a response timeout!! > 3s", ""},
        {"bad sum", {{reply("J2SFUNC", 0x3004, announcing(9, crc), 1)}}, "ProcessRecvBinFile: Check sum failed!", ""},
        {"not converted", {{reply("J2SFUNC", 0x3004, announcing(9, crc, 0))}}, "ProcessRecvBinFile: Convert failed!", ""},
        {"size over the cap", {{reply("J2SFUNC", 0x3004, announcing(4096 + 1, crc))}}, "ProcessRecvBinFile: Convert failed!", ""},
        {"bytes past the size", {{reply("J2SFUNC", 0x3004, announcing(4, crc)), bin}}, timeout, ""},
        {"stalls", {{announce, "BIN", kSilence}}, timeout, ""},
        {"closes", {{announce, "BIN"}}, timeout, ""},
        {"wrong CRC-32", {{reply("J2SFUNC", 0x3004, announcing(quint32(bin.size()), crc ^ 1)), bin}},
         "ProcessRecvBinFile: CRC Check Failed!", bin},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        MemoryByteChannel channel;
        row.script.fill(channel);
        StopToken stop;
        Outcome outcome;
        QByteArray result;
        // The caller passes the cap. With 4096, an announced 4097 is refused with the same text as
        // a failed conversion.
        EXPECT_EQ(ProcessRecvBinFile(runOn(channel, stop, &outcome), &result, 4096), row.failure.isEmpty());
        EXPECT_EQ(outcome.failures, row.failure.isEmpty() ? QStringList() : QStringList{row.failure});
        // As with the read, a wrong CRC-32 is reported but the bytes are still handed over.
        if (row.failure.isEmpty() || row.failure.contains("CRC"))
            EXPECT_EQ(result, row.result);
        EXPECT_LE(result.size(), 4096);
    }
}

TEST(AiqProtocol, FramesRecordsAndReplies)
{
    const QByteArray start = encodeControlFrame(aiqStreamingFrame(kAiqStartStreaming));
    // Pieces of 8, 2, 2, 8, 2 and 4 bytes, then 44 zero bytes filling the 48-byte data area and 2
    // for the checksum: 72 in all. Numbers are little-endian, so id 0x0102 appears as 0201.
    EXPECT_EQ(start.toHex(), QByteArray("49474e4f52450000" "8000" "0201" "5632000000000000" "0400" "80000000")
                                 + QByteArray(44 * 2, '0') + "8000");
    AIQ_Portocol_Param_t record;
    ASSERT_TRUE(buildAiqRequest("127.0.0.1", 7000, kAiqStopStreaming, &record));
    EXPECT_STREQ(record.host, "127.0.0.1");
    EXPECT_EQ(record.port, 7000);
    EXPECT_EQ(aiqRequestId(record), 0x0103);
    EXPECT_EQ(record.dataLength, 0u);
    EXPECT_EQ(record.data, nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(record.frame), 72),
              encodeControlFrame(aiqStreamingFrame(kAiqStopStreaming)));
    // The limit on the host text lies between 15 and 16 characters, and a longer one is refused
    // rather than cut.
    EXPECT_TRUE(buildAiqRequest("255.255.255.255", 1, kAiqStopStreaming, &record)) << "15 characters fit";
    EXPECT_FALSE(buildAiqRequest("1255.255.255.255", 1, kAiqStopStreaming, &record)) << "16 do not";

    // Code 7 stands for any unlisted mode, whose number is put into the text.
    const struct {
        int code;
        const char *text;
    } modes[] = {{0, "Tool Server Mode: Tuning"}, {1, "Tool Server Mode: Capturing"}, {2, "Tool Server Mode: Streaming"},
                 {255, "Tool Server Mode: Stand By"}, {7, "Unknown Toolserver mode: 7"}};
    for (const auto &m : modes)
        EXPECT_EQ(aiqModeText(m.code), QString(m.text));

    // Builds the record again, because the calls above left a stop request, or a refused one, in
    // it.
    ASSERT_TRUE(buildAiqRequest("127.0.0.1", 7000, kAiqStartStreaming, &record));
    ControlFrame answer;
    fillControlFrame(&answer, "IGNORE", 0x80, 0x0102, "V2", QByteArray(1, '\2'));
    QByteArray sixty = encodeControlFrame(answer).left(60);
    QByteArray length49 = encodeControlFrame(answer);
    // Byte 20 is the low byte of the length, after 8 + 2 + 2 + 8 bytes of other fields. 49 is one
    // more than the data area holds.
    length49[20] = 49;
    // The mode comes from the first data byte of the answer, here 2, and is -1 on failure. The
    // number in the texts is the request id in decimal: 0x0102 is 258.
    const struct {
        const char *what;
        Script script;
        int mode;
        const char *error;
    } rows[] = {
        {"streaming", {{encodeControlFrame(answer)}}, 2, ""},
        {"60 bytes", {{sixty}}, -1, "Cmd(258): Check sum failed!"},
        {"length 49", {{length49}}, -1, "Cmd(258): Check sum failed!"},
        {"nothing", {{kSilence}}, -1, "Cmd(258): Waiting for a a response timeout!! > 3s"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        MemoryByteChannel channel;
        row.script.fill(channel);
        StopToken stop;
        QString error;
        EXPECT_EQ(aiqExchange(channel, record, 50, stop, &error), row.mode);
        EXPECT_EQ(error, QString(row.error));
        // Exactly one start frame goes out on every row, so a failed answer is not followed by a
        // second try.
        EXPECT_EQ(channel.written(), start);
    }
}

} // namespace
