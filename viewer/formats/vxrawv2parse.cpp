/*
 * Reads a container of tagged blocks that may hold several exposures of one picture. parseData
 * scans the bytes into an index of offsets and lengths, so data_ has to stay loaded for as long as
 * blocks are read. A frame mask leads to a tag, the tag to an index entry, and the entry's payload
 * is decoded with the layout of the raw-format block, which all frames share. The save methods
 * build their whole output in memory and hand it over only when every frame has decoded.
 */
#include "vxrawv2parse.h"

#include "imageops.h"

#include <climits>

VXRawV2Parse::VXRawV2Parse(const QString &fileName) : RawImageObject(TypeVXRawV2, fileName) {}

bool VXRawV2Parse::parseData()
{
    // Everything from an earlier parse is cleared first, so a block absent from the new file reads
    // as defaults and not as old values.
    rawFormat_ = RawFormatBlock{};
    index_ = BlockIndex{};
    rawFormatLoaded_ = false;
    frameInfo_ = FrameInfoBlock{};
    platformInfo_ = PlatformInfoBlock{};
    ispRegisterDesc_ = isppRegisterDesc_ = RegisterDumpDesc{};
    dropReadOut();
    const ScanResult scan = scanBlocks(data_.data(), dataLength(), ScanMode::Resync);
    if (!scan.ok()) {
        // The index is still blank at this point, so no entry refers to the released bytes.
        releaseData();
        return fail(QString::fromStdString("not a valid container: " + scan.reason));
    }
    index_ = scan.index;
    // The low byte of a tag is its slot in the index: 0xFF06 goes to slot 6.
    auto payload = [this](uint16_t tag) { return data_.data() + index_[tag & 0xFF].payloadOffset; };
    auto length_ = [this](uint16_t tag) { return size_t(index_[tag & 0xFF].length); };
    // A slot exists for absent blocks too; only a matching stored tag shows that the block was
    // found.
    auto present = [this](uint16_t tag) { return index_[tag & 0xFF].tag == tag; };
    if (present(kTagRawFormat)) {
        rawFormat_ = decodeRawFormatBlock(payload(kTagRawFormat), length_(kTagRawFormat));
        // A container without this block still parses, and the flag lets the saves and the mask
        // list tell that case from a block full of zeros.
        rawFormatLoaded_ = true;
        width_ = rawFormat_.width;
        height_ = rawFormat_.height;
        bitDepth_ = rawFormat_.bitDepth;
        bayerPattern_ = rawFormat_.bayerPattern;
    }
    if (present(kTagFrameInfo))
        frameInfo_ = decodeFrameInfoBlock(payload(kTagFrameInfo), length_(kTagFrameInfo));
    if (present(kTagPlatformInfo))
        platformInfo_ = decodePlatformInfoBlock(payload(kTagPlatformInfo), length_(kTagPlatformInfo));
    if (present(kTagIspRegisterDesc))
        ispRegisterDesc_ = decodeRegisterDumpDesc(payload(kTagIspRegisterDesc), length_(kTagIspRegisterDesc));
    if (present(kTagIsppRegisterDesc))
        isppRegisterDesc_ = decodeRegisterDumpDesc(payload(kTagIsppRegisterDesc), length_(kTagIsppRegisterDesc));
    return true;
}

// The bits are tested in a fixed order and the first match wins, so a mask with both MaskShort and
// MaskLong selects the short frame.
uint16_t VXRawV2Parse::tagForMask(int mask) const
{
    if (mask & MaskNormal)
        return kTagNormalFrame;
    if (mask & MaskShort)
        return kTagShortFrame;
    if (mask & MaskMid)
        return kTagMidFrame;
    if (mask & MaskLong)
        return rawFormat_.hdrMode == 2 ? kTagMidFrame : kTagLongFrame;
    return kNoTag;
}

std::vector<int> VXRawV2Parse::availableFrameMasks() const
{
    if (!rawFormatLoaded_)
        return {};
    // The list follows from the HDR mode alone. Whether a frame's block is really there is for
    // frameEntry to tell.
    switch (rawFormat_.hdrMode) {
    case 1: return {MaskNormal};
    case 2: return {MaskShort, MaskLong};
    case 3: return {MaskMid, MaskShort, MaskLong};
    default: return {};
    }
}

// Null means that the mask names no frame or that its block is absent. The pointer goes into
// index_, so the next parse makes it stale.
const BlockIndexEntry *VXRawV2Parse::frameEntry(int mask) const
{
    const uint16_t tag = tagForMask(mask);
    if (tag == kNoTag)
        return nullptr;
    const BlockIndexEntry &e = index_[tag & 0xFF];
    return e.tag == tag ? &e : nullptr;
}

FormatError VXRawV2Parse::decodeBlock(const BlockIndexEntry &entry, std::vector<uint16_t> &samples,
                                      FrameLayout &layout) const
{
    FormatError e = layoutFromRawFormat(rawFormat_, layout);
    if (!e.ok())
        return e;
    // The length passed on is that of this block, not of the file, so a short frame cannot run
    // into the next block.
    return decodeFrame(data_.data() + entry.payloadOffset, entry.length, layout, samples);
}

int VXRawV2Parse::readFrame(uint8_t *destination, int64_t destinationLength, int outputType, int frameMask)
{
    if (!isOutputTypeSupported(outputType))
        return failCode(QStringLiteral("output type %1 is not supported").arg(outputType));
    const BlockIndexEntry *entry = frameEntry(frameMask);
    if (!entry)
        return failCode(QStringLiteral("no frame block for mask %1").arg(frameMask));
    const int size = mosaicReadOutSize(outputType);
    if (size < 0)
        return failCode(QStringLiteral("read-out of %1 x %2 is too large or of an unknown type").arg(width_).arg(height_));
    // The stored frame is checked before anyone allocates a destination for it.
    FrameLayout layout;
    FormatError check = layoutFromRawFormat(rawFormat_, layout);
    if (check.ok())
        check = checkFrame(layout, entry->length);
    if (!check.ok())
        return failCode(QString::fromStdString(check.text));
    // With a null destination the call is a size query, answered only for a frame that passed its
    // checks.
    if (!destination)
        return size;
    if (!destinationHolds(destinationLength, size))
        return -1;
    // Only packed frames need the exact grey size; storage 1 is exempt.
    if (outputType == OutputGrey8 && rawFormat_.storage != 1 && destinationLength != size)
        return failCode(QStringLiteral("grey read-out of a packed frame needs exactly %1 bytes").arg(size));
    // The mask is part of the lookup here, since the exposures of one file must not be served for
    // one another.
    if (serveReadOut(outputType, frameMask, destination, size))
        return size;
    std::vector<uint16_t> samples = takeSampleBuffer();
    if (FormatError e = decodeBlock(*entry, samples, layout); !e.ok())
        return failCode(QString::fromStdString(e.text));
    return keepReadOut(outputType, frameMask, destination,
                       renderMosaic(std::move(samples), layout, rawFormat_.bayerPattern, destination, outputType));
}

bool VXRawV2Parse::hasFrameBlock(int mask) const { return frameEntry(mask) != nullptr; }

int VXRawV2Parse::pixelValue(int x, int y, int frameMask)
{
    // A missing frame gives 0xFFFF without attempting a read-out.
    if (!frameEntry(frameMask))
        return 0xFFFF;
    return imageObject::pixelValue(x, y, frameMask);
}

void VXRawV2Parse::setBayerPattern(int code)
{
    // rawFormat_ is what readFrame renders from; the stored block in data_ keeps its own order.
    rawFormat_.bayerPattern = uint8_t(code);
    bayerPattern_ = code;
    dropReadOut();
}

// Copies a raw payload and returns its length, or -1 for a tag out of range, an absent block or a
// destination that is too short. A null destination returns the length alone, so a caller can ask
// first and allocate then.
int VXRawV2Parse::getBlock(uint16_t tag, uint8_t *destination, int64_t destinationLength) const
{
    if (tag < kTagRawFormat || tag > kTagPlatformInfo)
        return -1;
    const BlockIndexEntry &e = index_[tag & 0xFF];
    // The length is returned as an int, so a larger one has to be refused before the cast.
    if (e.tag != tag || e.length > uint32_t(INT_MAX))
        return -1;
    if (!destination)
        return int(e.length);
    if (destinationLength < int64_t(e.length))
        return -1;
    std::copy(data_.begin() + e.payloadOffset, data_.begin() + e.payloadOffset + e.length, destination);
    return int(e.length);
}

// Succeeds even when the block is absent, and then hands out the defaults that parseData set. The
// four getters below do the same.
bool VXRawV2Parse::getRawFormat(RawFormatBlock &out) const
{
    out = rawFormat_;
    return true;
}

bool VXRawV2Parse::getFrameInfo(FrameInfoBlock &out) const
{
    out = frameInfo_;
    return true;
}

bool VXRawV2Parse::getPlatformInfo(PlatformInfoBlock &out) const
{
    out = platformInfo_;
    return true;
}

bool VXRawV2Parse::getIspRegisterDesc(RegisterDumpDesc &out) const
{
    out = ispRegisterDesc_;
    return true;
}

bool VXRawV2Parse::getIsppRegisterDesc(RegisterDumpDesc &out) const
{
    out = isppRegisterDesc_;
    return true;
}

// The leading :: reaches the free function; without it the name would find this member, which
// takes no argument.
QString VXRawV2Parse::bayerPatternName() const { return QString::fromLatin1(::bayerPatternName(rawFormat_.bayerPattern)); }
QString VXRawV2Parse::hdrModeName() const { return QString::fromLatin1(::hdrModeName(rawFormat_.hdrMode)); }
QString VXRawV2Parse::endiannessName() const { return QString::fromLatin1(::endiannessName(rawFormat_.endianness)); }
QString VXRawV2Parse::storageName() const { return QString::fromLatin1(::storageName(rawFormat_.storage)); }

// ---- histograms ----

int VXRawV2Parse::histogram(int frameMask, std::vector<HistogramChannel> &channels, std::vector<int> &lows,
                            std::vector<int> &highs, int kind)
{
    // Only this kind passes through the check for an available frame, which answers -4 on refusal.
    if (kind == HistogramPerBayerChannel)
        return hdrHistogram(frameMask, channels, lows, highs, kind);
    return imageObject::histogram(frameMask, channels, lows, highs, kind);
}

int VXRawV2Parse::hdrHistogram(int frameMask, std::vector<HistogramChannel> &channels, std::vector<int> &lows,
                               std::vector<int> &highs, int kind)
{
    if (!isFrameAvailable(frameMask))
        return -4;
    return countHistogram(frameMask, channels, lows, highs, kind);
}

std::vector<double> VXRawV2Parse::histogramVector(int frameMask, int binCount, int &peak)
{
    // Set before any return, so a refused call leaves a peak of 0.
    peak = 0;
    const BlockIndexEntry *entry = frameEntry(frameMask);
    // The depth limits keep the shift below within 256 to 65536 levels; 10 bits give 1024.
    if (!entry || bitDepth_ < 8 || bitDepth_ > 16)
        return {};
    std::vector<uint16_t> samples;
    FrameLayout layout;
    if (FormatError e = decodeBlock(*entry, samples, layout); !e.ok()) {
        failFormat(e);
        return {};
    }
    return binValues(samples.data(), int64_t(samples.size()), 1 << bitDepth_, binCount, peak);
}

// ---- saves ----

bool VXRawV2Parse::buildRawFiles(const QString &path, std::vector<OutputFile> &files)
{
    if (!rawFormatLoaded_)
        return fail(QStringLiteral("no raw-format block to save from"));
    struct Target {
        uint16_t tag;
        // Null stands for the path as given, used when there is just one frame.
        const char *suffix;
    };
    std::vector<Target> targets;
    switch (rawFormat_.hdrMode) {
    case 1: targets = {{kTagNormalFrame, nullptr}}; break;
    // The mid block is saved as the long frame, in step with tagForMask.
    case 2: targets = {{kTagShortFrame, "_short.raw"}, {kTagMidFrame, "_long.raw"}}; break;
    case 3: targets = {{kTagShortFrame, "_short.raw"}, {kTagMidFrame, "_mid.raw"}, {kTagLongFrame, "_long.raw"}}; break;
    default: return fail(QStringLiteral("hdr mode %1 has no frames to save").arg(rawFormat_.hdrMode));
    }
    const QString base = pathWithoutSuffix(path);
    // Collected apart, so a failure at the second or third frame leaves the caller's list
    // untouched.
    std::vector<OutputFile> built;
    for (const Target &t : targets) {
        const BlockIndexEntry &e = index_[t.tag & 0xFF];
        if (e.tag != t.tag)
            return fail(QStringLiteral("frame block 0x%1 is missing").arg(t.tag, 4, 16, QLatin1Char('0')));
        std::vector<uint16_t> samples;
        FrameLayout layout;
        if (FormatError err = decodeBlock(e, samples, layout); !err.ok())
            return failFormat(err);
        built.push_back({t.suffix ? base + QLatin1String(t.suffix) : path, wordsOf(samples)});
    }
    files = std::move(built);
    return true;
}

bool VXRawV2Parse::buildVXRawFiles(const QString &path, std::vector<OutputFile> &files)
{
    if (!rawFormatLoaded_)
        return fail(QStringLiteral("no raw-format block to save from"));
    const BlockIndexEntry &formatEntry = index_[kTagRawFormat & 0xFF];
    // Decoded afresh from the file bytes, not copied from rawFormat_, so an order chosen with
    // setBayerPattern does not reach the saved block.
    RawFormatBlock format = decodeRawFormatBlock(data_.data() + formatEntry.payloadOffset, formatEntry.length);
    const int depth = rawFormat_.bitDepth;
    // Frames are packed again at the container stride whatever their stored one was. For 1920
    // samples of 10 bits, 2400 bytes are valid and the stride is 2560.
    const LineLayout target = containerLineLayout(rawFormat_.width, rawFormat_.height, depth);
    if (FormatError e = checkLineLayout(target); !e.ok())
        return failFormat(e);
    // The block stores stride and valid bytes in 16 bits and the frame length in 32, so larger
    // values would be cut off by the casts below.
    if (target.stride > 0xFFFF || target.validBytes > 0xFFFF || target.stride * target.height > int64_t(UINT32_MAX))
        return fail(QStringLiteral("line stride %1 does not fit the raw-format block").arg(target.stride));
    // These three fields must describe the frames as written below, not as they were stored.
    format.storage = 0;
    format.lineStride = uint16_t(target.stride);
    format.validBytes = uint16_t(target.validBytes);

    std::vector<uint8_t> out;
    // Frames grow the file only once they decode: the header's sizes alone are not trusted.
    out.reserve(data_.size());
    appendBeginTag(out);
    std::vector<uint16_t> samples; // reused by every frame
    // Blocks come out in ascending tag order, whatever their order in the source, with the
    // raw-format block ahead of the frames that depend on it.
    for (uint16_t tag = kTagRawFormat; tag <= kTagPlatformInfo; ++tag) {
        const BlockIndexEntry &e = index_[tag & 0xFF];
        if (e.tag != tag)
            continue;
        if (tag == kTagRawFormat) {
            uint8_t record[kRawFormatBlockSize];
            encodeRawFormatBlock(format, record);
            appendBlock(out, tag, record, kRawFormatBlockSize);
        } else if (tag <= kTagLongFrame) {
            FrameLayout layout;
            if (FormatError err = decodeBlock(e, samples, layout); !err.ok())
                return failFormat(err);
            const uint32_t frameBytes = uint32_t(target.stride * target.height);
            // The block is opened empty and its length, the last four bytes appended, is then
            // overwritten. That lets packLines write straight into the output without a second
            // frame buffer.
            appendBlock(out, tag, nullptr, 0);
            writeU32LE(&out[out.size() - 4], frameBytes);
            // Kept as an offset because resize may move the buffer.
            const size_t at = out.size();
            out.resize(at + frameBytes);
            packLines(samples.data(), out.data() + at, target);
        } else {
            // Blocks that hold no frame are copied unchanged.
            appendBlock(out, tag, data_.data() + e.payloadOffset, e.length);
        }
    }
    appendEndTag(out);
    files = {{path, std::move(out)}};
    return true;
}
