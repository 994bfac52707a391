#pragma once
// Image objects: one per shown picture, loaded from a whole file kept in memory. Used from the GUI
// thread only. Operations answer return codes (bool, -1, ...) and record lastError().

#include "framedecode.h"

#include <QString>

#include <cstdint>
#include <vector>

enum ImageTypeCode { TypeVXRawV2 = 0, TypeVXRawV1 = 1, TypeJpg = 2, TypeRaw = 3 };
enum OutputType { Output16Bit = 1, OutputRGB888 = 2, OutputGrey8 = 4 };
enum FrameMask { MaskSingle = 0, MaskNormal = 1, MaskShort = 2, MaskMid = 4, MaskLong = 8 };
enum HistogramKind { HistogramPerBayerChannel = 1, HistogramRGB = 2, HistogramLuma = 3 };

struct HistogramChannel {
    QString name;
    std::vector<double> bins;
};

// A file a save produces, built completely in memory before anything is written.
struct OutputFile {
    QString path;
    std::vector<uint8_t> bytes;
};

class imageObject {
public:
    imageObject(int typeCode, const QString &fileName);
    virtual ~imageObject();
    imageObject(const imageObject &) = delete;
    imageObject &operator=(const imageObject &) = delete;

    // The object keeps its own copy of the bytes.
    virtual bool loadFromMemory(const uint8_t *bytes, int64_t length) = 0;
    // Loads bytes the caller hands over (no copy where the parser keeps the file as it stands).
    virtual bool loadFromBuffer(std::vector<uint8_t> &&bytes);
    // Reads the object's file whole and loads it; false when it cannot be opened, is empty or reads short.
    virtual bool loadFromFile();

    // Channel count (1 or 3), or -1 to -5.
    virtual int histogram(int frameMask, std::vector<HistogramChannel> &channels, std::vector<int> &lows,
                          std::vector<int> &highs, int kind);
    virtual std::vector<double> histogramVector(int frameMask, int binCount, int &peak) = 0;

    // Size of the read-out, the same size after filling `destination`, or -1.
    virtual int readFrame(uint8_t *destination, int64_t destinationLength, int outputType, int frameMask) = 0;
    // Copies the first width x height bytes of data (x 2 when the bit depth is not 8); -1 when short.
    virtual int copyRawData(uint8_t *destination, int64_t destinationLength);
    // 16-bit sample of the frame last read out; -1 before a read-out or outside the picture.
    virtual int pixelValue(int x, int y, int frameMask);

    // Saves answer false when nothing or not everything could be written; an existing target keeps its
    // bytes on failure.
    virtual bool saveRaw(const QString &path);
    virtual bool saveVXRaw(const QString &path);
    virtual void setBayerPattern(int code) = 0;

    // False when the mask names a frame the file lacks (histograms then answer -4).
    virtual bool hasFrameBlock(int) const { return true; }

    virtual std::vector<int> supportedOutputTypes() const;
    virtual std::vector<int> availableFrameMasks() const;
    bool isOutputTypeSupported(int type) const;
    bool isFrameAvailable(int mask) const;

    // The files saveRaw and saveVXRaw write, built in memory; false when the save must fail.
    virtual bool buildRawFiles(const QString &path, std::vector<OutputFile> &files) = 0;
    virtual bool buildVXRawFiles(const QString &path, std::vector<OutputFile> &files) = 0;

    int typeCode() const { return typeCode_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bayerPattern() const { return bayerPattern_; }
    int bitDepth() const { return bitDepth_; }
    QString fileName() const { return fileName_; }
    const uint8_t *data() const { return data_.data(); }
    int64_t dataLength() const { return int64_t(data_.size()); }
    const std::vector<uint16_t> &samples16() const { return samples16_; }
    QString lastError() const { return lastError_; }
    // Read-outs that decoded the frame rather than copying the cached one.
    int readOutDecodes() const { return readOutDecodes_; }

protected:
    // Zero-filled buffer of that length, reusing the present one; false (data released) on failure.
    bool allocData(int64_t length);
    bool copyIntoData(const uint8_t *bytes, int64_t length);
    void releaseData();

    // Records the error as one debug line and answers the given code.
    bool fail(const QString &text);
    int failCode(const QString &text, int code = -1);
    bool failFormat(const FormatError &e);

    // True when a destination of that length holds a read-out of `size` bytes; records the error otherwise.
    bool destinationHolds(int64_t destinationLength, int64_t size);

    // Size of a mosaic read-out of width x height, or -1 for an unknown type or a size above INT_MAX.
    int mosaicReadOutSize(int outputType) const;

    // Common tail of every Bayer read-out: takes the decoded samples into samples16, makes the 8-bit
    // picture and the destination's content.
    int renderMosaic(std::vector<uint16_t> &&samples, const FrameLayout &layout, int bayerOrder,
                     uint8_t *destination, int outputType);

    // One-entry cache of the last read-out, keyed by everything that shapes it. A hit copies the kept
    // bytes into the destination (samples16 is then still that read-out's) and answers true.
    virtual std::vector<int64_t> readOutKey(int outputType, int frameMask) const;
    bool serveReadOut(int outputType, int frameMask, uint8_t *destination, int size);
    // Keeps the read-out just made and answers `size` (a negative size keeps nothing).
    int keepReadOut(int outputType, int frameMask, const uint8_t *destination, int size);
    void dropReadOut();
    // The kept read-out when it is the one these arguments ask for; null otherwise.
    const std::vector<uint8_t> *cachedReadOut(int outputType, int frameMask, int size) const;
    // Storage of the samples before the last read-out, for the next decode to fill (no fresh pages).
    std::vector<uint16_t> takeSampleBuffer() { return std::move(sampleSpare_); }

    // Histogram steps after the mask check; `hdrHistogram` shares them.
    int countHistogram(int frameMask, std::vector<HistogramChannel> &channels, std::vector<int> &lows,
                       std::vector<int> &highs, int kind);

    // Writes the built files of a save; false (error recorded) when not all could be written.
    bool writeFiles(const std::vector<OutputFile> &files);

    // The 16-bit samples as little-endian words.
    static std::vector<uint8_t> wordsOf(const std::vector<uint16_t> &samples);

    int typeCode_;
    std::vector<uint16_t> samples16_;
    int samplesWidth_ = 0;
    int samplesHeight_ = 0;
    std::vector<uint8_t> data_;
    int width_ = 0;
    int height_ = 0;
    int bayerPattern_ = 0;
    int bitDepth_ = 0;
    QString fileName_;
    QString lastError_;

private:
    std::vector<int64_t> cachedKey_;
    std::vector<uint8_t> cachedReadOut_;
    int readOutDecodes_ = 0;
    std::vector<uint16_t> sampleSpare_;
};

// Saves the files as one unit through the atomic writer: none replaces its target unless all
// were written. On failure *error holds the reason with the path.
bool writeOutputFiles(const std::vector<OutputFile> &files, QString *error = nullptr);

// Path with the suffix of its file-name part removed (the whole path when that part has none).
QString pathWithoutSuffix(const QString &path);
