/*
 * Holds the behaviour that image parsers share: loading, the frame bytes in data_, rendering, a
 * one-entry read-out cache, all-or-nothing saves and histograms. Loading goes from loadFromFile
 * through loadFromBuffer to loadFromMemory. renderMosaic turns decoded samples into RGB or grey
 * bytes and keeps the samples for pixelValue. keepReadOut stores a finished read-out, which
 * serveReadOut and countHistogram can use without decoding again as long as its key and size still
 * match. fail records and logs an error text and returns false, so callers can return its result
 * directly.
 */
#include "imageobject.h"

#include "imageops.h"
#include "platform/atomic_save.h"
#include "rawfileio.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

imageObject::imageObject(int typeCode, const QString &fileName) : typeCode_(typeCode), fileName_(fileName) {}

imageObject::~imageObject() = default;

// The bytes live only until this function returns, so loadFromMemory must copy whatever the object
// keeps.
bool imageObject::loadFromBuffer(std::vector<uint8_t> &&bytes)
{
    const std::vector<uint8_t> held = std::move(bytes);
    return loadFromMemory(held.data(), int64_t(held.size()));
}

bool imageObject::loadFromFile()
{
    std::vector<uint8_t> bytes;
    QString error;
    if (!readWholeFile(fileName_, bytes, error))
        return fail(error);
    return loadFromBuffer(std::move(bytes));
}

// On success data_ holds exactly length zero bytes, whether the old buffer was reused or replaced.
// A negative length or a failed allocation leaves it empty.
bool imageObject::allocData(int64_t length)
{
    if (length < 0) {
        releaseData();
        return false;
    }
    try {
        if (int64_t(data_.size()) == length)
            std::fill(data_.begin(), data_.end(), 0);
        else
            data_.assign(size_t(length), 0);
    } catch (const std::bad_alloc &) {
        releaseData();
        return false;
    }
    return true;
}

bool imageObject::copyIntoData(const uint8_t *bytes, int64_t length)
{
    // Null or negative input counts as empty: data_ is cleared and the call still succeeds.
    if (!bytes || length < 0)
        length = 0;
    try {
        data_.assign(bytes, bytes + length);
    } catch (const std::bad_alloc &) {
        releaseData();
        return fail(QStringLiteral("no memory for %1 bytes").arg(length));
    }
    return true;
}

void imageObject::releaseData() { std::vector<uint8_t>().swap(data_); }

bool imageObject::fail(const QString &text)
{
    lastError_ = text;
    qDebug().noquote() << "image" << fileName_ << ":" << text;
    return false;
}

int imageObject::failCode(const QString &text, int code)
{
    fail(text);
    return code;
}

bool imageObject::failFormat(const FormatError &e) { return fail(QString::fromStdString(e.text)); }

bool imageObject::destinationHolds(int64_t destinationLength, int64_t size)
{
    if (destinationLength < size)
        return fail(QStringLiteral("destination of %1 bytes is shorter than %2").arg(destinationLength).arg(size));
    return true;
}

int imageObject::copyRawData(uint8_t *destination, int64_t destinationLength)
{
    // Multiplied in 64 bits, so a product beyond int reaches the checks below intact. 4000 x 3000
    // at 10 bits needs 24,000,000 bytes.
    const int64_t count = int64_t(width_) * height_ * (bitDepth_ == 8 ? 1 : 2);
    if (!destination || width_ < 1 || height_ < 1 || count > destinationLength || count > dataLength() || count > INT_MAX)
        return failCode(QStringLiteral("raw data copy of %1 bytes does not fit").arg(count));
    std::copy(data_.begin(), data_.begin() + count, destination);
    return int(count);
}

// Reads the samples renderMosaic kept, bounded by their own size and not by width_ and height_. A
// result of -1 cannot be mistaken for a sample, which is 0 to 65535.
int imageObject::pixelValue(int x, int y, int)
{
    if (samples16_.empty() || x < 0 || y < 0 || x >= samplesWidth_ || y >= samplesHeight_)
        return -1;
    return samples16_[size_t(y) * size_t(samplesWidth_) + size_t(x)];
}

std::vector<int> imageObject::supportedOutputTypes() const { return {OutputRGB888, OutputGrey8}; }

std::vector<int> imageObject::availableFrameMasks() const { return {MaskSingle}; }

bool imageObject::isOutputTypeSupported(int type) const
{
    const std::vector<int> types = supportedOutputTypes();
    // 0 is accepted without being in the list; isFrameAvailable treats mask 0 the same way.
    return type == 0 || std::find(types.begin(), types.end(), type) != types.end();
}

bool imageObject::isFrameAvailable(int mask) const
{
    const std::vector<int> masks = availableFrameMasks();
    return mask == 0 || std::find(masks.begin(), masks.end(), mask) != masks.end();
}

int imageObject::mosaicReadOutSize(int outputType) const
{
    int64_t perPixel = 0;
    if (outputType == OutputRGB888)
        perPixel = 3;
    else if (outputType == OutputGrey8)
        perPixel = 1;
    // The zero test must come first because the limit divides by perPixel. For RGB the largest
    // pixel count accepted is INT_MAX / 3 = 715,827,882.
    if (perPixel == 0 || width_ < 1 || height_ < 1 || int64_t(width_) * height_ > INT_MAX / perPixel)
        return -1;
    return int(int64_t(width_) * height_ * perPixel);
}

// Answers the bytes written: width x height for grey, three times that for RGB. The size of
// destination is not checked here, so the caller must have made sure that it fits.
int imageObject::renderMosaic(std::vector<uint16_t> &&samples, const FrameLayout &layout, int bayerOrder,
                              uint8_t *destination, int outputType)
{
    const int w = int(layout.lines.width);
    const int h = int(layout.lines.height);
    const int64_t count = int64_t(w) * h;
    // The swap puts the new samples in place and leaves the previous ones in the parameter, whose
    // buffer then moves to sampleSpare_ instead of being freed.
    samples16_.swap(samples);
    sampleSpare_ = std::move(samples);
    samplesWidth_ = w;
    samplesHeight_ = h;
    if (outputType == OutputGrey8) {
        samplesTo8Bit(samples16_.data(), count, layout.bitDepth, layout.firstByteIs8Bit, destination);
        return int(count);
    }
    std::vector<uint8_t> mosaic(static_cast<size_t>(count));
    samplesTo8Bit(samples16_.data(), count, layout.bitDepth, layout.firstByteIs8Bit, mosaic.data());
    if (bayerToRgb888(mosaic.data(), w, h, bayerOrder, destination) != 0)
        return failCode(QStringLiteral("demosaic of %1 x %2 failed").arg(w).arg(h));
    return int(count * 3);
}

std::vector<int64_t> imageObject::readOutKey(int outputType, int frameMask) const
{
    // Pattern and size are part of the key, so changing any of them makes a kept read-out stale
    // without a call to dropReadOut. New frame data under the same values does need that call.
    return {outputType, frameMask, bayerPattern_, width_, height_};
}

const std::vector<uint8_t> *imageObject::cachedReadOut(int outputType, int frameMask, int size) const
{
    // A negative size is ruled out before the cast, where it would become a huge size_t. An empty
    // key marks the cache as unset.
    if (size < 0 || cachedReadOut_.size() != size_t(size) || cachedKey_.empty()
        || cachedKey_ != readOutKey(outputType, frameMask))
        return nullptr;
    return &cachedReadOut_;
}

bool imageObject::serveReadOut(int outputType, int frameMask, uint8_t *destination, int size)
{
    if (!destination || !cachedReadOut(outputType, frameMask, size))
        return false;
    std::copy(cachedReadOut_.begin(), cachedReadOut_.end(), destination);
    return true;
}

// Passes size through unchanged, errors included, so a read-out can end by returning this call.
// The decode is counted even then.
int imageObject::keepReadOut(int outputType, int frameMask, const uint8_t *destination, int size)
{
    ++readOutDecodes_;
    // Cleared before the copy, so that old or half-copied bytes cannot match a key if the copy
    // fails or is skipped.
    cachedKey_.clear();
    if (size <= 0 || !destination)
        return size;
    try {
        // assign keeps the buffer of the previous read-out: no fresh pages for a same-size frame
        cachedReadOut_.assign(destination, destination + size);
        cachedKey_ = readOutKey(outputType, frameMask);
    } catch (const std::bad_alloc &) {
        dropReadOut(); // no cache then; the read-out itself stands
    }
    return size;
}

void imageObject::dropReadOut()
{
    cachedKey_.clear();
    std::vector<uint8_t>().swap(cachedReadOut_);
}

std::vector<uint8_t> imageObject::wordsOf(const std::vector<uint16_t> &samples)
{
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Low byte first whatever the host's byte order: 0x0ABC is stored as BC 0A.
        bytes[2 * i] = uint8_t(samples[i]);
        bytes[2 * i + 1] = uint8_t(samples[i] >> 8);
    }
    return bytes;
}

// ---- saves ----

bool imageObject::saveRaw(const QString &path)
{
    std::vector<OutputFile> files;
    // The file contents are built in memory first; when building fails, the && stops before
    // writeFiles.
    return buildRawFiles(path, files) && writeFiles(files);
}

bool imageObject::saveVXRaw(const QString &path)
{
    std::vector<OutputFile> files;
    return buildVXRawFiles(path, files) && writeFiles(files);
}

bool imageObject::writeFiles(const std::vector<OutputFile> &files)
{
    QString error;
    return writeOutputFiles(files, &error) || fail(error);
}

bool writeOutputFiles(const std::vector<OutputFile> &files, QString *error)
{
    // One unit: a failure while writing changes none of the files.
    std::vector<iq_platform::FileBytes> unit;
    for (const OutputFile &f : files)
        unit.push_back({QFile::encodeName(f.path).toStdString(), f.bytes.data(), f.bytes.size()});
    std::string reason;
    if (iq_platform::save_files(unit, &reason))
        return true;
    if (error)
        *error = QString::fromLocal8Bit(reason.c_str());
    return false;
}

QString pathWithoutSuffix(const QString &path)
{
    // suffix() is what follows the last dot, so shot.tar.raw becomes shot.tar, and a path ending
    // in a dot comes back unchanged.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        return path;
    return path.left(path.size() - suffix.size() - 1);
}

// ---- histograms ----

namespace {

void resetChannels(std::vector<HistogramChannel> &channels, std::vector<int> &lows, std::vector<int> &highs,
                   std::initializer_list<const char *> names)
{
    // Runs before the histograms check the buffer size, so a refused buffer still leaves named
    // channels with 256 zero bins.
    channels.clear();
    for (const char *n : names)
        channels.push_back({QString::fromLatin1(n), std::vector<double>(256, 0.0)});
    lows.assign(names.size(), 0);
    highs.assign(names.size(), 0);
}

// Rows may be padded (picture read-outs); only the first `channels` x width bytes of a row count.
bool rowLength(int64_t size, int width, int height, int channels, int64_t &row)
{
    // The height test also guards the division. For RGB of 5 x 4, 64 bytes give rows of 16, of
    // which 15 count and one is padding; 66 bytes do not divide by 4 and are refused.
    if (height < 1 || width < 1 || size % height)
        return false;
    row = size / height;
    return row >= int64_t(width) * channels;
}

int greyHistogram(const std::vector<uint8_t> &buffer, int width, int height, std::vector<HistogramChannel> &channels,
                  std::vector<int> &lows, std::vector<int> &highs)
{
    resetChannels(channels, lows, highs, {"L"});
    int64_t row = 0;
    if (!rowLength(int64_t(buffer.size()), width, height, 1, row))
        return -1;
    std::vector<double> &bins = channels[0].bins;
    // Whole counts (exact in double), four tables so that equal neighbours do not wait on each other.
    uint32_t counts[4][256] = {};
    for (int y = 0; y < height; ++y) {
        const uint8_t *p = buffer.data() + y * row;
        int x = 0;
        // A width of 10 takes two rounds of four and leaves two pixels for the loop below, which
        // adds them to table 0.
        for (; x + 4 <= width; x += 4) {
            ++counts[0][p[x]];
            ++counts[1][p[x + 1]];
            ++counts[2][p[x + 2]];
            ++counts[3][p[x + 3]];
        }
        for (; x < width; ++x)
            ++counts[0][p[x]];
    }
    // The first operand is double, so the four counts are summed without wrapping at 32 bits.
    for (int i = 0; i < 256; ++i)
        bins[size_t(i)] = double(counts[0][i]) + counts[1][i] + counts[2][i] + counts[3][i];
    // The high is the tallest bin's count, not a grey level; the low stays 0.
    highs[0] = int(*std::max_element(bins.begin(), bins.end()));
    return 1;
}

int rgbHistogram(const std::vector<uint8_t> &buffer, int width, int height, std::vector<HistogramChannel> &channels,
                 std::vector<int> &lows, std::vector<int> &highs)
{
    resetChannels(channels, lows, highs, {"R", "G", "B"});
    int64_t row = 0;
    if (!rowLength(int64_t(buffer.size()), width, height, 3, row))
        return -1;
    uint32_t counts[3][256] = {};
    for (int y = 0; y < height; ++y) {
        const uint8_t *p = buffer.data() + y * row;
        for (int x = 0; x < width; ++x, p += 3) {
            ++counts[0][p[0]];
            ++counts[1][p[1]];
            ++counts[2][p[2]];
        }
    }
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            channels[size_t(c)].bins[size_t(i)] = counts[c][i];
    double peak = 0;
    for (const HistogramChannel &c : channels)
        peak = std::max(peak, *std::max_element(c.bins.begin(), c.bins.end()));
    highs.assign(3, int(peak)); // one common peak for all three
    return 3;
}

} // namespace

int imageObject::histogram(int frameMask, std::vector<HistogramChannel> &channels, std::vector<int> &lows,
                           std::vector<int> &highs, int kind)
{
    if (!isFrameAvailable(frameMask))
        return -4;
    if (kind == HistogramPerBayerChannel)
        return -1;
    return countHistogram(frameMask, channels, lows, highs, kind);
}

// Answers the number of channels counted, or a negative code: among them -2 for no RGB output, -3
// for no luma source and -5 for no memory. These three leave the output vectors as they were.
int imageObject::countHistogram(int frameMask, std::vector<HistogramChannel> &channels, std::vector<int> &lows,
                                std::vector<int> &highs, int kind)
{
    int type = 0;
    if (kind == HistogramRGB) {
        if (!isOutputTypeSupported(OutputRGB888))
            return -2;
        type = OutputRGB888;
    } else if (kind == HistogramLuma) {
        if (isOutputTypeSupported(Output16Bit))
            type = Output16Bit;
        else if (isOutputTypeSupported(OutputGrey8))
            type = OutputGrey8;
        else
            return -3;
    } else {
        return 1; // no read-out for this kind; nothing is produced
    }
    // The null destination asks only for the size, which the cache lookup and the buffer below
    // both need.
    const int size = readFrame(nullptr, 0, type, frameMask);
    if (size < 0)
        return hasFrameBlock(frameMask) ? -1 : -4; // -4: a listed frame whose block is missing
    std::vector<uint8_t> buffer;
    // The frame on show was just read out: count the kept bytes rather than a copy of them.
    if (const std::vector<uint8_t> *kept = cachedReadOut(type, frameMask, size)) {
        if (type == OutputRGB888)
            return rgbHistogram(*kept, width_, height_, channels, lows, highs);
        return greyHistogram(*kept, width_, height_, channels, lows, highs);
    }
    try {
        buffer.resize(size_t(size));
    } catch (const std::bad_alloc &) {
        return -5;
    }
    // A read-out of another size than announced counts as a failure; the caller then gets zeroed
    // channels instead of old ones.
    if (readFrame(buffer.data(), size, type, frameMask) != size) {
        resetChannels(channels, lows, highs, type == OutputRGB888 ? std::initializer_list<const char *>{"R", "G", "B"}
                                                                  : std::initializer_list<const char *>{"L"});
        return -1;
    }
    if (type == OutputRGB888)
        return rgbHistogram(buffer, width_, height_, channels, lows, highs);
    return greyHistogram(buffer, width_, height_, channels, lows, highs);
}
