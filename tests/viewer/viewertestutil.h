#pragma once
// Helpers of the viewer window tests and the trial program: the viewport point over an image pixel.

#include "view.h"
#include "vxgraphicsitem.h"
#include "vximageviewer.h"

// The viewport point nearest item point (x + 0.25, y + 0.25) of the shown picture.
inline QPoint viewportPointOf(VXImageViewer &viewer, int x, int y)
{
    GraphicsView *gv = viewer.imageView()->graphicsView();
    VXGraphicsItem *item = viewer.shownItem();
    const QPointF scenePoint = item ? item->mapToScene(QPointF(x + 0.25, y + 0.25)) : QPointF(x + 0.25, y + 0.25);
    return gv->mapFromScene(scenePoint);
}

#include "compareviewer.h"

// The compare-view point over item point (x + 0.25, y + 0.25) of a pane's picture.
inline QPoint comparePointOf(CompareViewer &compare, int pane, int x, int y)
{
    compareViewItem *p = compare.panes()[pane];
    const QPointF scenePoint = p->imageItem() ? p->imageItem()->mapToScene(QPointF(x + 0.25, y + 0.25))
                                              : QPointF(x + 0.25, y + 0.25);
    return compare.mapFromGlobal(p->viewport()->mapToGlobal(p->mapFromScene(scenePoint)));
}
