// The editable white-point chart and its view, driven by mouse and wheel events on a view of
// fixed size whose plot area is pinned, so axis values map to whole pixels.
#include "wpcchart.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtCharts/QLineSeries>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using QtCharts::QAreaSeries;

QVector<QPointF> rect(double x0, double x1, double top, double bottom)
{
    return {{x0, top}, {x1, top}, {x0, bottom}, {x1, bottom}};
}

// A chart of min..max on both axes in a 700 x 700 view, its plot area pinned at (50, 50): 510
// pixels for 0..255 (2 per unit), 600 for -3..3 (100 per unit).
struct ChartFixture {
    ChartFixture(double min, double max)
    {
        chart = new Chart();
        chart->setAxes(min, max, "X", "Y");
        view = std::make_unique<ChartView>(chart);
        view->setFixedSize(700, 700);
        view->show();
        QApplication::processEvents();
        const double side = max - min > 100 ? 510 : 600;
        chart->setPlotArea(QRectF(50, 50, side, side));
        QApplication::processEvents();
    }
    ~ChartFixture()
    {
        regions.clear();
        view.reset();
    }

    // The view pixel of an axis value (through the current ranges).
    QPoint at(double x, double y) const
    {
        const QRectF p = chart->plotArea();
        const double px = p.left() + (x - chart->xAxisMin()) * p.width() / (chart->xAxisMax() - chart->xAxisMin());
        const double py = p.top() + (chart->yAxisMax() - y) * p.height() / (chart->yAxisMax() - chart->yAxisMin());
        return view->mapFromScene(chart->mapToScene(QPointF(px, py)));
    }

    QAreaSeries *area(const QVector<QPointF> &corners)
    {
        QAreaSeries *a = newCornerArea(corners);
        chart->addSeries(a);
        chart->attachAxes(a);
        return a;
    }
    WpcRegion *region(const QVector<QPointF> &corners, QAreaSeries *outer = nullptr)
    {
        regions.push_back(std::make_unique<WpcRegion>(area(corners), outer));
        return regions.back().get();
    }

    // A region that is also a light region of the chart.
    WpcRegion *light(const QVector<QPointF> &corners)
    {
        WpcRegion *r = region(corners);
        chart->addRegion(r);
        return r;
    }

    void move(const QPoint &pos)
    {
        QMouseEvent e(QEvent::MouseMove, pos, Qt::NoButton, pressed, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
    }
    void press(const QPoint &pos, Qt::MouseButton button = Qt::LeftButton)
    {
        pressed = button;
        QTest::mousePress(view->viewport(), button, Qt::NoModifier, pos);
    }
    void release(const QPoint &pos)
    {
        QTest::mouseRelease(view->viewport(), Qt::MouseButton(int(pressed)), Qt::NoModifier, pos);
        pressed = Qt::NoButton;
    }
    void wheel(int delta)
    {
        const QPoint pos(300, 300);
        QWheelEvent e(pos, view->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
    }
    // Hover on a corner, press, move to the target, release.
    void drag(QPointF from, QPointF to)
    {
        move(at(from.x(), from.y()));
        press(at(from.x(), from.y()));
        move(at(to.x(), to.y()));
        release(at(to.x(), to.y()));
    }
    QVector<double> ranges() const { return {chart->xAxisMin(), chart->xAxisMax(), chart->yAxisMin(), chart->yAxisMax()}; }

    Chart *chart = nullptr;
    std::unique_ptr<ChartView> view;
    std::vector<std::unique_ptr<WpcRegion>> regions;
    Qt::MouseButtons pressed = Qt::NoButton;
};

QVector<QPointF> corners(const Chart &chart, int index, bool exclude = false, bool earlier = false)
{
    QVector<QPointF> c;
    const bool ok = exclude ? chart.excludeRangeCorners(index, c)
                            : earlier ? chart.earlierRangeCorners(index, c) : chart.regionCorners(index, c);
    EXPECT_TRUE(ok);
    return c;
}

void expectCorners(const QVector<QPointF> &got, const QVector<QPointF> &want)
{
    ASSERT_EQ(got.size(), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(got[k].x(), want[k].x(), 1e-9) << "corner " << k;
        EXPECT_NEAR(got[k].y(), want[k].y(), 1e-9) << "corner " << k;
    }
}

TEST(WpcChart, InitialPickRadiusAndAxes)
{
    ChartFixture uv(0, 255);
    EXPECT_NEAR(uv.chart->currentPickRadius(), 5.1 * std::sqrt(2.0), 1e-9);
    ChartFixture xy(-3, 3);
    EXPECT_NEAR(xy.chart->currentPickRadius(), 0.12 * std::sqrt(2.0), 1e-9);
    EXPECT_EQ(xy.chart->xAxis()->titleText(), "X");
    EXPECT_EQ(xy.chart->xAxis()->titleFont().pixelSize(), 16);
    EXPECT_EQ(xy.chart->yAxis()->titleFont().pixelSize(), 16);
    // The axes join the chart with the first series; until then a move does nothing.
    EXPECT_TRUE(xy.chart->axes().isEmpty());
    xy.chart->handleMouseMove(QPoint(300, 300));
    EXPECT_FALSE(xy.chart->isPointPicked());
    xy.region(rect(-0.5, 0.5, 0.5, -0.5));
    EXPECT_EQ(xy.chart->axes().size(), 2);
}

TEST(WpcChart, WheelZoomLimitsAndRightClickReset)
{
    ChartFixture f(0, 255);
    f.region(rect(10, 20, 20, 10));
    QSignalSpy labels(f.view.get(), &ChartView::signalUpdateLebelPos);
    // From the initial view the wheel cannot zoom out, yet the labels are told.
    f.wheel(-120);
    EXPECT_EQ(f.ranges(), (QVector<double>{0, 255, 0, 255}));
    EXPECT_EQ(labels.count(), 1);
    // Zoom in leaves 70 % about the middle; ten steps, the eleventh refused.
    f.wheel(120);
    EXPECT_NEAR(f.chart->xAxisMax() - f.chart->xAxisMin(), 0.7 * 255, 1e-9);
    EXPECT_NEAR((f.chart->xAxisMax() + f.chart->xAxisMin()) / 2, 127.5, 1e-9);
    EXPECT_NEAR(f.chart->currentPickRadius(), std::sqrt(2.0) * 0.7 * 255 / 50, 1e-9);
    f.wheel(-120);
    EXPECT_NEAR(f.chart->xAxisMax() - f.chart->xAxisMin(), 0.91 * 255, 1e-9);
    const QVector<double> at91 = f.ranges();
    f.wheel(-120); // 118 %: refused
    EXPECT_EQ(f.ranges(), at91);
    f.chart->resetView();
    for (int step = 0; step < 10; ++step)
        f.wheel(0); // a zero delta zooms in
    const double span10 = f.chart->xAxisMax() - f.chart->xAxisMin();
    EXPECT_NEAR(span10, std::pow(0.7, 10) * 255, 1e-6);
    f.wheel(120);
    EXPECT_EQ(f.chart->xAxisMax() - f.chart->xAxisMin(), span10);
    // Zoom in, pan, then a right click restores ranges and pick radius.
    f.chart->pan(QPointF(-5, 3));
    f.press(QPoint(300, 300), Qt::RightButton);
    f.release(QPoint(300, 300));
    EXPECT_EQ(f.ranges(), (QVector<double>{0, 255, 0, 255}));
    EXPECT_NEAR(f.chart->currentPickRadius(), 5.1 * std::sqrt(2.0), 1e-9);
    EXPECT_EQ(labels.count(), 1 + 1 + 1 + 1 + 10 + 1 + 1);
}

TEST(WpcChart, PanStopsAtTheInitialRanges)
{
    ChartFixture f(-3, 3);
    f.region(rect(-0.5, 0.5, 0.5, -0.5));
    f.chart->pan(QPointF(1, 1));
    EXPECT_EQ(f.ranges(), (QVector<double>{-3, 3, -3, 3}));
    f.chart->zoom(-0.3); // spans 4.2: room of 0.9 each side
    f.chart->pan(QPointF(0.5, 0.25)); // y upwards on screen: the range moves down
    EXPECT_NEAR(f.chart->xAxisMin(), -2.1 + 0.5, 1e-9);
    EXPECT_NEAR(f.chart->yAxisMin(), -2.1 - 0.25, 1e-9);
    f.chart->pan(QPointF(5, -5));
    EXPECT_NEAR(f.chart->xAxisMax(), 3, 1e-9);
    EXPECT_NEAR(f.chart->xAxisMin(), -1.2, 1e-9);
    EXPECT_NEAR(f.chart->yAxisMax(), 3, 1e-9);
    f.chart->pan(QPointF(-9, 9));
    EXPECT_NEAR(f.chart->xAxisMin(), -3, 1e-9);
    EXPECT_NEAR(f.chart->yAxisMin(), -3, 1e-9);

    // A left press on empty space pans with the mouse: the content follows it.
    QSignalSpy labels(f.chart, &Chart::signalUpdateLebelPos);
    const QVector<double> before = f.ranges();
    f.move(f.at(0, 0));
    f.press(f.at(0, 0));
    f.move(f.at(0, 0) + QPoint(-60, 60)); // 60 pixels are 0.42 units
    f.release(f.at(0, 0));
    EXPECT_NEAR(f.chart->xAxisMin(), before[0] + 0.42, 1e-9);
    EXPECT_NEAR(f.chart->yAxisMin(), before[2] + 0.42, 1e-9);
    EXPECT_EQ(labels.count(), 1);
}

TEST(WpcChart, HoverPicksTheNearestCornerFirstMetOnTiesAndExactlyAtTheRadius)
{
    // The nearest corner wins, whatever the order.
    ChartFixture f(0, 255);
    f.light(rect(105, 150, 100, 50)); // upper point 0: 5 units right of the mouse
    f.light(rect(50, 97, 100, 50));   // upper point 1: 3 units left
    f.drag({100, 100}, {100, 120});
    EXPECT_EQ(corners(*f.chart, 0)[0], QPointF(105, 100));
    EXPECT_EQ(corners(*f.chart, 1)[1], QPointF(100, 120));

    // At the same distance the first met wins: list order, upper line before lower, point 0 before 1.
    ChartFixture t(0, 255);
    t.light(rect(50, 97, 130, 103)); // lower point 1: 3 left, 3 up
    t.light(rect(103, 150, 97, 50)); // upper point 0: 3 right, 3 down
    t.drag({100, 100}, {100, 110});
    EXPECT_EQ(corners(*t.chart, 0)[3], QPointF(100, 110));
    EXPECT_EQ(corners(*t.chart, 1)[0], QPointF(103, 97));

    // A corner exactly one pick radius away (5.1 units in x and in y) is picked; half a unit
    // farther it is not.
    ChartFixture r(0, 255);
    const double span = 255.0 / 50;
    r.light(rect(span, 150, span, -40));
    r.move(r.at(0, 0));
    EXPECT_TRUE(r.chart->isPointPicked());
    r.move(r.at(-0.5, 0));
    EXPECT_FALSE(r.chart->isPointPicked());
}

enum class Link { None, Outer, Inner };

struct DragCase {
    const char *name;
    bool xyChart;      // -3..3 with rectangle mode, else 0..255 without
    Link link;
    bool zoomed;
    QVector<QPointF> region;
    QVector<QPointF> partner; // outer or inner area
    QPointF from, to;
    QVector<QPointF> expected;
};

TEST(WpcChart, DraggingLightRegions)
{
    const DragCase cases[] = {
        {"UV: only the picked corner moves", false, Link::None, false, rect(100, 150, 150, 100), {},
         {150, 150}, {170, 160}, {{100, 150}, {170, 160}, {100, 100}, {150, 100}}},
        {"UV: clamped to the axis ranges", false, Link::None, false, rect(100, 150, 150, 100), {},
         {100, 100}, {-40, 300}, {{100, 150}, {150, 150}, {0, 255}, {150, 100}}},
        {"XY: the rectangle stays", true, Link::None, false, rect(-1, 1, 1, -1), {},
         {-1, -1}, {-1.5, -1.2}, {{-1.5, 1}, {1, 1}, {-1.5, -1.2}, {1, -1.2}}},
        {"XY normal: stays inside its big range", true, Link::Outer, false, rect(-1, 1, 1, -1), rect(-2, 2, 2, -2),
         {1, 1}, {2.7, 2.4}, {{-1, 2}, {2, 2}, {-1, -1}, {2, -1}}},
        {"XY big: cannot enter its normal range", true, Link::Inner, false, rect(-2, 2, 2, -2), rect(-1, 1, 1, -1),
         {-2, 2}, {0, 0}, {{-1, 1}, {2, 1}, {-1, -2}, {2, -2}}},
        {"XY zoomed: a region without outer stays in view", true, Link::None, true, rect(-1, 1, 1, -1), {},
         {1, -1}, {2.9, -2.9}, {{-1, 1}, {2.1, 1}, {-1, -2.1}, {2.1, -2.1}}},
    };
    for (const DragCase &c : cases) {
        SCOPED_TRACE(c.name);
        ChartFixture f(c.xyChart ? -3 : 0, c.xyChart ? 3 : 255);
        f.chart->setRectangleMode(c.xyChart);
        if (c.zoomed)
            f.chart->zoom(-0.3); // -2.1 .. 2.1
        WpcRegion *region = nullptr;
        if (c.link == Link::Outer) {
            WpcRegion *outer = f.region(c.partner);
            region = f.region(c.region, outer->area());
        } else if (c.link == Link::Inner) {
            region = f.region(c.region);
            WpcRegion *inner = f.region(c.partner, region->area());
            region->setInner(inner->area());
        } else {
            region = f.region(c.region);
        }
        for (const auto &r : f.regions)
            f.chart->addRegion(r.get());
        const int index = c.link == Link::Outer ? 1 : 0;
        f.drag(c.from, c.to);
        expectCorners(corners(*f.chart, index), c.expected);
    }
}

TEST(WpcChart, EarlierPairsAndExclusionRangesAreSeparateTargets)
{
    ChartFixture f(-3, 3);
    f.chart->setRectangleMode(true);
    WpcRegion *light = f.region(rect(-0.2, 0.2, 0.2, -0.2));
    f.chart->addRegion(light);
    WpcRegion *outer = f.region(rect(-2, 2, 2, -2));
    WpcRegion *inner = f.region(rect(-1, 1, 1, -1), outer->area());
    f.chart->setEarlierRange(0, outer);
    f.chart->setEarlierRange(1, inner);

    // Earlier editing: the inner rectangle stays inside the outer one; the outer one (no inner link)
    // crosses the inner one; the light region is not reached.
    f.chart->setEarlierRangeEditing(true);
    f.drag({1, 1}, {2.5, 2.5});
    expectCorners(corners(*f.chart, 1, false, true), rect(-1, 2, 2, -1));
    f.drag({-2, -2}, {0, 0});
    expectCorners(corners(*f.chart, 0, false, true), rect(0, 2, 2, 0));
    f.drag({0.2, 0.2}, {0.6, 0.6});
    expectCorners(corners(*f.chart, 0), rect(-0.2, 0.2, 0.2, -0.2));

    // Exclusion editing wins over earlier editing, reaches all seven slots (hidden ones too) and
    // always keeps the rectangle, clamped to the visible ranges.
    WpcRegion *hidden = f.region(rect(2, 2.5, -2, -2.5));
    hidden->setHidden(true);
    ASSERT_TRUE(f.chart->setExcludeRange(6, hidden));
    f.chart->setRectangleMode(false);
    f.chart->setExcludeRangeEditing(true);
    f.drag({2.5, -2}, {3.8, -1});
    expectCorners(corners(*f.chart, 6, true), rect(2, 3, -1, -2.5));
    EXPECT_FALSE(hidden->area()->isVisible());
    f.drag({1, 1}, {1.5, 1.5}); // the earlier inner corner at (-1..2): not a target now
    expectCorners(corners(*f.chart, 1, false, true), rect(-1, 2, 2, -1));
}

TEST(WpcChart, TheWheelIsIgnoredWhileAButtonDragsOrPans)
{
    ChartFixture f(0, 255);
    f.region(rect(100, 150, 150, 100));
    QSignalSpy labels(f.view.get(), &ChartView::signalUpdateLebelPos);
    f.move(f.at(20, 20));
    f.press(f.at(20, 20)); // empty space: panning
    EXPECT_TRUE(f.chart->isBusy());
    f.wheel(120);
    EXPECT_EQ(f.ranges(), (QVector<double>{0, 255, 0, 255}));
    EXPECT_EQ(labels.count(), 0);
    f.release(f.at(20, 20));
    EXPECT_FALSE(f.chart->isBusy());
    f.wheel(120);
    EXPECT_NEAR(f.chart->xAxisMax() - f.chart->xAxisMin(), 0.7 * 255, 1e-9);
    EXPECT_EQ(labels.count(), 1);
}

TEST(WpcChart, SlotsRefuseWhatTheyCannotHold)
{
    ChartFixture f(0, 255);
    std::vector<std::unique_ptr<WpcRegion>> many;
    for (int k = 0; k < Chart::kRegionCapacity; ++k) {
        many.push_back(std::make_unique<WpcRegion>(f.area(rect(k, k + 1, 2, 1))));
        ASSERT_TRUE(f.chart->addRegion(many.back().get()));
    }
    WpcRegion extra(f.area(rect(0, 1, 1, 0)));
    EXPECT_FALSE(f.chart->addRegion(&extra));
    EXPECT_EQ(f.chart->regionTotal(), Chart::kRegionCapacity);
    EXPECT_FALSE(f.chart->setExcludeRange(7, &extra));
    EXPECT_FALSE(f.chart->setExcludeRange(-1, &extra));
    EXPECT_FALSE(f.chart->setEarlierRange(16, &extra));
    QVector<QPointF> c(2, QPointF(9, 9));
    EXPECT_FALSE(f.chart->excludeRangeCorners(0, c)); // an empty slot
    EXPECT_FALSE(f.chart->earlierRangeCorners(3, c));
    EXPECT_FALSE(f.chart->regionCorners(Chart::kRegionCapacity, c));
    EXPECT_EQ(c, QVector<QPointF>(2, QPointF(9, 9)));
    ASSERT_TRUE(f.chart->regionCorners(95, c)); // a short vector is made four long
    expectCorners(c, rect(95, 96, 2, 1));
}

// One owner per series: a removed range's region deletes its area, a chart deleted first leaves its
// regions nothing to delete, an outer or inner link is never deleted through the linking region.
TEST(WpcChart, EverySeriesHasOneOwner)
{
    auto f = std::make_unique<ChartFixture>(-3, 3);
    WpcRegion *big = f->region(rect(-2, 2, 2, -2));
    WpcRegion *normal = f->region(rect(-1, 1, 1, -1), big->area());
    big->setInner(normal->area());
    f->chart->setExcludeRange(0, f->region(rect(0, 1, 1, 0)));
    QPointer<QAreaSeries> bigArea = big->area();
    QPointer<QAreaSeries> normalArea = normal->area();
    QPointer<QAreaSeries> excluded = f->regions.back()->area();

    f->chart->removeExcludeRange(0);
    EXPECT_FALSE(excluded.isNull());
    EXPECT_EQ(excluded->chart(), nullptr);
    f->regions.pop_back(); // its region deletes it now
    EXPECT_TRUE(excluded.isNull());

    f->regions.erase(f->regions.begin()); // the big range's region: its area stays the chart's
    EXPECT_FALSE(bigArea.isNull());
    EXPECT_FALSE(normalArea.isNull());
    EXPECT_EQ(normal->outer(), bigArea.data());

    // The view (with its chart and series) goes first, the regions after.
    std::vector<std::unique_ptr<WpcRegion>> left = std::move(f->regions);
    f->view.reset();
    EXPECT_TRUE(bigArea.isNull());
    EXPECT_TRUE(normalArea.isNull());
    EXPECT_EQ(normal->area(), nullptr);
    left.clear();
    f.reset();
}

} // namespace
