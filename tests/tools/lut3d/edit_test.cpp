// The editors' rules without widgets: the node chart's selection, moves and
// re-spacing, and the curve charts' drags, refit and preview pick.
#include "curveedit.h"
#include "nodeedit.h"

#include "iqtest_util.h"

#include <QFile>
#include <QPointF>

#include <gtest/gtest.h>

#include <cmath>

using namespace lut3d;

namespace {

// Runs the editing functions on plain data and compares the arrays they leave. The node tests
// start from a default NodeGrid and select before they drag, because a drag moves whatever is
// selected, fixes it and spaces the unfixed nodes evenly between fixed ones. The curve tests start
// from the identity curves, where a drag is clamped and then written to one column; columns 0 and
// 24 are the same hue and must stay equal. The release test also reads back two dump files.
size_t at(int s, int p) { return size_t(nodeIndex(s, p)); }

QPointF pos(const NodeGrid &g, int s, int p) { return QPointF(g.posX[at(s, p)], g.posY[at(s, p)]); }

// The default tolerance suits coordinates written directly; callers pass a wider one where spacing
// or trigonometry produced the value.
void expectAt(const NodeGrid &g, int s, int p, double x, double y, double tolerance = 1e-9)
{
    EXPECT_NEAR(g.posX[at(s, p)], x, tolerance) << "node " << s << "," << p;
    EXPECT_NEAR(g.posY[at(s, p)], y, tolerance) << "node " << s << "," << p;
}

// ---- Node chart -------------------------------------------------------------

TEST(Lut3dNodeEdit, ADragMovesTheNodeFixesItAndRespacesItsSpoke)
{
    NodeGrid g;
    // Places on a spoke are 12.5 apart, so place 8 lies at 100. Spoke 1 is turned by 45 degrees,
    // which puts its first place at 8.8388 on both axes.
    expectAt(g, 0, 1, 12.5, 0, 1e-6);
    selectNode(g, 0, 1, false);
    for (int s = 0; s < g.spokes; ++s)
        for (int p = 0; p < g.positions; ++p)
            EXPECT_EQ(g.selected[at(s, p)], s == 0 && p == 1);
    dragSelection(g, 0, 1, 20, 5);
    expectAt(g, 0, 1, 20, 5);
    EXPECT_TRUE(g.fixed[at(0, 1)]);
    // Positions 2..7 evenly between (20, 5) and the outer node (100, 0).
    for (int p = 2; p <= 7; ++p)
        expectAt(g, 0, p, 20 + (p - 1) * 80.0 / 7, 5 - (p - 1) * 5.0 / 7, 1e-6);
    // Spacing a node does not fix it, so the next drag on this spoke can space it again.
    EXPECT_FALSE(g.fixed[at(0, 2)]);
    // Other spokes stay.
    expectAt(g, 1, 1, 8.8388, 8.8388, 1e-4);
}

TEST(Lut3dNodeEdit, RespacingRunsOnBothSidesOfAMovedNode)
{
    NodeGrid g;
    selectNode(g, 0, 4, false);
    dragSelection(g, 0, 4, 60, 0);
    // From the centre to 60 are four steps of 15, from 60 to the outer node at 100 four steps of
    // 10.
    const double expected[] = {0, 15, 30, 45, 60, 70, 80, 90, 100};
    for (int p = 0; p < 9; ++p)
        expectAt(g, 0, p, expected[p], 0, 1e-5);
    // A node fixed by the right button is an anchor too.
    EXPECT_TRUE(toggleFixed(g, 0, 2));
    // Node 4 is still fixed at 60 from the drag, so with node 2 at 40 the gaps are halved
    // separately: node 1 goes to 20 and node 3 to 50.
    g.posX[at(0, 2)] = 40;
    respaceSpokes(g);
    expectAt(g, 0, 1, 20, 0, 1e-5);
    expectAt(g, 0, 3, 50, 0, 1e-5);
}

TEST(Lut3dNodeEdit, ARunWithoutAFixedNodeAfterItIsLeftAlone)
{
    NodeGrid g;
    g.fixed[at(0, 8)] = false; // no anchor at the outer end
    selectNode(g, 0, 4, false);
    dragSelection(g, 0, 4, 60, 0);
    // The inner run still has both ends, the centre and node 4, so place 2 is halfway to 60. The
    // outer run keeps its default places.
    expectAt(g, 0, 2, 30, 0, 1e-5);
    for (int p = 5; p <= 8; ++p)
        expectAt(g, 0, p, p * 12.5, 0, 1e-5);
}

TEST(Lut3dNodeEdit, DragsAreClampedAndMoveTheWholeSelectionByOneDelta)
{
    NodeGrid g;
    selectNode(g, 2, 3, true);
    selectNode(g, 5, 6, true);
    const QPointF before = pos(g, 5, 6);
    dragSelection(g, 2, 3, 500, -500); // clamped to (100, -100)
    // refX and refY are indexed by place first and spoke second, the reverse of at(). Clamping
    // applies to the grabbed node's target; the other node gets the full delta with no limit on
    // the sum.
    const QPointF delta = QPointF(100, -100) - QPointF(g.refX[3][2], g.refY[3][2]);
    expectAt(g, 2, 3, 100, -100);
    expectAt(g, 5, 6, before.x() + delta.x(), before.y() + delta.y());
    EXPECT_TRUE(g.fixed[at(5, 6)]);
}

// The steps share one grid, and each expects the selection the previous one left.
TEST(Lut3dNodeEdit, SelectionModel)
{
    NodeGrid g;
    // The centre selects every centre; Control toggles them all.
    selectNode(g, 3, 0, false);
    // Each spoke stores its own copy of the centre, so selecting and moving must reach all eight
    // or the centre would split.
    for (int s = 0; s < 8; ++s)
        EXPECT_TRUE(g.selected[at(s, 0)]);
    dragSelection(g, 0, 0, 5, 5);
    for (int s = 0; s < 8; ++s)
        expectAt(g, s, 0, 5, 5);
    selectNode(g, 0, 0, true);
    for (int s = 0; s < 8; ++s)
        EXPECT_FALSE(g.selected[at(s, 0)]);
    // Control adds and removes single nodes; a plain press on a selected node keeps them all.
    selectNode(g, 1, 2, true);
    selectNode(g, 4, 5, true);
    selectNode(g, 4, 5, false);
    EXPECT_TRUE(g.selected[at(1, 2)]);
    EXPECT_TRUE(g.selected[at(4, 5)]);
    selectNode(g, 1, 2, true);
    EXPECT_FALSE(g.selected[at(1, 2)]);
    // A plain press elsewhere selects only that node.
    selectNode(g, 6, 1, false);
    EXPECT_FALSE(g.selected[at(4, 5)]);
    EXPECT_TRUE(g.selected[at(6, 1)]);

    // The preview selection: the node under the colour (or every centre).
    EXPECT_TRUE(previewSelectNode(g, 2, 2));
    EXPECT_FALSE(previewSelectNode(g, 2, 2)) << "already preview-selected";
    EXPECT_TRUE(previewSelectNode(g, 0, 0));
    EXPECT_FALSE(g.previewSelected[at(2, 2)]);
    EXPECT_TRUE(g.previewSelected[at(7, 0)]);
    // Node (7, 0) is preview-selected but not selected, since the last plain press left just (6,
    // 1); it moves with the selection all the same.
    EXPECT_TRUE(movesWithSelection(g, nodeIndex(7, 0)));
    clearPreviewSelection(g);
    EXPECT_FALSE(g.previewSelected[at(7, 0)]);
    EXPECT_TRUE(g.selected[at(6, 1)]) << "the selection stays";
    // The return value tells whether anything was selected, so a second call gives false.
    EXPECT_TRUE(clearSelections(g));
    EXPECT_FALSE(clearSelections(g)) << "nothing left to clear";
}

TEST(Lut3dNodeEdit, RightButtonTogglesOnlyInnerNodes)
{
    NodeGrid g;
    EXPECT_TRUE(toggleFixed(g, 1, 4));
    EXPECT_TRUE(g.fixed[at(1, 4)]);
    EXPECT_TRUE(toggleFixed(g, 1, 4));
    EXPECT_FALSE(g.fixed[at(1, 4)]);
    // Places 0 and 8 are the end anchors of a spoke. They refuse the toggle and stay fixed,
    // because a run without a fixed end is not spaced.
    EXPECT_FALSE(toggleFixed(g, 1, 0));
    EXPECT_FALSE(toggleFixed(g, 1, 8));
    EXPECT_TRUE(g.fixed[at(1, 0)]);
    EXPECT_TRUE(g.fixed[at(1, 8)]);
}

TEST(Lut3dNodeEdit, HueTurnsAndSaturationPushesTheSelection)
{
    NodeGrid g;
    selectNode(g, 0, 8, false); // the outer node at (100, 0)
    rotateSelection(g, 90);
    expectAt(g, 0, 8, 0, 100, 1e-3);
    rotateSelection(g, -90);
    expectAt(g, 0, 8, 100, 0, 1e-3);

    // Radius 50 pushed by -100 percent stays on its angle at 0.0001.
    selectNode(g, 1, 4, false);
    // Taken before the push: the smallest radius is 0.0001 rather than 0, which keeps the angle,
    // so the node can be pushed out again in the same direction.
    const double angle = std::atan2(g.posY[at(1, 4)], g.posX[at(1, 4)]);
    pushSelection(g, -100);
    const double radius = std::hypot(g.posX[at(1, 4)], g.posY[at(1, 4)]);
    EXPECT_NEAR(radius, 0.0001, 1e-7);
    EXPECT_NEAR(std::atan2(g.posY[at(1, 4)], g.posX[at(1, 4)]), angle, 1e-3);
    // The push does not scale the current radius: three times 0.0001 would be 0.0003, not 150.
    pushSelection(g, 200); // at most 150
    EXPECT_NEAR(std::hypot(g.posX[at(1, 4)], g.posY[at(1, 4)]), 150, 1e-3);
}

TEST(Lut3dNodeEdit, NodeColours)
{
    EXPECT_EQ(nodeColour(0, 0), 0x7F7F7Fu);
    EXPECT_EQ(nodeColour(100, 0), 0xFF0000u);
}

// ---- Curves -----------------------------------------------------------------

std::vector<int> column(const SatTable &sat, int c)
{
    std::vector<int> v;
    for (int t = 0; t < kSatRows; ++t)
        v.push_back(satAt(sat, t, c));
    return v;
}

TEST(Lut3dCurveEdit, HueDragsAreClampedAndNodesZeroAnd24MoveTogether)
{
    HueCurve hue = identityHueCurve();
    // The drag returns the value after clamping, so 20 comes back as it is and -75 as -60.
    EXPECT_EQ(dragHueNode(hue, 0, 20), 20);
    EXPECT_EQ(hue[0], 20);
    EXPECT_EQ(hue[24], 20);
    EXPECT_EQ(dragHueNode(hue, 24, -75), -60);
    EXPECT_EQ(hue[0], -60);
    EXPECT_EQ(dragHueNode(hue, 7, 75), 60);
    EXPECT_EQ(hue[7], 60);
    EXPECT_EQ(hue[6], 0);
}

struct LinkedRow
{
    int column, row;
    double y;
    std::vector<int> expected;
};

TEST(Lut3dCurveEdit, LinkedDragsKeepTheColumnStraight)
{
    // Dragging row 5 to 70 gives steps of 14 below it and 6 above it, up to 100. Clamping comes
    // first: 130 becomes 100, so the steps are 20 and not 26. In the last row 40 to 100 over eight
    // rows is 7.5 a step, and 47.5 becomes 48.
    const LinkedRow rows[] = {
        {3, 5, 70, {0, 14, 28, 42, 56, 70, 76, 82, 88, 94, 100}},
        {3, 0, 30, {30, 37, 44, 51, 58, 65, 72, 79, 86, 93, 100}},
        {3, 10, 50, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50}},
        {3, 5, 130, {0, 20, 40, 60, 80, 100, 100, 100, 100, 100, 100}}, // clamped at the axis
        {3, 0, -20, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {24, 2, 40, {0, 20, 40, 48, 55, 63, 70, 78, 85, 93, 100}}, // halves round up
    };
    for (const LinkedRow &r : rows) {
        SCOPED_TRACE(testing::Message() << "column " << r.column << " row " << r.row << " to " << r.y);
        SatTable sat = identitySatTable();
        const double shown = dragSatLinked(sat, r.column, r.row, r.y);
        EXPECT_EQ(shown, std::min(std::max(r.y, 0.0), 100.0));
        EXPECT_EQ(column(sat, r.column), r.expected);
        // Columns 0 and 24 must mirror each other; for an inner column the neighbour, column 4,
        // must stay untouched.
        const int twin = r.column == 24 ? 0 : r.column == 0 ? 24 : -1;
        if (twin >= 0)
            EXPECT_EQ(column(sat, twin), r.expected);
        else
            EXPECT_EQ(column(sat, 4), column(identitySatTable(), 4));
    }
}

TEST(Lut3dCurveEdit, SingleDragsStopAtTheAxesAndTheNeighbours)
{
    // The table is const because satSingleValue just computes the allowed value, and setSatValue
    // writes it. Row 5 may move between its neighbours 40 and 60, row 10 between 90 and the axis
    // at 100.
    const SatTable sat = identitySatTable();
    const struct
    {
        int row;
        double y;
        int expected;
    } rows[] = {{5, 90, 60}, {5, 10, 40}, {5, 55, 55}, {10, 150, 100}, {10, 50, 90}, {0, 30, 10}, {0, -5, 0}};
    for (const auto &r : rows)
        EXPECT_EQ(satSingleValue(sat, 3, r.row, r.y), r.expected) << "row " << r.row << " to " << r.y;
    SatTable edited = sat;
    setSatValue(edited, 0, 5, 55);
    EXPECT_EQ(satAt(edited, 5, 24), 55);
    setSatValue(edited, 7, 5, 52);
    EXPECT_EQ(satAt(edited, 5, 17), 50);
}

TEST(Lut3dCurveEdit, SingleReleaseRefitsTheColumnAndWritesBothDumps)
{
    // No path is passed to the release, yet its dumps are read from here, so this object must
    // exist first.
    iqtest::WorkDir dir;
    SatTable sat = identitySatTable();
    releaseSatSingle(sat, 0, 4, 60);
    uint16_t out[kSatRows] = {};
    SatTable expected = identitySatTable();
    satAt(expected, 4, 0) = 60;
    refitSatColumn(expected, 0, out);
    for (int t = 0; t < kSatRows; ++t) {
        EXPECT_EQ(satAt(sat, t, 0), out[t]) << t;
        EXPECT_EQ(satAt(sat, t, 24), out[t]) << t;
    }
    // Guards against a release that changes nothing.
    EXPECT_NE(column(sat, 0), column(identitySatTable(), 0));
    for (const char *name : {"lastsattable.txt", "newsattable.txt"}) {
        QFile f(dir.path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(f.readAll().count('\n'), 11) << name;
    }
    QFile last(dir.path("lastsattable.txt"));
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    // This dump holds the column before the refit: 60 in row 4 is still followed by 50.
    EXPECT_EQ(last.readAll(), QByteArray("0\n10\n20\n30\n60\n50\n60\n70\n80\n90\n100\n"));

    // Row 0 changed: no division by zero, out[0] stays 0.
    SatTable rowZero = identitySatTable();
    releaseSatSingle(rowZero, 5, 0, 10);
    EXPECT_EQ(satAt(rowZero, 0, 5), 0);
}

TEST(Lut3dCurveEdit, PreviewPickFindsTheColumnAndTheNearestRow)
{
    const SatTable sat = identitySatTable();
    int c = -1, r = -1;
    curvePointOf(0, 1, sat, &c, &r); // pure red
    EXPECT_EQ(QPoint(c, r), QPoint(0, 10));
    // Columns are 15 degrees apart: 355 / 15 is 23.67, so column 24 is picked and not folded to 0.
    // Likewise 22.4 gives 1.49 and column 1, while 22.5 gives 1.5 and column 2.
    curvePointOf(355, 0.5, sat, &c, &r);
    EXPECT_EQ(QPoint(c, r), QPoint(24, 5));
    curvePointOf(22.4f, 0.34f, sat, &c, &r);
    EXPECT_EQ(QPoint(c, r), QPoint(1, 3));
    curvePointOf(22.5f, 0.35f, sat, &c, &r); // 35: rows 3 and 4 equally near, the first wins
    EXPECT_EQ(QPoint(c, r), QPoint(2, 3));
}

} // namespace
