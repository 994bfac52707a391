#pragma once
// The scene item of every shown picture (item type 1109). It owns the displayed QImage; the concrete
// item reaches the image object behind it.

#include <QGraphicsItem>
#include <QImage>

class VXGraphicsItem : public QGraphicsItem {
public:
    static constexpr int ItemType = 1109;

    explicit VXGraphicsItem(int kind);
    ~VXGraphicsItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return ItemType; }

    virtual int frameMask() = 0;
    virtual int outputType() = 0;
    virtual int bitDepth() = 0;
    virtual int bayerPattern() = 0;
    virtual bool showFrame(int frameMask, int outputType) = 0;
    virtual bool showFrame(int frameMask, int outputType, int bayerPattern) = 0;
    virtual bool render(int frameMask, int outputType) = 0;
    // 0x00BBGGRR of the picture at (x, y); 0 without a picture or outside it.
    virtual int pixelRgb(int x, int y);
    virtual bool saveImage(QString fileName) = 0;
    virtual int pixelValue(int x, int y, int frameMask) = 0;
    virtual bool saveRaw(QString fileName) = 0;
    virtual bool saveVXRaw(QString fileName) = 0;

    int kind() const { return kind_; }
    // The displayed picture; null until a render.
    const QImage *picture() const { return picture_; }

protected:
    // Exchanges the displayed picture with `other` (the previous one lands in `other`).
    void swapPicture(QImage &other);

private:
    int kind_;
    QImage *picture_ = nullptr;
};
