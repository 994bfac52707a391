/*
 * Cuts a byte stream into answers, whose header gives their length, and text messages, which run
 * to an end marker. append() adds to one buffer; extract() repeats cutOne() until more bytes are
 * needed, then drops the consumed front. The state, the frame start (m_read) and the search
 * position (m_scan) stay in members between calls, so a frame may arrive in pieces. Both positions
 * are offsets into m_buffer and must shift whenever its front is removed. Finished frames and log
 * lines queue up until the take methods hand them over.
 */
#include "frameextractor.h"

#include <cstring>
#include <utility>

const QByteArray kToolServerMsgStart = QByteArrayLiteral("#&#^ToolServerMsg#&#^");
const QByteArray kToolServerMsgSeparator = QByteArrayLiteral("#&#^");
const QByteArray kToolServerMsgEnd = QByteArrayLiteral("@`#`@`#`");

namespace {

constexpr int kStartSize = 21;
constexpr int kEndSize = 8;
constexpr int kKindNotKnown = -2;
constexpr int kDefaultKind = -1;
// Frames from this size on take the buffer's own memory when it is cheaper than a copy.
constexpr int kShareFrom = 64 * 1024;

enum class Match { None, Partial, Full };

Match matchPrefix(const char *p, int avail, const char *pattern, int size)
{
    // No bytes at all count as Partial, since nothing contradicts the pattern yet. With two bytes
    // of the four-byte magic held, both right gives Partial and a wrong one gives None.
    const int n = qMin(avail, size);
    if (n <= 0 || std::memcmp(p, pattern, size_t(n)) != 0)
        return n <= 0 ? Match::Partial : Match::None;
    return n == size ? Match::Full : Match::Partial;
}

enum class Start { None, Partial, Answer, Message };

Start classifyStart(const char *p, int avail)
{
    const Match answer = matchPrefix(p, avail, kParamPacketMagic, 4);
    if (answer == Match::Full)
        return Start::Answer;
    const Match message = matchPrefix(p, avail, kToolServerMsgStart.constData(), kStartSize);
    if (message == Match::Full)
        return Start::Message;
    return answer == Match::Partial || message == Match::Partial ? Start::Partial : Start::None;
}

} // namespace

const QVector<MessageKindRule> &messageKindRules()
{
    static const QVector<MessageKindRule> rules = {
        {"SendFile", MessageEnd::EndMarkerThenFrameOrQuiet},
    };
    return rules;
}

namespace {

// Each rule's kind followed by the separator, as it begins a message's body.
const QVector<QByteArray> &ruleHeads()
{
    static const QVector<QByteArray> heads = [] {
        QVector<QByteArray> out;
        // The separator makes the kind match as a whole: SendFile2 does not take SendFile's rule.
        // The order must follow messageKindRules(), because m_messageRule indexes that list too.
        for (const MessageKindRule &rule : messageKindRules())
            out << QByteArray(rule.kind) + kToolServerMsgSeparator;
        return out;
    }();
    return heads;
}

} // namespace

FrameExtractor::FrameExtractor(int messageCap, uint32_t payloadCap)
    : m_messageCap(messageCap)
    , m_payloadCap(payloadCap)
{
}

void FrameExtractor::append(const char *data, int size)
{
    if (size <= 0)
        return;
    // Growing or detaching would allocate anyway, so the memory of an earlier frame is tried
    // first. The size asked for leaves out the consumed bytes before m_read, which reuseSpare()
    // does not carry over.
    if (!m_buffer.isDetached() || m_buffer.size() + size > m_buffer.capacity())
        reuseSpare(m_buffer.size() - m_read + size);
    m_buffer.append(data, size);
}

void FrameExtractor::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_read == m_buffer.size()) {
        // Nothing held: the chunk becomes the buffer, shared rather than copied.
        m_buffer = bytes;
        m_read = 0;
        m_scan = 0;
        return;
    }
    if (!m_buffer.isDetached() || m_buffer.size() + bytes.size() > m_buffer.capacity())
        reuseSpare(m_buffer.size() - m_read + bytes.size());
    m_buffer.append(bytes);
}

bool FrameExtractor::reuseSpare(int need)
{
    if (!m_spare.isDetached() || m_spare.capacity() < need || m_spare.capacity() <= m_buffer.capacity())
        return false;
    // The taker of an earlier large frame has let go of it: its pages are written already,
    // where a new buffer would first touch fresh ones.
    m_spare.reserve(m_spare.capacity()); // emptying keeps the memory
    m_spare.resize(0);
    m_spare.append(m_buffer.constData() + m_read, m_buffer.size() - m_read);
    m_buffer.swap(m_spare);
    m_spare.clear();
    m_scan = qMax(0, m_scan - m_read);
    m_read = 0;
    return true;
}

void FrameExtractor::lend(const QByteArray &frame)
{
    if (frame.size() >= kShareFrom)
        m_spare = frame;
}

void FrameExtractor::extract()
{
    while (cutOne()) {
    }
    compact();
}

void FrameExtractor::compact()
{
    if (m_read == 0)
        return;
    if (m_read == m_buffer.size())
        emptyBuffer();
    else
        m_buffer.remove(0, m_read);
    m_scan = qMax(0, m_scan - m_read);
    m_read = 0;
}

void FrameExtractor::emptyBuffer()
{
    // Only memory that nobody else holds is kept; a shared buffer is just let go.
    if (m_buffer.isDetached()) {
        m_buffer.reserve(m_buffer.capacity()); // emptying keeps the memory for the next frame
        m_buffer.resize(0);
    } else {
        m_buffer.clear();
    }
}

// Hands out the frame by the cheapest of three ways. Afterwards m_read is 0 in the first two and
// `end` in the third, so callers must not go on using offsets taken before the call.
QByteArray FrameExtractor::cutFrame(int end)
{
    const int n = end - m_read;
    const int rest = m_buffer.size() - end;
    QByteArray out;
    if (m_read == 0 && rest == 0) {
        // The frame is the whole buffer: handed out as it is.
        out.swap(m_buffer);
        m_read = 0;
        m_scan = 0;
        lend(out);
        return out;
    }
    // For example, a frame of 100000 bytes with 300 after it costs a copy of 300 bytes. A shared
    // buffer is left out because truncate() would then have to copy the frame.
    if (m_read == 0 && n >= kShareFrom && rest <= n && m_buffer.isDetached()) {
        // A large frame at the front: the buffer becomes the frame, the smaller rest is copied.
        QByteArray tail(m_buffer.constData() + end, rest);
        out.swap(m_buffer);
        out.truncate(n);
        m_buffer.swap(tail);
        m_scan = qMax(0, m_scan - end);
        m_read = 0;
        lend(out);
        return out;
    }
    out = QByteArray(m_buffer.constData() + m_read, n);
    m_read = end;
    return out;
}

// True means progress (a new state, a frame or dropped bytes) and asks for another round; false
// means nothing more can be done until bytes arrive.
bool FrameExtractor::cutOne()
{
    if (m_read >= m_buffer.size())
        return false;
    switch (m_state) {
    case State::Start:
        return startFrame();
    case State::Answer:
        return cutAnswer();
    case State::Message:
        return cutMessage();
    }
    return false;
}

bool FrameExtractor::startFrame()
{
    switch (classifyStart(m_buffer.constData() + m_read, m_buffer.size() - m_read)) {
    case Start::Answer:
        m_state = State::Answer;
        m_headerLogged = false;
        return true;
    case Start::Message:
        m_state = State::Message;
        m_scan = m_read + kStartSize;
        m_messageRule = kKindNotKnown;
        return true;
    case Start::Partial:
        return false;
    case Start::None:
        break;
    }
    m_log << QStringLiteral("INET receive : packet magic check failed. return");
    resync(m_read + 1);
    return true;
}

void FrameExtractor::resync(int from)
{
    const char *data = m_buffer.constData();
    const int size = m_buffer.size();
    int at = from;
    for (; at < size; ++at) {
        const char c = data[at];
        // The first-byte test spares other bytes the full comparison. A partial start at the tail
        // also stops the search, so a final '#' is kept in case the rest of a marker follows.
        if ((c == kParamPacketMagic[0] || c == '#') && classifyStart(data + at, size - at) != Start::None)
            break;
    }
    m_log << QStringLiteral("%1 bytes dropped before the next frame start").arg(at - m_read);
    m_read = at;
    m_state = State::Start;
}

bool FrameExtractor::cutAnswer()
{
    const int avail = m_buffer.size() - m_read;
    if (avail < kParamPacketHeaderSize)
        return false;
    const ParamPacketHeader header = readParamPacketHeader(m_buffer.constData() + m_read);
    const uint32_t size = header.payloadSize;
    if (!m_headerLogged) {
        m_log << QStringLiteral("payload_size: %1").arg(size);
        m_headerLogged = true;
    }
    // With a size out of range the whole header is disbelieved: the search goes on one byte later,
    // so a real start inside these 24 bytes is still found.
    if (size == 0 || size > m_payloadCap) {
        m_log << QStringLiteral("remainDataSize==0 or > 5M break.");
        resync(m_read + 1);
        return true;
    }
    const int total = kParamPacketHeaderSize + int(size) + kParamPacketTrailerSize;
    if (avail < total) {
        // The rest of this answer is still to come: make room for all of it once.
        if (total >= kShareFrom && m_buffer.capacity() - m_read < total && !reuseSpare(total)) {
            // Moving the held bytes to the front first keeps consumed ones out of the new
            // allocation.
            compact();
            m_buffer.reserve(total);
        }
        return false;
    }
    const uint32_t repeated = header.repeatedSize;
    m_state = State::Start;
    // Here the length is believed, so the answer is skipped as a whole and the next frame starts
    // right behind it. A repeated size below the first is accepted.
    if (repeated > size) {
        m_log << QStringLiteral("second size %1 above the first %2: answer dropped").arg(repeated).arg(size);
        m_read += total;
        return true;
    }
    BoardFrame frame;
    frame.kind = BoardFrame::Answer;
    frame.bytes = cutFrame(m_read + total);
    ParamPacket &packet = frame.packet;
    packet.commandID = header.commandID;
    packet.word8 = header.word8;
    packet.word12 = header.word12;
    packet.payloadSize = size;
    packet.repeatedSize = repeated;
    packet.trailer = frame.bytes.right(kParamPacketTrailerSize);
    // Shares the bytes instead of copying them, so both frame.bytes and packet.raw must be gone
    // before reuseSpare() can take the memory.
    packet.raw = frame.bytes;
    m_frames.append(std::move(frame));
    return true;
}

bool FrameExtractor::cutMessage()
{
    const char *data = m_buffer.constData();
    const int size = m_buffer.size();
    const int kindAt = m_read + kStartSize;
    if (m_messageRule == kKindNotKnown) {
        const QVector<QByteArray> &heads = ruleHeads();
        bool undecided = false;
        int found = kDefaultKind;
        for (int i = 0; i < heads.size() && found == kDefaultKind; ++i) {
            const QByteArray &head = heads[i];
            const Match m = matchPrefix(data + kindAt, size - kindAt, head.constData(), head.size());
            if (m == Match::Full)
                found = i;
            else if (m == Match::Partial)
                undecided = true;
        }
        // With only "Send" received the kind could still be SendFile. Settling for the default too
        // early could end the message at a marker inside its data.
        if (found == kDefaultKind && undecided)
            return false;
        m_messageRule = found;
    }
    const MessageEnd rule =
        m_messageRule == kDefaultKind ? MessageEnd::FirstEndMarker : messageKindRules()[m_messageRule].end;

    for (;;) {
        const int from = qMax(m_scan, kindAt);
        const void *hit = from < size ? memmem(data + from, size_t(size - from), kToolServerMsgEnd.constData(), kEndSize)
                                      : nullptr;
        if (!hit) {
            // The last seven bytes may begin a marker split between chunks, so they are searched
            // again: with 1000 bytes in the buffer the next search starts at 993.
            m_scan = qMax(kindAt, size - (kEndSize - 1));
            break;
        }
        const int marker = int(static_cast<const char *>(hit) - data);
        const int after = marker + kEndSize;
        if (rule == MessageEnd::FirstEndMarker) {
            emitMessage(after);
            return true;
        }
        const Start next = after < size ? classifyStart(data + after, size - after) : Start::Partial;
        if (next == Start::Answer || next == Start::Message) {
            emitMessage(after);
            return true;
        }
        if (next == Start::Partial) {
            // Decided by the bytes still to come, or by the quiet time.
            m_scan = marker;
            break;
        }
        // One byte on, not eight, because markers can overlap: in "@`#`@`#`@`#`" one begins at 0
        // and another at 4.
        m_scan = marker + 1;
    }
    // This also bounds a message whose end never comes. The state returns to Start, so later bytes
    // of it are skipped by resync().
    if (size - m_read > m_messageCap) {
        m_log << QStringLiteral("message over %1 bytes dropped (%2 bytes held)").arg(m_messageCap).arg(size - m_read);
        dropHeld();
    }
    return false;
}

void FrameExtractor::emitMessage(int end)
{
    if (end - m_read > m_messageCap) {
        m_log << QStringLiteral("message over %1 bytes dropped (%2 bytes)").arg(m_messageCap).arg(end - m_read);
        m_read = end;
        m_scan = end;
        m_state = State::Start;
        return;
    }
    BoardFrame frame;
    frame.kind = BoardFrame::Message;
    frame.bytes = cutFrame(end);
    m_frames.append(std::move(frame));
    // cutFrame() may have moved the rest to the front, so `end` may no longer hold and the new
    // m_read is used.
    m_scan = m_read;
    m_state = State::Start;
}

void FrameExtractor::dropHeld()
{
    m_read = m_buffer.size();
    m_scan = m_read;
    m_state = State::Start;
}

bool FrameExtractor::waitingForQuiet() const
{
    if (m_state != State::Message || m_messageRule < 0
        || messageKindRules()[m_messageRule].end != MessageEnd::EndMarkerThenFrameOrQuiet)
        return false;
    // At least 21 + 8 = 29 bytes, so the end marker cannot overlap the start marker.
    return m_buffer.size() - m_read >= kStartSize + kEndSize && m_buffer.endsWith(kToolServerMsgEnd);
}

void FrameExtractor::quietTimePassed()
{
    if (!waitingForQuiet())
        return;
    emitMessage(m_buffer.size());
    extract();
}

void FrameExtractor::timeOut()
{
    const int held = pendingBytes();
    if (held == 0)
        return;
    m_log << QStringLiteral("receive time-out: %1 bytes of a partial frame dropped").arg(held);
    dropHeld();
    extract();
}

QVector<BoardFrame> FrameExtractor::takeFrames()
{
    QVector<BoardFrame> out;
    out.swap(m_frames);
    return out;
}

QStringList FrameExtractor::takeLogLines()
{
    QStringList out;
    out.swap(m_log);
    return out;
}

// Frames and log lines not yet taken are lost too; the two caps stay.
void FrameExtractor::reset()
{
    m_buffer.clear();
    m_spare.clear();
    m_read = 0;
    m_scan = 0;
    m_state = State::Start;
    m_headerLogged = false;
    m_messageRule = kKindNotKnown;
    m_frames.clear();
    m_log.clear();
}
