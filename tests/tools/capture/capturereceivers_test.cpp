// Frame reception into capture files: every storage case of a RAW transfer read back through
// the viewer's decoder, the online trailer and ISP gain, the names, and the failures that must
// leave no file.
#include "blockstream.h"
#include "captureengine_testutil.h"
#include "capturereceivers.h"
#include "capturesteps.h"
#include "framedecode.h"
#include "rawrecords.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

using captest::RecordingSink;
using Samples = std::vector<uint16_t>;

// The board's side, written here independently of the codec under test: samples packed as a
// little-endian bit stream, each line padded to a multiple of 256 bytes.
QByteArray packedLines(const Samples &s, int width, int lines, int bits)
{
    // Rounds a line's bits up to whole units of 2048 bits, that is 256 bytes. For 1000 samples of
    // 10 bits: (10000 + 2047) / 2048 = 5 units, 1280 bytes, of which 1250 carry samples.
    const int stride = (width * bits + 2047) / 2048 * 256;
    QByteArray out(stride * lines, '\0');
    for (int y = 0; y < lines; ++y) {
        // The bit position restarts with each line, since samples do not run on across the
        // padding.
        quint64 bit = 0;
        for (int x = 0; x < width; ++x, bit += quint64(bits)) {
            const quint32 v = s[size_t(y * width + x)];
            for (int b = 0; b < bits; ++b)
                if (v >> b & 1)
                    out[int(y * stride + (bit + quint64(b)) / 8)] = char(out[int(y * stride + (bit + quint64(b)) / 8)] | (1 << ((bit + quint64(b)) % 8)));
        }
    }
    return out;
}

// Writes 16-bit words byte by byte, so the result does not depend on the host. The shift makes
// top-aligned words: a 10-bit 0x3FF shifted by 6 is 0xFFC0, sent as FF C0 in big-endian order and
// C0 FF otherwise.
QByteArray words(const Samples &s, int shift = 0, bool bigEndian = false)
{
    QByteArray out(int(s.size()) * 2, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        const auto v = quint16(s[i] << shift);
        out[int(2 * i)] = char(bigEndian ? v >> 8 : v);
        out[int(2 * i + 1)] = char(bigEndian ? v : v >> 8);
    }
    return out;
}

QByteArray eightBit(const Samples &s, int width, int lines, bool packed)
{
    // Packed lines are padded to a multiple of 256 bytes, so 300 samples take 512; unpacked lines
    // follow one another directly.
    const int stride = packed ? (width + 255) / 256 * 256 : width;
    QByteArray out(stride * lines, '\0');
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < width; ++x)
            out[y * stride + x] = char(s[size_t(y * width + x)]);
    return out;
}

// The step of 37 is odd and the range a power of two, so no value repeats within 1 << bits
// samples. At 10 bits the values start 101, 138, 175, and a shifted line or an exchanged exposure
// fails the comparison.
Samples pattern(int count, int bits, int seed = 1)
{
    Samples s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        s[size_t(i)] = uint16_t((i * 37 + seed * 101) % (1 << bits));
    return s;
}

// The expected checksum: the bytes added up, low 16 bits kept. The cast to quint8 matters where
// char is signed, as bytes from 0x80 up would otherwise be subtracted.
quint16 byteSum(const QByteArray &bytes)
{
    quint32 sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    return quint16(sum);
}

// A file that cannot be opened gives the same empty result as an empty file, so it shows up in the
// callers as a content mismatch.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads a ".raw" file as 16-bit words in the host's byte order, which matches the files'
// little-endian samples on a little-endian host.
Samples plainSamples(const QByteArray &file)
{
    Samples s(static_cast<size_t>(file.size() / 2));
    std::memcpy(s.data(), file.constData(), s.size() * 2);
    return s;
}

// ok stays false unless the records were found and each frame block present could be decoded.
// Check it before using the other fields, which may be partly filled.
struct Container {
    RawFormatBlock format;
    FrameInfoBlock info;
    std::vector<Samples> frames; // per frame block, decoded
    bool ok = false;
};

// Reads a container back through the viewer's own decoder.
Container readContainer(const QByteArray &file)
{
    Container c;
    const auto *b = reinterpret_cast<const uint8_t *>(file.constData());
    const int64_t n = file.size();
    // A found block starts with a 2-byte tag and a 4-byte little-endian length; the payload
    // follows at offset 6. This is why the calls below read the length at + 2 and the data at + 6.
    const uint8_t *format = findBlockInStream(b, n, kTagRawFormat);
    const uint8_t *info = findBlockInStream(b, n, kTagFrameInfo);
    if (!format || !info)
        return c;
    c.format = decodeRawFormatBlock(format + 6, readU32LE(format + 2));
    c.info = decodeFrameInfoBlock(info + 6, readU32LE(info + 2));
    FrameLayout layout;
    if (!layoutFromRawFormat(c.format, layout).ok())
        return c;
    // The tags are searched in the order normal, short, middle, long, so the frames vector is
    // ordered by exposure whatever the blocks' order in the file. Absent tags are skipped, so
    // callers check the number of frames themselves.
    const uint16_t tags[] = {kTagNormalFrame, kTagShortFrame, kTagMidFrame, kTagLongFrame};
    for (uint16_t tag : tags) {
        const uint8_t *block = findBlockInStream(b, n, tag);
        if (!block)
            continue;
        Samples s;
        if (!decodeFrame(block + 6, readU32LE(block + 2), layout, s).ok())
            return c;
        c.frames.push_back(s);
    }
    c.ok = true;
    return c;
}

// Exposures follow one another in a transfer, so exposure k of n is the k-th of n equal pieces.
Samples slice(const Samples &s, size_t part, size_t parts)
{
    const size_t n = s.size() / parts;
    return Samples(s.begin() + long(part * n), s.begin() + long((part + 1) * n));
}

class CaptureReceiverTest : public ::testing::Test
{
protected:
    // The clock is fixed at 14:03:27.512, which gives the "140327512" in the expected file names.
    CaptureReceiverTest() : clock(QTime(14, 3, 27, 512)) {}

    // One reception of `transfer` for a frame of the given layout.
    bool receive(const QByteArray &transfer, int width, int height, int bits, quint16 format, quint8 align = 0,
                 int multiple = 0, const QString &prefix = QStringLiteral("cap/p_"), bool keepFiles = false)
    {
        // The clock does not move, and a name already taken makes the receiver pick a later stamp.
        // Emptying the folder first keeps the expected names the same for repeated receptions in
        // one test.
        if (!keepFiles)
            QDir(QStringLiteral("cap")).removeRecursively();
        QDir().mkpath(QStringLiteral("cap"));
        channel = std::make_unique<MemoryByteChannel>();
        // The bytes arrive in two pieces cut at 1000, so longer transfers must be put together
        // from partial reads.
        channel->addBytes(transfer.left(1000));
        channel->addBytes(transfer.mid(1000));
        sink.clear();
        run = std::make_unique<CaptureRun>(*channel, stop, sink, clock, settings);
        // Tests set up online capture, gain and the like in the fixture's state beforehand. It is
        // copied into the new run first, then the frame's geometry is written over it.
        run->state = state;
        run->state.rawWidth = width;
        run->state.rawHeight = height;
        run->state.rawBits = bits;
        run->state.rawFormatCode = format;
        RawCaptureParams capture;
        capture.bits = quint8(bits);
        // The two register values differ from the trailer's 48 and 600, so a container shows which
        // source its frame information came from.
        capture.gainReg = 32;
        capture.timeReg = 300;
        SensorParams info;
        info.sampleAlign = align;
        // The announced size covers the samples alone; a trailer that a test appends for an online
        // capture is not part of it.
        const qint64 size = rawStreamBytes(width, height, bits, format);
        // Starts at a value that is easy to notice if the receiver leaves the sum unset.
        sum = 0xFFFF;
        const bool ok = receiveRawData(*run, size, prefix, 2.0, 0.01, capture, info, multiple, &sum);
        names = run->state.capturedRawNames;
        return ok;
    }
    // Reads the newest capture. Without a name it returns no bytes, so a comparison fails instead
    // of touching an empty list.
    QByteArray file() const { return names.isEmpty() ? QByteArray() : readFile(names.last()); }

    // Declared first, so it is destroyed last: the relative paths used by the other members
    // resolve inside the temporary folder for their whole life.
    captest::WorkFolder folder;
    StopToken stop;
    RecordingSink sink;
    FixedCaptureClock clock;
    CaptureSettings settings;
    CaptureJobState state;
    std::unique_ptr<MemoryByteChannel> channel;
    std::unique_ptr<CaptureRun> run;
    quint16 sum = 0;
    QStringList names;
};

// Whatever form the board sends, a linear capture must end as the same plain file of right-aligned
// 16-bit samples. The widths are chosen so that lines need padding in the packed cases.
TEST_F(CaptureReceiverTest, LinearTransfersBecomePlainFilesOfTheirSamples)
{
    struct Row {
        const char *what;
        int bits;
        quint16 format;
        quint8 align;
        int multiple;
        int width;
        std::function<QByteArray(const Samples &, int, int)> board;
    };
    // The shifts are 16 minus the bit depth, 6 for 10 bits and 4 for 12. With alignment code 1, a
    // single capture is read as big-endian words and a multiple one as little-endian, so the two
    // last rows need both flags to come out right.
    const Row rows[] = {
        {"packed 10 bits", 10, 0x80, 0, 0, 1000, [](const Samples &s, int w, int h) { return packedLines(s, w, h, 10); }},
        {"packed 12 bits, alignment code 4", 12, 0x84, 0, 0, 64, [](const Samples &s, int w, int h) { return packedLines(s, w, h, 12); }},
        {"packed 16 bits", 16, 0x80, 0, 0, 100, [](const Samples &s, int w, int h) { return packedLines(s, w, h, 16); }},
        {"unpacked 12 bits", 12, 0x00, 0, 0, 30, [](const Samples &s, int, int) { return words(s); }},
        {"unpacked 14 bits", 14, 0x00, 0, 0, 30, [](const Samples &s, int, int) { return words(s); }},
        {"top-aligned words, single", 10, 0x00, 1, 0, 30, [](const Samples &s, int, int) { return words(s, 6, true); }},
        {"top-aligned words, multiple", 12, 0x00, 1, 1, 30, [](const Samples &s, int, int) { return words(s, 4, false); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Samples s = pattern(row.width * 3, row.bits);
        const QByteArray transfer = row.board(s, row.width, 3);
        ASSERT_TRUE(receive(transfer, row.width, 3, row.bits, row.format, row.align, row.multiple)) << sink.lines().join('\n').toStdString();
        // The checksum runs over the bytes as received, padding included, and not over the
        // unpacked samples.
        EXPECT_EQ(sum, byteSum(transfer));
        EXPECT_EQ(names.last(), QStringLiteral("cap/p_") + (row.multiple ? "multiple_" : "single_") + "140327512.raw");
        EXPECT_EQ(plainSamples(file()), s);
        EXPECT_EQ(sink.lines().last(), names.last() + " receive ok.");
    }
}

// With the container switch on, the same kinds of transfers go into a block file. Up to 12 bits
// the frame is stored packed (storage 0), at 14 and 16 bits as words (storage 1), whichever way it
// arrived.
TEST_F(CaptureReceiverTest, LinearTransfersIntoContainers)
{
    settings.vxRawV2 = 1;
    settings.SENSOR_NAME_LIST = QStringLiteral("a sensor name longer than thirty-one bytes");
    settings.LIGHT_NAME_LIST = QStringLiteral("D65");
    settings.BAYER_ORDER = 3;
    struct Row {
        const char *what;
        int bits;
        quint16 format;
        quint8 align;
        int storage;
        // Marks the rows whose incoming form already equals the stored form.
        bool frameAsReceived;
        std::function<QByteArray(const Samples &, int, int)> board;
    };
    const Row rows[] = {
        {"packed 12 bits, kept", 12, 0x80, 0, 0, true, [](const Samples &s, int w, int h) { return packedLines(s, w, h, 12); }},
        {"unpacked 10 bits, packed", 10, 0x00, 0, 0, false, [](const Samples &s, int, int) { return words(s); }},
        {"top-aligned single words", 10, 0x00, 1, 0, false, [](const Samples &s, int, int) { return words(s, 6, true); }},
        {"unpacked 14 bits as words", 14, 0x00, 0, 1, true, [](const Samples &s, int, int) { return words(s); }},
        {"packed 16 bits as words", 16, 0x80, 0, 1, false, [](const Samples &s, int w, int h) { return packedLines(s, w, h, 16); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Samples s = pattern(64 * 4, row.bits);
        const QByteArray transfer = row.board(s, 64, 4);
        ASSERT_TRUE(receive(transfer, 64, 4, row.bits, row.format, row.align));
        EXPECT_TRUE(names.last().endsWith("single_140327512.vxraw"));
        const Container c = readContainer(file());
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(c.format.version, 0x0200);
        EXPECT_EQ(c.format.sensorName.text(), "a sensor name longer than thirt"); // 31 bytes and NUL
        EXPECT_EQ(c.format.sceneName.text(), "D65");
        EXPECT_EQ(c.format.width, 64);
        EXPECT_EQ(c.format.height, 4);
        EXPECT_EQ(c.format.bitDepth, row.bits);
        EXPECT_EQ(c.format.bayerPattern, 3);
        EXPECT_EQ(c.format.hdrMode, 1);
        EXPECT_EQ(c.format.storage, row.storage);
        EXPECT_EQ(c.format.endianness, 1);
        ASSERT_EQ(c.frames.size(), 1u);
        EXPECT_EQ(c.frames[0], s);
        // Exposure, gain and the register values come from the arguments of receive(), as this
        // offline capture has no trailer to replace them.
        EXPECT_EQ(c.info.normal.exposure, 0.01f);
        EXPECT_EQ(c.info.normal.gain, 2.0f);
        EXPECT_EQ(c.info.normal.exposureReg, 300u);
        EXPECT_EQ(c.info.normal.gainReg, 32u);
        EXPECT_EQ(c.info.awbRgain, 1.0f);
        if (row.frameAsReceived) {
            const QByteArray f = file();
            // The whole transfer must appear in the file as one unbroken run, line padding
            // included, which shows it was not unpacked and packed again.
            EXPECT_TRUE(f.contains(transfer));
        }
    }
}

TEST_F(CaptureReceiverTest, HdrTransfersBecomeFrameBlocksWhateverTheSwitch)
{
    struct Row {
        const char *what;
        quint16 format;
        int exposures;
        int storage;
        bool packed;
    };
    const Row rows[] = {{"two exposures, packed", 0x90, 2, 0, true}, {"three exposures, words", 0x20, 3, 1, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The exposures are stacked: two lines for the first, then two for the next. The packed
        // case therefore packs 2 x exposures lines.
        const Samples s = pattern(32 * 2 * row.exposures, 10);
        const QByteArray transfer = row.packed ? packedLines(s, 32, 2 * row.exposures, 10) : words(s);
        ASSERT_TRUE(receive(transfer, 32, 2, 10, row.format));
        EXPECT_TRUE(names.last().endsWith("single_140327512.vxraw"));
        const Container c = readContainer(file());
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(c.format.hdrMode, row.exposures);
        EXPECT_EQ(c.format.storage, row.storage);
        ASSERT_EQ(c.frames.size(), size_t(row.exposures));
        for (int e = 0; e < row.exposures; ++e)
            EXPECT_EQ(c.frames[size_t(e)], slice(s, size_t(e), size_t(row.exposures))) << e;
    }
    // Mode 0x30 and try frames keep the bytes as received under a ".raw" name.
    const Samples s = pattern(32 * 6, 10);
    // The container switch is turned on to show that it does not matter here: format 0x30 still
    // gives a ".raw" file with the bytes as they came.
    settings.vxRawV2 = 1;
    ASSERT_TRUE(receive(words(s), 32, 2, 10, 0x30));
    EXPECT_TRUE(names.last().endsWith("single_140327512.raw"));
    EXPECT_EQ(file(), words(s));
    // receive() creates just the "cap" folder, so this one has to exist before a file can be
    // placed in it.
    QDir().mkpath("try_exp_module");
    // The format 0x20 became a container in the table above. Here the "try_exp_module" prefix
    // alone makes the difference.
    ASSERT_TRUE(receive(words(s), 32, 2, 10, 0x20, 0, 0, QStringLiteral("./try_exp_module/x_")));
    EXPECT_EQ(names.last(), "./try_exp_module/x_single_140327512.raw");
    EXPECT_EQ(file(), words(s));
}

TEST_F(CaptureReceiverTest, EightBitDataIsWidenedToTenBits)
{
    const Samples bytes8 = pattern(300 * 2, 8);
    Samples widened(bytes8);
    for (uint16_t &v : widened)
        v = uint16_t(v * 4);
    // Packed lines carry padding past the 300 samples: it never becomes pixels.
    const QByteArray packed = eightBit(bytes8, 300, 2, true);
    ASSERT_EQ(packed.size(), 512 * 2);
    ASSERT_TRUE(receive(packed, 300, 2, 8, 0x80));
    EXPECT_EQ(plainSamples(file()), widened);
    // The run's state must follow the widened data, or later steps would read the 10-bit samples
    // as 8-bit ones.
    EXPECT_EQ(run->state.rawBits, 10);
    // Summed before widening, over the 1024 bytes the board sent with their padding.
    EXPECT_EQ(sum, byteSum(packed));

    settings.vxRawV2 = 1;
    ASSERT_TRUE(receive(eightBit(bytes8, 300, 2, false), 300, 2, 8, 0x00));
    Container c = readContainer(file());
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.format.bitDepth, 10);
    // Once widened, a linear frame is packed like any other 10-bit one.
    EXPECT_EQ(c.format.storage, 0);
    EXPECT_EQ(c.frames[0], widened);

    // A widened HDR frame: unpacked words, stride 2 x width.
    const Samples hdr8 = pattern(300 * 4, 8);
    ASSERT_TRUE(receive(eightBit(hdr8, 300, 4, true), 300, 2, 8, 0x90));
    c = readContainer(file());
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.format.storage, 1);
    EXPECT_EQ(c.format.lineStride, 600);
    EXPECT_EQ(c.format.bitDepth, 10);
    ASSERT_EQ(c.frames.size(), 2u);
    // The second exposure starts at sample 600, after two lines of 300, and is widened in the same
    // way.
    EXPECT_EQ(c.frames[1][0], hdr8[600] * 4);
}

TEST_F(CaptureReceiverTest, OnlineTrailerNamesTheFrameAndFillsItsInformation)
{
    settings.vxRawV2 = 1;
    // Marks the run as an online capture, for which a trailer follows the samples on the channel.
    state.onlineCapture = 1;
    // Builds a zeroed trailer with the fields this test looks at: marker at 0, frame id at 2,
    // exposure time at 6, gain at 10, and their register values at 38 and 42. The floats are
    // copied with memcpy because the offsets are not multiples of 4.
    auto trailer = [](quint16 marker, quint32 id) {
        QByteArray t(kFrameTrailerSize, '\0');
        qToLittleEndian(marker, t.data());
        qToLittleEndian(id, t.data() + 2);
        const float time = 0.02f, gain = 3.0f;
        std::memcpy(t.data() + 6, &time, 4);
        std::memcpy(t.data() + 10, &gain, 4);
        qToLittleEndian(quint32(600), t.data() + 38);
        qToLittleEndian(quint32(48), t.data() + 42);
        return t;
    };
    const Samples s = pattern(64 * 2, 10);
    const QByteArray frame = packedLines(s, 64, 2, 10);
    ASSERT_TRUE(receive(frame + trailer(0x0100, 7), 64, 2, 10, 0x80));
    EXPECT_EQ(names.last(), "cap/p_single_140327512_ID7.vxraw");
    EXPECT_EQ(sum, byteSum(frame)); // the trailer is not summed
    Container c = readContainer(file());
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.format.frameIndex, 7u);
    EXPECT_EQ(c.info.frameIndex, 7u);
    // The trailer's values win over the arguments of receive(), which were 0.01, 2.0, 300 and 32.
    EXPECT_EQ(c.info.normal.exposure, 0.02f);
    EXPECT_EQ(c.info.normal.gain, 3.0f);
    EXPECT_EQ(c.info.normal.exposureReg, 600u);
    EXPECT_EQ(c.info.normal.gainReg, 48u);

    // With a marker that is not recognised, the id 9 must appear neither in the name nor in the
    // records, and the values fall back to the arguments. The file kept from before ends in
    // "_ID7", so the stamp 512 is still free.
    ASSERT_TRUE(receive(frame + trailer(0x1234, 9), 64, 2, 10, 0x80, 0, 0, "cap/p_", true));
    EXPECT_EQ(names.last(), "cap/p_single_140327512.vxraw");
    c = readContainer(file());
    EXPECT_EQ(c.format.frameIndex, 0u);
    EXPECT_EQ(c.info.normal.gain, 2.0f);
    EXPECT_EQ(c.info.normal.exposureReg, 300u);

    // A plain file keeps its time-stamped name.
    settings.vxRawV2 = 0;
    // The kept ".vxraw" has the same stamp but another extension, so it does not push this name on
    // to the next millisecond.
    ASSERT_TRUE(receive(frame + trailer(0xFFFF, 3), 64, 2, 10, 0x80, 0, 0, "cap/p_", true));
    EXPECT_EQ(names.last(), "cap/p_single_140327512.raw");
}

TEST_F(CaptureReceiverTest, OnlineIspGainAppliesToLinearSamplesOnly)
{
    state.onlineCapture = 1;
    state.onlineUseIspGain = true;
    state.onlineIspGain = 2;
    // Black levels are held on a 12-bit scale, so at 10 bits they are divided by 4.
    for (int &level : state.onlineBlackLevel)
        level = 256; // 64 at 10 bits
    const Samples s = {100, 1000, 30, 64, 100, 1000, 30, 64};
    ASSERT_TRUE(receive(words(s) + QByteArray(kFrameTrailerSize, '\0'), 4, 2, 10, 0x00));
    // The level is taken off, the gain applied and the level added back: (100 - 64) x 2 + 64 =
    // 136. For 1000 this gives 1936, held at 1023. A sample of 30 lies below the level, counts as
    // 0 after the subtraction and ends at 64.
    EXPECT_EQ(plainSamples(file()), (Samples{136, 1023, 64, 64, 136, 1023, 64, 64}));

    // Per Bayer channel, at 12 bits not scaled.
    state.onlineBlackLevel[0] = 100; // R
    state.onlineBlackLevel[1] = state.onlineBlackLevel[2] = state.onlineBlackLevel[3] = 0;
    state.onlineBayerOrder = 3; // RGGB: R at (0, 0)
    const Samples t = {200, 200, 200, 200};
    settings.vxRawV2 = 1;
    ASSERT_TRUE(receive(packedLines(t, 2, 2, 12) + QByteArray(kFrameTrailerSize, '\0'), 2, 2, 12, 0x80));
    // At (0, 0) the red level applies: (200 - 100) x 2 + 100 = 300. The other three channels have
    // level 0, so 200 simply doubles to 400.
    EXPECT_EQ(readContainer(file()).frames[0], (Samples{300, 400, 400, 400}));

    // Two exposures of 2 x 2 words. The gain settings are still on, but the samples must pass
    // unchanged, with a line that says so.
    ASSERT_TRUE(receive(words(pattern(8, 10)) + QByteArray(kFrameTrailerSize, '\0'), 2, 2, 10, 0x10));
    EXPECT_TRUE(sink.lines().contains("ISP gain and black level are not applied to HDR frames."));
    EXPECT_EQ(readContainer(file()).frames[0], slice(pattern(8, 10), 0, 2));
}

TEST_F(CaptureReceiverTest, StalledOrClosedTransfersLeaveNoFile)
{
    const QByteArray transfer = words(pattern(64 * 64, 10)); // 8192 bytes
    channel = std::make_unique<MemoryByteChannel>();
    channel->addBytes(transfer.left(4096));
    // The silence stands for a board that stops sending halfway. The receiver gives up there, so
    // the second half is not taken in and the message counts 4096 bytes.
    channel->addSilence();
    channel->addBytes(transfer.mid(4096));
    run = std::make_unique<CaptureRun>(*channel, stop, sink, clock, settings);
    run->state.rawWidth = 64;
    run->state.rawHeight = 64;
    run->state.rawFormatCode = 0;
    RawCaptureParams capture;
    capture.bits = 10;
    quint16 s = 0;
    EXPECT_FALSE(receiveRawData(*run, 8192, "stall_", 1, 0.01, capture, SensorParams(), 0, &s));
    EXPECT_EQ(sink.lines(), QStringList{"Waiting for a raw data timeout!! > 10s    4096 != 8192"});

    sink.clear();
    run->settings.MULTI_FRAME_ON_OFF = true;
    // This channel has no silence after its 100 bytes: it simply ends, which is reported as a
    // failed read and not as a timeout.
    MemoryByteChannel closing;
    closing.addBytes(transfer.left(100));
    CaptureRun second(closing, stop, sink, clock, run->settings);
    second.state = run->state;
    EXPECT_FALSE(receiveRawData(second, 8192, "closed_", 1, 0.01, capture, SensorParams(), 0, &s));
    EXPECT_EQ(sink.lines(), (QStringList{"Socket read data failed.", "receiveCnt(100) != rawDataSize(8192)"}));
    // The prefixes name no folder, so a partial file would appear in the working folder itself.
    EXPECT_TRUE(QDir(".").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(second.state.capturedRawNames.isEmpty());
}

TEST_F(CaptureReceiverTest, SizesAboveTheCapOrOffTheAnnouncementAreRefusedBeforeReading)
{
    channel = std::make_unique<MemoryByteChannel>();
    // A single byte as a probe: if one of the refused calls read from the channel, it would be at
    // its end afterwards.
    channel->addBytes("x");
    run = std::make_unique<CaptureRun>(*channel, stop, sink, clock, settings);
    // Lowered so that small sizes already exceed them.
    run->limits.transferCap = 1024;
    run->limits.dumpFileCap = 1024;
    run->state.rawWidth = 64;
    run->state.rawHeight = 64;
    RawCaptureParams capture;
    capture.bits = 10;
    quint16 s = 0;
    // The size agrees with the geometry, 64 x 64 x 2 = 8192, so the cap is the reason for the
    // refusal. The next call is the reverse: 100 is under the cap but does not match the frame.
    EXPECT_FALSE(receiveRawData(*run, 8192, "big_", 1, 0.01, capture, SensorParams(), 0, &s));
    EXPECT_FALSE(receiveRawData(*run, 100, "odd_", 1, 0.01, capture, SensorParams(), 0, &s));
    // More bits than a 16-bit sample can hold.
    capture.bits = 20;
    EXPECT_FALSE(receiveRawData(*run, 100, "bits_", 1, 0.01, capture, SensorParams(), 0, &s));
    EXPECT_FALSE(receiveYuvData(*run, 4096, "yuv_", &s));
    // 1 << 20 is the 1048576 in the last message. Dump files have a cap and a message of their
    // own.
    EXPECT_FALSE(receiveDumpFile(*run, 1 << 20, "dump.bin", &s));
    EXPECT_FALSE(channel->atEnd()); // nothing was read
    EXPECT_EQ(sink.lines(), (QStringList{"Sensor parameters out of range!", "Sensor parameters out of range!",
                                         "Sensor parameters out of range!", "Sensor parameters out of range!",
                                         "Request File Length Error! len = 1048576"}));
}

TEST_F(CaptureReceiverTest, FramesOfOneMillisecondGetTheirOwnNames)
{
    const QByteArray transfer = words(pattern(16, 10));
    // The files are kept between receptions and the clock stands still, so each name after the
    // first must be moved on by one millisecond until it is free: 512, 513, 514.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(receive(transfer, 4, 4, 10, 0x00, 0, 0, "cap/p_", true));
    EXPECT_EQ(QDir("cap").entryList(QDir::Files),
              (QStringList{"p_single_140327512.raw", "p_single_140327513.raw", "p_single_140327514.raw"}));
}

TEST_F(CaptureReceiverTest, AFailedSaveNamesTheFileAndTheReason)
{
    // The prefix's folder is a file: the writer cannot place anything there.
    QFile blocker("blocker");
    // Opening it for writing creates the file. A path below "blocker/" then cannot be opened,
    // whatever the user's rights.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(receive(words(pattern(16, 10)), 4, 4, 10, 0x00, 0, 0, "blocker/p_"));
    ASSERT_EQ(sink.lines().size(), 1);
    EXPECT_TRUE(sink.lines()[0].startsWith("Can not open file blocker/p_single_140327512.raw: ")) << sink.lines()[0].toStdString();
    EXPECT_TRUE(sink.lines()[0].contains("blocker/p_single_140327512.raw\"")); // the writer's reason names it
    // A name is added to the captured list after a successful save, so later steps do not look for
    // a file that is not there.
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(CaptureReceiverTest, YuvFramesAndDumpFiles)
{
    MemoryByteChannel board;
    const QByteArray frame(24, 'y');
    board.addBytes(frame);
    // Both transfers are queued on one channel. The YUV reception must take exactly its 24 bytes,
    // or the dump below would start at the wrong place.
    board.addBytes("dump-bytes");
    CaptureRun r(board, stop, sink, clock, settings);
    quint16 s = 0xFFFF;
    ASSERT_TRUE(receiveYuvData(r, 24, "cam_frame_4_4_", &s));
    // YUV data is not summed: the result is set to 0, although 24 times 'y' (121) would add up to
    // 2904.
    EXPECT_EQ(s, 0);
    // The stamp is joined with its own underscore, so a prefix that ends in one gives two.
    EXPECT_EQ(r.state.capturedRawNames, QStringList{"cam_frame_4_4__140327512.yuv"});
    EXPECT_EQ(readFile("cam_frame_4_4__140327512.yuv"), frame);
    EXPECT_TRUE(r.state.capturedRawFormats.isEmpty());
    // A zero-sized frame (an unknown format) is still a file.
    ASSERT_TRUE(receiveYuvData(r, 0, "cam_frame_4_4_", &s));
    // The stamp moves on to 513 because the first frame's file already holds 512.
    EXPECT_EQ(QFileInfo("cam_frame_4_4__140327513.yuv").size(), 0);

    ASSERT_TRUE(receiveDumpFile(r, 10, "d.raw", &s));
    // In contrast to YUV frames, a dump's bytes are summed, and its file takes the given name
    // without a stamp.
    EXPECT_EQ(s, byteSum("dump-bytes"));
    EXPECT_EQ(readFile("d.raw"), QByteArray("dump-bytes"));
    EXPECT_EQ(r.state.capturedRawNames.last(), "d.raw");
    EXPECT_EQ(sink.lines().last(), "d.raw receive ok.");
}

} // namespace
