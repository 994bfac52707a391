#pragma once
// The graphics item of one image object: renders a frame in an output type, answers pixel queries
// and saves. Owns the image object.

#include "vxgraphicsitem.h"

class imageObject;

class imageViewer : public VXGraphicsItem {
public:
    // Takes ownership of the object (may be null); centres the item on the scene origin.
    explicit imageViewer(imageObject *image);
    ~imageViewer() override;

    int frameMask() override { return frameMask_; }
    int outputType() override { return outputType_; }
    int bitDepth() override { return bitDepth_; }
    int bayerPattern() override { return bayerPattern_; }
    bool showFrame(int frameMask, int outputType) override;
    bool showFrame(int frameMask, int outputType, int bayerPattern) override;
    bool render(int frameMask, int outputType) override;
    // Encodes in memory (format from the suffix) and writes through the one whole-file writer.
    bool saveImage(QString fileName) override;
    int pixelValue(int x, int y, int frameMask) override;
    bool saveRaw(QString fileName) override;
    bool saveVXRaw(QString fileName) override;

    imageObject *image() const { return image_; }

private:
    int frameMask_ = 0;
    int outputType_ = 0;
    int bitDepth_ = 0;
    int bayerPattern_ = 0;
    imageObject *image_ = nullptr;
    // The picture before the last render, reused by the next one of the same size and format.
    QImage spare_;
};
