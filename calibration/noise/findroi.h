#pragma once
// FindROI: the window in which the user marks the measuring rectangle (ROI) of each noise
// capture. A page feeds it its captures (slotReceiveFromCalibrateTool), the user drags the
// rectangle's corners in the view, "Set" paints the ROI of the current capture or of every
// capture into a result preview on a job of its own, and "Save" sends the ROI map
// (signalSendROIInfo) and closes the window, which then deletes itself.
//
// Threads: everything but the "Set" job runs in the GUI thread. The job works on copies taken
// when Set is pressed (names, captures, corners, mode) and hands each capture's result back
// queued; while it runs, Set, Save, the capture list, the mode buttons and the view are
// disabled. Closing the window waits for the job.

#include "roifinder.h"

#include "platform/worker_job.h"

#include <QMainWindow>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsScene;

namespace Ui {
class FindROI;
}

class FindROI : public QMainWindow
{
    Q_OBJECT
public:
    explicit FindROI(QWidget *parent = nullptr);
    ~FindROI() override;

    Ui::FindROI *ui;

    // State, for the page and its tests (GUI thread).
    bool showResult = true;
    int mode = 0; // 0 every capture, 1 the shown one
    int currentIndex = 0;
    int penWidth = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    int bayer = 0;
    int imageCount = 0;
    QVector<RoiCorners> cornerSets;
    RoiCorners corners;
    QStringList names;
    QMap<QString, cv::Mat> rawImages;
    QMap<QString, cv::Mat> resultImages;
    QMap<QString, QRectF> roiMap;

    bool jobRunning() const { return job.running(); }
    // The picture shown now (8 bits, red, green, blue).
    const cv::Mat &shownPicture() const { return shown; }

signals:
    void signalInitFindROI();
    void signalSetWaitBarValue(int value);
    void signalSetComboIndex(int idx);
    void signalSetSaveEnable(bool status);
    void signalSendROIInfo(QMap<QString, QRectF> infoResult);

public slots:
    void slotReceiveFromCalibrateTool(QMap<QString, cv::Mat> raw, int bayer);
    void find_roi_on_clicked();
    void find_roi_save_on_clicked();
    void find_roi_mode_changed();
    void find_roi_show_find_result_on_clicked();
    void find_roi_image_list_changed(int idx);
    void slotInitFindROI();
    void slotSetWaitBarValue(int value);
    void slotSetComboIndex(int idx);
    void slotSetSaveEnable(bool status);
    void slotMouseMovePoint(QPoint point, int position);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showCapture(int idx);
    void drawOutline();
    void setControlsEnabled(bool enabled);
    void takeResult(const QString &name, const cv::Mat &preview, const QRectF &roi);

    QGraphicsScene *scene = nullptr;
    QGraphicsPixmapItem *imageItem = nullptr;
    QGraphicsRectItem *outlineItem = nullptr;
    cv::Mat shown; // the pixmap's pixels
    iq_platform::WorkerJob job;
};
