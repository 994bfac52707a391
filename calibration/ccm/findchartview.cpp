#include "findchartview.h"

#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPickRadius = 30.0;

} // namespace

FindChartView::FindChartView(QWidget *parent) : QGraphicsView(parent) {}

void FindChartView::setMeshInfo(QVector<QPointF> corners, int width, int height, int pw, int ph, int marker)
{
    meshCorners = corners;
    imageWidth = width;
    imageHeight = height;
    patchWidth = pw;
    patchHeight = ph;
    markerSize = marker;
}

QPointF FindChartView::clampPoint(QPointF p) const
{
    const int halfW = patchWidth / 2, halfH = patchHeight / 2;
    const double x = p.x() <= halfW ? halfW : std::min(p.x(), double(imageWidth - halfW - markerSize));
    const double y = p.y() <= halfH ? halfH : std::min(p.y(), double(imageHeight - halfH - markerSize));
    return {x, y};
}

void FindChartView::mousePressEvent(QMouseEvent *event)
{
    cornerPicked = false;
    if (event->button() == Qt::LeftButton && meshCorners.size() == 4) {
        const QPointF p = clampPoint(mapToScene(event->pos()));
        for (int i = 0; i < 4; ++i) {
            const QPointF d = meshCorners.at(i) - p;
            if (std::hypot(d.x(), d.y()) <= kPickRadius) {
                cornerPicked = true;
                pickedCorner = i;
                break;
            }
        }
    }
    QGraphicsView::mousePressEvent(event);
}

void FindChartView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        cornerPicked = false;
    QGraphicsView::mouseReleaseEvent(event);
}

void FindChartView::mouseMoveEvent(QMouseEvent *event)
{
    if (cornerPicked && pickedCorner >= 0 && pickedCorner < meshCorners.size()) {
        const QPointF p = clampPoint(mapToScene(event->pos()));
        meshCorners[pickedCorner] = p;
        emit mouseMovePoint(mapFromScene(p), pickedCorner);
    }
    QGraphicsView::mouseMoveEvent(event);
}

void FindChartView::resizeEvent(QResizeEvent *event)
{
    fitInView(sceneRect(), Qt::IgnoreAspectRatio);
    QGraphicsView::resizeEvent(event);
}
