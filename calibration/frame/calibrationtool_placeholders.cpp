// Slots of the calibration pages not built yet, one line each; each page's work deletes its lines.
// Every placeholder appends "slot(arguments)" to placeholderTrace; a button's also shows
// "<caption> is not built yet." and logs it.
#include "calibrationtool.h"

#include "ui_calibrationtool.h"

#include "prompts.h"

namespace {

// One overload per argument type that the slots pass, picked at compile time. An int is written in
// plain decimal, sign included, so -1 becomes "-1".
QString traceArgument(int v) { return QString::number(v); }
// Uses QString::number's default format of six significant digits: 1.5 gives "1.5", 16.0 gives
// "16" and 1234567.0 gives "1.23457e+06".
QString traceArgument(double v) { return QString::number(v); }
// Without this exact match a bool would be promoted to int and traced as 1 or 0. A bare string
// literal would land here too, since a pointer converts to bool before it converts to QString, so
// pass text as QString.
QString traceArgument(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
// Text goes in unquoted and unescaped. A comma inside it therefore looks like the separator: "a,b"
// and "c" are traced as a,b,c.
QString traceArgument(const QString &v) { return v; }
// The coordinates carry their own comma, so a point cannot be recovered by splitting the entry at
// commas.
QString traceArgument(const QPoint &v) { return QStringLiteral("QPoint(%1,%2)").arg(v.x()).arg(v.y()); }

} // namespace

// The template body lives in this source file, so new argument combinations can be instantiated
// only here. Each argument type needs a matching traceArgument overload, or one it converts to.
template <typename... Args>
void CalibrationTool::trace(const char *slot, const Args &...args)
{
    // The braces evaluate the pack from left to right, so the parts keep the order of the slot's
    // parameters. With no arguments the list is empty and the entry ends in "()".
    const QStringList parts{traceArgument(args)...};
    // The + operators bind tighter than <<, so the whole text is put together first and goes in as
    // a single entry. For row 2 and column 5, ccm_patch_weight_changed gives
    // "ccm_patch_weight_changed(2,5)".
    placeholderTrace << QString::fromLatin1(slot) + QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Shared path of the button slots: record the call, build the sentence from the button's caption,
// show it, then log it. The button is dereferenced unchecked, so it must not be null, and the form
// must be set up before a slot runs.
void CalibrationTool::notBuilt(const char *slot, const QAbstractButton *button)
{
    // Recorded before the message box, so the entry is already there while the message is being
    // shown. No arguments are passed, so a button's entry is its slot name followed by "()".
    trace(slot);
    // The caption is read at the time of the call, so it follows a caption changed at run time.
    // Trimming drops padding at both ends: "  Calibrate " gives "Calibrate is not built yet." A
    // mnemonic ampersand in the caption would stay in the text.
    const QString text = button->text().trimmed() + QStringLiteral(" is not built yet.");
    prompts::information(this, QStringLiteral("Info"), text);
    // Logs the same string the box was given, so the two wordings cannot drift apart.
    send_debug_info(text);
}

// BLC
void CalibrationTool::blc_save_result_on_clicked() { notBuilt("blc_save_result_on_clicked", ui->btnSaveBLCResult); }
// The slot name is repeated as a plain string that the compiler does not compare with the method,
// so a rename has to change both. These names also lack the on_object_signal form that Qt's
// connectSlotsByName looks for, so they need explicit connections.
void CalibrationTool::blc_load_raw_files_on_clicked() { notBuilt("blc_load_raw_files_on_clicked", ui->btnLoadBLCRawFiles); }
// The member name must be spelled exactly as in the generated ui class; changing it here alone
// would not compile.
void CalibrationTool::blc_calibrate_on_clicked() { notBuilt("blc_calibrate_on_clicked", ui->btnBLCCalirate); }
// Calls trace directly instead of notBuilt, so the user sees no message and nothing is logged.
void CalibrationTool::slotWorkmodeClicked() { trace("slotWorkmodeClicked"); }
// The ISO arrives as text and is traced first: "100" and "dark" give
// "slotSetBlcRawDataTable(100,dark)".
void CalibrationTool::slotSetBlcRawDataTable(QString iso, QString rawTag) { trace("slotSetBlcRawDataTable", iso, rawTag); }
void CalibrationTool::slotShowBLCCurve() { trace("slotShowBLCCurve"); }
// LSC
void CalibrationTool::lsc_combo_input_list_changed(int index) { trace("lsc_combo_input_list_changed", index); }
void CalibrationTool::lsc_combo_output_list_changed(int index) { trace("lsc_combo_output_list_changed", index); }
void CalibrationTool::lsc_calibrate_on_clicked() { notBuilt("lsc_calibrate_on_clicked", ui->btnLSCCalibrate); }
void CalibrationTool::lsc_load_raw_files_on_clicked() { notBuilt("lsc_load_raw_files_on_clicked", ui->btnLoadLSCRawFiles); }
void CalibrationTool::lsc_save_result_on_clicked() { notBuilt("lsc_save_result_on_clicked", ui->btnSaveLSCResult); }
// An empty text still counts as one argument but joins to nothing, so the entry reads
// "lsc_vignetting_changed()", just like a slot without parameters.
void CalibrationTool::lsc_vignetting_changed(QString text) { trace("lsc_vignetting_changed", text); }
void CalibrationTool::lsc_combo_max_gain_changed(int index) { trace("lsc_combo_max_gain_changed", index); }
void CalibrationTool::lsc_image_filter_changed() { trace("lsc_image_filter_changed"); }
void CalibrationTool::lsc_OTP_Calibrate_changed() { trace("lsc_OTP_Calibrate_changed"); }
// Goes through notBuilt because it answers a button, while the option change just above is traced
// silently.
void CalibrationTool::lsc_btnOTPSetting_on_clicked() { notBuilt("lsc_btnOTPSetting_on_clicked", ui->btnOTPSetting); }
void CalibrationTool::slot_checkShowgrid_on_clicked() { trace("slot_checkShowgrid_on_clicked"); }
void CalibrationTool::slot_checkNonlinear_on_clicked() { trace("slot_checkNonlinear_on_clicked"); }
void CalibrationTool::slot_SliderKnotPositions_sliderReleased() { trace("slot_SliderKnotPositions_sliderReleased"); }
// Takes no parameter, so the trace shows that the slider moved but not to which value. Qt allows a
// slot to accept fewer arguments than the signal sends.
void CalibrationTool::slot_SliderKnotPositions_valueChanged() { trace("slot_SliderKnotPositions_valueChanged"); }
void CalibrationTool::slot_spinKnotPositions_editingFinished() { trace("slot_spinKnotPositions_editingFinished"); }
void CalibrationTool::slotSetLscRawDataTable(QString rawTag) { trace("slotSetLscRawDataTable", rawTag); }
void CalibrationTool::slotSetLscComboInputList(QString rawTag) { trace("slotSetLscComboInputList", rawTag); }
void CalibrationTool::slotSetLscComboOutputList(QString rawTag) { trace("slotSetLscComboOutputList", rawTag); }
void CalibrationTool::slotUpdateLscComboInputList(int idx) { trace("slotUpdateLscComboInputList", idx); }
void CalibrationTool::slotClearLscComboOutputList() { trace("slotClearLscComboOutputList"); }
// The point is wrapped by its own overload, so (12,34) gives
// "slotLscInputReleaseMouseRightButton(QPoint(12,34))".
void CalibrationTool::slotLscInputReleaseMouseRightButton(QPoint point) { trace("slotLscInputReleaseMouseRightButton", point); }
void CalibrationTool::slotLscResultReleaseMouseRightButton(QPoint point) { trace("slotLscResultReleaseMouseRightButton", point); }
// CCM
void CalibrationTool::ccm_load_raw_files_on_clicked() { notBuilt("ccm_load_raw_files_on_clicked", ui->btnLoadCCMRawFiles); }
void CalibrationTool::ccm_combo_show_list_changed(int index) { trace("ccm_combo_show_list_changed", index); }
void CalibrationTool::ccm_find_chart_on_clicked() { notBuilt("ccm_find_chart_on_clicked", ui->btnCCMFindChart); }
void CalibrationTool::ccm_calibrate_on_clicked() { notBuilt("ccm_calibrate_on_clicked", ui->btnCCMCalibrate); }
// Row comes before column, as in the parameter list; both are plain ints, so swapping them would
// still compile.
void CalibrationTool::ccm_patch_weight_changed(int row, int column) { trace("ccm_patch_weight_changed", row, column); }
void CalibrationTool::ccm_combo_result_list_changed(int index) { trace("ccm_combo_result_list_changed", index); }
void CalibrationTool::ccm_saturation_changed(QString text) { trace("ccm_saturation_changed", text); }
void CalibrationTool::ccm_save_result_on_clicked() { notBuilt("ccm_save_result_on_clicked", ui->btnSaveCCMResult); }
void CalibrationTool::ccm_combo_isp_gamma_changed(int index) { trace("ccm_combo_isp_gamma_changed", index); }
void CalibrationTool::ccm_target_reference_combo_changed(int index) { trace("ccm_target_reference_combo_changed", index); }
void CalibrationTool::ccm_wb_r_gain_changed(QString text) { trace("ccm_wb_r_gain_changed", text); }
void CalibrationTool::ccm_wb_b_gain_changed(QString text) { trace("ccm_wb_b_gain_changed", text); }
// The state is an int and not a bool, so it is traced as its number: 2 gives
// "ccm_wb_mode_changed(2)", never "true".
void CalibrationTool::ccm_wb_mode_changed(int state) { trace("ccm_wb_mode_changed", state); }
void CalibrationTool::ccm_auto_gain_changed(int state) { trace("ccm_auto_gain_changed", state); }
void CalibrationTool::ccm_dgain_changed(QString text) { trace("ccm_dgain_changed", text); }
void CalibrationTool::ccm_otp_calibrate_changed() { trace("ccm_otp_calibrate_changed"); }
void CalibrationTool::ccm_btnCCMOTPSetting_on_clicked() { notBuilt("ccm_btnCCMOTPSetting_on_clicked", ui->btnCCMOTPSetting); }
void CalibrationTool::slotSetCcmRawDataTable(QString rawTag) { trace("slotSetCcmRawDataTable", rawTag); }
void CalibrationTool::slotSetCcmComboShowList(QString rawTag) { trace("slotSetCcmComboShowList", rawTag); }
void CalibrationTool::slotUpdateCcmComboShowList(int idx) { trace("slotUpdateCcmComboShowList", idx); }
void CalibrationTool::slotSetCcmComboResultList(QString rawTag) { trace("slotSetCcmComboResultList", rawTag); }
void CalibrationTool::slotSetCcmDoubleTable(int idx) { trace("slotSetCcmDoubleTable", idx); }
void CalibrationTool::slotClearCcmComboResultList() { trace("slotClearCcmComboResultList"); }
// A real bool, so the entry reads "slotSetCcmSaveEnable(true)" or "slotSetCcmSaveEnable(false)".
// The save button itself is left as it was.
void CalibrationTool::slotSetCcmSaveEnable(bool status) { trace("slotSetCcmSaveEnable", status); }
void CalibrationTool::slotCcmInputReleaseMouseRightButton(QPoint point) { trace("slotCcmInputReleaseMouseRightButton", point); }
void CalibrationTool::slotCcmResultMouseRightButton(QPoint point) { trace("slotCcmResultMouseRightButton", point); }
void CalibrationTool::slotCcmResultErrorMouseRightButton(QPoint point) { trace("slotCcmResultErrorMouseRightButton", point); }
// Unlike its neighbours this changes widgets and adds no trace entry of its own. It keeps the OTP
// settings button enabled exactly when the box is set to checked. setChecked does not emit
// clicked, though it emits toggled if the state changes; handlers connected directly to that run
// before setEnabled, which therefore has the last word on the button.
void CalibrationTool::set_ccm_otp_checked(bool on) { ui->checkCCMOTPCalibrate->setChecked(on); ui->btnCCMOTPSetting->setEnabled(on); }
// GIC & Bayer NR, YNR
void CalibrationTool::bnr_calibrate_on_clicked() { notBuilt("bnr_calibrate_on_clicked", ui->btnBNRCalibrate); }
void CalibrationTool::bnr_save_result_on_clicked() { notBuilt("bnr_save_result_on_clicked", ui->btnSaveBNRResult); }
void CalibrationTool::bnr_load_raw_files_on_clicked() { notBuilt("bnr_load_raw_files_on_clicked", ui->btnLoadBNRRawFiles); }
void CalibrationTool::bnr_find_roi_on_clicked() { notBuilt("bnr_find_roi_on_clicked", ui->btnBNRFindRoi); }
void CalibrationTool::bnr_gicdetect_on_clicked() { notBuilt("bnr_gicdetect_on_clicked", ui->btnGicDetect); }
void CalibrationTool::bnr_isp_gain_enable_state_changed(int state) { trace("bnr_isp_gain_enable_state_changed", state); }
// Goes to the double overload, so digits beyond the sixth are rounded away in the trace.
void CalibrationTool::bnr_isp_gain_value_changed(double value) { trace("bnr_isp_gain_value_changed", value); }
void CalibrationTool::ynr_load_raw_files_on_clicked() { notBuilt("ynr_load_raw_files_on_clicked", ui->btnLoadYNRRawFiles); }
void CalibrationTool::ynr_calibrate_on_clicked() { notBuilt("ynr_calibrate_on_clicked", ui->btnYNRCalibrate); }
void CalibrationTool::ynr_save_result_on_clicked() { notBuilt("ynr_save_result_on_clicked", ui->btnSaveYNRResult); }
void CalibrationTool::ynr_calculate_yuv_on_clicked() { notBuilt("ynr_calculate_yuv_on_clicked", ui->btnYNRCalculate); }
void CalibrationTool::ynr_bayernr_switch_changed(int state) { trace("ynr_bayernr_switch_changed", state); }
void CalibrationTool::ynr_find_roi_on_clicked() { notBuilt("ynr_find_roi_on_clicked", ui->btnYNRFindRoi); }
void CalibrationTool::slotSetBayerEnable(bool status) { trace("slotSetBayerEnable", status); }
// Both parameters are QString, so the compiler would not notice a swapped ISO and tag.
void CalibrationTool::slotSetBayerNRTable(QString iso, QString rawTag) { trace("slotSetBayerNRTable", iso, rawTag); }
void CalibrationTool::slotShowBayerNoiseSigmaCurve() { trace("slotShowBayerNoiseSigmaCurve"); }
void CalibrationTool::slotSetYNRTable(QString iso, QString rawTag) { trace("slotSetYNRTable", iso, rawTag); }
void CalibrationTool::slotSetYNRCalibrateEnable(bool status) { trace("slotSetYNRCalibrateEnable", status); }
void CalibrationTool::slotShowYMNoiseSigmaCurve() { trace("slotShowYMNoiseSigmaCurve"); }
// FEC & LDCH
void CalibrationTool::fec_square_size_changed(QString text) { trace("fec_square_size_changed", text); }
void CalibrationTool::fec_load_calibration_images_on_clicked() { notBuilt("fec_load_calibration_images_on_clicked", ui->btnFECLoadImages); }
void CalibrationTool::fec_calibrate_on_clicked() { notBuilt("fec_calibrate_on_clicked", ui->btnFECCalibrate); }
void CalibrationTool::fec_save_on_clicked() { notBuilt("fec_save_on_clicked", ui->btnFECSave); }
void CalibrationTool::fec_horizontal_number_changed(QString text) { trace("fec_horizontal_number_changed", text); }
void CalibrationTool::fec_vertical_number_changed(QString text) { trace("fec_vertical_number_changed", text); }
void CalibrationTool::fec_combo_input_list_changed(int index) { trace("fec_combo_input_list_changed", index); }
// Receives the entry's text, whereas fec_combo_input_list_changed receives a position; the two
// entries cannot be read the same way.
void CalibrationTool::fec_combo_detect_point_list_changed(QString text) { trace("fec_combo_detect_point_list_changed", text); }
void CalibrationTool::fec_correct_direction_changed() { trace("fec_correct_direction_changed"); }
void CalibrationTool::fec_checkboard_number_combo_changed(int index) { trace("fec_checkboard_number_combo_changed", index); }
void CalibrationTool::slotSetFecComboInputList() { trace("slotSetFecComboInputList"); }
void CalibrationTool::slotSetFecImageDataTable(QString tag) { trace("slotSetFecImageDataTable", tag); }
// The spelling in the string matches the method's own name, so a search for either finds both.
void CalibrationTool::slotUpdateFecComboImputList(int idx) { trace("slotUpdateFecComboImputList", idx); }
void CalibrationTool::slotSetFecComboDetectList(QString tag) { trace("slotSetFecComboDetectList", tag); }
void CalibrationTool::slotSetFecButtonEnable(bool status) { trace("slotSetFecButtonEnable", status); }
// Simulator
void CalibrationTool::simulator_pipeline_control_changed(int row, int column) { trace("simulator_pipeline_control_changed", row, column); }
void CalibrationTool::simulator_load_raw_file_on_clicked() { notBuilt("simulator_load_raw_file_on_clicked", ui->btnLoadSimulatorRawFile); }
void CalibrationTool::simulator_start_on_clicked() { notBuilt("simulator_start_on_clicked", ui->btnSimulator); }
void CalibrationTool::simulator_conversion_pgm_to_raw_on_clicked() { notBuilt("simulator_conversion_pgm_to_raw_on_clicked", ui->btnPgmToRaw); }
// Each of the two conversions names its own button, so the message carries the caption of the one
// it belongs to.
void CalibrationTool::simulator_conversion_package_to_raw_on_clicked() { notBuilt("simulator_conversion_package_to_raw_on_clicked", ui->btnPackageToRaw); }
