// The group "Exclude WPC Range" of the white-point-condition editor: the exclusion ranges (new,
// delete, show, select, weight and mode), the earlier ranges (show, recompute) and the charts'
// editing modes, which switch between light regions, exclusion ranges and earlier ranges.
#include "awbwpcwidget.h"

#include "ui_awbwpcwidget.h"

#include "wpcchart.h"

#include <QtCharts/QAreaSeries>

// Acts on the selected entry alone; the other ranges are handled by
// awb_exclude_range_list_on_changed when the selection moves. A negative domain means that the
// entry is free and there is nothing to show.
void AwbWpcWidget::awb_show_exclude_range_on_clicked()
{
    const int i = ui->comboAWBExcludeWPCList->currentIndex();
    if (i < 0 || i >= kExcludeRanges || state.excludeDomain[i] < 0 || !excludeRegions[i])
        return;
    excludeRegions[i]->setHidden(!ui->ckbAWBShowExcludeRange->isChecked());
}

// Exclusion ranges and earlier ranges are not edited at the same time, so switching this mode on
// switches the other off. setChecked emits no clicked(), which is why the other handlers are
// called directly after their boxes are set.
void AwbWpcWidget::awb_adjust_exclude_range_on_clicked()
{
    const bool on = ui->ckbAWBAdjustExcludeRange->isChecked();
    for (Chart *chart : {xyChart, uvChart})
        if (chart)
            chart->setExcludeRangeEditing(on);
    // Leaving here when the mode goes off is what ends the mutual calls:
    // awb_show_earlier_range_on_clicked unticks this box before it calls this method.
    if (!on)
        return;
    if (!ui->ckbAWBShowExcludeRange->isChecked()) {
        ui->ckbAWBShowExcludeRange->setChecked(true);
        awb_show_exclude_range_on_clicked();
    }
    if (ui->ckbAWBShowEarlierRange->isChecked()) {
        ui->ckbAWBShowEarlierRange->setChecked(false);
        awb_show_earlier_range_on_clicked();
    }
}

// Earlier ranges need at least four lights, the same limit as in their computation. With fewer,
// the tick is taken back and nothing else changes.
void AwbWpcWidget::awb_show_earlier_range_on_clicked()
{
    if (state.shownLightCount < 4) {
        ui->ckbAWBShowEarlierRange->setChecked(false);
        return;
    }
    const bool on = ui->ckbAWBShowEarlierRange->isChecked();
    // Slots of ranges that were not drawn are null and are skipped.
    for (auto &region : earlierRegions)
        if (region)
            region->setHidden(!on);
    for (Chart *chart : {xyChart, uvChart})
        if (chart)
            chart->setEarlierRangeEditing(on);
    if (on && ui->ckbAWBAdjustExcludeRange->isChecked()) {
        ui->ckbAWBAdjustExcludeRange->setChecked(false);
        awb_adjust_exclude_range_on_clicked();
    }
}

// Recomputes the earlier ranges from the light regions as they now stand in the XY chart: corners
// are read back into state, the old ranges removed, new ones computed and drawn.
void AwbWpcWidget::awb_fast_calulate_earlier_range_on_clicked()
{
    const int lights = std::min(state.shownLightCount, int(kMaxLights));
    if (lights < 4 || !xyChart)
        return;
    for (int i = 0; i < lights; ++i) {
        QVector<QPointF> corners;
        // Index 2 * i is the big region and 2 * i + 1 the normal one, as drawRegionsXY numbers
        // them. If the chart cannot supply the corners, those already in state are used.
        if (xyChart->regionCorners(2 * i, corners))
            state.xyBigCorners[i] = wpcCorners(corners);
        corners.clear();
        if (xyChart->regionCorners(2 * i + 1, corners))
            state.xyNormalCorners[i] = wpcCorners(corners);
    }
    for (int k = 0; k < kEarlierRanges; ++k) {
        // The chart must let go of a region before the region is destroyed, since it works with
        // bare pointers to objects owned by this widget.
        xyChart->removeEarlierRange(2 * k);
        xyChart->removeEarlierRange(2 * k + 1);
        state.earlierInnerCorners[k].clear();
        state.earlierOuterCorners[k].clear();
        // Out of the chart now: each region deletes its own area.
        earlierRegions[2 * k + 1].reset();
        // The inner region goes before the outer one, because it was built with a pointer to the
        // outer area.
        earlierRegions[2 * k].reset();
    }
    // A range that still has no corners after this call is skipped by drawEarlierRanges.
    awb_calib::AwbCalibrator::packWpcBoundaryV32(state.xyNormalCorners, state.xyBigCorners, lights,
                                                 state.earlierInnerCorners, state.earlierOuterCorners);
    drawEarlierRanges();
}

// Frees the selected entry but keeps it in the list, since the list position is the range number.
// newExcludeRange can then fill the same entry again.
void AwbWpcWidget::awb_delete_exclude_range_on_clicked()
{
    const int i = ui->comboAWBExcludeWPCList->currentIndex();
    if (i < 0 || i >= kExcludeRanges)
        return;
    // The domain names the chart that holds the range, so it is read here before it is set to -1
    // below. The region itself is destroyed only after the chart has dropped it.
    if (state.excludeDomain[i] == 0 && uvChart)
        uvChart->removeExcludeRange(i);
    else if (state.excludeDomain[i] == 1 && xyChart)
        xyChart->removeExcludeRange(i);
    state.excludeDomain[i] = -1;
    state.excludeCorners[i].clear();
    excludeRegions[i].reset();
    ui->comboAWBExcludeWPCList->setItemText(i, QString::number(i) + QStringLiteral(" Empty"));
}

// Fills the selected entry, which must be free; an existing range has to be deleted first. State,
// region, chart and list text are updated together so that they agree on the entry.
void AwbWpcWidget::newExcludeRange(int domain)
{
    const int i = ui->comboAWBExcludeWPCList->currentIndex();
    if (i < 0 || i >= kExcludeRanges)
        return;
    if (state.excludeDomain[i] >= 0) {
        sendDebugInfo(QStringLiteral("->INFO(AWB): this exclude wpc range already exists."));
        return;
    }
    Chart *chart = domain == 0 ? uvChart : xyChart;
    if (!chart)
        return;
    const double xmin = chart->xAxisMin(), xmax = chart->xAxisMax();
    const double ymin = chart->yAxisMin(), ymax = chart->yAxisMax();
    // The new box is centred and spans a tenth of each axis. With UV axes of 0 to 255, cx is 127.5
    // and dx 12.75, so it reaches from 114.75 to 140.25.
    const double cx = (xmax + xmin) / 2, dx = (xmax - xmin) / 20;
    const double cy = (ymax + ymin) / 2, dy = (ymax - ymin) / 20;
    // The corners go row by row, upper left, upper right, lower left, lower right, and not around
    // the outline.
    state.excludeCorners[i] = {{cx - dx, cy + dy}, {cx + dx, cy + dy}, {cx - dx, cy - dy}, {cx + dx, cy - dy}};
    state.excludeDomain[i] = domain;
    QtCharts::QAreaSeries *area =
        addRangeArea(chart, state.excludeCorners[i], QColor(QStringLiteral("#010101")), 4, Qt::SolidLine);
    excludeRegions[i] = std::make_unique<WpcRegion>(area);
    chart->setExcludeRange(i, excludeRegions[i].get());
    ui->comboAWBExcludeWPCList->setItemText(i, QString::number(i) + (domain == 0 ? QStringLiteral(" UV")
                                                                                  : QStringLiteral(" XY")));
    // The new area is visible, so the box is ticked to match.
    ui->ckbAWBShowExcludeRange->setChecked(true);
}

void AwbWpcWidget::awb_new_exclude_range_uv_on_clicked() { newExcludeRange(0); }

void AwbWpcWidget::awb_new_exclude_range_xy_on_clicked() { newExcludeRange(1); }

// Shows the selected range and hides the others in both charts, then, on platforms 2 to 4, loads
// its mode and weight into the controls.
void AwbWpcWidget::awb_exclude_range_list_on_changed(int)
{
    if (!ui->ckbAWBShowExcludeRange->isChecked())
        return;
    const int i = ui->comboAWBExcludeWPCList->currentIndex();
    for (int r = 0; r < kExcludeRanges; ++r)
        if (state.excludeDomain[r] >= 0 && excludeRegions[r])
            excludeRegions[r]->setHidden(r != i);
    if (!usesV32() || i < 0 || i >= kExcludeRanges)
        return;
    // The entry's own weight, taken before the controls move: what they pass on meanwhile is
    // overwritten by the last step.
    const double weight = double(state.excludeWeights[i]);
    const int mode = calibV32.extraWpRange[i].mode;
    ui->comboAWBExcludeWPCMode->setCurrentIndex(mode == 1 ? 0 : 1);
    setWeightRangeForMode(mode == 1 ? 1 : 3);
    // Example: the box shows 2.5 and the new entry has mode 1 and weight 0.25. Narrowing the range
    // to 0 to 1 pulls the box to 1, and the weight slot stores that 1 for the new entry; setting
    // 0.25 here stores the right value again.
    ui->dSpinWeightInclude->setValue(weight);
}

// The value goes to whichever entry is selected at this moment, so code that moves the box itself
// must restore the weight or disconnect this slot first.
void AwbWpcWidget::awb_exclude_range_WeightInclude_setValue(double value)
{
    const int i = ui->comboAWBExcludeWPCList->currentIndex();
    if (i >= 0 && i < kExcludeRanges)
        state.excludeWeights[i] = float(value);
}

// Entry 0 stands for mode 1 and entry 1 for mode 3. Adjusting the weight range may in turn clamp
// the weight and so store a new one through the weight slot.
void AwbWpcWidget::awb_exclude_range_mode_on_changed(int index)
{
    const int i = ui->comboAWBExcludeWPCList->currentIndex();
    if (i < 0 || i >= kExcludeRanges)
        return;
    calibV32.extraWpRange[i].mode = index == 0 ? 1 : 3;
    setWeightRangeForMode(calibV32.extraWpRange[i].mode);
}
