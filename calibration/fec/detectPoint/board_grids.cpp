// Built with -ffp-contract=off: the same bits in every build type.
#include "board_grids.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace chessboard {

namespace {

// Builds chessboard grids out of loose corner candidates. Each candidate is tried as the centre of
// a 3 x 3 seed; an accepted seed then gains one row or column at a time, on the side that lowers
// its energy furthest, until no side lowers it. A new line is predicted from the three outermost
// lines on its side and filled with the free candidates nearest to the predictions. Grids hold
// indices into the candidate arrays, so those arrays must stay unchanged while grids are in use.
// Finished grids that share candidates compete in store_board, and order_board_points turns grids
// into point lists.
constexpr float kLargest = std::numeric_limits<float>::max();

float length(cv::Point2f v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// A double narrowed to float, overflow going to infinity rather than undefined.
float narrowed(double v)
{
    if (v > kLargest)
        return std::numeric_limits<float>::infinity();
    if (v < -kLargest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Sample standard deviation over mean; sums in double, mean and deviation kept as floats.
float spread(const float *d, int n)
{
    // Needs n of at least 2, because the squares are divided by n - 1. Distances 10 and 14 give
    // mean 12, squares 8 and deviation 2.83, hence a spread of 0.236, which seedBoard accepts; 10
    // and 16 give 0.326, which it rejects.
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += d[k];
    // nearestFree reports a missing neighbour as the largest finite float, so the sum has to be a
    // double to stay finite. One such value beside one ordinary distance gives a spread of about
    // 1.41, well over the seed limit.
    const float mean = narrowed(sum / n);
    double squares = 0.0;
    for (int k = 0; k < n; ++k) {
        const double deviation = static_cast<double>(d[k]) - mean;
        squares += deviation * deviation;
    }
    const float deviation = narrowed(std::sqrt(squares / (n - 1)));
    return deviation / mean;
}

// Which candidates the grid being built holds, kept up to date as cells are filled, so no
// lookup rebuilds a free list.
class FreeCandidates
{
public:
    explicit FreeCandidates(int count) : inGrid_(count, 0), free_(count) {}
    FreeCandidates(int count, const BoardGrid &grid) : FreeCandidates(count)
    {
        // Unfilled cells hold -1 and must be skipped, since take() indexes the marks without a
        // range check.
        for (int index : grid.cells) {
            if (index >= 0)
                take(index);
        }
    }
    void take(int index)
    {
        // Taking an index twice has no further effect. recover_boards relies on this when it
        // passes the whole grown grid again, old cells included; without the test free_ would be
        // lowered twice for one candidate.
        if (inGrid_[index])
            return;
        inGrid_[index] = 1;
        --free_;
    }
    bool inGrid(int index) const { return inGrid_[index] != 0; }
    int count() const { return static_cast<int>(inGrid_.size()); }
    int freeCount() const { return free_; }
    // Free indices in increasing order.
    std::vector<int> indices() const
    {
        // The increasing order makes a position in this list sort the same way as the candidate
        // index, so ties in the assignment fall the same way whichever of the two is used.
        std::vector<int> out;
        out.reserve(free_);
        for (int i = 0; i < count(); ++i) {
            if (!inGrid_[i])
                out.push_back(i);
        }
        return out;
    }

private:
    std::vector<char> inGrid_;
    // Equals the number of zero marks in inGrid_; take() changes both together.
    int free_;
};

// The candidates in square buckets over their bounding box, for nearest-candidate searches
// that look only at the buckets that can hold a near one.
class CandidateBuckets
{
public:
    explicit CandidateBuckets(const CornerCandidates &corners)
    {
        // With no candidates the table stays 0 x 0 and must not be searched, because the clamps in
        // column() and row() need at least one bucket. recover_boards has no seed to try in that
        // case.
        const int n = corners.size();
        if (n == 0)
            return;
        float minX = corners.p[0].x, maxX = minX, minY = corners.p[0].y, maxY = minY;
        for (const cv::Point2f &p : corners.p) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        const double area = std::max(1.0, (static_cast<double>(maxX) - minX) * (static_cast<double>(maxY) - minY));
        // Aims at about one candidate per bucket, with a side of at least 16. A hundred candidates
        // spread over 1000 x 1000 give side 100 and 11 x 11 buckets, the eleventh holding points
        // on the far edge.
        cell_ = std::max(16.0, std::sqrt(area / n));
        originX_ = minX;
        originY_ = minY;
        columns_ = static_cast<int>((maxX - minX) / cell_) + 1;
        rows_ = static_cast<int>((maxY - minY) / cell_) + 1;
        buckets_.assign(static_cast<std::size_t>(columns_) * rows_, {});
        for (int i = 0; i < n; ++i)
            buckets_[static_cast<std::size_t>(row(corners.p[i].y)) * columns_ + column(corners.p[i].x)].push_back(i);
    }

    // Calls visit(index) for every candidate in the buckets at Chebyshev bucket distance
    // `ring` from the bucket of q (clamped to the grid); false once the ring lies wholly
    // outside the grid.
    template <class Visit>
    bool visitRing(cv::Point2f q, int ring, Visit &&visit) const
    {
        // A q outside the bounding box counts as lying in the nearest border bucket. Candidates
        // are then even farther off than the bucket distance suggests, so ringDistance remains a
        // valid lower bound.
        const int qc = column(q.x);
        const int qr = row(q.y);
        // The search may end only when the ring has passed all four borders; while one side is
        // still inside, that side can hold candidates.
        if (qc - ring < 0 && qc + ring >= columns_ && qr - ring < 0 && qr + ring >= rows_)
            return false;
        for (int r = qr - ring; r <= qr + ring; ++r) {
            if (r < 0 || r >= rows_)
                continue;
            const bool edgeRow = r == qr - ring || r == qr + ring;
            // The top and bottom rows of the ring are walked in full, the rows between them only
            // at their two end columns, 2 * ring apart. Ring 2 thus covers 5 + 5 + 3 x 2 = 16
            // buckets, and no bucket belongs to two rings.
            const int step = edgeRow ? 1 : 2 * ring;
            for (int c = qc - ring; c <= qc + ring; c += std::max(step, 1)) {
                if (c < 0 || c >= columns_)
                    continue;
                for (int index : buckets_[static_cast<std::size_t>(r) * columns_ + c])
                    visit(index);
            }
        }
        return true;
    }
    // No candidate in a ring at this bucket distance lies nearer than this to q.
    double ringDistance(int ring) const { return ring <= 1 ? 0.0 : (ring - 1) * cell_; }

private:
    int column(float x) const { return std::clamp(static_cast<int>(std::floor((x - originX_) / cell_)), 0, columns_ - 1); }
    int row(float y) const { return std::clamp(static_cast<int>(std::floor((y - originY_) / cell_)), 0, rows_ - 1); }

    double cell_ = 1.0;
    double originX_ = 0.0;
    double originY_ = 0.0;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<std::vector<int>> buckets_;
};

// One cell of the distance table: candidate (by its position in the free list, or by its
// index: both orders agree), prediction and distance.
struct DistanceCell
{
    int c;
    int k;
    double d;
};

// Subtracts in double, so nearby points lose no digits. Both assignment paths measure with this
// function, which keeps their distances, and therefore their ties, identical.
double distanceTo(cv::Point2f candidate, cv::Point2f prediction)
{
    const double dx = static_cast<double>(candidate.x) - prediction.x;
    const double dy = static_cast<double>(candidate.y) - prediction.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Candidates farther than this above a prediction's K-th smallest distance can never be
// chosen for it (the tie tolerance is 1e-9; the margin covers rounding).
constexpr double kTieMargin = 2e-9;

// The greedy assignment over the cells that can be chosen: in each round the first cell, in
// candidate-then-prediction order, within 1e-9 of the smallest distance left.
std::vector<int> assignFromCells(std::vector<DistanceCell> &cells, int predictions)
{
    // The callers append cells prediction by prediction, while the tie rule needs candidate order
    // first. Without the sort, ties would go to the lowest prediction instead of the lowest
    // candidate.
    std::sort(cells.begin(), cells.end(),
              [](const DistanceCell &a, const DistanceCell &b) { return a.c != b.c ? a.c < b.c : a.k < b.k; });
    std::vector<int> usedRows;
    std::vector<char> columnUsed(predictions, 0);
    std::vector<int> assignment(predictions, -1);
    auto rowUsed = [&](int c) { return std::find(usedRows.begin(), usedRows.end(), c) != usedRows.end(); };
    for (int round = 0; round < predictions; ++round) {
        // If no usable cell is left, m keeps this value, no cell lies within the tolerance, and
        // the round assigns nothing.
        double m = kLargest;
        for (const DistanceCell &cell : cells) {
            if (!columnUsed[cell.k] && cell.d < m && !rowUsed(cell.c))
                m = cell.d;
        }
        // A second pass is needed because the winner is not simply the minimum. With candidate 2
        // at 5.0000000005 and candidate 7 at 5.0, m is 5.0, yet candidate 2 is taken: it comes
        // first and is within 1e-9.
        for (const DistanceCell &cell : cells) {
            if (columnUsed[cell.k] || !(std::abs(cell.d - m) < 1e-9) || rowUsed(cell.c))
                continue;
            assignment[cell.k] = cell.c;
            // Using up both the candidate and the prediction keeps a candidate from filling two
            // cells of one line.
            usedRows.push_back(cell.c);
            columnUsed[cell.k] = 1;
            break;
        }
    }
    return assignment;
}

// assign_predicted_corners over the free candidates, found through the buckets: for each
// prediction only the candidates within its K-th smallest distance are looked at. Returns
// candidate indices.
std::vector<int> assignFreeCandidates(const CornerCandidates &corners, const CandidateBuckets &buckets,
                                      const FreeCandidates &free, const std::vector<cv::Point2f> &predictions)
{
    const int K = static_cast<int>(predictions.size());
    // The single -1 signals failure, which growBoard recognises by a negative first entry. Passing
    // this test also guarantees that a complete search finds at least K free candidates.
    if (free.freeCount() < K)
        return {-1};
    if (K == 0)
        return {};
    std::vector<DistanceCell> cells;
    std::vector<std::pair<int, double>> seen;
    std::vector<double> nearest; // max-heap of the K smallest distances so far
    for (int k = 0; k < K; ++k) {
        const cv::Point2f q = predictions[k];
        seen.clear();
        nearest.clear();
        auto visit = [&](int index) {
            if (free.inGrid(index))
                return;
            const double d = distanceTo(corners.p[index], q);
            // Every free candidate met is remembered with its distance, since the final limit is
            // not known until the ring search ends.
            seen.emplace_back(index, d);
            if (nearest.size() < static_cast<std::size_t>(K)) {
                nearest.push_back(d);
                std::push_heap(nearest.begin(), nearest.end());
            } else if (d < nearest.front()) {
                // pop_heap moves the largest of the K distances to the back, where the smaller one
                // overwrites it; front() is then again the K-th smallest distance so far.
                std::pop_heap(nearest.begin(), nearest.end());
                nearest.back() = d;
                std::push_heap(nearest.begin(), nearest.end());
            }
        };
        for (int ring = 0;; ++ring) {
            // Stops once the next ring cannot hold a candidate within the limit. With bucket side
            // 16 and a K-th distance of 20, ring 2 starts at 16 and is searched, ring 3 starts at
            // 32 and is not. Rings 0 and 1 have lower bound 0, so they are searched in any case.
            if (nearest.size() == static_cast<std::size_t>(K) && buckets.ringDistance(ring) > nearest.front() + kTieMargin)
                break;
            if (!buckets.visitRing(q, ring, visit))
                break;
        }
        // nearest holds exactly K entries here: either the loop stopped on that condition, or all
        // buckets were visited and the free count was at least K. front() is therefore valid.
        const double limit = nearest.front() + kTieMargin;
        for (const auto &[index, d] : seen) {
            if (d <= limit)
                cells.push_back({index, k, d});
        }
    }
    return assignFromCells(cells, K);
}

// Scans the free candidates for the lowest cost, where sideways offset counts five times as much
// as progress. The direction must have unit length for the split into along and across to hold.
// For direction (1, 0), an offset of (20, 2) costs 20 + 5 x 2 = 30 and loses to (28, 0) at 28. On
// equal cost the lower index stays.
NeighbourMatch nearestFree(const CornerCandidates &corners, int from, cv::Point2f direction,
                           const FreeCandidates &free)
{
    const cv::Point2f origin = corners.p[from];
    int firstFree = -1;
    int best = -1;
    float bestDistance = 0.0f;
    for (int u = 0; u < free.count(); ++u) {
        if (free.inGrid(u))
            continue;
        if (firstFree < 0)
            firstFree = u;
        const cv::Point2f w = corners.p[u] - origin;
        const float along = w.dot(direction);
        // Written as a negated comparison so that a NaN projection is skipped too, along with
        // candidates beside or behind the origin.
        if (!(along > 0.0f))
            continue;
        const float across = length(w - along * direction);
        const float distance = along + 5.0f * across;
        if (best < 0 || distance < bestDistance) {
            best = u;
            bestDistance = distance;
        }
    }
    // The fallback still yields an index, so the seed can be filled without special cases; the
    // huge distance is what then shows up in the spread. The index is -1 only if no candidate is
    // free.
    if (best < 0)
        return {firstFree, kLargest};
    return {best, bestDistance};
}

// Fills the eight cells around the seed, stepping along the seed's own two directions, and keeps
// the result if the step lengths are even enough. Returns an empty grid otherwise. Cells taken
// before a rejection stay marked in free, so the caller needs a new FreeCandidates for each seed.
BoardGrid seedBoard(const CornerCandidates &corners, int seed, FreeCandidates &free)
{
    // The seed and its eight neighbours need nine different candidates. With fewer, nearestFree
    // could run out and return -1, which take() cannot accept.
    if (corners.size() < 9)
        return {};
    BoardGrid grid(3, 3);
    grid.at(1, 1) = seed;
    free.take(seed);
    const cv::Point2f e1 = corners.e1[seed];
    const cv::Point2f e2 = corners.e2[seed];
    auto place = [&](int r, int c, int from, cv::Point2f direction) {
        const NeighbourMatch m = nearestFree(corners, from, direction, free);
        grid.at(r, c) = m.index;
        // Must happen before the next call, or the same candidate could be chosen for two cells.
        free.take(m.index);
        return m.distance;
    };
    float d1[2];
    float d2[6];
    // The side cells of the middle row come first because the four corner cells are reached from
    // them along e2. Steps along e1 go to d1 and steps along e2 to d2, so the two spacings may
    // differ from each other, as they do on a board seen at a slant.
    d1[0] = place(1, 2, seed, e1);
    d1[1] = place(1, 0, seed, -e1);
    d2[0] = place(2, 1, seed, e2);
    d2[1] = place(0, 1, seed, -e2);
    d2[2] = place(0, 0, grid.at(1, 0), -e2);
    d2[3] = place(2, 0, grid.at(1, 0), e2);
    d2[4] = place(0, 2, grid.at(1, 2), -e2);
    d2[5] = place(2, 2, grid.at(1, 2), e2);
    if (spread(d1, 2) > 0.3f || spread(d2, 6) > 0.3f)
        return {};
    return grid;
}

// The three known points of every line a new line extends, and where the new cells go.
struct LineEnds
{
    // Entry i of the three lists describes one line: p3 is its border point, next to the new cell,
    // p2 lies one step inside and p1 two steps inside.
    std::vector<cv::Point2f> p1, p2, p3;
};

// Needs at least three rows and columns and no unfilled cell among those read; seeds start at 3 x
// 3 and growth only adds to them. Entries follow the row index for sides 0 and 2 and the column
// index otherwise, the order in which withNewLine places the results.
LineEnds lineEnds(const BoardGrid &grid, const CornerCandidates &corners, int side)
{
    LineEnds ends;
    auto add = [&](int a, int b, int c) {
        ends.p1.push_back(corners.p[a]);
        ends.p2.push_back(corners.p[b]);
        ends.p3.push_back(corners.p[c]);
    };
    const int R = grid.rows;
    const int C = grid.cols;
    switch (side) {
    case 0:
        for (int r = 0; r < R; ++r)
            add(grid.at(r, C - 3), grid.at(r, C - 2), grid.at(r, C - 1));
        break;
    case 1:
        for (int c = 0; c < C; ++c)
            add(grid.at(R - 3, c), grid.at(R - 2, c), grid.at(R - 1, c));
        break;
    case 2:
        for (int r = 0; r < R; ++r)
            add(grid.at(r, 2), grid.at(r, 1), grid.at(r, 0));
        break;
    default:
        for (int c = 0; c < C; ++c)
            add(grid.at(2, c), grid.at(1, c), grid.at(0, c));
        break;
    }
    return ends;
}

// Copies the grid into one that is a row or column larger. New lines at the start push the old
// cells along: for side 2 a 3 x 3 grid becomes 3 x 4, old cell (r, c) moves to (r, c + 1), and
// line[r] fills (r, 0).
BoardGrid withNewLine(const BoardGrid &grid, int side, const std::vector<int> &line)
{
    const int R = grid.rows;
    const int C = grid.cols;
    BoardGrid out(side == 1 || side == 3 ? R + 1 : R, side == 0 || side == 2 ? C + 1 : C);
    const int rowShift = side == 3 ? 1 : 0;
    const int colShift = side == 2 ? 1 : 0;
    for (int r = 0; r < R; ++r) {
        for (int c = 0; c < C; ++c)
            out.at(r + rowShift, c + colShift) = grid.at(r, c);
    }
    for (std::size_t k = 0; k < line.size(); ++k) {
        const int i = static_cast<int>(k);
        switch (side) {
        case 0: out.at(i, C) = line[k]; break;
        case 1: out.at(R, i) = line[k]; break;
        case 2: out.at(i, 0) = line[k]; break;
        default: out.at(0, i) = line[k]; break;
        }
    }
    return out;
}

// grow_board with the free candidates given; through the buckets when there are some.
BoardGrid growBoard(const BoardGrid &grid, const CornerCandidates &corners, int side, const FreeCandidates &free,
                    const CandidateBuckets *buckets)
{
    if (grid.empty())
        return {};
    const LineEnds ends = lineEnds(grid, corners, side);
    const std::vector<cv::Point2f> predictions = predict_next_corners(ends.p1, ends.p2, ends.p3);
    std::vector<int> line;
    if (buckets) {
        line = assignFreeCandidates(corners, *buckets, free, predictions);
    } else {
        const std::vector<int> indices = free.indices();
        std::vector<cv::Point2f> candidates;
        candidates.reserve(indices.size());
        for (int u : indices)
            candidates.push_back(corners.p[u]);
        line = assign_predicted_corners(candidates, predictions);
        // assign_predicted_corners answers with positions in the list it was given, so they must
        // be mapped back to candidate indices before they enter the grid.
        if (!line.empty() && line.front() >= 0) {
            for (int &k : line)
                k = indices[k];
        }
    }
    // An unchanged grid has an unchanged energy, which recover_boards sees as no improvement, so a
    // side that cannot grow needs no separate signal.
    if (line.empty() || line.front() < 0)
        return grid;
    return withNewLine(grid, side, line);
}

// Truncates towards zero, so -12.3456 becomes -12345. Energies that agree after this step count as
// equal in store_board.
long long thousandths(float energy) { return static_cast<long long>(std::trunc(1000.0f * energy)); }

} // namespace

bool BoardGrid::contains(int index) const { return std::find(cells.begin(), cells.end(), index) != cells.end(); }

NeighbourMatch nearest_in_direction(const CornerCandidates &corners, int from, cv::Point2f direction,
                                    const BoardGrid &grid)
{
    return nearestFree(corners, from, direction, FreeCandidates(corners.size(), grid));
}

// Starts with every candidate free and returns an empty grid when the seed is rejected.
BoardGrid seed_board(const CornerCandidates &corners, int seed)
{
    FreeCandidates free(corners.size());
    return seedBoard(corners, seed, free);
}

// Computes -N + lambda * N * S, where N is the cell count and S the worst bend of three neighbours
// in a row or column. With lambda 1 and S 0.1, a 3 x 3 grid scores -8.1 and a 3 x 4 grid -10.8. If
// the added column raised S to 0.4, the score would be -7.2 and growth would not pay.
float board_energy(const BoardGrid &grid, const CornerCandidates &corners, float lambda)
{
    const int R = grid.rows;
    const int C = grid.cols;
    float S = 0.0f;
    auto bend = [&](int a, int b, int c) {
        if (a < 0 || b < 0 || c < 0)
            return;
        const cv::Point2f x0 = corners.p[a];
        const cv::Point2f x1 = corners.p[b];
        const cv::Point2f x2 = corners.p[c];
        // Compares the second difference with the span of the outer points, so the value does not
        // depend on scale. Points (0, 0), (10, 1), (20, 0) give 2 / 20 = 0.1; evenly spaced points
        // on a straight line give 0. Uneven spacing along a straight line counts as bend too.
        const float value = length(x0 + x2 - 2.0f * x1) / length(x0 - x2);
        S = std::max(S, value);
    };
    for (int r = 0; r < R; ++r) {
        for (int c = 0; c + 2 < C; ++c)
            bend(grid.at(r, c), grid.at(r, c + 1), grid.at(r, c + 2));
    }
    for (int c = 0; c < C; ++c) {
        for (int r = 0; r + 2 < R; ++r)
            bend(grid.at(r, c), grid.at(r + 1, c), grid.at(r + 2, c));
    }
    const float N = static_cast<float>(R * C);
    return -N + lambda * N * S;
}

// Passing no buckets selects the path that measures the whole free list; the choice of candidates
// follows the same tie rule as the bucket search.
BoardGrid grow_board(const BoardGrid &grid, const CornerCandidates &corners, int side)
{
    return growBoard(grid, corners, side, FreeCandidates(corners.size(), grid), nullptr);
}

// Continues the change in direction and in step length from the last two steps, then goes three
// quarters of the resulting step beyond p3. Points at x = 0, 10 and 22 on a level line have steps
// 10 and 12, so the next is 14 and the prediction lies at 22 + 0.75 x 14 = 32.5. p2 and p3 must be
// at least as long as p1.
std::vector<cv::Point2f> predict_next_corners(const std::vector<cv::Point2f> &p1, const std::vector<cv::Point2f> &p2,
                                              const std::vector<cv::Point2f> &p3)
{
    std::vector<cv::Point2f> out;
    out.reserve(p1.size());
    for (std::size_t i = 0; i < p1.size(); ++i) {
        const cv::Point2f w1 = p2[i] - p1[i];
        const cv::Point2f w2 = p3[i] - p2[i];
        const float a1 = std::atan2(w1.y, w1.x);
        const float a2 = std::atan2(w2.y, w2.x);
        const float s1 = length(w1);
        const float s2 = length(w2);
        // The jump of atan2 at pi does no harm: it shifts a3 by whole turns, which cosine and sine
        // ignore. Angles of -179 and 179 degrees give 537, the same direction as the expected 177.
        const float a3 = 2.0f * a2 - a1;
        const float s3 = 2.0f * s2 - s1;
        out.push_back(p3[i] + 0.75f * s3 * cv::Point2f(std::cos(a3), std::sin(a3)));
    }
    return out;
}

std::vector<int> assign_predicted_corners(const std::vector<cv::Point2f> &candidates,
                                          const std::vector<cv::Point2f> &predictions)
{
    const int N = static_cast<int>(candidates.size());
    const int K = static_cast<int>(predictions.size());
    if (N < K)
        return {-1};
    if (K == 0)
        return {};
    // Only each prediction's K nearest candidates (and any within the tie tolerance of the
    // K-th) can ever be chosen: fewer than K rows go before a prediction's turn, so its
    // nearest remaining candidate is always among them, and so is the overall minimum.
    // Scanning those cells in candidate-then-prediction order picks what a scan of the
    // whole table would pick.
    std::vector<double> column(N);
    std::vector<double> sorted(N);
    std::vector<DistanceCell> cells;
    for (int k = 0; k < K; ++k) {
        for (int c = 0; c < N; ++c)
            column[c] = distanceTo(candidates[c], predictions[k]);
        // nth_element reorders its input, so it works on a copy; column must keep candidate order
        // for the loop that builds the cells.
        sorted = column;
        std::nth_element(sorted.begin(), sorted.begin() + (K - 1), sorted.end());
        const double limit = sorted[K - 1] + kTieMargin;
        for (int c = 0; c < N; ++c) {
            if (column[c] <= limit)
                cells.push_back({c, k, column[c]});
        }
    }
    return assignFromCells(cells, K);
}

void recover_boards(const CornerCandidates &corners, std::vector<BoardGrid> &boards, float lambda)
{
    boards.clear();
    std::vector<float> energies;
    const int count = corners.size();
    const CandidateBuckets buckets(corners);
    for (int seed = 0; seed < count; ++seed) {
        // Each seed starts with all candidates free, even those in stored boards. Several seeds
        // may therefore lead to overlapping grids, and store_board decides between them.
        FreeCandidates free(count);
        BoardGrid grid = seedBoard(corners, seed, free);
        if (grid.empty())
            continue;
        float energy = board_energy(grid, corners, lambda);
        // A positive energy means lambda times the worst bend exceeds 1, so the seed is too
        // crooked to grow.
        if (energy > 0.0f)
            continue;
        // The loop ends because each accepted step strictly lowers the energy and uses up at least
        // three more free candidates. All four sides are compared before one is taken; on equal
        // energies the lower side number wins.
        for (;;) {
            BoardGrid proposals[4];
            float proposalEnergy[4];
            int best = 0;
            for (int side = 0; side < 4; ++side) {
                proposals[side] = growBoard(grid, corners, side, free, &buckets);
                proposalEnergy[side] = board_energy(proposals[side], corners, lambda);
                if (proposalEnergy[side] < proposalEnergy[best])
                    best = side;
            }
            if (!(proposalEnergy[best] < energy))
                break;
            grid = std::move(proposals[best]);
            energy = proposalEnergy[best];
            // The proposals were made from the same free set, so the new cells are marked only
            // after one of them has been accepted.
            for (int index : grid.cells)
                free.take(index);
        }
        // With a non-negative lambda a 3 x 3 grid cannot get below -9, so a bare seed is not
        // stored. A 3 x 4 grid passes if lambda times the worst bend is below 1/6.
        if (!(energy < -10.0f))
            continue;

        store_board(boards, energies, std::move(grid), energy);
    }
}

bool store_board(std::vector<BoardGrid> &boards, std::vector<float> &energies, BoardGrid grid, float energy)
{
    // A table of marks sized to the largest index in the grid makes each overlap test a single
    // lookup. Stored boards may hold larger indices, hence the range check below.
    std::vector<char> inGrid;
    for (int index : grid.cells) {
        if (index < 0)
            continue;
        if (index >= static_cast<int>(inGrid.size()))
            inGrid.resize(index + 1, 0);
        inGrid[index] = 1;
    }
    std::vector<std::size_t> overlapping;
    for (std::size_t b = 0; b < boards.size(); ++b) {
        for (int index : boards[b].cells) {
            if (index >= 0 && index < static_cast<int>(inGrid.size()) && inGrid[index]) {
                overlapping.push_back(b);
                break;
            }
        }
    }
    // All overlapping boards are compared before anything is erased, so a refusal leaves both
    // lists untouched. On a tie the stored board stays: -12.3456 and -12.3459 both give -12345.
    for (std::size_t b : overlapping) {
        if (!(thousandths(energies[b]) > thousandths(energy)))
            return false;
    }
    // The positions were collected in increasing order; erasing from the last one back keeps the
    // remaining positions valid.
    for (auto it = overlapping.rbegin(); it != overlapping.rend(); ++it) {
        boards.erase(boards.begin() + static_cast<std::ptrdiff_t>(*it));
        energies.erase(energies.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    boards.push_back(std::move(grid));
    energies.push_back(energy);
    return true;
}

// The grids must be completely filled, since cells are used as indices unchecked. Results are
// appended to out without clearing it, and lists added before a mismatch remain there when false
// is returned.
bool order_board_points(const CornerCandidates &corners, const std::vector<BoardGrid> &boards, cv::Size pattern,
                        cv::Point2f offset, std::vector<std::vector<cv::Point2f>> &out)
{
    const int w = pattern.width;
    const int h = pattern.height;
    for (const BoardGrid &grid : boards) {
        const int R = grid.rows;
        const int C = grid.cols;
        auto point = [&](int r, int c) { return corners.p[grid.at(r, c)] + offset; };
        const cv::Point2f A = point(0, 0);
        std::vector<cv::Point2f> points;
        points.reserve(static_cast<std::size_t>(w) * h);
        if (R == h && C == w) {
            // Compares the far ends of the first column and first row with cell (0, 0) to learn
            // whether the grid runs down and to the right in the picture; a direction that does
            // not is read backwards. With three rows running upwards, the first output row is grid
            // row 2.
            const bool down = point(R - 1, 0).y > A.y;
            const bool right = point(0, C - 1).x > A.x;
            for (int i = 0; i < R; ++i) {
                const int r = down ? i : R - 1 - i;
                for (int j = 0; j < C; ++j)
                    points.push_back(point(r, right ? j : C - 1 - j));
            }
        } else if (R == w && C == h) {
            // Here the grid lies transposed to the pattern, so its columns become output rows. For
            // a pattern 4 wide and 3 high, a grid of 4 rows and 3 columns gives three output rows
            // of four points.
            const bool down = point(0, C - 1).y > A.y;
            const bool right = point(R - 1, 0).x > A.x;
            for (int i = 0; i < C; ++i) {
                const int c = down ? i : C - 1 - i;
                for (int j = 0; j < R; ++j)
                    points.push_back(point(right ? j : R - 1 - j, c));
            }
        } else {
            return false;
        }
        out.push_back(std::move(points));
    }
    return true;
}

} // namespace chessboard
