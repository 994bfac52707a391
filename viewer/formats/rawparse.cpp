/*
 * Shows a picture file that carries no header, so its geometry comes only from the user format.
 * setUserFormat therefore has to run before readFrame, which then takes one of two paths: YUV
 * formats are converted straight from the file bytes, Bayer formats are decoded to 16-bit samples
 * and rendered as a mosaic. Both paths share one kept read-out, which a change of format or Bayer
 * order drops.
 */
#include "rawparse.h"

#include "imageops.h"

#include <cstring>

RawParse::RawParse(const QString &fileName) : SingleFrameRaw(TypeRaw, fileName) {}

void RawParse::setUserFormat(const UserRawFormat &format)
{
    userFormat_ = format;
    width_ = format.width;
    height_ = format.height;
    bayerPattern_ = format.bayer_fmt;
    // A read-out made under the old format would show the same bytes with the wrong size or order.
    dropReadOut();
}

void RawParse::setBayerPattern(int code)
{
    // Both copies change together, because readFrame renders from userFormat_ and not from
    // bayerPattern_.
    userFormat_.bayer_fmt = code;
    bayerPattern_ = code;
    dropReadOut();
}

std::vector<int64_t> RawParse::readOutKey(int outputType, int frameMask) const
{
    // The mask is passed as 0, so the same frame gets the same key whatever mask the caller used.
    std::vector<int64_t> key = imageObject::readOutKey(outputType, 0);
    const UserRawFormat &f = userFormat_;
    key.insert(key.end(), {f.width, f.height, f.isPacked, f.bpp, f.edian, f.bayer_fmt, f.align, f.offset});
    uint32_t ratioBits = 0;
    // The ratio enters the key as its bit pattern; converted to an integer, 0.25 and 0.5 would
    // both become 0 and share a key.
    std::memcpy(&ratioBits, &shortFrameRatio, sizeof ratioBits);
    key.insert(key.end(), {int64_t(ratioBits), blackLevel, applyLevelAndRatio, smoothPlanes});
    (void)frameMask; // one frame only
    return key;
}

FormatError RawParse::frameLayout(FrameLayout &layout) const { return layoutFromUserFormat(userFormat_, layout); }

bool RawParse::yuvFits()
{
    const int w = userFormat_.width;
    const int h = userFormat_.height;
    if (w % 2 || h % 2)
        return fail(QStringLiteral("NV12 picture of odd size %1 x %2").arg(w).arg(h));
    const int64_t needed = nv12FrameBytes(w, h);
    // The offset is bounded before it is subtracted, so the remainder cannot be negative. With
    // 1000 bytes and offset 400, 600 remain, just enough for a 20 x 20 NV12 picture.
    if (userFormat_.offset < 0 || userFormat_.offset > dataLength() || dataLength() - userFormat_.offset < needed)
        return fail(QStringLiteral("NV12 picture needs %1 bytes after offset %2").arg(needed).arg(userFormat_.offset));
    return true;
}

int RawParse::readYuv(uint8_t *destination, int outputType)
{
    const int w = userFormat_.width;
    const int h = userFormat_.height;
    // Relies on yuvFits having accepted the offset and size, as nothing is checked here.
    const uint8_t *src = data_.data() + userFormat_.offset;
    const int rc = outputType == OutputRGB888 ? nv12ToRgb888(src, w, h, destination) : nv12ToGrey(src, w, h, destination);
    if (rc != 0)
        return failCode(QStringLiteral("NV12 conversion failed"));
    return mosaicReadOutSize(outputType);
}

int RawParse::readFrame(uint8_t *destination, int64_t destinationLength, int outputType, int)
{
    if (!isOutputTypeSupported(outputType))
        return failCode(QStringLiteral("output type %1 is not supported").arg(outputType));
    const int size = mosaicReadOutSize(outputType);
    if (size < 0)
        return failCode(QStringLiteral("read-out of %1 x %2 is too large, empty or of an unknown type")
                            .arg(width_)
                            .arg(height_));
    FrameLayout layout;
    const bool yuv = isYuvFormat(userFormat_.bayer_fmt);
    if (yuv) {
        if (!yuvFits())
            return -1;
    } else {
        if (FormatError check = checkedFrameLayout(layout); !check.ok())
            return failCode(QString::fromStdString(check.text));
    }
    // A null destination asks for the size only, and gets it only once the layout has passed its
    // checks.
    if (!destination)
        return size;
    if (!destinationHolds(destinationLength, size))
        return -1;
    if (serveReadOut(outputType, 0, destination, size))
        return size;
    if (yuv)
        return keepReadOut(outputType, 0, destination, readYuv(destination, outputType));

    std::vector<uint16_t> samples = takeSampleBuffer();
    if (FormatError e = decode(samples, layout); !e.ok())
        return failCode(QString::fromStdString(e.text));
    bitDepth_ = userFormat_.bpp;
    const int rc = renderMosaic(std::move(samples), layout, userFormat_.bayer_fmt, destination, outputType);
    if (rc < 0)
        return rc;
    // Post-processing changes the 16-bit samples only; the picture already made stays.
    if (smoothPlanes && !smoothBayerPlanes(samples16_.data(), width_, height_, userFormat_.bayer_fmt))
        return failCode(QStringLiteral("plane smoothing failed"));
    // Smoothing comes first, so it sees the levels as decoded and the ratio is applied to its
    // result.
    if (applyLevelAndRatio)
        applyBlackLevelAndRatio(samples16_.data(), int64_t(samples16_.size()), blackLevel, shortFrameRatio,
                                userFormat_.bpp);
    return keepReadOut(outputType, 0, destination, rc);
}

bool RawParse::buildVXRawFiles(const QString &path, std::vector<OutputFile> &files)
{
    std::vector<uint16_t> samples;
    if (!decodeForSave(samples))
        return false;
    const int depth = userFormat_.bpp;
    // Decoding may accept other depths, but the container's line codec packs 10, 12 and 16 bits
    // only.
    if (depth != 10 && depth != 12 && depth != 16)
        return fail(QStringLiteral("a container cannot hold %1-bit samples").arg(depth));
    return buildContainerFile(path, samples, userFormat_.width, userFormat_.height, depth, userFormat_.bayer_fmt,
                              files);
}
