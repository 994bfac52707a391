/*
 * Reads a single-frame RAW whose own header describes the picture. parseData decodes that header
 * once, and the layout, the rendering and the container save all work from the decoded copy. A new
 * Bayer order changes only this copy and drops the kept read-out, so the next readFrame renders
 * again.
 */
#include "vxrawv1parse.h"

VXRawV1Parse::VXRawV1Parse(const QString &fileName) : SingleFrameRaw(TypeVXRawV1, fileName) {}

// Accepts whatever was loaded: missing header bytes decode as zero, and an unusable layout is
// refused only when a frame is read or saved.
bool VXRawV1Parse::parseData()
{
    dropReadOut();
    header_ = decodeHeaderedRawHeader(data_.data(), data_.size());
    headerLength_ = header_.headerLength;
    width_ = header_.width;
    height_ = header_.height;
    bitDepth_ = header_.bitDepth;
    bayerPattern_ = header_.bayerPattern;
    return true;
}

FormatError VXRawV1Parse::frameLayout(FrameLayout &layout) const
{
    return layoutFromHeader(header_, dataLength(), layout);
}

int VXRawV1Parse::readFrame(uint8_t *destination, int64_t destinationLength, int outputType, int)
{
    if (!isOutputTypeSupported(outputType))
        return failCode(QStringLiteral("output type %1 is not supported").arg(outputType));
    const int size = mosaicReadOutSize(outputType);
    if (size < 0)
        return failCode(QStringLiteral("read-out of %1 x %2 is too large or of an unknown type").arg(width_).arg(height_));
    FrameLayout layout;
    if (FormatError check = checkedFrameLayout(layout); !check.ok())
        return failCode(QString::fromStdString(check.text));
    if (!destination)
        return size;
    if (!destinationHolds(destinationLength, size))
        return -1;
    // Grey needs an exact match, so a larger buffer is refused as well.
    if (outputType == OutputGrey8 && destinationLength != size)
        return failCode(QStringLiteral("grey read-out of a packed frame needs exactly %1 bytes").arg(size));
    if (serveReadOut(outputType, 0, destination, size))
        return size;
    std::vector<uint16_t> samples = takeSampleBuffer();
    if (FormatError e = decode(samples, layout); !e.ok())
        return failCode(QString::fromStdString(e.text));
    return keepReadOut(outputType, 0, destination,
                       renderMosaic(std::move(samples), layout, header_.bayerPattern, destination, outputType));
}

void VXRawV1Parse::setBayerPattern(int code)
{
    // Rendering and saving take the order from header_, so setting bayerPattern_ alone would
    // change neither.
    header_.bayerPattern = uint8_t(code);
    bayerPattern_ = code;
    dropReadOut();
}

bool VXRawV1Parse::buildVXRawFiles(const QString &path, std::vector<OutputFile> &files)
{
    std::vector<uint16_t> samples;
    // The && keeps the container from being built out of samples that failed to decode.
    return decodeForSave(samples) && buildContainerFile(path, samples, header_.width, header_.height,
                                                        header_.bitDepth, header_.bayerPattern, files);
}
