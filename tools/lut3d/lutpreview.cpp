/*
 * Keeps a picture as packed three-channel samples, runs them through a LUT and paints the source
 * or the result back into the image; it also writes pictures as PNG. setPicture() fills the source
 * buffer and copies it to the destination, apply() computes the destination from the source, and
 * show() copies one of the two into the image. Since apply() starts from the untouched source,
 * repeated calls do not add up. Both buffers must match the image's width and height, which all
 * the loops use.
 */
#include "lutpreview.h"

#include "platform/atomic_save.h"
#include "prompts.h"

#include <QBuffer>
#include <QTransform>

namespace lut3d {

void PreviewPicture::setPicture(const QImage &picture)
{
    if (picture.isNull()) {
        m_image = QImage();
        return;
    }
    // The loops below step four bytes a pixel, so a picture of another depth is converted first.
    // After detach() the pixels are apart from those of the caller's QImage.
    m_image = picture.depth() == 32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    m_image.detach();
    const int w = m_image.width(), h = m_image.height();
    const size_t pixels = size_t(w) * size_t(h);
    if (m_kind == Kind::Lab) {
        m_labSrc.assign(pixels * 3, 0);
        for (int y = 0; y < h; ++y) {
            const uchar *line = m_image.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                // Samples are packed without row padding: in a picture 4 pixels wide, x = 2 in row
                // 1 starts at (1 * 4 + 2) * 3 = 18.
                uint16_t *s = &m_labSrc[(size_t(y) * size_t(w) + size_t(x)) * 3];
                s[0] = uint16_t(line[4 * x] << 2);
                s[1] = uint16_t(line[4 * x + 1] << 2);
                s[2] = uint16_t(line[4 * x + 2] << 2);
            }
        }
        m_labDst = m_labSrc;
    } else {
        m_hsvSrc.assign(pixels * 3, 0);
        for (int y = 0; y < h; ++y) {
            const uchar *line = m_image.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                uint8_t *s = &m_hsvSrc[(size_t(y) * size_t(w) + size_t(x)) * 3];
                s[0] = line[4 * x + 2];
                s[1] = line[4 * x + 1];
                s[2] = line[4 * x];
            }
        }
        m_hsvDst = m_hsvSrc;
    }
}

void PreviewPicture::apply(const Lut &lut)
{
    if (m_image.isNull())
        return;
    if (m_kind == Kind::Lab) {
        apply_lut3d(m_labSrc.data(), m_labDst.data(), width(), height(), lut.r.data(), lut.g.data(), lut.b.data(),
                    false, true, 10);
    } else {
        const std::vector<float> planes = floatPlanes(lut);
        apply_lut3d_rgb8(m_hsvSrc.data(), m_hsvDst.data(), width(), height(), kGrid, kGrid, kGrid, planes.data());
    }
    show(false);
}

void PreviewPicture::showSource() { show(true); }
void PreviewPicture::showResult() { show(false); }

// Overwrites the three colour bytes of each pixel and leaves the fourth alone. The LAB shift by 2
// undoes the one in setPicture(): 255 is stored as 1020 and comes back as 255.
void PreviewPicture::show(bool source)
{
    if (m_image.isNull())
        return;
    const int w = width(), h = height();
    for (int y = 0; y < h; ++y) {
        uchar *line = m_image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 3;
            if (m_kind == Kind::Lab) {
                const uint16_t *s = (source ? m_labSrc : m_labDst).data() + at;
                line[4 * x] = uchar(s[0] >> 2);
                line[4 * x + 1] = uchar(s[1] >> 2);
                line[4 * x + 2] = uchar(s[2] >> 2);
            } else {
                const uint8_t *s = (source ? m_hsvSrc : m_hsvDst).data() + at;
                line[4 * x + 2] = s[0];
                line[4 * x + 1] = s[1];
                line[4 * x] = s[2];
            }
        }
    }
}

// Only the source samples are turned here. After a flip the image and the destination keep their
// old content until apply() runs; w and h are the shape before the turn, which rearranged() needs.
void PreviewPicture::turn(Turn t)
{
    if (m_image.isNull())
        return;
    const int w = width(), h = height();
    if (m_kind == Kind::Lab)
        m_labSrc = rearranged(m_labSrc.data(), w, h, 3, t);
    else
        m_hsvSrc = rearranged(m_hsvSrc.data(), w, h, 3, t);
    if (t == Turn::RotateLeft || t == Turn::RotateRight) {
        QTransform turnBy;
        // QTransform turns clockwise for positive angles because y points down, so a left turn is
        // 270 degrees.
        turnBy.rotate(t == Turn::RotateLeft ? 270 : 90);
        m_image = m_image.transformed(turnBy, Qt::FastTransformation);
        if (m_image.format() != QImage::Format_RGB32 && m_image.depth() != 32)
            m_image = m_image.convertToFormat(QImage::Format_RGB32);
        // The destination takes the new shape; the refresh after the turn fills it.
        if (m_kind == Kind::Lab)
            m_labDst = m_labSrc;
        else
            m_hsvDst = m_hsvSrc;
    }
}

// The PNG is encoded in memory first, so a failed encoding returns before the file is touched.
bool savePreviewPng(const QImage &picture, const QString &path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG", 100))
        return false;
    std::string reason;
    return iq_platform::save_file(path.toStdString(), bytes.constData(), size_t(bytes.size()), &reason);
}

bool savePreviewPicture(const QImage &picture, QString *lastPreviewDir, const QString &lastImageDir, QWidget *parent)
{
    if (picture.isNull())
        return false;
    // The replaced start directory stays in lastPreviewDir even when the dialog is cancelled.
    if (lastPreviewDir->isEmpty() || *lastPreviewDir == QLatin1String("."))
        *lastPreviewDir = lastImageDir;
    const QString path = prompts::saveFileNameWithSuffix(parent, QStringLiteral("Save Preview Picture"),
                                                         *lastPreviewDir, QStringLiteral("png(*.png)"));
    if (path.isEmpty())
        return false;
    *lastPreviewDir = path;
    return savePreviewPng(picture, path);
}

} // namespace lut3d
