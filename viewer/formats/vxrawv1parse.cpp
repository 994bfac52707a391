#include "vxrawv1parse.h"

#include "blockstream.h"

VXRawV1Parse::VXRawV1Parse(const QString &fileName) : imageObject(TypeVXRawV1, fileName) {}

bool VXRawV1Parse::loadFromMemory(const uint8_t *bytes, int64_t length)
{
    return copyIntoData(bytes, length) && parseData();
}

bool VXRawV1Parse::loadFromBuffer(std::vector<uint8_t> &&bytes)
{
    data_ = std::move(bytes);
    return parseData();
}

bool VXRawV1Parse::parseData()
{
    header_ = decodeHeaderedRawHeader(data_.data(), data_.size());
    headerLength_ = header_.headerLength;
    width_ = header_.width;
    height_ = header_.height;
    bitDepth_ = header_.bitDepth;
    bayerPattern_ = header_.bayerPattern;
    return true;
}

FormatError VXRawV1Parse::decode(std::vector<uint16_t> &samples, FrameLayout &layout) const
{
    FormatError e = layoutFromHeader(header_, dataLength(), layout);
    if (!e.ok())
        return e;
    return decodeFrame(data_.data(), dataLength(), layout, samples);
}

int VXRawV1Parse::readFrame(uint8_t *destination, int64_t destinationLength, int outputType, int)
{
    if (!isOutputTypeSupported(outputType))
        return failCode(QStringLiteral("output type %1 is not supported").arg(outputType));
    const int size = mosaicReadOutSize(outputType);
    if (size < 0)
        return failCode(QStringLiteral("read-out of %1 x %2 is too large or of an unknown type").arg(width_).arg(height_));
    FrameLayout layout;
    FormatError check = layoutFromHeader(header_, dataLength(), layout);
    if (check.ok())
        check = checkFrame(layout, dataLength());
    if (!check.ok())
        return failCode(QString::fromStdString(check.text));
    if (!destination)
        return size;
    if (destinationLength < size)
        return failCode(QStringLiteral("destination of %1 bytes is shorter than %2").arg(destinationLength).arg(size));
    if (outputType == OutputGrey8 && destinationLength != size)
        return failCode(QStringLiteral("grey read-out of a packed frame needs exactly %1 bytes").arg(size));
    std::vector<uint16_t> samples;
    if (FormatError e = decode(samples, layout); !e.ok())
        return failCode(QString::fromStdString(e.text));
    return renderMosaic(std::move(samples), layout, header_.bayerPattern, destination, outputType);
}

void VXRawV1Parse::setBayerPattern(int code)
{
    header_.bayerPattern = uint8_t(code);
    bayerPattern_ = code;
}

std::vector<double> VXRawV1Parse::histogramVector(int, int, int &peak)
{
    peak = 0;
    return {};
}

bool VXRawV1Parse::buildRawFiles(const QString &path, std::vector<OutputFile> &files)
{
    std::vector<uint16_t> samples;
    FrameLayout layout;
    if (FormatError e = decode(samples, layout); !e.ok())
        return failFormat(e);
    files = {{path, wordsOf(samples)}};
    return true;
}

bool VXRawV1Parse::buildVXRawFiles(const QString &path, std::vector<OutputFile> &files)
{
    std::vector<uint16_t> samples;
    FrameLayout layout;
    if (FormatError e = decode(samples, layout); !e.ok())
        return failFormat(e);
    const std::vector<uint8_t> words = wordsOf(samples);
    std::vector<uint8_t> out;
    if (!buildVXRawFile(out, words.data(), int64_t(words.size()), header_.width, header_.height, header_.bitDepth,
                        header_.bayerPattern, false, 0))
        return fail(QStringLiteral("the frame cannot be stored in a container"));
    files = {{path, std::move(out)}};
    return true;
}
