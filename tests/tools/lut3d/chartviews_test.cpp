// The two chart views of the 3D-LUT tool: the curve chart's drags by cursor
// shape and its background brush; the node chart's registry, hit test,
// nearest node, mouse protocol and Control key.
#include "hsvchartview.h"
#include "lut3dchartview.h"

#include "iqtest_util.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <gtest/gtest.h>

using namespace QtCharts;

namespace {

// Sends hand-made Qt events to the two chart views and checks the signals and state that follow.
// Events go through sendEvent, which returns after delivery, so the spies can be read on the next
// line. CurveView and NodeView each show a view with known axis ranges, because the tests name
// chart values and mapToPosition turns them into pixels once the chart is laid out. The curve test
// sets the cursor by hand, as it decides which signal a press gives; the node protocol lets hover
// moves set it for the presses that follow.
void sendMouse(QWidget *target, QEvent::Type type, const QPointF &pos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // The local position keeps its fraction, which lets a dragged chart value come back unrounded;
    // just the global position is cut to whole pixels.
    QMouseEvent event(type, pos, target->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void sendKey(QWidget *target, QEvent::Type type, int key)
{
    // No modifier is set even for Control, so the view's flag has to come from the key code.
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// ---- HSVChartView -------------------------------------------------------

struct CurveView
{
    // A null string skips loading altogether, while the path of a missing file still calls
    // loadBackground and tests its failure.
    explicit CurveView(const QString &background = QString())
    {
        // The tool loads the picture before the first paint.
        if (!background.isNull())
            view.loadBackground(background);
        // QChart hides the plot-area background by default, so without this the brush would not
        // appear in a grabbed picture.
        view.m_chart->setPlotAreaBackgroundVisible(true);
        view.m_axisX->setRange(0, 24);
        view.m_axisY->setRange(-60, 60);
        view.m_chart->addAxis(view.m_axisX, Qt::AlignBottom);
        view.m_chart->addAxis(view.m_axisY, Qt::AlignLeft);
        // mapToPosition is called without a series and then uses the chart's first one, so a
        // series tied to these axes must exist for at() to work.
        auto *series = new QScatterSeries;
        series->append(0, 0);
        view.m_chart->addSeries(series);
        series->attachAxis(view.m_axisX);
        series->attachAxis(view.m_axisY);
        view.resize(500, 400);
        view.show();
        // Lets the show and layout events run; before that the plot area does not have its final
        // geometry and at() would give wrong pixels.
        QApplication::processEvents();
    }
    QPointF at(double x, double y) const { return view.m_chart->mapToPosition(QPointF(x, y)); }
    HSVChartView view;
};

// One event under one cursor shape. By Qt's convention button is the one that caused the event and
// buttons the ones held after it, so moves carry NoButton and a release leaves its own button out
// of buttons.
struct CurveMouseRow
{
    const char *name;
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    Qt::CursorShape cursor;
    // A key into the spies list of the test, not the name of the real signal; a key that is not in
    // that list would be read as no signal.
    const char *signal; // nullptr: none
};

void PrintTo(const CurveMouseRow &row, std::ostream *os) { *os << row.name; }

class HsvChartViewMouse : public ::testing::TestWithParam<CurveMouseRow>
{
};

TEST_P(HsvChartViewMouse, EmitsByButtonsAndCursor)
{
    const CurveMouseRow row = GetParam();
    CurveView c;
    // The cursor is an input here: it is set on the view, while the event goes to the viewport,
    // from where the view's mouse handlers receive it.
    c.view.setCursor(row.cursor);
    QSignalSpy verPressed(&c.view, &HSVChartView::signalVerCursorPressed);
    QSignalSpy verMove(&c.view, &HSVChartView::signalVerCursorMove);
    QSignalSpy verReleased(&c.view, &HSVChartView::signalVerCursorReleased);
    QSignalSpy horPressed(&c.view, &HSVChartView::signalHorCursorPressed);
    QSignalSpy horMove(&c.view, &HSVChartView::signalHorCursorMove);
    QSignalSpy horReleased(&c.view, &HSVChartView::signalHorCursorReleased);
    // Chart values 7.4 / 20.6 arrive rounded.
    sendMouse(c.view.viewport(), row.type, c.at(7.4, 20.6), row.button, row.buttons);
    const QList<QPair<const char *, QSignalSpy *>> spies = {
        {"verPressed", &verPressed}, {"verMove", &verMove},       {"verReleased", &verReleased},
        {"horPressed", &horPressed}, {"horMove", &horMove},       {"horReleased", &horReleased}};
    // All six spies are checked in each row, so an extra signal fails as surely as a missing one.
    for (const auto &spy : spies) {
        const bool expected = row.signal && QLatin1String(row.signal) == QLatin1String(spy.first);
        // ASSERT rather than EXPECT, because first() below needs a recorded call.
        ASSERT_EQ(spy.second->count(), expected ? 1 : 0) << spy.first;
        if (expected)
            EXPECT_EQ(spy.second->first().at(0).toPoint(), QPoint(7, 21));
    }
}

// A move needs exactly the left button held: left plus right gives nothing. A release under the
// vertical cursor counts for either button, and the horizontal cursor signals on the press alone.
const CurveMouseRow kCurveMouseRows[] = {
    {"MoveLeftVer", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::SizeVerCursor, "verMove"},
    {"MoveLeftArrow", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::ArrowCursor, nullptr},
    {"MoveLeftHor", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::SizeHorCursor, nullptr},
    {"MoveTwoButtonsVer", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton, Qt::SizeVerCursor,
     nullptr},
    {"MoveNoButtonVer", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::SizeVerCursor, nullptr},
    {"PressLeftVer", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::SizeVerCursor, "verPressed"},
    {"PressLeftHor", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::SizeHorCursor, "horPressed"},
    {"PressLeftArrow", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::ArrowCursor, nullptr},
    {"PressRightVer", QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::SizeVerCursor, nullptr},
    {"ReleaseLeftVer", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::SizeVerCursor, "verReleased"},
    {"ReleaseRightVer", QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, Qt::SizeVerCursor,
     "verReleased"},
    {"ReleaseLeftArrow", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::ArrowCursor, nullptr},
    {"ReleaseLeftHor", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::SizeHorCursor, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Rows, HsvChartViewMouse, ::testing::ValuesIn(kCurveMouseRows),
                         [](const ::testing::TestParamInfo<CurveMouseRow> &info) { return info.param.name; });

// The cache key changes when the texture pixmap is replaced and is 0 for a null pixmap, so equal
// keys mean the same brush picture and 0 means none was set.
qint64 plotBrushKey(const HSVChartView &view) { return view.m_chart->plotAreaBackgroundBrush().texture().cacheKey(); }

TEST(HsvChartView, BackgroundBrushIsRebuiltOnlyAboveOnePixel)
{
    iqtest::WorkDir dir;
    QImage gradient(36, 12, QImage::Format_RGB32);
    // Column x has hue 10 * x, from 0 to 350, at full saturation so that the hue can be read back
    // from a pixel.
    for (int x = 0; x < gradient.width(); ++x)
        for (int y = 0; y < gradient.height(); ++y)
            gradient.setPixel(x, y, QColor::fromHsv(x * 10, 255, 255).rgb());
    ASSERT_TRUE(gradient.save(dir.path("hue.png")));
    {
        CurveView none(dir.path("missing.png"));
        EXPECT_TRUE(none.view.background().isNull()) << "a missing file leaves no picture";
        none.view.grab();
        EXPECT_EQ(plotBrushKey(none.view), 0) << "and the plot area its own brush";
    }
    CurveView c(dir.path("hue.png"));
    ASSERT_FALSE(c.view.background().isNull());
    // Grabbing forces a paint, so the brush is read after the view had its chance to build it.
    c.view.grab();
    const qint64 first = plotBrushKey(c.view);
    const QSizeF built = c.view.lastPlotSize();
    EXPECT_EQ(built, c.view.m_chart->plotArea().size());
    // The picture fills the plot area: its centre shows the gradient's middle.
    const QImage shown = c.view.grab().toImage();
    const QPointF middle = c.view.m_chart->plotArea().center();
    // Hues are compared in steps of 30 degrees because scaling blends columns: column 18 has hue
    // 180, so both sides give 6.
    EXPECT_EQ(QColor(shown.pixel(middle.toPoint())).hue() / 30, QColor(gradient.pixel(18, 6)).hue() / 30);

    c.view.resize(c.view.width() + 1, c.view.height() + 1);
    QApplication::processEvents();
    c.view.grab();
    EXPECT_EQ(plotBrushKey(c.view), first) << "a change of one pixel keeps the brush";
    // lastPlotSize is the size the brush was built for, not the current one, so it may trail the
    // plot area by a pixel.
    EXPECT_EQ(c.view.lastPlotSize(), built);

    // Growing the width alone is enough for a rebuild.
    c.view.resize(c.view.width() + 20, c.view.height());
    QApplication::processEvents();
    c.view.grab();
    EXPECT_NE(plotBrushKey(c.view), first);
    EXPECT_EQ(c.view.lastPlotSize(), c.view.m_chart->plotArea().size());

    // A picture that cannot be read keeps the one loaded.
    c.view.loadBackground(dir.path("missing.png"));
    EXPECT_FALSE(c.view.background().isNull());
}

// ---- Lut3DChartView -----------------------------------------------------

struct NodeView
{
    NodeView()
    {
        auto *chart = new QChart;
        auto *x = new QValueAxis;
        auto *y = new QValueAxis;
        // Both axes span 256 units; the hit tolerance of 2.56 that the tests expect is one
        // hundredth of that.
        x->setRange(-128, 128);
        y->setRange(-128, 128);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        // setChart hands the previous chart back to the caller, so its pointer is taken first and
        // deleted after the swap.
        QChart *first = view.chart();
        view.setChart(chart);
        delete first;
        view.resize(500, 500);
        view.show();
        QApplication::processEvents();
        // Called once the axes and size are in place, since the hit tests below depend on the
        // tolerance for this range.
        view.updateHitTolerance();
    }
    // r is the spoke and g the place on it. The series is in the chart before addNode registers
    // it; no axis is attached here, yet RegistryCounts finds two, so addNode attaches them.
    QScatterSeries *add(int r, int g, QPointF at)
    {
        auto *series = new QScatterSeries;
        series->append(at);
        view.chart()->addSeries(series);
        view.addNode(series, r, g);
        return series;
    }
    QPointF pos(QPointF value) const { return view.chart()->mapToPosition(value); }
    void mouse(QEvent::Type type, QPointF value, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        sendMouse(view.viewport(), type, pos(value), button, buttons);
    }
    Lut3DChartView view;
};

// Both counts are the highest index plus one, not the number of nodes: the single node (2, 5)
// gives 3 and 6, and adding (0, 0) changes neither.
TEST(Lut3DChartView, RegistryCounts)
{
    NodeView v;
    EXPECT_FLOAT_EQ(v.view.toleranceX(), 2.56f);
    EXPECT_FLOAT_EQ(v.view.toleranceY(), 2.56f);
    // A QPointer turns null when its object is deleted, so the check after clearNodes does not
    // touch freed memory.
    QPointer<QScatterSeries> far = v.add(2, 5, {10, 10});
    EXPECT_EQ(v.view.radiusCount(), 3);
    EXPECT_EQ(v.view.gridCount(), 6);
    EXPECT_EQ(far->attachedAxes().size(), 2);
    v.add(0, 0, {0, 0});
    EXPECT_EQ(v.view.radiusCount(), 3);
    EXPECT_EQ(v.view.gridCount(), 6);
    v.add(7, 1, {20, 0});
    EXPECT_EQ(v.view.radiusCount(), 8);
    v.view.clearNodes();
    EXPECT_EQ(v.view.radiusCount(), 0);
    EXPECT_EQ(v.view.gridCount(), 0);
    EXPECT_TRUE(far.isNull()) << "clearNodes deletes the series";
    EXPECT_EQ(v.view.node(2, 5), nullptr);
    EXPECT_TRUE(v.view.chart()->series().isEmpty());
}

TEST(Lut3DChartView, HitTestIsStrictAndVisitsSpokeBySpoke)
{
    NodeView v;
    // The value 7 marks the outputs: without nodes they stay untouched, while a miss among
    // existing nodes sets both to -1.
    int r = 7, g = 7;
    QPointF at;
    EXPECT_FALSE(v.view.hitTestNode({0, 0}, &r, &g, &at)) << "no nodes";
    EXPECT_EQ(r, 7);
    // Hidden centre duplicates take part: the centre is always spoke 0's.
    v.add(0, 0, {0, 0});
    v.add(1, 0, {0, 0})->setVisible(false);
    v.add(1, 2, {10, 0});
    v.add(0, 3, {11, 0});
    EXPECT_TRUE(v.view.hitTestNode({0.5, -0.5}, &r, &g, &at));
    EXPECT_EQ(QPoint(r, g), QPoint(0, 0));
    // Both (1, 2) and (0, 3) lie within the tolerance of 10.6: spoke 0 is visited first.
    EXPECT_TRUE(v.view.hitTestNode({10.6, 0}, &r, &g, &at));
    EXPECT_EQ(QPoint(r, g), QPoint(0, 3));
    // The returned point is the node's own place, 11, not the tested 10.6.
    EXPECT_EQ(at, QPointF(11, 0));
    // Now 8 is 2 away from (1, 2) at 10 but 3 away from (0, 3) at 11, so the earlier spoke drops
    // out.
    EXPECT_TRUE(v.view.hitTestNode({8.0, 2.0}, &r, &g, &at));
    EXPECT_EQ(QPoint(r, g), QPoint(1, 2));
    // Strict on each axis: 2.56 away is no hit, a little less is.
    EXPECT_FALSE(v.view.hitTestNode({10, -2.56}, &r, &g, &at));
    EXPECT_EQ(QPoint(r, g), QPoint(-1, -1));
    EXPECT_TRUE(v.view.hitTestNode({10, -2.55}, &r, &g, &at));
    EXPECT_FALSE(v.view.hitTestNode({30, 30}, &r, &g, &at));
}

TEST(Lut3DChartView, NearestNodeStartsAt9999AndKeepsTheFirstOfEqualDistances)
{
    NodeView v;
    int r = 4, g = 4;
    EXPECT_FALSE(v.view.nearestNode({0, 0}, &r, &g)) << "no nodes";
    EXPECT_EQ(QPoint(r, g), QPoint(4, 4));
    v.add(1, 1, {-10, 0});
    v.add(2, 1, {10, 0});
    v.add(2, 2, {50, 50});
    r = g = -1;
    // The point (0, 3) is about 10.44 from both (-10, 0) and (10, 0); spoke 1 is visited before
    // spoke 2.
    EXPECT_TRUE(v.view.nearestNode({0, 3}, &r, &g)) << "a tie goes to the node visited first";
    EXPECT_EQ(QPoint(r, g), QPoint(1, 1));
    EXPECT_TRUE(v.view.nearestNode({40, 41}, &r, &g));
    EXPECT_EQ(QPoint(r, g), QPoint(2, 2));
    // Farther than 9999 from every node: the indices passed in stay.
    r = g = -1;
    EXPECT_FALSE(v.view.nearestNode({20000, 0}, &r, &g));
    EXPECT_EQ(QPoint(r, g), QPoint(-1, -1));
    r = 3;
    g = 0;
    // The same far point now returns true, although no node (3, 0) exists: the result follows the
    // indices left in r and g, and 0 counts as valid.
    EXPECT_TRUE(v.view.nearestNode({20000, 0}, &r, &g));
    EXPECT_EQ(QPoint(r, g), QPoint(3, 0));
}

struct Spies
{
    explicit Spies(Lut3DChartView *v)
        : movePoint(v, &Lut3DChartView::signalMouseMovePoint),
          leftScatter(v, &Lut3DChartView::signalMouseLeftPressScatter),
          leftEmpty(v, &Lut3DChartView::signalMouseLeftPressEmpty),
          rightScatter(v, &Lut3DChartView::signalMouseRightPressScatter),
          rightEmpty(v, &Lut3DChartView::signalMouseRightPressEmpty),
          moveScatter(v, &Lut3DChartView::signalMouseMoveScatter),
          release(v, &Lut3DChartView::signalMouseReleasePoint),
          resetPreview(v, &Lut3DChartView::signalResetPreviewMappingSelection)
    {
    }
    // Counts in signal order.
    QList<int> counts() const
    {
        // Index 2 is a left press on empty space, index 6 a release and index 7 the preview reset.
        return {movePoint.count(),   leftScatter.count(), leftEmpty.count(), rightScatter.count(),
                rightEmpty.count(), moveScatter.count(), release.count(),   resetPreview.count()};
    }
    QSignalSpy movePoint, leftScatter, leftEmpty, rightScatter, rightEmpty, moveScatter, release, resetPreview;
};

TEST(Lut3DChartView, WithoutNodesTheMouseIsIgnored)
{
    NodeView v;
    Spies s(&v.view);
    // This cursor normally marks a node under the mouse, so it would show whether a press is taken
    // for a node press when there are none.
    v.view.setCursor(Qt::SizeAllCursor);
    v.mouse(QEvent::MouseMove, {0, 0}, Qt::NoButton, Qt::NoButton);
    v.mouse(QEvent::MouseButtonPress, {0, 0}, Qt::LeftButton, Qt::LeftButton);
    v.mouse(QEvent::MouseButtonRelease, {0, 0}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(s.counts(), QList<int>({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(v.view.cursor().shape(), Qt::SizeAllCursor);
    EXPECT_FALSE(v.view.dragging());
}

// One running session: the cursor, current node, Control flag, drag state and spy counts carry
// over from step to step, so steps cannot be reordered or dropped without changing the later
// numbers.
TEST(Lut3DChartView, MouseProtocol)
{
    NodeView v;
    v.add(0, 0, {0, 0});
    v.add(1, 2, {30, 40});
    Spies s(&v.view);

    // Hovering off the nodes: the arrow, only the preview reset.
    v.mouse(QEvent::MouseMove, {-60, 60}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(v.view.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(s.counts(), QList<int>({0, 0, 0, 0, 0, 0, 0, 1}));
    // A left press on the arrow is a press on empty space; its release writes nothing.
    v.mouse(QEvent::MouseButtonPress, {-60, 60}, Qt::LeftButton, Qt::LeftButton);
    v.mouse(QEvent::MouseButtonRelease, {-60, 60}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(s.counts(), QList<int>({0, 0, 1, 0, 0, 0, 0, 1}));

    // Hovering a node: the size-all cursor, the node becomes current.
    v.mouse(QEvent::MouseMove, {30.5, 39.5}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(v.view.cursor().shape(), Qt::SizeAllCursor);
    EXPECT_EQ(QPoint(v.view.currentRadiusIdx(), v.view.currentGridIdx()), QPoint(1, 2));
    ASSERT_EQ(s.movePoint.count(), 1);
    EXPECT_EQ(s.movePoint.first(), QVariantList({1, 2, 2}));

    // Right press on it: the right-button signal; no drag.
    v.mouse(QEvent::MouseButtonPress, {30.5, 39.5}, Qt::RightButton, Qt::RightButton);
    ASSERT_EQ(s.rightScatter.count(), 1);
    // The signal carries the node's own place (30, 40), not the pressed (30.5, 39.5), and the
    // Control flag last.
    EXPECT_EQ(s.rightScatter.first(), QVariantList({1, 2, QPointF(30, 40), false}));
    EXPECT_FALSE(v.view.dragging());
    v.mouse(QEvent::MouseButtonRelease, {30.5, 39.5}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(s.release.count(), 0) << "only the left button releases";

    // Left press with Control: a selection click, not a drag.
    v.view.setCtrlPressed(true);
    v.mouse(QEvent::MouseButtonPress, {30.5, 39.5}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(s.leftScatter.count(), 1);
    EXPECT_EQ(s.leftScatter.last(), QVariantList({1, 2, QPointF(30, 40), true}));
    EXPECT_FALSE(v.view.dragging());
    v.mouse(QEvent::MouseButtonRelease, {30.5, 39.5}, Qt::LeftButton, Qt::NoButton);
    // The release signal depends on the cursor, not on a drag, as dragging() was false here.
    EXPECT_EQ(s.release.count(), 1) << "a left release while the cursor shows a node";
    v.view.setCtrlPressed(false);

    // Left press without Control starts a drag; moves carry unrounded values.
    v.mouse(QEvent::MouseButtonPress, {30.5, 39.5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(s.leftScatter.last(), QVariantList({1, 2, QPointF(30, 40), false}));
    EXPECT_TRUE(v.view.dragging());
    const int resets = s.resetPreview.count();
    // The target is far from both nodes, yet (1, 2) stays current and the cursor stays size-all:
    // during a drag the hover test does not take over.
    v.mouse(QEvent::MouseMove, {-70.25, 12.75}, Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(s.moveScatter.count(), 1);
    EXPECT_EQ(s.moveScatter.first().at(0).toInt(), 1);
    EXPECT_EQ(s.moveScatter.first().at(1).toInt(), 2);
    const QPointF dragged = s.moveScatter.first().at(2).toPointF();
    // The value went to a pixel position and back in floating point, hence the small tolerance.
    EXPECT_NEAR(dragged.x(), -70.25, 1e-9);
    EXPECT_NEAR(dragged.y(), 12.75, 1e-9);
    EXPECT_EQ(s.resetPreview.count(), resets + 1);
    EXPECT_EQ(s.movePoint.last(), QVariantList({1, 2, 2}));
    EXPECT_EQ(v.view.cursor().shape(), Qt::SizeAllCursor);
    v.mouse(QEvent::MouseButtonRelease, {-70.25, 12.75}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(s.release.count(), 2);
    EXPECT_FALSE(v.view.dragging());
    // Still the one press from the start; none of the later presses was taken for empty space.
    EXPECT_EQ(s.leftEmpty.count(), 1);
    EXPECT_EQ(s.rightEmpty.count(), 0);
}

TEST(Lut3DChartView, ControlKeySetsTheFlagOtherKeysDoNothing)
{
    NodeView v;
    sendKey(&v.view, QEvent::KeyPress, Qt::Key_Shift);
    EXPECT_FALSE(v.view.ctrlPressed());
    sendKey(&v.view, QEvent::KeyPress, Qt::Key_Control);
    EXPECT_TRUE(v.view.ctrlPressed());
    // Releasing another key while Control is down must not clear the flag.
    sendKey(&v.view, QEvent::KeyRelease, Qt::Key_A);
    EXPECT_TRUE(v.view.ctrlPressed());
    sendKey(&v.view, QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_FALSE(v.view.ctrlPressed());
}

} // namespace
