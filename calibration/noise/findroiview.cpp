#include "findroiview.h"

#include "roifinder.h"

#include <QMouseEvent>
#include <QResizeEvent>

FindROIView::FindROIView(QWidget *parent) : QGraphicsView(parent) {}

void FindROIView::setMeshInfo(QVector<QPointF> meshCorners, int width, int height)
{
    corners = meshCorners;
    imageWidth = width;
    imageHeight = height;
}

void FindROIView::mousePressEvent(QMouseEvent *event)
{
    dragging = false;
    if (event->button() == Qt::LeftButton) {
        const QPointF point = roi_clamp(mapToScene(event->pos()), imageWidth, imageHeight);
        const int picked = roi_pick_corner(corners, point);
        if (picked >= 0) {
            dragging = true;
            dragIndex = picked;
        }
    }
    QGraphicsView::mousePressEvent(event);
}

void FindROIView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
    QGraphicsView::mouseReleaseEvent(event);
}

void FindROIView::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging) {
        const QPointF point = roi_clamp(mapToScene(event->pos()), imageWidth, imageHeight);
        if (dragIndex >= 0 && dragIndex < corners.size())
            corners[dragIndex] = point;
        emit mouseMovePoint(mapFromScene(point), dragIndex);
    } else if (corners.size() == 4) {
        const QPointF point = roi_clamp(mapToScene(event->pos()), imageWidth, imageHeight);
        setCursor(roi_near_corner(corners, point, imageHeight) ? Qt::CrossCursor : Qt::ArrowCursor);
    }
    QGraphicsView::mouseMoveEvent(event);
}

void FindROIView::resizeEvent(QResizeEvent *event)
{
    fitInView(sceneRect(), Qt::IgnoreAspectRatio);
    QGraphicsView::resizeEvent(event);
}
