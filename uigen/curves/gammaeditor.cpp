// The gamma curve editor window, its file import and export, and the custom
// point dialog.
#include "curveeditors.h"

#include "platform/atomic_save.h"
#include "datachart.h"
#include "gammafile.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "mainwindowservices.h"
#include "prompts.h"
#include "qdoubleslider.h"
#include "spline.h"
#include "uigenerator.h"

#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtCharts/QLegend>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QSplineSeries>

using namespace QtCharts;

using curveeditors::documentOf;
using curveeditors::mainWidgetOf;

namespace {

// The element is looked up again at each call instead of being kept, so callers must handle null:
// that is the result when there is no document, no object at the path, or an object of another
// class.
IQElement *elementAt(UIGenerator *generator, const QString &path)
{
    IQGroupFilter *document = documentOf(generator);
    return document ? qobject_cast<IQElement *>(document->GetObject(path)) : nullptr;
}

// Limits values for drawing only; the samples in m_gammaCurveY keep whatever the spline or the
// power law produced.
double limitOutput(double y)
{
    return y > curvemath::kGammaMaxOutput ? curvemath::kGammaMaxOutput : y <= 0 ? 0.0 : y;
}

// Custom entries from this combo position on.
constexpr int kFirstCustomMode = 6;

// Numbering starts at zero: position 7 with 12 points reads "Custom1 Num:12".
QString customModeText(int position, int count)
{
    return QStringLiteral("Custom%1 Num:%2").arg(position - kFirstCustomMode).arg(count);
}

} // namespace

// Returns null when the node or its file is missing or the point count is unsupported. These
// checks are what allow open() to use the element without a null test and to read pointCount
// values from it.
QWidget *curveeditors::openGammaEditor(UIGenerator *generator, const QString &path, const QString &alias,
                                       const QString &btnStr)
{
    IQGroupFilter *document = documentOf(generator);
    IQObject *node = document ? document->GetObject(path) : nullptr;
    if (!node)
        return nullptr;
    if (!curveeditors::iqFileLoadedFor(generator, path))
        return nullptr;
    QWidget *mainWidget = mainWidgetOf(generator);
    auto *element = qobject_cast<IQElement *>(node);
    // A node that is no IQElement counts as zero points and so ends in the warning below.
    const int pointCount = element ? element->uintArray().size() : 0;
    if (pointCount != 45 && pointCount != 49) {
        prompts::warning(mainWidget, QStringLiteral("Warning"),
                         QStringLiteral("Gamma point number not match required 45 or 49."));
        return nullptr;
    }
    auto *editor = new GammaCurveEditor(generator, path, alias, pointCount);
    editor->open(element, btnStr);
    return editor;
}

// The sample vectors get their full size here and are later overwritten in place. The initialiser
// of positions reads the parameter pointCount, not the member of the same name, so it does not
// depend on declaration order.
GammaCurveEditor::GammaCurveEditor(UIGenerator *generator, const QString &path, const QString &alias,
                                   int pointCount)
    : CurveEditorWindow(generator, path, alias), m_gammaCurveX(curvemath::kGammaSampleCount),
      m_gammaCurveY(curvemath::kGammaSampleCount), pointCount(pointCount),
      positions(curvemath::gammaPositions(pointCount))
{
    form.setupUi(this);
    setWindowTitle(alias);
}

GammaCurveEditor *GammaCurveEditor::ofChartView(QWidget *view)
{
    return curveeditors::editorOfChartView<GammaCurveEditor>(view);
}

// Builds the chart, fills the mode list, presets the controls and fits the curve to the element's
// values. The control signals are connected last, so nothing set here can run a handler and write
// to the element.
void GammaCurveEditor::open(IQElement *element, const QString &btnStr)
{
    show();
    chart = new DataChart();
    chartView = new DataChartView(chart);
    auto *layout = new QVBoxLayout();
    layout->addWidget(chartView);
    form.gammaCurveWidget->setLayout(layout);

    // Combo positions double as keys of m_controlPointModes. Custom modes are appended after these
    // entries, so kFirstCustomMode has to equal the number of built-in modes.
    const auto &modes = curvemath::builtinControlPointModes();
    for (int i = 0; i < int(modes.size()); ++i)
        form.combocurveControlPointNumber->addItem(QString::fromLatin1(modes[size_t(i)].text), i);
    // Positions 4 and 5 must stay the 45 and 49 point entries; modeSwitch relies on the same two
    // numbers.
    form.combocurveControlPointNumber->setCurrentIndex(pointCount == 45 ? 4 : 5);
    form.btnDeleteCustomPoints->setEnabled(false);
    form.btnEditCustomPoints->setEnabled(false);
    m_controlPointModes.clear();
    for (int i = 0; i < int(modes.size()); ++i)
        m_controlPointModes.insert(i, QList<int>(modes[size_t(i)].positions.begin(), modes[size_t(i)].positions.end()));

    // The stored coefficient and offset preset the controls only: the curve is
    // always the element's own.
    if (generator->m_gammaCoeff != -1) {
        // A stored -1 means there is no value yet; the form's own text then stays and feeds the
        // slider at the end of this method.
        form.gammaCoeffLineEdit->setText(QString::number(generator->m_gammaCoeff, 'f', 2));
        form.gammaCoeffSlider->setValue(generator->m_gammaCoeff, false);
    }
    if (generator->m_gammaOffset != -1) {
        form.offsetLineEdit->setText(QString::number(generator->m_gammaOffset, 'g', 6));
        form.offsetSlider->setValue(generator->m_gammaOffset, false);
    }
    // Starts as the identity, y = x, which remains the curve for an element whose type is none of
    // the three handled below.
    for (int k = 0; k < curvemath::kGammaSampleCount; ++k) {
        m_gammaCurveX[size_t(k)] = k;
        m_gammaCurveY[size_t(k)] = k;
    }
    m_controlPointsNum = pointCount;
    qDebug() << "###### m_controlPointsNum:" << m_controlPointsNum;
    chart->setTitle(elementPath);
    qDebug() << elementPath << "#" << alias << "#" << btnStr;

    const JsonAttr &attr = element->jsonAttr;
    const QString type = attr.type();
    if (type == QLatin1String("u8") || type == QLatin1String("u16") || type == QLatin1String("u32")) {
        double lo = attr.range(0), hi = attr.range(1);
        // The bounds are replaced only when both equal -5050; otherwise the element's own range
        // sets the axis.
        if (lo == -5050 && hi == -5050) {
            lo = 0;
            hi = curvemath::kGammaMaxOutput;
        }
        chart->setAxisRange(0, curvemath::kGammaMaxInput, lo, hi);
        const QVector<uint> values = element->uintArray();
        std::vector<double> knotX(static_cast<size_t>(pointCount)), knotY(static_cast<size_t>(pointCount));
        for (int i = 0; i < pointCount; ++i) {
            knotX[size_t(i)] = positions[size_t(i)];
            knotY[size_t(i)] = values[i];
        }
        // Zero curvature at both ends gives a natural spline. The first and last positions must
        // enclose all sample inputs, because Spline throws for an input outside its knots.
        SplineSpace::Spline spline(knotX.data(), knotY.data(), pointCount, SplineSpace::EndCurvatures, 0.0, 0.0);
        spline.valuesAt(m_gammaCurveX.data(), curvemath::kGammaSampleCount, m_gammaCurveY.data());
    }
    // Two curves start from the same samples: a thin blue one without control points for
    // reference, and a red one with points to drag.
    emit generator->SignalDataChartAddGammaSpline(chartView, m_controlPointsNum, QStringLiteral("Original Curve"),
                                                  QColor(Qt::blue), 1, false);
    emit generator->SignalDataChartAddGammaSpline(chartView, m_controlPointsNum, alias, QColor(Qt::red), 2, true);

    form.gammaCoeffSlider->setRange(0.01, 20);
    form.offsetSlider->setDecimals(0);
    form.offsetSlider->setRange(0, 64);
    // The sliders take their values once more, now under the final range and decimals. The text is
    // the source, so a stored 2.456 shown as "2.46" puts the slider at 2.46.
    form.gammaCoeffSlider->setValue(form.gammaCoeffLineEdit->text().toDouble(), false);
    form.offsetSlider->setValue(form.offsetLineEdit->text().toDouble(), false);
    // The handlers use both series without a null test, so addSpline must have set them before
    // this point; otherwise the controls stay unconnected.
    if (m_gammaCurveSeries && m_gammaPointSeries)
        connectControls();
}

// Moves give a preview: they change the samples and may postpone the redraw, but leave the element
// alone. Releases redraw at once and write the element, so one drag causes one write rather than
// one per mouse step.
void GammaCurveEditor::connectControls()
{
    connect(chartView, &DataChartView::SignalScatterReleased, this, [this](QPointF point) {
        // A release that moved no point, for example with nothing selected, must not write the
        // element.
        if (dragStep(point))
            elementWriteStep();
    });
    connect(chartView, &DataChartView::SignalScatterMove, this, [this](QPointF point) { dragStep(point, true); });
    connect(form.gammaCoeffSlider, &QAbstractSlider::sliderMoved, this, [this] { coefficientFromSliders(true); });
    connect(form.gammaCoeffSlider, &QAbstractSlider::sliderReleased, this, [this] {
        coefficientFromSliders();
        elementWriteStep();
    });
    connect(form.offsetSlider, &QAbstractSlider::sliderMoved, this, [this] { offsetFromSliders(true); });
    connect(form.offsetSlider, &QAbstractSlider::sliderReleased, this, [this] {
        offsetFromSliders();
        elementWriteStep();
    });
    // Qt emits editingFinished on Return and on loss of focus; either one rebuilds the curve from
    // the two texts and writes the element.
    connect(form.gammaCoeffLineEdit, &QLineEdit::editingFinished, this, [this] { coefficientFromText(); });
    connect(form.offsetLineEdit, &QLineEdit::editingFinished, this, [this] { offsetFromText(); });
    connect(form.setCurvePointBtn, &QAbstractButton::clicked, this, [this] { setStep(); });
    connect(form.combocurveControlPointNumber, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { modeSwitch(index); });
    connect(form.curveControlMaxRangeSliderX, &QAbstractSlider::sliderMoved, this, [this] { axisRangeX(); });
    connect(form.curveControlMaxRangeSliderX, &QAbstractSlider::sliderReleased, this, [this] { axisRangeX(); });
    connect(form.curveControlMaxRangeSliderY, &QAbstractSlider::sliderMoved, this, [this] { axisRangeY(); });
    connect(form.curveControlMaxRangeSliderY, &QAbstractSlider::sliderReleased, this, [this] { axisRangeY(); });
    connect(form.importToFileBtn, &QAbstractButton::clicked, this, [this] { importFile(); });
    connect(form.exportToFileBtn, &QAbstractButton::clicked, this, [this] { exportFile(); });
    connect(form.btnAddCustomPoints, &QAbstractButton::clicked, this, [this] { addCustomMode(); });
    connect(form.btnDeleteCustomPoints, &QAbstractButton::clicked, this, [this] { deleteCustomMode(); });
    connect(form.btnEditCustomPoints, &QAbstractButton::clicked, this, [this] { editCustomMode(); });
}

// Draws the current samples as a line and, if controlable is set, adds the points that can be
// dragged. It reads m_gammaCurveY, so the samples must be filled before the call.
void GammaCurveEditor::addSpline(int controlPointNumber, const QString &curveName, const QColor &lineColor,
                                 int lineWidth, bool controlable)
{
    QVector<QPointF> points(curvemath::kGammaSampleCount);
    for (int k = 0; k < curvemath::kGammaSampleCount; ++k)
        points[k] = QPointF(k, limitOutput(m_gammaCurveY[size_t(k)]));
    // Each call takes over m_gammaCurveSeries. Later edits therefore redraw the curve added last,
    // and earlier ones stay as they were drawn.
    m_gammaCurveSeries = curveeditors::addCurveSeries(chart, curveName, points, lineColor, lineWidth);
    if (!controlable)
        return;
    // The table's x values index the samples directly, so each must lie within 0 to
    // kGammaSampleCount - 1.
    const std::vector<int> &table = curvemath::gammaPositions(controlPointNumber);
    QVector<QPointF> controlPoints;
    for (int x : table)
        controlPoints.append(QPointF(x, m_gammaCurveY[size_t(x)]));
    auto *control = curveeditors::addControlSeries(chart, controlPoints, lineColor, lineWidth);
    m_gammaPointSeries = control;
    connect(control, &QXYSeries::hovered, this,
            [this](const QPointF &point, bool state) { hoverSelection(point, state); });
}

// Hovering is what selects a point for dragging and for the set button. When no point is hit, the
// last selection is kept, so a drag goes on even if the cursor runs ahead of its point.
void GammaCurveEditor::hoverSelection(const QPointF &point, bool state)
{
    const int hovered = curveeditors::hoveredControlPoint(chartView, m_gammaPointSeries, point, state);
    if (hovered < 0)
        return;
    m_selectedPointIndex = hovered;
    m_selectedPoint = point;
    showPosition(point);
}

void GammaCurveEditor::showPosition(const QPointF &point)
{
    form.curvePointXLineEdit->setText(QString::number(point.x(), 'g', 6));
    form.curvePointYLineEdit->setText(QString::number(point.y(), 'g', 6));
    if (generator)
        emit generator->SignalDataChartUpdateMousePos(point);
}

// Moves the selected point vertically, refits the spline through the shown control points and
// resamples it. Returns false, with nothing changed, when no movable point is selected; callers
// use this to decide on writing the element.
bool GammaCurveEditor::dragStep(const QPointF &point, bool deferCurve)
{
    QVector<QPointF> points = m_gammaPointSeries->pointsVector();
    const int n = points.size();
    // The last point is fixed while the first can move: of 45 points, indexes 0 to 43 are
    // accepted. Fewer than three points would make Spline throw.
    if (m_selectedPointIndex < 0 || m_selectedPointIndex >= n - 1 || n < 3)
        return false;
    double y = point.y();
    if (y > curvemath::kGammaMaxOutput)
        y = curvemath::kGammaMaxOutput;
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(y >= 0))
        y = 0;
    // The point keeps its own x; the x of the mouse or of the text field is ignored.
    const QPointF moved(points[m_selectedPointIndex].x(), y);
    showPosition(moved);
    curveeditors::replacePoint(m_gammaPointSeries, m_selectedPointIndex, moved);
    // The local copy must follow the series, as the knots below are built from it.
    points[m_selectedPointIndex] = moved;
    std::vector<double> knotX(static_cast<size_t>(n)), knotY(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        knotX[size_t(k)] = points[k].x();
        knotY[size_t(k)] = points[k].y();
    }
    // Stretches the last knot to kGammaMaxInput for the fit alone, since a point set ending
    // earlier would leave samples outside the knots and make valuesAt throw. The drawn point keeps
    // its x.
    if (knotX[size_t(n - 1)] < 4097)
        knotX[size_t(n - 1)] = curvemath::kGammaMaxInput;
    SplineSpace::Spline spline(knotX.data(), knotY.data(), n, SplineSpace::EndCurvatures, 0.0, 0.0);
    spline.valuesAt(m_gammaCurveX.data(), curvemath::kGammaSampleCount, m_gammaCurveY.data());
    // Only the drawing is postponed. The samples are already up to date, so elementValues() gives
    // the new curve even before the line is redrawn.
    if (deferCurve)
        deferredCurve.schedule(this);
    else
        replaceCurveSeries();
    return true;
}

// Both immediate and postponed drawing depend on m_gammaCurveX and m_gammaCurveY alone;
// deferredCurve is told of the replacement so that it can keep track of its pending work.
void GammaCurveEditor::replaceCurveSeries()
{
    deferredCurve.replaced();
    curveeditors::replacePoints(m_gammaCurveSeries, curveeditors::samplePoints(m_gammaCurveX, m_gammaCurveY));
}

// Applies the typed y to the selected point. It redraws the curve but does not write the element,
// unlike releasing a dragged point.
void GammaCurveEditor::setStep()
{
    qDebug() << "m_selectedPointIndex:" << m_selectedPointIndex;
    if (m_selectedPointIndex == -1)
        return;
    dragStep(QPointF(form.curvePointXLineEdit->text().toDouble(), form.curvePointYLineEdit->text().toDouble()));
}

// Reads both sliders because the power law needs both values. The text is rounded to two decimals
// while the generator and the curve use the full value: 1.234 shows as "1.23".
void GammaCurveEditor::coefficientFromSliders(bool deferCurve)
{
    const double g = form.gammaCoeffSlider->value();
    generator->m_gammaCoeff = g;
    form.gammaCoeffLineEdit->setText(QString::number(g, 'f', 2));
    const double o = form.offsetSlider->value();
    generator->m_gammaOffset = o;
    curveStep(g, o, deferCurve);
}

// Counterpart of coefficientFromSliders: both values are stored, but only the offset's text is
// refreshed.
void GammaCurveEditor::offsetFromSliders(bool deferCurve)
{
    const double g = form.gammaCoeffSlider->value();
    const double o = form.offsetSlider->value();
    generator->m_gammaCoeff = g;
    generator->m_gammaOffset = o;
    form.offsetLineEdit->setText(QString::number(o, 'g', 6));
    curveStep(g, o, deferCurve);
}

// Brings the typed coefficient into 0.01 to 20, the slider's range, then updates text, slider,
// curve and element. Text that is no number reads as 0 and so becomes 0.01; 35 becomes 20.
void GammaCurveEditor::coefficientFromText()
{
    double g = form.gammaCoeffLineEdit->text().toDouble();
    if (g > 20)
        g = 20;
    // The negated test catches NaN as well as small values.
    if (!(g > 0.01))
        g = 0.01;
    generator->m_gammaCoeff = g;
    form.gammaCoeffLineEdit->setText(QString::number(g, 'g', 6));
    form.gammaCoeffSlider->setValue(g, false);
    const double o = form.offsetLineEdit->text().toDouble();
    generator->m_gammaOffset = o;
    curveStep(g, o);
    elementWriteStep();
}

// Works like coefficientFromText, with the offset held to 0 to 4096: 5000 becomes 4096 and -3
// becomes 0. The text accepts more than the slider, whose range ends at 64, and the curve follows
// the text.
void GammaCurveEditor::offsetFromText()
{
    const double g = form.gammaCoeffLineEdit->text().toDouble();
    generator->m_gammaCoeff = g;
    double o = form.offsetLineEdit->text().toDouble();
    if (o > 4096)
        o = 4096;
    if (!(o > 0))
        o = 0;
    generator->m_gammaOffset = o;
    form.offsetLineEdit->setText(QString::number(o, 'g', 6));
    form.offsetSlider->setValue(o, false);
    curveStep(g, o);
    elementWriteStep();
}

// Gives each control point the curve's height at its own x. Call it after the samples have
// changed; the x is bounded only for the lookup, so the point itself does not shift sideways.
void GammaCurveEditor::moveControlPointsOntoCurve()
{
    QVector<QPointF> points = m_gammaPointSeries->pointsVector();
    const int n = qMin(points.size(), m_controlPointsNum);
    for (int i = 0; i < n; ++i) {
        const int x = int(points[i].x());
        points[i] = QPointF(x, m_gammaCurveY[size_t(qBound(0, x, curvemath::kGammaMaxInput))]);
    }
    curveeditors::replacePoints(m_gammaPointSeries, points);
}

// Replaces all samples with the power law for g and o, so a shape made by dragging or import is
// lost. The samples come first because the control points are then placed on them, at once even
// when the line is postponed.
void GammaCurveEditor::curveStep(double g, double o, bool deferCurve)
{
    for (int i = 0; i < curvemath::kGammaSampleCount; ++i)
        m_gammaCurveX[size_t(i)] = i;
    curvemath::gammaPowerLaw(g, o, m_gammaCurveY.data());
    if (deferCurve)
        deferredCurve.schedule(this);
    else
        replaceCurveSeries();
    moveControlPointsOntoCurve();
}

// Passes the element's own positions, not the shown control points, so the chosen mode has no
// bearing on which inputs are read.
QVector<uint> GammaCurveEditor::elementValues() const
{
    const std::vector<uint32_t> values = curvemath::gammaElementValues(m_gammaCurveY.data(), positions);
    return QVector<uint>(values.begin(), values.end());
}

// Holds each value to the largest one the element's type can take before storing it: with a
// maximum of 255, 300 is stored as 255. If the element no longer exists, nothing is stored or
// written.
void GammaCurveEditor::storeValues(const QVector<uint> &values, bool autoWrite)
{
    IQElement *element = elementAt(generator, elementPath);
    if (!element)
        return;
    const uint typeMax = curvemath::unsignedTypeMax(element->jsonAttr.type().toStdString());
    QVector<uint> held = values;
    for (uint &value : held)
        value = qMin(value, typeMax);
    element->setUIntArray(held);
    // Edits in the window pass true; an import passes false and only changes the element's values.
    if (autoWrite)
        generator->AutoWriteParam(elementPath);
}

void GammaCurveEditor::elementWriteStep()
{
    storeValues(elementValues(), true);
}

// Changes which points can be dragged, not the curve: each new point takes its height from the
// current samples. An empty list leaves no points, and dragStep then refuses to act.
void GammaCurveEditor::setControlPoints(const QList<int> &inputs)
{
    m_controlPointsNum = inputs.size();
    QVector<QPointF> points;
    points.reserve(inputs.size());
    for (int x : inputs)
        points.append(QPointF(x, m_gammaCurveY[size_t(qBound(0, x, curvemath::kGammaMaxInput))]));
    m_gammaPointSeries->replace(points);
}

// Shows the point set stored for a combo position and enables the edit and delete buttons for
// custom modes only.
void GammaCurveEditor::modeSwitch(int index)
{
    const bool custom = index >= kFirstCustomMode;
    form.btnDeleteCustomPoints->setEnabled(custom);
    form.btnEditCustomPoints->setEnabled(custom);
    // A 45 point element cannot use entry 5. Selecting entry 4 instead emits the change signal,
    // which runs this method again and sets the points, so this call just returns.
    if (pointCount == 45 && index == 5) {
        form.combocurveControlPointNumber->setCurrentIndex(4);
        return;
    }
    // value() gives an empty list for a position without an entry, such as -1 when nothing is
    // selected.
    setControlPoints(m_controlPointModes.value(index));
}

// Changes only the visible part of the axis; samples and element stay as they are.
void GammaCurveEditor::axisRangeX()
{
    const int v = form.curveControlMaxRangeSliderX->value();
    form.curveControlMaxRangeLabelX->setText(QString::number(v));
    chart->axisX->setRange(0, v);
    qDebug() << "X range:" << v;
}

void GammaCurveEditor::axisRangeY()
{
    const int v = form.curveControlMaxRangeSliderY->value();
    form.curveControlMaxRangeLabelY->setText(QString::number(v));
    chart->axisY->setRange(0, v);
    qDebug() << "Y range:" << v;
}

// Reads a file with exactly pointCount values, redraws the curve through them and stores them. All
// checks come before the first change, so a cancelled dialog, an unreadable file or a wrong count
// leaves curve and element untouched.
void GammaCurveEditor::importFile()
{
    QString &folder = curveeditors::rememberedGammaFolder();
    const QString name = prompts::openFileName(this, UIGenerator::tr("Import Gamma Curve"), folder,
                                               UIGenerator::tr("Text File(*.txt)"));
    if (name.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Failed to open the file."));
        return;
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Failed to open the file."));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const gammafile::Parsed parsed = gammafile::parse(bytes, pointCount);
    // The piece count is tested because it also serves the message; values stays empty when the
    // count is wrong.
    if (parsed.pieces != pointCount) {
        prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Point number error! (%1)").arg(parsed.pieces));
        return;
    }
    QVector<uint> values = parsed.values;
    // Limiting before the fit makes the drawn curve pass through the values that are stored, not
    // through larger ones from the file.
    if (IQElement *element = elementAt(generator, elementPath)) {
        const uint typeMax = curvemath::unsignedTypeMax(element->jsonAttr.type().toStdString());
        for (uint &value : values)
            value = qMin(value, typeMax);
    }
    // The knots sit at the element's positions whatever mode is shown; the control points are
    // moved onto the resulting curve afterwards.
    std::vector<double> knotX(static_cast<size_t>(pointCount)), knotY(static_cast<size_t>(pointCount));
    for (int i = 0; i < pointCount; ++i) {
        knotX[size_t(i)] = positions[size_t(i)];
        knotY[size_t(i)] = values[i];
    }
    SplineSpace::Spline spline(knotX.data(), knotY.data(), pointCount, SplineSpace::EndCurvatures, 0.0, 0.0);
    spline.valuesAt(m_gammaCurveX.data(), curvemath::kGammaSampleCount, m_gammaCurveY.data());
    replaceCurveSeries();
    QVector<QPointF> points = m_gammaPointSeries->pointsVector();
    for (QPointF &p : points) {
        const int x = qBound(0, int(p.x()), curvemath::kGammaMaxInput);
        p = QPointF(x, m_gammaCurveY[size_t(x)]);
    }
    curveeditors::replacePoints(m_gammaPointSeries, points);
    // Stores the file's values themselves rather than reading them back from the samples.
    storeValues(values, false);
    // folder is a reference to the remembered folder, which the export dialog shares, and it
    // changes only after a successful import.
    folder = QFileInfo(name).absolutePath();
    prompts::information(this, QStringLiteral("Info"), QStringLiteral("Import data succeeded."));
}

// Exports the curve as shown in the editor, not the values held by the element. They are taken
// before the dialog opens, so the file matches the curve at the time of the click.
void GammaCurveEditor::exportFile()
{
    const QVector<uint> values = elementValues();
    QString &folder = curveeditors::rememberedGammaFolder();
    const QString name = prompts::saveFileName(this, UIGenerator::tr("Export to File"), folder,
                                               UIGenerator::tr("Text File(*.txt)"));
    if (name.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Failed to export the file."));
        return;
    }
    std::string error;
    if (!iq_platform::save_file(QFile::encodeName(name).toStdString(), gammafile::format(values).toStdString(),
                                &error)) {
        // The detailed reason goes to the log only; the user sees a general message.
        qDebug() << "Gamma export failed:" << QString::fromStdString(error);
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Open file failed."));
        return;
    }
    folder = QFileInfo(name).absolutePath();
    prompts::information(this, QStringLiteral("Info"), QStringLiteral("Export file succeeded."));
}

void GammaCurveEditor::addCustomMode()
{
    openCustomPointDialog(false);
}

void GammaCurveEditor::editCustomMode()
{
    if (form.combocurveControlPointNumber->currentIndex() < kFirstCustomMode)
        return;
    openCustomPointDialog(true);
}

// Starts the dialog from the current mode's points, for adding as well as editing. The position -1
// tells it to add a new mode.
void GammaCurveEditor::openCustomPointDialog(bool edit)
{
    const int p = form.combocurveControlPointNumber->currentIndex();
    auto *dialog = new CustomPointDialog(this, m_controlPointModes.value(p), edit ? p : -1);
    // The dialog is not modal, so custom modes can be deleted while it is open. Item data moves
    // along with its entry and lets accept() find it again when the position has shifted.
    if (edit)
        dialog->editedItemData = form.combocurveControlPointNumber->itemData(p).toInt();
    dialog->show();
}

// Removes the current custom mode and moves later ones down by one key, because the map's keys
// must match the combo positions. With 9 entries and p = 6, keys 7 and 8 move to 6 and 7, key 8
// goes, and position 6 stays selected.
void GammaCurveEditor::deleteCustomMode()
{
    QComboBox *combo = form.combocurveControlPointNumber;
    const int p = combo->currentIndex();
    if (p < kFirstCustomMode)
        return;
    const int count = combo->count();
    for (int i = p; i < count - 1; ++i)
        m_controlPointModes[i] = m_controlPointModes.value(i + 1);
    m_controlPointModes.remove(count - 1);
    const int next = p < count - 1 ? p : p - 1;
    {
        // Without the blocker, removing the item could run modeSwitch while the selection is still
        // changing.
        const QSignalBlocker blocker(combo);
        combo->removeItem(p);
        combo->setCurrentIndex(next);
    }
    // Called by hand since the signals were blocked. Deleting the only custom mode gives next = 5,
    // which modeSwitch turns into 4 for a 45 point element.
    modeSwitch(next);
}

// Shows the editor's curve as it is now, with one marker for each of the element's positions. The
// curve is copied once, so later edits in the editor do not appear here.
CustomPointDialog::CustomPointDialog(GammaCurveEditor *editor, const QList<int> &preselection, int editedPosition)
    : QWidget(editor, Qt::Window), editedPosition(editedPosition), editor(editor)
{
    // The dialog frees itself on closing, so its creator keeps no pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    form.setupUi(this);
    if (editedPosition >= 0) {
        setWindowTitle(QStringLiteral("Edit custom point"));
        // Qt hides a widget when its window flags change, so this has to happen before the dialog
        // is shown.
        setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    } else {
        setWindowTitle(QStringLiteral("Add custom point"));
    }
    chart = new DataChart();
    chartView = new DataChartView(chart);
    auto *layout = new QVBoxLayout();
    layout->addWidget(chartView);
    form.widget->setLayout(layout);
    chart->setAxisRange(editor->chart->xMinimumLimit(), editor->chart->xMaximumLimit(),
                        editor->chart->yMinimumLimit(), editor->chart->yMaximumLimit());

    const std::vector<double> &y = editor->m_gammaCurveY;
    auto *curve = new QSplineSeries();
    curve->setName(QStringLiteral("Selected point"));
    curve->setPointsVisible(false);
    QVector<QPointF> points(curvemath::kGammaSampleCount);
    for (int i = 0; i < curvemath::kGammaSampleCount; ++i)
        points[i] = QPointF(i, limitOutput(y[size_t(i)]));
    curve->replace(points);
    curve->setPen(QPen(Qt::red, 1));
    chart->addSeries(curve);
    curve->attachAxis(chart->axisX);
    curve->attachAxis(chart->axisY);

    // The index j links candidates, selected and the editor's positions, and accept() relies on
    // that order. A preselected x that is not in this table gets no marker and is left out of the
    // result.
    const std::vector<int> &table = editor->positions;
    for (int j = 0; j < int(table.size()); ++j) {
        const int x = table[size_t(j)];
        // Colour belongs to a whole series, so each candidate needs its own to be painted
        // separately.
        auto *marker = new QScatterSeries();
        marker->append(QPointF(x, y[size_t(x)]));
        marker->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        marker->setMarkerSize(12);
        candidates.append(marker);
        selected.append(preselection.contains(x));
        // Reads candidates[j] and selected[j], so both must have been appended.
        paintCandidate(j);
        // The series must be in the chart before axes can be attached to it or its legend markers
        // found.
        chart->addSeries(marker);
        marker->attachAxis(chart->axisX);
        marker->attachAxis(chart->axisY);
        for (QLegendMarker *legend : chart->legend()->markers(marker))
            legend->setVisible(false);
        connect(marker, &QXYSeries::hovered, this,
                [this, j](const QPointF &point, bool state) { hoverCandidate(j, point, state); });
    }
    connect(chartView, &DataChartView::SignalScatterReleased, this, [this] { toggle(); });
    connect(form.btnOk, &QAbstractButton::clicked, this, [this] { accept(); });
    connect(form.btnCancel, &QAbstractButton::clicked, this, &QWidget::close);
}

void CustomPointDialog::paintCandidate(int j)
{
    const QColor color = selected[j] ? QColor(Qt::red) : QColor(Qt::gray);
    candidates[j]->setBorderColor(color);
    candidates[j]->setBrush(QBrush(color, Qt::SolidPattern));
}

void CustomPointDialog::hoverCandidate(int j, const QPointF &point, bool state)
{
    if (!state) {
        chartView->setCursor(Qt::ArrowCursor);
        return;
    }
    if (candidates[j]->count() > 0 && candidates[j]->at(0) == point) {
        chartView->setCursor(Qt::PointingHandCursor);
        hovered = j;
    }
}

// The first and last candidates cannot be switched, so the ends of the range keep their initial
// state. With 45 candidates, only indexes 1 to 43 respond.
void CustomPointDialog::toggle()
{
    if (hovered <= 0 || hovered >= candidates.size() - 1)
        return;
    selected[hovered] = !selected[hovered];
    paintCandidate(hovered);
}

// Collects the selected positions in table order and adds a mode or updates the edited one. The
// dialog closes in either case, even when the choice is too small to use.
void CustomPointDialog::accept()
{
    QList<int> list;
    for (int j = 0; j < candidates.size(); ++j) {
        if (selected[j])
            list.append(editor ? editor->positions[size_t(j)] : 0);
    }
    // A spline needs three knots: fewer count as no choice.
    if (editor && list.size() >= 3) {
        QComboBox *combo = editor->form.combocurveControlPointNumber;
        if (editedPosition < 0) {
            editor->setControlPoints(list);
            const int q = combo->count();
            // The list must be in the map before setCurrentIndex, whose signal runs modeSwitch and
            // looks it up. With six entries present, the new mode gets key 6.
            editor->m_controlPointModes.insert(q, list);
            combo->addItem(customModeText(q, list.size()), q);
            combo->setCurrentIndex(q);
        } else {
            int p = editedPosition;
            // If the mode at 6 was deleted while 7 was being edited, the entry with data 7 is now
            // at 6 and findData returns that. If the edited entry itself is gone, it returns -1
            // and nothing changes.
            if (p >= combo->count() || combo->itemData(p).toInt() != editedItemData)
                p = combo->findData(editedItemData);
            if (p >= kFirstCustomMode) {
                editor->setControlPoints(list);
                editor->m_controlPointModes.insert(p, list);
                combo->setItemText(p, customModeText(p, list.size()));
            }
        }
    }
    close();
}
