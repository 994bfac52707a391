// Times the 3A analyzer. Usage: analyzer3a_bench [runs]
//   player mjpeg|mpeg4: a generated 1920x1080 clip decoded, converted to NV12 (bicubic) and handed
//       over on the player's thread, against the decode alone of the same packets (budget 1.5x)
//   awb cycle: the GUI thread's part of an AWB cycle on the sample (four replies applied and
//       dispatched, the report refreshed and rendered) against the four getJsonParam alone (2x)
//   ae cycle: one reply applied and dispatched, planes and overlay, against its getJsonParam (1.5x)
//   5 MiB reply: through the polling socket from the fake board and applied, against
//       collectAnswer + decodeAnswer + getJsonParam on the same bytes in memory (1.2x)
//   paint: paintGL with 225 AWB cells in state 2 at 952x644 (under xvfb-run; reported)
// Debug lines are discarded.
#include "assistantexchange.h"
#include "fakeboard.h"
#include "iq_test_paths.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "parampacket.h"
#include "pollingexchange.h"
#include "testmedia.h"
#include "uigentest_util.h"
#include "videoplayer.h"
#include "videowidget.h"
#include "vx3aanalyzertool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString kSample = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");

// Installed as the message handler, so that writing debug lines does not count in the times.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes a copy because it sorts. For an even count it is the upper of the two middle values: of 4
// times, the third smallest. The vector must not be empty, which main ensures by never using fewer
// than 1 run.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median keeps a single slow run, such as a first one with cold caches, from shifting the
// result.
double timeMs(const std::function<void()> &f, int runs)
{
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const double start = nowMs();
        f();
        t.push_back(nowMs() - start);
    }
    return median(t);
}

// The verdict is only printed and does not change the exit code. For example 30 ms against 25 ms
// is a ratio of 1.20, "ok" for a budget of 1.5.
void row(const char *name, double measured, double reference, double budget)
{
    const double ratio = reference > 0 ? measured / reference : 0;
    std::printf("%-14s %9.2f ms  reference %9.2f ms  ratio %5.2f  budget %4.1fx  %s\n", name, measured, reference, ratio,
                budget, ratio <= budget ? "ok" : "OVER");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Decodes every video packet of the file (read into memory first), nothing else.
double decodeAlone(const QString &path, int runs)
{
    AVFormatContext *input = nullptr;
    avformat_open_input(&input, path.toUtf8().constData(), nullptr, nullptr);
    avformat_find_stream_info(input, nullptr);
    const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Reading and demuxing happen here, outside the timed part, so that the reference is decoding
    // only.
    std::vector<AVPacket *> packets;
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        // The clone holds its own reference to the data, so it stays valid when the loop
        // unreferences packet for the next read.
        if (packet->stream_index == video)
            packets.push_back(av_packet_clone(packet));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Belongs to input, which therefore stays open until the timing is over.
    const AVCodecParameters *parameters = input->streams[video]->codecpar;
    const double ms = timeMs(
        [&] {
            // Every run opens a new decoder: one that has been drained takes no more packets
            // without a flush, and the player is also built anew for each run.
            const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
            AVCodecContext *decoder = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(decoder, parameters);
            avcodec_open2(decoder, codec, nullptr);
            AVFrame *frame = av_frame_alloc();
            for (AVPacket *p : packets) {
                avcodec_send_packet(decoder, p);
                // One packet may yield no picture or several, so pictures are fetched until the
                // decoder asks for more input.
                while (avcodec_receive_frame(decoder, frame) >= 0) {
                }
            }
            // A null packet starts draining. Pictures the decoder held back for reordering or
            // delay come out in the loop below and count in the time.
            avcodec_send_packet(decoder, nullptr);
            while (avcodec_receive_frame(decoder, frame) >= 0) {
            }
            av_frame_free(&frame);
            avcodec_free_context(&decoder);
        },
        runs);
    for (AVPacket *p : packets)
        av_packet_free(&p);
    avformat_close_input(&input);
    return ms;
}

// Times the whole life of a player, from construction through its thread's end to destruction,
// once per run.
double playerRun(const QString &path, int runs)
{
    return timeMs(
        [&] {
            VideoWidget widget;
            VideoPlayer player(path, &widget);
            // The hand-over: each picture taken from the mailbox as the widget would.
            QObject::connect(&player, &VideoPlayer::sigYuv, &widget, [&widget] { widget.mailbox()->take(); },
                             Qt::DirectConnection);
            player.start();
            player.wait();
        },
        runs);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi and is raised to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    qInstallMessageHandler(quiet);
    av_log_set_level(AV_LOG_QUIET);
    QTemporaryDir work;
    const QString previous = QDir::currentPath();

    // ---- player
    const QString mjpeg = work.filePath(QStringLiteral("clip.avi"));
    const QString mpeg4 = work.filePath(QStringLiteral("clip.mkv"));
    writeTestMedia(mjpeg, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 1920, 1080, 20, false, true, 128, true);
    writeTestMedia(mpeg4, AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 1920, 1080, 20, true, true, 128, true);
    // Both sides use the same file and the same number of runs, so the ratio shows what conversion
    // and hand-over add to decoding.
    row("player mjpeg", playerRun(mjpeg, runs), decodeAlone(mjpeg, runs), 1.5);
    row("player mpeg4", playerRun(mpeg4, runs), decodeAlone(mpeg4, runs), 1.5);

    // ---- the sample, the fake board and the window
    QDir(work.path()).mkpath(QStringLiteral("config"));
    // The window's settings are copied to config/ in the working folder, which becomes the current
    // folder before the window is made.
    for (const char *f : {"aestats.ini", "awb_analyzer_config.ini", "awb_report_main.txt", "awb_report_light.txt",
                          "awb_report_light_gain.txt"})
        QFile::copy(kSample + QLatin1String(f), work.filePath(QStringLiteral("config/") + QLatin1String(f)));
    QDir::setCurrent(work.path());
    uigentest::FakeMainWindow fake;
    fake.load(kSample + QStringLiteral("isp21_ui.json"), kSample + QStringLiteral("isp21_iq.json"));
    FakeBoard board;
    board.setModelJson(readFile(kSample + QStringLiteral("isp21_board_model.json")));
    board.start();
    // Builds the reply text for a path directly from the board's model, so the cycles below can be
    // timed without any network in them.
    auto replyOf = [&board](const QString &path) {
        return QStringLiteral("[{\"path\":\"%1\",\"value\":%2}]").arg(path, QString::fromUtf8(board.modelAt(path)));
    };
    AnalyzerToolInfo info;
    info.uiFilePath = QStringLiteral("ui");
    info.boardIp = QStringLiteral("127.0.0.1");
    info.boardPort = QString::number(board.port());
    // An hour is far longer than the benchmark takes, so after its first round the window's own
    // polling does not compete with the timed calls.
    pollingTimings().pauseOverrideMs = 60 * 60 * 1000; // the runs sit in their pause
    VX3AAnalyzerTool window(info, fake.iqDocument());
    // The references parse with the double's own parser, and what the window does beyond parsing
    // shows as the difference.
    JsonParser &parser = *fake.iqParser();

    const QStringList awbPaths{"/uapi/0/status/awb", "/uapi/0/status/awb_stats", "/uapi/0/status/awb_strategy",
                               "/uapi/0/status/awb_algo"};
    QStringList awbReplies;
    for (const QString &p : awbPaths)
        awbReplies << replyOf(p);
    window.slotShow3ADialog(1);
    // Waits up to 500 x 2 ms, about one second, for the AWB run to be under way before anything is
    // timed.
    for (int i = 0; i < 500 && !window.awbRunning(); ++i)
        QThread::msleep(2);
    // The lower bound for a cycle: the same four replies parsed, with nothing applied or shown.
    const double awbReference = timeMs([&] { for (const QString &r : awbReplies) parser.getJsonParam(r); }, runs);
    // Every cycle brings new values: the frame id, white points and a light's probability change.
    int cycle = 0;
    // Only the fourth reply, awb_algo, is altered. In cycle 5 the frame id becomes 2005, the white
    // points 3005 and the probability 0.105. The replacement works on literal text, so it depends
    // on these exact values being in the sample model; text that is not found stays as it was.
    auto changed = [&awbReplies, &cycle](int k) {
        QString reply = awbReplies.at(k);
        if (k == 3)
            reply.replace(QStringLiteral("\"frame_id\":1234"), QStringLiteral("\"frame_id\":%1").arg(2000 + cycle))
                .replace(QStringLiteral("\"wp_count\":3480"), QStringLiteral("\"wp_count\":%1").arg(3000 + cycle))
                .replace(QStringLiteral("\"prob\":0.125"), QStringLiteral("\"prob\":0.%1").arg(100 + cycle));
        return reply;
    };
    const double awbMeasured = timeMs(
        [&] {
            // Counted inside the timed function so that no run repeats the values of the one
            // before, which would let unchanged content look cheap.
            ++cycle;
            for (int k = 0; k < awbPaths.size(); ++k)
                window.applyReply(changed(k), awbPaths.at(k));
            window.slotShowAwb();
        },
        runs);
    row("awb cycle", awbMeasured, awbReference, 2.0);
    // The two parts are timed in separate loops, and the second applies only one reply, so their
    // medians need not add up to the time of the full cycle.
    const double awbApply = timeMs(
        [&] {
            for (int k = 0; k < awbPaths.size(); ++k)
                window.applyReply(awbReplies.at(k), awbPaths.at(k));
        },
        runs);
    const double awbShow = timeMs(
        [&] {
            // Goes on from the count the first loop reached, so these values are new to the window
            // as well.
            ++cycle;
            window.applyReply(changed(3), awbPaths.at(3));
            window.slotShowAwb();
        },
        runs);
    std::printf("  of which     applies, dispatch and report texts %.2f ms; one apply with overlay and render %.2f ms\n", awbApply,
                awbShow);

    const QString aePath = QStringLiteral("/uapi/0/status/ae_stats");
    const QString aeReply = replyOf(aePath);
    // Changes over to the AE side before its replies are timed.
    window.slotShow3ADialog(0);
    const double aeReference = timeMs([&] { parser.getJsonParam(aeReply); }, runs);
    // One reply is enough for a full AE cycle; finishAeCycle then does the drawing work on what
    // was applied.
    const double aeMeasured = timeMs(
        [&] {
            window.applyReply(aeReply, aePath);
            window.finishAeCycle();
        },
        runs);
    row("ae cycle", aeMeasured, aeReference, 1.5);
    const double aeApply = timeMs([&] { window.applyReply(aeReply, aePath); }, runs);
    const double aeFinish = timeMs([&] { window.finishAeCycle(); }, runs);
    std::printf("  of which     apply and dispatch %.2f ms, planes, overlay and histogram %.2f ms\n", aeApply, aeFinish);

    // ---- 5 MiB reply: a plain server answers every request with the same ready packet, so only
    // the analyzer's side is timed (the fake board would compose the answer each time).
    const QString bigPath = QStringLiteral("/uapi/0/status/awb_strategy/method");
    // The filler is 5,242,780 letters. Path and JSON around it add 58 bytes, so the payload is
    // 5,242,838 bytes, just below 5 MiB.
    const QByteArray bigJson = "[{\"path\":\"" + bigPath.toUtf8() + "\",\"value\":\""
                               + QByteArray(5 * 1024 * 1024 - 100, 'm') + "\"}]";
    const QByteArray packetBytes = encodeParamPacket(kParamPacketRead, bigJson);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The address starts zeroed, so the port is 0 and the system picks a free one. getsockname
    // then tells which.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    ::listen(listener, 4);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 bigPort = ntohs(address.sin_port);
    // Serves exactly one connection per run, one after the other. The client loop below must
    // therefore connect once in every run, or join() would wait forever.
    std::thread server([&] {
        for (int r = 0; r < runs; ++r) {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                return;
            // The request is received but not looked at, as every request gets the same answer.
            char request[4096];
            ::recv(peer, request, sizeof(request), 0);
            // send may accept only part of a buffer this large, so the rest is sent from where it
            // stopped.
            for (qint64 sent = 0; sent < packetBytes.size();) {
                const ssize_t n = ::send(peer, packetBytes.constData() + sent, size_t(packetBytes.size() - sent), 0);
                if (n <= 0)
                    break;
                sent += n;
            }
            char rest[64];
            // Waits until the client closes its side, so the server does not end the connection
            // while the answer is still being read.
            while (::recv(peer, rest, sizeof(rest), 0) > 0) {
            }
            ::close(peer);
        }
    });
    // Covers connecting, sending the request, receiving and applying. The connection is local to
    // each run and goes away at its end, which frees the server for the next one.
    const double bigMeasured = timeMs(
        [&] {
            StopToken stop;
            PollingConnection connection(stop);
            connection.connectTo(QStringLiteral("127.0.0.1"), bigPort);
            const StatsReply reply = connection.request(bigPath);
            window.applyReply(reply.payload, reply.path);
        },
        runs);
    // The thread uses listener and packetBytes by reference, so it has to end before the socket is
    // closed.
    server.join();
    ::close(listener);
    // Hands out all bytes in one piece and then reports nothing more. With waitForBytes returning
    // false at once, no waiting gets into the reference time.
    struct MemorySource : AnswerSource {
        QByteArray bytes;
        bool taken = false;
        qint64 bytesAvailable() const override { return taken ? 0 : bytes.size(); }
        QByteArray readAvailable() override
        {
            if (taken)
                return QByteArray();
            taken = true;
            return bytes;
        }
        bool waitForBytes(int) override { return false; }
    };
    const double bigReference = timeMs(
        [&] {
            MemorySource source;
            // QByteArray shares its data, so this assignment does not copy the 5 MiB.
            source.bytes = packetBytes;
            const CollectedAnswer collected = collectAnswer(source, 1500);
            const DecodedAnswer decoded = decodeAnswer(collected.received);
            parser.getJsonParam(decoded.payload);
        },
        runs);
    row("5 MiB reply", bigMeasured, bigReference, 1.2);
    window.slotShow3ADialog(2);

    // ---- paint
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // A window of its own, with a fixed size so that the times can be compared between
        // machines.
        VideoWidget widget;
        widget.resize(952, 644);
        widget.show();
        // The OpenGL context exists only after the window has been shown and events handled. Gives
        // up after 200 passes of at most 10 ms.
        for (int i = 0; i < 200 && !widget.isValid(); ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        auto picture = std::make_shared<Nv12Picture>();
        picture->width = 1920;
        picture->height = 1080;
        // NV12 has one luma byte per pixel and half as many chroma bytes: 1920 x 1080 x 3 / 2 =
        // 3,110,400.
        picture->bytes = QByteArray(1920 * 1080 * 3 / 2, char(100));
        widget.showPicture(picture);
        // 225 cells are a grid of 15 x 15, and the 15 is passed along below.
        std::vector<AwbBlockGain> gains(225, AwbBlockGain{37, 0.5f, 0.625f});
        widget.slotGet3AStatsParam(gains.data(), 15, 1);
        widget.slotGetAwbBlockState(2);
        // An untimed first picture, so that one-time work such as the first upload stays out of
        // the median.
        widget.grabFramebuffer();
        // Reading the picture back makes the drawing finish, so the time covers more than issuing
        // the commands.
        const double paint = timeMs([&] { widget.grabFramebuffer(); }, runs);
        std::printf("%-14s %9.2f ms  (paintGL and read-back, 225 cells, 952x644)\n", "paint", paint);
    } else {
        std::printf("paint          skipped (run under xvfb-run with QT_QPA_PLATFORM=xcb)\n");
    }
    // Leaves the working folder before work is destroyed and removes it.
    QDir::setCurrent(previous);
    return 0;
}
