#include "previewlabel.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

PreviewLabel::PreviewLabel(QWidget *parent) : QLabel(parent) {}

void PreviewLabel::slotupdateShowgrid(bool isshow, int w, int h, int *x, int *y)
{
    showGrid = isshow;
    imageWidth = w;
    imageHeight = h;
    if (x)
        std::memcpy(gridX, x, sizeof gridX);
    if (y)
        std::memcpy(gridY, y, sizeof gridY);
    update();
}

void PreviewLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        emit signalReleaseMouseRightButton(event->globalPos());
    QLabel::mouseReleaseEvent(event);
}

void PreviewLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    // Without an image size (RAW options never accepted) there is no scale: no grid.
    if (!showGrid || imageWidth < 1 || imageHeight < 1)
        return;
    // Each line is one pixel wide and spans the label: filled as a one-pixel rectangle it covers
    // exactly the pixels a solid 1-pixel red pen would, without the line rasteriser's cost.
    QPainter painter(this);
    const QColor red(Qt::red);
    const int W = width();
    const int H = height();
    const float sx = float(W) / float(imageWidth);
    const float sy = float(H) / float(imageHeight);
    for (int i = 0; i < kGridLines; ++i) {
        const int yi = std::min(int(std::roundf(float(gridY[i]) * sy)), H - 1);
        painter.fillRect(0, yi, W, 1, red);
        const int xi = std::min(int(std::roundf(float(gridX[i]) * sx)), W - 1);
        painter.fillRect(xi, 0, 1, H, red);
    }
}

QImage mat_to_qimage(const cv::Mat &image)
{
    const int bytesPerLine = int(image.step);
    if (image.channels() == 1)
        return QImage(image.data, image.cols, image.rows, bytesPerLine, QImage::Format_Indexed8);
    return QImage(image.data, image.cols, image.rows, bytesPerLine, QImage::Format_RGB888);
}
