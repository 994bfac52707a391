// Saving plain 16-bit frames and containers, and the histograms of the image objects.
#include "blockstream.h"
#include "imagetestutil.h"
#include "jpgparse.h"
#include "rawparse.h"
#include "vxrawv1parse.h"
#include "vxrawv2parse.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

using fixtures::Bytes;

namespace {

// A load failure is only recorded with EXPECT, because ASSERT can't be used in a function that
// returns a value; the test then goes on with the object as it is. Some tests pass a temporary as
// b, so they rely on the object not pointing into those bytes after the load.
std::unique_ptr<VXRawV2Parse> loadContainer(const Bytes &b)
{
    auto o = std::make_unique<VXRawV2Parse>("c.vxraw");
    EXPECT_TRUE(o->loadFromMemory(b.data(), int64_t(b.size())));
    return o;
}

// Joins byte pairs, low byte first, into samples. The halving drops an odd last byte, so 5 bytes
// give 2 words, and an empty file gives an empty vector that fails a comparison with real samples.
std::vector<uint16_t> wordsFrom(const Bytes &b)
{
    std::vector<uint16_t> s(b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = readU16LE(&b[2 * i]);
    return s;
}

// Cuts one block's payload out of a container by scanning it afresh, apart from the parser class
// under test. An empty result stands for a missing block as well as for a block without payload.
Bytes payloadOf(const Bytes &file, uint16_t tag)
{
    const ScanResult r = scanBlocks(file.data(), int64_t(file.size()), ScanMode::Resync);
    const BlockIndexEntry &e = r.index[tag & 0xFF];
    // The index is addressed by the low byte alone, 0xFF03 going to slot 3, so the full tag has to
    // be compared to tell a found block from an empty slot or another high byte.
    if (e.tag != tag)
        return {};
    return Bytes(file.begin() + e.payloadOffset, file.begin() + e.payloadOffset + e.length);
}

// PNG is lossless, so the histogram tests can count on the exact colour coming back from every
// pixel.
Bytes pictureBytes(QColor colour, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray a;
    QBuffer buffer(&a);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return Bytes(a.begin(), a.end());
}

} // namespace

// ---- plain 16-bit frames ----

struct NameRow {
    int hdrMode;
    const char *target; // relative to the temporary folder
    // File names below the temporary folder. Their order has no effect on the result: the presence
    // check sorts both lists, and the content check picks its pattern from the name.
    std::vector<const char *> written;
};

// GoogleTest finds this overload through the argument's type and prints a readable row in place of
// raw bytes when a case fails.
void PrintTo(const NameRow &row, std::ostream *os) { *os << "mode " << row.hdrMode << " " << row.target; }

class RawSaveNames : public ::testing::TestWithParam<NameRow> {};

// Saves a container as plain 16-bit frames and checks two things: that the folders hold exactly
// the listed files, and that each file has the samples of the right frame.
TEST_P(RawSaveNames, OneFilePerFrame)
{
    const NameRow &row = GetParam();
    fixtures::ContainerSpec spec;
    spec.hdrMode = row.hdrMode;
    const auto o = loadContainer(fixtures::container(spec));
    TempFiles files;
    // Created for every row, since a save into a missing folder fails. The dot in its name shows
    // whether the suffix is looked for in the file name only: cutting "cap.1/x" at its last dot
    // would leave "cap".
    QDir().mkpath(files.path("cap.1"));
    ASSERT_TRUE(o->saveRaw(files.path(QString::fromLatin1(row.target)))) << o->lastError().toStdString();
    QStringList present;
    // The empty name stands for the temporary folder itself. Listing both folders for each row
    // also catches a file written to the wrong one.
    for (const QString &dir : {QString(), QStringLiteral("cap.1")})
        for (const QString &name : QDir(files.path(dir)).entryList(QDir::Files))
            present << (dir.isEmpty() ? name : dir + "/" + name);
    QStringList expected;
    for (const char *name : row.written)
        expected << QString::fromLatin1(name);
    // Directory order and row order differ, for example long before short, so both lists are
    // sorted before they are compared.
    present.sort();
    expected.sort();
    EXPECT_EQ(present, expected);
    const std::vector<uint16_t> tagsOrder = fixtures::frameTags(row.hdrMode);
    // Written in slot order: short, then mid, then long (mode 2: short, long).
    for (size_t slot = 0; slot < row.written.size(); ++slot) {
        const QString name = QString::fromLatin1(row.written[slot]);
        // Long is the last tag, whatever the count: pattern 1 with two frames, pattern 2 with
        // three. A name without either marker, such as x.raw or x_short.raw, takes pattern 0.
        const int patternSlot = name.contains("_long") ? int(tagsOrder.size()) - 1 : name.contains("_mid") ? 1 : 0;
        EXPECT_EQ(wordsFrom(files.read(name)), fixtures::containerFrameSamples(spec, patternSlot)) << row.written[slot];
    }
}

// A single frame keeps the target name as given. With two or three frames the last suffix is
// dropped and a frame name plus .raw is added, so x.vxraw and plain x lead to the same files.
INSTANTIATE_TEST_SUITE_P(
    Rows, RawSaveNames,
    ::testing::Values(NameRow{1, "x.raw", {"x.raw"}},
                      NameRow{2, "x.vxraw", {"x_short.raw", "x_long.raw"}},
                      NameRow{3, "x.vxraw", {"x_short.raw", "x_mid.raw", "x_long.raw"}},
                      NameRow{3, "cap.1/x", {"cap.1/x_short.raw", "cap.1/x_mid.raw", "cap.1/x_long.raw"}},
                      NameRow{2, "x", {"x_short.raw", "x_long.raw"}}));

// Only the last suffix goes, a.b.c becoming a.b, and a dot in a folder name doesn't count as one.
TEST(RawSave, PathWithoutSuffixStripsTheFileNameOnly)
{
    EXPECT_EQ(pathWithoutSuffix("C:/cap.1/x"), "C:/cap.1/x");
    EXPECT_EQ(pathWithoutSuffix("C:/cap/x.vxraw"), "C:/cap/x");
    EXPECT_EQ(pathWithoutSuffix("a.b.c"), "a.b");
    EXPECT_EQ(pathWithoutSuffix("rel/x"), "rel/x");
}

TEST(RawSave, HeaderedAndPlainRawWriteTheirSamples)
{
    TempFiles files;
    fixtures::HeaderedSpec hs;
    // Eight packed 10-bit samples take 10 bytes, so a stride of 20 leaves padding on each line
    // that must not turn up among the 32 saved words.
    hs.stride = 20;
    const auto s = fixtures::samplePattern(8, 4, 0, 10);
    VXRawV1Parse v1("h.raw");
    const Bytes hb = fixtures::headeredRaw(hs, s);
    ASSERT_TRUE(v1.loadFromMemory(hb.data(), int64_t(hb.size())));
    ASSERT_TRUE(v1.saveRaw(files.path("h16.raw")));
    EXPECT_EQ(wordsFrom(files.read("h16.raw")), s);

    // Each 12-byte packed line is padded to 16 and the first starts at byte 9, which makes 9 + 4 *
    // 16 = 73 bytes. Reading has to skip the odd offset and the padding to get the samples back.
    const UserRawFormat f = fixtures::userFormat(8, 4, 12, true, 16, 9);
    const auto s12 = fixtures::samplePattern(8, 4, 0, 12);
    RawParse raw("p.raw");
    const Bytes pb = fixtures::plainRaw(f, s12);
    ASSERT_TRUE(raw.loadFromMemory(pb.data(), int64_t(pb.size())));
    // Plain raw has no header to take sizes from, so the format must be set before saving.
    raw.setUserFormat(f);
    ASSERT_TRUE(raw.saveRaw(files.path("p16.raw")));
    EXPECT_EQ(wordsFrom(files.read("p16.raw")), s12);
}

// True means here that there was nothing to save, so a caller can't take it as proof that the file
// exists.
TEST(RawSave, PicturesWriteNothingAndSucceed)
{
    TempFiles files;
    const auto o = openFile(files.write("a.png", pictureBytes(Qt::red, 4, 4)));
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->saveRaw(files.path("out.raw")));
    EXPECT_TRUE(o->saveVXRaw(files.path("out.vxraw")));
    EXPECT_FALSE(QFile::exists(files.path("out.raw")));
    EXPECT_FALSE(QFile::exists(files.path("out.vxraw")));
}

// ---- failing saves keep what is there ----

TEST(FailingSave, BadFrameLeavesTheTargetsUntouched)
{
    fixtures::ContainerSpec spec;
    spec.hdrMode = 3;
    RawFormatBlock r = fixtures::rawFormat(8, 4, 10, 3);
    Bytes goodFrame = fixtures::frameBytes(r, fixtures::samplePattern(8, 4, 0, 10));
    Bytes badFrame = goodFrame;
    // One byte less than the format asks for. The block still scans and the container still loads,
    // so the mismatch comes to light only when the frame is used.
    badFrame.pop_back();
    const Bytes b = fixtures::ContainerBuilder()
                        .begin()
                        .block(0xFF01, fixtures::encode(r))
                        .block(0xFF03, goodFrame)
                        .block(0xFF04, goodFrame)
                        .block(0xFF05, badFrame) // the long frame, written last
                        .end()
                        .bytes();
    const auto o = loadContainer(b);
    TempFiles files;
    // Marker content, placed where the long frame would go and at the container target. Any early
    // truncation or partial write would change these three bytes.
    const Bytes old = {1, 2, 3};
    files.write("x_long.raw", old);
    files.write("x.vxraw", old);
    // The short and mid frames are good, so a save that wrote each frame as it went would leave
    // x_short.raw behind before it met the bad one.
    EXPECT_FALSE(o->saveRaw(files.path("x.vxraw")));
    EXPECT_FALSE(o->lastError().isEmpty());
    EXPECT_FALSE(QFile::exists(files.path("x_short.raw"))); // nothing written before all frames were checked
    EXPECT_EQ(files.read("x_long.raw"), old);
    EXPECT_FALSE(o->saveVXRaw(files.path("x.vxraw")));
    EXPECT_EQ(files.read("x.vxraw"), old);
}

// The source is good here, so the failure comes from the missing folders, which neither save
// creates.
TEST(FailingSave, UnopenableTargetAnswersFalse)
{
    const auto o = loadContainer(fixtures::container({}));
    TempFiles files;
    EXPECT_FALSE(o->saveRaw(files.path("no/such/folder/x.raw")));
    EXPECT_FALSE(o->saveVXRaw(files.path("no/such/folder/x.vxraw")));
    EXPECT_FALSE(o->lastError().isEmpty());
}

TEST(FailingSave, UnsupportedDepthsAnswerFalse)
{
    TempFiles files;
    // Unpacked 14-bit samples fit into 16-bit words, so the plain save works, while the container
    // save refuses that depth and leaves no file behind.
    const UserRawFormat f = fixtures::userFormat(8, 4, 14, false);
    RawParse raw("p.raw");
    const Bytes pb = fixtures::plainRaw(f, fixtures::samplePattern(8, 4, 0, 14));
    ASSERT_TRUE(raw.loadFromMemory(pb.data(), int64_t(pb.size())));
    raw.setUserFormat(f);
    EXPECT_TRUE(raw.saveRaw(files.path("p16.raw")));
    EXPECT_FALSE(raw.saveVXRaw(files.path("p.vxraw")));
    EXPECT_FALSE(QFile::exists(files.path("p.vxraw")));

    // The same bytes load without a format, as nothing is decoded yet, but the save has no width,
    // height or depth to work with.
    RawParse none("p.raw");
    ASSERT_TRUE(none.loadFromMemory(pb.data(), int64_t(pb.size())));
    EXPECT_FALSE(none.saveRaw(files.path("none.raw"))); // no user format
}

// ---- container re-saves ----

struct ResaveRow {
    const char *name;
    int depth;
    // 0 is packed, 1 is one 16-bit word for each sample.
    int storage;
    int stride; // 0: the fixture's own
};

void PrintTo(const ResaveRow &row, std::ostream *os) { *os << row.name; }

class ContainerResave : public ::testing::TestWithParam<ResaveRow> {};

// Whatever storage and stride the source has, the saved frames must be packed with a stride of
// 256. The test looks first at the blocks in the saved bytes, then loads them again to compare
// samples.
TEST_P(ContainerResave, FramesRepackedAtThe256StrideOtherBlocksKept)
{
    const ResaveRow &row = GetParam();
    const int w = 8, h = 4;
    RawFormatBlock r = fixtures::rawFormat(w, h, row.depth, 2, row.storage, 1);
    // Must come before the frames are built, because frameBytes lays out its lines from this
    // record.
    if (row.stride) {
        r.lineStride = uint16_t(row.stride);
    }
    // Two different patterns, so that frames swapped or written twice would be noticed.
    const auto s0 = fixtures::samplePattern(w, h, 0, row.depth);
    const auto s1 = fixtures::samplePattern(w, h, 1, row.depth);
    const Bytes b = fixtures::ContainerBuilder()
                        .begin()
                        .block(0xFF01, fixtures::encode(r))
                        .block(0xFF03, fixtures::frameBytes(r, s0))
                        .block(0xFF04, fixtures::frameBytes(r, s1))
                        .block(0xFF06, fixtures::encode(fixtures::sampleFrameInfo()))
                        .block(0xFF07, fixtures::encode(fixtures::sampleRegisterDesc(0x100)))
                        .block(0xFF08, fixtures::sampleRegisterDump(5, 3))
                        .block(0xFF0B, fixtures::encode(fixtures::samplePlatformInfo()))
                        .block(0xFF0C, {1, 2, 3})
                        .end()
                        .bytes();
    const auto o = loadContainer(b);
    TempFiles files;
    ASSERT_TRUE(o->saveVXRaw(files.path("re.vxraw"))) << o->lastError().toStdString();
    const Bytes saved = files.read("re.vxraw");

    const RawFormatBlock nr = decodeRawFormatBlock(payloadOf(saved, 0xFF01).data(), kRawFormatBlockSize);
    EXPECT_EQ(nr.storage, 0);
    // The lines hold 10, 12 or 16 bytes, and each of these rounds up to 256.
    EXPECT_EQ(nr.lineStride, 256);
    EXPECT_EQ(nr.validBytes, w * row.depth / 8);
    EXPECT_EQ(nr.bayerPattern, 1);
    EXPECT_EQ(nr.sensorName.text(), "fixture-sensor");
    // Four lines of 256 bytes make 1024, so the last line is padded to the full stride too.
    EXPECT_EQ(payloadOf(saved, 0xFF03).size(), 256u * h);
    // Compared byte for byte with the source, so these blocks must not be decoded and rewritten
    // differently.
    for (uint16_t tag : {0xFF06, 0xFF07, 0xFF08, 0xFF0B})
        EXPECT_EQ(payloadOf(saved, tag), payloadOf(b, tag)) << std::hex << tag;
    // The source had three bytes under this tag; the save doesn't carry them over.
    EXPECT_TRUE(payloadOf(saved, 0xFF0C).empty());

    const auto back = loadContainer(saved);
    // Mask 2 selects the short frame and mask 8 the long one. samples16 belongs to the latest
    // readout, so each comparison has to follow its own readOut call.
    ASSERT_FALSE(readOut(*back, OutputGrey8, 2).empty());
    EXPECT_EQ(back->samples16(), s0);
    ASSERT_FALSE(readOut(*back, OutputGrey8, 8).empty());
    EXPECT_EQ(back->samples16(), s1);
}

// The rows vary one thing at a time: words to be packed, a 16-byte stride to be widened, and the
// two other packed depths.
INSTANTIATE_TEST_SUITE_P(Rows, ContainerResave,
                         ::testing::Values(ResaveRow{"unpacked words", 10, 1, 0},
                                           ResaveRow{"packed short stride", 10, 0, 16},
                                           ResaveRow{"packed 12-bit", 12, 0, 0},
                                           ResaveRow{"packed 16-bit words", 16, 0, 0}));

TEST(ContainerSave, HeaderedAndPlainRawBecomeOneFrameContainers)
{
    TempFiles files;
    fixtures::HeaderedSpec hs;
    // Leaves two padding bytes after the 10 valid ones, so lines can't be copied over as one run.
    hs.stride = 12; // not 256-aligned
    hs.bayer = 2;
    const auto s = fixtures::samplePattern(8, 4, 0, 10);
    VXRawV1Parse v1("h.raw");
    const Bytes hb = fixtures::headeredRaw(hs, s);
    ASSERT_TRUE(v1.loadFromMemory(hb.data(), int64_t(hb.size())));
    ASSERT_TRUE(v1.saveVXRaw(files.path("h.vxraw")));
    auto back = openFile(files.path("h.vxraw"));
    ASSERT_NE(back, nullptr);
    // The pattern has to travel from the source header into the new format record to be read back
    // here.
    EXPECT_EQ(back->bayerPattern(), 2);
    ASSERT_FALSE(readOut(*back, OutputRGB888, 1).empty());
    EXPECT_EQ(back->samples16(), s);

    // Unpacked source: 16 bytes of samples in 64-byte lines after a 2-byte offset, 258 bytes in
    // all.
    const UserRawFormat f = fixtures::userFormat(8, 4, 12, false, 64, 2, 0);
    const auto s12 = fixtures::samplePattern(8, 4, 0, 12);
    RawParse raw("p.raw");
    const Bytes pb = fixtures::plainRaw(f, s12);
    ASSERT_TRUE(raw.loadFromMemory(pb.data(), int64_t(pb.size())));
    raw.setUserFormat(f);
    ASSERT_TRUE(raw.saveVXRaw(files.path("p.vxraw")));
    back = openFile(files.path("p.vxraw"));
    ASSERT_NE(back, nullptr);
    ASSERT_FALSE(readOut(*back, OutputGrey8, 1).empty());
    EXPECT_EQ(back->samples16(), s12);
}

// ---- histograms ----

TEST(Histogram, AllBlackGrey)
{
    const UserRawFormat f = fixtures::userFormat(6, 4, 8, false);
    RawParse raw("p.raw");
    // An unpacked 8-bit sample takes two bytes, so 6 * 4 * 2 = 48.
    const Bytes zeros(48, 0);
    ASSERT_TRUE(raw.loadFromMemory(zeros.data(), 48));
    raw.setUserFormat(f);
    std::vector<HistogramChannel> channels;
    std::vector<int> lows, highs;
    // The answer is the number of channels. A plain frame has no frame list to choose from and is
    // asked with mask 0.
    ASSERT_EQ(raw.histogram(0, channels, lows, highs, HistogramLuma), 1);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].name, "L");
    ASSERT_EQ(channels[0].bins.size(), 256u);
    EXPECT_EQ(channels[0].bins[0], 24.0);
    EXPECT_EQ(lows, std::vector<int>{0});
    // highs holds counts, not bin positions: all 24 pixels lie in bin 0, yet the value is 24.
    EXPECT_EQ(highs, std::vector<int>{24});
}

// All 15 pixels of the 5 x 3 picture fall into one bin for each channel, 255 for red and 0 for
// green and blue, so the three highs are equal.
TEST(Histogram, PureRedRgbHasOneCommonPeak)
{
    TempFiles files;
    const auto o = openFile(files.write("red.png", pictureBytes(QColor(255, 0, 0), 5, 3)));
    ASSERT_NE(o, nullptr);
    std::vector<HistogramChannel> channels;
    std::vector<int> lows, highs;
    ASSERT_EQ(o->histogram(0, channels, lows, highs, HistogramRGB), 3);
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[0].name, "R");
    EXPECT_EQ(channels[0].bins[255], 15.0);
    EXPECT_EQ(channels[1].bins[0], 15.0);
    EXPECT_EQ(channels[2].bins[0], 15.0);
    EXPECT_EQ(highs, (std::vector<int>{15, 15, 15}));
    EXPECT_EQ(lows, (std::vector<int>{0, 0, 0}));
    // Rows of a 5-wide picture are padded; only pixels count.
    ASSERT_EQ(o->histogram(0, channels, lows, highs, HistogramLuma), 1);
    // Red counts for 30 percent of the grey value: 7650 / 100 gives bin 76 in integer maths.
    EXPECT_EQ(channels[0].bins[(30 * 255) / 100], 15.0);
}

struct HistogramCodeRow {
    const char *name;
    int hdrMode;
    // Leaves out the last tag's block while the format record still announces it.
    bool dropLongFrame;
    // Shortens every frame by one byte, so none matches the format.
    bool spoilFrame;
    int mask;
    int kind;
    // The number of channels when positive, an error code when negative.
    int expected;
};

void PrintTo(const HistogramCodeRow &row, std::ostream *os) { *os << row.name; }

class HistogramCodes : public ::testing::TestWithParam<HistogramCodeRow> {};

TEST_P(HistogramCodes, ContainerAnswers)
{
    const HistogramCodeRow &row = GetParam();
    RawFormatBlock r = fixtures::rawFormat(8, 4, 10, row.hdrMode);
    fixtures::ContainerBuilder c;
    c.begin().block(0xFF01, fixtures::encode(r));
    const auto tags = fixtures::frameTags(row.hdrMode);
    for (size_t k = 0; k < tags.size(); ++k) {
        // Comparing k + 1 with the size avoids subtracting from an unsigned value.
        if (row.dropLongFrame && k + 1 == tags.size())
            continue;
        Bytes frame = fixtures::frameBytes(r, fixtures::samplePattern(8, 4, int(k), 10));
        if (row.spoilFrame)
            frame.pop_back();
        c.block(tags[k], frame);
    }
    const auto o = loadContainer(c.end().bytes());
    // Sizes that fit none of the answers, so the call meets vectors that already hold something.
    // Only its return value is checked here.
    std::vector<HistogramChannel> channels(7);
    std::vector<int> lows(9), highs(9);
    EXPECT_EQ(o->histogram(row.mask, channels, lows, highs, row.kind), row.expected);
}

// A mask that selects no present frame gives -4, be it zero, foreign to the mode, or listed
// without its block. A frame that is there but has the wrong length gives -1.
INSTANTIATE_TEST_SUITE_P(
    Rows, HistogramCodes,
    ::testing::Values(HistogramCodeRow{"rgb", 1, false, false, 1, HistogramRGB, 3},
                      HistogramCodeRow{"luma", 3, false, false, 4, HistogramLuma, 1},
                      HistogramCodeRow{"mask not listed", 1, false, false, 2, HistogramRGB, -4},
                      HistogramCodeRow{"mask zero", 1, false, false, 0, HistogramRGB, -4},
                      HistogramCodeRow{"listed mask whose block is missing", 2, true, false, 8, HistogramRGB, -4},
                      HistogramCodeRow{"per Bayer channel goes to the hdr histogram", 1, false, false, 1,
                                       HistogramPerBayerChannel, 1},
                      HistogramCodeRow{"other kind", 1, false, false, 1, 9, 1},
                      HistogramCodeRow{"frame not matching its format", 1, false, true, 1, HistogramLuma, -1}));

// A headered raw takes mask 0 and answers -4 to mask 1, the reverse of a single-frame container.
// It also refuses the per-channel kind, which a container answers with one channel.
TEST(Histogram, BaseRefusesPerBayerChannel)
{
    fixtures::HeaderedSpec hs;
    VXRawV1Parse v1("h.raw");
    const Bytes hb = fixtures::headeredRaw(hs, fixtures::samplePattern(8, 4, 0, 10));
    ASSERT_TRUE(v1.loadFromMemory(hb.data(), int64_t(hb.size())));
    std::vector<HistogramChannel> channels;
    std::vector<int> lows, highs;
    EXPECT_EQ(v1.histogram(0, channels, lows, highs, HistogramPerBayerChannel), -1);
    EXPECT_EQ(v1.histogram(1, channels, lows, highs, HistogramRGB), -4);
    EXPECT_EQ(v1.histogram(0, channels, lows, highs, HistogramRGB), 3);
}

struct BinRow {
    int bins;
    std::vector<double> expected; // empty: refused
};

void PrintTo(const BinRow &row, std::ostream *os) { *os << row.bins << " bins"; }

class HistogramVectorBins : public ::testing::TestWithParam<BinRow> {};

// With 3 bins, 0, 340, 0 and 0 go to the first, 341 to the second, and 682, 1022 and 1023 to the
// last, giving 4, 1, 3.
TEST_P(HistogramVectorBins, TenBitFrame)
{
    // Bin edges of 3 bins are 341 and 682; 1023 / 341 = 3 must land in the last bin.
    const std::vector<uint16_t> s = {0, 340, 341, 682, 1022, 1023, 0, 0};
    RawFormatBlock r = fixtures::rawFormat(4, 2, 10, 1);
    const Bytes b = fixtures::ContainerBuilder()
                        .begin()
                        .block(0xFF01, fixtures::encode(r))
                        .block(0xFF02, fixtures::frameBytes(r, s))
                        .end()
                        .bytes();
    const auto o = loadContainer(b);
    // Starts at a value no answer has, so a refused call must itself set the peak to 0.
    int peak = -1;
    const std::vector<double> bins = o->histogramVector(1, GetParam().bins, peak);
    EXPECT_EQ(bins, GetParam().expected);
    if (!bins.empty())
        EXPECT_EQ(peak, int(*std::max_element(bins.begin(), bins.end())));
    else
        EXPECT_EQ(peak, 0);
}

// A 10-bit sample has 1024 values, and 1025 bins are refused like zero or a negative count. With 2
// bins, 341 still falls in the lower half, hence 5 and 3.
INSTANTIATE_TEST_SUITE_P(Rows, HistogramVectorBins,
                         ::testing::Values(BinRow{3, {4, 1, 3}}, BinRow{2, {5, 3}}, BinRow{1, {8}}, BinRow{0, {}}, BinRow{1025, {}},
                                           BinRow{-1, {}}));

TEST(HistogramVector, PicturesCountGreyOthersAnswerEmpty)
{
    TempFiles files;
    const auto o = openFile(files.write("red.png", pictureBytes(QColor(255, 0, 0), 4, 2)));
    ASSERT_NE(o, nullptr);
    int peak = 0;
    const std::vector<double> bins = o->histogramVector(0, 256, peak);
    ASSERT_EQ(bins.size(), 256u);
    // Red becomes grey 76, and the 4 x 2 picture has 8 pixels.
    EXPECT_EQ(bins[76], 8.0);
    EXPECT_EQ(peak, 8);
    // Pictures have 256 grey levels, so one more bin than that is refused.
    EXPECT_TRUE(o->histogramVector(0, 257, peak).empty());

    // Both objects are asked before anything is loaded, so the call has to cope with having no
    // data.
    VXRawV1Parse v1("h.raw");
    EXPECT_TRUE(v1.histogramVector(0, 16, peak).empty());
    RawParse raw("p.raw");
    EXPECT_TRUE(raw.histogramVector(0, 16, peak).empty());
}
