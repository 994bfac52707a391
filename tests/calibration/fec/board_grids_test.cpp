// The grid stage of the chessboard detector on hand-made candidate lists.
#include "board_grids.h"
#include "chessboard_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace chessboard;

namespace {

// Candidates at columns xs and rows ys, edge directions along the picture axes, listed row
// by row unless an order is given.
CornerCandidates lattice(const std::vector<float> &xs, const std::vector<float> &ys)
{
    CornerCandidates c;
    // The rows are the outer loop, so a candidate's index is row * xs.size() + column. Tests
    // depend on this: index 4 is the centre of a 3 x 3 lattice, and index 6 is row 1, column 1 of
    // a 5 x 5 one.
    for (float y : ys) {
        for (float x : xs)
            c.append({x, y}, {1, 0}, {0, 1}, 1.0f);
    }
    return c;
}

std::vector<float> evenly(int n, float first, float step)
{
    std::vector<float> v;
    for (int i = 0; i < n; ++i)
        v.push_back(first + step * i);
    return v;
}

// A mildly bent and turned lattice of w x h corners, as a lens shows a board, shuffled.
CornerCandidates bentBoard(int w, int h, unsigned seed, std::vector<int> *latticeIndex = nullptr)
{
    std::vector<std::pair<cv::Point2f, int>> points;
    const float angle = 0.2f;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const float x = 20.0f * i;
            // The bend is a parabola around x = 100: at x = 0 and x = 200 the row lies 0.002 * 100
            // * 100 = 20 lower than in the middle, a full lattice step. It is added before the
            // turn by `angle`.
            const float y = 20.0f * j + 0.002f * (x - 100) * (x - 100);
            points.push_back({{100 + x * std::cos(angle) - y * std::sin(angle), 60 + x * std::sin(angle) + y * std::cos(angle)},
                              j * w + i});
        }
    }
    // The lattice position travels with each point, so it survives the shuffle. The permutation
    // for a given seed can differ between standard libraries; tests must go through `latticeIndex`
    // and not expect fixed candidate numbers.
    std::shuffle(points.begin(), points.end(), std::mt19937(seed));
    CornerCandidates c;
    if (latticeIndex)
        latticeIndex->assign(points.size(), -1);
    for (std::size_t k = 0; k < points.size(); ++k) {
        // All candidates get the directions of the turned, unbent lattice, so away from the middle
        // the edge directions are slightly off the true curve of the row.
        c.append(points[k].first, {std::cos(angle), std::sin(angle)}, {-std::sin(angle), std::cos(angle)}, 1.0f);
        // This is the inverse of the shuffle: indexed by lattice position j * w + i, it gives the
        // candidate number.
        if (latticeIndex)
            (*latticeIndex)[points[k].second] = static_cast<int>(k);
    }
    return c;
}

// The assignment as written: the whole distance table scanned in every round.
std::vector<int> assignByFullTable(const std::vector<cv::Point2f> &candidates, const std::vector<cv::Point2f> &predictions)
{
    const std::size_t N = candidates.size();
    const std::size_t K = predictions.size();
    // The result is a single -1 whatever K is, not K of them; the function under test answers the
    // same way.
    if (N < K)
        return {-1};
    // The largest finite float doubles as the mark for a crossed-out cell, so real distances have
    // to stay below it.
    const double largest = std::numeric_limits<float>::max();
    std::vector<std::vector<double>> D(N, std::vector<double>(K));
    for (std::size_t c = 0; c < N; ++c) {
        for (std::size_t k = 0; k < K; ++k) {
            const double dx = static_cast<double>(candidates[c].x) - predictions[k].x;
            const double dy = static_cast<double>(candidates[c].y) - predictions[k].y;
            D[c][k] = std::sqrt(dx * dx + dy * dy);
        }
    }
    auto smallest = [&] {
        double m = largest;
        for (const auto &row : D)
            for (double d : row)
                m = std::min(m, d);
        return m;
    };
    std::vector<int> out(K, -1);
    double m = smallest();
    for (std::size_t round = 0; round < K; ++round) {
        bool done = false;
        for (std::size_t c = 0; c < N && !done; ++c) {
            for (std::size_t k = 0; k < K && !done; ++k) {
                // The first cell within the tolerance wins, and the candidate loop is the outer
                // one. Ties therefore go to the lowest candidate, then to the lowest prediction;
                // swapping the loops would change the rule.
                if (std::abs(D[c][k] - m) < 1e-9) {
                    out[k] = static_cast<int>(c);
                    // Crossing out the whole row and column keeps each candidate and each
                    // prediction to one match. As N >= K, every one of the K rounds still finds an
                    // open pair.
                    for (std::size_t kk = 0; kk < K; ++kk)
                        D[c][kk] = largest;
                    for (std::size_t cc = 0; cc < N; ++cc)
                        D[cc][k] = largest;
                    done = true;
                }
            }
        }
        m = smallest();
    }
    return out;
}

// recover_boards as written, from the public steps: every seed, four proposals per step,
// free lists rebuilt at every lookup.
std::vector<BoardGrid> recoverPlainly(const CornerCandidates &corners, float lambda)
{
    std::vector<BoardGrid> boards;
    std::vector<float> energies;
    for (int seed = 0; seed < corners.size(); ++seed) {
        BoardGrid grid = seed_board(corners, seed);
        // Seeds with positive energy are dropped before any growth, even if growing might have
        // lowered it.
        if (grid.empty() || board_energy(grid, corners, lambda) > 0)
            continue;
        float energy = board_energy(grid, corners, lambda);
        for (;;) {
            int best = 0;
            BoardGrid proposals[4];
            float e[4];
            for (int side = 0; side < 4; ++side) {
                proposals[side] = grow_board(grid, corners, side);
                e[side] = board_energy(proposals[side], corners, lambda);
                // The comparison is strict, so on equal energies the lowest side number wins. The
                // fast version has to break ties the same way, or the two grow different grids.
                if (e[side] < e[best])
                    best = side;
            }
            // Growth goes on only while the energy strictly falls. When grow_board returns the
            // grid unchanged on every side, the energies are equal and the loop ends here;
            // accepting equality would make it run forever.
            if (!(e[best] < energy))
                break;
            grid = proposals[best];
            energy = e[best];
        }
        // A straight grid scores minus its cell count and bending only adds to that, so a 3 x 3
        // seed reaches -9 at best and is never stored unless it has grown.
        if (energy < -10.0f)
            store_board(boards, energies, grid, energy);
    }
    return boards;
}

} // namespace

TEST(SeedBoard, FewerThanNineCandidatesGiveNoSeed)
{
    CornerCandidates c = lattice(evenly(3, 10, 20), evenly(3, 10, 20));
    EXPECT_FALSE(seed_board(c, 4).empty());
    // The candidate lists run in parallel, so all four lose their last entry together. Eight
    // candidates remain and index 4 is still valid, so the refusal comes from the count and not
    // from a bad seed index.
    c.p.pop_back();
    c.e1.pop_back();
    c.e2.pop_back();
    c.score.pop_back();
    EXPECT_TRUE(seed_board(c, 4).empty());
    std::vector<BoardGrid> boards;
    recover_boards(c, boards, 0.6f);
    EXPECT_TRUE(boards.empty());
}

// Spread = sample standard deviation over mean of the neighbour distances, at most 0.3.
TEST(SeedBoard, RefusesNeighboursAtVeryDifferentDistances)
{
    struct Case
    {
        const char *name;
        std::vector<float> xs;
        std::vector<float> ys;
        bool seeded;
    };
    // Left and right give two distances, up and down give six, three each way. So 20 and 30 have
    // mean 25 and deviation 7.07, spread 0.28, while three 20s and three 40s have mean 30 and
    // deviation 10.95, spread 0.37. With only two distances the last case would come to 0.47.
    const std::vector<Case> cases = {
        {"even", {0, 20, 40}, {0, 20, 40}, true},
        {"left 20, right 18 (spread 0.07)", {0, 20, 38}, {0, 20, 40}, true},
        {"left 20, right 30 (spread 0.28)", {0, 20, 50}, {0, 20, 40}, true},
        {"left 10, right 20 (spread 0.47)", {10, 20, 40}, {0, 20, 40}, false},
        {"rows 20 and 40 (spread 0.37)", {0, 20, 40}, {0, 20, 60}, false},
    };
    for (const Case &c : cases) {
        const CornerCandidates corners = lattice(c.xs, c.ys);
        const BoardGrid grid = seed_board(corners, 4);
        EXPECT_EQ(!grid.empty(), c.seeded) << c.name;
        if (grid.empty())
            continue;
        // Rows along e2 (down), columns along e1 (right): the lattice as it lies.
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(grid.at(r, col), 3 * r + col) << c.name;
        }
    }
}

TEST(NearestInDirection, SmallestAlongPlusFiveAcrossAmongFreeCandidates)
{
    CornerCandidates c;
    c.append({0, 0}, {1, 0}, {0, 1}, 1);
    c.append({10, 3}, {1, 0}, {0, 1}, 1);  // along 10, across 3: 25
    c.append({20, 0}, {1, 0}, {0, 1}, 1);  // 20
    c.append({-5, 0}, {1, 0}, {0, 1}, 1);  // behind
    c.append({24, -1}, {1, 0}, {0, 1}, 1); // 29
    // The start corner is placed in the grid so that it does not count as free and cannot be its
    // own neighbour.
    BoardGrid grid(1, 1);
    grid.at(0, 0) = 0;
    NeighbourMatch m = nearest_in_direction(c, 0, {1, 0}, grid);
    // Candidate 1 is closer in a straight line, about 10.4 against 20, but its sideways offset
    // costs 5 * 3 = 15 and pushes it to 25.
    EXPECT_EQ(m.index, 2);
    EXPECT_FLOAT_EQ(m.distance, 20.0f);
    // Cells in the grid are not free.
    grid = BoardGrid(1, 2);
    grid.at(0, 0) = 0;
    grid.at(0, 1) = 2;
    m = nearest_in_direction(c, 0, {1, 0}, grid);
    EXPECT_EQ(m.index, 1);
    EXPECT_FLOAT_EQ(m.distance, 25.0f);
    // Nothing free ahead: the first free candidate at the largest finite float.
    grid = BoardGrid(1, 3);
    grid.cells = {0, 2, 3};
    // Candidates 1 and 4 are free, but both lie behind this direction. The index returned is still
    // a valid one, so a caller has to look at the distance to learn that nothing was found.
    m = nearest_in_direction(c, 0, {-1, 0}, grid);
    EXPECT_EQ(m.index, 1);
    EXPECT_EQ(m.distance, std::numeric_limits<float>::max());
}

TEST(BoardEnergy, SizeRewardedAndBendPenalised)
{
    const CornerCandidates straight = lattice(evenly(4, 0, 10), evenly(3, 0, 10));
    BoardGrid grid(3, 4);
    for (int i = 0; i < 12; ++i)
        grid.cells[i] = i;
    EXPECT_FLOAT_EQ(board_energy(grid, straight, 0.6f), -12.0f);
    // Lift one middle point of the top row by 2: |x0 + x2 - 2 x1| / |x0 - x2| = 4 / 20.
    CornerCandidates bent = straight;
    bent.p[1].y -= 2.0f;
    // The raised point also belongs to a column triple and to the next row triple, which bend by
    // only about 0.1. The expected value uses 0.2 alone, so the worst triple sets the penalty and
    // the bends are not summed: -12 + 1.44 = -10.56.
    EXPECT_FLOAT_EQ(board_energy(grid, bent, 0.6f), -12.0f + 0.6f * 12.0f * 0.2f);
}

TEST(PredictNextCorners, ExtrapolatesThreeQuartersOfTheNextStep)
{
    // The lines run from the inside outwards: `p3` is the edge line, and the prediction lies
    // beyond it.
    const std::vector<cv::Point2f> p1 = {{0, 0}, {0, 10}};
    const std::vector<cv::Point2f> p2 = {{10, 0}, {0, 20}};
    const std::vector<cv::Point2f> p3 = {{20, 0}, {0, 32}};
    const std::vector<cv::Point2f> q = predict_next_corners(p1, p2, p3);
    ASSERT_EQ(q.size(), 2u);
    // Even steps of 10 predict another 10, and three quarters of that added to 20 gives 27.5.
    EXPECT_NEAR(q[0].x, 27.5f, 1e-4);
    EXPECT_NEAR(q[0].y, 0.0f, 1e-4);
    // Growing steps: 10, then 12, so the next is 14, three quarters of it 10.5.
    EXPECT_NEAR(q[1].x, 0.0f, 1e-4);
    EXPECT_NEAR(q[1].y, 42.5f, 1e-4);
}

// The result has one entry per prediction, holding a candidate index. In the first check
// prediction 1 is 1 away from candidate 1 and prediction 0 is 3 away, so prediction 1 is served
// first; prediction 0 then takes candidate 0 at 13 over candidate 2 at 17.
TEST(AssignPredictedCorners, GreedyBySmallestDistanceWithItsTieRule)
{
    // Candidate 1 is nearest to both predictions; prediction 1 is nearer and takes it, and
    // prediction 0 gets the nearest one left.
    EXPECT_EQ(assign_predicted_corners({{0, 0}, {10, 0}, {30, 0}}, {{13, 0}, {11, 0}}), (std::vector<int>{0, 1}));
    // Too few candidates.
    EXPECT_EQ(assign_predicted_corners({{0, 0}}, {{1, 0}, {2, 0}}), (std::vector<int>{-1}));
    // Equal distances: the first candidate, then the first prediction.
    EXPECT_EQ(assign_predicted_corners({{0, 0}, {10, 0}}, {{5, 0}, {5, 0}}), (std::vector<int>{0, 1}));
}

// The assignment, which looks only at each prediction's nearest candidates, against the full
// table scan on random lists, many with exact ties (integer positions).
TEST(AssignPredictedCorners, SameAsTheFullTableScan)
{
    std::mt19937 engine(5);
    for (int trial = 0; trial < 400; ++trial) {
        const bool integers = trial % 2 == 0;
        std::uniform_int_distribution<int> count(1, 14);
        const int K = count(engine);
        // N is at least K, so no trial falls into the too-few-candidates answer, and N = K, where
        // every candidate is used up, can occur.
        const int N = K + std::uniform_int_distribution<int>(0, 25)(engine);
        std::uniform_real_distribution<float> coordinate(0.0f, 12.0f);
        auto point = [&] {
            // Drawing x and y in separate statements fixes their order; as two function arguments
            // they could be evaluated either way round.
            float x = coordinate(engine);
            float y = coordinate(engine);
            // Rounding down leaves only the whole numbers 0 to 11 per axis, so equal distances are
            // frequent and the tie rule is really exercised.
            if (integers) {
                x = std::floor(x);
                y = std::floor(y);
            }
            return cv::Point2f(x, y);
        };
        std::vector<cv::Point2f> candidates(N);
        std::vector<cv::Point2f> predictions(K);
        for (auto &c : candidates)
            c = point();
        for (auto &p : predictions)
            p = point();
        ASSERT_EQ(assign_predicted_corners(candidates, predictions), assignByFullTable(candidates, predictions))
            << "trial " << trial;
    }
}

TEST(GrowBoard, EachSideAddsTheLineBeyondIt)
{
    const CornerCandidates c = lattice(evenly(5, 0, 20), evenly(5, 0, 20)); // index 5 r + col
    BoardGrid seed(3, 3);
    for (int r = 0; r < 3; ++r) {
        // The seed covers indexes 6 to 18 in the middle of the lattice, which leaves exactly one
        // free line beyond each side.
        for (int col = 0; col < 3; ++col)
            seed.at(r, col) = 5 * (r + 1) + (col + 1); // lattice rows 1..3, columns 1..3
    }
    // Sides are numbered 0 right, 1 below, 2 left, 3 above. Right and below append a line: the new
    // last column here is lattice column 4, so its first cell is 5 * 1 + 4 = 9.
    const BoardGrid right = grow_board(seed, c, 0);
    ASSERT_EQ(right.rows, 3);
    ASSERT_EQ(right.cols, 4);
    EXPECT_EQ(right.at(0, 3), 9);
    EXPECT_EQ(right.at(2, 3), 19);
    const BoardGrid below = grow_board(seed, c, 1);
    ASSERT_EQ(below.rows, 4);
    EXPECT_EQ(below.at(3, 0), 21);
    const BoardGrid left = grow_board(seed, c, 2);
    ASSERT_EQ(left.cols, 4);
    // Left and above insert in front, so existing cells move up by one: the seed's first cell, 6,
    // is now in column 1, and the new 5 is in column 0.
    EXPECT_EQ(left.at(0, 0), 5);
    EXPECT_EQ(left.at(0, 1), 6);
    const BoardGrid above = grow_board(seed, c, 3);
    ASSERT_EQ(above.rows, 4);
    EXPECT_EQ(above.at(0, 2), 3);
    EXPECT_TRUE(grow_board(BoardGrid(), c, 0).empty());
    // No free candidates left: every side comes back unchanged.
    BoardGrid full(5, 5);
    for (int i = 0; i < 25; ++i)
        full.cells[i] = i;
    // The unchanged grid is what lets the growth loop stop, since its energy then no longer falls.
    for (int side = 0; side < 4; ++side)
        EXPECT_EQ(grow_board(full, c, side), full) << side;
}

TEST(RecoverBoards, GrowsAFullBoardAndOrdersItFromTheTopLeft)
{
    std::vector<int> at;
    const CornerCandidates c = bentBoard(11, 8, 3, &at);
    std::vector<BoardGrid> boards;
    recover_boards(c, boards, 0.6f);
    ASSERT_EQ(boards.size(), 1u);
    const BoardGrid &grid = boards[0];
    // Either orientation is accepted because turning the grid into the pattern's order is left to
    // order_board_points, checked further down.
    EXPECT_TRUE((grid.rows == 8 && grid.cols == 11) || (grid.rows == 11 && grid.cols == 8));
    // A perfect 88-corner grid would score -88. The limit of -60 leaves 28 for bending, which with
    // 0.6 * 88 = 52.8 allows a worst bend of about 0.53.
    EXPECT_LT(board_energy(grid, c, 0.6f), -60.0f);

    std::vector<std::vector<cv::Point2f>> points;
    ASSERT_TRUE(order_board_points(c, boards, cv::Size(11, 8), cv::Point2f(0, 0), points));
    ASSERT_EQ(points.size(), 1u);
    ASSERT_EQ(points[0].size(), 88u);
    // `at[k]` is the candidate that was lattice point k before the shuffle, so this checks the
    // position of every corner and not just the set of points.
    for (int k = 0; k < 88; ++k)
        EXPECT_EQ(points[0][k], c.p[at[k]]) << k;
}

// The grid stage, with its incremental free sets and bucketed nearest-candidate search,
// against the steps run as written on the same lists.
TEST(RecoverBoards, SameAsThePlainSteps)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        CornerCandidates c = bentBoard(9, 6, seed);
        // Clutter: a second, smaller board and stray candidates.
        std::mt19937 engine(seed);
        std::uniform_real_distribution<float> where(0.0f, 400.0f);
        for (int k = 0; k < 30; ++k) {
            const float a = where(engine) / 100.0f;
            // The braces evaluate their two draws from left to right, so x is drawn before y and
            // the clutter is the same on each run with the same library.
            c.append({where(engine), where(engine)}, {std::cos(a), std::sin(a)}, {-std::sin(a), std::cos(a)}, 1.0f);
        }
        for (int j = 0; j < 4; ++j) {
            // This second board has 5 x 4 = 20 corners, enough to fall below the -10 needed for
            // storing, which a bare 3 x 3 seed cannot reach.
            for (int i = 0; i < 5; ++i)
                c.append({300.0f + 15 * i, 350.0f + 15 * j}, {1, 0}, {0, 1}, 1.0f);
        }
        std::vector<BoardGrid> fast;
        recover_boards(c, fast, 0.6f);
        const std::vector<BoardGrid> plain = recoverPlainly(c, 0.6f);
        // The comparison covers the cells, the orientation and the order of the boards, so the
        // fast version must also visit seeds and store boards in the same order.
        EXPECT_EQ(fast, plain) << "seed " << seed;
        EXPECT_EQ(fast.size(), 2u) << "seed " << seed;
    }
}

TEST(RecoverBoards, SameAsThePlainStepsOnANoisyRender)
{
    fectest::RenderOptions o;
    o.boards = 4;
    o.blur = 1.0;
    o.noise = 8.0;
    const fectest::Rendering r = fectest::renderChessboards(o);
    CornerCandidates c;
    detect_corner_candidates(make_template_set(), r.image, c, 0.01f, true);
    std::vector<BoardGrid> fast;
    recover_boards(c, fast, 0.6f);
    EXPECT_EQ(fast, recoverPlainly(c, 0.6f));
    // Without a fixed count, two equally empty results would pass the comparison above.
    EXPECT_EQ(fast.size(), 4u);
}

TEST(StoreBoard, ReplacesOnlyBoardsItBeatsInThousandths)
{
    auto grid = [](std::vector<int> cells) {
        BoardGrid g(1, static_cast<int>(cells.size()));
        g.cells = cells;
        return g;
    };
    struct Case
    {
        const char *name;
        std::vector<float> stored;  // energies of boards {0,1,2} and {3,4,5}
        std::vector<int> newCells;
        float newEnergy;
        bool kept;
        std::vector<int> firstCells; // the list's boards afterwards, by first cell
    };
    // Energies are cut to whole thousandths, not rounded: -50.0004 and -50.0009 count as equal and
    // the newcomer is dropped, though rounding would set them apart. A newcomer has to beat every
    // board it overlaps: -55 beats -50 but not -60, so both stay. A winner removes all the boards
    // it overlaps and goes to the end, hence {3, 2} and {2}.
    const std::vector<Case> cases = {
        {"no overlap: appended", {-50.0f, -60.0f}, {7, 8, 9}, -20.0f, true, {0, 3, 7}},
        {"same thousandth: dropped", {-50.0004f, -60.0f}, {2, 8, 9}, -50.0009f, false, {0, 3}},
        {"better by 2 thousandths: replaces", {-50.0f, -60.0f}, {2, 8, 9}, -50.002f, true, {3, 2}},
        {"worse: dropped", {-50.0f, -60.0f}, {2, 8, 9}, -40.0f, false, {0, 3}},
        {"overlaps two, beats both", {-50.0f, -60.0f}, {2, 4, 9}, -70.0f, true, {2}},
        {"overlaps two, beats one", {-50.0f, -60.0f}, {2, 4, 9}, -55.0f, false, {0, 3}},
    };
    for (const Case &c : cases) {
        std::vector<BoardGrid> boards = {grid({0, 1, 2}), grid({3, 4, 5})};
        std::vector<float> energies = c.stored;
        EXPECT_EQ(store_board(boards, energies, grid(c.newCells), c.newEnergy), c.kept) << c.name;
        std::vector<int> first;
        for (const BoardGrid &b : boards)
            first.push_back(b.cells[0]);
        EXPECT_EQ(first, c.firstCells) << c.name;
        // The two lists are parallel, so each removal or append must be made in both.
        EXPECT_EQ(energies.size(), boards.size()) << c.name;
    }
}

// One 11 x 8 lattice held by a grid in every orientation: four turns and flips of an 8 x 11
// grid and of its transpose all give the same points, top-left first, rows to the right.
TEST(OrderBoardPoints, EveryOrientationGivesThePatternOrder)
{
    const CornerCandidates c = lattice(evenly(11, 40, 25), evenly(8, 30, 25));
    std::vector<cv::Point2f> expected;
    for (int j = 0; j < 8; ++j) {
        // The offset passed to order_board_points below is expected on every output point, so it
        // is added here too.
        for (int i = 0; i < 11; ++i)
            expected.push_back(c.p[11 * j + i] + cv::Point2f(0.5f, -1.0f));
    }
    int variants = 0;
    for (bool transposed : {false, true}) {
        for (bool flipRows : {false, true}) {
            for (bool flipColumns : {false, true}) {
                const int R = transposed ? 11 : 8;
                const int C = transposed ? 8 : 11;
                BoardGrid grid(R, C);
                for (int r = 0; r < R; ++r) {
                    for (int col = 0; col < C; ++col) {
                        // The flips act on the grid's own axes, before the transposition. With
                        // `transposed` and `flipRows` set, grid cell (0, 0) has rr = 10 and cc =
                        // 0, so it holds lattice row 0, column 10: the board's top right corner.
                        const int rr = flipRows ? R - 1 - r : r;
                        const int cc = flipColumns ? C - 1 - col : col;
                        const int row = transposed ? cc : rr;  // lattice row
                        const int column = transposed ? rr : cc; // lattice column
                        grid.at(r, col) = 11 * row + column;
                    }
                }
                std::vector<std::vector<cv::Point2f>> out;
                ASSERT_TRUE(order_board_points(c, {grid}, cv::Size(11, 8), cv::Point2f(0.5f, -1.0f), out));
                ASSERT_EQ(out.size(), 1u);
                EXPECT_EQ(out[0], expected) << "transposed " << transposed << " rows " << flipRows << " columns "
                                            << flipColumns;
                ++variants;
            }
        }
    }
    EXPECT_EQ(variants, 8);
}

TEST(OrderBoardPoints, AnotherSizeFailsTheWholeCall)
{
    const CornerCandidates c = lattice(evenly(11, 0, 10), evenly(8, 0, 10));
    BoardGrid good(8, 11);
    for (int i = 0; i < 88; ++i)
        good.cells[i] = i;
    // One row short of the pattern. Placed after a good board it still fails the call, so a caller
    // cannot count on getting the good boards alone.
    BoardGrid small(7, 11);
    for (int i = 0; i < 77; ++i)
        small.cells[i] = i;
    std::vector<std::vector<cv::Point2f>> out;
    EXPECT_FALSE(order_board_points(c, {good, small}, cv::Size(11, 8), cv::Point2f(0, 0), out));
    out.clear();
    EXPECT_FALSE(order_board_points(c, {small}, cv::Size(11, 8), cv::Point2f(0, 0), out));
    out.clear();
    // An empty list of boards counts as success with no output, unlike a board of the wrong size.
    // The output is cleared first so that the last check sees only this call's result.
    EXPECT_TRUE(order_board_points(c, {}, cv::Size(11, 8), cv::Point2f(0, 0), out));
    EXPECT_TRUE(out.empty());
}
