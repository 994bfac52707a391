// The node grid: start tables, the nearest-node assignment and the LUT that
// node moves make.
#include "labcolour.h"
#include "nodegrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace lut3d;

namespace {

TEST(Lut3dNodes, StartTables)
{
    float x, y;
    startPosition(8, 9, 1, 1, &x, &y);
    EXPECT_NEAR(x, 8.8388f, 1e-4f);
    EXPECT_NEAR(y, 8.8388f, 1e-4f);
    startPosition(12, 13, 1, 12, &x, &y);
    EXPECT_NEAR(x, 86.6025f, 1e-4f);
    EXPECT_NEAR(y, 50.0f, 1e-4f);
    NodeGrid grid;
    EXPECT_EQ(grid.spokes, 8);
    EXPECT_EQ(grid.positions, 9);
    // The row's last value repeats spoke 0.
    EXPECT_EQ(grid.refX[4][8], grid.refX[4][0]);
    EXPECT_EQ(grid.refY[4][8], grid.refY[4][0]);
    EXPECT_TRUE(grid.fixed[nodeIndex(3, 0)]);
    EXPECT_TRUE(grid.fixed[nodeIndex(3, 8)]);
    EXPECT_FALSE(grid.fixed[nodeIndex(3, 4)]);
    EXPECT_EQ(grid.adjusted, identityLut());
}

void expectEveryPointOnce(const NodeGrid &grid)
{
    std::multiset<int> all;
    for (int s = 0; s < kNodeStride; ++s)
        for (int p = 0; p < kNodeStride; ++p) {
            const auto &list = grid.lutIndices[nodeIndex(s, p)];
            if (!list.empty()) {
                EXPECT_LT(s, grid.spokes);
                EXPECT_LT(p, grid.positions);
            }
            all.insert(list.begin(), list.end());
        }
    ASSERT_EQ(all.size(), size_t(kEntries));
    for (int j = 0; j < kEntries; ++j)
        EXPECT_EQ(all.count(j), 1u) << j;
}

TEST(Lut3dNodes, EveryGridPointHasOneNode)
{
    NodeGrid grid;
    expectEveryPointOnce(grid);
    // Greys sit on the centre, which ties between all spokes: spoke 0 wins.
    for (int k = 0; k < 9; ++k) {
        const auto &centre = grid.lutIndices[nodeIndex(0, 0)];
        EXPECT_NE(std::find(centre.begin(), centre.end(), entryIndex(k, k, k)), centre.end()) << k;
    }
    for (int s = 1; s < 8; ++s)
        EXPECT_TRUE(grid.lutIndices[nodeIndex(s, 0)].empty()) << s;
    // Pure red on the outer node of spoke 0.
    const auto &outer = grid.lutIndices[nodeIndex(0, 8)];
    EXPECT_NE(std::find(outer.begin(), outer.end(), entryIndex(8, 0, 0)), outer.end());
    for (auto division : {std::pair<int, int>{12, 13}, {16, 13}, {8, 9}}) {
        ASSERT_TRUE(grid.setDivision(division.first, division.second));
        expectEveryPointOnce(grid);
    }
    EXPECT_FALSE(grid.setDivision(16, 9));
    EXPECT_EQ(grid.spokes, 8);
}

TEST(Lut3dNodes, TiesGoToTheLowestSpokeThenPosition)
{
    NodeGrid grid;
    grid.pointA.fill(0.0f);
    grid.pointB.fill(0.0f);
    // Half-way between the centre and position 1 of spoke 0: both 6.25 away.
    grid.pointA[5] = 6.25f;
    // On the +b axis half-way between positions 1 and 2 of spoke 2.
    grid.pointB[6] = 18.75f;
    grid.assignNearestNodes();
    const auto &centre = grid.lutIndices[nodeIndex(0, 0)];
    EXPECT_NE(std::find(centre.begin(), centre.end(), 5), centre.end());
    const auto &spoke2 = grid.lutIndices[nodeIndex(2, 1)];
    EXPECT_NE(std::find(spoke2.begin(), spoke2.end(), 6), spoke2.end());
    // Every other point sits at the centre, which all spokes share: spoke 0 takes them.
    EXPECT_EQ(centre.size(), size_t(kEntries - 1));
}

TEST(Lut3dNodes, AMoveShiftsExactlyItsNodesPoints)
{
    NodeGrid grid;
    const int node = nodeIndex(0, 8); // the red corner
    grid.posX[node] += 10.0;
    grid.posY[node] += 20.0;
    const auto moves = grid.collectMoves();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].spoke, 0);
    EXPECT_EQ(moves[0].position, 8);
    EXPECT_EQ(moves[0].da, 10.0f);
    grid.applyNodeMoves(moves);
    const ChromaTable &ref = referenceChromaTable();
    const auto &moved = grid.lutIndices[node];
    ASSERT_FALSE(moved.empty());
    for (int j = 0; j < kEntries; ++j) {
        const bool inList = std::find(moved.begin(), moved.end(), j) != moved.end();
        EXPECT_EQ(grid.pointA[j], inList ? ref.a[j] + 10.0f : ref.a[j]) << j;
        EXPECT_EQ(grid.pointB[j], inList ? ref.b[j] + 20.0f : ref.b[j]) << j;
        if (!inList) {
            // Unmoved points keep their colour: labToRgb of the reference, quantised.
            float r, g, b;
            labToRgb(ref.L[j], ref.a[j], ref.b[j], &r, &g, &b);
            EXPECT_EQ(grid.adjusted.g[j], uint16_t(double(g) * 4095.0 + 0.5)) << j;
        }
    }
    const int red = entryIndex(8, 0, 0);
    EXPECT_EQ(grid.adjusted.r[red], 1023);
    EXPECT_GT(grid.adjusted.g[red], 0); // pushed towards yellow
}

TEST(Lut3dNodes, MovingBackRestoresTheReference)
{
    NodeGrid grid;
    grid.refreshLut();
    const Lut reference = grid.adjusted;
    const int node = nodeIndex(2, 4);
    grid.posX[node] += 5.0;
    grid.refreshLut();
    EXPECT_NE(grid.adjusted, reference);
    grid.posX[node] = grid.refX[4][2];
    grid.refreshLut();
    EXPECT_TRUE(grid.collectMoves().empty());
    EXPECT_EQ(grid.adjusted, reference);
    // Reset: identity LUT, nodes home, anchors only.
    grid.posY[node] += 3.0;
    grid.fixed[node] = true;
    grid.selected[node] = true;
    grid.reset();
    EXPECT_EQ(grid.adjusted, identityLut());
    EXPECT_TRUE(grid.collectMoves().empty());
    EXPECT_FALSE(grid.fixed[node]);
    EXPECT_FALSE(grid.selected[node]);
}

// ---- Nodes from a loaded LUT ------------------------------------------------------

// A table the chart made: one node (the centre: every spoke's) moved from its start.
struct MadeTable
{
    const char *name;
    int spokes, positions;
    int spoke, position;
    double da, db;
};

std::ostream &operator<<(std::ostream &os, const MadeTable &c) { return os << c.name; }

class NodesFromLut : public ::testing::TestWithParam<MadeTable>
{};

TEST_P(NodesFromLut, ATableTheChartMadeBringsItsNodeBack)
{
    const MadeTable c = GetParam();
    const auto movedNode = [&c](int s, int p) { return p == c.position && (p == 0 || s == c.spoke); };
    NodeGrid made;
    ASSERT_TRUE(made.setDivision(c.spokes, c.positions));
    for (int s = 0; s < c.spokes; ++s)
        if (movedNode(s, c.position)) {
            made.posX[nodeIndex(s, c.position)] += c.da;
            made.posY[nodeIndex(s, c.position)] += c.db;
        }
    made.refreshLut();

    NodeGrid grid;
    ASSERT_TRUE(grid.setDivision(c.spokes, c.positions));
    // An earlier edit that the load replaces.
    const int earlier = nodeIndex(1, 3);
    grid.posX[earlier] += 7.0;
    grid.fixed[earlier] = true;
    grid.selected[earlier] = true;
    grid.previewSelected[nodeIndex(2, 2)] = true;
    grid.refreshLut();

    grid.placeNodesFromLut(made.adjusted);
    EXPECT_EQ(grid.adjusted, made.adjusted) << "the loaded table itself until the next move";
    for (int s = 0; s < c.spokes; ++s) {
        for (int p = 0; p < c.positions; ++p) {
            const int n = nodeIndex(s, p);
            const bool anchor = p == 0 || p == c.positions - 1;
            EXPECT_FALSE(grid.selected[n] || grid.previewSelected[n]) << s << "," << p;
            if (movedNode(s, p)) {
                EXPECT_NEAR(grid.posX[n], grid.refX[p][s] + c.da, 0.1) << s << "," << p;
                EXPECT_NEAR(grid.posY[n], grid.refY[p][s] + c.db, 0.1) << s << "," << p;
                EXPECT_TRUE(grid.fixed[n]) << "a moved node holds its place: " << s << "," << p;
            } else {
                EXPECT_EQ(grid.posX[n], grid.refX[p][s]) << s << "," << p;
                EXPECT_EQ(grid.posY[n], grid.refY[p][s]) << s << "," << p;
                EXPECT_EQ(grid.fixed[n], anchor) << s << "," << p;
            }
        }
    }
    // The nodes make the table again, within a rounding step.
    grid.refreshLut();
    int worst = 0;
    for (int j = 0; j < kEntries; ++j)
        worst = std::max({worst, std::abs(grid.adjusted.r[j] - made.adjusted.r[j]),
                          std::abs(grid.adjusted.g[j] - made.adjusted.g[j]),
                          std::abs(grid.adjusted.b[j] - made.adjusted.b[j])});
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Lut3dNodes, NodesFromLut,
                         ::testing::Values(MadeTable{"inner", 8, 9, 0, 4, 5, -3}, MadeTable{"near_centre", 8, 9, 3, 2, -4, 6},
                                           MadeTable{"centre", 8, 9, 0, 0, 2, 2}, MadeTable{"far", 8, 9, 6, 5, 10, 10},
                                           MadeTable{"near_outer", 8, 9, 2, 7, -20, 4},
                                           MadeTable{"twelve", 12, 13, 4, 6, 8, -8},
                                           MadeTable{"sixteen", 16, 13, 9, 3, -3, -5}));

TEST(Lut3dNodes, AnUnchangedTableLeavesEveryNodeAtItsStart)
{
    NodeGrid unmoved;
    unmoved.refreshLut();
    ASSERT_NE(unmoved.adjusted, identityLut()) << "the two differ by rounding";
    for (const Lut &table : {identityLut(), unmoved.adjusted}) {
        NodeGrid grid;
        grid.posY[nodeIndex(4, 4)] += 9.0;
        grid.refreshLut();
        grid.placeNodesFromLut(table);
        EXPECT_TRUE(grid.collectMoves().empty());
        EXPECT_EQ(grid.adjusted, table);
        for (int s = 0; s < 8; ++s)
            for (int p = 0; p < 9; ++p)
                EXPECT_EQ(grid.fixed[nodeIndex(s, p)], p == 0 || p == 8) << s << "," << p;
    }
}

// A table the chart did not make: red raised by 40 where it is below full, so
// every point off the red axis' ends changes.
Lut redRaised()
{
    Lut table = identityLut();
    for (uint16_t &v : table.r)
        v = uint16_t(std::min(1023, v + 40));
    return table;
}

TEST(Lut3dNodes, ATableOfAnotherMakeMovesTheNodesOfItsChangedPoints)
{
    const Lut table = redRaised();
    NodeGrid grid;
    grid.placeNodesFromLut(table);
    EXPECT_EQ(grid.adjusted, table);
    EXPECT_FALSE(grid.collectMoves().empty());
    // More red: the node on the red spoke half-way out moves outwards along it.
    const int n = nodeIndex(0, 4);
    EXPECT_GT(grid.posX[n], grid.refX[4][0]);
    EXPECT_TRUE(grid.fixed[n]);
    for (double v : grid.posX)
        EXPECT_TRUE(std::isfinite(v));
}

// After a placement the LUT changes only at the points of the nodes an edit
// moves; a node moved back gives its points the table's outputs again. A
// reset, a new division or nodes set from elsewhere leave the nodes' LUT alone.
TEST(Lut3dNodes, AnEditOfAPlacedTableChangesOnlyThePointsOfTheNodesItMoves)
{
    const Lut table = redRaised();
    NodeGrid grid;
    grid.placeNodesFromLut(table);
    const int moved = nodeIndex(3, 5);
    const double x = grid.posX[moved];
    grid.posX[moved] += 6.0;
    grid.refreshLut();
    NodeGrid nodesOnly = grid;
    nodesOnly.dropPlacedTable();
    nodesOnly.refreshLut();
    ASSERT_FALSE(grid.lutIndices[moved].empty());
    std::vector<bool> ofMoved(kEntries, false);
    for (int j : grid.lutIndices[moved])
        ofMoved[j] = true;
    int changed = 0;
    for (int j = 0; j < kEntries; ++j) {
        const Lut &want = ofMoved[j] ? nodesOnly.adjusted : table;
        EXPECT_EQ(grid.adjusted.r[j], want.r[j]) << j;
        EXPECT_EQ(grid.adjusted.g[j], want.g[j]) << j;
        EXPECT_EQ(grid.adjusted.b[j], want.b[j]) << j;
        changed += grid.adjusted.r[j] != table.r[j] || grid.adjusted.g[j] != table.g[j] ||
                   grid.adjusted.b[j] != table.b[j];
    }
    EXPECT_GT(changed, 0);
    EXPECT_NE(nodesOnly.adjusted, grid.adjusted) << "the nodes alone give the whole table another look";
    grid.posX[moved] = x;
    grid.refreshLut();
    EXPECT_EQ(grid.adjusted, table);

    NodeGrid reset = grid;
    reset.reset();
    reset.refreshLut();
    NodeGrid start;
    start.refreshLut();
    EXPECT_EQ(reset.adjusted, start.adjusted);
    NodeGrid divided = grid;
    ASSERT_TRUE(divided.setDivision(8, 9));
    divided.refreshLut();
    EXPECT_EQ(divided.adjusted, start.adjusted);
}

} // namespace
