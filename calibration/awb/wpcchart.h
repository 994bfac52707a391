#pragma once
// The editable white-point chart: a QChart whose regions (area series between an upper and a
// lower two-point line) are dragged corner by corner with the mouse, kept inside the area that
// must enclose them and around the area they must enclose, and, in rectangle mode, kept
// axis-parallel rectangles. The left button pans from empty space, the wheel zooms about the
// middle of the view, the right button restores the first view. ChartView turns the view's
// mouse events into those actions.
//
// Corners are always listed upper point 0, upper point 1, lower point 0, lower point 1; point 0
// is the left one and the upper line lies above the lower one.
//
// Ownership: a region's area series belongs to the chart while it is added, then (once the
// chart has removed it) to the region, which deletes it with its two lines. A region never
// deletes its inner or outer area: each belongs to its own region. The chart's region lists do
// not own the regions; the editor does. GUI thread only.

#include <QPointF>
#include <QPointer>
#include <QVector>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>

class WpcRegion
{
public:
    explicit WpcRegion(QtCharts::QAreaSeries *area, QtCharts::QAreaSeries *outer = nullptr,
                       QtCharts::QAreaSeries *inner = nullptr);
    ~WpcRegion();
    WpcRegion(const WpcRegion &) = delete;
    WpcRegion &operator=(const WpcRegion &) = delete;

    QtCharts::QAreaSeries *area() const { return m_area; }
    QtCharts::QAreaSeries *inner() const { return m_inner; }
    QtCharts::QAreaSeries *outer() const { return m_outer; }
    // Links the area this region must enclose; the previous one is left to its owner.
    void setInner(QtCharts::QAreaSeries *inner) { m_inner = inner; }
    void setHidden(bool hidden);

private:
    // Null once the series is gone (its chart deleted it).
    QPointer<QtCharts::QAreaSeries> m_inner;
    QPointer<QtCharts::QAreaSeries> m_area;
    QPointer<QtCharts::QAreaSeries> m_outer;
};

// A new area series of two two-point lines through corners 0, 1 (upper) and 2, 3 (lower); the
// lines are its children. Fewer than four corners give an area of zeros.
QtCharts::QAreaSeries *newCornerArea(const QVector<QPointF> &corners);

class Chart : public QtCharts::QChart
{
    Q_OBJECT
public:
    static constexpr int kRegionCapacity = 96;
    static constexpr int kExcludeCapacity = 7;
    static constexpr int kEarlierCapacity = 16;

    explicit Chart(QGraphicsItem *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Initial ranges (both axes min..max), zoom limits and pick radius; creates the two axes,
    // which join the chart with the first series attached.
    void setAxes(double min, double max, const QString &xTitle, const QString &yTitle);
    void attachAxes(QtCharts::QAbstractSeries *series);
    void setRectangleMode(bool on) { rectangleMode = on; }

    // False (nothing stored) past the lists' capacities.
    bool addRegion(WpcRegion *region);
    bool setExcludeRange(int index, WpcRegion *region);
    bool setEarlierRange(int index, WpcRegion *region);
    // Takes the slot's area series out of the chart (its region then owns it) and empties the slot.
    void removeExcludeRange(int index);
    void removeEarlierRange(int index);

    // The four corners of a slot's area; false (corners untouched) for an empty or unknown slot.
    bool regionCorners(int index, QVector<QPointF> &corners) const;
    bool excludeRangeCorners(int index, QVector<QPointF> &corners) const;
    bool earlierRangeCorners(int index, QVector<QPointF> &corners) const;

    void setExcludeRangeEditing(bool on) { excludeEditing = on; }
    void setEarlierRangeEditing(bool on) { earlierEditing = on; }
    bool isExcludeRangeEditing() const { return excludeEditing; }
    bool isEarlierRangeEditing() const { return earlierEditing; }

    double xAxisMin() const;
    double xAxisMax() const;
    double yAxisMin() const;
    double yAxisMax() const;
    double currentPickRadius() const { return pickRadius; }
    int regionTotal() const { return regionCount; }
    QtCharts::QValueAxis *xAxis() const { return axisX; }
    QtCharts::QValueAxis *yAxis() const { return axisY; }

    // ---- What the view drives.
    void setPressPos(const QPoint &pos) { pressPos = pos; }
    bool isPointPicked() const { return pointPicked; }
    void setDragging(bool on) { dragging = on; }
    void setPanning(bool on) { panning = on; }
    bool isBusy() const { return dragging || panning; }
    void resetView();
    // +0.3 zooms out, -0.3 in, about the middle of the current ranges; refused beyond the limits.
    void zoom(double factor);
    // Shifts both ranges by delta (axis units, y upwards on screen), never past the initial ranges.
    void pan(const QPointF &delta);
    // pos in the chart's coordinates (the view's pixels for a chart filling its view).
    void handleMouseMove(const QPoint &pos);

signals:
    void signalUpdateLebelPos();

private:
    // The list the mouse acts on and its length.
    WpcRegion *const *targetList(int &count) const;
    bool cornersOf(const WpcRegion *region, QVector<QPointF> &corners) const;
    void dragTo(WpcRegion *region, double x, double y, bool keepRectangle, bool clampToAreas);
    void updatePickRadius(double spanX, double spanY);

    WpcRegion *regions[kRegionCapacity] = {};
    WpcRegion *excludeRanges[kExcludeCapacity] = {};
    WpcRegion *earlierRanges[kEarlierCapacity] = {};
    QtCharts::QValueAxis *axisX = nullptr;
    QtCharts::QValueAxis *axisY = nullptr;
    double xMin = 0, xMax = 0, xMinSpan = 0, xMaxSpan = 0;
    double yMin = 0, yMax = 0, yMinSpan = 0, yMaxSpan = 0;
    double pickRadius = 0;
    int regionCount = 0;
    int earlierRangeCount = 0;
    int excludeRangeCount = 0;
    int pickedRegion = 0;
    bool pickedInLower = false;
    bool pickedSecond = false;
    bool rectangleMode = false;
    QPointF pickedPoint;
    QPoint pressPos;
    bool pointPicked = false;
    bool dragging = false;
    bool panning = false;
    bool excludeEditing = false;
    bool earlierEditing = false;
};

class ChartView : public QtCharts::QChartView
{
    Q_OBJECT
public:
    ChartView(QtCharts::QChart *chart, QWidget *parent = nullptr);

signals:
    void signalUpdateLebelPos();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QPoint chartPos(const QPoint &viewPos) const;
    Chart *editable() const;

    QtCharts::QChart *m_chart;
    QPoint m_pressPos;
};
