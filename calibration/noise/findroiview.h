#pragma once
// FindROIView: the image view of the ROI finder. It shows the finder's scene (scene units are
// image pixels), lets the left button pick one of the four corners the finder handed it and drag
// it inside the image, reports every drag step, and shows a cross cursor near a corner. It keeps
// only its copy of the corners and the image size; the rectangle belongs to the finder.
// GUI thread only; the signal goes directly to the finder.

#include <QGraphicsView>
#include <QPoint>
#include <QPointF>
#include <QVector>

class FindROIView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit FindROIView(QWidget *parent = nullptr);

    // Replaces the copy of the corners (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right,
    // image pixels) and the image size.
    void setMeshInfo(QVector<QPointF> corners, int width, int height);

    bool isDragging() const { return dragging; }
    int draggedCorner() const { return dragIndex; }
    const QVector<QPointF> &meshCorners() const { return corners; }

signals:
    // The clamped corner in view coordinates and the corner's position.
    void mouseMovePoint(QPoint point, int position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool dragging = false;
    int dragIndex = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    QVector<QPointF> corners;
};
