#pragma once
// CalibrationTool: the calibration window. It builds the form CalibrationToolClass, adapts it to
// the chip platform, embeds the AWB white-point editor, builds the result views, owns the log
// pane every page writes to, the RAW options and the seven worker-job handles; the members every
// page reads are CalibrationCore's. The pages add their slots to this class.
//
// Threads: everything runs in the GUI thread except send_debug_info and the page signals, which
// jobs may call; those reach the window's slots queued. A job never waits on the GUI thread. The
// window is not destroyed while a job runs: a close then hides it and the last job's end deletes
// it (with delete-on-close); the destructor joins every handle.

#include "calibrationcore.h"
#include "launchrecords.h"

#include "calibration/awb/wpcrun.h"
#include "calibration/ccm/colorinfo.h"

#include "platform/worker_job.h"

#include <QMainWindow>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <functional>
#include <optional>

class AwbWpcWidget;
struct WpcCalibrationJob;
class QAbstractButton;
class QLabel;
class QTableWidget;

namespace Ui {
class CalibrationToolClass;
}

class CalibrationTool : public QMainWindow, public CalibrationCore
{
    Q_OBJECT
public:
    explicit CalibrationTool(CalibrationToolInfo info, QWidget *parent = nullptr);
    ~CalibrationTool() override;

    // From construction to the RAW options dialog (tests shorten it).
    static int optionsDelayMs;
    // Calibration windows of the process alive now; the last one removes the FEC working folder.
    static int openWindowCount();

    // ---- Hooks of the core.
    void send_debug_info(const QString &text) override;
    int choose_iso_step(int maxIso, int lowerIso, int upperIso) override;
    void set_module_pages(const QStringList &disabledPages) override;
    void set_sigma_use_point(std::optional<bool> useSigmaPoints) override;
    QWidget *prompt_parent() const override;

    // The OTP controls of the CCM page and of the AWB widget: check state set without clicked(),
    // the setting button enabled exactly when on.
    void set_ccm_otp_checked(bool on);
    void set_awb_otp_checked(bool on);
    void set_lsc_otp_checked(bool on);
    // Zeroes the OTP record and tables, reads the file, places the tables on the RAW window; logs
    // "->INFO(<tag>): OTP Param loaded successfully." or "... failed." (record zeroed on failure).
    bool load_otp_param(const QString &path, const QString &tag);

    // Starts body on job (joining the job's previous thread first); its end is handed back to the
    // GUI thread. Bodies report only through queued signals and send_debug_info.
    void start_job(iq_platform::WorkerJob &job, std::function<void()> body);
    bool any_job_running() const;

    Ui::CalibrationToolClass *ui;
    QLabel *optionsLabel = nullptr;
    AwbWpcWidget *awbWidget = nullptr;

    // ---- AWB page. awbRawFiles, awbRawTags and awbWidget->lightNames stay index-aligned with the
    // table rows; a file without a light name holds "" there.
    QStringList awbRawFiles;
    QStringList awbRawTags;
    QMap<QString, LscGainTables> chartLscTables;
    // The RGB-to-XY fit of the calibration run; empty: the script bridge.
    awb_calib::Rgb2xyFit awbRgb2xyFit;
    // Starts the white-point run on awbJob with the copies prepareCalibration made.
    void start_awb_calibration_thread(WpcCalibrationJob job);

    // The worker handles of the job pages.
    iq_platform::WorkerJob ccmJob;
    iq_platform::WorkerJob bnrCalibrationJob;
    iq_platform::WorkerJob ynrYuvJob;
    iq_platform::WorkerJob awbJob;
    iq_platform::WorkerJob simulatorJob;
    iq_platform::WorkerJob fecJob;
    iq_platform::WorkerJob bnrLoadJob;

    // "slot(arguments)" of every placeholder slot run so far, oldest first.
    QStringList placeholderTrace;

signals:
    void signalEditOptions();
    void signalSendDebugInfo(QString debugInfo);
    void signalMessageInfo(QString msg);
    void signalSetTableData(QString iso, QString rawTag);
    void signalShowBLCCurve();
    void signalSetLscTable(QString rawTag);
    void signalSetLscComboInputList(QString rawTag);
    void signalSetLscComboOutputList(QString rawTag);
    void signalUpdateLscComboInputList(int idx);
    void signalClearLscComboOutputList();
    void signalupdateShowgrid(bool isshow, int w, int h, int *x, int *y);
    void signalSetAwbTable(QString rawTag);
    void signalSetAwbSaveEnable(bool status);
    void signalSetAwbCalibrateEnable(bool status);
    void signalSetAwbDrawWpcFromIQEnable(bool status);
    void signalInitAwbValue(int lightnum, QStringList lightinfo);
    void signalUpdateAwbYuvDisThd();
    void signalSetCcmTable(QString rawTag);
    void signalSetCcmComboShowList(QString rawTag);
    void signalUpdateCcmComboShowList(int idx);
    void signalSetCcmComboResultList(QString rawTag);
    void signalSetCcmDoubleTable(int idx);
    void signalClearCcmComboResultList();
    void signalSetCcmSaveEnable(bool status);
    void signalSetBayerEnable(bool status);
    void signalSetBayerNRTable(QString iso, QString rawTag);
    void signalShowBayerNoiseSigmaCurve();
    void signalSetYNRTable(QString iso, QString rawTag);
    void signalSetYNRCalibrateEnable(bool status);
    void signalShowYMNoiseSigmaCurve();
    void signalSetFecComboInputList();
    void signalSetFecImageDataTable(QString tag);
    void signalUpdateFecComboImputList(int idx);
    void signalSetFecComboDetectList(QString tag);
    void signalSetFecButtonEnable(bool status);
    void signalSendToFindChart(QMap<QString, cv::Mat> raw, int bayer);
    void signalSendToFindROI(QMap<QString, cv::Mat> raw, int bayer);
    void signalGetAWBOnlineImage();
    void signalOpenAWBOnlineImage(QString filepath);

public slots:
    // ---- The frame's own.
    void slotDebugInfo(QString debugInfo);
    void slotMessageInfo(QString msg);
    void slotEditOptions();
    void edit_options_on_clicked();
    void menu_load_iq_file_on_clicked();
    void menu_save_iq_file_on_clicked();
    void menu_save_html_file_on_clicked();
    void slotOpenAWBOnlineImage(QString filepath);

    // ---- The pages' (placeholders until the pages are built; calibrationtool_placeholders.cpp).
    // BLC
    void blc_save_result_on_clicked();
    void blc_load_raw_files_on_clicked();
    void blc_calibrate_on_clicked();
    void slotWorkmodeClicked();
    void slotSetBlcRawDataTable(QString iso, QString rawTag);
    void slotShowBLCCurve();
    // LSC
    void lsc_combo_input_list_changed(int index);
    void lsc_combo_output_list_changed(int index);
    void lsc_calibrate_on_clicked();
    void lsc_load_raw_files_on_clicked();
    void lsc_save_result_on_clicked();
    void lsc_vignetting_changed(QString text);
    void lsc_combo_max_gain_changed(int index);
    void lsc_image_filter_changed();
    void lsc_OTP_Calibrate_changed();
    void lsc_btnOTPSetting_on_clicked();
    void slot_checkShowgrid_on_clicked();
    void slot_checkNonlinear_on_clicked();
    void slot_SliderKnotPositions_sliderReleased();
    void slot_SliderKnotPositions_valueChanged();
    void slot_spinKnotPositions_editingFinished();
    void slotSetLscRawDataTable(QString rawTag);
    void slotSetLscComboInputList(QString rawTag);
    void slotSetLscComboOutputList(QString rawTag);
    void slotUpdateLscComboInputList(int idx);
    void slotClearLscComboOutputList();
    void slotLscInputReleaseMouseRightButton(QPoint point);
    void slotLscResultReleaseMouseRightButton(QPoint point);
    // AWB
    void awb_load_raw_files_on_clicked();
    void awb_calibrate_on_clicked();
    void awb_draw_wpc_from_iq_on_clicked();
    void awb_find_chart_on_clicked();
    void awb_save_result_on_clicked();
    void awb_run_simulation_on_clicked();
    void awb_otp_calibrate_changed();
    void awb_btnOTPSetting_on_clicked();
    void slotSetAwbRawDataTable(QString rawTag);
    void slotSetAwbSaveEnable(bool status);
    void slotSetAwbCalibrateEnable(bool status);
    void slotSetAwbDrawWpcFromIQEnable(bool status);
    void slotDeleteAwbRawFile();
    void slotReceiveAwbColorInfo(QMap<QString, ColorInfo> infoResult);
    void slotAwbMappingPos(uint8_t u, uint8_t v, int x, int y);
    void slotAwbMappingPosV32(float u, float v, int x, int y);
    void slotHidePointTrack();
    void slotResetAwbSimulator();
    void slotGetAWBOnlineImage();
    // CCM
    void ccm_load_raw_files_on_clicked();
    void ccm_combo_show_list_changed(int index);
    void ccm_find_chart_on_clicked();
    void ccm_calibrate_on_clicked();
    void ccm_patch_weight_changed(int row, int column);
    void ccm_combo_result_list_changed(int index);
    void ccm_saturation_changed(QString text);
    void ccm_save_result_on_clicked();
    void ccm_combo_isp_gamma_changed(int index);
    void ccm_target_reference_combo_changed(int index);
    void ccm_wb_r_gain_changed(QString text);
    void ccm_wb_b_gain_changed(QString text);
    void ccm_wb_mode_changed(int state);
    void ccm_auto_gain_changed(int state);
    void ccm_dgain_changed(QString text);
    void ccm_otp_calibrate_changed();
    void ccm_btnCCMOTPSetting_on_clicked();
    void slotSetCcmRawDataTable(QString rawTag);
    void slotSetCcmComboShowList(QString rawTag);
    void slotUpdateCcmComboShowList(int idx);
    void slotSetCcmComboResultList(QString rawTag);
    void slotSetCcmDoubleTable(int idx);
    void slotClearCcmComboResultList();
    void slotSetCcmSaveEnable(bool status);
    void slotCcmInputReleaseMouseRightButton(QPoint point);
    void slotCcmResultMouseRightButton(QPoint point);
    void slotCcmResultErrorMouseRightButton(QPoint point);
    // GIC & Bayer NR, YNR
    void bnr_calibrate_on_clicked();
    void bnr_save_result_on_clicked();
    void bnr_load_raw_files_on_clicked();
    void bnr_find_roi_on_clicked();
    void bnr_gicdetect_on_clicked();
    void bnr_isp_gain_enable_state_changed(int state);
    void bnr_isp_gain_value_changed(double value);
    void ynr_load_raw_files_on_clicked();
    void ynr_calibrate_on_clicked();
    void ynr_save_result_on_clicked();
    void ynr_calculate_yuv_on_clicked();
    void ynr_bayernr_switch_changed(int state);
    void ynr_find_roi_on_clicked();
    void slotSetBayerEnable(bool status);
    void slotSetBayerNRTable(QString iso, QString rawTag);
    void slotShowBayerNoiseSigmaCurve();
    void slotSetYNRTable(QString iso, QString rawTag);
    void slotSetYNRCalibrateEnable(bool status);
    void slotShowYMNoiseSigmaCurve();
    // FEC & LDCH
    void fec_square_size_changed(QString text);
    void fec_load_calibration_images_on_clicked();
    void fec_calibrate_on_clicked();
    void fec_save_on_clicked();
    void fec_horizontal_number_changed(QString text);
    void fec_vertical_number_changed(QString text);
    void fec_combo_input_list_changed(int index);
    void fec_combo_detect_point_list_changed(QString text);
    void fec_correct_direction_changed();
    void fec_checkboard_number_combo_changed(int index);
    void slotSetFecComboInputList();
    void slotSetFecImageDataTable(QString tag);
    void slotUpdateFecComboImputList(int idx);
    void slotSetFecComboDetectList(QString tag);
    void slotSetFecButtonEnable(bool status);
    // Simulator
    void simulator_pipeline_control_changed(int row, int column);
    void simulator_load_raw_file_on_clicked();
    void simulator_start_on_clicked();
    void simulator_conversion_pgm_to_raw_on_clicked();
    void simulator_conversion_package_to_raw_on_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void adapt_form_to_platform();
    void set_up_page_widgets();
    void build_result_views();
    void connect_page_signals();
    void job_ended();
    // AWB page helpers (calibrationtool_awb.cpp).
    void rebuild_chart_lsc_tables(bool withOtp);
    bool otp_gains_usable() const;
    void derive_otp_lsc_tables();
    void set_awb_inputs_enabled(bool on);
    void awb_calibration_finished(const awb_calib::WpcRunResult &result);
    // From the run's start until its result is shown: files, chart and delete buttons locked.
    bool awbRunPending = false;
    iq_platform::WorkerJob *const jobs[7] = {&ccmJob, &bnrCalibrationJob, &ynrYuvJob, &awbJob,
                                             &simulatorJob, &fecJob, &bnrLoadJob};

    // Placeholders: the trace entry, and for buttons the "not built yet" box and log line.
    template <typename... Args>
    void trace(const char *slot, const Args &...args);
    void notBuilt(const char *slot, const QAbstractButton *button);

    bool closePending = false;
};
