// The "BayerNR && GIC" page of the calibration window: capture sets, ROIs, the calibration job,
// the sigma curves, the GIC chart check and the save. The work itself is calib_noise's; these
// slots take what it needs from the window (GUI thread) and show what it gives back.
#include "calibrationtool.h"
#include "filetable.h"

#include "ui_calibrationtool.h"

#include "capturesets.h"
#include "capturefiles.h"
#include "calibmath.h"
#include "findgicchart.h"
#include "findroi.h"
#include "gicchartcheck.h"
#include "noisefills.h"
#include "rawreader.h"

#include "prompts.h"

#include <QDir>
#include <QSplineSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <memory>

int CalibrationTool::lastIspGain = 1;

namespace {

const QString kBnrTag = QStringLiteral("GIC & Bayer NR");

QString bnrLine(const char *level, const QString &text)
{
    return QStringLiteral("->%1(%2)%3").arg(QLatin1String(level), kBnrTag, text);
}

const unsigned kCurveColours[31] = {0xB22222, 0xFFB6C1, 0x696969, 0x1E90FF, 0xFF8C00, 0xFFFF00, 0x008000, 0xFF69B4,
                                    0xCD5C5C, 0xFF8C00, 0x5F9EA0, 0x7FFF00, 0x0000FF, 0x8A2BE2, 0x008000, 0xD2691E,
                                    0xFF7F50, 0x6495ED, 0xFFF8DC, 0xDC143C, 0x00008B, 0x008B8B, 0xB8860B, 0xA9A9A9,
                                    0x006400, 0x556B2F, 0x9932CC, 0x8B0000, 0xE9967A, 0x8FBC8F, 0x2F4F4F};

int silentSlot(int iso, const int *table)
{
    for (int i = 0; i < kIsoLadderSteps; ++i)
        if (table[i] == iso)
            return i;
    return -1;
}

} // namespace

// The noise sigma curves of the extended ISO list into a chart view (the first maxSeries entries).
void draw_noise_curves(QtCharts::QChartView *view, const QList<int> &extended, int captured, const int *isoTable,
                       const std::function<std::vector<int>(int slot)> &samples,
                       const std::function<double(int slot, double x)> &value, const char *capturedName,
                       const char *extendedName, int maxSeries)
{
    QtCharts::QChart *chart = view->chart();
    chart->removeAllSeries();
    for (QtCharts::QAbstractAxis *axis : chart->axes())
    {
        chart->removeAxis(axis);
        delete axis;
    }
    QList<QtCharts::QSplineSeries *> series;
    for (int i = 0; i < extended.size() && i < maxSeries; ++i) {
        const int iso = extended.at(i);
        const int slot = silentSlot(iso, isoTable);
        if (slot < 0)
            continue;
        auto *line = new QtCharts::QSplineSeries();
        for (int x : samples(slot))
            line->append(x, value(slot, x));
        line->setPen(QPen(QColor(QRgb(kCurveColours[i])), 2, Qt::SolidLine));
        line->setName(QString::asprintf(i < captured ? capturedName : extendedName, iso));
        series.append(line);
    }
    for (QtCharts::QSplineSeries *line : series)
        chart->addSeries(line);
    chart->createDefaultAxes();
    chart->legend()->setAlignment(Qt::AlignRight);
}

bool CalibrationTool::document_in_use() const
{
    return bnrLoadJob.running() || bnrCalibrationJob.running() || ynrYuvJob.running();
}

bool CalibrationTool::bnr_job_refused()
{
    if (!bnrLoadJob.running() && !bnrCalibrationJob.running())
        return false;
    send_debug_info(bnrLine("INFO", QStringLiteral(": Please wait until the running job has ended.")));
    return true;
}

QMap<QString, QString> CalibrationTool::simulator_names_for(const QStringList &names) const
{
    QMap<QString, QString> out;
    for (const QString &name : names)
        out.insert(name, simulator_raw_name(name));
    return out;
}

void CalibrationTool::bnr_load_raw_files_on_clicked()
{
    if (bnr_job_refused())
        return;
    if (!is_iq_loaded()) {
        send_debug_info(bnrLine("INFO", QStringLiteral(": Please load IQ file at first.")));
        return;
    }
    if (!bnrIsoList.isEmpty() || !bnrRawFiles.isEmpty()) {
        send_debug_info(bnrLine("INFO", QStringLiteral(": Please remove the raw files form the table at first!")));
        return;
    }
    bnrFolder = prompts::existingDirectory(this, QStringLiteral("Select a folder"), dir_or_dot(lastRawDir));
    if (bnrFolder.isEmpty()) {
        send_debug_info(bnrLine("INFO", QStringLiteral(": Unselected folder!")));
        return;
    }
    lastRawDir = bnrFolder;
    const int sensorMode = detect_sensor_mode(QDir(bnrFolder));
    if (sensorMode < 0) {
        send_debug_info(bnrLine("ERROR", QStringLiteral(" : The raw file name must contains lcg/hcg/normal.")));
        return;
    }
    bnrSensorMode = sensorMode;
    send_debug_info(bnrLine("INFO", QStringLiteral(": Start load raw files.")));
    std::copy(isoLadder, isoLadder + kIsoLadderSteps, bnrIsoTable);

    CaptureSetOptions options;
    options.tag = kBnrTag;
    options.platform = platformIndex;
    options.width = rawOptions[0];
    options.height = rawOptions[1];
    options.bits = rawOptions[2];
    options.bayer = rawOptions[3];
    const auto log = [this](const QString &line) { send_debug_info(line); };
    const CaptureListing listing = list_noise_captures(
        bnrFolder, options,
        [this](const QStringList &names, QMultiMap<int, RawCaptureInfo> &captures) {
            parse_raw_file_names(names, captures);
        },
        log);
    bnrLogMode = listing.logMode;
    if (!listing.box.isEmpty())
        prompts::warning(this, QStringLiteral("Error"), listing.box);
    if (!listing.ok)
        return;
    if (!check_iso_list(listing.isos, bnrIsoTable))
        return;
    // A dismissed slot choice leaves the highest ISO without a slot: nothing could be stored for it.
    for (int iso : listing.isos)
        if (find_iso_index(iso, bnrIsoTable) < 0) {
            send_debug_info(bnrLine("ERROR", QStringLiteral(": ISO %1 has no ISO slot, the load is refused.").arg(iso)));
            return;
        }
    bnrIsoList = QVector<int>::fromList(listing.isos);

    CaptureSetJob job;
    job.options = options;
    job.folder = bnrFolder;
    job.isos = listing.isos;
    job.captures = listing.captures;
    job.logMode = listing.logMode;
    job.vxrawFolder = listing.vxrawFolder;
    job.simulatorNames = simulator_names_for(simulator_name_queries(listing.captures));
    if (platformIndex == 2 && listing.logMode)
        for (int iso : listing.isos) {
            const ChannelLevels black = blc0_minus_ob_levels(blcDataV32, find_iso_index(iso, bnrIsoTable));
            job.blackLevels.insert(iso, {black[0], black[1], black[2], black[3]});
        }
    slotSetBayerEnable(false);
    start_job(bnrLoadJob, [this, job] {
        if (job.captures.isEmpty()) {
            send_debug_info(bnrLine("ERROR", QStringLiteral(": No matching file exists,raw Image loaded failed!")));
            QMetaObject::invokeMethod(this, [this] { slotSetBayerEnable(true); }, Qt::QueuedConnection);
            return;
        }
        emit signalSetBayerEnable(false);
        const CaptureSetOutcome outcome =
            build_capture_sets(job, [this](const QString &line) { send_debug_info(line); }, bnrLoadJob.cancelFlag());
        const QList<int> isos = job.isos;
        QMetaObject::invokeMethod(
            this, [this, isos, outcome] { bnr_apply_loaded_sets(isos, outcome.sets, outcome.box, outcome.cancelled); },
            Qt::QueuedConnection);
    });
}

// The end of a load, in the GUI thread: the sets published, or the page emptied with the box.
void CalibrationTool::bnr_apply_loaded_sets(const QList<int> &isos, const QMap<int, QStringList> &sets,
                                            const QString &box, bool cancelled)
{
    gicIsoList.clear();
    if (cancelled || sets.size() != isos.size() || isos.isEmpty()) {
        bnrIsoList.clear();
        bnrRawFiles.clear();
        if (!box.isEmpty())
            emit signalMessageInfo(box);
        emit signalSetBayerEnable(true);
        return;
    }
    bnrRawFiles = sets;
    if (platformIndex <= 1) {
        gicIsoList = QVector<int>::fromList(isos);
        std::copy(bnrIsoTable, bnrIsoTable + kIsoLadderSteps, gicIsoTable);
    }
    noiseMinIso = isos.first();
    noiseMaxIso = isos.last();
    noiseMaxIsoIndex = find_iso_index(noiseMaxIso, bnrIsoTable);
    for (int iso : isos)
        for (const QString &path : sets.value(iso))
            emit signalSetBayerNRTable(QString::number(iso), file_base_name(path));
    send_debug_info(bnrLine("INFO", QStringLiteral(": Raw Image loaded successfully.")));
    emit signalSetBayerEnable(true);
}

void CalibrationTool::slotSetBayerNRTable(QString iso, QString rawTag)
{
    connect(append_file_table_row(ui->tableBayerNRData, {iso, rawTag}), &QPushButton::clicked, this,
            &CalibrationTool::slotDeleteBayerNRRawFile);
}

void CalibrationTool::slotDeleteBayerNRRawFile()
{
    if (bnr_job_refused())
        return;
    bnrIsoList.clear();
    bnrRawFiles.clear();
    ui->tableBayerNRData->setRowCount(0);
    bnrRois.clear();
    send_debug_info(bnrLine("INFO", QStringLiteral(": Remove all raw files.")));
}

void CalibrationTool::slotSetBayerEnable(bool status)
{
    ui->btnLoadBNRRawFiles->setEnabled(status);
    ui->btnBNRFindRoi->setEnabled(status && platformIndex != 0);
    ui->btnGicDetect->setEnabled(status);
    ui->btnBNRCalibrate->setEnabled(status);
    ui->btnSaveBNRResult->setEnabled(status);
}

void CalibrationTool::slotReceiveBnrROIInfo(QMap<QString, QRectF> infoResult)
{
    bnrRois.clear();
    if (infoResult.isEmpty()) {
        send_debug_info(QStringLiteral("->Info(GIC & Bayer NR): Find ROI failure."));
        return;
    }
    bnrRois = infoResult;
    send_debug_info(QStringLiteral("->Info(GIC & Bayer NR): Find ROI completed."));
}

// ---- Calibration.

void CalibrationTool::bnr_calibrate_on_clicked()
{
    if (bnr_job_refused())
        return;
    if (!load_blc_from_iq()) {
        send_debug_info(bnrLine("INFO", QStringLiteral(": Please load IQ file at first.")));
        return;
    }
    if (bnrIsoList.isEmpty() || bnrRawFiles.isEmpty()) {
        send_debug_info(bnrLine("INFO", QStringLiteral(": Raw files does not exist!")));
        return;
    }
    bnrIspGainEnabled = ui->checkBnrIspGainEnable->isChecked();
    bnrIspGain = bnrIspGainEnabled ? int(ui->spinBnrIspGain->value()) : 1;
    bnrIspGainSteps = highest_set_bit(bnrIspGain);
    bnrLogTransform = ui->checkBnrLogTrans->isChecked();
    send_debug_info(bnrLine("INFO", QStringLiteral(": Start Calibrate.")));

    BnrRunInput in;
    in.platform = platformIndex;
    in.width = rawOptions[0];
    in.height = rawOptions[1];
    in.bits = rawOptions[2];
    in.bayer = rawOptions[3];
    in.isos = bnrIsoList.toList();
    in.sets = bnrRawFiles;
    std::copy(bnrIsoTable, bnrIsoTable + kIsoLadderSteps, in.isoTable);
    in.minIso = noiseMinIso;
    in.maxIso = noiseMaxIso;
    in.maxIsoIndex = noiseMaxIsoIndex;
    in.ispGainEnabled = bnrIspGainEnabled;
    in.ispGain = bnrIspGain;
    in.logTransform = bnrLogTransform;
    in.logMode = bnrLogMode;
    in.blcDeduction = ui->checkBLCDeduction->isChecked();
    in.blcV21 = blcDataV21;
    in.blc = platformIndex == 1 ? blcDataBlc1 : blcDataV32;
    in.rois = bnrRois;
    in.folder = ".";
    emit signalSetBayerEnable(false);
    start_job(bnrCalibrationJob, [this, in] {
        auto outcome = std::make_shared<BnrRunOutcome>(run_bnr_calibration(
            in, [this](const QString &line) { send_debug_info(line); }, bnrCalibrationJob.cancelFlag()));
        QMetaObject::invokeMethod(this, [this, outcome] { bnr_apply_calibration(*outcome); }, Qt::QueuedConnection);
    });
}

// The end of a calibration, in the GUI thread.
void CalibrationTool::bnr_apply_calibration(const BnrRunOutcome &outcome)
{
    const QString tag = bnr_run_tag(platformIndex);
    if (outcome.cancelled) {
        emit signalSetBayerEnable(true);
        return;
    }
    bnrResults = outcome.results;
    if (platformIndex <= 1)
        for (int s = 0; s < kIsoLadderSteps; ++s) {
            gicNoiseCurves[s][0] = outcome.results.gicNoise[s][0];
            gicNoiseCurves[s][1] = outcome.results.gicNoise[s][1];
        }
    if (!outcome.fileError.empty())
        send_debug_info(QStringLiteral("->ERROR(%1): cannot write %2").arg(tag, QString::fromStdString(outcome.fileError)));
    if (platformIndex >= 1)
        send_debug_info(QStringLiteral("->INFO(%1): Start Draw SigmaCurve.").arg(tag));
    slotShowBayerNoiseSigmaCurve();
    if (outcome.incomplete.isEmpty()) {
        send_debug_info(QStringLiteral("->INFO(%1): Calibration is successful.").arg(tag));
        bnrCalibrated = true;
    } else {
        send_debug_info(incomplete_line(tag, outcome.incomplete));
    }
    emit signalSetBayerEnable(true);
}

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
    const bool checked = state != 0;
    for (QCheckBox *box : {ui->checkBnrIspGainEnable, ui->checkYnrIspGainEnable}) {
        const QSignalBlocker block(box);
        box->setChecked(checked);
    }
    ui->spinBnrIspGain->setEnabled(checked);
    ui->spinYnrIspGain->setEnabled(checked);
}

void CalibrationTool::bnr_isp_gain_value_changed(double value)
{
    const int snapped = snap_isp_gain(value, lastIspGain);
    if (snapped < 0)
        return;
    lastIspGain = snapped;
    for (QDoubleSpinBox *spin : {ui->spinBnrIspGain, ui->spinYnrIspGain}) {
        const QSignalBlocker block(spin);
        spin->setValue(snapped);
    }
}

// ---- Find ROI.

QMap<QString, cv::Mat> CalibrationTool::read_multi_frame_captures(const QList<int> &isos,
                                                                 const QMap<int, QStringList> &sets,
                                                                 const QString &tag, bool detect)
{
    QMap<QString, cv::Mat> images;
    for (int iso : isos) {
        const QStringList paths = sets.value(iso);
        for (int k : {1, 3}) {
            if (k >= paths.size())
                continue;
            const QString &path = paths.at(k);
            cv::Mat image(rawOptions[1], rawOptions[0], CV_16UC1, cv::Scalar(0));
            if (!read_raw_file(path, image.ptr<uint16_t>(), rawOptions[0], rawOptions[1], rawOptions[2])) {
                send_debug_info(detect ? QStringLiteral("->ERROR(%1): %2 read failure.").arg(tag, path)
                                       : QStringLiteral("->ERROR(%1): Load raw file failed: %2").arg(tag, path));
                continue;
            }
            images.insert(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), image);
        }
    }
    return images;
}

void CalibrationTool::bnr_find_roi_on_clicked()
{
    if (bnr_job_refused())
        return;
    if (!load_blc_from_iq()) {
        send_debug_info(QStringLiteral("->Info(GIC & Bayer NR): Please load an IQ file at first."));
        return;
    }
    if (bnrRawFiles.isEmpty()) {
        send_debug_info(bnrLine("INFO", QStringLiteral(":Please import raw file at first!")));
        return;
    }
    const QMap<QString, cv::Mat> images = read_multi_frame_captures(bnrIsoList.toList(), bnrRawFiles, kBnrTag, false);
    send_debug_info(bnrLine("INFO", QStringLiteral(": Start find roi.")));
    open_roi_finder(images, true);
}

FindROI *CalibrationTool::open_roi_finder(const QMap<QString, cv::Mat> &images, bool bnrPage)
{
    auto *finder = new FindROI(this);
    finder->setAttribute(Qt::WA_DeleteOnClose);
    finder->setWindowFlag(Qt::Window);
    connect(this, &CalibrationTool::signalSendToFindROI, finder, &FindROI::slotReceiveFromCalibrateTool);
    if (bnrPage)
        connect(finder, &FindROI::signalSendROIInfo, this, &CalibrationTool::slotReceiveBnrROIInfo);
    else
        connect(finder, &FindROI::signalSendROIInfo, this, &CalibrationTool::slotReceiveYnrROIInfo);
    emit signalSendToFindROI(images, rawOptions[3]);
    disconnect(this, &CalibrationTool::signalSendToFindROI, finder, &FindROI::slotReceiveFromCalibrateTool);
    finder->show();
    lastRoiFinder = finder;
    return finder;
}

// ---- Save.

QString CalibrationTool::noise_sensor_mode_text(int sensorMode) const
{
    return sensorMode == 1 ? QStringLiteral("hcg") : QStringLiteral("lcg");
}

void CalibrationTool::bnr_save_result_on_clicked()
{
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
    in.results = &bnrResults;
    auto unwritten = [this, &mode](const char *module, bool written) {
        if (!written)
            send_debug_info(bnrLine("ERROR", QStringLiteral(": %1 (%2) was not written: the IQ file has no entry for it.")
                                                 .arg(QLatin1String(module), mode)));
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
        if (platformIndex == 1) {
            unwritten("bayertnr_v2", iq->WriteBayertnrV2CalibToJsonIQ(tnr, mode));
            unwritten("bayer2dnr_v2", iq->WriteBayer2dnrV2CalibToJsonIQ(tnr, mode));
        } else {
            unwritten("bayertnr_v23", iq->WriteBayertnrV23CalibToJsonIQ(tnr, mode));
            if (platformIndex == 2) {
                fill_blc_ref(tnr, blcDataV32);
                unwritten("bayer2dnr_v23", iq->WriteBayer2dnrV23CalibToJsonIQ(tnr, mode));
            }
        }
        break;
    }
    default: {
        auto v30 = std::make_unique<BayertnrV30CalibData>();
        iq->ReadBayertnrV30CalibFromJsonIQ(*v30, mode);
        fill_bayertnr_v30_calib(*v30, bnrResults);
        unwritten("bayertnr_v30", iq->WriteBayertnrV30CalibToJsonIQ(*v30, mode));
        break;
    }
    }
    if (platformIndex <= 1) {
        GicCalibData gic{};
        iq->ReadGicCalibFromJsonIQ(gic);
        if (!fill_gic_calib(gic, std::vector<int>(gicIsoList.begin(), gicIsoList.end()), gicIsoTable, bnrIspGainSteps, gicNoiseCurves))
            send_debug_info(QStringLiteral("->ERROR(GIC): gicIsoList is null."));
        else if (!iq->WriteGicCalibToJsonIQ(gic))
            send_debug_info(bnrLine("ERROR", QStringLiteral(": agic_calib_v21 was not written: the IQ file has no entry for it.")));
    }
    if (save_iq_file())
        send_debug_info(bnrLine("INFO", QStringLiteral(": Result saved successfully.")));
    else
        send_debug_info(bnrLine("INFO", QStringLiteral(": Result not saved.")));
}

// ---- GIC chart check.

void CalibrationTool::bnr_gicdetect_on_clicked()
{
    if (bnr_job_refused())
        return;
    if (!load_blc_from_iq()) {
        send_debug_info(QStringLiteral("->Info(GIC & Bayer NR): Please load an IQ file at first."));
        return;
    }
    if (bnrRawFiles.isEmpty()) {
        send_debug_info(bnrLine("INFO", QStringLiteral(":Please import raw file at first!")));
        return;
    }
    if (bnrIsoList.isEmpty())
        return;
    const QMap<QString, cv::Mat> images =
        read_multi_frame_captures({bnrIsoList.first()}, bnrRawFiles, kBnrTag, true);
    send_debug_info(bnrLine("INFO", QStringLiteral(": Start find  chart.")));
    auto *dialog = new FindGicChart(this);
    dialog->setModal(true);
    connect(this, &CalibrationTool::signalSendToFindROI, dialog, &FindGicChart::slotReceiveFromCalibrateTool);
    emit signalSendToFindROI(images, rawOptions[3]);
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
    delete dialog;
}
