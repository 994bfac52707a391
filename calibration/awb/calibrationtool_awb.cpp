// The AWB page of the calibration window: RAW files per light, their preparation for the chart
// finder, the white-point calibration on the AWB job, drawing from the IQ file, the store into
// the IQ file, the simulation window and the OTP controls. GUI thread, except the run's body.
#include "calibrationtool.h"
#include "filetable.h"

#include "ui_awbwpcwidget.h"
#include "ui_calibrationtool.h"

#include "awbwpcwidget.h"
#include "bayerimage.h"
#include "capturefiles.h"
#include "choicedialogs.h"
#include "findchart.h"
#include "lscapply.h"
#include "rawreader.h"

#include "calibration/awbsim/awbsimulation.h"

#include "prompts.h"

#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>
#include <cstring>

namespace {

const QString kAwbTag = QStringLiteral("AWB");

// Platform 2 captures named "..._<n>x_..." in their seventh field: ISO 50 x n. -1 when the name
// does not give one of at least 50.
double isoOfCaptureName(const QString &fileName)
{
    const QStringList fields = fileName.split(QLatin1Char('_'));
    // The wanted field is the seventh, index 6, so at least seven parts are needed.
    if (fields.size() < 7)
        return -1;
    const QString field = fields.at(6);
    const int x = field.lastIndexOf(QLatin1Char('x'));
    if (x < 0)
        return -1;
    bool ok = false;
    // With "4x" in that field the gain is 4 and the ISO 200. "0.5x" would give 25, which is below
    // 50 and therefore returns -1.
    const double gain = field.left(x).toDouble(&ok);
    const double iso = 50.0 * gain;
    return ok && std::isfinite(iso) && iso >= 50.0 ? iso : -1;
}

} // namespace

// ---------------------------------------------------------------- files

void CalibrationTool::awb_load_raw_files_on_clicked()
{
    const QStringList paths =
        prompts::openFileNames(this, QStringLiteral("Pick raw or vxraw picture"), dir_or_dot(lastRawDir),
                               QStringLiteral("raw(*.raw);;vxraw(*.vxraw)"));
    if (paths.isEmpty()) {
        send_debug_info(QStringLiteral("->ERROR(AWB): No load raw image."));
        return;
    }
    const int slash = paths.first().lastIndexOf(QLatin1Char('/'));
    lastRawDir = slash < 0 ? QString() : paths.first().left(slash);
    // Each file adds one entry to the tags, the paths and the light names, and asks for one table
    // row. The row number is thus the index into all three lists, and slotDeleteAwbRawFile depends
    // on it.
    for (const QString &path : paths) {
        const QString base = file_base_name(path);
        awbRawTags << base;
        awbRawFiles << path;
        emit signalSetAwbTable(base);
        // Kept even when empty: the three lists stay index-aligned.
        awbWidget->lightNames << light_name_from_file_name(base);
    }
    // Loading appends to earlier files, so the count is taken from the whole list and not from
    // this selection.
    awbWidget->lightCount = awbRawFiles.size();
    awbWidget->setDefaultLightSelections();
    send_debug_info(QStringLiteral("->INFO(AWB): Raw Image loaded successfully."));
    awbWidget->ui->tabWidgetAwbCalibration->setCurrentIndex(0);
}

// set_awb_inputs_enabled reaches only rows that already exist, so a new row takes the state of its
// delete button from awbRunPending.
void CalibrationTool::slotSetAwbRawDataTable(QString rawTag)
{
    QPushButton *button = append_file_table_row(ui->tableAwbRawFileList, {rawTag});
    button->setEnabled(!awbRunPending);
    connect(button, &QPushButton::clicked, this, &CalibrationTool::slotDeleteAwbRawFile);
}

void CalibrationTool::slotDeleteAwbRawFile()
{
    // The row is looked up at the time of the click, because earlier deletions shift the rows and
    // a stored number would go stale. This needs sender(), so the slot only works when called
    // through a button's signal.
    const int row = file_table_row_of(ui->tableAwbRawFileList, sender());
    if (row < 0 || row >= awbRawFiles.size())
        return;
    ui->tableAwbRawFileList->removeRow(row);
    awbRawFiles.removeAt(row);
    awbRawTags.removeAt(row);
    const QString light = awbWidget->lightNames.takeAt(row);
    awbWidget->lightCount = awbRawFiles.size();
    // Measurements are keyed by light name. Removing the entry keeps colorInfos in step with
    // lightNames, whose sizes awb_calibrate_on_clicked compares.
    if (!light.isEmpty())
        awbWidget->colorInfos.remove(light);
    awbWidget->setDefaultLightSelections();
}

// ---------------------------------------------------------------- lens shading and OTP

void CalibrationTool::rebuild_chart_lsc_tables(bool withOtp)
{
    // The tables are rebuilt from lscTables each time, so switching OTP on or off never multiplies
    // an already multiplied table.
    chartLscTables.clear();
    for (auto it = lscTables.constBegin(); it != lscTables.constEnd(); ++it) {
        if (!withOtp) {
            chartLscTables.insert(it.key(), it.value());
            continue;
        }
        LscGainTables product;
        for (int c = 0; c < 4; ++c) {
            const cv::Mat &lsc = it.value()[c];
            const cv::Mat &otp = otpLscTables[c];
            // at() does not check its indices in release builds, so the sizes are tested first. A
            // channel where either table is not 17 x 17 keeps these zeros.
            product[c] = cv::Mat::zeros(17, 17, CV_16UC1);
            if (lsc.rows != 17 || lsc.cols != 17 || otp.rows != 17 || otp.cols != 17)
                continue;
            for (int i = 0; i < 17; ++i)
                for (int j = 0; j < 17; ++j) {
                    // 1024 in the OTP table means a factor of 1. A lens value of 2048 with an OTP
                    // value of 1536 gives 2048 * 1.5 = 3072.
                    const float v = float(lsc.at<uint16_t>(i, j)) * (float(otp.at<uint16_t>(i, j)) / 1024.0f);
                    // The fraction is cut off, and the limit of 65535 comes before the cast
                    // because a larger float does not fit in uint16_t.
                    product[c].at<uint16_t>(i, j) = uint16_t(std::min(65535.0f, std::trunc(v)));
                }
        }
        chartLscTables.insert(it.key(), product);
    }
}

// Loaded, with unit values the golden ones can be divided by.
bool CalibrationTool::otp_gains_usable() const
{
    return otpParam.loaded && otpParam.awbRValue != 0 && otpParam.awbGrValue != 0 && otpParam.awbBValue != 0;
}

// Reacts to the OTP box: loads the parameters, sets the box everywhere to what was achieved, and
// passes tables and gains to an open simulation window.
void CalibrationTool::awb_otp_calibrate_changed()
{
    bool on = otp_box_load(awbWidget->isOtpChecked(), QStringLiteral("Pick OTP Param"), kAwbTag);
    if (on && !otp_gains_usable()) {
        // A unit value of 0 would make the golden-to-unit gains infinite.
        on = false;
        // Zeroing the structure also clears its loaded flag, so otp_gains_usable keeps refusing
        // until another load succeeds.
        std::memset(&otpParam, 0, sizeof otpParam);
        send_debug_info(QStringLiteral("->INFO(AWB): OTP Param loaded failed."));
    }
    set_otp_checked_everywhere(on);
    if (awbSimulation && on) {
        if (!load_lsc_from_iq()) {
            send_debug_info(QStringLiteral("->INFO(AWB): Please calibrate lsc at first!"));
            return;
        }
        rebuild_chart_lsc_tables(true);
        if (!chartLscTables.isEmpty())
            awbSimulation->setLscParams(chartLscTables, lscSectorX, lscSectorY);
        // Each gain is golden over unit: a golden value of 600 and a unit value of 500 give 1.2.
        // The check above has ruled out a zero divisor.
        awbSimulation->setOtpAwbGain(true, float(otpParam.goldenRValue) / float(otpParam.awbRValue),
                                     float(otpParam.goldenGrValue) / float(otpParam.awbGrValue),
                                     float(otpParam.goldenBValue) / float(otpParam.awbBValue));
    }
}

// Only an open simulation window has to be refreshed here. Finding the chart and starting a
// simulation rebuild the tables themselves.
void CalibrationTool::awb_btnOTPSetting_on_clicked()
{
    if (otp_geometry_dialog(kAwbTag) && awbSimulation) {
        if (!load_lsc_from_iq()) {
            send_debug_info(QStringLiteral("->INFO(AWB): Please calibrate lsc at first!"));
            return;
        }
        rebuild_chart_lsc_tables(true);
        if (!chartLscTables.isEmpty())
            awbSimulation->setLscParams(chartLscTables, lscSectorX, lscSectorY);
    }
}

// ---------------------------------------------------------------- chart

void CalibrationTool::awb_find_chart_on_clicked()
{
    // All conditions are tested before the first file is read. After that each RAW goes through
    // black level, lens shading and OTP gains in this order, is stored under its light name, and
    // the whole set is handed to a chart finder.
    if (!load_blc_from_iq()) {
        send_debug_info(QStringLiteral("->INFO(AWB): Please load IQ file at first."));
        return;
    }
    if (awbRawFiles.isEmpty()) {
        send_debug_info(QStringLiteral("->INFO(AWB):Please import raw file at first!"));
        return;
    }
    for (int k = 0; k < awbRawFiles.size(); ++k) {
        // The light name is the key for the image, the lens tables and the later measurements, so
        // a single file without one stops the whole step.
        if (awbWidget->lightNames.value(k).isEmpty()) {
            send_debug_info(QStringLiteral("->ERROR(AWB): ") + awbRawTags.value(k) +
                            QStringLiteral(" has no light name."));
            return;
        }
    }
    // Tables already in memory are used as they are; the IQ file is read only when there are none.
    if (lscTables.isEmpty() && !load_lsc_from_iq()) {
        send_debug_info(QStringLiteral("->INFO(AWB): Please calibrate lsc at first!"));
        return;
    }
    const bool otpOn = awbWidget->isOtpChecked();
    if (otpOn && !otp_gains_usable()) {
        send_debug_info(QStringLiteral("->INFO(AWB): Please load OTP param first."));
        // The box is unticked so that it does not claim a correction that cannot be made, and the
        // next click runs without OTP.
        set_awb_otp_checked(false);
        return;
    }
    rebuild_chart_lsc_tables(otpOn);
    send_debug_info(QStringLiteral("->INFO(AWB): Start find color chart."));

    const int width = rawOptions[0], height = rawOptions[1], bits = rawOptions[2], bayer = rawOptions[3];
    int levels[4];
    // This is a working copy, so levels computed from a capture's ISO do not alter the page's own
    // values.
    std::copy(blackLevel, blackLevel + 4, levels);
    QMap<QString, cv::Mat> charts;
    for (int k = 0; k < awbRawFiles.size(); ++k) {
        const QString &path = awbRawFiles.at(k);
        const QString light = awbWidget->lightNames.at(k);
        cv::Mat image = cv::Mat::zeros(height, width, CV_16UC1);
        // A file that cannot be read is reported and left out, and the remaining lights go on.
        if (!read_raw_file(path, image.ptr<uint16_t>(), width, height, bits)) {
            send_debug_info(QStringLiteral("->ERROR(AWB): ") + path + QStringLiteral(" read failure."));
            continue;
        }
        const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        // Only platform 2 captures with this mark in the name carry a gain that the black level is
        // derived from. If the name cannot be parsed, levels is left as it was.
        if (platformIndex == 2 && fileName.contains(QStringLiteral("vxisp"))) {
            const double iso = isoOfCaptureName(fileName);
            if (iso < 0)
                send_debug_info(QStringLiteral("->ERROR(AWB): filename parsing error"));
            else
                awb_calib::AwbCalibrator::blackLevelsForIso(blcDataV32, iso, levels);
        }
        // The levels are held with four more bits than the 12-bit values printed, so 4096 is shown
        // as 256.
        send_debug_info(QString::asprintf("->INFO(AWB):%s ,BlcValue(12bit)= %d ,%d ,%d ,%d ", light.toLatin1().constData(),
                                          levels[0] >> 4, levels[1] >> 4, levels[2] >> 4, levels[3] >> 4));
        // The offset must go before the gains below are applied, or they would amplify it along
        // with the signal.
        subtract_black_level(image, image, levels, width, height, bayer);

        if (awbWidget->ui->ckbAwbCalibPreApplyLSC->isChecked()) {
            QString key;
            // Tables of the same light are used without asking. Otherwise the user picks another
            // light's tables, and cancelling leaves key empty, which skips lens correction for
            // this image.
            if (chartLscTables.contains(light)) {
                key = light;
            } else {
                const QStringList keys = chartLscTables.keys();
                auto *dialog = new DialogLscSelection(keys, light);
                const bool accepted = prompts::runDialog(dialog) == QDialog::Accepted;
                // The choice is read before the dialog is deleted; -1 stands for cancelled and
                // fails the range check below.
                const int index = accepted ? dialog->selected_index() : -1;
                delete dialog;
                if (index >= 0 && index < keys.size()) {
                    key = keys.at(index);
                    send_debug_info(QStringLiteral("->WARNING(AWB): ") + light + QStringLiteral(" use ") + key +
                                    QStringLiteral(" LSC parameter."));
                } else {
                    send_debug_info(QStringLiteral("->WARNING(AWB): ") + light + QStringLiteral(" LSC bypass."));
                }
            }
            // Tables that do not fit drop the light altogether, so no half-corrected image reaches
            // the chart finder.
            if (!key.isEmpty() && !apply_lsc_tables_to_raw(image, image, chartLscTables.value(key), lscSectorX,
                                                           lscSectorY, width, height, bayer, bits)) {
                send_debug_info(QStringLiteral("->ERROR(AWB): ") + light +
                                QStringLiteral(" LSC tables do not fit the RAW."));
                continue;
            }
        }

        if (otpOn) {
            cv::Mat planes[4];
            if (split_bayer_planes(image, planes, width, height, bayer)) {
                // The planes come in the order R, Gr, Gb, B. Gb is the reference with ratio 1, so
                // the loop below leaves out index 2.
                const float ratios[4] = {float(otpParam.goldenRValue) / float(otpParam.awbRValue),
                                         float(otpParam.goldenGrValue) / float(otpParam.awbGrValue), 1.0f,
                                         float(otpParam.goldenBValue) / float(otpParam.awbBValue)};
                for (int c : {0, 1, 3}) {
                    for (int r = 0; r < planes[c].rows; ++r) {
                        uint16_t *p = planes[c].ptr<uint16_t>(r);
                        for (int x = 0; x < planes[c].cols; ++x)
                            p[x] = uint16_t(std::min(65535.0f, std::trunc(float(p[x]) * ratios[c])));
                    }
                }
                join_bayer_planes(planes, image, width, height, bayer);
            }
        }
        // The map holds one image per light, so a second file with the same light name replaces
        // the first.
        charts.insert(light, image);
    }
    if (charts.isEmpty())
        return;
    // A finder measuring in mode 0; only the new finder receives these images.
    auto *finder = new FindChart(0, this);
    const QMetaObject::Connection toFinder =
        connect(this, &CalibrationTool::signalSendToFindChart, finder, &FindChart::slotReceiveFromCalibrateTool);
    // This connection stays, because the measurements arrive later, when the user is done in the
    // finder window.
    connect(finder, &FindChart::signalSendColorInfo, this, &CalibrationTool::slotReceiveAwbColorInfo);
    emit signalSendToFindChart(charts, bayer);
    // Both objects live in the same thread, so the emit has already run the finder's slot and the
    // connection is no longer needed.
    disconnect(toFinder);
    finder->show();
}

// The new result replaces the old one as a whole. An empty one therefore clears earlier
// measurements, and awb_calibrate_on_clicked refuses to start until there are new ones.
void CalibrationTool::slotReceiveAwbColorInfo(QMap<QString, ColorInfo> infoResult)
{
    if (infoResult.isEmpty())
        send_debug_info(QStringLiteral("->Info(AWB): Find chart failure."));
    awbWidget->colorInfos = infoResult;
    send_debug_info(QStringLiteral("->Info(AWB): Find chart completed."));
}

// ---------------------------------------------------------------- calibration

void CalibrationTool::set_awb_inputs_enabled(bool on)
{
    // The flag and the buttons change together: the flag also blocks a second run and sets the
    // state of rows added later.
    awbRunPending = !on;
    ui->btnLoadAWBRawFiles->setEnabled(on);
    ui->btnAWBFindChart->setEnabled(on);
    for (int row = 0; row < ui->tableAwbRawFileList->rowCount(); ++row)
        if (QWidget *button = ui->tableAwbRawFileList->cellWidget(row, 0))
            button->setEnabled(on);
}

// Checks that an IQ file, measurements and at least two lights are present, then starts the run on
// a snapshot of the inputs.
void CalibrationTool::awb_calibrate_on_clicked()
{
    if (!is_iq_loaded()) {
        send_debug_info(QStringLiteral("->Info(AWB): Please load an IQ file at first."));
        return;
    }
    if (awbWidget->colorInfos.isEmpty()) {
        send_debug_info(QStringLiteral("->Info(AWB): Color chart information does not exist."));
        return;
    }
    // Every loaded file needs its own measurement. Equal sizes are required, so files added after
    // the chart was found, or two files of one light, stop the run here.
    if (awbWidget->lightNames.size() != awbWidget->colorInfos.size()) {
        send_debug_info(QStringLiteral("->Info(AWB): Color chart information does not match."));
        return;
    }
    if (awbWidget->lightCount < 2) {
        send_debug_info(QStringLiteral("->ERROR(AWB): Please load at least two raw images."));
        return;
    }
    // The button is disabled by a signal from inside the job, which takes effect a little later.
    // The flag is set before the job starts and so catches a second click in between.
    if (awbRunPending)
        return;
    start_awb_calibration_thread(awbWidget->prepareCalibration());
}

// Runs the calibration on the AWB job and hands the result back to the GUI thread, where
// awb_calibration_finished applies it.
void CalibrationTool::start_awb_calibration_thread(WpcCalibrationJob job)
{
    // The run reads only these copies; the files and measurements stay as they are until it ends.
    set_awb_inputs_enabled(false);
    const awb_calib::Rgb2xyFit fit = awbRgb2xyFit;
    start_job(awbJob, [this, job, fit]() {
        // The job must not touch widgets itself. It emits signals, and the slots that receive them
        // switch the buttons.
        emit signalSetAwbSaveEnable(false);
        emit signalSetAwbCalibrateEnable(false);
        emit signalSetAwbDrawWpcFromIQEnable(false);
        awb_calib::WpcLogs logs;
        logs.page = [this](const std::string &line) { send_debug_info(QString::fromLatin1(line.c_str())); };
        logs.debug = [](const std::string &) {};
        // The shared pointer keeps the result alive until the queued call has run, and lets the
        // lambda be copied without copying the result.
        auto result = std::make_shared<awb_calib::WpcRunResult>(
            awb_calib::calibrateWpc(job.input, job.state, job.records, logs, fit));
        // The queued call runs in the thread of this object and is dropped if the object is
        // destroyed before its turn.
        QMetaObject::invokeMethod(this, [this, result] { awb_calibration_finished(*result); }, Qt::QueuedConnection);
    });
}

// Ends a run in either outcome: takes over the result, sets awbWpcFromIq and switches the inputs
// and buttons back on.
void CalibrationTool::awb_calibration_finished(const awb_calib::WpcRunResult &result)
{
    // Partial results of a failed run are kept, as the run left them.
    awbWidget->applyCalibrationResult(result);
    if (result.ok) {
        emit signalInitAwbValue(awbWidget->lightCount, awbWidget->lightNames);
        emit signalUpdateAwbYuvDisThd();
        send_debug_info(QStringLiteral("->INFO(AWB): init uv/xy wpc ok."));
        // Despite its name the flag is also set by a calibration. It means that the editor holds
        // usable white point data, and saving, simulation and point tracking depend on it.
        awbWpcFromIq = true;
    } else {
        send_debug_info(QStringLiteral("->ERROR(AWB): init uv/xy wpc failed."));
        awbWpcFromIq = false;
    }
    set_awb_inputs_enabled(true);
    emit signalSetAwbSaveEnable(true);
    emit signalSetAwbCalibrateEnable(true);
    emit signalSetAwbDrawWpcFromIQEnable(true);
}

// These three slots let code outside the GUI thread switch the buttons through signals.
void CalibrationTool::slotSetAwbSaveEnable(bool status) { ui->btnSaveAWBResult->setEnabled(status); }
void CalibrationTool::slotSetAwbCalibrateEnable(bool status) { ui->btnAWBCalibrate->setEnabled(status); }
void CalibrationTool::slotSetAwbDrawWpcFromIQEnable(bool status) { ui->btnAWBDrawWpcFromIQ->setEnabled(status); }

// Fills the editor from the IQ file instead of from a calibration. A failure clears awbWpcFromIq,
// so saving and simulation stay refused although the Save button is enabled again.
void CalibrationTool::awb_draw_wpc_from_iq_on_clicked()
{
    if (!is_iq_loaded()) {
        send_debug_info(QStringLiteral("->ERROR(AWB): Please load an IQ file first!"));
        return;
    }
    emit signalSetAwbSaveEnable(false);
    if (awbWidget->initWpcFromIq()) {
        send_debug_info(QStringLiteral("->INFO(AWB): init uv/xy wpc ok."));
        awbWpcFromIq = true;
    } else {
        send_debug_info(QStringLiteral("->ERROR(AWB): init uv/xy wpc failed."));
        awbWpcFromIq = false;
    }
    emit signalSetAwbSaveEnable(true);
}

// ---------------------------------------------------------------- save and simulation

void CalibrationTool::awb_save_result_on_clicked()
{
    if (!is_iq_loaded()) {
        send_debug_info(QStringLiteral("->ERROR(AWB): Please load an IQ file first!"));
        return;
    }
    if (!awbWpcFromIq) {
        send_debug_info(QStringLiteral("->ERROR(AWB): Please calibrate the AWB parameter at first!"));
        return;
    }
    // The editor gets the current RAW size before it stores its calibration data.
    awbWidget->rawWidth = rawOptions[0];
    awbWidget->rawHeight = rawOptions[1];
    // Platforms 0 and 1 use the V21 data and the later ones V32. The store call comes first in
    // both branches, since the simulation and the IQ document are given the structure it updates.
    if (platformIndex <= 1) {
        awbWidget->storeAwbCalibV21();
        if (awbSimulation)
            awbSimulation->setAwbParamV21(awbWidget->calibV21, blackLevel);
        iqDocument->WriteAwbV21ToJsonIQ(awbWidget->calibV21, rawOptions[0], rawOptions[1]);
    } else {
        awbWidget->storeAwbCalibV32();
        if (awbSimulation)
            awbSimulation->setAwbParamV32(awbWidget->calibV32, blcDataV32);
        // Platforms 3 and up share the V32 structure with platform 2 but are written with the last
        // argument true.
        iqDocument->WriteAwbV32ToJsonIQ(awbWidget->calibV32, rawOptions[0], rawOptions[1], platformIndex >= 3);
    }
    // The calls above change only the document in memory; success is reported after the file has
    // been saved.
    if (save_iq_file())
        send_debug_info(QStringLiteral("->INFO(AWB): Save calibration parameter success!"));
}

// Opens a new simulation window and supplies it with the calibration, black levels, lens tables,
// OTP gains, colour matrices and RAW format before it is shown.
void CalibrationTool::awb_run_simulation_on_clicked()
{
    // Every check before the window exists: a failed one leaves no hidden window behind.
    if (!load_blc_from_iq()) {
        send_debug_info(QStringLiteral("->INFO(AWB): Please load IQ file at first."));
        return;
    }
    if (!awbWpcFromIq) {
        send_debug_info(QStringLiteral("->ERROR(AWB): Please calibrate the AWB parameter at first!"));
        return;
    }
    if (!load_lsc_from_iq()) {
        send_debug_info(QStringLiteral("->INFO(AWB): Please calibrate lsc at first!"));
        return;
    }
    const bool otpOn = awbWidget->isOtpChecked();
    if (otpOn && !otp_gains_usable()) {
        send_debug_info(QStringLiteral("->INFO(AWB): Please load OTP param first."));
        set_awb_otp_checked(false);
        return;
    }

    awbWidget->setTrackPointVisible(true);
    auto *window = new AwbSimulation(platformIndex, nullptr);
    // The page addresses only the newest window. An older one may stay open and deletes itself
    // when closed.
    awbSimulation = window;
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (platformIndex <= 1) {
        window->setAwbParamV21(awbWidget->calibV21, blackLevel);
    } else {
        BlcCalibData blc;
        std::memset(&blc, 0, sizeof blc);
        iqDocument->ReadBlcV32FromJsonIQ(&blc);
        window->setAwbParamV32(awbWidget->calibV32, blc);
    }
    rebuild_chart_lsc_tables(otpOn);
    if (otpOn)
        window->setOtpAwbGain(true, float(otpParam.goldenRValue) / float(otpParam.awbRValue),
                              float(otpParam.goldenGrValue) / float(otpParam.awbGrValue),
                              float(otpParam.goldenBValue) / float(otpParam.awbBValue));
    else
        window->setOtpAwbGain(false, 1.0f, 1.0f, 1.0f);
    if (!chartLscTables.isEmpty())
        window->setLscParams(chartLscTables, lscSectorX, lscSectorY);
    // Matrices already in memory take precedence; the IQ file is read only when there are none.
    if (ccmMatrices.isEmpty())
        load_ccm_from_iq();
    window->setCcmAndGamma(ccmMatrices, selectedGamma, gammaPointCount);
    window->setRawOptions(rawOptions[0], rawOptions[1], rawOptions[2], rawOptions[3]);

    connect(window, &AwbSimulation::signalAwbMappingPos, this, &CalibrationTool::slotAwbMappingPos);
    connect(window, &AwbSimulation::signalAwbMappingPosV32, this, &CalibrationTool::slotAwbMappingPosV32);
    connect(window, &AwbSimulation::signalSendDebugInfo, this, &CalibrationTool::slotDebugInfo);
    connect(window, &QObject::destroyed, this, &CalibrationTool::slotHidePointTrack);
    // destroyed is emitted when the derived part of the window is already gone, so the captured
    // pointer is only compared and never followed.
    connect(window, &QObject::destroyed, this, [this, window] {
        // Only the newest window is the page's; an older one closing leaves it alone.
        if (awbSimulation == window)
            slotResetAwbSimulator();
    });
    // An image request from the window is passed on through signalGetAWBOnlineImage, and the
    // answer reaches the window through the connection below.
    connect(window, &AwbSimulation::signalGetAWBOnlineImage, this, &CalibrationTool::slotGetAWBOnlineImage);
    connect(this, &CalibrationTool::signalOpenAWBOnlineImage, window, &AwbSimulation::slotOpenAWBOnlineImage);
    window->show();
}

// Positions are ignored while the editor holds no valid white point data, for instance after a
// failed draw from the IQ file.
void CalibrationTool::slotAwbMappingPos(uint8_t u, uint8_t v, int x, int y)
{
    if (awbWpcFromIq)
        awbWidget->setTrackPoint(u, v, x, y);
}

// Counterpart of slotAwbMappingPos for the V32 data, where u and v are floats and keep their
// fractions.
void CalibrationTool::slotAwbMappingPosV32(float u, float v, int x, int y)
{
    if (awbWpcFromIq)
        awbWidget->setTrackPointV32(u, v, x, y);
}

void CalibrationTool::slotHidePointTrack() { awbWidget->setTrackPointVisible(false); }

// With the pointer null, saving and the OTP controls skip their updates of the simulation instead
// of using a deleted window.
void CalibrationTool::slotResetAwbSimulator() { awbSimulation = nullptr; }

void CalibrationTool::slotGetAWBOnlineImage() { emit signalGetAWBOnlineImage(); }
