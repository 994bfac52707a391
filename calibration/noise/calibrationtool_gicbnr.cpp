// The "BayerNR && GIC" page of the calibration window: capture sets, ROIs, the calibration job,
// the sigma curves, the GIC chart check and the save. The work itself is calib_noise's; these
// slots take what it needs from the window (GUI thread) and show what it gives back.
#include "calibrationtool.h"

#include "ui_calibrationtool.h"

#include "capturesets.h"
#include "capturefiles.h"

#include "prompts.h"

#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

int CalibrationTool::lastIspGain = 1;

namespace {

const QString kBnrTag = QStringLiteral("GIC & Bayer NR");

QString bnrLine(const char *level, const QString &text)
{
    return QStringLiteral("->%1(%2)%3").arg(QLatin1String(level), kBnrTag, text);
}

} // namespace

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

void CalibrationTool::append_noise_table_row(QTableWidget *table, const QString &iso, const QString &tag,
                                             bool bnrPage)
{
    const int row = table->rowCount();
    table->insertRow(row);
    auto *del = new QPushButton(QIcon(QStringLiteral("./icon/delete.ico")), QString());
    del->setFixedWidth(35);
    if (bnrPage)
        connect(del, &QPushButton::clicked, this, &CalibrationTool::slotDeleteBayerNRRawFile);
    else
        connect(del, &QPushButton::clicked, this, &CalibrationTool::slotDeleteYNRRawFile);
    table->setCellWidget(row, 0, del);
    auto item = [](const QString &text) {
        auto *it = new QTableWidgetItem(text);
        it->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        it->setFlags(it->flags() & ~Qt::ItemIsEditable);
        return it;
    };
    table->setItem(row, 1, item(iso));
    QTableWidgetItem *tagItem = item(tag);
    tagItem->setToolTip(tag);
    table->setItem(row, 2, tagItem);
}

void CalibrationTool::slotSetBayerNRTable(QString iso, QString rawTag)
{
    append_noise_table_row(ui->tableBayerNRData, iso, rawTag, true);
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
