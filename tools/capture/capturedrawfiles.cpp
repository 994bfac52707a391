/*
 * Turns the bytes of a captured RAW file into 16-bit frames, and a frame into the pictures and ROI
 * texts of a preview. readCapturedRawFile loads the file and hands it to decodeCapturedRawFile,
 * which takes a plain file as it is or looks up the record and the exposure blocks of a container.
 * makeRawPreviewBuffers then derives the preview buffers from one frame and ends with
 * demosaicPreview. The decoder and the buffer maker build their results in locals and hand them
 * over only on success, so a failure leaves no half-filled output.
 */
#include "capturedrawfiles.h"

#include "autoexposure.h"
#include "blockstream.h"
#include "capturepreview.h"
#include "capturerecords.h"
#include "framedecode.h"
#include "vxrawstream.h"

#include <QDebug>
#include <QFile>
#include <QtEndian>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

const QString kNoRecord = QStringLiteral("Can not find Raw Format Block! ");
const QString kSizeMismatch = QStringLiteral("Raw size mismatch! ");

// The payload of a block found by findVXRawBlock (a pointer to its tag).
struct BlockPayload
{
    const uint8_t *data = nullptr;
    int64_t length = 0;
};

bool findPayload(const QByteArray &bytes, uint16_t tag, BlockPayload *payload)
{
    const auto *stream = reinterpret_cast<const uint8_t *>(bytes.constData());
    const uint8_t *block = findVXRawBlock(stream, bytes.size(), tag);
    if (!block)
        return false;
    // The payload points into `bytes` without a copy, so it is valid only while that array lives
    // unchanged. The length is read at offset 2, right after the 16-bit tag.
    payload->data = block + kBlockHeaderSize;
    payload->length = readU32LE(block + 2);
    return true;
}

// Samples of one frame block under the container's record; false when the bytes are not exactly
// what the record describes.
bool decodeFrameBlock(const BlockPayload &block, const FrameLayout &layout, QByteArray *frame)
{
    // This check has to pass first: the allocation and the unpacking below take their sizes from
    // the layout alone.
    if (FormatError e = checkFrame(layout, block.length); !e.ok()) {
        qDebug().noquote() << QStringLiteral("frame refused: %1").arg(QString::fromStdString(e.text));
        return false;
    }
    QByteArray samples(int(layout.lines.width * layout.lines.height * 2), Qt::Uninitialized);
    auto *to = reinterpret_cast<uint16_t *>(samples.data());
    // Bands of lines unpacked side by side.
    cv::parallel_for_(cv::Range(0, int(layout.lines.height)), [&](const cv::Range &band) {
        LineLayout lines = layout.lines;
        lines.height = band.end - band.start;
        unpackLines(block.data + band.start * lines.stride, to + band.start * lines.width, lines);
    });
    *frame = samples;
    return true;
}

// A frame's size limit: the lists hold QByteArrays.
bool frameSizeFits(int width, int height)
{
    // The factor 3 is the largest buffer made from a frame, the RGB preview. 4000 x 3000 needs
    // 36,000,000 bytes and fits; 30000 x 30000 would need 2,700,000,000 and is refused. The
    // product is taken in 64 bits so that it cannot wrap first, and later int products of width,
    // height and 2 or 3 rely on this test.
    return width > 0 && height > 0 && qint64(width) * height * 3 < qint64(INT_MAX);
}

} // namespace

CapturedRawResult decodeCapturedRawFile(const QByteArray &bytes, const QString &itemName, quint16 formatCode,
                                        int width, int height, bool vxRawV2, CapturedRawFrames *out, QString *line)
{
    *out = CapturedRawFrames();
    const int exposureBits = formatCode & kFormatExposureMask;
    if (exposureBits == 0x30) {
        *line = QStringLiteral("Unknown format type! Format: %1").arg(formatCode);
        return CapturedRawResult::Skipped;
    }
    if (!frameSizeFits(width, height)) {
        *line = kSizeMismatch + itemName;
        return CapturedRawResult::Skipped;
    }

    // A file without exposure bits is bare samples only when the V2 switch is off; with it on, the
    // same format code means a container with one normal frame. Bare samples carry no record, so
    // the exact byte count is their only check.
    if (exposureBits == 0 && !vxRawV2) {
        if (qint64(bytes.size()) != qint64(width) * height * 2) {
            *line = QStringLiteral("open ") + itemName + QStringLiteral("failed!");
            return CapturedRawResult::Skipped;
        }
        QByteArray frame = bytes;
        // The samples are stored little-endian; on a big-endian host they are swapped in place, in
        // a copy that data() detaches from `bytes`.
        if (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
            auto *samples = reinterpret_cast<quint16 *>(frame.data());
            qFromLittleEndian<quint16>(samples, frame.size() / 2, samples);
        }
        out->itemNames << itemName;
        out->frames << frame;
        return CapturedRawResult::Loaded;
    }

    // A container: its record, then one block per exposure.
    BlockPayload recordBlock;
    // The record's length is tested before it is decoded, so a short block counts as no record.
    if (!findPayload(bytes, kTagRawFormat, &recordBlock) || recordBlock.length < kRawFormatBlockSize) {
        *line = kNoRecord + itemName;
        return CapturedRawResult::Skipped;
    }
    const RawFormatBlock record = decodeRawFormatBlock(recordBlock.data, size_t(recordBlock.length));
    FrameLayout layout;
    // The record must agree with the capture's own width and height, which the caller uses for the
    // frames afterwards.
    if (record.width != width || record.height != height || !layoutFromRawFormat(record, layout).ok()) {
        *line = kSizeMismatch + itemName;
        return CapturedRawResult::Skipped;
    }
    struct Exposure
    {
        uint16_t tag;
        const char *prefix;
    };
    QList<Exposure> exposures;
    // The tag and the name prefix do not run in step: with two exposures the mid-frame block is
    // listed as "long_", with three it is "middle_". The order here is also the order of the
    // resulting lists.
    if (exposureBits == 0x10)
        exposures = {{kTagShortFrame, "short_"}, {kTagMidFrame, "long_"}};
    else if (exposureBits == 0x20)
        exposures = {{kTagShortFrame, "short_"}, {kTagMidFrame, "middle_"}, {kTagLongFrame, "long_"}};
    else
        exposures = {{kTagNormalFrame, ""}};
    // Collected apart from `out`: if the second exposure is missing or has a wrong size, the first
    // is dropped too and the caller gets an empty result.
    CapturedRawFrames frames;
    for (const Exposure &exposure : exposures) {
        BlockPayload block;
        if (!findPayload(bytes, exposure.tag, &block)) {
            *line = kNoRecord + itemName;
            return CapturedRawResult::Skipped;
        }
        QByteArray frame;
        if (!decodeFrameBlock(block, layout, &frame)) {
            *line = kSizeMismatch + itemName;
            return CapturedRawResult::Skipped;
        }
        frames.itemNames << QLatin1String(exposure.prefix) + itemName;
        frames.frames << frame;
    }
    *out = frames;
    return CapturedRawResult::Loaded;
}

CapturedRawResult readCapturedRawFile(const QString &path, quint16 formatCode, int width, int height, bool vxRawV2,
                                      CapturedRawFrames *out, QString *line)
{
    *out = CapturedRawFrames();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *line = QStringLiteral("Cannot open file ") + path;
        return CapturedRawResult::Unreadable;
    }
    // A file larger than a QByteArray holds is no capture of a size the tool accepts.
    if (file.size() >= qint64(INT_MAX)) {
        *line = kSizeMismatch + capturedListItemName(path);
        return CapturedRawResult::Skipped;
    }
    const QByteArray bytes = file.readAll();
    // A short read gives fewer bytes than the file's size and counts as unreadable, which ends the
    // loading, rather than as a size mismatch, which skips one file.
    if (bytes.size() != file.size()) {
        *line = QStringLiteral("Cannot open file ") + path;
        return CapturedRawResult::Unreadable;
    }
    return decodeCapturedRawFile(bytes, capturedListItemName(path), formatCode, width, height, vxRawV2, out, line);
}

// OpenCV names a Bayer pattern by the second and third pixels of its second row, so an RGGB sensor
// is its "BG". Using the RG2BGR code for it swaps red and blue in the output, which gives the R,
// G, B byte order the preview wants. The -1 for an unknown label is refused later by
// demosaicPreview.
int bayerDemosaicCode(const QString &label)
{
    if (label == QLatin1String("RGGB"))
        return cv::COLOR_BayerRG2BGR;
    if (label == QLatin1String("GRBG"))
        return cv::COLOR_BayerGR2BGR;
    if (label == QLatin1String("GBRG"))
        return cv::COLOR_BayerGB2BGR;
    if (label == QLatin1String("BGGR"))
        return cv::COLOR_BayerBG2BGR;
    return -1;
}

void previewBlackLevels(const CaptureSettings &settings, int levels[4])
{
    // Going from 12 to 16 bits is four bits, hence the 16: a level of 64 becomes 1024.
    blackLevels(settings, levels);
    // Typed on the 12-bit scale; bounded so that x 16 stays an int.
    for (int i = 0; i < 4; ++i)
        levels[i] = qBound(-(1 << 20), levels[i], 1 << 20) * 16;
}

bool makeRawPreviewBuffers(QByteArray frame, const RawPreviewSettings &settings, RawPreviewBuffers *out)
{
    const int width = settings.width;
    const int height = settings.height;
    if (!frameSizeFits(width, height) || qint64(frame.size()) != qint64(width) * height * 2)
        return false;
    RawPreviewBuffers buffers;
    buffers.raw16 = frame;
    // Drops this function's reference, so that data() below need not copy the samples if the
    // caller moved its array in. If the caller kept it, data() detaches and the caller's frame
    // stays as it was.
    frame = QByteArray();
    buffers.raw8 = QByteArray(width * height, Qt::Uninitialized);
    buffers.blc16 = QByteArray(width * height * 2, Qt::Uninitialized);
    // The pointers are taken before the bands start, because data() may detach and must not do so
    // from several threads.
    auto *raw = reinterpret_cast<uint16_t *>(buffers.raw16.data());
    auto *eight = reinterpret_cast<uchar *>(buffers.raw8.data());
    auto *blc = reinterpret_cast<uint16_t *>(buffers.blc16.data());
    // 10-bit samples are shifted by 6, so 1023 becomes 65472. Depths outside 1 to 16 are clamped.
    const int shift = 16 - qBound(1, settings.bits, 16);
    // Bands of line pairs side by side, small enough that a band's lines stay in the cache from
    // one step to the next; a band starts on an even line, so its Bayer phase is the frame's.
    const int pairCount = (height + 1) / 2;
    // The last argument asks for about one stripe per 8 line pairs, that is 16 lines.
    cv::parallel_for_(cv::Range(0, pairCount), [&](const cv::Range &pairs) {
        const int first = pairs.start * 2;
        const int lines = std::min(height, pairs.end * 2) - first;
        const size_t offset = size_t(first) * size_t(width);
        cv::Mat samples(lines, width, CV_16UC1, raw + offset);
        // The matrix wraps raw16 and keeps its size and type, so the scaling writes in place and
        // saturates: a sample of 5000 at 12 bits would be 80000 and becomes 65535. It must come
        // first, as the 8-bit picture and the black levels both expect the 16-bit scale.
        if (shift > 0)
            samples.convertTo(samples, CV_16UC1, double(1 << shift));
        cv::Mat eightBit(lines, width, CV_8UC1, eight + offset);
        samples.convertTo(eightBit, CV_8UC1, 1.0 / 256);
        std::memcpy(blc + offset, raw + offset, size_t(lines) * size_t(width) * 2);
        subtractBlackLevel(cv::Mat(lines, width, CV_16UC1, blc + offset), settings.levels, width, lines,
                           settings.bayerOrder);
    }, std::max(1.0, pairCount / 8.0));

    // Runs after the bands, since interpolation needs lines from both sides of a band's edge. A
    // failure gives a black picture and still returns true, so the other three buffers remain
    // usable.
    if (!demosaicPreview(buffers.raw8, width, height, settings.demosaicCode, &buffers.rgb))
        buffers.rgb = QByteArray(width * height * 3, '\0');
    *out = buffers;
    return true;
}

bool demosaicPreview(const QByteArray &raw8, int width, int height, int demosaicCode, QByteArray *rgb)
{
    const bool known = demosaicCode == cv::COLOR_BayerRG2BGR || demosaicCode == cv::COLOR_BayerGR2BGR
                       || demosaicCode == cv::COLOR_BayerGB2BGR || demosaicCode == cv::COLOR_BayerBG2BGR;
    if (!known || !frameSizeFits(width, height) || qint64(raw8.size()) != qint64(width) * height)
        return false;
    // An array of the right size is reused. Past this point a failure can leave bytes in it that
    // were never set, so a caller must not show rgb after false.
    if (rgb->size() != width * height * 3)
        *rgb = QByteArray(width * height * 3, Qt::Uninitialized);
    const cv::Mat mosaic(height, width, CV_8UC1, const_cast<char *>(raw8.constData()));
    cv::Mat colour(height, width, CV_8UC3, rgb->data());
    try {
        cv::cvtColor(mosaic, colour, demosaicCode);
    } catch (const cv::Exception &e) {
        qDebug().noquote() << QStringLiteral("demosaic failed: %1").arg(QString::fromStdString(e.what()));
        return false;
    }
    // cvtColor may give its output new memory if size or type differ; the result counts only if it
    // went into rgb itself.
    return colour.data == reinterpret_cast<uchar *>(rgb->data());
}

RoiStatisticsTexts roiStatisticsTexts(const cv::Mat &frame, const CaptureRoi &roi1, const CaptureRoi &roi2,
                                      int labelWidth, int labelHeight)
{
    RoiStatisticsTexts texts;
    struct Values
    {
        bool present = false;
        double mean = 0, minimum = 0, maximum = 0;
    } values[2];
    const CaptureRoi *rois[2] = {&roi1, &roi2};
    for (int i = 0; i < 2; ++i) {
        Values &v = values[i];
        // An ROI that is not set, or for which roiLumaStats returns false, stays absent and its
        // part of the text is left out.
        v.present = rois[i]->set
                    && roiLumaStats(frame, *rois[i], labelWidth, labelHeight, &v.mean, &v.minimum, &v.maximum);
    }
    // One formatter serves all three texts through a pointer to member. Means of 32768 and 16384
    // give "1: 128.00 | 2: 64.00"; with ROI 2 alone the text is "2: 64.00", without a separator.
    auto text = [&values](double Values::*member) {
        QString out;
        if (values[0].present)
            out += QStringLiteral("1: ") + QString::asprintf("%.2f", values[0].*member / 256);
        if (values[0].present && values[1].present)
            out += QStringLiteral(" | ");
        if (values[1].present)
            out += QStringLiteral("2: ") + QString::asprintf("%.2f", values[1].*member / 256);
        return out;
    };
    texts.mean = text(&Values::mean);
    texts.minimum = text(&Values::minimum);
    texts.maximum = text(&Values::maximum);
    return texts;
}
