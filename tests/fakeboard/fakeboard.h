#pragma once
// An in-process stand-in for the board's tool server: listens on 127.0.0.1 only and serves every
// connection at once, each from a thread of its own; applies write patches to a JSON model and
// answers read requests from it. Answers go to the connection that asked; pushed messages and raw
// bytes go to the link: the last connection that spoke a parameter or command packet (until one
// has, the newest connection). Every public call is thread-safe.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct cJSON;

struct FakeBoardPacket {
    int commandID = 0;
    QByteArray payload;
    QByteArray raw;
};

// A command packet received: its tag and what the board made of it.
struct FakeBoardCommand {
    QByteArray tag; // "SendFile", "OffRAW", "GetAWBp"
    quint64 packetSize = 0;
    QByteArray raw;
    QByteArray folder; // SendFile
    QByteArray name;   // SendFile
    QByteArray data;   // SendFile
    bool hashOk = false;
    int mode = -1; // OffRAW
};

// What happens to the next message the board sends (its answers to commands and pushed
// messages); each is used by one message.
struct FakeBoardMessageFault {
    enum Kind {
        Split,         // in pieces of `bytes` bytes, `delayMs` apart
        GarbagePrefix, // `bytes` bytes of garbage before it, in the same write
        JoinNext,      // kept and sent with the next message or answer in one write
        Silence        // not sent
    };
    Kind kind = Split;
    int bytes = 1;
    int delayMs = 0;
};

// What happens to the next answer; each scripted fault is used by one answer.
struct FakeBoardFault {
    enum Kind {
        DelayedChunks, // the answer in pieces of `bytes` bytes, `delayMs` apart
        BadMagic,
        SizeZero,
        SizeOverLimit,
        SecondSizePastPacket,
        Delay,        // the whole answer after `delayMs`
        Silence,      // no answer
        CloseBefore,  // close the connection after `bytes` bytes of the answer (0: nothing sent)
        TwoInOneWrite, // keep this answer and send it with the next one in one write
        StatusMessage, // `text` (a tool-server status chunk) in place of the answer
        AnswerPath     // the answer names the path `text` in place of the one asked
    };
    Kind kind = Delay;
    int bytes = 1;
    int delayMs = 0;
    QByteArray text;
};

class FakeBoard {
public:
    FakeBoard();
    ~FakeBoard();
    FakeBoard(const FakeBoard &) = delete;
    FakeBoard &operator=(const FakeBoard &) = delete;

    // Listens on 127.0.0.1:port (0: a free port); false when the port cannot be bound.
    bool start(uint16_t port = 0);
    void stop();
    uint16_t port() const;

    // The model the board reads and patches, as JSON text; false when the text does not parse.
    bool setModelJson(const QByteArray &json);
    QByteArray modelJson() const;
    // The node at a JSON pointer printed unformatted; empty when absent.
    QByteArray modelAt(const QString &path) const;

    // The answer's value for a path, used in place of the model's node.
    void scriptAnswer(const QString &path, const QByteArray &valueJson);
    void scriptFault(const FakeBoardFault &fault);
    // Bytes to the link as they stand; false when no connection is open.
    bool sendRaw(const QByteArray &bytes);
    // A read answer packet nobody asked for.
    bool sendUnsolicited(const QByteArray &payload);

    // A tool-server message built from kind and fields (the message faults apply).
    bool sendMessage(const QByteArray &kind, const QList<QByteArray> &fields);
    void scriptMessageFault(const FakeBoardMessageFault &fault);
    // The file a "GetAWBp" command is answered with, as a "SendFile" message.
    void scriptAwbImage(const QByteArray &name, const QByteArray &bytes);
    // Delay of the "ENQUEUEVXRAWFILE" answer to an "OffRAW" mode 4; negative: never answered.
    void setEnqueueDelay(int delayMs);
    // The folder where received files are stored (a temporary folder of the board).
    QString storeFolder() const;

    QList<FakeBoardCommand> commands() const;
    bool waitForCommands(int count, int timeoutMs) const;
    void setCommandListener(std::function<void(const FakeBoardCommand &)> listener);
    void setMessageListener(std::function<void(const QByteArray &)> listener);

    QList<FakeBoardPacket> packets() const;
    bool waitForPackets(int count, int timeoutMs) const;
    // Any connection open.
    bool waitForConnection(int timeoutMs) const;
    bool isConnected() const;
    int connectionCount() const;
    QStringList protocolErrors() const;
    // Result codes of write patches that did not apply.
    QList<int> patchFailures() const;
    void clearRecords();

    // Called in the board's thread for each packet received and each protocol error.
    void setPacketListener(std::function<void(const FakeBoardPacket &)> listener);
    void setProtocolErrorListener(std::function<void(const QString &)> listener);

private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;

    void acceptLoop();
    void serveConnection(const ConnectionPtr &connection);
    void closeConnection(const ConnectionPtr &connection);
    ConnectionPtr linkConnection() const;
    void markLink(const ConnectionPtr &connection);
    bool cutClientFrame(const ConnectionPtr &connection);
    void handleCommand(const ConnectionPtr &connection, const QByteArray &tag, const QByteArray &bytes);
    QByteArray receiveFile(FakeBoardCommand &command, const QByteArray &bytes);
    bool sendMessageBytes(const ConnectionPtr &connection, const QByteArray &message);
    void handlePacket(const ConnectionPtr &connection, const struct ParamPacket &packet);
    QByteArray answerFor(const QByteArray &payload);
    void sendAnswer(const ConnectionPtr &connection, const QByteArray &payload);
    bool writeAll(const ConnectionPtr &connection, const QByteArray &bytes);
    // Sleeps up to ms; false when the board stops meanwhile.
    bool pause(int ms) const;
    void protocolError(const QString &what);
    int openConnections() const; // under m_mutex

    mutable std::mutex m_mutex; // guards everything below but the accept thread
    mutable std::condition_variable m_changed;
    std::thread m_acceptThread;
    std::vector<ConnectionPtr> m_connections;
    std::weak_ptr<Connection> m_link;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    bool m_stopping = false;
    cJSON *m_model = nullptr;
    QMap<QString, QByteArray> m_scripted;
    QList<FakeBoardFault> m_faults;
    QByteArray m_heldAnswer;
    QList<FakeBoardPacket> m_packets;
    QStringList m_protocolErrors;
    QList<int> m_patchFailures;
    std::function<void(const FakeBoardPacket &)> m_packetListener;
    std::function<void(const QString &)> m_errorListener;
    QList<FakeBoardMessageFault> m_messageFaults;
    QList<FakeBoardCommand> m_commands;
    QByteArray m_awbName = "awb.raw";
    QByteArray m_awbBytes = "AWB";
    int m_enqueueDelay = 0;
    std::function<void(const FakeBoardCommand &)> m_commandListener;
    std::function<void(const QByteArray &)> m_messageListener;
    struct Store;
    Store *m_store;
};
