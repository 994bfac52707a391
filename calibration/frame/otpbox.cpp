// The OTP record of the calibration window and the OTP boxes of the LSC, AWB and CCM pages, which
// share that record: reading the OTP parameter file, the centred geometry, the OTP tables placed
// onto the RAW window, the three boxes set alike, and the geometry dialog. GUI thread.
#include "calibrationtool.h"

#include "ui_calibrationtool.h"

#include "awbwpcwidget.h"
#include "capturefiles.h"
#include "choicedialogs.h"
#include "lscapply.h"
#include "otpfile.h"
#include "prompts.h"

#include <cstring>

namespace {

// Each table gets its own zeros() call because copies of a cv::Mat share their pixels; one matrix
// assigned four times would let a write to one channel change all.
LscGainTables zero_tables()
{
    LscGainTables t;
    for (int c = 0; c < 4; ++c)
        t[c] = cv::Mat::zeros(17, 17, CV_16UC1);
    return t;
}

} // namespace

bool CalibrationTool::read_otp_param_file(QString path, OtpParam &record)
{
    // Only a refused size is logged here; any other failure is reported through the return value
    // alone, and load_otp_param adds its own line for both.
    const OtpFileResult result = read_otp_param_plain(path, record);
    if (result == OtpFileResult::SizeRefused)
        send_debug_info(QStringLiteral("->ERROR(LSC): Load otp file failed!"));
    return result == OtpFileResult::Read;
}

bool CalibrationTool::place_otp_tables(OtpResampling *resampling)
{
    return place_otp_tables_on_window(otpParam, rawOptions[3], otpLscTables, resampling);
}

bool CalibrationTool::load_otp_param(const QString &path, const QString &tag)
{
    // Record and tables are cleared before the file is read, so values of an earlier load do not
    // outlive a new attempt.
    std::memset(&otpParam, 0, sizeof otpParam);
    otpLscTables = zero_tables();
    const QString failed = QStringLiteral("->INFO(") + tag + QStringLiteral("): OTP Param loaded failed.");
    if (!read_otp_param_file(path, otpParam)) {
        send_debug_info(failed);
        return false;
    }
    // Needs the LSC size just read from the file, and must come before the placing, which works
    // from the record including this geometry.
    otpParam.geometry = otp_centred_geometry(otpParam.lscWidth, otpParam.lscHeight, rawOptions[0], rawOptions[1]);
    // A window the OTP frame does not hold is a failed load.
    if (!place_otp_tables()) {
        // The file was read by now and has filled the record, so it is cleared a second time to
        // make this failure look like an unread file.
        std::memset(&otpParam, 0, sizeof otpParam);
        send_debug_info(failed);
        return false;
    }
    send_debug_info(QStringLiteral("->INFO(") + tag + QStringLiteral("): OTP Param loaded successfully."));
    return true;
}

void CalibrationTool::set_lsc_otp_checked(bool on)
{
    ui->checkOTPCalibrate->setChecked(on);
    ui->btnOTPSetting->setEnabled(on);
}

void CalibrationTool::set_ccm_otp_checked(bool on)
{
    ui->checkCCMOTPCalibrate->setChecked(on);
    ui->btnCCMOTPSetting->setEnabled(on);
}

void CalibrationTool::set_awb_otp_checked(bool on)
{
    awbWidget->setOtpChecked(on);
    awbWidget->setOtpEnabled(on);
}

// Unticking clears the shared record and returns false. A cancelled file dialog also returns false
// but leaves the record as it was, because load_otp_param, which does the clearing, is not
// reached.
bool CalibrationTool::otp_box_load(bool ticked, const QString &title, const QString &tag)
{
    if (!ticked) {
        std::memset(&otpParam, 0, sizeof otpParam);
        return false;
    }
    const QString path = prompts::openFileName(this, title, dir_or_dot(lastIqDir), QStringLiteral("ini(*.ini)"));
    if (path.isEmpty()) {
        send_debug_info(QStringLiteral("->INFO(") + tag + QStringLiteral("): No OTP Param loaded."));
        return false;
    }
    return load_otp_param(path, tag);
}

void CalibrationTool::set_otp_checked_everywhere(bool on)
{
    set_lsc_otp_checked(on);
    set_ccm_otp_checked(on);
    set_awb_otp_checked(on);
}

bool CalibrationTool::otp_geometry_dialog(const QString &tag)
{
    // This copy serves twice: the dialog starts from it, and it is what gets restored if the new
    // geometry is refused. It outlives the dialog, which holds its address at least during
    // construction.
    const OtpSensorGeometry current = otpParam.geometry;
    auto *dialog = new DialogOtpParamSetting(&current, this);
    const bool accepted = prompts::runDialog(dialog) == QDialog::Accepted;
    if (accepted) {
        // Stored before placing because place_otp_tables takes the geometry from otpParam, not as
        // an argument.
        otpParam.geometry = dialog->geometry();
        if (!place_otp_tables()) {
            otpParam.geometry = current;
            send_debug_info(QStringLiteral("->ERROR(") + tag +
                            QStringLiteral("): The RAW window leaves the OTP frame; the previous OTP geometry is kept."));
        }
    }
    delete dialog;
    // Tells whether the dialog was accepted, not whether the new geometry was kept: after a
    // refused placement it is still true.
    return accepted;
}
