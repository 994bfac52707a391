// The LSC page's previews: the input capture (optionally with the LSC grid over it) and the
// corrected result of each capture, the combo boxes that choose them, the PNG saves of the
// right-button menus and the knot-position controls. GUI thread.
#include "calibrationtool.h"

#include "ui_calibrationtool.h"

#include "bayerimage.h"
#include "lsccalibrator.h"
#include "previewlabel.h"

#include "platform/atomic_save.h"
#include "prompts.h"

#include <QMenu>
#include <QPixmap>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

// A 16-bit colour image as 8 bits (divided by 256, rounded).
cv::Mat to_8bit(const cv::Mat &colour)
{
    cv::Mat out;
    // convertTo rounds and saturates: 300 / 256 = 1.17 gives 1, and 65535 / 256 = 255.996 rounds
    // to 256 and is held at 255.
    colour.convertTo(out, CV_8UC3, 1.0 / 256.0);
    return out;
}

void show_image(PreviewLabel *label, const cv::Mat &rgb8)
{
    // copy() gives the image its own pixels, so the pixmap does not depend on the Mat, which is
    // often a temporary.
    label->setPixmap(QPixmap::fromImage(mat_to_qimage(rgb8).copy()));
}

} // namespace

// ---------------------------------------------------------------- combos

void CalibrationTool::slotSetLscComboInputList(QString rawTag) { ui->comboInputList->addItem(rawTag); }

void CalibrationTool::slotSetLscComboOutputList(QString rawTag) { ui->comboOutputList->addItem(rawTag); }

// Expects the row of the deleted capture; a different index would leave the combo out of step with
// lscRawImages.
void CalibrationTool::slotUpdateLscComboInputList(int idx) { ui->comboInputList->removeItem(idx); }

void CalibrationTool::slotClearLscComboOutputList() { ui->comboOutputList->clear(); }

void CalibrationTool::lsc_combo_input_list_changed(int index)
{
    // Cleared first, so each early return below leaves an empty label rather than the picture of
    // another capture.
    ui->showInputImage->clear();
    if (lscRawFiles.isEmpty() || lscRawImages.isEmpty() || index < 0 || index >= lscRawImages.size())
        return;
    cv::Mat colour;
    // Copying a cv::Mat shares its pixels, so clone() gives the conversion its own buffer and
    // keeps the stored capture unchanged for calibration.
    if (!demosaic_to_bgr(lscRawImages.at(index).clone(), colour, rawOptions[3]))
        return;
    show_image(ui->showInputImage, to_8bit(colour));
}

void CalibrationTool::lsc_combo_output_list_changed(int index)
{
    ui->showOutputImage->clear();
    if (lscRawFiles.isEmpty() || lscTables.isEmpty() || index < 0 || index >= lscResultPreviews.size())
        return;
    cv::Mat rgb;
    // The stored previews are in B, G, R order, which the PNG saves use directly; the label needs
    // R, G, B.
    cv::cvtColor(lscResultPreviews.at(index), rgb, cv::COLOR_BGR2RGB);
    show_image(ui->showOutputImage, rgb);
}

// ---------------------------------------------------------------- menus and saves

void CalibrationTool::lsc_popup_save_menu(QPoint point, void (CalibrationTool::*saveCurrent)(),
                                          void (CalibrationTool::*saveAll)())
{
    // Not modal: the menu deletes itself when it closes.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("lscSaveMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The two slots arrive as member pointers, which lets the input and the result image share
    // this menu code.
    connect(menu->addAction(QStringLiteral("Save Currect")), &QAction::triggered, this, saveCurrent);
    connect(menu->addAction(QStringLiteral("Save All")), &QAction::triggered, this, saveAll);
    // popup() takes a global screen position and returns immediately; the chosen save runs later
    // from the event loop.
    menu->popup(point);
}

void CalibrationTool::slotLscInputReleaseMouseRightButton(QPoint point)
{
    lsc_popup_save_menu(point, &CalibrationTool::slotLscInputSaveCurrentPreview,
                        &CalibrationTool::slotLscInputSaveAllPreview);
}

void CalibrationTool::slotLscResultReleaseMouseRightButton(QPoint point)
{
    lsc_popup_save_menu(point, &CalibrationTool::slotLscResultSaveCurrentPreview,
                        &CalibrationTool::slotLscResultSaveAllPreview);
}

QString CalibrationTool::lsc_ask_save_folder()
{
    const QString folder = prompts::existingDirectory(this, QStringLiteral("Select a save path"), QStringLiteral("./"));
    // A cancelled dialog also ends here; callers treat the empty text as the signal to stop.
    if (folder.isEmpty())
        send_debug_info(QStringLiteral("->ERROR(LSC): Save path does not exist!!!"));
    return folder;
}

bool CalibrationTool::lsc_save_png(const QString &folder, const QString &name, const cv::Mat &image)
{
    std::vector<uchar> bytes;
    std::string error;
    // The image is encoded in memory first, so a failed encoding never reaches the file system.
    // The empty test comes before it because input_png returns an empty Mat when demosaicing
    // fails, and that is then logged as a failed save.
    const bool ok = !image.empty() && cv::imencode(".png", image, bytes) &&
                    iq_platform::save_file((folder + QLatin1Char('/') + name).toStdString(), bytes.data(), bytes.size(),
                                           &error);
    send_debug_info(ok ? QStringLiteral("->INFO(LSC): ") + name + QStringLiteral(" saved successfully.")
                       : QStringLiteral("->ERROR(LSC): ") + name + QStringLiteral(" save failed."));
    return ok;
}

namespace {

// The input preview written to files: B, G, R, 8-bit.
cv::Mat input_png(const cv::Mat &raw, int bayer)
{
    cv::Mat colour;
    // imencode expects B, G, R, so this uses the other conversion function than the label, which
    // is given R, G, B.
    if (!demosaic_to_rgb(raw.clone(), colour, bayer))
        return cv::Mat();
    return to_8bit(colour);
}

} // namespace

void CalibrationTool::slotLscInputSaveCurrentPreview()
{
    const int index = ui->comboInputList->currentIndex();
    if (lscRawImages.isEmpty() || index < 0 || index >= lscRawImages.size())
        return;
    const QString folder = lsc_ask_save_folder();
    if (folder.isEmpty())
        return;
    // A light "A" gives "A_lsc_input.png"; value() yields an empty name instead of failing if the
    // light list is shorter.
    lsc_save_png(folder, lscLightNames.value(index) + QStringLiteral("_lsc_input.png"),
                 input_png(lscRawImages.at(index), rawOptions[3]));
}

void CalibrationTool::slotLscInputSaveAllPreview()
{
    if (lscRawImages.isEmpty())
        return;
    const QString folder = lsc_ask_save_folder();
    if (folder.isEmpty())
        return;
    // The folder is asked for once, and a capture that cannot be saved is logged without stopping
    // the rest.
    for (int i = 0; i < lscRawImages.size(); ++i)
        lsc_save_png(folder, lscLightNames.value(i) + QStringLiteral("_lsc_input.png"),
                     input_png(lscRawImages.at(i), rawOptions[3]));
}

void CalibrationTool::slotLscResultSaveCurrentPreview()
{
    // This index counts results, not captures: a capture that failed to calibrate has no entry in
    // the output combo.
    const int index = ui->comboOutputList->currentIndex();
    if (lscResultPreviews.isEmpty() || index < 0 || index >= lscResultPreviews.size())
        return;
    const QString folder = lsc_ask_save_folder();
    if (folder.isEmpty())
        return;
    // Light "A" with a vignetting of 100 gives "A_100_lsc_result.png".
    lsc_save_png(folder, lscResultLights.value(index) + QString::asprintf("_%d_lsc_result.png", lscVignetting),
                 lscResultPreviews.at(index));
}

void CalibrationTool::slotLscResultSaveAllPreview()
{
    if (lscResultPreviews.isEmpty())
        return;
    const QString folder = lsc_ask_save_folder();
    if (folder.isEmpty())
        return;
    for (int i = 0; i < lscResultPreviews.size(); ++i)
        lsc_save_png(folder, lscResultLights.value(i) + QString::asprintf("_%d_lsc_result.png", lscVignetting),
                     lscResultPreviews.at(i));
}

// ---------------------------------------------------------------- grid and knot

void CalibrationTool::lsc_emit_grid(bool show, bool nonlinear, int knot)
{
    // The zeros are what gets sent when neither branch below runs, that is for a hidden grid.
    int x[kLscGridNodes] = {};
    int y[kLscGridNodes] = {};
    const int width = rawOptions[0];
    const int height = rawOptions[1];
    // nonlinear takes precedence over show, so a caller that passes it true gets positions
    // computed even when the grid is hidden.
    if (nonlinear) {
        lsc_nonuniform_grid_positions(width, knot, x);
        lsc_nonuniform_grid_positions(height, knot, y);
    } else if (show) {
        lsc_uniform_grid_positions(width, x);
        lsc_uniform_grid_positions(height, y);
    }
    emit signalupdateShowgrid(show, width, height, x, y);
}

void CalibrationTool::slot_checkNonlinear_on_clicked()
{
    const bool on = ui->checkNonlinear->isChecked();
    ui->spinKnotPositions->setEnabled(on);
    ui->SliderKnotPositions->setEnabled(on);
    // Sends the grid again, so a visible one switches between uniform and non-uniform at once.
    slot_checkShowgrid_on_clicked();
}

void CalibrationTool::slot_checkShowgrid_on_clicked()
{
    const bool show = ui->checkShowgrid->isChecked();
    // Combining both boxes keeps a hidden grid at zero positions whatever the nonlinear box says.
    lsc_emit_grid(show, show && ui->checkNonlinear->isChecked(), ui->SliderKnotPositions->value());
}

void CalibrationTool::slot_SliderKnotPositions_sliderReleased()
{
    const int knot = ui->SliderKnotPositions->value();
    ui->spinKnotPositions->setValue(knot);
    // Passes true without reading the box, because slot_checkNonlinear_on_clicked enables the knot
    // controls only while it is checked.
    lsc_emit_grid(ui->checkShowgrid->isChecked(), true, knot);
}

void CalibrationTool::slot_SliderKnotPositions_valueChanged()
{
    // Only the number follows the slider here; the grid is sent on release.
    ui->spinKnotPositions->setValue(ui->SliderKnotPositions->value());
}

void CalibrationTool::slot_spinKnotPositions_editingFinished()
{
    const int knot = ui->spinKnotPositions->value();
    // Both controls must hold the same knot: calibration reads the spin box, while
    // slot_checkShowgrid_on_clicked reads the slider. Setting a value that a control already has
    // sends no change signal in Qt, so the two do not keep triggering each other.
    ui->SliderKnotPositions->setValue(knot);
    lsc_emit_grid(ui->checkShowgrid->isChecked(), true, knot);
}
