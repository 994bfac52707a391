// The "YNR" page of the calibration window: capture sets, ROIs, the YUV generation through the
// simulator, the luma noise calibration, the sigma curves and the save. The work itself is
// calib_noise's; these slots take what it needs from the window (GUI thread) and show the results.
#include "calibrationtool.h"

#include "ui_calibrationtool.h"

#include "prompts.h"

#include <QTableWidget>

namespace {

const QString kYnrTag = QStringLiteral("YNR & MFNR");

QString ynrLine(const char *level, const QString &text)
{
    return QStringLiteral("->%1(%2)%3").arg(QLatin1String(level), kYnrTag, text);
}

} // namespace

bool CalibrationTool::ynr_job_refused()
{
    if (!ynrYuvJob.running())
        return false;
    send_debug_info(ynrLine("INFO", QStringLiteral(": Please wait until the YUV calculation has ended.")));
    return true;
}

void CalibrationTool::slotSetYNRTable(QString iso, QString rawTag)
{
    append_noise_table_row(ui->tableYNRData, iso, rawTag, false);
}

void CalibrationTool::slotDeleteYNRRawFile()
{
    if (ynr_job_refused())
        return;
    ynrIsoList.clear();
    ynrRawFiles.clear();
    ui->tableYNRData->setRowCount(0);
    ynrRois.clear();
    send_debug_info(ynrLine("INFO", QStringLiteral(": Remove all raw files.")));
}

void CalibrationTool::slotReceiveYnrROIInfo(QMap<QString, QRectF> infoResult)
{
    ynrRois.clear();
    if (infoResult.isEmpty()) {
        send_debug_info(QStringLiteral("->Info(YNR & MFNR): Find ROI failure."));
        return;
    }
    ynrRois = infoResult;
    send_debug_info(QStringLiteral("->Info(YNR & MFNR): Find ROI completed."));
}

void CalibrationTool::slotSetYNRCalibrateEnable(bool status) { ui->btnYNRCalibrate->setEnabled(status); }
