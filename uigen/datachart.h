#pragma once

#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>

#include <QPoint>
#include <QPointF>

// A cartesian chart that pans and zooms inside fixed outer limits.
class DataChart : public QtCharts::QChart
{
    Q_OBJECT
public:
    explicit DataChart(QGraphicsItem *parent = nullptr, Qt::WindowFlags wFlags = {});

    // Sets both axes and makes these ranges the limits of pan and zoom.
    void setAxisRange(double xMin, double xMax, double yMin, double yMax);
    // The limits the last setAxisRange stored.
    double xMinimumLimit() const { return xMinLimit; }
    double xMaximumLimit() const { return xMaxLimit; }
    double yMinimumLimit() const { return yMinLimit; }
    double yMaximumLimit() const { return yMaxLimit; }
    // factor > 0 widens both spans (zoom out), < 0 narrows them.
    void zoom(double factor);
    // delta in axis units; the vertical direction is inverted (screen y grows down).
    void pan(QPointF delta);
    // Pans by the pixels the mouse moved since the last step, while panning.
    void panByPixels(QPoint pos);

    bool isPanning() const { return panning; }
    void setPanning(bool on) { panning = on; }
    void setLastMousePos(QPoint pos) { lastMousePos = pos; }

    QtCharts::QValueAxis *axisX = nullptr;
    QtCharts::QValueAxis *axisY = nullptr;

private:
    double xMinLimit = 0.0;
    double xMaxLimit = 0.0;
    double yMinLimit = 0.0;
    double yMaxLimit = 0.0;
    QPoint lastMousePos;
    bool panning = false;
};

// The view of a DataChart. The owner sets the cursor: SizeVerCursor over a point
// that can be dragged, PointingHandCursor over one that can be picked; the view
// reports points then and pans the chart otherwise. The wheel zooms.
class DataChartView : public QtCharts::QChartView
{
    Q_OBJECT
public:
    DataChartView(QtCharts::QChart *chart, QWidget *parent = nullptr);

    DataChart *dataChart = nullptr;

signals:
    void SignalScatterPressed(QPointF point);
    void SignalScatterMove(QPointF point);
    void SignalScatterReleased(QPointF point);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QPointF valuePoint(const QPoint &pos) const;
};
