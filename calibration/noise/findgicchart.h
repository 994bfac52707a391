#pragma once
// FindGicChart: the modal dialog in which the user places the 8 x 6 patch mesh of the GIC test
// chart on each capture. Find Chart turns the meshes into block lists on a job (over copies of the
// previews and meshes; each result comes back queued); Save accepts the dialog, whose result map
// then holds a block list per capture searched. While the job runs, Find Chart, Save, the combo
// box, the mode buttons, the sliders, the flips and dragging are held; closing waits for it.
// GUI thread only, but for the job.

#include "calibration/noise/core/gicchart.h"
#include "platform/worker_job.h"

#include <QDialog>
#include <QMap>
#include <QVector>

#include <opencv2/core.hpp>

class FindChartView;
class QCheckBox;
class QComboBox;
class QGraphicsEllipseItem;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;

class FindGicChart : public QDialog
{
    Q_OBJECT
public:
    explicit FindGicChart(QWidget *parent = nullptr);
    ~FindGicChart() override;

    // The result, by capture name.
    QMap<QString, GicBlockList> resultMap;

    // The form's controls (object names as the form names them).
    QComboBox *comboImageList = nullptr;
    FindChartView *imageView = nullptr;
    QCheckBox *checkShowResult = nullptr;
    QSlider *sliderPatchX = nullptr;
    QSlider *sliderPatchY = nullptr;
    QRadioButton *rBtnModeOne = nullptr;
    QRadioButton *rBtnModeUniform = nullptr;
    QPushButton *btnHorizontalFlip = nullptr;
    QPushButton *btnVerticalFlip = nullptr;
    QProgressBar *waitBar = nullptr;
    QPushButton *btnFindChart = nullptr;
    QPushButton *btnSaveResult = nullptr;

    // State (GUI thread), for the page and its tests.
    int imageWidth = 0;
    int imageHeight = 0;
    int bayer = 0;
    int imageCount = 0;
    QStringList names;
    bool showResult = true;
    int mode = 0; // 0 every capture, 1 the shown one
    int patchWidth = 40;
    int patchHeight = 40;
    int currentIndex = 0;
    int markerSize = 0;
    int penWidth = 0;
    GicMesh mesh{};
    QVector<GicMesh> meshes;
    QMap<QString, cv::Mat> rawImages;
    QMap<QString, cv::Mat> colourPreviews; // 16 bits, blue, green, red
    QMap<QString, cv::Mat> resultPreviews; // 8 bits, blue, green, red

    bool jobRunning() const { return job.running(); }
    // The picture shown now (8 bits, red, green, blue).
    const cv::Mat &shownPicture() const { return shown; }

signals:
    void signalInitFindChart();
    void signalSetWaitBarValue(int value);
    void signalSetComboIndex(int idx);
    void signalSetSaveEnable(bool status);

public slots:
    void slotReceiveFromCalibrateTool(QMap<QString, cv::Mat> raw, int bayer);
    void slotInitFindChart();
    void slotSetWaitBarValue(int value);
    void slotSetComboIndex(int idx);
    void slotSetSaveEnable(bool status);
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

protected:
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    void buildForm();
    void showImage(int idx);
    void updatePatches();
    void flip(int code);
    void setControlsEnabled(bool enabled);
    void takeResult(const QString &name, const cv::Mat &preview, const GicBlockList &list);

    QGraphicsScene *scene = nullptr;
    QGraphicsPixmapItem *pixmapItem = nullptr;
    QVector<QGraphicsRectItem *> patchItems;
    QVector<QGraphicsEllipseItem *> cornerItems;
    cv::Mat shown;
    iq_platform::WorkerJob job;
};
