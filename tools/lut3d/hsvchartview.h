#pragma once
// The chart view of the two curve charts ("HSV Adjust"): a chart with two
// category axes that the tool configures, an optional background picture in
// the plot area, and mouse drags turned into value points. What a drag means
// is decided by the cursor shape the tool's hover handlers set on the view:
// the vertical-resize cursor while the mouse rests on a curve point.
// GUI thread only; the chart owns its series and axes.

#include <QPixmap>
#include <QPoint>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

class HSVChartView : public QtCharts::QChartView
{
    Q_OBJECT
public:
    explicit HSVChartView(QWidget *parent = nullptr);

    // The file read whole, the format taken from its bytes; a file that
    // cannot be opened leaves the picture as it was.
    void loadBackground(const QString &path);
    const QPixmap &background() const { return m_background; }
    // The plot-area size the background brush was last built for.
    QSizeF lastPlotSize() const { return QSizeF(m_lastPlotWidth, m_lastPlotHeight); }
    // Once the axes hold their labels and titles: room above and right of the
    // plot for the end labels, and a minimum size at which no label is cut
    // (the scroll area holding the charts scrolls below it).
    void fitAxisLabels();

    QtCharts::QChart *m_chart = nullptr;
    QtCharts::QCategoryAxis *m_axisX = nullptr;
    QtCharts::QCategoryAxis *m_axisY = nullptr;

signals:
    // point: the mouse position in chart values, rounded to integers.
    void signalVerCursorPressed(QPoint point);
    void signalVerCursorMove(QPoint point);
    void signalVerCursorReleased(QPoint point);
    void signalHorCursorPressed(QPoint point);
    void signalHorCursorMove(QPoint point);     // not emitted
    void signalHorCursorReleased(QPoint point); // not emitted

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPoint valueAt(const QMouseEvent *event) const;

    QPixmap m_background;
    double m_lastPlotWidth = 0;
    double m_lastPlotHeight = 0;
};
