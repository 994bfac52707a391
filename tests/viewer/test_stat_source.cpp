// The statistics source image: frame slots, previews, failure messages, and agreement with the
// image objects' read-out.
#include "imagetestutil.h"
#include "rawparse.h"
#include "statsourceimage.h"

#include <QtGlobal>

using fixtures::Bytes;

namespace {

// A Qt message handler is a plain function pointer and carries no state of its own, so the
// collected texts live in this shared list.
QStringList g_messages;

void collect(QtMsgType, const QMessageLogContext &, const QString &text) { g_messages << text; }

// Collects the Qt messages sent while it lives and puts the earlier handler back when it goes. The
// list is shared, so a second capture empties what the first one gathered. Construct it after the
// set-up of a test, so that only the messages of the code under test are in it.
class MessageCapture {
public:
    MessageCapture()
    {
        g_messages.clear();
        previous_ = qInstallMessageHandler(collect);
    }
    ~MessageCapture() { qInstallMessageHandler(previous_); }
    const QStringList &messages() const { return g_messages; }

private:
    QtMessageHandler previous_;
};

} // namespace

struct SlotRow {
    int hdrMode;
    int filledSlots;
};

// googletest finds this printer through the namespace of SlotRow, so the two must stay in the same
// one.
void PrintTo(const SlotRow &row, std::ostream *os) { *os << "hdrMode " << row.hdrMode; }

class StatSlots : public ::testing::TestWithParam<SlotRow> {};

TEST_P(StatSlots, ContainerFramesFillTheirSlots)
{
    fixtures::ContainerSpec spec;
    spec.hdrMode = GetParam().hdrMode;
    TempFiles files;
    const StatSourceImage stat(files.write("c.vxraw", fixtures::container(spec)), nullptr);
    ASSERT_FALSE(stat.failed);
    EXPECT_EQ(stat.rawFormat.hdrMode, spec.hdrMode);
    EXPECT_EQ(stat.rawFormat.width, spec.width);
    // The loop runs over all slots, not just the filled ones: a slot the mode does not use must be
    // empty in both arrays.
    for (int slot = 0; slot < StatSourceImage::kFrameSlots; ++slot) {
        if (slot < GetParam().filledSlots) {
            EXPECT_EQ(stat.frames[slot], fixtures::containerFrameSamples(spec, slot)) << slot;
            // A preview holds one byte for each pixel, whatever the bit depth of the frame.
            EXPECT_EQ(stat.previews[slot].size(), size_t(spec.width * spec.height));
        } else {
            EXPECT_TRUE(stat.frames[slot].empty()) << slot;
            EXPECT_TRUE(stat.previews[slot].empty()) << slot;
        }
    }
}

// The number of filled slots equals the mode: with hdrMode 2, slots 0 and 1 hold frames and slot 2
// must be empty.
INSTANTIATE_TEST_SUITE_P(Modes, StatSlots, ::testing::Values(SlotRow{1, 1}, SlotRow{2, 2}, SlotRow{3, 3}));

TEST(StatSource, PreviewRoundsHalvesToEven)
{
    const UserRawFormat f = fixtures::userFormat(4, 1, 10, false);
    TempFiles files;
    // Going from 10 to 8 bits divides by 4. 2 gives 0.5 and rounds to 0, 10 gives 2.5 and rounds
    // to 2, 6 gives 1.5 and rounds to 2. 1023 gives 255.75, which would round to 256, so the
    // result has to stop at 255. Rounding halves up would give 1 and 3 for the samples 2 and 10.
    const QString path = files.write("p.raw", fixtures::plainRaw(f, {1023, 2, 10, 6}));
    const StatSourceImage stat(path, &f);
    ASSERT_FALSE(stat.failed);
    EXPECT_EQ(stat.previews[0], (std::vector<uint8_t>{255, 0, 2, 2}));
}

TEST(StatSource, EightBitPlainRawPreviewEqualsTheSamples)
{
    const UserRawFormat f = fixtures::userFormat(4, 2, 8, false);
    TempFiles files;
    // The values sit at both ends and around the middle of the byte range, where a stray scaling
    // or rounding step would show first.
    const std::vector<uint16_t> s = {0, 1, 127, 128, 200, 254, 255, 3};
    const StatSourceImage stat(files.write("p.raw", fixtures::plainRaw(f, s)), &f);
    ASSERT_FALSE(stat.failed);
    EXPECT_EQ(stat.previews[0], std::vector<uint8_t>(s.begin(), s.end()));
}

TEST(StatSource, PlainRawRecordDescribesTheLayout)
{
    const UserRawFormat f = fixtures::userFormat(1000, 2, 16, false, 256, 0, 1, 1);
    TempFiles files;
    const StatSourceImage stat(files.write("p.raw", fixtures::plainRaw(f, fixtures::samplePattern(1000, 2, 0, 16))),
                               &f);
    ASSERT_FALSE(stat.failed);
    // 1000 pixels of two bytes each make 2000 bytes of samples. The row is then padded to the next
    // multiple of 256, which is 8 * 256 = 2048.
    EXPECT_EQ(stat.rawFormat.validBytes, 2000);
    EXPECT_EQ(stat.rawFormat.lineStride, 2048);
    EXPECT_EQ(stat.rawFormat.storage, 1);
    EXPECT_EQ(stat.rawFormat.bayerPattern, 1);
    // A plain raw file counts as a single linear frame.
    EXPECT_EQ(stat.rawFormat.hdrMode, 1);
    EXPECT_EQ(stat.frames[0], fixtures::samplePattern(1000, 2, 0, 16));
}

TEST(StatSource, PackedPlainRawHonoursOffsetAndNeedsTheWholeLayout)
{
    const UserRawFormat f = fixtures::userFormat(1920, 1080, 10, true, 256);
    const auto s = fixtures::samplePattern(1920, 1080, 0, 10);
    Bytes bytes = fixtures::plainRaw(f, s);
    // 1920 pixels of 10 bits take 2400 bytes, padded to 2560 by the alignment of 256. The check
    // makes sure that the fixture has built this layout before the size is put to use below.
    ASSERT_EQ(bytes.size(), 2560u * 1080);
    TempFiles files;
    StatSourceImage whole(files.write("p.raw", bytes), &f);
    ASSERT_FALSE(whole.failed);
    EXPECT_EQ(whole.frames[0], s);

    // The last row ends in padding, so the byte removed here belongs to no pixel. The load must
    // fail all the same, because the size is checked against the whole layout.
    bytes.pop_back();
    MessageCapture capture;
    const StatSourceImage cut(files.write("cut.raw", bytes), &f);
    EXPECT_TRUE(cut.failed);
    EXPECT_TRUE(capture.messages().contains("Parse raw failed!"));

    // Eight 12-bit pixels take 12 bytes in a row of 16, and the offset of 7 makes the data start
    // at an odd position.
    const UserRawFormat withOffset = fixtures::userFormat(8, 4, 12, true, 16, 7);
    const auto s12 = fixtures::samplePattern(8, 4, 0, 12);
    const StatSourceImage offset(files.write("o.raw", fixtures::plainRaw(withOffset, s12)), &withOffset);
    ASSERT_FALSE(offset.failed);
    EXPECT_EQ(offset.frames[0], s12);
}

struct FailureRow {
    const char *name;
    const char *fileName;
    // A function rather than the bytes themselves, so a row's file content is built when its test
    // runs and not when the table is set up.
    std::function<Bytes()> content;
    bool withFormat;
    // The complete list of expected messages, in the order they are sent.
    std::vector<const char *> messages;
};

void PrintTo(const FailureRow &row, std::ostream *os) { *os << row.name; }

class StatFailures : public ::testing::TestWithParam<FailureRow> {};

TEST_P(StatFailures, FailWithTheirDebugText)
{
    const FailureRow &row = GetParam();
    TempFiles files;
    const QString path = files.write(QString::fromLatin1(row.fileName), row.content());
    const UserRawFormat f = fixtures::userFormat(8, 4, 10, true);
    // Starts after the file is written, because the comparison below is exact: one additional
    // message from the set-up would fail the row.
    MessageCapture capture;
    const StatSourceImage stat(path, row.withFormat ? &f : nullptr);
    EXPECT_TRUE(stat.failed);
    QStringList expected;
    for (const char *m : row.messages)
        expected << QString::fromLatin1(m);
    EXPECT_EQ(capture.messages(), expected);
}

Bytes containerWithShortFrame()
{
    const RawFormatBlock r = fixtures::rawFormat(8, 4, 10, 1);
    Bytes frame = fixtures::frameBytes(r, fixtures::samplePattern(8, 4, 0, 10));
    // The frame is cut before it goes into the builder, so all the tags are in place and only the
    // frame's length disagrees with the raw-format block.
    frame.pop_back();
    return fixtures::ContainerBuilder().begin().block(0xFF01, fixtures::encode(r)).block(0xFF02, frame).end().bytes();
}

// The format used with these rows is 8x4, 10 bits, packed: 10 bytes a row, 40 in all. So 39 bytes
// are one too few, while the 40-byte row has enough data and fails only for want of a format. A
// container without a begin tag reports three messages, because the search for the raw-format
// block still takes place and the general failure comes last.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatFailures,
    ::testing::Values(
        FailureRow{"plain raw without format", "p.raw", [] { return Bytes(40, 1); }, false,
                   {"Unknown raw file format! Please input user define format."}},
        FailureRow{"plain raw too short", "p.raw", [] { return Bytes(39, 1); }, true, {"Parse raw failed!"}},
        FailureRow{"frame one byte short", "c.vxraw", containerWithShortFrame, false, {"Parse vxraw2 failed!"}},
        FailureRow{"no raw-format block", "c.vxraw",
                   [] { return fixtures::ContainerBuilder().begin().block(0xFF02, Bytes(8)).end().bytes(); }, false,
                   {"Error: Can not find Raw Format Block! ", "Parse vxraw2 failed!"}},
        FailureRow{"no begin tag", "c.vxraw", [] { return Bytes(30, 7); }, false,
                   {"Can not find file begin tag!", "Error: Can not find Raw Format Block! ", "Parse vxraw2 failed!"}},
        FailureRow{"headered raw cut", "h.raw",
                   [] {
                       Bytes b = fixtures::headeredRaw({}, fixtures::samplePattern(8, 4, 0, 10));
                       b.pop_back();
                       return b;
                   },
                   false, {"Parse vxraw1 failed!"}},
        FailureRow{"other suffix", "c.jpg", [] { return fixtures::container({}); }, false,
                   {"Unsupported file suffix for statistics: \"jpg\""}}));

TEST(StatSource, OpenFailureNamesThePath)
{
    MessageCapture capture;
    const StatSourceImage stat(QStringLiteral("/nonexistent/a.raw"), nullptr);
    EXPECT_TRUE(stat.failed);
    // The whole list is compared, so no parse message may follow when the file cannot be opened.
    EXPECT_EQ(capture.messages(), QStringList{"Open file /nonexistent/a.rawfailed!"});
}

TEST(StatSource, SuffixCaseIsIgnored)
{
    TempFiles files;
    const StatSourceImage container(files.write("a.VXRAW", fixtures::container({})), nullptr);
    EXPECT_FALSE(container.failed);
    const auto s = fixtures::samplePattern(8, 4, 0, 12);
    fixtures::HeaderedSpec hs;
    hs.depth = 12;
    // No user format is passed, so depth and frame index can only come from the file's own header.
    const StatSourceImage headered(files.write("IMG.RAW", fixtures::headeredRaw(hs, s)), nullptr);
    ASSERT_FALSE(headered.failed);
    EXPECT_EQ(headered.frames[0], s);
    EXPECT_EQ(headered.rawFormat.bitDepth, 12);
    EXPECT_EQ(headered.rawFormat.frameIndex, 9u);
}

TEST(StatSource, PlainSizesBeyondTheRecordFail)
{
    const UserRawFormat f = fixtures::userFormat(70000, 1, 16, false);
    TempFiles files;
    MessageCapture capture;
    // The file has exactly the 70000 * 2 = 140000 bytes that the format asks for, so the width
    // itself must cause the failure and not a lack of data.
    const StatSourceImage stat(files.write("wide.raw", Bytes(140000, 0)), &f);
    EXPECT_TRUE(stat.failed);
    EXPECT_TRUE(capture.messages().contains("Parse raw failed!"));
}

// ---- agreement with the image objects ----

struct CrossRow {
    const char *name;
    const char *fileName;
    std::function<Bytes()> content;
    UserRawFormat format; // width 0: none
    // Entry i is the read-out mask that selects the frame kept in slot i.
    std::vector<int> maskOfSlot;
};

void PrintTo(const CrossRow &row, std::ostream *os) { *os << row.name; }

class StatMatchesReadOut : public ::testing::TestWithParam<CrossRow> {};

// Loads the same file through the statistics source and through the image object, then compares
// their samples slot by slot.
TEST_P(StatMatchesReadOut, FramesEqualSamples16)
{
    const CrossRow &row = GetParam();
    TempFiles files;
    const QString path = files.write(QString::fromLatin1(row.fileName), row.content());
    const bool hasFormat = row.format.width > 0;
    const StatSourceImage stat(path, hasFormat ? &row.format : nullptr);
    ASSERT_FALSE(stat.failed);
    const auto o = openFile(path);
    ASSERT_NE(o, nullptr);
    // The object is opened from the path alone, so a RawParse must get its layout here, before the
    // first read-out.
    if (auto *raw = dynamic_cast<RawParse *>(o.get()))
        raw->setUserFormat(row.format);
    for (size_t slot = 0; slot < row.maskOfSlot.size(); ++slot) {
        // The read-out must come before samples16() in each round, since its mask decides which
        // frame those samples belong to.
        ASSERT_FALSE(readOut(*o, OutputGrey8, row.maskOfSlot[slot]).empty()) << o->lastError().toStdString();
        EXPECT_EQ(stat.frames[slot], o->samples16()) << "slot " << slot;
    }
}

fixtures::ContainerSpec containerSpec(int mode, int depth, int storage)
{
    fixtures::ContainerSpec spec;
    spec.hdrMode = mode;
    spec.depth = depth;
    spec.storage = storage;
    return spec;
}

// Masks differ by kind: 1 for the linear container, 2 and 8 for two frames, 2, 4 and 8 for three,
// 0 for raw files. In the plain rows the format appears twice, once to build the bytes and once to
// read them, and both must stay equal.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StatMatchesReadOut,
    ::testing::Values(
        CrossRow{"linear 10-bit", "a.vxraw", [] { return fixtures::container(containerSpec(1, 10, 0)); }, {}, {1}},
        CrossRow{"two frames 12-bit", "a.vxraw", [] { return fixtures::container(containerSpec(2, 12, 0)); }, {},
                 {2, 8}},
        CrossRow{"three frames unpacked", "a.vxraw", [] { return fixtures::container(containerSpec(3, 10, 1)); },
                 {}, {2, 4, 8}},
        CrossRow{"three frames 16-bit", "a.vxraw", [] { return fixtures::container(containerSpec(3, 16, 0)); }, {},
                 {2, 4, 8}},
        CrossRow{"headered", "h.raw",
                 [] { return fixtures::headeredRaw({}, fixtures::samplePattern(8, 4, 0, 10)); }, {}, {0}},
        CrossRow{"plain packed with offset", "p.raw",
                 [] {
                     return fixtures::plainRaw(fixtures::userFormat(8, 4, 10, true, 32, 11),
                                               fixtures::samplePattern(8, 4, 0, 10));
                 },
                 fixtures::userFormat(8, 4, 10, true, 32, 11), {0}},
        CrossRow{"plain words aligned", "p.raw",
                 [] {
                     return fixtures::plainRaw(fixtures::userFormat(8, 4, 12, false, 64, 3),
                                               fixtures::samplePattern(8, 4, 0, 12));
                 },
                 fixtures::userFormat(8, 4, 12, false, 64, 3), {0}}));

// Reloading other bytes into a used source gives what a fresh source of them gives.
TEST(StatSource, ReloadEqualsAFreshSource)
{
    // Three frames of 16x8 are more than the 12x6 plain file that follows, so samples left over
    // from the first load would show in the comparison.
    fixtures::ContainerSpec three;
    three.hdrMode = 3;
    three.width = 16;
    three.height = 8;
    const Bytes container = fixtures::container(three);
    const UserRawFormat f = fixtures::userFormat(12, 6, 12, true);
    const Bytes plain = fixtures::plainRaw(f, fixtures::samplePattern(12, 6, 0, 12));
    // This QByteArray constructor copies the bytes, so the result does not depend on the vector
    // staying alive.
    auto bytesOf = [](const Bytes &b) { return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size())); };

    StatSourceImage reused(bytesOf(container), "a.vxraw", nullptr);
    ASSERT_FALSE(reused.failed);
    // The order matters: the plain file must empty the slots that the container filled, the three
    // bytes must fail without leaving old frames, and the last row shows that a source still loads
    // after a failure.
    const struct {
        QByteArray bytes;
        QString name;
        const UserRawFormat *format;
    } rows[] = {{bytesOf(plain), "b.raw", &f}, {bytesOf({1, 2, 3}), "c.vxraw", nullptr}, {bytesOf(container), "d.vxraw", nullptr}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name.toStdString());
        reused.reload(r.bytes, r.name, r.format);
        const StatSourceImage fresh(r.bytes, r.name, r.format);
        EXPECT_EQ(reused.failed, fresh.failed);
        EXPECT_EQ(reused.rawFormat.width, fresh.rawFormat.width);
        EXPECT_EQ(reused.rawFormat.hdrMode, fresh.rawFormat.hdrMode);
        for (int slot = 0; slot < StatSourceImage::kFrameSlots; ++slot) {
            EXPECT_EQ(reused.frames[slot], fresh.frames[slot]) << slot;
            EXPECT_EQ(reused.previews[slot], fresh.previews[slot]) << slot;
        }
    }
}
