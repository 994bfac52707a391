#include "hsvchartview.h"

#include <QDebug>
#include <QFile>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

namespace {

// Qt Charts cuts a category label to the distance between its neighbours less
// about 10 px, and centres the end labels on the plot's edges.
constexpr double kLabelPadding = 11;
// Axis labels and titles small enough for both curve charts to show every
// label at the window's first size.
constexpr int kAxisPointSize = 8;
// A chart size at which the axes take their labels whole.
constexpr double kRoomyChart = 4000;

double widestLabel(QCategoryAxis *axis, const QFontMetricsF &metrics)
{
    double widest = 0;
    for (const QString &label : axis->categoriesLabels())
        widest = std::max(widest, metrics.horizontalAdvance(label));
    return widest;
}

} // namespace

HSVChartView::HSVChartView(QWidget *parent) : QChartView(parent)
{
    m_chart = new QChart();
    m_axisX = new QCategoryAxis();
    m_axisY = new QCategoryAxis();
    QFont axisFont = font();
    axisFont.setPointSize(kAxisPointSize);
    for (QCategoryAxis *axis : {m_axisX, m_axisY}) {
        axis->setLabelsFont(axisFont);
        axis->setTitleFont(axisFont);
    }
    QFont titleFont = m_chart->titleFont();
    titleFont.setPixelSize(32);
    m_chart->setTitleFont(titleFont);
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_chart->setMargins(QMargins(0, 0, 0, 0));
    m_chart->setBackgroundRoundness(0);
    // setChart releases the view's first chart without deleting it.
    QChart *first = chart();
    setChart(m_chart);
    delete first;
    setRenderHint(QPainter::Antialiasing);
}

void HSVChartView::fitAxisLabels()
{
    const QFontMetricsF xMetrics(m_axisX->labelsFont());
    const QFontMetricsF yMetrics(m_axisY->labelsFont());
    const double xLabel = widestLabel(m_axisX, xMetrics);
    // Half of the top Y label and of the last X label lie outside the plot.
    m_chart->layout()->setContentsMargins(0, std::ceil(yMetrics.height() / 2), std::ceil(xLabel / 2), 0);
    // What the axes, their titles and the margins take beside the plot.
    const QSizeF kept = m_chart->size();
    m_chart->resize(kRoomyChart, kRoomyChart);
    m_chart->layout()->activate();
    const QSizeF besidePlot = m_chart->size() - m_chart->plotArea().size();
    m_chart->resize(kept);
    const int xSteps = std::max(1, m_axisX->count() - 1);
    const int ySteps = std::max(1, m_axisY->count() - 1);
    setMinimumSize(int(std::ceil(besidePlot.width() + xSteps * (xLabel + kLabelPadding))),
                   int(std::ceil(besidePlot.height() + ySteps * (yMetrics.height() + kLabelPadding))));
}

void HSVChartView::loadBackground(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_background.loadFromData(file.readAll());
}

void HSVChartView::paintEvent(QPaintEvent *event)
{
    const QRectF plot = m_chart->plotArea();
    const double w = plot.width();
    const double h = plot.height();
    qDebug() << "plotAreaSize.width()" << w;
    qDebug() << "plotAreaSize.height()" << h;
    qDebug() << "plotwidth" << m_lastPlotWidth;
    qDebug() << "plotheight" << m_lastPlotHeight;
    if (std::fabs(w - m_lastPlotWidth) > 1 || std::fabs(h - m_lastPlotHeight) > 1) {
        qDebug() << "delta plotwidth:" << w - m_lastPlotWidth;
        qDebug() << "delta plotheight:" << h - m_lastPlotHeight;
        m_lastPlotWidth = w;
        m_lastPlotHeight = h;
        const double chartWidth = m_chart->geometry().width();
        qreal left = 0, top = 0, right = 0, bottom = 0;
        m_chart->layout()->getContentsMargins(&left, &top, &right, &bottom);
        // Without a picture the plot area keeps its own brush.
        QPixmap brushPicture(int(chartWidth), int(h + top));
        if (!m_background.isNull() && !brushPicture.isNull()) {
            // Only the plot area shows through the brush; the rest stays clear.
            brushPicture.fill(Qt::transparent);
            const QPixmap scaled =
                m_background.scaled(int(w), int(h), Qt::IgnoreAspectRatio, Qt::FastTransformation);
            QPainter painter(&brushPicture);
            painter.drawPixmap(int(chartWidth - w - right), int(top), scaled);
            painter.end();
            m_chart->setPlotAreaBackgroundBrush(QBrush(brushPicture));
        }
    }
    QChartView::paintEvent(event);
}

QPoint HSVChartView::valueAt(const QMouseEvent *event) const
{
    const QPointF value = m_chart->mapToValue(QPointF(event->pos()));
    return QPoint(qRound(value.x()), qRound(value.y()));
}

void HSVChartView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton && cursor().shape() == Qt::SizeVerCursor)
        emit signalVerCursorMove(valueAt(event));
    QChartView::mouseMoveEvent(event);
}

void HSVChartView::mousePressEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton) {
        if (cursor().shape() == Qt::SizeVerCursor)
            emit signalVerCursorPressed(valueAt(event));
        else if (cursor().shape() == Qt::SizeHorCursor)
            emit signalHorCursorPressed(valueAt(event));
    }
    QChartView::mousePressEvent(event);
}

void HSVChartView::mouseReleaseEvent(QMouseEvent *event)
{
    if (cursor().shape() == Qt::SizeVerCursor)
        emit signalVerCursorReleased(valueAt(event));
    QChartView::mouseReleaseEvent(event);
}
