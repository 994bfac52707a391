#include "findchartview.h"

#include "chartmesh.h"

#include <QMouseEvent>
#include <QResizeEvent>

FindChartView::FindChartView(QWidget *parent) : QGraphicsView(parent) {}

FindChartView::~FindChartView() = default;

void FindChartView::setMeshInfo(QVector<QPointF> corners, int width, int height, int pw, int ph, int marker)
{
    meshCorners = corners;
    imageWidth = width;
    imageHeight = height;
    patchWidth = pw;
    patchHeight = ph;
    markerSize = marker;
}

QPointF FindChartView::clamped(const QPointF &p) const
{
    const cv::Point2d q =
        chartmesh::clamp_point({p.x(), p.y()}, imageWidth, imageHeight, patchWidth, patchHeight, markerSize);
    return QPointF(q.x, q.y);
}

void FindChartView::mousePressEvent(QMouseEvent *event)
{
    cornerPicked = false;
    if (event->button() == Qt::LeftButton) {
        const QPointF p = clamped(mapToScene(event->pos()));
        chartmesh::Points corners;
        for (const QPointF &c : meshCorners)
            corners.emplace_back(c.x(), c.y());
        const int k = chartmesh::pick_corner(corners, {p.x(), p.y()});
        if (k >= 0) {
            cornerPicked = true;
            pickedCorner = k;
        }
    }
    QGraphicsView::mousePressEvent(event);
}

void FindChartView::mouseMoveEvent(QMouseEvent *event)
{
    if (cornerPicked && pickedCorner < meshCorners.size()) {
        const QPointF p = clamped(mapToScene(event->pos()));
        meshCorners[pickedCorner] = p;
        emit mouseMovePoint(mapFromScene(p), pickedCorner);
    }
    QGraphicsView::mouseMoveEvent(event);
}

void FindChartView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        cornerPicked = false;
    QGraphicsView::mouseReleaseEvent(event);
}

void FindChartView::resizeEvent(QResizeEvent *event)
{
    fitInView(sceneRect(), Qt::IgnoreAspectRatio);
    QGraphicsView::resizeEvent(event);
}
