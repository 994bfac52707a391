/*
 * Turns mouse events into corner drags: a left press asks cornerAt for a corner, moves rewrite
 * that corner, and a left release ends the drag. The base class still receives each event
 * afterwards.
 */
#include "cornerdragview.h"

#include <QMouseEvent>
#include <QResizeEvent>

CornerDragView::CornerDragView(QWidget *parent) : QGraphicsView(parent) {}

void CornerDragView::mousePressEvent(QMouseEvent *event)
{
    cornerPicked = false;
    if (event->button() == Qt::LeftButton) {
        const int k = cornerAt(clampedPoint(mapToScene(event->pos())));
        if (k >= 0) {
            cornerPicked = true;
            pickedCorner = k;
        }
    }
    QGraphicsView::mousePressEvent(event);
}

void CornerDragView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        cornerPicked = false;
    QGraphicsView::mouseReleaseEvent(event);
}

void CornerDragView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = clampedPoint(mapToScene(event->pos()));
    if (!cornerPicked) {
        hoverMoved(point);
    } else if (pickedCorner < meshCorners.size()) {
        // Stored before the signal, so a directly connected slot that reads corners() sees the new
        // position. The size check above covers a list replaced by a shorter one during a drag.
        meshCorners[pickedCorner] = point;
        emit mouseMovePoint(mapFromScene(point), pickedCorner);
    }
    QGraphicsView::mouseMoveEvent(event);
}

void CornerDragView::resizeEvent(QResizeEvent *event)
{
    fitInView(sceneRect(), Qt::IgnoreAspectRatio);
    QGraphicsView::resizeEvent(event);
}
