/*
 * Shows four-cornered areas on a chart and lets the mouse drag their corners, pan and zoom.
 * ChartView converts mouse positions to chart coordinates and switches dragging or panning on and
 * off; Chart turns those positions into axis values, finds the corner under the cursor and moves
 * it. Picking happens while the mouse moves, and a press only acts on the last pick. setAxes has
 * to run first, and attachAxes has to put the axes on the chart before mouse moves have an effect.
 * Which list of regions can be edited depends on the editing flags.
 */
#include "wpcchart.h"

#include <QCursor>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtCharts/QLineSeries>

#include <algorithm>
#include <cmath>

using QtCharts::QAbstractSeries;
using QtCharts::QAreaSeries;
using QtCharts::QLineSeries;
using QtCharts::QValueAxis;

// ---------------------------------------------------------------- WpcRegion

WpcRegion::WpcRegion(QAreaSeries *area, QAreaSeries *outer, QAreaSeries *inner)
    : m_inner(inner), m_area(area), m_outer(outer)
{
}

WpcRegion::~WpcRegion()
{
    // A series still in its chart is the chart's; one taken out is ours (its lines are its children).
    if (m_area && !m_area->chart())
        delete m_area.data();
}

void WpcRegion::setHidden(bool hidden)
{
    if (m_area)
        m_area->setVisible(!hidden);
}

// Corners 0 and 1 form the upper line, 2 and 3 the lower one, the same order in which cornersOf
// returns them. The lines are children of the area and die with it; the caller owns the area until
// a chart takes it.
QAreaSeries *newCornerArea(const QVector<QPointF> &corners)
{
    auto *area = new QAreaSeries();
    auto *upper = new QLineSeries(area);
    auto *lower = new QLineSeries(area);
    if (corners.size() >= 4) {
        upper->append(corners[0]);
        upper->append(corners[1]);
        lower->append(corners[2]);
        lower->append(corners[3]);
    } else {
        // With too few corners each line still gets two points, all at the origin, because dragTo
        // refuses a line with fewer than two.
        for (QLineSeries *line : {upper, lower}) {
            line->append(0, 0);
            line->append(0, 0);
        }
    }
    area->setUpperSeries(upper);
    area->setLowerSeries(lower);
    return area;
}

namespace {

// A two-point line's point (index 0 or 1), or (0, 0) when the line is short.
QPointF linePoint(const QLineSeries *line, int index)
{
    return line && line->count() > index ? line->at(index) : QPointF();
}

struct Box {
    double left, right, bottom, top;
};

// The box a rectangle area spans: x over its lower line, y over lower and upper point 0.
bool boxOf(const QAreaSeries *area, Box &box)
{
    if (!area || !area->upperSeries() || !area->lowerSeries())
        return false;
    const QPointF l0 = linePoint(area->lowerSeries(), 0);
    const QPointF l1 = linePoint(area->lowerSeries(), 1);
    const QPointF u0 = linePoint(area->upperSeries(), 0);
    box.left = std::min(l0.x(), l1.x());
    box.right = std::max(l0.x(), l1.x());
    box.bottom = std::min(l0.y(), u0.y());
    box.top = std::max(l0.y(), u0.y());
    return true;
}

double clampTo(double v, double lo, double hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

} // namespace

// ---------------------------------------------------------------- Chart

Chart::Chart(QGraphicsItem *parent, Qt::WindowFlags flags) : QChart(QChart::ChartTypeCartesian, parent, flags) {}

// Both axes share one range, and the visible span may go down to a fiftieth of it. For 0 to 1 the
// smallest span is 0.02 and pickRadius is about 0.028. Each call creates new axes, so call it
// once.
void Chart::setAxes(double min, double max, const QString &xTitle, const QString &yTitle)
{
    xMin = yMin = min;
    xMax = yMax = max;
    xMinSpan = yMinSpan = (max - min) / 50;
    xMaxSpan = yMaxSpan = max - min;
    pickRadius = std::sqrt(xMinSpan * xMinSpan + yMinSpan * yMinSpan);
    // Children of the chart until the first series puts them on it.
    axisX = new QValueAxis(this);
    axisX->setRange(min, max);
    axisX->setTitleText(xTitle);
    axisY = new QValueAxis(this);
    axisY->setRange(min, max);
    axisY->setTitleText(yTitle);
    QFont font = axisX->titleFont();
    font.setPixelSize(16);
    axisX->setTitleFont(font);
    axisY->setTitleFont(font);
}

// The series must already be in the chart, and an axis must be added to the chart before a series
// can attach to it. The contains checks make repeated calls harmless.
void Chart::attachAxes(QAbstractSeries *series)
{
    if (!series || !axisX || !axisY)
        return;
    if (!axes(Qt::Horizontal).contains(axisX))
        addAxis(axisX, Qt::AlignBottom);
    if (!axes(Qt::Vertical).contains(axisY))
        addAxis(axisY, Qt::AlignLeft);
    if (!series->attachedAxes().contains(axisX))
        series->attachAxis(axisX);
    if (!series->attachedAxes().contains(axisY))
        series->attachAxis(axisY);
}

// Stores the bare pointer, which picking and dragging use later, so the region has to stay alive
// while it is listed. Returns false when the list is full.
bool Chart::addRegion(WpcRegion *region)
{
    if (regionCount >= kRegionCapacity)
        return false;
    regions[regionCount++] = region;
    return true;
}

bool Chart::setExcludeRange(int index, WpcRegion *region)
{
    if (index < 0 || index >= kExcludeCapacity)
        return false;
    excludeRanges[index] = region;
    excludeRangeCount = index + 1;
    return true;
}

// Fill the slots in ascending order: the count becomes index + 1 for whichever slot was set last,
// and targetList offers only that many.
bool Chart::setEarlierRange(int index, WpcRegion *region)
{
    if (index < 0 || index >= kEarlierCapacity)
        return false;
    earlierRanges[index] = region;
    earlierRangeCount = index + 1;
    return true;
}

// removeSeries hands the area back without deleting it; from then on the WpcRegion destructor
// deletes it. The region itself is not deleted here.
void Chart::removeExcludeRange(int index)
{
    if (index < 0 || index >= kExcludeCapacity || !excludeRanges[index])
        return;
    if (QAreaSeries *area = excludeRanges[index]->area())
        if (series().contains(area))
            removeSeries(area);
    excludeRanges[index] = nullptr;
}

void Chart::removeEarlierRange(int index)
{
    if (index < 0 || index >= kEarlierCapacity || !earlierRanges[index])
        return;
    if (QAreaSeries *area = earlierRanges[index]->area())
        if (series().contains(area))
            removeSeries(area);
    // The slot is emptied but the others do not move up and the count stays, so indices held
    // elsewhere remain valid and loops must skip null entries.
    earlierRanges[index] = nullptr;
}

// Leaves corners untouched when it returns false, which is also the answer for an empty slot.
bool Chart::cornersOf(const WpcRegion *region, QVector<QPointF> &corners) const
{
    if (!region || !region->area() || !region->area()->upperSeries() || !region->area()->lowerSeries())
        return false;
    const QLineSeries *upper = region->area()->upperSeries();
    const QLineSeries *lower = region->area()->lowerSeries();
    corners.resize(4);
    corners[0] = linePoint(upper, 0);
    corners[1] = linePoint(upper, 1);
    corners[2] = linePoint(lower, 0);
    corners[3] = linePoint(lower, 1);
    return true;
}

bool Chart::regionCorners(int index, QVector<QPointF> &corners) const
{
    if (index < 0 || index >= regionCount)
        return false;
    return cornersOf(regions[index], corners);
}

bool Chart::excludeRangeCorners(int index, QVector<QPointF> &corners) const
{
    if (index < 0 || index >= kExcludeCapacity)
        return false;
    return cornersOf(excludeRanges[index], corners);
}

bool Chart::earlierRangeCorners(int index, QVector<QPointF> &corners) const
{
    if (index < 0 || index >= kEarlierCapacity)
        return false;
    return cornersOf(earlierRanges[index], corners);
}

double Chart::xAxisMin() const { return axisX ? axisX->min() : 0.0; }
double Chart::xAxisMax() const { return axisX ? axisX->max() : 0.0; }
double Chart::yAxisMin() const { return axisY ? axisY->min() : 0.0; }
double Chart::yAxisMax() const { return axisY ? axisY->max() : 0.0; }

// The radius is the diagonal of a fiftieth of the visible spans, so the catch distance on screen
// stays about the same at each zoom level. Spans of 0.5 give about 0.014.
void Chart::updatePickRadius(double spanX, double spanY)
{
    pickRadius = std::sqrt((spanX / 50) * (spanX / 50) + (spanY / 50) * (spanY / 50));
}

void Chart::resetView()
{
    if (!axisX || !axisY)
        return;
    axisX->setRange(xMin, xMax);
    axisY->setRange(yMin, yMax);
    pickRadius = std::sqrt(xMinSpan * xMinSpan + yMinSpan * yMinSpan);
}

// Scales both spans about the centre by 1 + factor. On 0 to 1, a factor of -0.3 gives 0.15 to
// 0.85.
void Chart::zoom(double factor)
{
    if (!axisX || !axisY)
        return;
    const double a = axisX->min(), b = axisX->max(), c = axisY->min(), d = axisY->max();
    const double ex = (b - a) * factor / 2, ey = (d - c) * factor / 2;
    const double x0 = a - ex, x1 = b + ex, y0 = c - ey, y1 = d + ey;
    const double sx = x1 - x0, sy = y1 - y0;
    // A step that would reach either limit is dropped whole, not shortened. From a span of 0.91 on
    // a full range of 1, a factor of 0.3 would give 1.183, so nothing changes; resetView is what
    // restores the full range.
    if (!(xMinSpan < sx && sx < xMaxSpan && yMinSpan < sy && sy < yMaxSpan))
        return;
    axisX->setRange(x0, x1);
    axisY->setRange(y0, y1);
    updatePickRadius(sx, sy);
}

// delta is in axis units but with y pointing down as on screen, hence the sign change.
void Chart::pan(const QPointF &delta)
{
    if (!axisX || !axisY)
        return;
    double dx = delta.x();
    double dy = -delta.y();
    // The shift is cut at the full range so that the visible span keeps its size. With a full
    // range of 0 to 1 and a view of 0.15 to 0.85, a shift of 0.3 becomes 0.15 and the view ends at
    // 0.3 to 1.
    if (axisX->max() + dx > xMax)
        dx = xMax - axisX->max();
    if (xMin > axisX->min() + dx)
        dx = xMin - axisX->min();
    if (axisY->max() + dy > yMax)
        dy = yMax - axisY->max();
    if (yMin > axisY->min() + dy)
        dy = yMin - axisY->min();
    axisX->setRange(axisX->min() + dx, axisX->max() + dx);
    axisY->setRange(axisY->min() + dy, axisY->max() + dy);
}

// Exclude editing wins if both flags are set. Its list is returned at full capacity, so it may
// contain null entries, which callers have to skip.
WpcRegion *const *Chart::targetList(int &count) const
{
    if (excludeEditing) {
        count = kExcludeCapacity;
        return excludeRanges;
    }
    if (earlierEditing) {
        count = earlierRangeCount;
        return earlierRanges;
    }
    count = regionCount;
    return regions;
}

// Finds the corner under the cursor unless one is being dragged, then either pans or moves the
// picked corner.
void Chart::handleMouseMove(const QPoint &pos)
{
    if (!axisX || !axisY || !axes(Qt::Horizontal).contains(axisX) || !axes(Qt::Vertical).contains(axisY))
        return;
    const QRectF plot = plotArea();
    const double spanX = axisX->max() - axisX->min();
    const double spanY = axisY->max() - axisY->min();
    if (plot.width() <= 0 || plot.height() <= 0 || spanX <= 0 || spanY <= 0)
        return;
    const double kx = plot.width() / spanX;
    const double ky = plot.height() / spanY;
    const double px = pos.x() - plot.left(), py = pos.y() - plot.top();
    // Pixels count downwards from the top of the plot, so y is measured from the axis maximum.
    // With a plot 500 pixels wide over 0 to 1, a cursor 125 pixels from its left edge is at x =
    // 0.25.
    const QPointF value(axisX->min() + px / kx, axisY->max() - py / ky);

    int count = 0;
    WpcRegion *const *list = targetList(count);

    // The pick is frozen during a drag; otherwise passing close to another corner would switch to
    // that one halfway.
    if (!(pointPicked && dragging)) {
        pointPicked = false;
        double best = 9999;
        for (int r = 0; r < count; ++r) {
            const WpcRegion *region = list[r];
            if (!region || !region->area())
                continue;
            const QLineSeries *lines[2] = {region->area()->upperSeries(), region->area()->lowerSeries()};
            for (int l = 0; l < 2; ++l) {
                for (int k = 0; k < 2; ++k) {
                    if (!lines[l] || lines[l]->count() <= k)
                        continue;
                    const QPointF corner = lines[l]->at(k);
                    const double dx = corner.x() - value.x(), dy = corner.y() - value.y();
                    const double d = std::sqrt(dx * dx + dy * dy);
                    // The strict comparison with best lets the first corner found win a tie: lower
                    // region index first, then the upper line before the lower.
                    if (d <= pickRadius && d < best) {
                        best = d;
                        pickedPoint = corner;
                        pickedRegion = r;
                        pickedInLower = l == 1;
                        pickedSecond = k == 1;
                        pointPicked = true;
                    }
                }
            }
        }
        setCursor(pointPicked ? Qt::SizeVerCursor : Qt::ArrowCursor);
    }

    if (panning) {
        // pressPos moves along with each event, so delta is just the step since the last one. Old
        // minus new makes the content follow the cursor: moving right shows lower x values.
        const QPointF delta((pressPos.x() - pos.x()) / kx, (pressPos.y() - pos.y()) / ky);
        pan(delta);
        pressPos = pos;
        emit signalUpdateLebelPos();
        return;
    }
    // pickedRegion indexes the list that was current when the corner was picked, so it is checked
    // again in case the list has become shorter.
    if (!dragging || !pointPicked || pickedRegion < 0 || pickedRegion >= count)
        return;
    WpcRegion *region = list[pickedRegion];
    if (!region || !region->area())
        return;
    // Exclude ranges stay rectangles and are limited only by the visible axes; other regions also
    // respect their outer and inner areas.
    if (excludeEditing) {
        dragTo(region, clampTo(value.x(), axisX->min(), axisX->max()), clampTo(value.y(), axisY->min(), axisY->max()),
               true, false);
    } else {
        dragTo(region, value.x(), value.y(), rectangleMode, true);
    }
}

void Chart::dragTo(WpcRegion *region, double x, double y, bool keepRectangle, bool clampToAreas)
{
    if (clampToAreas) {
        // The visible axis range is the limit only when the region has no usable outer area.
        Box bounds{axisX->min(), axisX->max(), axisY->min(), axisY->max()};
        Box outer;
        if (boxOf(region->outer(), outer))
            bounds = outer;
        x = clampTo(x, bounds.left, bounds.right);
        y = clampTo(y, bounds.bottom, bounds.top);
        Box inner;
        if (boxOf(region->inner(), inner)) {
            // Keeps the region around its inner area: second points stay right of it, first points
            // left, the upper line above and the lower line below. If inner covers x from 0.3 to
            // 0.4, a second point dragged to 0.35 lands on 0.4. This runs after the outer clamp,
            // so the inner area wins in a conflict.
            x = pickedSecond ? std::max(x, inner.right) : std::min(x, inner.left);
            y = pickedInLower ? std::min(y, inner.bottom) : std::max(y, inner.top);
        }
    }
    QLineSeries *line = pickedInLower ? region->area()->lowerSeries() : region->area()->upperSeries();
    QLineSeries *other = pickedInLower ? region->area()->upperSeries() : region->area()->lowerSeries();
    if (!line || line->count() < 2)
        return;
    const int picked = pickedSecond ? 1 : 0;
    line->replace(picked, QPointF(x, y));
    pickedPoint = QPointF(x, y);
    if (!keepRectangle)
        return;
    const int partner = 1 - picked;
    // To stay a rectangle, the other point of the same line takes the new y, and the point with
    // the same index on the other line takes the new x. The diagonally opposite corner does not
    // move.
    line->replace(partner, QPointF(line->at(partner).x(), y));
    if (other && other->count() >= 2)
        other->replace(picked, QPointF(x, other->at(picked).y()));
}

// ---------------------------------------------------------------- ChartView

ChartView::ChartView(QtCharts::QChart *chart, QWidget *parent) : QChartView(chart, parent), m_chart(chart) {}

// Null when the view shows a plain QChart, so the handlers check it before each use.
Chart *ChartView::editable() const { return qobject_cast<Chart *>(m_chart); }

// Goes from view to scene to chart item coordinates, the system in which plotArea is given.
QPoint ChartView::chartPos(const QPoint &viewPos) const
{
    return m_chart->mapFromScene(mapToScene(viewPos)).toPoint();
}

void ChartView::mousePressEvent(QMouseEvent *event)
{
    Chart *chart = editable();
    if (event->button() == Qt::LeftButton) {
        m_pressPos = chartPos(event->pos());
        if (chart) {
            chart->setPressPos(m_pressPos);
            // Uses the pick from the last mouse move. A press on a corner starts a drag and one
            // elsewhere starts a pan, so the two never start together.
            const bool picked = chart->isPointPicked();
            chart->setDragging(picked);
            chart->setPanning(!picked);
        }
        QChartView::mousePressEvent(event);
    } else if (event->button() == Qt::RightButton) {
        if (chart)
            chart->resetView();
        emit signalUpdateLebelPos();
    }
}

void ChartView::mouseMoveEvent(QMouseEvent *event)
{
    if (Chart *chart = editable())
        chart->handleMouseMove(chartPos(event->pos()));
    QChartView::mouseMoveEvent(event);
}

// Releasing any button ends both modes. The picked flag stays set until the next move searches
// again.
void ChartView::mouseReleaseEvent(QMouseEvent *)
{
    if (Chart *chart = editable()) {
        chart->setDragging(false);
        chart->setPanning(false);
    }
}

void ChartView::wheelEvent(QWheelEvent *event)
{
    Chart *chart = editable();
    if (chart && chart->isBusy()) {
        // An ignored wheel event is passed on to the parent widget, and the view does not change
        // during a drag or pan.
        event->ignore();
        return;
    }
    // A negative wheel step widens the visible spans to 1.3 times, other steps narrow them to 0.7
    // times.
    if (chart)
        chart->zoom(event->angleDelta().y() < 0 ? 0.3 : -0.3);
    emit signalUpdateLebelPos();
}
