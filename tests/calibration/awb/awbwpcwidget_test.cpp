// The white-point-condition editor: its form and construction per platform, the host calls, the
// label and display slots, and the drawing of both charts from a record or from the state.
#include "wpcwidget_fixture.h"

#include "awbfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace wpctest;
using QtCharts::QAreaSeries;
using QtCharts::QScatterSeries;

// Looks a control up by object name at any depth. The result is null when the name is missing or
// the type differs, so a renamed or replaced control fails the check that follows.
template <typename T>
T *child(AwbWpcWidget &w, const char *name)
{
    return w.findChild<T *>(QString::fromLatin1(name));
}

TEST(AwbWpcWidget, FormControlsAndTheirStartingStates)
{
    Editor e(1, false);
    AwbWpcWidget &w = *e;
    EXPECT_EQ(w.size(), QSize(1303, 740));
    // One expected button. They are all read as QAbstractButton, which covers push buttons and
    // check boxes alike.
    struct Row {
        const char *name;
        const char *text;
        bool enabled;
        int checked; // -1: no check box
    };
    const Row rows[] = {
        {"checkAWBOTPCalibrate", "OTP Enable", true, 0},
        {"btnOTPSetting", "Setting", false, -1},
        {"ckbAWBDefaultUseXMLUV", "Use the UV Region of IQ File", true, 0},
        {"ckbAWBDefaultUseXMLXY", "Use the XY Region of IQ File", true, 0},
        {"ckbAwbCalibPreApplyLSC", "Pre-Apply LSC Parameter", true, 1},
        {"ckbAWBDisplayNeutralOnly", "Only Neutral Patch", false, 0},
        {"btnAwbWriteWpcParam", "Write WPC Param", true, -1},
        {"btnAwbReadWpcParam", "Read WPC Param", true, -1},
        {"btnAWBDeleteEcludeWPC", "Delete this Range", true, -1},
        {"btnAWBNewExcludeUV", "New Exclude Range in UV", true, -1},
        {"btnAWBNewExcludeXY", "New Exclude Range in XY", true, -1},
        {"ckbAWBShowExcludeRange", "Show Exclude Range", true, 1},
        {"ckbAWBAdjustExcludeRange", "Adjust Exclude Range", true, 0},
        {"ckbAWBShowEarlierRange", "Show Earlier Range", false, 0},
        {"btnFastCalulateXY", "Fast Calulate XY", false, -1},
        {"pushButtonHideWpcMenu", "<", true, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto *button = child<QAbstractButton>(w, row.name);
        // Ends the test at the first missing control, since the lines below dereference it.
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromLatin1(row.text));
        EXPECT_EQ(button->isEnabled(), row.enabled);
        if (row.checked >= 0)
            EXPECT_EQ(button->isChecked(), row.checked == 1);
    }
    QTabWidget *tabs = e.form().tabWidgetAwbCalibration;
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Options");
    // In a tab's text a single ampersand marks a shortcut key, so Qt shows the doubled one as one
    // "&".
    EXPECT_EQ(tabs->tabText(1), "WPC (UV Domain && XY Domain)");
    EXPECT_EQ(tabs->tabText(2), "WPC (YUV Domain)");
    EXPECT_EQ(tabs->currentIndex(), 0);
    for (const char *name : {"comboAWBXyRefLight", "comboAWBXyIgnoreLight", "comboAWBTempDefaultLight",
                             "comboAWBSpatialLight1", "comboAWBSpatialLight2", "comboAWBSingleColorEstLight1",
                             "comboAWBSingleColorEstLight2", "comboAWBSingleColorEstLight3", "comboAWBExcludeWPCList"})
        EXPECT_NE(child<QComboBox>(w, name), nullptr) << name;
    QDoubleSpinBox *weight = e.form().dSpinWeightInclude;
    EXPECT_EQ(weight->decimals(), 6);
    EXPECT_EQ(weight->maximum(), 1.0);
    // The step is 1/64, which needs exactly the six decimals checked above; with fewer, the box
    // would round the values it steps through. The maximum of 1 is only the starting one, and a
    // mode-3 range raises it.
    EXPECT_EQ(weight->singleStep(), 0.015625);
    EXPECT_EQ(e.form().pushButtonHideWpcMenu->size(), QSize(20, 100));
    EXPECT_GE(e.form().widgetWPC_UV->minimumSize().width(), 705);
    EXPECT_GE(e.form().widgetWPC_XY->minimumSize().height(), 609);
    const QStringList dis{"Light Names", "U0", "U1", "U2", "U3", "U4", "U5"};
    const QStringList thd{"Light Names", "Th0", "Th1", "Th2", "Th3", "Th4", "Th5"};
    // Both tables share a layout: the light's name in column 0, then six values, so value k stands
    // in column k + 1.
    for (auto table : {std::make_pair(e.form().tableAWBYUV_Dis, dis), std::make_pair(e.form().tableAWBYUV_Thd, thd)}) {
        ASSERT_EQ(table.first->columnCount(), 7);
        // The vertical header has no sections while the table has no rows, and the resize mode of
        // row 0 is asked for below.
        table.first->setRowCount(1);
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(table.first->horizontalHeaderItem(c)->text(), table.second.at(c));
        EXPECT_FALSE(table.first->verticalHeader()->isVisible());
        EXPECT_EQ(table.first->horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
        EXPECT_EQ(table.first->verticalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    }
    // isHidden reports the widget's own hidden flag, so the check means something even while the
    // editor itself is not on screen.
    EXPECT_TRUE(e.form().groupBoxAwbTuning->isHidden());
    // Both charts exist with their titles and axes.
    ASSERT_TRUE(w.uvChart && w.xyChart);
    EXPECT_EQ(w.uvChart->title(), "White Point Condition (UV Domain)");
    EXPECT_EQ(w.xyChart->title(), "White Point Condition (XY Domain)");
    EXPECT_EQ(w.uvChart->xAxisMax(), 255);
    EXPECT_EQ(w.xyChart->xAxisMin(), -3);
    EXPECT_EQ(w.uvChartView->parentWidget(), e.form().widgetWPC_UV);
    EXPECT_EQ(w.xyChartView->parentWidget(), e.form().widgetWPC_XY);
}

// Platforms 0 and 1 work on the V21 record and 2 to 4 on the V32 record. Only the latter have a
// weight and a mode per exclusion range, so those two controls are off, and the mode list empty,
// on the first two.
TEST(AwbWpcWidget, ConstructionPerPlatform)
{
    for (int platform = 0; platform <= 4; ++platform) {
        SCOPED_TRACE(platform);
        Editor e(platform, false);
        const bool v32 = platform >= 2;
        EXPECT_EQ(e.form().dSpinWeightInclude->isEnabled(), v32);
        EXPECT_EQ(e.form().comboAWBExcludeWPCMode->isEnabled(), v32);
        if (v32) {
            ASSERT_EQ(e.form().comboAWBExcludeWPCMode->count(), 2);
            EXPECT_EQ(e.form().comboAWBExcludeWPCMode->itemText(0), "CALIB_AWB_EXCLUDE_WP_MODE");
            // The item data carries the mode number beside the text; here it equals the index.
            EXPECT_EQ(e.form().comboAWBExcludeWPCMode->itemData(0).toInt(), 0);
            EXPECT_EQ(e.form().comboAWBExcludeWPCMode->itemText(1), "CALIB_AWB_ETR_LIGHT_SOUR_MODE");
            EXPECT_EQ(e.form().comboAWBExcludeWPCMode->itemData(1).toInt(), 1);
        } else {
            EXPECT_EQ(e.form().comboAWBExcludeWPCMode->count(), 0);
        }
        EXPECT_EQ(e->rawWidth, -1);
        EXPECT_EQ(e->lightCount, 0);
        EXPECT_EQ(e->calibV21.lightSourceNum, 0);
        // Equal addresses show that both names mean one record, so what is written through one is
        // seen through the other.
        EXPECT_EQ(&e->calibV32, &e->records.calibV32);
        // The range list stays empty until a load fills it with one entry per slot.
        EXPECT_EQ(e.form().comboAWBExcludeWPCList->count(), 0);
    }
}

// Covers the calls a host window makes: the tracked point before and after a load, removing the
// Options tab, folding the menu, the OTP controls, the tuning group and the log signal.
TEST(AwbWpcWidget, HostCalls)
{
    Editor e(0);
    // The markers do not exist yet: nothing moves.
    e->setTrackPoint(200, 100, 512, -1024);
    ASSERT_TRUE(e.load(lightList(3)));
    ASSERT_TRUE(e->uvTrackPoint && e->xyTrackPoint);
    EXPECT_EQ(e->uvTrackPoint->at(0), QPointF(0, 0));
    // The XY axis starts at -3, so (-4, -4) parks the marker outside the plot until a point is
    // set.
    EXPECT_EQ(e->xyTrackPoint->at(0), QPointF(-4, -4));
    EXPECT_FALSE(e->uvTrackPoint->pointsVisible());
    EXPECT_EQ(e->uvTrackPoint->color().alpha(), 0); // scatter markers draw whatever pointsVisible says
    EXPECT_EQ(e->xyTrackPoint->markerShape(), QScatterSeries::MarkerShapeRectangle);
    EXPECT_EQ(e->xyTrackPoint->markerSize(), 12);
    e->setTrackPoint(200, 100, 512, -1024);
    EXPECT_EQ(e->uvTrackPoint->at(0), QPointF(200, 100));
    // The XY arguments come in 1/1024 units: 512 becomes 0.5 and -1024 becomes -1. The UV pair is
    // taken as it is.
    EXPECT_EQ(e->xyTrackPoint->at(0), QPointF(0.5, -1.0));
    e->setTrackPointV32(12.5f, 40.25f, 100, 300);
    EXPECT_EQ(e->uvTrackPoint->at(0), QPointF(12.5, 40.25));
    // The V32 call takes UV as floats and scales XY in the same way. 100/1024 is 0.09765625, exact
    // in a float, so widening it to double adds no error.
    EXPECT_EQ(e->xyTrackPoint->at(0), QPointF(double(100.0f / 1024.0f), double(300.0f / 1024.0f)));
    e->setTrackPointVisible(true);
    EXPECT_TRUE(e->uvTrackPoint->pointsVisible());
    EXPECT_TRUE(e->xyTrackPoint->pointsVisible());
    // Making the markers visible must also restore an opaque colour, because hiding them set the
    // alpha to 0. QColor(0, 0, 0) has full alpha, so this comparison would catch a marker left
    // transparent.
    EXPECT_EQ(e->xyTrackPoint->color(), QColor(0, 0, 0));
    EXPECT_EQ(e->uvTrackPoint->borderColor(), QColor(0, 0, 0));

    // Options tab: removed once.
    e->removeOptionsTab();
    EXPECT_EQ(e.form().tabWidgetAwbCalibration->count(), 2);
    // A second call must find nothing to remove. If it removed the tab at index 0 again, the UV
    // and XY page would be lost.
    e->removeOptionsTab();
    EXPECT_EQ(e.form().tabWidgetAwbCalibration->count(), 2);
    EXPECT_EQ(e.form().tabWidgetAwbCalibration->tabText(0), "WPC (UV Domain && XY Domain)");

    // The menu folds and unfolds.
    e.form().pushButtonHideWpcMenu->click();
    EXPECT_TRUE(e.form().widgetWpcMenu->isHidden());
    EXPECT_EQ(e.form().pushButtonHideWpcMenu->text(), ">");
    e.form().pushButtonHideWpcMenu->click();
    EXPECT_FALSE(e.form().widgetWpcMenu->isHidden());
    EXPECT_EQ(e.form().pushButtonHideWpcMenu->text(), "<");

    // OTP controls; the tuning group; the log signal.
    e->setOtpChecked(true);
    EXPECT_TRUE(e->isOtpChecked());
    e->setOtpEnabled(true);
    EXPECT_TRUE(e.form().btnOTPSetting->isEnabled());
    e->setTuningGroupHidden(false);
    EXPECT_FALSE(e.form().groupBoxAwbTuning->isHidden());
    // The spy has to exist before the call, since it records only what is emitted after it is
    // attached.
    QSignalSpy log(e.widget.get(), &AwbWpcWidget::signalSendDebugInfo);
    e->sendDebugInfo("->INFO(AWB): line");
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.at(0).at(0).toString(), "->INFO(AWB): line");
}

// Follows the record's floats into the two YUV tables as text, then the state's values through the
// slot, then checks what a smaller load does to rows that already exist.
TEST(AwbWpcWidget, YuvTablesTakeSixSignificantDigits)
{
    Editor e(0);
    AwbCalibDataV21 &r = e->calibV21;
    fillV21(r, lightList(2));
    r.rtYuvRegion[1].thcurve_u[5] = 142.0f;
    r.rtYuvRegion[1].thcure_th[3] = 0.76f;
    r.rtYuvRegion[1].thcure_th[4] = 1.23456789f;
    r.rtYuvRegion[1].thcurve_u[0] = 1234567.0f;
    // The load copies the record into the editor, so the record is changed before it, not after.
    ASSERT_TRUE(e->initWpcFromIq());
    EXPECT_EQ(e.form().tableAWBYUV_Dis->rowCount(), 2);
    EXPECT_EQ(e.form().tableAWBYUV_Dis->item(1, 0)->text(), "TL84");
    EXPECT_EQ(e.form().tableAWBYUV_Thd->item(1, 0)->text(), "TL84");
    // thcurve_u[5] lands in column 6, because column 0 holds the name.
    EXPECT_EQ(e.form().tableAWBYUV_Dis->item(1, 6)->text(), "142");
    EXPECT_EQ(e.form().tableAWBYUV_Thd->item(1, 4)->text(), "0.76");
    EXPECT_EQ(e.form().tableAWBYUV_Thd->item(1, 5)->text(), "1.23457");
    EXPECT_EQ(e.form().tableAWBYUV_Dis->item(1, 1)->text(), "1.23457e+06");
    // The slot writes the same texts from the state.
    e->state.yuvRegionParams[0].thcure_th[0] = 0.125f;
    // The slot reads the state and not the record, so the value written to the state appears
    // without another load.
    e->slotUpdateAwbYuvDisThd();
    EXPECT_EQ(e.form().tableAWBYUV_Thd->item(0, 1)->text(), "0.125");

    // A load of fewer lights leaves the rows beyond them as they were.
    fillV21(r, lightList(5));
    ASSERT_TRUE(e->initWpcFromIq());
    e.form().tableAWBYUV_Dis->item(4, 1)->setText("77");
    // Clears what the five-light fill left in the record, so that the next load sees three lights
    // and nothing else.
    std::memset(&r, 0, sizeof r);
    fillV21(r, lightList(3));
    ASSERT_TRUE(e->initWpcFromIq());
    // The row count grew from 2 to 5 and does not shrink for three lights. Row 4 keeps its edited
    // text and row 3 its old name, so the row count must not be taken for the number of lights.
    EXPECT_EQ(e.form().tableAWBYUV_Dis->rowCount(), 5);
    EXPECT_EQ(e.form().tableAWBYUV_Dis->item(4, 1)->text(), "77");
    EXPECT_EQ(e.form().tableAWBYUV_Dis->item(3, 0)->text(), "D50");
}

TEST(AwbWpcWidget, DrawingFromTheRecordWithoutChartMeasurements)
{
    // One platform per record type: 0 reads V21 and 3 reads V32. The expected regions are the same
    // for both; only the earlier ranges and their controls differ.
    for (int platform : {0, 3}) {
        SCOPED_TRACE(platform);
        Editor e(platform);
        AwbWpcWidget &w = *e;
        ASSERT_TRUE(e.load(lightList(4)));
        EXPECT_EQ(w.lightCount, 4);
        EXPECT_EQ(w.state.shownLightCount, 4);
        EXPECT_EQ(e.form().tabWidgetAwbCalibration->currentWidget(), e.form().tabWPC_UVXY);
        // Regions: UV i is light i, XY 2i big and 2i + 1 normal, linked.
        EXPECT_EQ(w.uvChart->regionTotal(), 4);
        EXPECT_EQ(w.xyChart->regionTotal(), 8);
        // The expected centre of light 2, checked against UV region 2 and against XY region 4, its
        // big one.
        const LightLayout l = layoutOf(2);
        const QVector<QPointF> uv = cornersOf(w.uvChart, 2);
        ASSERT_EQ(uv.size(), 4);
        // Corners run upper left, upper right, lower left, lower right. Index 0 is thus the centre
        // minus half the width and plus half the height, here 8 and 10, and index 3 is the
        // opposite corner.
        EXPECT_FLOAT_EQ(uv[0].x(), l.uvX - 8);
        EXPECT_FLOAT_EQ(uv[0].y(), l.uvY + 10);
        EXPECT_FLOAT_EQ(uv[3].x(), l.uvX + 8);
        EXPECT_FLOAT_EQ(uv[3].y(), l.uvY - 10);
        const QVector<QPointF> big = cornersOf(w.xyChart, 4);
        EXPECT_NEAR(big[0].x(), l.xyX - 0.15, 1e-6);
        EXPECT_NEAR(big[2].y(), l.xyY - 0.11, 1e-6);
        // A light's two XY regions point at each other's area: the normal one knows its outer, the
        // big one its inner. Comparing pointers shows they are linked to the very series on the
        // chart and not to copies.
        EXPECT_EQ(w.xyRegions[5]->outer(), w.xyRegions[4]->area());
        EXPECT_EQ(w.xyRegions[4]->inner(), w.xyRegions[5]->area());
        // The dashed outline is the big region, the solid one the normal region.
        EXPECT_EQ(w.xyRegions[4]->area()->pen().style(), Qt::DashLine);
        EXPECT_EQ(w.xyRegions[5]->area()->pen().style(), Qt::SolidLine);
        EXPECT_EQ(w.uvRegions[1]->area()->pen().color(), QColor("#0000ff"));
        EXPECT_EQ(w.uvRegions[1]->area()->pen().width(), 3);
        // The fill: a gradient over nothing whose one stop is the outline colour, transparent.
        const QGradient *fill = w.uvRegions[1]->area()->brush().gradient();
        ASSERT_NE(fill, nullptr);
        ASSERT_EQ(fill->stops().size(), 1);
        EXPECT_EQ(fill->stops()[0].second, QColor(0, 0, 255, 0));
        // No measurements: no patch series, no labels; the legends show the tracked point only.
        for (int i = 0; i < 4; ++i) {
            // An absent measurement leaves null pointers in these arrays, so code that walks them
            // has to test each entry.
            EXPECT_EQ(w.uvPatchSeries[i], nullptr);
            EXPECT_EQ(w.xyPatchLabels[i][0], nullptr);
        }
        EXPECT_EQ(visibleLegend(w.uvChart), QStringList{QString()});
        EXPECT_EQ(visibleLegend(w.xyChart), QStringList{QString()});
        w.slotInitPointLabelUV(); // nothing to place
        // The light list: a check box and a swatch per light.
        ASSERT_NE(w.lightCheckBoxes[3], nullptr);
        EXPECT_EQ(w.lightCheckBoxes[3]->text(), "D50");
        EXPECT_TRUE(w.lightCheckBoxes[3]->isChecked());
        EXPECT_EQ(w.lightSwatches[3]->palette().color(QPalette::Window), QColor("#00ff00"));
        // Four lights fill the entries 0 to 3, and the next one stays null.
        EXPECT_EQ(w.lightCheckBoxes[4], nullptr);
        // Earlier ranges: drawn on V32 with four lights (derived from the ranges), and the controls enabled.
        const bool v32 = platform >= 2;
        // The controls need a V32 platform and, as the three-light test shows, more than three
        // lights; four are enough.
        EXPECT_EQ(e.form().ckbAWBShowEarlierRange->isEnabled(), v32);
        EXPECT_EQ(e.form().btnFastCalulateXY->isEnabled(), v32);
        EXPECT_EQ(w.earlierRegions[0] != nullptr, v32);
    }
}

// First the derived case, where three lights give no earlier ranges, then the record's own ranges,
// which are drawn once the mode is 1 and four lights are present.
TEST(AwbWpcWidget, ThreeV32LightsDrawNoEarlierRangesAndKeepTheControlsOff)
{
    Editor e(2);
    ASSERT_TRUE(e.load(lightList(3)));
    for (auto &r : e->earlierRegions)
        EXPECT_EQ(r, nullptr);
    EXPECT_FALSE(e.form().ckbAWBShowEarlierRange->isEnabled());
    EXPECT_FALSE(e.form().btnFastCalulateXY->isEnabled());
    // Fixed earlier ranges of the record are drawn in the colours counted down from the table's end.
    AwbCalibDataV32 &r = e->calibV32;
    fillV32(r, lightList(4));
    r.earlierAwbActMode = 1;
    for (int k = 0; k < 4; ++k) {
        // The order is left, right, top, bottom in 1/1024 units. For k = 1 this is -412, 100, 512,
        // -512. The outer box is larger on each side, and both shift right by 100 per range, so
        // each range has its own corners.
        const int32_t inner[4] = {-512 + 100 * k, 0 + 100 * k, 512, -512};
        const int32_t outer[4] = {-1024 + 100 * k, 512 + 100 * k, 1024, -1024};
        std::copy(inner, inner + 4, r.earlierAwbActXyRegion[k].normal);
        std::copy(outer, outer + 4, r.earlierAwbActXyRegion[k].big);
    }
    ASSERT_TRUE(e->initWpcFromIq());
    // Range k owns region 2k as its outer and 2k + 1 as its inner box, so 3 is the inner box of
    // range 1 and 7 that of range 3.
    ASSERT_NE(e->earlierRegions[3], nullptr);
    EXPECT_EQ(e->earlierRegions[3]->area()->pen().color(), QColor("#8fbc8f"));
    EXPECT_EQ(e->earlierRegions[7]->area()->pen().color(), QColor("#8b0000"));
    EXPECT_EQ(e->earlierRegions[6]->area()->pen().style(), Qt::DashLine);
    EXPECT_EQ(e->earlierRegions[7]->outer(), e->earlierRegions[6]->area());
    // Unlike a light's regions, this pair is linked one way only: the inner box knows its outer,
    // while the outer box has no inner set.
    EXPECT_EQ(e->earlierRegions[6]->inner(), nullptr);
    EXPECT_FALSE(e->earlierRegions[6]->area()->isVisible()); // "Show Earlier Range" unchecked
    QVector<QPointF> c;
    ASSERT_TRUE(e->xyChart->earlierRangeCorners(3, c));
    // Region 3 is the inner box of range 1. Its first corner is left and top: -412/1024 and
    // 512/1024 = 0.5.
    EXPECT_EQ(c[0], QPointF(-412.0 / 1024, 0.5));
    EXPECT_TRUE(e.form().ckbAWBShowEarlierRange->isEnabled());
}

// A stored range counts only if its mode is not 0 and its numbers are not all zero. The list names
// each slot by its domain or as empty, and just the selected range is visible.
TEST(AwbWpcWidget, ExclusionRangesListTheirSlotsAndShowTheFirstOnly)
{
    Editor e(1);
    AwbCalibDataV21 &r = e->calibV21;
    fillV21(r, lightList(2));
    // The first two arguments after the range are its domain, 0 for UV and 1 for XY, and its mode.
    // The four numbers are left, right, top and bottom.
    setExcludeRange(r.extraWpRange[0], 1, 1, -512, 512, 1024, 0);
    setExcludeRange(r.extraWpRange[2], 0, 1, 100, 200, 80, 20);
    setExcludeRange(r.extraWpRange[3], 0, 0, 100, 200, 80, 20); // mode 0: empty
    setExcludeRange(r.extraWpRange[4], 1, 3, 0, 0, 0, 0);       // all zero: empty
    ASSERT_TRUE(e->initWpcFromIq());
    e.settle();
    QComboBox *list = e.form().comboAWBExcludeWPCList;
    // Empty slots are listed too, which keeps the list index equal to the slot number.
    ASSERT_EQ(list->count(), 7);
    EXPECT_EQ(list->itemText(0), "0 XY");
    EXPECT_EQ(list->itemText(1), "1 Empty");
    EXPECT_EQ(list->itemText(2), "2 UV");
    EXPECT_EQ(list->itemText(3), "3 Empty");
    EXPECT_EQ(list->itemText(4), "4 Empty");
    EXPECT_TRUE(e->excludeRegions[0]->area()->isVisible());
    // Range 2 is drawn but hidden, since the load leaves slot 0 selected.
    EXPECT_FALSE(e->excludeRegions[2]->area()->isVisible());
    EXPECT_EQ(e->excludeRegions[2]->area()->pen().width(), 4);
    EXPECT_EQ(e->excludeRegions[2]->area()->pen().color(), QColor("#010101"));
    // A UV range of (100, 200, 80, 20) in the first layout: (50, 40) to (100, 10).
    QVector<QPointF> c;
    ASSERT_TRUE(e->uvChart->excludeRangeCorners(2, c));
    // The UV numbers are halved: left 100 to 50, right 200 to 100, top 80 to 40, bottom 20 to 10.
    // The corners follow in the usual order.
    EXPECT_EQ(c, (QVector<QPointF>{{50, 40}, {100, 40}, {50, 10}, {100, 10}}));
    // Choosing range 2 shows it alone; the UV legend keeps its exclusion range's marker (the XY
    // chart hides its area markers).
    list->setCurrentIndex(2);
    e.settle();
    EXPECT_FALSE(e->excludeRegions[0]->area()->isVisible());
    EXPECT_TRUE(e->excludeRegions[2]->area()->isVisible());
    EXPECT_EQ(visibleLegend(e->uvChart), (QStringList{QString(), QString()}));
    EXPECT_EQ(visibleLegend(e->xyChart), QStringList{QString()});
}

// The weight box takes its range before its value: a stored 3 of a mode-3 range shows as 3.
TEST(AwbWpcWidget, AStoredWeightAboveOneShowsWhole)
{
    for (int platform : {2, 3, 4}) {
        SCOPED_TRACE(platform);
        Editor e(platform);
        AwbCalibDataV32 &r = e->calibV32;
        fillV32(r, lightList(2));
        setExcludeRange(r.extraWpRange[0], 0, 3, 160, 320, 480, 320);
        r.extraWpRange[0].weight[0] = 3.0f;
        ASSERT_TRUE(e->initWpcFromIq());
        // A stored mode of 3 selects index 1 of the list, so the record's mode and the list index
        // are different numbers.
        EXPECT_EQ(e.form().comboAWBExcludeWPCMode->currentIndex(), 1);
        EXPECT_EQ(e.form().dSpinWeightInclude->maximum(), 5.0);
        // A spin box clamps to its current range. Set while the maximum was still 1, the value
        // would have become 1 and the stored 3 would be lost on the next save.
        EXPECT_EQ(e.form().dSpinWeightInclude->value(), 3.0);
        EXPECT_EQ(e->state.excludeWeights[0], 3.0f);
        // With keyboard tracking off, typing reports one finished value and not each digit on the
        // way. A call to setValue still reports at once.
        EXPECT_FALSE(e.form().dSpinWeightInclude->keyboardTracking());
        // Connected on every V32 platform: an edit reaches the model.
        e.form().dSpinWeightInclude->setValue(2.5);
        EXPECT_EQ(e->state.excludeWeights[0], 2.5f);
    }
}

// Follows the patch labels through placing at the plot's edges, hiding with the light's check box,
// and moving after a zoom.
TEST(AwbWpcWidget, PatchLabelsFollowThePlotAreaAndTheLightBoxes)
{
    Editor e(0);
    AwbWpcWidget &w = *e;
    fillV21(w.calibV21, lightList(2));
    const std::vector<awbtest::LightSpec> lights = awbtest::standardLights({"A", "TL84"});
    // The names and the measurements filed under them must be in place before the load, which
    // matches one against the other and refuses a set that does not fit.
    w.lightNames = QStringList{"A", "TL84"};
    w.colorInfos["A"] = awbtest::makeColorInfo(lights[0]);
    w.colorInfos["TL84"] = awbtest::makeColorInfo(lights[1]);
    ASSERT_TRUE(w.initWpcFromIq());
    e.settle();
    ASSERT_NE(w.uvPatchSeries[1], nullptr);
    EXPECT_EQ(w.uvPatchSeries[1]->count(), 24);
    EXPECT_EQ(w.uvPatchSeries[1]->name(), "TL84");
    EXPECT_EQ(w.uvPatchSeries[1]->markerSize(), 6);
    EXPECT_EQ(w.uvPatchSeries[1]->brush().color(), QColor("#0000ff"));
    // Each light's patch series appears by name, followed by the unnamed entry of the tracked
    // point.
    EXPECT_EQ(visibleLegend(w.uvChart), (QStringList{"A", "TL84", QString()}));
    ASSERT_NE(w.uvPatchLabels[1][23], nullptr);
    // The text counts from 1 while the arrays count from 0.
    EXPECT_EQ(w.uvPatchLabels[1][23]->text(), "24");
    // The labels are children of the view, not of the chart, so their positions are in view
    // pixels. That is why the plot area is mapped through the scene into the view below.
    EXPECT_EQ(w.uvPatchLabels[1][23]->parentWidget(), w.uvChartView);

    // Patch 0 on the plot area's left edge is shown there; one a hundredth of a unit further out is not.
    const QRectF plot = w.uvChartView->mapFromScene(w.uvChart->mapToScene(w.uvChart->plotArea())).boundingRect();
    // The points are written straight into the state, and the slot then places the labels from
    // there, so no reload is needed.
    w.state.uvPatchPoints[0][0] = {0.0, 100.0};
    w.state.uvPatchPoints[0][1] = {-0.01, 100.0};
    w.state.uvPatchPoints[0][2] = {255.0, 255.0};
    w.slotInitPointLabelUV();
    EXPECT_TRUE(w.uvPatchLabels[0][0]->isVisible());
    EXPECT_EQ(w.uvPatchLabels[0][0]->x(), qRound(plot.left()));
    EXPECT_FALSE(w.uvPatchLabels[0][1]->isVisible());
    EXPECT_TRUE(w.uvPatchLabels[0][2]->isVisible());
    // Both upper limits belong to the plot as well. Chart y grows upwards and widget y downwards,
    // so 255 falls on the top edge.
    EXPECT_EQ(w.uvPatchLabels[0][2]->pos(), QPoint(qRound(plot.right()), qRound(plot.top())));

    // A light's box cleared: its labels and patch series go from both charts.
    w.slotInitPointLabelXY();
    int shownXy = 0;
    for (QLabel *label : w.xyPatchLabels[1])
        shownXy += label->isVisible() ? 1 : 0;
    // At least one XY label must be visible first, or the checks after the click would pass
    // without anything having been hidden.
    ASSERT_GT(shownXy, 0);
    w.lightCheckBoxes[1]->click();
    for (int j = 0; j < 24; ++j) {
        EXPECT_FALSE(w.uvPatchLabels[1][j]->isVisible());
        EXPECT_FALSE(w.xyPatchLabels[1][j]->isVisible());
    }
    EXPECT_FALSE(w.uvPatchSeries[1]->isVisible());
    EXPECT_FALSE(w.xyPatchSeries[1]->isVisible());
    // Only the cleared light is affected; the other one stays on the chart.
    EXPECT_TRUE(w.uvPatchSeries[0]->isVisible());
    w.lightCheckBoxes[1]->click();
    EXPECT_TRUE(w.xyPatchSeries[1]->isVisible());

    // A zoom moves the labels: the view's signal reaches the label slot.
    const QPoint before = w.uvPatchLabels[1][10]->pos();
    w.uvChart->zoom(-0.3);
    // The chart is zoomed directly here, so the test emits the view's signal itself to show that
    // it is connected to the placing of the labels.
    emit w.uvChartView->signalUpdateLebelPos();
    EXPECT_NE(w.uvPatchLabels[1][10]->pos(), before);
}

// Re-creating the charts frees every series once (ASan): twice in a row, after drawing, after
// ranges were made and deleted, and with a second draw without re-creation.
TEST(AwbWpcWidget, ChartsAreRecreatedWithoutFreeingASeriesTwice)
{
    // One platform per record type, as both ways of drawing create series that the charts take
    // over.
    for (int platform : {1, 4}) {
        SCOPED_TRACE(platform);
        Editor e(platform);
        e->initWpcCharts();
        e->initWpcCharts();
        ASSERT_TRUE(e.load(lightList(5)));
        // Slot 3 gets an XY range that is kept; slot 1 gets a UV range that is deleted again. The
        // redraw and the re-creation below thus meet a live range and a removed one.
        e.form().comboAWBExcludeWPCList->setCurrentIndex(3);
        e.form().btnAWBNewExcludeXY->click();
        e.form().comboAWBExcludeWPCList->setCurrentIndex(1);
        e.form().btnAWBNewExcludeUV->click();
        e.form().btnAWBDeleteEcludeWPC->click();
        e->slotInitAwbValue(5, {"A", "TL84", "CWF", "D50", "D65"});
        // The redraw replaces the regions of the first drawing: five lights still give 5 and 10,
        // not twice as many.
        EXPECT_EQ(e->uvChart->regionTotal(), 5);
        EXPECT_EQ(e->xyChart->regionTotal(), 10);
        // A redraw keeps the exclusion range made by the user; domain 1 is XY.
        EXPECT_EQ(e->state.excludeDomain[3], 1);
        e->initWpcCharts();
        // New charts start without regions, corners or markers. Pointers into the old charts must
        // be dropped along with them, as the null marker below shows, and a new load has to draw
        // everything again.
        EXPECT_EQ(e->uvChart->regionTotal(), 0);
        EXPECT_TRUE(e->state.xyBigCorners[0].empty());
        EXPECT_EQ(e->uvTrackPoint, nullptr);
        ASSERT_TRUE(e.load(lightList(5)));
    }
}

TEST(AwbWpcWidget, DefaultLightSelectionsFallBackToTheFirstName)
{
    Editor e(0, false);
    // The empty name is there to be skipped: four names give lists of three entries, as the count
    // below confirms.
    e->lightNames = QStringList{"TL84", "D65", "", "A"};
    e->setDefaultLightSelections();
    EXPECT_EQ(e.form().comboAWBXyRefLight->currentText(), "D65");
    EXPECT_EQ(e.form().comboAWBXyIgnoreLight->currentText(), "TL84");
    EXPECT_EQ(e.form().comboAWBTempDefaultLight->currentText(), "TL84");
    EXPECT_EQ(e.form().comboAWBSpatialLight2->currentText(), "D65");
    EXPECT_EQ(e.form().comboAWBSingleColorEstLight1->currentText(), "A");
    EXPECT_EQ(e.form().comboAWBSingleColorEstLight2->currentText(), "TL84");
    EXPECT_EQ(e.form().comboAWBSingleColorEstLight3->count(), 3);
    AwbWpcWidget::setComboItems(e.form().comboAWBXyRefLight, {"x", "y", "y"}, "y");
    // With a name listed twice, the first match is chosen.
    EXPECT_EQ(e.form().comboAWBXyRefLight->currentIndex(), 1);
    AwbWpcWidget::setComboItems(e.form().comboAWBXyRefLight, {}, "y");
    // An empty list has no first entry to fall back to, so nothing is selected.
    EXPECT_EQ(e.form().comboAWBXyRefLight->currentIndex(), -1);
}

// The measurements are checked before anything is changed, so a refused load leaves the drawing
// and the light count of the previous one.
TEST(AwbWpcWidget, ALoadWhoseMeasurementsDoNotMatchChangesNothing)
{
    Editor e(0);
    ASSERT_TRUE(e.load(lightList(3)));
    const QVector<QPointF> before = cornersOf(e->uvChart, 1);
    // Two names are set, but only A has an entry, and that entry is empty, so names and
    // measurements cannot agree.
    e->colorInfos["A"] = awbtest::emptyColorInfo();
    e->lightNames = QStringList{"A", "D65"};
    // Attached after the good load, so the count of one below belongs to the refused load alone.
    QSignalSpy log(e.widget.get(), &AwbWpcWidget::signalSendDebugInfo);
    std::memset(&e->calibV21, 0, sizeof e->calibV21);
    EXPECT_FALSE(e->initWpcFromIq());
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.at(0).at(0).toString(), "->ERROR(AWB): Color chart information does not match.");
    EXPECT_EQ(cornersOf(e->uvChart, 1), before);
    // The record was zeroed before the call, so a count still at 3 shows that it was not taken
    // over.
    EXPECT_EQ(e->lightCount, 3);
}

} // namespace
