// Built with -ffp-contract=off: the tables hold the same values on every machine.
#include "calibration/noise/core/leveltransforms.h"

#include "calibmath.h"

#include <cmath>

namespace {

// The octave b of a (a >= 1) and the position F of a inside it, in units of 2^-fractionBits of a
// segment: F = (a - 2^b) x 64 x unit / 2^b.
struct Octave
{
    int64_t b;
    int64_t F;
};

Octave octaveOf(int64_t a, int64_t unit)
{
    if (a < 1)
        a = 1; // only settings no record carries reach here; level 0 of the first octave
    Octave o;
    o.b = highest_set_bit(int(a));
    const int64_t base = int64_t(1) << o.b;
    o.F = (a - base) * 64 * unit / base;
    return o;
}

int64_t atMostCap(int64_t a, int cap) { return a < cap ? a : cap; }

} // namespace

void init_log2_table(LevelTransform &t)
{
    bayernr_log::build_log_tables(t.tables);
    t.segmentBits = 6;
    t.fractionBits = 16;
    t.unity = 65536;
    t.outputFractionBits = 12;
}

void init_trans_transform(LevelTransform &t)
{
    init_log2_table(t);
    t.transMaskFlag = 0;
    t.transOffset = 256;
    t.transCap = 0xFFFFF;
    t.transSubtraction = 0x8000;
}

int log2_level(const LevelTransform &t, int64_t x)
{
    // Inputs are black-level corrected 12-bit levels; the shared conversion is value for value the
    // same for every x that keeps x + 256 within 32 bits.
    if (x > INT32_MAX - 256)
        x = INT32_MAX - 256;
    return bayernr_log::bayernr_lin2log(t.tables, int32_t(x));
}

int trans_level(const LevelTransform &t, int64_t x)
{
    const Octave o = octaveOf(atMostCap(x + t.transOffset, t.transCap), 65536);
    const int64_t e = o.F >> 16;
    const int64_t f = o.F - e * 65536;
    const int32_t *LOG = t.tables.log2_table;
    int64_t v = ((LOG[e] * (65536 - f) + LOG[e + 1] * f + o.b * (int64_t(1) << 32) + (int64_t(1) << 19)) >> 20) -
                t.transSubtraction;
    if (t.transMaskFlag)
        v &= ~int64_t(15);
    return int(v);
}

int trans_table_value(const LevelTransform &t, int v) { return trans_level(t, v); }

void v30_init_transform(V30LevelTransform &t)
{
    for (int i = 0; i < 64; ++i)
        t.table[i] = int32_t(std::log2(1.0 + i / 64.0) * 4096.0);
    t.table[64] = 4096;
    t.segmentBits = 6;
    t.interpolationUnit = 4096;
    t.outputFractionBits = 8;
}

int v30_transform(const V30LevelTransform &t, int64_t x)
{
    if (!t.enabled)
        return int(x);
    const Octave o = octaveOf(atMostCap(x + t.offset, t.cap), 4096);
    const int64_t e = o.F >> 12;
    const int64_t w = (o.F - e * 4096 + 32) / 64;
    const int64_t v = ((((t.table[e] * (64 - w) + t.table[e + 1] * w) * 64) + o.b * (int64_t(1) << 24) +
                        (int64_t(1) << 15)) >> 16) - t.subtraction;
    return int(v);
}

void build_level_table(LevelTable &table, LevelKind kind, const LevelTransform &t, const V30LevelTransform &v30)
{
    for (int v = 0; v < kTwelveBitLevels; ++v) {
        switch (kind) {
        case LevelKind::Log2:
            table.level[v] = log2_level(t, v);
            break;
        case LevelKind::Trans:
            table.level[v] = trans_level(t, v);
            break;
        case LevelKind::V30:
            table.level[v] = v30_transform(v30, v);
            break;
        }
    }
}
