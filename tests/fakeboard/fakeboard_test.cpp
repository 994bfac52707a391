// The fake tool server: applies patches, answers reads from its model, is strict about what it
// receives, and plays its scripted faults on the next answers.
#include "fakeboard.h"
#include "fakeboard_faults.h"
#include "iq_test_paths.h"

#include "commandpacket.h"
#include "frameextractor.h"
#include "parampacket.h"
#include "toolservermessage.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// A plain blocking client on 127.0.0.1.
class Client {
public:
    // Failure is kept in m_connected instead of asserted, because gtest's fatal assertions return
    // void and cannot be used in a constructor. Callers check connected() themselves.
    explicit Client(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // connect() succeeds as soon as the kernel has completed the handshake, which can be
        // before the board's side has accepted the socket. That is why tests wait on the board as
        // well when they depend on its view of the connection.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~Client() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    // ASSERT_EQ needs a void function, and when it fails it leaves just this method: the test is
    // marked failed but the caller carries on. MSG_NOSIGNAL turns a write to a closed peer into an
    // error return instead of a SIGPIPE that would end the whole test process.
    void send(const QByteArray &bytes) { ASSERT_EQ(::send(m_fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL), bytes.size()); }
    // Bytes arriving within the time, in the chunks they came in; stops at close.
    QList<QByteArray> receive(int timeoutMs, int wantBytes, bool *closed = nullptr)
    {
        QList<QByteArray> chunks;
        int total = 0;
        if (closed)
            *closed = false;
        // wantBytes is a point to stop at, not a limit. Each recv takes whatever is ready, up to
        // 64 KiB, so the result can be longer than asked, and a wantBytes of 1 means "the next
        // chunk, whatever its size".
        while (total < wantBytes) {
            pollfd p {m_fd, POLLIN, 0};
            // The timeout starts afresh for each chunk, so a slow trickle of bytes can keep the
            // call going far longer than timeoutMs. Running out of time leaves closed at false,
            // which lets a test tell a silent peer from one that hung up.
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
            char buffer[65536];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error such as a reset. Both count
            // as closed.
            if (got <= 0) {
                if (closed)
                    *closed = true;
                break;
            }
            chunks << QByteArray(buffer, int(got));
            total += int(got);
        }
        return chunks;
    }
    // Joins the chunks of receive() for tests that don't care where the stream was cut. An empty
    // result means silence or a close, and the closed flag tells which.
    QByteArray receiveAll(int timeoutMs, int wantBytes, bool *closed = nullptr)
    {
        QByteArray all;
        for (const QByteArray &c : receive(timeoutMs, wantBytes, closed))
            all += c;
        return all;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

class FakeBoardTest : public ::testing::Test {
protected:
    // The order matters: the port is known after start(), and a client can connect only then. A
    // failed ASSERT here makes gtest skip the test body, so the tests can rely on a connected
    // client.
    void SetUp() override
    {
        // The tests use these values as literals: gain 2, name "x" and size [1,2,3]. A change here
        // has to be followed in their expected answers.
        ASSERT_TRUE(board.setModelJson(R"({"uapi":[{"ae":{"gain":2,"name":"x"}}],"sensor_calib":{"size":[1,2,3]}})"));
        ASSERT_TRUE(board.start());
        client.reset(new Client(board.port()));
        ASSERT_TRUE(client->connected());
        // The connect above may have finished before the board accepted it, so wait for the
        // board's side too. Without this, a test that pushes bytes at once could find no
        // connection.
        ASSERT_TRUE(board.waitForConnection(5000));
    }

    // Sends one read request and returns the payload of the first frame that comes back, without
    // its packet framing. It returns an empty array if the board stays silent for five seconds or
    // closes. The reader is local, so further frames or bytes in the same chunk are dropped.
    QByteArray readAnswer(const QByteArray &request)
    {
        client->send(encodeParamPacket(kParamPacketRead, request));
        FrameExtractor reader;
        // An answer may be spread over several chunks, so chunks are fed until the extractor
        // yields a frame. The first pass finds none and goes straight on to reading.
        for (;;) {
            const QVector<BoardFrame> frames = reader.takeFrames();
            if (!frames.isEmpty())
                return frames.first().packet.payload().toByteArray();
            const QByteArray chunk = client->receiveAll(5000, 1);
            if (chunk.isEmpty())
                return QByteArray();
            reader.feed(chunk);
        }
    }

    // Members are destroyed in reverse order, so the client closes its socket before the board
    // goes away. Keep the board declared first.
    FakeBoard board;
    std::unique_ptr<Client> client;
};

TEST_F(FakeBoardTest, AppliesWritePatchesAndRecordsThem)
{
    const QByteArray patch = R"([{"op":"replace","path":"/uapi/0/ae/gain","value":7}])";
    client->send(encodeParamPacket(kParamPacketWrite, patch));
    // The board handles packets in its own time, so the model and the records are looked at only
    // after the packet has been counted. Reading the model straight after send() could still show
    // gain 2.
    ASSERT_TRUE(board.waitForPackets(1, 5000));
    EXPECT_EQ(board.modelAt("/uapi/0/ae/gain"), QByteArray("7"));
    // value(0) gives a default packet when the list is empty, where first() would be out of
    // bounds.
    const FakeBoardPacket got = board.packets().value(0);
    EXPECT_EQ(got.commandID, 0);
    EXPECT_EQ(got.payload, patch);
    // raw keeps the packet as it came over the wire, framing included, while payload is the JSON
    // alone. A write has command number 0.
    EXPECT_EQ(got.raw, encodeParamPacket(0, patch));
    EXPECT_TRUE(board.protocolErrors().isEmpty());
    EXPECT_TRUE(board.patchFailures().isEmpty());

    // A patch to a path that doesn't exist still counts as a received packet, so the wait is for a
    // running total of 2. It ends up in patchFailures and leaves the rest of the model as it was,
    // gain 7 included.
    client->send(encodeParamPacket(kParamPacketWrite, R"([{"op":"replace","path":"/nothing/here","value":1}])"));
    ASSERT_TRUE(board.waitForPackets(2, 5000));
    EXPECT_EQ(board.patchFailures().size(), 1);
    EXPECT_EQ(board.modelAt("/uapi/0/ae/gain"), QByteArray("7"));
}

TEST_F(FakeBoardTest, AnswersEachGetInOrderInOnePacket)
{
    // This path is not in the model, so the answer can come only from the script. Of the other
    // two, one is in the model and one is in neither place, and the latter is answered with an
    // empty array instead of an error.
    board.scriptAnswer("/scripted", R"({"v":1})");
    const QByteArray answer = readAnswer(
        R"([{"op":"get","path":"/sensor_calib"},{"op":"get","path":"/missing"},{"op":"get","path":"/scripted"}])");
    // The comparison is byte for byte, so it also fixes the compact JSON, the order of the keys
    // and the order of the entries, which follows the request.
    EXPECT_EQ(answer, QByteArray(R"([{"path":"/sensor_calib","value":{"size":[1,2,3]}},)"
                                 R"({"path":"/missing","value":[]},{"path":"/scripted","value":{"v":1}}])"));
}

TEST_F(FakeBoardTest, UtfEightSurvivesTheModel)
{
    // An ordinary literal is used here because a raw one would keep \xC3\xA9 as eight characters
    // of text. As escapes they are the two UTF-8 bytes of one accented letter.
    client->send(encodeParamPacket(kParamPacketWrite, "[{\"op\":\"replace\",\"path\":\"/uapi/0/ae/name\",\"value\":\"\xC3\xA9\"}]"));
    ASSERT_TRUE(board.waitForPackets(1, 5000));
    EXPECT_EQ(readAnswer(R"([{"op":"get","path":"/uapi/0/ae/name"}])"),
              QByteArray("[{\"path\":\"/uapi/0/ae/name\",\"value\":\"\xC3\xA9\"}]"));
}

TEST_F(FakeBoardTest, RecordsEveryViolationOfThePacket)
{
    // Each row overwrites one 32-bit word of a sound packet at the given byte offset and names the
    // single error expected for it.
    struct Row {
        const char *what;
        int offset;
        uint32_t value;
        const char *error;
    };
    // The payload "[]" is two bytes long, so both size words, at 16 and 20, start as 2. Setting
    // the second to 1 gives "sizes differ 2 1".
    const Row rows[] = {
        {"word 8", 8, 2, "word 8 is 2"},
        {"word 12", 12, 0, "word 12 is 0"},
        {"sizes", 20, 1, "sizes differ 2 1"},
        {"command", 4, 5, "unknown command 5"},
    };
    int sent = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Clearing gives each row its own count and error list, so waiting for one packet means
        // this row's packet and the comparison sees no errors of earlier rows.
        board.clearRecords();
        QByteArray packet = encodeParamPacket(kParamPacketWrite, "[]");
        // The type of row.value decides how much is written: a uint32_t puts four little-endian
        // bytes at the offset.
        qToLittleEndian(row.value, packet.data() + row.offset);
        client->send(packet);
        // A packet with a wrong word is still recorded as a packet and the connection stays open,
        // so all rows can share one client.
        ASSERT_TRUE(board.waitForPackets(1, 5000));
        EXPECT_EQ(board.protocolErrors(), QStringList {QString::fromLatin1(row.error)});
        ++sent;
    }
    board.clearRecords();
    // This one is a read, since a write would have no answer whose absence could be checked.
    QByteArray trailer = encodeParamPacket(kParamPacketRead, R"([{"op":"get","path":"/uapi"}])");
    // The last byte of a packet belongs to its trailer, which must be all zero.
    trailer[trailer.size() - 1] = 1;
    client->send(trailer);
    ASSERT_TRUE(board.waitForPackets(1, 5000));
    EXPECT_EQ(board.protocolErrors(), QStringList {"trailer not zero"});
    // A packet that breaks the rules is not answered.
    EXPECT_TRUE(client->receiveAll(200, 1).isEmpty());

    board.clearRecords();
    // A wrong magic is treated more harshly than the other violations: the board closes the
    // connection, so this case has to come last on the shared client.
    QByteArray magic = encodeParamPacket(kParamPacketWrite, "[]");
    magic[0] = 0;
    client->send(magic);
    bool closed = false;
    // No packet count is awaited here. The close itself is the sign that the board has judged the
    // bytes, and the error list is read after it.
    client->receiveAll(5000, 1, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(board.protocolErrors(), QStringList {"bad magic"});
}

TEST_F(FakeBoardTest, PlaysScriptedFaultsOnTheNextAnswers)
{
    const QByteArray request = R"([{"op":"get","path":"/sensor_calib/size"}])";
    // The undamaged answer is 75 bytes: 47 of JSON and 28 of packet framing. The faulty answers
    // below are made from copies of it.
    const QByteArray good = encodeParamPacket(kParamPacketRead, R"([{"path":"/sensor_calib/size","value":[1,2,3]}])");

    // The braces give the kind, a byte count and a delay in milliseconds: here, pieces of 5 bytes
    // with 5 ms between them.
    board.scriptFault({FakeBoardFault::DelayedChunks, 5, 5});
    client->send(encodeParamPacket(kParamPacketRead, request));
    const QList<QByteArray> chunks = client->receive(5000, good.size());
    // TCP may join neighbouring pieces before they are read, so the number of chunks can't be
    // fixed. More than one chunk shows that the answer was split, and the joined bytes below show
    // that nothing was lost.
    EXPECT_GT(chunks.size(), 1);
    QByteArray joined;
    for (const QByteArray &c : chunks)
        joined += c;
    EXPECT_EQ(joined, good);

    struct Row {
        FakeBoardFault::Kind kind;
        int offset;
        QByteArray expected;
    };
    QByteArray zero = good, over = good, past = good, magic = good;
    // The size stands twice in a packet, at 16 and at 20. This fault clears both copies, so they
    // still agree, and the payload is sent all the same.
    qToLittleEndian(0u, zero.data() + 16);
    qToLittleEndian(0u, zero.data() + 20);
    // One more than the limit is the smallest size that has to be refused. Both copies carry it,
    // so a reader can't reject the packet merely because the two differ.
    qToLittleEndian(kParamPacketMaxPayload + 1, over.data() + 16);
    qToLittleEndian(kParamPacketMaxPayload + 1, over.data() + 20);
    // Only the second copy is changed. With 75 bytes in all and 28 of framing the payload is 47,
    // so the second size says 48, one byte past what the packet holds.
    qToLittleEndian(uint32_t(good.size() - 28 + 1), past.data() + 20);
    magic[0] = '\x57';
    // These faults change header bytes alone and keep the total length, so one connection serves
    // all four rounds and nothing is left over for the next.
    for (const auto &[kind, expected] : {std::pair {FakeBoardFault::SizeZero, zero}, std::pair {FakeBoardFault::SizeOverLimit, over},
                                         std::pair {FakeBoardFault::SecondSizePastPacket, past}, std::pair {FakeBoardFault::BadMagic, magic}}) {
        SCOPED_TRACE(int(kind));
        // The fault must be scripted before the request goes out, or the board might answer first
        // and spend the fault on the next round.
        board.scriptFault({kind, 0, 0});
        client->send(encodeParamPacket(kParamPacketRead, request));
        // Comparing as hex makes a failure readable, since the header bytes are mostly
        // unprintable.
        EXPECT_EQ(client->receiveAll(5000, expected.size()).toHex(), expected.toHex());
    }

    board.scriptFault({FakeBoardFault::Silence, 0, 0});
    client->send(encodeParamPacket(kParamPacketRead, request));
    // The request is swallowed for good. If its answer came late it would turn up in the next
    // step, which also expects silence.
    EXPECT_TRUE(client->receiveAll(300, 1).isEmpty());

    // The first answer is held back and leaves together with the next one. The second request asks
    // for another path, so the order of the two in the joined bytes can be checked.
    board.scriptFault({FakeBoardFault::TwoInOneWrite, 0, 0});
    client->send(encodeParamPacket(kParamPacketRead, request));
    EXPECT_TRUE(client->receiveAll(300, 1).isEmpty());
    client->send(encodeParamPacket(kParamPacketRead, R"([{"op":"get","path":"/missing"}])"));
    const QByteArray second = encodeParamPacket(kParamPacketRead, R"([{"path":"/missing","value":[]}])");
    EXPECT_EQ(client->receiveAll(5000, good.size() + second.size()), good + second);

    board.scriptFault({FakeBoardFault::CloseBefore, 10, 0});
    client->send(encodeParamPacket(kParamPacketRead, request));
    bool closed = false;
    // Asking for 1 MiB keeps the read going until the close. Asking for exactly 10 bytes would end
    // the loop before the close was noticed, and closed would stay false. The fault ends the
    // connection, so it comes last.
    EXPECT_EQ(client->receiveAll(5000, 1 << 20, &closed), good.left(10));
    EXPECT_TRUE(closed);
    // Faults played by the board are not errors of the client, so they leave no trace in
    // protocolErrors.
    EXPECT_TRUE(board.protocolErrors().isEmpty());
}

TEST_F(FakeBoardTest, AnswersWithAStatusChunkOrAnotherPath)
{
    const QByteArray request = R"([{"op":"get","path":"/uapi/0/ae/gain"}])";
    // Only the kind is given and the other fields keep their defaults. The text is set by name
    // because it is not among the first fields.
    FakeBoardFault status{FakeBoardFault::StatusMessage};
    status.text = "##StatusMessage##busy";
    board.scriptFault(status);
    client->send(encodeParamPacket(kParamPacketRead, request));
    // The status text arrives bare, without packet framing, so the bytes are compared directly and
    // not through readAnswer().
    EXPECT_EQ(client->receiveAll(5000, status.text.size()), status.text);

    FakeBoardFault other{FakeBoardFault::AnswerPath};
    // The answer carries this path in place of the one asked for, but the value is still that of
    // the path asked for, the gain of 2.
    other.text = "/uapi/0/other";
    board.scriptFault(other);
    EXPECT_EQ(readAnswer(request), QByteArray(R"([{"path":"/uapi/0/other","value":2}])"));
    // The next answer is the ordinary one again.
    EXPECT_EQ(readAnswer(request), QByteArray(R"([{"path":"/uapi/0/ae/gain","value":2}])"));
    EXPECT_TRUE(board.protocolErrors().isEmpty());
}

TEST_F(FakeBoardTest, SendsRawBytesAndUnsolicitedAnswers)
{
    ASSERT_TRUE(board.sendRaw("abc"));
    // sendRaw adds nothing to the bytes, whereas sendUnsolicited below wraps its text as a read
    // answer: 3 bytes of JSON and 28 of framing make 31.
    EXPECT_EQ(client->receiveAll(5000, 3), QByteArray("abc"));
    ASSERT_TRUE(board.sendUnsolicited("[1]"));
    EXPECT_EQ(client->receiveAll(5000, 31), encodeParamPacket(kParamPacketRead, "[1]"));
}

TEST(FakeBoardAlone, StartsOnAFreePortAndRefusesABadModel)
{
    FakeBoard board;
    // A refused model does not spoil the board: it can still be started afterwards.
    EXPECT_FALSE(board.setModelJson("{nope"));
    ASSERT_TRUE(board.start());
    EXPECT_NE(board.port(), 0);
    // With no client connected there is nowhere to send, and the call reports that by returning
    // false.
    EXPECT_FALSE(board.sendRaw("x"));
    // stop() is called twice to hold it to being repeatable on a board that is already stopped.
    board.stop();
    board.stop();
}

TEST(FakeBoardProgram, PrintsOneLinePerPacketAndPerViolation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString modelPath = dir.filePath("model.json");
    {
        // The file is written and closed before the program starts, so that the buffered text is
        // on disk when the program reads it.
        FILE *f = std::fopen(qPrintable(modelPath), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(R"({"sensor_calib":{"gain":3}})", f);
        std::fclose(f);
    }
    QProcess program;
    program.start(FAKEBOARD_PROGRAM, {"--model", modelPath});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The program picks a free port itself and prints it, so its first line must be read before
    // anything can connect.
    ASSERT_TRUE(program.waitForReadyRead(10000));
    const QString first = QString::fromUtf8(program.readLine()).trimmed();
    ASSERT_TRUE(first.startsWith("listening 127.0.0.1:")) << qPrintable(first);
    const uint16_t port = uint16_t(first.section(':', 1).toUInt());

    Client client(port);
    ASSERT_TRUE(client.connected());
    const QByteArray read = R"([{"op":"get","path":"/sensor_calib/gain"}])";
    client.send(encodeParamPacket(kParamPacketRead, read));
    const QByteArray answer = encodeParamPacket(kParamPacketRead, R"([{"path":"/sensor_calib/gain","value":3}])");
    EXPECT_EQ(client.receiveAll(10000, answer.size()), answer);
    QByteArray odd = encodeParamPacket(kParamPacketWrite, "[]");
    // This changes the word at offset 8 to 2, one of the violations the board reports without
    // closing the connection.
    odd[8] = 2;
    client.send(odd);

    QStringList lines;
    // One ready signal may bring several lines or part of one. The inner loop takes the complete
    // lines, and a partial one waits for the next signal.
    while (lines.size() < 3 && program.waitForReadyRead(10000))
        while (program.canReadLine())
            lines << QString::fromUtf8(program.readLine()).trimmed();
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
    // The violation is printed before the line of the packet it belongs to. The byte count covers
    // the framing: the payload "[]" gives 2 + 28 = 30.
    EXPECT_EQ(lines, (QStringList {QString("packet cmd=1 bytes=%1 payload=%2").arg(read.size() + 28).arg(QString(read)),
                                   "protocol-error word 8 is 2", "packet cmd=0 bytes=30 payload=[]"}));
}

} // namespace

namespace {

// Returns the raw bytes of the next frames, at least count of them if they arrive. Frames that
// come in the same chunk beyond the count are included, so an unexpected extra message makes the
// caller's comparison fail. After five silent seconds or a close it returns what it has.
QByteArray commandFrames(Client &client, int count)
{
    FrameExtractor reader;
    QByteArray joined;
    int got = 0;
    while (got < count) {
        const QByteArray chunk = client.receiveAll(5000, 1);
        if (chunk.isEmpty())
            break;
        reader.feed(chunk);
        // The quiet period is declared over after each chunk instead of being waited for, so the
        // helper needs no timer of its own.
        reader.quietTimePassed();
        for (const BoardFrame &frame : reader.takeFrames()) {
            joined += frame.bytes;
            ++got;
        }
    }
    return joined;
}

TEST_F(FakeBoardTest, DecodesCommandPacketsAndAnswersThem)
{
    // A file into a folder: checked, stored, answered.
    client->send(CommandPacket::buildSendFile("/tmp/in", "f.bin", "abc\0d", 5));
    EXPECT_EQ(commandFrames(*client, 1), buildToolServerMessage("FileTransfer", {"Success", "f.bin"}));
    // The answer alone doesn't guarantee that the command is already in the records, so the test
    // waits for the count before taking the first entry.
    ASSERT_TRUE(board.waitForCommands(1, 5000));
    FakeBoardCommand got = board.commands().first();
    EXPECT_EQ(got.tag, QByteArray("SendFile"));
    EXPECT_EQ(got.packetSize, 433u);
    EXPECT_EQ(got.folder, QByteArray("/tmp/in"));
    // The data contains a NUL byte, so its length is given explicitly. Built from a plain C
    // string, the expected value would end after "abc" and miss the point of the check.
    EXPECT_EQ(got.data, QByteArray("abc\0d", 5));
    EXPECT_TRUE(got.hashOk);
    // The folder named in the packet is recorded but not written to. The file lands under the
    // board's own store folder, so a test run doesn't touch the client's target path.
    QFile stored(board.storeFolder() + "/f.bin");
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("abc\0d", 5));

    // A wrong hash: "Failed" with the reason, and a protocol error.
    QByteArray bad = CommandPacket::buildSendFile("/tmp", "g.bin", "xyz", 3);
    // Flipping the lowest bit of the last byte is enough to make content and hash disagree, and
    // the packet's length and layout stay valid.
    bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 1);
    client->send(bad);
    EXPECT_EQ(commandFrames(*client, 1), buildToolServerMessage("FileTransfer", {"Failed", "hash mismatch"}));
    EXPECT_EQ(board.protocolErrors(), QStringList{"SendFile: hash mismatch"});

    // Offline RAW: modes recorded; mode 4 queued and answered.
    board.clearRecords();
    // Both packets go out in one write, so the board must find the boundary between them itself.
    client->send(CommandPacket::buildOffRaw(1) + CommandPacket::buildOffRaw(4));
    // One frame is expected for two commands: mode 1 is recorded without an answer and mode 4 gets
    // this one.
    EXPECT_EQ(commandFrames(*client, 1), buildToolServerMessage("ENQUEUEVXRAWFILE", {"Success", "0"}));
    ASSERT_TRUE(board.waitForCommands(2, 5000));
    EXPECT_EQ(board.commands()[0].mode, 1);
    EXPECT_EQ(board.commands()[1].mode, 4);

    // The AWB image as a "SendFile" message with the scripted name and bytes.
    board.scriptAwbImage("/d/awb.raw", QByteArray("\x00#&#^@`#`@`#`\x01", 14));
    client->send(CommandPacket::buildGetAwb());
    // The image begins with a NUL and contains runs of punctuation, so its length of 14 is stated.
    // The bytes must come through the message unchanged.
    EXPECT_EQ(commandFrames(*client, 1),
              buildToolServerMessage("SendFile", {"/d/awb.raw", QByteArray("\x00#&#^@`#`@`#`\x01", 14)}));
    EXPECT_TRUE(board.protocolErrors().isEmpty());
}

TEST_F(FakeBoardTest, RefusesCommandPacketsOfAnImpossibleSize)
{
    // One size is too small and the other, 2 to the power 40, far too large to be a real packet.
    // For comparison, a complete OffRAW packet has 28 bytes.
    for (const quint64 size : {quint64(23), quint64(1) << 40}) {
        SCOPED_TRACE(size);
        board.clearRecords();
        // The board closes the connection on such a size, so each round brings its own client and
        // leaves the fixture's one alone.
        Client other(board.port());
        ASSERT_TRUE(board.waitForConnection(5000));
        QByteArray packet = CommandPacket::buildOffRaw(0);
        // The size field of a command packet is 64 bits wide at offset 8, and the type of size
        // makes this write all eight bytes.
        qToLittleEndian(size, packet.data() + 8);
        other.send(packet);
        bool closed = false;
        // The board is expected to give up on the size alone. With 2 to the power 40 announced,
        // waiting for the rest of the packet would never end.
        other.receiveAll(5000, 1, &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(board.protocolErrors(), QStringList{QStringLiteral("bad command packet size %1").arg(size)});
    }
}

TEST_F(FakeBoardTest, PlaysMessageFaults)
{
    const QByteArray m = buildToolServerMessage("FileTransfer", {"Success", "a"});
    // Splits the message after 4 bytes and pauses 20 ms before the rest.
    board.scriptMessageFault({FakeBoardMessageFault::Split, 4, 20});
    // Sending from another thread lets the client read while the pieces are still being written.
    // If the send had finished first, both pieces could be waiting in the socket and come out as a
    // single chunk. The thread uses the test's locals by reference, so it is joined before they
    // are touched again.
    std::thread sender([&] { board.sendMessage("FileTransfer", {"Success", "a"}); });
    const QList<QByteArray> pieces = client->receive(5000, m.size());
    sender.join();
    EXPECT_GT(pieces.size(), 1);
    QByteArray joined;
    for (const QByteArray &piece : pieces)
        joined += piece;
    EXPECT_EQ(joined, m);

    // The garbage is the letter g, as many times as the count says, put in front of an intact
    // message.
    board.scriptMessageFault({FakeBoardMessageFault::GarbagePrefix, 3, 0});
    board.sendMessage("FileTransfer", {"Success", "a"});
    EXPECT_EQ(client->receiveAll(5000, m.size() + 3), "ggg" + m);

    // The message is held until the board sends something else, here an unsolicited answer of 31
    // bytes, and then both arrive together in order.
    board.scriptMessageFault({FakeBoardMessageFault::JoinNext, 0, 0});
    board.sendMessage("FileTransfer", {"Success", "a"});
    EXPECT_TRUE(client->receiveAll(200, 1).isEmpty());
    board.sendUnsolicited("[1]");
    EXPECT_EQ(client->receiveAll(5000, m.size() + 31), m + encodeParamPacket(kParamPacketRead, "[1]"));

    // The message is dropped, not delayed. This is the last step, so nothing follows that could be
    // mixed up with it.
    board.scriptMessageFault({FakeBoardMessageFault::Silence, 0, 0});
    board.sendMessage("FileTransfer", {"Success", "a"});
    EXPECT_TRUE(client->receiveAll(200, 1).isEmpty());
}

TEST(FakeBoardProgram, PrintsCommandsAndSendsMessagesFromStdin)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString filePath = dir.filePath("push.bin");
    {
        QFile f(filePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PUSHED");
    }
    QProcess program;
    // Unlike a scripted fault, which is used once, the option applies to each message the program
    // sends: both pushes below arrive with "gg" in front.
    program.start(FAKEBOARD_PROGRAM, {"--garbage-prefix", "2"});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForReadyRead(10000));
    const QString first = QString::fromUtf8(program.readLine()).trimmed();
    ASSERT_TRUE(first.startsWith("listening 127.0.0.1:")) << qPrintable(first);
    Client client(uint16_t(first.section(':', 1).toUInt()));
    ASSERT_TRUE(client.connected());
    QStringList lines;
    // The count is a running total over the whole test, not the number of new lines, because lines
    // is never cleared. It gives up after ten seconds without output, and the comparison at the
    // end then shows what is missing.
    auto readLines = [&](int count) {
        while (lines.size() < count && program.waitForReadyRead(10000))
            while (program.canReadLine())
                lines << QString::fromUtf8(program.readLine()).trimmed();
    };
    // A command from the client comes first and its printed line is awaited, so the program has
    // surely taken this connection in before it is told to push messages to it.
    client.send(CommandPacket::buildOffRaw(2));
    readLines(1);
    program.write(QStringLiteral("file x.raw %1\n").arg(filePath).toUtf8());
    // QProcess only buffers in write(). No event loop runs in this test, so the bytes are pushed
    // out to the program by waiting.
    program.waitForBytesWritten(10000);
    const QByteArray pushed = buildToolServerMessage("SendFile", {"x.raw", "PUSHED"});
    EXPECT_EQ(client.receiveAll(10000, pushed.size() + 2), "gg" + pushed);
    program.write("message FileTransfer Success y\n");
    program.waitForBytesWritten(10000);
    const QByteArray message = buildToolServerMessage("FileTransfer", {"Success", "y"});
    EXPECT_EQ(client.receiveAll(10000, message.size() + 2), "gg" + message);
    readLines(3);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
    // The printed sizes are those of the messages alone. The two bytes of garbage are not counted.
    EXPECT_EQ(lines, (QStringList{"command OffRAW bytes=28 mode=2",
                                  QStringLiteral("message SendFile bytes=%1").arg(pushed.size()),
                                  QStringLiteral("message FileTransfer bytes=%1").arg(message.size())}));
}

} // namespace

namespace {

TEST(FakeBoardConnections, ServesEveryConnectionAtOnceAndPushesToTheLastThatSpoke)
{
    FakeBoard board;
    ASSERT_TRUE(board.setModelJson(R"({"a":1,"b":2})"));
    ASSERT_TRUE(board.start());
    Client first(board.port());
    Client second(board.port());
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(second.connected());
    // The board accepts in its own time, so its count is polled for up to two seconds, 200 times
    // 10 ms. The check after the loop decides whether both were accepted.
    for (int i = 0; i < 200 && board.connectionCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(board.connectionCount(), 2);

    // Until one has spoken, pushes go to the newest connection.
    ASSERT_TRUE(board.sendRaw("n"));
    EXPECT_EQ(second.receiveAll(5000, 1), QByteArray("n"));

    // Each asker gets its own answer, in whatever order they ask.
    const QByteArray askA = encodeParamPacket(kParamPacketRead, R"([{"op":"get","path":"/a"}])");
    const QByteArray askB = encodeParamPacket(kParamPacketRead, R"([{"op":"get","path":"/b"}])");
    const QByteArray answerA = encodeParamPacket(kParamPacketRead, R"([{"path":"/a","value":1}])");
    const QByteArray answerB = encodeParamPacket(kParamPacketRead, R"([{"path":"/b","value":2}])");
    // The client that connected last asks first, and both requests are out before either answer is
    // read. A board that kept one shared reply target would mix up the two.
    second.send(askB);
    first.send(askA);
    EXPECT_EQ(first.receiveAll(5000, answerA.size()), answerA);
    EXPECT_EQ(second.receiveAll(5000, answerB.size()), answerB);

    // The last that spoke a packet is the link.
    ASSERT_TRUE(board.waitForPackets(2, 5000));
    // Both read requests have been counted by now, so this command is certainly the last thing the
    // board has heard, whichever request it handled first. Mode 1 is used because it brings no
    // answer that would get in front of the message below.
    first.send(CommandPacket::buildOffRaw(1));
    ASSERT_TRUE(board.waitForCommands(1, 5000));
    ASSERT_TRUE(board.sendMessage("FileTransfer", {"Success", "x"}));
    const QByteArray message = buildToolServerMessage("FileTransfer", {"Success", "x"});
    EXPECT_EQ(first.receiveAll(5000, message.size()), message);
    EXPECT_TRUE(second.receiveAll(200, 1).isEmpty());

    // A bad packet closes only its own connection.
    second.send("garbage!");
    bool closed = false;
    second.receiveAll(5000, 1, &closed);
    EXPECT_TRUE(closed);
    first.send(askA);
    EXPECT_EQ(first.receiveAll(5000, answerA.size()), answerA);
    EXPECT_EQ(board.protocolErrors(), QStringList{"bad magic"});
    // The client sees the close before the board has necessarily dropped the connection from its
    // count, so the count is polled in the same way as above.
    for (int i = 0; i < 200 && board.connectionCount() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(board.connectionCount(), 1);
    board.stop();
    EXPECT_FALSE(board.isConnected());
}

TEST(FakeBoardConnections, ScriptsAndFaultsApplyToTheNextAnswerOnAnyConnection)
{
    FakeBoard board;
    ASSERT_TRUE(board.setModelJson(R"({"a":1,"b":2})"));
    ASSERT_TRUE(board.start());
    Client link(board.port()); // stands for the main window's socket
    Client poller(board.port()); // stands for a tool's own connection
    ASSERT_TRUE(link.connected());
    ASSERT_TRUE(poller.connected());
    const QByteArray askA = encodeParamPacket(kParamPacketRead, R"([{"op":"get","path":"/a"}])");
    const QByteArray answerA = encodeParamPacket(kParamPacketRead, R"([{"path":"/a","value":1}])");
    // The link speaks first, so that a script tied to the speaking connection would show up as a
    // failure when the poller asks.
    link.send(askA);
    EXPECT_EQ(link.receiveAll(5000, answerA.size()), answerA);

    // Scripted on the link's behalf, taken by whichever connection asks next.
    board.scriptAnswer(QStringLiteral("/a"), "7");
    FakeBoardFault magic;
    magic.kind = FakeBoardFault::BadMagic;
    board.scriptFault(magic);
    poller.send(askA);
    // The scripted 7 is as long as the model's 1, so the size of the ordinary answer still fits
    // the faulty one.
    const QByteArray faulty = poller.receiveAll(5000, answerA.size());
    ASSERT_EQ(faulty.size(), answerA.size());
    EXPECT_EQ(faulty.at(0), '\x57');
    EXPECT_TRUE(faulty.contains(R"("value":7)"));
    // Used once: the link's next answer is sound, and still scripted.
    link.send(askA);
    const QByteArray sound = link.receiveAll(5000, answerA.size());
    // Fault and scripted answer live differently: the fault is spent by one answer, while the
    // scripted value stays in force for later ones.
    EXPECT_EQ(sound, encodeParamPacket(kParamPacketRead, R"([{"path":"/a","value":7}])"));
    board.stop();
}

} // namespace

namespace {

// A control frame built by hand, as the board expects it.
QByteArray controlFrame(const char *tag, int command, int id, const QByteArray &version, const QByteArray &data)
{
    // The frame is always 72 bytes: tag at 0, command at 8, id at 10, version at 12, data length
    // at 20, up to 48 bytes of data from 22 and their sum at 70. Starting from zeros matters,
    // since the board refuses nonzero bytes after the data.
    QByteArray frame(72, '\0');
    std::memcpy(frame.data(), tag, std::strlen(tag));
    qToLittleEndian(quint16(command), frame.data() + 8);
    qToLittleEndian(quint16(id), frame.data() + 10);
    // The version field has room for 8 bytes and the data for 48. The copies don't check this, so
    // callers must keep within it.
    std::memcpy(frame.data() + 12, version.constData(), size_t(version.size()));
    qToLittleEndian(quint16(data.size()), frame.data() + 20);
    std::memcpy(frame.data() + 22, data.constData(), size_t(data.size()));
    quint16 sum = 0;
    // The sum covers the data bytes only, taken as unsigned. Where char is signed, 0x80 would
    // otherwise add 0xFF80. Data 81 00 gives 0x0081, and 48 bytes of 255 give 12240, so 16 bits
    // never overflow.
    for (char c : data)
        sum = quint16(sum + quint8(c));
    qToLittleEndian(sum, frame.data() + 70);
    return frame;
}

// Two little-endian words, used for a length and its checksum. For instance, a first value of 14
// becomes 0e 00 00 00.
QByteArray u32Pair(quint32 a, quint32 b)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(a, bytes.data());
    qToLittleEndian(b, bytes.data() + 4);
    return bytes;
}

// The usual reflected CRC-32, bit by bit: start with all ones, feed the lowest bit first, invert
// at the end. Empty input gives 0, and the well-known check text "123456789" gives CBF43926.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        // The cast keeps bytes above 0x7F from being sign-extended and flipping the upper 24 bits
        // of the register.
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

// The length is explicit because three of the four bytes are NUL.
const QByteArray kAiqData("\x80\0\0\0", 4);

// Runs a board with both its ports open but connects no client, since these tests need several
// clients on different ports.
class FakeControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.start());
        ASSERT_TRUE(board.startToolPort());
        ASSERT_NE(board.toolPort(), 0);
        ASSERT_NE(board.toolPort(), board.port());
    }
    // A protocol error fails the test even if its own checks passed, so a malformed frame sent by
    // mistake can't go unnoticed. Tests that provoke errors set expectedErrors first.
    void TearDown() override { EXPECT_TRUE(expectedErrors || board.protocolErrors().isEmpty()) << board.protocolErrors().join('\n').toStdString(); }

    // Sends an I2C text under the command and returns the second reply.
    QByteArray sendI2cText(Client &client, int command, const QByteArray &text)
    {
        // The text travels in two steps: this frame announces its length and checksum, and the
        // bare text follows after the board's first reply.
        client.send(controlFrame("I2CFUNC", command, 1, {}, u32Pair(quint32(text.size()), crc32(text))));
        const QByteArray first = client.receiveAll(5000, 72);
        // The data of a frame begins at byte 22, so this looks at the first data byte of the
        // reply. 0x81 means the board is ready for the text.
        EXPECT_EQ(first.mid(22, 1), QByteArray(1, char(0x81)));
        client.send(text);
        return client.receiveAll(5000, 72);
    }

    FakeBoard board;
    bool expectedErrors = false;
};

TEST_F(FakeControlTest, APacketACommandAndTwoControlClientsAtOnce)
{
    ASSERT_TRUE(board.setModelJson(R"({"a":1})"));
    board.setAiqMode(2);
    Client link(board.port());
    Client aiq(board.port());
    Client tool(board.toolPort());
    Client other(board.toolPort());
    ASSERT_TRUE(link.connected() && aiq.connected() && tool.connected() && other.connected());

    // All requests go out before any reply is read, so the replies below show that no connection
    // waits for another and that each gets its own.
    aiq.send(controlFrame("IGNORE", 0x80, 0x0102, "V2", kAiqData));
    tool.send(controlFrame("I2CFUNC", 0x4001, 1, {}, QByteArray(1, char(0x80))));
    link.send(encodeParamPacket(kParamPacketRead, R"([{"op":"get","path":"/a"}])"));
    // This command follows a packet on the same socket, so the board has to tell the two framings
    // apart in one stream and answer in the order received.
    link.send(CommandPacket::buildOffRaw(CommandPacket::kOffRawSendFrame));
    other.send(controlFrame("J2SFUNC", 0x3001, 1, {}, QByteArray(1, char(0x80))));

    // A reply repeats the tag, command, id and version of its request and replaces the data, here
    // with the mode set above.
    EXPECT_EQ(aiq.receiveAll(5000, 72), controlFrame("IGNORE", 0x80, 0x0102, "V2", QByteArray(1, '\2')));
    EXPECT_EQ(tool.receiveAll(5000, 72), controlFrame("I2CFUNC", 0x4001, 1, {}, QByteArray("\x81\0", 2)));
    // The version text is sent with its closing NUL, hence 11 bytes for 10 characters.
    EXPECT_EQ(other.receiveAll(5000, 72), controlFrame("J2SFUNC", 0x3001, 1, {}, QByteArray("AIQ v5.0.2\0", 11)));
    const QByteArray answer = encodeParamPacket(kParamPacketRead, R"([{"path":"/a","value":1}])");
    const QByteArray enqueued = buildToolServerMessage("ENQUEUEVXRAWFILE", {"Success", "0"});
    EXPECT_EQ(link.receiveAll(5000, answer.size() + enqueued.size()), answer + enqueued);
    // The three control frames are counted apart from the packet and the command. The connection
    // count, in contrast, covers both ports: two clients on each make 4.
    ASSERT_TRUE(board.waitForControlFrames(3, 5000));
    EXPECT_EQ(board.connectionCount(), 4);
    // Control frames do not make a connection the link.
    ASSERT_TRUE(board.sendRaw("p"));
    EXPECT_EQ(link.receiveAll(5000, 1), QByteArray("p"));
}

TEST_F(FakeControlTest, RecordsEveryFrameAndRefusesWhatBreaksTheRules)
{
    expectedErrors = true;
    // The one data byte is 0x80, so the right sum is 0x80 and writing 1 into its low byte makes it
    // wrong.
    QByteArray badSum = controlFrame("J2SFUNC", 0x3001, 1, {}, QByteArray(1, char(0x80)));
    badSum[70] = 1;
    QByteArray pastLength = controlFrame("J2SFUNC", 0x3001, 1, {}, QByteArray(1, char(0x80)));
    // Byte 30 is the ninth data byte, while the length says 1. The sum is left as it was.
    pastLength[30] = 1;
    QByteArray length49 = controlFrame("J2SFUNC", 0x3001, 1, {}, QByteArray(1, char(0x80)));
    // 49 is the first length that doesn't fit, as the data area runs from byte 22 to 69 and holds
    // 48.
    qToLittleEndian(quint16(49), length49.data() + 20);
    // The numbers in the messages are the sent values in another form: id 0x0104 prints as 260,
    // command 0x4009 as 16393, and version "V2" as its eight bytes in hex, 56 32 and six zeros.
    const struct {
        const char *what;
        bool toolPort;
        QByteArray frame;
        const char *error;
    } rows[] = {
        {"wrong sum", true, badSum, "J2SFUNC frame: bad sum"},
        {"a byte past length", true, pastLength, "J2SFUNC frame: data past length"},
        {"length 49", true, length49, "J2SFUNC frame: length 49"},
        {"a version on the tool port", true, controlFrame("I2CFUNC", 0x4001, 1, "V2", QByteArray(1, char(0x80))),
         "I2CFUNC frame: version 5632000000000000"},
        {"AIQ without V2", false, controlFrame("IGNORE", 0x80, 0x0102, {}, kAiqData),
         "IGNORE frame: version 0000000000000000"},
        {"ISP_ON without V2", false, controlFrame("ISP_ON", 3, 0, {}, QByteArray(1, '\1')),
         "ISP_ON frame: version 0000000000000000"},
        {"unknown AIQ id", false, controlFrame("IGNORE", 0x80, 0x0104, "V2", kAiqData),
         "IGNORE frame: unknown AIQ request id 260 data 80000000"},
        {"unknown command", true, controlFrame("I2CFUNC", 0x4009, 1, {}, QByteArray(1, char(0x80))),
         "I2CFUNC frame: unknown command 16393 id 1"},
        {"a board tag on the tool port", true, controlFrame("IGNORE", 0x80, 0x0102, "V2", kAiqData), "bad magic"},
        {"a tool tag on the board port", false, controlFrame("I2CFUNC", 0x4001, 1, {}, QByteArray(1, char(0x80))),
         "bad magic"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        board.clearRecords();
        // Each frame gets a new connection, so the state one bad frame leaves behind can't affect
        // the next row.
        Client client(row.toolPort ? board.toolPort() : board.port());
        client.send(row.frame);
        // The wait has two uses: it shows that no reply comes, and it gives the board time to
        // record the error that is read next.
        EXPECT_TRUE(client.receiveAll(150, 1).isEmpty()) << "not answered";
        EXPECT_EQ(board.protocolErrors(), QStringList{row.error});
    }
    QStringList lines;
    // The listener writes into a local list by reference, so it is removed before the test ends.
    // Otherwise the board could call it after the list is gone.
    board.setControlLineListener([&](const QByteArray &line) { lines << QString::fromLatin1(line); });
    Client client(board.toolPort());
    client.send(controlFrame("I2CFUNC", 0x4001, 1, {}, QByteArray(1, char(0x80))));
    client.receiveAll(5000, 72);
    // Numbers are printed in decimal and data in hex: 0x4001 becomes 16385.
    EXPECT_EQ(lines, QStringList{"frame tag=I2CFUNC cmd=16385 id=1 len=1 data=80"});
    const FakeControlFrame recorded = board.controlFrames().last();
    EXPECT_EQ(recorded.tag, QByteArray("I2CFUNC"));
    EXPECT_TRUE(recorded.toolPort);
    board.setControlLineListener(nullptr);
}

TEST_F(FakeControlTest, RunsI2cTransfersOnItsRegisterMap)
{
    QStringList lines;
    board.setControlLineListener([&](const QByteArray &line) {
        if (!line.startsWith("frame"))
            lines << QString::fromLatin1(line);
    });
    // Puts 0xab into register 0x12 of device 0x1a on bus 4. The write below covers that register,
    // so its old value must be gone afterwards.
    board.setI2cRegisters(4, 0x1a, 0x12, "\xab");
    Client client(board.toolPort());
    // w6 sends six bytes: the two-byte register address 0x0010, then 34 12 ff 00 for registers
    // 0x10 to 0x13. The leading space is part of the text, and therefore of its length and
    // checksum.
    const QByteArray write = " /data/i2ctransfer -f -y 4 w6@0x1a 0x0 0x10 0x34 0x12 0xff 0x00";
    EXPECT_EQ(sendI2cText(client, 0x4002, write), controlFrame("I2CFUNC", 0x4002, 1, {}, QByteArray(1, '\1')));
    // Five registers are read although four were written, which shows where the write stopped.
    // Register 0x14 was never set and reads as 0.
    EXPECT_EQ(board.i2cRegisters(4, 0x1a, 0x10, 5), QByteArray("\x34\x12\xff\x00\x00", 5))
        << "the write left the byte at 0x14 alone";

    // A read first writes the register address with w2 and then takes three bytes from there.
    const QByteArray read = " /data/i2ctransfer -f -y 4 w2@0x1a 0x0 0x10 r3";
    const QByteArray output = "0x34 0x12 0xff";
    // The reply to a read announces the output: two status bytes, then length and checksum. The
    // output is text, not raw register values, so three registers make 14 bytes.
    EXPECT_EQ(sendI2cText(client, 0x4003, read),
              controlFrame("I2CFUNC", 0x4003, 1, {}, QByteArray("\x01\x00", 2) + u32Pair(14, crc32(output)).left(8)));
    // The output is sent only when asked for with id 3, and it comes as bare bytes without a frame
    // around them.
    client.send(controlFrame("I2CFUNC", 0x4003, 3, {}, QByteArray(1, char(0x81))));
    EXPECT_EQ(client.receiveAll(5000, output.size()), output);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("stream in bytes=%1 crc=ok").arg(write.size()), "i2c" + QString(write),
                                  QStringLiteral("stream in bytes=%1 crc=ok").arg(read.size()), "i2c" + QString(read)}));
    EXPECT_EQ(board.i2cCommands(), (QStringList{write, read}));
    board.setControlLineListener(nullptr);
}

TEST_F(FakeControlTest, PlaysControlFaultsOnTheNextReplies)
{
    const QByteArray ask = controlFrame("I2CFUNC", 0x4001, 1, {}, QByteArray(1, char(0x80)));
    const QByteArray good = controlFrame("I2CFUNC", 0x4001, 1, {}, QByteArray("\x81\0", 2));
    // Patches bytes of the good reply and leaves the rest, sum included, untouched. It suits
    // faults that damage the frame itself. Rows whose data changes use controlFrame() instead, as
    // their sum must match the new data.
    auto with = [&](int at, const QByteArray &bytes) {
        QByteArray frame = good;
        frame.replace(at, bytes.size(), bytes);
        return frame;
    };
    FakeControlFault status{FakeControlFault::Status};
    status.status = QByteArray("\x81\x01", 2);
    // The good data 81 00 sums to 0x81, so the bad sum is 0x82. In the length row 0x31 is 49, one
    // more than the data area holds. The split and the delay alter only the timing, so their bytes
    // equal the good reply.
    const struct {
        const char *what;
        FakeControlFault fault;
        QByteArray expected;
    } rows[] = {
        {"bad sum", {FakeControlFault::BadSum}, with(70, QByteArray("\x82\0", 2))},
        {"short", {FakeControlFault::Short, 71}, good.left(71)},
        {"length 49", {FakeControlFault::Length49}, with(20, QByteArray("\x31\0", 2))},
        {"wrong id", {FakeControlFault::WrongId}, with(10, QByteArray("\2\0", 2))},
        {"wrong process id", {FakeControlFault::WrongProcessId}, controlFrame("I2CFUNC", 0x4001, 1, {}, QByteArray("\x82\0", 2))},
        {"status", status, controlFrame("I2CFUNC", 0x4001, 1, {}, QByteArray("\x81\x01", 2))},
        {"split", {FakeControlFault::SplitWrite, 30, 20}, good},
        {"delay", {FakeControlFault::Delay, 0, 50}, good},
    };
    Client client(board.toolPort());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        board.scriptControlFault(row.fault);
        client.send(ask);
        EXPECT_EQ(client.receiveAll(5000, row.expected.size()), row.expected);
        // Nothing may follow the expected bytes. For the short reply, this shows that the 72nd
        // byte is left out and not merely late.
        EXPECT_TRUE(client.receiveAll(100, 1).isEmpty());
    }
    board.scriptControlFault({FakeControlFault::Silence});
    client.send(ask);
    EXPECT_TRUE(client.receiveAll(200, 1).isEmpty());
    // The same connection gets a sound reply again, so silence spends itself on one request and
    // doesn't close anything.
    client.send(ask);
    EXPECT_EQ(client.receiveAll(5000, 72), good) << "one fault per reply";
}

TEST_F(FakeControlTest, PlaysStreamFaultsOnTheNextAnnouncedStream)
{
    const QByteArray json = R"({"iq":1})";
    // The board's own conversion supplies the expected bytes, so this test checks how the stream
    // is delivered, not what the conversion produces.
    const QByteArray binary = FakeBoard::j2sBinaryOf(json);
    // Runs a whole conversion: announce the JSON, send it, ask for the result, then ask for the
    // stream. It returns the frame announcing the result and leaves the stream unread, since the
    // callers differ in how it should end. It uses EXPECT because ASSERT can't be used in a
    // function that returns a value.
    auto convert = [&](Client &client) {
        client.send(controlFrame("J2SFUNC", 0x3003, 1, {}, u32Pair(quint32(json.size()), crc32(json))));
        EXPECT_EQ(client.receiveAll(5000, 72).mid(22, 1), QByteArray(1, char(0x81)));
        client.send(json);
        EXPECT_EQ(client.receiveAll(5000, 72).mid(22, 1), QByteArray(1, '\1'));
        client.send(controlFrame("J2SFUNC", 0x3004, 1, {}, QByteArray(1, char(0x80))));
        const QByteArray announced = client.receiveAll(5000, 72);
        client.send(controlFrame("J2SFUNC", 0x3004, 2, {}, QByteArray(1, char(0x81))));
        return announced;
    };
    {
        Client client(board.toolPort());
        EXPECT_EQ(convert(client), controlFrame("J2SFUNC", 0x3004, 1, {},
                                                QByteArray("\1\0", 2) + u32Pair(quint32(binary.size()), crc32(binary))));
        EXPECT_EQ(client.receiveAll(5000, binary.size()), binary);
        EXPECT_EQ(board.j2sJson(), json);
    }
    {
        // Several replies go out before the result is announced. The fault is not used up by them
        // and waits for the announcement.
        board.scriptControlFault({FakeControlFault::WrongCrc});
        Client client(board.toolPort());
        // In the announcement, data starts at 22 with two status bytes, so the length is at 24 and
        // the checksum at 28. This fault reports the checksum plus one and leaves the stream
        // itself intact.
        EXPECT_EQ(convert(client).mid(28, 4), u32Pair(crc32(binary) + 1, 0).left(4));
        EXPECT_EQ(client.receiveAll(5000, binary.size()), binary);
    }
    {
        board.scriptControlFault({FakeControlFault::AnnouncedTotal, 3});
        Client client(board.toolPort());
        EXPECT_EQ(convert(client).mid(24, 4), u32Pair(3, 0).left(4));
        EXPECT_EQ(client.receiveAll(5000, binary.size()), binary) << "the stream is sent whole";
    }
    {
        board.scriptControlFault({FakeControlFault::StreamStall, 5});
        Client client(board.toolPort());
        convert(client);
        bool closed = false;
        // The stream stops after 5 bytes with the connection open, so the read ends by timeout. In
        // the next case it ends by a close, and the closed flag is what separates the two.
        EXPECT_EQ(client.receiveAll(300, binary.size(), &closed), binary.left(5));
        EXPECT_FALSE(closed);
    }
    {
        board.scriptControlFault({FakeControlFault::CloseMidStream, 6});
        Client client(board.toolPort());
        convert(client);
        bool closed = false;
        EXPECT_EQ(client.receiveAll(5000, binary.size(), &closed), binary.left(6));
        EXPECT_TRUE(closed);
    }
}

TEST(FakeBoardProgram, ListensOnAToolPortAndPrintsControlLines)
{
    QProcess program;
    // Port 0 lets the system choose a free port, which the program then prints. Mode 255 is the
    // largest that fits in the single byte of the reply, 0xFF.
    program.start(FAKEBOARD_PROGRAM, {"--tool-port", "0", "--aiq-mode", "255", "--j2s-version", "AIQ v9"});
    ASSERT_TRUE(program.waitForStarted(10000));
    QStringList lines;
    auto readLines = [&](int count) {
        while (lines.size() < count && program.waitForReadyRead(10000))
            while (program.canReadLine())
                lines << QString::fromUtf8(program.readLine()).trimmed();
    };
    // The board's port is printed first and the tool port second. Both must be known before the
    // clients are made.
    readLines(2);
    ASSERT_EQ(lines.size(), 2);
    ASSERT_TRUE(lines[0].startsWith("listening 127.0.0.1:"));
    ASSERT_TRUE(lines[1].startsWith("tool-listening 127.0.0.1:")) << qPrintable(lines[1]);
    Client board(uint16_t(lines[0].section(':', 1).toUInt()));
    Client tool(uint16_t(lines[1].section(':', 1).toUInt()));
    board.send(controlFrame("IGNORE", 0x80, 0x0103, "V2", kAiqData));
    EXPECT_EQ(board.receiveAll(10000, 72), controlFrame("IGNORE", 0x80, 0x0103, "V2", QByteArray(1, char(0xFF))));
    tool.send(controlFrame("J2SFUNC", 0x3001, 1, {}, QByteArray(1, char(0x80))));
    EXPECT_EQ(tool.receiveAll(10000, 72), controlFrame("J2SFUNC", 0x3001, 1, {}, QByteArray("AIQ v9\0", 7)));
    const QByteArray text = " /data/i2ctransfer -f -y 1 w1@0x50 0x7f r1";
    tool.send(controlFrame("I2CFUNC", 0x4003, 1, {}, u32Pair(quint32(text.size()), crc32(text))));
    // The reply to the announcement is read before the text is sent, which keeps to the order the
    // board expects.
    tool.receiveAll(10000, 72);
    tool.send(text);
    tool.receiveAll(10000, 72);
    // Seven in all: the two listening lines, three frames, the incoming stream and the transfer
    // text.
    readLines(7);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(lines.mid(2), (QStringList{"frame tag=IGNORE cmd=128 id=259 len=4 data=80000000",
                                         "frame tag=J2SFUNC cmd=12289 id=1 len=1 data=80",
                                         "frame tag=I2CFUNC cmd=16387 id=1 len=8 data=" + QString(u32Pair(quint32(text.size()), crc32(text)).toHex()),
                                         "stream in bytes=42 crc=ok", "i2c" + QString(text)}));
}

TEST(FakeBoardProgram, PlaysTheCaptureChannelsFromItsOptions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile dumped(dir.filePath("a.bin"));
    // The file is closed explicitly before the program starts, because QFile buffers and the
    // content might otherwise not be on disk yet.
    ASSERT_TRUE(dumped.open(QIODevice::WriteOnly));
    dumped.write("abc");
    dumped.close();
    QProcess program;
    // The values return in the checks below: a 4 x 2 YUV image, four flat levels for the scene,
    // and a dump that reports busy for one poll before it is finished.
    program.start(FAKEBOARD_PROGRAM, {"--sensor", "16,2,10,0x80", "--scene", "flat:100,200,300,400", "--scene-scale",
                                      "1", "--yuv", "4,2,0", "--dump", "a.bin=" + dumped.fileName(), "--dump-busy", "1"});
    ASSERT_TRUE(program.waitForStarted(10000));
    QStringList lines;
    auto readLines = [&](int count) {
        while (lines.size() < count && program.waitForReadyRead(10000))
            while (program.canReadLine())
                lines << QString::fromUtf8(program.readLine()).trimmed();
    };
    readLines(1);
    ASSERT_EQ(lines.size(), 1);
    Client board(uint16_t(lines[0].section(':', 1).toUInt()));
    // The RAW channel's sensor parameters, then a frame of the scene: RGGB levels in packed
    // 10-bit lines of 256 bytes (100, 200 -> 64 20 43 06 32).
    board.send(controlFrame("ISP_OFF", 2, 2, {}, QByteArray::fromHex("0110000200")));
    EXPECT_EQ(board.receiveAll(10000, 72),
              controlFrame("ISP_OFF", 2, 2, {}, QByteArray::fromHex("01011e000000d00700004c0400000a000000008000")));
    board.send(controlFrame("ISP_OFF", 2, 2, {}, QByteArray::fromHex("0380")));
    // Two lines of 256 bytes. Sixteen 10-bit pixels fill just 20 bytes of each line, and the rest
    // is padding.
    const QByteArray frame = board.receiveAll(10000, 512);
    ASSERT_EQ(frame.size(), 512);
    // Four 10-bit pixels are packed into five bytes, lowest bits first. For 100, 200: 0x64 is the
    // low byte of 100; 0x20 is 200 shifted left by 2, cut to a byte; 0x43 joins 200 >> 6 = 3 with
    // the low four bits of the next 100. Then come 0x06 and 0x32.
    EXPECT_EQ(frame.left(5).toHex(), QByteArray("6420430632"));
    EXPECT_EQ(frame.mid(256, 5).toHex(), QByteArray("2c41c61264")); // 300, 400
    // One NV12 frame of 4 x 2, then the dump's first poll (busy) and second (finished).
    board.send(controlFrame("ISP_ON", 2, 6, "V2", QByteArray::fromHex("0380")));
    // NV12 takes one and a half bytes per pixel: 4 * 2 * 3 / 2 = 12. The image comes bare, without
    // a reply frame before it.
    EXPECT_EQ(board.receiveAll(10000, 12).size(), 12);
    board.send(controlFrame("ISP_ON", 3, 1, "V2", QByteArray::fromHex("80")));
    EXPECT_EQ(board.receiveAll(10000, 72), controlFrame("ISP_ON", 3, 1, "V2", QByteArray::fromHex("82")));
    board.send(controlFrame("ISP_ON", 3, 1, "V2", QByteArray::fromHex("80")));
    EXPECT_EQ(board.receiveAll(10000, 72), controlFrame("ISP_ON", 3, 1, "V2", QByteArray::fromHex("81")));
    // The dump is fetched by name once a poll has said it is finished. The data of the request is
    // the name itself, 5 bytes without a closing NUL.
    board.send(controlFrame("ISP_ON", 3, 4, "V2", "a.bin"));
    EXPECT_EQ(board.receiveAll(10000, 3), QByteArray("abc"));
    // Ten in all: the listening line, six frames and three outgoing streams. The dump polls print
    // no stream line, since they are answered with frames.
    readLines(10);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(lines.mid(1), (QStringList{"frame tag=ISP_OFF cmd=2 id=2 len=5 data=0110000200",
                                         "frame tag=ISP_OFF cmd=2 id=2 len=2 data=0380", "stream out bytes=512",
                                         "frame tag=ISP_ON cmd=2 id=6 len=2 data=0380", "stream out bytes=12",
                                         "frame tag=ISP_ON cmd=3 id=1 len=1 data=80", "frame tag=ISP_ON cmd=3 id=1 len=1 data=80",
                                         "frame tag=ISP_ON cmd=3 id=4 len=5 data=612e62696e", "stream out bytes=3"}));
}

} // namespace

namespace {

const QByteArray kVideoHeader = "YUV4MPEG2 W320 H240 F10:1 Ip A1:1 C420jpeg\n";
// Each frame is the 6 bytes of "FRAME\n" and a 4:2:0 picture of one and a half bytes per pixel. At
// 320 x 240 that is 115200 + 6 = 115206 bytes.
constexpr int kVideoFrameBytes = 6 + FakeBoard::videoWidth * FakeBoard::videoHeight * 3 / 2;

// The demo video: a viewer of the video listener gets the header, then the loop's frames paced
// at the frame rate; a viewer is never the link, and a stop ends its stream.
TEST(FakeBoardVideo, AViewerGetsThePacedFramesAndIsNeverTheLink)
{
    FakeBoard board;
    ASSERT_TRUE(board.start());
    ASSERT_TRUE(board.startVideoPort());
    EXPECT_FALSE(board.startVideoPort()) << "one video listener";
    // This client connects before the viewer on purpose. Pushes go to the newest connection until
    // one has spoken, so the push further down would reach the viewer if viewers counted as
    // connections.
    Client param(board.port());
    ASSERT_TRUE(board.waitForConnection(5000));
    Client viewer(board.videoPort());
    ASSERT_TRUE(viewer.connected());
    QElapsedTimer clock;
    clock.start();
    // Reads at least three whole frames. The result may run on into the fourth, which is why the
    // size is checked as a minimum and the frames are cut out by offset.
    const QByteArray bytes = viewer.receiveAll(10000, kVideoHeader.size() + 3 * kVideoFrameBytes);
    // Three frames have two gaps of a tenth of a second. The first frame may be sent before the
    // clock starts, so the limit below is 150 ms and not the full 200.
    const qint64 elapsed = clock.elapsed();
    ASSERT_GE(bytes.size(), kVideoHeader.size() + 3 * kVideoFrameBytes);
    EXPECT_EQ(bytes.left(kVideoHeader.size()), kVideoHeader);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(bytes.mid(kVideoHeader.size() + k * kVideoFrameBytes, kVideoFrameBytes),
                  "FRAME\n" + FakeBoard::videoFrame(k))
            << k;
    // Three frames a tenth of a second apart at the least.
    EXPECT_GE(elapsed, 150);
    // A white bar on the left, the square crossing it on frame 0 and gone on to the right after.
    const QByteArray first = FakeBoard::videoFrame(0);
    // The brightness plane comes first, one byte per pixel, so row times width plus column finds a
    // pixel. Row 8 lies in the bar but outside the square; row 120 is crossed by the square in
    // frame 0 and shows the bar again in frame 10.
    EXPECT_EQ(uchar(first.at(8 * FakeBoard::videoWidth + 8)), 191);
    EXPECT_EQ(uchar(first.at(120 * FakeBoard::videoWidth + 8)), 255);
    EXPECT_EQ(uchar(FakeBoard::videoFrame(10).at(120 * FakeBoard::videoWidth + 8)), 191);

    ASSERT_TRUE(board.sendRaw("n"));
    EXPECT_EQ(param.receiveAll(5000, 1), QByteArray("n"));
    board.stop();
    bool closed = false;
    // Frames already in the socket come out before the close is seen, so the read asks for far
    // more than can be waiting and ends at the close.
    viewer.receiveAll(5000, 1 << 30, &closed);
    EXPECT_TRUE(closed);
}

TEST(FakeBoardProgram, ServesTheVideoOnItsPort)
{
    QProcess program;
    program.start(FAKEBOARD_PROGRAM, {"--video-port", "0"});
    ASSERT_TRUE(program.waitForStarted(10000));
    QStringList lines;
    while (lines.size() < 2 && program.waitForReadyRead(10000))
        while (program.canReadLine())
            lines << QString::fromUtf8(program.readLine()).trimmed();
    ASSERT_EQ(lines.size(), 2);
    // The line contains the port twice. The part after the first colon is "PORT (tcp", and its
    // first word is the port.
    const QString port = lines[1].section(':', 1).section(' ', 0, 0);
    EXPECT_EQ(lines[1], "video-listening 127.0.0.1:" + port + " (tcp://127.0.0.1:" + port + ")");
    Client viewer(uint16_t(port.toUInt()));
    // The stream goes on after the header, so more bytes than asked may arrive and the result is
    // cut to the header's length.
    EXPECT_EQ(viewer.receiveAll(10000, kVideoHeader.size()).left(kVideoHeader.size()), kVideoHeader);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

} // namespace

namespace {

// The demo board's --fault spellings against the faults of the API.
TEST(FakeBoardFaultOptions, EachKindAndItsArgument)
{
    // kind is a plain int because the rows mix values of two enums. The control flag says which
    // enum a row's number belongs to.
    struct Row {
        const char *text;
        bool control;
        int kind;
        int bytes;
        int delayMs;
        QByteArray extra; // the answer's text or the control status
    };
    // Some rows show defaults and number forms: close-mid-answer alone means 16 bytes, chunks:7
    // means no delay, and 0x40 is read as 64. The argument of control-status is hex bytes, so 82
    // is the single byte 0x82.
    const Row rows[] = {
        {"bad-magic", false, FakeBoardFault::BadMagic, 0, 0, {}},
        {"size-zero", false, FakeBoardFault::SizeZero, 0, 0, {}},
        {"oversize", false, FakeBoardFault::SizeOverLimit, 0, 0, {}},
        {"second-size", false, FakeBoardFault::SecondSizePastPacket, 0, 0, {}},
        {"silence", false, FakeBoardFault::Silence, 0, 0, {}},
        {"close-mid-answer", false, FakeBoardFault::CloseBefore, 16, 0, {}},
        {"close-mid-answer:30", false, FakeBoardFault::CloseBefore, 30, 0, {}},
        {"delay:250", false, FakeBoardFault::Delay, 0, 250, {}},
        {"chunks:7", false, FakeBoardFault::DelayedChunks, 7, 0, {}},
        {"chunks:7,20", false, FakeBoardFault::DelayedChunks, 7, 20, {}},
        {"join-next", false, FakeBoardFault::TwoInOneWrite, 0, 0, {}},
        {"status:##StatusMessage##busy", false, FakeBoardFault::StatusMessage, 0, 0, "##StatusMessage##busy"},
        {"answer-path:/uapi/0/other", false, FakeBoardFault::AnswerPath, 0, 0, "/uapi/0/other"},
        {"control-delay:0x40", true, FakeControlFault::Delay, 0, 64, {}},
        {"control-silence", true, FakeControlFault::Silence, 0, 0, {}},
        {"control-bad-sum", true, FakeControlFault::BadSum, 0, 0, {}},
        {"control-short:20", true, FakeControlFault::Short, 20, 0, {}},
        {"control-length-49", true, FakeControlFault::Length49, 0, 0, {}},
        {"control-wrong-id", true, FakeControlFault::WrongId, 0, 0, {}},
        {"control-wrong-process-id", true, FakeControlFault::WrongProcessId, 0, 0, {}},
        {"control-status:82", true, FakeControlFault::Status, 0, 0, QByteArray("\x82", 1)},
        {"control-split:10,5", true, FakeControlFault::SplitWrite, 10, 5, {}},
        {"stream-stall:5", true, FakeControlFault::StreamStall, 5, 0, {}},
        {"stream-wrong-crc", true, FakeControlFault::WrongCrc, 0, 0, {}},
        {"stream-total:100", true, FakeControlFault::AnnouncedTotal, 100, 0, {}},
        {"stream-close:6", true, FakeControlFault::CloseMidStream, 6, 0, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        FakeFaultOption got;
        QString error;
        ASSERT_TRUE(parseFaultOption(QString::fromLatin1(row.text), &got, &error)) << error.toStdString();
        EXPECT_EQ(got.control, row.control);
        // The parser fills one of two faults, frame for the control kinds and answer for the
        // others, so only the one chosen by the flag is compared.
        if (row.control) {
            EXPECT_EQ(int(got.frame.kind), row.kind);
            EXPECT_EQ(got.frame.bytes, row.bytes);
            EXPECT_EQ(got.frame.delayMs, row.delayMs);
            EXPECT_EQ(got.frame.status, row.extra);
        } else {
            EXPECT_EQ(int(got.answer.kind), row.kind);
            EXPECT_EQ(got.answer.bytes, row.bytes);
            EXPECT_EQ(got.answer.delayMs, row.delayMs);
            EXPECT_EQ(got.answer.text, row.extra);
        }
    }
    // Each message repeats the option as typed before giving the reason. An empty argument, as in
    // "answer-path:", counts as a missing one.
    const std::pair<const char *, const char *> refused[] = {
        {"nope", "--fault nope: unknown kind (fakeboard --help lists them)"},
        {"bad-magic:3", "--fault bad-magic:3: takes no argument"},
        {"delay", "--fault delay: needs MS"},
        {"delay:soon", "--fault delay:soon: soon is not a whole number"},
        {"control-short:-1", "--fault control-short:-1: -1 is not a whole number"},
        {"chunks:1,2,3", "--fault chunks:1,2,3: 1,2,3 is not BYTES or BYTES,MS"},
        {"control-status:8x", "--fault control-status:8x: 8x is not bytes in hex"},
        {"answer-path:", "--fault answer-path:: needs PATH"},
    };
    for (const auto &[text, message] : refused) {
        SCOPED_TRACE(text);
        FakeFaultOption got;
        QString error;
        EXPECT_FALSE(parseFaultOption(QString::fromLatin1(text), &got, &error));
        EXPECT_EQ(error.toStdString(), message);
    }
    // The help names every kind once.
    const QStringList help = faultOptionHelp();
    // The 26 rows above name 24 different kinds, as close-mid-answer and chunks appear twice. A
    // new kind needs a new row and a new count here.
    EXPECT_EQ(help.size(), 24);
    // The pattern ties the kind to the start of the help line and to a separator after it.
    // Otherwise "delay" would also be found in the line for "control-delay".
    for (const Row &row : rows)
        EXPECT_EQ(help.filter(QRegularExpression(QStringLiteral("^  %1[:\\[ ]").arg(
                                  QString::fromLatin1(row.text).section(QLatin1Char(':'), 0, 0))))
                      .size(),
                  1)
            << row.text;
}

// The program started with faults: the first answers intact, then one fault per answer in order.
TEST(FakeBoardProgram, PlaysItsFaultsAfterTheFirstPackets)
{
    QProcess helpRun;
    helpRun.start(FAKEBOARD_PROGRAM, {"--help"});
    ASSERT_TRUE(helpRun.waitForFinished(10000));
    EXPECT_EQ(helpRun.exitCode(), 0);
    const QString help = QString::fromUtf8(helpRun.readAllStandardOutput());
    for (const QString &line : faultOptionHelp())
        EXPECT_TRUE(help.contains(line)) << line.toStdString();

    QProcess program;
    // With --fault-after 1 the first answer stays intact. The faults then follow in the order of
    // the options, one per answer.
    program.start(FAKEBOARD_PROGRAM, {"--tool-port", "0", "--fault", "bad-magic", "--fault", "size-zero", "--fault",
                                      "control-bad-sum", "--fault-after", "1"});
    ASSERT_TRUE(program.waitForStarted(10000));
    QStringList lines;
    while (lines.size() < 2 && program.waitForReadyRead(10000))
        while (program.canReadLine())
            lines << QString::fromUtf8(program.readLine()).trimmed();
    ASSERT_EQ(lines.size(), 2);
    Client client(uint16_t(lines[0].section(':', 1).toUInt()));
    ASSERT_TRUE(client.connected());
    const QByteArray read = encodeParamPacket(kParamPacketRead, R"([{"op":"get","path":"/x"}])");
    const QByteArray good = encodeParamPacket(kParamPacketRead, R"([{"path":"/x","value":[]}])");
    QByteArray magic = good, zero = good;
    magic[0] = '\x57';
    qToLittleEndian(0u, zero.data() + 16);
    qToLittleEndian(0u, zero.data() + 20);
    // After both faults have been played the answers are sound again, so the list isn't repeated.
    for (const QByteArray &expected : {good, magic, zero, good}) {
        client.send(read);
        EXPECT_EQ(client.receiveAll(10000, expected.size()).toHex(), expected.toHex());
    }

    Client tool(uint16_t(lines[1].section(':', 1).toUInt()));
    ASSERT_TRUE(tool.connected());
    const QByteArray version = controlFrame("J2SFUNC", 0x3001, 1, {}, QByteArray(1, char(0x80)));
    QByteArray badSum = controlFrame("J2SFUNC", 0x3001, 1, {}, QByteArray("AIQ v5.0.2\0", 11));
    const QByteArray goodReply = badSum;
    // The fault adds one to the right sum, so the expected frame is the good reply with its last
    // two bytes raised by one.
    qToLittleEndian(quint16(qFromLittleEndian<quint16>(badSum.constData() + 70) + 1), badSum.data() + 70);
    // The first reply here is intact although four answers have already gone out on the other
    // port, so the start delay and the list of faults are kept separately for control replies.
    for (const QByteArray &expected : {goodReply, badSum, goodReply}) {
        tool.send(version);
        EXPECT_EQ(tool.receiveAll(10000, 72).toHex(), expected.toHex());
    }
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

TEST(FakeBoardProgram, RefusesAnUnknownFault)
{
    QProcess program;
    // "bad-sum" looks plausible but the kind is spelled "control-bad-sum". Near misses are
    // refused, not guessed at.
    program.start(FAKEBOARD_PROGRAM, {"--fault", "bad-sum"});
    // The program has to end by itself here, with code 2 and the reason ahead of the usage text on
    // standard error, instead of starting to listen.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().startsWith(
        "--fault bad-sum: unknown kind (fakeboard --help lists them)\nusage: fakeboard"));
}

} // namespace
