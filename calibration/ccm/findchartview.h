#pragma once
// The graphics view of the chart finders: shows the owner's scene (image pixels as scene
// coordinates), lets the left button drag one of the four mesh corners and reports each step.
// The owner builds the scene and its items; the view only picks, clamps and signals.
// GUI thread only.

#include <QGraphicsView>
#include <QPoint>
#include <QPointF>
#include <QVector>

class FindChartView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit FindChartView(QWidget *parent = nullptr);
    ~FindChartView() override;

    // Replaces the corners (in the owner's order) and the geometry used to pick and clamp.
    void setMeshInfo(QVector<QPointF> corners, int imageWidth, int imageHeight, int patchWidth, int patchHeight,
                     int markerSize);

    bool isCornerPicked() const { return cornerPicked; }
    int pickedCornerIndex() const { return pickedCorner; }
    QVector<QPointF> corners() const { return meshCorners; }

signals:
    // One drag step: the clamped corner in viewport pixels and the corner's index.
    void mouseMovePoint(QPoint point, int position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointF clamped(const QPointF &scenePoint) const;

    bool cornerPicked = false;
    int pickedCorner = 0;
    QVector<QPointF> meshCorners;
    int imageWidth = 0;
    int imageHeight = 0;
    int patchWidth = 0;
    int patchHeight = 0;
    int markerSize = 0;
};
