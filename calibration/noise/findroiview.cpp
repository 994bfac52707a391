/*
 * Applies the ROI rules of roifinder to a drag view's pointer events: the clamp, the pick and the
 * hover test work from the corners and image size last handed to setMeshInfo.
 */
#include "findroiview.h"

#include "roifinder.h"

FindROIView::FindROIView(QWidget *parent) : CornerDragView(parent) {}

void FindROIView::setMeshInfo(QVector<QPointF> meshCorners, int width, int height)
{
    setCorners(std::move(meshCorners));
    imageWidth = width;
    imageHeight = height;
}

QPointF FindROIView::clampedPoint(const QPointF &scenePoint) const
{
    return roi_clamp(scenePoint, imageWidth, imageHeight);
}

int FindROIView::cornerAt(const QPointF &point) const
{
    return roi_pick_corner(corners(), point);
}

void FindROIView::hoverMoved(const QPointF &point)
{
    // Without four corners the cursor stays as it was.
    if (corners().size() == 4)
        setCursor(roi_near_corner(corners(), point, imageHeight) ? Qt::CrossCursor : Qt::ArrowCursor);
}
