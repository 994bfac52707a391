#pragma once
// The view of the chart finders: a corner-drag view over the four mesh corners whose points are
// clamped by the chart mesh's rule (the marker inside the image). The owner builds the scene and
// its items. GUI thread only.

#include "cornerdragview.h"

class FindChartView : public CornerDragView
{
    Q_OBJECT
public:
    explicit FindChartView(QWidget *parent = nullptr);
    ~FindChartView() override;

    // Replaces the corners (in the owner's order) and the geometry used to pick and clamp.
    void setMeshInfo(QVector<QPointF> corners, int imageWidth, int imageHeight, int patchWidth, int patchHeight,
                     int markerSize);

protected:
    QPointF clampedPoint(const QPointF &scenePoint) const override;
    int cornerAt(const QPointF &point) const override;

private:
    int imageWidth = 0;
    int imageHeight = 0;
    int patchWidth = 0;
    int patchHeight = 0;
    int markerSize = 0;
};
