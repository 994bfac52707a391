/*
 * Feeds one byte string to the scanner, the block lookup, the parsers, the statistics image and
 * both batch conversions, and aborts at the first result that breaks a rule. runRawFuzzInput reads
 * the same bytes anew for each stage: as a block stream, a container, a headered file, a plain
 * frame and a batch capture. The settings for the later stages are cut out of the input too, so a
 * single file is enough to repeat a run. Parsers that accept the bytes go through exerciseObject,
 * which relies only on the shared imageObject interface. Batch results go to a sink that checks
 * them on arrival.
 */
#include "rawfuzzentry.h"

#include "blockstream.h"
#include "nframeconvert.h"
#include "rawparse.h"
#include "statsourceimage.h"
#include "vxrawv1parse.h"
#include "vxrawv2parse.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

// Stays active in builds with NDEBUG, unlike assert. The do-while makes it one statement, so it
// can follow an if or for without braces.
#define FUZZ_CHECK(cond)                                                                                       \
    do {                                                                                                       \
        if (!(cond)) {                                                                                         \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                 \
            std::abort();                                                                                      \
        }                                                                                                      \
    } while (0)

namespace {

// Read-out destinations above this are not allocated (the query alone is still exercised).
constexpr int kMaxReadOut = 32 << 20;

// Qt messages end here once installed. FUZZ_CHECK writes straight to stderr, so a broken rule is
// still printed.
void ignoreMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

void checkScan(const uint8_t *data, int64_t size, ScanMode mode)
{
    const ScanResult r = scanBlocks(data, size, mode);
    for (const ScannedBlock &b : r.blocks) {
        // A block header is a two-byte tag and a four-byte length, so no payload can start before
        // byte 6. The sum is taken in 64 bits, so a huge length cannot wrap around and pass.
        FUZZ_CHECK(b.payloadOffset >= 6 && b.payloadOffset + int64_t(b.length) <= size);
        FUZZ_CHECK(readU16LE(data + b.tagOffset) == b.tag);
    }
    for (const BlockIndexEntry &e : r.index)
        FUZZ_CHECK(!e.present() || e.payloadOffset + int64_t(e.length) <= size);
}

void exerciseObject(imageObject &o)
{
    std::vector<int> masks = o.availableFrameMasks();
    // Added whether or not the object offers them, so the calls also meet masks with no frame
    // behind them.
    for (int extra : {0, 2, 8, 16})
        masks.push_back(extra);
    for (int mask : masks) {
        for (int type : {1, 2, 4, 7}) {
            // A null destination asks only for the size; a negative answer means this combination
            // cannot be read.
            const int size = o.readFrame(nullptr, 0, type, mask);
            if (size < 0 || size > kMaxReadOut)
                continue;
            // The spare byte leaves room for the size + 1 call below, and keeps the pointer
            // non-null when the size is 0.
            std::vector<uint8_t> dst(size_t(size) + 1);
            const int filled = o.readFrame(dst.data(), size, type, mask);
            // A read fills everything or reports -1; a partial count is not allowed. A buffer one
            // byte short must be refused as well.
            FUZZ_CHECK(filled == -1 || filled == size);
            o.readFrame(dst.data(), size + 1, type, mask);
            if (size > 0)
                FUZZ_CHECK(o.readFrame(dst.data(), size - 1, type, mask) == -1);
            const int w = o.width(), h = o.height();
            // Two corners inside the image and three points outside. For 8 x 4 these are (0,0),
            // (7,3), (-1,0), (8,4) and (0,4).
            for (auto p : {std::pair<int, int>{0, 0}, {w - 1, h - 1}, {-1, 0}, {w, h}, {0, h}}) {
                const int v = o.pixelValue(p.first, p.second, mask);
                FUZZ_CHECK(v >= -1 && v <= 0xFFFF);
            }
        }
        std::vector<HistogramChannel> channels;
        std::vector<int> lows, highs;
        for (int kind : {1, 2, 3, 5}) {
            const int rc = o.histogram(mask, channels, lows, highs, kind);
            FUZZ_CHECK(rc >= -5 && rc <= 3);
            // For kinds 2 and 3 a result of 1 or 3 is also the number of channels filled in; kinds
            // 1 and 5 are exempt from that rule.
            if (rc == 1 || rc == 3)
                FUZZ_CHECK(channels.size() == size_t(rc) || kind == 1 || kind == 5);
        }
        for (int bins : {-1, 0, 1, 3, 256, 1024, 70000}) {
            int peak = -1;
            const std::vector<double> v = o.histogramVector(mask, bins, peak);
            // For -1 and 0 bins only an empty vector passes, otherwise the length must equal the
            // request. Since peak starts at -1, the next check also proves that each call sets it.
            FUZZ_CHECK(v.empty() || int(v.size()) == bins);
            FUZZ_CHECK(peak >= 0);
        }
    }
    std::vector<uint8_t> copy(64);
    o.copyRawData(copy.data(), int64_t(copy.size()));

    std::vector<OutputFile> files;
    if (o.buildRawFiles(QStringLiteral("fuzz/cap.1/x.vxraw"), files))
        for (const OutputFile &f : files)
            FUZZ_CHECK(!f.path.isEmpty());
    // Emptied so that the loop below sees container outputs only.
    files.clear();
    if (o.buildVXRawFiles(QStringLiteral("fuzz/x.vxraw"), files)) {
        // Whatever the writers produce must read back as a valid container.
        for (const OutputFile &f : files) {
            VXRawV2Parse back(f.path);
            FUZZ_CHECK(back.loadFromMemory(f.bytes.data(), int64_t(f.bytes.size())));
            for (int mask : back.availableFrameMasks()) {
                const int size = back.readFrame(nullptr, 0, OutputGrey8, mask);
                if (size < 0)
                    continue; // a frame block the source lacked
                std::vector<uint8_t> dst(static_cast<size_t>(size));
                FUZZ_CHECK(back.readFrame(dst.data(), size, OutputGrey8, mask) == size);
            }
        }
    }
}

// Reads eight little-endian 32-bit fields from the first 32 bytes; a shorter input counts as
// padded with zeros. Unless the flag bit is set the values stay raw, so negative and huge ones
// reach the parser.
UserRawFormat formatFromPrefix(const uint8_t *data, size_t size)
{
    uint8_t prefix[32] = {};
    for (size_t i = 0; i < 32 && i < size; ++i)
        prefix[i] = data[i];
    UserRawFormat f;
    int32_t *fields[] = {&f.width, &f.height, &f.isPacked, &f.bpp, &f.edian, &f.bayer_fmt, &f.align, &f.offset};
    for (int i = 0; i < 8; ++i)
        *fields[i] = int32_t(readU32LE(prefix + 4 * i));
    // Byte 31 is the top byte of the offset field, so its low bit can serve as a flag without
    // touching the small values of any field.
    if (prefix[31] & 1) {
        // Small, mostly sensible formats, so the decoders get past the layout checks.
        auto small = [](int32_t v, int32_t mod) { return int32_t(uint32_t(v) % uint32_t(mod)); };
        // The remainder is taken unsigned, so negative input cannot give a negative size: -1
        // becomes 4294967295, which leaves 63 modulo 64 and makes the width 64.
        f.width = 1 + small(f.width, 64);
        f.height = 1 + small(f.height, 64);
        f.isPacked &= 1;
        f.bpp = 1 + small(f.bpp, 16);
        f.edian &= 1;
        f.bayer_fmt = small(f.bayer_fmt, 7);
        f.align = small(f.align, 300);
        // The mask drops the flag in the top byte. An offset stored as 0x01000020 becomes 0x20 and
        // stays 32.
        f.offset = small(f.offset & 0x7FFF, 64);
    }
    return f;
}

// Batch conversion outputs stay in memory; each is checked as it is handed over.
class FuzzBatchSink : public BatchSink {
public:
    bool makeFolder(const QString &path) override
    {
        // The dot in the folder name must survive when the output folder is derived from the input
        // path.
        FUZZ_CHECK(path == QStringLiteral("fuzz/cap.1/result"));
        return true;
    }
    bool write(const OutputFile &file) override
    {
        FUZZ_CHECK(file.path.startsWith(QStringLiteral("fuzz/cap.1/result/cap")));
        if (file.path.endsWith(QStringLiteral(".vxraw"))) {
            // A container the viewer reads back whole.
            VXRawV2Parse back(file.path);
            FUZZ_CHECK(back.loadFromMemory(file.bytes.data(), int64_t(file.bytes.size())));
            const std::vector<int> masks = back.availableFrameMasks();
            FUZZ_CHECK(masks.size() == 1);
            const int size = back.readFrame(nullptr, 0, OutputGrey8, masks.front());
            FUZZ_CHECK(size > 0);
            std::vector<uint8_t> dst(static_cast<size_t>(size));
            FUZZ_CHECK(back.readFrame(dst.data(), size, OutputGrey8, masks.front()) == size);
        } else {
            FUZZ_CHECK(file.path.endsWith(QStringLiteral(".raw")));
            // Split files hold two bytes per sample, so an odd length means a cut sample.
            FUZZ_CHECK(!file.bytes.empty() && file.bytes.size() % 2 == 0);
        }
        ++written;
        return true;
    }
    void warning(const QString &, const QString &) override { ++warnings; }
    void information(const QString &, const QString &) override {}
    void progress(int value) override
    {
        FUZZ_CHECK(value >= 0 && value <= 100);
        // Progress may stand still or rise; the only step down allowed is back to 0.
        FUZZ_CHECK(value >= last || value == 0);
        last = value;
    }
    void log(const QString &) override {}

    int written = 0;
    int warnings = 0;
    int last = 0;
};

// A small batch setting from the first bytes; byte 2 also picks depths the containers refuse.
NFrameConvertSetting batchSettingFromPrefix(const uint8_t *data, size_t size)
{
    uint8_t p[8] = {};
    for (size_t i = 0; i < 8 && i < size; ++i)
        p[i] = data[i];
    // Six of the nine choices are depths a container can hold, so most inputs get past the setting
    // check. A byte of 0 gives 10 bits, 6 gives 8 bits.
    static const int32_t depths[] = {10, 12, 16, 10, 12, 16, 8, 0, 14};
    NFrameConvertSetting s;
    s.width = 1 + p[0] % 64;
    s.height = 1 + p[1] % 16;
    s.bpp = depths[p[2] % 9];
    // Bit 0 of byte 3 is the compact flag and bits 1 and 2 are the Bayer order, so 5 means compact
    // with order 2.
    s.compact = p[3] & 1;
    s.bayer = (p[3] >> 1) & 3;
    s.align = 1 + p[4];
    s.skip = p[5] % 32;
    s.expTime = float(p[6]);
    s.gainReg = p[7];
    return s;
}

void exerciseBatchConversion(const uint8_t *data, size_t size)
{
    const std::vector<BatchInput> inputs{{QStringLiteral("fuzz/cap.1/cap.raw"), data, int64_t(size)}};
    const NFrameConvertSetting s = batchSettingFromPrefix(data, size);
    const int64_t frameSize = nframeFrameSize(s);
    const int64_t n = int64_t(size);
    // Limits a run to 64 frames, because tiny frames in a long input would build a container each.
    // A frame size of 0 or less is tested first, which also keeps it out of the division.
    if (frameSize <= 0 || n / frameSize <= 64) {
        FuzzBatchSink sink;
        const bool ran = convertRawToVXRaw(inputs, s, sink);
        const bool wholeFrames = frameSize > 0 && n >= frameSize && n % frameSize == 0;
        // The run must succeed exactly when the setting is usable and the input is a whole number
        // of frames. A refused run may not have written anything.
        FUZZ_CHECK(ran == (nframeSettingUsable(s) && wholeFrames));
        FUZZ_CHECK(ran || sink.written == 0);
        if (ran)
            FUZZ_CHECK(sink.written == n / frameSize && sink.last == 100);
    }
    // A fresh sink, so the counts start at zero. One input can give at most three frames, and the
    // conversion returns true even when the bytes are no container.
    FuzzBatchSink split;
    FUZZ_CHECK(convertVXRawToRaw(inputs, split));
    FUZZ_CHECK(split.written <= 3 && split.warnings <= 1);
}

} // namespace

void silenceRawFuzzLogging() { qInstallMessageHandler(ignoreMessage); }

int runRawFuzzInput(const uint8_t *data, size_t size)
{
    const int64_t n = int64_t(size);
    checkScan(data, n, ScanMode::Resync);
    checkScan(data, n, ScanMode::Sequential);
    for (uint16_t tag = kTagRawFormat; tag <= kTagPlatformInfo; ++tag) {
        const uint8_t *found = findBlockInStream(data, n, tag);
        if (found) {
            // The six header bytes have to lie inside the input before the next check reads the
            // length from them.
            FUZZ_CHECK(found >= data + 2 && found + 6 <= data + n);
            FUZZ_CHECK(found + 6 + readU32LE(found + 2) <= data + n);
            FUZZ_CHECK(readU16LE(found) == tag);
        }
    }

    VXRawV2Parse container(QStringLiteral("fuzz.vxraw"));
    if (container.loadFromMemory(data, n)) {
        for (uint16_t tag = 0xFF00; tag <= 0xFF0C; ++tag) {
            const int length = container.getBlock(tag, nullptr, 0);
            // Larger blocks are only queried, which keeps the cost of each input low.
            if (length >= 0 && length <= 4096) {
                std::vector<uint8_t> dst(size_t(length) + 1);
                FUZZ_CHECK(container.getBlock(tag, dst.data(), length) == length);
            }
        }
        exerciseObject(container);
        // The last input byte picks another pattern, and the whole pass runs again on the loaded
        // container.
        container.setBayerPattern(data[size - 1] % 5);
        exerciseObject(container);
    }

    VXRawV1Parse headered(QStringLiteral("fuzz.raw"));
    if (headered.loadFromMemory(data, n))
        exerciseObject(headered);

    const UserRawFormat format = formatFromPrefix(data, size);
    RawParse plain(QStringLiteral("fuzz.raw"));
    if (plain.loadFromMemory(data, n)) {
        plain.setUserFormat(format);
        exerciseObject(plain);
        // Byte 32 comes right after the format fields. A value of 11 turns on both switches and
        // gives black level 2 and ratio 11.
        const uint8_t flags = size > 32 ? data[32] : 0;
        plain.smoothPlanes = flags & 1;
        plain.applyLevelAndRatio = (flags >> 1) & 1;
        plain.blackLevel = flags >> 2;
        plain.shortFrameRatio = float(flags % 17);
        exerciseObject(plain);
    }

    // fromRawData does not copy, so the input has to outlive this array and the images built on
    // it.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    for (const char *name : {"fuzz.raw", "fuzz.VXRAW"}) {
        const StatSourceImage stat(bytes, QString::fromLatin1(name), &format);
        if (stat.failed)
            continue;
        const size_t pixels = size_t(stat.rawFormat.width) * stat.rawFormat.height;
        for (int slot = 0; slot < StatSourceImage::kFrameSlots; ++slot) {
            // A slot is either unused or holds one value for each pixel; a partly filled one
            // breaks the rule.
            FUZZ_CHECK(stat.frames[slot].empty() || stat.frames[slot].size() == pixels);
            FUZZ_CHECK(stat.previews[slot].empty() || stat.previews[slot].size() == pixels);
        }
    }
    exerciseBatchConversion(data, size);
    return 0;
}
