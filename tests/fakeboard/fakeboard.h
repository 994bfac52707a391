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

// A control frame received: its header and the `length` data bytes (at most 48).
struct FakeControlFrame {
    QByteArray tag;
    int command = 0;
    int id = 0;
    int length = 0;
    QByteArray data;
    QByteArray raw;       // the 72 bytes
    bool toolPort = false; // came in on the tool listener
};

// What happens to the next control reply (reply kinds) or to the next reply that announces a
// stream and that stream (stream kinds); each scripted fault is used once.
struct FakeControlFault {
    enum Kind {
        Delay,          // the reply after `delayMs`
        Silence,        // no reply
        BadSum,         // checksum one off
        Short,          // only the first `bytes` bytes of the reply
        Length49,       // the length field 49
        WrongId,        // the echoed id one off
        WrongProcessId, // data[0] one off (sum right)
        Status,         // data[0..] replaced by `status` (sum right)
        SplitWrite,     // `bytes` bytes, then the rest `delayMs` later
        StreamStall,    // stream kinds: the stream stops after `bytes` bytes, the connection stays
        WrongCrc,       // the announced CRC-32 one off
        AnnouncedTotal, // the announcement names `bytes` bytes, whatever the stream holds
        CloseMidStream  // `bytes` bytes of the stream, then the connection closes
    };
    Kind kind = Delay;
    int bytes = 0;
    int delayMs = 0;
    QByteArray status;
};

// The capture channels' board (fakecapture.cpp): the sensor, the YUV stream, the scene the
// frames show, the online frames' trailer and the files the board dumps.
struct FakeCaptureSetup {
    // RAW and online sensor: the RAW channel streams frames of the size the host asks for.
    int width = 64;
    int height = 32;
    int bits = 10;
    quint16 format = 0x80; // exposures 0x30, packed lines 0x80, alignment code 0x0F
    quint32 frameRate = 30;
    quint32 lineLength = 2000;
    quint32 frameLength = 1100;
    quint8 sampleAlign = 0; // 1: unpacked samples as 16-bit words aligned to the top
    // YUV stream: format 0 NV12, 1 NV16, 2 YUYV (others: 0 bytes a frame).
    int yuvWidth = 64;
    int yuvHeight = 32;
    int yuvFormat = 0;
    // The scene, laid out RGGB: a level per Bayer channel (R, Gr, Gb, B), or a dark left half and
    // a bright right half. A sample is level x sceneScale x the exposure of the RAW channel's
    // last SET_PARAM (1 before any; the online channel always 1), times the exposure's number
    // (1, 2, 3), rounded and clipped to the depth. With a sensor in the model ("/sensor_calib",
    // as the sample's board model holds) the exposure is gain x time / 10 ms, the registers
    // decoded by the capture tool's sensor model; without one, gainReg x timeReg.
    bool patches = false;
    double levels[4] = {100, 100, 100, 100};
    double dark = 50;
    double bright = 200;
    double sceneScale = 1;
    // Online frames end in a 454-byte trailer with this marker and ids counting up from this one.
    quint16 trailerMarker = 0x0100;
    quint32 trailerId = 1;
    // The files the board recorded, in order, and the polls that answer busy first.
    QList<QPair<QByteArray, QByteArray>> dumpFiles;
    int dumpBusyPolls = 0;

    // The demo board's setup: with the sample's board model, a mid-level picture at gain 1 and
    // 10 ms on the 10-bit sensor (mean about 23 % of full scale), green the brightest channel.
    static FakeCaptureSetup demo();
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

    // The control-frame service. The board port takes "ISP_ON", "ISP_OFF" and "IGNORE" frames
    // (the AIQ requests answered with the mode byte); a second listener standing for the tool
    // port takes "I2CFUNC" and "J2SFUNC" frames. Call after start(); 0: a free port.
    bool startToolPort(uint16_t port = 0);
    uint16_t toolPort() const;
    void scriptControlFault(const FakeControlFault &fault);
    void setAiqMode(int mode);
    void setJ2sVersion(const QByteArray &text);
    // The binary the board makes of a JSON file: a fixed header, then the JSON bytes.
    static QByteArray j2sBinaryOf(const QByteArray &json);
    QByteArray j2sProgram() const;
    QByteArray j2sJson() const;
    // The registers of an I2C device (never written: 0).
    QByteArray i2cRegisters(int bus, int device, quint32 address, int count) const;
    void setI2cRegisters(int bus, int device, quint32 address, const QByteArray &bytes);
    QStringList i2cCommands() const;
    QList<FakeControlFrame> controlFrames() const;
    bool waitForControlFrames(int count, int timeoutMs) const;
    // One line per frame received, host stream and transfer command:
    // "frame tag=<t> cmd=<c> id=<i> len=<n> data=<hex>", "stream in bytes=<n> crc=ok|bad",
    // "i2c <command text>"; called in the connection's thread.
    void setControlLineListener(std::function<void(const QByteArray &)> listener);

    // The capture channels: "IGNORE" 2/1 (device status), "ISP_OFF" 2/2 (RAW), "ISP_ON" 2/7
    // (online), 2/6 (YUV) and 3/* (RAW dump) on the board port. Each stream sent adds the line
    // "stream out bytes=<n>".
    void setCaptureSetup(const FakeCaptureSetup &setup);
    FakeCaptureSetup captureSetup() const;

    // The demo video: every connection to a third listener receives a YUV4MPEG2 stream
    // (videoWidth x videoHeight, 4:2:0, videoFps frames a second, paced) of videoFrames
    // generated frames, looping until the viewer leaves. Call after start(); 0: a free port.
    bool startVideoPort(uint16_t port = 0);
    uint16_t videoPort() const;
    static constexpr int videoWidth = 320;
    static constexpr int videoHeight = 240;
    static constexpr int videoFps = 10;
    static constexpr int videoFrames = 30;
    // Frame `index` of the loop, planes Y, U, V one after the other.
    static QByteArray videoFrame(int index);

    // Called in the board's thread for each packet received and each protocol error.
    void setPacketListener(std::function<void(const FakeBoardPacket &)> listener);
    void setProtocolErrorListener(std::function<void(const QString &)> listener);

private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;

    void acceptLoop();
    void serveConnection(const ConnectionPtr &connection);
    void receivePackets(const ConnectionPtr &connection);
    // A second or third listener (tool, video) while the board runs; false when open already.
    bool openListener(uint16_t port, int &listen, uint16_t &bound);
    void streamVideo(const ConnectionPtr &connection); // fakevideo.cpp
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

    // The control-frame service (fakecontrol.cpp).
    struct I2cDevice {
        int addressBytes = 2; // as the last read named it
        QMap<quint32, quint8> bytes;
    };
    // 0: the inbox starts with none of the connection's control tags; 1: with part of one
    // (more bytes needed); 2: with a whole one.
    int controlTagAt(const ConnectionPtr &connection) const;
    void handleControlFrame(const ConnectionPtr &connection, const QByteArray &raw);
    void controlLine(const QByteArray &line);
    // A host that may give up (the reply before was damaged on purpose) may send nothing.
    bool readHostStream(const ConnectionPtr &connection, quint32 count, quint32 crc, QByteArray *bytes, bool mayGiveUp);
    // False when a scripted fault damaged the reply so that the host may refuse it.
    bool sendControlReply(const ConnectionPtr &connection, QByteArray reply, bool announcesStream);
    void sendStream(const ConnectionPtr &connection);
    void answerAiq(const ConnectionPtr &connection, const FakeControlFrame &frame);
    void answerI2c(const ConnectionPtr &connection, const FakeControlFrame &frame);
    void answerJ2s(const ConnectionPtr &connection, const FakeControlFrame &frame);
    bool runI2cCommand(const QByteArray &text, QByteArray *output);
    // The capture channels (fakecapture.cpp); false when the frame is none of theirs.
    bool answerCapture(const ConnectionPtr &connection, const FakeControlFrame &frame);
    void streamCapture(const ConnectionPtr &connection, const QByteArray &bytes);
    struct CaptureState;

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
    int m_toolListen = -1;
    uint16_t m_toolPort = 0;
    int m_videoListen = -1;
    uint16_t m_videoPort = 0;
    QList<FakeControlFault> m_replyFaults;
    QList<FakeControlFault> m_streamFaults;
    QList<FakeControlFrame> m_controlFrames;
    QStringList m_i2cCommands;
    QMap<QPair<int, int>, I2cDevice> m_i2cDevices;
    int m_aiqMode = 0;
    QByteArray m_j2sVersion = "AIQ v5.0.2";
    QByteArray m_j2sProgram;
    QByteArray m_j2sJson;
    std::function<void(const QByteArray &)> m_controlLineListener;
    std::shared_ptr<CaptureState> m_capture; // made on first use, under m_mutex
    struct Store;
    Store *m_store;
};
