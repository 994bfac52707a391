/*
 * Edits the selection, the fixed marks and the node positions of a NodeGrid. A move runs over the
 * nodes that move with the selection, marks them fixed, and then re-spaces the free nodes between
 * the anchors of the edited spokes. The selection therefore has to be set before a move is called.
 * The LUT is not recomputed here; NodeGrid::refreshLut does that from the new positions.
 */
#include "nodeedit.h"

#include "labcolour.h"

#include <algorithm>
#include <cmath>

namespace lut3d {

namespace {

size_t at(int spoke, int position) { return size_t(nodeIndex(spoke, position)); }

// Moves every node of the selection to place(x, y), marking it fixed.
template <typename Place>
void moveSelection(NodeGrid &grid, Place place)
{
    for (int s = 0; s < grid.spokes; ++s) {
        for (int p = 0; p < grid.positions; ++p) {
            const size_t i = at(s, p);
            if (!movesWithSelection(grid, int(i)))
                continue;
            place(&grid.posX[i], &grid.posY[i]);
            grid.fixed[i] = true;
        }
    }
}

} // namespace

void selectNode(NodeGrid &grid, int spoke, int position, bool ctrl)
{
    if (ctrl) {
        if (position > 0) {
            grid.selected[at(spoke, position)] = !grid.selected[at(spoke, position)];
        } else {
            // Every spoke has its own centre node at position 0, so the centres are toggled
            // together.
            for (int s = 0; s < grid.spokes; ++s)
                grid.selected[at(s, 0)] = !grid.selected[at(s, 0)];
        }
        return;
    }
    if (grid.selected[at(spoke, position)])
        return;
    for (int s = 0; s < grid.spokes; ++s)
        for (int p = 0; p < grid.positions; ++p)
            grid.selected[at(s, p)] = p == position && (s == spoke || position == 0);
}

bool clearSelections(NodeGrid &grid)
{
    bool any = false;
    for (size_t i = 0; i < grid.selected.size(); ++i) {
        any = any || grid.selected[i] || grid.previewSelected[i];
        grid.selected[i] = false;
        grid.previewSelected[i] = false;
    }
    return any;
}

bool previewSelectNode(NodeGrid &grid, int spoke, int position)
{
    if (grid.previewSelected[at(spoke, position)])
        return false;
    grid.previewSelected.fill(false);
    for (int s = 0; s < grid.spokes; ++s)
        for (int p = 0; p < grid.positions; ++p)
            grid.previewSelected[at(s, p)] = p == position && (s == spoke || position == 0);
    return true;
}

void clearPreviewSelection(NodeGrid &grid) { grid.previewSelected.fill(false); }

bool toggleFixed(NodeGrid &grid, int spoke, int position)
{
    // Keeping both ends of a spoke fixed gives respaceSpokes an anchor before and after each run
    // of free nodes.
    if (position == 0 || position == grid.positions - 1)
        return false;
    grid.fixed[at(spoke, position)] = !grid.fixed[at(spoke, position)];
    return true;
}

void dragSelection(NodeGrid &grid, int spoke, int position, double x, double y)
{
    y = std::clamp(y, -kDragLimit, kDragLimit);
    x = std::clamp(x, -kDragLimit, kDragLimit);
    // The offset is taken before any node moves, because the dragged node may itself be in the
    // selection. From x = 30, a drag to 120 is clamped to 100 and shifts the whole selection by
    // 70; the other nodes are not clamped.
    const double dx = x - grid.posX[at(spoke, position)];
    const double dy = y - grid.posY[at(spoke, position)];
    moveSelection(grid, [dx, dy](double *nx, double *ny) {
        *nx += dx;
        *ny += dy;
    });
    respaceSpokes(grid);
}

void rotateSelection(NodeGrid &grid, int deltaDegrees)
{
    moveSelection(grid, [deltaDegrees](double *nx, double *ny) {
        float h, s, l, outL, a, b;
        labToHsl(50.0f, float(*nx), float(*ny), &h, &s, &l);
        hslToLab(h + float(deltaDegrees), s, 50.0f, &outL, &a, &b);
        *nx = a;
        *ny = b;
    });
    respaceSpokes(grid);
}

void pushSelection(NodeGrid &grid, int deltaPercent)
{
    moveSelection(grid, [deltaPercent](double *nx, double *ny) {
        float h, s, l, outL, a, b;
        labToHsl(50.0f, float(*nx), float(*ny), &h, &s, &l);
        float pushed = s + float(deltaPercent) / 100.0f;
        // At zero saturation the node would sit on the origin and lose the angle it is pushed
        // along, so a tiny radius is kept. A saturation of 0.05 pushed by -10 gives -0.05 and
        // becomes 0.000001.
        if (pushed <= 0.0f)
            pushed = 0.000001f;
        else if (pushed > 1.5f)
            pushed = 1.5f;
        hslToLab(h, pushed, 50.0f, &outL, &a, &b);
        *nx = a;
        *ny = b;
    });
    respaceSpokes(grid);
}

bool respaceSpokes(NodeGrid &grid)
{
    bool any = false;
    const int n = grid.positions;
    for (int s = 0; s < grid.spokes; ++s) {
        bool edited = false;
        for (int p = 0; p < n && !edited; ++p)
            edited = movesWithSelection(grid, nodeIndex(s, p));
        if (!edited)
            continue;
        any = true;
        int k = 0;
        while (k < n) {
            // Skips the fixed nodes, so that a is the last one before the free run and b, found
            // next, is the first one after it. With nodes 0, 4 and 8 fixed out of 9, the first
            // pass gives a = 0, b = 4 and spreads nodes 1 to 3 in quarter steps.
            while (k < n && grid.fixed[at(s, k)])
                ++k;
            const int a = std::max(k - 1, 0);
            while (k < n && !grid.fixed[at(s, k)])
                ++k;
            const int b = k;
            // Reaching b == n means that no fixed node closes the run, so its nodes stay where
            // they are.
            if (b > a && b < n) {
                const double stepX = (grid.posX[at(s, b)] - grid.posX[at(s, a)]) / (b - a);
                const double stepY = (grid.posY[at(s, b)] - grid.posY[at(s, a)]) / (b - a);
                double x = grid.posX[at(s, a)];
                double y = grid.posY[at(s, a)];
                for (int p = a + 1; p < b; ++p) {
                    x += stepX;
                    y += stepY;
                    grid.posX[at(s, p)] = x;
                    grid.posY[at(s, p)] = y;
                }
            }
            // Steps past anchor b. If the next node is free, k - 1 is b again, so the same anchor
            // opens the following run.
            ++k;
        }
    }
    return any;
}

unsigned nodeColour(double x, double y)
{
    float r, g, b;
    labToRgb(50.0f, float(x), float(y), &r, &g, &b);
    // Truncates rather than rounds: 0.999 gives 254, and 255 needs a full 1.0.
    const auto channel = [](float c) { return unsigned(std::trunc(255.0 * double(c))); };
    return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

} // namespace lut3d
