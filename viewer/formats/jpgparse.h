#pragma once
// JPEG and any other picture QImage decodes, held as RGB888 rows without padding.

#include "imageobject.h"

#include <QImage>

class jpgParse : public imageObject {
public:
    explicit jpgParse(const QString &fileName);

    bool loadFromMemory(const uint8_t *bytes, int64_t length) override;
    // Takes a picture already decoded; false for a null picture.
    bool loadPicture(const QImage &picture);
    std::vector<double> histogramVector(int frameMask, int binCount, int &peak) override;
    int readFrame(uint8_t *destination, int64_t destinationLength, int outputType, int frameMask) override;
    int pixelValue(int x, int y, int frameMask) override;
    void setBayerPattern(int code) override;
    bool buildRawFiles(const QString &path, std::vector<OutputFile> &files) override;
    bool buildVXRawFiles(const QString &path, std::vector<OutputFile> &files) override;

    // Bytes per row of the RGB888 and grey read-outs: padded to a multiple of 4.
    int rgbRowBytes() const { return (3 * width_ + 3) / 4 * 4; }
    int greyRowBytes() const { return (width_ + 3) / 4 * 4; }
};

// The picture QImage decodes from the bytes (null when it decodes none).
QImage decodePicture(const uint8_t *bytes, int64_t length);
// True when QImage decodes the bytes to a non-null picture.
bool isPicture(const uint8_t *bytes, int64_t length);
