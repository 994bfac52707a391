/*
 * Computes sample limits in 64 bits, so a depth of 32 fits, and reads a row's channels from
 * columns 0 and 1.
 */
#include "pipesim/raw/raw_common.h"

#include "pipesim/frame_helpers.h"

namespace pipesim {

int64_t sample_max(int bits) {
  if (bits <= 0) return 0;
  if (bits >= 32) return 0xFFFFFFFFll;
  return (int64_t{1} << bits) - 1;
}

RowChannels row_channels(int pattern, int row) {
  return {bayer_channel_index(nullptr, pattern, row, 0), bayer_channel_index(nullptr, pattern, row, 1)};
}

}  // namespace pipesim
