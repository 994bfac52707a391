#pragma once
// "Export LUT Info" and "Import LUT Info" over the node grid: dialogs, the file,
// the boxes. The window rebuilds its chart from the grid after an import.

#include "nodegrid.h"

#include <QString>

class QWidget;

namespace lut3d {

// True when the file was written whole ("Save LUT-Info file success!" shown).
bool exportLutInfo(const NodeGrid &grid, QString *lastDir, QWidget *parent = nullptr);

enum class LutInfoImport { Cancelled, Refused, SameDivision, NewDivision };
// On success the grid holds the file's node positions (and, for another
// division, that division with its nearest-node assignment) and its LUT is
// recomputed; the window resets its hue and saturation offsets and redraws.
LutInfoImport importLutInfo(NodeGrid &grid, QString *lastDir, QWidget *parent = nullptr);
// The same without the dialog.
LutInfoImport importLutInfoFile(NodeGrid &grid, const QString &path, QWidget *parent = nullptr);

} // namespace lut3d
