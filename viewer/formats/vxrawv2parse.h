/*
 * Presents a tagged-block container through the RawImageObject interface, with a block index and
 * the descriptor blocks held as members. General callers use the overrides for frames, histograms
 * and pixels, while infotext.cpp uses the typed getters for its tables and getBlock for the
 * register dumps.
 */
#pragma once
// The VXRAW container: tagged blocks found by the resynchronising walk, frames read through the index.

#include "blockstream.h"
#include "rawimageobject.h"

class VXRawV2Parse : public RawImageObject {
public:
    explicit VXRawV2Parse(const QString &fileName);

    // histogramWindow passes kind 2 when it wants R, G and B and kind 3 when it wants gray. It
    // reads the three vectors as parallel arrays and accepts three entries in each for kind 2, or
    // one in each for kind 3.
    int histogram(int frameMask, std::vector<HistogramChannel> &channels, std::vector<int> &lows,
                  std::vector<int> &highs, int kind) override;
    virtual int hdrHistogram(int frameMask, std::vector<HistogramChannel> &channels, std::vector<int> &lows,
                             std::vector<int> &highs, int kind);
    std::vector<double> histogramVector(int frameMask, int binCount, int &peak) override;
    // imageViewer calls this twice: with a null destination and length 0 to learn the byte count,
    // then with a buffer of that size, where it expects the same count back. It takes a negative
    // count as a refusal.
    int readFrame(uint8_t *destination, int64_t destinationLength, int outputType, int frameMask) override;
    int pixelValue(int x, int y, int frameMask) override;
    void setBayerPattern(int code) override;
    bool hasFrameBlock(int mask) const override;
    std::vector<int> availableFrameMasks() const override;
    bool buildRawFiles(const QString &path, std::vector<OutputFile> &files) override;
    bool buildVXRawFiles(const QString &path, std::vector<OutputFile> &files) override;

    // Payload length of a block 0xFF01-0xFF0B, copied when the destination holds it; -1 otherwise.
    int getBlock(uint16_t tag, uint8_t *destination, int64_t destinationLength) const;
    // infotext.cpp ignores the bool of the typed getters and shows whatever the block then holds.
    bool getRawFormat(RawFormatBlock &out) const;
    bool getFrameInfo(FrameInfoBlock &out) const;
    bool getPlatformInfo(PlatformInfoBlock &out) const;
    bool getIspRegisterDesc(RegisterDumpDesc &out) const;
    bool getIsppRegisterDesc(RegisterDumpDesc &out) const;
    QString bayerPatternName() const;
    QString hdrModeName() const;
    QString endiannessName() const;
    QString storageName() const;

    // Frame tag of a mask (lowest set bit counts), or 0xFFFF.
    uint16_t tagForMask(int mask) const;
    bool rawFormatLoaded() const { return rawFormatLoaded_; }
    const BlockIndex &blockIndex() const { return index_; }

private:
    // Private here, so code holding a VXRawV2Parse cannot call it, though a virtual call from the
    // base class still arrives.
    bool parseData() override;
    const BlockIndexEntry *frameEntry(int mask) const;
    FormatError decodeBlock(const BlockIndexEntry &entry, std::vector<uint16_t> &samples, FrameLayout &layout) const;

    RawFormatBlock rawFormat_;
    BlockIndex index_;
    bool rawFormatLoaded_ = false;
    FrameInfoBlock frameInfo_;
    PlatformInfoBlock platformInfo_;
    RegisterDumpDesc ispRegisterDesc_;
    RegisterDumpDesc isppRegisterDesc_;
};
