// The group "Exclude WPC Range": exclusion ranges made, deleted, shown, chosen, weighted and given
// a mode; the earlier ranges shown and recomputed; the charts' editing modes kept exclusive.
#include "wpcwidget_fixture.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace wpctest;

QVector<QPointF> excludeCorners(Chart *chart, int k)
{
    QVector<QPointF> c;
    EXPECT_TRUE(chart->excludeRangeCorners(k, c));
    return c;
}

void expectNear(const QVector<QPointF> &got, const QVector<QPointF> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (int k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].x(), want[k].x(), 1e-9) << k;
        EXPECT_NEAR(got[k].y(), want[k].y(), 1e-9) << k;
    }
}

TEST(WpcRanges, ANewRangeIsATenthOfTheVisibleSpanInItsMiddle)
{
    for (int platform : {1, 3}) {
        SCOPED_TRACE(platform);
        Editor e(platform);
        ASSERT_TRUE(e.load(lightList(2)));
        QComboBox *list = e.form().comboAWBExcludeWPCList;
        e.form().ckbAWBShowExcludeRange->setChecked(false);
        list->setCurrentIndex(2);
        e.form().btnAWBNewExcludeUV->click();
        EXPECT_EQ(list->itemText(2), "2 UV");
        EXPECT_TRUE(e.form().ckbAWBShowExcludeRange->isChecked());
        EXPECT_EQ(e->state.excludeDomain[2], 0);
        expectNear(excludeCorners(e->uvChart, 2), {{114.75, 140.25}, {140.25, 140.25}, {114.75, 114.75}, {140.25, 114.75}});
        // The same slot again: one log line, nothing else.
        QSignalSpy log(e.widget.get(), &AwbWpcWidget::signalSendDebugInfo);
        e.form().btnAWBNewExcludeXY->click();
        ASSERT_EQ(log.count(), 1);
        EXPECT_EQ(log.at(0).at(0).toString(), "->INFO(AWB): this exclude wpc range already exists.");
        EXPECT_EQ(e->state.excludeDomain[2], 0);
        QVector<QPointF> none;
        EXPECT_FALSE(e->xyChart->excludeRangeCorners(2, none));

        list->setCurrentIndex(4);
        e.form().btnAWBNewExcludeXY->click();
        EXPECT_EQ(list->itemText(4), "4 XY");
        expectNear(excludeCorners(e->xyChart, 4), {{-0.3, 0.3}, {0.3, 0.3}, {-0.3, -0.3}, {0.3, -0.3}});
        // Zoomed in and panned: centred in what is visible, a tenth of its span.
        e->xyChart->zoom(-0.3);
        e->xyChart->pan(QPointF(0.5, 0.2));
        list->setCurrentIndex(5);
        e.form().btnAWBNewExcludeXY->click();
        const double cx = 0.5, cy = -0.2, d = 4.2 / 20;
        expectNear(excludeCorners(e->xyChart, 5), {{cx - d, cy + d}, {cx + d, cy + d}, {cx - d, cy - d}, {cx + d, cy - d}});
    }
}

TEST(WpcRanges, DeletingEmptiesTheSlotAndKeepsWeightAndMode)
{
    Editor e(2);
    AwbCalibDataV32 &r = e->calibV32;
    fillV32(r, lightList(2));
    setExcludeRange(r.extraWpRange[3], 1, 3, -512, 512, 512, -512);
    r.extraWpRange[3].weight[0] = 2.5f;
    ASSERT_TRUE(e->initWpcFromIq());
    QComboBox *list = e.form().comboAWBExcludeWPCList;
    list->setCurrentIndex(3);
    EXPECT_EQ(e.form().dSpinWeightInclude->value(), 2.5);
    EXPECT_EQ(e.form().comboAWBExcludeWPCMode->currentIndex(), 1);
    const int seriesBefore = e->xyChart->series().size();
    e.form().btnAWBDeleteEcludeWPC->click();
    EXPECT_EQ(list->itemText(3), "3 Empty");
    EXPECT_EQ(e->state.excludeDomain[3], -1);
    EXPECT_TRUE(e->state.excludeCorners[3].empty());
    EXPECT_EQ(e->excludeRegions[3], nullptr);
    EXPECT_EQ(e->xyChart->series().size(), seriesBefore - 1);
    QVector<QPointF> c;
    EXPECT_FALSE(e->xyChart->excludeRangeCorners(3, c));
    EXPECT_EQ(e->state.excludeWeights[3], 2.5f);
    EXPECT_EQ(r.extraWpRange[3].mode, 3);
    // A new range in that slot shows them again.
    list->setCurrentIndex(0);
    list->setCurrentIndex(3);
    e.form().btnAWBNewExcludeUV->click();
    EXPECT_EQ(list->itemText(3), "3 UV");
    EXPECT_EQ(e.form().dSpinWeightInclude->value(), 2.5);
    EXPECT_EQ(e->state.excludeWeights[3], 2.5f);
    EXPECT_EQ(r.extraWpRange[3].mode, 3);
    // Deleting an empty slot and acting without items do nothing harmful.
    list->setCurrentIndex(6);
    e.form().btnAWBDeleteEcludeWPC->click();
    list->clear();
    e.form().btnAWBNewExcludeUV->click();
    e.form().btnAWBDeleteEcludeWPC->click();
    e.form().ckbAWBShowExcludeRange->click();
    EXPECT_EQ(e->state.excludeDomain[3], 0);
}

TEST(WpcRanges, ChoosingARangeShowsItAloneWithItsWeightAndMode)
{
    for (int platform : {2, 3}) {
        SCOPED_TRACE(platform);
        Editor e(platform);
        AwbCalibDataV32 &r = e->calibV32;
        fillV32(r, lightList(2));
        setExcludeRange(r.extraWpRange[0], 0, 1, 800, 1600, 1600, 800);
        r.extraWpRange[0].weight[0] = 0.5f;
        setExcludeRange(r.extraWpRange[1], 1, 3, -512, 512, 512, -512);
        r.extraWpRange[1].weight[0] = 3.0f;
        setExcludeRange(r.extraWpRange[2], 1, 0, 0, 0, 0, 0); // never set
        ASSERT_TRUE(e->initWpcFromIq());
        QComboBox *list = e.form().comboAWBExcludeWPCList;
        QDoubleSpinBox *weight = e.form().dSpinWeightInclude;
        QComboBox *mode = e.form().comboAWBExcludeWPCMode;
        EXPECT_EQ(mode->currentIndex(), 0);
        EXPECT_EQ(weight->value(), 0.5);

        // Mode 3 with weight 3 after a mode-1 range: index 1, range 0..5, weight 3 kept.
        list->setCurrentIndex(1);
        EXPECT_EQ(mode->currentIndex(), 1);
        EXPECT_EQ(weight->maximum(), 5.0);
        EXPECT_EQ(weight->singleStep(), 0.1);
        EXPECT_EQ(weight->value(), 3.0);
        EXPECT_EQ(e->state.excludeWeights[1], 3.0f);
        EXPECT_EQ(e->state.excludeWeights[0], 0.5f) << "the previous range's weight never reaches another";
        EXPECT_FALSE(e->excludeRegions[0]->area()->isVisible());
        EXPECT_TRUE(e->excludeRegions[1]->area()->isVisible());
        // Mode index 0 cuts the weight to 1 and stores it.
        mode->setCurrentIndex(0);
        EXPECT_EQ(r.extraWpRange[1].mode, 1);
        EXPECT_EQ(weight->maximum(), 1.0);
        EXPECT_EQ(weight->singleStep(), 0.015625);
        EXPECT_EQ(e->state.excludeWeights[1], 1.0f);
        mode->setCurrentIndex(1);
        EXPECT_EQ(r.extraWpRange[1].mode, 3);

        // An empty slot never set: index 1, and its move there writes mode 3.
        list->setCurrentIndex(0);
        list->setCurrentIndex(2);
        EXPECT_EQ(mode->currentIndex(), 1);
        EXPECT_EQ(r.extraWpRange[2].mode, 3);

        // "Show Exclude Range" cleared: a choice changes neither the ranges nor the controls.
        e.form().ckbAWBShowExcludeRange->click();
        const bool shown1 = e->excludeRegions[1]->area()->isVisible();
        list->setCurrentIndex(0);
        EXPECT_EQ(e->excludeRegions[1]->area()->isVisible(), shown1);
        EXPECT_EQ(mode->currentIndex(), 1);
        EXPECT_EQ(weight->maximum(), 5.0);
        // Checked again: the chosen range's visibility follows the box.
        e.form().ckbAWBShowExcludeRange->click();
        EXPECT_TRUE(e->excludeRegions[0]->area()->isVisible());
    }
}

TEST(WpcRanges, EditingModesAreExclusive)
{
    Editor e(3);
    ASSERT_TRUE(e.load(lightList(4)));
    Chart *uv = e->uvChart, *xy = e->xyChart;
    // Earlier ranges on: shown and edited in both charts.
    e.form().ckbAWBShowEarlierRange->click();
    EXPECT_TRUE(xy->isEarlierRangeEditing());
    EXPECT_TRUE(uv->isEarlierRangeEditing());
    EXPECT_TRUE(e->earlierRegions[0]->area()->isVisible());
    // Exclusion editing on: earlier editing off and the earlier ranges hidden; "Show Exclude Range" on.
    e.form().ckbAWBShowExcludeRange->setChecked(false);
    e.form().ckbAWBAdjustExcludeRange->click();
    EXPECT_TRUE(xy->isExcludeRangeEditing());
    EXPECT_TRUE(uv->isExcludeRangeEditing());
    EXPECT_FALSE(e.form().ckbAWBShowEarlierRange->isChecked());
    EXPECT_FALSE(xy->isEarlierRangeEditing());
    EXPECT_FALSE(e->earlierRegions[1]->area()->isVisible());
    EXPECT_TRUE(e.form().ckbAWBShowExcludeRange->isChecked());
    // And back: earlier editing switches exclusion editing off.
    e.form().ckbAWBShowEarlierRange->click();
    EXPECT_FALSE(e.form().ckbAWBAdjustExcludeRange->isChecked());
    EXPECT_FALSE(uv->isExcludeRangeEditing());
    EXPECT_TRUE(xy->isEarlierRangeEditing());
    e.form().ckbAWBShowEarlierRange->click();
    EXPECT_FALSE(xy->isEarlierRangeEditing());
    EXPECT_FALSE(xy->isExcludeRangeEditing());

    // Fewer than four lights drawn: the box unchecks itself and the recomputation does nothing.
    Editor few(3);
    ASSERT_TRUE(few.load(lightList(3)));
    few->ui->ckbAWBShowEarlierRange->setEnabled(true);
    few->ui->ckbAWBShowEarlierRange->click();
    EXPECT_FALSE(few->ui->ckbAWBShowEarlierRange->isChecked());
    EXPECT_FALSE(few->xyChart->isEarlierRangeEditing());
    few->awb_fast_calulate_earlier_range_on_clicked();
    for (auto &r : few->earlierRegions)
        EXPECT_EQ(r, nullptr);
}

// Fast calculation takes the XY ranges as dragged, replaces the earlier ranges (twice in a row,
// under ASan) and draws them with the visibility of "Show Earlier Range".
TEST(WpcRanges, FastCalculationFollowsTheDraggedRanges)
{
    Editor e(4);
    ASSERT_TRUE(e.load(lightList(5)));
    AwbWpcWidget &w = *e;
    // Drag light 0's big and normal ranges to the left by moving their left corners.
    for (int region : {0, 1}) {
        QtCharts::QAreaSeries *area = w.xyRegions[region]->area();
        for (QtCharts::QLineSeries *line : {area->upperSeries(), area->lowerSeries()})
            line->replace(0, QPointF(line->at(0).x() - 0.4, line->at(0).y()));
    }
    e.form().btnFastCalulateXY->click();
    EXPECT_NEAR(w.state.xyBigCorners[0][0].x, layoutOf(0).xyX - 0.15 - 0.4, 1e-6);
    // The earlier ranges are those the core derives from the dragged corners.
    awb_calib::WpcCorners inner[4], outer[4];
    ASSERT_EQ(awb_calib::AwbCalibrator::packWpcBoundaryV32(w.state.xyNormalCorners, w.state.xyBigCorners, 5, inner,
                                                           outer),
              0);
    int drawn = 0;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        QVector<QPointF> c;
        drawn += outer[k].empty() ? 0 : 1;
        if (outer[k].empty()) {
            EXPECT_EQ(w.earlierRegions[2 * k], nullptr);
            continue;
        }
        ASSERT_TRUE(w.xyChart->earlierRangeCorners(2 * k, c));
        EXPECT_EQ(c, wpcPoints(outer[k]));
        ASSERT_TRUE(w.xyChart->earlierRangeCorners(2 * k + 1, c));
        EXPECT_EQ(c, wpcPoints(inner[k]));
        EXPECT_FALSE(w.earlierRegions[2 * k]->area()->isVisible());
    }
    EXPECT_GE(drawn, 2);
    const int series = w.xyChart->series().size();
    e.form().ckbAWBShowEarlierRange->click();
    e.form().btnFastCalulateXY->click();
    EXPECT_EQ(w.xyChart->series().size(), series);
    EXPECT_TRUE(w.earlierRegions[0]->area()->isVisible());
}

} // namespace
