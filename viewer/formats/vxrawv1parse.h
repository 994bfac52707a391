/*
 * Declares a single-frame reader that takes its layout, rendering and container saves from one
 * decoded header.
 */
#pragma once
// The headered RAW: magic 0x8080, a header of header-length bytes, then packed lines.

#include "rawimageobject.h"

class VXRawV1Parse : public SingleFrameRaw {
public:
    explicit VXRawV1Parse(const QString &fileName);

    int readFrame(uint8_t *destination, int64_t destinationLength, int outputType, int frameMask) override;
    void setBayerPattern(int code) override;
    bool buildVXRawFiles(const QString &path, std::vector<OutputFile> &files) override;

    const HeaderedRawHeader &header() const { return header_; }
    int headerLength() const { return headerLength_; }

private:
    bool parseData() override;
    FormatError frameLayout(FrameLayout &layout) const override;

    // Working copy of the stored header; setBayerPattern changes the order here and leaves the
    // loaded bytes alone.
    HeaderedRawHeader header_;
    int headerLength_ = 0;
};
