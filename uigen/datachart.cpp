/*
 * Pans and zooms a chart with the mouse while keeping the visible window inside stored limits. A
 * press records the mouse position and starts panning, each move goes to panByPixels, which turns
 * pixels into axis units for pan, and the wheel calls zoom. Under a SizeVerCursor, press and move
 * emit point signals instead. setAxisRange has to come first, because zoom and pan clamp against
 * the limits it stores and these start at 0.
 */
#include "datachart.h"

#include <QFont>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

using namespace QtCharts;

DataChart::DataChart(QGraphicsItem *parent, Qt::WindowFlags wFlags)
    : QChart(QChart::ChartTypeCartesian, parent, wFlags)
{
    axisX = new QValueAxis;
    axisY = new QValueAxis;
    QFont titleFont;
    titleFont.setPixelSize(32);
    axisX->setTitleFont(titleFont);
    axisY->setTitleFont(titleFont);
    addAxis(axisX, Qt::AlignBottom);
    addAxis(axisY, Qt::AlignLeft);
    setMargins(QMargins(1, 1, 1, 1));
}

void DataChart::setAxisRange(double xMin, double xMax, double yMin, double yMax)
{
    axisX->setRange(xMin, xMax);
    axisY->setRange(yMin, yMax);
    xMinLimit = xMin;
    xMaxLimit = xMax;
    yMinLimit = yMin;
    yMaxLimit = yMax;
}

void DataChart::zoom(double factor)
{
    const double xmin = axisX->min(), xmax = axisX->max();
    const double ymin = axisY->min(), ymax = axisY->max();
    // Half of the change goes to each side: with factor -0.3 a range of 0 to 100 gives dx = -15
    // and becomes 15 to 85.
    const double dx = (xmax - xmin) * factor / 2;
    const double dy = (ymax - ymin) * factor / 2;
    // Each bound is clamped alone, so zooming out at a limit shifts the window.
    axisX->setRange(std::max(xmin - dx, xMinLimit), std::min(xmax + dx, xMaxLimit));
    axisY->setRange(std::max(ymin - dy, yMinLimit), std::min(ymax + dy, yMaxLimit));
}

void DataChart::pan(QPointF delta)
{
    const double xmin = axisX->min(), xmax = axisX->max();
    const double ymin = axisY->min(), ymax = axisY->max();
    double sx = delta.x();
    double sy = -delta.y();
    // The shift is cut, not the single bounds, so the span survives: a window of 20 to 80 with
    // limit 100 and a shift of 30 gets sx = 20 and ends at 40 to 100.
    if (xmax + sx > xMaxLimit)
        sx = xMaxLimit - xmax;
    if (xmin + sx < xMinLimit)
        sx = xMinLimit - xmin;
    if (ymax + sy > yMaxLimit)
        sy = yMaxLimit - ymax;
    if (ymin + sy < yMinLimit)
        sy = yMinLimit - ymin;
    axisX->setRange(xmin + sx, xmax + sx);
    axisY->setRange(ymin + sy, ymax + sy);
}

void DataChart::panByPixels(QPoint pos)
{
    if (!panning)
        return;
    const int dpx = lastMousePos.x() - pos.x();
    const int dpy = lastMousePos.y() - pos.y();
    const QList<QAbstractAxis *> xs = axes(Qt::Horizontal);
    const QList<QAbstractAxis *> ys = axes(Qt::Vertical);
    auto *x = xs.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(xs.first());
    auto *y = ys.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(ys.first());
    if (!x || !y)
        return;
    // Pixels per axis unit: 400 pixels over 0 to 100 give 4, so dragging 20 pixels right makes dpx
    // -20 and moves the window by -5.
    const double px = plotArea().width() / (x->max() - x->min());
    const double py = plotArea().height() / (y->max() - y->min());
    pan(QPointF(dpx / px, dpy / py));
    lastMousePos = pos;
}

DataChartView::DataChartView(QChart *chart, QWidget *parent)
    : QChartView(chart, parent), dataChart(qobject_cast<DataChart *>(chart))
{
    setRenderHint(QPainter::Antialiasing);
}

QPointF DataChartView::valuePoint(const QPoint &pos) const
{
    return chart()->mapToValue(QPointF(pos));
}

void DataChartView::mousePressEvent(QMouseEvent *event)
{
    if (cursor().shape() == Qt::SizeVerCursor) {
        emit SignalScatterPressed(valuePoint(event->pos()));
    } else if (dataChart) {
        dataChart->setLastMousePos(event->pos());
        dataChart->setPanning(true);
    }
    QChartView::mousePressEvent(event);
}

void DataChartView::mouseMoveEvent(QMouseEvent *event)
{
    if (cursor().shape() == Qt::SizeVerCursor) {
        if (event->buttons() == Qt::LeftButton)
            emit SignalScatterMove(valuePoint(event->pos()));
    } else if (dataChart) {
        dataChart->panByPixels(event->pos());
    }
    QChartView::mouseMoveEvent(event);
}

void DataChartView::mouseReleaseEvent(QMouseEvent *event)
{
    const Qt::CursorShape shape = cursor().shape();
    if (shape == Qt::SizeVerCursor || shape == Qt::PointingHandCursor)
        emit SignalScatterReleased(valuePoint(event->pos()));
    // Cleared under whatever cursor, since the owner may have changed it between press and
    // release.
    if (dataChart)
        dataChart->setPanning(false);
    QChartView::mouseReleaseEvent(event);
}

void DataChartView::wheelEvent(QWheelEvent *event)
{
    // The chart keeps the wheel: the page around it does not scroll as well.
    event->accept();
    if (!dataChart || dataChart->isPanning())
        return;
    // Out and then in again does not restore the span: away from the limits 1.3 * 0.7 leaves 0.91
    // of it.
    dataChart->zoom(event->angleDelta().y() < 0 ? 0.3 : -0.3);
}
