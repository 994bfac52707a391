#pragma once
// CornerDragView: the graphics view of the chart and ROI finders. It shows the owner's scene (scene
// units are image pixels), lets the left button pick one of the corners the owner handed it and
// drag it, clamped by the finder's rule, and reports every drag step. It keeps only its copy of the
// corners; the owner builds the scene and redraws it. A finder's view says how a point is clamped
// and which corner a press picks, and may react to the mouse between drags. GUI thread only.

#include <QGraphicsView>
#include <QPoint>
#include <QPointF>
#include <QVector>

class CornerDragView : public QGraphicsView
{
    Q_OBJECT
public:
    bool isCornerPicked() const { return cornerPicked; }
    int pickedCornerIndex() const { return pickedCorner; }
    const QVector<QPointF> &corners() const { return meshCorners; }

signals:
    // One drag step: the clamped corner in view coordinates and the corner's index.
    void mouseMovePoint(QPoint point, int position);

protected:
    explicit CornerDragView(QWidget *parent);

    void setCorners(QVector<QPointF> corners) { meshCorners = std::move(corners); }
    // The scene point a mouse position stands for, clamped.
    virtual QPointF clampedPoint(const QPointF &scenePoint) const = 0;
    // The corner a left press at the clamped point picks; -1 for none.
    virtual int cornerAt(const QPointF &point) const = 0;
    // The mouse moved, clamped, while no corner is dragged.
    virtual void hoverMoved(const QPointF &) {}

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool cornerPicked = false;
    int pickedCorner = 0;
    QVector<QPointF> meshCorners;
};
