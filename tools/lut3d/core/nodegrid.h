#pragma once
// The node grid of the chroma-plane chart and the LUT its moves make.
//
// A node is (spoke, position): spoke s at s*360/spokes degrees, position p
// at radius p*100/(positions-1), position 0 the centre. Per-node arrays have
// 33*33 places, node (s, p) at s*33 + p; the reference positions are kept
// as [position][spoke] rows of 33 (the chart's start tables). Every LUT grid
// point follows its nearest node.

#include "luttypes.h"

#include <array>
#include <vector>

namespace lut3d {

constexpr int kNodeStride = 33;
constexpr int kNodePlaces = kNodeStride * kNodeStride;

inline int nodeIndex(int spoke, int position) { return spoke * kNodeStride + position; }

// The three divisions: (8, 9), (12, 13), (16, 13).
bool isValidDivision(int spokes, int positions);
// The start position of a node of a division, in single precision.
void startPosition(int spokes, int positions, int spoke, int position, float *x, float *y);

struct NodeMove
{
    int spoke;
    int position;
    float da;
    float db;
};

struct NodeGrid
{
    int spokes = 8;
    int positions = 9;
    // Reference positions [position][spoke]; row p holds spokes+1 values, the
    // last repeating spoke 0.
    float refX[kNodeStride][kNodeStride] = {};
    float refY[kNodeStride][kNodeStride] = {};
    // Where the nodes stand now (the chart's points).
    std::array<double, kNodePlaces> posX{};
    std::array<double, kNodePlaces> posY{};
    std::array<bool, kNodePlaces> fixed{};
    std::array<bool, kNodePlaces> selected{};
    std::array<bool, kNodePlaces> previewSelected{};
    std::array<std::vector<int>, kNodePlaces> lutIndices;
    // Working chroma coordinates of the grid points.
    std::array<float, kEntries> pointL{}, pointA{}, pointB{};
    std::array<float, kEntries> adjR{}, adjG{}, adjB{};
    Lut adjusted;

    // Division 8 at its start, grid points at their reference, identity LUT.
    NodeGrid();

    // The division change of the chart: every flag cleared, the start table of
    // the division, centre and outer ring fixed, nodes at their start and every
    // grid point assigned to its nearest node (from the working coordinates as
    // they stand). False (nothing changed) for a division not offered.
    bool setDivision(int spokes, int positions);
    // No nodes at all (a division not offered): flags and assignments cleared.
    void clearDivision();
    // Each grid point to the node nearest to its working (a*, b*); ties go to
    // the lowest spoke, then the lowest position.
    void assignNearestNodes();
    // The nodes that stand off their reference by more than 1e-12, spoke by spoke.
    std::vector<NodeMove> collectMoves() const;
    // Working coordinates = reference + the moves of each point's node, then
    // the adjusted RGB and LUT.
    void applyNodeMoves(const std::vector<NodeMove> &moves);
    // The LUT of the nodes as they stand; after placeNodesFromLut the points
    // of every node still where it was placed keep the placed table's outputs,
    // so an edit changes the table only at the nodes it moved.
    void refreshLut();
    // "Reset LUT": flags cleared, anchors set, nodes back at their reference,
    // working coordinates reset, identity LUT; no placed table.
    void reset();
    // The nodes of a loaded LUT: each node off its reference by the mean
    // a*/b* shift of its grid points' outputs (none for an output that the
    // identity or the unmoved grid gives; the centres move together), fixed
    // when it moved; the other flags as reset() leaves them, the working
    // coordinates from the nodes, and `lut` itself as the adjusted LUT and
    // the placed table.
    void placeNodesFromLut(const Lut &lut);
    // The nodes were set from elsewhere (a LUT-Info file): the LUT is theirs alone.
    void dropPlacedTable() { hasPlacedTable = false; }

    // The table the nodes were placed from, and where they stood then.
    bool hasPlacedTable = false;
    Lut placedTable;
    std::array<double, kNodePlaces> placedX{};
    std::array<double, kNodePlaces> placedY{};
};

// Where the nodes stood at one moment, to tell whether an edit moved any.
struct NodePlaces
{
    explicit NodePlaces(const NodeGrid &grid) : x(grid.posX), y(grid.posY) {}
    bool movedIn(const NodeGrid &grid) const { return grid.posX != x || grid.posY != y; }

    std::array<double, kNodePlaces> x;
    std::array<double, kNodePlaces> y;
};

} // namespace lut3d
