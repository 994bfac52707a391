/*
 * Shows up to eight images in one or two rows and keeps them panned and zoomed together. setImages
 * builds the panes, each holding an image not yet shown; loadImages then renders it and hands it
 * to an item in the pane's scene. Panes let mouse events through, so the page receives them and
 * applies a drag or Ctrl+wheel to the whole set. Point queries map a page position to global
 * coordinates and test it against each pane.
 */
#include "compareviewer.h"

#include "imageobject.h"
#include "imageviewer.h"

#include <QGraphicsOpacityEffect>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr int kMaxPanes = 8;
constexpr int kZoomStep = 5;

} // namespace

// ---- one pane ----

compareViewItem::compareViewItem(imageObject *image, const QString &name)
    : name_(name), pending_(image), image_(image)
{
    label_ = new QLabel(this);
    label_->setMargin(3);
    label_->move(10, 10);
    label_->setStyleSheet(
        QStringLiteral("QLabel { background-color : black; color : white; border-radius: 3px} "));
    auto *opacity = new QGraphicsOpacityEffect(label_);
    opacity->setOpacity(0.5);
    label_->setGraphicsEffect(opacity);
    if (image)
        label_->setText(image->fileName());
    label_->adjustSize();
    label_->show();

    scene_ = new QGraphicsScene(this);
    if (image) {
        const int w = image->width();
        const int h = image->height();
        // Puts the image centre at the scene origin, in whole pixels: 2688 by 1520 starts at
        // -1344, -760, the same rectangle an empty pane gets below.
        scene_->setSceneRect(-(w / 2), -(h / 2), w, h);
    } else {
        scene_->setSceneRect(-1344, -760, 2688, 1520);
    }

    setRenderHint(QPainter::Antialiasing, false);
    setMouseTracking(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setOptimizationFlag(QGraphicsView::DontSavePainterState);
    setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    // Keeps the centre of the view fixed when applyZoom changes the scale.
    setTransformationAnchor(QGraphicsView::AnchorViewCenter);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCursor(Qt::ArrowCursor);
    setAlignment(Qt::AlignCenter);

    setScene(scene_);
    centerOn(0, 0);
}

// pending_ is set only until load hands the image to an item, so no image is freed twice.
compareViewItem::~compareViewItem()
{
    // the image item (and its image) goes with the scene, a child of the pane
    delete pending_;
}

// Works once per image: the first call moves pending_ into an item; a later one removes that item,
// finds nothing pending and returns false.
bool compareViewItem::load(int frameMask, int outputType)
{
    if (pending_) {
        // A request of 0, or of something this image lacks, becomes its first entry: asked for 4
        // with 3 and 5 on offer, it takes 3. The arguments are copies, so the next pane starts
        // from the original request.
        const std::vector<int> types = pending_->supportedOutputTypes();
        if ((outputType == 0 || !pending_->isOutputTypeSupported(outputType)) && !types.empty())
            outputType = types.front();
        const std::vector<int> masks = pending_->availableFrameMasks();
        if ((frameMask == 0 || !pending_->isFrameAvailable(frameMask)) && !masks.empty())
            frameMask = masks.front();
    }
    if (item_) {
        scene_->removeItem(item_);
        delete item_; // and with it the image it showed
        item_ = nullptr;
        image_ = pending_;
    }
    if (!pending_)
        return false;
    auto *item = new imageViewer(pending_); // owns the image from here on
    pending_ = nullptr;
    item->setFlags({});
    // A failed render takes the image with the item, so image_ must be cleared as well.
    if (!item->render(frameMask, outputType)) {
        delete item;
        image_ = nullptr;
        return false;
    }
    // Read back from the item, so later hit tests report what it holds rather than what was asked.
    frameMask_ = item->frameMask();
    outputType_ = item->outputType();
    bayerPattern_ = item->bayerPattern();
    scene_->addItem(item);
    item_ = item;
    return true;
}

void compareViewItem::applyZoom()
{
    const double s = std::pow(2.0, zoomExponent_);
    setTransform(QTransform::fromScale(s, s));
}

void compareViewItem::zoomIn(int step)
{
    // The exponent is a power of two: a step of 5 adds 0.1, so one notch scales by about 1.07 and
    // ten double the size.
    zoomExponent_ += step / 50.0;
    applyZoom();
}

void compareViewItem::zoomOut(int step)
{
    zoomExponent_ -= step / 50.0;
    applyZoom();
}

// Centres the view on the point that lies delta before the middle: in a viewport 400 wide, a drag
// of 10 right centres on x 190, so the picture moves 10 right. Working in viewport pixels makes
// the drag follow the mouse at any zoom.
void compareViewItem::pan(const QPointF &delta)
{
    const QRect r = viewport()->rect();
    const float halfW = float(r.right() - r.left() + 1) / 2.0f;
    const float halfH = float(r.bottom() - r.top() + 1) / 2.0f;
    const QPoint at(int(double(halfW) - delta.x()), int(double(halfH) - delta.y()));
    centerOn(mapToScene(at));
}

// Bounds are checked in pane coordinates, the scene point comes from viewport coordinates.
// Background without an item counts as a miss.
bool compareViewItem::sceneHit(const QPoint &global, QPointF &scenePoint) const
{
    const QPoint p = mapFromGlobal(global);
    if (p.x() < 0 || p.y() < 0 || p.x() > width() || p.y() > height())
        return false;
    scenePoint = mapToScene(viewport()->mapFromGlobal(global));
    return scene_->itemAt(scenePoint, transform()) != nullptr;
}

// Leaves the outputs alone on a miss, which lets paneAt reuse them for each pane in turn.
bool compareViewItem::hitTest(const QPoint &global, int &frameMask, int &outputType, int &bayerPattern,
                              imageObject *&image) const
{
    QPointF s;
    if (!sceneHit(global, s))
        return false;
    frameMask = frameMask_;
    outputType = outputType_;
    bayerPattern = bayerPattern_;
    image = image_;
    return true;
}

bool compareViewItem::itemPointAt(const QPoint &global, QPointF &itemPoint, imageObject *&image) const
{
    QPointF s;
    if (!sceneHit(global, s))
        return false;
    itemPoint = scene_->itemAt(s, transform())->mapFromScene(s);
    image = image_;
    return true;
}

// itemPoint may come from another pane. Coordinates drop their fraction, 12.9 to 12, and raw keeps
// the low 16 bits.
bool compareViewItem::pixelAt(const QPointF &itemPoint, int &outputType, int &rgb, int &raw) const
{
    if (!item_ || item_->type() != VXGraphicsItem::ItemType)
        return false;
    const int x = int(std::trunc(itemPoint.x()));
    const int y = int(std::trunc(itemPoint.y()));
    outputType = item_->outputType();
    rgb = item_->pixelRgb(x, y);
    raw = item_->pixelValue(x, y, frameMask_) & 0xFFFF;
    return true;
}

bool compareViewItem::saveRaw(QString fileName) { return item_ && item_->saveRaw(fileName); }
bool compareViewItem::saveVXRaw(QString fileName) { return item_ && item_->saveVXRaw(fileName); }
bool compareViewItem::saveImage(QString fileName) { return item_ && item_->saveImage(fileName); }

bool compareViewItem::showFrame(int frameMask, int outputType)
{
    if (!item_ || !item_->showFrame(frameMask, outputType))
        return false;
    frameMask_ = item_->frameMask();
    outputType_ = item_->outputType();
    return true;
}

bool compareViewItem::showFrame(int frameMask, int outputType, int bayerPattern)
{
    if (!item_ || !item_->showFrame(frameMask, outputType, bayerPattern))
        return false;
    frameMask_ = item_->frameMask();
    outputType_ = item_->outputType();
    bayerPattern_ = item_->bayerPattern();
    return true;
}

void compareViewItem::wheelEvent(QWheelEvent *event) { QGraphicsView::wheelEvent(event); }

// ---- the page ----

CompareViewer::CompareViewer(QWidget *parent) : QWidget(parent)
{
    // Moves must arrive with no button held, so that mouseMoving also reports hovering.
    setMouseTracking(true);
    // The string-based connect resolves at run time, so the slot is looked up first; a parent
    // without it is simply not connected.
    if (parent && parent->metaObject()->indexOfSlot("compareViewerMouseMove(QPoint,bool)") >= 0)
        connect(this, SIGNAL(mouseMoving(QPoint, bool)), parent, SLOT(compareViewerMouseMove(QPoint, bool)));
    rows_ = new QVBoxLayout(this);
    for (QHBoxLayout *&row : row_) {
        row = new QHBoxLayout;
        rows_->addLayout(row);
    }
}

CompareViewer::~CompareViewer() = default;

// Deleting a pane frees its image too, shown or pending, so image pointers obtained earlier from
// paneAt or pixelsAt end here.
void CompareViewer::clear()
{
    for (QHBoxLayout *row : row_) {
        while (QLayoutItem *item = row->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->setParent(nullptr);
                delete w;
            }
            delete item;
        }
    }
    panes_.clear();
}

void CompareViewer::setImages(const QVector<imageObject *> &images)
{
    clear();
    const int n = images.size();
    if (n <= 0)
        return;
    if (n > kMaxPanes) {
        qDeleteAll(images); // nothing is laid out: nobody else would free them
        return;
    }
    // Up to three images share one row; more fill two rows, with columns rounded up: five make 2
    // by 3, and the last pane stays empty.
    const int rows = n <= 3 ? 1 : 2;
    const int columns = n <= 3 ? n : (n + 1) / 2;
    int i = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c, ++i) {
            auto *pane = new compareViewItem(i < n ? images[i] : nullptr, QString::asprintf("%d-%d", r, c));
            row_[r]->addWidget(pane);
            panes_.append(pane);
        }
    }
}

bool CompareViewer::loadImages(int frameMask, int outputType)
{
    bool last = false;
    for (compareViewItem *pane : panes_)
        last = pane->load(frameMask, outputType);
    return last;
}

int CompareViewer::paneCountInRow(int row) const { return row >= 0 && row < 2 ? row_[row]->count() : 0; }

compareViewItem *CompareViewer::pane(int index) const
{
    return index >= 0 && index < panes_.size() ? panes_[index] : nullptr;
}

bool CompareViewer::paneAt(const QPoint &point, int &frameMask, int &outputType, int &bayerPattern,
                           imageObject *&image, int &index) const
{
    const QPoint g = mapToGlobal(point);
    bool found = false;
    for (int i = 0; i < panes_.size(); ++i) {
        if (panes_[i]->hitTest(g, frameMask, outputType, bayerPattern, image)) {
            index = i;
            found = true;
        }
    }
    return found;
}

// The first pass finds the item position under the cursor, the second samples it in every pane, so
// the lists compare the same pixel. They are appended to, not cleared, and panes without an item
// are skipped: if pane 1 of three is empty, entry 1 belongs to pane 2.
bool CompareViewer::pixelsAt(const QPoint &point, int &index, QPointF &position, QVector<int> &outputTypes,
                             QVector<int> &rgbValues, QVector<int> &rawValues, imageObject *&image) const
{
    const QPoint g = mapToGlobal(point);
    bool hit = false;
    for (int i = 0; i < panes_.size(); ++i) {
        if (panes_[i]->itemPointAt(g, position, image)) {
            index = i;
            hit = true;
        }
    }
    if (!hit)
        return false;
    bool any = false;
    for (compareViewItem *pane : panes_) {
        int type = 0, rgb = 0, raw = 0;
        if (!pane->pixelAt(position, type, rgb, raw))
            continue;
        outputTypes.append(type);
        rgbValues.append(rgb);
        rawValues.append(raw);
        any = true;
    }
    return any;
}

bool CompareViewer::saveRaw(QString fileName, int index)
{
    compareViewItem *p = pane(index);
    return p && p->saveRaw(fileName);
}

bool CompareViewer::saveVXRaw(QString fileName, int index)
{
    compareViewItem *p = pane(index);
    return p && p->saveVXRaw(fileName);
}

bool CompareViewer::saveImage(QString fileName, int index)
{
    compareViewItem *p = pane(index);
    return p && p->saveImage(fileName);
}

bool CompareViewer::showFrame(int frameMask, int outputType, int index)
{
    compareViewItem *p = pane(index);
    return p && p->showFrame(frameMask, outputType);
}

bool CompareViewer::showFrame(int frameMask, int outputType, int bayerPattern, int index)
{
    compareViewItem *p = pane(index);
    return p && p->showFrame(frameMask, outputType, bayerPattern);
}

void CompareViewer::mousePressEvent(QMouseEvent *event)
{
    pressed_ = true;
    lastPoint_ = mapToGlobal(event->pos());
    QWidget::mousePressEvent(event);
}

void CompareViewer::mouseReleaseEvent(QMouseEvent *event)
{
    pressed_ = false;
    QWidget::mouseReleaseEvent(event);
}

void CompareViewer::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint g = mapToGlobal(event->pos());
    emit mouseMoving(event->pos(), pressed_);
    if (pressed_) {
        // Steps run from event to event: a press at 100, then moves to 110 and 115, pan by 10 and
        // 5.
        const QPointF step(g - lastPoint_);
        for (compareViewItem *pane : panes_)
            pane->pan(step);
        lastPoint_ = g;
    }
    QWidget::mouseMoveEvent(event);
}

// The default handler would call mousePressEvent; left empty, a second click doesn't start a drag.
void CompareViewer::mouseDoubleClickEvent(QMouseEvent *) {}

void CompareViewer::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // Only the sign counts; each event moves one kZoomStep however far the wheel turned.
        const bool up = event->angleDelta().y() > 0;
        for (compareViewItem *pane : panes_)
            up ? pane->zoomIn(kZoomStep) : pane->zoomOut(kZoomStep);
    }
    event->accept(); // the wheel never scrolls the panes
}
