/*
 * Draws a picture at the item's origin, so item coordinates are pixel coordinates; until
 * swapPicture supplies one, nothing is drawn and a fixed rectangle stands in as bounds.
 */
#include "vxgraphicsitem.h"

#include <QPainter>

VXGraphicsItem::VXGraphicsItem(int kind) : kind_(kind)
{
    setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable);
}

VXGraphicsItem::~VXGraphicsItem() { delete picture_; }

QRectF VXGraphicsItem::boundingRect() const
{
    if (!picture_)
        return QRectF(0, 0, 2688, 1520);
    return QRectF(0, 0, picture_->width(), picture_->height());
}

void VXGraphicsItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (picture_)
        painter->drawImage(QPointF(0, 0), *picture_);
}

int VXGraphicsItem::pixelRgb(int x, int y)
{
    if (!picture_ || !picture_->valid(x, y))
        return 0;
    const QRgb c = picture_->pixel(x, y);
    return qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16);
}

void VXGraphicsItem::swapPicture(QImage &other)
{
    // Must precede the swap, so the scene drops its record of the old bounds.
    prepareGeometryChange();
    if (!picture_)
        picture_ = new QImage;
    picture_->swap(other);
}
