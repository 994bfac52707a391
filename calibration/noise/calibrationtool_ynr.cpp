// The "YNR" page of the calibration window: capture sets, ROIs, the YUV generation through the
// simulator, the luma noise calibration, the sigma curves and the save. The work itself is
// calib_noise's; these slots take what it needs from the window (GUI thread) and show the results.
#include "calibrationtool.h"
#include "noisepage.h"

#include "ui_calibrationtool.h"

#include "calibmath.h"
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
#include <QtCharts/QChartView>

#include <algorithm>
#include <cmath>

namespace {

// Runs the page's load and calibration straight in the GUI thread and only the YUV generation as a
// job. A load publishes the sets, ynr_calculate_yuv_on_clicked hands copies of them to the
// simulator, and ynr_calibrate_on_clicked computes curves and ratios per ISO slot into the ynr
// arrays. These arrays feed the drawing and the save, which needs a complete calibration. On
// platform 2 the page also supplies the ISOs, slot table and noise curves of the GIC record. The
// slots that use or change the sets are refused while the YUV job runs.
const QString kYnrTag = QStringLiteral("YNR & MFNR");

QString ynrLine(const char *level, const QString &text) { return noise_page_line(kYnrTag, level, text); }

} // namespace

// Looks at this page's own job only; a running load or calibration of the other page does not stop
// this one.
bool CalibrationTool::ynr_job_refused()
{
    if (!ynrYuvJob.running())
        return false;
    send_debug_info(ynrLine("INFO", QStringLiteral(": Please wait until the YUV calculation has ended.")));
    return true;
}

// Same field order as bnr_page; the true makes the shared helpers treat it as the YNR page.
NoisePage CalibrationTool::ynr_page()
{
    return {kYnrTag,
            true,
            ui->tableYNRData,
            ynrIsoList,
            ynrRawFiles,
            ynrRois,
            ynrIsoTable,
            ynrSensorMode,
            &CalibrationTool::signalSetYNRTable,
            &CalibrationTool::slotDeleteYNRRawFile,
            &CalibrationTool::slotReceiveYnrROIInfo};
}

void CalibrationTool::slotSetYNRTable(QString iso, QString rawTag) { noise_add_table_row(ynr_page(), iso, rawTag); }

// Refused while the YUV job runs, so the table keeps showing the sets that job works on.
void CalibrationTool::slotDeleteYNRRawFile()
{
    if (ynr_job_refused())
        return;
    noise_remove_all(ynr_page());
}

void CalibrationTool::slotReceiveYnrROIInfo(QMap<QString, QRectF> infoResult)
{
    noise_receive_rois(ynr_page(), infoResult);
}

// Reached through a signal because the YUV job, in its own thread, has to release the button at
// its end.
void CalibrationTool::slotSetYNRCalibrateEnable(bool status) { ui->btnYNRCalibrate->setEnabled(status); }

// Changes the label only; the switch's state is not stored here.
void CalibrationTool::ynr_bayernr_switch_changed(int state)
{
    ui->checkYNRBayernrSwitch->setText(state ? QStringLiteral("BayerNR ON") : QStringLiteral("BayerNR OFF"));
}

// ---- Load.

void CalibrationTool::ynr_load_raw_files_on_clicked()
{
    if (ynr_job_refused())
        return;
    const NoisePage page = ynr_page();
    // A local is enough: the folder is needed only until the sets are built, all within this call.
    QString folder;
    if (!noise_choose_folder(page, folder))
        return;
    // Before the listing: the simulator names of the sets carry these gains.
    ynrManualAwbGain = ui->checkYnrUseManualAwbGain->isChecked();
    // Members and not locals, because the YUV generation later renames the files with the gains of
    // this load, whatever the spin boxes show by then.
    ynrManualRGain = float(ui->spinYnrManualRGain->value());
    ynrManualBGain = float(ui->spinYnrManualBGain->value());
    CaptureSetJob job;
    // A refused listing leaves the page empty, so the next attempt can start at once.
    if (!noise_list_captures(page, folder, job))
        return;
    // On platform 2 the GIC record is saved from this page, with its ISOs.
    if (platformIndex == 2)
        std::copy(ynrIsoTable, ynrIsoTable + kIsoLadderSteps, gicIsoTable);
    // Unlike the GIC & Bayer NR page, this one builds its sets here, in the GUI thread: no job,
    // no progress lines, no buttons locked.
    const CaptureSetOutcome outcome = build_capture_sets(job, [this](const QString &line) { send_debug_info(line); });
    // The GIC ISOs change only once the sets are complete; a failed build keeps the list of the
    // earlier load.
    if (outcome.ok && platformIndex == 2)
        gicIsoList = QVector<int>::fromList(job.isos);
    // Stores the sets and fills the table, or clears the page and shows the box when the build
    // failed.
    noise_publish_sets(page, job.isos, outcome.sets, outcome.ok, outcome.box);
}

// ---- Find ROI.

void CalibrationTool::ynr_find_roi_on_clicked()
{
    if (ynr_job_refused())
        return;
    // True selects the "read failure" wording for frames that cannot be read.
    noise_find_roi(ynr_page(), "INFO", true, QStringLiteral(": Start find color chart."));
}

// ---- Calibration.

void CalibrationTool::ynr_calibrate_on_clicked()
{
    if (ynr_job_refused())
        return;
    // Cleared before any check, so the save is refused until a run has gone through completely.
    ynrCalibrated = false;
    if (ynrIsoList.isEmpty() || ynrRawFiles.isEmpty()) {
        send_debug_info(ynrLine("INFO", QStringLiteral(": Raw files does not exist!")));
        return;
    }
    // Kept in members because the curves and the save use the gain settings of this run and not
    // the controls' later state.
    ynrExtendIso = ui->checkYnrIspGainEnable->isChecked();
    ynrIspGain = ynrExtendIso ? int(ui->spinYnrIspGain->value()) : 1;
    // Zero steps with the gain off, which leaves only the captured ISOs.
    ynrExtendSteps = ynrExtendIso ? highest_set_bit(ynrIspGain) : 0;

    YnrRunInput in;
    fill_noise_run_input(in, platformIndex, rawOptions, ynr_page());
    // Replaces the shared range, which the other page's load may have changed. The list ascends,
    // so its ends are the lowest and the highest ISO.
    in.minIso = ynrIsoList.first();
    in.maxIso = ynrIsoList.last();
    // A missing ISO would give a negative index; it becomes slot 0, so the index can be used on
    // the tables.
    in.maxIsoIndex = std::max(0, find_iso_index(in.maxIso, ynrIsoTable));
    in.ispGainEnabled = ynrExtendIso;
    in.ispGain = ynrIspGain;
    in.extendSteps = ynrExtendSteps;
    in.curvePrint = ui->checkYnrCurvePrint->isChecked();
    // Only platform 2 takes black levels here. When they cannot be loaded, the run goes on with
    // the input's default record.
    if (platformIndex == 2 && load_blc_from_iq())
        in.blc = blcDataV32;
    // Blocks the window until it ends, so no other slot can change the lists meanwhile, and no
    // cancel flag is passed.
    const YnrRunOutcome outcome = run_ynr_calibration(in, [this](const QString &line) { send_debug_info(line); });
    for (int s = 0; s < kIsoLadderSteps; ++s) {
        // Slots this run did not write keep the values of an earlier run instead of being
        // overwritten.
        if (!outcome.written[s])
            continue;
        // Five coefficients make up the degree-4 curve that eval_poly4 evaluates for the chart.
        std::copy(outcome.sigmaCurves[s], outcome.sigmaCurves[s] + 5, ynrSigmaCurves[s]);
        ynrCiRatios[s][0] = outcome.ciRatios[s][0];
        ynrCiRatios[s][1] = outcome.ciRatios[s][1];
        ynrFitted[s] = outcome.fitted[s];
    }
    // Unlike the loop above, this copies every slot, so the GIC curves of slots without a result
    // are replaced as well.
    if (platformIndex == 2)
        for (int s = 0; s < kIsoLadderSteps; ++s) {
            gicNoiseCurves[s][0] = outcome.gicNoise[s][0];
            gicNoiseCurves[s][1] = outcome.gicNoise[s][1];
        }
    // Sent before the check for incomplete ISOs, so the curves appear even when the run cannot be
    // saved.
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
    // Taken before the list is extended, because draw_noise_curves names the entries from this
    // position on as ISP gain curves.
    const int captured = isos.size();
    if (ynrExtendIso)
        isos = extended_iso_list(ynrIsoList, ynrExtendSteps);
    // The curve is drawn at all levels from 0 to 4095, the same for each slot, whereas the other
    // page has samples per slot.
    std::vector<int> everyLevel(4096);
    for (int x = 0; x < 4096; ++x)
        everyLevel[size_t(x)] = x;
    // The limit of 31 equals the number of curve colours, so it cannot be raised without adding
    // colours.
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
    // The GIC record only goes into the document here and reaches the file with the save at the
    // end.
    if (platformIndex == 2)
        noise_save_gic(kYnrTag, ynrExtendSteps);
    YnrPageTables tables;
    tables.isoList = std::vector<int>(ynrIsoList.begin(), ynrIsoList.end());
    tables.extendIso = ynrExtendIso;
    tables.extendSteps = ynrExtendSteps;
    std::copy(ynrIsoTable, ynrIsoTable + kIsoLadderSteps, tables.isoTable);
    // All slots are copied, with their fitted flags, and merge_ynr_results gets the ISO list to
    // work from.
    for (int s = 0; s < kIsoLadderSteps; ++s) {
        std::copy(ynrSigmaCurves[s], ynrSigmaCurves[s] + 5, tables.sigmaCurves[s]);
        tables.ciRatios[s][0] = ynrCiRatios[s][0];
        tables.ciRatios[s][1] = ynrCiRatios[s][1];
        tables.fitted[s] = ynrFitted[s];
    }
    YnrCalibData record{};
    // Each case sets the module name beside its read and write calls, so that a failed write is
    // reported under the right one.
    const char *module = "ynr_v2";
    bool written = false;
    // The versions share one record type and one merge. Reading first puts the document's content
    // into the record before the results are merged in.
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
    // Platforms 2 and 3 use the same module; only platform 2 has written a GIC record before.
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
        noise_report_unwritten(kYnrTag, module, mode);
    // Runs even when the module was not written, since the document may hold other changes such as
    // the GIC record.
    noise_save_iq_file(kYnrTag);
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
    // An empty answer means ready. Checked before the renaming below, so a simulator that cannot
    // run leaves the capture files untouched.
    const QString missing = check_simulator_setup(configFolder);
    if (!missing.isEmpty()) {
        send_debug_info(ynrLine("ERROR", QStringLiteral(": The simulator is not ready: %1").arg(missing)));
        return;
    }
    send_debug_info(ynrLine("INFO", QStringLiteral(": Start calculating...")));
    QDir().mkpath(work + QStringLiteral("/result"));
    // Must come before the job is filled, because the job copies the paths and would otherwise
    // look for files under their old names. The switch is the one read at the load.
    if (ynrManualAwbGain)
        rename_to_manual_white_balance();

    LumaYuvJob job;
    job.isos = std::vector<int>(ynrIsoList.begin(), ynrIsoList.end());
    for (int iso : ynrIsoList) {
        std::vector<std::string> set;
        for (const QString &path : ynrRawFiles.value(iso))
            set.push_back(path.toStdString());
        // Appended even when empty, so that set i always belongs to ISO i.
        job.sets.push_back(set);
    }
    std::copy(ynrIsoTable, ynrIsoTable + kIsoLadderSteps, job.isoTable);
    job.width = rawOptions[0];
    job.height = rawOptions[1];
    job.sensorMode = ynrSensorMode;
    job.platform = platformIndex;
    // The simulator's inputs are collected from the IQ document here in the GUI thread. The shared
    // pointer lets the job's function be copied and keeps the runner alive until the job ends.
    auto runner = std::make_shared<SimulatorLumaYuvRunner>(gather_simulator_inputs(*iqDocument, platformIndex),
                                                           configFolder);
    // The calibration button is locked while the YUV files are being made; the last line of the
    // job releases it, after a cancelled run too.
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
    // Both codes are worked out once and used for every file, so all sets carry the same gains.
    const int r = manual_wb_gain_code(ynrManualRGain);
    const int b = manual_wb_gain_code(ynrManualBGain);
    for (int iso : ynrIsoList) {
        // A copy is edited and stored back below. The outer loop walks the ISO list and not the
        // map, so inserting into the map does not disturb it.
        QStringList set = ynrRawFiles.value(iso);
        for (QString &path : set) {
            const WbRename target = manual_wb_rename_target(path.toStdString(), r, b);
            // Files the naming rule leaves alone keep their path and their ROI.
            if (!target.rename)
                continue;
            const QString renamed = QString::fromStdString(target.path);
            // After a failed rename the old path and ROI key stay, so the set still points to the
            // file that exists; the other files are carried on with.
            if (!QFile::rename(path, renamed)) {
                send_debug_info(ynrLine("ERROR", QStringLiteral(": Rename failed: %1").arg(path)));
                continue;
            }
            logInfo(QStringLiteral("Rename: %1").arg(renamed).toLocal8Bit().constData());
            const QString oldName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            const QString newName = renamed.mid(renamed.lastIndexOf(QLatin1Char('/')) + 1);
            // ROIs are keyed by file name, so the region moves to the new name; otherwise it would
            // no longer be found for this frame.
            if (ynrRois.contains(oldName))
                ynrRois.insert(newName, ynrRois.take(oldName));
            // path refers into the local set, so this changes the entry that is stored back after
            // the loop.
            path = renamed;
        }
        ynrRawFiles.insert(iso, set);
    }
}
