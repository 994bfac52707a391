// The gamma curve editor: opening checks, first-opening texts and curves, drags
// and "Set", coefficient and offset, modes, axis ranges, and the curve of each
// opening being the element's own.
#include "curvetest_util.h"

#include "cells/cells.h"
#include "qdoubleslider.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using curvetest::Curves;
using namespace QtCharts;

namespace {

// Inputs of the control points for 45 and 49 values, in point order, so an index into them is also
// an index into the element's values. The tests below lean on two entries of the first: point 20
// sits at input 64 and point 36 at input 1024.
const std::vector<int> &p45 = curvemath::gammaPositions(45);
const std::vector<int> &p49 = curvemath::gammaPositions(49);

// Selects a control point as the mouse would, by emitting the scatter series' own hovered signal
// with that point's coordinates. The move and release signals of the chart view carry a position
// but no point index, so a drag needs this call first to tell the editor which point it moves.
void hover(GammaCurveEditor *editor, int index)
{
    emit editor->m_gammaPointSeries->hovered(editor->m_gammaPointSeries->at(index), true);
}

// Collects the inputs of a series' points in series order, which lets a whole layout be compared
// with a position table in one check.
QVector<double> xs(const QXYSeries *series)
{
    QVector<double> out;
    for (const QPointF &p : series->pointsVector())
        out << p.x();
    return out;
}

// Widens the integer positions to the doubles that chart points hold, so that the two vectors
// compare directly.
QVector<double> toDoubles(const std::vector<int> &values)
{
    return QVector<double>(values.begin(), values.end());
}

// QLineEdit::setText does not emit editingFinished, so the signal is sent by hand. Without it the
// editor would keep its old curve and the typed text would go unprocessed.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->editingFinished();
}

} // namespace

// Opens one path per row and compares both the warning and the resulting editor. A refused opening
// has to give a null pointer, and an accepted one has to show the mode that matches its value
// count.
TEST(GammaEditor, OpeningTable)
{
    struct Row
    {
        const char *path;
        bool loaded;
        // Doubles as the expected mode: 45 or 49 also selects the combo text and the position
        // table in the checks below.
        int points; // 0: refused
        QString warning;
    } rows[] = {
        {"/crv/g45", true, 45, {}},
        {"/crv/g49", true, 49, {}},
        {"/crv/g44", true, 0, "Gamma point number not match required 45 or 49."},
        {"/crv/g50", true, 0, "Gamma point number not match required 45 or 49."},
        {"/crv/gs16", true, 0, "Gamma point number not match required 45 or 49."},
        {"/crv/gf", true, 0, "Gamma point number not match required 45 or 49."},
        {"/crv/luma", true, 0, "Gamma point number not match required 45 or 49."},
        {"/crv/nothing", true, 0, {}},
        {"/uapi/0/ctl/g45", true, 45, {}},
        {"/uapi/0/ctl/g45", false, 45, {}},
        {"/crv/g45", false, 0, "Please load IQ file first."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.path << (row.loaded ? " loaded" : " no IQ file"));
        // Each row gets a fresh fixture, so warnings from one opening can't be counted in the
        // next.
        Curves c(row.loaded);
        GammaCurveEditor *editor = c.gamma(row.path);
        // An empty expected text means no warning at all, not a warning without text. The row for
        // "/crv/nothing" needs this difference: the opening is refused, but silently.
        EXPECT_EQ(c.warnings(), row.warning.isEmpty() ? QStringList() : QStringList{"warning:Warning:" + row.warning});
        if (!row.points) {
            EXPECT_EQ(editor, nullptr);
            // A refused row has no editor, so the remaining checks would dereference null.
            continue;
        }
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->form.combocurveControlPointNumber->currentText(), row.points == 45 ? "Num:45" : "Num:49");
        EXPECT_EQ(editor->form.combocurveControlPointNumber->count(), 6);
        EXPECT_EQ(xs(editor->m_gammaPointSeries), toDoubles(row.points == 45 ? p45 : p49));
        EXPECT_EQ(editor->chart->axisX->min(), 0);
        // The input axis ends at 4096 while the value axis ends at 4095: inputs run over 0 to 4096
        // inclusive, but the largest stored value is 4095.
        EXPECT_EQ(editor->chart->axisX->max(), 4096);
        EXPECT_EQ(editor->chart->axisY->max(), 4095);
        EXPECT_FALSE(editor->form.btnDeleteCustomPoints->isEnabled());
        EXPECT_FALSE(editor->form.btnEditCustomPoints->isEnabled());
        EXPECT_EQ(editor->chart->title(), QString::fromLatin1(row.path));
    }
}

// Pins what a newly opened window shows before anyone touches it. The coefficient reads 2.20, yet
// the points still follow the element's stored values, so the coefficient shown has not been
// applied to the curve.
TEST(GammaEditor, FirstOpeningTextsAndCurves)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45", "Gamma45");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), "Gamma45");
    EXPECT_EQ(editor->form.gammaCoeffLineEdit->text(), "2.20");
    EXPECT_EQ(editor->form.offsetLineEdit->text(), "0.00");
    EXPECT_DOUBLE_EQ(editor->form.gammaCoeffSlider->value(), 2.2);
    EXPECT_DOUBLE_EQ(editor->form.offsetSlider->value(), 0);
    const QList<QAbstractSeries *> series = editor->chart->series();
    // The count is asserted before indexing. The reference spline has to be the first series
    // added, since it is looked up by position and not through a member.
    ASSERT_EQ(series.size(), 3);
    auto *reference = qobject_cast<QSplineSeries *>(series[0]);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->name(), "Original Curve");
    EXPECT_EQ(reference->pen().color(), QColor(Qt::blue));
    EXPECT_EQ(reference->pen().width(), 1);
    EXPECT_FALSE(reference->pointsVisible());
    EXPECT_EQ(editor->m_gammaCurveSeries->name(), "Gamma45");
    EXPECT_EQ(editor->m_gammaCurveSeries->pen().color(), QColor(Qt::red));
    EXPECT_EQ(editor->m_gammaCurveSeries->pen().width(), 2);
    EXPECT_EQ(editor->m_gammaPointSeries->markerSize(), 12);
    // One sample per input from 0 to 4096 inclusive, so an input can be used directly as an index
    // into the curve.
    EXPECT_EQ(editor->m_gammaCurveSeries->count(), 4097);
    // The control points lie on the element's values; the drawn curve is limited.
    const QVector<uint> values = c.values("/crv/g45");
    for (int i = 0; i < 45; ++i)
        EXPECT_NEAR(editor->m_gammaPointSeries->at(i).y(), values[i], 1e-6) << i;
    for (const QPointF &p : editor->m_gammaCurveSeries->pointsVector())
        ASSERT_LE(p.y(), 4095.0);
    // Reading the values back right after opening has to return the element's integers unchanged,
    // so the way through doubles and the drawn curve loses nothing.
    EXPECT_EQ(editor->elementValues(), values);
}

// The element holds its own inputs as values here, so point 36 shows 1024 in both fields. Entering
// a point selects it and sets the vertical cursor; leaving it brings back the arrow.
TEST(GammaEditor, HoverFillsThePositionAndSetsTheCursor)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);
    hover(editor, 36);
    EXPECT_EQ(editor->form.curvePointXLineEdit->text(), "1024");
    EXPECT_EQ(editor->form.curvePointYLineEdit->text(), "1024");
    EXPECT_EQ(editor->m_selectedPointIndex, 36);
    EXPECT_EQ(editor->chartView->cursor().shape(), Qt::SizeVerCursor);
    emit editor->m_gammaPointSeries->hovered(editor->m_gammaPointSeries->at(36), false);
    EXPECT_EQ(editor->chartView->cursor().shape(), Qt::ArrowCursor);
}

// Runs one point through either a drag or the Set button. A drag changes the chart on each move
// and the element on release, while Set changes the chart alone. Both leave the point's input
// where it was.
TEST(GammaEditor, DragAndSetRows)
{
    struct Row
    {
        const char *name;
        int point; // -1: none hovered
        double y;
        bool viaSet;
        bool moves;
        // Element value expected afterwards. Where nothing is written it is the value before the
        // action, such as 64 for point 20, whose input is 64.
        uint stored;
    } rows[] = {
        {"first point moves", 0, 300, false, true, 300},
        {"last point fixed", 44, 100, false, false, 4095},
        {"above 4095 stops there", 20, 9000, false, true, 4095},
        {"below 0 stops at 0", 20, -7, false, true, 0},
        {"Set moves without writing", 20, 123, true, true, 64},
        {"Set without a hover does nothing", -1, 123, true, false, 64},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Curves c;
        GammaCurveEditor *editor = c.gamma("/crv/g45");
        ASSERT_TRUE(editor);
        // The row without a hover still needs a point to watch, so it takes point 20 and expects
        // it to stay put.
        const int probe = row.point < 0 ? 20 : row.point;
        const QPointF before = editor->m_gammaPointSeries->at(probe);
        if (row.point >= 0)
            hover(editor, row.point);
        if (row.viaSet) {
            editor->form.curvePointYLineEdit->setText(QString::number(row.y));
            editor->form.setCurvePointBtn->click();
        } else {
            // The input 3000 is far from the points used here on purpose: the drag has to ignore
            // it and take only the height, which the unchanged x below confirms.
            emit editor->chartView->SignalScatterMove(QPointF(3000, row.y));
            // The element starts with each value equal to its input, except that the last one is
            // capped at 4095, hence the minimum.
            EXPECT_EQ(c.values("/crv/g45")[probe], uint(qMin(p45[size_t(probe)], 4095))) << "a move writes nothing";
            emit editor->chartView->SignalScatterReleased(QPointF(3000, row.y));
        }
        const QPointF after = editor->m_gammaPointSeries->at(probe);
        EXPECT_EQ(after.x(), before.x());
        EXPECT_EQ(after != before, row.moves);
        EXPECT_EQ(c.values("/crv/g45")[probe], row.stored);
        // One packet is expected for a drag that moves its point. The fixed last point sends none
        // although a release was emitted, and Set sends none although its point moved.
        EXPECT_EQ(c.packets(), row.moves && !row.viaSet ? 1 : 0);
        // The field has to show the height after limiting, not the one asked for: dragging to 9000
        // leaves 4095 in it. Rows that move nothing are left out because the field then need not
        // match the point.
        if (row.moves)
            EXPECT_EQ(editor->form.curvePointYLineEdit->text(), QString::number(after.y(), 'g', 6));
    }
}

// Drives the coefficient and offset through their text fields and sliders, and checks that text,
// slider, curve, element and packets agree. Typing and releasing a slider write to the element;
// moving a slider changes only the curve and the points.
TEST(GammaEditor, CoefficientAndOffsetRows)
{
    struct Row
    {
        const char *name;
        std::function<void(GammaCurveEditor *)> act;
        // Typed text stays as typed when it is in range ("2.2"), while a value coming from the
        // coefficient slider is shown with two decimals ("2.20"). Out-of-range input is replaced
        // by the limit, so 25 becomes "20", and letters end at the lower limit 0.01 just as 0
        // does.
        QString coeffText, offsetText;
        // The offset slider stops at 64 although the field accepts up to 4096. Typing 5000
        // therefore gives the text "4096" with the slider at 64, and the curve follows the text:
        // 1180 is stored, not the 1896 that offset 64 gives.
        double coeffSlider, offsetSlider;
        // Stored values drop the fraction. Input 1024 is a quarter of 4096, so coefficient 2.2
        // gives 4095 * 0.25^(1/2.2), about 2180.7, stored as 2180, and coefficient 20 gives about
        // 3820.8, stored as 3820.
        uint at1024; // element value at input 1024 (point 36), 0 when not written
        int packets;
    } rows[] = {
        {"coefficient 0 typed", [](GammaCurveEditor *e) { typeInto(e->form.gammaCoeffLineEdit, "0"); }, "0.01", "0.00",
         0.01, 0, 0, 1},
        {"coefficient letters", [](GammaCurveEditor *e) { typeInto(e->form.gammaCoeffLineEdit, "abc"); }, "0.01",
         "0.00", 0.01, 0, 0, 1},
        {"coefficient 25", [](GammaCurveEditor *e) { typeInto(e->form.gammaCoeffLineEdit, "25"); }, "20", "0.00", 20,
         0, 3820, 1},
        {"coefficient 2.2 typed", [](GammaCurveEditor *e) { typeInto(e->form.gammaCoeffLineEdit, "2.2"); }, "2.2",
         "0.00", 2.2, 0, 2180, 1},
        {"offset 64 typed", [](GammaCurveEditor *e) { typeInto(e->form.offsetLineEdit, "64"); }, "2.20", "64", 2.2, 64,
         1896, 1},
        {"offset 5000 typed", [](GammaCurveEditor *e) { typeInto(e->form.offsetLineEdit, "5000"); }, "2.20", "4096",
         2.2, 64, 1180, 1},
        {"coefficient slider moved", [](GammaCurveEditor *e) {
             e->form.gammaCoeffSlider->setValue(1.0, true);
             // The signal's argument is 0 while the slider stands at 1.0. The text "1.00" shows
             // that the handler reads the slider's value and not the argument.
             emit e->form.gammaCoeffSlider->sliderMoved(0);
         }, "1.00", "0.00", 1.0, 0, 1024, 0},
        {"coefficient slider released", [](GammaCurveEditor *e) {
             e->form.gammaCoeffSlider->setValue(2.2, true);
             emit e->form.gammaCoeffSlider->sliderReleased();
         }, "2.20", "0.00", 2.2, 0, 2180, 1},
        {"offset slider released", [](GammaCurveEditor *e) {
             e->form.offsetSlider->setValue(64, true);
             emit e->form.offsetSlider->sliderReleased();
         }, "2.20", "64", 2.2, 64, 1896, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Curves c;
        GammaCurveEditor *editor = c.gamma("/crv/g45");
        ASSERT_TRUE(editor);
        row.act(editor);
        EXPECT_EQ(editor->form.gammaCoeffLineEdit->text(), row.coeffText);
        EXPECT_EQ(editor->form.offsetLineEdit->text(), row.offsetText);
        EXPECT_DOUBLE_EQ(editor->form.gammaCoeffSlider->value(), row.coeffSlider);
        EXPECT_DOUBLE_EQ(editor->form.offsetSlider->value(), row.offsetSlider);
        EXPECT_EQ(c.packets(), row.packets);
        if (row.packets) {
            EXPECT_EQ(c.values("/crv/g45")[36], row.at1024);
            EXPECT_EQ(c.values("/crv/g45")[0], 0u);
            EXPECT_EQ(c.values("/crv/g45")[44], row.at1024 ? 4095u : c.values("/crv/g45")[44]);
        } else {
            EXPECT_EQ(c.values("/crv/g45")[36], 1024u) << "a moved slider writes nothing";
            // With coefficient 1 the curve at this input is 4095 * 0.25 = 1023.75, which lies
            // within the tolerance of 1 around 1024.
            EXPECT_NEAR(editor->m_gammaPointSeries->at(36).y(), row.at1024, 1.0);
        }
        // Control points sit on the new curve.
        for (const QPointF &p : editor->m_gammaPointSeries->pointsVector())
            ASSERT_EQ(p.y(), editor->m_gammaCurveY[size_t(p.x())]);
    }
}

// The offset field and its slider can disagree once a value above 64 is typed. Releasing the
// coefficient slider then computes with the slider's 64, giving the same 1896 as in the offset
// rows above, and stores 64 in the generator, while the field goes on showing 100.
TEST(GammaEditor, CoefficientSliderUsesTheSliderOffsetAfterALargeTypedOne)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);
    typeInto(editor->form.offsetLineEdit, "100");
    EXPECT_EQ(editor->form.offsetSlider->value(), 64);
    emit editor->form.gammaCoeffSlider->sliderReleased();
    EXPECT_EQ(c.values("/crv/g45")[36], 1896u);
    EXPECT_EQ(editor->form.offsetLineEdit->text(), "100");
    EXPECT_EQ(c.generator->m_gammaOffset, 64);
}

// Choosing another number of control points has to change which points are offered and nothing
// else: the samples stay equal and no packet is sent until a point is dragged.
TEST(GammaEditor, ModesSwitchControlPointsOnly)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);
    const std::vector<double> curve = editor->m_gammaCurveY;
    editor->form.combocurveControlPointNumber->setCurrentIndex(0);
    EXPECT_EQ(editor->m_controlPointsNum, 13);
    EXPECT_EQ(xs(editor->m_gammaPointSeries), toDoubles(curvemath::builtinControlPointModes()[0].positions));
    // Entry 5 needs 49 values, which this element lacks, so the box has to return to entry 4 and
    // the 45 points.
    editor->form.combocurveControlPointNumber->setCurrentIndex(5);
    EXPECT_EQ(editor->form.combocurveControlPointNumber->currentIndex(), 4);
    EXPECT_EQ(editor->m_controlPointsNum, 45);
    EXPECT_EQ(xs(editor->m_gammaPointSeries), toDoubles(p45));
    EXPECT_EQ(editor->m_gammaCurveY, curve);
    EXPECT_EQ(c.packets(), 0);
    // A drag in a sparse mode bends the curve through its 24 knots.
    editor->form.combocurveControlPointNumber->setCurrentIndex(3);
    hover(editor, 10);
    emit editor->chartView->SignalScatterReleased(QPointF(48, 400));
    // Point 10 of this mode sits at input 48, so the sample there takes exactly the dragged
    // height.
    EXPECT_EQ(editor->m_gammaCurveY[48], 400);
    EXPECT_EQ(c.packets(), 1);

    // The limit works one way only: an element with 49 values may be edited through 45 points.
    Curves d;
    GammaCurveEditor *wide = d.gamma("/crv/g49");
    ASSERT_TRUE(wide);
    wide->form.combocurveControlPointNumber->setCurrentIndex(4);
    EXPECT_EQ(wide->m_controlPointsNum, 45);
}

// The range sliders zoom the view. One is tried through a move and the other through a release,
// and in both cases the samples, the points and the element must stay as they were and the chart's
// input limit must remain 4096.
TEST(GammaEditor, AxisSlidersTouchOnlyTheAxes)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);
    const std::vector<double> curve = editor->m_gammaCurveY;
    const QVector<QPointF> points = editor->m_gammaPointSeries->pointsVector();
    editor->form.curveControlMaxRangeSliderX->setValue(1024);
    emit editor->form.curveControlMaxRangeSliderX->sliderMoved(1024);
    editor->form.curveControlMaxRangeSliderY->setValue(2048);
    emit editor->form.curveControlMaxRangeSliderY->sliderReleased();
    EXPECT_EQ(editor->chart->axisX->max(), 1024);
    EXPECT_EQ(editor->chart->axisY->max(), 2048);
    EXPECT_EQ(editor->form.curveControlMaxRangeLabelX->text(), "1024");
    EXPECT_EQ(editor->form.curveControlMaxRangeLabelY->text(), "2048");
    EXPECT_EQ(editor->chart->xMaximumLimit(), 4096);
    EXPECT_EQ(editor->m_gammaCurveY, curve);
    EXPECT_EQ(editor->m_gammaPointSeries->pointsVector(), points);
    EXPECT_EQ(c.packets(), 0);
}

// Coefficient and offset carry over from one window to the next through the shared generator, but
// the curve must not. The second window shows 1.50 and 10 and still draws the values of its own
// element.
TEST(GammaEditor, EveryOpeningStartsFromItsOwnElement)
{
    Curves c;
    GammaCurveEditor *first = c.gamma("/crv/g45");
    ASSERT_TRUE(first);
    typeInto(first->form.gammaCoeffLineEdit, "1.5");
    typeInto(first->form.offsetLineEdit, "10");
    // Taken before the second window opens, so the checks below also notice an opening that
    // changes the element.
    const QVector<uint> g49 = c.values("/crv/g49");
    GammaCurveEditor *second = c.gamma("/crv/g49");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->form.gammaCoeffLineEdit->text(), "1.50");
    EXPECT_EQ(second->form.offsetLineEdit->text(), "10");
    EXPECT_DOUBLE_EQ(second->form.gammaCoeffSlider->value(), 1.5);
    EXPECT_DOUBLE_EQ(second->form.offsetSlider->value(), 10);
    for (int i = 0; i < 49; ++i)
        EXPECT_NEAR(second->m_gammaPointSeries->at(i).y(), g49[i], 1e-6) << i;
    // Its first drag keeps its own curve elsewhere.
    hover(second, 10);
    emit second->chartView->SignalScatterReleased(QPointF(10, 11));
    // Only the dragged entry may differ. If the curve of the first window or the remembered
    // coefficient leaked into this one, the other 48 values would change on this write.
    QVector<uint> expected = g49;
    expected[10] = 11;
    EXPECT_EQ(c.values("/crv/g49"), expected);
}

// The upper limit follows the element: 255 for "/crv/g8", with the last value reaching exactly
// that after a coefficient is applied. An element without a range falls back to 0 to 4095.
TEST(GammaEditor, StoredValuesKeepToTheElementTypeAndRangeDefaults)
{
    Curves c;
    GammaCurveEditor *small = c.gamma("/crv/g8");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->chart->axisY->max(), 255);
    typeInto(small->form.gammaCoeffLineEdit, "2.2");
    for (uint v : c.values("/crv/g8"))
        EXPECT_LE(v, 255u);
    EXPECT_EQ(c.values("/crv/g8")[44], 255u);
    GammaCurveEditor *noRange = c.gamma("/crv/gnr");
    ASSERT_TRUE(noRange);
    EXPECT_EQ(noRange->chart->axisY->min(), 0);
    EXPECT_EQ(noRange->chart->axisY->max(), 4095);
}

// Both windows are open at once on one generator, so a drag in the first has to reach the first
// element even though the second was opened later.
TEST(GammaEditor, TwoWindowsWriteOnlyTheirOwnElement)
{
    Curves c;
    GammaCurveEditor *first = c.gamma("/crv/g45");
    GammaCurveEditor *second = c.gamma("/crv/gnr");
    ASSERT_TRUE(first && second);
    const QVector<uint> before = c.values("/crv/gnr");
    hover(first, 30);
    emit first->chartView->SignalScatterReleased(QPointF(384, 5));
    EXPECT_EQ(c.values("/crv/g45")[30], 5u);
    EXPECT_EQ(c.values("/crv/gnr"), before);
}

// Rows are added to a cell first and windows opened by click later. Adding a row doesn't check the
// value count: "/crv/luma" gets its button, and the refusal comes as a warning when it is clicked.
TEST(GammaEditor, CellRowButtonOpensAWindowPerClick)
{
    Curves c;
    DataCell *cell = c.generator->CreateDataCell(c.generator.get(), "/crv", "Curves", -1, 0);
    c.generator->AppendDataPushButtonForUIGamma(cell, -1, "/crv/ghid", "GammaHidden", "Edit Curve",
                                                qobject_cast<IQGroup *>(c.fake.iqDocument()->GetObject("/crv/ghid")));
    c.generator->AppendDataPushButtonForUIGamma(cell, -1, "/crv/nothing", "None", "Edit Curve", nullptr);
    // Neither call before this may add a row, and the height is recorded only afterwards, so the
    // 37 pixels checked below belong to a single row.
    EXPECT_EQ(cell->groupBox->findChild<QWidget *>("layoutWidget_4"), nullptr);
    const int height = cell->groupBox->height();
    c.generator->AppendDataPushButtonForUIGamma(cell, -1, "/crv/luma", "Luma Table", "Edit Curve", nullptr);
    auto *row = cell->groupBox->findChild<QWidget *>("layoutWidget_4");
    ASSERT_TRUE(row);
    EXPECT_EQ(cell->groupBox->height(), height + 37);
    auto *button = row->findChild<QPushButton *>("pushButton");
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(c.warnings(), QStringList{"warning:Warning:Gamma point number not match required 45 or 49."});
    c.generator->AppendDataPushButtonForUIGamma(cell, -1, "/crv/g45", "Gamma45", "Edit Curve", nullptr);
    QList<QPushButton *> buttons = cell->groupBox->findChildren<QPushButton *>("pushButton");
    // Both rows name their button "pushButton", so the last one found is taken as the row just
    // added. Two clicks have to give two separate windows, not raise the first again.
    buttons.last()->click();
    buttons.last()->click();
    int windows = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        windows += qobject_cast<GammaCurveEditor *>(top) && top->isVisible() ? 1 : 0;
    EXPECT_EQ(windows, 2);
}

// Qt Charts strokes the whole 4097-sample path on every replace and every paint.
TEST(GammaEditor, AMovePaintsOnceWithPointAndCurveAndAReleaseInPlaceRedrawsNothing)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);
    // Lets the paints caused by opening finish before the watch is installed; otherwise they would
    // be counted with those of the move.
    uigentest::pumpFor(20);
    curvetest::PaintWatch watch(editor->chartView->viewport());
    QList<QPointF> shown; // control point y, curve y at its input
    watch.onPaint = [&] {
        // Sampled during the paint itself. Point 20 lies at input 64, so equal heights show that
        // the point and the curve were updated before the same paint.
        shown << QPointF(editor->m_gammaPointSeries->at(20).y(), editor->m_gammaCurveSeries->at(64).y());
    };
    int curveReplaced = 0, pointReplaced = 0;
    QObject::connect(editor->m_gammaCurveSeries, &QXYSeries::pointsReplaced, [&] { ++curveReplaced; });
    QObject::connect(editor->m_gammaPointSeries, &QXYSeries::pointReplaced, [&] { ++pointReplaced; });
    hover(editor, 20);
    emit editor->chartView->SignalScatterMove(QPointF(64, 300));
    uigentest::pumpFor(20);
    EXPECT_EQ(shown, QList<QPointF>{QPointF(300, 300)}) << "one paint, point and curve together";
    // Released exactly where the last move left the point, so the element is written and a packet
    // sent, but neither series is replaced again.
    emit editor->chartView->SignalScatterReleased(QPointF(64, 300));
    EXPECT_EQ(c.values("/crv/g45")[20], 300u);
    EXPECT_EQ(c.packets(), 1);
    uigentest::pumpFor(20);
    EXPECT_EQ(curveReplaced, 1);
    EXPECT_EQ(pointReplaced, 1);
    EXPECT_EQ(watch.paints, 1) << "the release finds the curve drawn";
    // A coefficient released where it was moved: one replace, one paint.
    emit editor->form.gammaCoeffSlider->sliderMoved(0);
    uigentest::pumpFor(20);
    emit editor->form.gammaCoeffSlider->sliderReleased();
    uigentest::pumpFor(20);
    EXPECT_EQ(curveReplaced, 2);
    EXPECT_EQ(watch.paints, 2);
    EXPECT_EQ(c.packets(), 2);
    EXPECT_EQ(c.values("/crv/g45")[20], uint(editor->m_gammaCurveY[64]));
}

// Moves and releases have different timing. A move updates the samples immediately and leaves the
// costly series replacement to the event loop, so three moves in a row cost one replacement. A
// release replaces at once, since the final curve must not wait.
TEST(GammaEditor, MovesReplaceTheCurveOncePerPassAndReleasesAtOnce)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);
    int replaced = 0;
    QObject::connect(editor->m_gammaCurveSeries, &QXYSeries::pointsReplaced, [&] { ++replaced; });
    hover(editor, 20);
    for (int y : {100, 200, 300})
        emit editor->chartView->SignalScatterMove(QPointF(64, y));
    EXPECT_EQ(editor->m_gammaCurveY[64], 300) << "the samples follow every move";
    EXPECT_EQ(replaced, 0);
    uigentest::pumpFor(20);
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(editor->m_gammaCurveSeries->at(64).y(), 300);
    emit editor->chartView->SignalScatterMove(QPointF(64, 350));
    // The move just before leaves a replacement pending. The release has to absorb it, bringing
    // the count from 1 to 2 and not to 3, and the later pump confirms that nothing more follows.
    emit editor->chartView->SignalScatterReleased(QPointF(64, 400));
    EXPECT_EQ(replaced, 2);
    EXPECT_EQ(editor->m_gammaCurveSeries->at(64).y(), 400);
    EXPECT_EQ(c.values("/crv/g45")[20], 400u);
    uigentest::pumpFor(20);
    EXPECT_EQ(replaced, 2) << "nothing left pending after the release";
    // Moving the coefficient slider does the same.
    emit editor->form.gammaCoeffSlider->sliderMoved(0);
    EXPECT_EQ(replaced, 2);
    uigentest::pumpFor(20);
    EXPECT_EQ(replaced, 3);
}
