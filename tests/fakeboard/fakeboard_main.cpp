// fakeboard [--port N] [--model FILE] [--split-messages BYTES:MS] [--garbage-prefix N]
//           [--join-messages] [--enqueue-delay MS] [--awb NAME:FILE]
//           [--tool-port N] [--aiq-mode N] [--j2s-version TEXT]
//           [--sensor W,H,BITS,FORMAT[,FPS,HTS,VTS,FLAG]] [--yuv W,H,FORMAT]
//           [--scene flat:R,GR,GB,B|patches:DARK,BRIGHT] [--scene-scale K] [--trailer MARKER:ID]
//           [--dump NAME=FILE]... [--dump-busy N] [--video-port N]
//           [--fault KIND[:ARG]]... [--fault-after N] [--help]
// The fake tool server as a program (the demo board): one flushed line per packet, command packet, message sent
// and protocol error, and per control frame, host stream, stream sent and I2C transfer command.
// Commands on stdin, one a line: "file NAME PATH" sends the file as a "SendFile" message,
// "message KIND [FIELD...]" sends a message. Numbers may be written in hex ("0x80").
// --video-port serves the demo video to every viewer (tcp://127.0.0.1:<port>).
// --fault plays one fault of the tests' API on the next parameter answer or control reply, in the
// order given; with --fault-after N the faults wait until N parameter packets (answer faults) or
// N control frames (control faults) have come in. --help lists the kinds.
#include "fakeboard.h"
#include "fakeboard_faults.h"
#include "toolservermessage.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

// Set by the signal handler and polled by the main loop; volatile sig_atomic_t is the type a
// handler may write portably.
volatile std::sig_atomic_t g_stop = 0;

// Only raises the flag, since little else is allowed inside a signal handler; the shutdown itself
// runs in main once the loop sees it.
void onSignal(int)
{
    g_stop = 1;
}

void printUsage(std::FILE *to)
{
    std::fprintf(to, "usage: fakeboard [--port N] [--model FILE] [--split-messages BYTES:MS] [--garbage-prefix N]\n"
                     "                 [--join-messages] [--enqueue-delay MS] [--awb NAME:FILE]\n"
                     "                 [--tool-port N] [--aiq-mode N] [--j2s-version TEXT]\n"
                     "                 [--sensor W,H,BITS,FORMAT[,FPS,HTS,VTS,FLAG]] [--yuv W,H,FORMAT]\n"
                     "                 [--scene flat:R,GR,GB,B|patches:DARK,BRIGHT] [--scene-scale K]\n"
                     "                 [--trailer MARKER:ID] [--dump NAME=FILE]... [--dump-busy N]\n"
                     "                 [--video-port N] [--fault KIND[:ARG]]... [--fault-after N] [--help]\n");
}

// Returns the exit code 2 for a bad command line, so main can end with "return usage()". Files
// that can't be read and ports that can't be opened give 1 instead.
int usage()
{
    printUsage(stderr);
    return 2;
}

// Asked-for help goes to stdout with exit code 0, unlike the same usage text after a mistake,
// which goes to stderr.
int help()
{
    printUsage(stdout);
    std::printf("\n--fault KIND[:ARG] plays one fault on the next parameter answer (the first kinds) or control\n"
                "reply (control-*; stream-* on the next reply that announces a stream and on that stream), in\n"
                "the order given; --fault-after N holds them until N parameter packets, or N control frames,\n"
                "have come in. Kinds:\n");
    for (const QString &line : faultOptionHelp())
        std::printf("%s\n", qPrintable(line));
    return 0;
}

// Comma-separated whole numbers (decimal or 0x hex); false when any is not one.
bool numbersOf(const QString &text, QList<qint64> *values)
{
    // The list is cleared first, and on false it may hold the values before the bad part, so
    // callers check the result before the size. An empty part, as in "1,,2" or a trailing comma,
    // counts as bad.
    values->clear();
    for (const QString &part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 v = part.toLongLong(&ok, 0);
        if (!ok)
            return false;
        values->append(v);
    }
    return true;
}

// The counterpart of numbersOf for fractions. The failed part has already been appended as 0 when
// false is returned, so the list is of use only after true.
bool realsOf(const QString &text, QList<double> *values)
{
    values->clear();
    for (const QString &part : text.split(QLatin1Char(','))) {
        bool ok = false;
        values->append(part.toDouble(&ok));
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Supplies the argument list; exec() is not called, so this thread runs no Qt event loop and
    // spends its time in the poll loop below.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    uint16_t port = 0;
    QString modelFile;
    // Holds one fault for the messages the board sends. The split, garbage and join options all
    // write here, so the last one given wins.
    std::optional<FakeBoardMessageFault> standing;
    int enqueueDelay = 0;
    QByteArray awbName, awbBytes;
    // -1 means the listener was not asked for; 0 can't serve as that mark because it is an
    // accepted port value.
    int toolPort = -1;
    int videoPort = -1;
    int aiqMode = 0;
    QByteArray j2sVersion;
    // Starts from the demo setup, and the options below overwrite only the fields they name.
    FakeCaptureSetup capture = FakeCaptureSetup::demo();
    QList<FakeFaultOption> faults;
    int faultAfter = 0;
    auto number = [](const QString &text, bool *ok) { return text.toInt(ok); };
    // Each option that takes a value also checks that another argument follows, so a trailing
    // "--port" matches no branch and ends in the usage text. The value is taken with ++i, which
    // keeps the loop from reading it as an option.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            return help();
        } else if (args[i] == QLatin1String("--fault") && i + 1 < args.size()) {
            FakeFaultOption fault;
            QString error;
            if (!parseFaultOption(args[++i], &fault, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return usage();
            }
            faults << fault;
        } else if (args[i] == QLatin1String("--fault-after") && i + 1 < args.size()) {
            bool ok = false;
            faultAfter = number(args[++i], &ok);
            if (!ok || faultAfter < 0)
                return usage();
        } else if (args[i] == QLatin1String("--port") && i + 1 < args.size()) {
            bool ok = false;
            const uint value = args[++i].toUInt(&ok);
            if (!ok || value > 65535)
                return usage();
            port = uint16_t(value);
        } else if (args[i] == QLatin1String("--model") && i + 1 < args.size()) {
            modelFile = args[++i];
        } else if (args[i] == QLatin1String("--split-messages") && i + 1 < args.size()) {
            bool ok1 = false, ok2 = false;
            const QString value = args[++i];
            // "512:20" gives 512 and 20. A missing second part is an empty section, which fails to
            // convert and ends in the usage text.
            standing = FakeBoardMessageFault{FakeBoardMessageFault::Split, number(value.section(':', 0, 0), &ok1),
                                             number(value.section(':', 1, 1), &ok2)};
            if (!ok1 || !ok2)
                return usage();
        } else if (args[i] == QLatin1String("--garbage-prefix") && i + 1 < args.size()) {
            bool ok = false;
            standing = FakeBoardMessageFault{FakeBoardMessageFault::GarbagePrefix, number(args[++i], &ok), 0};
            if (!ok)
                return usage();
        } else if (args[i] == QLatin1String("--join-messages")) {
            standing = FakeBoardMessageFault{FakeBoardMessageFault::JoinNext, 0, 0};
        } else if (args[i] == QLatin1String("--enqueue-delay") && i + 1 < args.size()) {
            bool ok = false;
            enqueueDelay = number(args[++i], &ok);
            if (!ok)
                return usage();
        } else if (args[i] == QLatin1String("--awb") && i + 1 < args.size()) {
            const QString value = args[++i];
            // The path is everything after the first colon, so it may contain colons itself.
            // Without a colon it is empty, the open fails and the program ends with 1.
            QFile file(value.section(':', 1));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(value.section(':', 1)));
                return 1;
            }
            awbName = value.section(':', 0, 0).toUtf8();
            awbBytes = file.readAll();
        } else if (args[i] == QLatin1String("--tool-port") && i + 1 < args.size()) {
            bool ok = false;
            toolPort = args[++i].toInt(&ok);
            if (!ok || toolPort < 0 || toolPort > 65535)
                return usage();
        } else if (args[i] == QLatin1String("--video-port") && i + 1 < args.size()) {
            bool ok = false;
            videoPort = args[++i].toInt(&ok);
            if (!ok || videoPort < 0 || videoPort > 65535)
                return usage();
        } else if (args[i] == QLatin1String("--aiq-mode") && i + 1 < args.size()) {
            bool ok = false;
            aiqMode = args[++i].toInt(&ok);
            if (!ok || aiqMode < 0 || aiqMode > 255)
                return usage();
        } else if (args[i] == QLatin1String("--j2s-version") && i + 1 < args.size()) {
            j2sVersion = args[++i].toLatin1();
        } else if (args[i] == QLatin1String("--sensor") && i + 1 < args.size()) {
            QList<qint64> v;
            // Either the first four values or all eight are accepted. With four, the frame rate,
            // line length, frame length and sample alignment keep their demo values.
            if (!numbersOf(args[++i], &v) || (v.size() != 4 && v.size() != 8))
                return usage();
            capture.width = int(v[0]);
            capture.height = int(v[1]);
            capture.bits = int(v[2]);
            capture.format = quint16(v[3]);
            if (v.size() == 8) {
                capture.frameRate = quint32(v[4]);
                capture.lineLength = quint32(v[5]);
                capture.frameLength = quint32(v[6]);
                capture.sampleAlign = quint8(v[7]);
            }
        } else if (args[i] == QLatin1String("--yuv") && i + 1 < args.size()) {
            QList<qint64> v;
            if (!numbersOf(args[++i], &v) || v.size() != 3)
                return usage();
            capture.yuvWidth = int(v[0]);
            capture.yuvHeight = int(v[1]);
            capture.yuvFormat = int(v[2]);
        } else if (args[i] == QLatin1String("--scene") && i + 1 < args.size()) {
            const QString value = args[++i];
            QList<double> v;
            if (!realsOf(value.section(QLatin1Char(':'), 1), &v))
                return usage();
            // The prefix and the number of values must agree. The count of exactly four is also
            // what bounds the copy into capture.levels, for example "flat:100,200,200,80".
            if (value.startsWith(QLatin1String("flat:")) && v.size() == 4) {
                capture.patches = false;
                std::copy(v.begin(), v.end(), capture.levels);
            } else if (value.startsWith(QLatin1String("patches:")) && v.size() == 2) {
                capture.patches = true;
                capture.dark = v[0];
                capture.bright = v[1];
            } else {
                return usage();
            }
        } else if (args[i] == QLatin1String("--scene-scale") && i + 1 < args.size()) {
            bool ok = false;
            capture.sceneScale = args[++i].toDouble(&ok);
            if (!ok)
                return usage();
        } else if (args[i] == QLatin1String("--trailer") && i + 1 < args.size()) {
            QList<qint64> v;
            // The colon is turned into a comma so that numbersOf can read both numbers: "0x10:5"
            // becomes "0x10,5" and gives 16 and 5. The replacement works on a copy, since args is
            // const.
            if (!numbersOf(QString(args[++i]).replace(QLatin1Char(':'), QLatin1Char(',')), &v) || v.size() != 2)
                return usage();
            capture.trailerMarker = quint16(v[0]);
            capture.trailerId = quint32(v[1]);
        } else if (args[i] == QLatin1String("--dump") && i + 1 < args.size()) {
            const QString value = args[++i];
            const QString path = value.section(QLatin1Char('='), 1);
            QFile file(path);
            // The path runs from the first '=' to the end and may contain more of them. The file
            // is read now, so later changes to it on disk don't reach the board.
            if (!value.contains(QLatin1Char('=')) || !file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            capture.dumpFiles.append(qMakePair(value.section(QLatin1Char('='), 0, 0).toLatin1(), file.readAll()));
        } else if (args[i] == QLatin1String("--dump-busy") && i + 1 < args.size()) {
            bool ok = false;
            capture.dumpBusyPolls = args[++i].toInt(&ok);
            if (!ok)
                return usage();
        } else {
            return usage();
        }
    }

    FakeBoard board;
    if (!modelFile.isEmpty()) {
        QFile file(modelFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(modelFile));
            return 1;
        }
        if (!board.setModelJson(file.readAll())) {
            std::fprintf(stderr, "model is not JSON: %s\n", qPrintable(modelFile));
            return 1;
        }
    }
    // The faults of each kind go to the board once its channel has taken faultAfter packets: a
    // listener runs before the packet is answered.
    auto queueFaults = [&board, &faults](bool control) {
        // Walks the whole list and picks one channel's faults, which keeps the command-line order
        // within that channel. The list isn't changed after parsing, so the listeners can read it
        // later.
        for (const FakeFaultOption &fault : faults) {
            if (fault.control != control)
                continue;
            if (control)
                board.scriptControlFault(fault.frame);
            else
                board.scriptFault(fault.answer);
        }
    };
    // Counted separately, because the parameter packets and the control frames each release their
    // own faults. They are atomic since connections are served by their own threads.
    std::atomic<int> packetsIn {0}, framesIn {0};
    // With no waiting asked for, both kinds are queued before the board starts; the listeners then
    // skip their counting because they test faultAfter > 0 first.
    if (faultAfter == 0) {
        queueFaults(false);
        queueFaults(true);
    }
    board.setPacketListener([&packetsIn, faultAfter, &queueFaults](const FakeBoardPacket &packet) {
        std::printf("packet cmd=%d bytes=%d payload=%s\n", packet.commandID, packet.raw.size(), packet.payload.constData());
        std::fflush(stdout);
        // With --fault-after 2 the first two packets are answered normally; the third brings the
        // count to 3, which equals 2 + 1, and the faults are queued just before its answer.
        // Testing for equality makes this happen once.
        if (faultAfter > 0 && ++packetsIn == faultAfter + 1)
            queueFaults(false);
    });
    board.setEnqueueDelay(enqueueDelay);
    if (!awbName.isEmpty())
        board.scriptAwbImage(awbName, awbBytes);
    // Queues the fault for the first message; the message listener below renews it for the later
    // ones.
    if (standing)
        board.scriptMessageFault(*standing);
    // Prints the fields that matter for the command's tag; a tag without its own branch gets only
    // its name and size. The size is cast to match %llu.
    board.setCommandListener([](const FakeBoardCommand &command) {
        if (command.tag == "SendFile")
            std::printf("command SendFile bytes=%llu folder=%s name=%s data=%d hash=%s\n",
                        static_cast<unsigned long long>(command.packetSize), command.folder.constData(),
                        command.name.constData(), command.data.size(), command.hashOk ? "ok" : "bad");
        else if (command.tag == "OffRAW")
            std::printf("command OffRAW bytes=%llu mode=%d\n", static_cast<unsigned long long>(command.packetSize),
                        command.mode);
        else
            std::printf("command %s bytes=%llu\n", command.tag.constData(),
                        static_cast<unsigned long long>(command.packetSize));
        std::fflush(stdout);
    });
    // A standing fault is queued again for every next message.
    int messagesSent = 0;
    // With a join fault, message 1 uses the one queued at start and is held. The count is then 1,
    // so nothing is queued and message 2 goes out with it; at 2 the fault is queued again for
    // message 3. The other faults are renewed after each message.
    board.setMessageListener([&board, standing, &messagesSent](const QByteArray &message) {
        std::printf("message %s bytes=%d\n", toolServerMessageKind(message).constData(), message.size());
        std::fflush(stdout);
        ++messagesSent;
        // Joined messages go in pairs: the held one leaves with the next.
        if (standing && (standing->kind != FakeBoardMessageFault::JoinNext || messagesSent % 2 == 0))
            board.scriptMessageFault(*standing);
    });
    board.setProtocolErrorListener([](const QString &what) {
        std::printf("protocol-error %s\n", qPrintable(what));
        std::fflush(stdout);
    });
    board.setAiqMode(aiqMode);
    board.setCaptureSetup(capture);
    if (!j2sVersion.isNull())
        board.setJ2sVersion(j2sVersion);
    board.setControlLineListener([&framesIn, faultAfter, &queueFaults](const QByteArray &line) {
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
        // Every line is printed, but only those starting with "frame " are counted, so stream and
        // transfer lines don't bring the faults forward. The count works as for the packets.
        if (faultAfter > 0 && line.startsWith("frame ") && ++framesIn == faultAfter + 1)
            queueFaults(true);
    });
    // The setup, the faults due at once and the listeners are all in place before this call, so
    // the first connection already meets them.
    if (!board.start(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    // Prints the port the board reports and not the one requested, which is 0 unless --port was
    // given.
    std::printf("listening 127.0.0.1:%u\n", unsigned(board.port()));
    if (toolPort >= 0) {
        if (!board.startToolPort(uint16_t(toolPort))) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", toolPort);
            return 1;
        }
        std::printf("tool-listening 127.0.0.1:%u\n", unsigned(board.toolPort()));
    }
    if (videoPort >= 0) {
        if (!board.startVideoPort(uint16_t(videoPort))) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", videoPort);
            return 1;
        }
        std::printf("video-listening 127.0.0.1:%u (tcp://127.0.0.1:%u)\n", unsigned(board.videoPort()),
                    unsigned(board.videoPort()));
    }
    // Through a pipe stdout is fully buffered, so without this flush a program waiting for the
    // listening lines could wait for good while the loop below runs.
    std::fflush(stdout);

    // Until these calls the two signals keep their default action and end the process at once;
    // afterwards they lead through the loop to board.stop().
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QByteArray input;
    bool stdinOpen = true;
    while (!g_stop) {
        pollfd p{0, POLLIN, 0};
        // The 50 ms limit is how often g_stop is looked at when no input comes. A poll interrupted
        // by a signal returns -1 and takes the same way back to the loop condition.
        if (!stdinOpen || ::poll(&p, 1, 50) <= 0) {
            // Once stdin is closed there is nothing to poll, and the sleep keeps the loop from
            // spinning.
            if (!stdinOpen)
                ::usleep(50 * 1000);
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        // End of input stops only the commands: the board goes on serving until a signal comes, so
        // it can run with stdin at /dev/null.
        if (got <= 0) {
            stdinOpen = false;
            continue;
        }
        // A read may end in the middle of a line, so the rest stays in input until its newline
        // arrives. A last line without a newline is never carried out.
        input.append(buffer, int(got));
        for (int end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
            // The split is at each single space, without quoting: a path with a space gives a
            // fourth word and the "file" line is then reported as unknown. The words are copies,
            // so removing the line from input doesn't touch them.
            const QList<QByteArray> words = input.left(end).trimmed().split(' ');
            input.remove(0, end + 1);
            if (words.size() == 3 && words[0] == "file") {
                QFile file(QString::fromUtf8(words[2]));
                if (!file.open(QIODevice::ReadOnly)) {
                    std::printf("error cannot read %s\n", words[2].constData());
                    std::fflush(stdout);
                    continue;
                }
                board.sendMessage("SendFile", {words[1], file.readAll()});
            } else if (words.size() >= 2 && words[0] == "message") {
                // The words after the kind become the fields; "message KIND" alone sends an empty
                // list, and a double space between words adds an empty field.
                board.sendMessage(words[1], words.mid(2));
            } else if (!words.value(0).isEmpty()) {
                // A blank line yields one empty word and is passed over in silence.
                std::printf("error unknown command %s\n", words[0].constData());
                std::fflush(stdout);
            }
        }
    }
    // The listeners refer to counters and lists that are locals of main, so the board is stopped
    // here while those still exist.
    board.stop();
    return 0;
}
