#pragma once
// FindChartView: the image view of the chart finders. It shows its owner's scene (scene units are
// image pixels), picks one of the four mesh corners the owner handed it with the left button,
// keeps a dragged corner inside the image by the patch size and marker, reports every drag step
// and stretches the image over the viewport. The mesh and its items belong to the owner.
// GUI thread only; the signal goes directly to the owner.

#include <QGraphicsView>
#include <QPoint>
#include <QPointF>
#include <QVector>

class FindChartView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit FindChartView(QWidget *parent = nullptr);

    // Replaces the corners (the owner's order, scene coordinates), the image size, the patch size
    // and the marker size at once.
    void setMeshInfo(QVector<QPointF> corners, int imageWidth, int imageHeight, int patchWidth, int patchHeight,
                     int markerSize);
    // The clamp rule of a dragged corner (scene coordinates).
    QPointF clampPoint(QPointF point) const;

    bool cornerPicked = false;
    int pickedCorner = 0;
    QVector<QPointF> meshCorners;
    int imageWidth = 0;
    int imageHeight = 0;
    int patchWidth = 0;
    int patchHeight = 0;
    int markerSize = 0;

signals:
    // One drag step: the clamped corner in viewport coordinates and its position.
    void mouseMovePoint(QPoint point, int position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
