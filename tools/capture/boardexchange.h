#pragma once
// One control-frame exchange and one announced byte stream over a ByteChannel, with the tools'
// port and waits as named settings that tests shorten.

#include "bytechannel.h"
#include "controlframe.h"

#include <functional>

// The board's tool server for the I2C and JSON-to-binary tools.
constexpr quint16 kToolPort = 5543;

// The tool port and every wait of the board tools (milliseconds). Messages keep the nominal
// seconds whatever these hold. A run copies them when it starts.
struct BoardToolTimes
{
    quint16 toolPort = kToolPort;
    int connectMs = 3000;    // every tool's connection
    int replyMs = 3000;      // I2C replies and output chunks, AIQ replies
    int j2sVersionMs = 8000; // the AIQ version reply
    int j2sReplyMs = 5000;   // the other JSON-to-binary replies
    int j2sChunkMs = 5000;   // each chunk of the converted binary
};
// Process-wide; tests set them before a run starts.
BoardToolTimes &boardToolTimes();

enum class ExchangeResult {
    Ok,       // a reply of 72 bytes whose sum is right
    NoReply,  // nothing came within the wait (or the request could not be written)
    BadReply, // fewer than 72 bytes by the end of the wait or a close, a length above 48, a wrong sum
    Stopped   // the stop token was set
};

// Reads one reply frame: until 72 bytes are in or the wait has run out; bytes after the 72nd
// stay in the channel. The reply's tag, command and version are not checked.
ExchangeResult receiveControlFrame(ByteChannel &channel, int waitMs, ControlFrame *reply, const StopToken &stop);
// Writes the request, then receives its reply.
ExchangeResult exchangeControlFrame(ByteChannel &channel, const ControlFrame &request, int waitMs,
                                    ControlFrame *reply, const StopToken &stop);
// Writes a request that no reply frame follows (a stream may).
bool sendControlFrame(ByteChannel &channel, const ControlFrame &request, const StopToken &stop);

enum class StreamResult {
    Ok,
    TimedOut, // a chunk did not come within its wait (or the peer closed)
    Overrun,  // more bytes came than announced
    OverCap,  // the announced count is above the cap; nothing was read
    Stopped
};

struct StreamLimits
{
    int chunkWaitMs = 3000;
    qint64 cap = 0;                 // the largest count accepted
    qint64 chunkBytes = 1 << 20;    // the most taken at once
    bool refuseExcess = true;       // a byte past the count fails the stream (else it stays unread)
};

// Collects `count` bytes in chunks, waiting up to chunkWaitMs for each; the sink gets each chunk
// in arrival order and may end the stream by returning false (TimedOut is then not reported:
// the result is Stopped).
StreamResult readStream(ByteChannel &channel, qint64 count, const StreamLimits &limits,
                        const std::function<bool(const QByteArray &)> &sink, const StopToken &stop);
// The same into one buffer, which never holds more than count + 1 bytes.
StreamResult readStream(ByteChannel &channel, qint64 count, const StreamLimits &limits, QByteArray *out,
                        const StopToken &stop);
// The same straight into `buffer` (room for count bytes), without a copy per chunk; `arrived`
// sees each piece where it landed. An excess byte is one that is already there once the count is in.
StreamResult readStreamInto(ByteChannel &channel, qint64 count, const StreamLimits &limits, char *buffer,
                            const std::function<void(const char *piece, qint64 size)> &arrived, const StopToken &stop);
