// The frame loop of V1 and V2: 128 x 32 output tiles, each transformed with
// 32-sample margins into a four-level pyramid, its bands changed by the
// version's four operations from the coarsest level to the finest, and
// transformed back.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/nr/ynr/ynr.h"
#include "pipesim/row_bands.h"

namespace pipesim {

namespace {

constexpr int kLevelW[kYnrLevels] = {96, 48, 24, 12};
constexpr int kLevelH[kYnrLevels] = {192, 96, 48, 24};

constexpr YnrRegion kDetailRegions[kYnrLevels] = {{15, 80, 15, 32}, {6, 41, 6, 17}, {2, 21, 2, 9}, {0, 11, 0, 5}};
constexpr YnrLowRegion kLowRegions[kYnrLevels] = {
    {16, 80, 16, 32, 14, 82, 34}, {7, 41, 7, 17, 6, 42, 18}, {3, 21, 3, 9, 2, 22, 10}, {1, 11, 1, 5, 0, 11, 5}};

int column_tiles(int width) { return (width + kYnrTileCols - 1) / kYnrTileCols; }

// Sizes of the carved buffers, in order.
enum Buffer {
  kInputCopy, kScratch, kCoef0, kCoef1, kCoef2, kCoef3, kLlScratch, kSynth, kRowBuf, kColBuf, kColOut,
  kThresholds, kLlCopy, kLlArrayCopy, kBandCopy, kBandSigma, kEstimate, kCentreRatio, kEdgeWeight,
  kGradX, kGradY, kGradD, kGainCache, kBufferCount
};
constexpr size_t kBufferWords[kBufferCount] = {
    kYnrWinW * kYnrCopyH, kYnrWinW * kYnrCopyH, 96 * 192, 48 * 96, 24 * 48, 12 * 24, kYnrBandMax,
    kYnrWinW * kYnrWinH, kYnrWinW, kYnrCopyH, kYnrCopyH, kYnrWinW * kYnrWinH, kYnrBandMax,
    kYnrWinW * kYnrWinH / 2, kYnrBandMax, kYnrBandMax, kYnrBandMax, kYnrBandMax, kYnrBandMax,
    kYnrBandMax, kYnrBandMax, kYnrBandMax, kYnrBandMax};

size_t tile_buffer_words() {
  size_t n = 0;
  for (size_t w : kBufferWords) n += w;
  return n;
}

int32_t* carve(int32_t* base, YnrWork& w) {
  int32_t* p[kBufferCount];
  for (int i = 0; i < kBufferCount; ++i) {
    p[i] = base;
    base += kBufferWords[i];
  }
  w.inputCopy = p[kInputCopy];
  w.scratch = p[kScratch];
  w.coef[0] = p[kCoef0];
  w.coef[1] = p[kCoef1];
  w.coef[2] = p[kCoef2];
  w.coef[3] = p[kCoef3];
  w.llScratch = p[kLlScratch];
  w.synth = p[kSynth];
  w.rowBuf = p[kRowBuf];
  w.colBuf = p[kColBuf];
  w.colOut = p[kColOut];
  w.thresholds = p[kThresholds];
  w.llCopy = p[kLlCopy];
  w.llArrayCopy = p[kLlArrayCopy];
  w.bandCopy = p[kBandCopy];
  w.bandSigma = p[kBandSigma];
  w.estimate = p[kEstimate];
  w.centreRatio = p[kCentreRatio];
  w.edgeWeight = p[kEdgeWeight];
  w.gradX = p[kGradX];
  w.gradY = p[kGradY];
  w.gradD = p[kGradD];
  w.gainCache = p[kGainCache];
  return base;
}

// Mirrors an index into lo..hi without repeating the edge sample.
inline int mirror_into(int v, int lo, int hi) {
  if (lo >= hi) return lo;
  while (v < lo || v > hi) v = v < lo ? 2 * lo - v : 2 * hi - v;
  return v;
}

// The top-left W/2 x H/2 quarter of a W-wide array into dst (stride W/2).
void copy_quarter(const int32_t* src, int W, int H, int32_t* dst) {
  for (int r = 0; r < H / 2; ++r) std::memcpy(dst + r * (W / 2), src + r * W, sizeof(int32_t) * (W / 2));
}

// A contiguous w x h block into the top-left of a dstW-wide array.
void place_quarter(const int32_t* src, int w, int h, int32_t* dst, int dstW) {
  for (int r = 0; r < h; ++r) std::memcpy(dst + r * dstW, src + r * w, sizeof(int32_t) * w);
}

}  // namespace

YnrRegion ynr_detail_region(int level) { return kDetailRegions[std::clamp(level, 0, 3)]; }
YnrLowRegion ynr_low_region(int level) { return kLowRegions[std::clamp(level, 0, 3)]; }

size_t ynr_work_words(int width) {
  return tile_buffer_words() + static_cast<size_t>(4) * std::max(column_tiles(width), 1);
}

void ynr_work_setup(vxisp_ynr* m, int32_t* base, int width, YnrWork& w) {
  m->seamRowStore = carve(base, w);
  m->seamRowSlots = std::max(column_tiles(width), 1);
  for (int r = 0; r < 512; ++r) w.rangeLut[r] = ynr_curve_lookup(r, m->range.x, m->range.y, m->range.count, 0, 128);
  ynr_range_segments_setup(w, m->range);
  const YnrRegs& r = m->regs;
  ynr_sigma_table_setup(w.sigmaNoise, r.noiseSigma_fix, r.noiseLumaPoint_fix);
  ynr_sigma_table_setup(w.sigmaHigh, r.hiFreqLumaNoiseSigma_fix, r.hiFreqLumaPoint_fix);
  ynr_sigma_table_setup(w.sigmaLow, r.loFreqNoiseSigma_fix, r.loFreqLumaPoint_fix);
  for (YnrSixPointTable& t : w.edgeCurve) t.built = false;
}

void ynr_fill_input_copy(const uint16_t* in, int width, int height, int r0, int c0, int shift8, int32_t* copy) {
  const int rowLo = std::max(r0 - kYnrMargin, 0), rowHi = std::min(r0 + kYnrWinH - kYnrMargin - 1, height - 1);
  const int colLo = std::max(c0 - kYnrMargin, 0), colHi = std::min(c0 + kYnrWinW - kYnrMargin - 1, width - 1);
  int cols[kYnrWinW];
  for (int j = 0; j < kYnrWinW; ++j) cols[j] = mirror_into(c0 - kYnrMargin + j, colLo, colHi);
  // A window inside the frame's columns reads them in order.
  const bool inside = cols[0] == c0 - kYnrMargin && cols[kYnrWinW - 1] == c0 - kYnrMargin + kYnrWinW - 1;
  for (int l = 0; l < kYnrCopyH; ++l) {
    const int y = mirror_into(r0 - kYnrMargin - 2 + l, rowLo, rowHi);
    const uint16_t* src = in + static_cast<size_t>(y) * width;
    int32_t* dst = copy + l * kYnrWinW;
    if (inside) {
      const uint16_t* s = src + (c0 - kYnrMargin);
      for (int j = 0; j < kYnrWinW; ++j) dst[j] = static_cast<int32_t>(s[j]) << shift8;
    } else {
      for (int j = 0; j < kYnrWinW; ++j) dst[j] = static_cast<int32_t>(src[cols[j]]) << shift8;
    }
  }
}

namespace {

// The pyramid of the tile at (r0, c0): its window copied from the frame and
// transformed down to the coarsest level.
void forward_pyramid(vxisp_ynr* m, const uint16_t* in, int width, int height, int r0, int c0, int shift8,
                     YnrWork& w) {
  ynr_fill_input_copy(in, width, height, r0, c0, shift8, w.inputCopy);
  ynr_wavelet_first_level(m, w.inputCopy, w.scratch, w.coef[0], kYnrWinW, kYnrWinH, w.colBuf, w.colOut);
  for (int level = 1; level < kYnrLevels; ++level) {
    copy_quarter(w.coef[level - 1], kLevelW[level - 1], kLevelH[level - 1], w.llScratch);
    ynr_wavelet_forward(m, w.llScratch, kLevelW[level], kLevelH[level], w.coef[level], w.colBuf, w.colOut);
  }
}

void set_tile(vxisp_ynr* m, int width, int r0, int c0) {
  m->tileRow = r0 / kYnrTileRows;
  m->tileCol = c0 / kYnrTileCols;
  m->tileLast = c0 + kYnrTileCols >= width ? 1 : 0;
}

// The tile-row seam store as the tiles of the row above r0 leave it: each
// column tile's coarsest rows 8 and 9, columns 2 and 3, as they come from the
// forward transform (the seam never changes them).
void seed_row_store(vxisp_ynr* m, const uint16_t* in, int width, int height, int r0, int shift8, YnrWork& w) {
  const int above = r0 - kYnrTileRows;
  for (int c0 = 0; c0 < width; c0 += kYnrTileCols) {
    set_tile(m, width, above, c0);
    forward_pyramid(m, in, width, height, above, c0, shift8, w);
    int32_t* slot = m->seamRowStore + static_cast<size_t>(m->tileCol) * 4;
    for (int row = 0; row < 2; ++row) {
      slot[row * 2] = w.coef[3][(8 + row) * kLevelW[3] + 2];
      slot[row * 2 + 1] = w.coef[3][(8 + row) * kLevelW[3] + 3];
    }
  }
}

}  // namespace

void ynr_tile_frame(vxisp_ynr* m, const uint16_t* in, int width, int height, int bitDepth, uint16_t* out,
                    const YnrStageOps& ops) {
  const uint32_t format = m->hdr.outFormatWord;
  const uint32_t layout = format & 0xff0u;
  if (layout != 0x220u && layout != 0x240u && layout != 0x440u) {
    sim_log(TR_ERROR, "write file fmt(%x) error\n", format);
  }
  ynr_range_weight_init(m);
  for (int i = 0; i < 3; ++i) m->regs.hiFreqMode_fix[i] = 0;
  // The ceiling in 16 bits; depths of 16 and above take the full 16-bit range.
  const int32_t maxOut =
      bitDepth >= 1 && bitDepth < 16 ? static_cast<int16_t>((1 << bitDepth) - 1) : int32_t{65535};
  const int shift8 = m->hdr.outBits == 8 ? 2 : 0;
  const size_t words = ynr_work_words(width);
  const int tileRows = (height + kYnrTileRows - 1) / kYnrTileRows;

  // A frame filtered in place is read from a copy when its tile rows run in
  // bands: a band would otherwise read the rows above it already filtered.
  std::vector<uint16_t> copy;
  if (in == out && band_threads() > 1) copy.assign(in, in + static_cast<size_t>(width) * height);
  const uint16_t* source = copy.empty() ? in : copy.data();

  // Bands of tile rows. Within a band the tiles run in order, as the seam
  // between neighbours needs; a band after the first seeds its seam store
  // from the row above it. Every band but a lone one works on a module copy
  // and a work area of its own.
  for_row_bands(tileRows, width * kYnrTileRows, 1, [&](int first, int end) {
    const bool alone = first == 0 && end == tileRows;
    std::unique_ptr<vxisp_ynr> own;
    vxisp_ynr* bm = m;
    void* owned = nullptr;
    int32_t* base;
    if (alone && m->hdr.scratch && words * sizeof(int32_t) <= m->hdr.scratchSamples * sizeof(uint16_t)) {
      base = reinterpret_cast<int32_t*>(m->hdr.scratch);
    } else {
      owned = checked_calloc(words, sizeof(int32_t));
      base = static_cast<int32_t*>(owned);
    }
    if (!alone) {
      own.reset(new vxisp_ynr(*m));
      bm = own.get();
    }
    YnrWork w;
    ynr_work_setup(bm, base, width, w);
    if (first > 0) seed_row_store(bm, source, width, height, first * kYnrTileRows, shift8, w);

    for (int r0 = first * kYnrTileRows; r0 < end * kYnrTileRows && r0 < height; r0 += kYnrTileRows) {
      for (int c0 = 0; c0 < width; c0 += kYnrTileCols) {
        set_tile(bm, width, r0, c0);
        forward_pyramid(bm, source, width, height, r0, c0, shift8, w);
        ynr_tile_seam(bm, w.coef[3], kLevelW[3]);

        const int16_t rowOrigin = static_cast<int16_t>(r0 - kYnrMargin);
        const int16_t colOrigin = static_cast<int16_t>(c0 - kYnrMargin);
        for (int level = 3; level >= 0; --level) {
          const int W = kLevelW[level], H = kLevelH[level];
          int32_t* a = w.coef[level];
          if (level == 3) {
            ops.coarseHigh(bm, a, W, H, level, rowOrigin, colOrigin, w);
            ops.coarseLow(bm, a, W, H, level, rowOrigin, colOrigin, w);
          } else {
            ops.high(bm, a, W, H, level, rowOrigin, colOrigin, w);
            ops.low(bm, a, W, H, level, rowOrigin, colOrigin, w);
          }
          ynr_wavelet_inverse(bm, a, W, H, w.synth, w.colBuf, w.colOut, w.rowBuf);
          if (level > 0) place_quarter(w.synth, W, H, w.coef[level - 1], kLevelW[level - 1]);
        }

        for (int row = kYnrMargin; row < kYnrMargin + kYnrTileRows && r0 + row - kYnrMargin < height; ++row) {
          const int32_t* src = w.synth + row * kYnrWinW;
          uint16_t* dst = out + static_cast<size_t>(r0 + row - kYnrMargin) * width + c0;
          for (int col = kYnrMargin; col < kYnrMargin + kYnrTileCols && c0 + col - kYnrMargin < width; ++col) {
            const int32_t v = src[col] >> shift8;
            dst[col - kYnrMargin] = static_cast<uint16_t>(v > maxOut ? maxOut : (v < 0 ? 0 : v));
          }
        }
      }
    }
    bm->seamRowStore = nullptr;
    std::free(owned);
  });
}

}  // namespace pipesim
