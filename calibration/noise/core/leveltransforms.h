#pragma once
// The level transforms of the Bayer noise calibration. Every sample is brought to 12 bits,
// black-level corrected and then passed through one of them, so that the noise statistics are
// collected per transformed level:
//   log2_level    (log2(x + 256) - 8) x 4096, rounded     platforms 0 and 1
//   trans_level   the same with its own offset, cap and bias, optionally masked
//                 (platforms 2 and 3, and the multi-frame RAW loader's averaging table)
//   v30_transform (log2(x + 256) - 8) x 256, rounded, or no transform at all   platform 4
// All three work in 64-bit integers with truncating divisions. A calibrator looks its 12-bit
// levels up in a 4096-entry table built once from the same function (build_level_table).

#include "pipesim/raw/bayernr/bayernrlog.h"

#include <cstdint>

constexpr int kTwelveBitLevels = 4096;

// The Q16 log2 table of the platform 0 to 3 transforms with its fixed-point parameters, and the
// trans settings of trans_level.
struct LevelTransform
{
    bayernr_log::BayerNrLogTables tables = {}; // log2_table is LOG[0..64]
    int segmentBits = 0;       // 6: 64 segments
    int fractionBits = 0;      // 16
    int unity = 0;             // 65536
    int outputFractionBits = 0; // 12
    int transMaskFlag = 0;     // set: trans_level clears the low four bits
    int transOffset = 0;       // 256
    int transCap = 0;          // 0xFFFFF
    int transSubtraction = 0;  // 0x8000
};

// Fills the log2 table and its parameters; leaves the trans settings alone.
void init_log2_table(LevelTransform &t);
// init_log2_table, then the default trans settings: mask 0, offset 256, cap 0xFFFFF, bias 0x8000.
// The multi-frame RAW loader builds its averaging table with trans_table_value over 0..4095.
void init_trans_transform(LevelTransform &t);

// (log2(x + 256) - 8) x 4096 rounded: 0 -> 0, 1 -> 23, 10 -> 226, 256 -> 4096, 4095 -> 16741.
int log2_level(const LevelTransform &t, int64_t x);
// min(x + offset, cap) through the same interpolation, minus the bias; with the settings above it
// equals log2_level up to the cap (49152 from x = 0xFFFFF - 256 on).
int trans_level(const LevelTransform &t, int64_t x);
int trans_table_value(const LevelTransform &t, int v);

// The transform of the platform-4 variant: a Q12 table of log2(1 + i/64), a switch and its
// offset, cap and bias.
struct V30LevelTransform
{
    int enabled = 0;        // the page's "log transform" check box
    int offset = 0;         // 256
    int subtraction = 0;    // 2048
    int cap = 0;            // 0xFFFFF
    int32_t table[65] = {}; // (int)(log2(1 + i/64) x 4096), entry 64 = 4096
    int segmentBits = 0;    // 6
    int interpolationUnit = 0; // 4096 (12 fraction bits)
    int outputFractionBits = 0; // 8
};

// Fills the table and its parameters; the switch and the settings are the caller's (the record's).
void v30_init_transform(V30LevelTransform &t);
// x itself when the switch is off; else (log2(x + 256) - 8) x 256 rounded: 0 -> 0, 10 -> 14,
// 4095 -> 1046, 0xFFFFF -> 3072.
int v30_transform(const V30LevelTransform &t, int64_t x);

// table[v] = transform(v) for v = 0..4095.
enum class LevelKind { Log2, Trans, V30 };
struct LevelTable
{
    int32_t level[kTwelveBitLevels] = {};
};
void build_level_table(LevelTable &table, LevelKind kind, const LevelTransform &t, const V30LevelTransform &v30);
