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
#include "colorinfometa.h"
#include "fecparameters.h"
#include "fecworker.h"
#include "launchrecords.h"

#include "calibration/awb/wpcrun.h"
#include "calibration/ccm/colorinfo.h"
#include "bnrrun.h"

#include "platform/worker_job.h"

#include <QMainWindow>
#include <QPointer>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <functional>
#include <optional>

class AwbWpcWidget;
struct WpcCalibrationJob;
struct OtpResampling;
class FindROI;
struct CaptureSetJob;
struct NoisePage;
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
    // A noise job (GIC & Bayer NR load or calibration, YUV generation) is running.
    bool document_in_use() const override;

    // ---- The OTP record and boxes of the LSC, AWB and CCM pages (otpbox.cpp); the pages' OTP slots
    // call these only.
    // Fills the record's read fields and its loaded flag (never clears it); true when read.
    bool read_otp_param_file(QString path, OtpParam &record);
    // The record's tables onto the RAW window (resampled when a crop is set, else copied) into
    // otpLscTables; false, tables untouched, when the window leaves the OTP frame.
    bool place_otp_tables(OtpResampling *resampling = nullptr);
    // Zeroes the record and the OTP tables, reads path, sets the centred geometry and places the
    // tables; logs "->INFO(<tag>): OTP Param loaded successfully." or "... failed." (record zeroed).
    bool load_otp_param(const QString &path, const QString &tag);
    // One page's OTP box (the LSC page's, the CCM page's, the AWB widget's) set without clicked();
    // its setting button enabled exactly when on.
    void set_lsc_otp_checked(bool on);
    void set_ccm_otp_checked(bool on);
    void set_awb_otp_checked(bool on);
    // A page's OTP box changed: when ticked, asks for the file (dialog title) and loads it, logging
    // "->INFO(<tag>): No OTP Param loaded." when none is picked; else zeroes the record. True when loaded.
    bool otp_box_load(bool ticked, const QString &title, const QString &tag);
    // The three pages' OTP boxes set alike.
    void set_otp_checked_everywhere(bool on);
    // The OTP geometry dialog of the three pages: an accepted geometry places the tables again; a
    // window that leaves the OTP frame keeps the previous geometry with an "->ERROR(<tag>): " line.
    // True when the dialog was accepted.
    bool otp_geometry_dialog(const QString &tag);

    // ---- LSC merge (calibration/blc_lsc/lscmergepage.cpp).
    // Merges the choice against the IQ entries and result keys of the last LSC save press.
    bool merge_lsc_results(QVector<bool> vecXmlChoose, QVector<bool> vecCalibChoose);
    // The table entry of a calibrated light; false when its names do not fit the record.
    bool make_lsc_table_entry(LscTableEntry &entry, QString light);
    // Name, white balance and tableUsed of an illuminant; false (with the critical box) when its
    // tableUsed list holds more than 5 texts.
    bool fill_lsc_illuminant_entry(LscIlluminantEntry &entry, QString name, int code);

    // ---- The CCM page (calibration/ccm/ccmpage.cpp, ccmresultpage.cpp). GUI thread; the CCM job
    // works on copies and hands each light's results back through signalCcmLightResult.
    QStringList ccmRawFiles;
    QStringList ccmRawTags;
    QStringList ccmLightNames;         // one per RAW, "" when its name yields none
    QVector<cv::Mat> ccmRawImages;     // as read: height x width 16-bit
    QMap<QString, cv::Mat> ccmRawImageMap;  // per light: black level and shading removed
    QMap<QString, ColorInfo> ccmColorInfoMap;
    QMap<QString, cv::Mat> ccmWbGainMap;    // per light: 1 x 3 float R, G, B
    QVector<cv::Mat> ccmResultImages;       // 8-bit B, G, R, job order
    QVector<cv::Mat> ccmColorErrorImages;   // 8-bit B, G, R, job order
    QStringList ccmResultTags;              // the light of each result entry
    QStringList ccmResultLights;            // offered to the selection window at the last save
    QVector<CcmMatrixEntry> ccmIqMatrices;  // matrixAll at the last save press
    QMap<QString, QStringList> ccmMatrixUsed;
    QMap<QString, LscGainTables> chartLscTables; // the tables chart finding applies per light
    // Copies the target reference into the reference of one loaded light or all of them.
    void replaceColorReference();
    void start_ccm_calibration_thread();
    // The choice of the selection window merged into matrixAll and aCcmCof; false, nothing written,
    // on a refusal (box or log line).
    bool merge_ccm_results(QVector<bool> vecXmlChoose, QVector<bool> vecCalibChoose);
    bool make_ccm_matrix_entry(CcmMatrixEntry &entry, QString light);
    bool fill_ccm_illuminant_entry(CcmIlluminantEntry &entry, QString light);
    // The controls a running CCM job must not see changed; the PNG writer of the previews (logs
    // its outcome).
    void ccm_set_job_controls(bool enabled);
    bool ccm_save_png(const QString &folder, const QString &name, const cv::Mat &image);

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

    // ---- FEC & LDCH: the page's parameters and lists, the record of its last completed run (what
    // Save writes), and the library calls of its runs (tests swap them).
    FecParameters fec;
    std::optional<FecRunResult> fecLastRun;
    FecEntryPoints fecEntryPoints = FecEntryPoints::real();
    // Starts a run on fecJob over a snapshot of the page; its end comes back to fec_run_finished.
    void start_fec_thread();

    // ---- Noise pages (calibration/noise/calibrationtool_gicbnr.cpp, calibrationtool_ynr.cpp and
    // calibrationtool_noise.cpp, what the two share).
    QString bnrFolder;       // the folder of the last GIC & Bayer NR load
    int bnrSensorMode = 0;   // 1: only "hcg" captures, saved into the "hcg" entries
    bool bnrLogMode = false; // platform 2: the sets hold log-domain multi-frame captures
    int bnrIsoTable[kIsoLadderSteps] = {};
    int gicIsoTable[kIsoLadderSteps] = {};
    int bnrIspGainSteps = 0;
    BnrCalibrationResults bnrResults;                // of the last calibration job
    double gicNoiseCurves[kIsoLadderSteps][2] = {}; // saved as noiseCurve_0, noiseCurve_1
    int ynrSensorMode = 0;
    int ynrIsoTable[kIsoLadderSteps] = {};
    bool ynrExtendIso = false; // the ISP gain of the last YNR calibration was enabled
    int ynrIspGain = 1;
    int ynrExtendSteps = 0;
    double ynrSigmaCurves[kIsoLadderSteps][5] = {};
    double ynrCiRatios[kIsoLadderSteps][2] = {};
    bool ynrFitted[kIsoLadderSteps] = {};
    // The value both pages' ISP gain spin boxes were last snapped to (program-wide).
    static int lastIspGain;
    // The ROI finder opened last (tests drive it); it deletes itself when closed.
    QPointer<FindROI> lastRoiFinder;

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
    // The CCM job's hand-over of one light's results, emitted before its signalSetCcmComboResultList.
    void signalCcmLightResult(QString tag, cv::Mat matrix, cv::Mat wbGain, cv::Mat preview, cv::Mat errorPlot);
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

    // ---- The pages' slots, each in its page's source.
    // BLC (calibration/blc_lsc/blcpage.cpp)
    void blc_save_result_on_clicked();
    void blc_load_raw_files_on_clicked();
    void blc_calibrate_on_clicked();
    void slotWorkmodeClicked();
    void slotSetBlcRawDataTable(QString iso, QString rawTag);
    void slotDeleteBlcRawFile();
    void blc_table_on_clicked(int row, int column);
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
    void slotDeleteLscRawFile();
    void slotReceiveLscSelectedResult(QVector<bool> vecXmlChoose, QVector<bool> vecCalibChoose);
    void slotLscInputSaveCurrentPreview();
    void slotLscInputSaveAllPreview();
    void slotLscResultSaveCurrentPreview();
    void slotLscResultSaveAllPreview();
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
    void slotDeleteCcmRawFile();
    void slotReceiveCcmColorInfo(QMap<QString, ColorInfo> infoResult);
    void slotReceiveColorReferenceFromCR(QMap<int, cv::Mat> colorref);
    void slotReceiveCcmSelectedResult(QVector<bool> vecXmlChoose, QVector<bool> vecCalibChoose);
    void slotCcmLightResult(QString tag, cv::Mat matrix, cv::Mat wbGain, cv::Mat preview, cv::Mat errorPlot);
    void slotCcmInputSaveCurrentPreview();
    void slotCcmInputSaveAllPreview();
    void slotCcmResultSaveCurrentPreview();
    void slotCcmResultSaveAllPreview();
    void slotCcmResultErrorSaveCurrentPreview();
    void slotCcmResultErrorSaveAllPreview();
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
    void slotDeleteBayerNRRawFile();
    void slotDeleteYNRRawFile();
    void slotReceiveBnrROIInfo(QMap<QString, QRectF> infoResult);
    void slotReceiveYnrROIInfo(QMap<QString, QRectF> infoResult);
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
    void slotDeleteFecImageFile();
    // Simulator (calibrationtool.cpp)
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
    void set_awb_inputs_enabled(bool on);
    void awb_calibration_finished(const awb_calib::WpcRunResult &result);
    // From the run's start until its result is shown: files, chart and delete buttons locked.
    bool awbRunPending = false;
    // BLC: the channel means of every loaded ISO into blcMeans; with withOb also the OB offsets.
    void blc_measure_isos(bool withOb, int ob[kIsoLadderSteps]);
    // LSC: a selection window's answer merged against the IQ entries and keys of its opening.
    bool merge_lsc_choice(const QVector<LscTableEntry> &iqTables, const QStringList &keys,
                          const QVector<bool> &xmlChoose, const QVector<bool> &calibChoose);
    void receive_lsc_selection(const QVector<LscTableEntry> &iqTables, const QStringList &keys,
                               const QVector<bool> &xmlChoose, const QVector<bool> &calibChoose);
    // LSC previews: the grid overlay of the knot value (non-uniform when nonlinear) and the PNG writer.
    void lsc_emit_grid(bool show, bool nonlinear, int knot);
    bool lsc_save_png(const QString &folder, const QString &name, const cv::Mat &image);
    QString lsc_ask_save_folder();
    void lsc_popup_save_menu(QPoint point, void (CalibrationTool::*saveCurrent)(),
                             void (CalibrationTool::*saveAll)());
    void init_fec_page();
    void fec_run_finished(const std::optional<FecRunResult> &result);
    // Noise pages.
    bool bnr_job_refused();
    bool ynr_job_refused();
    void bnr_apply_loaded_sets(const QList<int> &isos, const QMap<int, QStringList> &sets, const QString &box,
                               bool cancelled);
    void bnr_apply_calibration(const BnrRunOutcome &outcome);
    void rename_to_manual_white_balance();
    // What both noise pages do, over the page named (calibration/noise/calibrationtool_noise.cpp).
    NoisePage bnr_page();
    NoisePage ynr_page();
    // The load's first steps, each refusal logged: an IQ file, an empty page, the folder dialog
    // (its answer into folder, the last RAW folder) and the folder's sensor mode.
    bool noise_choose_folder(const NoisePage &page, QString &folder);
    // Then the page's ISO table reset, the listing with its box and ISO checks, and job made
    // ready for build_capture_sets (job.logMode is the listing's also when it refuses).
    bool noise_list_captures(const NoisePage &page, const QString &folder, CaptureSetJob &job);
    QMap<QString, QString> simulator_names_for(const QStringList &names) const;
    // The end of a load: the sets into the page, the noise ISO range and the table rows, or
    // (not ok) the page's ISO list and sets emptied and the box shown.
    void noise_publish_sets(const NoisePage &page, const QList<int> &isos, const QMap<int, QStringList> &sets,
                            bool ok, const QString &box);
    void noise_add_table_row(const NoisePage &page, const QString &iso, const QString &rawTag);
    // Every row, the ISO list, the sets and the ROIs; the results and files stay.
    void noise_remove_all(const NoisePage &page);
    // Find ROI's and the GIC chart check's first steps: the black levels of the IQ file, then
    // sets; the no-IQ line's level word is the page's ("Info" or "INFO").
    bool noise_captures_ready(const NoisePage &page, const char *noIqLevel);
    // The multi-frame captures (paths 1 and 3) of the sets by file name; a capture that cannot be
    // read is logged ("<path> read failure." when detect, else "Load raw file failed: <path>").
    QMap<QString, cv::Mat> read_multi_frame_captures(const QList<int> &isos, const QMap<int, QStringList> &sets,
                                                     const QString &tag, bool detect);
    // Find ROI: the page's multi-frame captures into a new ROI window whose map comes back to the
    // page's ROI slot. The pages word three lines differently: the no-IQ line's level, a capture
    // that cannot be read (readFailureLine: read_multi_frame_captures' detect) and the start line.
    void noise_find_roi(const NoisePage &page, const char *noIqLevel, bool readFailureLine, const QString &startText);
    FindROI *open_roi_finder(const NoisePage &page, const QMap<QString, cv::Mat> &images);
    // The ROI window's map replaces the page's; an empty one is a failure.
    void noise_receive_rois(const NoisePage &page, const QMap<QString, QRectF> &rois);
    QString noise_sensor_mode_text(int sensorMode) const;
    // The GIC record both pages may save (the GIC ISO list and curves), with its error lines.
    void noise_save_gic(const QString &tag, int extendSteps);
    void noise_report_unwritten(const QString &tag, const char *module, const QString &mode);
    // The IQ file saved, and the page's "Result saved successfully." or "Result not saved.".
    void noise_save_iq_file(const QString &tag);
    iq_platform::WorkerJob *const jobs[7] = {&ccmJob, &bnrCalibrationJob, &ynrYuvJob, &awbJob,
                                             &simulatorJob, &fecJob, &bnrLoadJob};

    bool closePending = false;
};
