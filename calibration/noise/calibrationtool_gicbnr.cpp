// The "BayerNR && GIC" page of the calibration window: capture sets, ROIs, the calibration job,
// the sigma curves, the GIC chart check and the save. The work itself is calib_noise's; these
// slots take what it needs from the window (GUI thread) and show what it gives back.
#include "calibrationtool.h"
#include "noisepage.h"

#include "ui_calibrationtool.h"

#include "capturesets.h"
#include "calibmath.h"
#include "findgicchart.h"
#include "gicchartcheck.h"
#include "noisefills.h"

#include "prompts.h"

#include <QDir>
#include <QtCharts/QChartView>

#include <algorithm>
#include <memory>

// Turns the page's buttons into background jobs and brings their results back to the GUI thread. A
// load lists the folder, builds the sets in bnrLoadJob and publishes them. A calibration copies
// those sets and the page's settings into a BnrRunInput, runs in bnrCalibrationJob and leaves its
// record in bnrResults, from which the curves are drawn and the save is filled. The order is
// therefore load, calibrate, save, and bnr_job_refused turns a slot away while either job runs.
// Workers hand page changes over by queued calls, so the lists and results are written in the GUI
// thread.
int CalibrationTool::lastIspGain = 1;

namespace {

// Used for the slots' own lines; the end of a calibration takes bnr_run_tag instead, which differs
// on platform 3.
const QString kBnrTag = QStringLiteral("GIC & Bayer NR");

// The text brings its own colon: level INFO and text ": Start Calibrate." give "->INFO(GIC & Bayer
// NR): Start Calibrate."
QString bnrLine(const char *level, const QString &text) { return noise_page_line(kBnrTag, level, text); }

} // namespace

// Covers the jobs of both pages, the YNR page's YUV generation included, while bnr_job_refused
// looks at this page's two only.
bool CalibrationTool::document_in_use() const
{
    return bnrLoadJob.running() || bnrCalibrationJob.running() || ynrYuvJob.running();
}

// Returns true after telling the user, so a slot just returns. A running YUV generation of the YNR
// page does not block this page.
bool CalibrationTool::bnr_job_refused()
{
    if (!bnrLoadJob.running() && !bnrCalibrationJob.running())
        return false;
    send_debug_info(bnrLine("INFO", QStringLiteral(": Please wait until the running job has ended.")));
    return true;
}

// The initialisers are positional and must follow NoisePage's field order. The lists, the ROI map
// and the sensor mode are bound to the window's own members: the shared helpers take the page as
// const and still change the window through it. The false marks this as not the YNR page.
NoisePage CalibrationTool::bnr_page()
{
    return {kBnrTag,
            false,
            ui->tableBayerNRData,
            bnrIsoList,
            bnrRawFiles,
            bnrRois,
            bnrIsoTable,
            bnrSensorMode,
            &CalibrationTool::signalSetBayerNRTable,
            &CalibrationTool::slotDeleteBayerNRRawFile,
            &CalibrationTool::slotReceiveBnrROIInfo};
}

// The folder choice and the listing run here because they open dialogs; only the building of the
// sets goes to the job.
void CalibrationTool::bnr_load_raw_files_on_clicked()
{
    if (bnr_job_refused())
        return;
    const NoisePage page = bnr_page();
    if (!noise_choose_folder(page, bnrFolder))
        return;
    send_debug_info(bnrLine("INFO", QStringLiteral(": Start load raw files.")));
    CaptureSetJob job;
    const bool listed = noise_list_captures(page, bnrFolder, job);
    bnrLogMode = job.logMode; // the listing's, also when it refused the folder
    if (!listed)
        return;
    // Set before the sets exist. bnr_apply_loaded_sets later confirms the list together with the
    // files or clears both.
    bnrIsoList = QVector<int>::fromList(job.isos);
    // Only log mode on platform 2 needs black levels while the sets are built. The slot lookup
    // finds every ISO, since the listing refuses a load with an ISO that has no slot.
    if (platformIndex == 2 && job.logMode)
        for (int iso : job.isos) {
            const ChannelLevels black = blc0_minus_ob_levels(blcDataV32, find_iso_index(iso, bnrIsoTable));
            job.blackLevels.insert(iso, {black[0], black[1], black[2], black[3]});
        }
    // A direct call, so the buttons are locked before the job starts and a second click cannot
    // come in between.
    slotSetBayerEnable(false);
    // The job record is captured by value, so the worker reads its own copy and not the page's
    // lists.
    start_job(bnrLoadJob, [this, job] {
        if (job.captures.isEmpty()) {
            send_debug_info(bnrLine("ERROR", QStringLiteral(": No matching file exists,raw Image loaded failed!")));
            // Queued to the GUI thread because it touches widgets; without it the buttons would
            // stay locked after this early return.
            QMetaObject::invokeMethod(this, [this] { slotSetBayerEnable(true); }, Qt::QueuedConnection);
            return;
        }
        emit signalSetBayerEnable(false);
        const CaptureSetOutcome outcome =
            build_capture_sets(job, [this](const QString &line) { send_debug_info(line); }, bnrLoadJob.cancelFlag());
        const QList<int> isos = job.isos;
        // The sets travel by value into the queued call, so they outlive the worker's local
        // outcome.
        QMetaObject::invokeMethod(
            this, [this, isos, outcome] { bnr_apply_loaded_sets(isos, outcome.sets, outcome.box, outcome.cancelled); },
            Qt::QueuedConnection);
    });
}

// The end of a load, in the GUI thread: the sets published, or the page emptied with the box.
void CalibrationTool::bnr_apply_loaded_sets(const QList<int> &isos, const QMap<int, QStringList> &sets,
                                            const QString &box, bool cancelled)
{
    // Every load empties the GIC ISO list; on platforms 0 and 1 the GIC record is saved from this
    // page, with its ISOs.
    gicIsoList.clear();
    // Every ISO needs its set: three ISOs with two sets count as a failed load, and the page is
    // emptied instead of keeping the two.
    const bool ok = !cancelled && !isos.isEmpty() && sets.size() == isos.size();
    if (ok && platformIndex <= 1) {
        gicIsoList = QVector<int>::fromList(isos);
        // The slot table goes with the list, because noise_save_gic looks the ISOs up in
        // gicIsoTable and not in this page's table.
        std::copy(bnrIsoTable, bnrIsoTable + kIsoLadderSteps, gicIsoTable);
    }
    // Runs for failed loads too: with ok false it clears the list and files and shows the box,
    // after which a new folder can be chosen.
    noise_publish_sets(bnr_page(), isos, sets, ok, box);
    emit signalSetBayerEnable(true);
}

void CalibrationTool::slotSetBayerNRTable(QString iso, QString rawTag) { noise_add_table_row(bnr_page(), iso, rawTag); }

// Refused during a load because the queued end of the job would put the removed sets back into the
// page.
void CalibrationTool::slotDeleteBayerNRRawFile()
{
    if (bnr_job_refused())
        return;
    noise_remove_all(bnr_page());
}

void CalibrationTool::slotSetBayerEnable(bool status)
{
    ui->btnLoadBNRRawFiles->setEnabled(status);
    // Find ROI stays disabled on platform 0, even when the other buttons are released.
    ui->btnBNRFindRoi->setEnabled(status && platformIndex != 0);
    ui->btnGicDetect->setEnabled(status);
    ui->btnBNRCalibrate->setEnabled(status);
    ui->btnSaveBNRResult->setEnabled(status);
}

// The roiSlot of bnr_page: open_roi_finder connects the finder window's result to it.
void CalibrationTool::slotReceiveBnrROIInfo(QMap<QString, QRectF> infoResult)
{
    noise_receive_rois(bnr_page(), infoResult);
}

// ---- Calibration.

void CalibrationTool::bnr_calibrate_on_clicked()
{
    if (bnr_job_refused())
        return;
    // Comes first because the run's input takes copies of the black level records further down.
    if (!load_blc_from_iq()) {
        send_debug_info(bnrLine("INFO", QStringLiteral(": Please load IQ file at first.")));
        return;
    }
    if (bnrIsoList.isEmpty() || bnrRawFiles.isEmpty()) {
        send_debug_info(bnrLine("INFO", QStringLiteral(": Raw files does not exist!")));
        return;
    }
    // The gain settings are kept in members since the drawing and the save use them after the run;
    // moving the controls later does not change what these results are drawn or saved with.
    bnrIspGainEnabled = ui->checkBnrIspGainEnable->isChecked();
    bnrIspGain = bnrIspGainEnabled ? int(ui->spinBnrIspGain->value()) : 1;
    bnrIspGainSteps = highest_set_bit(bnrIspGain);
    bnrLogTransform = ui->checkBnrLogTrans->isChecked();
    send_debug_info(bnrLine("INFO", QStringLiteral(": Start Calibrate.")));

    BnrRunInput in;
    // Fills what both pages' runs share from the page and the raw options; the assignments after
    // it add what is this page's own.
    fill_noise_run_input(in, platformIndex, rawOptions, bnr_page());
    // The ISO range of the last load of either page (the YNR run takes its own list's).
    in.minIso = noiseMinIso;
    in.maxIso = noiseMaxIso;
    in.maxIsoIndex = noiseMaxIsoIndex;
    in.ispGainEnabled = bnrIspGainEnabled;
    in.ispGain = bnrIspGain;
    in.logTransform = bnrLogTransform;
    in.logMode = bnrLogMode;
    in.blcDeduction = ui->checkBLCDeduction->isChecked();
    in.blcV21 = blcDataV21;
    // Platform 0 has its levels in blcV21 above; platform 1 has its own record, and the rest share
    // the V32 one.
    in.blc = platformIndex == 1 ? blcDataBlc1 : blcDataV32;
    in.folder = ".";
    emit signalSetBayerEnable(false);
    // The input is captured by value, so the worker never reads page members that the GUI thread
    // may change.
    start_job(bnrCalibrationJob, [this, in] {
        // Held by a shared pointer so that the queued call carries a pointer and not a copy of the
        // result arrays.
        auto outcome = std::make_shared<BnrRunOutcome>(run_bnr_calibration(
            in, [this](const QString &line) { send_debug_info(line); }, bnrCalibrationJob.cancelFlag()));
        QMetaObject::invokeMethod(this, [this, outcome] { bnr_apply_calibration(*outcome); }, Qt::QueuedConnection);
    });
}

// The end of a calibration, in the GUI thread.
void CalibrationTool::bnr_apply_calibration(const BnrRunOutcome &outcome)
{
    const QString tag = bnr_run_tag(platformIndex);
    // A cancelled run leaves bnrResults, the GIC curves and bnrCalibrated as they were and only
    // releases the buttons.
    if (outcome.cancelled) {
        emit signalSetBayerEnable(true);
        return;
    }
    // Taken over for incomplete runs too, so the curves drawn below show what could be computed.
    bnrResults = outcome.results;
    // noise_save_gic reads gicNoiseCurves. On platform 2 the YNR page fills that array, so it must
    // not be overwritten here.
    if (platformIndex <= 1)
        for (int s = 0; s < kIsoLadderSteps; ++s) {
            gicNoiseCurves[s][0] = outcome.results.gicNoise[s][0];
            gicNoiseCurves[s][1] = outcome.results.gicNoise[s][1];
        }
    // A result file that could not be written is only reported; the results in memory stay usable
    // for the curves and the save.
    if (!outcome.fileError.empty())
        send_debug_info(QStringLiteral("->ERROR(%1): cannot write %2").arg(tag, QString::fromStdString(outcome.fileError)));
    if (platformIndex >= 1)
        send_debug_info(QStringLiteral("->INFO(%1): Start Draw SigmaCurve.").arg(tag));
    slotShowBayerNoiseSigmaCurve();
    // The save asks for bnrCalibrated, and only a run with no incomplete ISO sets it.
    if (outcome.incomplete.isEmpty()) {
        send_debug_info(QStringLiteral("->INFO(%1): Calibration is successful.").arg(tag));
        bnrCalibrated = true;
    } else {
        send_debug_info(incomplete_line(tag, outcome.incomplete));
    }
    emit signalSetBayerEnable(true);
}

// The list holds the captured ISOs first and then those added by the ISP gain, so the captured
// count decides the name: with 5 captured, entries 0 to 4 are "iso..." and entry 5 onwards
// "isp_gain...". At most 20 entries are considered.
void CalibrationTool::slotShowBayerNoiseSigmaCurve()
{
    const BnrCalibrationResults &r = bnrResults;
    draw_noise_curves(
        ui->widgetBnrCurve, extended_iso_list(bnrIsoList, bnrIspGainSteps), bnrIsoList.size(), bnrIsoTable,
        [&r](int slot) { return r.curveSamples[slot]; }, [&r](int slot, double x) { return eval_poly6(x, r.curves[slot]); }, "iso%d", "isp_gain%d", 20);
}

// ---- ISP gain controls (both pages).

void CalibrationTool::bnr_isp_gain_enable_state_changed(int state)
{
    // A partially checked state is nonzero as well and counts as on.
    const bool checked = state != 0;
    for (QCheckBox *box : {ui->checkBnrIspGainEnable, ui->checkYnrIspGainEnable}) {
        // Without the blocker, setChecked would send the state change again and re-enter this slot
        // from either box.
        const QSignalBlocker block(box);
        box->setChecked(checked);
    }
    ui->spinBnrIspGain->setEnabled(checked);
    ui->spinYnrIspGain->setEnabled(checked);
}

void CalibrationTool::bnr_isp_gain_value_changed(double value)
{
    // The last accepted gain is passed along with the new value; a negative answer leaves both
    // boxes and lastIspGain untouched.
    const int snapped = snap_isp_gain(value, lastIspGain);
    if (snapped < 0)
        return;
    lastIspGain = snapped;
    for (QDoubleSpinBox *spin : {ui->spinBnrIspGain, ui->spinYnrIspGain}) {
        // Blocked because setValue would otherwise call this slot again with the snapped value.
        const QSignalBlocker block(spin);
        spin->setValue(snapped);
    }
}

// ---- Find ROI.

void CalibrationTool::bnr_find_roi_on_clicked()
{
    if (bnr_job_refused())
        return;
    // "Info" is the level of the missing IQ file line; false selects the "Load raw file failed"
    // wording for unreadable frames.
    noise_find_roi(bnr_page(), "Info", false, QStringLiteral(": Start find roi."));
}

// ---- Save.

void CalibrationTool::bnr_save_result_on_clicked()
{
    // Each record is read from the IQ document, filled from bnrResults and written back; the file
    // itself is saved once, at the end.
    if (bnr_job_refused())
        return;
    if (!is_iq_loaded()) {
        send_debug_info(bnrLine("ERROR", QStringLiteral(": Please load IQ file at first.")));
        return;
    }
    if (!bnrCalibrated) {
        send_debug_info(bnrLine("ERROR", QStringLiteral(": Please calibrate the GIC and BNR parameter at first!")));
        return;
    }
    const QString mode = noise_sensor_mode_text(bnrSensorMode);
    BnrFillInput in;
    in.isos = std::vector<int>(bnrIsoList.begin(), bnrIsoList.end());
    std::copy(bnrIsoTable, bnrIsoTable + kIsoLadderSteps, in.isoTable);
    in.extendSteps = bnrIspGainSteps;
    // Points at the member instead of copying it, which holds because the input is used only
    // within this call.
    in.results = &bnrResults;
    // A failed write is reported and the save goes on, so the other modules still reach the file.
    auto unwritten = [this, &mode](const char *module, bool written) {
        if (!written)
            noise_report_unwritten(kBnrTag, module, mode);
    };
    auto noIsos = [this] { send_debug_info(bnrLine("ERROR", QStringLiteral(": IsoList is null."))); };
    IQGroupFilter *iq = iqDocument;
    switch (platformIndex) {
    case 0: {
        BayernrCalibData nr{};
        iq->ReadBayernrV2CalibFromJsonIQ(nr, mode);
        if (fill_bayernr_calib(nr, in))
            unwritten("bayernr_v2", iq->WriteBayernrV2CalibToJsonIQ(nr, mode));
        else
            noIsos();
        break;
    }
    // One record type and one fill serve three platforms; they differ in the module versions read
    // and written.
    case 1:
    case 2:
    case 3: {
        BayertnrCalibData tnr{};
        if (platformIndex == 1)
            iq->ReadBayertnrV2CalibFromJsonIQ(tnr, mode);
        else
            iq->ReadBayertnrV23CalibFromJsonIQ(tnr, mode);
        if (!fill_bayertnr_calib(tnr, in)) {
            noIsos();
            break;
        }
        // Platform 1 stores the same record under two modules.
        if (platformIndex == 1) {
            unwritten("bayertnr_v2", iq->WriteBayertnrV2CalibToJsonIQ(tnr, mode));
            unwritten("bayer2dnr_v2", iq->WriteBayer2dnrV2CalibToJsonIQ(tnr, mode));
        } else {
            unwritten("bayertnr_v23", iq->WriteBayertnrV23CalibToJsonIQ(tnr, mode));
            if (platformIndex == 2) {
                // After the TNR write on purpose of order: the black level reference enters only
                // the 2DNR record, and the TNR module is written without it.
                fill_blc_ref(tnr, blcDataV32);
                unwritten("bayer2dnr_v23", iq->WriteBayer2dnrV23CalibToJsonIQ(tnr, mode));
            }
        }
        break;
    }
    default: {
        auto v30 = std::make_unique<BayertnrV30CalibData>();
        iq->ReadBayertnrV30CalibFromJsonIQ(*v30, mode);
        // Takes no ISO list: the results already hold a block and a filled flag for each slot.
        fill_bayertnr_v30_calib(*v30, bnrResults);
        unwritten("bayertnr_v30", iq->WriteBayertnrV30CalibToJsonIQ(*v30, mode));
        break;
    }
    }
    // On these platforms the GIC noise comes from this page's run. It goes into the document
    // before the file save below, or the file would miss it.
    if (platformIndex <= 1)
        noise_save_gic(kBnrTag, bnrIspGainSteps);
    noise_save_iq_file(kBnrTag);
}

// ---- GIC chart check.

void CalibrationTool::bnr_gicdetect_on_clicked()
{
    if (bnr_job_refused())
        return;
    if (!noise_captures_ready(bnr_page(), "Info"))
        return;
    // Guards first() below, which must not be called on an empty list.
    if (bnrIsoList.isEmpty())
        return;
    // Only the lowest ISO is checked, with the frames that read_multi_frame_captures picks from
    // its set.
    const QMap<QString, cv::Mat> images =
        read_multi_frame_captures({bnrIsoList.first()}, bnrRawFiles, kBnrTag, true);
    send_debug_info(bnrLine("INFO", QStringLiteral(": Start find  chart.")));
    auto *dialog = new FindGicChart(this);
    dialog->setModal(true);
    connect(this, &CalibrationTool::signalSendToFindROI, dialog, &FindGicChart::slotReceiveFromCalibrateTool);
    emit signalSendToFindROI(images, rawOptions[3]);
    // The signal also feeds the Find ROI windows, so the dialog is connected for this one emit
    // only.
    disconnect(this, &CalibrationTool::signalSendToFindROI, dialog, &FindGicChart::slotReceiveFromCalibrateTool);
    const QString resultFolder = QStringLiteral("./GicResult");
    QDir().mkpath(resultFolder);
    if (prompts::runDialog(dialog) == QDialog::Accepted) {
        send_debug_info(bnrLine("INFO", QStringLiteral(": Start Gic Detetct.")));
        const bool pass =
            check_gic_chart(images, dialog->resultMap, resultFolder, [this](const QString &line) { send_debug_info(line); });
        if (pass) {
            send_debug_info(bnrLine("INFO", QStringLiteral(": Gic Detetct Pass.")));
        } else {
            send_debug_info(bnrLine("INFO", QStringLiteral(": Gic Detetct Failed .")));
            prompts::warning(this, QStringLiteral("Error"), QStringLiteral("Gic Detetct Failed!"));
        }
    }
    // Deleted last because check_gic_chart reads the dialog's resultMap after it has closed.
    delete dialog;
}
