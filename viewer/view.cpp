/*
 * Shows the picture scene and keeps its zoom as one exponent of two. A Ctrl wheel turn reaches
 * View through the owner pointer, which shifts the exponent and lets applyZoom rebuild the
 * transform; fitImage sets the exponent from the picture and view sizes. Mouse moves and presses
 * go out as signals in view coordinates before the base class handles them.
 */
#include "view.h"

#include "vxgraphicsitem.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QWheelEvent>

#include <cmath>

GraphicsView::GraphicsView(View *owner) : QGraphicsView(owner), owner_(owner) {}

void GraphicsView::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    if (event->angleDelta().y() > 0)
        owner_->zoomIn(6);
    else
        owner_->zoomOut(6);
    event->accept();
}

void GraphicsView::mouseMoveEvent(QMouseEvent *event)
{
    emit mouseMovePoint(event->pos());
    QGraphicsView::mouseMoveEvent(event);
}

void GraphicsView::mousePressEvent(QMouseEvent *event)
{
    emit mousePressPoint(event->pos());
    QGraphicsView::mousePressEvent(event);
}

View::View(QWidget *parent) : QFrame(parent)
{
    resize(800, 800);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    graphicsView_ = new GraphicsView(this);
    graphicsView_->setMouseTracking(false);
    graphicsView_->setRenderHint(QPainter::Antialiasing, false);
    graphicsView_->setOptimizationFlags(QGraphicsView::DontSavePainterState);
    graphicsView_->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    // Keeps the scene point under the cursor in place when applyZoom changes the transform.
    graphicsView_->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    graphicsView_->setResizeAnchor(QGraphicsView::AnchorUnderMouse);
    graphicsView_->setCursor(Qt::ArrowCursor);
    graphicsView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    graphicsView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    graphicsView_->setAlignment(Qt::AlignCenter);
    // setScene does not take ownership, so the parent frees the scene.
    scene_ = new QGraphicsScene(this);
    graphicsView_->setScene(scene_);
    graphicsView_->centerOn(0, 0);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(graphicsView_);
}

void View::fitImage()
{
    const double vw = graphicsView_->width();
    const double vh = graphicsView_->height();
    VXGraphicsItem *item = nullptr;
    for (QGraphicsItem *i : scene_->items(Qt::DescendingOrder)) {
        if (i->type() == VXGraphicsItem::ItemType) {
            item = static_cast<VXGraphicsItem *>(i);
            break;
        }
    }
    if (!item)
        return;
    double w = item->picture() ? item->picture()->width() : 0;
    double h = item->picture() ? item->picture()->height() : 0;
    graphicsView_->setSceneRect(int(-0.5 * w), int(-0.5 * h), int(w), int(h));
    if (w == 0 && h == 0) {
        w = scene_->sceneRect().width();
        h = scene_->sceneRect().height();
    }
    if (w <= 0 || h <= 0 || vw <= 0 || vh <= 0)
        return; // nothing sensible to fit to
    // The tighter direction decides. A 2000 x 1000 picture in an 800 x 800 view has ratio 2
    // against 1, so scale is 800 / 2000 = 0.4; with the 0.9 margin it is shown 720 wide.
    const double scale = w / h > vw / vh ? vw / w : vh / h;
    zoomExponent_ = std::log2(0.9 * scale);
    graphicsView_->resetTransform();
    applyZoom();
}

void View::zoomIn(int step)
{
    // Fifty steps double the size; the wheel's 6 steps add 0.12, a factor of about 1.09.
    zoomExponent_ += step / 50.0;
    applyZoom();
}

void View::zoomOut(int step)
{
    zoomExponent_ -= step / 50.0;
    applyZoom();
}

void View::applyZoom()
{
    const double s = std::pow(2.0, zoomExponent_);
    // setTransform replaces the matrix instead of multiplying it, so the scale depends on the
    // exponent alone.
    graphicsView_->setTransform(QTransform::fromScale(s, s));
}

void View::mouseDoubleClickEvent(QMouseEvent *event)
{
    QFrame::mouseDoubleClickEvent(event);
    // Override cursors form an application-wide stack, and one restore removes just one of them.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}
