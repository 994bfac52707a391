#pragma once
// The plain RAW, read with a user format that the owner writes before the first read-out.

#include "rawimageobject.h"

class RawParse : public SingleFrameRaw {
public:
    explicit RawParse(const QString &fileName);

    int readFrame(uint8_t *destination, int64_t destinationLength, int outputType, int frameMask) override;
    void setBayerPattern(int code) override;
    bool buildVXRawFiles(const QString &path, std::vector<OutputFile> &files) override;

    // Takes the format and with it the object's width, height and Bayer order.
    void setUserFormat(const UserRawFormat &format);
    const UserRawFormat &userFormat() const { return userFormat_; }

    // Post-processing of samples16 after a read-out (HDR compare of plain frames).
    float shortFrameRatio = 0;
    int32_t blackLevel = 0;
    uint8_t applyLevelAndRatio = 0;
    uint8_t smoothPlanes = 0;

protected:
    std::vector<int64_t> readOutKey(int outputType, int frameMask) const override;

private:
    FormatError frameLayout(FrameLayout &layout) const override;
    bool yuvFits();
    int readYuv(uint8_t *destination, int outputType);

    UserRawFormat userFormat_;
};
