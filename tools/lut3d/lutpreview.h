#pragma once
// The preview pictures of the two tabs with their sample buffers: the LAB tab
// feeds 10-bit samples B, G, R (8-bit << 2) through apply_lut3d, the HSV tab
// 8-bit samples R, G, B through apply_lut3d_rgb8. Each owns its picture (a
// 32-bit RGB image, bytes B, G, R, A) and its buffers; the window shows image().

#include "lutapply.h"
#include "luttypes.h"

#include <QImage>
#include <QString>

#include <vector>

class QWidget;

namespace lut3d {

class PreviewPicture
{
public:
    enum class Kind { Lab, Hsv };
    explicit PreviewPicture(Kind kind) : m_kind(kind) {}

    // A loaded picture (converted to 32-bit RGB when it is not): the source
    // buffer is filled from it and copied to the destination. A null picture
    // keeps the buffers; the preview then does nothing until the next load.
    void setPicture(const QImage &picture);
    bool hasPicture() const { return !m_image.isNull(); }
    const QImage &image() const { return m_image; }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

    // Source through the LUT into the destination, shown in the image.
    void apply(const Lut &lut);
    // Compare: the source (pressed) or the destination (released) shown.
    void showSource();
    void showResult();
    // Flips and rotations of the source (rotations also turn the image).
    void turn(Turn turn);

    const std::vector<uint16_t> &labSource() const { return m_labSrc; }
    const std::vector<uint16_t> &labResult() const { return m_labDst; }
    const std::vector<uint8_t> &hsvSource() const { return m_hsvSrc; }
    const std::vector<uint8_t> &hsvResult() const { return m_hsvDst; }

private:
    void show(bool source);

    Kind m_kind;
    QImage m_image;
    std::vector<uint16_t> m_labSrc, m_labDst;
    std::vector<uint8_t> m_hsvSrc, m_hsvDst;
};

// "Save Preview Picture": PNG through the atomic writer (the old file stays
// on failure, which is not reported). lastPreviewDir takes lastImageDir when
// it is empty or ".". True when written.
bool savePreviewPicture(const QImage &picture, QString *lastPreviewDir, const QString &lastImageDir,
                        QWidget *parent = nullptr);
// The PNG bytes and the write, without the dialog.
bool savePreviewPng(const QImage &picture, const QString &path);

} // namespace lut3d
