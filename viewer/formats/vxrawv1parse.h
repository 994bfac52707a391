#pragma once
// The headered RAW: magic 0x8080, a header of header-length bytes, then packed lines.

#include "imageobject.h"

class VXRawV1Parse : public imageObject {
public:
    explicit VXRawV1Parse(const QString &fileName);

    bool loadFromMemory(const uint8_t *bytes, int64_t length) override;
    bool loadFromBuffer(std::vector<uint8_t> &&bytes) override;
    std::vector<double> histogramVector(int frameMask, int binCount, int &peak) override;
    int readFrame(uint8_t *destination, int64_t destinationLength, int outputType, int frameMask) override;
    void setBayerPattern(int code) override;
    bool buildRawFiles(const QString &path, std::vector<OutputFile> &files) override;
    bool buildVXRawFiles(const QString &path, std::vector<OutputFile> &files) override;

    const HeaderedRawHeader &header() const { return header_; }
    int headerLength() const { return headerLength_; }

private:
    bool parseData();
    FormatError decode(std::vector<uint16_t> &samples, FrameLayout &layout) const;

    HeaderedRawHeader header_;
    int headerLength_ = 0;
};
