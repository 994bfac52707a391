/*
 * Feeds the chart mesh's own rules to the corner-drag base class: setMeshInfo() stores the
 * geometry, and the two overrides convert Qt points to chartmesh points and back on each call.
 */
#include "findchartview.h"

#include "chartmesh.h"

FindChartView::FindChartView(QWidget *parent) : CornerDragView(parent) {}

FindChartView::~FindChartView() = default;

void FindChartView::setMeshInfo(QVector<QPointF> corners, int width, int height, int pw, int ph, int marker)
{
    setCorners(std::move(corners));
    imageWidth = width;
    imageHeight = height;
    patchWidth = pw;
    patchHeight = ph;
    markerSize = marker;
}

QPointF FindChartView::clampedPoint(const QPointF &p) const
{
    const cv::Point2d q =
        chartmesh::clamp_point({p.x(), p.y()}, imageWidth, imageHeight, patchWidth, patchHeight, markerSize);
    return QPointF(q.x, q.y);
}

// The result is an index into corners(), so its meaning depends on the order given to
// setMeshInfo().
int FindChartView::cornerAt(const QPointF &p) const
{
    chartmesh::Points points;
    for (const QPointF &c : corners())
        points.emplace_back(c.x(), c.y());
    return chartmesh::pick_corner(points, {p.x(), p.y()});
}
