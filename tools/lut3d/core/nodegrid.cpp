/*
 * Keeps the chart's nodes and turns their displacement into a LUT. A division sets the reference
 * positions and assigns each grid point to its nearest node; a refresh then collects the node
 * moves, shifts the assigned points and converts them to RGB outputs. Loading a LUT runs the other
 * way, estimating node positions from the shifts of its outputs. The loaded table is kept beside
 * the node positions it produced, so that later refreshes can reuse its exact outputs for nodes
 * that have not moved since.
 */
#include "nodegrid.h"

#include "labcolour.h"

#include <cmath>

namespace lut3d {

bool isValidDivision(int spokes, int positions)
{
    return (spokes == 8 && positions == 9) || (spokes == 12 && positions == 13) || (spokes == 16 && positions == 13);
}

void startPosition(int spokes, int positions, int spoke, int position, float *x, float *y)
{
    // The offered divisions have at least 9 positions, so the divisor is not zero. With 9
    // positions, position 4 lies at 400 / 8 = 50.
    const double radius = position * 100.0 / (positions - 1);
    // The modulo makes the closing column s == spokes repeat spoke 0 exactly, without the rounding
    // of a full turn.
    const double angle = (spoke % spokes) * (2.0 * M_PI / spokes);
    *x = float(radius * std::cos(angle));
    *y = float(radius * std::sin(angle));
}

NodeGrid::NodeGrid()
{
    const ChromaTable &ref = referenceChromaTable();
    // The working coordinates must be in place before setDivision, which assigns the points to
    // nodes from them.
    pointL = ref.L;
    pointA = ref.a;
    pointB = ref.b;
    adjusted = identityLut();
    setDivision(8, 9);
}

bool NodeGrid::setDivision(int newSpokes, int newPositions)
{
    if (!isValidDivision(newSpokes, newPositions))
        return false;
    hasPlacedTable = false;
    fixed.fill(false);
    selected.fill(false);
    previewSelected.fill(false);
    spokes = newSpokes;
    positions = newPositions;
    // Clears whole tables, so that a smaller division leaves no values of a larger one behind.
    for (auto &row : refX)
        for (float &v : row)
            v = 0.0f;
    for (auto &row : refY)
        for (float &v : row)
            v = 0.0f;
    posX.fill(0.0);
    posY.fill(0.0);
    for (int p = 0; p < positions; ++p)
        for (int s = 0; s <= spokes; ++s)
            startPosition(spokes, positions, s, p, &refX[p][s], &refY[p][s]);
    for (int s = 0; s < spokes; ++s) {
        fixed[size_t(nodeIndex(s, 0))] = true;
        fixed[size_t(nodeIndex(s, positions - 1))] = true;
        for (int p = 0; p < positions; ++p) {
            // Widening float to double is exact, so an untouched node differs from its reference
            // by exactly zero in collectMoves.
            posX[size_t(nodeIndex(s, p))] = refX[p][s];
            posY[size_t(nodeIndex(s, p))] = refY[p][s];
        }
    }
    assignNearestNodes();
    return true;
}

void NodeGrid::clearDivision()
{
    hasPlacedTable = false;
    fixed.fill(false);
    selected.fill(false);
    previewSelected.fill(false);
    // With no spokes, the loops over nodes in the other methods do nothing.
    spokes = 0;
    positions = 0;
    for (auto &list : lutIndices)
        list.clear();
}

void NodeGrid::assignNearestNodes()
{
    for (auto &list : lutIndices)
        list.clear();
    for (int j = 0; j < kEntries; ++j) {
        float best = 9999.0f;
        int bestNode = -1;
        for (int s = 0; s < spokes; ++s) {
            for (int p = 0; p < positions; ++p) {
                const float dx = pointA[size_t(j)] - refX[p][s];
                const float dy = pointB[size_t(j)] - refY[p][s];
                const float sum = dx * dx + dy * dy;
                const float d = std::sqrt(sum);
                // The strict comparison keeps the first of equal distances. The centres of all
                // spokes coincide, so points nearest the centre, such as the greys, all go to the
                // centre node of spoke 0.
                if (d < best) {
                    best = d;
                    bestNode = nodeIndex(s, p);
                }
            }
        }
        if (bestNode >= 0)
            lutIndices[size_t(bestNode)].push_back(j);
    }
}

std::vector<NodeMove> NodeGrid::collectMoves() const
{
    std::vector<NodeMove> moves;
    for (int s = 0; s < spokes; ++s) {
        for (int p = 0; p < positions; ++p) {
            const double da = posX[size_t(nodeIndex(s, p))] - double(refX[p][s]);
            const double db = posY[size_t(nodeIndex(s, p))] - double(refY[p][s]);
            if (std::fabs(da) > 1e-12 || std::fabs(db) > 1e-12)
                moves.push_back({s, p, float(da), float(db)});
        }
    }
    return moves;
}

void NodeGrid::applyNodeMoves(const std::vector<NodeMove> &moves)
{
    const ChromaTable &ref = referenceChromaTable();
    // Starts again from the reference each time, because the moves are total offsets; adding them
    // to earlier results would count them twice.
    pointL = ref.L;
    pointA = ref.a;
    pointB = ref.b;
    for (const NodeMove &m : moves) {
        for (int j : lutIndices[size_t(nodeIndex(m.spoke, m.position))]) {
            pointA[size_t(j)] += m.da;
            pointB[size_t(j)] += m.db;
        }
    }
    labToRgb(pointL.data(), pointA.data(), pointB.data(), adjR.data(), adjG.data(), adjB.data(), kEntries);
    for (int j = 0; j < kEntries; ++j) {
        // Adding 0.5 before truncating rounds to the nearest step: 0.5 * 1023 + 0.5 = 512.
        adjusted.r[size_t(j)] = uint16_t(std::trunc(double(adjR[size_t(j)]) * 1023.0 + 0.5));
        adjusted.g[size_t(j)] = uint16_t(std::trunc(double(adjG[size_t(j)]) * 4095.0 + 0.5));
        adjusted.b[size_t(j)] = uint16_t(std::trunc(double(adjB[size_t(j)]) * 1023.0 + 0.5));
    }
}

void NodeGrid::refreshLut()
{
    applyNodeMoves(collectMoves());
    if (!hasPlacedTable)
        return;
    for (int s = 0; s < spokes; ++s) {
        for (int p = 0; p < positions; ++p) {
            const size_t n = size_t(nodeIndex(s, p));
            // The exact comparison is intended: an unedited position is still the same stored
            // value, while the smallest edit hands the node's points back to the computed LUT.
            if (posX[n] != placedX[n] || posY[n] != placedY[n])
                continue;
            for (int j : lutIndices[n]) {
                adjusted.r[size_t(j)] = placedTable.r[size_t(j)];
                adjusted.g[size_t(j)] = placedTable.g[size_t(j)];
                adjusted.b[size_t(j)] = placedTable.b[size_t(j)];
            }
        }
    }
}

// Keeps the division and the point assignments; only the state that edits change goes back to its
// start.
void NodeGrid::reset()
{
    hasPlacedTable = false;
    fixed.fill(false);
    selected.fill(false);
    previewSelected.fill(false);
    adjusted = identityLut();
    const ChromaTable &ref = referenceChromaTable();
    pointL = ref.L;
    pointA = ref.a;
    pointB = ref.b;
    for (int s = 0; s < spokes; ++s) {
        fixed[size_t(nodeIndex(s, 0))] = true;
        fixed[size_t(nodeIndex(s, positions - 1))] = true;
        for (int p = 0; p < positions; ++p) {
            posX[size_t(nodeIndex(s, p))] = refX[p][s];
            posY[size_t(nodeIndex(s, p))] = refY[p][s];
        }
    }
}

void NodeGrid::placeNodesFromLut(const Lut &lut)
{
    reset();
    // With the placed table dropped by reset, this gives the pure output of unmoved nodes,
    // including the rounding of the conversion.
    refreshLut();
    const Lut unmoved = adjusted;
    const Lut &identity = identityLut();
    const ChromaTable &ref = referenceChromaTable();
    // The a*/b* shift of each grid point whose output moved: not the identity's nor the unmoved
    // grid's (the two differ by rounding). An output with a channel at 0 or full may have been
    // clipped and tells less; outputs above their range count as full.
    enum Kind : char { Kept, Clipped, Inside };
    // Value initialisation makes every entry Kept, so points skipped in the loop below take no
    // part in the means.
    std::array<Kind, kEntries> kind{};
    std::array<float, kEntries> shiftA{}, shiftB{};
    for (size_t j = 0; j < size_t(kEntries); ++j) {
        const auto same = [&](const Lut &other) {
            return lut.r[j] == other.r[j] && lut.g[j] == other.g[j] && lut.b[j] == other.b[j];
        };
        if (same(identity) || same(unmoved))
            continue;
        const float r = std::fmin(1.0f, float(lut.r[j]) / float(kMaxRB));
        const float g = std::fmin(1.0f, float(lut.g[j]) / float(kMaxG));
        const float b = std::fmin(1.0f, float(lut.b[j]) / float(kMaxRB));
        kind[j] = (r > 0 && r < 1 && g > 0 && g < 1 && b > 0 && b < 1) ? Inside : Clipped;
        float L, a, bStar;
        rgbToLab(r, g, b, &L, &a, &bStar);
        shiftA[j] = a - ref.a[j];
        shiftB[j] = bStar - ref.b[j];
    }
    // Places `nodes` (one node, or the centre every spoke shares) by the mean shift of their
    // moved points, of those inside the range when there are any; false when they keep their place.
    const auto place = [&](const std::vector<int> &nodes, int position) {
        // Clipped points are used only when the points inside the range are absent or their shifts
        // sum to zero on both axes.
        for (Kind taken : {Inside, Clipped}) {
            double sumA = 0, sumB = 0;
            size_t count = 0;
            for (int n : nodes) {
                for (int j : lutIndices[size_t(n)]) {
                    if (kind[size_t(j)] != taken)
                        continue;
                    sumA += double(shiftA[size_t(j)]);
                    sumB += double(shiftB[size_t(j)]);
                    ++count;
                }
            }
            if (count == 0 || (sumA == 0 && sumB == 0))
                continue;
            for (int n : nodes) {
                // The node index divided by the stride gives the spoke: 70 / 33 = 2, with position
                // 4 left over. Two points shifted by 3 and 5 put the node 4 off its reference.
                posX[size_t(n)] = double(refX[position][n / kNodeStride]) + sumA / double(count);
                posY[size_t(n)] = double(refY[position][n / kNodeStride]) + sumB / double(count);
            }
            return true;
        }
        return false;
    };
    std::vector<int> centre;
    for (int s = 0; s < spokes; ++s)
        centre.push_back(nodeIndex(s, 0));
    // The centre points are all listed under spoke 0, so the centres are placed as one group and
    // share a single shift.
    place(centre, 0);
    for (int s = 0; s < spokes; ++s) {
        for (int p = 1; p < positions; ++p) {
            const int n = nodeIndex(s, p);
            if (place({n}, p))
                fixed[size_t(n)] = true;
        }
    }
    // Runs while hasPlacedTable is still false, to bring the working coordinates in line with the
    // placed nodes. The LUT it computes is only an approximation of the loaded one and is replaced
    // at once.
    refreshLut();
    adjusted = lut;
    hasPlacedTable = true;
    placedTable = lut;
    // The snapshot is taken after the last node is placed; refreshLut compares against it to find
    // the nodes edited later.
    placedX = posX;
    placedY = posY;
}

} // namespace lut3d
