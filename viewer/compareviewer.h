#pragma once
// The compare page: up to eight panes in one or two rows, panned and zoomed together. Every mouse and
// wheel event over the panes reaches the CompareViewer (the panes are transparent for the mouse).
// GUI thread only.

#include <QGraphicsView>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class VXGraphicsItem;
class imageObject;

// One pane: its own scene with one image item, a name label and a zoom exponent (scale 2^exponent).
// Ownership: the pane owns its pending image until load() hands it to the image item, which then owns
// it; a pending image never loaded is deleted with the pane.
class compareViewItem : public QGraphicsView {
public:
    compareViewItem(imageObject *image, const QString &name);
    ~compareViewItem() override;

    bool load(int frameMask, int outputType);
    void zoomIn(int step);
    void zoomOut(int step);
    void pan(const QPointF &delta);
    bool hitTest(const QPoint &global, int &frameMask, int &outputType, int &bayerPattern, imageObject *&image) const;
    bool itemPointAt(const QPoint &global, QPointF &itemPoint, imageObject *&image) const;
    bool pixelAt(const QPointF &itemPoint, int &outputType, int &rgb, int &raw) const;
    bool saveRaw(QString fileName);
    bool saveVXRaw(QString fileName);
    bool saveImage(QString fileName);
    bool showFrame(int frameMask, int outputType);
    bool showFrame(int frameMask, int outputType, int bayerPattern);

    QString name() const { return name_; }
    QLabel *nameLabel() const { return label_; }
    double zoomExponent() const { return zoomExponent_; }
    VXGraphicsItem *imageItem() const { return item_; }
    imageObject *image() const { return image_; }
    int frameMask() const { return frameMask_; }
    int outputType() const { return outputType_; }
    int bayerPattern() const { return bayerPattern_; }

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    // The scene point under a global point when it lies in the pane and over a graphics item.
    bool sceneHit(const QPoint &global, QPointF &scenePoint) const;
    void applyZoom();

    QString name_;
    imageObject *pending_ = nullptr; // owned until loaded
    imageObject *image_ = nullptr;   // not owned once loaded (the item has it); for hit tests
    QGraphicsScene *scene_ = nullptr;
    VXGraphicsItem *item_ = nullptr;
    int frameMask_ = 0;
    int outputType_ = 0;
    int bayerPattern_ = 0;
    double zoomExponent_ = 0;
    QLabel *label_ = nullptr;
};

class CompareViewer : public QWidget {
    Q_OBJECT
public:
    // Connects mouseMoving to the parent's compareViewerMouseMove(QPoint, bool) when it has that slot.
    explicit CompareViewer(QWidget *parent = nullptr);
    ~CompareViewer() override;

    // Set by the viewer window while the compare page is on show.
    bool active = false;

    void clear();
    // Takes ownership of every image: those not laid out (more than eight) are deleted at once.
    void setImages(const QVector<imageObject *> &images);
    bool loadImages(int frameMask, int outputType);
    bool paneAt(const QPoint &point, int &frameMask, int &outputType, int &bayerPattern, imageObject *&image,
                int &index) const;
    bool pixelsAt(const QPoint &point, int &index, QPointF &position, QVector<int> &outputTypes,
                  QVector<int> &rgbValues, QVector<int> &rawValues, imageObject *&image) const;
    bool saveRaw(QString fileName, int index);
    bool saveVXRaw(QString fileName, int index);
    bool saveImage(QString fileName, int index);
    bool showFrame(int frameMask, int outputType, int index);
    bool showFrame(int frameMask, int outputType, int bayerPattern, int index);

    const QList<compareViewItem *> &panes() const { return panes_; }
    // Rows of the layout (the second is empty with one row of panes).
    int paneCountInRow(int row) const;

signals:
    void mouseMoving(QPoint point0, bool press);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    compareViewItem *pane(int index) const;

    bool pressed_ = false;
    QPoint lastPoint_;
    QList<compareViewItem *> panes_;
    QVBoxLayout *rows_ = nullptr;
    QHBoxLayout *row_[2] = {nullptr, nullptr};
};
