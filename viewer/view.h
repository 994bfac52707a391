#pragma once
// The single picture area: a framed widget around a graphics view with uniform zoom (2^exponent).

#include <QFrame>
#include <QGraphicsView>

class View;

class GraphicsView : public QGraphicsView {
    Q_OBJECT
public:
    explicit GraphicsView(View *owner);

signals:
    void mouseMovePoint(QPoint point);
    void mousePressPoint(QPoint point);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    View *owner_;
};

class View : public QFrame {
    Q_OBJECT
public:
    explicit View(QWidget *parent = nullptr);

    // Fits the top image item to 90 % of the view in its tighter direction.
    void fitImage();
    void zoomIn(int step);
    void zoomOut(int step);

    GraphicsView *graphicsView() const { return graphicsView_; }
    QGraphicsScene *scene() const { return scene_; }
    double zoomExponent() const { return zoomExponent_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void applyZoom();

    GraphicsView *graphicsView_;
    QGraphicsScene *scene_;
    double zoomExponent_ = 0;
};
