// Times the capture window's YUV steps on 1920 x 1080 NV12 frames (3 110 400 bytes each).
// Usage: capture_window_bench [runs] (default 9)
//
//   R       reading one frame file and yuvFrameToRgb888 on it
//   post    the GUI-thread post-step of a 1000-frame capture: the list filled, frame 0 read,
//           converted and shown (the job's file step, on its own thread, is not part of it)
//   select  choosing another frame of the list until its picture is shown
// Medians of the runs and the ratios to R against the budgets (post <= 10 R, select <= 3 R).
// The frames are sparse files but for the ones read, so the run needs little disk.
#include "capturerun.h"
#include "vxcapturetool.h"
#include "yuvconvert.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr qint64 kFrameBytes = qint64(kWidth) * kHeight * 3 / 2;
constexpr int kFrames = 1000;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool writeFrame(const QString &path, bool content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!content)
        return file.resize(kFrameBytes);
    QByteArray frame(int(kFrameBytes), char(128));
    for (qint64 i = 0; i < qint64(kWidth) * kHeight; ++i)
        frame[int(i)] = char(16 + i % 220);
    return file.write(frame) == kFrameBytes;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !QDir().mkpath(QStringLiteral("yuv")))
        return 1;

    CapturePost post;
    post.kind = CaptureKind::Yuv;
    post.yuvWidth = kWidth;
    post.yuvHeight = kHeight;
    post.yuvFormat = QStringLiteral("NV12");
    for (int i = 0; i < kFrames; ++i) {
        const QString name = QStringLiteral("yuv/cam_frame_%1_%2__%3.yuv").arg(kWidth).arg(kHeight).arg(93000000 + i);
        if (!writeFrame(name, i == 0 || i == kFrames / 2)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
        post.names << name;
    }

    CaptureToolInfo info;
    info.boardIp = QStringLiteral("127.0.0.1");
    info.boardPort = QStringLiteral("1");
    VXCaptureTool tool(info);

    std::vector<double> r, postTimes, selectTimes;
    QByteArray rgb(kWidth * kHeight * 3, Qt::Uninitialized);
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        QFile file(post.names.first());
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray frame = file.readAll();
        if (!yuvFrameToRgb888(post.yuvFormat, reinterpret_cast<const uint8_t *>(frame.constData()), frame.size(), kWidth,
                              kHeight, reinterpret_cast<uint8_t *>(rgb.data()), nullptr))
            return 1;
        r.push_back(timer.nsecsElapsed() / 1e6);

        tool.releaseCaptureBuffers();
        timer.restart();
        tool.processCapturedYuv(post);
        postTimes.push_back(timer.nsecsElapsed() / 1e6);
        if (tool.ui.CAPTURED_RAW_LIST->count() != kFrames || tool.rgbImgBuf.size() != 1)
            return 1;

        timer.restart();
        tool.ui.CAPTURED_RAW_LIST->setCurrentIndex(kFrames / 2);
        selectTimes.push_back(timer.nsecsElapsed() / 1e6);
        if (tool.rgbImgBuf.size() != 1 || !tool.ui.IMAGE->pixmap())
            return 1;
    }
    const double R = median(r);
    const double p = median(postTimes);
    const double s = median(selectTimes);
    std::printf("runs %d, 1920 x 1080 NV12, %d frames\n", runs, kFrames);
    std::printf("R       %8.2f ms\n", R);
    std::printf("post    %8.2f ms  %.2f R  (budget 10 R)\n", p, p / R);
    std::printf("select  %8.2f ms  %.2f R  (budget 3 R)\n", s, s / R);
    return 0;
}
