/*
 * Lets the user drag out regions on the picture and paints them over it. A press records the
 * start, a move marks the drag, and the release stores the region for roiTarget and disarms the
 * label, so a new region needs roiSelecting set again. Mouse positions, stored regions and
 * painting all use label pixels, so no mapping takes place here.
 */
#include "imageviewlabel.h"

#include <QMouseEvent>
#include <QPainter>

ImageviewLabel::ImageviewLabel(QWidget *parent)
    : QLabel(parent)
{
}

void ImageviewLabel::clearRois()
{
    roi1 = QRect();
    roi2 = QRect();
    roi1Valid = false;
    roi2Valid = false;
    roiSelecting = false;
    dragging = false;
    // roiTarget stays as it was; only the regions and the drag state are reset.
    update();
}

void ImageviewLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && roiSelecting) {
        pressPos = event->pos();
        setCursor(Qt::CrossCursor);
    }
}

void ImageviewLabel::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && roiSelecting)
        dragging = true;
}

void ImageviewLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Sent whether or not the label is armed.
    if (event->button() == Qt::RightButton)
        emit signalReleaseMouseRightButton(event->globalPos());
    if (event->button() == Qt::LeftButton) {
        const QPoint release = event->pos();
        if (dragging && release != pressPos) {
            // Only a drag to the right and downwards spans a region; any other leaves the
            // regions as they are and the label armed for another try.
            if (release.x() > pressPos.x() && release.y() > pressPos.y()) {
                // The release point itself lies outside: a drag from (10, 20) to (110, 70) gives
                // 100 x 50 pixels, ending at (109, 69).
                const QRect region(pressPos, QSize(release.x() - pressPos.x(), release.y() - pressPos.y()));
                if (roiTarget == 0) {
                    roi1 = region;
                    roi1Valid = true;
                } else if (roiTarget == 1) {
                    roi2 = region;
                    roi2Valid = true;
                }
                // A roiTarget of -1 stores nothing, yet the drag still disarms the label.
                roiSelecting = false;
                update();
            }
            pressPos = QPoint();
            dragging = false;
        }
        setCursor(Qt::ArrowCursor);
    }
    QLabel::mouseReleaseEvent(event);
}

void ImageviewLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!roiSelecting)
        return;
    dragging = false;
    if (roi1Valid) {
        if (roi1.contains(event->pos()))
            roiTarget = 0;
    } else if (roi2Valid && roi2.contains(event->pos())) {
        roiTarget = 1;
    }
}

void ImageviewLabel::paintEvent(QPaintEvent *event)
{
    // The picture has to be drawn first, or it would cover the outlines.
    QLabel::paintEvent(event);
    if (!roi1Valid && !roi2Valid)
        return;
    QPainter painter(this);
    painter.setPen(QPen(Qt::red, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    if (roi1Valid)
        painter.drawRect(roi1);
    if (roi2Valid)
        painter.drawRect(roi2);
}
