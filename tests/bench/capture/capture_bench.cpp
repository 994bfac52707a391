// Times the RAW frame reception on one 3840 x 2160 12-bit packed transfer (format 0x80,
// 12 718 080 bytes) from the in-process fake board. Usage: capture_bench [runs] (default 9)
//
//   R          a plain read of the same transfer from the same board: QTcpSocket on a worker
//              thread, 1 MiB chunks into one buffer (start request to the last byte)
//   container  receiveRawData into a VXRAW container: start request to the bytes handed to the
//              writer (the packed lines go into the frame block as received)
//   plain      the same into a plain RAW file of 16-bit samples (16 588 800 bytes)
//   save       the atomic writer alone on each file's bytes, into a temporary folder
// Medians of the runs, the ratios to R against the budgets (container <= 1.5 R, plain <= 2.5 R),
// and the peak resident memory. The heap is tuned as IqStudio's main tunes it
// (iq_platform::keepLargeBlocksInHeap), so a capture reuses the pages of the one before.
#include "capturesteps.h"
#include "fakeboard.h"
#include "platform/atomic_save.h"
#include "platform/heap_tuning.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr qint64 kTransfer = 12718080;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray frameOf(const char *tag, quint16 command, quint16 id, const QByteArray &data)
{
    ControlFrame frame;
    fillControlFrame(&frame, tag, command, id, nullptr, data);
    return encodeControlFrame(frame);
}

QByteArray sensorRequest()
{
    QByteArray data(5, '\0');
    data[0] = 1;
    qToLittleEndian(quint16(kWidth), data.data() + 1);
    qToLittleEndian(quint16(kHeight), data.data() + 3);
    return frameOf("ISP_OFF", 2, 2, data);
}

// The plain read: the start request, then the transfer in 1 MiB chunks into one buffer (made
// once, so its pages are in place before the first run).
double plainReadMs(quint16 port, QByteArray &buffer)
{
    double ms = 0;
    std::thread worker([&] {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(3000))
            return;
        socket.write(sensorRequest());
        socket.waitForBytesWritten(3000);
        qint64 have = 0;
        while (have < 72 && socket.waitForReadyRead(3000))
            have += socket.read(72 - have).size();
        QElapsedTimer timer;
        timer.start();
        socket.write(frameOf("ISP_OFF", 2, 2, QByteArray("\x03\x80", 2)));
        socket.waitForBytesWritten(3000);
        qint64 got = 0;
        while (got < kTransfer) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000))
                break;
            got += socket.read(buffer.data() + got, qMin<qint64>(1 << 20, kTransfer - got));
        }
        ms = timer.nsecsElapsed() / 1e6;
        if (got != kTransfer)
            std::fprintf(stderr, "plain read got %lld bytes\n", static_cast<long long>(got));
    });
    worker.join();
    return ms;
}

class NullSink : public CaptureSink
{
public:
    void appendText(const QString &) override {}
    void programLog(const QString &) override {}
    void setField(const QString &, const QString &) override {}
    void setCaptureInProgress(bool) override {}
    void post(const CapturePost &) override {}
};

// receiveRawData from the start request until the writer is handed the file; the file's bytes
// are kept for the save timing.
double receiveMs(quint16 port, bool container, QByteArray *file)
{
    double ms = 0;
    std::thread worker([&] {
        TcpByteChannel channel;
        StopToken stop;
        NullSink sink;
        FixedCaptureClock clock(QTime(12, 0));
        CaptureSettings settings;
        settings.vxRawV2 = container ? 1 : 0;
        if (!channel.connectTo(QStringLiteral("127.0.0.1"), port, 3000, stop))
            return;
        CaptureRun run(channel, stop, sink, clock, settings);
        QElapsedTimer timer;
        run.writeFile = [&](const QString &, const void *data, size_t size, std::string *) {
            ms = timer.nsecsElapsed() / 1e6;
            *file = QByteArray(static_cast<const char *>(data), int(size));
            return true;
        };
        run.state.rawWidth = kWidth;
        run.state.rawHeight = kHeight;
        qint64 bytes = 0;
        SensorParams sensor;
        if (!rawRequestSensorParams(run, &bytes, &sensor) || bytes != kTransfer)
            return;
        RawCaptureParams params;
        params.bits = 12;
        quint16 sum = 0;
        timer.start();
        if (!rawStartCapture(run, 1, 0.01, params, sensor, bytes, QStringLiteral("bench_"), 0, &sum))
            std::fprintf(stderr, "reception failed\n");
    });
    worker.join();
    return ms;
}

double saveMs(const QString &path, const QByteArray &bytes)
{
    QElapsedTimer timer;
    timer.start();
    std::string error;
    if (!iq_platform::save_file(path.toStdString(), bytes.constData(), size_t(bytes.size()), &error))
        std::fprintf(stderr, "save failed: %s\n", error.c_str());
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    iq_platform::keepLargeBlocksInHeap();
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    FakeBoard board;
    FakeCaptureSetup setup;
    setup.width = kWidth;
    setup.height = kHeight;
    setup.bits = 12;
    setup.format = 0x80;
    setup.sceneScale = 3.5;
    board.setCaptureSetup(setup);
    if (!board.start())
        return 1;
    QTemporaryDir folder;
    QByteArray readBuffer(int(kTransfer), '\0');
    plainReadMs(board.port(), readBuffer); // the board encodes the frame once, here

    std::vector<double> read, container, plain, saveContainer, savePlain;
    QByteArray containerFile, plainFile;
    for (int i = 0; i < runs; ++i) {
        read.push_back(plainReadMs(board.port(), readBuffer));
        container.push_back(receiveMs(board.port(), true, &containerFile));
        plain.push_back(receiveMs(board.port(), false, &plainFile));
        saveContainer.push_back(saveMs(folder.filePath("c.vxraw"), containerFile));
        savePlain.push_back(saveMs(folder.filePath("p.raw"), plainFile));
    }
    const double r = median(read);
    std::printf("transfer %lld bytes, container file %d bytes, plain file %d bytes, %d runs\n",
                static_cast<long long>(kTransfer), containerFile.size(), plainFile.size(), runs);
    std::printf("R (plain read)              median %8.2f ms\n", r);
    std::printf("receive into container      median %8.2f ms  %.2f R  (budget 1.5 R)%s\n", median(container),
                median(container) / r, median(container) <= 1.5 * r ? "" : "  OVER");
    std::printf("receive into plain RAW      median %8.2f ms  %.2f R  (budget 2.5 R)%s\n", median(plain),
                median(plain) / r, median(plain) <= 2.5 * r ? "" : "  OVER");
    std::printf("save container alone        median %8.2f ms\n", median(saveContainer));
    std::printf("save plain RAW alone        median %8.2f ms\n", median(savePlain));
    std::printf("peak resident memory        %ld KiB\n", peakKiB());
    return 0;
}
