// The LSC page of the calibration window: flat-field captures, one per light, become 17 x 17 gain
// tables per channel (optionally OTP-corrected) with corrected previews; Save offers them beside
// the IQ file's tables in the result-selection window. GUI thread.
#include "calibrationtool.h"
#include "filetable.h"

#include "ui_calibrationtool.h"

#include "capturefiles.h"
#include "lscapply.h"
#include "lsccapture.h"
#include "rawreader.h"
#include "choicedialogs.h"
#include "selectresulttool.h"

#include "prompts.h"

#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const QString kTableList = QStringLiteral("/lsc_v2/tbl/tableAll");

// 32 and 1080 pass; 30 is too small and 1081 is odd.
bool even_and_large_enough(int side) { return side >= 32 && side % 2 == 0; }

} // namespace

// ---------------------------------------------------------------- settings

void CalibrationTool::lsc_vignetting_changed(QString text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Text that is not a whole number, including an empty field, sets 0 instead of keeping the
    // previous value.
    lscVignetting = ok ? value : 0;
}

// Any index other than 0 selects 8191, also the -1 of a combo box without a selection.
void CalibrationTool::lsc_combo_max_gain_changed(int index) { lscMaxGain = index == 0 ? 4095 : 8191; }

void CalibrationTool::lsc_image_filter_changed()
{
    // With neither button checked the previous filter stays in force.
    if (ui->rBtnMedian->isChecked())
        lscFilter = 1;
    else if (ui->rBtnGaussian->isChecked())
        lscFilter = 0;
}

// ---------------------------------------------------------------- captures

void CalibrationTool::lsc_load_raw_files_on_clicked()
{
    const QStringList paths = prompts::openFileNames(this, QStringLiteral("Pick raw or vxraw picture"),
                                                     dir_or_dot(lastRawDir), QStringLiteral("raw(*.raw);;vxraw(*.vxraw)"));
    if (paths.isEmpty()) {
        send_debug_info(QStringLiteral("->INFO(LSC): No raw images loaded."));
        return;
    }
    const int slash = paths.first().lastIndexOf(QLatin1Char('/'));
    // The next dialog starts where this pick was made: "/data/raw/A.raw" leaves "/data/raw".
    lastRawDir = slash < 0 ? QString() : paths.first().left(slash);
    const int width = rawOptions[0];
    const int height = rawOptions[1];
    for (const QString &path : paths) {
        const QString base = file_base_name(path);
        cv::Mat image;
        // With a side of zero or less the image stays empty and the test below reports the file
        // instead of allocating. The Mat is new for each file because copies of a cv::Mat share
        // their pixels, so one reused buffer would make all stored captures alike.
        if (width > 0 && height > 0)
            image = cv::Mat::zeros(height, width, CV_16UC1);
        if (image.empty() || !read_raw_file(path, image.ptr<uint16_t>(0), width, height, rawOptions[2])) {
            send_debug_info(QStringLiteral("->ERROR(LSC): ") + path + QStringLiteral(" read failure."));
            continue;
        }
        // These lists and the table and combo rows are matched by index alone, so a file that
        // cannot be read must be skipped before the first append.
        lscRawImages.append(image);
        lscRawTags.append(base);
        lscRawFiles.append(path);
        // Kept in step with the captures; an empty name makes Calibrate refuse.
        lscLightNames.append(light_name_from_file_name(base));
        emit signalSetLscTable(base);
        emit signalSetLscComboInputList(base);
    }
    send_debug_info(QStringLiteral("->INFO(LSC): Raw Image loaded successfully."));
}

void CalibrationTool::slotSetLscRawDataTable(QString rawTag)
{
    // Every row has its own button, all connected to one slot, which finds the row from the
    // sender.
    connect(append_file_table_row(ui->tableLSCData, {rawTag}), &QPushButton::clicked, this,
            &CalibrationTool::slotDeleteLscRawFile);
}

void CalibrationTool::slotDeleteLscRawFile()
{
    // Looked up at each click because deleting a row moves the later ones up; a number stored with
    // the button would go stale.
    const int row = file_table_row_of(ui->tableLSCData, sender());
    if (row < 0 || row >= lscRawFiles.size())
        return;
    // The tag has to be logged before its list entry is removed below.
    send_debug_info(QStringLiteral("->INFO(LSC): Remove ") + lscRawTags.value(row));
    ui->tableLSCData->removeRow(row);
    lscRawImages.removeAt(row);
    lscRawFiles.removeAt(row);
    lscRawTags.removeAt(row);
    if (row < lscLightNames.size())
        lscLightNames.removeAt(row);
    // The input combo drops the entry at the same index. Results of an earlier calibration are not
    // touched by the deletion.
    emit signalUpdateLscComboInputList(row);
}

// ---------------------------------------------------------------- OTP

void CalibrationTool::lsc_OTP_Calibrate_changed()
{
    set_otp_checked_everywhere(
        otp_box_load(ui->checkOTPCalibrate->isChecked(), QStringLiteral("Pick LSC OTP Param"), QStringLiteral("LSC")));
}

void CalibrationTool::lsc_btnOTPSetting_on_clicked()
{
    otp_geometry_dialog(QStringLiteral("LSC"));
}

// ---------------------------------------------------------------- calibrate

void CalibrationTool::lsc_calibrate_on_clicked()
{
    if (!load_blc_from_iq()) {
        send_debug_info(QStringLiteral("->INFO(LSC): Please load IQ file at first."));
        return;
    }
    const int count = lscRawFiles.size();
    if (count == 0 || lscRawImages.isEmpty()) {
        send_debug_info(QStringLiteral("->INFO(LSC): Please import the raw files at first!"));
        return;
    }
    // The loop below indexes the lists with one counter, so their lengths must agree. A null
    // QString compares equal to an empty one, so contains() finds a capture whose file name gave
    // no light name.
    if (lscLightNames.size() != count || lscRawImages.size() != count || lscLightNames.contains(QString())) {
        send_debug_info(QStringLiteral("->ERROR(LSC): Light source information anomaly!"));
        return;
    }
    const int width = rawOptions[0];
    const int height = rawOptions[1];
    // The grid and the plane filters need even sides of 32 pixels or more.
    if (!even_and_large_enough(width) || !even_and_large_enough(height)) {
        send_debug_info(QStringLiteral("->ERROR(LSC): The image size %1x%2 is not supported: both sides must be even "
                                       "and at least 32.")
                            .arg(width)
                            .arg(height));
        return;
    }

    // Cleared only after the checks above, so a refusal for missing files, names or an unsupported
    // size leaves the previous results in place.
    lscTables.clear();
    lscResultPreviews.clear();
    lscResultLights.clear();
    lscWbGains.clear();
    emit signalClearLscComboOutputList();
    send_debug_info(QStringLiteral("->INFO(LSC): Start calibration."));

    // One calibrator serves all captures of the run, so their tables share the same grid. The knot
    // comes from the spin box, not the slider.
    LscCalibrator calibrator(lscMaxGain, width, height, lscVignetting, ui->spinKnotPositions->value(),
                             ui->checkNonlinear->isChecked());
    // 16 sector sizes span the 17 nodes of an axis. They are kept in members because the merge
    // later writes them into the resolution record.
    std::copy(calibrator.xSizes, calibrator.xSizes + 16, lscSectorX);
    std::copy(calibrator.ySizes, calibrator.ySizes + 16, lscSectorY);
    // Dropping four bits turns the stored level into the 12-bit scale of the message: 1024 is
    // shown as 64.
    send_debug_info(QString::asprintf("->INFO(LSC): BlcValue(12bit)= %d ,%d ,%d ,%d ", blackLevel[0] >> 4,
                                      blackLevel[1] >> 4, blackLevel[2] >> 4, blackLevel[3] >> 4));
    const bool withOtp = ui->checkOTPCalibrate->isChecked();
    if (withOtp && otpParam.loaded == 0) {
        set_lsc_otp_checked(false);
        send_debug_info(QStringLiteral("->INFO(LSC): Please load OTP param first."));
        return;
    }

    LscCaptureSettings settings;
    settings.width = width;
    settings.height = height;
    settings.bits = rawOptions[2];
    settings.bayer = rawOptions[3];
    std::copy(blackLevel, blackLevel + 4, settings.black);
    settings.filter = lscFilter;
    // The OTP tables belong to the uniform grid of the RAW window, also with a non-uniform grid.
    settings.otpTables = withOtp ? &otpLscTables : nullptr;
    // A capture that fails is logged and skipped, and the others go on.
    for (int i = 0; i < count; ++i) {
        const QString light = lscLightNames.at(i);
        // Declared inside the loop so that each light gets its own matrices; copying a cv::Mat
        // into the map shares its data rather than duplicating it.
        LscGainTables tables;
        cv::Mat work;
        cv::Mat gains;
        cv::Mat preview;
        // The order matters: the first call produces the tables and the work image that the
        // preview call takes, and || skips the preview when the first call fails.
        if (lsc_tables_of_capture(lscRawImages.at(i), settings, calibrator, tables, work) != LscCaptureResult::Done ||
            lsc_preview_of_capture(work, settings, tables, lscSectorX, lscSectorY, gains, preview) !=
                LscCaptureResult::Done) {
            send_debug_info(QStringLiteral("->ERROR(LSC): ") + light + QStringLiteral(" LSC tables do not fit the RAW."));
            continue;
        }
        // Tables and gains are keyed by light, so a second capture of the same light replaces the
        // first, while the previews below get one entry for each capture.
        lscTables.insert(light, tables);
        lscWbGains.insert(light, gains);
        // Preview, light and combo entry are added together, so an index in the output combo finds
        // its preview even when earlier captures were skipped.
        lscResultPreviews.append(preview);
        lscResultLights.append(light);
        emit signalSetLscComboOutputList(lscRawTags.at(i));
        send_debug_info(QStringLiteral("->INFO(LSC) ") + light + QStringLiteral(" light source calibration completed."));
    }
    send_debug_info(QStringLiteral("->INFO(LSC): Calibration is successful."));
}

// ---------------------------------------------------------------- save

void CalibrationTool::lsc_save_result_on_clicked()
{
    if (!is_iq_loaded()) {
        send_debug_info(QStringLiteral("->INFO(LSC): Please load IQ file at first."));
        return;
    }
    // The window is offered only when there is at least one calibrated light to add.
    if (lscTables.isEmpty()) {
        send_debug_info(QStringLiteral("->INFO(LSC): Please calibrate the LSC parameter!"));
        return;
    }
    lscIqTables.clear();
    const QString resolution = QStringLiteral("%1x%2").arg(rawOptions[0]).arg(rawOptions[1]);
    QStringList iqNames;
    const IQGroupArray *list = iqDocument->GetGroupArray(kTableList);
    // Without a table list the count is 0 and the window opens with the calibrated lights alone.
    const int items = list ? int(list->items.size()) : 0;
    auto entry = std::make_unique<LscTableEntry>();
    for (int i = 0; i < items; ++i) {
        const QString path = kTableList + QLatin1Char('/') + QString::number(i);
        const IQElement *name = iqDocument->GetElement(path + QStringLiteral("/name"));
        if (!name)
            return;
        iqNames << name->stringValue();
        // The record is reused for each table; zeroing it keeps values of the previous table out
        // of fields that the read does not set.
        std::memset(entry.get(), 0, sizeof *entry);
        iqDocument->ReadLscTableFromJsonIQ(path, entry.get());
        // iqNames and lscIqTables grow together, since the window answers with one flag per
        // position and no names.
        lscIqTables.append(*entry);
    }
    lscResultKeys = lscTables.keys();
    QStringList calibNames;
    // These texts, such as "1920x1080_A_100", are for the window; the merge builds the stored name
    // itself from the key at the same position.
    for (const QString &key : qAsConst(lscResultKeys))
        calibNames << resolution + QLatin1Char('_') + key + QLatin1Char('_') + QString::number(lscVignetting);

    // Each window answers against the tables and keys of its own opening.
    auto *selection = new VXSelectResultTool(iqNames, calibNames, nullptr);
    // Copied because the window does not block: another Save can refill the members while it is
    // open, and its flags would then point at other tables.
    const QVector<LscTableEntry> iqTables = lscIqTables;
    const QStringList keys = lscResultKeys;
    // With this as the context object, Qt drops the connection when the calibration window is
    // destroyed, so the lambda cannot run on a deleted object.
    connect(selection, &VXSelectResultTool::signalSendSelectedResult, this,
            [this, iqTables, keys](QVector<bool> xml, QVector<bool> calib) {
                receive_lsc_selection(iqTables, keys, xml, calib);
            });
    // show() returns at once; merging and saving happen later, when the window sends its
    // selection.
    selection->show();
}
