// The "YNR" page of the calibration window: capture sets, ROIs, the YUV generation through the
// simulator, the luma noise calibration, the sigma curves and the save. The work itself is
// calib_noise's; these slots take what it needs from the window (GUI thread) and show the results.
#include "calibrationtool.h"
#include "filetable.h"

#include "ui_calibrationtool.h"

#include "calibmath.h"
#include "capturefiles.h"
#include "capturesets.h"
#include "noisefills.h"
#include "ynrrun.h"
#include "lumayuvrunner.h"
#include "simulatorruns.h"

#include "logging.h"

#include "calibration/noise/core/lumanoise.h"

#include "iqgroupfilter.h"
#include "prompts.h"

#include <QDir>
#include <QTableWidget>
#include <QtCharts/QChartView>

#include <algorithm>
#include <cmath>

namespace {

const QString kYnrTag = QStringLiteral("YNR & MFNR");

QString ynrLine(const char *level, const QString &text)
{
    return QStringLiteral("->%1(%2)%3").arg(QLatin1String(level), kYnrTag, text);
}

} // namespace

void draw_noise_curves(QtCharts::QChartView *view, const QList<int> &extended, int captured, const int *isoTable,
                       const std::function<std::vector<int>(int slot)> &samples,
                       const std::function<double(int slot, double x)> &value, const char *capturedName,
                       const char *extendedName, int maxSeries);

bool CalibrationTool::ynr_job_refused()
{
    if (!ynrYuvJob.running())
        return false;
    send_debug_info(ynrLine("INFO", QStringLiteral(": Please wait until the YUV calculation has ended.")));
    return true;
}

void CalibrationTool::slotSetYNRTable(QString iso, QString rawTag)
{
    connect(append_file_table_row(ui->tableYNRData, {iso, rawTag}), &QPushButton::clicked, this,
            &CalibrationTool::slotDeleteYNRRawFile);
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

void CalibrationTool::ynr_bayernr_switch_changed(int state)
{
    ui->checkYNRBayernrSwitch->setText(state ? QStringLiteral("BayerNR ON") : QStringLiteral("BayerNR OFF"));
}

// ---- Load.

void CalibrationTool::ynr_load_raw_files_on_clicked()
{
    if (ynr_job_refused())
        return;
    if (!is_iq_loaded()) {
        send_debug_info(ynrLine("INFO", QStringLiteral(": Please load IQ file at first.")));
        return;
    }
    if (!ynrIsoList.isEmpty() || !ynrRawFiles.isEmpty()) {
        send_debug_info(ynrLine("INFO", QStringLiteral(": Please remove the raw files form the table at first!")));
        return;
    }
    const QString folder = prompts::existingDirectory(this, QStringLiteral("Select a folder"), dir_or_dot(lastRawDir));
    if (folder.isEmpty()) {
        send_debug_info(ynrLine("INFO", QStringLiteral(": Unselected folder!")));
        return;
    }
    lastRawDir = folder;
    const int sensorMode = detect_sensor_mode(QDir(folder));
    if (sensorMode < 0) {
        send_debug_info(ynrLine("ERROR", QStringLiteral(": The raw file name must contains lcg/hcg/normal.")));
        return;
    }
    ynrSensorMode = sensorMode;
    std::copy(isoLadder, isoLadder + kIsoLadderSteps, ynrIsoTable);
    ynrManualAwbGain = ui->checkYnrUseManualAwbGain->isChecked();
    ynrManualRGain = float(ui->spinYnrManualRGain->value());
    ynrManualBGain = float(ui->spinYnrManualBGain->value());

    CaptureSetOptions options;
    options.tag = kYnrTag;
    options.platform = platformIndex;
    options.ynrPage = true;
    options.width = rawOptions[0];
    options.height = rawOptions[1];
    options.bits = rawOptions[2];
    options.bayer = rawOptions[3];
    const auto log = [this](const QString &line) { send_debug_info(line); };
    const CaptureListing listing = list_noise_captures(
        folder, options,
        [this](const QStringList &names, QMultiMap<int, RawCaptureInfo> &captures) {
            parse_raw_file_names(names, captures);
        },
        log);
    if (!listing.box.isEmpty())
        prompts::warning(this, QStringLiteral("Error"), listing.box);
    if (!listing.ok)
        return;
    if (!check_iso_list(listing.isos, ynrIsoTable))
        return;
    for (int iso : listing.isos)
        if (find_iso_index(iso, ynrIsoTable) < 0) {
            send_debug_info(ynrLine("ERROR", QStringLiteral(": ISO %1 has no ISO slot, the load is refused.").arg(iso)));
            return;
        }
    if (platformIndex == 2)
        std::copy(ynrIsoTable, ynrIsoTable + kIsoLadderSteps, gicIsoTable);

    CaptureSetJob job;
    job.options = options;
    job.folder = folder;
    job.isos = listing.isos;
    job.captures = listing.captures;
    job.vxrawFolder = listing.vxrawFolder;
    job.simulatorNames = simulator_names_for(simulator_name_queries(listing.captures));
    const CaptureSetOutcome outcome = build_capture_sets(job, log);
    if (!outcome.ok) {
        ynrIsoList.clear();
        ynrRawFiles.clear();
        if (!outcome.box.isEmpty())
            emit signalMessageInfo(outcome.box);
        return;
    }
    ynrIsoList = QVector<int>::fromList(listing.isos);
    ynrRawFiles = outcome.sets;
    noiseMinIso = listing.isos.first();
    noiseMaxIso = listing.isos.last();
    noiseMaxIsoIndex = find_iso_index(noiseMaxIso, ynrIsoTable);
    if (platformIndex == 2)
        gicIsoList = ynrIsoList;
    for (int iso : listing.isos)
        for (const QString &path : outcome.sets.value(iso))
            emit signalSetYNRTable(QString::number(iso), file_base_name(path));
    send_debug_info(ynrLine("INFO", QStringLiteral(": Raw Image loaded successfully.")));
}

// ---- Find ROI.

void CalibrationTool::ynr_find_roi_on_clicked()
{
    if (ynr_job_refused())
        return;
    if (!load_blc_from_iq()) {
        send_debug_info(ynrLine("INFO", QStringLiteral(": Please load an IQ file at first.")));
        return;
    }
    if (ynrRawFiles.isEmpty()) {
        send_debug_info(ynrLine("INFO", QStringLiteral(":Please import raw file at first!")));
        return;
    }
    const QMap<QString, cv::Mat> images = read_multi_frame_captures(ynrIsoList.toList(), ynrRawFiles, kYnrTag, true);
    send_debug_info(ynrLine("INFO", QStringLiteral(": Start find color chart.")));
    open_roi_finder(images, false);
}

// ---- Calibration.

void CalibrationTool::ynr_calibrate_on_clicked()
{
    if (ynr_job_refused())
        return;
    ynrCalibrated = false;
    if (ynrIsoList.isEmpty() || ynrRawFiles.isEmpty()) {
        send_debug_info(ynrLine("INFO", QStringLiteral(": Raw files does not exist!")));
        return;
    }
    ynrExtendIso = ui->checkYnrIspGainEnable->isChecked();
    ynrIspGain = ynrExtendIso ? int(ui->spinYnrIspGain->value()) : 1;
    ynrExtendSteps = ynrExtendIso ? highest_set_bit(ynrIspGain) : 0;

    YnrRunInput in;
    in.platform = platformIndex;
    in.width = rawOptions[0];
    in.height = rawOptions[1];
    in.bits = rawOptions[2];
    in.bayer = rawOptions[3];
    in.isos = ynrIsoList.toList();
    in.sets = ynrRawFiles;
    std::copy(ynrIsoTable, ynrIsoTable + kIsoLadderSteps, in.isoTable);
    in.minIso = ynrIsoList.first();
    in.maxIso = ynrIsoList.last();
    in.maxIsoIndex = std::max(0, find_iso_index(in.maxIso, ynrIsoTable));
    in.ispGainEnabled = ynrExtendIso;
    in.ispGain = ynrIspGain;
    in.extendSteps = ynrExtendSteps;
    in.curvePrint = ui->checkYnrCurvePrint->isChecked();
    in.rois = ynrRois;
    if (platformIndex == 2 && load_blc_from_iq())
        in.blc = blcDataV32;
    const YnrRunOutcome outcome = run_ynr_calibration(in, [this](const QString &line) { send_debug_info(line); });
    for (int s = 0; s < kIsoLadderSteps; ++s) {
        if (!outcome.written[s])
            continue;
        std::copy(outcome.sigmaCurves[s], outcome.sigmaCurves[s] + 5, ynrSigmaCurves[s]);
        ynrCiRatios[s][0] = outcome.ciRatios[s][0];
        ynrCiRatios[s][1] = outcome.ciRatios[s][1];
        ynrFitted[s] = outcome.fitted[s];
    }
    if (platformIndex == 2)
        for (int s = 0; s < kIsoLadderSteps; ++s) {
            gicNoiseCurves[s][0] = outcome.gicNoise[s][0];
            gicNoiseCurves[s][1] = outcome.gicNoise[s][1];
        }
    emit signalShowYMNoiseSigmaCurve();
    if (outcome.incomplete.isEmpty()) {
        send_debug_info(ynrLine("INFO", QStringLiteral(": Calibration is successful.")));
        ynrCalibrated = true;
    } else {
        send_debug_info(incomplete_line(kYnrTag, outcome.incomplete));
    }
}

void CalibrationTool::slotShowYMNoiseSigmaCurve()
{
    QList<int> isos = ynrIsoList.toList();
    const int captured = isos.size();
    if (ynrExtendIso)
        isos = extended_iso_list(ynrIsoList, ynrExtendSteps);
    std::vector<int> everyLevel(4096);
    for (int x = 0; x < 4096; ++x)
        everyLevel[size_t(x)] = x;
    draw_noise_curves(
        ui->widgetYCurve, isos, captured, ynrIsoTable, [&everyLevel](int) { return everyLevel; },
        [this](int slot, double x) { return eval_poly4(x, ynrSigmaCurves[slot]); }, "ynr-%d", "add_isp_gain-%d", 31);
}

// ---- Save.

void CalibrationTool::ynr_save_result_on_clicked()
{
    if (ynr_job_refused())
        return;
    if (!is_iq_loaded()) {
        send_debug_info(ynrLine("INFO", QStringLiteral(": Please load IQ file at first.")));
        return;
    }
    if (!ynrCalibrated) {
        send_debug_info(ynrLine("INFO", QStringLiteral(": Please calibrate the YNR and MFNR parameter!")));
        return;
    }
    IQGroupFilter *iq = iqDocument;
    const QString mode = noise_sensor_mode_text(ynrSensorMode);
    if (platformIndex == 2) {
        GicCalibData gic{};
        iq->ReadGicCalibFromJsonIQ(gic);
        if (!fill_gic_calib(gic, std::vector<int>(gicIsoList.begin(), gicIsoList.end()), gicIsoTable, ynrExtendSteps, gicNoiseCurves))
            send_debug_info(QStringLiteral("->ERROR(GIC): gicIsoList is null."));
        else if (!iq->WriteGicCalibToJsonIQ(gic))
            send_debug_info(ynrLine("ERROR", QStringLiteral(": agic_calib_v21 was not written: the IQ file has no entry for it.")));
    }
    YnrPageTables tables;
    tables.isoList = std::vector<int>(ynrIsoList.begin(), ynrIsoList.end());
    tables.extendIso = ynrExtendIso;
    tables.extendSteps = ynrExtendSteps;
    std::copy(ynrIsoTable, ynrIsoTable + kIsoLadderSteps, tables.isoTable);
    for (int s = 0; s < kIsoLadderSteps; ++s) {
        std::copy(ynrSigmaCurves[s], ynrSigmaCurves[s] + 5, tables.sigmaCurves[s]);
        tables.ciRatios[s][0] = ynrCiRatios[s][0];
        tables.ciRatios[s][1] = ynrCiRatios[s][1];
        tables.fitted[s] = ynrFitted[s];
    }
    YnrCalibData record{};
    const char *module = "ynr_v2";
    bool written = false;
    switch (platformIndex) {
    case 0:
        iq->ReadYnrV2CalibFromJsonIQ(record, mode);
        merge_ynr_results(record, tables);
        written = iq->WriteYnrV2CalibToJsonIQ(record, mode);
        break;
    case 1:
        module = "ynr_v3";
        iq->ReadYnrV3CalibFromJsonIQ(record, mode);
        merge_ynr_results(record, tables);
        written = iq->WriteYnrV3CalibToJsonIQ(record, mode);
        store_sigma_use_point(ui->checkYnrSigmaUsePoint->isChecked());
        break;
    case 2:
    case 3:
        module = "ynr_v22";
        iq->ReadYnrV22CalibFromJsonIQ(record, mode);
        merge_ynr_results(record, tables);
        written = iq->WriteYnrV22CalibToJsonIQ(record, mode);
        break;
    default:
        module = "ynr_v24";
        iq->ReadYnrV24CalibFromJsonIQ(record, mode);
        merge_ynr_results(record, tables);
        written = iq->WriteYnrV24CalibToJsonIQ(record, mode);
        break;
    }
    if (!written)
        send_debug_info(ynrLine("ERROR", QStringLiteral(": %1 (%2) was not written: the IQ file has no entry for it.")
                                             .arg(QLatin1String(module), mode)));
    if (save_iq_file())
        send_debug_info(ynrLine("INFO", QStringLiteral(": Result saved successfully.")));
    else
        send_debug_info(ynrLine("INFO", QStringLiteral(": Result not saved.")));
}

// ---- YUV generation.

void CalibrationTool::ynr_calculate_yuv_on_clicked()
{
    if (ynr_job_refused())
        return;
    if (ynrIsoList.isEmpty() || ynrRawFiles.isEmpty()) {
        send_debug_info(ynrLine("INFO", QStringLiteral(": Raw files does not exist!")));
        return;
    }
    if (!is_iq_loaded()) {
        send_debug_info(ynrLine("INFO", QStringLiteral(": Please load IQ file at first.")));
        return;
    }
    const QString work = QDir::currentPath();
    const QString configFolder = work + QStringLiteral("/simulator/config");
    const QString missing = check_simulator_setup(configFolder);
    if (!missing.isEmpty()) {
        send_debug_info(ynrLine("ERROR", QStringLiteral(": The simulator is not ready: %1").arg(missing)));
        return;
    }
    send_debug_info(ynrLine("INFO", QStringLiteral(": Start calculating...")));
    QDir().mkpath(work + QStringLiteral("/result"));
    if (ynrManualAwbGain)
        rename_to_manual_white_balance();

    LumaYuvJob job;
    job.isos = std::vector<int>(ynrIsoList.begin(), ynrIsoList.end());
    for (int iso : ynrIsoList) {
        std::vector<std::string> set;
        for (const QString &path : ynrRawFiles.value(iso))
            set.push_back(path.toStdString());
        job.sets.push_back(set);
    }
    std::copy(ynrIsoTable, ynrIsoTable + kIsoLadderSteps, job.isoTable);
    job.width = rawOptions[0];
    job.height = rawOptions[1];
    job.sensorMode = ynrSensorMode;
    job.platform = platformIndex;
    auto runner = std::make_shared<SimulatorLumaYuvRunner>(gather_simulator_inputs(*iqDocument, platformIndex),
                                                           configFolder);
    emit signalSetYNRCalibrateEnable(false);
    start_job(ynrYuvJob, [this, job, runner] {
        generate_luma_yuv(
            job, *runner, [this](const std::string &line) { send_debug_info(QString::fromStdString(line)); },
            ynrYuvJob.cancelFlag());
        emit signalSetYNRCalibrateEnable(true);
    });
}

// The set files renamed to the manual white balance's gains (the table keeps the old tags).
void CalibrationTool::rename_to_manual_white_balance()
{
    const int r = manual_wb_gain_code(ynrManualRGain);
    const int b = manual_wb_gain_code(ynrManualBGain);
    for (int iso : ynrIsoList) {
        QStringList set = ynrRawFiles.value(iso);
        for (QString &path : set) {
            const WbRename target = manual_wb_rename_target(path.toStdString(), r, b);
            if (!target.rename)
                continue;
            const QString renamed = QString::fromStdString(target.path);
            if (!QFile::rename(path, renamed)) {
                send_debug_info(ynrLine("ERROR", QStringLiteral(": Rename failed: %1").arg(path)));
                continue;
            }
            logInfo(QStringLiteral("Rename: %1").arg(renamed).toLocal8Bit().constData());
            const QString oldName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            const QString newName = renamed.mid(renamed.lastIndexOf(QLatin1Char('/')) + 1);
            if (ynrRois.contains(oldName))
                ynrRois.insert(newName, ynrRois.take(oldName));
            path = renamed;
        }
        ynrRawFiles.insert(iso, set);
    }
}
