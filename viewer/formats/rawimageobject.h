#pragma once
// Bases of the RAW parsers: the file's bytes are kept as they stand and read in place.

#include "imageobject.h"

class RawImageObject : public imageObject {
public:
    bool loadFromMemory(const uint8_t *bytes, int64_t length) override;
    bool loadFromBuffer(std::vector<uint8_t> &&bytes) override;

protected:
    using imageObject::imageObject;

    // Reads the fields of the loaded bytes; false refuses the file.
    virtual bool parseData() { return true; }
};

// A RAW whose one frame decodes from the whole file through one layout.
class SingleFrameRaw : public RawImageObject {
public:
    // No histogram vector for these forms: empty, peak 0.
    std::vector<double> histogramVector(int frameMask, int binCount, int &peak) override;
    bool buildRawFiles(const QString &path, std::vector<OutputFile> &files) override;

protected:
    using RawImageObject::RawImageObject;

    // The frame's layout as the file (or its owner) describes it.
    virtual FormatError frameLayout(FrameLayout &layout) const = 0;
    // The layout, checked against the bytes present.
    FormatError checkedFrameLayout(FrameLayout &layout) const;
    FormatError decode(std::vector<uint16_t> &samples, FrameLayout &layout) const;
    // Decodes the frame for a save; false (error recorded) when it does not decode.
    bool decodeForSave(std::vector<uint16_t> &samples);
    // The decoded samples as the one file of a one-frame container.
    bool buildContainerFile(const QString &path, const std::vector<uint16_t> &samples, int width, int height,
                            int depth, int bayerOrder, std::vector<OutputFile> &files);
};
