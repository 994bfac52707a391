#pragma once
// FindROIView: the image view of the ROI finder, a corner-drag view over the four corners of the
// finder's rectangle (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, image pixels) whose
// points stay inside the image. Between drags the cursor is a cross near a corner. It keeps only
// its copy of the corners and the image size; the rectangle belongs to the finder. GUI thread only;
// the signal goes directly to the finder.

#include "cornerdragview.h"

class FindROIView : public CornerDragView
{
    Q_OBJECT
public:
    explicit FindROIView(QWidget *parent = nullptr);

    // Replaces the copy of the corners and the image size.
    void setMeshInfo(QVector<QPointF> corners, int width, int height);

protected:
    QPointF clampedPoint(const QPointF &scenePoint) const override;
    int cornerAt(const QPointF &point) const override;
    void hoverMoved(const QPointF &point) override;

private:
    int imageWidth = 0;
    int imageHeight = 0;
};
