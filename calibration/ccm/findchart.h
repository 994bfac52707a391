#pragma once
// The chart finder window: a set of RAW captures demosaiced, one 6 x 4 mesh per image, corners
// dragged in the view, the 24 patch means measured on a worker (measureMode 0 thresholded, 1 plain)
// and handed back to the page that opened it by "Save".
//
// Ownership and threads: the page creates it (a top-level window, deleted when closed). Everything
// runs in the GUI thread except the measuring job, which works on copies of the images and meshes
// and hands each image's result back through a queued signal; the controls that change its inputs
// are disabled while it runs, and a close while it runs hides the window until the job has ended.

#include "colorinfometa.h"
#include "chartmesh.h"

#include "platform/worker_job.h"

#include <QMainWindow>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <opencv2/core.hpp>

#include <vector>

class QGraphicsEllipseItem;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsScene;

namespace Ui {
class FindChart;
}

class FindChart : public QMainWindow
{
    Q_OBJECT
public:
    FindChart(int measureMode, QWidget *parent);
    ~FindChart() override;

    Ui::FindChart *form() const { return ui; }
    bool jobRunning() const { return jobThread.running(); }
    void waitForJob() { jobThread.wait(); }

    // Members (GUI thread).
    Ui::FindChart *ui = nullptr;
    int measureMode = 1;
    int imageWidth = 0;
    int imageHeight = 0;
    int bayerPattern = 0;
    int imageCount = 0;
    QStringList imageNames;
    bool showResult = true;
    int findMode = 0;
    int patchWidth = 40;
    int patchHeight = 40;
    int currentIndex = 0;
    int markerSize = 0;
    int penWidth = 0;
    QGraphicsScene *scene = nullptr;
    QGraphicsPixmapItem *pixmapItem = nullptr;
    std::vector<QGraphicsRectItem *> patchItems;
    std::vector<QGraphicsEllipseItem *> cornerItems;
    QVector<QPointF> patchCentres;
    QVector<QPointF> meshCorners;
    std::vector<QVector<QPointF>> imagePatchCentres;
    std::vector<QVector<QPointF>> imageMeshCorners;
    QMap<QString, cv::Mat> rawImages;
    QMap<QString, cv::Mat> chartImages;
    QMap<QString, cv::Mat> resultPreviews;
    QMap<QString, ColorInfo> colorInfos;
    iq_platform::WorkerJob jobThread;

public slots:
    void slotReceiveFromCalibrateTool(QMap<QString, cv::Mat> raw, int bayer);
    void slotMouseMovePoint(QPoint point, int position);
    void find_chart_image_list_changed(int idx);
    void find_chart_on_clicked();
    void find_chart_save_on_clicked();
    void find_chart_mode_changed();
    void find_chart_method_patchx_slider_changed(int value);
    void find_chart_method_patchy_slider_changed(int value);
    void find_chart_show_find_result_on_clicked();
    void find_chart_HorizontalFlip_on_clicked();
    void find_chart_VerticalFlip_on_clicked();

signals:
    void signalSendColorInfo(QMap<QString, ColorInfo> infoResult);
    void signalInitFindChart();
    void signalSetWaitBarValue(int value);
    void signalSetComboIndex(int idx);
    void signalSetSaveEnable(bool status);
    void signalShowErrorInfo(QString text);
    // The job's hand-over of one image's result (measured false: no result for it).
    void signalImageMeasured(int index, QString name, ColorInfo info, cv::Mat preview, bool measured);
    void signalJobEnded();

private slots:
    void slotInitFindChart();
    void slotSetWaitBarValue(int value);
    void slotSetComboIndex(int idx);
    void slotSetSaveEnable(bool status);
    void slotShowErrorInfo(QString text);
    void slotImageMeasured(int index, QString name, ColorInfo info, cv::Mat preview, bool measured);
    void slotJobEnded();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void initMesh();
    void drawMeshOverlay();
    void updatePatchRects();
    void startFindJob();
    void mirror(int flipCode);
    void setJobControlsEnabled(bool on);
    bool closePending = false;
};

// The mesh of a chart finder as plain points and back.
chartmesh::Points to_mesh_points(const QVector<QPointF> &points);
QVector<QPointF> to_qpoints(const chartmesh::Points &points);
