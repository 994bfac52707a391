/*
 * Turns frames of an image object into the QImage on show and saves them. showFrame fills in
 * omitted arguments from the current state and skips the work if that picture is already up;
 * otherwise render reads the frame into a spare image and swaps it in. The recorded mask, type,
 * pattern and depth change only after the swap, so they describe the visible picture even when a
 * render fails.
 */
#include "imageviewer.h"

#include "imageobject.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QImageWriter>

#include <cstring>
#include <memory>

imageViewer::imageViewer(imageObject *image) : VXGraphicsItem(13), image_(image)
{
    // Integer halves keep the item on whole coordinates: a width of 1921 puts the left edge at
    // -960.
    if (image_)
        setPos(-(image_->width() / 2), -(image_->height() / 2));
}

// Defined here because the header only forward-declares imageObject, and delete needs the complete
// type to run its destructor.
imageViewer::~imageViewer() { delete image_; }

bool imageViewer::showFrame(int frameMask, int outputType)
{
    // Zero means keep the current value: with mask 4 and type 2 on show, showFrame(0, 4) renders
    // mask 4 as type 4.
    const int mask = frameMask ? frameMask : frameMask_;
    const int type = outputType ? outputType : outputType_;
    if (mask == frameMask_ && type == outputType_ && picture())
        return true;
    return render(mask, type);
}

bool imageViewer::showFrame(int frameMask, int outputType, int bayerPattern)
{
    if (!image_)
        return false;
    // The pattern reaches the image before the comparison, since render reads through it.
    // bayerPattern_ still holds the pattern of the last successful render, so a changed pattern
    // forces a new one.
    image_->setBayerPattern(bayerPattern);
    const int mask = frameMask ? frameMask : frameMask_;
    const int type = outputType ? outputType : outputType_;
    if (mask == frameMask_ && type == outputType_ && bayerPattern == bayerPattern_ && picture())
        return true;
    return render(mask, type);
}

bool imageViewer::render(int frameMask, int outputType)
{
    if (!image_ || !image_->isOutputTypeSupported(outputType) || !image_->isFrameAvailable(frameMask))
        return false;
    QImage::Format format;
    int channels = 0;
    // Types 2 and 4 are the ones with a QImage format here; another type is refused even if the
    // image supports it.
    if (outputType == 2) {
        format = QImage::Format_RGB888;
        channels = 3;
    } else if (outputType == 4) {
        format = QImage::Format_Grayscale8;
        channels = 1;
    } else {
        return false;
    }
    // Sizes wrap at 65536, so a width of exactly 65536 becomes 0, which yields a null QImage and
    // ends in the isNull test below.
    const int w = image_->width() % 65536;
    const int h = image_->height() % 65536;
    // Filled aside: a refused read-out keeps the picture on show instead of an unfilled one.
    if (spare_.width() != w || spare_.height() != h || spare_.format() != format)
        spare_ = QImage(w, h, format);
    QImage *picture = &spare_;
    if (picture->isNull())
        return false;
    // Size query that decides the row layout. QImage rows are padded to 4 bytes: 5 RGB pixels take
    // 15 bytes tight but 16 padded, so 4 rows give 60 or 64. When the two sizes agree, the direct
    // read is used.
    const int size = image_->readFrame(nullptr, 0, outputType, frameMask);
    const int64_t padded = int64_t(picture->bytesPerLine()) * h;
    const int64_t tight = int64_t(w) * channels * h;
    if (size < 0 || (size != padded && size != tight))
        return false;
    if (size == padded) {
        // picture read-outs come padded like the QImage rows
        if (image_->readFrame(picture->bits(), size, outputType, frameMask) != size)
            return false;
    } else {
        // Tight rows cannot be read straight into the image, because each scan line starts at a
        // padded offset.
        std::vector<uint8_t> rows(static_cast<size_t>(size));
        if (image_->readFrame(rows.data(), size, outputType, frameMask) != size)
            return false;
        const size_t rowBytes = size_t(w) * size_t(channels);
        for (int y = 0; y < h; ++y)
            std::memcpy(picture->scanLine(y), rows.data() + size_t(y) * rowBytes, rowBytes);
    }
    swapPicture(spare_);
    outputType_ = outputType;
    frameMask_ = frameMask;
    bayerPattern_ = image_->bayerPattern();
    bitDepth_ = image_->bitDepth();
    update();
    return true;
}

bool imageViewer::saveImage(QString fileName)
{
    const QImage *shown = picture();
    if (!shown || shown->isNull())
        return false;
    // Qt lists its format names in lower case, so "A.PNG" has to be looked up as "png".
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (suffix.isEmpty() || !QImageWriter::supportedImageFormats().contains(suffix))
        return false;
    // Encoding to memory first means that a failed encode never touches the target file.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, suffix);
    if (!writer.write(*shown))
        return false;
    QString error;
    const std::vector<OutputFile> files = {
        {fileName, std::vector<uint8_t>(encoded.begin(), encoded.end())}};
    if (!writeOutputFiles(files, &error)) {
        qDebug().noquote() << "saveImage:" << error;
        return false;
    }
    return true;
}

int imageViewer::pixelValue(int x, int y, int frameMask)
{
    // Without an image the answer is 0, which a caller cannot tell from a black pixel.
    return image_ ? image_->pixelValue(x, y, frameMask) : 0;
}

bool imageViewer::saveRaw(QString fileName) { return image_ && image_->saveRaw(fileName); }

bool imageViewer::saveVXRaw(QString fileName) { return image_ && image_->saveVXRaw(fileName); }
