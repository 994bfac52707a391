/*
 * Runs the conversions between curves and LUT and writes their intermediate values to text files
 * in the working folder. Both directions share the measuring step and its pair of dumps, so they
 * write to the same two file names.
 */
#include "hsvpass.h"

#include "valuedump.h"

namespace lut3d {

namespace {

void dumpMeasured(const Measured &m)
{
    writeValueDump("./lastHue.txt", m.hue.data(), m.hue.size());
    writeValueDump("./lastSat.txt", m.sat.data(), m.sat.size());
}

} // namespace

Lut computeLutFromHsv(const HueCurve &hue, const SatTable &sat)
{
    const Lut lut = lutFromCurves(hue, sat);
    const Measured measured = measureLut(lut);
    dumpMeasured(measured);
    // The curves derived back go only into the dumps; the caller receives the LUT computed from
    // its own input.
    HueCurve hueBack;
    SatTable satBack;
    curvesFromMeasured(measured, &hueBack, &satBack);
    writeValueDump("./inputHue.txt", hue.data(), hue.size());
    writeValueDump("./inputSat.txt", sat.data(), sat.size());
    writeValueDump("./rLUT.txt", lut.r.data(), lut.r.size());
    writeValueDump("./gLUT.txt", lut.g.data(), lut.g.size());
    writeValueDump("./bLUT.txt", lut.b.data(), lut.b.size());
    writeValueDump("./HueLut_resume.txt", hueBack.data(), hueBack.size());
    writeValueDump("./SatLut_resume.txt", satBack.data(), satBack.size());
    return lut;
}

void deriveHsvFromLut(const Lut &lut, HueCurve *hue, SatTable *sat)
{
    const Measured measured = measureLut(lut);
    dumpMeasured(measured);
    curvesFromMeasured(measured, hue, sat);
}

} // namespace lut3d
