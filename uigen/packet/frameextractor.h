#pragma once
// What arrives from the board on one socket: parameter answers (ParamPacket) and tool-server
// text messages, cut from a byte stream of any chunking. One extractor per connection.

#include "parampacket.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

#include <cstdint>

// "#&#^ToolServerMsg#&#^" kind "#&#^" fields, each followed by "#&#^", then "@`#`@`#`".
extern const QByteArray kToolServerMsgStart;
extern const QByteArray kToolServerMsgSeparator;
extern const QByteArray kToolServerMsgEnd;

// Above the largest file the board sends in one message.
constexpr int kBoardMessageCap = 64 * 1024 * 1024;

// How a message of one kind ends. Kinds not in the table end at their first end marker.
enum class MessageEnd {
    FirstEndMarker,
    // Arbitrary bytes: an end marker counts only when a frame start follows it, or when no
    // byte follows within the quiet time.
    EndMarkerThenFrameOrQuiet,
};

struct MessageKindRule {
    const char *kind;
    MessageEnd end;
};

// The one table of message kinds whose framing differs from the default.
const QVector<MessageKindRule> &messageKindRules();

struct BoardFrame {
    enum Kind { Answer, Message };
    Kind kind = Answer;
    // The whole frame as it stood on the wire.
    QByteArray bytes;
    // Answers only: the decoded packet (its `raw` is `bytes`).
    ParamPacket packet;
};
Q_DECLARE_TYPEINFO(BoardFrame, Q_MOVABLE_TYPE);

// Cuts frames from a persistent buffer. Bytes that start no frame are dropped up to the next
// frame start; a bad answer header resynchronises from its next byte. Each search resumes
// where the previous one stopped, so no byte is searched twice. Not thread-safe.
class FrameExtractor {
public:
    explicit FrameExtractor(int messageCap = kBoardMessageCap, uint32_t payloadCap = kParamPacketMaxPayload);

    // Appends bytes without cutting (a nested receive call); extract() cuts them later.
    void append(const char *data, int size);
    // With nothing held the chunk is kept as it is (shared, not copied).
    void append(const QByteArray &bytes);
    // Cuts every complete frame from the bytes appended so far.
    void extract();
    void feed(const QByteArray &bytes)
    {
        append(bytes);
        extract();
    }
    void feed(const char *data, int size)
    {
        append(data, size);
        extract();
    }

    // No byte came for the quiet time: a held message ending in an end marker is complete.
    void quietTimePassed();
    // No byte came for the receive time-out: the partial frame is dropped.
    void timeOut();
    // True while a message is held that the quiet time would complete.
    bool waitingForQuiet() const;

    bool hasFrame() const { return !m_frames.isEmpty(); }
    // The frames cut so far in arrival order, removed from the extractor.
    QVector<BoardFrame> takeFrames();
    // What happened on the way (sizes read, drops), one log line each.
    QStringList takeLogLines();

    // Bytes held of a frame not yet complete.
    int pendingBytes() const { return m_buffer.size() - m_read; }
    void reset();

private:
    enum class State { Start, Answer, Message };

    bool cutOne();
    bool startFrame();
    bool cutAnswer();
    bool cutMessage();
    void resync(int from);
    // Drops the bytes before the current frame.
    void compact();
    void emptyBuffer();
    // Takes the memory of a frame handed out earlier for the held bytes and `need` bytes in all,
    // when its taker has let go of it and it is larger than the buffer's.
    bool reuseSpare(int need);
    // Keeps a reference to a large frame handed out, to reuse its memory once its taker drops it.
    void lend(const QByteArray &frame);
    // The bytes from the current frame's start to `end`, which becomes the read position.
    QByteArray cutFrame(int end);
    void emitMessage(int end);
    void dropHeld();

    int m_messageCap;
    uint32_t m_payloadCap;
    QByteArray m_buffer;
    // The last large frame handed out (shared with its taker). The buffer and this keep their
    // memory between frames, up to the largest frame so far, until reset().
    QByteArray m_spare;
    int m_read = 0;       // first byte of the current frame
    int m_scan = 0;       // where the next search for an end marker resumes
    State m_state = State::Start;
    bool m_headerLogged = false;
    int m_messageRule = -1; // index into messageKindRules(), -1 default, -2 not known yet
    QVector<BoardFrame> m_frames;
    QStringList m_log;
};
