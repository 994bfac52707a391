#pragma once
// The curve passes of the HSV editor with their debug dumps in the working
// folder ("./lastHue.txt" ... "./SatLut_resume.txt").

#include "hsvlut.h"

namespace lut3d {

// The LUT of the curves; writes the nine dumps (measured hue and saturation,
// the input curves, the three tables, the curves derived back).
Lut computeLutFromHsv(const HueCurve &hue, const SatTable &sat);
// The curves a LUT implies; writes "./lastHue.txt" and "./lastSat.txt".
void deriveHsvFromLut(const Lut &lut, HueCurve *hue, SatTable *sat);

} // namespace lut3d
