// Batch conversion core: frame sizes, refusals, output names, containers built per frame, plain
// files split from containers, loading by mapping, and the on-disk runs.
#include "blockstream.h"
#include "framedecode.h"
#include "nframeconvert.h"
#include "rawfixtures.h"
#include "rawlayout.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using fixtures::Bytes;

namespace {

// Keeps every output and message in memory.
class MemorySink : public BatchSink {
public:
    bool makeFolder(const QString &path) override
    {
        folders.push_back(path);
        return true;
    }
    bool write(const OutputFile &file) override
    {
        // A second write to the same path replaces the first in the map, while order records both,
        // so a doubled output would still show up.
        files[file.path] = file.bytes;
        order.push_back(file.path);
        return true;
    }
    // Title and text are joined with a bar, so one comparison covers both, as in "Error|The load
    // setting is error".
    void warning(const QString &title, const QString &text) override { messages.push_back(title + "|" + text); }
    void information(const QString &title, const QString &text) override
    {
        messages.push_back(title + "|" + text);
    }
    void progress(int value) override { progressValues.push_back(value); }
    void log(const QString &line) override { logs.push_back(line); }

    QStringList folders;
    std::map<QString, Bytes> files;
    QStringList order;
    QStringList messages;
    std::vector<int> progressValues;
    QStringList logs;
};

// The exposure and gain values all differ, so a test that reads them back from a container notices
// two swapped fields.
NFrameConvertSetting setting(int width, int height, int bpp, bool compact, int align = 1, int skip = 0)
{
    NFrameConvertSetting s;
    s.width = width;
    s.height = height;
    s.bpp = bpp;
    s.bayer = 2;
    s.compact = compact ? 1 : 0;
    s.align = align;
    s.skip = skip;
    s.expTime = 0.01f;
    s.gain = 2.5f;
    s.rGain = 1.75f;
    s.bGain = 1.25f;
    s.expReg = 300;
    s.gainReg = 17;
    return s;
}

UserRawFormat inputFormatOf(const NFrameConvertSetting &s)
{
    // Alignment only counts for compact input. Passing 1 otherwise keeps the generated capture at
    // the size nframeFrameSize expects, even if the setting holds another alignment.
    return fixtures::userFormat(s.width, s.height, s.bpp, s.compact != 0, s.compact ? s.align : 1, s.skip);
}

// `count` frames of the setting back to back; frame k holds samplePattern(.., k, ..).
Bytes capture(const NFrameConvertSetting &s, int count)
{
    Bytes all;
    for (int k = 0; k < count; ++k) {
        const Bytes frame =
            fixtures::plainRaw(inputFormatOf(s), fixtures::samplePattern(s.width, s.height, k, s.bpp), 0xEE);
        all.insert(all.end(), frame.begin(), frame.end());
    }
    return all;
}

// Only points into the vector, which has to outlive the returned input and must not be resized
// meanwhile.
BatchInput view(const QString &path, const Bytes &bytes) { return {path, bytes.data(), int64_t(bytes.size())}; }

// The payload map sorts by tag and keeps one entry per tag; the separate list preserves the order
// in the file and any repeats.
struct Blocks {
    std::map<uint16_t, Bytes> payloads;
    std::vector<uint16_t> tags;
};

Blocks blocksOf(const Bytes &file)
{
    Blocks b;
    const ScanResult r = scanBlocks(file.data(), int64_t(file.size()), ScanMode::Sequential);
    // EXPECT rather than ASSERT, since a function that returns a value cannot use the latter.
    // After a failed scan the blocks found so far are still returned.
    EXPECT_TRUE(r.ok()) << r.reason;
    for (const ScannedBlock &sb : r.blocks) {
        b.tags.push_back(sb.tag);
        b.payloads[sb.tag] = Bytes(file.begin() + sb.payloadOffset, file.begin() + sb.payloadOffset + sb.length);
    }
    return b;
}

// The form in which split files store samples: 0x0123 becomes the bytes 23 01, whatever the byte
// order of the machine.
Bytes littleEndianWords(const std::vector<uint16_t> &samples)
{
    Bytes b(samples.size() * 2);
    for (size_t k = 0; k < samples.size(); ++k) {
        b[2 * k] = uint8_t(samples[k]);
        b[2 * k + 1] = uint8_t(samples[k] >> 8);
    }
    return b;
}

} // namespace

TEST(BatchConversionCore, FrameSizeFollowsTheInputLayout)
{
    // Each expected size is bytes per line times height plus one skip. A compact line is rounded
    // up to the alignment: 8 samples of 10 bits take 10 bytes, alignment 3 makes that 12, and four
    // lines plus a skip of 5 give 53.
    struct Row {
        const char *name;
        NFrameConvertSetting s;
        int64_t size;
    };
    const Row rows[] = {
        {"non-compact", setting(8, 4, 10, false), 8 * 4 * 2},
        {"non-compact ignores align", setting(8, 4, 10, false, 64), 8 * 4 * 2},
        {"non-compact with skip", setting(8, 4, 12, false, 1, 16), 8 * 4 * 2 + 16},
        {"compact 10 align 1", setting(8, 4, 10, true, 1), 10 * 4},
        {"compact 10 align 256", setting(8, 4, 10, true, 256), 256 * 4},
        {"compact 10 align 3 skip 5", setting(8, 4, 10, true, 3, 5), 12 * 4 + 5},
        {"compact 12 align 4", setting(6, 3, 12, true, 4), 12 * 3},
        {"compact 16 align 1", setting(5, 2, 16, true, 1), 10 * 2},
        // Beyond 32 bits within the spin boxes' ranges.
        {"largest non-compact", setting(65535, 65535, 16, false, 1, 65535), int64_t(65535) * 65535 * 2 + 65535},
        {"no width", setting(0, 4, 10, false), 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(nframeFrameSize(r.s), r.size);
    }
}

TEST(BatchConversionCore, SettingsTheContainerCannotHoldAreRefused)
{
    // A line has to end on a whole byte group: four samples in 5 bytes at 10 bits, two samples in
    // 3 bytes at 12 bits. Six samples of 10 bits would need 7.5 bytes and are refused, while 16
    // bits allows an odd width.
    struct Row {
        const char *name;
        NFrameConvertSetting s;
        bool usable;
    };
    // The last two rows sit on either side of the stride limit. 52224 samples of 10 bits take
    // 65280 bytes, exactly 255 times 256; four samples more take 65285, which rounds up to 65536.
    const Row rows[] = {
        {"10 bits", setting(8, 4, 10, false), true},
        {"12 bits compact", setting(2, 4, 12, true, 8), true},
        {"16 bits odd width", setting(3, 1, 16, false), true},
        {"8 bits", setting(8, 4, 8, false), false},
        {"8 bits compact", setting(8, 4, 8, true), false},
        {"0 bits", setting(8, 4, 0, false), false},
        {"14 bits", setting(8, 4, 14, false), false},
        {"width 0", setting(0, 4, 10, false), false},
        {"height 0", setting(8, 0, 10, false), false},
        {"10 bits partial group", setting(6, 4, 10, false), false},
        {"10 bits partial group compact", setting(6, 4, 10, true, 256), false},
        {"12 bits partial group", setting(3, 4, 12, false), false},
        {"stride beyond the record", setting(65535, 2, 16, false), false},
        {"widest 10-bit stride the record holds", setting(52224, 1, 10, false), true},
        {"one group wider", setting(52228, 1, 10, false), false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(nframeSettingUsable(r.s), r.usable);
        // The checks below are for refused settings only.
        if (r.usable)
            continue;
        const Bytes input(64, 0);
        MemorySink sink;
        EXPECT_FALSE(convertRawToVXRaw({view("/d/cap.raw", input)}, r.s, sink));
        // A refusal gives one message and no file.
        EXPECT_EQ(sink.messages, QStringList{"Warning|Please fill in load setting first "});
        EXPECT_TRUE(sink.files.empty());
        // Progress is reset to 0 before the refusal and does not move after it.
        EXPECT_EQ(sink.progressValues, std::vector<int>{0});
    }
}

TEST(BatchConversionCore, OutputNamesUseTheFileNameOnly)
{
    struct Row {
        QString path;
        QString folder;
        QString base;
    };
    // Dots are the trap here. In "/data/d.1/cap" the only dot belongs to the folder, so cutting
    // the whole path at its last dot would lose the file name. For "a.b.raw" just the last
    // extension goes, and a file in the root must not produce a double slash.
    const Row rows[] = {
        {"/data/cap.raw", "/data/result", "cap"},
        {"/data/d.1/cap", "/data/d.1/result", "cap"},
        {"/data/a.b.raw", "/data/result", "a.b"},
        {"/cap.raw", "/result", "cap"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        EXPECT_EQ(nframeOutputFolder(r.path), r.folder);
        EXPECT_EQ(nframeBaseName(r.path), r.base);
    }
    // The last argument is the number of frames in the file. A single frame gets no number;
    // otherwise the zero-based index is padded to six digits.
    EXPECT_EQ(nframeFramePath("/r", "cap", 0, 1), "/r/cap.vxraw");
    EXPECT_EQ(nframeFramePath("/r", "cap", 0, 3), "/r/cap_Frame000000.vxraw");
    EXPECT_EQ(nframeFramePath("/r", "cap", 12, 13), "/r/cap_Frame000012.vxraw");
}

TEST(BatchConversionCore, EachFrameBecomesOneContainer)
{
    struct Row {
        const char *name;
        NFrameConvertSetting s;
        int frames;
    };
    // Covers both input layouts, every usable depth, and skip bytes with and without alignment.
    // The last row needs 265 bytes per line, more than 256, so its stride becomes 512.
    const Row rows[] = {
        {"non-compact 10", setting(8, 4, 10, false), 3},
        {"non-compact 12 skip", setting(6, 3, 12, false, 1, 7), 1},
        {"non-compact 16", setting(3, 2, 16, false, 1, 2), 2},
        {"compact 10 align 1", setting(8, 4, 10, true, 1), 2},
        {"compact 12 align 4 skip", setting(6, 3, 12, true, 4, 3), 2},
        {"compact 10 align 256", setting(8, 4, 10, true, 256, 4), 2},
        {"wide 10 beyond one stride", setting(212, 2, 10, false), 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes input = capture(r.s, r.frames);
        // Makes sure that the generated capture and the converter agree on the frame size. If they
        // did not, the failures further down would point at the wrong place.
        ASSERT_EQ(int64_t(input.size()), nframeFrameSize(r.s) * r.frames);
        MemorySink sink;
        ASSERT_TRUE(convertRawToVXRaw({view("/data/d.1/cap.raw", input)}, r.s, sink));
        EXPECT_TRUE(sink.messages.isEmpty());
        EXPECT_EQ(sink.folders, QStringList{"/data/d.1/result"});
        ASSERT_EQ(int(sink.files.size()), r.frames);
        EXPECT_EQ(sink.progressValues.front(), 0);
        EXPECT_EQ(sink.progressValues.back(), 100);

        // The container's own line length, which does not depend on the alignment of the input.
        const int64_t stride = containerLineStride(r.s.width, r.s.bpp);
        for (int k = 0; k < r.frames; ++k) {
            SCOPED_TRACE(k);
            const QString path = nframeFramePath("/data/d.1/result", "cap", k, r.frames);
            ASSERT_TRUE(sink.files.count(path)) << path.toStdString();
            const Blocks b = blocksOf(sink.files[path]);
            // The order counts as well as the set: format record first, then the frame, then its
            // exposure data.
            EXPECT_EQ(b.tags, (std::vector<uint16_t>{kTagRawFormat, kTagNormalFrame, kTagFrameInfo}));

            const Bytes &fmtBytes = b.payloads.at(kTagRawFormat);
            const RawFormatBlock f = decodeRawFormatBlock(fmtBytes.data(), fmtBytes.size());
            EXPECT_EQ(f.version, 0x0200);
            EXPECT_EQ(f.sensorName.text(), "");
            // The frame number is kept in the record too, so a container can be told apart even
            // after it is renamed.
            EXPECT_EQ(f.frameIndex, uint32_t(k));
            EXPECT_EQ(f.width, r.s.width);
            EXPECT_EQ(f.height, r.s.height);
            EXPECT_EQ(f.bitDepth, r.s.bpp);
            EXPECT_EQ(f.bayerPattern, 2);
            EXPECT_EQ(f.hdrMode, 1);
            EXPECT_EQ(f.storage, 0);
            EXPECT_EQ(f.lineStride, stride);
            // Counts sample bytes only, without the padding up to the stride: 10 for 8 samples of
            // 10 bits, against a stride of 256.
            EXPECT_EQ(f.validBytes, r.s.width * r.s.bpp / 8);
            EXPECT_EQ(f.endianness, 1);

            const Bytes &infoBytes = b.payloads.at(kTagFrameInfo);
            const FrameInfoBlock info = decodeFrameInfoBlock(infoBytes.data(), infoBytes.size());
            EXPECT_EQ(info.version, 0x0200);
            EXPECT_EQ(info.frameIndex, uint32_t(k));
            EXPECT_FLOAT_EQ(info.normal.exposure, 0.01f);
            EXPECT_FLOAT_EQ(info.normal.gain, 2.5f);
            EXPECT_EQ(info.normal.exposureReg, 300u);
            EXPECT_EQ(info.normal.gainReg, 17u);
            // A capture of single exposures has nothing for the long and short entries, so these
            // have to stay zero.
            EXPECT_EQ(info.hdrLong.exposure, 0.0f);
            EXPECT_EQ(info.hdrShort.gainReg, 0u);
            EXPECT_FLOAT_EQ(info.awbRgain, 1.75f);
            EXPECT_FLOAT_EQ(info.awbBgain, 1.25f);

            const Bytes &frame = b.payloads.at(kTagNormalFrame);
            const auto samples = fixtures::samplePattern(r.s.width, r.s.height, k, r.s.bpp);
            // Compact lines aligned to 256 already have the container's stride, which is why this
            // case is copied and not repacked.
            if (r.s.compact && r.s.align == 256) {
                // Taken as it stands, pad bytes included.
                const int64_t size = nframeFrameSize(r.s);
                // Worked out for the second frame of 8 x 4 with a skip of 4: a frame is 1028
                // bytes, so the payload runs from byte 1032 up to 2056, which is four lines of
                // 256.
                EXPECT_EQ(frame, Bytes(input.begin() + k * size + r.s.skip, input.begin() + (k + 1) * size));
            } else {
                // In the other cases the lines are unpacked and packed again at the container
                // stride. Comparing whole buffers covers the pad bytes too.
                Bytes packed(size_t(stride * r.s.height));
                ASSERT_TRUE(packRawLines(samples.data(), int64_t(samples.size()), packed.data(),
                                         int64_t(packed.size()), r.s.width, r.s.height, r.s.bpp));
                EXPECT_EQ(frame, packed);
            }
            // And it reads back as the input frame.
            FrameLayout layout;
            // The layout comes from the written record, not from the setting, so this also proves
            // that the record describes its frame correctly.
            ASSERT_TRUE(layoutFromRawFormat(f, layout).ok());
            std::vector<uint16_t> back;
            ASSERT_TRUE(decodeFrame(frame.data(), int64_t(frame.size()), layout, back).ok());
            EXPECT_EQ(back, samples);
        }
    }
}

TEST(BatchConversionCore, ProgressCountsFramesOfEveryFile)
{
    const NFrameConvertSetting s = setting(8, 2, 10, false);
    const Bytes a = capture(s, 2), b = capture(s, 3);
    MemorySink sink;
    ASSERT_TRUE(convertRawToVXRaw({view("/x/a.raw", a), view("/y/b.raw", b)}, s, sink));
    // Each of the two files gets half of the scale, shared among its frames. Two frames give 25
    // and 50; three frames add 16.67 each, cut to 66 and 83, and end at 100.
    EXPECT_EQ(sink.progressValues, (std::vector<int>{0, 25, 50, 66, 83, 100}));
    EXPECT_EQ(sink.folders, (QStringList{"/x/result", "/y/result"}));
    // Numbering starts again at 0 for each file, and each output goes beside its own source.
    EXPECT_EQ(sink.order, (QStringList{"/x/result/a_Frame000000.vxraw", "/x/result/a_Frame000001.vxraw",
                                       "/y/result/b_Frame000000.vxraw", "/y/result/b_Frame000001.vxraw",
                                       "/y/result/b_Frame000002.vxraw"}));
}

TEST(BatchConversionCore, AFileThatIsNotWholeFramesStopsTheRun)
{
    const NFrameConvertSetting s = setting(8, 2, 10, false);
    const Bytes good = capture(s, 2);
    struct Row {
        const char *name;
        Bytes bad;
    };
    // Two frames of 8 x 2 words are 64 bytes, so one more byte leaves a remainder of 1 against the
    // frame size of 32. The other row, with 10 bytes, does not hold even one frame.
    Bytes over = capture(s, 2);
    over.push_back(0);
    const Row rows[] = {{"one byte over", over}, {"smaller than a frame", Bytes(10, 1)}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        MemorySink sink;
        // The bad file sits between two good ones, so the test can see both what was done before
        // it and that the third is not started.
        EXPECT_FALSE(convertRawToVXRaw({view("/d/a.raw", good), view("/d/b.raw", r.bad), view("/d/c.raw", good)}, s,
                                       sink));
        EXPECT_EQ(sink.messages, QStringList{"Error|The load setting is error"});
        // The first file's outputs stay; nothing of the later ones.
        EXPECT_EQ(sink.order, (QStringList{"/d/result/a_Frame000000.vxraw", "/d/result/a_Frame000001.vxraw"}));
    }
}

TEST(BatchConversionCore, ContainersSplitIntoPlainFiles)
{
    struct Row {
        const char *name;
        fixtures::ContainerSpec spec;
        // The first suffix form has no underscore and joins the base name directly, so cap becomes
        // capnomal.raw.
        std::vector<const char *> suffixes; // in frame tag order
    };
    auto spec = [](int mode, int storage, int depth) {
        fixtures::ContainerSpec c;
        c.width = 8;
        c.height = 3;
        c.depth = depth;
        c.hdrMode = mode;
        c.storage = storage;
        return c;
    };
    const Row rows[] = {
        {"mode 1", spec(1, 0, 10), {"nomal.raw"}},
        {"mode 2", spec(2, 0, 12), {"_short.raw", "_long.raw"}},
        {"mode 3", spec(3, 0, 10), {"_short.raw", "_mid.raw", "_long.raw"}},
        {"mode 1 unpacked", spec(1, 1, 12), {"nomal.raw"}},
        {"mode 2 unpacked 16", spec(2, 1, 16), {"_short.raw", "_long.raw"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes file = fixtures::container(r.spec);
        MemorySink sink;
        ASSERT_TRUE(convertVXRawToRaw({view("/data/c.d/cap.vxraw", file)}, sink));
        EXPECT_TRUE(sink.messages.isEmpty());
        EXPECT_EQ(sink.folders, QStringList{"/data/c.d/result"});
        ASSERT_EQ(sink.files.size(), r.suffixes.size());
        // Index k serves both as the position in the suffix list and as the frame number in the
        // fixture, so the suffixes must be listed in the order the container stores its frames.
        for (size_t k = 0; k < r.suffixes.size(); ++k) {
            const QString path = QStringLiteral("/data/c.d/result/cap") + r.suffixes[k];
            ASSERT_TRUE(sink.files.count(path)) << path.toStdString();
            // Whatever the depth and storage, the split file holds plain 16-bit words, one per
            // sample and without padding.
            EXPECT_EQ(sink.files[path], littleEndianWords(fixtures::containerFrameSamples(r.spec, int(k))));
        }
        // Splitting counts whole files, not frames, so a single container goes from 0 straight to
        // 100 even with three frames inside.
        EXPECT_EQ(sink.progressValues, (std::vector<int>{0, 100}));
    }
}

TEST(BatchConversionCore, SplitUsesTheRecordsOwnStride)
{
    // A 12-bit frame stored at a 512-byte stride (the 256 rule would give 256).
    RawFormatBlock f = fixtures::rawFormat(16, 3, 12, 1);
    // Sixteen samples of 12 bits fill 24 bytes of each line. A reader that worked out a stride of
    // 256 would find the second line in the middle of the first line's padding.
    f.lineStride = 512;
    const auto samples = fixtures::samplePattern(16, 3, 0, 12);
    const Bytes frame = fixtures::packLinesBitwise(samples, 16, 3, 12, 512, 0x5A);
    const Bytes file =
        fixtures::ContainerBuilder().begin().block(kTagRawFormat, fixtures::encode(f)).block(kTagNormalFrame, frame).end().bytes();
    MemorySink sink;
    ASSERT_TRUE(convertVXRawToRaw({view("/d/s.vxraw", file)}, sink));
    ASSERT_EQ(sink.files.size(), 1u);
    // The base name is "s", which the suffix follows without a separator.
    EXPECT_EQ(sink.files["/d/result/snomal.raw"], littleEndianWords(samples));
}

TEST(BatchConversionCore, SplitSkipsWhatItCannotRead)
{
    const Bytes good = fixtures::container(fixtures::ContainerSpec{});
    // Has a frame but no format record, so nothing tells how to read it.
    const Bytes noFormat =
        fixtures::ContainerBuilder().begin().block(kTagNormalFrame, Bytes(40, 1)).end().bytes();

    // Mode 3 whose mid frame is one byte short and whose long frame is missing.
    fixtures::ContainerSpec spec;
    spec.hdrMode = 3;
    const RawFormatBlock f = fixtures::rawFormat(spec.width, spec.height, spec.depth, 3);
    const Bytes shortFrame = fixtures::frameBytes(f, fixtures::containerFrameSamples(spec, 0));
    Bytes cutFrame = fixtures::frameBytes(f, fixtures::containerFrameSamples(spec, 1));
    // One byte short of the size the record calls for, which is enough for the frame to be
    // skipped.
    cutFrame.pop_back();
    const Bytes broken = fixtures::ContainerBuilder()
                             .begin()
                             .block(kTagRawFormat, fixtures::encode(f))
                             .block(kTagShortFrame, shortFrame)
                             .block(kTagMidFrame, cutFrame)
                             .end()
                             .bytes();
    // Copied from the valid record with only the mode changed, so the mode alone is what keeps
    // this file from producing output.
    RawFormatBlock mode4 = f;
    mode4.hdrMode = 4;
    const Bytes otherMode = fixtures::ContainerBuilder()
                                .begin()
                                .block(kTagRawFormat, fixtures::encode(mode4))
                                .block(kTagNormalFrame, shortFrame)
                                .end()
                                .bytes();

    MemorySink sink;
    // The unreadable files come first, so the good one at the end shows that the run went on. Each
    // file is worth a quarter of the progress: the first gives no 25, the others give 50, 75 and
    // 100.
    ASSERT_TRUE(convertVXRawToRaw({view("/a/none.vxraw", noFormat), view("/b/broken.vxraw", broken),
                                   view("/c/mode4.vxraw", otherMode), view("/d/good.vxraw", good)},
                                  sink));
    // The missing record is reported, yet the run as a whole still returns true. The broken and
    // mode 4 files raise no message.
    EXPECT_EQ(sink.messages, QStringList{"Error|Can not find Raw Format Block! "});
    // One folder, beside the first file, for all.
    EXPECT_EQ(sink.folders, QStringList{"/a/result"});
    // The broken container still yields its intact short frame, since each frame is judged by
    // itself.
    EXPECT_EQ(sink.order, (QStringList{"/a/result/broken_short.raw", "/a/result/goodnomal.raw"}));
    EXPECT_EQ(sink.files["/a/result/broken_short.raw"], littleEndianWords(fixtures::containerFrameSamples(spec, 0)));
    EXPECT_EQ(sink.logs.size(), 2); // the cut mid frame and the missing long one
    // No step for the file without a record.
    EXPECT_EQ(sink.progressValues, (std::vector<int>{0, 50, 75, 100}));
}

TEST(BatchConversionCore, ConvertNeedsEveryFileLoaded)
{
    const Bytes a(64, 0);
    MemorySink sink;
    // The first argument is the number of files chosen. None chosen, or two chosen with one
    // loaded, both end in the same warning before any progress is shown.
    EXPECT_FALSE(runBatchConversion(0, {}, setting(8, 4, 10, false), sink));
    EXPECT_FALSE(runBatchConversion(2, {view("/d/a.raw", a)}, setting(8, 4, 10, false), sink));
    EXPECT_EQ(sink.messages,
              (QStringList{"Warning|Please load image file first", "Warning|Please load image file first"}));
    EXPECT_TRUE(sink.progressValues.empty());

    NFrameConvertSetting s = setting(8, 4, 10, false);
    MemorySink run;
    // At 8 x 4 words a frame is 64 bytes, so the 64 zero bytes are exactly one frame and convert
    // to one container.
    EXPECT_TRUE(runBatchConversion(1, {view("/d/a.raw", a)}, s, run));
    EXPECT_EQ(run.files.size(), 1u);
    // Format 1 selects splitting instead of building. The same zero bytes hold no format record,
    // which gives the error message, but the run still counts as done.
    s.format = 1;
    MemorySink split;
    EXPECT_TRUE(runBatchConversion(1, {view("/d/a.raw", a)}, s, split));
    EXPECT_EQ(split.messages, QStringList{"Error|Can not find Raw Format Block! "});
}

TEST(BatchConversionCore, LoadingMapsFilesAndStopsAtTheFirstBadOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath("a.raw"), b = dir.filePath("b.raw"), empty = dir.filePath("empty.raw"),
                  missing = dir.filePath("missing.raw");
    ASSERT_TRUE(fixtures::writeFile(a.toStdString(), Bytes{1, 2, 3}));
    ASSERT_TRUE(fixtures::writeFile(b.toStdString(), Bytes{4, 5}));
    ASSERT_TRUE(fixtures::writeFile(empty.toStdString(), Bytes{}));

    struct Row {
        const char *name;
        QStringList paths;
        int loaded;
        QString message;
    };
    // Loading ends at the first file that fails and keeps those mapped before it, so {a, missing,
    // b} leaves one. The success message has an empty title, hence the leading bar.
    const Row rows[] = {
        {"two files", {a, b}, 2, "|Open file successfully!"},
        {"missing second", {a, missing, b}, 1, "Error|Open " + missing + "failed!"},
        {"empty first", {empty, a}, 0, "Error|The size of " + empty + "is error!"},
        {"a folder", {dir.path()}, 0, "Error|Open " + dir.path() + "failed!"},
        {"dialog cancelled", {}, 0, "Error|Open file failed"},
    };
    // Reused for all rows on purpose: each load has to drop the files of the one before, or the
    // counts would add up.
    MappedInputs inputs;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        MemorySink sink;
        inputs.load(r.paths, sink);
        EXPECT_EQ(sink.messages, QStringList{r.message});
        // The full list of chosen paths is kept even when loading stopped early, so the number
        // chosen can differ from the number loaded.
        EXPECT_EQ(inputs.paths(), r.paths);
        ASSERT_EQ(int(inputs.inputs().size()), r.loaded);
    }
    MemorySink sink;
    inputs.load({a, b}, sink);
    ASSERT_EQ(inputs.inputs().size(), 2u);
    const BatchInput &second = inputs.inputs()[1];
    EXPECT_EQ(second.path, b);
    // Read through the mapping while inputs still holds it; the pointer is of no use after the
    // next load.
    EXPECT_EQ(Bytes(second.data, second.data + second.size), (Bytes{4, 5}));
}

TEST(BatchConversionCore, RunsOnDiskKeepFilesThatCannotBeReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const NFrameConvertSetting s = setting(8, 2, 10, false);
    const QString source = dir.filePath("cap.1/cap.raw");
    ASSERT_TRUE(fixtures::writeFile(source.toStdString(), capture(s, 3)));
    const QString result = dir.filePath("cap.1/result");
    // A folder where frame 1 should go: that write fails, the others go ahead.
    ASSERT_TRUE(QDir().mkpath(result + "/cap_Frame000001.vxraw"));
    // An old three-byte file in the place of frame 2, which the run has to replace completely.
    const QString old = result + "/cap_Frame000002.vxraw";
    ASSERT_TRUE(fixtures::writeFile(old.toStdString(), Bytes{9, 9, 9}));

    MappedInputs inputs;
    // The plain base class is used here because its own functions do the real work on disk.
    BatchSink quiet;
    inputs.load({source}, quiet);
    ASSERT_EQ(inputs.inputs().size(), 1u);
    // One output that cannot be written does not turn the result into a failure.
    EXPECT_TRUE(convertRawToVXRaw(inputs.inputs(), s, quiet));

    EXPECT_TRUE(QFileInfo(result + "/cap_Frame000001.vxraw").isDir());
    // Frame 1 is left out, as its path is still the folder made above.
    for (int k : {0, 2}) {
        SCOPED_TRACE(k);
        const Bytes written = fixtures::readFile(nframeFramePath(result, "cap", k, 3).toStdString());
        const Blocks b = blocksOf(written);
        ASSERT_TRUE(b.payloads.count(kTagRawFormat));
        const Bytes &fmt = b.payloads.at(kTagRawFormat);
        FrameLayout layout;
        // Reads each file with the layout from its own record, so the check covers the bytes on
        // disk from end to end.
        ASSERT_TRUE(layoutFromRawFormat(decodeRawFormatBlock(fmt.data(), fmt.size()), layout).ok());
        std::vector<uint16_t> back;
        const Bytes &frame = b.payloads.at(kTagNormalFrame);
        ASSERT_TRUE(decodeFrame(frame.data(), int64_t(frame.size()), layout, back).ok());
        EXPECT_EQ(back, fixtures::samplePattern(8, 2, k, 10));
    }

    // Split back into plain files beside a folder with a dot in its name.
    const QString container = nframeFramePath(result, "cap", 2, 3);
    // Replaces the mapped capture with the container of frame 2, so the second run has a file
    // written by the first as its input.
    inputs.load({container}, quiet);
    ASSERT_EQ(inputs.inputs().size(), 1u);
    EXPECT_TRUE(convertVXRawToRaw(inputs.inputs(), quiet));
    // The container lies in the result folder, so its split file goes into another result folder
    // inside that one. Frame 2 was built from pattern 2, which has to come back unchanged after
    // both conversions.
    EXPECT_EQ(fixtures::readFile((result + "/result/cap_Frame000002nomal.raw").toStdString()),
              littleEndianWords(fixtures::samplePattern(8, 2, 2, 10)));
}
