// The RAW captures' files without the window: which bytes make a frame (containers, HDR blocks,
// sizes against the capture), the previews' demosaic colours per Bayer label, the buffers of a
// frame and the ROI statistics texts.
#include "blockstream.h"
#include "capturedrawfiles.h"
#include "rawfixtures.h"
#include "vxrawstream.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

// The bytes are copied, so the result stays valid after the fixture's vector, often a temporary,
// is gone.
QByteArray bytesOf(const fixtures::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

// Gives two bytes per sample in the host's byte order, the form in which these tests hand over
// plain frames and compare them.
QByteArray samplesBytes(const std::vector<uint16_t> &samples)
{
    return QByteArray(reinterpret_cast<const char *>(samples.data()), int(samples.size() * 2));
}

// Reverses samplesBytes(). The halved size is an integer division, so an odd last byte would be
// dropped without a word; compare sizes as well where that matters.
std::vector<uint16_t> samplesOf(const QByteArray &frame)
{
    const auto *p = reinterpret_cast<const uint16_t *>(frame.constData());
    return std::vector<uint16_t>(p, p + frame.size() / 2);
}

// Gathers the return value and both output arguments of one decode, so a test can check the
// result, the frames and the message line together.
struct Decoded
{
    CapturedRawResult result;
    CapturedRawFrames frames;
    QString line;
};

// The file name is fixed to "f.vxraw". That is why the expected refusal lines end in this name and
// the frames of an HDR container come back as "short_f.vxraw", "long_f.vxraw" and so on.
Decoded decode(const QByteArray &bytes, quint16 format, int width, int height, bool vxRawV2)
{
    Decoded d;
    d.result = decodeCapturedRawFile(bytes, QStringLiteral("f.vxraw"), format, width, height, vxRawV2, &d.frames, &d.line);
    return d;
}

// The first half decodes containers that must load, the second runs a table of inputs that must be
// skipped with an exact message and no frames.
TEST(CapturedRawFiles, ContainerFramesInEveryStorageAndTheirRefusals)
{
    // Two exposures at 12 bits packed, three as 16-bit words: the frames come back as stored.
    for (int storage : {0, 1}) {
        SCOPED_TRACE(storage);
        fixtures::ContainerSpec spec;
        spec.width = 8;
        spec.height = 4;
        spec.depth = 12;
        // The two loop passes pair storage with exposure count: packed storage with two exposures,
        // 16-bit words with three.
        spec.hdrMode = storage == 0 ? 2 : 3;
        spec.storage = storage;
        // The container switch is off in this call, yet the blocks must still be read: the HDR
        // format codes 0x90 and 0x20 are enough to select the container path.
        const Decoded d = decode(bytesOf(fixtures::container(spec)), storage == 0 ? 0x90 : 0x20, 8, 4, false);
        ASSERT_EQ(d.result, CapturedRawResult::Loaded) << d.line.toStdString();
        // The names also fix the order of the frames, short before middle before long, and the
        // loop below relies on it when it compares frame k with the fixture's exposure k.
        const QStringList names = storage == 0 ? QStringList{"short_f.vxraw", "long_f.vxraw"}
                                               : QStringList{"short_f.vxraw", "middle_f.vxraw", "long_f.vxraw"};
        EXPECT_EQ(d.frames.itemNames, names);
        for (int k = 0; k < names.size(); ++k)
            EXPECT_EQ(samplesOf(d.frames.frames[k]), fixtures::containerFrameSamples(spec, k)) << k;
    }

    // The record and the 32 samples (8 x 4) belong together. The refused containers below are
    // built from this pair with one thing changed, so a refusal can be traced to that change.
    const RawFormatBlock record = fixtures::rawFormat(8, 4, 10, 2, 0, 3);
    const std::vector<uint16_t> frame(32, 5);
    const fixtures::Bytes frameBytes = fixtures::frameBytes(record, frame);
    // One byte more than the record's layout asks for: a frame must match its size exactly, and a
    // longer one is not cut down.
    fixtures::Bytes longer = frameBytes;
    longer.push_back(0);
    // The record lacks its last byte. The decoder is expected to treat it like an absent one, with
    // the same message as for a missing block.
    fixtures::Bytes shortRecord = fixtures::encode(record);
    shortRecord.pop_back();
    struct Row {
        const char *what;
        QByteArray bytes;
        quint16 format;
        int width, height;
        bool vxRawV2;
        QString line;
    };
    using fixtures::ContainerBuilder;
    // The size and format columns play the part of the capture's own settings, against which the
    // file is checked. "Another height" holds a sound container of 4 lines but asks for 5. The
    // last row's code 0xB0 is printed in decimal, hence 176 in its message.
    const Row rows[] = {
        {"the long block missing", bytesOf(ContainerBuilder().begin().block(kTagRawFormat, fixtures::encode(record))
                                               .block(kTagShortFrame, frameBytes).end().bytes()),
         0x10, 8, 4, false, "Can not find Raw Format Block! f.vxraw"},
        {"a record one byte short", bytesOf(ContainerBuilder().begin().block(kTagRawFormat, shortRecord)
                                                .block(kTagNormalFrame, frameBytes).end().bytes()),
         0, 8, 4, true, "Can not find Raw Format Block! f.vxraw"},
        {"another height", bytesOf(ContainerBuilder().begin().block(kTagRawFormat, fixtures::encode(record))
                                       .block(kTagNormalFrame, frameBytes).end().bytes()),
         0, 8, 5, true, "Raw size mismatch! f.vxraw"},
        {"a frame a byte long", bytesOf(ContainerBuilder().begin().block(kTagRawFormat, fixtures::encode(record))
                                            .block(kTagNormalFrame, longer).end().bytes()),
         0, 8, 4, true, "Raw size mismatch! f.vxraw"},
        {"a plain file taken for a container", samplesBytes(frame), 0, 8, 4, true,
         "Can not find Raw Format Block! f.vxraw"},
        {"no size", samplesBytes(frame), 0, 0, 4, false, "Raw size mismatch! f.vxraw"},
        {"a third exposure code", samplesBytes(frame), 0xB0, 8, 4, false, "Unknown format type! Format: 176"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Decoded d = decode(row.bytes, row.format, row.width, row.height, row.vxRawV2);
        EXPECT_EQ(d.result, CapturedRawResult::Skipped);
        EXPECT_EQ(d.line, row.line);
        // A refusal must leave the output list empty, so a caller cannot pick up frames that were
        // read before the fault was found.
        EXPECT_TRUE(d.frames.frames.isEmpty());
    }
}

// Ties two separate mappings together: the mosaic is laid out by the numeric order code, the
// demosaic code is looked up by the text label. If the two disagreed for a label, the colours
// below would come out exchanged.
TEST(CapturedRawFiles, EachBayerLabelDemosaicsToTheScenesColours)
{
    const struct {
        const char *label;
        int order; // the order code the mosaic is laid out in
    } rows[] = {{"BGGR", BayerBGGR}, {"GBRG", BayerGBRG}, {"GRBG", BayerGRBG}, {"RGGB", BayerRGGB}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        RawPreviewSettings settings;
        settings.width = 16;
        settings.height = 8;
        // At 8 bits the values come through unchanged: 200 is shifted to 51200 in the 16-bit
        // buffer, and scaling by 1/256 gives 200 again.
        settings.bits = 8;
        settings.bayerOrder = row.order;
        settings.demosaicCode = bayerDemosaicCode(QLatin1String(row.label));
        const std::vector<uint16_t> mosaic = fixtures::bayerMosaic(16, 8, row.order, 200, 100, 50);
        RawPreviewBuffers buffers;
        ASSERT_TRUE(makeRawPreviewBuffers(samplesBytes(mosaic), settings, &buffers));
        ASSERT_EQ(buffers.rgb.size(), 16 * 8 * 3);
        // Two inner pixels, row 3 column 5 and row 4 column 8, away from the borders where
        // interpolation has fewer neighbours. One is odd in row and column, the other even in
        // both, so they sit on different Bayer sites: red and blue for BGGR and RGGB, the two
        // kinds of green for the others.
        for (int at : {(3 * 16 + 5) * 3, (4 * 16 + 8) * 3}) {
            const auto *pixel = reinterpret_cast<const uchar *>(buffers.rgb.constData()) + at;
            EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{200, 100, 50}));
        }
    }
    // OpenCV names a pattern by the second and third pixels of its second row, so an RGGB mosaic
    // is its "BG" case. Using the "RG" code on it exchanges red and blue, which puts red in the
    // first byte, as the 200 above expects. Changing this to the code that seems to match would
    // swap the preview's colours.
    EXPECT_EQ(bayerDemosaicCode("RGGB"), cv::COLOR_BayerRG2BGR);
    // The lookup is case-sensitive, and -1 stands for an unknown label.
    EXPECT_EQ(bayerDemosaicCode("rggb"), -1);
    QByteArray rgb;
    // Both refusals must leave the output untouched: first a code of -1, then a frame one byte
    // short of 16 x 8.
    EXPECT_FALSE(demosaicPreview(QByteArray(16 * 8, '\0'), 16, 8, -1, &rgb));
    EXPECT_FALSE(demosaicPreview(QByteArray(16 * 8 - 1, '\0'), 16, 8, cv::COLOR_BayerRG2BGR, &rgb));
    EXPECT_TRUE(rgb.isEmpty());
}

TEST(CapturedRawFiles, BuffersOfAFrameOfAnotherSizeAreRefused)
{
    RawPreviewSettings settings;
    settings.width = 16;
    settings.height = 8;
    settings.bits = 10;
    settings.demosaicCode = bayerDemosaicCode("BGGR");
    RawPreviewBuffers buffers;
    // One 16-bit sample too few for 16 x 8. The size is checked before any buffer is filled, so
    // raw16 stays empty.
    EXPECT_FALSE(makeRawPreviewBuffers(QByteArray(16 * 8 * 2 - 2, '\0'), settings, &buffers));
    EXPECT_TRUE(buffers.raw16.isEmpty());
    // The caller's bytes stay as they were: the shift works on the buffers' own copy.
    const QByteArray frame = samplesBytes(std::vector<uint16_t>(16 * 8, 3));
    ASSERT_TRUE(makeRawPreviewBuffers(frame, settings, &buffers));
    EXPECT_EQ(samplesOf(frame)[0], 3);
    // Samples are moved to the top of the 16-bit range: 10 bits leave 6 free, so 3 becomes 192.
    EXPECT_EQ(samplesOf(buffers.raw16)[0], 3 << 6);
    // An unknown label leaves a black colour buffer of the right size.
    settings.demosaicCode = -1;
    // In contrast to demosaicPreview(), which fails on -1, the buffers as a whole still succeed,
    // so the raw views remain usable without a known label.
    ASSERT_TRUE(makeRawPreviewBuffers(frame, settings, &buffers));
    EXPECT_EQ(buffers.rgb, QByteArray(16 * 8 * 3, '\0'));
}

// Rebuilds the four buffers by plain whole-frame OpenCV steps and asks for byte equality, so a
// seam between bands, a wrong Bayer phase at a band's start or a different rounding would show.
TEST(CapturedRawFiles, BuffersInBandsMatchTheWholeFrameSteps)
{
    // Odd sizes, every order: the buffers against the whole frame shifted, scaled to 8 bits and
    // less its black levels in one piece each.
    cv::RNG rng(3);
    for (int order = 0; order < 4; ++order) {
        SCOPED_TRACE(order);
        const int width = 33, height = 71, bits = 12;
        cv::Mat frame(height, width, CV_16UC1);
        // The upper bound is exclusive for integer matrices, so samples run from 0 to 4095, the
        // full 12-bit range.
        rng.fill(frame, cv::RNG::UNIFORM, 0, 1 << bits);
        RawPreviewSettings settings;
        settings.width = width;
        settings.height = height;
        settings.bits = bits;
        // The levels are on the 16-bit scale, because they are taken off the shifted samples: 4096
        // here is 256 in 12-bit units. Four different values make a mix-up of channels visible.
        const int levels[4] = {4096, 2048, 1024, 512};
        std::copy(levels, levels + 4, settings.levels);
        settings.bayerOrder = order;
        settings.demosaicCode = bayerDemosaicCode("GRBG");
        RawPreviewBuffers buffers;
        // The matrix was allocated in one piece, so its rows follow one another without gaps and
        // can be copied as a single block.
        ASSERT_TRUE(makeRawPreviewBuffers(QByteArray(reinterpret_cast<const char *>(frame.data), width * height * 2),
                                          settings, &buffers));
        cv::Mat shifted;
        frame.convertTo(shifted, CV_16UC1, 16.0);
        cv::Mat eight;
        // convertTo() rounds to nearest and saturates, it does not truncate. Sample 9 becomes 144
        // after the shift, and 144 / 256 = 0.56 gives 1; sample 4095 gives 255.94, which is held
        // at 255. Taking the high byte would differ in the first case.
        shifted.convertTo(eight, CV_8UC1, 1.0 / 256);
        cv::Mat blc = shifted.clone();
        // Works in place, hence the clone: the shifted frame is still needed for the raw16
        // comparison.
        subtractBlackLevel(blc, levels, width, height, order);
        cv::Mat colour;
        // The colour step follows the label's code alone, so the same conversion is expected for
        // all four orders of the loop; the order affects the black levels.
        cv::cvtColor(eight, colour, cv::COLOR_BayerGR2BGR);
        EXPECT_EQ(buffers.raw16, QByteArray(reinterpret_cast<const char *>(shifted.data), width * height * 2));
        EXPECT_EQ(buffers.raw8, QByteArray(reinterpret_cast<const char *>(eight.data), width * height));
        EXPECT_EQ(buffers.blc16, QByteArray(reinterpret_cast<const char *>(blc.data), width * height * 2));
        EXPECT_EQ(buffers.rgb, QByteArray(reinterpret_cast<const char *>(colour.data), width * height * 3));
    }
}

TEST(CapturedRawFiles, RoiStatisticsTexts)
{
    // The left half holds 2560 and the right half 7680. The texts show values on the 8-bit scale,
    // divided by 256, hence 10.00 and 30.00.
    cv::Mat frame(4, 8, CV_16UC1, cv::Scalar(256 * 10));
    frame(cv::Rect(4, 0, 4, 4)) = cv::Scalar(256 * 30);
    // Both corners belong to the region, so 0 to 3 spans four columns. The last field tells
    // whether the region is set.
    const CaptureRoi left {0, 0, 3, 3, true};
    const CaptureRoi right {4, 0, 7, 3, true};
    const CaptureRoi unset {0, 0, 7, 3, false};
    const CaptureRoi outside {20, 0, 30, 3, true};
    // On a label of 80 x 40 the corner pixel (0, 0) to (1, 1) lies inside frame pixel (0, 0): no sample.
    const CaptureRoi tiny {0, 0, 1, 1, true};
    struct Row {
        const char *what;
        CaptureRoi roi1, roi2;
        int labelWidth, labelHeight;
        QString mean;
    };
    // Regions are given in label coordinates and scaled to the frame. With a 16 x 8 label over the
    // 8 x 4 frame, 4 to 11 covers frame columns 2 to 5, half of them 10 and half 30, so the mean
    // is 20.00. A region that is unset, outside or without a sample drops out along with its
    // separator.
    const Row rows[] = {
        {"none", unset, unset, 8, 4, ""},
        {"left", left, unset, 8, 4, "1: 10.00"},
        {"right as ROI 2", unset, right, 8, 4, "2: 30.00"},
        {"both", left, right, 8, 4, "1: 10.00 | 2: 30.00"},
        {"ROI 1 outside the frame", outside, right, 8, 4, "2: 30.00"},
        {"ROI 1 on no sample", tiny, CaptureRoi {40, 0, 79, 39, true}, 80, 40, "2: 30.00"},
        {"a label twice the frame", CaptureRoi {4, 0, 11, 7, true}, unset, 16, 8, "1: 20.00"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const RoiStatisticsTexts texts = roiStatisticsTexts(frame, row.roi1, row.roi2, row.labelWidth, row.labelHeight);
        EXPECT_EQ(texts.mean, row.mean);
    }
    // Columns 2 to 5 straddle the edge between the halves, so ROI 1 has a minimum and a maximum
    // that differ.
    const RoiStatisticsTexts both = roiStatisticsTexts(frame, CaptureRoi {2, 0, 5, 3, true}, right, 8, 4);
    EXPECT_EQ(both.minimum, "1: 10.00 | 2: 30.00");
    EXPECT_EQ(both.maximum, "1: 30.00 | 2: 30.00");
}

} // namespace
