#pragma once
// VXCaptureTool: the capture tool window. Its form (forms/vxcapturetool.ui) keeps the settings
// of the next capture; its slots keep them consistent, start the capture jobs of the engine
// (capturejobs.h) on a snapshot of the form taken here, in the GUI thread, and turn what a job
// hands back into the captured-file list and the preview.
//
// Threads: widgets and members are touched in the GUI thread only. A job reports through the
// window's sink, which only emits the window's signals and queues calls to it; its post-step
// runs here and ends with CaptureJobs::postDone, so the job's busy handle stays set until then.
//
// Ownership: the launcher makes it without parent and deletes it on close. It owns the jobs
// (stopped and joined first when it is destroyed, their pending post-steps dropped), then the
// AIQ command object, the sensor document and its parser.

#include "capturejobs.h"
#include "capturesettings.h"
#include "launchrecords.h"
#include "sensorinfo.h"
#include "ui_vxcapturetool.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPixmap>
#include <QPoint>
#include <QStringList>

#include <atomic>
#include <memory>

class IQGroupFilter;
class JsonParser;
class VXAIQ_Command;

class VXCaptureTool : public QMainWindow
{
    Q_OBJECT
public:
    VXCaptureTool(CaptureToolInfo info, QWidget *parent = nullptr);
    ~VXCaptureTool() override;

    // The form's fields and the tool's members as a capture job reads them.
    CaptureSettings captureSettings() const;
    // Frees the frames of the last capture and empties its lists; before every capture start.
    void releaseCaptureBuffers();
    // A line of the information pane from any thread (the line arrives in order of emission).
    static void emitAppendText(VXCaptureTool *tool, const QString &text);

    // The YUV job's GUI step: lists what its file step reached, then selects and previews frame 0.
    void processCapturedYuv(const CapturePost &post);
    // The RAW jobs' GUI step (the online job's too, after its file step): reads every file the job
    // received (post.names with post.formats, its size, bits and vxRawV2) into the four buffer
    // lists, lists one item per frame and previews item 0. A file that cannot be read ends the
    // loading with the files before it listed; a file that does not hold a frame of the capture's
    // size and format is skipped with its line.
    void loadCapturedRawFiles(const CapturePost &post);
    // MEAN_LUMA, MIN_LUMA and MAX_LUMA from the ROIs over the current item's 16-bit frame.
    void showRoiStatistics();
    // The online job's GUI step, after its averaging step: loads the post's files (none: nothing).
    void loadOnlineCapturedRaws(const CapturePost &post);

    // The jobs (tests shorten their waits) and the clock of their file names and merges.
    CaptureJobs &captureJobs() { return m_jobs; }
    void setCaptureClock(std::shared_ptr<const CaptureClock> clock);

    Ui::VXCaptureToolClass ui;

    QString lastFilePath;
    VXAIQ_Command *aiqCommand = nullptr;
    QString uiFilePath;
    QString boardIp;
    QString boardPort;
    IQGroupFilter *iqDocument = nullptr; // only the /sensor_calib group
    JsonParser *jsonParser = nullptr;
    QStringList cisList;
    QMap<QString, SensorInfo> sensorInfoMap;
    QStringList capturedRawNames;
    QList<quint16> capturedRawFormats;
    SensorInfo sensorInfo;
    quint16 rawWidth = 0;
    quint16 rawHeight = 0;
    quint8 rawBits = 0;
    quint16 rawFormatCode = 0;
    quint16 yuvWidth = 0;
    quint16 yuvHeight = 0;
    float yuvBytesPerPixel = 0;
    QString yuvFormat;     // the format text of the last YUV capture
    QString yuvMergedFile; // the file its frames were merged into, if any
    quint8 capturedListKind = 0xFF; // 0 RAW files, 1 YUV files, 0xFF nothing yet
    int dcgMode = 2;
    int lightMode = 2;
    QString savePath = QStringLiteral("./raw_capture/");
    // Frames of the captured files; after a YUV capture rgbImgBuf holds only the frame shown.
    QList<QByteArray> rawImgBuf;
    QList<QByteArray> rawImgBlcBuf;
    QList<QByteArray> rawImg8bBuf;
    QList<QByteArray> rgbImgBuf;
    quint8 onlineCapture = 0;
    quint8 previewDemosaic = 0;
    quint8 onlineUseIspGain = 0;
    int onlineIspGain = 1;
    int onlineBlackLevel[4] = {};
    int onlineBayerOrder = 0;
    float blcR[32] = {};
    float blcGr[32] = {};
    float blcGb[32] = {};
    float blcB[32] = {};
    float blcIso[32] = {};
    int blcIsoCount = 0;
    int vxRawV2 = 0;
    int captureMode = 0;

signals:
    void AppendText(QString text);
    void SetImage(QPixmap pic);
    void SignalShowHistgram(QImage img);
    void signalSetPreviewEnable(bool status);
    void signalSetCaptureInProgress(bool status);
    void signalReleaseMouseRightButton(QPoint point);

public slots:
    void slotAppendText(QString text);
    void slotSetImage(QPixmap pic);
    void slotShowHistgram(QImage img);
    void slotStartRTSPStreaming();
    void slotStopRTSPStreaming();
    void slotSensorInfoChanged(QString name);
    void slotSetPreviewEnable(bool status);
    void slotSetCaptureInProgress(bool status);
    void ping_on_clicked();
    void raw_capture_on_clicked();
    void yuv_capture_on_clicked();
    void online_raw_capture_on_clicked();
    void raw_preview_on_clicked();
    void rgb_preview_on_clicked();
    void yuv_preview_on_clicked();
    void change_save_path_on_clicked();
    void load_sensor_list();
    void update_total_frame_num();
    void manual_step_on_clicked();
    void manual_2n_on_clicked();
    void exposure_setting_on_changed(int index);
    void frame_num_value_manual_on_changed(int value);
    void frame_num_value_auto_on_changed(int value);
    void frame_num_value_ynr_on_changed(int value);
    void multi_frame_on_clicked();
    void normal_mode_on_clicked();
    void lcg_mode_on_clicked();
    void hcg_mode_on_clicked();
    void low_light_on_clicked();
    void high_light_on_clicked();
    void gain_begin_on_value_changed(double newValue);
    void gain_end_on_value_changed(double newValue);
    void gain_step_on_value_changed(double newValue);
    void time_begin_on_value_changed(double newValue);
    void time_end_on_value_changed(double newValue);
    void time_step_on_value_changed(double newValue);
    void online_multi_frame_on_clicked();
    void online_multi_frame_lcg_on_clicked();
    void online_multi_frame_hcg_on_clicked();
    void online_multi_frame_low_light_on_clicked();
    void online_multi_frame_high_light_on_clicked();
    void online_use_isp_gain_on_clicked();
    void online_load_blc_from_json_on_clicked();
    void online_blc_iso_combox_on_changed(int index);
    void online_isp_gain_on_changed(double value);
    void set_roi_1_on_clicked();
    void set_roi_2_on_clicked();
    void set_roi_clear_on_clicked();
    void anti_flicker_50hz_on_clicked();
    void anti_flicker_60hz_on_clicked();
    void slot_checkVXRawV2_on_clicked();

private:
    // Reports what jobs send from their threads: signals of the window and queued calls only.
    class WindowSink : public CaptureSink
    {
    public:
        explicit WindowSink(VXCaptureTool *tool) : m_tool(tool) {}
        void appendText(const QString &text) override;
        void programLog(const QString &text) override;
        void setField(const QString &objectName, const QString &text) override;
        void setCaptureInProgress(bool status) override;
        void post(const CapturePost &post) override;

    private:
        VXCaptureTool *m_tool;
    };

    void connectForm();
    // The sensor table from a list file into the combo box and the map (signals left as they are).
    void fillSensors(const QString &listPath, const QStringList &names);
    // What slotSensorInfoChanged shows for the current sensor, with the exposure range's begin.
    void showSensor(const QString &name, double expRangeBegin);
    // The frame-count snapping on one box with its remembered count.
    void snapFrameCount(QSpinBox *box, int value, int *previous);
    void showField(const QString &objectName, const QString &text);
    // The GUI thread's part of a finished job, then the job's busy handle is released.
    void runPostStep(const CapturePost &post);
    bool rawCaptureRunning() const;
    int currentRawFrame() const;
    QImage greyPicture(int index);

    // The online capture: set first when the window closes, so its averaging stops between files.
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);

    WindowSink m_sink {this};
    CaptureJobs m_jobs {m_sink};
    std::shared_ptr<const CaptureClock> m_clock;
};
