/*
 * Moves the frame header between images and module objects, prints error messages, and provides
 * the pixel arithmetic modules share. A module copies the header in with module_enter, works on
 * its own copy, and hands it on with module_leave. The two convolutions split their rows among
 * workers, so source and destination must be separate buffers.
 */
#include "pipesim/frame_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"

namespace pipesim {

namespace {
// Indexed by the numeric log level, so the order must follow LogLevel.
constexpr const char* kLevelNames[] = {"TR_INFO", "TR_DEBUG", "TR_ERROR"};
}

void sim_log(int level, const char* format, ...) {
  if (level != TR_ERROR) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The finished text goes through %s, so a percent sign in it is not read as a format again.
  console_printf("%s: %s\n", kLevelNames[level], message);
}

void module_enter(ImageHeaderCommon* moduleHead, IspImage* in, IspImage* out) {
  std::memcpy(moduleHead, &in->common, sizeof(ImageHeaderCommon));
  // A module working in place passes the same image twice; its header is already there, and memcpy
  // must not be given overlapping ranges.
  if (out != in) {
    std::memcpy(&out->common, &in->common, sizeof(ImageHeaderCommon));
    std::memcpy(out->carried, in->carried, sizeof out->carried);
    out->formatCode = in->formatCode;
  }
  module_sync_hook(moduleHead, in, 0);
}

void module_leave(ImageHeaderCommon* moduleHead, IspImage* out) {
  // Header fields the module changed in its own copy reach the next stage only through this copy.
  std::memcpy(&out->common, moduleHead, sizeof(ImageHeaderCommon));
  module_sync_hook(moduleHead, out, 1);
}

void module_sync_hook(void*, IspImage*, int) {}
void bayertnr_gain_hook(void*, const uint16_t*, int) {}
void lsc2_gain_hook(void*, const uint16_t*) {}
void adrc_gain_hook(void*, const uint16_t*) {}

int bayer_channel_index(const void*, int pattern, int row, int column) {
  static constexpr int kTable[4][4] = {
      {3, 2, 1, 0},  // BGGR
      {2, 3, 0, 1},  // GBRG
      {1, 0, 3, 2},  // GRBG
      {0, 1, 2, 3},  // RGGB
  };
  if (pattern < 0 || pattern > 3) return 0;
  // Row parity is the high bit of the index and column parity the low one: pattern 0 at row 1,
  // column 0 gives index 2, channel 1.
  return kTable[pattern][((row & 1) << 1) | (column & 1)];
}

void conv2d_u16_clamp(const uint16_t* src, uint16_t* dst, int srcStride, int dstStride, int rows,
                      int columns, const int16_t* kernel, int radius) {
  const int r = radius & 0xFF;
  const int side = 2 * r + 1;
  for_each_row(rows, columns, [&](int i) {
    for (int j = 0; j < columns; ++j) {
      // 32-bit sum; unsigned arithmetic keeps an (unrealistic) overflow defined.
      uint32_t sum = 0;
      const int16_t* w = kernel;
      for (int k = -r; k <= r; ++k) {
        const uint16_t* s = src + static_cast<ptrdiff_t>(i + k) * srcStride + (j - r);
        for (int l = 0; l < side; ++l) {
          sum += static_cast<uint32_t>(static_cast<int32_t>(s[l]) * w[l]);
        }
        w += side;
      }
      // Reading the sum as signed recovers negative totals: -5 is held as 4294967291, turns back
      // into -5 and is clamped to 0.
      const int32_t v = static_cast<int32_t>(sum);
      dst[static_cast<ptrdiff_t>(i) * dstStride + j] =
          static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
    }
  });
}

namespace {
// One kernel tap over a row, in 16-bit wrapping arithmetic.
PIPESIM_INT_ROW_LOOP
void wrap_tap_row(int n, const int16_t* __restrict src, int32_t weight, uint16_t* __restrict sum) {
  for (int j = 0; j < n; ++j) sum[j] = static_cast<uint16_t>(sum[j] + static_cast<uint16_t>(src[j] * weight));
}
}  // namespace

void conv2d_s16(const int16_t* src, int16_t* dst, int srcStride, int dstStride, int rows,
                int columns, const int16_t* kernel, int radius) {
  // Wrapping after every addition leaves the sum modulo 2^16, whatever the
  // order: the taps run one at a time over a row.
  const int r = radius & 0xFF;
  const int side = 2 * r + 1;
  if (rows <= 0 || columns <= 0) return;
  for_row_bands(rows, columns, 1, [&](int first, int end) {
    // Each band has its own accumulator row, so bands running at the same time share no sums.
    std::vector<uint16_t> sum(static_cast<size_t>(columns));
    for (int i = first; i < end; ++i) {
      std::fill(sum.begin(), sum.end(), 0);
      const int16_t* w = kernel;
      for (int k = -r; k <= r; ++k) {
        const int16_t* s = src + static_cast<ptrdiff_t>(i + k) * srcStride - r;
        for (int l = 0; l < side; ++l) {
          // A zero weight adds nothing, so its pass over the row is skipped.
          if (w[l] != 0) wrap_tap_row(columns, s + l, w[l], sum.data());
        }
        w += side;
      }
      int16_t* d = dst + static_cast<ptrdiff_t>(i) * dstStride;
      for (int j = 0; j < columns; ++j) d[j] = static_cast<int16_t>(sum[j]);
    }
  });
}

}  // namespace pipesim
