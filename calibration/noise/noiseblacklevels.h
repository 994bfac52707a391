#pragma once
// The black levels (12-bit, R, Gr, Gb, B) the noise pages take from the IQ file's black-level
// records for one ladder slot. A slot outside the ladder gives zeros.

#include "calib/calibrecords.h"

#include <array>

using ChannelLevels = std::array<int, 4>;

// Platform 0: the channel tables, truncated.
ChannelLevels blc_v21_levels(const BlcCalibDataV21 &blc, int slot);
// Platform 1: BLC0, truncated, whatever its enable flag.
ChannelLevels blc0_levels(const BlcCalibData &blc, int slot);
// Platforms 2 to 4: BLC0 when enabled (else 0), truncated, minus the OB offset when the OB block
// is enabled, truncated again.
ChannelLevels blc0_minus_ob_levels(const BlcCalibData &blc, int slot);
// The YNR page on platform 2: BLC0 when enabled (else 0), truncated, plus BLC1 when enabled,
// truncated again.
ChannelLevels blc0_plus_blc1_levels(const BlcCalibData &blc, int slot);
