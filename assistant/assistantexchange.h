#pragma once
// One read exchange of the assistant with the board's tool server, without the socket:
// the request, the collecting of the answer from a byte source, and its decoding.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Waits of one Read, in milliseconds; tests shorten them.
struct AssistantTimings {
    int connectWaitMs = 1500; // the Read's connection
    int writeWaitMs = 30000;  // the request written
    int answerWaitMs = 1000;  // the first answer bytes
    int chunkWaitMs = 1500;   // each later wait while bytes are due
    int pauseMs = 20;         // between two requests of one Read
};

// The request text [{"op":"get","path":P}], unformatted; any path gives valid JSON.
QByteArray readRequestJson(const QString &path);
// The whole read request packet for a path.
QByteArray readRequestPacket(const QString &path);

// Where the answer bytes come from (a socket in the panel, a script in tests).
class AnswerSource
{
public:
    virtual ~AnswerSource() = default;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray readAvailable() = 0;
    // Waits up to ms for more bytes; false when none came.
    virtual bool waitForBytes(int ms) = 0;
};

struct CollectedAnswer {
    bool ok = false;
    QByteArray received;
    QStringList log;
};

// Collects one answer: until payload size + 28 bytes are in and nothing more is
// pending. Fails on a status message, a size of 0 or above 5 MB, a second size above
// the first, or no further byte within chunkWaitMs while bytes are due.
CollectedAnswer collectAnswer(AnswerSource &source, int chunkWaitMs);

struct DecodedAnswer {
    enum Outcome {
        Nothing,    // no byte received: success, nothing to show
        Failed,
        WrongMagic, // failed; the caller discards what is pending
        Answer
    };
    Outcome outcome = Failed;
    QString payload; // UTF-8 decoded
    QString path;    // "path" of the first array item
    QStringList log;
};

DecodedAnswer decodeAnswer(const QByteArray &received);
