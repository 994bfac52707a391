// Editing in the 3D-LUT tool window: the curve drags, resets, Compare and
// pick; the node chart's selection, drags, sliders, division, previews and
// display options; and a node release written to the fake board end to end.
#include "windowtest_util.h"

#include "curveedit.h"
#include "hsvlut.h"
#include "nodeedit.h"

#include "fakeboard.h"
#include "iqgroupfilter.h"
#include "uigentest_util.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSignalSpy>

#include <cjson/cJSON.h>

#include <cmath>

using namespace lut3dtest;
using namespace QtCharts;

namespace {

// Copies one column from row 0 upwards, giving kSatRows values that compare directly with a
// literal list of 11.
std::vector<int> column(const lut3d::SatTable &sat, int c)
{
    std::vector<int> v;
    for (int t = 0; t < lut3d::kSatRows; ++t)
        v.push_back(lut3d::satAt(sat, t, c));
    return v;
}

// Reads a column from the chart instead of the table. Each point is a series of its own, stored
// row by row with 25 to a row, so row 5 of column 3 is series 5 * 25 + 3 = 128. The row's curve
// must hold the same point, otherwise line and marker have drifted apart.
std::vector<int> shownColumn(VX3DLutTool &t, int c)
{
    std::vector<int> v;
    for (int r = 0; r < lut3d::kSatRows; ++r) {
        const QPointF point = t.m_satPointSeries[size_t(r * 25 + c)]->at(0);
        EXPECT_EQ(point, t.m_satCurveSeries[size_t(r)]->at(c)) << "curve and point of row " << r;
        v.push_back(int(point.y()));
    }
    return v;
}

// ---- Curves -----------------------------------------------------------------------

struct CurveDrag
{
    bool linked;
    int column, row, y;
    // The whole column after the drag, rows 0 to 10, so that a neighbour moved by mistake fails
    // too.
    std::vector<int> expected;
};

TEST_F(Lut3dWindow, CurveDragsByMouse)
{
    Options o;
    o.ui.clear();
    VX3DLutTool &t = open(o);
    t.ui.tabWidget->setCurrentIndex(1);
    // Lets the newly shown tab finish its pending events before mouse positions are worked out
    // from its charts.
    QApplication::processEvents();
    QSignalSpy applies(&t, &VX3DLutTool::signalApplyHSVtoImage);

    // Hue: node 0 takes node 24 along; the axis stops a drag at 60.
    dragCurvePoint(t.ui.widgetHueLut, t.m_huePointSeries[0], 20);
    EXPECT_EQ(t.m_hueLut[0], 20);
    EXPECT_EQ(t.m_hueLut[24], 20);
    EXPECT_EQ(t.m_huePointSeries[24]->at(0), QPointF(24, 20));
    EXPECT_EQ(t.m_hueCurveSeries->at(24), QPointF(24, 20));
    EXPECT_EQ(t.ui.label_huey->text(), QStringLiteral("ΔHue:20 "));
    EXPECT_EQ(t.ui.label_huex->text(), QStringLiteral("Hue:0 "));
    EXPECT_EQ(applies.count(), 1) << "one apply on release";
    // The last argument leaves the button down, so this drag ends in a move without a release and
    // the apply count stays at 1.
    dragCurvePoint(t.ui.widgetHueLut, t.m_huePointSeries[9], 75, false);
    EXPECT_EQ(t.m_hueLut[9], 60);
    EXPECT_EQ(applies.count(), 1) << "a move applies nothing";

    // The columns start as 0, 10, .. 100. A linked drag spreads the rows evenly on both sides of
    // the dragged one: row 5 at 70 gives steps of 70 / 5 = 14 below it and (100 - 70) / 5 = 6
    // above it. A single drag moves one row and stops at its neighbour's value, so row 5 pulled to
    // 90 ends at 60, where row 6 stands.
    const CurveDrag rows[] = {
        {true, 3, 5, 70, {0, 14, 28, 42, 56, 70, 76, 82, 88, 94, 100}},
        {true, 3, 0, 30, {30, 37, 44, 51, 58, 65, 72, 79, 86, 93, 100}},
        {true, 0, 10, 50, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50}},
        {true, 7, 5, 130, {0, 20, 40, 60, 80, 100, 100, 100, 100, 100, 100}}, // stops at the axis
        {false, 3, 5, 90, {0, 10, 20, 30, 40, 60, 60, 70, 80, 90, 100}},   // stops at row 6
        {false, 24, 10, 20, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 90}}, // stops at row 9
        {false, 12, 0, 5, {5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
    };
    for (const CurveDrag &row : rows) {
        SCOPED_TRACE(testing::Message() << (row.linked ? "linked" : "single") << " column " << row.column << " row "
                                        << row.row << " to " << row.y);
        // Each case starts from the identity table, since the expected columns do not build on one
        // another.
        t.ui.btnResetSat->click();
        t.ui.checkLinkYaxis->setChecked(row.linked);
        // No release here: in single mode a release refits the column, and the plain result of the
        // drag would be lost.
        dragCurvePoint(t.ui.widgetSatLut, t.m_satPointSeries[size_t(row.row * 25 + row.column)], row.y, false);
        EXPECT_EQ(t.m_satSelCol, row.column);
        EXPECT_EQ(t.m_satSelRow, row.row);
        EXPECT_EQ(column(t.m_satLut, row.column), row.expected);
        EXPECT_EQ(shownColumn(t, row.column), row.expected);
        // Columns 0 and 24 are the two ends of the hue axis and have to stay equal, whichever one
        // is dragged. -1 marks a column without a twin.
        const int twin = row.column == 0 ? 24 : row.column == 24 ? 0 : -1;
        if (twin >= 0) {
            EXPECT_EQ(column(t.m_satLut, twin), row.expected);
            EXPECT_EQ(shownColumn(t, twin), row.expected);
        }
        // The label gives the value the point landed on, not the one the mouse asked for: the
        // single drag of row 5 to 90 reads 60.
        EXPECT_EQ(t.ui.label_saty->text(),
                  QStringLiteral("Sat:%1 ").arg(std::min(row.expected[size_t(row.row)], 100)));
    }
}

TEST_F(Lut3dWindow, SingleReleaseRefitsResetsApplyOnceComparePicks)
{
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(255, 0, 22)); // hue about 355 degrees
    ASSERT_TRUE(picture.save(work.path("p.png")));
    Options o;
    o.ui.clear();
    VX3DLutTool &t = open(o);
    t.ui.tabWidget->setCurrentIndex(1);
    QApplication::processEvents();
    QSignalSpy applies(&t, &VX3DLutTool::signalApplyHSVtoImage);

    // Compare and pick do nothing before a picture.
    t.slotbtnhsvCompare_on_pressed();
    t.pickHsvPreview(QPoint(0, 0));
    EXPECT_EQ(t.m_huePointSeries[0]->brush().color(), QColor(Qt::black));

    // Single mode, release on row 4 of column 0: both dumps, the refit, column 24 alike.
    t.ui.checkLinkYaxis->setChecked(false);
    // 48 lies between the neighbours at 30 and 50, so the drag is not stopped, and the default
    // release then triggers the refit.
    dragCurvePoint(t.ui.widgetSatLut, t.m_satPointSeries[size_t(4 * 25)], 48);
    // The expected column is rebuilt by hand: the identity with 48 in row 4, passed through the
    // same refit function. This checks that the window refits the column as dragged and copies the
    // result to column 24, not the quality of the fit itself.
    lut3d::SatTable expected = lut3d::identitySatTable();
    lut3d::satAt(expected, 4, 0) = 48;
    uint16_t refit[11] = {};
    lut3d::refitSatColumn(expected, 0, refit);
    for (int r = 0; r < 11; ++r) {
        EXPECT_EQ(lut3d::satAt(t.m_satLut, r, 0), refit[r]) << r;
        EXPECT_EQ(lut3d::satAt(t.m_satLut, r, 24), refit[r]) << r;
        EXPECT_EQ(t.m_satPointSeries[size_t(r * 25 + 24)]->at(0).y(), refit[r]) << r;
    }
    for (const char *name : {"lastsattable.txt", "newsattable.txt"}) {
        QFile f(work.path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        // One line per saturation row.
        EXPECT_EQ(f.readAll().count('\n'), 11) << name;
    }
    EXPECT_EQ(applies.count(), 1);
    EXPECT_EQ(t.m_tables.currentTable(), lut3d::lutFromCurves(t.m_hueLut, t.m_satLut));

    // Each reset restores its curve and applies once.
    t.m_hueLut[5] = 9;
    // The hue value was changed directly in the array, which applies nothing, so the count going
    // from 1 to 2 belongs to this click alone.
    t.ui.btnResetHue->click();
    EXPECT_EQ(t.m_hueLut, lut3d::identityHueCurve());
    EXPECT_EQ(t.m_huePointSeries[5]->at(0), QPointF(5, 0));
    EXPECT_EQ(applies.count(), 2);
    t.ui.btnResetSat->click();
    EXPECT_EQ(t.m_satLut, lut3d::identitySatTable());
    EXPECT_EQ(shownColumn(t, 0), column(lut3d::identitySatTable(), 0));
    EXPECT_EQ(applies.count(), 3);

    // A picture: Compare shows the source while pressed.
    prompts.queueFileName(work.path("p.png"));
    t.ui.actionLoad_Image->trigger();
    ASSERT_TRUE(t.m_hsvPreview.hasPicture());
    // The processed red reads 254 where the source has 255. That difference of one is what lets
    // the Compare checks tell the two pictures apart.
    const QRgb processed = t.m_hsvPreview.image().pixel(0, 0);
    EXPECT_EQ(processed, qRgb(254, 0, 0));
    emit t.ui.btnhsvCompare->pressed();
    EXPECT_EQ(t.m_hsvPreview.image().pixel(0, 0), qRgb(255, 0, 0));
    emit t.ui.btnhsvCompare->released();
    EXPECT_EQ(t.m_hsvPreview.image().pixel(0, 0), processed);

    // A click on the red pixel lights hue point 0 and row 10 of column 0; 355 degrees is column 24.
    const QRect label(t.ui.labelPreviewhsv->mapTo(&t, QPoint(0, 0)), t.ui.labelPreviewhsv->size());
    // Compare stays pressed through both clicks, so the label shows the source pixels, pure red
    // and the one near 355 degrees.
    emit t.ui.btnhsvCompare->pressed();
    sendMouse(&t, QEvent::MouseButtonPress, QPointF(label.left() + 1, label.top() + 1), Qt::LeftButton,
              Qt::LeftButton);
    EXPECT_EQ(t.m_huePointSeries[0]->brush().color(), QColor(Qt::white));
    EXPECT_EQ(t.m_huePointSeries[1]->brush().color(), QColor(Qt::black));
    EXPECT_EQ(t.m_satPointSeries[size_t(10 * 25)]->brush().color(), QColor(Qt::white));
    EXPECT_EQ(t.m_satPointSeries[size_t(9 * 25)]->pen().color(), QColor(Qt::black));
    // With 24 steps around the circle a column spans 15 degrees, and 355 / 15 = 23.7 is nearest to
    // 24. The new pick also has to turn the previous hue point black again.
    sendMouse(&t, QEvent::MouseButtonPress, QPointF(label.right() - 1, label.top() + 1), Qt::LeftButton,
              Qt::LeftButton);
    EXPECT_EQ(t.m_huePointSeries[24]->brush().color(), QColor(Qt::white));
    EXPECT_EQ(t.m_huePointSeries[0]->brush().color(), QColor(Qt::black));
    EXPECT_EQ(t.m_satPointSeries[size_t(10 * 25 + 24)]->pen().color(), QColor(Qt::white));
}

// ---- Node chart ----------------------------------------------------------------------

TEST_F(Lut3dWindow, ChartDragsSelectionsAndFixedMarks)
{
    Options o;
    o.ui.clear();
    VX3DLutTool &t = open(o);

    // Pressing (0, 1) selects only it; dragging it to (20, 5) fixes it and re-spaces spoke 0.
    dragNode(0, 1, QPointF(20, 5));
    EXPECT_NEAR(nodeAt(0, 1).x(), 20, 1e-6);
    EXPECT_NEAR(nodeAt(0, 1).y(), 5, 1e-6);
    EXPECT_EQ(node(0, 1)->markerShape(), QScatterSeries::MarkerShapeRectangle);
    EXPECT_EQ(node(0, 1)->pen().color(), QColor(Qt::black));
    EXPECT_NEAR(nodeAt(0, 2).x(), 20 + 80.0 / 7, 1e-6);
    EXPECT_NEAR(nodeAt(0, 2).y(), 5 - 5.0 / 7, 1e-6);
    EXPECT_EQ(node(0, 2)->markerShape(), QScatterSeries::MarkerShapeCircle);
    // A spoke line is indexed by position and a ring by spoke. With 8 spokes a ring has a ninth
    // point, index 8, that repeats spoke 0 to close it, so both ends must follow the node.
    EXPECT_EQ(t.m_radiusLines[0]->at(2), nodeAt(0, 2)) << "the spoke line follows";
    EXPECT_EQ(t.m_gridLines[1]->at(0), nodeAt(0, 1)) << "and the ring";
    EXPECT_EQ(t.m_gridLines[1]->at(8), nodeAt(0, 1));
    EXPECT_NE(t.m_grid.adjusted, lut3d::identityLut()) << "the LUT follows";
    EXPECT_FALSE(t.ui.widgetLut3D->dragging());

    // Right click: an inner node toggles its mark; the centre and the outer ring do not.
    clickNode(3, 4, Qt::RightButton);
    EXPECT_EQ(node(3, 4)->markerShape(), QScatterSeries::MarkerShapeRectangle);
    clickNode(3, 4, Qt::RightButton);
    EXPECT_EQ(node(3, 4)->markerShape(), QScatterSeries::MarkerShapeCircle);
    // Position 8 is the outer ring. Its rectangle is there from the start, and the click must not
    // take it away.
    clickNode(3, 8, Qt::RightButton);
    EXPECT_EQ(node(3, 8)->markerShape(), QScatterSeries::MarkerShapeRectangle);

    // Control-click two nodes, release Control, drag either: both move by one delta.
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    // Control reaches the window as key events of its own, and it must be down before the clicks
    // that extend the selection.
    QApplication::sendEvent(&t, &ctrl);
    clickNode(2, 3);
    clickNode(5, 6);
    QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(&t, &ctrlUp);
    EXPECT_EQ(node(0, 1)->pen().color(), QColor(Qt::black)) << "Control adds to the selection";
    const QPointF other = nodeAt(5, 6);
    const QPointF from = nodeAt(2, 3);
    // Three nodes are selected by now: (0, 1), (2, 3) and (5, 6). Pressing one that is already
    // selected must keep the others, and the delta (-10, 10) brings the first from x = 20 to 10.
    dragNode(2, 3, from + QPointF(-10, 10));
    EXPECT_NEAR(nodeAt(5, 6).x(), other.x() - 10, 1e-6);
    EXPECT_NEAR(nodeAt(5, 6).y(), other.y() + 10, 1e-6);
    EXPECT_NEAR(nodeAt(0, 1).x(), 10, 1e-6) << "and so does the first";

    // The centre: every spoke's centre is selected and moves together.
    clickNode(0, 0);
    // Each spoke has its own entry for the centre, so a click on the one visible marker has to
    // select eight entries. They would separate in the drag below if one were missed.
    for (int s = 0; s < 8; ++s)
        EXPECT_TRUE(t.m_grid.selected[size_t(lut3d::nodeIndex(s, 0))]) << s;
    EXPECT_FALSE(t.m_grid.selected[size_t(lut3d::nodeIndex(2, 3))]);
    dragNode(0, 0, QPointF(4, -3));
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(nodeAt(s, 0), QPointF(4, -3)) << s;
    // A press on empty space drops the selection.
    chartMouse(QEvent::MouseMove, QPointF(-120, 120), Qt::NoButton, Qt::NoButton);
    chartMouse(QEvent::MouseButtonPress, QPointF(-120, 120), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(node(0, 0)->pen().color(), QColor(Qt::transparent));
    EXPECT_FALSE(t.m_grid.selected[size_t(lut3d::nodeIndex(4, 0))]);
}

TEST_F(Lut3dWindow, ALoadShowsTheLoadedTableAndTheNextDragEditsIt)
{
    // A table the chart made: node (2, 4) moved by (8, -6).
    const int madeNode = lut3d::nodeIndex(2, 4);
    lut3d::NodeGrid made;
    // Writing the position fields moves this one node and leaves the rest of its spoke in place,
    // unlike a drag, which re-spaces the spoke. refreshLut then derives the table from the
    // positions.
    made.posX[size_t(madeNode)] += 8.0;
    made.posY[size_t(madeNode)] -= 6.0;
    made.refreshLut();
    QString ui, iq;
    makeDocument({{"made", 1, 1, 0, &made.adjusted}, {"plain", 1, 1, 3}}, &ui, &iq);
    Options o;
    o.ui = ui;
    VX3DLutTool &t = open(o);
    const QPointF start4 = nodeAt(2, 4);
    const QPointF start53 = nodeAt(5, 3);

    // A drag before any load; a cancelled load keeps it.
    dragNode(5, 3, start53 + QPointF(15, 12));
    const QPointF dragged = nodeAt(5, 3);
    ASSERT_NE(dragged, start53);
    prompts.queueFileName(QString());
    t.ui.actionLoad_IQ_File->trigger();
    EXPECT_EQ(nodeAt(5, 3), dragged);

    // A slider away from 0 before the load gives the later check for 0 something to prove.
    t.ui.sliderAdjustHue->setValue(20);
    // Clearing first means that the boxes compared below come from this load alone.
    prompts.clear();
    loadIq(iq);
    ASSERT_EQ(boxes(), (QStringList{"Hint / Load Json IQ Success!", "Info / Load IQ file success!"}));
    ASSERT_EQ(t.ui.combotable->currentText(), QStringLiteral("made"));
    // The chart shows the loaded table: the earlier drag is gone, the table's node stands where it was moved.
    EXPECT_EQ(nodeAt(5, 3), start53);
    EXPECT_EQ(node(5, 3)->markerShape(), QScatterSeries::MarkerShapeCircle);
    // The position is worked back from the table's whole numbers, so it matches to within 0.1 and
    // not to the 1e-6 used after a drag. The unmoved node (5, 3) returns to its start exactly.
    EXPECT_NEAR(nodeAt(2, 4).x(), start4.x() + 8.0, 0.1);
    EXPECT_NEAR(nodeAt(2, 4).y(), start4.y() - 6.0, 0.1);
    EXPECT_EQ(node(2, 4)->markerShape(), QScatterSeries::MarkerShapeRectangle);
    EXPECT_EQ(node(2, 4)->pen().color(), QColor(Qt::transparent)) << "nothing is selected";
    EXPECT_EQ(t.m_radiusLines[2]->at(4), nodeAt(2, 4)) << "the spoke line follows";
    EXPECT_EQ(t.m_radiusLines[5]->at(3), start53);
    EXPECT_EQ(t.m_gridLines[4]->at(2), nodeAt(2, 4)) << "and the ring";
    EXPECT_EQ(t.ui.sliderAdjustHue->value(), 0);
    EXPECT_EQ(t.m_grid.adjusted, made.adjusted) << "the tool edits the loaded table";

    // The next drag edits from the loaded table: points of the nodes off spoke 2 keep its values.
    dragNode(2, 4, nodeAt(2, 4) + QPointF(0, 10));
    EXPECT_EQ(nodeAt(5, 3), start53);
    ASSERT_NE(t.m_grid.adjusted, made.adjusted);
    // Marks the table entries owned by the nine nodes of spoke 2, the spoke that the drag
    // re-spaces. All other entries must equal the loaded table, so a trace of the earlier drag of
    // (5, 3) would show up here.
    std::vector<bool> onSpoke2(size_t(lut3d::kEntries), false);
    for (int p = 0; p < 9; ++p)
        for (int j : t.m_grid.lutIndices[size_t(lut3d::nodeIndex(2, p))])
            onSpoke2[size_t(j)] = true;
    int kept = 0;
    for (int j = 0; j < lut3d::kEntries; ++j) {
        if (onSpoke2[size_t(j)])
            continue;
        ++kept;
        EXPECT_EQ(t.m_grid.adjusted.r[size_t(j)], made.adjusted.r[size_t(j)]) << j;
        EXPECT_EQ(t.m_grid.adjusted.g[size_t(j)], made.adjusted.g[size_t(j)]) << j;
        EXPECT_EQ(t.m_grid.adjusted.b[size_t(j)], made.adjusted.b[size_t(j)]) << j;
    }
    // Guards the loop above against passing because it skipped nearly everything: more than 600 of
    // the 729 entries must have been compared.
    EXPECT_GT(kept, 600);
    // And it is the drag a tool that saw no earlier edit makes.
    lut3d::NodeGrid fresh;
    // Repeats the edit on a new grid: place the nodes from the table, select, drag to the point
    // where the window's node ended, refresh. Equal tables mean that nothing from before the load
    // took part in the window's result.
    fresh.placeNodesFromLut(made.adjusted);
    lut3d::selectNode(fresh, 2, 4, false);
    lut3d::dragSelection(fresh, 2, 4, nodeAt(2, 4).x(), nodeAt(2, 4).y());
    fresh.refreshLut();
    EXPECT_EQ(t.m_grid.adjusted, fresh.adjusted);
}

TEST_F(Lut3dWindow, SlidersAreRelativeAndResetOnANewSelection)
{
    Options o;
    o.ui.clear();
    // The window stays hidden because this test calls the chart's slots and sets the sliders
    // directly, without mouse positions.
    o.show = false;
    VX3DLutTool &t = open(o);
    t.slotLut3DChartScatterSelect(0, 8, QPointF(100, 0), false);
    // The hue slider turns the selection by degrees, so 90 takes (100, 0) to (0, 100). Going back
    // to 0 must undo the turn, which works only if the change since the last value is applied and
    // not the value itself.
    t.ui.sliderAdjustHue->setValue(90);
    EXPECT_NEAR(nodeAt(0, 8).x(), 0, 1e-3);
    EXPECT_NEAR(nodeAt(0, 8).y(), 100, 1e-3);
    t.ui.sliderAdjustHue->setValue(0);
    EXPECT_NEAR(nodeAt(0, 8).x(), 100, 1e-3);
    EXPECT_NEAR(nodeAt(0, 8).y(), 0, 1e-3);
    // The saturation slider changes the radius: 100 - 40 = 60 on the same angle.
    t.ui.sliderAdjustSat->setValue(-40);
    EXPECT_NEAR(nodeAt(0, 8).x(), 60, 1e-3);
    // A new selection resets both sliders without moving anything.
    t.slotLut3DChartScatterSelect(1, 4, nodeAt(1, 4), false);
    EXPECT_EQ(t.ui.sliderAdjustSat->value(), 0);
    EXPECT_EQ(t.m_satOffset, 0);
    // Putting the slider back from -40 to 0 must not count as a push of +40, or node (0, 8) would
    // return to radius 100.
    EXPECT_NEAR(nodeAt(0, 8).x(), 60, 1e-3);
    // Radius 50 pushed by -100: 0.0001 on the same angle.
    t.ui.sliderAdjustSat->setValue(-100);
    EXPECT_NEAR(std::hypot(nodeAt(1, 4).x(), nodeAt(1, 4).y()), 0.0001, 1e-6);
    EXPECT_GT(nodeAt(1, 4).x(), 0);
    // focusWidget() also answers for a window that is not shown: it names the child that last took
    // the focus within it.
    EXPECT_EQ(t.focusWidget(), t.ui.widgetLut3D);
}

TEST_F(Lut3dWindow, ADivisionChangeRebuildsTheGrid)
{
    Options o;
    o.ui.clear();
    o.show = false;
    VX3DLutTool &t = open(o);
    // Selects and moves a node first, so that the rebuild has both a selection and an edit to
    // discard.
    t.slotLut3DChartScatterSelect(2, 2, nodeAt(2, 2), false);
    t.slotLut3DChartMouseMoveScatter(2, 2, QPointF(0, 40));
    const struct
    {
        int index, spokes, positions;
    } rows[] = {{1, 12, 13}, {2, 16, 13}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.spokes);
        t.ui.comboBoxGrid->setCurrentIndex(row.index);
        const Counts c = counts();
        EXPECT_EQ(c.nodes, row.spokes * row.positions);
        // One centre marker is visible and the other spokes' centres are hidden beneath it: 11 of
        // 12, then 15 of 16.
        EXPECT_EQ(c.hidden, row.spokes - 1);
        // The centre and the outer node of each spoke are fixed from the start, which makes 24
        // rectangles for 12 spokes and 32 for 16.
        EXPECT_EQ(c.rectangles, 2 * row.spokes);
        EXPECT_EQ(c.spokes, row.spokes);
        EXPECT_EQ(c.rings, row.positions);
        EXPECT_EQ(t.ui.widgetLut3D->radiusCount(), row.spokes);
        EXPECT_EQ(t.ui.widgetLut3D->gridCount(), row.positions);
        for (int i = 0; i < lut3d::kNodePlaces; ++i)
            EXPECT_FALSE(t.m_grid.selected[size_t(i)] || t.m_grid.previewSelected[size_t(i)]);
        // Counts how often each table entry is assigned to a node. All 729 counts must be exactly
        // 1: an entry with no node would never follow a drag, and one with two would be edited
        // twice.
        std::vector<int> seen(729, 0);
        for (int i = 0; i < lut3d::kNodePlaces; ++i)
            for (int j : t.m_grid.lutIndices[size_t(i)])
                ++seen[size_t(j)];
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 729);
        // No moves: every grid point at its reference colour.
        lut3d::NodeGrid unmoved;
        unmoved.refreshLut();
        EXPECT_EQ(t.m_grid.adjusted, unmoved.adjusted);
    }
    // A text other than the three offered leaves an empty chart, which ignores the mouse.
    t.slotLut3DGridDivisionChanged(QStringLiteral("10"));
    EXPECT_EQ(counts().nodes, 0);
    EXPECT_EQ(counts().spokes, 0);
    EXPECT_EQ(t.ui.widgetLut3D->radiusCount(), 0);
    // Resetting must also work while the chart has no nodes, and still produce the identity table.
    t.ui.btnResetLUT->click();
    EXPECT_EQ(t.m_grid.adjusted, lut3d::identityLut());
}

TEST_F(Lut3dWindow, ThePreviewPictureSelectsAndDragsNodes)
{
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(qRgb(128, 128, 128));
    // The one coloured pixel sits in the far corner, so reaching it also tests the scaling from
    // label to picture at its limit.
    picture.setPixel(3, 2, qRgb(255, 0, 0)); // the last column and row
    ASSERT_TRUE(picture.save(work.path("p.png")));
    Options o;
    o.ui.clear();
    VX3DLutTool &t = open(o);
    prompts.queueFileName(work.path("p.png"));
    t.ui.actionLoad_Image->trigger();
    ASSERT_TRUE(t.m_lutPreview.hasPicture());
    QLabel *label = t.ui.labelPreview;
    const QPoint origin = label->mapTo(&t, QPoint(0, 0));
    // Converts a position on the label to window coordinates, since the events go to the tool
    // window.
    const auto window = [&](QPointF at) { return QPointF(origin) + at; };

    // Hovering a grey pixel preview-selects the centre and shows the track point at (0, 0).
    sendMouse(&t, QEvent::MouseMove, window(QPointF(1, 1)), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(t.m_trackPointSeries->isVisible());
    EXPECT_NEAR(t.m_trackPointSeries->at(0).x(), 0, 1e-6);
    for (int s = 0; s < 8; ++s)
        EXPECT_TRUE(t.m_grid.previewSelected[size_t(lut3d::nodeIndex(s, 0))]);
    EXPECT_EQ(node(0, 0)->pen().color(), QColor(Qt::black));
    // The last column and row map onto the picture's last pixel: pure red, spoke 0's outer node.
    const QPointF corner = window(QPointF(label->width() - 1, label->height() - 1));
    sendMouse(&t, QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
    // QPoint merely pairs the two indices, spoke 0 and position 8, for one comparison.
    EXPECT_EQ(QPoint(t.m_trackRadiusIdx, t.m_trackGridIdx), QPoint(0, 8));
    EXPECT_TRUE(t.m_grid.selected[size_t(lut3d::nodeIndex(0, 8))]);
    EXPECT_TRUE(t.m_mouseDragging);
    // A drag on the picture moves the selection by a quarter, upwards for upward moves.
    sendMouse(&t, QEvent::MouseMove, corner + QPointF(-8, -4), Qt::NoButton, Qt::LeftButton);
    EXPECT_NEAR(nodeAt(0, 8).x(), 98, 1e-6);
    EXPECT_NEAR(nodeAt(0, 8).y(), 1, 1e-6);
    sendMouse(&t, QEvent::MouseButtonRelease, corner, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(t.m_mouseDragging);
    // A selected node that is also preview-selected keeps its outline when the preview drops.
    t.slotLut3DChartScatterSelectForPreviewMapping(0, 8, nodeAt(0, 8), false);
    chartMouse(QEvent::MouseMove, QPointF(-120, -120), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(t.m_trackPointSeries->isVisible()) << "a move over the chart drops the preview selection";
    EXPECT_FALSE(t.m_grid.previewSelected[size_t(lut3d::nodeIndex(0, 8))]);
    EXPECT_EQ(node(0, 8)->pen().color(), QColor(Qt::black));
    // A press off the picture drops the preview selection only.
    sendMouse(&t, QEvent::MouseButtonPress, window(QPointF(-5, -5)), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(t.m_grid.selected[size_t(lut3d::nodeIndex(0, 8))]);
}

TEST_F(Lut3dWindow, MarkerSizeAndLineWidthDialogs)
{
    Options o;
    o.ui.clear();
    o.show = false;
    VX3DLutTool &t = open(o);
    // Starts with an empty queue, so the first dialog has no answer to take, and with an empty
    // log, so the list compared below holds just the five dialogs of this test.
    prompts.clear();
    t.ui.actionMarker_Size->trigger(); // cancelled
    EXPECT_EQ(t.m_markerSize, 12);
    prompts.queueInt(20);
    t.ui.actionMarker_Size->trigger();
    EXPECT_EQ(t.m_markerSize, 20);
    EXPECT_EQ(node(3, 3)->markerSize(), 20);
    EXPECT_EQ(t.m_trackPointSeries->markerSize(), 6) << "the track point keeps its size";
    prompts.queueInt(21); // not offered
    // 21 is above the dialog's maximum of 20, so the marker size set before it has to stay.
    t.ui.actionMarker_Size->trigger();
    EXPECT_EQ(t.m_markerSize, 20);
    t.ui.actionLine_Width->trigger(); // cancelled
    EXPECT_EQ(t.m_radiusLines[0]->pen().width(), 1);
    prompts.queueInt(10);
    t.ui.actionLine_Width->trigger();
    EXPECT_EQ(t.m_lineWidth, 10);
    EXPECT_EQ(t.m_radiusLines[7]->pen().width(), 10);
    EXPECT_EQ(t.m_gridLines[8]->pen().width(), 10);
    EXPECT_EQ(t.m_gridLines[8]->pen().color(), QColor(Qt::gray));
    QStringList asked;
    for (const ScriptedPrompts::Shown &s : prompts.shown())
        asked << s.kind + "|" + s.title + "|" + s.text + "|" + s.filter;
    // The first number of the last field is the value the dialog opens with. It is 12 twice, since
    // the first dialog was cancelled, and 20 once that size was accepted.
    EXPECT_EQ(asked, QStringList({"int|Options|Set marker size:|12 1 20 1", "int|Options|Set marker size:|12 1 20 1",
                                  "int|Options|Set marker size:|20 1 20 1", "int|Options|Set line width:|1 1 10 1",
                                  "int|Options|Set line width:|1 1 10 1"}));
    // A division change keeps both.
    t.ui.comboBoxGrid->setCurrentIndex(1);
    // Spoke 11, position 12 is the last node of the 12 by 13 grid and did not exist before the
    // change, so the new markers and lines must be given the chosen sizes when they are created.
    EXPECT_EQ(node(11, 12)->markerSize(), 20);
    EXPECT_EQ(t.m_gridLines[12]->pen().width(), 10);
}

// ---- End to end -------------------------------------------------------------------------

TEST_F(Lut3dWindow, ANodeReleaseWithAutoWriteReachesTheBoard)
{
    // The board starts before the window opens because its port goes into the window's options.
    FakeBoard board;
    ASSERT_TRUE(board.start());
    Options o;
    o.autoWrite = true;
    o.boardPort = QString::number(board.port());
    VX3DLutTool &t = open(o);
    loadSample(0);
    ASSERT_TRUE(t.m_iqDocument->iqLoaded);
    ASSERT_EQ(t.ui.combotable->count(), 2);
    // The board needs the same model as the document before the first write, otherwise the patch
    // would have no matching content to apply to.
    ASSERT_TRUE(board.setModelJson(uigentest::boardModelOf(t.m_iqDocument.get())));
    t.ui.btnConnectToDevice->click();
    ASSERT_TRUE(t.inDeviceMode());
    ASSERT_TRUE(t.ui.checkAutoWrite->isChecked());

    dragNode(0, 4, QPointF(60, 10));
    ASSERT_TRUE(board.waitForPackets(1, 5000));
    QApplication::processEvents();
    const QList<FakeBoardPacket> packets = board.packets();
    ASSERT_EQ(packets.size(), 1);
    EXPECT_EQ(packets.first().commandID, 0);
    EXPECT_TRUE(board.patchFailures().isEmpty());
    // cJSON allocates the printed text and leaves it to the caller. The QByteArray below takes its
    // own copy, so the text can be released right after the comparison.
    char *printed = cJSON_PrintUnformatted(t.m_iqDocument->GetGroupArray(kList)->jsonNode());
    EXPECT_EQ(board.modelAt(kList), QByteArray(printed));
    cJSON_free(printed);
    // The item of the selected table holds the chart's LUT.
    lut3d::Lut written;
    // Only the green output is read into `written`, so the checks on it compare g and not the
    // whole Lut.
    t.m_iqDocument->ReadUIntArrayFromJsonIQ(kList + "/0/Table/look_up_table_g", written.g.data(), 729);
    EXPECT_EQ(written.g, t.m_grid.adjusted.g);
    EXPECT_NE(written.g, lut3d::identityLut().g);

    // "Reset LUT" with Auto Write: the nodes return and the selected table becomes the identity, on the board too.
    t.ui.btnResetLUT->click();
    // The packet count runs through the whole test: 1 after the drag, 2 after the reset and 3
    // after the curve edit.
    ASSERT_TRUE(board.waitForPackets(2, 5000));
    // Position 4 of 8 on a spoke of length 100 stands at 50.
    EXPECT_EQ(nodeAt(0, 4), QPointF(50, 0));
    t.m_iqDocument->ReadUIntArrayFromJsonIQ(kList + "/0/Table/look_up_table_g", written.g.data(), 729);
    EXPECT_EQ(written.g, lut3d::identityLut().g);
    EXPECT_EQ(t.m_tables.currentTable(), lut3d::identityLut());

    // A curve edit with Auto Write writes the curves' LUT with the shown gains.
    t.ui.tabWidget->setCurrentIndex(1);
    QApplication::processEvents();
    dragCurvePoint(t.ui.widgetHueLut, t.m_huePointSeries[6], 15);
    ASSERT_TRUE(board.waitForPackets(3, 5000));
    QApplication::processEvents();
    EXPECT_EQ(board.packets().size(), 3);
    lut3d::Lut curves;
    const QString table = kList + "/0/Table/look_up_table_";
    // All three outputs are read this time, because the whole table is compared with the one
    // computed from the curves.
    t.m_iqDocument->ReadUIntArrayFromJsonIQ(table + "r", curves.r.data(), 729);
    t.m_iqDocument->ReadUIntArrayFromJsonIQ(table + "g", curves.g.data(), 729);
    t.m_iqDocument->ReadUIntArrayFromJsonIQ(table + "b", curves.b.data(), 729);
    EXPECT_EQ(t.m_hueLut[6], 15);
    EXPECT_EQ(curves, lut3d::lutFromCurves(t.m_hueLut, t.m_satLut));
    printed = cJSON_PrintUnformatted(t.m_iqDocument->GetGroupArray(kList)->jsonNode());
    EXPECT_EQ(board.modelAt(kList), QByteArray(printed));
    cJSON_free(printed);
    // Catches a failure that the window reported in a message box while the data still matched.
    EXPECT_TRUE(boxes().filter("Error").isEmpty()) << boxes().join('\n').toStdString();
}

} // namespace
