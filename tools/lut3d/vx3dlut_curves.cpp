// The "HSV Adjust" curves: their series, the hover selection of their
// points, the drags, the resets, Compare and the preview pick.
#include "vx3dluttool.h"

#include "curveedit.h"

#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>

#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace QtCharts;

namespace VX3DLutToolSpace {

namespace {

using lut3d::kHueNodes;
using lut3d::kSatRows;

// A width of 0.5 keeps the lines thin; the style argument is what tells the two editors apart,
// solid for the hue curve and dashed for the saturation rows.
QPen curvePen(Qt::PenStyle style)
{
    return QPen(QBrush(Qt::black), 0.5, style, Qt::SquareCap, Qt::BevelJoin);
}

// Each curve point is a scatter series of its own holding exactly one point, because pen, brush
// and the hovered signal belong to a whole series. That lets one point be coloured or picked
// without touching its neighbours. The chart owns the series once it is added.
QScatterSeries *curvePoint(QChart *chart, HSVChartView *view, QPointF at)
{
    auto *series = new QScatterSeries;
    series->append(at);
    series->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    series->setMarkerSize(4);
    series->setPen(QPen(Qt::black));
    series->setBrush(QBrush(Qt::black));
    // Qt attaches an axis only to a series that is already in the chart, so addSeries has to come
    // before both attachAxis calls.
    chart->addSeries(series);
    series->attachAxis(view->m_axisX);
    series->attachAxis(view->m_axisY);
    series->setPointLabelsClipping(false);
    return series;
}

void highlight(QScatterSeries *series, bool on)
{
    const QColor colour = on ? Qt::white : Qt::black;
    series->setPen(QPen(colour));
    series->setBrush(QBrush(colour));
}

} // namespace

// Needs the view's axes to be in its chart already, which configureCurveChart does. Each run
// creates new series and overwrites the stored pointers, so it is meant to run once, through the
// signal the constructor emits.
void VX3DLutTool::InitHueLutWidget(HSVChartView *pChart)
{
    QChart *chart = pChart->m_chart;
    m_hueCurveSeries = new QLineSeries;
    for (int i = 0; i < kHueNodes; ++i) {
        m_hueLut[size_t(i)] = 0;
        m_hueCurveSeries->append(i, 0);
    }
    m_hueCurveSeries->setPen(curvePen(Qt::SolidLine));
    chart->addSeries(m_hueCurveSeries);
    m_hueCurveSeries->attachAxis(pChart->m_axisX);
    m_hueCurveSeries->attachAxis(pChart->m_axisY);
    for (int i = 0; i < kHueNodes; ++i) {
        QScatterSeries *series = curvePoint(chart, pChart, QPointF(i, m_hueLut[size_t(i)]));
        m_huePointSeries[size_t(i)] = series;
        // The lambda captures the node index, so the handler need not search for the point. Row -1
        // marks a hue node, as saturation rows count from 0.
        connect(series, &QScatterSeries::hovered, this, [this, i, pChart, series](const QPointF &point, bool state) {
            hoverCurvePoint(pChart, series, point, state, -1, i);
        });
    }
}

void VX3DLutTool::InitSatLutWidget(HSVChartView *pChart)
{
    QChart *chart = pChart->m_chart;
    for (int t = 0; t < kSatRows; ++t) {
        auto *curve = new QLineSeries;
        for (int i = 0; i < kHueNodes; ++i) {
            // Row t starts as a flat line at 10 * t, capped at 100: row 3 lies at 30 for every hue
            // node, and row 10 at 100.
            const int v = std::min(10 * t, 100);
            lut3d::satAt(m_satLut, t, i) = uint16_t(v);
            curve->append(i, v);
        }
        m_satCurveSeries[size_t(t)] = curve;
        curve->setPen(curvePen(Qt::DashLine));
        chart->addSeries(curve);
        curve->attachAxis(pChart->m_axisX);
        curve->attachAxis(pChart->m_axisY);
        for (int i = 0; i < kHueNodes; ++i) {
            QScatterSeries *series = curvePoint(chart, pChart, QPointF(i, lut3d::satAt(m_satLut, t, i)));
            // The points are stored row by row, so row 2, column 5 sits at 2 * kHueNodes + 5.
            // showSatPoint, showSatCurves and pickHsvPreview use the same formula and must change
            // with it.
            m_satPointSeries[size_t(t * kHueNodes + i)] = series;
            connect(series, &QScatterSeries::hovered, this,
                    [this, t, i, pChart, series](const QPointF &point, bool state) {
                        hoverCurvePoint(pChart, series, point, state, t, i);
                    });
        }
    }
}

// Hovering is what selects the point that a later drag moves. Hue and saturation keep separate
// selections, so picking in one chart leaves the other alone.
void VX3DLutTool::hoverCurvePoint(HSVChartView *view, QScatterSeries *series, const QPointF &point, bool state,
                                  int row, int column)
{
    // Leaving a marker resets only the cursor. The selection stays, because during a drag the
    // pointer may run off the marker while the drag slots still need its index.
    if (!state) {
        view->setCursor(Qt::ArrowCursor);
        return;
    }
    if (series->count() < 1)
        return;
    const QPointF own = series->at(0);
    // The hover counts only if it reports the point this series holds now; the small tolerance
    // absorbs floating-point noise.
    if (std::fabs(own.x() - point.x()) > 1e-12 || std::fabs(own.y() - point.y()) > 1e-12)
        return;
    if (row < 0) {
        m_hueSelIndex = column;
    } else {
        m_satSelCol = column;
        m_satSelRow = row;
    }
    view->setCursor(Qt::SizeVerCursor);
}

// Moves the marker and the matching vertex of the line together, reading the value from m_hueLut,
// so the table must be updated first. Replacing point 0 keeps one point in the series, as
// hoverCurvePoint expects.
void VX3DLutTool::showHuePoint(int node)
{
    const QPointF at(node, m_hueLut[size_t(node)]);
    m_huePointSeries[size_t(node)]->replace(0, at);
    m_hueCurveSeries->replace(node, at);
}

void VX3DLutTool::showSatPoint(int row, int column)
{
    const QPointF at(column, lut3d::satAt(m_satLut, row, column));
    m_satPointSeries[size_t(row * kHueNodes + column)]->replace(0, at);
    m_satCurveSeries[size_t(row)]->replace(column, at);
}

void VX3DLutTool::showHueCurve()
{
    QVector<QPointF> points;
    for (int i = 0; i < kHueNodes; ++i) {
        points << QPointF(i, m_hueLut[size_t(i)]);
        m_huePointSeries[size_t(i)]->replace(0, points.last());
    }
    // The line takes all its points in one replace, so it signals one change instead of one for
    // each node.
    m_hueCurveSeries->replace(points);
}

void VX3DLutTool::showSatCurves()
{
    for (int t = 0; t < kSatRows; ++t) {
        QVector<QPointF> points;
        for (int i = 0; i < kHueNodes; ++i) {
            points << QPointF(i, lut3d::satAt(m_satLut, t, i));
            m_satPointSeries[size_t(t * kHueNodes + i)]->replace(0, points.last());
        }
        m_satCurveSeries[size_t(t)]->replace(points);
    }
}

// The hue label shows the x that came with the mouse signal, while the other shows the value
// passed in. Format 'g' with 6 digits drops trailing zeros: 12.5 reads "12.5" and 30 reads "30".
void VX3DLutTool::showCurveLabels(QLabel *xLabel, QLabel *yLabel, const char *yText, QPoint point, double value)
{
    xLabel->setText(QStringLiteral("Hue:") + QString::number(point.x()) + QLatin1Char(' '));
    yLabel->setText(QString::fromUtf8(yText) + QString::number(value, 'g', 6) + QLatin1Char(' '));
}

void VX3DLutTool::hueDragStep(QPoint point)
{
    const int i = m_hueSelIndex;
    lut3d::dragHueNode(m_hueLut, i, point.y());
    showHuePoint(i);
    // The first and last nodes are treated as a pair: when either end is dragged, the opposite one
    // is redrawn from the table as well.
    if (i == 0 || i == kHueNodes - 1)
        showHuePoint(i == 0 ? kHueNodes - 1 : 0);
}

void VX3DLutTool::slotHueLutVerCursorMove(QPoint point)
{
    if (m_hueSelIndex < 0 || m_hueSelIndex >= kHueNodes)
        return;
    // A move changes just the curve and the labels. The LUT and the picture wait for the release,
    // which emits signalApplyHSVtoImage.
    hueDragStep(point);
    showCurveLabels(ui.label_huex, ui.label_huey, "ΔHue:", point, double(m_hueLut[size_t(m_hueSelIndex)]));
}

void VX3DLutTool::slotHueLutVerCursorReleased(QPoint point)
{
    if (m_hueSelIndex < 0 || m_hueSelIndex >= kHueNodes)
        return;
    hueDragStep(point);
    emit signalApplyHSVtoImage();
    showCurveLabels(ui.label_huex, ui.label_huey, "ΔHue:", point, double(m_hueLut[size_t(m_hueSelIndex)]));
}

// Applies one step of a saturation drag and returns the value for the label. With the link box
// checked, a move and a release take the same path; the release flag matters only for a single
// point.
double VX3DLutTool::satDragStep(QPoint point, bool release)
{
    const int c = m_satSelCol;
    const int k = m_satSelRow;
    const bool twin = c == 0 || c == kHueNodes - 1;
    if (ui.checkLinkYaxis->isChecked()) {
        const double shown = lut3d::dragSatLinked(m_satLut, c, k, point.y());
        for (int r = 0; r < kSatRows; ++r) {
            showSatPoint(r, c);
            // The twin of column c is kHueNodes - 1 - c, which turns 0 into the last column and
            // the last column into 0.
            if (twin)
                showSatPoint(r, kHueNodes - 1 - c);
        }
        return shown;
    }
    const int v = lut3d::satSingleValue(m_satLut, c, k, point.y());
    if (!release) {
        // While the point is still being dragged, only its own row is written and redrawn, plus
        // the twin at an end column.
        lut3d::setSatValue(m_satLut, c, k, v);
        showSatPoint(k, c);
        if (twin)
            showSatPoint(k, kHueNodes - 1 - c);
        return v;
    }
    // After the release each row of the column is redrawn, not just row k, so the markers match
    // whatever the release left in the table.
    lut3d::releaseSatSingle(m_satLut, c, k, v);
    for (int r = 0; r < kSatRows; ++r) {
        showSatPoint(r, c);
        if (twin)
            showSatPoint(r, kHueNodes - 1 - c);
    }
    return v;
}

void VX3DLutTool::slotSatLutVerCursorMove(QPoint point)
{
    // Both indices are checked, since a column out of range would still give a plausible flat
    // index, but into a neighbouring row.
    if (m_satSelCol < 0 || m_satSelCol >= kHueNodes || m_satSelRow < 0 || m_satSelRow >= kSatRows)
        return;
    const double shown = satDragStep(point, false);
    showCurveLabels(ui.label_satx, ui.label_saty, "Sat:", point, shown);
}

void VX3DLutTool::slotSatLutVerCursorReleased(QPoint point)
{
    if (m_satSelCol < 0 || m_satSelCol >= kHueNodes || m_satSelRow < 0 || m_satSelRow >= kSatRows)
        return;
    const double shown = satDragStep(point, true);
    emit signalApplyHSVtoImage();
    showCurveLabels(ui.label_satx, ui.label_saty, "Sat:", point, shown);
}

void VX3DLutTool::slotbtnResetHue_on_clicked()
{
    // Only the hue curve returns to identity. The apply that follows uses both curves, so
    // saturation edits stay in effect.
    m_hueLut = lut3d::identityHueCurve();
    showHueCurve();
    emit signalApplyHSVtoImage();
}

void VX3DLutTool::slotbtnResetSat_on_clicked()
{
    m_satLut = lut3d::identitySatTable();
    showSatCurves();
    emit signalApplyHSVtoImage();
}

void VX3DLutTool::slotbtnhsvCompare_on_pressed()
{
    if (!m_hsvPreview.hasPicture())
        return;
    m_hsvPreview.showSource();
    showHsvPreview();
}

void VX3DLutTool::slotbtnhsvCompare_on_released()
{
    if (!m_hsvPreview.hasPicture())
        return;
    m_hsvPreview.showResult();
    showHsvPreview();
}

// The pixel is in the picture's own coordinates, not the label's, and is read from the image the
// preview currently holds.
void VX3DLutTool::pickHsvPreview(QPoint pixel)
{
    const QImage &picture = m_hsvPreview.image();
    if (picture.isNull() || !picture.rect().contains(pixel))
        return;
    const QRgb rgb = picture.pixel(pixel);
    // OpenCV gives float input a hue of 0 to 360 and a saturation of 0 to 1, provided the channels
    // are scaled to 0..1. Pure green (0, 255, 0) becomes (0, 1, 0) and yields hue 120, saturation
    // 1. With 8-bit input the hue would be halved.
    cv::Mat colour(1, 1, CV_32FC3);
    colour.at<cv::Vec3f>(0, 0) = cv::Vec3f(float(qRed(rgb)) / 255.0f, float(qGreen(rgb)) / 255.0f,
                                           float(qBlue(rgb)) / 255.0f);
    cv::Mat hsv;
    cv::cvtColor(colour, hsv, cv::COLOR_RGB2HSV);
    const cv::Vec3f h = hsv.at<cv::Vec3f>(0, 0);
    int column = 0, row = 0;
    lut3d::curvePointOf(h[0], h[1], m_satLut, &column, &row);
    // Every marker is recoloured, so the marks of the previous pick turn black again without being
    // remembered.
    for (int i = 0; i < kHueNodes; ++i)
        highlight(m_huePointSeries[size_t(i)], i == column);
    for (int t = 0; t < kSatRows; ++t)
        for (int i = 0; i < kHueNodes; ++i)
            highlight(m_satPointSeries[size_t(t * kHueNodes + i)], i == column && t == row);
}

} // namespace VX3DLutToolSpace
