// The DRC compress curve editor: opening checks, coefficients, hover, drags,
// stored values and their type limits, several windows.
#include "curvetest_util.h"

#include "cells/cells.h"
#include "log_capture.h"
#include "qdoubleslider.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using curvetest::Curves;
using namespace QtCharts;

namespace {

// The formula curve for K 0.4, P 0.3, Alpha 2.0, truncated at the 17 control points. The fixture's
// elements hold a ramp of 512 per point instead, so the two are easy to tell apart.
const QVector<uint> kDefaultCurve = {0,    814,  1466, 1999, 2444, 2824, 3157, 3454, 3727,
                                     4226, 4699, 5178, 5681, 6225, 6820, 7473, 8192};

// Emits the signal with the point's current position, as the chart does under the mouse. This
// selects the point that the next move or release acts on, so it has to come before a simulated
// drag.
void hover(DrcCurveEditor *editor, int index)
{
    emit editor->m_drcPointSeries->hovered(editor->m_drcPointSeries->at(index), true);
}

} // namespace

// Opening shows the element's own ramp and sends nothing. The first release replaces the ramp with
// the formula curve even though no coefficient changed.
TEST(DrcEditor, ReleasingACoefficientUnmovedStoresTheFormulaCurveOnce)
{
    Curves c;
    DrcCurveEditor *editor = c.drc("/crv/drc");
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->drawn);
    EXPECT_EQ(editor->form.labelCurveState->text(), "Correct Curve");
    EXPECT_EQ(editor->windowTitle(), "Drc");
    EXPECT_EQ(editor->chart->title(), "/crv/drc");
    EXPECT_EQ(editor->form.compressCoeffKSpin->value(), 0.4);
    EXPECT_EQ(c.packets(), 0);
    emit editor->form.compressCoeffAlphaSlider->sliderReleased();
    EXPECT_EQ(c.values("/crv/drc"), kDefaultCurve);
    EXPECT_EQ(c.packets(), 1);
    // The second release produces the same values, so there is neither another packet nor another
    // undo step.
    emit editor->form.compressCoeffAlphaSlider->sliderReleased();
    EXPECT_EQ(c.packets(), 1);
    EXPECT_EQ(c.fake.iqDocument()->undoPatches.size(), 1);
}

// The reference is the first series and keeps the curve as it was on opening, at full sample
// resolution, while the other two follow the edits.
TEST(DrcEditor, OpeningDrawsTheElementCurveAndAFixedReference)
{
    Curves c;
    DrcCurveEditor *editor = c.drc("/crv/drc");
    ASSERT_TRUE(editor);
    const QList<QAbstractSeries *> series = editor->chart->series();
    ASSERT_EQ(series.size(), 3);
    auto *reference = qobject_cast<QSplineSeries *>(series[0]);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->name(), "Original Curve");
    EXPECT_EQ(reference->pen().color(), QColor(Qt::gray));
    EXPECT_EQ(reference->count(), 3072);
    EXPECT_EQ(editor->m_drcCurveSeries->name(), "Drc");
    EXPECT_EQ(editor->m_drcPointSeries->count(), 17);
    EXPECT_EQ(editor->m_drcPointSeries->markerSize(), 12);
    // The element holds a ramp: the spline through it is the ramp.
    for (int k = 0; k < 17; ++k)
        EXPECT_NEAR(editor->m_drcPointSeries->at(k).y(), 512.0 * k, 1e-6) << k;
    EXPECT_EQ(editor->chart->axisY->max(), 8192);
    // A drag leaves the reference alone.
    hover(editor, 3);
    emit editor->chartView->SignalScatterReleased(QPointF(0.5, 100));
    // Sample 384 is 3 * 128, the sample of control point 3, so the reference must still read 1536
    // there after that point was dragged to 100.
    EXPECT_NEAR(reference->at(384).y(), 512.0 * 3, 1e-6);
}

// Moving a slider redraws from the coefficients, which turns the ramp into the formula curve. The
// signal's argument 0 does not become K: point 1 still reads 814.9328, the value for K 0.4. Its x
// is 1 / 24, shown with four decimals as 0.0417.
TEST(DrcEditor, HoverShowsThePointAndSelects)
{
    Curves c;
    DrcCurveEditor *editor = c.drc("/crv/drc");
    ASSERT_TRUE(editor);
    emit editor->form.compressCoeffKSlider->sliderMoved(0);
    hover(editor, 1);
    EXPECT_EQ(editor->form.curvePointLabelX->text(), "X = 0.0417");
    EXPECT_EQ(editor->form.curvePointLabelY->text(), "Y = 814.9328");
    EXPECT_EQ(editor->m_drcSelectedPointIndex, 1);
    EXPECT_EQ(editor->chartView->cursor().shape(), Qt::SizeVerCursor);
    // Leaving the point restores the arrow cursor but keeps the selected index.
    emit editor->m_drcPointSeries->hovered(editor->m_drcPointSeries->at(1), false);
    EXPECT_EQ(editor->chartView->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(editor->m_drcSelectedPointIndex, 1);
}

// A typed 0 is raised to 0.01, and the spin box is corrected to match. K has to stay above 0,
// since x / (x + K) would be 0 / 0 at the first point.
TEST(DrcEditor, KTypedBelowTheSliderMinimumStopsThere)
{
    Curves c;
    DrcCurveEditor *editor = c.drc("/crv/drc");
    ASSERT_TRUE(editor);
    editor->form.compressCoeffKSpin->setValue(0);
    emit editor->form.compressCoeffKSpin->editingFinished();
    EXPECT_DOUBLE_EQ(c.generator->m_drcCoeffK, 0.01);
    EXPECT_DOUBLE_EQ(editor->form.compressCoeffKSpin->value(), 0.01);
    EXPECT_EQ(c.packets(), 1);
    // A later window starts from the coefficients left behind.
    DrcCurveEditor *later = c.drc("/crv/drcnr");
    ASSERT_TRUE(later);
    EXPECT_DOUBLE_EQ(later->form.compressCoeffKSpin->value(), 0.01);
    EXPECT_DOUBLE_EQ(later->form.compressCoeffKSlider->value(), 0.01);
}

// Each row starts from a fresh fixture, so its point begins at 512 times its index. Only the
// height of a drag counts: the x of 0.9 is ignored, and y is held to 0..8192. The last point
// cannot be moved at all.
TEST(DrcEditor, DragRows)
{
    struct Row
    {
        const char *name;
        int point;
        double y;
        bool moves;
        double stored;
    } rows[] = {
        {"last point fixed", 16, 100, false, 8192},
        {"first point moves", 0, 500, true, 500},
        {"above the chart stops at 8192", 4, 20000, true, 8192},
        {"below zero stops at 0", 4, -50, true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Curves c;
        DrcCurveEditor *editor = c.drc("/crv/drc");
        ASSERT_TRUE(editor);
        const QPointF before = editor->m_drcPointSeries->at(row.point);
        hover(editor, row.point);
        emit editor->chartView->SignalScatterMove(QPointF(0.9, row.y));
        const QPointF after = editor->m_drcPointSeries->at(row.point);
        EXPECT_EQ(after.x(), before.x());
        EXPECT_EQ(after != before, row.moves);
        // A move changes the chart alone; the document and the board wait for the release.
        EXPECT_EQ(c.values("/crv/drc")[row.point], 512u * row.point) << "a move writes nothing";
        EXPECT_EQ(c.packets(), 0);
        emit editor->chartView->SignalScatterReleased(QPointF(0.9, row.y));
        EXPECT_EQ(c.values("/crv/drc")[row.point], uint(row.stored));
        // Releasing the fixed last point leaves its value at 8192, so no packet is sent.
        EXPECT_EQ(c.packets(), row.moves ? 1 : 0);
    }
}

// Checks that one user action costs one repaint. Point and curve must be updated together before
// the event loop runs, or a frame would show the marker off its curve.
TEST(DrcEditor, AMovePaintsOnceWithPointAndCurveAndAReleaseInPlaceRedrawsNothing)
{
    Curves c;
    DrcCurveEditor *editor = c.drc("/crv/drc");
    ASSERT_TRUE(editor);
    // Lets the paints caused by opening finish before counting starts. The watch goes on the
    // viewport because that is the widget a graphics view paints on.
    uigentest::pumpFor(20);
    curvetest::PaintWatch watch(editor->chartView->viewport());
    QList<QPointF> shown; // control point y, curve y at its sample
    watch.onPaint = [&] {
        // Control point 5 lies at sample 640, 5 * 128, so the two heights must agree in each
        // frame.
        shown << QPointF(editor->m_drcPointSeries->at(5).y(), editor->m_drcCurveSeries->at(640).y());
    };
    int curveReplaced = 0;
    QObject::connect(editor->m_drcCurveSeries, &QXYSeries::pointsReplaced, [&] { ++curveReplaced; });
    hover(editor, 5);
    emit editor->chartView->SignalScatterMove(QPointF(0.2, 2000));
    uigentest::pumpFor(20);
    EXPECT_EQ(shown, QList<QPointF>{QPointF(2000, 2000)}) << "one paint, point and curve together";
    // Released at the height of the last move, the curve is already drawn; only the value is
    // written.
    emit editor->chartView->SignalScatterReleased(QPointF(0.2, 2000));
    EXPECT_EQ(c.values("/crv/drc")[5], 2000u);
    EXPECT_EQ(c.packets(), 1);
    uigentest::pumpFor(20);
    EXPECT_EQ(curveReplaced, 1);
    EXPECT_EQ(watch.paints, 1) << "the release finds the curve drawn";
    // A coefficient released where it was moved: one replace, one paint.
    emit editor->form.compressCoeffKSlider->sliderMoved(0);
    uigentest::pumpFor(20);
    emit editor->form.compressCoeffKSlider->sliderReleased();
    uigentest::pumpFor(20);
    EXPECT_EQ(curveReplaced, 2);
    EXPECT_EQ(watch.paints, 2);
    // The formula replaces the whole curve, including the point dragged to 2000 before.
    EXPECT_EQ(c.values("/crv/drc"), kDefaultCurve);
    EXPECT_EQ(c.packets(), 2);
}

// Point 5 at 0 lies below point 4 at 2048, so the curve falls. The label only informs: the value
// is stored all the same. Raising the point to 2600, between its neighbours 2048 and 3072, turns
// the status back.
TEST(DrcEditor, FallingCurveShowsRedStatusYetIsStored)
{
    Curves c;
    DrcCurveEditor *editor = c.drc("/crv/drc");
    ASSERT_TRUE(editor);
    hover(editor, 5);
    emit editor->chartView->SignalScatterReleased(QPointF(0.2, 0));
    EXPECT_EQ(editor->form.labelCurveState->text(), "Incorrect Curve");
    EXPECT_EQ(editor->form.labelCurveState->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(c.values("/crv/drc")[5], 0u);
    hover(editor, 5);
    emit editor->chartView->SignalScatterReleased(QPointF(0.2, 2600));
    EXPECT_EQ(editor->form.labelCurveState->text(), "Correct Curve");
}

// Covers three outcomes. A missing element gives a warning and no window; a wrong number of values
// gives a warning and an empty window; the float element gives an empty window without a warning.
// Sliders in an empty window must write nothing. Prompts are cleared between the cases so each
// list is exact.
TEST(DrcEditor, RefusalsAndInertWindows)
{
    Curves c;
    EXPECT_EQ(c.drc("/crv/nothing"), nullptr);
    EXPECT_EQ(c.warnings(), QStringList{"warning:Warning:Can not find element: /crv/nothing"});
    c.fake.prompts.clear();

    DrcCurveEditor *sixteen = c.drc("/crv/drc16");
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(c.warnings(), QStringList{"warning:Warning:Compress curve point number not match required 17."});
    EXPECT_TRUE(sixteen->chart->series().isEmpty());
    EXPECT_FALSE(sixteen->drawn);
    emit sixteen->form.compressCoeffKSlider->sliderReleased();
    EXPECT_EQ(c.values("/crv/drc16").size(), 16);
    EXPECT_EQ(c.packets(), 0);
    c.fake.prompts.clear();

    DrcCurveEditor *floats = c.drc("/crv/drcf");
    ASSERT_TRUE(floats);
    EXPECT_TRUE(c.warnings().isEmpty());
    EXPECT_TRUE(floats->chart->series().isEmpty());
    EXPECT_EQ(floats->chart->title(), "/crv/drcf");
    emit floats->form.compressCoeffKSlider->sliderReleased();
    EXPECT_EQ(c.packets(), 0);
}

// Without a loaded file an ordinary path is refused, yet a path under /uapi still opens. There are
// no element values to draw then, so the points come from the default coefficients. The log
// capture has to exist before the editor is opened.
TEST(DrcEditor, WithoutAnIqFileOnlyUapiOpensFromTheCoefficients)
{
    Curves c(false);
    LogCapture log;
    EXPECT_EQ(c.drc("/crv/drc"), nullptr);
    EXPECT_EQ(c.warnings(), QStringList{"warning:Warning:Please load IQ file first."});
    DrcCurveEditor *editor = c.drc("/uapi/0/ctl/drc");
    ASSERT_TRUE(editor);
    EXPECT_TRUE(log.contains("IQLoaded = 0"));
    ASSERT_TRUE(editor->drawn);
    for (int k = 0; k < 17; ++k)
        EXPECT_EQ(uint(editor->m_drcPointSeries->at(k).y()), kDefaultCurve[k]) << k;
}

// The element's limit of 255 sets both the axis and the stored values. Since the second default
// value is already 814, the result is 0 followed by sixteen times 255.
TEST(DrcEditor, StoredValuesKeepToTheElementType)
{
    Curves c;
    DrcCurveEditor *editor = c.drc("/crv/drc8", "Drc8");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->chart->axisY->max(), 255);
    emit editor->form.compressCoeffKSlider->sliderReleased();
    QVector<uint> expected;
    for (uint v : kDefaultCurve)
        expected << qMin(v, 255u);
    EXPECT_EQ(c.values("/crv/drc8"), expected);
}

// When the element declares no range, the axis and the upper drag limit fall back to the curve's
// own span of 0 to 8192.
TEST(DrcEditor, ElementWithoutRangeGetsTheCurveSpan)
{
    Curves c;
    DrcCurveEditor *editor = c.drc("/crv/drcnr");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->chart->axisY->min(), 0);
    EXPECT_EQ(editor->chart->axisY->max(), 8192);
    EXPECT_EQ(editor->chart->yMaximumLimit(), 8192);
}

// Windows share coefficients through the generator, so this makes sure that an edit in one does
// not reach the element of the other. Point 2 of the second element stays at 1024 (2 * 512), and
// after the second window's release the first keeps its dragged 3000 and its untouched 3072.
TEST(DrcEditor, TwoWindowsWriteOnlyTheirOwnElement)
{
    Curves c;
    DrcCurveEditor *first = c.drc("/crv/drc");
    DrcCurveEditor *second = c.drc("/crv/drcnr");
    ASSERT_TRUE(first && second);
    hover(first, 2);
    emit first->chartView->SignalScatterReleased(QPointF(0.1, 3000));
    EXPECT_EQ(c.values("/crv/drc")[2], 3000u);
    EXPECT_EQ(c.values("/crv/drcnr")[2], 1024u);
    hover(second, 6);
    emit second->form.compressCoeffKSlider->sliderReleased();
    EXPECT_EQ(c.values("/crv/drcnr"), kDefaultCurve);
    EXPECT_EQ(c.values("/crv/drc")[2], 3000u);
    EXPECT_EQ(c.values("/crv/drc")[6], 3072u);
}

// Closing only schedules the deletion, so the pending delete events are sent by hand before the
// guarded pointer is checked. Destroying the generator removes its remaining editor at once, with
// no event loop in between.
TEST(DrcEditor, ClosingDeletesAndAGoneGeneratorClosesItsEditors)
{
    Curves c;
    QPointer<QWidget> closed = c.drc("/crv/drc");
    QPointer<QWidget> open = c.drc("/crv/drcnr");
    ASSERT_TRUE(closed && open);
    closed->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    c.generator.reset();
    EXPECT_TRUE(open.isNull());
}

// A hidden element must add no row. The height is taken before both calls, so the growth of
// exactly 37 also proves that the hidden one took no space.
TEST(DrcEditor, CellRowAndHiddenElement)
{
    Curves c;
    DataCell *cell = c.generator->CreateDataCell(c.generator.get(), "/crv", "Curves", -1, 0);
    const int height = cell->groupBox->height();
    c.generator->AppendDataPushButtonForDrcCompressCurveUI(cell, -1, "/crv/drchid", "DrcHidden", "Edit Curve",
                                                           c.element("/crv/drchid"));
    EXPECT_EQ(cell->findChild<QWidget *>("layoutWidget_5"), nullptr);
    c.generator->AppendDataPushButtonForDrcCompressCurveUI(cell, -1, "/crv/drc", "Drc", "Edit Curve",
                                                           c.element("/crv/drc"));
    auto *row = cell->groupBox->findChild<QWidget *>("layoutWidget_5");
    ASSERT_TRUE(row);
    EXPECT_EQ(cell->groupBox->height(), height + 37);
    auto *label = row->findChild<QLineEdit *>("Drc");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->width(), 200);
    auto *button = row->findChild<QPushButton *>("pushButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Edit Curve");
    // Each click opens a new window rather than raising the existing one, hence two visible
    // editors at the end.
    button->click();
    button->click();
    int windows = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        windows += qobject_cast<DrcCurveEditor *>(top) && top->isVisible() ? 1 : 0;
    EXPECT_EQ(windows, 2);
}
