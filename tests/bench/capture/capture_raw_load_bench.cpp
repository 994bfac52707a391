// Times the capture window's RAW post-step on one 3840 x 2160 12-bit container.
// Usage: capture_raw_load_bench [runs] (default 9)
//
//   R     the viewer's openImageFile of the file and its grey read-out
//   load  loadCapturedRawFiles of the same file, in the GUI thread: read, unpacked, shifted, the
//         8-bit, black-level and RGB buffers made, listed and the first preview shown
// Medians of the runs and the ratio to R against the budget (load <= 2 R), then the loading's
// steps alone (file to frame, frame to its four buffers, one demosaic).
#include "blockstream.h"
#include "capturedrawfiles.h"
#include "capturerun.h"
#include "vxrawstream.h"
#include "imagefactory.h"
#include "imageobject.h"
#include "vxcapturetool.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kBits = 12;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;

    // A mosaic of smooth ramps, as a capture's receiver stores it (packed, one normal frame).
    std::vector<uint16_t> samples(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            samples[size_t(y) * kWidth + x] = uint16_t((x + 2 * y + ((x & 1) << 9)) & 4095);
    std::vector<uint8_t> container;
    if (!buildVXRawFileFromSamples(container, samples.data(), int64_t(samples.size()), kWidth, kHeight, kBits,
                                   BayerRGGB, 0))
        return 1;
    const QString path = QStringLiteral("vxisp_S1_D65_3840_2160_12bpp_1.00x_0.0100s_normal_normL_single_093000000.vxraw");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char *>(container.data()), qint64(container.size()))
                   != qint64(container.size()))
            return 1;
    }

    CapturePost post;
    post.kind = CaptureKind::Manual;
    post.names << path;
    post.formats << 0x80;
    post.rawWidth = kWidth;
    post.rawHeight = kHeight;
    post.rawBits = kBits;
    post.rawFormatCode = 0x80;
    post.vxRawV2 = 1;

    CaptureToolInfo info;
    info.boardIp = QStringLiteral("127.0.0.1");
    info.boardPort = QStringLiteral("1");
    VXCaptureTool tool(info);
    tool.ui.BAYER_ORDER->setCurrentText(QStringLiteral("RGGB"));

    std::vector<double> r, loads, readTimes, bufferTimes, demosaicTimes;
    std::vector<uint8_t> grey(size_t(kWidth) * kHeight);
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<imageObject> image(openImageFile(path));
        if (!image || image->readFrame(grey.data(), int64_t(grey.size()), OutputGrey8, image->availableFrameMasks().front()) < 0) {
            std::fprintf(stderr, "viewer: %s\n", qPrintable(lastOpenImageError()));
            return 1;
        }
        r.push_back(timer.nsecsElapsed() / 1e6);
        image.reset();

        tool.releaseCaptureBuffers();
        timer.restart();
        tool.loadCapturedRawFiles(post);
        loads.push_back(timer.nsecsElapsed() / 1e6);
        if (tool.rawImgBuf.size() != 1 || tool.rgbImgBuf.size() != 1 || tool.ui.IMAGE->pixmap(Qt::ReturnByValue).isNull())
            return 1;

        // Its steps one by one.
        timer.restart();
        CapturedRawFrames frames;
        QString line;
        if (readCapturedRawFile(path, 0x80, kWidth, kHeight, true, &frames, &line) != CapturedRawResult::Loaded)
            return 1;
        readTimes.push_back(timer.nsecsElapsed() / 1e6);
        RawPreviewSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.bits = kBits;
        settings.bayerOrder = BayerRGGB;
        settings.demosaicCode = bayerDemosaicCode(QStringLiteral("RGGB"));
        RawPreviewBuffers buffers;
        timer.restart();
        QByteArray frame = frames.frames.takeFirst();
        if (!makeRawPreviewBuffers(std::move(frame), settings, &buffers))
            return 1;
        bufferTimes.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        demosaicPreview(buffers.raw8, kWidth, kHeight, settings.demosaicCode, &buffers.rgb);
        demosaicTimes.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double R = median(r);
    const double l = median(loads);
    std::printf("runs %d, 3840 x 2160 12-bit container\n", runs);
    std::printf("R     %8.2f ms\n", R);
    std::printf("load  %8.2f ms  %.2f R  (budget 2 R)\n", l, l / R);
    std::printf("  steps alone: read %.2f, buffers %.2f, demosaic %.2f ms\n", median(readTimes), median(bufferTimes),
                median(demosaicTimes));
    return 0;
}
