// The FEC & LDCH page of the calibration window: its slots, the run on the FEC job and Save.
// GUI thread only, except the run's callbacks, which reach the window queued.
#include "calibrationtool.h"
#include "filetable.h"

#include "ui_calibrationtool.h"

#include "capturefiles.h"
#include "fecpagecore.h"
#include "previewlabel.h"
#include "prompts.h"

#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidgetItem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

const QString kInfo = QStringLiteral("->INFO(FEC & LDCH): ");

// A picture as the page shows it: 8-bit samples in R, G, B order; empty for fewer than three
// channels or an unreadable file.
cv::Mat previewPicture(const QString &path)
{
    // IMREAD_UNCHANGED keeps the file's own depth and channel count, which the 16-bit and
    // four-channel cases below depend on.
    cv::Mat picture = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_UNCHANGED);
    if (picture.empty() || picture.channels() < 3)
        return {};
    // 65535 / 257 is exactly 255, so the full 16-bit range maps onto the full 8-bit range. Other
    // depths are converted without scaling, and values outside 0 to 255 are clamped.
    if (picture.depth() == CV_16U)
        picture.convertTo(picture, CV_8U, 1.0 / 257.0);
    else if (picture.depth() != CV_8U)
        picture.convertTo(picture, CV_8U);
    cv::Mat rgb;
    cv::cvtColor(picture, rgb, picture.channels() == 4 ? cv::COLOR_BGRA2RGB : cv::COLOR_BGR2RGB);
    return rgb;
}

void showPicture(QLabel *label, const cv::Mat &rgb)
{
    // QPixmap::fromImage copies the pixels, so the matrix may go afterwards.
    label->setPixmap(QPixmap::fromImage(mat_to_qimage(rgb)));
}

} // namespace

void CalibrationTool::init_fec_page()
{
    // Starting values come from the window's members; the change slots below and the start of a
    // run overwrite them in fec alone.
    fec.squareSize = fecSquareSize;
    fec.verticalNumber = fecVerticalNumber;
    fec.horizontalNumber = fecHorizontalNumber;
    fec.correctLevel = fecCorrectLevel;
    fec.correctX = fecCorrectX;
    fec.correctY = fecCorrectY;
    fec.boardCount = fecBoardCount;
}

void CalibrationTool::fec_load_calibration_images_on_clicked()
{
    const QString folder =
        prompts::existingDirectory(this, QStringLiteral("Pick a folder"), dir_or_dot(lastRawDir));
    if (folder.isEmpty()) {
        send_debug_info(kInfo + QStringLiteral("Not picked folder!"));
        return;
    }
    // Stored before the folder is examined, so it is remembered even when no picture is found in
    // it.
    lastRawDir = folder;
    const QStringList added = fec_append_folder_images(fec, folder);
    if (added.isEmpty()) {
        send_debug_info(kInfo + folder + QStringLiteral(" is empty."));
        return;
    }
    // The combo box is refilled from the complete fec.imageNames, so it has to be emptied first or
    // the earlier names would appear twice. The table is not cleared, because it receives rows
    // just for the names added now.
    ui->comboFECInputList->clear();
    for (const QString &name : added)
        emit signalSetFecImageDataTable(name);
    emit signalSetFecComboInputList();
    send_debug_info(kInfo + QStringLiteral("Load calibration images completed."));
}

void CalibrationTool::slotSetFecImageDataTable(QString tag)
{
    // Every row's button shares one slot, which works out the row at click time; a row number
    // fixed here would go stale once an earlier row is removed.
    connect(append_file_table_row(ui->tableFECData, {tag}), &QPushButton::clicked, this,
            &CalibrationTool::slotDeleteFecImageFile);
}

void CalibrationTool::slotSetFecComboInputList()
{
    if (fec.imageNames.isEmpty())
        return;
    ui->comboFECInputList->addItems(fec.imageNames);
    ui->comboFECInputList->setCurrentIndex(0);
}

void CalibrationTool::slotDeleteFecImageFile()
{
    // The table row is also the index into imagePaths and imageNames, so all three must lose the
    // same entry. sender() identifies the clicked button, which means this slot works only when
    // invoked by a signal.
    const int row = file_table_row_of(ui->tableFECData, sender());
    if (row < 0 || row >= fec.imageNames.size())
        return;
    // Logged before the removal, while the name can still be looked up by row.
    send_debug_info(QStringLiteral("->INFO(FEC): Remove ") + fec.imageNames.at(row));
    ui->tableFECData->removeRow(row);
    fec.imagePaths.removeAt(row);
    fec.imageNames.removeAt(row);
    // Sent after both lists are shortened, so a preview chosen by combo index from then on reads
    // the matching path.
    emit signalUpdateFecComboImputList(row);
}

void CalibrationTool::slotUpdateFecComboImputList(int idx) { ui->comboFECInputList->removeItem(idx); }

void CalibrationTool::fec_combo_input_list_changed(int index)
{
    // A combo box reports -1 when it has no current item, for example after clear(); the picture
    // on show is then left alone.
    if (index == -1)
        return;
    ui->showFECInputImage->clear();
    if (fec.imagePaths.isEmpty() || fec.imageNames.isEmpty() || index >= fec.imagePaths.size())
        return;
    const cv::Mat rgb = previewPicture(fec.imagePaths.at(index));
    if (rgb.empty()) {
        send_debug_info(QStringLiteral("->ERROR(FEC): Calibration image error..."));
        return;
    }
    showPicture(ui->showFECInputImage, rgb);
}

void CalibrationTool::fec_combo_detect_point_list_changed(QString text)
{
    // The list entry is the file name without its extension, looked up in the folder that
    // start_fec_thread hands to the run for its corner pictures. If the file does not exist the
    // old picture stays; if it exists but cannot be shown, the label ends up blank.
    const QString path = fecResultDir + QLatin1Char('/') + text + QStringLiteral(".bmp");
    if (!QFile::exists(path))
        return;
    ui->showFECDetectPointImage->clear();
    const cv::Mat rgb = previewPicture(path);
    if (!rgb.empty())
        showPicture(ui->showFECDetectPointImage, rgb);
}

// toInt gives 0 for text that is not a whole number, so an emptied field stores 0; the two corner
// counts below behave the same way.
void CalibrationTool::fec_square_size_changed(QString text) { fec.squareSize = text.toInt(); }

void CalibrationTool::fec_horizontal_number_changed(QString text) { fec.horizontalNumber = text.toInt(); }

void CalibrationTool::fec_vertical_number_changed(QString text) { fec.verticalNumber = text.toInt(); }

void CalibrationTool::fec_correct_direction_changed()
{
    fec.correctX = ui->checkFecCorrectX->isChecked() ? 1 : 0;
    fec.correctY = ui->checkFecCorrectY->isChecked() ? 1 : 0;
}

void CalibrationTool::fec_checkboard_number_combo_changed(int index)
{
    if (index == -1)
        return;
    // The first entry means one board per picture, any other entry four.
    fec.boardCount = index == 0 ? 1 : 4;
}

void CalibrationTool::fec_calibrate_on_clicked()
{
    if (fec.imagePaths.isEmpty() || fec.imageNames.isEmpty()) {
        send_debug_info(kInfo + QStringLiteral("Please load calibration images at first!"));
        return;
    }
    ui->comboFECDetectPointList->clear();
    // Disabled before the job starts; fec_run_finished enables the buttons again, with or without
    // a result.
    emit signalSetFecButtonEnable(false);
    send_debug_info(kInfo + QStringLiteral("Start calibration."));
    // The level is read from its spin box here and not in a change slot, so this must come before
    // start_fec_thread takes its snapshot.
    fec.correctLevel = ui->spinCorrectLevel->value();
    start_fec_thread();
}

void CalibrationTool::start_fec_thread()
{
    // Gathers the run's inputs on the GUI thread. The job's lambda holds its own copy of this
    // record, so it stays valid after this method returns, and page edits made during the run go
    // to fec and not to the record.
    FecRunRecord run;
    run.snapshot = fec_snapshot(fec, rawOptions[0], rawOptions[1]);
    // With no mesh folder chosen, the result folder serves as the base for both kinds of mesh.
    const QString meshBase = fecMeshDir.isEmpty() ? resultDir : fecMeshDir;
    run.cornerFolder = fecResultDir;
    run.fecMeshFolder = fec_mesh_folder(meshBase, fec.imageFolderName);
    run.ldchMeshFolder = ldch_mesh_folder(meshBase, fec.imageFolderName);
    run.entry = fecEntryPoints;
    // The window outlives its jobs (see closeEvent), so the job may ask it and post to it.
    run.cancelled = [this] { return fecJob.cancelRequested(); };
    run.callbacks.log = [this](const QString &line) { send_debug_info(line); };
    run.callbacks.detectListName = [this](const QString &name) { emit signalSetFecComboDetectList(name); };
    // Called from the job, so it only posts: the result is captured by value and fec_run_finished
    // runs later in the window's event loop. That keeps writes to fec and fecLastRun on the GUI
    // thread, where the page uses them without a lock.
    run.callbacks.finished = [this](const std::optional<FecRunResult> &result) {
        QMetaObject::invokeMethod(this, [this, result] { fec_run_finished(result); }, Qt::QueuedConnection);
    };
    start_job(fecJob, [run] { fec_calibration_thread(run); });
}

void CalibrationTool::fec_run_finished(const std::optional<FecRunResult> &result)
{
    // A run that ends without a result leaves the earlier parameters and fecLastRun as they were,
    // so the last completed run can still be saved.
    if (result) {
        fec.cx = result->cx;
        fec.cy = result->cy;
        fec.a0 = result->a0;
        fec.a2 = result->a2;
        fec.a3 = result->a3;
        fec.a4 = result->a4;
        fec.ldchMaxLevel = result->ldchMaxLevel;
        fecLastRun = result;
    }
    emit signalSetFecButtonEnable(true);
}

void CalibrationTool::slotSetFecComboDetectList(QString tag) { ui->comboFECDetectPointList->addItem(tag); }

void CalibrationTool::slotSetFecButtonEnable(bool status)
{
    // Calibrate and Save are switched together, so during a run the page offers neither a second
    // start nor a save of the previous record.
    ui->btnFECCalibrate->setEnabled(status);
    ui->btnFECSave->setEnabled(status);
}

void CalibrationTool::fec_save_on_clicked()
{
    if (!is_iq_loaded()) {
        send_debug_info(kInfo + QStringLiteral("Please load IQ file at first."));
        return;
    }
    // The record of the last completed run, whatever was loaded or tried since.
    if (!fecLastRun) {
        send_debug_info(kInfo + QStringLiteral("Please calibrate the FEC parameter!"));
        return;
    }
    // The entry has to be written into the IQ document before save_iq_file runs. When that fails
    // the method returns without saving, and the success line appears only if the save itself
    // reports true.
    if (!iqDocument->WriteLdchToJsonIQ(fec_ldch_calib_data(*fecLastRun))) {
        send_debug_info(QStringLiteral("->ERROR(FEC & LDCH): The IQ file has no complete /aldch/param entry to write."));
        return;
    }
    if (save_iq_file())
        send_debug_info(kInfo + QStringLiteral("save successfully."));
}
