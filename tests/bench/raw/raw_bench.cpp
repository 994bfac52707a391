// RAW format timings. With file arguments: kind, masks, sizes and timings of each file, or why it was
// refused. Without: builds a 3-frame 3840 x 2160 10-bit container and a stray-byte stream in a
// temporary folder and times the scanner, read-outs, histogram, open, statistics source and save.
#include "blockstream.h"
#include "imagefactory.h"
#include "rawlayout.h"
#include "statsourceimage.h"
#include "vxrawv2parse.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Median of a few runs, in milliseconds.
double timeMs(const std::function<void()> &fn, int runs = 5)
{
    // Only fn is inside the timer. The middle of the sorted times is returned, the third of five
    // or the second of three, so one slow first run does not shift the result. The count must be
    // at least 1.
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

const char *kindName(int typeCode)
{
    // The order must follow the numeric values of typeCode; a code outside 0 to 3 prints as a
    // question mark.
    static const char *const names[] = {"container", "headered RAW", "picture", "plain RAW"};
    return typeCode >= 0 && typeCode < 4 ? names[typeCode] : "?";
}

std::vector<uint8_t> readOut(imageObject &o, int type, int mask)
{
    // The first call, without a buffer, asks for the size; the second fills a buffer of exactly
    // that size. A negative size or a differing second result yields an empty vector. Timings of
    // this helper include the allocation and zero-fill of the buffer.
    const int size = o.readFrame(nullptr, 0, type, mask);
    if (size < 0)
        return {};
    std::vector<uint8_t> out(static_cast<size_t>(size));
    if (o.readFrame(out.data(), size, type, mask) != size)
        return {};
    return out;
}

void reportFile(const QString &path, const QString &saveDir)
{
    std::printf("%s\n", qPrintable(path));
    imageObject *raw = nullptr;
    const double openMs = timeMs([&] {
        // Dropping the previous object first keeps one file open at a time and leaves the last one
        // for use below. Runs after the first therefore include the cost of closing.
        delete raw;
        raw = openImageFile(path);
    }, 3);
    std::unique_ptr<imageObject> o(raw);
    if (!o) {
        std::printf("  refused: %s\n", qPrintable(lastOpenImageError()));
        return;
    }
    std::printf("  kind %s, %d x %d, depth %d, open %.1f ms\n", kindName(o->typeCode()), o->width(), o->height(),
                o->bitDepth(), openMs);
    if (o->typeCode() == TypeRaw) {
        // The sizes and sample layout of such a file are not known without user input, so no
        // read-out can be asked for.
        std::printf("  plain RAW needs a user format; nothing more to time\n");
        return;
    }
    std::printf("  masks:");
    for (int m : o->availableFrameMasks())
        std::printf(" %d", m);
    std::printf("\n");
    std::vector<int> masks = o->availableFrameMasks();
    // A file that lists no masks is still timed once, with mask 0.
    if (masks.empty())
        masks = {0};
    for (int mask : masks) {
        // Asking for the sizes first finds a mask that cannot be read, so that its error is
        // printed and the next mask is tried instead of timing a failure.
        const int grey = o->readFrame(nullptr, 0, OutputGrey8, mask);
        const int rgb = o->readFrame(nullptr, 0, OutputRGB888, mask);
        if (grey < 0 || rgb < 0) {
            std::printf("  mask %d: %s\n", mask, qPrintable(o->lastError()));
            continue;
        }
        const double greyMs = timeMs([&] { readOut(*o, OutputGrey8, mask); });
        const double rgbMs = timeMs([&] { readOut(*o, OutputRGB888, mask); });
        std::vector<HistogramChannel> ch;
        std::vector<int> lows, highs;
        const double histMs = timeMs([&] { o->histogram(mask, ch, lows, highs, HistogramRGB); });
        std::printf("  mask %d: grey %d bytes %.1f ms, RGB888 %d bytes %.1f ms, RGB histogram %.1f ms\n", mask, grey,
                    greyMs, rgb, rgbMs, histMs);
    }
    if (o->typeCode() == TypeJpg)
        return;
    // The temporary is built and destroyed within each run, so both count. A separate object is
    // then loaded untimed to learn whether loading succeeds.
    const double statMs = timeMs([&] { StatSourceImage stat(path, nullptr); }, 3);
    StatSourceImage stat(path, nullptr);
    std::printf("  statistics source %s, %.1f ms\n", stat.failed ? "failed" : "loaded", statMs);
    // Only the last suffix is dropped, so a.b.vxraw becomes a.b_resaved.vxraw. The copy goes to
    // the temporary folder and leaves the source file alone.
    const QString out = saveDir + "/" + QFileInfo(path).completeBaseName() + "_resaved.vxraw";
    bool saved = false;
    // All three runs write the same path, and saved keeps the outcome of the last one.
    const double saveMs = timeMs([&] { saved = o->saveVXRaw(out); }, 3);
    std::printf("  saveVXRaw %s, %.1f ms%s%s\n", saved ? "ok" : "failed", saveMs, saved ? "" : ": ",
                saved ? "" : qPrintable(o->lastError()));
}

std::vector<uint8_t> makeContainer(int w, int h, int frames)
{
    // Builds the container in memory in file order: begin tag, format record, one block per frame,
    // end tag. The frame count must be 1 to 3, as it selects a row of the tag table.
    const LineLayout lines = containerLineLayout(w, h, 10);
    std::vector<uint16_t> samples(size_t(w) * h);
    std::vector<uint8_t> out;
    appendBeginTag(out);
    uint8_t record[kRawFormatBlockSize];
    RawFormatBlock f = oneFrameRawFormat(w, h, 10, 3, 0);
    // The record starts out as that of a single frame; hdrMode is then set to the real number of
    // frames before encoding.
    f.hdrMode = uint8_t(frames);
    encodeRawFormatBlock(f, record);
    appendBlock(out, kTagRawFormat, record, kRawFormatBlockSize);
    // Row frames - 1 lists the tags in the order the frames are written: one frame is normal, two
    // are short and mid, three are short, mid and long.
    static const uint16_t tags[3][3] = {{kTagNormalFrame}, {kTagShortFrame, kTagMidFrame},
                                        {kTagShortFrame, kTagMidFrame, kTagLongFrame}};
    std::vector<uint8_t> packed(size_t(lines.stride * h));
    for (int k = 0; k < frames; ++k) {
        // A repeatable ramp, shifted by 101 per frame so that the frames differ. The mask wraps it
        // into 10 bits: x = 150, y = 10 in frame 1 gives 1281, stored as 257.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                samples[size_t(y) * w + x] = uint16_t((7 * x + 13 * y + 101 * k) & 0x3FF);
        // The packed buffer is reused, so each frame has to be appended before the next one is
        // packed over it.
        packLines(samples.data(), packed.data(), lines);
        appendBlock(out, tags[frames - 1][k], packed.data(), uint32_t(packed.size()));
    }
    appendEndTag(out);
    return out;
}

bool writeBytes(const QString &path, const std::vector<uint8_t> &b)
{
    QFile f(path);
    // A short write counts as failure too, not just a failed open. The file is closed when f goes
    // out of scope, before the caller opens it by path.
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char *>(b.data()), qint64(b.size())) == qint64(b.size());
}

void syntheticRun(const QString &dir)
{
    const int w = 3840, h = 2160;
    const std::vector<uint8_t> container = makeContainer(w, h, 3);
    std::printf("synthetic 3-frame %d x %d 10-bit container: %.1f MB\n", w, h, container.size() / 1e6);
    std::printf("  resync scan: %.3f ms (budget 5)\n", timeMs([&] {
                    scanBlocks(container.data(), int64_t(container.size()), ScanMode::Resync);
                }));

    std::vector<uint8_t> stray;
    appendBeginTag(stray);
    // Puts 1048576 equal bytes between the begin and end tags, so the scanner has to work through
    // a long stretch with no block in it to reach the end tag.
    stray.resize(stray.size() + (1 << 20), 0x5A);
    appendEndTag(stray);
    std::printf("  resync scan over 1 MiB of stray bytes: %.3f ms (budget 10)\n", timeMs([&] {
                    scanBlocks(stray.data(), int64_t(stray.size()), ScanMode::Resync);
                }));

    const QString path = dir + "/synthetic.vxraw";
    if (!writeBytes(path, container)) {
        std::printf("cannot write %s\n", qPrintable(path));
        return;
    }
    // An untimed first open brings the file into the system's cache, so that the timed opens
    // measure parsing and not the disk.
    std::unique_ptr<imageObject> warm(openImageFile(path));
    imageObject *raw = nullptr;
    const double openMs = timeMs([&] {
        delete raw;
        raw = openImageFile(path);
    });
    std::unique_ptr<imageObject> o(raw);
    std::printf("  openImageFile (warm cache): %.1f ms (budget 150)\n", openMs);

    // Frames alternate so that the object's one-entry read-out cache never answers.
    int mask = 2;
    // The toggle runs on across the timings: grey read-outs use 8, 2, 8, 2, 8 and RGB888 goes on
    // with 2. Each run must call it exactly once, or two neighbouring runs could ask for the same
    // frame.
    auto nextMask = [&mask] { return mask = mask == 2 ? 8 : 2; };
    std::printf("  read-out grey: %.1f ms (budget 25)\n", timeMs([&] { readOut(*o, OutputGrey8, nextMask()); }));
    std::printf("  read-out RGB888: %.1f ms (budget 50)\n", timeMs([&] { readOut(*o, OutputRGB888, nextMask()); }));
    FrameLayout layout;
    RawFormatBlock f;
    // The cast is unchecked and relies on the file being the container built above. The layout
    // comes from the record read back from the file, not from the constants used to write it.
    static_cast<VXRawV2Parse &>(*o).getRawFormat(f);
    layoutFromRawFormat(f, layout);
    // The index is addressed by the low byte of the tag.
    const BlockIndexEntry &e = static_cast<VXRawV2Parse &>(*o).blockIndex()[kTagShortFrame & 0xFF];
    std::vector<uint16_t> samples;
    std::vector<uint8_t> eight(size_t(w) * h);
    // Calls the two decoding steps directly on the file's bytes, without readFrame. The gap to the
    // grey read-out above shows what the surrounding work costs. The 8-bit buffer is allocated
    // beforehand and stays out of the time.
    std::printf("  unpack + 8-bit alone: %.1f ms\n", timeMs([&] {
                    decodeFrame(o->data() + e.payloadOffset, e.length, layout, samples);
                    samplesTo8Bit(samples.data(), int64_t(samples.size()), 10, false, eight.data());
                }));
    std::vector<HistogramChannel> ch;
    std::vector<int> lows, highs;
    std::printf("  RGB histogram with read-out: %.1f ms (budget 70)\n",
                timeMs([&] { o->histogram(nextMask(), ch, lows, highs, HistogramRGB); }));
    std::printf("  StatSourceImage: %.1f ms (budget 200)\n", timeMs([&] { StatSourceImage stat(path, nullptr); }));
    std::printf("  saveVXRaw: %.1f ms (budget 400)\n", timeMs([&] { o->saveVXRaw(dir + "/resaved.vxraw"); }));
}

} // namespace

int main(int argc, char **argv)
{
    // Lets the program run without a display, while a platform chosen by the user is kept. It has
    // to come before the application object, which reads the variable when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The folder and the files saved into it are removed when main returns.
    QTemporaryDir dir;
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        syntheticRun(dir.path());
        return 0;
    }
    for (const QString &path : args)
        reportFile(path, dir.path());
    return 0;
}
