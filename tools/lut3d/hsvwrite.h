#pragma once
// Two writes of the selected table: "Write Lut" (the table as edited into
// the table set, the document and the board) and the curve edit's apply (the
// curves' LUT, the HSV preview and, while writing to the board
// automatically, the table write).

#include "hsvlut.h"
#include "luttypes.h"

class IQGroupFilter;
class QWidget;

namespace lut3d {

class LutTableSet;
class PreviewPicture;

// "Write Lut": refused with "Please load an IQ file at first!" without an IQ
// file; otherwise `edited`, the selected table as its last edit left it (the
// table itself when it has none), becomes the current table and is written.
bool writeEditedLut(LutTableSet &tables, const IQGroupFilter &document, const Lut &edited, QWidget *parent = nullptr);

// A curve edit applied: the curves' LUT becomes the current table, the HSV
// preview follows, and with autoWriteToBoard the table write runs (no
// IQ-loaded test: a missing item path is the write's own failure).
void applyHsvCurves(LutTableSet &tables, PreviewPicture &hsvPreview, const HueCurve &hue, const SatTable &sat,
                    bool autoWriteToBoard);

} // namespace lut3d
