/*
 * Reduces a raw Bayer plane to white-balance statistics. stat3a_measure averages the plane into
 * blocks, derives 8-bit YUV and a logarithmic XY pair from each mean, tests the blocks against the
 * ranges of each light and adds those that pass to sums per light, window and grid cell. The block
 * images share one allocation held by AwbBlockImages, and the statistics borrow the flag image
 * from it, so that pointer must not outlive a release. Callers clear the statistics first, since
 * the sums are only added to.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pipesim/console.h"
#include "platform/atomic_save.h"
#include "platform/fs_shim.h"
#include "pipesim/raw/stat3a_awb/stat3a_awb.h"

namespace pipesim {

namespace {

constexpr int kSqrtKnots = 53;
// Knots of a square root scaled by 16: input 1024 gives 512, which is 16 x 32. They lie closer
// together near zero, where the root bends most.
constexpr int32_t kSqrtX[kSqrtKnots] = {
    0,    2,    4,    6,    8,    10,   12,   14,    16,    20,    24,    28,    32,    40,
    48,   56,   64,   80,   96,   112,  128,  160,   192,   224,   256,   320,   384,   448,
    512,  640,  768,  896,  1024, 1280, 1536, 1792,  2048,  2560,  3072,  3584,  4096,  5120,
    6144, 7168, 8192, 10240, 12288, 14336, 16384, 20480, 24576, 28672, 32767};
constexpr int32_t kSqrtY[kSqrtKnots] = {
    0,    23,   32,   39,   45,   51,   55,   60,   64,   72,   78,   85,   91,   101,
    111,  120,  128,  143,  157,  169,  181,  202,  222,  239,  256,  286,  314,  339,
    362,  405,  443,  479,  512,  572,  627,  677,  724,  810,  887,  958,  1024, 1145,
    1254, 1355, 1448, 1619, 1774, 1916, 2048, 2290, 2508, 2709, 2896};

// Knots of 4096 x log2(1 + m / 1024) for a 10-bit mantissa m: 512 gives 2396, about 0.585 x 4096.
constexpr int32_t kLgX[17] = {0, 64, 128, 192, 256, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1023};
constexpr int32_t kLgY[17] = {0,    358,  696,  1016, 1319, 1607, 1882, 2145, 2396,
                              2637, 2869, 3092, 3307, 3514, 3715, 3908, 4095};

struct SqrtTable {
  uint16_t v[32768];
  SqrtTable() {
    for (int k = 0; k + 1 < kSqrtKnots; ++k) {
      const float slope =
          static_cast<float>(kSqrtY[k + 1] - kSqrtY[k]) / static_cast<float>(kSqrtX[k + 1] - kSqrtX[k]);
      // Each segment stops before its upper knot, which the next one fills; the last entry is
      // therefore set after the loop. Input 3 lies between 23 and 32 with slope 4.5 and becomes 23
      // + 5 = 28.
      for (int32_t a = kSqrtX[k]; a < kSqrtX[k + 1]; ++a) {
        v[a] = static_cast<uint16_t>(kSqrtY[k] + static_cast<int32_t>(slope * static_cast<float>(a - kSqrtX[k]) + 0.5f));
      }
    }
    v[32767] = static_cast<uint16_t>(kSqrtY[kSqrtKnots - 1]);
  }
};

const SqrtTable& sqrt_table() {
  // Built on the first call and shared afterwards; the language makes this initialisation happen
  // once even with several threads.
  static const SqrtTable table;
  return table;
}

// Bayer cell offsets (row, column) of R, G1, G2, B per rawBayerPattern, as the
// channel found at each of the four cell positions.
constexpr int kCellChannel[4][2][2] = {
    {{0, 1}, {2, 3}},  // rggb
    {{1, 0}, {3, 2}},  // grbg
    {{2, 3}, {0, 1}},  // gbrg
    {{3, 2}, {1, 0}},  // bggr
};

bool in_range(int32_t a, int32_t lo, int32_t hi) { return lo <= a && a <= hi; }

// The polygon crossing test on (U2, V2).
}  // namespace

// Counts the edges that lie to the left of the point at its height; an odd count means inside.
// Edges join successive vertices and the last is not joined to the first, so a closed outline has
// to repeat its first vertex at the end. At most 8 vertices, that is 7 edges, are used.
bool stat3a_uv_test(const AwbUvPolygon& poly, int32_t U2, int32_t V2) {
  if (poly.num < 2) return false;
  const int edges = std::min<int>(poly.num, 8) - 1;
  int crossings = 0;
  for (int k = 0; k < edges; ++k) {
    const int32_t u0 = poly.u[k], u1 = poly.u[k + 1];
    const int32_t v0 = poly.v[k], v1 = poly.v[k + 1];
    // Treating one end as open skips horizontal edges and keeps a vertex shared by two edges from
    // being counted twice as the outline passes through it.
    if ((v0 < V2) == (v1 < V2)) continue;
    if (U2 < std::min(u0, u1)) continue;
    // islope has 10 fraction bits and gives the U step per V step, measured from the end vertex.
    // With u1 = 100, V2 - v1 = 20 and islope = 512 the edge is met at 110, so U2 = 111 counts it
    // and 110 does not.
    const int32_t prod = static_cast<int32_t>(static_cast<int64_t>(V2 - v1) * (k < 7 ? poly.islope[k] : 0));
    if (u1 + ((static_cast<int64_t>(prod) + 512) >> 10) < U2) ++crossings;
  }
  return (crossings & 1) != 0;
}

// Accepts a block whose luma is close to the value expected for its chroma. The chroma point is
// moved along a line of slope slope_vtcuv to the point (up, vp), the distance from there to the
// reference chroma is taken, and that distance selects both the expected luma and the tolerance.
bool stat3a_yuv3d_test(const AwbYuvSlot& s, int32_t Y8, int32_t U8, int32_t V8) {
  const int64_t c = V8 - ((int64_t{U8} * s.slope_vtcuv + 512) >> 10);
  // t is the U coordinate with 4 fraction bits. Multiplied by a slope with 10 fraction bits it has
  // 14, which is why the next V value is shifted by 14.
  const int64_t t = static_cast<uint16_t>(((s.b_uv - c) * s.inv_dslope) >> 10);
  const int64_t up = (t + 8) >> 4;
  const int64_t vp = static_cast<uint8_t>(((t * s.slope_vtcuv + 8192) >> 14) + c);
  const int64_t du = int64_t{s.ref_u} - up, dv = int64_t{s.ref_v} - vp;
  const uint32_t D2 = static_cast<uint32_t>((du * du + dv * dv) & 0xFFFF);
  // The distance keeps the factor 16 of the root table, so the knots in s.dis and slope_ydis must
  // use that scale. Differences of 3 and 4 give D2 = 25 and a distance of 80.
  const int32_t dist = stat3a_sqrt_lookup(D2);
  const int32_t th = stat3a_curve(dist, s.dis, s.th, 6);
  int64_t yd = ((int64_t{dist} * s.slope_ydis + 8192) >> 14) + s.b_ydis;
  if (yd < 0) yd = 0;
  return static_cast<int32_t>(std::llabs(yd - Y8) & 0xFF) <= th;
}

namespace {

// Count and colour sums carry the weight; coordinates, ratios and the histogram count the block
// once. The closing step of stat3a_measure relies on this split, as it scales back just the
// weighted members.
void add_sums(WpSums& w, int32_t weight, int32_t R8, int32_t G8, int32_t B8, int32_t x, int32_t y, float gr, float gb,
              int bin) {
  w.wpnum += weight;
  w.sum_r += int64_t{weight} * R8;
  w.sum_g += int64_t{weight} * G8;
  w.sum_b += int64_t{weight} * B8;
  w.sum_x += static_cast<float>(x);
  w.sum_y += static_cast<float>(y);
  w.sum_gr += gr;
  w.sum_gb += gb;
  w.wp_hist[bin] += 1;
}

bool save_raw(const char* path, const void* data, size_t bytes) {
  std::string error;
  return iq_platform::save_file(path, data, bytes, &error, iq_platform::SaveSync::NoSync);
}

constexpr const char* kMapNames[9] = {
    "Img_WhitePoint_weight.raw",    "Img_WhitePoint_total1.raw",   "Img_WhitePoint_lumaLimit.raw",
    "Img_WhitePoint_threeDyuv.raw", "Img_WhitePoint_uv.raw",       "Img_WhitePoint_xy_normal.raw",
    "Img_WhitePoint_xy_big.raw",    "Img_WhitePoint_xy_small.raw", "Img_WhitePoint_xy_uv.raw"};
// The order must match kMapNames, because one index selects both the plane in the map buffer and
// the file name.
enum MapIndex { kMapWeight, kMapTotal1, kMapLuma, kMap3d, kMapUv, kMapNor, kMapBig, kMapSma, kMapXyUv, kMapCount };

// Plane k starts at k x blocks and holds one 16-bit value per block. A path that does not fit its
// buffer is skipped, and a failed save does not stop the measurement.
void write_white_point_maps(const AwbMeasureFiles& files, const uint16_t* maps, size_t blocks) {
  char folder[1024];
  if (stat3a_path(folder, sizeof folder, "%s/wp/", files.outputFolder) && !iq_platform::path_exists(folder)) {
    iq_platform::make_dir(folder);
  }
  for (int k = 0; k < kMapCount; ++k) {
    char path[1024];
    const bool fits =
        stat3a_path(path, sizeof path, "%s/wp/%s_%s", files.outputFolder, files.inputFileName, kMapNames[k]);
    if (fits) console_printf("%s", path);
    if (fits) save_raw(path, maps + static_cast<size_t>(k) * blocks, blocks * 2);
  }
}

}  // namespace

AwbBlockImages::~AwbBlockImages() { release(); }

// All image pointers point into arena, so a single free ends them together. Clearing them lets the
// destructor or a repeated call run without a second free.
void AwbBlockImages::release() {
  std::free(arena);
  arena = nullptr;
  rgb = nullptr;
  ratio_gr = ratio_gb = nullptr;
  yuv = nullptr;
  xy = nullptr;
  flags = nullptr;
}

// Base-2 logarithm with 12 fraction bits: the highest set bit gives the whole part, the knots give
// the fraction. For 1536 the bit is 10 and the mantissa 512, so the result is 10 x 4096 + 2396 =
// 43356.
uint16_t stat3a_lg(uint32_t a, int bitDepth) {
  int e = 0;
  for (int bit = std::min(bitDepth, 31); bit >= 0; --bit) {
    if (a & (1u << bit)) {
      e = bit;
      break;
    }
  }
  const int32_t m = static_cast<uint16_t>(static_cast<int64_t>((uint64_t{a} * 1024) >> e) - 1024);
  int k = 15;
  for (int i = 1; i <= 16; ++i) {
    if (m < kLgX[i]) {
      k = i - 1;
      break;
    }
  }
  const float slope = static_cast<float>(kLgY[k + 1] - kLgY[k]) / static_cast<float>(kLgX[k + 1] - kLgX[k]);
  const int32_t t = static_cast<int32_t>(slope * static_cast<float>(m - kLgX[k]) + 0.5f);
  return static_cast<uint16_t>(e * 4096 + t + kLgY[k]);
}

uint16_t stat3a_sqrt_lookup(uint32_t a) {
  // Larger inputs saturate at the last knot; the distance test can pass values up to 65535.
  if (a > 32767) return 2896;
  return sqrt_table().v[a];
}

// Interpolates between knots with a shift in place of a division and holds the end values outside
// them. The shift is the highest set bit of the knot distance, so the line meets the next knot
// exactly when that distance is a power of two. From (0, 10) to (16, 50), input 4 gives 10 + ((40
// x 4 + 8) >> 4) = 20.
uint8_t stat3a_curve(int32_t a, const uint16_t* xs, const uint8_t* ys, int n) {
  if (a <= xs[0]) return ys[0];
  if (a >= xs[n - 1]) return ys[n - 1];
  int i = 1;
  while (i < n - 1 && !(a < xs[i])) ++i;
  const int p = i - 1;
  const int32_t span = int32_t{xs[p + 1]} - xs[p];
  int q = 0;
  for (int c = 12; c >= 1; --c) {
    if ((span >> c) != 0) {
      q = c;
      break;
    }
  }
  // Neighbouring knots one step apart leave nothing to interpolate, and the rounding term below
  // would need a negative shift.
  if (q == 0) return ys[p];
  const int32_t d = (int32_t{ys[p + 1]} - ys[p]) * (a - xs[p]);
  return static_cast<uint8_t>(ys[p] + ((d + (1 << (q - 1))) >> q));
}

// Returns 0 on success and 1 for an unusable window or a failed RGB or YUV dump; a failed
// allocation throws. On success the block images stay in blocks for the caller, and
// stats->mw_flags points into them.
int stat3a_measure(const uint16_t* plane, int W, int H, int B, int d, const RawAwbPara& p, AwbStats* stats,
                   const AwbMeasureFiles& files, AwbBlockImages* blocks) {
  const int WX = p.sw_rawawb_h_offs, WY = p.sw_rawawb_v_offs, WW = p.sw_rawawb_h_size, WH = p.sw_rawawb_v_size;
  // Later steps depend on these limits: shifts by B - 10 and B - 8 must not be negative, grid cell
  // sizes are used as divisors, and the window must hold at least 15 blocks each way.
  if ((d != 4 && d != 8) || B < 10 || B > 16 || WX + WW > W || WY + WH > H || WW < 15 * d || WH < 15 * d ||
      p.sw_rawawb_blk_h_size == 0 || p.sw_rawawb_blk_v_size == 0) {
    console_printf("STAT3A_AWB: window %d,%d %dx%d does not hold 15x15 blocks of %d inside the %dx%d frame\n", WX,
                   WY, WW, WH, d, W, H);
    return 1;
  }
  const int bw = WW / d, bh = WH / d;
  const size_t nb = static_cast<size_t>(bw) * bh;
  blocks->release();
  blocks->bw = bw;
  blocks->bh = bh;
  // One allocation for every block image: a steady run of measurements then
  // reuses the same pages instead of faulting fresh ones in every run.
  const size_t rgbBytes = nb * 3 * sizeof(uint16_t), ratioBytes = nb * sizeof(float);
  const size_t xyBytes = nb * 2 * sizeof(int32_t);
  // The 4-byte images come first, then the 16-bit ones, then the flag bytes, so each part is
  // aligned without padding. Keep this order when adding an image.
  unsigned char* base = static_cast<unsigned char*>(std::malloc(xyBytes + 2 * ratioBytes + 2 * rgbBytes + nb));
  if (!base) {
    console_printf("Malloc Fail!\n");
    throw RunStopped(kExitModuleFailed);
  }
  blocks->arena = base;
  blocks->xy = reinterpret_cast<int32_t*>(base);
  blocks->ratio_gr = reinterpret_cast<float*>(base + xyBytes);
  blocks->ratio_gb = reinterpret_cast<float*>(base + xyBytes + ratioBytes);
  blocks->rgb = reinterpret_cast<uint16_t*>(base + xyBytes + 2 * ratioBytes);
  blocks->yuv = reinterpret_cast<uint16_t*>(base + xyBytes + 2 * ratioBytes + rgbBytes);
  blocks->flags = base + xyBytes + 2 * ratioBytes + 2 * rgbBytes;
  // Flags are written just for blocks that meet a window, so this image needs clearing; the others
  // are filled for every block.
  std::memset(blocks->flags, 0, nb);
  stats->mw_flags = blocks->flags;

  // 1.-2. Block means and multi-window flags.
  const int (&chan)[2][2] = kCellChannel[p.rawBayerPattern & 3];
  // Samples per Bayer channel in one block: 4 for d = 4, 16 for d = 8. Green has two channels,
  // hence the extra halving below.
  const int32_t cells = d * d / 4;
  std::vector<int32_t> sums(static_cast<size_t>(bw) * 4);
  for (int by = 0; by < bh; ++by) {
    std::fill(sums.begin(), sums.end(), 0);
    const int y0 = WY + by * d;
    for (int r = 0; r < d; ++r) {
      const uint16_t* row = plane + static_cast<size_t>(y0 + r) * W + WX;
      const int c0 = chan[r & 1][0], c1 = chan[r & 1][1];
      for (int bx = 0; bx < bw; ++bx) {
        const uint16_t* px = row + bx * d;
        int32_t* s = &sums[static_cast<size_t>(bx) * 4];
        int32_t a = 0, b = 0;
        for (int x = 0; x < d; x += 2) {
          a += px[x];
          b += px[x + 1];
        }
        s[c0] += a;
        s[c1] += b;
      }
    }
    for (int bx = 0; bx < bw; ++bx) {
      const int32_t* s = &sums[static_cast<size_t>(bx) * 4];
      const size_t i = static_cast<size_t>(by) * bw + bx;
      const uint16_t R = static_cast<uint16_t>(s[0] / cells);
      const uint16_t G = static_cast<uint16_t>(((s[1] + s[2]) / cells) / 2);
      const uint16_t Bv = static_cast<uint16_t>(s[3] / cells);
      // Stored in the order blue, green, red; the later loops index it the same way.
      blocks->rgb[3 * i] = Bv;
      blocks->rgb[3 * i + 1] = G;
      blocks->rgb[3 * i + 2] = R;
      blocks->ratio_gr[i] = static_cast<float>(G) / static_cast<float>(R);
      blocks->ratio_gb[i] = static_cast<float>(G) / static_cast<float>(Bv);
      if (p.sw_rawawb_multiwindow_en) {
        // The cells cover the block, so a flag is the overlap of two rectangles.
        const int x0 = WX + bx * d;
        for (const AwbWindow& w : p.multiwindow) {
          if (w.h_size == 0 || w.v_size == 0) continue;
          // Both rectangles include their last pixel, so one shared pixel is enough to set the
          // flag. The first matching window settles it.
          if (x0 + d - 1 >= w.h_offs && x0 <= w.h_offs + w.h_size - 1 && y0 + d - 1 >= w.v_offs &&
              y0 <= w.v_offs + w.v_size - 1) {
            blocks->flags[i] = 1;
            break;
          }
        }
      }
    }
  }
  if (files.saveRgb == 1) {
    char path[256];
    if (!stat3a_path(path, sizeof path, "Img_rgb_%d.raw", files.passCount) ||
        !save_raw(path, blocks->rgb, nb * 3 * 2)) {
      console_printf("Open Img_rgb.raw Failed!!!\n");
      // The flag pointer must go together with the images, since it points into them.
      blocks->release();
      stats->mw_flags = nullptr;
      return 1;
    }
  }
  if (files.verify != 0) save_raw("inMultiwindowFlag.raw", blocks->flags, nb);

  // 3. YUV.
  const int32_t M = (1 << B) - 1;
  // Chroma zero at the working depth: 512 for 10 bits, 2048 for 12.
  const int32_t mid = 512 << (B - 10);
  const int e8 = B - 8;
  // Rounding can step past the 8-bit range, so the result is capped: at 12 bits 4095 gives (4095 +
  // 8) >> 4 = 256, which becomes 255.
  auto to8 = [&](int32_t q) { return std::min<int32_t>((q + (1 << (e8 - 1))) >> e8, 255); };
  for (size_t i = 0; i < nb; ++i) {
    const int32_t b = blocks->rgb[3 * i], g = blocks->rgb[3 * i + 1], r = blocks->rgb[3 * i + 2];
    // The luma weights add up to 128, matching the shift by 7, and those of U and V add up to 0,
    // so a grey block lands on mid.
    const int32_t Y = std::clamp((38 * r + 75 * g + 15 * b + 64) >> 7, 0, M);
    const int32_t U = std::clamp(((64 * b - 42 * g - 22 * r + 64) >> 7) + mid, 0, M);
    const int32_t V = std::clamp(((64 * r - 54 * g - 10 * b + 64) >> 7) + mid, 0, M);
    blocks->yuv[3 * i] = static_cast<uint16_t>(to8(Y));
    blocks->yuv[3 * i + 1] = static_cast<uint16_t>(to8(U));
    blocks->yuv[3 * i + 2] = static_cast<uint16_t>(to8(V));
  }
  if (files.saveYuv == 1) {
    if (!save_raw("Img_yuv.raw1", blocks->yuv, nb * 3 * 2)) {
      console_printf("Open Img_yuv.raw Failed!!!\n");
      blocks->release();
      stats->mw_flags = nullptr;
      return 1;
    }
  }

  // 4.-5. XY. The 10-bit values and their pseudo-luminance stay small: their
  // logarithms come from a table made once per measurement.
  const int s10 = B - 10;
  constexpr uint32_t kLgTable = 4096;
  std::vector<uint16_t> lgTable(kLgTable);
  for (uint32_t a = 0; a < kLgTable; ++a) lgTable[a] = stat3a_lg(a, B);
  // The pseudo-luminance depends on configured weights and may pass the end of the table; such
  // values are computed directly.
  auto lg = [&](uint32_t a) -> int64_t { return a < kLgTable ? lgTable[a] : stat3a_lg(a, B); };
  for (size_t i = 0; i < nb; ++i) {
    const uint32_t b10 = blocks->rgb[3 * i] >> s10, g10 = blocks->rgb[3 * i + 1] >> s10,
                   r10 = blocks->rgb[3 * i + 2] >> s10;
    const uint32_t P = (p.sw_rawawb_wt0 * r10 + p.sw_rawawb_wt1 * g10 + p.sw_rawawb_wt2 * b10 + 2048) >> 12;
    const int64_t lgP = lg(P);
    // A difference of logarithms is the logarithm of a ratio, so brightness largely cancels out.
    // Red at twice the pseudo-luminance gives about 4096.
    const int64_t dR = lg(r10) - lgP;
    const int64_t dB = lg(b10) - lgP;
    // The third coefficient is the offset, multiplied by 1.0 in the 12-bit scale of the
    // logarithms. With mat[0] = 1024, dR = 4096 and the rest 0, x is 256.
    blocks->xy[2 * i] = static_cast<int32_t>((p.mat[0] * dR + p.mat[1] * dB + p.mat[2] * int64_t{4096} + 8192) >> 14);
    blocks->xy[2 * i + 1] =
        static_cast<int32_t>((p.mat[3] * dR + p.mat[4] * dB + p.mat[5] * int64_t{4096} + 8192) >> 14);
  }

  // 6.-12. Per-block tests and sums.
  const int L = std::min<int>(p.sw_rawawb_light_num, kAwbLights);
  // Maps each light to the first 3D slot that names it. Lights left at -1 skip the luma and chroma
  // distance test and count as passing it.
  int slotOf[kAwbLights];
  for (int j = 0; j < kAwbLights; ++j) {
    slotOf[j] = -1;
    if (j == kAwbNoLight) continue;  // index 7 marks a slot without a light
    for (int s = 0; s < kAwbSlots3d; ++s) {
      if (p.sw_rawawb_3dyuv_ls_idx[s] == j) {
        slotOf[j] = s;
        break;
      }
    }
  }
  const bool weighting = p.sw_rawawb_wp_diff_wei_en != 0;
  const int shift8 = B - 8;
  std::vector<uint16_t> maps;
  const bool wantMaps = files.saveWhitePoints == 1;
  if (wantMaps) maps.assign(nb * kMapCount, 0);
  for (size_t i = 0; i < nb; ++i) {
    const int brow = static_cast<int>(i / bw), bcol = static_cast<int>(i % bw);
    const int gr = brow / p.sw_rawawb_blk_h_size, gc = bcol / p.sw_rawawb_blk_v_size;
    const bool inGrid = gr < 15 && gc < 15;
    // Blocks past the 15th cell in either direction have no grid cell but still take part in the
    // light sums. With a cell size of 4, block row 59 falls in cell 14 and row 60 in none.
    WpSums* cell = inGrid ? &stats->blk_result[gr * 15 + gc] : nullptr;
    bool uvMark = false, xyMark = false;
    const int32_t R8 = blocks->rgb[3 * i + 2] >> shift8, G8 = blocks->rgb[3 * i + 1] >> shift8,
                  B8 = blocks->rgb[3 * i] >> shift8;
    const int32_t Y8 = blocks->yuv[3 * i], U8 = blocks->yuv[3 * i + 1], V8 = blocks->yuv[3 * i + 2];
    const bool limitsOk = in_range(R8, p.sw_rawawb_r_min, p.sw_rawawb_r_max) &&
                          in_range(G8, p.sw_rawawb_g_min, p.sw_rawawb_g_max) &&
                          in_range(B8, p.sw_rawawb_b_min, p.sw_rawawb_b_max) &&
                          in_range(Y8, p.sw_rawawb_y_min, p.sw_rawawb_y_max);
    if (wantMaps) maps[kMapLuma * nb + i] = limitsOk ? 1 : 0;
    if (limitsOk) {
      // UV polygons and UV exclusion ranges are compared with doubled 8-bit chroma, so their
      // coordinates need the same scale.
      const int32_t U2 = 2 * U8, V2 = 2 * V8;
      const int32_t x = blocks->xy[2 * i], y = blocks->xy[2 * i + 1];
      const float ratioGr = blocks->ratio_gr[i], ratioGb = blocks->ratio_gb[i];
      const bool mw = blocks->flags[i] != 0;
      bool uvExcluded = false, xyExcluded = false;
      for (int k = 0; k < kAwbExcludeRanges; ++k) {
        const AwbExcRange& e = p.exc[k];
        if (e.excen != 1 && e.meascen != 1) continue;
        int32_t a, b;
        if (e.domain == 1 && p.sw_rawawb_uv_en) {
          a = U2, b = V2;
        } else if (e.domain == 2 && p.sw_rawawb_xy_en) {
          a = x, b = y;
        } else {
          continue;
        }
        // A range of zero width or height is treated as unused. yv_0 is the upper bound and yv_1
        // the lower one, hence the reversed order.
        const bool inside = (e.xu_1 - e.xu_0 + 1) != 0 && (e.yv_0 - e.yv_1 + 1) != 0 && in_range(a, e.xu_0, e.xu_1) &&
                            in_range(b, e.yv_1, e.yv_0);
        if (!inside) continue;
        // Exclusion holds for all lights of this block, but just for the test of the same domain.
        // Measuring is separate, so a range can do both, and its sums are unweighted.
        if (e.excen == 1) (e.domain == 1 ? uvExcluded : xyExcluded) = true;
        if (e.meascen == 1) {
          stats->exc_result[k].wpnum += 1;
          stats->exc_result[k].sum_r += R8;
          stats->exc_result[k].sum_g += G8;
          stats->exc_result[k].sum_b += B8;
        }
      }
      int32_t w = 255;
      int bin = 0;
      if (weighting) {
        w = stat3a_curve(Y8, p.sw_rawawb_wp_diff_weicurve_y, p.sw_rawawb_wp_diff_weicurve_w, 9);
        // 32 bins of 8 luma levels: Y8 = 100 goes to bin 12. Without weighting the bin stays 0.
        bin = Y8 == 255 ? 31 : Y8 / 8;
      }
      // Lights are tested independently, so a block that passes for two of them adds to both and
      // counts twice in the totals.
      for (int j = 0; j < L; ++j) {
        bool uvPass;
        if (!p.sw_rawawb_uv_en) {
          uvPass = true;
        } else {
          uvPass = !uvExcluded && stat3a_uv_test(p.uv[j], U2, V2);
        }
        if (uvPass) uvMark = true;
        bool pass3d = true;
        if (slotOf[j] >= 0) pass3d = stat3a_yuv3d_test(p.yuv3d[slotOf[j]], Y8, U8, V8);
        bool in[3];
        if (!p.sw_rawawb_xy_en) {
          in[0] = in[1] = in[2] = true;
        } else if (xyExcluded) {
          in[0] = in[1] = in[2] = false;
        } else {
          const AwbXyRange* rs[3] = {&p.nor[j], &p.big[j], &p.sma[j]};
          for (int c = 0; c < 3; ++c) in[c] = in_range(x, rs[c]->x0, rs[c]->x1) && in_range(y, rs[c]->y1, rs[c]->y0);
        }
        if (in[kXyNormal]) xyMark = true;
        const bool wp = uvPass && pass3d;
        if (wp) {
          for (int c = 0; c < 3; ++c) {
            if (!in[c]) continue;
            add_sums(stats->light_stats[j][c], w, R8, G8, B8, x, y, ratioGr, ratioGb, bin);
            (c == 0 ? stats->wp_total_nor : c == 1 ? stats->wp_total_big : stats->wp_total_sma) += 1;
            if (mw) add_sums(stats->mw_light_stats[j][c], w, R8, G8, B8, x, y, ratioGr, ratioGb, bin);
          }
          if (in[kXyNormal] && cell) {
            // The chain sets one flag per light: an index listed twice marks just its first entry.
            if (j == p.sw_rawawb_store_wp_flag_ls_idx[0]) {
              cell->wp_flag[0] = 1;
            } else if (j == p.sw_rawawb_store_wp_flag_ls_idx[1]) {
              cell->wp_flag[1] = 1;
            } else if (j == p.sw_rawawb_store_wp_flag_ls_idx[2]) {
              cell->wp_flag[2] = 1;
            }
          }
          // Type 1 selects the big box, type 0 the normal one; other values leave the weight
          // histogram empty.
          const bool histClass = p.sw_rawawb_wp_hist_xytype == 1 ? in[kXyBig] : p.sw_rawawb_wp_hist_xytype == 0 && in[kXyNormal];
          if (weighting && histClass) {
            stats->wp_weight_hist[bin] += 1;
            if (mw) stats->mw_wp_weight_hist[bin] += 1;
            if (wantMaps) maps[kMapWeight * nb + i] = static_cast<uint16_t>(w);
          }
        }
        if (uvPass) {
          for (int c = 0; c < 3; ++c) {
            if (!in[c]) continue;
            // Counts blocks that pass UV and XY whatever the 3D test says, without weight.
            stats->light_stats[j][c].wpnum2 += 1;
            if (mw) stats->mw_light_stats[j][c].wpnum2 += 1;
          }
        }
        if (wantMaps) {
          // Shifted by one so that 0 can mean no light. Later lights overwrite earlier ones: if
          // lights 0 and 2 pass, the map holds 3.
          const uint16_t tag = static_cast<uint16_t>(j + 1);
          if (wp && in[kXyNormal]) maps[kMapTotal1 * nb + i] = tag;
          if (slotOf[j] >= 0 && pass3d) maps[kMap3d * nb + i] = tag;
          if (uvPass) maps[kMapUv * nb + i] = tag;
          if (in[kXyNormal]) maps[kMapNor * nb + i] = tag;
          if (in[kXyBig]) maps[kMapBig * nb + i] = tag;
          if (in[kXySmall]) maps[kMapSma * nb + i] = tag;
          if (in[kXyNormal] && uvPass) maps[kMapXyUv * nb + i] = tag;
        }
      }
    }
    const int mode = p.sw_rawawb_blk_measure_mode;
    // Mode 1 takes all blocks of the grid; modes 2 and 3 need a UV pass or a normal XY box hit for
    // at least one light. Those marks are set inside the limit check, so these two modes also
    // require the block to be within the RGB and luma limits.
    if (cell && (mode == 1 || (mode == 2 && uvMark) || (mode == 3 && xyMark))) {
      cell->wpnum += 1;
      cell->sum_r += R8;
      cell->sum_g += G8;
      cell->sum_b += B8;
    }
  }
  // Written before the scaling below, so with weighting on the text holds the sums still
  // multiplied by their weights.
  if (files.verify == 1) stat3a_write_wp_distribution("WPdistribution.txt", *stats);
  if (wantMaps) write_white_point_maps(files, maps.data(), nb);

  // 13. Finishing.
  if (weighting) {
    for (int j = 0; j < L; ++j) {
      for (int c = 0; c < 3; ++c) {
        for (WpSums* w : {&stats->light_stats[j][c], &stats->mw_light_stats[j][c]}) {
          // Removes the 8-bit weight scale with rounding: ten blocks of weight 255 sum to 2550 and
          // give (2550 + 128) >> 8 = 10. Members added without weight are left as they are.
          w->wpnum = (w->wpnum + 128) >> 8;
          w->sum_r = (w->sum_r + 128) >> 8;
          w->sum_g = (w->sum_g + 128) >> 8;
          w->sum_b = (w->sum_b + 128) >> 8;
        }
      }
    }
  }
  return 0;
}

}  // namespace pipesim
