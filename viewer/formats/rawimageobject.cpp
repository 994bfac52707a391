/*
 * Loads RAW bytes into the object and turns a single-frame file into output files. Both load paths
 * put the bytes in place before parsing, because the parser reads them from the object. Saving
 * asks the subclass for the layout, decodes the samples, then packs them as plain words or into a
 * container.
 */
#include "rawimageobject.h"

#include "blockstream.h"

bool RawImageObject::loadFromMemory(const uint8_t *bytes, int64_t length)
{
    return copyIntoData(bytes, length) && parseData();
}

bool RawImageObject::loadFromBuffer(std::vector<uint8_t> &&bytes)
{
    // Taking over the vector avoids a second copy of the file; the bytes stay in the object even
    // when parsing refuses them.
    data_ = std::move(bytes);
    return parseData();
}

std::vector<double> SingleFrameRaw::histogramVector(int, int, int &peak)
{
    peak = 0;
    return {};
}

FormatError SingleFrameRaw::checkedFrameLayout(FrameLayout &layout) const
{
    // Checks the layout against the length without decoding any samples.
    FormatError e = frameLayout(layout);
    if (e.ok())
        e = checkFrame(layout, dataLength());
    return e;
}

FormatError SingleFrameRaw::decode(std::vector<uint16_t> &samples, FrameLayout &layout) const
{
    FormatError e = frameLayout(layout);
    if (!e.ok())
        return e;
    return decodeFrame(data_.data(), dataLength(), layout, samples);
}

bool SingleFrameRaw::decodeForSave(std::vector<uint16_t> &samples)
{
    FrameLayout layout;
    if (FormatError e = decode(samples, layout); !e.ok())
        return failFormat(e);
    return true;
}

bool SingleFrameRaw::buildRawFiles(const QString &path, std::vector<OutputFile> &files)
{
    std::vector<uint16_t> samples;
    if (!decodeForSave(samples))
        return false;
    // The list is replaced only after a successful decode, so a failed build leaves it as it was.
    files = {{path, wordsOf(samples)}};
    return true;
}

bool SingleFrameRaw::buildContainerFile(const QString &path, const std::vector<uint16_t> &samples, int width,
                                        int height, int depth, int bayerOrder, std::vector<OutputFile> &files)
{
    std::vector<uint8_t> out;
    if (!buildVXRawFileFromSamples(out, samples.data(), int64_t(samples.size()), width, height, depth, bayerOrder, 0))
        return fail(QStringLiteral("the frame cannot be stored in a container"));
    files = {{path, std::move(out)}};
    return true;
}
