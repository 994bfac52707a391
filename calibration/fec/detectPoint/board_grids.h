#pragma once
// Second stage of the chessboard detector: rectangular grids grown from 3 x 3 seeds over the
// corner candidates while an energy that rewards size and penalises bent lines falls, and
// the grids turned into point lists in the caller's pattern order.

#include "corner_candidates.h"

#include <opencv2/core.hpp>

#include <vector>

namespace chessboard {

// Candidate indices, rows x cols, row by row; -1 marks a cell not filled yet. The grid's rows
// and columns follow the corners' edge directions, not the picture axes.
struct BoardGrid
{
    int rows = 0;
    int cols = 0;
    std::vector<int> cells;

    BoardGrid() = default;
    BoardGrid(int r, int c, int fill = -1) : rows(r), cols(c), cells(static_cast<std::size_t>(r) * c, fill) {}
    bool empty() const { return cells.empty(); }
    int &at(int r, int c) { return cells[static_cast<std::size_t>(r) * cols + c]; }
    int at(int r, int c) const { return cells[static_cast<std::size_t>(r) * cols + c]; }
    bool contains(int index) const;
    bool operator==(const BoardGrid &o) const { return rows == o.rows && cols == o.cols && cells == o.cells; }
};

struct NeighbourMatch
{
    int index;
    float distance;
};

void recover_boards(const CornerCandidates &corners, std::vector<BoardGrid> &boards, float lambda);

// The board list's rule for a grown grid of energy below -10: appended when it shares no
// candidate with a stored board; when it does, it replaces every such board only if it beats
// each of them in thousandths (trunc(1000 E_old) > trunc(1000 E_new)), else the list stays.
// energies run parallel to boards. True when the grid was stored.
bool store_board(std::vector<BoardGrid> &boards, std::vector<float> &energies, BoardGrid grid, float energy);

BoardGrid seed_board(const CornerCandidates &corners, int seed);

// The free candidate (not in the grid) ahead of `from` along `direction` with the smallest
// along + 5 x across; the first free one at the largest finite float when none lies ahead.
NeighbourMatch nearest_in_direction(const CornerCandidates &corners, int from, cv::Point2f direction,
                                    const BoardGrid &grid);

float board_energy(const BoardGrid &grid, const CornerCandidates &corners, float lambda);

// side 0: new last column, 1: new last row, 2: new first column, 3: new first row. The grid
// comes back unchanged when the new line cannot be filled.
BoardGrid grow_board(const BoardGrid &grid, const CornerCandidates &corners, int side);

std::vector<cv::Point2f> predict_next_corners(const std::vector<cv::Point2f> &p1, const std::vector<cv::Point2f> &p2,
                                              const std::vector<cv::Point2f> &p3);

// One candidate index per prediction, greedily by smallest distance; {-1} on failure.
std::vector<int> assign_predicted_corners(const std::vector<cv::Point2f> &candidates,
                                          const std::vector<cv::Point2f> &predictions);

// Every grid as h x w points, row by row, first point the top-left corner; false at the
// first grid of another size (pattern = (w, h)).
bool order_board_points(const CornerCandidates &corners, const std::vector<BoardGrid> &boards, cv::Size pattern,
                        cv::Point2f offset, std::vector<std::vector<cv::Point2f>> &out);

} // namespace chessboard
