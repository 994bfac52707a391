// The CCM page's results: the job's results shown per light, the previews saved as PNG files, and
// the result saved: the IQ file's matrices and the calibrated ones offered in the selection window,
// the choice merged into matrixAll and aCcmCof, the IQ file saved. GUI thread.
#include "calibrationtool.h"

#include "ui_calibrationtool.h"

#include "bayerimage.h"
#include "ccmmerge.h"
#include "previewlabel.h"
#include "selectresulttool.h"

#include "platform/atomic_save.h"
#include "prompts.h"

#include <QMenu>
#include <QPixmap>
#include <QTableWidget>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const QString kTitle = QStringLiteral("VXISP Calibration Tool");

// Platform numbers up to 1 use the ccm_calib group and higher ones ccm_calib_v2. merge_ccm_results
// picks its write calls with the same test, so both have to change together.
QString matrix_list(int platform)
{
    return platform <= 1 ? QStringLiteral("/ccm_calib/TuningPara/matrixAll")
                         : QStringLiteral("/ccm_calib_v2/TuningPara/matrixAll");
}

QString illuminant_list(int platform)
{
    return platform <= 1 ? QStringLiteral("/ccm_calib/TuningPara/aCcmCof")
                         : QStringLiteral("/ccm_calib_v2/TuningPara/aCcmCof");
}

// An empty image clears the label, so the picture of another light does not stay visible. Channels
// are swapped because OpenCV keeps B, G, R and the label's image needs R, G, B.
void show_bgr(PreviewLabel *label, const cv::Mat &bgr8)
{
    if (bgr8.empty()) {
        label->clear();
        return;
    }
    cv::Mat rgb;
    cv::cvtColor(bgr8, rgb, cv::COLOR_BGR2RGB);
    label->setPixmap(QPixmap::fromImage(mat_to_qimage(rgb).copy()));
}

} // namespace

// ---------------------------------------------------------------- result display

void CalibrationTool::slotSetCcmComboResultList(QString rawTag)
{
    ui->comboCCMResultList->addItem(rawTag);
}

void CalibrationTool::slotClearCcmComboResultList()
{
    ui->comboCCMResultList->clear();
}

void CalibrationTool::slotSetCcmSaveEnable(bool status)
{
    ui->btnSaveCCMResult->setEnabled(status);
}

// Shows the matrix, error plot and preview of the selected light. A new calibration clears the
// matrices before the combo box, so the index change caused by clearing it returns at the first
// test.
void CalibrationTool::ccm_combo_result_list_changed(int index)
{
    if (ccmMatrices.isEmpty())
        return;
    emit signalSetCcmDoubleTable(index);
    // The entry's own light: nothing is shown for an entry whose result has gone.
    const bool present = index >= 0 && index < ccmResultTags.size() && index < ccmResultImages.size() &&
                         index < ccmColorErrorImages.size() && index < ui->comboCCMResultList->count() &&
                         ui->comboCCMResultList->itemText(index) == ccmResultTags.at(index);
    show_bgr(ui->showCCMResultError, present ? ccmColorErrorImages.at(index) : cv::Mat());
    show_bgr(ui->showCCMResultImage, present ? ccmResultImages.at(index) : cv::Mat());
}

// Writes the matrix of the result at idx into the 3 x 3 table. The cells are blanked first, so an
// invalid index or a missing matrix leaves an empty table and not the numbers of another light.
void CalibrationTool::slotSetCcmDoubleTable(int idx)
{
    QTableWidget *table = ui->tableDoubleCCM;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (QTableWidgetItem *item = table->item(i, j))
                item->setText(QString());
    if (idx < 0 || idx >= ccmResultTags.size())
        return;
    // value() returns an empty cv::Mat for an unknown tag, which the shape test below rejects.
    const cv::Mat m = ccmMatrices.value(ccmResultTags.at(idx));
    if (m.rows != 3 || m.cols != 3 || m.type() != CV_32F)
        return;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            QTableWidgetItem *item = table->item(i, j);
            if (!item) {
                item = new QTableWidgetItem();
                // The table takes ownership of the new item, so it is not deleted here.
                table->setItem(i, j, item);
            }
            item->setText(QString::asprintf("%0.3f", double(m.at<float>(i, j))));
        }
}

// ---------------------------------------------------------------- preview saves

bool CalibrationTool::ccm_save_png(const QString &folder, const QString &name, const cv::Mat &image)
{
    std::vector<uchar> bytes;
    std::string error;
    // Encoded in memory first, so nothing is written when encoding fails. The && order keeps an
    // empty image away from both the encoder and the disk; it is reported as a failed save.
    const bool ok = !image.empty() && cv::imencode(".png", image, bytes) &&
                    iq_platform::save_file((folder + QLatin1Char('/') + name).toStdString(), bytes.data(), bytes.size(),
                                           &error);
    send_debug_info(ok ? QStringLiteral("->INFO(CCM): ") + name + QStringLiteral(" saved successfully.")
                       : QStringLiteral("->ERROR(CCM): ") + name + QStringLiteral(" save failed."));
    return ok;
}

namespace {

// The answer of ask_preview_save: what to save and where. Callers just loop over the indexes, so
// an empty list needs no test of its own.
struct PreviewSave
{
    std::vector<int> indexes;
    QString folder;
};

// The indexes to save (current: one, when valid) and the folder; empty indexes when nothing is saved.
PreviewSave ask_preview_save(CalibrationTool &tool, int size, int current, bool all)
{
    PreviewSave out;
    // Returns before the folder dialog when there is nothing to save, such as an empty list, or
    // "current" with no entry selected (index -1).
    if (size == 0 || (!all && (current < 0 || current >= size)))
        return out;
    out.folder = prompts::existingDirectory(&tool, QStringLiteral("Select a save path"), QStringLiteral("./"));
    if (out.folder.isEmpty()) {
        tool.send_debug_info(QStringLiteral("->ERROR(CCM): Save path does not exist!!!"));
        return out;
    }
    if (all)
        for (int i = 0; i < size; ++i)
            out.indexes.push_back(i);
    else
        out.indexes.push_back(current);
    return out;
}

} // namespace

// Saves the loaded captures as 8-bit PNG files. The combo box index can be used on ccmRawImages
// directly because both are filled and emptied in step.
static void save_inputs(CalibrationTool &tool, bool all)
{
    const PreviewSave save =
        ask_preview_save(tool, tool.ccmRawImages.size(), tool.ui->comboCCMShowList->currentIndex(), all);
    for (int i : save.indexes) {
        cv::Mat colour, bytes;
        // A failed demosaic leaves bytes empty, and ccm_save_png then logs the failure for this
        // name while the loop goes on.
        if (!demosaic_to_rgb(tool.ccmRawImages.at(i).clone(), colour, tool.rawOptions[3])) // B, G, R for the file
            colour.release();
        else
            colour.convertTo(bytes, CV_8UC3, 1.0 / 256.0);
        // value(i) gives an empty string for an index out of range, where at(i) would assert.
        tool.ccm_save_png(save.folder, tool.ccmLightNames.value(i) + QStringLiteral("_ccm_input.png"), bytes);
    }
}

// Shared by the previews and the error plots, which are parallel to ccmResultTags. The suffix is a
// printf format that must hold exactly one %d for the saturation: light D65 at 100 gives
// "D65_100_ccm_result.png".
static void save_results(CalibrationTool &tool, const QVector<cv::Mat> &images, const char *suffix, bool all)
{
    const PreviewSave save = ask_preview_save(tool, images.size(), tool.ui->comboCCMResultList->currentIndex(), all);
    for (int i : save.indexes)
        tool.ccm_save_png(save.folder,
                          tool.ccmResultTags.value(i) + QString::asprintf(suffix, tool.ccmSaturation), images.at(i));
}

void CalibrationTool::slotCcmInputSaveCurrentPreview() { save_inputs(*this, false); }
void CalibrationTool::slotCcmInputSaveAllPreview() { save_inputs(*this, true); }
void CalibrationTool::slotCcmResultSaveCurrentPreview() { save_results(*this, ccmResultImages, "_%d_ccm_result.png", false); }
void CalibrationTool::slotCcmResultSaveAllPreview() { save_results(*this, ccmResultImages, "_%d_ccm_result.png", true); }
void CalibrationTool::slotCcmResultErrorSaveCurrentPreview()
{
    save_results(*this, ccmColorErrorImages, "_%d_ccm_color_error.png", false);
}
void CalibrationTool::slotCcmResultErrorSaveAllPreview()
{
    save_results(*this, ccmColorErrorImages, "_%d_ccm_color_error.png", true);
}

namespace {

// Builds the two-entry menu shared by the three image labels; the member pointers decide which
// pair of save slots it triggers.
void popup_save_menu(CalibrationTool *tool, QPoint point, void (CalibrationTool::*saveCurrent)(),
                     void (CalibrationTool::*saveAll)())
{
    auto *menu = new QMenu(tool);
    menu->setObjectName(QStringLiteral("ccmSaveMenu"));
    // popup() returns at once, so the menu has to live on the heap; this attribute deletes it when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(menu->addAction(QStringLiteral("Save Currect")), &QAction::triggered, tool, saveCurrent);
    QObject::connect(menu->addAction(QStringLiteral("Save All")), &QAction::triggered, tool, saveAll);
    menu->popup(point);
}

} // namespace

void CalibrationTool::slotCcmInputReleaseMouseRightButton(QPoint point)
{
    popup_save_menu(this, point, &CalibrationTool::slotCcmInputSaveCurrentPreview,
                    &CalibrationTool::slotCcmInputSaveAllPreview);
}

void CalibrationTool::slotCcmResultMouseRightButton(QPoint point)
{
    popup_save_menu(this, point, &CalibrationTool::slotCcmResultSaveCurrentPreview,
                    &CalibrationTool::slotCcmResultSaveAllPreview);
}

void CalibrationTool::slotCcmResultErrorMouseRightButton(QPoint point)
{
    popup_save_menu(this, point, &CalibrationTool::slotCcmResultErrorSaveCurrentPreview,
                    &CalibrationTool::slotCcmResultErrorSaveAllPreview);
}

// ---------------------------------------------------------------- saving the result

void CalibrationTool::ccm_save_result_on_clicked()
{
    if (!is_iq_loaded()) {
        send_debug_info(QStringLiteral("->INFO(CCM): Please load IQ file at first."));
        return;
    }
    if (ccmMatrices.isEmpty()) {
        send_debug_info(QStringLiteral("->INFO(CCM): Please calibrate the CCM parameter at first!"));
        return;
    }
    // This copy is what the user chooses from, and ccm_merge receives the same copy later. Its
    // order must match iqNames, because the choice comes back as one flag per position.
    ccmIqMatrices.clear();
    QStringList iqNames;
    const QString list = matrix_list(platformIndex);
    // An IQ file without the list counts as having no matrices, and the window then offers the
    // calibrated ones alone.
    const int n = iqDocument->GetGroupArray(list) ? int(iqDocument->GetGroupArray(list)->items.size()) : 0;
    for (int i = 0; i < n; ++i) {
        CcmMatrixEntry entry;
        // Zeroed first, so fields that the read does not fill are zero and the name below is
        // empty, not random bytes.
        std::memset(&entry, 0, sizeof entry);
        iqDocument->ReadCcmMatrixFromJsonIQ(list + QLatin1Char('/') + QString::number(i), &entry);
        ccmIqMatrices << entry;
        iqNames << QString::fromUtf8(entry.name, int(strnlen(entry.name, sizeof entry.name)));
    }
    // These are the lights with chart data, including any whose fit failed. Choosing such a light
    // makes ccm_merge leave it out with a "has no calibrated matrix" line.
    ccmResultLights = ccmColorInfoMap.keys();
    QStringList calibNames;
    for (const QString &light : qAsConst(ccmResultLights))
        calibNames << light + QLatin1Char('_') + QString::number(ccmSaturation);
    auto *tool = new VXSelectResultTool(iqNames, calibNames, nullptr);
    connect(tool, &VXSelectResultTool::signalSendSelectedResult, this, &CalibrationTool::slotReceiveCcmSelectedResult);
    // show() does not wait for the choice. It arrives later in slotReceiveCcmSelectedResult, which
    // relies on the ccmIqMatrices and ccmResultLights stored above.
    tool->show();
}

bool CalibrationTool::make_ccm_matrix_entry(CcmMatrixEntry &entry, QString light)
{
    return ccm_make_matrix_entry(entry, light, ccmMatrices.value(light), ccmSaturation);
}

bool CalibrationTool::fill_ccm_illuminant_entry(CcmIlluminantEntry &entry, QString light)
{
    const QStringList used = ccmMatrixUsed.value(light);
    // The same limit as in ccm_fill_illuminant, tested here first so that the user gets a message
    // and not just a false.
    if (used.size() > 5) {
        prompts::critical(this, kTitle, QStringLiteral("The matrixUsed number out of the range."));
        return false;
    }
    return ccm_fill_illuminant(entry, light, used, ccmWbGainMap.value(light));
}

bool CalibrationTool::merge_ccm_results(QVector<bool> vecXmlChoose, QVector<bool> vecCalibChoose)
{
    const QString matrices = matrix_list(platformIndex);
    const QString illuminants = illuminant_list(platformIndex);
    // Looked up again because the choice arrives some time after the save was clicked. Without
    // both lists nothing is merged or written.
    if (!iqDocument || !iqDocument->GetGroupArray(matrices) || !iqDocument->GetGroupArray(illuminants)) {
        send_debug_info(QStringLiteral("->ERROR(CCM): The IQ file has no matrixAll or aCcmCof list."));
        return false;
    }
    CcmMergeInput in;
    // The matrices come from the copy made at the click, so they fit the flags in vecXmlChoose;
    // the illuminants are read from the document below.
    in.iqMatrices = ccmIqMatrices;
    in.resultLights = ccmResultLights;
    in.xmlChoose = vecXmlChoose;
    in.calibChoose = vecCalibChoose;
    in.matrices = ccmMatrices;
    in.wbGains = ccmWbGainMap;
    in.saturation = ccmSaturation;
    const int count = int(iqDocument->GetGroupArray(illuminants)->items.size());
    for (int k = 0; k < count; ++k) {
        CcmIlluminantEntry entry;
        std::memset(&entry, 0, sizeof entry);
        iqDocument->ReadCcmIlluminantFromJsonIQ(illuminants + QLatin1Char('/') + QString::number(k), &entry);
        in.iqIlluminants << entry;
    }
    auto out = std::make_unique<CcmMergeOutput>();
    const CcmMergeStatus status = ccm_merge(in, *out);
    // Sent whatever the status, because a successful merge can also have left out single lights.
    for (const QString &line : qAsConst(out->errors))
        send_debug_info(line);
    // Updates the names per illumination for fill_ccm_illuminant_entry; illuminations not in this
    // merge keep their former entry. This happens before the status tests, so it also applies when
    // an illuminant has too many matrices.
    for (auto it = out->matrixUsed.begin(); it != out->matrixUsed.end(); ++it)
        ccmMatrixUsed.insert(it.key(), it.value());
    if (status == CcmMergeStatus::Refused)
        return false;
    if (status == CcmMergeStatus::TooManyMatrices) {
        prompts::critical(this, kTitle, QStringLiteral("The matrixUsed number out of the range."));
        return false;
    }
    const bool copyToLsc = ui->checkCCMapplytoLSC->isChecked();
    // Nothing has been written to the document up to this point, so the refusals above leave it as
    // it was. The test matches the one in matrix_list and illuminant_list.
    if (platformIndex <= 1) {
        iqDocument->WriteCcmMatricesToJsonIQ(out->matrices);
        iqDocument->WriteCcmIlluminantsToJsonIQ(out->illuminants, copyToLsc);
    } else {
        iqDocument->WriteCcmV2MatricesToJsonIQ(out->matrices);
        iqDocument->WriteCcmV2IlluminantsToJsonIQ(out->illuminants, copyToLsc);
    }
    return true;
}

void CalibrationTool::slotReceiveCcmSelectedResult(QVector<bool> vecXmlChoose, QVector<bool> vecCalibChoose)
{
    // Two empty vectors carry no choice, so nothing is merged and nothing is logged.
    if (vecXmlChoose.isEmpty() && vecCalibChoose.isEmpty())
        return;
    if (!merge_ccm_results(vecXmlChoose, vecCalibChoose))
        return;
    // The merge changed only the document in memory; this call saves the file, and the success
    // line is sent only when it returns true.
    if (save_iq_file())
        send_debug_info(QStringLiteral("->INFO(CCM): Result saved successfully."));
}
