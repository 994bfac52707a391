#pragma once
// Y_NR: luma noise reduction on YUV frames; chroma passes through.
//
// V1 and V2 denoise 128 x 32 tiles over a four-level integer 5/3 wavelet pyramid
// and differ only in the four operations run on the bands of each level (the
// frame loop takes them as arguments). V3 works on the whole frame with a
// low-resolution guide kept in the engine's Y_NR buffer from one run to the next.
//
// Each version is a core over plain luma planes that reads its registers and the
// header fields it needs from the module object; `processing` is the adapter the
// dispatcher calls. Arithmetic is signed 32-bit with arithmetic shifts unless a
// comment says otherwise, so results are bit-exact.

#include <cstddef>
#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"
#include "pipesim/modules.h"

namespace pipesim {

// ---------------------------------------------------------------------------
// Tile geometry of V1 and V2.

constexpr int kYnrTileRows = 128;
constexpr int kYnrTileCols = 32;
constexpr int kYnrMargin = 32;
constexpr int kYnrWinW = 96;              // work window columns
constexpr int kYnrWinH = 192;             // work window rows
constexpr int kYnrCopyH = kYnrWinH + 4;   // the input copy has two more rows at each end
constexpr int kYnrLevels = 4;
constexpr int kYnrBandMax = (kYnrWinW / 2) * (kYnrWinH / 2);  // 4608, a level-0 band

// Range-weight curve: a Gaussian of the difference, sigma 128, in 1/128.
constexpr int kYnrRangePoints = 17;
struct YnrRangeCurve {
  int32_t shift;  // 7
  int32_t x[kYnrRangePoints];
  int32_t y[kYnrRangePoints];
  int32_t count;  // 17
};

struct vxisp_ynr {
  ImageHeaderCommon hdr;
  // buffers[0]: the engine's 64 MiB Y_NR buffer (V3 guide); counter: earlier
  // Y_NR runs of this input.
  ModuleHandover handover;
  YnrRangeCurve range;
  // Seam stores of the coarsest level, valid within one frame. The tile-row
  // store has one slot per column tile of the frame (2 rows x 2 values each),
  // carved from the work area by the frame loop.
  int32_t seamHold[2][2];
  int32_t* seamRowStore;
  int32_t seamRowSlots;
  int32_t seamLeftRight[12][2];
  // Tile being processed.
  int32_t tileRow, tileCol, tileLast;
  YnrRegs regs;
  int32_t enable;      // set before every run
  int32_t presetMode;  // the further word the shell sets to 0; not read

  static int processing(void* object, IspImage* in, IspImage* out);
};

// Adds the Y_NR entry to the module registry.
void register_ynr_module(ModuleRegistry& modules);

// Copies the chroma plane (width x height samples after the luma plane) and runs
// the version the header names; prints its line. Returns 0.
int ynr_run_version(vxisp_ynr* m, const uint16_t* inFrame, uint16_t* outFrame);

// ---------------------------------------------------------------------------
// Shared kernels.

// rdiv: n / d rounded half away from zero (d > 0).
inline int32_t ynr_rdiv(int32_t n, int32_t d) {
  const int32_t h = n > 0 ? d / 2 : 1 - d / 2;
  return static_cast<int32_t>((static_cast<int64_t>(n) + h) / d);
}

// Position of the highest set bit counted from 1 (0 for 0).
inline int ynr_bit_length(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

int32_t* ynr_lift_forward(const int32_t* in, int n, int32_t* out);
void ynr_lift_inverse(const int32_t* in, int n, int32_t* out);
// One analysis level of a W x H array into out; colBuf and colOut hold H values.
int32_t* ynr_wavelet_forward(vxisp_ynr* m, const int32_t* in, int W, int H, int32_t* out, int32_t* colBuf,
                             int32_t* colOut);
// in: W x (H + 4); scratch: W x (H + 4); out: W x H.
void ynr_wavelet_first_level(vxisp_ynr* m, const int32_t* in, int32_t* scratch, int32_t* out, int W, int H,
                             int32_t* colBuf, int32_t* colOut);
// One synthesis level; rowBuf holds W values.
int32_t* ynr_wavelet_inverse(vxisp_ynr* m, const int32_t* in, int W, int H, int32_t* out, int32_t* colBuf,
                             int32_t* colOut, int32_t* rowBuf);
// Carries the coarsest LL border between tiles (array: 12 x 24).
void ynr_tile_seam(vxisp_ynr* m, int32_t* array, int W);
void ynr_range_weight_init(vxisp_ynr* m);
int32_t ynr_sigma_lookup(int32_t value, const int32_t* curveValues, const int32_t* curvePoints, int32_t gain);
// Local gain in 1/16, 0..255, at band position (x, y) of a level.
int32_t ynr_gain_lookup(const vxisp_ynr* m, int x, int y, int colOrigin, int rowOrigin, int level, int mode);
// The same for band positions x0..x1 of row y into out[0..x1 - x0].
void ynr_gain_row(const vxisp_ynr* m, int x0, int x1, int y, int colOrigin, int rowOrigin, int level, int mode,
                  int32_t* out);

// Piecewise-linear curve at v, clamped to lo..hi (the range weights use it).
int32_t ynr_curve_lookup(int32_t v, const int32_t* X, const int32_t* Y, int n, int32_t lo, int32_t hi);
// num / (v normalised to `bits` leading bits); shift = bit length - bits.
// 32768 / n for the normalised values n = 128..255, at n - 128.
struct YnrReciprocals8 {
  int32_t v[128];
  constexpr YnrReciprocals8() : v() {
    for (int n = 128; n < 256; ++n) v[n - 128] = 32768 / n;
  }
  constexpr int32_t operator[](int i) const { return v[i]; }
};
inline constexpr YnrReciprocals8 kYnrReciprocal8;
inline int32_t ynr_norm_reciprocal(int32_t v, int32_t num, int bits, int* shift) {
  const int F = ynr_bit_length(static_cast<uint32_t>(v));
  *shift = F - bits;
  const int32_t n = F > bits ? (v >> (F - bits)) : (v << (bits - F));
  return n ? num / n : num;
}
// 3 x level + band for levels 0..3 and bands LH 0, HL 1, HH 2; -1 otherwise.
int ynr_band_index(int level, int band);
// Mirrors once about the bounds: below low -> 2 low - v, at or above high -> 2 high - v.
inline void ynr_mirror_pair(int* row, int* column, int rowLow, int rowHigh, int columnLow, int columnHigh) {
  if (*row < rowLow) *row = 2 * rowLow - *row;
  else if (*row >= rowHigh) *row = 2 * rowHigh - *row;
  if (*column < columnLow) *column = 2 * columnLow - *column;
  else if (*column >= columnHigh) *column = 2 * columnHigh - *column;
}
// Six-point edge-weight curve: clamped to 0..63 except past the last point.
inline int32_t ynr_six_point_curve(int32_t v, const int32_t* X, const int32_t* Y) {
  for (int j = 0; j < 6; ++j) {
    if (v < X[j]) {
      int32_t r = Y[0];
      if (j > 0) {
        const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(Y[j] - Y[j - 1]) * static_cast<uint32_t>(v - X[j - 1]));
        r = Y[j - 1] + ynr_rdiv(n, X[j] - X[j - 1]);
      }
      return r < 0 ? 0 : (r > 63 ? 63 : r);
    }
  }
  return Y[5];
}

// A sigma curve's values (before the gain) at every clamped input, built once
// per frame; curves spanning more inputs than the table holds are searched.
constexpr int kYnrSigmaTableSize = 2048;
struct YnrSigmaTable {
  int32_t values[kYnrCurvePoints];  // the curve the table was built from
  int32_t points[kYnrCurvePoints];
  int32_t lo, hi;
  bool tabled;
  int32_t sigma[kYnrSigmaTableSize];
};
void ynr_sigma_table_setup(YnrSigmaTable& table, const int32_t* curveValues, const int32_t* curvePoints);
// Rebuilds the table when the curve is not the one it was built from.
void ynr_sigma_table_follow(YnrSigmaTable& table, const int32_t* curveValues, const int32_t* curvePoints);
// s times the gain in 1/16, rounded half away from zero, at most 16383.
inline int32_t ynr_sigma_gain(int32_t s, int32_t g) {
  const int64_t p = static_cast<int64_t>(s) * g;
  int64_t r = ((p < 0 ? -p : p) + 8) >> 4;
  if (p <= 0) r = -r;
  return static_cast<int32_t>(r < 16383 ? r : 16383);
}
// ynr_sigma_lookup(value, curveValues, curvePoints, gain) by the table.
inline int32_t ynr_sigma_from_table(const YnrSigmaTable& t, int32_t v, int32_t g) {
  if (!t.tabled) return ynr_sigma_lookup(v, t.values, t.points, g);
  const int32_t c = v > t.hi ? t.hi : (v < t.lo ? t.lo : v);
  return ynr_sigma_gain(t.sigma[c - t.lo], g);
}

// The six-point edge-weight curve at every input from X0 up to its largest
// point, built when a curve is first used; inputs outside read the curve itself.
constexpr int kYnrSixPointTableSize = 1024;
struct YnrSixPointTable {
  bool built;
  int32_t X[6], Y[6];  // the curve the table was built from
  int32_t lo, hi;
  bool tabled;
  int32_t weight[kYnrSixPointTableSize];
};
// Rebuilds the table unless it was built from this curve.
void ynr_six_point_follow(YnrSixPointTable& table, const int32_t* X, const int32_t* Y);
inline int32_t ynr_six_point_from(const YnrSixPointTable& t, int32_t v) {
  if (!t.tabled || v < t.lo) return ynr_six_point_curve(v, t.X, t.Y);
  if (v >= t.hi) return t.Y[5];  // past every point
  return t.weight[v - t.lo];
}

// ---------------------------------------------------------------------------
// The tile pyramid of V1 and V2.

// Buffers of the frame loop and of the stages, carved from the work area.
struct YnrWork {
  int32_t* inputCopy;   // 96 x 196
  int32_t* scratch;     // 96 x 196
  int32_t* coef[kYnrLevels];  // 96 x 192, 48 x 96, 24 x 48, 12 x 24
  int32_t* llScratch;   // a previous level's LL, contiguous
  int32_t* synth;       // a synthesis result (96 x 192)
  int32_t* rowBuf;      // 96
  int32_t* colBuf;      // 196
  int32_t* colOut;      // 196
  int32_t* thresholds;  // array-sized, at array positions
  int32_t* llCopy;      // band-sized, contiguous
  int32_t* llArrayCopy; // the LL quarter at the array's stride
  int32_t* bandCopy;
  int32_t* bandSigma;   // detail-band noise sigma of each LL position
  int32_t* estimate;    // bilateral estimate B
  int32_t* centreRatio; // U
  int32_t* edgeWeight;  // EW
  int32_t* gradX;
  int32_t* gradY;
  int32_t* gradD;
  int32_t* gainCache;   // band-sized, one level's mode-1 gains
  int32_t rangeLut[512];  // range weight of r = 0..511
  // The same falling curve for sixteen weights at a time, by the block r / 16:
  // its segment's start value, fall, rounding offset and log2 width;
  // rangeBySegments when they give every entry.
  int32_t rangeTop[32], rangeFall[32], rangeOffset[32], rangeShift[32];
  bool rangeBySegments;
  // The three sigma curves: noise, high-frequency and low-frequency.
  YnrSigmaTable sigmaNoise, sigmaHigh, sigmaLow;
  YnrSixPointTable edgeCurve[kYnrLevels];  // the edge-weight curve of each level
};

// Words of work area the frame loop needs for a frame `width` wide.
size_t ynr_work_words(int width);
// Carves the buffers from base (ynr_work_words(width) words), fills the range
// weights from the module's curve and points the seam's tile-row store at the
// words after the tile buffers.
void ynr_work_setup(vxisp_ynr* m, int32_t* base, int width, YnrWork& work);
// Fills the segment form of the range weights and checks it against the table.
void ynr_range_segments_setup(YnrWork& work, const YnrRangeCurve& curve);

using YnrStageFn = void (*)(vxisp_ynr* m, int32_t* array, int W, int H, int level, int16_t rowOrigin,
                            int16_t colOrigin, YnrWork& work);
struct YnrStageOps {
  YnrStageFn coarseHigh;  // level 3 detail bands
  YnrStageFn coarseLow;   // level 3 LL
  YnrStageFn high;        // levels 0..2 detail bands
  YnrStageFn low;         // levels 0..2 LL
};

// The frame loop of V1 and V2 on luma planes (16-bit samples, stride width).
// The work area is the header's scratch; when it is null one is allocated for
// the call.
void ynr_tile_frame(vxisp_ynr* m, const uint16_t* in, int width, int height, int bitDepth, uint16_t* out,
                    const YnrStageOps& ops);

// Fills the 96 x 196 input copy of tile (r0, c0) with the mirror rule, samples
// shifted left by shift8.
void ynr_fill_input_copy(const uint16_t* in, int width, int height, int r0, int c0, int shift8, int32_t* copy);

// Processing regions of the detail bands, band coordinates, inclusive.
struct YnrRegion {
  int row0, row1, col0, col1;
};
YnrRegion ynr_detail_region(int level);
// Filtered region of the LL filters, with their mirror bounds.
struct YnrLowRegion {
  int row0, row1, col0, col1, low, rowHigh, colHigh;
};
YnrLowRegion ynr_low_region(int level);

// ---------------------------------------------------------------------------
// V1.

void ynr_v1_process(vxisp_ynr* m, const uint16_t* in, int width, int height, int bitDepth, uint16_t* out);
void ynr_v1_high_bands(vxisp_ynr* m, int32_t* array, int W, int H, int level, int16_t rowOrigin, int16_t colOrigin,
                       YnrWork& work);
void ynr_v1_coarse_high_bands(vxisp_ynr* m, int32_t* array, int W, int H, int level, int16_t rowOrigin,
                              int16_t colOrigin, YnrWork& work);
void ynr_v1_low_band(vxisp_ynr* m, int32_t* array, int W, int H, int level, int16_t rowOrigin, int16_t colOrigin,
                     YnrWork& work);
void ynr_v1_coarse_low_band(vxisp_ynr* m, int32_t* array, int W, int H, int level, int16_t rowOrigin,
                            int16_t colOrigin, YnrWork& work);
// Edge measure (|K1| + |K2| + |K3| + |K4| + 4) >> 3 of every region position
// into out (band-sized, contiguous).
void ynr_v1_edge_measure(const int32_t* llCopy, int bandWidth, int bandHeight, int level, int32_t* out);

// ---------------------------------------------------------------------------
// V2.

void ynr_v2_process(vxisp_ynr* m, const uint16_t* in, int width, int height, int bitDepth, uint16_t* out);
void ynr_v2_detail_bands(vxisp_ynr* m, int32_t* array, int W, int H, int level, int16_t rowOrigin,
                         int16_t colOrigin, YnrWork& work);
void ynr_v2_coarse_detail_bands(vxisp_ynr* m, int32_t* array, int W, int H, int level, int16_t rowOrigin,
                                int16_t colOrigin, YnrWork& work);
void ynr_v2_low_band(vxisp_ynr* m, int32_t* array, int W, int H, int level, int16_t rowOrigin, int16_t colOrigin,
                     YnrWork& work);
void ynr_v2_coarse_low_band(vxisp_ynr* m, int32_t* array, int W, int H, int level, int16_t rowOrigin,
                            int16_t colOrigin, YnrWork& work);
// Gx = |Kh|, Gy = |Kv|, Gd = (|K1| + |K2| + 1) >> 1 over the level's region.
void ynr_v2_gradients(const int32_t* llCopy, int bandWidth, int level, int32_t* gx, int32_t* gy, int32_t* gd);

// ---------------------------------------------------------------------------
// V3.

void ynr_v3_process(vxisp_ynr* m, const uint16_t* in, int W, int H, int bitDepth, uint16_t* out);
int32_t ynr_v3_curve_gain(int32_t value, const int32_t* curveValues, const int32_t* curvePoints, int32_t gain);
// Radial gain of pixel (y, x), at most 1023.
int32_t ynr_v3_radial_gain(const YnrRegs& r, int y, int x, int W, int H);
// Integer 1024 x 2^(-23 u / 16384).
int32_t ynr_v3_expw(int32_t u);
// min(262144 / (v normalised to eight bits), 2047); F receives v's bit length.
int32_t ynr_v3_reciprocal(int32_t v, int* F);

// The grid of the guide for a frame of width W and height H.
struct YnrV3Grid {
  int shift, block, tap, gw, gh;
};
YnrV3Grid ynr_v3_grid(const YnrRegs& r, int W, int H);
// Bytes of the largest guide grid of a W x H frame (16-pixel cells).
size_t ynr_v3_guide_bytes(int W, int H);
// Guide of a luma plane: the cells' weighted means at half scale.
void ynr_v3_guide(const uint16_t* in, int W, int H, const YnrV3Grid& grid, uint16_t* guide);
void ynr_v3_edge_map(const YnrRegs& r, const uint16_t* guide, const YnrV3Grid& grid, uint16_t* edge);

// The planes of one V3 frame.
struct YnrV3Planes {
  const uint16_t* in;
  uint16_t* P;
  uint16_t* D;
  uint16_t* E;
  uint16_t* F;
  const uint16_t* G;
  const uint16_t* M;
  const int32_t* lowNoise;  // ynr_v3_low_noise
  int W, H;
  YnrV3Grid grid;
  int32_t runs;  // earlier runs of the input
};
void ynr_v3_prefilter(const YnrRegs& r, const YnrV3Planes& p);
// The low-band noise level of every pixel (the noise curve at P times the
// radial gain), which the bilateral filter, the guided blend and the merge read.
void ynr_v3_low_noise(const YnrRegs& r, const YnrV3Planes& p, int32_t* noise);
void ynr_v3_bilateral(const YnrRegs& r, const YnrV3Planes& p);
void ynr_v3_guided_blend(const YnrRegs& r, const YnrV3Planes& p);
void ynr_v3_merge(const YnrRegs& r, const YnrV3Planes& p);
void ynr_v3_directional(const YnrRegs& r, const YnrV3Planes& p, uint16_t* out);

}  // namespace pipesim
