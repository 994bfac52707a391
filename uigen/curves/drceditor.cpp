// The DRC compress curve editor window.
#include "curveeditors.h"

#include "cells/cells.h"
#include "datachart.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "mainwindowservices.h"
#include "prompts.h"
#include "qdoubleslider.h"
#include "spline.h"
#include "uigenerator.h"

#include <QApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QSplineSeries>

using namespace QtCharts;

using curveeditors::documentOf;
using curveeditors::mainWidgetOf;

namespace {

// The editor stores its points with setUIntArray, so open draws a curve only for these three
// types.
bool isUnsignedType(const QString &type)
{
    return type == QLatin1String("u8") || type == QLatin1String("u16") || type == QLatin1String("u32");
}

// The element's range, or the curve's own span when the element gives none.
void yRange(const JsonAttr &attr, double fallbackMax, double &lo, double &hi)
{
    lo = attr.range(0);
    hi = attr.range(1);
    // Both ends must be -5050 for the fallback to apply; a range with just one end at that value
    // is taken as it stands.
    if (lo == -5050 && hi == -5050) {
        lo = 0;
        hi = fallbackMax;
    }
}

// NaN fails both comparisons and comes back unchanged, so this limits numbers only.
double limited(double value, double lo, double hi)
{
    return value > hi ? hi : value < lo ? lo : value;
}

} // namespace

// Returns null when the element is not found or iqFileLoadedFor refuses. A returned editor does
// not prove that a curve is drawn: open reports nothing and may leave early, and the window is
// returned all the same.
QWidget *curveeditors::openDrcEditor(UIGenerator *generator, const QString &path, const QString &alias)
{
    IQGroupFilter *document = documentOf(generator);
    IQElement *element = document ? document->GetElement(path) : nullptr;
    QWidget *mainWidget = mainWidgetOf(generator);
    if (!element) {
        prompts::warning(mainWidget, QStringLiteral("Warning"), QStringLiteral("Can not find element: ") + path);
        return nullptr;
    }
    // Has to come before the editor is created, because the constructor already shows the window.
    if (!curveeditors::iqFileLoadedFor(generator, path))
        return nullptr;
    auto *editor = new DrcCurveEditor(generator, path, alias);
    editor->open(element);
    return editor;
}

// Sizes both sample buffers to 3072 once; the spline and formula calls later write through data()
// and rely on that length. The window is shown here with an empty chart, and open adds the curves.
DrcCurveEditor::DrcCurveEditor(UIGenerator *generator, const QString &path, const QString &alias)
    : CurveEditorWindow(generator, path, alias), m_drcCurveX(curvemath::kDrcSampleCount),
      m_drcCurveY(curvemath::kDrcSampleCount)
{
    form.setupUi(this);
    chart = new DataChart();
    chartView = new DataChartView(chart);
    auto *layout = new QVBoxLayout();
    layout->addWidget(chartView);
    form.curveWidget->setLayout(layout);

    // One row per coefficient, with the limits of its slider and spin box. The upper limit of 0.6
    // for P keeps 1 - P at 0.4 or more, which the formula needs because it divides by a power of
    // it.
    struct Control
    {
        QDoubleSlider *slider;
        int sliderDecimals;
        double sliderMin, sliderMax;
        QDoubleSpinBox *spin;
        int spinDecimals;
        double spinMin, spinMax;
    } controls[] = {
        {form.compressCoeffKSlider, 2, 0.01, 4, form.compressCoeffKSpin, 2, 0, 4},
        {form.compressCoeffAlphaSlider, 1, 0, 8, form.compressCoeffAlphaSpin, 1, 0, 8},
        {form.compressCoeffPSlider, 2, 0, 0.6, form.compressCoeffPSpin, 2, 0, 0.6},
    };
    for (const Control &c : controls) {
        c.slider->setDecimals(c.sliderDecimals);
        c.slider->setRange(c.sliderMin, c.sliderMax);
        // Decimals are set before the range because QDoubleSpinBox rounds the bounds to the
        // decimals in force at that time.
        c.spin->setDecimals(c.spinDecimals);
        c.spin->setRange(c.spinMin, c.spinMax);
        c.spin->setSingleStep(0.1);
    }
    setWindowTitle(alias);
    show();
    chart->setTitle(path);
}

DrcCurveEditor *DrcCurveEditor::ofChartView(QWidget *view)
{
    return curveeditors::editorOfChartView<DrcCurveEditor>(view);
}

// Checks the element, presets the controls, fills the sample buffers and then adds the curves
// through the generator's signal, whose slot leads back to addCurve. Handlers are connected last,
// and drawn becomes true only when every step has passed. An element of another type leaves the
// chart empty without a message.
void DrcCurveEditor::open(IQElement *element)
{
    if (!isUnsignedType(element->jsonAttr.type()))
        return;
    double lo = 0, hi = 0;
    yRange(element->jsonAttr, curvemath::kDrcMaxValue, lo, hi);
    chart->setAxisRange(0, 1, lo, hi);
    // Each stored value becomes one knot below, so any count but 17 would leave knots unset or
    // values unused.
    const QVector<uint> values = element->uintArray();
    if (values.size() != curvemath::kDrcPointCount) {
        prompts::warning(mainWidgetOf(generator), QStringLiteral("Warning"),
                         QStringLiteral("Compress curve point number not match required 17."));
        return;
    }
    // The widgets take the generator's coefficients before connectControls runs, so presetting
    // them cannot start a recalculation or a write.
    form.compressCoeffKSpin->setValue(generator->m_drcCoeffK);
    form.compressCoeffKSlider->setValue(generator->m_drcCoeffK, false);
    form.compressCoeffAlphaSpin->setValue(generator->m_drcCoeffAlpha);
    form.compressCoeffAlphaSlider->setValue(generator->m_drcCoeffAlpha, false);
    form.compressCoeffPSpin->setValue(generator->m_drcCoeffP);
    form.compressCoeffPSlider->setValue(generator->m_drcCoeffP, false);
    // Both branches below evaluate the spline at these abscissas, so they must be in place first.
    curvemath::fillDrcSampleX(m_drcCurveX.data());

    IQGroupFilter *document = documentOf(generator);
    // With a loaded document the curve runs through the element's stored values, and the
    // coefficients only preset the controls. Otherwise the formula draws it from those
    // coefficients.
    if (document && document->iqLoaded) {
        qDebug() << "IQLoaded = 1";
        double knotX[curvemath::kDrcPointCount];
        double knotY[curvemath::kDrcPointCount];
        for (int k = 0; k < curvemath::kDrcPointCount; ++k) {
            knotX[k] = curvemath::drcControlX(k);
            knotY[k] = values[k];
        }
        // The last sample follows the stored value here; only the formula branch forces it to
        // 8192.
        SplineSpace::Spline spline(knotX, knotY, curvemath::kDrcPointCount, SplineSpace::EndCurvatures, 0.0, 0.0);
        spline.valuesAt(m_drcCurveX.data(), curvemath::kDrcSampleCount, m_drcCurveY.data());
    } else {
        qDebug() << "IQLoaded = 0";
        curvemath::drcCompressCurve(generator->m_drcCoeffK, generator->m_drcCoeffP, generator->m_drcCoeffAlpha,
                                    m_drcCurveX.data(), m_drcCurveY.data());
    }
    // The signal's parameter is a plain int pointer, hence the cast. The table itself is const, so
    // no receiver may write through it.
    int *controlIndex = const_cast<int *>(curvemath::drcControlIndex);
    // The gray curve must go first. Each addCurve call overwrites m_drcCurveSeries, so the red
    // curve, added second, is the one that later edits replace, while the gray one stays as the
    // reference.
    emit generator->SignalDataChartAddDrcCompressCurve(chartView, m_drcCurveX.data(), m_drcCurveY.data(),
                                                       curvemath::kDrcSampleCount, controlIndex,
                                                       curvemath::kDrcPointCount, QStringLiteral("Original Curve"),
                                                       QColor(Qt::gray), 1, false);
    emit generator->SignalDataChartAddDrcCompressCurve(chartView, m_drcCurveX.data(), m_drcCurveY.data(),
                                                       curvemath::kDrcSampleCount, controlIndex,
                                                       curvemath::kDrcPointCount, alias, QColor(Qt::red), 2, true);
    // addCurve sets both members, so the signal's slot must have run by now, which takes a direct
    // connection. Without the series there is nothing to edit, and no handler is connected.
    if (!m_drcCurveSeries || !m_drcPointSeries)
        return;
    connectControls();
    drawn = true;
}

// Splits each edit in two: a move recalculates with the curve's redraw deferred and writes
// nothing, while a release redraws at once and writes the element back.
void DrcCurveEditor::connectControls()
{
    connect(chartView, &DataChartView::SignalScatterMove, this, [this](QPointF point) { dragStep(point, true); });
    connect(chartView, &DataChartView::SignalScatterReleased, this, [this](QPointF point) {
        dragStep(point);
        writeBack();
    });
    const struct
    {
        QDoubleSpinBox *spin;
        QDoubleSlider *slider;
    } pairs[] = {
        {form.compressCoeffKSpin, form.compressCoeffKSlider},
        {form.compressCoeffAlphaSpin, form.compressCoeffAlphaSlider},
        {form.compressCoeffPSpin, form.compressCoeffPSlider},
    };
    // The index c is handed to coefficientStep, whose arrays must keep the same order: K, Alpha,
    // P.
    for (int c = 0; c < 3; ++c) {
        QDoubleSpinBox *spin = pairs[c].spin;
        QDoubleSlider *slider = pairs[c].slider;
        // A typed value takes the slider's path. Entering 1.5 for K sets the slider and emits
        // sliderReleased, so coefficientStep(0) reads the slider, recalculates and writeBack
        // stores the result.
        connect(spin, &QDoubleSpinBox::editingFinished, this, [spin, slider] {
            slider->setValue(spin->value(), false);
            emit slider->sliderReleased();
        });
        // Qt emits sliderMoved only when the user drags, so setting a slider from code does not
        // come back through here.
        connect(slider, &QAbstractSlider::sliderMoved, this, [this, c] { coefficientStep(c, true); });
        connect(slider, &QAbstractSlider::sliderReleased, this, [this, c] {
            coefficientStep(c);
            writeBack();
        });
    }
}

// Draws one curve and, if it is controlable, its draggable points. The curve samples are limited
// to the chart's span, since a spline can overshoot its knots, while the control points are taken
// as passed.
void DrcCurveEditor::addCurve(const double *pointX, const double *pointY, int pointNumber, const int *controlPointX,
                              int controlPointNumber, const QString &curveName, const QColor &lineColor,
                              int lineWidth, bool controlable)
{
    QVector<QPointF> points;
    points.reserve(pointNumber);
    for (int i = 0; i < pointNumber; ++i)
        points.append(QPointF(limited(pointX[i], 0, 1), limited(pointY[i], 0, curvemath::kDrcMaxValue)));
    m_drcCurveSeries = curveeditors::addCurveSeries(chart, curveName, points, lineColor, lineWidth);
    if (!controlable)
        return;
    QVector<QPointF> controlPoints;
    // controlPointX holds sample indexes, not abscissas, and each must be below pointNumber. The
    // last entry, 3071, picks the sample at x = 1.
    for (int j = 0; j < controlPointNumber; ++j)
        controlPoints.append(QPointF(pointX[controlPointX[j]], pointY[controlPointX[j]]));
    auto *control = curveeditors::addControlSeries(chart, controlPoints, lineColor, lineWidth);
    m_drcPointSeries = control;
    connect(control, &QXYSeries::hovered, this,
            [this](const QPointF &point, bool state) { hoverSelection(point, state); });
}

void DrcCurveEditor::showPosition(const QPointF &point)
{
    form.curvePointLabelX->setText(QString::asprintf("X = %.4f", point.x()));
    form.curvePointLabelY->setText(QString::asprintf("Y = %.4f", point.y()));
    if (generator)
        emit generator->SignalDataChartDrcCompressUpdateMousePos(point);
}

void DrcCurveEditor::hoverSelection(const QPointF &point, bool state)
{
    const int hovered = curveeditors::hoveredControlPoint(chartView, m_drcPointSeries, point, state);
    // A negative result keeps the earlier selection, so dragStep still has its point.
    if (hovered < 0)
        return;
    m_drcSelectedPointIndex = hovered;
    showPosition(point);
}

// Moves the selected point up or down, then runs a new spline through all control points. The
// abscissa stays fixed, which keeps the knots in ascending order.
void DrcCurveEditor::dragStep(const QPointF &point, bool deferCurve)
{
    if (!m_drcPointSeries)
        return;
    QVector<QPointF> points = m_drcPointSeries->pointsVector();
    // The last point cannot be dragged: with 17 points, indexes 0 to 15 move and 16 is refused.
    if (m_drcSelectedPointIndex < 0 || m_drcSelectedPointIndex >= points.size() - 1)
        return;
    const QPointF moved(points[m_drcSelectedPointIndex].x(), limited(point.y(), 0, curvemath::kDrcMaxValue));
    showPosition(moved);
    curveeditors::replacePoint(m_drcPointSeries, m_drcSelectedPointIndex, moved);
    // The series has the new point already, but the knots below are read from this local copy.
    points[m_drcSelectedPointIndex] = moved;

    const int n = points.size();
    if (n < 3)
        return;
    std::vector<double> knotX(n), knotY(n);
    for (int k = 0; k < n; ++k) {
        knotX[k] = points[k].x();
        knotY[k] = points[k].y();
    }
    // Raises the end knot in the local copy, so after a drag the curve ends at full scale. If the
    // element was loaded with 8000 as its last value, the spline now runs up to 8192.
    if (knotY[n - 1] < curvemath::kDrcMaxValue)
        knotY[n - 1] = curvemath::kDrcMaxValue;
    SplineSpace::Spline spline(knotX.data(), knotY.data(), n, SplineSpace::EndCurvatures, 0.0, 0.0);
    spline.valuesAt(m_drcCurveX.data(), curvemath::kDrcSampleCount, m_drcCurveY.data());
    // Only the redraw is put off. The sample buffers are already up to date, and they are what
    // writeBack reads.
    if (deferCurve) {
        deferredCurve.schedule(this);
    } else {
        replaceCurveSeries();
    }
    curveStatus();
}

// The series holds the samples as they are after a drag, limited after the formula.
void DrcCurveEditor::replaceCurveSeries()
{
    deferredCurve.replaced();
    curveeditors::replacePoints(m_drcCurveSeries, curveeditors::samplePoints(m_drcCurveX, m_drcCurveY));
}

// Shows a curve fresh from the formula: the line is redrawn now or later, but the control points
// move at once, so curveStatus can judge them right after.
void DrcCurveEditor::refreshDrcSeries(bool deferCurve)
{
    QVector<QPointF> curve(curvemath::kDrcSampleCount);
    for (int i = 0; i < curvemath::kDrcSampleCount; ++i)
        curve[i] = QPointF(limited(m_drcCurveX[i], 0, 1), limited(m_drcCurveY[i], 0, curvemath::kDrcMaxValue));
    if (deferCurve) {
        // The formula's samples lie within the limits but for rounding; the
        // deferred replace shows the same points.
        for (int i = 0; i < curvemath::kDrcSampleCount; ++i) {
            // replaceCurveSeries applies no limits of its own, so the limited values have to be in
            // the buffers before the deferred redraw reads them.
            m_drcCurveX[i] = curve[i].x();
            m_drcCurveY[i] = curve[i].y();
        }
        deferredCurve.schedule(this);
    } else {
        deferredCurve.replaced();
        curveeditors::replacePoints(m_drcCurveSeries, curve);
    }
    QVector<QPointF> control(curvemath::kDrcPointCount);
    for (int k = 0; k < curvemath::kDrcPointCount - 1; ++k) {
        const int i = curvemath::drcControlIndex[k];
        control[k] = QPointF(m_drcCurveX[i], m_drcCurveY[i]);
    }
    control[curvemath::kDrcPointCount - 1] = QPointF(1.0, m_drcCurveY[curvemath::kDrcSampleCount - 1]);
    curveeditors::replacePoints(m_drcPointSeries, control);
}

// Recalculates the whole curve from the generator's three coefficients, which replaces points that
// were dragged by hand. The new value is kept in the generator, so an editor opened later starts
// from it.
void DrcCurveEditor::coefficientStep(int coefficient, bool deferCurve)
{
    if (!generator)
        return;
    QDoubleSlider *sliders[] = {form.compressCoeffKSlider, form.compressCoeffAlphaSlider, form.compressCoeffPSlider};
    QDoubleSpinBox *spins[] = {form.compressCoeffKSpin, form.compressCoeffAlphaSpin, form.compressCoeffPSpin};
    // These point into the generator, which is why it must exist before this line.
    double *targets[] = {&generator->m_drcCoeffK, &generator->m_drcCoeffAlpha, &generator->m_drcCoeffP};
    const double value = sliders[coefficient]->value();
    *targets[coefficient] = value;
    spins[coefficient]->setValue(value);
    // Mind the order: the formula takes K, P, Alpha, while the arrays above run K, Alpha, P.
    curvemath::drcCompressCurve(generator->m_drcCoeffK, generator->m_drcCoeffP, generator->m_drcCoeffAlpha,
                                m_drcCurveX.data(), m_drcCurveY.data());
    refreshDrcSeries(deferCurve);
    curveStatus();
}

// Judges the control points alone, not the 3072 samples, so a dip of the spline between two rising
// points still counts as correct. The result is only displayed; writeBack does not consult it. The
// point series must exist.
void DrcCurveEditor::curveStatus()
{
    const QVector<QPointF> points = m_drcPointSeries->pointsVector();
    std::vector<double> ys;
    ys.reserve(points.size());
    for (const QPointF &p : points)
        ys.push_back(p.y());
    QPalette palette = form.labelCurveState->palette();
    if (curvemath::isNonDecreasing(ys.data(), int(ys.size()))) {
        form.labelCurveState->setText(QStringLiteral("Correct Curve"));
        palette.setColor(QPalette::WindowText, Qt::black);
    } else {
        form.labelCurveState->setText(QStringLiteral("Incorrect Curve"));
        palette.setColor(QPalette::WindowText, Qt::red);
    }
    form.labelCurveState->setPalette(palette);
}

// Stores the 17 control samples in the element and then has the parameter written. The element is
// looked up by path each time, so no pointer to it is kept between edits.
void DrcCurveEditor::writeBack()
{
    IQGroupFilter *document = documentOf(generator);
    IQElement *element = document ? document->GetElement(elementPath) : nullptr;
    if (!element)
        return;
    // The element's type caps the values: a sample of 300.7 becomes 300 for u16 but 255 for u8.
    const uint32_t typeMax = curvemath::unsignedTypeMax(element->jsonAttr.type().toStdString());
    const std::vector<uint32_t> stored = curvemath::drcStoredValues(m_drcCurveY.data(), typeMax);
    element->setUIntArray(QVector<uint>(stored.begin(), stored.end()));
    // This call gets only the path, so the element must hold the new values before it.
    generator->AutoWriteParam(elementPath);
}
