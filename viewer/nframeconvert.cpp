/*
 * Converts raw captures in two directions: plain multi-frame files are cut into one container per
 * frame, and containers are split into files of 16-bit samples. runBatchConversion checks the
 * loaded inputs and picks the direction; both directions build their outputs in memory and pass
 * them, with messages and progress, to a BatchSink. inputFormat turns the setting into the one
 * layout description used for sizing, checking and decoding, so these three agree. A BatchInput
 * only points at bytes, so the MappedInputs behind it must stay loaded until the run ends.
 */
#include "nframeconvert.h"

#include "blockstream.h"
#include "framedecode.h"
#include "rawlayout.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kLoadSettingMessage = QStringLiteral("Please fill in load setting first ");

UserRawFormat inputFormat(const NFrameConvertSetting &s)
{
    UserRawFormat f;
    f.width = s.width;
    f.height = s.height;
    f.isPacked = s.compact ? 1 : 0;
    f.bpp = s.bpp;
    f.edian = 1;
    f.bayer_fmt = 0; // the order does not change the layout
    // Non-compact frames have no line padding.
    f.align = s.compact ? s.align : 1;
    // The skip becomes the layout's offset, so decoding has to start from the frame's first byte,
    // not from the byte after the skip.
    f.offset = s.skip;
    return f;
}

// The cast drops the fraction: 2 of 3 gives 66, and 100 appears only once the ratio reaches 1.
int truncatedPercent(float value) { return int(value * 100.0f); }

} // namespace

// mkpath also creates missing parents and succeeds when the folder already exists, so repeated
// runs can share one result folder.
bool BatchSink::makeFolder(const QString &path) { return QDir().mkpath(path); }

bool BatchSink::write(const OutputFile &file)
{
    QString error;
    if (writeOutputFiles({file}, &error))
        return true;
    // A failed write is logged instead of raised as a warning, so a long batch is not interrupted
    // for each file.
    log(QStringLiteral("cannot write %1: %2").arg(file.path, error));
    return false;
}

void BatchSink::warning(const QString &title, const QString &text) { qWarning().noquote() << title << text; }
void BatchSink::information(const QString &title, const QString &text) { qInfo().noquote() << title << text; }
void BatchSink::progress(int) {}
void BatchSink::log(const QString &line) { qWarning().noquote() << line; }

void MappedInputs::clear()
{
    // The entries hold pointers into the mappings, so they go before the files that own them.
    inputs_.clear();
    files_.clear(); // closing a file drops its mapping
    paths_.clear();
}

void MappedInputs::load(const QStringList &paths, BatchSink &sink)
{
    clear();
    // The whole selection is kept even when loading stops early. With three paths and an
    // unreadable second one, paths_ has three entries and inputs_ one, and that difference is what
    // runBatchConversion tests for.
    paths_ = paths;
    for (const QString &path : paths) {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            sink.warning(QStringLiteral("Error"), QStringLiteral("Open ") + path + QStringLiteral("failed!"));
            return;
        }
        // An empty file has no bytes to map, so it is caught here and gets its own message.
        const int64_t size = file->size();
        if (size == 0) {
            sink.warning(QStringLiteral("Error"),
                         QStringLiteral("The size of ") + path + QStringLiteral("is error!"));
            return;
        }
        const uchar *data = file->map(0, size);
        if (!data) {
            sink.warning(QStringLiteral("Error"), QStringLiteral("Open ") + path + QStringLiteral("failed!"));
            return;
        }
        inputs_.push_back({path, data, size});
        // The QFile must outlive the loop because destroying it unmaps the data. Only the pointer
        // moves when the vector grows, so the mapped address stored in inputs_ stays valid.
        files_.push_back(std::move(file));
    }
    // Every failure above has already returned, so inputs_ can be empty here only when no paths
    // were given.
    if (!inputs_.empty())
        sink.information(QString(), QStringLiteral("Open file successfully!"));
    else
        sink.warning(QStringLiteral("Error"), QStringLiteral("Open file failed"));
}

int64_t nframeFrameSize(const NFrameConvertSetting &s)
{
    // Zero stands for "no layout"; convertRawToVXRaw tests for it before using the size as a
    // divisor.
    if (s.width <= 0 || s.height <= 0 || s.skip < 0)
        return 0;
    return plainRawExpectedSize(inputFormat(s));
}

bool nframeSettingUsable(const NFrameConvertSetting &s)
{
    // The height goes into a 16-bit record field, hence the upper limit. The width is bounded by
    // the stride test at the end: at 10 bits or more per sample, a line has more bytes than
    // pixels.
    if (s.width <= 0 || s.height <= 0 || s.height > 0xFFFF || s.skip < 0)
        return false;
    if (s.bpp != 10 && s.bpp != 12 && s.bpp != 16)
        return false;
    // Filled only as a by-product; what matters here is whether the layout can be built at all.
    FrameLayout input;
    if (!layoutFromUserFormat(inputFormat(s), input).ok())
        return false;
    if (!checkLineLayout(containerLineLayout(s.width, s.height, s.bpp)).ok())
        return false;
    return containerLineStride(s.width, s.bpp) <= 0xFFFF;
}

QString nframeOutputFolder(const QString &path)
{
    // For "/data/cap.raw" the cut is at the second slash and the result is "/data/result".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return (slash < 0 ? QString() : path.left(slash)) + QStringLiteral("/result");
}

// Only the last suffix goes: "cap.v1.raw" gives "cap.v1", so captures that differ before the last
// dot keep different output names.
QString nframeBaseName(const QString &path) { return QFileInfo(path).completeBaseName(); }

QString nframeFramePath(const QString &folder, const QString &base, int64_t index, int64_t count)
{
    if (count == 1)
        return folder + QLatin1Char('/') + base + QStringLiteral(".vxraw");
    // Six padded digits make name order equal frame order up to index 999999: index 7 of 20 gives
    // "_Frame000007". Larger indexes simply get more digits.
    return folder + QLatin1Char('/') + base + QStringLiteral("_Frame") +
           QStringLiteral("%1").arg(qlonglong(index), 6, 10, QLatin1Char('0')) + QStringLiteral(".vxraw");
}

bool writeVXRawFrame(std::vector<uint8_t> &out, const uint8_t *frame, int64_t length,
                     const NFrameConvertSetting &s, uint32_t index)
{
    // The length test keeps bodyLength from going negative further down.
    if (!nframeSettingUsable(s) || length < s.skip)
        return false;
    const LineLayout lines = containerLineLayout(s.width, s.height, s.bpp);
    const int64_t payloadLength = lines.stride * lines.height;
    const uint8_t *body = frame + s.skip;
    const int64_t bodyLength = length - s.skip;

    std::vector<uint8_t> payload;
    // Compact lines aligned to 256 can be copied unchanged, which avoids unpacking and repacking
    // every sample. Any other input goes through 16-bit samples.
    if (s.compact && s.align == 256) {
        // Already in the container's line layout.
        if (bodyLength != payloadLength)
            return false;
        payload.assign(body, body + bodyLength);
    } else {
        FrameLayout input;
        std::vector<uint16_t> samples;
        // Takes the whole frame and its full length, not body, because the layout already contains
        // the skip.
        if (!layoutFromUserFormat(inputFormat(s), input).ok() || !decodeFrame(frame, length, input, samples).ok())
            return false;
        payload.resize(size_t(payloadLength));
        if (!packRawLines(samples.data(), int64_t(samples.size()), payload.data(), payloadLength, s.width, s.height,
                          s.bpp))
            return false;
    }

    RawFormatBlock format;
    format.version = 0x0200;
    format.frameIndex = index;
    // nframeSettingUsable has bounded width, height and stride, so these narrowing casts lose
    // nothing.
    format.width = uint16_t(s.width);
    format.height = uint16_t(s.height);
    format.bitDepth = uint8_t(s.bpp);
    format.bayerPattern = uint8_t(s.bayer);
    // Mode 1 announces a single frame under kTagNormalFrame, the tag used for the payload below;
    // convertVXRawToRaw looks up its blocks by this mode.
    format.hdrMode = 1;
    format.storage = 0;
    format.lineStride = uint16_t(lines.stride);
    format.validBytes = uint16_t(validLineBytes(s.width, s.bpp));
    format.endianness = 1;
    uint8_t formatBytes[kRawFormatBlockSize];
    encodeRawFormatBlock(format, formatBytes);

    FrameInfoBlock info;
    info.version = 0x0200;
    info.frameIndex = index;
    info.normal.exposure = s.expTime;
    info.normal.gain = s.gain;
    // A negative register value keeps its bit pattern: -1 is stored as 0xFFFFFFFF.
    info.normal.exposureReg = uint32_t(s.expReg);
    info.normal.gainReg = uint32_t(s.gainReg);
    info.awbRgain = s.rGain;
    info.awbBgain = s.bGain;
    uint8_t infoBytes[kFrameInfoBlockSize];
    encodeFrameInfoBlock(info, infoBytes);

    std::vector<uint8_t> file;
    // The extra 256 bytes leave room for tags, block headers and the two small records, so
    // appending the large payload need not reallocate. It is only a hint; the vector can still
    // grow.
    file.reserve(size_t(payloadLength) + 256);
    appendBeginTag(file);
    appendBlock(file, kTagRawFormat, formatBytes, kRawFormatBlockSize);
    // Stride and height are each at most 65535, so the payload is at most 4294836225 bytes and
    // fits the 32-bit length.
    appendBlock(file, kTagNormalFrame, payload.data(), uint32_t(payload.size()));
    appendBlock(file, kTagFrameInfo, infoBytes, kFrameInfoBlockSize);
    appendEndTag(file);
    // Swapped in only once the container is complete, so each earlier return leaves out as it was.
    out.swap(file);
    return true;
}

bool convertRawToVXRaw(const std::vector<BatchInput> &inputs, const NFrameConvertSetting &s, BatchSink &sink)
{
    sink.progress(0);
    if (!nframeSettingUsable(s)) {
        sink.warning(QStringLiteral("Warning"), kLoadSettingMessage);
        return false;
    }
    const int64_t frameSize = nframeFrameSize(s);
    const float fileCount = float(inputs.size());
    for (size_t f = 0; f < inputs.size(); ++f) {
        const BatchInput &in = inputs[f];
        // The file must hold a whole number of frames: with 1000-byte frames, 3000 bytes give
        // three and 2500 end the run. Outputs of earlier inputs stay on disk.
        if (frameSize <= 0 || in.size < frameSize || in.size % frameSize != 0) {
            sink.warning(QStringLiteral("Error"), QStringLiteral("The load setting is error"));
            return false;
        }
        const int64_t count = in.size / frameSize;
        const QString folder = nframeOutputFolder(in.path);
        if (!sink.makeFolder(folder))
            sink.log(QStringLiteral("cannot create %1").arg(folder));
        const QString base = nframeBaseName(in.path);
        for (int64_t i = 0; i < count; ++i) {
            OutputFile out;
            out.path = nframeFramePath(folder, base, i, count);
            // The frame index restarts at 0 for each input. A frame that fails to convert is
            // logged and skipped, and the run still returns true.
            if (writeVXRawFrame(out.bytes, in.data + i * frameSize, frameSize, s, uint32_t(i)))
                sink.write(out);
            else
                sink.log(QStringLiteral("frame %1 of %2 not converted").arg(i).arg(in.path));
            // Each file counts as an equal share, whatever its frame count. With two files and
            // four frames in the second, its second frame gives (4 + 1 + 1) / 4 / 2 = 0.75, shown
            // as 75.
            sink.progress(truncatedPercent((float(count) * float(f) + 1.0f + float(i)) / float(count) / fileCount));
        }
    }
    return true;
}

namespace {

struct FrameOutput {
    uint16_t tag;
    const char *suffix;
};

// Maps the record's HDR mode to the blocks to extract and their file name endings. Mode 2 has no
// long block, so its mid block is written as "_long". An unknown mode gives an empty list and
// therefore no files.
std::vector<FrameOutput> frameOutputs(int hdrMode)
{
    switch (hdrMode) {
    case 1:
        return {{kTagNormalFrame, "nomal.raw"}};
    case 2:
        return {{kTagShortFrame, "_short.raw"}, {kTagMidFrame, "_long.raw"}};
    case 3:
        return {{kTagShortFrame, "_short.raw"}, {kTagMidFrame, "_mid.raw"}, {kTagLongFrame, "_long.raw"}};
    default:
        return {};
    }
}

// Buffers one run reuses for all its frames: fresh large allocations cost a page fault per 4 KiB
// page, which on some machines takes longer than decoding the frame.
struct PlainFrameScratch {
    std::vector<uint16_t> samples;
    OutputFile out;
};

// One frame of the container as plain 16-bit little-endian samples; false when it does not decode.
bool writePlainRawFrame(const uint8_t *payload, int64_t length, const RawFormatBlock &format, const QString &path,
                        BatchSink &sink, PlainFrameScratch &scratch)
{
    FrameLayout layout;
    FormatError error = layoutFromRawFormat(format, layout);
    // Borrowed from the scratch so its capacity carries over from frame to frame; the contents are
    // replaced by each decode.
    std::vector<uint16_t> &samples = scratch.samples;
    if (error.ok())
        error = decodeFrame(payload, length, layout, samples);
    if (!error.ok()) {
        sink.log(QStringLiteral("%1 not written: %2").arg(path, QString::fromStdString(error.text)));
        return false;
    }
    OutputFile &out = scratch.out;
    out.path = path;
    out.bytes.resize(samples.size() * 2); // every byte is written below
    uint8_t *bytes = out.bytes.data();
    // Low byte first on any host: the sample 0x0123 becomes the bytes 23 01.
    for (size_t k = 0; k < samples.size(); ++k)
        writeU16LE(bytes + 2 * k, samples[k]);
    return sink.write(out);
}

} // namespace

bool convertVXRawToRaw(const std::vector<BatchInput> &inputs, BatchSink &sink)
{
    sink.progress(0);
    if (inputs.empty())
        return true;
    // All outputs go next to the first input, whereas convertRawToVXRaw makes a result folder
    // beside each input.
    const QString folder = nframeOutputFolder(inputs.front().path);
    if (!sink.makeFolder(folder))
        sink.log(QStringLiteral("cannot create %1").arg(folder));
    const float fileCount = float(inputs.size());
    PlainFrameScratch scratch;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const BatchInput &in = inputs[i];
        const QString base = nframeBaseName(in.path);
        const uint8_t *block = findBlockInStream(in.data, in.size, kTagRawFormat);
        if (!block) {
            sink.warning(QStringLiteral("Error"), QStringLiteral("Can not find Raw Format Block! "));
            continue;
        }
        // The payload length sits right after the two-byte tag, and the payload itself starts
        // after the full block header. The frame blocks below are read the same way.
        const RawFormatBlock format = decodeRawFormatBlock(block + kBlockHeaderSize, readU32LE(block + 2));
        for (const FrameOutput &o : frameOutputs(format.hdrMode)) {
            const QString path = folder + QLatin1Char('/') + base + QLatin1String(o.suffix);
            const uint8_t *frame = findBlockInStream(in.data, in.size, o.tag);
            if (!frame) {
                sink.log(QStringLiteral("%1 not written: no frame block 0x%2").arg(path).arg(o.tag, 4, 16));
                continue;
            }
            // The result is not needed: a failure has been logged by then, and the remaining
            // frames of the container are still tried.
            writePlainRawFrame(frame + kBlockHeaderSize, readU32LE(frame + 2), format, path, sink, scratch);
        }
        sink.progress(truncatedPercent(float(i + 1) / fileCount));
    }
    return true;
}

bool runBatchConversion(int pathCount, const std::vector<BatchInput> &inputs, const NFrameConvertSetting &s,
                        BatchSink &sink)
{
    if (inputs.empty() || int(inputs.size()) != pathCount) {
        sink.warning(QStringLiteral("Warning"), QStringLiteral("Please load image file first"));
        return false;
    }
    // Any non-zero format selects the container direction, which takes its geometry from each
    // file's own record and ignores the setting.
    if (s.format == 0)
        return convertRawToVXRaw(inputs, s, sink);
    return convertVXRawToRaw(inputs, sink);
}
