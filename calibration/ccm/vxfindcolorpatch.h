#pragma once
// The colour patch finder: a chart photograph (8-bit B, G, R or B, G, R, A) with a 6 x 4 mesh
// whose corners the user drags; Save sends the 24 mean colours (R, G, B, 8-bit units) to the Lab
// reference editor that opened it. GUI thread; a top-level window without parent.

#include "colorinfometa.h"

#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QVector>
#include <opencv2/core.hpp>

class QGraphicsEllipseItem;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsScene;

namespace Ui {
class VXFindColorPatch;
}

class VXFindColorPatch : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kMarkerSize = 20;

    // image: non-empty, 8 bits per channel, 3 or 4 channels (callers check usable_image first).
    VXFindColorPatch(cv::Mat image, QWidget *parent);
    ~VXFindColorPatch() override;
    static bool usable_image(const cv::Mat &image);

    Ui::VXFindColorPatch *ui = nullptr;
    int imageWidth = 0;
    int imageHeight = 0;
    int patchWidth = 40;
    int patchHeight = 40;
    cv::Mat image;
    QVector<QPointF> patchCentres;
    QVector<QPointF> meshCorners;
    QGraphicsScene *scene = nullptr;
    QGraphicsPixmapItem *pixmapItem = nullptr;
    QList<QGraphicsRectItem *> patchItems;
    QList<QGraphicsEllipseItem *> cornerItems;

signals:
    void signalSendColorPatchToCR(QMap<int, cv::Mat> patchrgb);

public slots:
    void save_on_clicked();
    void cancel_on_clicked();
    void patchx_slider_changed(int value);
    void patchy_slider_changed(int value);
    void slotMouseMovePoint(QPoint point, int position);

private:
    void initView();
    void drawMeshOverlay();
    void updatePatchRects();
};
