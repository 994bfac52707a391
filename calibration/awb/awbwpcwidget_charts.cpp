// The two charts of the white-point-condition editor: their creation and the drawing of
// patches, regions, ranges and the tracked points from the editor's state.
#include "awbwpcwidget.h"

#include "ui_awbwpcwidget.h"

#include "wpcchart.h"

#include "calibration/awb/wpcdata.h"

#include <QCheckBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPen>
#include <QVBoxLayout>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QScatterSeries>

#include <algorithm>

using QtCharts::QAreaSeries;
using QtCharts::QScatterSeries;

// Light i takes entry i for its patches, outlines and swatch, while earlier range i counts back
// from the end as 36 - i, so range 0 gets entry 36 and range 1 entry 35. Some colours occur twice,
// such as entries 10 and 15, so a colour alone does not identify a light.
const char *const AwbWpcWidget::wpcColorTable[37] = {
    "#ff0000", "#0000ff", "#a0a0a0", "#00ff00", "#ff00ff", "#00ffff", "#e59900", "#1e90ff", "#ffb6c1", "#b22222",
    "#ff8c00", "#ffff00", "#008000", "#ff69b4", "#cd5c5c", "#ff8c00", "#5f9ea0", "#7fff00", "#0000ff", "#8a2be2",
    "#008000", "#d2691e", "#ff7f50", "#6495ed", "#fff8dc", "#dc143c", "#00008b", "#008b8b", "#b8860b", "#a9a9a9",
    "#006400", "#556b2f", "#9932cc", "#8b0000", "#e9967a", "#8fbc8f", "#2f4f4f"};

namespace {

// The index must lie in 0 to 36, as nothing is checked here. Callers keep to it by cutting the
// light count to kMaxLights or by counting back from 36.
QColor tableColor(int index) { return QColor(QLatin1String(AwbWpcWidget::wpcColorTable[index])); }

// A fill that shows nothing: a gradient over an empty span whose only stop is the outline colour
// with alpha 0.
QBrush transparentBrush(const QColor &outline)
{
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, 0));
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    QColor clear = outline;
    clear.setAlpha(0);
    gradient.setColorAt(0, clear);
    return QBrush(gradient);
}

// The legend gets a marker for each series as it joins the chart, so this has to run after the
// areas were added. The patch series keep their markers, and a light is then not listed again for
// its regions.
void hideAreaLegendMarkers(Chart *chart)
{
    if (!chart)
        return;
    for (QtCharts::QLegendMarker *marker : chart->legend()->markers())
        if (marker->type() == QtCharts::QLegendMarker::LegendMarkerTypeArea)
            marker->setVisible(false);
}

} // namespace

// Draws one outline from a set of corners and hands the area back so that the caller can wrap it
// in a WpcRegion. The area joins the chart before attachAxes, because Qt accepts an axis only for
// a series that is already in the same chart. Width and style tell the kinds of range apart:
// dashed for big and outer outlines, solid for the others.
QAreaSeries *AwbWpcWidget::addRangeArea(Chart *chart, const awb_calib::WpcCorners &corners, const QColor &color,
                                        int width, Qt::PenStyle style)
{
    QAreaSeries *area = newCornerArea(wpcPoints(corners));
    QPen pen(color);
    pen.setWidth(width);
    pen.setStyle(style);
    area->setPen(pen);
    area->setBrush(transparentBrush(color));
    area->setPointLabelsVisible(false);
    chart->addSeries(area);
    chart->attachAxes(area);
    return area;
}

// Tears down whatever an earlier call built and sets up two empty charts. The draw methods return
// early or skip their work while a chart is null, so this comes before them.
void AwbWpcWidget::initWpcCharts()
{
    // XY: the regions go first; the view deletes its chart, its series and the patch labels.
    for (auto &r : xyRegions)
        r.reset();
    // The earlier ranges are drawn in the XY chart alone, so they are released together with the
    // light regions and before the view that would take their areas along.
    for (auto &r : earlierRegions)
        r.reset();
    delete xyChartView;
    // A QWidget refuses a second layout while it still has one, so the old layout must be gone
    // before setLayout below.
    delete xyChartLayout;
    // The series and labels died with the view. drawColorPatches writes only the first count
    // entries, so without this a later call with fewer lights would leave dangling pointers in the
    // rest.
    std::fill(&xyPatchSeries[0], &xyPatchSeries[0] + kMaxLights, nullptr);
    // The two-dimensional array is contiguous, so it is filled as one run of kMaxLights * kPatches
    // pointers.
    std::fill(&xyPatchLabels[0][0], &xyPatchLabels[0][0] + kMaxLights * kPatches, nullptr);
    xyTrackPoint = nullptr;

    xyChart = new Chart();
    xyChart->setTitle(QStringLiteral("White Point Condition (XY Domain)"));
    xyChart->setAxes(-3, 3, QStringLiteral("X"), QStringLiteral("Y"));
    xyChart->setRectangleMode(true);
    // The view takes ownership of the chart, which is why deleting the view is enough on the next
    // call. It gets its own parent when the layout is set on the widget.
    xyChartView = new ChartView(xyChart, nullptr);
    xyChartLayout = new QVBoxLayout();
    xyChartLayout->addWidget(xyChartView);
    ui->widgetWPC_XY->setLayout(xyChartLayout);
    connect(xyChartView, &ChartView::signalUpdateLebelPos, this, &AwbWpcWidget::slotInitPointLabelXY);
    connect(xyChart, &Chart::signalUpdateLebelPos, this, &AwbWpcWidget::slotInitPointLabelXY);
    // Sender and receiver are both this widget and outlive the charts, so a plain connect would
    // add one more call of the slot with each rebuild. The two connections above need no such
    // guard, as they vanish with the old view and chart.
    connect(this, &AwbWpcWidget::signalUpdateLebelPosXY, this, &AwbWpcWidget::slotInitPointLabelXY,
            Qt::UniqueConnection);

    for (auto &r : uvRegions)
        r.reset();
    for (auto &r : excludeRegions)
        r.reset();
    delete uvChartView;
    delete uvChartLayout;
    std::fill(&uvPatchSeries[0], &uvPatchSeries[0] + kMaxLights, nullptr);
    std::fill(&uvPatchLabels[0][0], &uvPatchLabels[0][0] + kMaxLights * kPatches, nullptr);
    uvTrackPoint = nullptr;

    uvChart = new Chart();
    uvChart->setTitle(QStringLiteral("White Point Condition (UV Domain)"));
    // Same steps as for XY, but the axes run from 0 to 255, so the tracked point's starting
    // position (0, 0) lies on this chart and must be hidden to stay out of sight.
    uvChart->setAxes(0, 255, QStringLiteral("U"), QStringLiteral("V"));
    uvChart->setRectangleMode(false);
    uvChartView = new ChartView(uvChart, nullptr);
    uvChartLayout = new QVBoxLayout();
    uvChartLayout->addWidget(uvChartView);
    ui->widgetWPC_UV->setLayout(uvChartLayout);
    connect(uvChartView, &ChartView::signalUpdateLebelPos, this, &AwbWpcWidget::slotInitPointLabelUV);
    connect(uvChart, &Chart::signalUpdateLebelPos, this, &AwbWpcWidget::slotInitPointLabelUV);
    connect(this, &AwbWpcWidget::signalUpdateLebelPosUV, this, &AwbWpcWidget::slotInitPointLabelUV,
            Qt::UniqueConnection);
    connect(this, &AwbWpcWidget::signalUpdateColorPatchDisplay, this, &AwbWpcWidget::slotUpdateColorPatchDisplay,
            Qt::UniqueConnection);

    // The draw methods take their geometry from state, so it has to be filled again after this
    // call and before they run.
    awb_calib::clearChartData(state);
}

// Deleting a widget also takes it out of its layout. The pointers must become null, because
// drawRegionsUV reuses a check box or swatch whose pointer is set and creates one only where it is
// null.
void AwbWpcWidget::clearLightLegendWidgets()
{
    for (int i = 0; i < kMaxLights; ++i) {
        delete lightCheckBoxes[i];
        lightCheckBoxes[i] = nullptr;
        delete lightSwatches[i];
        lightSwatches[i] = nullptr;
    }
}

// Shared by both charts: points, series and labels are parallel arrays indexed by light, points
// being read and the other two filled. Every light gets one scatter series in its table colour
// plus kPatches number labels.
void AwbWpcWidget::drawColorPatches(Chart *chart, ChartView *view, const std::vector<awb_calib::WpcPoint> *points,
                                    QScatterSeries **series, QLabel *(*labels)[kPatches], int markerSize,
                                    int count, const QStringList &names)
{
    if (!chart || !view)
        return;
    // A negative count draws nothing and a count above kMaxLights is cut, which keeps the loop
    // inside the three arrays and the colour table.
    count = std::max(0, std::min(count, int(kMaxLights)));
    for (int i = 0; i < count; ++i) {
        auto *patches = new QScatterSeries();
        for (const awb_calib::WpcPoint &p : points[i])
            patches->append(p.x, p.y);
        // QStringList::value gives an empty string past the end of the list, so a list of names
        // shorter than count does no harm.
        patches->setName(names.value(i));
        patches->setMarkerSize(markerSize);
        patches->setBorderColor(Qt::black);
        patches->setBrush(QBrush(tableColor(i)));
        chart->addSeries(patches);
        chart->attachAxes(patches);
        // The chart owns the series; the array only borrows the pointer and is reset when the
        // chart goes.
        series[i] = patches;
        for (int j = 0; j < kPatches; ++j) {
            // Labels count from 1, so patch index 0 shows "1". They are children of the view and
            // deleted with it, and kPatches of them are made even if the light has fewer points.
            auto *label = new QLabel(QString::number(j + 1), view);
            label->setStyleSheet(QStringLiteral("font-size:12px; color:#000000"));
            label->hide();
            labels[i][j] = label;
        }
    }
}

// The marker size is passed in because UV and XY patches are sized separately; everything else
// about the drawing is shared.
void AwbWpcWidget::drawColorPatchesUV(int count, const QStringList &names)
{
    drawColorPatches(uvChart, uvChartView, state.uvPatchPoints, uvPatchSeries, uvPatchLabels, uvPatchMarkerSize,
                     count, names);
}

void AwbWpcWidget::drawColorPatchesXY(int count, const QStringList &names)
{
    drawColorPatches(xyChart, xyChartView, state.xyPatchPoints, xyPatchSeries, xyPatchLabels, xyPatchMarkerSize,
                     count, names);
}

// Besides the UV outlines this builds the check box and swatch of each light. drawRegionsXY does
// not, so the display controls depend on this method having run.
void AwbWpcWidget::drawRegionsUV(int count, const QStringList &names)
{
    if (!uvChart)
        return;
    count = std::max(0, std::min(count, int(kMaxLights)));
    for (int i = 0; i < count; ++i) {
        QAreaSeries *area = addRangeArea(uvChart, state.uvRegionCorners[i], tableColor(i), uvRegionPenWidth,
                                         Qt::SolidLine);
        area->setName(names.value(i));
        // The widget owns the region and the chart receives a bare pointer. That is why
        // initWpcCharts releases the regions itself instead of leaving them to the chart.
        uvRegions[i] = std::make_unique<WpcRegion>(area);
        uvChart->addRegion(uvRegions[i].get());

        // A box kept from an earlier drawing is ticked again, since the new region starts out
        // visible. It is not connected again, or one click would run the slot twice; setChecked
        // emits no clicked(), so the slot does not run here either.
        if (lightCheckBoxes[i]) {
            lightCheckBoxes[i]->setText(names.value(i));
            lightCheckBoxes[i]->setChecked(true);
        } else {
            lightCheckBoxes[i] = new QCheckBox(names.value(i));
            lightCheckBoxes[i]->setChecked(true);
            // Row i + 1 leaves row 0 of the grid free: light 0 sits in row 1, with its box in
            // column 0 and its swatch in column 1.
            ui->gridLayoutAwbDisplayControl->addWidget(lightCheckBoxes[i], i + 1, 0);
            connect(lightCheckBoxes[i], &QCheckBox::clicked, this, &AwbWpcWidget::awb_display_light_on_clicked);
        }
        if (lightSwatches[i]) {
            lightSwatches[i]->clear();
        } else {
            lightSwatches[i] = new QLabel();
            ui->gridLayoutAwbDisplayControl->addWidget(lightSwatches[i], i + 1, 1);
        }
        // Without auto-fill the label would not paint the palette's Window colour set below.
        lightSwatches[i]->setAutoFillBackground(true);
        QPalette palette = lightSwatches[i]->palette();
        palette.setColor(QPalette::Window, tableColor(i));
        lightSwatches[i]->setPalette(palette);
    }
    hideAreaLegendMarkers(uvChart);
}

// Each light fills two neighbouring slots: 2 * i holds the big dashed outline and 2 * i + 1 the
// normal solid one, so light 3 uses 6 and 7. The regions are added to the chart in the same order,
// and awb_fast_calulate_earlier_range_on_clicked asks the chart for corners by these numbers.
void AwbWpcWidget::drawRegionsXY(int count, const QStringList &names)
{
    if (!xyChart)
        return;
    count = std::max(0, std::min(count, int(kMaxLights)));
    for (int i = 0; i < count; ++i) {
        QAreaSeries *big =
            addRangeArea(xyChart, state.xyBigCorners[i], tableColor(i), xyRegionPenWidth, Qt::DashLine);
        big->setName(names.value(i));
        xyRegions[2 * i] = std::make_unique<WpcRegion>(big);
        xyChart->addRegion(xyRegions[2 * i].get());
        QAreaSeries *normal =
            addRangeArea(xyChart, state.xyNormalCorners[i], tableColor(i), xyRegionPenWidth, Qt::SolidLine);
        normal->setName(names.value(i));
        xyRegions[2 * i + 1] = std::make_unique<WpcRegion>(normal, big);
        xyChart->addRegion(xyRegions[2 * i + 1].get());
        // The link from big to normal is made last because the normal area does not exist when the
        // big region is created. The other direction is given in the constructor above.
        xyRegions[2 * i]->setInner(normal);
    }
    hideAreaLegendMarkers(xyChart);
}

// Mode 1 allows 0 to 1 in steps of 1/64, any other mode 0 to 5 in steps of 0.1. A spin box pulls
// its value into a new range and reports the change, so 2.5 becomes 1 on a switch to mode 1;
// callers therefore set the range first and the wanted value afterwards.
void AwbWpcWidget::setWeightRangeForMode(int mode)
{
    if (mode == 1) {
        ui->dSpinWeightInclude->setRange(0, 1);
        ui->dSpinWeightInclude->setSingleStep(0.015625);
    } else {
        ui->dSpinWeightInclude->setRange(0, 5);
        ui->dSpinWeightInclude->setSingleStep(0.1);
    }
}

// Rebuilds the list and the outlines of the exclusion ranges from state. List entry i stands for
// range i, including the empty ones, and the slots rely on that match.
void AwbWpcWidget::drawExcludeRanges()
{
    using W = AwbWpcWidget;
    QComboBox *list = ui->comboAWBExcludeWPCList;
    const auto listChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    const auto weightChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    // Clearing and refilling the list moves its current index, which would run the slot on
    // half-built data. Disconnecting first also keeps repeated calls from stacking up connections.
    disconnect(list, listChanged, this, &W::awb_exclude_range_list_on_changed);
    list->clear();
    disconnect(ui->dSpinWeightInclude, weightChanged, this, &W::awb_exclude_range_WeightInclude_setValue);
    disconnect(ui->comboAWBExcludeWPCMode, listChanged, this, &W::awb_exclude_range_mode_on_changed);

    bool firstDrawn = true;
    for (int i = 0; i < kExcludeRanges; ++i) {
        const int domain = state.excludeDomain[i];
        // Domain 0 selects the UV chart and 1 the XY chart; any other value marks a free entry.
        Chart *chart = domain == 0 ? uvChart : domain == 1 ? xyChart : nullptr;
        if (domain < 0 || domain > 1 || !chart) {
            list->insertItem(i, QString::number(i) + QStringLiteral(" Empty"));
            continue;
        }
        QAreaSeries *area = addRangeArea(chart, state.excludeCorners[i], QColor(QStringLiteral("#010101")), 4,
                                         Qt::SolidLine);
        list->insertItem(i, QString::number(i) + (domain == 1 ? QStringLiteral(" XY") : QStringLiteral(" UV")));
        excludeRegions[i] = std::make_unique<WpcRegion>(area);
        chart->setExcludeRange(i, excludeRegions[i].get());
        // One range at a time is shown, counted over both charts: with ranges 2 (UV) and 5 (XY)
        // present, 2 stays visible and 5 starts hidden.
        if (!firstDrawn)
            area->setVisible(false);
        firstDrawn = false;
    }
    connect(list, listChanged, this, &W::awb_exclude_range_list_on_changed);

    // Platforms 2 to 4: range 0's mode and weight, the range before the value, and only then the
    // slots, so that the set-up writes nothing into the model.
    if (usesV32()) {
        // Mode 1 is entry 0 of the combo box; every other stored value is shown as entry 1 and
        // gets the weight range of mode 3.
        const int mode = calibV32.extraWpRange[0].mode;
        ui->comboAWBExcludeWPCMode->setCurrentIndex(mode == 1 ? 0 : 1);
        setWeightRangeForMode(mode == 1 ? 1 : 3);
        // With keyboard tracking off the box reports a typed number once editing ends, not after
        // each key, so a half-typed weight never reaches the model.
        ui->dSpinWeightInclude->setKeyboardTracking(false);
        ui->dSpinWeightInclude->setValue(double(state.excludeWeights[0]));
        connect(ui->dSpinWeightInclude, weightChanged, this, &W::awb_exclude_range_WeightInclude_setValue);
        connect(ui->comboAWBExcludeWPCMode, listChanged, this, &W::awb_exclude_range_mode_on_changed);
    }
    hideAreaLegendMarkers(xyChart);
}

void AwbWpcWidget::createTrackPointUV()
{
    if (!uvChart)
        return;
    uvTrackPoint = new QScatterSeries();
    // This is only a starting position. It lies within the axes of 0 to 255, so the point is
    // hidden before it joins the chart.
    uvTrackPoint->append(0, 0);
    uvTrackPoint->setMarkerSize(trackPointMarkerSize);
    uvTrackPoint->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    uvTrackPoint->setPointLabelsVisible(false);
    showTrackPoint(uvTrackPoint, false);
    uvChart->addSeries(uvTrackPoint);
    uvChart->attachAxes(uvTrackPoint);
}

void AwbWpcWidget::createTrackPointXY()
{
    if (!xyChart)
        return;
    xyTrackPoint = new QScatterSeries();
    // Both coordinates lie outside the axes of -3 to 3, so the starting position is off the
    // visible plane.
    xyTrackPoint->append(-4, -4);
    xyTrackPoint->setMarkerSize(trackPointMarkerSize);
    xyTrackPoint->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    xyTrackPoint->setPointLabelsVisible(false);
    showTrackPoint(xyTrackPoint, false);
    xyChart->addSeries(xyTrackPoint);
    xyChart->attachAxes(xyTrackPoint);
}

// Slot 2 * i holds the dashed outer outline of range i and 2 * i + 1 the solid inner one, both in
// the same colour. The outer area comes first because the inner region is built with a pointer to
// it.
void AwbWpcWidget::drawEarlierRanges()
{
    if (!xyChart)
        return;
    const bool shown = ui->ckbAWBShowEarlierRange->isChecked();
    for (int i = 0; i < kEarlierRanges; ++i) {
        // A range is drawn only if both of its outlines have corners, so a pair is never left half
        // drawn.
        if (state.earlierInnerCorners[i].empty() || state.earlierOuterCorners[i].empty())
            continue;
        const QColor color = tableColor(36 - i);
        QAreaSeries *outer = addRangeArea(xyChart, state.earlierOuterCorners[i], color, 3, Qt::DashLine);
        earlierRegions[2 * i] = std::make_unique<WpcRegion>(outer);
        xyChart->setEarlierRange(2 * i, earlierRegions[2 * i].get());
        // A redraw follows the check box as it stands, so recomputing the ranges does not bring
        // hidden ones into view.
        earlierRegions[2 * i]->setHidden(!shown);
        QAreaSeries *inner = addRangeArea(xyChart, state.earlierInnerCorners[i], color, 3, Qt::SolidLine);
        earlierRegions[2 * i + 1] = std::make_unique<WpcRegion>(inner, outer);
        xyChart->setEarlierRange(2 * i + 1, earlierRegions[2 * i + 1].get());
        earlierRegions[2 * i + 1]->setHidden(!shown);
    }
    hideAreaLegendMarkers(xyChart);
}
