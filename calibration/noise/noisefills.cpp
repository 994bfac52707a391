/*
 * Moves calibration results into the IQ records slot by slot. The Bayer NR, Bayer TNR and GIC
 * fills share walkInto, which gets the slots to touch from walk_iso_slots and calls back with a
 * target and a source slot; the callbacks alone know the record's layout. The V30 fill and the
 * black-level reference do not use that walk.
 */
#include "noisefills.h"

#include "calibration/noise/core/lumanoise.h"

#include <algorithm>
#include <cmath>

namespace {

void copySlot(BayernrCalibData &record, int to, int from, const BnrCalibrationResults &r)
{
    for (int k = 0; k < kNoiseLumaPoints; ++k)
        record.sigma[to][k] = int32_t(r.sigma[0][from][k]);
}

// Rows 0, 1 and 2 of the results' sigma go to sigma, lo_sigma and hi_sigma; Bayer NR takes row 0
// alone.
void copyTnrSlot(BayertnrCalibData &record, int to, int from, const BnrCalibrationResults &r)
{
    for (int k = 0; k < kNoiseLumaPoints; ++k) {
        record.sigma[to][k] = int32_t(r.sigma[0][from][k]);
        record.lo_sigma[to][k] = int32_t(r.sigma[1][from][k]);
        record.hi_sigma[to][k] = int32_t(r.sigma[2][from][k]);
    }
}

// Merge or fill along the walk; copy(to, from) moves one slot's results.
template <typename Copy> void walkInto(float *iso, const BnrFillInput &in, Copy copy)
{
    const IsoSlotWalk w = walk_iso_slots(in.isoTable, in.isos, in.extendSteps);
    // The first ISO decides between merge and fill, so it must still hold the record's own value
    // here. A merge leaves the ISO and curves of slots outside mergeSlots as they were.
    if (iso[0] != 0) {
        for (int s : w.mergeSlots) {
            iso[s] = float(in.isoTable[s]);
            copy(s, s);
        }
        return;
    }
    for (int j = 0; j < kCalibIsoCount; ++j) {
        iso[j] = float(in.isoTable[j]);
        // A slot without a source gets its ISO but keeps the curve it had.
        if (w.fillSource[j] >= 0)
            copy(j, w.fillSource[j]);
    }
}

} // namespace

bool fill_bayernr_calib(BayernrCalibData &record, const BnrFillInput &in)
{
    if (in.isos.empty() || !in.results)
        return false;
    const BnrCalibrationResults &r = *in.results;
    std::copy(r.lumaPoints, r.lumaPoints + kNoiseLumaPoints, record.lumapoint);
    walkInto(record.iso, in, [&](int to, int from) { copySlot(record, to, from, r); });
    return true;
}

bool fill_bayertnr_calib(BayertnrCalibData &record, const BnrFillInput &in)
{
    if (in.isos.empty() || !in.results)
        return false;
    const BnrCalibrationResults &r = *in.results;
    std::copy(r.lumaPoints, r.lumaPoints + kNoiseLumaPoints, record.lumapoint);
    walkInto(record.iso, in, [&](int to, int from) { copyTnrSlot(record, to, from, r); });
    return true;
}

void fill_blc_ref(BayertnrCalibData &record, const BlcCalibData &blc)
{
    for (int i = 0; i < kCalibIsoCount; ++i) {
        BlcRefEntry &e = record.blc_ref[i];
        e.iso = blc.Blc0.iso[i];
        const bool on = blc.Blc0.enable != 0;
        // One offset per slot serves all four channels, and it is taken off even where BLC0 counts
        // as 0, so an entry can be negative.
        const float ob = blc.Ob.enable ? blc.Ob.isp_ob_Offset[i] : 0.0f;
        e.r = (on ? blc.Blc0.r[i] : 0.0f) - ob;
        e.gr = (on ? blc.Blc0.gr[i] : 0.0f) - ob;
        e.gb = (on ? blc.Blc0.gb[i] : 0.0f) - ob;
        e.b = (on ? blc.Blc0.b[i] : 0.0f) - ob;
    }
}

bool fill_gic_calib(GicCalibData &record, const std::vector<int> &isos, const int *isoTable, int extendSteps,
                    const double noise[kBnrSlots][2])
{
    if (isos.empty())
        return false;
    // results stays null: walkInto reads only the ISOs, the table and the steps.
    BnrFillInput in;
    in.isos = isos;
    std::copy(isoTable, isoTable + kBnrSlots, in.isoTable);
    in.extendSteps = extendSteps;
    // Read before walkInto runs, since a fill writes ISO[0] and the record would no longer look
    // empty.
    const bool fresh = record.ISO[0] == 0;
    if (fresh) {
        float *tuning[] = {record.min_busy_thre, record.min_grad_thr1, record.min_grad_thr2, record.k_grad1,
                           record.k_grad2, record.gb_thre, record.maxCorV, record.maxCorVboth, record.dark_thre,
                           record.dark_threHi, record.k_grad1_dark, record.k_grad2_dark,
                           record.min_grad_thr_dark1, record.min_grad_thr_dark2, record.NoiseScale,
                           record.NoiseBase, record.globalStrength, record.diff_clip};
        for (float *a : tuning)
            std::fill(a + 1, a + kCalibIsoCount, a[0]);
    }
    walkInto(record.ISO, in, [&](int to, int from) {
        record.noiseCurve_0[to] = float(noise[from][0]);
        record.noiseCurve_1[to] = float(noise[from][1]);
    });
    return true;
}

void fill_bayertnr_v30_calib(BayertnrV30CalibData &record, const BnrCalibrationResults &r)
{
    for (int s = 0; s < kBnrSlots && s < kCalibIsoCount; ++s)
        if (r.v30Filled[s])
            record.entries[s] = r.v30[s];
}

int snap_isp_gain(double x, int last)
{
    // From last 4, typing 5 gives 8; typing 200 finds no step above it and gives -1.
    if (x > last) {
        for (int g = 1; g <= 128; g *= 2)
            if (g > x || std::abs(g - x) < 0.0001)
                return g;
    } else if (x < last) {
        // Downward the search starts at the top: from last 8, typing 7 gives 4.
        for (int g = 128; g >= 1; g /= 2)
            if (g < x || std::abs(g - x) < 0.0001)
                return g;
    }
    return -1;
}

QList<int> extended_iso_list(const QVector<int> &isos, int steps)
{
    QList<int> out = isos.toList();
    // {50, 100} with 2 steps gives 50, 100, 200, 400. The empty test guards last(), which needs an
    // element.
    for (int k = 0; k < steps && !out.isEmpty(); ++k)
        out.append(out.last() * 2);
    return out;
}
