/*
 * Turns any picture QImage can decode into tightly packed RGB bytes and serves read-outs and grey
 * histograms from them. Loading decodes first, then fills the buffer, and sets the size and bit
 * depth last. Read-outs add row padding on the way out, so the stored rows and the delivered rows
 * can differ in length. Frame masks and Bayer patterns have no effect here.
 */
#include "jpgparse.h"

#include "imageops.h"

#include <QImage>

#include <climits>
#include <cstring>

QImage decodePicture(const uint8_t *bytes, int64_t length)
{
    // The length is narrowed to int for QImage, so anything above INT_MAX is refused first.
    if (!bytes || length <= 0 || length > INT_MAX)
        return QImage();
    return QImage::fromData(bytes, int(length));
}

bool isPicture(const uint8_t *bytes, int64_t length) { return !decodePicture(bytes, length).isNull(); }

jpgParse::jpgParse(const QString &fileName) : imageObject(TypeJpg, fileName) {}

bool jpgParse::loadFromMemory(const uint8_t *bytes, int64_t length) { return loadPicture(decodePicture(bytes, length)); }

bool jpgParse::loadPicture(const QImage &picture)
{
    if (picture.isNull()) {
        releaseData();
        return fail(QStringLiteral("not a picture"));
    }
    // One fixed 32-bit format lets the loop read each pixel as a QRgb whatever the source format;
    // alpha is dropped.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width();
    const int h = argb.height();
    if (!allocData(int64_t(w) * h * 3))
        return fail(QStringLiteral("no memory for a %1 x %2 picture").arg(w).arg(h));
    uint8_t *out = data_.data();
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            *out++ = uint8_t(qRed(row[x]));
            *out++ = uint8_t(qGreen(row[x]));
            *out++ = uint8_t(qBlue(row[x]));
        }
    }
    width_ = w;
    height_ = h;
    bitDepth_ = 8;
    return true;
}

int jpgParse::readFrame(uint8_t *destination, int64_t destinationLength, int outputType, int)
{
    if (!isOutputTypeSupported(outputType))
        return failCode(QStringLiteral("output type %1 is not supported").arg(outputType));
    // A picture 5 wide has RGB rows of 15 bytes padded to 16, and grey rows of 5 padded to 8.
    const int64_t row = outputType == OutputRGB888 ? rgbRowBytes() : greyRowBytes();
    const int64_t size = row * height_;
    // Comparing the data length with the dimensions stops a read-out when the pixel bytes are not
    // there.
    if (size <= 0 || size > INT_MAX || dataLength() < int64_t(width_) * height_ * 3)
        return failCode(QStringLiteral("no picture to read out"));
    // A null destination asks only for the size, so a caller can allocate and call again.
    if (!destination)
        return int(size);
    if (!destinationHolds(destinationLength, size))
        return -1;
    const uint8_t *src = data_.data();
    // The source advances by unpadded rows, the destination by padded ones; the padding bytes are
    // left unwritten.
    for (int y = 0; y < height_; ++y, src += 3 * width_) {
        uint8_t *dst = destination + y * row;
        if (outputType == OutputRGB888) {
            std::memcpy(dst, src, size_t(3) * width_);
        } else {
            for (int x = 0; x < width_; ++x)
                dst[x] = uint8_t(greyOf(src[3 * x], src[3 * x + 1], src[3 * x + 2]));
        }
    }
    return int(size);
}

int jpgParse::pixelValue(int, int, int) { return 0; }

void jpgParse::setBayerPattern(int) {}

std::vector<double> jpgParse::histogramVector(int, int binCount, int &peak)
{
    const int64_t count = int64_t(width_) * height_;
    std::vector<uint16_t> grey(size_t(count > 0 ? count : 0));
    // The weights sum to 100, so grey stays within 0 to 255 and fits the range of 256 below. Pixel
    // (200, 100, 50) gives 12450 / 100 = 124.
    for (int64_t i = 0; i < count; ++i)
        grey[size_t(i)] = uint16_t(greyOf(data_[3 * i], data_[3 * i + 1], data_[3 * i + 2]));
    return binValues(grey.data(), count, 256, binCount, peak);
}

bool jpgParse::buildRawFiles(const QString &, std::vector<OutputFile> &files)
{
    // An empty list with true means there is nothing to build, not that building failed.
    files.clear();
    return true;
}

bool jpgParse::buildVXRawFiles(const QString &, std::vector<OutputFile> &files)
{
    files.clear();
    return true;
}
