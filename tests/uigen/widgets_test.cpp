// The reusable widgets: double slider, spin box, chart and view, window bases.
#include "datachart.h"
#include "qdoubleslider.h"
#include "uigentest_util.h"
#include "windowbases.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

// As in the program: the application-wide event filter is installed.
static auto *const appFilter = ::testing::AddGlobalTestEnvironment(new uigentest::AppFilterEnvironment);

using namespace QtCharts;

namespace {

// Collects one argument from each recorded emission, in order. A spy that recorded nothing gives
// an empty list, which matches an expected {}.
QList<double> doubles(const QSignalSpy &spy, int argument = 0)
{
    QList<double> out;
    for (const QList<QVariant> &call : spy)
        out.append(call.at(argument).toDouble());
    return out;
}

// The event goes straight to the target, without the window system. The button argument is the one
// that changed, and buttons are those still held afterwards, so a release passes NoButton for the
// latter and a move passes it for the former.
void sendMouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void sendKey(QWidget *target, QEvent::Type type, int key)
{
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(QDoubleSlider, SignalSequences)
{
    struct Row
    {
        const char *name;
        std::function<void(QDoubleSlider &)> act;
        QList<double> values;      // valueChanged(double) in order
        QList<double> range;       // last rangeChanged(double, double), empty for none
        int position;              // integer position afterwards
    };
    // At the default scale of 10000 a value is cut to a whole position. 1.23456 becomes 12345, so
    // the move reports 1.2345 and the exact argument follows. 0.00001 gives 0.1, cut to 0, so
    // nothing moves and just the argument is emitted. Raising the minimum to 0.5 pushes the
    // position from 0 to 5000, which reports 0.5. A maximum of 1.00009 is read back as 1.0. The
    // int overload emits 15000 / 10000 = 1.5 but leaves the position at 0.
    const Row rows[] = {
        {"setRange keeps its arguments", [](QDoubleSlider &s) { s.setRange(0.5, 2.0); }, {0.5}, {0.5, 2.0}, 5000},
        {"setValue moves then repeats the exact value",
         [](QDoubleSlider &s) { s.setValue(1.23456); }, {1.2345, 1.23456}, {}, 12345},
        {"setValue without a move emits once",
         [](QDoubleSlider &s) { s.setValue(0.00001); }, {0.00001}, {}, 0},
        {"blocked setValue emits nothing", [](QDoubleSlider &s) { s.setValue(0.7, true); }, {}, {}, 7000},
        {"setValue(int) only re-emits", [](QDoubleSlider &s) { s.setValue(15000); }, {1.5}, {}, 0},
        {"setMinimum reports the read-back range",
         [](QDoubleSlider &s) { s.setMinimum(0.25); }, {1.0 / 4}, {0.25, 3.0}, 2500},
        {"setMaximum reports the read-back range",
         [](QDoubleSlider &s) { s.setMaximum(1.00009); }, {}, {0.0, 1.0}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDoubleSlider slider(nullptr);
        // Set before the spies exist, so the setup signals are not counted. Each row starts at
        // position 0 in 0 to 30000.
        slider.setRange(0.0, 3.0);
        QSignalSpy values(&slider, qOverload<double>(&QDoubleSlider::valueChanged));
        QSignalSpy ranges(&slider, qOverload<double, double>(&QDoubleSlider::rangeChanged));
        row.act(slider);
        EXPECT_EQ(doubles(values), row.values);
        // An empty range means no rangeChanged(double, double) at all. Otherwise the last emission
        // counts, since one call may emit several.
        if (row.range.isEmpty()) {
            EXPECT_EQ(ranges.count(), 0);
        } else {
            ASSERT_GE(ranges.count(), 1);
            EXPECT_DOUBLE_EQ(ranges.last().at(0).toDouble(), row.range[0]);
            EXPECT_DOUBLE_EQ(ranges.last().at(1).toDouble(), row.range[1]);
        }
        // The qualified call reads the integer position, because the class has its own value() in
        // doubles.
        EXPECT_EQ(slider.QSlider::value(), row.position);
        // Blocking for a silent setValue must end with the call, or later changes would go
        // unreported.
        EXPECT_FALSE(slider.signalsBlocked());
    }
}

TEST(QDoubleSlider, ReadsAndScale)
{
    QDoubleSlider slider(nullptr);
    EXPECT_EQ(slider.scaleFactor(), 10000.0);
    EXPECT_EQ(slider.orientation(), Qt::Horizontal);
    EXPECT_EQ(slider.focusPolicy(), Qt::NoFocus);
    slider.setRange(0.5, 2.0);
    EXPECT_EQ(slider.QSlider::minimum(), 5000);
    EXPECT_EQ(slider.QSlider::maximum(), 20000);
    slider.setValue(1.23456);
    // Reading back derives the value from the integer position, so digits beyond the scale are
    // lost: 1.23456 is held as 12345.
    EXPECT_DOUBLE_EQ(slider.value(), 1.2345);

    // Blocked before the call: unblocked after it all the same.
    slider.blockSignals(true);
    slider.setValue(0.7, true);
    EXPECT_FALSE(slider.signalsBlocked());

    // The scale is ten to the power of the digits, with the digits held to 0 to 9: -2 acts as 0
    // and 15 as 9. 1e9 is the largest power of ten that fits a 32-bit int.
    const struct
    {
        int digits;
        double scale;
    } decimals[] = {{3, 1000}, {1, 10}, {0, 1}, {-2, 1}, {9, 1e9}, {10, 1e9}, {15, 1e9}};
    for (const auto &d : decimals) {
        SCOPED_TRACE(d.digits);
        slider.setDecimals(d.digits);
        EXPECT_EQ(slider.scaleFactor(), d.scale);
    }
}

TEST(QDoubleSlider, PositionsSaturateInsteadOfOverflowing)
{
    // The product of value and scale is cut toward zero, so -1.99 gives -1, not -2. Products
    // outside int stop at its ends: 1e6 x 1e4 = 1e10 becomes INT_MAX. NaN gives 0. The clamp must
    // come before the cast, since converting an out-of-range double to int is undefined in C++.
    const struct
    {
        double value;
        double scale;
        int position;
    } rows[] = {
        {1.23456, 1e4, 12345},
        {-1.5, 10, -15},
        {-1.99, 1, -1},
        {4294967295.0, 1, INT_MAX},
        {1e6, 1e4, INT_MAX},
        {-1e12, 1e4, INT_MIN},
        {std::numeric_limits<double>::infinity(), 1, INT_MAX},
        {-std::numeric_limits<double>::infinity(), 1, INT_MIN},
        {std::nan(""), 1e4, 0},
        {2147483647.0, 1, INT_MAX},
        {-2147483648.0, 1, INT_MIN},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.value << " x " << row.scale);
        EXPECT_EQ(QDoubleSlider::toPosition(row.value, row.scale), row.position);
    }

    // A u32 over its full range at scale 1.
    QDoubleSlider slider(nullptr);
    // Set before the range and the value, so both are converted at scale 1.
    slider.setDecimals(0);
    slider.setRange(0, 4294967295.0);
    EXPECT_EQ(slider.QSlider::maximum(), INT_MAX);
    // Inside the requested range but above INT_MAX (2147483647), so the handle stops at the end of
    // the integer range.
    slider.setValue(4000000000.0);
    EXPECT_EQ(slider.QSlider::value(), INT_MAX);
}

TEST(QDoubleSlider, CommitNotificationAndPressedState)
{
    QDoubleSlider slider(nullptr);
    slider.setRange(0.0, 10.0);
    slider.resize(200, 20);
    slider.show();
    QList<bool> pressedAtCommit;
    QList<bool> downAtCommit;
    // A commit is announced as actionTriggered with SliderMove. The handler samples the slider
    // during the signal, because what matters is the state a receiver sees at that moment, not the
    // state after the release.
    QObject::connect(&slider, &QAbstractSlider::actionTriggered, [&](int action) {
        EXPECT_EQ(action, QAbstractSlider::SliderMove);
        pressedAtCommit.append(slider.isPressed());
        downAtCommit.append(slider.isSliderDown());
    });
    // The right button: QSlider itself ignores it, so only this class acts.
    const QPoint handle = slider.rect().center();

    // Press and release without a change: nothing.
    sendMouse(&slider, QEvent::MouseButtonPress, handle, Qt::RightButton, Qt::RightButton);
    EXPECT_TRUE(slider.isPressed());
    // The same value is set silently, so the release finds no difference from the press and
    // commits nothing.
    slider.setValue(slider.value(), true);
    sendMouse(&slider, QEvent::MouseButtonRelease, handle, Qt::RightButton, Qt::NoButton);
    EXPECT_FALSE(slider.isPressed());
    EXPECT_TRUE(pressedAtCommit.isEmpty());

    // A change between press and release: one commit, already not pressed.
    sendMouse(&slider, QEvent::MouseButtonPress, handle, Qt::RightButton, Qt::RightButton);
    // Signals are blocked for this change, so the release has to notice the new value by itself.
    slider.setValue(slider.value() + 1.5, true);
    sendMouse(&slider, QEvent::MouseButtonRelease, handle, Qt::RightButton, Qt::NoButton);
    // Stops the test here if no commit came, since the next line indexes the list. The pressed
    // flag is cleared before the signal goes out, so a receiver that asks isPressed() gets false.
    ASSERT_EQ(pressedAtCommit.size(), 1);
    EXPECT_FALSE(pressedAtCommit[0]);

    // Every key release commits.
    sendKey(&slider, QEvent::KeyRelease, Qt::Key_A);
    sendKey(&slider, QEvent::KeyRelease, Qt::Key_Left);
    // One commit from the mouse and one from each of the two key releases. Unlike the mouse
    // release, a key release commits without a change of value.
    EXPECT_EQ(pressedAtCommit.size(), 3);
}

TEST(CDoubleSpinBox, MouseReleaseFinishesEditing)
{
    CDoubleSpinBox box(nullptr);
    box.show();
    QSignalSpy finished(&box, &QAbstractSpinBox::editingFinished);
    // A release with no press before it is enough to emit editingFinished once.
    sendMouse(&box, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(finished.count(), 1);
}

namespace {

struct Range
{
    double min, max;
};

struct ChartFixture
{
    // Must stay declared before view, whose initialiser uses this pointer; members are initialised
    // in declaration order.
    DataChart *chart = new DataChart(nullptr, {});
    DataChartView view{chart, nullptr};

    ChartFixture(Range x, Range y, Range limitsX = {0, 100}, Range limitsY = {0, 100})
    {
        // The limits go in first and the visible ranges after them, so each test starts from
        // exactly the x and y it passed.
        chart->setAxisRange(limitsX.min, limitsX.max, limitsY.min, limitsY.max);
        chart->axisX->setRange(x.min, x.max);
        chart->axisY->setRange(y.min, y.max);
        view.resize(400, 300);
        view.show();
        // Lets the shown view lay itself out, because tests that convert pixels read the plot area
        // afterwards.
        QApplication::processEvents();
    }
    Range x() const { return {chart->axisX->min(), chart->axisX->max()}; }
    Range y() const { return {chart->axisY->min(), chart->axisY->max()}; }
    // Mouse and wheel events of a scroll-area based view arrive at its viewport, so tests send
    // them here rather than to the view.
    QWidget *surface() { return view.viewport(); }
};

// The ranges come from floating-point steps, so they are compared with a small tolerance instead
// of exactly.
void expectRange(Range actual, Range expected, const char *axis)
{
    SCOPED_TRACE(axis);
    EXPECT_NEAR(actual.min, expected.min, 1e-9);
    EXPECT_NEAR(actual.max, expected.max, 1e-9);
}

} // namespace

// Zoom and pan meet the limits differently. Zoom cuts off whichever end passes a limit and leaves
// the other end where it is, so the span may shrink. Pan keeps the span and moves the whole range
// back inside; when the span is wider than the limits, the lower limit is the one it honours.
TEST(DataChart, ZoomAndPanStayInsideTheLimits)
{
    struct Row
    {
        const char *name;
        Range x, y;
        std::function<void(DataChart *)> act;
        Range wantX, wantY;
    };
    // zoom(0.3) adds 30% of the span, half at each end: 40 to 60 grows by 3 per side to 37 to 63.
    // From 0 to 50 it would reach -7.5 to 57.5, and the lower end is cut to 0. A pan adds x but
    // subtracts y: with (10, 5), 85 to 95 would become 95 to 105 and is moved back to 90 to 100,
    // while y drops from 40 to 35. The range -10 to 120 panned by 3 starts at -7, so it moves to 0
    // to 130.
    const Row rows[] = {
        {"zoom out", {40, 60}, {40, 60}, [](DataChart *c) { c->zoom(0.3); }, {37, 63}, {37, 63}},
        {"zoom in", {40, 60}, {40, 60}, [](DataChart *c) { c->zoom(-0.3); }, {43, 57}, {43, 57}},
        {"zoom out at a limit shifts", {0, 50}, {0, 50}, [](DataChart *c) { c->zoom(0.3); }, {0, 57.5}, {0, 57.5}},
        {"zoom out past both limits", {10, 90}, {10, 90}, [](DataChart *c) { c->zoom(1.0); }, {0, 100}, {0, 100}},
        {"pan clamps right, moves down", {85, 95}, {40, 60}, [](DataChart *c) { c->pan(QPointF(10, 5)); },
         {90, 100}, {35, 55}},
        {"pan clamps at the lower y limit", {20, 30}, {2, 12}, [](DataChart *c) { c->pan(QPointF(-5, 5)); },
         {15, 25}, {0, 10}},
        {"pan up clamps at the upper y limit", {20, 30}, {85, 95}, [](DataChart *c) { c->pan(QPointF(0, -20)); },
         {20, 30}, {90, 100}},
        {"span wider than the limits: lower wins", {-10, 120}, {40, 60},
         [](DataChart *c) { c->pan(QPointF(3, 0)); }, {0, 130}, {40, 60}},
        {"panByPixels does nothing unless panning", {40, 60}, {40, 60},
         [](DataChart *c) { c->panByPixels(QPoint(50, 50)); }, {40, 60}, {40, 60}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChartFixture f(row.x, row.y);
        row.act(f.chart);
        expectRange(f.x(), row.wantX, "x");
        expectRange(f.y(), row.wantY, "y");
    }
}

TEST(DataChart, PanByPixelsUsesThePlotArea)
{
    ChartFixture f({40, 60}, {40, 60});
    const QRectF plot = f.chart->plotArea();
    // The width is a divisor below, so an empty plot area ends the test here.
    ASSERT_GT(plot.width(), 0);
    // Needed first: panByPixels leaves the axes alone unless panning is on. The position set next
    // is the origin the first step is measured from.
    f.chart->setPanning(true);
    f.chart->setLastMousePos(QPoint(100, 100));
    f.chart->panByPixels(QPoint(130, 90)); // 30 px right, 10 px up
    // The axis shows 20 units, so width / 20 is the pixels per unit. With a plot 300 wide that is
    // 15, and 30 pixels right shifts the range by -2, to 38 to 58, so the content follows the
    // pointer.
    const double dx = -30 / (plot.width() / 20.0);
    // Screen y grows downward while the axis grows upward. With a plot 200 high, 10 pixels up is 1
    // unit and the range drops to 39 to 59.
    const double dy = 10 / (plot.height() / 20.0);
    expectRange(f.x(), {40 + dx, 60 + dx}, "x");
    expectRange(f.y(), {40 - dy, 60 - dy}, "y");
    // The next step measures from the new position.
    f.chart->panByPixels(QPoint(130, 90));
    expectRange(f.x(), {40 + dx, 60 + dx}, "x");
}

TEST(DataChartView, MouseEventsByCursorShape)
{
    struct Row
    {
        const char *name;
        Qt::CursorShape cursor;
        Qt::MouseButtons moveButtons;
        int pressed, moved, released;
        bool pans;
    };
    // The cursor shape chooses what a press starts. With the vertical size cursor the view reports
    // press, move and release instead of panning, and a move counts only while the left button
    // alone is held. The pointing hand pans like the arrow but still reports the release.
    const Row rows[] = {
        {"arrow pans", Qt::ArrowCursor, Qt::LeftButton, 0, 0, 0, true},
        {"drag cursor reports", Qt::SizeVerCursor, Qt::LeftButton, 1, 1, 1, false},
        {"drag cursor ignores a right-button move", Qt::SizeVerCursor, Qt::RightButton, 1, 0, 1, false},
        {"drag cursor ignores two buttons", Qt::SizeVerCursor, Qt::LeftButton | Qt::RightButton, 1, 0, 1, false},
        {"pick cursor pans and reports the release", Qt::PointingHandCursor, Qt::LeftButton, 0, 0, 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChartFixture f({40, 60}, {40, 60});
        f.view.setCursor(row.cursor);
        QSignalSpy pressed(&f.view, &DataChartView::SignalScatterPressed);
        QSignalSpy moved(&f.view, &DataChartView::SignalScatterMove);
        QSignalSpy released(&f.view, &DataChartView::SignalScatterReleased);
        // The visible x range spans 20 units, so this converts the 20 pixel drag from start to end
        // into axis units.
        const double pixelsPerUnit = f.chart->plotArea().width() / 20.0;
        const QPoint start(200, 150), end(220, 150);

        sendMouse(f.surface(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        EXPECT_EQ(f.chart->isPanning(), row.pans);
        sendMouse(f.surface(), QEvent::MouseMove, end, Qt::NoButton, row.moveButtons);
        sendMouse(f.surface(), QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
        // The release ends panning in every row, including those that never started it.
        EXPECT_FALSE(f.chart->isPanning());

        EXPECT_EQ(pressed.count(), row.pressed);
        EXPECT_EQ(moved.count(), row.moved);
        EXPECT_EQ(released.count(), row.released);
        // Dragging right moves the range left. At 10 pixels per unit, 20 pixels would turn 40 to
        // 60 into 38 to 58. Rows that do not pan must leave the axis untouched.
        if (row.pans)
            expectRange(f.x(), {40 - 20 / pixelsPerUnit, 60 - 20 / pixelsPerUnit}, "x");
        else
            expectRange(f.x(), {40, 60}, "x");
        // The signal carries chart values, not pixels. Mapping start only now still matches,
        // because rows that report a press never move the axes.
        if (row.pressed) {
            const QPointF want = f.chart->mapToValue(QPointF(start));
            EXPECT_EQ(pressed.at(0).at(0).toPointF(), want);
        }
        // In the row that also pans, the axes have moved since the press. The reported point is
        // the one under the pointer after that pan, so it is mapped with the present axes.
        if (row.released)
            EXPECT_EQ(released.at(0).at(0).toPointF(), f.chart->mapToValue(QPointF(end)));
    }
}

TEST(DataChartView, WheelZoomsUnlessPanning)
{
    // Only the sign of the delta counts, and the step is fixed: a negative delta acts as zoom(0.3)
    // and anything else as zoom(-0.3), so zero zooms in to 43 to 57.
    const struct
    {
        const char *name;
        int delta;
        bool panning;
        Range want;
    } rows[] = {
        {"toward the user zooms out", -120, false, {37, 63}},
        {"away zooms in", 120, false, {43, 57}},
        {"zero zooms in", 0, false, {43, 57}},
        {"nothing while panning", -120, true, {40, 60}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ChartFixture f({40, 60}, {40, 60});
        // Panning is switched on directly, with no mouse press, to show that this flag alone makes
        // the view ignore the wheel.
        f.chart->setPanning(row.panning);
        QWheelEvent wheel(QPointF(200, 150), f.surface()->mapToGlobal(QPoint(200, 150)), QPoint(),
                          QPoint(0, row.delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.surface(), &wheel);
        expectRange(f.x(), row.want, "x");
        expectRange(f.y(), row.want, "y");
    }
}

TEST(WindowBases, TopLevelEscapeCloseAndResize)
{
    QWidget owner;
    // The guarded pointer turns null when the window is destroyed, which is how the check after
    // closing can tell hidden from deleted.
    QPointer<NewQWidget> window = new NewQWidget(&owner);
    EXPECT_TRUE(window->isWindow());
    // The owner passed in does not become the parent, so it will not delete the window; the test
    // has to.
    EXPECT_EQ(window->parentWidget(), nullptr);
    QSignalSpy closed(window.data(), &NewQWidget::windowClose);
    QSignalSpy resized(window.data(), &NewQWidget::windowResize);
    window->show();
    window->resize(321, 123);
    // A lower bound, because showing the window may already send a resize event of its own.
    EXPECT_GE(resized.count(), 1);

    sendKey(window, QEvent::KeyPress, Qt::Key_A);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closed.count(), 0);
    // Escape has to both hide the window and emit windowClose exactly once; the key before it must
    // do neither.
    sendKey(window, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window->isVisible());
    // A deleteLater() runs only when its DeferredDelete event is handled. Sending those events now
    // carries out any pending deletion, so the null check that follows means something.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull()) << "closing hides, never deletes";
    delete window.data();

    QPointer<NewQMainWindow> main = new NewQMainWindow(&owner);
    EXPECT_TRUE(main->isWindow());
    EXPECT_EQ(main->parentWidget(), nullptr);
    QSignalSpy mainClosed(main.data(), &NewQMainWindow::windowClose);
    main->show();
    // The main window is closed through close() rather than a key, and keeps the same contract:
    // one windowClose, hidden, still alive.
    main->close();
    EXPECT_EQ(mainClosed.count(), 1);
    EXPECT_FALSE(main->isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(main.isNull());
    // As with the first window, there is no parent to free it.
    delete main.data();
}
