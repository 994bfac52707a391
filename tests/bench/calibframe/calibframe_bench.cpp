// Times the calibration pages' capture reading on a 3840 x 2160 10-bit RGGB frame, as a packed
// container and as a plain 16-bit RAW, against the image viewer's read of the same container
// (openImageFile + the 8-bit grey read-out). Each figure is the median of the runs, the reference
// timed in the same loop, turn about with the candidate.
// Then the calibration window: built on the sample UI description up to its first show against
// the main window's build and show, and an 800 x 450 preview of a 1920 x 1080 pixmap repainted
// with the sector grid against the same repaint without it (offscreen).
// Usage: calibframe_bench [runs]   (default 21, at least 15 recommended)
#include "bayerimage.h"
#include "calibrationtool.h"
#include "capturefiles.h"
#include "iq_test_paths.h"
#include "iqstudio.h"
#include "metatypes.h"
#include "previewlabel.h"
#include "prompts.h"
#include "rawreader.h"

#include "blockstream.h"
#include "imagefactory.h"
#include "stage_timing.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = stage_bench::kWidth4k;
constexpr int kHeight = stage_bench::kHeight4k;

// True only when the file opens and the write accepts the full size, so a short write counts as a
// failure. The QFile is closed, and so flushed, on return, which lets the timed readers open the
// path straight after.
bool writeBytes(const QString &path, const void *data, size_t size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(static_cast<const char *>(data), qint64(size)) == qint64(size);
}

// Dividing nanoseconds by 1e6 keeps the fraction of a millisecond that QElapsedTimer::elapsed()
// would drop.
double elapsedMs(const std::function<void()> &fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return timer.nsecsElapsed() / 1e6;
}

// Takes a copy because sorting reorders it. An even count gives the upper of the two middle
// values: with 4 samples, index 2, the third smallest. The vector must not be empty; main clamps
// the runs to at least 1 to guarantee that.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs candidate and reference in turn; prints the medians and their ratio against the budget.
void compare(const char *name, int runs, double budget, const std::function<void()> &candidate,
             const std::function<void()> &reference, const std::function<void()> &prepare = nullptr)
{
    std::vector<double> a;
    std::vector<double> b;
    // The bound is inclusive, so runs + 1 pairs execute and the first is dropped: 21 runs means 22
    // pairs timed and 21 kept.
    for (int run = 0; run <= runs; ++run) {
        // Preparation stays outside both timers and happens once per pair, before the candidate.
        // The reference therefore sees whatever state the candidate left behind.
        if (prepare)
            prepare();
        const double ta = elapsedMs(candidate);
        const double tb = elapsedMs(reference);
        if (run > 0) { // the first pair warms the caches
            a.push_back(ta);
            b.push_back(tb);
        }
    }
    stage_bench::print_line(name, median(a), "viewer read", median(b), budget);
}

// Candidate and reference in turn, each after its own preparation; medians against the budget.
void comparePair(const char *name, const char *referenceName, int runs, double budget,
                 const std::function<void()> &prepareCandidate, const std::function<void()> &candidate,
                 const std::function<void()> &prepareReference, const std::function<void()> &reference)
{
    std::vector<double> a;
    std::vector<double> b;
    for (int run = 0; run <= runs; ++run) {
        // Each side gets its own untimed preparation, so tearing down what the other side built is
        // charged to neither.
        prepareCandidate();
        const double ta = elapsedMs(candidate);
        prepareReference();
        const double tb = elapsedMs(reference);
        if (run > 0) {
            a.push_back(ta);
            b.push_back(tb);
        }
    }
    stage_bench::print_line(name, median(a), referenceName, median(b), budget);
}

// Outside a running event loop, processEvents() leaves deleteLater() deletions pending, so they
// are sent explicitly. Without that, objects left from one window could be destroyed inside the
// next timed section.
void drain()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int windowFigures(int runs)
{
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    // The settings path below is relative, so the working directory moves to a temporary folder
    // first. The config written here then stays clear of any in the caller's folder.
    QDir::setCurrent(work.path());
    QDir().mkpath(QStringLiteral("config"));
    {
        // The inner block ends the life of the QSettings object, whose destructor writes the file
        // to disk before any window is built.
        QSettings config(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
        config.setValue(QStringLiteral("FirstRunConfig/FirstRun"), QStringLiteral("0"));
    }
    ScriptedPrompts prompts;
    CalibrationTool::optionsDelayMs = 3600 * 1000; // no options dialog during the figures
    CalibrationToolInfo info;
    info.uiFilePath = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_ui.json");
    info.platformIndex = 1;
    // Both windows are owned outside the lambdas, so the timed lambdas only build and show them
    // while the preparation steps destroy them.
    std::unique_ptr<CalibrationTool> tool;
    std::unique_ptr<IqStudio> mainWindow;
    comparePair(
        "calibration window shown", "main window shown", runs, 15.0,
        [&] {
            tool.reset();
            mainWindow.reset();
            drain();
        },
        [&] {
            // The timed part runs from construction through the events pending after show(), so
            // work that is queued until the first show is counted too.
            tool = std::make_unique<CalibrationTool>(info);
            tool->show();
            QCoreApplication::processEvents();
        },
        [&] {
            // Only the calibration window needs dropping here: the candidate's preparation has
            // already destroyed the main window of the previous pair. The two windows are thus
            // never alive together.
            tool.reset();
            drain();
        },
        [&] {
            mainWindow = std::make_unique<IqStudio>();
            mainWindow->show();
            QCoreApplication::processEvents();
        });
    // The last timed reference leaves its main window alive; it is destroyed here so that it takes
    // no part in the preview figures.
    mainWindow.reset();
    drain();

    PreviewLabel label;
    // Scaling the contents makes every repaint draw the 1920 x 1080 pixmap into the 800 x 450
    // label, with or without the grid.
    label.setScaledContents(true);
    label.setFrameShape(QFrame::Box);
    label.resize(800, 450);
    QImage image(1920, 1080, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x & 255, y & 255, (x + y) & 255));
    label.setPixmap(QPixmap::fromImage(image));
    label.show();
    drain();
    int gridX[17];
    int gridY[17];
    // 17 lines bound 16 sectors each way. The last ones would fall outside the picture (16 * 120 =
    // 1920, 16 * 68 = 1088), so they are clamped to the last column, 1919, and the last row, 1079.
    // The bottom sectors are therefore shorter: 59 rows from 1020 instead of 68.
    for (int i = 0; i < 17; ++i) {
        gridX[i] = std::min(i * 120, 1919);
        gridY[i] = std::min(i * 68, 1079);
    }
    // Both sides repaint 20 times, so the ratio is that of one repaint while the printed times are
    // for 20. repaint() paints at once, whereas update() would merge the calls into fewer paints.
    const int repaints = 20;
    comparePair(
        "preview repaint with grid", "same without grid", runs, 1.5,
        [&] { label.slotupdateShowgrid(true, 1920, 1080, gridX, gridY); },
        [&] {
            for (int i = 0; i < repaints; ++i)
                label.repaint();
        },
        [&] { label.slotupdateShowgrid(false, 1920, 1080, gridX, gridY); },
        [&] {
            for (int i = 0; i < repaints; ++i)
                label.repaint();
        });
    tool.reset();
    drain();
    // The old directory is restored before the temporary folder is removed at the end of the
    // function, so the process is not left in a deleted directory.
    QDir::setCurrent(previous);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is not a number, and the clamp turns that into 1 run, so the
    // medians always have a sample.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    registerIqMetaTypes();
    // Qt is shown only the program name, so it does not parse the run count. QApplication keeps a
    // reference to this variable, which must therefore outlive it.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QTemporaryDir dir;
    const std::vector<uint16_t> samples = stage_bench::bayer_frame(kWidth, kHeight, 10);
    std::vector<uint8_t> container;
    if (!buildVXRawFileFromSamples(container, samples.data(), int64_t(samples.size()), kWidth, kHeight, 10, 3, 0)) {
        std::fprintf(stderr, "cannot build the container\n");
        return 1;
    }
    // Two bytes per sample, low byte first whatever the host's byte order: 0x0123 is stored as
    // 0x23, 0x01. The file has no header and comes to 3840 * 2160 * 2 = 16588800 bytes.
    std::vector<uint8_t> plain(samples.size() * 2);
    for (size_t k = 0; k < samples.size(); ++k) {
        plain[2 * k] = uint8_t(samples[k]);
        plain[2 * k + 1] = uint8_t(samples[k] >> 8);
    }
    const QString containerPath = dir.filePath(QStringLiteral("capture.vxraw"));
    const QString plainPath = dir.filePath(QStringLiteral("capture.raw"));
    if (!writeBytes(containerPath, container.data(), container.size()) ||
        !writeBytes(plainPath, plain.data(), plain.size())) {
        std::fprintf(stderr, "cannot write the captures\n");
        return 1;
    }
    QStringList four;
    for (int i = 0; i < 4; ++i) {
        const QString path = dir.filePath(QStringLiteral("plain%1.raw").arg(i));
        if (!writeBytes(path, plain.data(), plain.size()))
            return 1;
        four << path;
    }

    // Allocated once and reused by every reference read, so its allocation is not part of the
    // timing.
    std::vector<uint8_t> grey(size_t(kWidth) * kHeight);
    // Opens the file anew on each call, so the reference covers opening, decoding and releasing
    // the image. A failed read aborts, since its time would be meaningless as a yardstick.
    auto viewerRead = [&] {
        std::unique_ptr<imageObject> image(openImageFile(containerPath));
        if (!image || image->readFrame(grey.data(), int64_t(grey.size()), OutputGrey8, MaskNormal) < 0)
            std::abort();
    };
    cv::Mat mosaic(kHeight, kWidth, CV_16UC1);
    cv::Mat planes[4];
    // Returns the callable to be timed. The path is captured by value because the parameter is
    // gone once this outer lambda returns; the mosaic and planes live in main and are captured by
    // reference.
    auto readAndSplit = [&](const QString &path) {
        return [&, path] {
            if (!read_raw_file(path, mosaic.ptr<uint16_t>(), kWidth, kHeight, 10) ||
                !split_bayer_planes(mosaic, planes, kWidth, kHeight, 3))
                std::abort();
        };
    };
    std::printf("%d runs, medians\n", runs);
    compare("read + split (container)", runs, 1.6, readAndSplit(containerPath), viewerRead);
    compare("read + split (plain)", runs, 1.4, readAndSplit(plainPath), viewerRead);

    // The black-level step writes its result over its input, so this copy of the last frame read
    // refills the mosaic before each pair. Otherwise every run after the first would subtract from
    // data already corrected.
    const cv::Mat original = mosaic.clone();
    const int black[4] = {4096, 4000, 4100, 4200};
    compare(
        "black level rescaled", runs, 1.0,
        [&] {
            if (!subtract_black_level_rescaled(mosaic, mosaic, black, kWidth, kHeight, 3))
                std::abort();
        },
        viewerRead, [&] { original.copyTo(mosaic); });

    // The record is set up once, outside the timing, and each timed load fills the same one.
    BayernrCalibFrames record;
    NoiseFrameSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.rawBits = 10;
    if (!setup_bayernr_calib_frames(record, settings))
        return 1;
    compare("loader of four plain RAWs", runs, 5.0,
            [&] {
                if (!load_bayernr_calib_raws(four, record))
                    std::abort();
            },
            viewerRead);
    // Released only after the last timed load, and before the window figures, which do not use the
    // record.
    free_bayernr_calib_buffers(record);
    return windowFigures(runs);
}
