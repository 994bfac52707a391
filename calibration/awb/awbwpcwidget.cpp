/*
 * Keeps one state and one record set in step with two charts, two tables and a set of light
 * selections. Data comes in through initWpcFromIq, or through a run framed by prepareCalibration
 * and applyCalibrationResult, and slotInitAwbValue then draws the state into the charts. Drags
 * change the charts alone, so readCornersBack has to copy the corners into the state before a
 * redraw or a store. The tables work the same way: storeInput parses their cells when the record
 * is written. The light count and names of the last drawing, held in the state, decide which chart
 * slots and table rows are read back.
 */
#include "awbwpcwidget.h"

#include "ui_awbwpcwidget.h"

#include "wpcchart.h"

#include "calibration/awb/wpcdata.h"

#include <QDebug>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidgetItem>
#include <QtCharts/QScatterSeries>

#include <algorithm>
#include <cstring>
#include <map>

std::string wpcText(const QString &text) { return text.toStdString(); }

QString wpcText(const std::string &text) { return QString::fromStdString(text); }

awb_calib::WpcCorners wpcCorners(const QVector<QPointF> &points)
{
    awb_calib::WpcCorners corners;
    for (const QPointF &p : points)
        corners.push_back({p.x(), p.y()});
    return corners;
}

QVector<QPointF> wpcPoints(const awb_calib::WpcCorners &corners)
{
    QVector<QPointF> points;
    for (const awb_calib::WpcPoint &p : corners)
        points << QPointF(p.x, p.y);
    return points;
}

namespace {

// Clamps a light count to the fixed per-light arrays, so -1 gives 0 and 40 gives 32. The raw
// counts in lightCount and shownLightCount are not clamped when they are set, so loops over those
// arrays must pass through here.
int heldLights(int count) { return std::max(0, std::min(count, int(awb_calib::kMaxLights))); }

// Six significant digits: 0.1234567 is shown as 0.123457. storeInput parses this text again, so
// the rounded value is what reaches the store.
QString valueText(float value) { return QString::number(double(value), 'g', 6); }

// The stand-by entry for a light without chart data. The byte-wise clear requires ColorInfo to
// stay a plain struct; a member with a constructor, such as a string or vector, would be corrupted
// by it.
ColorInfo zeroColorInfo()
{
    ColorInfo info;
    std::memset(&info, 0, sizeof info);
    return info;
}

// The chart's region, earlier or exclusion corners into the state, when the slot holds one.
template <typename Read>
void takeCorners(awb_calib::WpcCorners &into, Read read)
{
    // The reader fills a local list, so a slot that holds nothing leaves the corners already in
    // the state as they were.
    QVector<QPointF> corners;
    if (read(corners))
        into = wpcCorners(corners);
}

} // namespace

AwbWpcWidget::AwbWpcWidget(int platform, QWidget *parent)
    : QWidget(parent), ui(new Ui::AwbWpcWidget), platformIndex(platform)
{
    ui->setupUi(this);
    for (QTableWidget *table : {ui->tableAWBYUV_Dis, ui->tableAWBYUV_Thd}) {
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    }
    if (platformIndex == 0 || platformIndex == 1) {
        ui->dSpinWeightInclude->setEnabled(false);
        ui->comboAWBExcludeWPCMode->setEnabled(false);
    } else if (usesV32()) {
        ui->dSpinWeightInclude->setEnabled(true);
        ui->comboAWBExcludeWPCMode->setEnabled(true);
        ui->comboAWBExcludeWPCMode->addItem(QStringLiteral("CALIB_AWB_EXCLUDE_WP_MODE"), 0);
        ui->comboAWBExcludeWPCMode->addItem(QStringLiteral("CALIB_AWB_ETR_LIGHT_SOUR_MODE"), 1);
    }
    // Both stay off until slotInitAwbValue has drawn earlier ranges, which takes a V32 platform
    // and more than three lights.
    ui->ckbAWBShowEarlierRange->setEnabled(false);
    ui->btnFastCalulateXY->setEnabled(false);
    // The array has no initialiser in the class, so without this the display flags would be
    // indeterminate until a light's check box is read.
    std::fill(lightDisplayed, lightDisplayed + kMaxLights, true);

    using W = AwbWpcWidget;
    // The check boxes are wired through clicked, which fires on user action and not on setChecked,
    // so code can set a box without running its slot.
    connect(ui->ckbAWBShowExcludeRange, &QCheckBox::clicked, this, &W::awb_show_exclude_range_on_clicked);
    connect(ui->ckbAWBAdjustExcludeRange, &QCheckBox::clicked, this, &W::awb_adjust_exclude_range_on_clicked);
    connect(ui->btnAWBDeleteEcludeWPC, &QPushButton::clicked, this, &W::awb_delete_exclude_range_on_clicked);
    connect(ui->btnAWBNewExcludeUV, &QPushButton::clicked, this, &W::awb_new_exclude_range_uv_on_clicked);
    connect(ui->btnAWBNewExcludeXY, &QPushButton::clicked, this, &W::awb_new_exclude_range_xy_on_clicked);
    // In Qt 5 currentIndexChanged has an int and a QString overload; QOverload selects the one
    // that matches the slot.
    connect(ui->comboAWBExcludeWPCList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &W::awb_exclude_range_list_on_changed);
    connect(ui->pushButtonHideWpcMenu, &QPushButton::clicked, this, &W::awb_hide_wpc_menu_on_clicked);
    connect(ui->btnFastCalulateXY, &QPushButton::clicked, this, &W::awb_fast_calulate_earlier_range_on_clicked);
    connect(ui->ckbAWBShowEarlierRange, &QCheckBox::clicked, this, &W::awb_show_earlier_range_on_clicked);
}

AwbWpcWidget::~AwbWpcWidget()
{
    // Regions first: the charts (deleted with their views, children of the form) own what is drawn.
    for (auto &r : uvRegions)
        r.reset();
    for (auto &r : xyRegions)
        r.reset();
    for (auto &r : earlierRegions)
        r.reset();
    for (auto &r : excludeRegions)
        r.reset();
    // Frees just the struct of form pointers. The widgets it points to are children of this widget
    // and are destroyed later by the QWidget destructor, after the regions above have gone.
    delete ui;
}

// ---------------------------------------------------------------- host calls

bool AwbWpcWidget::isOtpChecked() const { return ui->checkAWBOTPCalibrate->isChecked(); }

void AwbWpcWidget::setOtpChecked(bool on) { ui->checkAWBOTPCalibrate->setChecked(on); }

void AwbWpcWidget::setOtpEnabled(bool on) { ui->btnOTPSetting->setEnabled(on); }

void showTrackPoint(QtCharts::QScatterSeries *marker, bool visible)
{
    // A scatter series draws its markers whatever pointsVisible says: a hidden one is transparent.
    const QColor color(0, 0, 0, visible ? 255 : 0);
    marker->setPointsVisible(visible);
    marker->setColor(color);
    marker->setBorderColor(color);
}

void AwbWpcWidget::setTrackPointVisible(bool visible)
{
    for (QtCharts::QScatterSeries *marker : {uvTrackPoint, xyTrackPoint})
        if (marker)
            showTrackPoint(marker, visible);
}

// Each 8-bit value converts to float exactly, so both entry points share one path.
void AwbWpcWidget::setTrackPoint(uint8_t u, uint8_t v, int x, int y)
{
    setTrackPointV32(float(u), float(v), x, y);
}

// Moves the two markers together, or neither: until both series exist and hold a point there is
// nothing to replace.
void AwbWpcWidget::setTrackPointV32(float u, float v, int x, int y)
{
    if (!uvTrackPoint || !xyTrackPoint || uvTrackPoint->count() < 1 || xyTrackPoint->count() < 1)
        return;
    uvTrackPoint->replace(0, QPointF(double(u), double(v)));
    // x and y arrive in units of 1/1024, so an x of 512 is plotted at 0.5. U and V are plotted as
    // they are.
    xyTrackPoint->replace(0, QPointF(double(float(x) / 1024.0f), double(float(y) / 1024.0f)));
}

void AwbWpcWidget::removeOptionsTab()
{
    // indexOf gives -1 once the tab has been removed, which makes a second call harmless.
    // removeTab does not delete the page, so the selection boxes on it can still be read by
    // prepareCalibration.
    const int index = ui->tabWidgetAwbCalibration->indexOf(ui->tabOptions);
    if (index >= 0)
        ui->tabWidgetAwbCalibration->removeTab(index);
}

void AwbWpcWidget::setTuningGroupHidden(bool hidden) { ui->groupBoxAwbTuning->setHidden(hidden); }

void AwbWpcWidget::sendDebugInfo(const QString &line) { emit signalSendDebugInfo(line); }

awb_calib::WpcLogs AwbWpcWidget::logs()
{
    // The page sink captures this and must not be kept beyond the editor's lifetime; the debug
    // sink captures nothing.
    awb_calib::WpcLogs sinks;
    sinks.page = [this](const std::string &line) { sendDebugInfo(wpcText(line)); };
    sinks.debug = [](const std::string &line) { qDebug().noquote() << wpcText(line); };
    return sinks;
}

// ---------------------------------------------------------------- label slots

void AwbWpcWidget::placePatchLabels(Chart *chart, ChartView *view, const std::vector<awb_calib::WpcPoint> *points,
                                    QLabel *const (*labels)[kPatches])
{
    // The first light stands for all of them: when it has no points, no label is moved, shown or
    // hidden.
    if (points[0].empty() || !chart || !view)
        return;
    // The plot area goes from chart to scene to view pixels. mapFromScene returns a polygon, hence
    // the bounding rectangle.
    const QRectF plot = view->mapFromScene(chart->mapToScene(chart->plotArea())).boundingRect();
    const double xmin = chart->xAxisMin(), xmax = chart->xAxisMax();
    const double ymin = chart->yAxisMin(), ymax = chart->yAxisMax();
    // An empty or reversed axis range would make the scales below infinite or negative.
    if (xmax <= xmin || ymax <= ymin)
        return;
    // Pixels per axis unit. A plot 500 pixels wide over 0 to 250 gives 2, so a point at 100 lies
    // 200 pixels right of the plot's left edge.
    const double sx = plot.width() / (xmax - xmin);
    const double sy = plot.height() / (ymax - ymin);
    if (colorInfos.isEmpty())
        return;
    const int lights = heldLights(lightCount);
    for (int i = 0; i < lights; ++i) {
        for (int j = 0; j < kPatches; ++j) {
            QLabel *label = labels[i][j];
            // A light may have fewer points than patches, or no label for one; that label is
            // skipped and keeps its present place and visibility.
            if (!label || size_t(j) >= points[i].size())
                continue;
            const double px = (points[i][size_t(j)].x - xmin) * sx + plot.left();
            // Measured down from ymax, because pixel rows grow downwards while the axis grows
            // upwards.
            const double py = (ymax - points[i][size_t(j)].y) * sy + plot.top();
            const bool outside = px < plot.left() || px > plot.left() + plot.width() || py < plot.top() ||
                                 py > plot.top() + plot.height();
            // Labels are widgets and not chart items, so the plot area does not clip them; after a
            // zoom or pan those that fall outside must be hidden here.
            if (outside || !lightDisplayed[i]) {
                label->hide();
            } else {
                label->move(qRound(px), qRound(py));
                label->show();
            }
        }
    }
}

void AwbWpcWidget::slotInitPointLabelUV() { placePatchLabels(uvChart, uvChartView, state.uvPatchPoints, uvPatchLabels); }

void AwbWpcWidget::slotInitPointLabelXY() { placePatchLabels(xyChart, xyChartView, state.xyPatchPoints, xyPatchLabels); }

// ---------------------------------------------------------------- redraw

void AwbWpcWidget::slotInitAwbValue(int lightnum, QStringList lightinfo)
{
    // Drawing uses the clamped count, while the state stores lightnum as given; code that reads it
    // back clamps it again.
    const int count = heldLights(lightnum);
    // Drawn once already: start from empty charts, keeping what was dragged.
    if ((uvChart && uvChart->regionTotal() > 0) || (xyChart && xyChart->regionTotal() > 0)) {
        // Must come before initWpcCharts, which replaces the charts holding the dragged corners,
        // and before shownLightCount changes, since the slots read belong to the previous drawing.
        // The state is then saved and restored around the re-creation, so nothing that call does
        // to it survives.
        readCornersBack();
        awb_calib::WpcState kept = state;
        initWpcCharts();
        state = kept;
    }
    if (!colorInfos.isEmpty()) {
        drawColorPatchesUV(count, lightinfo);
        drawColorPatchesXY(count, lightinfo);
    }
    clearLightLegendWidgets();
    drawRegionsUV(count, lightinfo);
    drawRegionsXY(count, lightinfo);
    drawExcludeRanges();
    createTrackPointUV();
    createTrackPointXY();
    // Set after the drawing: from here on readCornersBack, storeInput and editSnapshot take this
    // count as the number of lights whose slots and rows they read.
    state.shownLightCount = lightnum;
    state.shownLightNames.clear();
    for (const QString &name : lightinfo)
        state.shownLightNames.push_back(wpcText(name));
    // More than three, because the earlier ranges are grouped from at least four lights.
    if (usesV32() && lightnum > 3) {
        drawEarlierRanges();
        ui->ckbAWBShowEarlierRange->setEnabled(true);
        ui->btnFastCalulateXY->setEnabled(true);
    }
}

void AwbWpcWidget::slotUpdateAwbYuvDisThd()
{
    const int lights = heldLights(lightCount);
    for (int i = 0; i < lights; ++i) {
        for (int j = 0; j < 6; ++j) {
            // Column 0 holds the light name, so value j belongs in column j + 1. The table takes
            // ownership of the new item and deletes the one it replaces.
            ui->tableAWBYUV_Dis->setItem(i, j + 1, new QTableWidgetItem(valueText(state.yuvRegionParams[i].thcurve_u[j])));
            ui->tableAWBYUV_Thd->setItem(i, j + 1, new QTableWidgetItem(valueText(state.yuvRegionParams[i].thcure_th[j])));
        }
    }
}

void AwbWpcWidget::slotUpdateColorPatchDisplay()
{
    // Acts on the patch series alone; the labels follow the same flags in placePatchLabels.
    const int lights = heldLights(lightCount);
    for (int i = 0; i < lights; ++i)
        for (QtCharts::QScatterSeries *series : {uvPatchSeries[i], xyPatchSeries[i]})
            if (series)
                series->setVisible(lightDisplayed[i]);
}

void AwbWpcWidget::awb_display_light_on_clicked()
{
    // The flags are all updated before the signals go out, so a receiver that reads lightDisplayed
    // sees the complete new choice and not a mixture.
    const int lights = heldLights(lightCount);
    for (int i = 0; i < lights; ++i)
        if (lightCheckBoxes[i])
            lightDisplayed[i] = lightCheckBoxes[i]->isChecked();
    emit signalUpdateLebelPosUV();
    emit signalUpdateLebelPosXY();
    emit signalUpdateColorPatchDisplay();
}

void AwbWpcWidget::awb_hide_wpc_menu_on_clicked()
{
    if (ui->widgetWpcMenu->isHidden()) {
        ui->widgetWpcMenu->show();
        ui->pushButtonHideWpcMenu->setText(QStringLiteral("<"));
    } else {
        ui->widgetWpcMenu->hide();
        ui->pushButtonHideWpcMenu->setText(QStringLiteral(">"));
    }
}

// ---------------------------------------------------------------- calibration data

void AwbWpcWidget::setComboItems(QComboBox *combo, const QStringList &items, const QString &text)
{
    combo->clear();
    combo->addItems(items);
    // A name that is not in the list gives -1, which becomes 0, so the first item is selected
    // instead of none.
    combo->setCurrentIndex(std::max(0, items.indexOf(text)));
}

void AwbWpcWidget::setDefaultLightSelections()
{
    // Empty names are left out, so an index in these boxes need not be the light's index.
    // prepareCalibration therefore reads the selected text and not the position.
    QStringList names;
    for (const QString &name : qAsConst(lightNames))
        if (!name.isEmpty())
            names << name;
    const awb_calib::LightSelections defaults;
    setComboItems(ui->comboAWBXyRefLight, names, wpcText(defaults.xyRefLight));
    setComboItems(ui->comboAWBXyIgnoreLight, names, wpcText(defaults.xyIgnoreLight));
    setComboItems(ui->comboAWBTempDefaultLight, names, wpcText(defaults.tempDefaultLight));
    setComboItems(ui->comboAWBSpatialLight1, names, wpcText(defaults.spatialLight1));
    setComboItems(ui->comboAWBSpatialLight2, names, wpcText(defaults.spatialLight2));
    setComboItems(ui->comboAWBSingleColorEstLight1, names, wpcText(defaults.singleColorEstLight[0]));
    setComboItems(ui->comboAWBSingleColorEstLight2, names, wpcText(defaults.singleColorEstLight[1]));
    setComboItems(ui->comboAWBSingleColorEstLight3, names, wpcText(defaults.singleColorEstLight[2]));
}

void AwbWpcWidget::ensureYuvRows(int rows)
{
    // Rows are added and never removed here, so rows from a longer earlier light list remain below
    // the current ones.
    for (QTableWidget *table : {ui->tableAWBYUV_Dis, ui->tableAWBYUV_Thd})
        if (table->rowCount() < rows)
            table->setRowCount(rows);
}

void AwbWpcWidget::showYuvRow(int row, const QString &name, const AwbRtYuvRegion &values)
{
    ui->tableAWBYUV_Dis->setItem(row, 0, new QTableWidgetItem(name));
    ui->tableAWBYUV_Thd->setItem(row, 0, new QTableWidgetItem(name));
    for (int j = 0; j < 6; ++j) {
        ui->tableAWBYUV_Dis->setItem(row, j + 1, new QTableWidgetItem(valueText(values.thcurve_u[j])));
        ui->tableAWBYUV_Thd->setItem(row, j + 1, new QTableWidgetItem(valueText(values.thcure_th[j])));
    }
}

WpcCalibrationJob AwbWpcWidget::prepareCalibration()
{
    ui->tabWidgetAwbCalibration->setCurrentIndex(1);
    lightCount = lightNames.size();
    if (uvChart || xyChart)
        initWpcCharts();
    std::vector<std::string> names;
    for (const QString &name : qAsConst(lightNames))
        names.push_back(wpcText(name));
    // Updates state and records in place. It has to run before the rows below are filled, as they
    // show the curves from the state, and before the job copies both.
    awb_calib::prepareCalibration(state, records, platformIndex, names);
    const int shown = heldLights(lightNames.size());
    ensureYuvRows(shown);
    for (int i = 0; i < shown; ++i)
        showYuvRow(i, lightNames.at(i), state.yuvRegionParams[i]);

    WpcCalibrationJob job;
    awb_calib::WpcRunInput &in = job.input;
    in.platformIndex = platformIndex;
    in.lightNames = names;
    // Keeps colorInfos parallel to lightNames: a light without chart data gets an all-zero entry,
    // so index i means the same light in both lists.
    for (const QString &name : qAsConst(lightNames))
        in.colorInfos.push_back(colorInfos.value(name, zeroColorInfo()));
    in.selections.xyRefLight = wpcText(ui->comboAWBXyRefLight->currentText());
    in.selections.xyIgnoreLight = wpcText(ui->comboAWBXyIgnoreLight->currentText());
    in.selections.tempDefaultLight = wpcText(ui->comboAWBTempDefaultLight->currentText());
    in.selections.spatialLight1 = wpcText(ui->comboAWBSpatialLight1->currentText());
    in.selections.spatialLight2 = wpcText(ui->comboAWBSpatialLight2->currentText());
    in.selections.singleColorEstLight[0] = wpcText(ui->comboAWBSingleColorEstLight1->currentText());
    in.selections.singleColorEstLight[1] = wpcText(ui->comboAWBSingleColorEstLight2->currentText());
    in.selections.singleColorEstLight[2] = wpcText(ui->comboAWBSingleColorEstLight3->currentText());
    in.useUvRegionOfIq = ui->ckbAWBDefaultUseXMLUV->isChecked();
    in.useXyRegionOfIq = ui->ckbAWBDefaultUseXMLXY->isChecked();
    // Copied last, so the run starts from the values now held by the editor and shares no storage
    // with it.
    job.state = state;
    job.records = records;
    return job;
}

void AwbWpcWidget::applyCalibrationResult(const awb_calib::WpcRunResult &result)
{
    state = result.state;
    // Assigned in place, which keeps calibV21 and calibV32 valid, as they are references into this
    // object. Nothing is redrawn here; the charts show the result once slotInitAwbValue is called.
    records = result.records;
    ui->tabWidgetAwbCalibration->setCurrentIndex(1);
}

bool AwbWpcWidget::initWpcFromIq()
{
    // Checked before anything changes: the charts stay as they are on a mismatch.
    if (!colorInfos.isEmpty() && colorInfos.size() != lightNames.size()) {
        sendDebugInfo(QStringLiteral("->ERROR(AWB): Color chart information does not match."));
        return false;
    }
    ui->tabWidgetAwbCalibration->setCurrentWidget(ui->tabWPC_UVXY);
    // The old charts have to go before the record is loaded. With regions still drawn,
    // slotInitAwbValue would read their corners back over the ones just loaded.
    if (uvChart || xyChart)
        initWpcCharts();
    std::map<std::string, ColorInfo> infos;
    for (auto it = colorInfos.constBegin(); it != colorInfos.constEnd(); ++it)
        infos[wpcText(it.key())] = it.value();
    const awb_calib::WpcIqLights lights =
        awb_calib::initWpcFromIq(state, records, platformIndex, infos, size_t(lightNames.size()), logs());
    // The light count and the tables are updated only after this check.
    if (!lights.ok)
        return false;
    lightCount = lights.lightCount;
    QStringList names;
    for (const std::string &name : lights.lightNames)
        names << wpcText(name);
    // A row per light of the record; rows of an earlier, longer load stay.
    const int shown = heldLights(lights.lightCount);
    // Rows are appended one at a time as the index reaches the end: with 5 rows and 7 lights, rows
    // 5 and 6 are inserted, and rows 0 to 4 are just overwritten.
    for (int i = 0; i < shown; ++i) {
        for (QTableWidget *table : {ui->tableAWBYUV_Dis, ui->tableAWBYUV_Thd})
            if (i == table->rowCount())
                table->insertRow(i);
        showYuvRow(i, names.value(i), state.yuvRegionParams[i]);
    }
    slotInitAwbValue(lights.lightCount, names);
    for (Chart *chart : {uvChart, xyChart}) {
        if (!chart)
            continue;
        // The editing switches are held by the charts, so charts that have been re-created must be
        // told the check boxes' state again.
        chart->setEarlierRangeEditing(ui->ckbAWBShowEarlierRange->isChecked());
        chart->setExcludeRangeEditing(ui->ckbAWBAdjustExcludeRange->isChecked());
    }
    return true;
}

// ---------------------------------------------------------------- store

void AwbWpcWidget::readCornersBack()
{
    // Loops over the lights last drawn and not over lightCount, which may already describe a newly
    // chosen list. A chart that does not exist, or a slot without a region, leaves its corners in
    // the state unchanged.
    const int lights = heldLights(state.shownLightCount);
    for (int i = 0; i < lights; ++i) {
        if (uvChart)
            takeCorners(state.uvRegionCorners[i], [&](QVector<QPointF> &c) { return uvChart->regionCorners(i, c); });
        if (xyChart) {
            // Two slots per light in the XY chart: light 3 has its big range in slot 6 and its
            // normal range in slot 7. The drawing code must use the same numbering.
            takeCorners(state.xyBigCorners[i], [&](QVector<QPointF> &c) { return xyChart->regionCorners(2 * i, c); });
            takeCorners(state.xyNormalCorners[i],
                        [&](QVector<QPointF> &c) { return xyChart->regionCorners(2 * i + 1, c); });
        }
    }
    if (xyChart) {
        for (int p = 0; p < kEarlierRanges; ++p) {
            // The earlier ranges pair up likewise, outer at 2p and inner at 2p + 1.
            takeCorners(state.earlierOuterCorners[p],
                        [&](QVector<QPointF> &c) { return xyChart->earlierRangeCorners(2 * p, c); });
            takeCorners(state.earlierInnerCorners[p],
                        [&](QVector<QPointF> &c) { return xyChart->earlierRangeCorners(2 * p + 1, c); });
        }
    }
    for (int k = 0; k < kExcludeRanges; ++k) {
        // Domain 0 means the UV chart and 1 the XY chart. Any other value selects no chart, and
        // that range is skipped.
        Chart *chart = state.excludeDomain[k] == 0 ? uvChart : state.excludeDomain[k] == 1 ? xyChart : nullptr;
        if (chart)
            takeCorners(state.excludeCorners[k], [&](QVector<QPointF> &c) { return chart->excludeRangeCorners(k, c); });
    }
}

awb_calib::WpcStoreInput AwbWpcWidget::storeInput() const
{
    awb_calib::WpcStoreInput input;
    input.rawWidth = rawWidth;
    input.rawHeight = rawHeight;
    // The rows are matched to the lights last drawn, the same set whose corners readCornersBack
    // takes.
    const int lights = heldLights(state.shownLightCount);
    for (int j = 0; j < lights; ++j) {
        awb_calib::YuvTableRow row;
        for (int k = 0; k < 6; ++k) {
            bool ok = false;
            if (const QTableWidgetItem *cell = ui->tableAWBYUV_Dis->item(j, k + 1)) {
                // toFloat reads the C locale, as QString::number writes it, so a decimal point
                // works whatever the user's locale. A missing cell or text that is not a number
                // leaves the row's initial value in place.
                const float v = cell->text().toFloat(&ok);
                if (ok)
                    row.distance[k] = v;
            }
            if (const QTableWidgetItem *cell = ui->tableAWBYUV_Thd->item(j, k + 1)) {
                const float v = cell->text().toFloat(&ok);
                if (ok)
                    row.threshold[k] = v;
            }
        }
        // A row is added even when none of its cells could be read, so position j stays the
        // light's index.
        input.yuvTables.push_back(row);
    }
    return input;
}

void AwbWpcWidget::storeAwbCalibV21()
{
    // Corners dragged since the last drawing exist only in the charts; without this step the store
    // would write the old ones.
    readCornersBack();
    awb_calib::storeAwbCalibV21(state, calibV21, storeInput(), logs().page);
}

void AwbWpcWidget::storeAwbCalibV32()
{
    // As for V21, the charts are read first so that the dragged corners, earlier ranges included,
    // reach the record.
    readCornersBack();
    awb_calib::storeAwbCalibV32(state, calibV32, storeInput(), logs().page);
}

WpcEditSnapshot AwbWpcWidget::editSnapshot() const
{
    // Collects values in a fixed order without touching the state, so two snapshots can be
    // compared element by element.
    WpcEditSnapshot snap;
    QVector<double> &n = snap.numbers;
    auto add = [&n](bool present, const QVector<QPointF> &corners) {
        // The leading flag separates an absent region from a present one: a region with four
        // corners adds nine numbers, the 1 and eight coordinates, and an empty slot adds a single
        // 0.
        n << (present ? 1.0 : 0.0);
        for (const QPointF &p : corners)
            n << p.x() << p.y();
    };
    const int lights = heldLights(state.shownLightCount);
    for (int i = 0; i < lights; ++i) {
        QVector<QPointF> c;
        // The corners are passed by reference, so add sees what regionCorners has filled in,
        // whichever argument is evaluated first.
        if (uvChart)
            add(uvChart->regionCorners(i, c), c);
        for (int k = 0; k < 2 && xyChart; ++k) {
            // Cleared between the two slots so that the big range's corners cannot be recorded
            // again for a missing normal range.
            c.clear();
            add(xyChart->regionCorners(2 * i + k, c), c);
        }
    }
    for (int p = 0; p < 2 * kEarlierRanges && xyChart; ++p) {
        QVector<QPointF> c;
        add(xyChart->earlierRangeCorners(p, c), c);
    }
    for (int k = 0; k < kExcludeRanges; ++k) {
        // Domain, weight and mode can change while the corners stay put, so they are recorded for
        // each range separately.
        n << state.excludeDomain[k] << double(state.excludeWeights[k]) << double(calibV32.extraWpRange[k].mode);
        Chart *chart = state.excludeDomain[k] == 0 ? uvChart : state.excludeDomain[k] == 1 ? xyChart : nullptr;
        QVector<QPointF> c;
        // Without a chart the condition stops early and the list stays empty, so an unused range
        // adds just a 0.
        add(chart && chart->excludeRangeCorners(k, c), c);
    }
    // Every column is taken, names included. A cell without an item is recorded as a control
    // character, which keeps it distinct from a cell whose text was emptied.
    for (QTableWidget *table : {ui->tableAWBYUV_Dis, ui->tableAWBYUV_Thd})
        for (int r = 0; r < std::min(lights, table->rowCount()); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                snap.cells << (table->item(r, c) ? table->item(r, c)->text() : QStringLiteral("\x01"));
    return snap;
}
