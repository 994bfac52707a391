#include "hsvchartview.h"

#include <QDebug>
#include <QFile>
#include <QGraphicsLayout>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

using namespace QtCharts;

HSVChartView::HSVChartView(QWidget *parent) : QChartView(parent)
{
    m_chart = new QChart();
    m_axisX = new QCategoryAxis();
    m_axisY = new QCategoryAxis();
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
