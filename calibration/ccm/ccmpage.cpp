// The CCM page of the calibration window: chart captures, one per light, are prepared (black level,
// shading per light, optionally OTP-corrected) for the chart finder; its patch means and the fit
// options drive the CCM job, which fits one matrix per light on a worker. GUI thread, except the
// job body, which works on copies and reports through queued signals.
#include "calibrationtool.h"
#include "filetable.h"

#include "ui_calibrationtool.h"

#include "bayerimage.h"
#include "capturefiles.h"
#include "ccmjob.h"
#include "ccmreference.h"
#include "choicedialogs.h"
#include "findchart.h"
#include "lscapply.h"
#include "previewlabel.h"
#include "rawreader.h"
#include "vxcolorlab.h"

#include "prompts.h"

#include <QDebug>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>

#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

using ccmreference::kXriteD65;

// Gives lines such as "->INFO(CCM): text"; the level is written exactly as passed.
QString log_text(const char *level, const QString &text)
{
    return QStringLiteral("->") + QLatin1String(level) + QStringLiteral("(CCM): ") + text;
}

} // namespace

// ---------------------------------------------------------------- captures

void CalibrationTool::ccm_load_raw_files_on_clicked()
{
    const QStringList paths = prompts::openFileNames(this, QStringLiteral("Pick raw or vxraw picture"),
                                                     dir_or_dot(lastRawDir), QStringLiteral("raw(*.raw);;vxraw(*.vxraw)"));
    if (paths.isEmpty()) {
        send_debug_info(log_text("INFO", QStringLiteral("No load raw image.")));
        return;
    }
    // The folder of the first file is remembered for the next dialog: "/a/b/c.raw" gives "/a/b",
    // and a path without a slash gives an empty string.
    const int slash = paths.first().lastIndexOf(QLatin1Char('/'));
    lastRawDir = slash < 0 ? QString() : paths.first().left(slash);
    const int width = rawOptions[0];
    const int height = rawOptions[1];
    for (const QString &path : paths) {
        // Declared inside the loop so that each file gets its own buffer. Copies of a cv::Mat
        // share pixels, so one frame reused for all files would leave every list entry showing the
        // last one.
        cv::Mat frame;
        // A width or height of zero or less leaves the frame empty, and the test below then
        // reports a failure without calling the reader.
        if (width > 0 && height > 0)
            frame = cv::Mat::zeros(height, width, CV_16UC1);
        if (frame.empty() || !read_raw_file(path, frame.ptr<uint16_t>(0), width, height, rawOptions[2])) {
            send_debug_info(log_text("ERROR", path + QStringLiteral(" read failure.")));
            // A file that cannot be read is skipped before anything is appended, so the lists stay
            // aligned and the remaining files still load.
            continue;
        }
        const QString tag = file_base_name(path);
        // Images, tags, paths and light names are parallel lists: index k means the same capture
        // in each of them, in the table and in the combo box. Code that adds or removes a capture
        // has to change them all.
        ccmRawImages.append(frame);
        ccmRawTags.append(tag);
        ccmRawFiles.append(path);
        // Kept in step with the RAWs: an empty name makes Find Chart refuse.
        ccmLightNames.append(light_name_from_file_name(tag));
        emit signalSetCcmTable(tag);
        emit signalSetCcmComboShowList(tag);
    }
    send_debug_info(log_text("INFO", QStringLiteral("Raw Image loaded successfully.")));
}

void CalibrationTool::slotSetCcmRawDataTable(QString rawTag)
{
    QPushButton *remove = append_file_table_row(ui->tableCCMData, {rawTag});
    // A row added while the job runs gets a disabled button, matching what ccm_set_job_controls
    // did to the existing rows.
    remove->setEnabled(!ccmJob.running());
    connect(remove, &QPushButton::clicked, this, &CalibrationTool::slotDeleteCcmRawFile);
}

// Removes one capture from the table, the parallel lists and the combo box. The row is looked up
// from the clicked button at this moment, because earlier removals shift the rows; sender() is
// only valid while this runs as a slot of that button.
void CalibrationTool::slotDeleteCcmRawFile()
{
    if (ccmJob.running())
        return;
    const int row = file_table_row_of(ui->tableCCMData, sender());
    if (row < 0 || row >= ccmRawFiles.size())
        return;
    ui->tableCCMData->removeRow(row);
    ccmRawFiles.removeAt(row);
    ccmRawTags.removeAt(row);
    ccmRawImages.removeAt(row);
    if (row < ccmLightNames.size()) {
        // The light's chart data goes with its capture; left behind, it would upset the comparison
        // of counts in ccm_calibrate_on_clicked.
        const QString light = ccmLightNames.takeAt(row);
        if (!ccmColorInfoMap.isEmpty())
            ccmColorInfoMap.remove(light);
    }
    // The combo box got its entries in the same order as the lists, so the table row is also its
    // index.
    emit signalUpdateCcmComboShowList(row);
}

void CalibrationTool::slotSetCcmComboShowList(QString rawTag)
{
    ui->comboCCMShowList->addItem(rawTag);
}

void CalibrationTool::slotUpdateCcmComboShowList(int idx)
{
    if (idx >= 0 && idx < ui->comboCCMShowList->count())
        ui->comboCCMShowList->removeItem(idx);
}

// Shows the chosen capture as loaded, without black level or shading correction. The label is
// cleared first, so an invalid index or a failed demosaic leaves it blank instead of showing the
// previous picture.
void CalibrationTool::ccm_combo_show_list_changed(int index)
{
    ui->showCCMImage->clear();
    if (ccmRawFiles.isEmpty() || ccmRawImages.isEmpty() || index < 0 || index >= ccmRawImages.size())
        return;
    cv::Mat colour;
    if (!demosaic_to_bgr(ccmRawImages.at(index).clone(), colour, rawOptions[3])) // R, G, B for the label
        return;
    cv::Mat rgb8;
    // Brings 16-bit values into 8 bits: 32768 becomes 128.
    colour.convertTo(rgb8, CV_8UC3, 1.0 / 256.0);
    ui->showCCMImage->setPixmap(QPixmap::fromImage(mat_to_qimage(rgb8).copy()));
}

// ---------------------------------------------------------------- chart finding

void CalibrationTool::ccm_find_chart_on_clicked()
{
    if (ccmJob.running())
        return;
    // The black level is read from the IQ file at each click, so the subtraction below uses the
    // values of the file loaded now.
    if (!load_blc_from_iq()) {
        send_debug_info(log_text("INFO", QStringLiteral("Please load IQ file at first.")));
        return;
    }
    const int n = ccmRawFiles.size();
    if (n == 0 || ccmRawImages.isEmpty()) {
        send_debug_info(log_text("INFO", QStringLiteral("Please import the raw files at first!")));
        return;
    }
    // The loop below reads both lists at the same index, so they need n entries each. An empty
    // name means that no light could be taken from the file name, and the result maps are keyed by
    // light.
    if (ccmLightNames.size() != n || ccmRawImages.size() != n || ccmLightNames.contains(QString())) {
        send_debug_info(log_text("ERROR", QStringLiteral("Light source information anomaly!")));
        return;
    }
    // Shading tables already in memory take precedence; the IQ file's are loaded only when there
    // are none.
    if (lscTables.isEmpty() && !load_lsc_from_iq()) {
        send_debug_info(log_text("INFO", QStringLiteral("Please calibrate lsc at first!")));
        return;
    }
    const bool otp = ui->checkCCMOTPCalibrate->isChecked();
    if (otp && !otpParam.loaded) {
        send_debug_info(log_text("INFO", QStringLiteral("Please load OTP param first.")));
        // The box is cleared along with the refusal, so the next click goes on without OTP unless
        // it is ticked again.
        set_ccm_otp_checked(false);
        return;
    }

    // Rebuilt on each run from lscTables, which stays unscaled. Scaling the tables in place would
    // apply the OTP factors again at every click.
    chartLscTables.clear();
    if (otp) {
        for (auto it = lscTables.cbegin(); it != lscTables.cend(); ++it) {
            LscGainTables scaled;
            for (int c = 0; c < 4; ++c) {
                const cv::Mat &base = it.value()[c];
                const cv::Mat &factor = otpLscTables[c];
                cv::Mat out = cv::Mat::zeros(17, 17, CV_16UC1);
                // at<uint16_t> does not verify the element type or bounds in release builds, so
                // both tables are checked before they are indexed.
                if (base.size() == out.size() && factor.size() == out.size() && base.type() == CV_16UC1 &&
                    factor.type() == CV_16UC1)
                    for (int i = 0; i < 17; ++i)
                        for (int j = 0; j < 17; ++j) {
                            // A factor of 1024 leaves the gain as it is: 2048 with a factor of
                            // 1536 becomes 3072.
                            const float v = float(base.at<uint16_t>(i, j)) * (float(factor.at<uint16_t>(i, j)) / 1024.0f);
                            // The fraction is cut off and not rounded, 3002.9 giving 3002; the
                            // cast then limits the result to 65535.
                            out.at<uint16_t>(i, j) = cv::saturate_cast<uint16_t>(int(v));
                        }
                scaled[c] = out;
            }
            chartLscTables.insert(it.key(), scaled);
        }
    } else {
        chartLscTables = lscTables;
    }

    send_debug_info(log_text("INFO", QStringLiteral("Start find color chart.")));
    ccmRawImageMap.clear();
    // The log shows the levels on a 12-bit scale: a stored 4096 is printed as 256.
    send_debug_info(QString::asprintf("->INFO(CCM): BlcValue(12bit)= %d ,%d ,%d ,%d ", blackLevel[0] >> 4,
                                      blackLevel[1] >> 4, blackLevel[2] >> 4, blackLevel[3] >> 4));
    const int width = rawOptions[0], height = rawOptions[1], bayer = rawOptions[3], bits = rawOptions[2];
    for (int k = 0; k < n; ++k) {
        const QString light = ccmLightNames.at(k);
        cv::Mat img = ccmRawImages.at(k).clone();
        // Works on a copy of the loaded RAW, so a second click starts from the untouched capture
        // and does not subtract the black level twice. The second clone keeps source and
        // destination apart.
        subtract_black_level_rescaled(img.clone(), img, blackLevel, width, height, bayer);
        // The light's own tables are used when there are some. Otherwise the user picks another
        // light's, and leaving the dialog without a choice keeps tablesOf empty, which skips the
        // shading correction for this light.
        QString tablesOf = chartLscTables.contains(light) ? light : QString();
        if (tablesOf.isEmpty()) {
            auto *dialog = new DialogLscSelection(chartLscTables.keys(), light, this);
            const int accepted = prompts::runDialog(dialog);
            // Read before the delete, since the dialog holds the selection.
            const int index = dialog->selected_index();
            delete dialog;
            if (accepted == QDialog::Accepted && index >= 0 && index < chartLscTables.size()) {
                // The dialog was given the same keys() list, which a QMap returns in ascending
                // order, so the index points at the entry the user saw.
                tablesOf = chartLscTables.keys().at(index);
                send_debug_info(log_text("WARNING", light + QStringLiteral(" use ") + tablesOf +
                                                        QStringLiteral(" LSC parameter.")));
            } else {
                send_debug_info(log_text("WARNING", light + QStringLiteral(" LSC bypass.")));
            }
        }
        if (!tablesOf.isEmpty() && !apply_lsc_tables_to_raw(img.clone(), img, chartLscTables.value(tablesOf),
                                                            lscSectorX, lscSectorY, width, height, bayer, bits)) {
            send_debug_info(log_text("ERROR", light + QStringLiteral(" LSC tables do not fit the RAW.")));
            // The light is not handed to the finder, but the other lights are still prepared.
            continue;
        }
        // Keyed by light, so a second capture of the same light replaces the first. The map then
        // has fewer entries than ccmLightNames, and ccm_calibrate_on_clicked refuses to start
        // because the counts differ.
        ccmRawImageMap.insert(light, img);
    }
    if (ccmRawImageMap.isEmpty())
        return;
    auto *finder = new FindChart(1, this);
    // Only the new finder receives these images; older finders keep theirs.
    const QMetaObject::Connection toFinder =
        connect(this, &CalibrationTool::signalSendToFindChart, finder, &FindChart::slotReceiveFromCalibrateTool);
    connect(finder, &FindChart::signalSendColorInfo, this, &CalibrationTool::slotReceiveCcmColorInfo);
    // The finder was created here as a child of this window, so both live in one thread and the
    // connection is a direct call. The finder has received the images by the time the next line
    // cuts the connection.
    emit signalSendToFindChart(ccmRawImageMap, bayer);
    disconnect(toFinder);
    finder->show();
}

// Takes the finder's patch means per light. The map is replaced as a whole, so an empty result
// also drops the data of an earlier search and calibration will not run on it.
void CalibrationTool::slotReceiveCcmColorInfo(QMap<QString, ColorInfo> infoResult)
{
    if (infoResult.isEmpty())
        send_debug_info(log_text("Info", QStringLiteral("Find chart failure.")));
    ccmColorInfoMap = infoResult;
    send_debug_info(log_text("Info", QStringLiteral("Find chart completed.")));
}

// ---------------------------------------------------------------- options

void CalibrationTool::ccm_patch_weight_changed(int row, int column)
{
    // item() returns null for a cell without an item, so the pointer is tested before its text is
    // read. The matrix shape is tested too, because at<float> would otherwise index outside it.
    const QTableWidgetItem *item = ui->tableCCMPatchWeight->item(row, column);
    if (!item || row < 0 || row >= 4 || column < 0 || column >= 6 || ccmPatchWeights.rows != 4 ||
        ccmPatchWeights.cols != 6)
        return;
    ccmPatchWeights.at<float>(row, column) = item->text().toFloat(); // 0 for a non-number
}

// Text that is not a decimal integer, such as an empty field while typing, sets the saturation to
// 0 instead of keeping the former value.
void CalibrationTool::ccm_saturation_changed(QString text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    ccmSaturation = ok ? value : 0;
}

// A ticked box means automatic white balance: mode 0 with both gain fields disabled. Unticked
// gives mode 1, in which the fields can be edited and their gains go to the fit.
void CalibrationTool::ccm_wb_mode_changed(int state)
{
    ccmWbMode = state != 0 ? 0 : 1;
    ui->editCCMWBRGain->setEnabled(state == 0);
    ui->editCCMWBBGain->setEnabled(state == 0);
}

// The gain field can be edited only while automatic gain is off. Its value stays in ccmDGain
// either way and is passed to the job together with the flag.
void CalibrationTool::ccm_auto_gain_changed(int state)
{
    ccmAutoGain = state != 0;
    ui->editCcmAutoGain->setEnabled(state == 0);
}

void CalibrationTool::ccm_dgain_changed(QString text)
{
    ccmDGain = text.toFloat();
}

// The gains are ordered R, G, B, so red is index 0 and blue, in the next slot, index 2. Neither
// slot touches green at index 1.
void CalibrationTool::ccm_wb_r_gain_changed(QString text)
{
    ccmWbGains[0] = text.toFloat();
}

void CalibrationTool::ccm_wb_b_gain_changed(QString text)
{
    ccmWbGains[2] = text.toFloat();
}

void CalibrationTool::ccm_combo_isp_gamma_changed(int index)
{
    if (index < 0 || index >= kGammaCurves)
        return;
    // The point count is limited to 0..kGammaMaxPoints, so that the copy stays inside the curve
    // arrays: a count of -1 copies nothing. Points past the count keep the values of the curve
    // selected before.
    const int count = std::min(std::max(gammaPointCount, 0), int(kGammaMaxPoints));
    std::copy(gammaCurves[index], gammaCurves[index] + count, selectedGamma);
}

// ---------------------------------------------------------------- chart reference

void CalibrationTool::ccm_target_reference_combo_changed(int index)
{
    if (index < 0)
        return;
    if (index == 0) {
        // A newly allocated table, so any cv::Mat still sharing the former one keeps its values.
        chartReference = cv::Mat(24, 3, CV_32F);
        for (int p = 0; p < 24; ++p)
            for (int c = 0; c < 3; ++c)
                chartReference.at<float>(p, c) = float(kXriteD65[p][c]);
        replaceColorReference();
        return;
    }
    // The editor opens with the last custom table if there is one. It has no parent, so this
    // window does not own it, and the reference changes only when the editor sends its table.
    auto *editor = customReference.empty() ? new VXColorLab(nullptr) : new VXColorLab(customReference.clone(), nullptr);
    connect(editor, &VXColorLab::signalSendColorReferenceToCCM, this,
            &CalibrationTool::slotReceiveColorReferenceFromCR);
    editor->show();
}

// Accepts the table under key 0 if it has 24 rows of three-channel floats, and spreads the
// channels into the 24 x 3 single-channel layout used by the fit. The copy in customReference
// keeps the editor's own layout for the next opening.
void CalibrationTool::slotReceiveColorReferenceFromCR(QMap<int, cv::Mat> colorref)
{
    const cv::Mat table = colorref.value(0);
    if (table.empty() || table.rows != 24 || table.type() != CV_32FC3)
        return;
    chartReference = cv::Mat(24, 3, CV_32F);
    for (int p = 0; p < 24; ++p)
        for (int c = 0; c < 3; ++c)
            chartReference.at<float>(p, c) = table.at<cv::Vec3f>(p)[c];
    customReference = table.clone();
    replaceColorReference();
}

// Asks which lights get the new chartReference and stores a copy for each. Cancelling leaves the
// entries per light alone, but chartReference has already changed by then, and it is what the job
// uses for lights without an entry of their own.
void CalibrationTool::replaceColorReference()
{
    if (ccmLightNames.isEmpty())
        return;
    QStringList items{QStringLiteral("ALL")};
    for (const QString &name : qAsConst(ccmLightNames))
        if (!name.isEmpty())
            items << name;
    bool ok = false;
    const QString choice = prompts::itemChoice(this, QStringLiteral("VXISP2.x Vevuz"),
                                               QStringLiteral("Select the replacement object"), items, 0, &ok);
    if (!ok || choice.isEmpty())
        return;
    if (choice == QStringLiteral("ALL")) {
        // Starts at 1 because item 0 is the "ALL" entry and not a light.
        for (int i = 1; i < items.size(); ++i)
            chartReferenceByLight.insert(items.at(i), chartReference.clone());
        send_debug_info(log_text("INFO", QStringLiteral("ALL light sources reference value replaced successfully!")));
        return;
    }
    chartReferenceByLight.insert(choice, chartReference.clone());
    send_debug_info(log_text("INFO", choice + QStringLiteral("light source reference value replaced successfully!")));
}

// ---------------------------------------------------------------- calibration

void CalibrationTool::ccm_calibrate_on_clicked()
{
    if (ccmJob.running())
        return;
    if (ccmColorInfoMap.isEmpty()) {
        send_debug_info(log_text("Info", QStringLiteral("Color chart information does not exist.")));
        return;
    }
    // The job fetches the prepared RAW by the same key, so each light with chart data needs one.
    for (auto it = ccmColorInfoMap.cbegin(); it != ccmColorInfoMap.cend(); ++it)
        if (!ccmRawImageMap.contains(it.key())) {
            send_debug_info(log_text("ERROR", QStringLiteral("Color chart information does not exist.")));
            return;
        }
    // Each loaded capture must have its own chart data. Captures added since the last search make
    // the counts differ and have to go through Find Chart first.
    if (ccmLightNames.size() != ccmColorInfoMap.size()) {
        send_debug_info(log_text("ERROR", QStringLiteral("Color chart information does not match.")));
        return;
    }
    if (!is_iq_loaded()) {
        send_debug_info(log_text("INFO", QStringLiteral("Please load IQ file at first.")));
        return;
    }
    // The job appends to the image and tag lists, and the combo box index is used to read them.
    // Lists and combo box are therefore emptied together before a new run, so that both start
    // again at index 0.
    ccmMatrices.clear();
    ccmResultImages.clear();
    ccmColorErrorImages.clear();
    ccmWbGainMap.clear();
    ccmResultTags.clear();
    emit signalClearCcmComboResultList();
    send_debug_info(log_text("INFO", QStringLiteral("Start Calibrate.")));
    start_ccm_calibration_thread();
}

void CalibrationTool::ccm_set_job_controls(bool enabled)
{
    ui->btnCCMCalibrate->setEnabled(enabled);
    ui->btnCCMFindChart->setEnabled(enabled);
    ui->btnLoadCCMRawFiles->setEnabled(enabled);
    // The remove buttons are blocked as well, since deleting a capture would change the lists
    // during a run. Column 0 holds the button of each row.
    for (int r = 0; r < ui->tableCCMData->rowCount(); ++r)
        if (QWidget *button = ui->tableCCMData->cellWidget(r, 0))
            button->setEnabled(enabled);
}

void CalibrationTool::start_ccm_calibration_thread()
{
    // The job's own copies of the page's inputs and settings.
    struct Light
    {
        QString tag;
        ColorInfo info;
        cv::Mat raw;
        cv::Mat reference;
    };
    std::vector<Light> lights;
    // Copying a cv::Mat shares its pixels, so each one is cloned. The page may then change its
    // images, weights or references without affecting the running job.
    for (auto it = ccmColorInfoMap.cbegin(); it != ccmColorInfoMap.cend(); ++it)
        lights.push_back({it.key(), it.value(), ccmRawImageMap.value(it.key()).clone(),
                          chartReferenceByLight.value(it.key()).clone()});
    CcmJobSettings settings;
    settings.targetReference = chartReference.clone();
    settings.patchWeights = ccmPatchWeights.clone();
    const int count = std::min(std::max(gammaPointCount, 0), int(kGammaMaxPoints));
    std::copy(selectedGamma, selectedGamma + count, settings.gammaPoints);
    settings.gammaPointCount = gammaPointCount;
    settings.wbMode = ccmWbMode;
    std::copy(ccmWbGains, ccmWbGains + 3, settings.wbGains);
    settings.saturation = ccmSaturation;
    settings.autoGain = ccmAutoGain;
    settings.digitalGain = ccmDGain;
    const int bayer = rawOptions[3];

    // Disabled before the job starts, so no second run can be clicked in between; the last
    // statement of the job enables the controls again.
    ccm_set_job_controls(false);
    // Inputs are captured by value, but signals and the cancel flag go through this, so the window
    // has to outlive the job.
    start_job(ccmJob, [this, lights, settings, bayer]() {
        emit signalSetCcmSaveEnable(false);
        // The same matrices on any thread: the search starts from OpenCV's default state.
        cv::theRNG().state = 0xffffffffULL;
        // One calibrator serves all lights: the gamma curve and the gain settings are common to
        // the run, so init is called once before the loop.
        CcmCalibrator calibrator;
        calibrator.init(settings.gammaPoints, settings.gammaPointCount, settings.autoGain, settings.digitalGain);
        qDebug().noquote() << QString::fromStdString(calibrator.gammaLogLine);
        for (const Light &light : lights) {
            // Cancelling takes effect between lights. A fit that has begun runs to its end, and
            // lights already finished keep their results.
            if (ccmJob.cancelRequested())
                break;
            // Stays empty when the light has no RAW, in which case the fit still runs and only the
            // preview is missing.
            cv::Mat bgr16;
            if (!light.raw.empty())
                demosaic_to_rgb(light.raw, bgr16, bayer); // channels B, G, R
            const CcmLightResult result =
                fit_ccm_light(calibrator, settings, light.tag.toStdString(), light.info, light.reference, bgr16);
            if (!result.fitted) {
                for (const std::string &line : result.log)
                    send_debug_info(QString::fromStdString(line));
                // A light that cannot be fitted logs its reason and gets no entry in the result
                // list; the next light goes on.
                continue;
            }
            // Sent before the combo box entry, because a first item in an empty combo box changes
            // its index and the handler then reads the matrices and images. Queued signals from
            // one thread to one receiver arrive in the order they were sent.
            emit signalCcmLightResult(light.tag, result.matrix, result.wbGain, result.preview, result.errorPlot);
            // Written as i + 1 < size so that the unsigned size is not decremented. All lines but
            // the last go out here; the completion line follows once the light is listed.
            for (size_t i = 0; i + 1 < result.log.size(); ++i)
                send_debug_info(QString::fromStdString(result.log[i]));
            emit signalSetCcmComboResultList(light.tag);
            send_debug_info(QString::fromStdString(result.log.back()));
        }
        calibrator.release();
        emit signalSetCcmSaveEnable(true);
        send_debug_info(QStringLiteral("->Info(CCM): Calibration is successful."));
        // Widgets may be touched only in the GUI thread, so the call is queued to the window's
        // thread.
        QMetaObject::invokeMethod(this, [this] { ccm_set_job_controls(true); }, Qt::QueuedConnection);
    });
}

// Stores one light's results. Matrices and gains are looked up by tag, while previews, plots and
// tags are appended together, so that one index fits all three and the combo box entry that
// follows.
void CalibrationTool::slotCcmLightResult(QString tag, cv::Mat matrix, cv::Mat wbGain, cv::Mat preview,
                                         cv::Mat errorPlot)
{
    ccmMatrices.insert(tag, matrix);
    ccmWbGainMap.insert(tag, wbGain);
    ccmResultImages.append(preview);
    ccmColorErrorImages.append(errorPlot);
    ccmResultTags.append(tag);
}

// ---------------------------------------------------------------- OTP

void CalibrationTool::ccm_otp_calibrate_changed()
{
    // The state passed on is what otp_box_load returns, which need not be the state just clicked.
    set_otp_checked_everywhere(otp_box_load(ui->checkCCMOTPCalibrate->isChecked(), QStringLiteral("Pick OTP Param"),
                                            QStringLiteral("CCM")));
}

void CalibrationTool::ccm_btnCCMOTPSetting_on_clicked()
{
    otp_geometry_dialog(QStringLiteral("CCM"));
}
