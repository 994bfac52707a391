// The window's slots over the table set, the LUT-Info files, the curve LUT
// and the pictures: each calls the tool's operation and mirrors its result.
#include "vx3dluttool.h"

#include "dialogcreatetablename.h"
#include "hsvpass.h"
#include "hsvwrite.h"
#include "imageload.h"
#include "lutinfofile.h"

#include "iqgroupfilter.h"
#include "prompts.h"

#include <QSignalBlocker>

namespace VX3DLutToolSpace {

using lut3d::Lut;

// ---- Tables ------------------------------------------------------------------

const Lut &VX3DLutTool::editedLut() const
{
    // A LAB edit lives in the grid until it is kept; in the other two states the selected table
    // itself is the current result. The return is a reference, so it follows later changes to the
    // grid or the table set.
    return m_tableEdit == TableEdit::Lab ? m_grid.adjusted : m_tables.currentTable();
}

// Call this before the selection moves: editedLut may read the selected table, so afterwards it
// would name the new one. With no edit pending it does nothing.
void VX3DLutTool::keepTableEdit()
{
    if (m_tableEdit != TableEdit::None)
        m_tables.keepEdit(editedLut());
}

// Rebuilds the LAB chart from a LUT: nodes first, then the markers and lines drawn from them, then
// the preview. It leaves m_tableEdit alone, so each caller states whether the result counts as an
// edit.
void VX3DLutTool::placeChartFrom(const Lut &lut)
{
    m_grid.placeNodesFromLut(lut);
    resetOffsets();
    showNodes();
    rebuildGridLines(0, false);
    applyLabLut();
}

void VX3DLutTool::showSelectedTable()
{
    // This drops the mark of any pending edit, so a caller that wants the edit must run
    // keepTableEdit first, as the table switch does.
    m_tableEdit = TableEdit::None;
    placeChartFrom(m_tables.currentTable());
    if (onHsvTab())
        refreshHsvCurves();
}

void VX3DLutTool::mirrorTables()
{
    {
        // clear, addItems and setCurrentIndex can each emit currentIndexChanged, which would run
        // slotcombotable_on_changed and change the selection halfway through the refill.
        const QSignalBlocker blockTables(ui.combotable);
        ui.combotable->clear();
        ui.combotable->addItems(m_tables.positions());
        ui.combotable->setCurrentIndex(m_tables.current());
    }
    mirrorReference();
    ui.btnApplyFromIQFile->setEnabled(m_tables.applyFromIqEnabled());
}

// Copies the reference and gain state into the widgets with their signals blocked; otherwise
// setValue would come back through the gain slots as if the user had typed it.
void VX3DLutTool::mirrorReference()
{
    const QSignalBlocker blockRefs(ui.comboRefswbgain);
    const QSignalBlocker blockR(ui.dspinRGain);
    const QSignalBlocker blockB(ui.dspinBGain);
    QStringList refs = m_tables.referenceNames();
    // "Custom" takes position 0 only while a reference index exists. With names A and B, index 0
    // shows "Custom" from Custom, A, B; index -1 leaves A, B with nothing selected.
    if (m_tables.referenceIndex() >= 0)
        refs.prepend(QStringLiteral("Custom"));
    QStringList shown;
    for (int i = 0; i < ui.comboRefswbgain->count(); ++i)
        shown << ui.comboRefswbgain->itemText(i);
    // The list is refilled only when its texts differ, so a mere change of choice keeps the items
    // in place.
    if (shown != refs) {
        ui.comboRefswbgain->clear();
        ui.comboRefswbgain->addItems(refs);
    }
    ui.comboRefswbgain->setCurrentIndex(m_tables.referenceIndex());
    ui.dspinRGain->setEnabled(m_tables.gainsEnabled());
    ui.dspinBGain->setEnabled(m_tables.gainsEnabled());
    // They show the gains to their 4 decimals; the tables keep theirs until one is typed.
    ui.dspinRGain->setValue(m_tables.rGain());
    ui.dspinBGain->setValue(m_tables.bGain());
}

void VX3DLutTool::load_iq_file_on_clicked()
{
    const bool loaded = m_tables.loadWithDialog();
    // The folder is copied back whether or not the load succeeded.
    m_lastIqDir = m_tables.lastIqDir();
    mirrorTables();
    // The chart and the curves show the loaded table, so the next edit is made on it.
    if (loaded)
        showSelectedTable();
}

void VX3DLutTool::slotcombotable_on_changed(int index)
{
    if (index < 0)
        return;
    // The order matters: the edit is stored while the old table is still selected, and only then
    // does the selection move.
    keepTableEdit();
    m_tables.select(index);
    mirrorReference();
    showSelectedTable();
}

void VX3DLutTool::slotcomboRefswbgain_on_changed(int index)
{
    m_tables.chooseReference(index);
    // A new reference can bring other gains and enable or disable their boxes, so the widgets are
    // read back from the table set.
    mirrorReference();
}

void VX3DLutTool::slotdspinRGain_on_changed() { m_tables.setRGain(ui.dspinRGain->value()); }

void VX3DLutTool::slotdspinBGain_on_changed() { m_tables.setBGain(ui.dspinBGain->value()); }

void VX3DLutTool::slotbtnaddtable_on_clicked()
{
    DialogCreateTableName dialog(m_tables.positions(), nullptr);
    if (prompts::runDialog(&dialog) != QDialog::Accepted)
        return;
    // The copy is of the table as stored; the table left then keeps its edit.
    m_tables.addTable(dialog.tableName());
    keepTableEdit();
    // The new table is taken to be the last: with three tables before, positions has four entries
    // and index 3 is selected. mirrorTables blocks the combo's signal, hence the explicit
    // showSelectedTable.
    m_tables.select(int(m_tables.positions().size()) - 1);
    mirrorTables();
    showSelectedTable();
}

void VX3DLutTool::slotbtnremovetable_on_clicked()
{
    if (m_tables.current() < 0)
        return;
    // The pending edit is not kept here, as it belongs to the table being removed. When no table
    // remains, the state goes back to None so that a later keepTableEdit has nothing to store.
    m_tables.removeSelected();
    mirrorTables();
    if (m_tables.current() >= 0)
        showSelectedTable();
    else
        m_tableEdit = TableEdit::None;
}

void VX3DLutTool::slotMouseReleasePoint()
{
    // A release after a click that moved nothing writes nothing.
    if (!writesAutomatically() || m_tableEdit != TableEdit::Lab)
        return;
    m_tables.writeSelectedTables(m_grid.adjusted);
}

void VX3DLutTool::save_iq_file_on_clicked()
{
    // Puts the pending edit into the table set first, so that the saved file includes it.
    keepTableEdit();
    const bool saved = m_tables.save();
    m_lastIqDir = m_tables.lastIqDir();
    ui.btnApplyFromIQFile->setEnabled(m_tables.applyFromIqEnabled());
    // The LUT-Info export writes the LAB grid, so it follows a successful save only from the LAB
    // tab.
    if (saved && !onHsvTab())
        export_lut_info_on_clicked();
}

// ---- LUT-Info files ------------------------------------------------------------

void VX3DLutTool::export_lut_info_on_clicked() { lut3d::exportLutInfo(m_grid, &m_lastLutInfoDir, this); }

void VX3DLutTool::import_lut_info_on_clicked()
{
    // The block lasts until the method returns, so no mouse slot of the chart runs while the grid
    // is already new but its node series are still the old ones.
    const QSignalBlocker blockChart(ui.widgetLut3D);
    const lut3d::LutInfoImport result = lut3d::importLutInfo(m_grid, &m_lastLutInfoDir, this);
    // Any other result leaves the chart, the offsets and the pending edit as they were.
    if (result != lut3d::LutInfoImport::SameDivision && result != lut3d::LutInfoImport::NewDivision)
        return;
    if (result == lut3d::LutInfoImport::NewDivision) {
        // The grid already has its new division; without the block the combo would call
        // slotLut3DGridDivisionChanged on top of the import.
        const QSignalBlocker blockDivision(ui.comboBoxGrid);
        // Maps 8 spokes to entry 0, 12 to entry 1 and any other count to entry 2, which ties this
        // line to the order of the combo's items.
        ui.comboBoxGrid->setCurrentIndex(m_grid.spokes == 8 ? 0 : m_grid.spokes == 12 ? 1 : 2);
    }
    resetOffsets();
    clearNodeChart();
    buildNodeChart();
    ui.widgetLut3D->updateHitTolerance();
    refreshLutPreview();
    // The imported grid is an edit of the selected table.
    m_tableEdit = TableEdit::Lab;
}

// ---- Curves to LUT -------------------------------------------------------------

void VX3DLutTool::slotApplyHSVtoImage()
{
    // Runs on every curve release and reset. The curves are applied to the table set and the
    // preview, and the Hsv mark then tells the LAB tab to rebuild its chart from that table.
    lut3d::applyHsvCurves(m_tables, m_hsvPreview, m_hueLut, m_satLut, writesAutomatically());
    m_tableEdit = TableEdit::Hsv;
    showHsvPreview();
}

void VX3DLutTool::slotbtnWriteHsvLut_on_clicked()
{
    // If the link is gone, deviceLinkHolds has already left device mode, and nothing is written.
    if (inDeviceMode() && !deviceLinkHolds())
        return;
    lut3d::writeEditedLut(m_tables, *m_iqDocument, editedLut(), this);
}

// The curves are derived from the table each time, replacing both arrays. Whatever curve state has
// not reached the table is lost, so the table has to be current before this call.
void VX3DLutTool::refreshHsvCurves()
{
    lut3d::deriveHsvFromLut(m_tables.currentTable(), &m_hueLut, &m_satLut);
    showHueCurve();
    showSatCurves();
    refreshHsvPreview();
}

void VX3DLutTool::refreshHsvPreview()
{
    if (!m_hsvPreview.hasPicture())
        return;
    m_hsvPreview.apply(m_tables.currentTable());
    showHsvPreview();
}

// ---- Pictures and previews -------------------------------------------------------

void VX3DLutTool::showLabPreview()
{
    if (m_lutPreview.hasPicture())
        ui.labelPreview->setPixmap(QPixmap::fromImage(m_lutPreview.image()));
}

void VX3DLutTool::showHsvPreview()
{
    if (m_hsvPreview.hasPicture())
        ui.labelPreviewhsv->setPixmap(QPixmap::fromImage(m_hsvPreview.image()));
}

void VX3DLutTool::refreshLutPreview()
{
    // The LUT must be recomputed from the grid first, since applyLabLut reads only
    // m_grid.adjusted.
    m_grid.refreshLut();
    applyLabLut();
}

void VX3DLutTool::applyLabLut()
{
    if (!m_lutPreview.hasPicture())
        return;
    m_lutPreview.apply(m_grid.adjusted);
    showLabPreview();
}

void VX3DLutTool::load_image_on_clicked()
{
    // The tab is read once before the dialog opens, and the same answer picks both the target
    // preview and the refresh.
    const bool lab = !onHsvTab();
    const lut3d::LoadedPicture loaded = lut3d::loadPictureWithDialog(&m_lastImageDir, this);
    lut3d::PreviewPicture &preview = lab ? m_lutPreview : m_hsvPreview;
    if (loaded.result == lut3d::PictureLoad::Unreadable) {
        // The tab keeps its buffers and previews nothing until the next load.
        preview.setPicture(QImage());
        return;
    }
    if (loaded.result != lut3d::PictureLoad::Loaded)
        return;
    // A picture shows the LUTs as they stand; it edits no table.
    preview.setPicture(loaded.picture);
    if (lab)
        applyLabLut();
    else
        refreshHsvPreview();
}

void VX3DLutTool::reset_lut_on_clicked()
{
    m_grid.reset();
    showNodes();
    rebuildGridLines(0, false);
    // Marking the reset as a LAB edit makes the reset grid the LUT that is later kept, saved or
    // written.
    m_tableEdit = TableEdit::Lab;
    if (writesAutomatically()) {
        // The LAB preview is disabled in device mode; only the table changes.
        m_tables.resetSelected();
        return;
    }
    if (m_lutPreview.hasPicture()) {
        m_lutPreview.apply(lut3d::identityLut());
        showLabPreview();
    }
}

void VX3DLutTool::apply_lut_from_current_on_clicked() { applyLabLut(); }

void VX3DLutTool::apply_lut_from_iq_file_on_clicked()
{
    if (!m_lutPreview.hasPicture())
        return;
    // Previews the stored table rather than the grid. Nothing is marked as edited, so the nodes
    // and the pending edit stay as they are.
    m_lutPreview.apply(m_tables.currentTable());
    showLabPreview();
}

void VX3DLutTool::turnPreview(lut3d::Turn turn)
{
    const bool lab = !onHsvTab();
    lut3d::PreviewPicture &preview = lab ? m_lutPreview : m_hsvPreview;
    if (!preview.hasPicture())
        return;
    // The turned picture is shown at once, then the tab's LUT is applied to it again and shown:
    // the grid's on the LAB tab, the selected table's on the other.
    preview.turn(turn);
    if (lab) {
        showLabPreview();
        applyLabLut();
    } else {
        showHsvPreview();
        refreshHsvPreview();
    }
}

void VX3DLutTool::rotate_left_on_clicked() { turnPreview(lut3d::Turn::RotateLeft); }
void VX3DLutTool::rotate_right_on_clicked() { turnPreview(lut3d::Turn::RotateRight); }
void VX3DLutTool::flip_vertical_on_clicked() { turnPreview(lut3d::Turn::FlipVertical); }
void VX3DLutTool::flip_horizontal_on_clicked() { turnPreview(lut3d::Turn::FlipHorizontal); }

void VX3DLutTool::save_preview_image_on_clicked()
{
    const lut3d::PreviewPicture &preview = onHsvTab() ? m_hsvPreview : m_lutPreview;
    if (!preview.hasPicture())
        return;
    // The preview folder goes in by pointer so the call can update it, while the image folder is
    // only passed for reading.
    lut3d::savePreviewPicture(preview.image(), &m_lastPreviewDir, m_lastImageDir, this);
}

void VX3DLutTool::after_before_pressed()
{
    if (!m_lutPreview.hasPicture())
        return;
    // Press and release switch between source and result, so the unedited picture shows only while
    // the button is held.
    m_lutPreview.showSource();
    showLabPreview();
}

void VX3DLutTool::after_before_released()
{
    if (!m_lutPreview.hasPicture())
        return;
    m_lutPreview.showResult();
    showLabPreview();
}

} // namespace VX3DLutToolSpace
