// The fake board's control-frame service: AIQ requests on the board port (the capture channels
// answer in fakecapture.cpp), the I2C transfer and JSON-to-binary commands on the tool port,
// strict about every frame and stream it receives.
#include "fakeboard.h"
#include "fakeboard_connection.h"
#include "fakecontrol_frames.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>

namespace {

using fakecontrol::kDataSize;
using fakecontrol::kFrameSize;
using fakecontrol::replyFrame;
using fakecontrol::sumOf;
using fakecontrol::u32Le;

// How long the board waits for a stream the host announced.
constexpr int kHostStreamWaitMs = 10000;
// The longest I2C read the board runs.
constexpr int kI2cReadLimit = 4096;

// controlTagAt passes the lengths of these two lists as literal counts (3 and 2), so a tag added
// here is not matched until its count there grows too.
const char *const kBoardTags[] = {"ISP_ON", "ISP_OFF", "IGNORE"};
const char *const kToolTags[] = {"I2CFUNC", "J2SFUNC"};

// Pads the tag with zeros to the frame's eight-byte tag field, so "ISP_ON" gets two zero bytes and
// "I2CFUNC" one. A tag longer than eight characters would overrun the field.
QByteArray tagField(const char *tag)
{
    QByteArray field(8, '\0');
    std::memcpy(field.data(), tag, std::strlen(tag));
    return field;
}

// Our own CRC-32 (not the tools'), so a fault there does not hide itself.
quint32 crc32Of(const QByteArray &bytes)
{
    // The table is built on the first call and kept. It uses the reflected polynomial, so bits
    // shift out to the right; with the all-ones start and the final inversion this is the CRC-32
    // that zlib computes.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t {};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes)
        crc = table[(crc ^ quint8(c)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Recomputes the sum after a fault has changed data or length, so the frame still passes the sum
// check and the scripted change is the sole thing wrong with it. The length is capped at 48 to
// keep the sum inside the data field.
void resum(QByteArray &frame)
{
    const int length = qMin<int>(qFromLittleEndian<quint16>(frame.constData() + 20), kDataSize);
    qToLittleEndian(sumOf(frame.mid(22, length)), frame.data() + 70);
}

// Ten data bytes: status 1, a zero, the total, the CRC. Data starts at frame offset 22, so the
// total lands at 24 and the CRC at 28, the offsets sendControlReply patches; change the layout and
// those must follow.
QByteArray statusAnnouncing(quint32 total, quint32 crc)
{
    return QByteArray("\x01\x00", 2) + u32Le(total) + u32Le(crc);
}

// Accepts one or two hex digits after "0x": "0x5" and "0x3c" pass, while "0x", "3c" and "0x100"
// fail. The value may be written even on failure, so callers must test the result first.
bool hexByteToken(const QByteArray &token, quint8 *value)
{
    if (!token.startsWith("0x") || token.size() < 3 || token.size() > 4)
        return false;
    bool ok = false;
    const uint v = token.mid(2).toUInt(&ok, 16);
    *value = quint8(v);
    return ok && v <= 0xFF;
}

} // namespace

bool FakeBoard::startToolPort(uint16_t port)
{
    return openListener(port, m_toolListen, m_toolPort);
}

uint16_t FakeBoard::toolPort() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_toolPort;
}

// The split relies on the order of the enumerators: kinds from StreamStall on wait for the next
// reply that announces a stream, while earlier kinds hit the next reply of whatever sort. Both
// queues are first in, first out, and each fault is used once.
void FakeBoard::scriptControlFault(const FakeControlFault &fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fault.kind >= FakeControlFault::StreamStall)
        m_streamFaults << fault;
    else
        m_replyFaults << fault;
}

void FakeBoard::setAiqMode(int mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aiqMode = mode;
}

void FakeBoard::setJ2sVersion(const QByteArray &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_j2sVersion = text;
}

// Tests can call this to predict the conversion result. The header takes 16 bytes: an eight-byte
// mark, then the JSON's size and CRC-32, both little-endian. Ten bytes of JSON give 26 bytes, with
// 0A 00 00 00 at offset 8.
QByteArray FakeBoard::j2sBinaryOf(const QByteArray &json)
{
    return QByteArray("VXIQBIN1", 8) + u32Le(quint32(json.size())) + u32Le(crc32Of(json)) + json;
}

QByteArray FakeBoard::j2sProgram() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_j2sProgram;
}

QByteArray FakeBoard::j2sJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_j2sJson;
}

// Registers that were never set read as 0, and so do those of an unknown device, because value()
// returns a default without adding an entry.
QByteArray FakeBoard::i2cRegisters(int bus, int device, quint32 address, int count) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const I2cDevice d = m_i2cDevices.value(qMakePair(bus, device));
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += char(d.bytes.value(address + quint32(i), 0));
    return bytes;
}

// Creates the device if it is new. Its address width stays as it is; runI2cCommand sets that when
// a read comes in.
void FakeBoard::setI2cRegisters(int bus, int device, quint32 address, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    I2cDevice &d = m_i2cDevices[qMakePair(bus, device)];
    for (int i = 0; i < bytes.size(); ++i)
        d.bytes[address + quint32(i)] = quint8(bytes[i]);
}

QStringList FakeBoard::i2cCommands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_i2cCommands;
}

QList<FakeControlFrame> FakeBoard::controlFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_controlFrames;
}

// Counts frames since the board was made, not since the call, and includes malformed ones, as
// handleControlFrame records a frame before it checks it. Returns false if the count is not
// reached in time.
bool FakeBoard::waitForControlFrames(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_controlFrames.size() >= count; });
}

void FakeBoard::setControlLineListener(std::function<void(const QByteArray &)> listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_controlLineListener = std::move(listener);
}

// Returns 2 for a complete tag, 1 while the bytes so far could still become one, and 0 when no tag
// of this port fits. "ISP_O" gives 1 and "ISP_ON" with two zeros gives 2; an empty inbox also
// gives 1.
int FakeBoard::controlTagAt(const ConnectionPtr &connection) const
{
    const QByteArray &inbox = connection->inbox;
    const int n = qMin(inbox.size(), 8);
    auto match = [&](const char *const *tags, int count) {
        for (int i = 0; i < count; ++i) {
            const QByteArray field = tagField(tags[i]);
            if (std::memcmp(inbox.constData(), field.constData(), size_t(n)) == 0)
                return n == 8 ? 2 : 1;
        }
        return 0;
    };
    return connection->toolPort ? match(kToolTags, 2) : match(kBoardTags, 3);
}

// The listener is copied under the lock and called after its release. A listener that calls back
// into a method taking m_mutex would otherwise deadlock, since std::mutex is not recursive.
void FakeBoard::controlLine(const QByteArray &line)
{
    std::function<void(const QByteArray &)> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        listener = m_controlLineListener;
    }
    if (listener)
        listener(line);
}

// Needs a whole 72-byte frame, as fields are read at fixed offsets: tag 0, command 8, id 10,
// version 12, length 20, data 22, sum 70, with the numbers little-endian. The frame is recorded
// and logged first, then checked, then passed to the handler for its tag.
void FakeBoard::handleControlFrame(const ConnectionPtr &connection, const QByteArray &raw)
{
    FakeControlFrame frame;
    frame.raw = raw;
    frame.tag = raw.left(8);
    // Drops the zero padding so the tag compares equal to a plain literal such as "IGNORE".
    frame.tag.truncate(int(qstrnlen(frame.tag.constData(), 8)));
    frame.command = qFromLittleEndian<quint16>(raw.constData() + 8);
    frame.id = qFromLittleEndian<quint16>(raw.constData() + 10);
    frame.length = qFromLittleEndian<quint16>(raw.constData() + 20);
    // The stored data is cut at 48 bytes, but frame.length keeps the number the host sent, so the
    // check below can still see an oversized one.
    frame.data = raw.mid(22, qMin(frame.length, kDataSize));
    frame.toolPort = connection->toolPort;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_controlFrames << frame;
    }
    m_changed.notify_all();
    controlLine(QByteArray("frame tag=") + frame.tag + " cmd=" + QByteArray::number(frame.command) + " id="
                + QByteArray::number(frame.id) + " len=" + QByteArray::number(frame.length) + " data="
                + frame.data.toHex());

    // Collects what is wrong instead of stopping at the first fault, so one bad frame can report
    // several. With length 8, for example, the 40 bytes from offset 30 to 69 must be zero.
    QStringList violations;
    if (frame.length > kDataSize)
        violations << QStringLiteral("length %1").arg(frame.length);
    else if (raw.mid(22 + frame.length, kDataSize - frame.length) != QByteArray(kDataSize - frame.length, '\0'))
        violations << QStringLiteral("data past length");
    if (sumOf(frame.data) != qFromLittleEndian<quint16>(raw.constData() + 70))
        violations << QStringLiteral("bad sum");
    // The version field depends on the request: ISP_ON and the AIQ request must carry "V2" padded
    // with zeros, and other frames must leave the field zero.
    const bool aiq = frame.tag == "IGNORE" && frame.command == 0x80;
    const QByteArray version = (frame.tag == "ISP_ON" || aiq) ? QByteArray("V2\0\0\0\0\0\0", 8) : QByteArray(8, '\0');
    if (raw.mid(12, 8) != version)
        violations << QStringLiteral("version %1").arg(QString::fromLatin1(raw.mid(12, 8).toHex()));
    // A malformed frame gets no reply; the host sees silence and the test sees the protocol
    // errors.
    if (!violations.isEmpty()) {
        for (const QString &what : violations)
            protocolError(QStringLiteral("%1 frame: %2").arg(QString::fromLatin1(frame.tag), what));
        return;
    }
    if (aiq)
        answerAiq(connection, frame);
    else if (frame.tag == "I2CFUNC")
        answerI2c(connection, frame);
    else if (frame.tag == "J2SFUNC")
        answerJ2s(connection, frame);
    else if (answerCapture(connection, frame))
        return;
    else
        protocolError(QStringLiteral("%1 frame: unknown command %2 id %3")
                          .arg(QString::fromLatin1(frame.tag))
                          .arg(frame.command)
                          .arg(frame.id));
}

// Both accepted ids get the same answer, one data byte holding the mode, with the request's id
// echoed. The request data must be exactly the four bytes 80 00 00 00; anything else is reported
// and left unanswered.
void FakeBoard::answerAiq(const ConnectionPtr &connection, const FakeControlFrame &frame)
{
    if ((frame.id != 0x0102 && frame.id != 0x0103) || frame.data != QByteArray("\x80\0\0\0", 4)) {
        protocolError(QStringLiteral("IGNORE frame: unknown AIQ request id %1 data %2")
                          .arg(frame.id)
                          .arg(QString::fromLatin1(frame.data.toHex())));
        return;
    }
    int mode;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        mode = m_aiqMode;
    }
    sendControlReply(connection, replyFrame("IGNORE", frame.command, frame.id, "V2", QByteArray(1, char(mode))), false);
}

// Takes count raw bytes, which follow the host's frame without framing of their own. Bytes already
// in the inbox count first and the socket supplies the rest. True means the bytes came and their
// CRC matches; on a CRC mismatch *bytes is filled all the same, so callers must test the result.
bool FakeBoard::readHostStream(const ConnectionPtr &connection, quint32 count, quint32 crc, QByteArray *bytes,
                               bool mayGiveUp)
{
    QByteArray &inbox = connection->inbox;
    // One deadline covers the whole stream, so a slow trickle of bytes does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHostStreamWaitMs);
    while (quint32(inbox.size()) < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Polling the wake descriptor beside the socket lets the board interrupt this wait instead
        // of sitting out the full ten seconds.
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {connection->fd, POLLIN, 0}};
        if (left.count() <= 0 || ::poll(fds, 2, int(left.count())) <= 0 || fds[0].revents)
            break;
        char buffer[65536];
        const ssize_t got = ::recv(connection->fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        inbox.append(buffer, int(got));
    }
    if (quint32(inbox.size()) < count) {
        // After a reply spoiled by a fault the host may rightly send nothing, which is no protocol
        // error. A stream that starts and then stops is still reported.
        if (mayGiveUp && inbox.isEmpty())
            return false;
        protocolError(QStringLiteral("stream of %1 bytes: %2 came").arg(count).arg(inbox.size()));
        // The leftover is part of a stream, so it must not stay to be parsed as the start of a
        // control frame.
        inbox.clear();
        return false;
    }
    *bytes = inbox.left(int(count));
    // Removes just the stream; bytes behind it stay in the inbox as the beginning of what the host
    // sent next.
    inbox.remove(0, int(count));
    const bool crcOk = crc32Of(*bytes) == crc;
    controlLine("stream in bytes=" + QByteArray::number(count) + " crc=" + (crcOk ? "ok" : "bad"));
    if (!crcOk)
        protocolError(QStringLiteral("stream of %1 bytes: CRC-32 differs").arg(count));
    return crcOk;
}

// Sends a reply after applying at most one reply fault and, if it announces a stream, one stream
// fault. The result tells whether the host should still act on the reply. Callers pass its
// negation to readHostStream as mayGiveUp, so it speaks of the reply's content, not of whether the
// write succeeded.
bool FakeBoard::sendControlReply(const ConnectionPtr &connection, QByteArray reply, bool announcesStream)
{
    bool faulty = false;
    FakeControlFault fault;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_replyFaults.isEmpty()) {
            fault = m_replyFaults.takeFirst();
            faulty = true;
        }
        // The stream fault is chosen now, because some kinds falsify the announcement, but it is
        // kept on the connection because others act later in sendStream. Clearing first drops a
        // fault left from a stream the host never fetched.
        if (announcesStream) {
            connection->pendingStreamFaults.clear();
            if (!m_streamFaults.isEmpty())
                connection->pendingStreamFaults << m_streamFaults.takeFirst();
        }
    }
    for (const FakeControlFault &streamFault : qAsConst(connection->pendingStreamFaults)) {
        if (streamFault.kind == FakeControlFault::WrongCrc)
            qToLittleEndian(qFromLittleEndian<quint32>(reply.constData() + 28) + 1, reply.data() + 28);
        else if (streamFault.kind == FakeControlFault::AnnouncedTotal)
            qToLittleEndian(quint32(streamFault.bytes), reply.data() + 24);
        // Without a new sum the host would reject the frame for its sum and never get to the false
        // total or CRC.
        resum(reply);
    }
    if (!faulty) {
        writeAll(connection, reply);
        return true;
    }
    // WrongId counts as intact, so a host that then sends no stream is reported, unlike after a
    // bad sum or a short frame.
    const bool intact = fault.kind == FakeControlFault::Delay || fault.kind == FakeControlFault::SplitWrite
        || fault.kind == FakeControlFault::WrongId;
    switch (fault.kind) {
    case FakeControlFault::Delay:
        if (!pause(fault.delayMs))
            return intact;
        break;
    case FakeControlFault::Silence:
        return intact;
    case FakeControlFault::BadSum:
        // Adds one to the sum modulo 65536, so it is certain to differ from the right one.
        qToLittleEndian(quint16(qFromLittleEndian<quint16>(reply.constData() + 70) + 1), reply.data() + 70);
        break;
    case FakeControlFault::Short:
        // The cap of 71 bytes makes sure the frame is never complete, whatever size the test asks
        // for.
        reply.truncate(qBound(0, fault.bytes, kFrameSize - 1));
        break;
    case FakeControlFault::Length49:
        // One more than the data field holds. The sum is left as computed for the real data.
        qToLittleEndian(quint16(49), reply.data() + 20);
        break;
    case FakeControlFault::WrongId:
        qToLittleEndian(quint16(qFromLittleEndian<quint16>(reply.constData() + 10) + 1), reply.data() + 10);
        break;
    case FakeControlFault::WrongProcessId:
        // Changes the first data byte, for example 0x81 to 0x82, and sums again, so that byte is
        // the one thing the host can object to.
        reply[22] = char(quint8(reply[22]) + 1);
        resum(reply);
        break;
    case FakeControlFault::Status: {
        const QByteArray status = fault.status.left(kDataSize);
        std::memcpy(reply.data() + 22, status.constData(), size_t(status.size()));
        // The status is laid over the start of the data and the length can grow but not shrink.
        // One status byte over a ten-byte announcement leaves length 10, with the old total and
        // CRC behind it.
        const int length = qMax<int>(qFromLittleEndian<quint16>(reply.constData() + 20), status.size());
        qToLittleEndian(quint16(length), reply.data() + 20);
        resum(reply);
        break;
    }
    // Sends the first part, waits, then lets the common write below send the rest, so the host
    // must assemble a frame from two reads.
    case FakeControlFault::SplitWrite:
        writeAll(connection, reply.left(fault.bytes));
        if (!pause(fault.delayMs))
            return intact;
        reply.remove(0, qMin(fault.bytes, reply.size()));
        break;
    default:
        break;
    }
    writeAll(connection, reply);
    return intact;
}

// Sends the stream announced earlier, as raw bytes. Both the stream and its faults are taken off
// the connection first, so asking again sends nothing more. WrongCrc and AnnouncedTotal need no
// work here: they already changed the announcement, and the true bytes go out in full.
void FakeBoard::sendStream(const ConnectionPtr &connection)
{
    QByteArray bytes = connection->pendingStream;
    connection->pendingStream.clear();
    const QList<FakeControlFault> faults = connection->pendingStreamFaults;
    connection->pendingStreamFaults.clear();
    for (const FakeControlFault &fault : faults) {
        if (fault.kind == FakeControlFault::StreamStall) {
            // The rest never comes; the connection stays open until the host gives up.
            writeAll(connection, bytes.left(fault.bytes));
            return;
        }
        if (fault.kind == FakeControlFault::CloseMidStream) {
            writeAll(connection, bytes.left(fault.bytes));
            closeConnection(connection);
            return;
        }
    }
    writeAll(connection, bytes);
}

// Parses the whole command before touching any state, so a rejected one is neither recorded nor
// able to create a device. For a read, output becomes text such as "0x55 0x00"; for a write it
// stays empty.
bool FakeBoard::runI2cCommand(const QByteArray &text, QByteArray *output)
{
    // " /data/i2ctransfer -f -y <bus> w<N>@<device> <N bytes> [r<count>]"
    const QList<QByteArray> tokens = text.split(' ');
    auto bad = [&](const char *why) {
        protocolError(QStringLiteral("i2c command %1: %2").arg(QLatin1String(why), QString::fromLatin1(text)));
        return false;
    };
    // The text starts with a space, so the first token must be empty. Splitting at single spaces
    // also means a doubled space yields an empty token, which fails one of the checks.
    if (tokens.size() < 6 || !tokens[0].isEmpty() || tokens[1] != "/data/i2ctransfer" || tokens[2] != "-f"
        || tokens[3] != "-y")
        return bad("not a transfer");
    bool ok = false;
    const int bus = tokens[4].toInt(&ok);
    // toInt accepts a leading plus sign, hence the separate test.
    if (!ok || bus < 0 || tokens[4].startsWith('+'))
        return bad("bad bus");
    const QByteArray write = tokens[5];
    const int at = write.indexOf('@');
    // The '@' can be at index 2 at the earliest, as in "w1@0x36"; this also catches a missing '@',
    // where indexOf gives -1.
    if (!write.startsWith('w') || at < 2)
        return bad("bad write element");
    const int written = write.mid(1, at - 1).toInt(&ok);
    quint8 device = 0;
    if (!ok || written < 1 || !hexByteToken(write.mid(at + 1), &device))
        return bad("bad write element");
    if (tokens.size() < 6 + written)
        return bad("fewer bytes than the write element counts");
    QByteArray bytes;
    for (int i = 0; i < written; ++i) {
        quint8 b = 0;
        if (!hexByteToken(tokens[6 + i], &b))
            return bad("bad byte");
        bytes += char(b);
    }
    // -1 means no read element, which differs from "r0", a valid read of no bytes.
    int readCount = -1;
    const int rest = tokens.size() - 6 - written;
    if (rest == 1) {
        const QByteArray r = tokens.last();
        readCount = r.mid(1).toInt(&ok);
        if (!r.startsWith('r') || !ok || readCount < 0 || readCount > kI2cReadLimit)
            return bad("bad read element");
    } else if (rest != 0) {
        return bad("tokens after the bytes");
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_i2cCommands << QString::fromLatin1(text);
    I2cDevice &d = m_i2cDevices[qMakePair(bus, int(device))];
    // A write does not show where its address ends and its data begins, so the width is learnt
    // from reads, whose written bytes are the address, up to four. After "w2@0x36 0x30 0x0a r1"
    // the device has two address bytes, and "w3@0x36 0x30 0x0a 0x55" stores 0x55 at 0x300a.
    if (readCount >= 0)
        d.addressBytes = qMin(written, 4);
    // A write may carry fewer bytes than the learnt width; the smaller number keeps the loop
    // inside the bytes that came.
    const int addressBytes = qMin(d.addressBytes, written);
    quint32 address = 0;
    // The address is sent high byte first: 0x30 0x0a becomes 0x300a.
    for (int i = 0; i < addressBytes; ++i)
        address = (address << 8) | quint8(bytes[i]);
    for (int i = addressBytes; i < written; ++i)
        d.bytes[address + quint32(i - addressBytes)] = quint8(bytes[i]);
    output->clear();
    for (int i = 0; i < readCount; ++i) {
        if (i > 0)
            *output += ' ';
        *output += QByteArray("0x") + QByteArray::number(d.bytes.value(address + quint32(i), 0), 16).rightJustified(2, '0');
    }
    return true;
}

// A read takes two request frames. The first, id 1, announces the command text; the board answers
// 0x81, takes the text as a stream, runs it and announces the output's size and CRC. The second,
// id 3, fetches that output. A write ends after the first with a one-byte verdict.
void FakeBoard::answerI2c(const ConnectionPtr &connection, const FakeControlFrame &frame)
{
    const QByteArray tag = "I2CFUNC";
    if (frame.command == 0x4001 && frame.id == 1 && frame.data == QByteArray(1, char(0x80))) {
        sendControlReply(connection, replyFrame(tag, frame.command, 1, QByteArray(), QByteArray("\x81\x00", 2)), false);
        return;
    }
    if ((frame.command == 0x4002 || frame.command == 0x4003) && frame.id == 1 && frame.length == 8) {
        const quint32 count = qFromLittleEndian<quint32>(frame.data.constData());
        const quint32 crc = qFromLittleEndian<quint32>(frame.data.constData() + 4);
        // This reply must go out before the wait below, since it is what tells the host to send
        // the command text.
        const bool intact =
            sendControlReply(connection, replyFrame(tag, frame.command, 1, QByteArray(), QByteArray(1, char(0x81))), false);
        QByteArray text;
        if (!readHostStream(connection, count, crc, &text, !intact)) {
            // A failed stream is answered with one zero byte, while a command that fails later
            // gets two.
            sendControlReply(connection, replyFrame(tag, frame.command, 1, QByteArray(), QByteArray(1, '\0')), false);
            return;
        }
        controlLine("i2c" + text);
        QByteArray output;
        const bool isRead = text.contains(" r");
        // 0x4003 must carry a read and 0x4002 a write. On a mismatch the command is not run, so
        // the error is reported here; runI2cCommand reports its own failures.
        if ((frame.command == 0x4003) != isRead || !runI2cCommand(text, &output)) {
            if ((frame.command == 0x4003) != isRead)
                protocolError(QStringLiteral("i2c command under the wrong command code: %1").arg(QString::fromLatin1(text)));
            sendControlReply(connection, replyFrame(tag, frame.command, 1, QByteArray(), QByteArray(2, '\0')), false);
            return;
        }
        if (frame.command == 0x4002) {
            sendControlReply(connection, replyFrame(tag, frame.command, 1, QByteArray(), QByteArray(1, '\1')), false);
            return;
        }
        // The output waits on the connection until the host's id 3 frame asks for it.
        connection->pendingStream = output;
        sendControlReply(connection,
                         replyFrame(tag, frame.command, 1, QByteArray(),
                                    statusAnnouncing(quint32(output.size()), crc32Of(output))),
                         true);
        return;
    }
    if (frame.command == 0x4003 && frame.id == 3 && frame.data == QByteArray(1, char(0x81))) {
        sendStream(connection);
        return;
    }
    protocolError(QStringLiteral("I2CFUNC frame: unknown command %1 id %2").arg(frame.command).arg(frame.id));
}

// Works like the I2C service, but the uploads, 0x3002 for the program and 0x3003 for the JSON, are
// stored on the board. The conversion, 0x3004, uses the last JSON stored, so that upload must come
// first; the result is fetched with id 2, not 3.
void FakeBoard::answerJ2s(const ConnectionPtr &connection, const FakeControlFrame &frame)
{
    const QByteArray tag = "J2SFUNC";
    if (frame.command == 0x3001 && frame.id == 1 && frame.data == QByteArray(1, char(0x80))) {
        QByteArray version;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            version = m_j2sVersion;
        }
        // The version goes out with a closing zero byte, but a text of 48 characters or more fills
        // the data field and loses it.
        sendControlReply(connection, replyFrame(tag, frame.command, 1, QByteArray(), (version + '\0').left(kDataSize)),
                         false);
        return;
    }
    if ((frame.command == 0x3002 || frame.command == 0x3003) && frame.id == 1 && frame.length == 8) {
        const quint32 count = qFromLittleEndian<quint32>(frame.data.constData());
        const quint32 crc = qFromLittleEndian<quint32>(frame.data.constData() + 4);
        const bool intact =
            sendControlReply(connection, replyFrame(tag, frame.command, 1, QByteArray(), QByteArray(1, char(0x81))), false);
        QByteArray bytes;
        const bool ok = readHostStream(connection, count, crc, &bytes, !intact);
        // Stored only after the CRC matched, so a failed upload leaves the earlier program or JSON
        // in place.
        if (ok) {
            std::lock_guard<std::mutex> lock(m_mutex);
            (frame.command == 0x3002 ? m_j2sProgram : m_j2sJson) = bytes;
        }
        sendControlReply(connection, replyFrame(tag, frame.command, 1, QByteArray(), QByteArray(1, ok ? '\1' : '\0')),
                         false);
        return;
    }
    if (frame.command == 0x3004 && frame.id == 1 && frame.data == QByteArray(1, char(0x80))) {
        // Copied under the lock, so building the binary and computing its CRC do not hold up other
        // threads.
        QByteArray json;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            json = m_j2sJson;
        }
        // The two zero bytes refuse the conversion, and no stream is prepared.
        if (json.isEmpty()) {
            protocolError(QStringLiteral("J2SFUNC frame: convert before a JSON file"));
            sendControlReply(connection, replyFrame(tag, frame.command, 1, QByteArray(), QByteArray(2, '\0')), false);
            return;
        }
        const QByteArray binary = j2sBinaryOf(json);
        connection->pendingStream = binary;
        sendControlReply(connection,
                         replyFrame(tag, frame.command, 1, QByteArray(),
                                    statusAnnouncing(quint32(binary.size()), crc32Of(binary))),
                         true);
        return;
    }
    if (frame.command == 0x3004 && frame.id == 2 && frame.data == QByteArray(1, char(0x81))) {
        sendStream(connection);
        return;
    }
    protocolError(QStringLiteral("J2SFUNC frame: unknown command %1 id %2").arg(frame.command).arg(frame.id));
}
