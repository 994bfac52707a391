/*
 * Reads one slot of the black-level tables into four whole numbers. Each function checks the slot
 * before indexing, and the two combining ones start from zeros, so a disabled block contributes
 * nothing.
 */
#include "noiseblacklevels.h"

namespace {

bool inLadder(int slot) { return slot >= 0 && slot < kCalibIsoCount; }

ChannelLevels levelsOf(const BlcBlock &b, int slot)
{
    return {int(b.r[slot]), int(b.gr[slot]), int(b.gb[slot]), int(b.b[slot])};
}

} // namespace

ChannelLevels blc_v21_levels(const BlcCalibDataV21 &blc, int slot)
{
    if (!inLadder(slot))
        return {0, 0, 0, 0};
    return {int(blc.r[slot]), int(blc.gr[slot]), int(blc.gb[slot]), int(blc.b[slot])};
}

ChannelLevels blc0_levels(const BlcCalibData &blc, int slot)
{
    if (!inLadder(slot))
        return {0, 0, 0, 0};
    return levelsOf(blc.Blc0, slot);
}

ChannelLevels blc0_minus_ob_levels(const BlcCalibData &blc, int slot)
{
    ChannelLevels v{0, 0, 0, 0};
    if (!inLadder(slot))
        return v;
    if (blc.Blc0.enable)
        v = levelsOf(blc.Blc0, slot);
    // Applied even with BLC0 off, so a level can go negative: 0 - 16 gives -16, with no clamp
    // here.
    if (blc.Ob.enable)
        for (int &c : v)
            c = int(float(c) - blc.Ob.isp_ob_Offset[slot]);
    return v;
}

ChannelLevels blc0_plus_blc1_levels(const BlcCalibData &blc, int slot)
{
    ChannelLevels v{0, 0, 0, 0};
    if (!inLadder(slot))
        return v;
    if (blc.Blc0.enable)
        v = levelsOf(blc.Blc0, slot);
    if (blc.Blc1.enable) {
        const float add[4] = {blc.Blc1.r[slot], blc.Blc1.gr[slot], blc.Blc1.gb[slot], blc.Blc1.b[slot]};
        // BLC0 was already cut to a whole number: 10.6 + 0.6 becomes int(10 + 0.6) = 10, not 11.
        for (int c = 0; c < 4; ++c)
            v[size_t(c)] = int(float(v[size_t(c)]) + add[c]);
    }
    return v;
}
