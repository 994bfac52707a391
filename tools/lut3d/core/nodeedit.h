#pragma once
// The edits of the node chart over a NodeGrid: the selection model, the
// fixed marks, the moves of the selection (drag, hue rotation, saturation
// push) with the re-spacing of the free nodes of each edited spoke, and the
// colour a node shows. The chart mirrors the grid after each call.
//
// A node "moves with the selection" when it is selected or preview-selected.
// Every moved node becomes fixed (an anchor of its spoke).

#include "nodegrid.h"

#include <cstddef>

namespace lut3d {

// Drags are clamped to this square (both axes).
constexpr double kDragLimit = 100.0;

inline bool movesWithSelection(const NodeGrid &grid, int node)
{
    return grid.selected[size_t(node)] || grid.previewSelected[size_t(node)];
}

// A left click on node (spoke, position). With ctrl the node (or, for the
// centre, the centre of every spoke) toggles. Without it, a node already
// selected keeps the selection (so a multiple selection can be dragged);
// otherwise exactly the node is selected, or every centre for the centre.
void selectNode(NodeGrid &grid, int spoke, int position, bool ctrl);
// Every selection and preview selection dropped; true when there was one.
bool clearSelections(NodeGrid &grid);
// The node under the preview pixel's colour (every centre for the centre)
// becomes the preview selection; false when it already was preview-selected.
bool previewSelectNode(NodeGrid &grid, int spoke, int position);
void clearPreviewSelection(NodeGrid &grid);
// Right click: an inner node toggles fixed; the centre and the outer ring
// stay fixed (false).
bool toggleFixed(NodeGrid &grid, int spoke, int position);

// A drag step of node (spoke, position) to (x, y), clamped to kDragLimit:
// the selection moves by the dragged node's offset. Then the re-spacing.
void dragSelection(NodeGrid &grid, int spoke, int position, double x, double y);
// The selection turned about the origin by deltaDegrees (counter-clockwise),
// radius kept. Then the re-spacing.
void rotateSelection(NodeGrid &grid, int deltaDegrees);
// The selection pushed out (or in) by deltaPercent of saturation, the radius
// kept within 0.0001 .. 150 on the same angle. Then the re-spacing.
void pushSelection(NodeGrid &grid, int deltaPercent);
// The free nodes of each spoke holding a moving node are spread evenly
// between the fixed nodes around them; a run without a fixed node after it
// is left alone. True when a spoke was re-spaced.
bool respaceSpokes(NodeGrid &grid);

// The colour of a node at (x, y): labToRgb(50, x, y), each channel
// trunc(255 * c), packed as 0xRRGGBB.
unsigned nodeColour(double x, double y);

} // namespace lut3d
