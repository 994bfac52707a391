/*
 * Tracks a noise gain for each block of the frame while the stages run. set_flow_gain_flags and
 * compute_gain_block_counts come first, because the later steps rely on the flags and block
 * counts. prepare_frame_gains then selects the ring slots and fills in starting gains. The collect
 * functions turn a stage's per-pixel gains into block values with gain_block_average, and
 * gain_accumulate multiplies them into gain_cur. gain_finalize_map finally replaces the products
 * with their square roots, so it has to follow the collecting. The MFNR functions write single
 * blocks and step through the ring.
 */
#include "pipesim/gain_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pipesim/gain_tables.h"
#include "pipesim/records.h"

namespace pipesim {

namespace {

// Rounds up so that a partial window at the edge counts as a block: 1921 over 8 gives 241. A
// divisor of zero or less gives 0, hence no blocks.
int64_t ceil_div(int64_t a, int64_t b) { return b > 0 ? (a + b - 1) / b : 0; }

int64_t map0_blocks(const GainBlockState& g) {
  return static_cast<int64_t>(g.blocks_x[0]) * g.blocks_y[0];
}

// How one stage's gain plane is read: its fixed-point format, the bits kept when rounding, the
// block mode and the rounding flags. The member pointer lets gain_collect test the stage's enable
// field without a switch.
struct SourceRow {
  const char* name;
  bool substring;
  int fractionBits;
  int precision;
  int mode;
  unsigned flags;
  int32_t GainBlockState::*enable;
};

// Exact names first, then "dehaze" and "wdr" as parts of a name, in that order.
const SourceRow kSources[] = {
    {"hdr_tmo", false, 12, 15, 1, kAccumulateWindowMean | kAccumulateRound10,
     &GainBlockState::gain_en_hdr_tmo},
    {"adrc", false, 15, 15, 1, kAccumulateRound10, &GainBlockState::gain_en_adrc},
    {"bayertnr", false, 8, 8, 0, kAccumulateRound10, &GainBlockState::gain_en_bayertnr},
    {"lsc", false, 10, 13, 0, kAccumulateRound10, &GainBlockState::gain_en_lsc},
    {"dehaze", true, 10, 15, 1, 0, &GainBlockState::gain_en_dehaze},
    {"wdr", true, 10, 15, 1, 0, &GainBlockState::gain_en_wdr},
};

const SourceRow* find_source(const char* name) {
  if (!name) return nullptr;
  for (const SourceRow& s : kSources) {
    if (!s.substring && std::strcmp(s.name, name) == 0) return &s;
  }
  for (const SourceRow& s : kSources) {
    if (s.substring && std::strstr(name, s.name)) return &s;
  }
  return nullptr;
}

int curve_lut_at(const GainBlockState& g, int64_t index) {
  // An index past either end takes the nearest end entry, so callers can pass a luma without
  // checking it.
  return g.curve_lut[std::clamp<int64_t>(index, 0, kGainCurveLutSize - 1)];
}

// curve_lut[a] x 1024 / curve_lut[b], at most 16383 (a zero divisor gives the limit).
uint32_t curve_ratio(const GainBlockState& g, int64_t a, int64_t b) {
  const uint32_t den = static_cast<uint32_t>(curve_lut_at(g, b));
  if (den == 0) return 16383;
  // The factor 1024 gives the ratio ten fraction bits: entries 300 and 200 give 1536, which is
  // 1.5.
  return std::min<uint32_t>(static_cast<uint32_t>(curve_lut_at(g, a)) * 1024u / den, 16383u);
}

// Zero when either dimension is not positive; the collect functions take that as nothing to do.
int64_t pixel_count(const ImageHeaderCommon& h) {
  const GainBlockState& g = h.gain;
  return g.map_width > 0 && g.map_height > 0 ? static_cast<int64_t>(g.map_width) * g.map_height : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
int bit_length(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Keeps the m leading bits of a value and rounds the rest half up. With m = 10, 1025 has 11 bits,
// so one is dropped and the result is 1026.
int64_t round_to_precision(int64_t value, int m) {
  const int n = bit_length(static_cast<uint32_t>(value));
  if (n <= m) return value;
  const int s = n - m;
  int64_t t = value + (int64_t{1} << (s - 1));
  if (t < 0) return 0;
  // Without this cap, rounding could carry into a further bit: with m = 10, 2047 would become
  // 2048, but stays at 2046.
  t = std::min(t, ((int64_t{1} << m) - 1) << s);
  return t & ~((int64_t{1} << s) - 1);
}

// The inputs are 0, 1 and then powers of two, with 512 standing for a gain of 1.0; the outputs are
// roots with 16 standing for 1.0. Point 10 is therefore 512 with the value 16.
void build_sqrt_lut(GainBlockState& g) {
  g.sqrt_lut_x[0] = 0;
  g.sqrt_lut_x[1] = 1;
  for (int i = 2; i < kSqrtLutPoints; ++i) g.sqrt_lut_x[i] = 1 << (i - 1);
  for (int i = 0; i < kSqrtLutPoints; ++i) {
    g.sqrt_lut_y[i] = static_cast<int32_t>(16.0 * std::sqrt(g.sqrt_lut_x[i] / 512.0));
  }
}

int sqrt_lut_lookup(const GainBlockState& g, int64_t v) {
  if (v < 0) return g.sqrt_lut_y[0];
  // 131072 is 2^17, the input of point 18, so larger gains keep that point's value.
  if (v >= 131072) return g.sqrt_lut_y[18];
  if (v <= 2) return g.sqrt_lut_y[v];
  // The highest set bit p selects the segment, because point p + 1 lies at 2^p and the segment is
  // 2^p long; the division is then a shift. For v = 768, p is 9 and f is 256; the values 16 and 22
  // give 16 + 3 = 19.
  const int p = bit_length(static_cast<uint32_t>(v)) - 1;
  const int i = p + 1;
  const int64_t f = v - (int64_t{1} << p);
  return static_cast<int>(g.sqrt_lut_y[i] + (((g.sqrt_lut_y[i + 1] - g.sqrt_lut_y[i]) * f) >> p));
}

void build_curve_lut(GainBlockState& g) {
  const auto valid = [](int32_t x) { return x >= 0 && x < kGainCurveLutSize; };
  // The points are stored first because the segments below stop short of their right end, which
  // would leave the last point unwritten. Entries outside the curve keep what they held.
  for (int k = 0; k < kGainCurvePoints; ++k) {
    if (valid(g.curve_x[k])) g.curve_lut[g.curve_x[k]] = g.curve_y[k];
  }
  for (int i = 0; i + 1 < kGainCurvePoints; ++i) {
    const int32_t x0 = g.curve_x[i], x1 = g.curve_x[i + 1];
    const int32_t y0 = g.curve_y[i], y1 = g.curve_y[i + 1];
    // Points with equal or falling x give an empty loop, so the division by x1 - x0 never meets
    // zero. Between (0, 100) and (4, 110), entry 1 becomes 102, as the division truncates.
    for (int32_t j = std::max(x0, 0); j < x1 && j < kGainCurveLutSize; ++j) {
      g.curve_lut[j] = (j == x0) ? y0 : y0 + (y1 - y0) * (j - x0) / (x1 - x0);
    }
  }
}

void set_flow_gain_flags(GainBlockState& g, const char* const* names, int count) {
  // Everything is cleared first, so no flag survives from an earlier flow; names without a case
  // below change nothing.
  g.has_hdr_merge = g.gain_en_hdr_merge = 0;
  g.has_hdr_tmo = g.gain_en_hdr_tmo = 0;
  g.has_adrc = g.gain_en_adrc = 0;
  g.has_lsc = g.gain_en_lsc = 0;
  g.has_dehaze = g.gain_en_dehaze = 0;
  g.has_mfnr = g.gain_en_mfnr = 0;
  g.has_wdr = g.gain_en_wdr = 0;
  g.has_conv422 = 0;
  g.gain_en_bayertnr = 0;
  g.gain_enable = 1;
  for (int i = 0; i < count; ++i) {
    switch (module_id_from_name(names[i])) {
      case kModuleVxdehaze: g.has_dehaze = g.gain_en_dehaze = 1; break;
      case kModuleWdr: g.has_wdr = g.gain_en_wdr = 1; break;
      case kModuleHdrMerge: g.has_hdr_merge = g.gain_en_hdr_merge = 1; break;
      case kModuleHdrTmo: g.has_hdr_tmo = g.gain_en_hdr_tmo = 1; break;
      case kModuleMfnr: g.has_mfnr = g.gain_en_mfnr = 1; break;
      case kModuleAdrc: g.has_adrc = g.gain_en_adrc = 1; break;
      case kModuleLsc:
      case kModuleLsc2: g.has_lsc = g.gain_en_lsc = 1; break;
      // This stage contributes no gain of its own; its flag decides whether the finished map is
      // written out as a table or a table is read at frame start.
      case kModuleConv422: g.has_conv422 = 1; break;
      default: break;
    }
  }
}

void compute_gain_block_counts(GainBlockState& g) {
  for (int k = 0; k < kGainMaps; ++k) {
    // Unset windows get defaults before any division: 4 x 8 pixels for map 0, 8 x 8 for the
    // others.
    if (g.win_x[k] < 1) g.win_x[k] = k == 0 ? 4 : 8;
    if (g.win_y[k] < 1) g.win_y[k] = 8;
  }
  const int64_t w = std::max(g.map_width, 0), hgt = std::max(g.map_height, 0);
  for (int k = 0; k < 3; ++k) {
    g.blocks_x[k] = static_cast<int32_t>(ceil_div(w, g.win_x[k]));
    g.blocks_y[k] = static_cast<int32_t>(ceil_div(hgt, g.win_y[k]));
  }
  // Map 3 mixes two windows, with its columns from window 1 and its rows from window 2.
  g.blocks_x[3] = static_cast<int32_t>(ceil_div(w, g.win_x[1]));
  g.blocks_y[3] = static_cast<int32_t>(ceil_div(hgt, g.win_y[2]));
  g.blocks_x[4] = static_cast<int32_t>(ceil_div(w, g.win_x[2]));
  g.blocks_y[4] = static_cast<int32_t>(ceil_div(hgt, g.win_y[2]));
  // The frame is first padded to multiples of 16 across and 128 down. With 8 x 8 windows, 1920 x
  // 1080 becomes 1920 x 1152 and gives 240 x 144 blocks instead of 240 x 135.
  g.mfnr_aligned_blocks_x = static_cast<int32_t>(ceil_div((w + 15) / 16 * 16, g.win_x[1]));
  g.mfnr_aligned_blocks_y = static_cast<int32_t>(ceil_div((hgt + 127) / 128 * 128, g.win_y[1]));
}

int64_t gain_map_capacity(const GainBlockState& g, int k) {
  const int64_t blocks = static_cast<int64_t>(g.blocks_x[k]) * g.blocks_y[k];
  // Maps 0 to 2 have room for two values a block. mfnr_store_gain writes up to this limit, so the
  // buffers must be at least this large.
  return (k <= 2) ? 2 * blocks : blocks;
}

// ---------------------------------------------------------------------------
void gain_block_average(const ImageHeaderCommon& h, const uint32_t* plane, double* blocks, int a,
                        int fractionBits, int precision, int mode) {
  const GainBlockState& g = h.gain;
  // The precision cannot exceed the bits the values have: 4 integer and 12 fraction bits make 16,
  // which a precision of 15 reduces to 15.
  const int m = std::min(precision, a + fractionBits);
  const int W = g.map_width, H = g.map_height;
  const int wx = g.win_x[0], wy = g.win_y[0];
  if (W <= 0 || H <= 0 || wx < 1 || wy < 1) return;
  const double scale = std::ldexp(1.0, -fractionBits);
  for (int i = 0; i < g.blocks_y[0]; ++i) {
    for (int j = 0; j < g.blocks_x[0]; ++j) {
      double value;
      if (mode == 0) {
        const int d = (h.bayerPattern == 0 || h.bayerPattern == 3) ? 1 : 0;  // a green sample
        // Mode 0 takes one pixel from the window's last row instead of a sum. With a 4 x 8 window,
        // block 0 reads row 7 and column 3, or column 2 for patterns 0 and 3, where column 3 is
        // not green.
        const int x = std::max(std::min(W - 1, (j + 1) * wx - 1) - d, 0);
        const int y = std::min(H, (i + 1) * wy) - 1;
        value = static_cast<double>(
                    round_to_precision(plane[static_cast<int64_t>(y) * W + x], m)) * scale;
      } else {
        // Windows past the edge repeat the last column, row and corner pixel.
        int64_t acc = 0;
        for (int r = 0; r < wy; ++r) {
          const int y = i * wy + r;
          const uint32_t* row = plane + static_cast<int64_t>(std::min(y, H - 1)) * W;
          for (int c = 0; c < wx; ++c) acc += row[std::min(j * wx + c, W - 1)];
          // Rounding after each row makes the result depend on the order of summation, so the rows
          // cannot be regrouped. The window's last row and rows at or past the image's last are
          // added without it.
          if (r != wy - 1 && y < H - 1) acc = round_to_precision(acc, m);
        }
        // This is the sum over the window, not its mean; gain_accumulate divides by the area.
        value = static_cast<double>(acc) * scale;
      }
      blocks[static_cast<int64_t>(i) * g.blocks_x[0] + j] = value;
    }
  }
}

// Multiplies each block's gain by the stage's block value in fixed point, with nine fraction bits
// for the gain and T for the factor. The mode must be the one given to gain_block_average, since
// mode 1 values still need dividing by the window area.
void gain_accumulate(ImageHeaderCommon& h, const double* blocks, int T, int mode, unsigned flags) {
  GainBlockState& g = h.gain;
  if (!g.gain_cur) return;
  const int64_t area = static_cast<int64_t>(g.win_x[0]) * g.win_y[0];
  const int64_t n = map0_blocks(g);
  for (int64_t b = 0; b < n; ++b) {
    const double scaled = std::ldexp(blocks[b], T);
    int64_t f;
    if (mode == 0) {
      f = static_cast<int64_t>(scaled);
    } else {
      const int64_t S = static_cast<int64_t>(scaled);
      // The window-mean flag rounds the mean to a multiple of 4, so 4097 becomes 4096 and 4098
      // becomes 4100. Otherwise the division rounds to nearest: a sum of 100 over 32 pixels gives
      // 3.
      f = (flags & kAccumulateWindowMean) ? ((S / area + 2) & ~int64_t{3}) : (S + area / 2) / area;
    }
    // With T = 10, a gain of 2.0 is 1024 and a factor of 1.5 is 1536; the shifted product is 1536,
    // which is stored as 3.0.
    int64_t v = (static_cast<int64_t>(g.gain_cur[b] * 512.0) * f + (int64_t{1} << (T - 1))) >> T;
    if (flags & kAccumulateRound10) v = round_to_precision(v, 10);
    g.gain_cur[b] = static_cast<double>(v) / 512.0;
  }
}

void gain_collect(ImageHeaderCommon& h, const uint16_t* plane, const char* sourceName, int bits) {
  const SourceRow* src = find_source(sourceName);
  const int64_t pixels = pixel_count(h);
  if (!src || !plane || pixels == 0 || map0_blocks(h.gain) == 0) return;
  const int T = src->fractionBits;
  // The 32-bit copy leaves the caller's plane unchanged and gives the rounding addition below room
  // beyond 16 bits.
  std::vector<uint32_t> values(plane, plane + pixels);
  if (bits > T) {
    const int shift = bits - T;
    // Brings the plane down to the source's fraction bits, rounding half up: from 12 to 10 bits,
    // 4098 becomes 1025.
    for (uint32_t& v : values) v = (v + (1u << (shift - 1))) >> shift;
  }
  std::vector<double> blocks(static_cast<size_t>(map0_blocks(h.gain)));
  // The plane's values are 16-bit: 16 - T integer bits.
  gain_block_average(h, values.data(), blocks.data(), 16 - T, T, src->precision, src->mode);
  if (h.gain.*(src->enable) == 1) gain_accumulate(h, blocks.data(), T, src->mode, src->flags);
}

void gain_collect_hdr_merge(ImageHeaderCommon& h) {
  GainBlockState& g = h.gain;
  const int64_t pixels = pixel_count(h);
  if (g.gain_en_hdr_merge != 1 || !h.hdrMergeWork || pixels == 0 || map0_blocks(g) == 0) return;
  const auto* w0 = static_cast<const int16_t*>(h.hdrMergeWork);
  // Two weight planes lie one after the other. Both are read whatever the frame count, so the work
  // area must hold two values a pixel.
  const int16_t* w1 = w0 + pixels;
  std::vector<uint32_t> gains(static_cast<size_t>(pixels));
  for (int64_t p = 0; p < pixels; ++p) {
    const int64_t a = std::min<int64_t>(w0[p], 1023);
    const int64_t b = std::min<int64_t>(w1[p], 1023);
    int64_t c[3];
    int exposures;
    if (h.frameCount == 3) {
      c[0] = a, c[1] = b, c[2] = 1024 - a - b, exposures = 3;
    } else if (h.frameCount == 2) {
      // The last exposure gets what the others leave of 1024, so the weights add up to one whole.
      c[0] = a, c[1] = 1024 - a, c[2] = 0, exposures = 2;
    } else {
      c[0] = 1024, c[1] = 0, c[2] = 0, exposures = 1;
    }
    int64_t sum = 0;
    // Weights enter squared, as noise variance does in a weighted sum. A single exposure of weight
    // 1024 with a ratio gain of 64 gives 512, which is 1.0 in the nine fraction bits used below.
    for (int k = 0; k < exposures; ++k) sum += (c[k] * c[k] * g.hdr_ratio_gain[k] + (1 << 16)) >> 17;
    gains[static_cast<size_t>(p)] = static_cast<uint32_t>(sum);
  }
  std::vector<double> blocks(static_cast<size_t>(map0_blocks(g)));
  gain_block_average(h, gains.data(), blocks.data(), 16 - 9, 9, 15, 1);
  gain_accumulate(h, blocks.data(), 9, 1, kAccumulateRound10);
}

void gain_collect_wdr(ImageHeaderCommon& h, const uint16_t* gainPlane, const uint16_t* before,
                      const uint16_t* after, int bits) {
  GainBlockState& g = h.gain;
  const int64_t pixels = pixel_count(h);
  if (!gainPlane || !before || !after || !g.wdr_luma_plane || !g.wdr_gain_plane || pixels == 0) return;
  const int s = std::max(h.bitDepth - 8, 0);
  const auto luma = [s](const uint16_t* px) {
    const uint32_t r = (px[2] >> s) & 0xFF, gr = (px[1] >> s) & 0xFF, b = (px[0] >> s) & 0xFF;
    // The three factors add up to 256, so the shift by 8 keeps the luma within 8 bits. The minimum
    // of 1 keeps it off curve entry 0.
    return std::max<uint32_t>((77 * r + 150 * gr + 29 * b) >> 8, 1);
  };
  build_curve_lut(g);
  const bool toDehaze = g.gain_en_dehaze == 1;
  for (int64_t p = 0; p < pixels; ++p) {
    const uint32_t yIn = luma(before + 3 * p);
    g.wdr_luma_plane[p] = yIn;
    // With dehaze enabled the gain is stored unscaled, because gain_collect_dehaze later combines
    // it with its own and applies one curve ratio for both stages.
    if (toDehaze) {
      g.wdr_gain_plane[p] = gainPlane[p];
      continue;
    }
    const uint32_t r = curve_ratio(g, yIn, luma(after + 3 * p));
    const uint64_t v = (static_cast<uint64_t>(gainPlane[p]) * r + (uint64_t{1} << (bits - 1))) >> bits;
    g.wdr_gain_plane[p] = static_cast<uint16_t>(v);
  }
  // Collecting here as well would count this gain twice when dehaze takes it over.
  if (!toDehaze) gain_collect(h, g.wdr_gain_plane, "wdr", bits);
}

void gain_collect_dehaze(ImageHeaderCommon& h, const uint16_t* gainPlane, const uint16_t* before,
                         const uint16_t* const planesA[3], const uint16_t* const planesB[3],
                         const uint16_t* const curves[3], int bitsB, int bitsA, int curveLength,
                         int flag) {
  (void)bitsB;
  GainBlockState& g = h.gain;
  const int64_t pixels = pixel_count(h);
  // The curves need two points because entry 1 is read directly, and the limit on bitsA bounds the
  // slope tables to 2^20 entries.
  if (g.gain_en_dehaze != 1 || !gainPlane || !before || pixels == 0 || curveLength < 2 ||
      bitsA < 1 || bitsA > 20) {
    return;
  }
  const int s = std::max(h.bitDepth - 8, 0);
  build_curve_lut(g);

  const int tableSize = 1 << bitsA;
  const int n = std::max(tableSize / curveLength, 1);
  std::vector<float> slopes[3];
  for (int c = 0; c < 3; ++c) {
    slopes[c].assign(static_cast<size_t>(tableSize), 0.0f);
    // The first segment's slope is measured from zero, and a flat start counts as slope 1.
    float value = curves[c][1] == 0 ? 1.0f : static_cast<float>(curves[c][1]) / static_cast<float>(n);
    for (int l = 0; l < curveLength && l * n < tableSize; ++l) {
      // A segment that does not rise keeps the slope before it. With bitsA = 10 and 16 points, a
      // segment spans 64 entries, so a rise of 128 gives slope 2.0.
      if (l > 0 && curves[c][l] > curves[c][l - 1]) {
        value = static_cast<float>(curves[c][l] - curves[c][l - 1]) / static_cast<float>(n);
      }
      for (int e = l * n; e < (l + 1) * n && e < tableSize; ++e) slopes[c][static_cast<size_t>(e)] = value;
    }
  }

  std::vector<uint16_t> result(static_cast<size_t>(pixels));
  const bool withWdr = g.gain_en_wdr == 1 && g.wdr_gain_plane && g.wdr_luma_plane;
  for (int64_t p = 0; p < pixels; ++p) {
    const uint16_t* px = before + 3 * p;
    const uint32_t yIn =
        std::max<uint32_t>((77u * (px[0] >> s) + 150u * (px[1] >> s) + 29u * (px[2] >> s)) >> 8, 1);
    uint32_t yB = 77u * (planesB[0][p] >> s) + 150u * (planesB[1][p] >> s) + 29u * (planesB[2][p] >> s);
    yB = std::max<uint32_t>(yB, 1);
    // Without the flag, a fixed mid-range luma of 128 stands in for the measured one.
    const uint32_t lumaAfter = flag ? std::max<uint32_t>(yB >> 8, 1) : 128;
    const auto slope = [&](int c) {
      return slopes[c][std::min<size_t>(planesA[c][p], static_cast<size_t>(tableSize - 1))];
    };
    // The weights add up to 256 and the factor 4 makes that 1024, so slopes of 1.0 in all three
    // channels give 1.0 with ten fraction bits.
    const float kf = (77.0f * slope(0) + 150.0f * slope(1) + 29.0f * slope(2)) * 4.0f;
    const uint16_t k = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int32_t>(kf)));
    const uint32_t g1 = std::min<uint32_t>((static_cast<uint32_t>(gainPlane[p]) * k + 512) >> 10, 16383);
    uint64_t g2;
    uint32_t lumaRef;
    if (withWdr) {
      g2 = std::min<uint64_t>((static_cast<uint64_t>(g1) * g.wdr_gain_plane[p] + 512) >> 10, 262143);
      // The reference is the luma from before WDR, so the curve ratio spans both stages. This
      // needs gain_collect_wdr to have filled both planes for this frame.
      lumaRef = g.wdr_luma_plane[p];
    } else {
      g2 = g1;
      lumaRef = yIn;
    }
    const uint32_t r = curve_ratio(g, lumaRef, lumaAfter);
    result[static_cast<size_t>(p)] =
        static_cast<uint16_t>(std::min<uint64_t>((g2 * r + 512) >> 10, 134217727));
  }
  // Ten fraction bits match the table row for dehaze, so the values are not shifted again.
  gain_collect(h, result.data(), "dehaze", 10);
}

// Must run once per filled map: a second call would take the root of a root. A gain of 4.0 is
// looked up as 2048, gives 32 and is stored as 2.0. The clamp keeps results between 1/16 and 16.
void gain_finalize_map(ImageHeaderCommon& h) {
  GainBlockState& g = h.gain;
  if (g.gain_enable != 1 || !g.gain_cur) return;
  const int64_t n = map0_blocks(g);
  for (int64_t b = 0; b < n; ++b) {
    const int d = std::clamp(sqrt_lut_lookup(g, static_cast<int64_t>(g.gain_cur[b] * 512.0)), 1, 256);
    g.gain_cur[b] = d / 16.0;
  }
  if (g.has_conv422) write_gain_table(h);
}

void prepare_frame_gains(IspImage& image) {
  ImageHeaderCommon& h = image.common;
  GainBlockState& g = h.gain;
  // With HDR merge the map starts at 1.0 and the exposure gains are multiplied in later; otherwise
  // ISO 200 starts it at 4.0.
  const double g0 = g.has_hdr_merge ? 1.0 : h.iso / 50.0;
  g.gain_cur = g.gain_ring[g.ring_write];
  g.gain_prev = g.gain_ring[g.ring_read];
  double q = std::sqrt(h.iso / 50.0);
  if (q >= 256.0) q = static_cast<double>(round_to_precision(static_cast<int64_t>(q), 8));
  if (g.gain_cur) std::fill(g.gain_cur, g.gain_cur + map0_blocks(g), g0);
  for (int k = 1; k < kGainMaps; ++k) {
    if (g.gain_map[k]) {
      // These maps get the root directly, 2.0 for ISO 200, because gain_finalize_map converts only
      // gain_cur.
      std::fill(g.gain_map[k], g.gain_map[k] + static_cast<int64_t>(g.blocks_x[k]) * g.blocks_y[k], q);
    }
  }
  // The root table has to exist before the finalizing below, which looks gains up in it.
  build_sqrt_lut(g);
  build_curve_lut(g);
  // If no table record is read, the starting gain is converted at once, so ISO 200 without HDR
  // merge leaves 2.0 in each block.
  if (!g.has_conv422 && !read_gain_table_record(h)) gain_finalize_map(h);
}

// Map 0 means the ring slot now being written. A bad map number, a negative position, a missing
// buffer or an index past the capacity drops the value silently.
void mfnr_store_gain(ImageHeaderCommon& h, double value, int row, int column, int map) {
  GainBlockState& g = h.gain;
  if (map < 0 || map >= kGainMaps || row < 0 || column < 0) return;
  double* target = map == 0 ? g.gain_cur : g.gain_map[map];
  if (!target) return;
  const int64_t index = static_cast<int64_t>(row) * ceil_div(g.map_width, g.win_x[map]) + column;
  if (index < gain_map_capacity(g, map)) target[index] = value;
}

void mfnr_advance_gain_write_slot(ImageHeaderCommon& h) {
  GainBlockState& g = h.gain;
  if (g.ring_count < 1) return;
  // gain_cur has to move along with the index, or later stores would still land in the old slot.
  // With three slots, 2 is followed by 0; the check above keeps the remainder from dividing by
  // zero.
  g.ring_write = (g.ring_write + 1) % g.ring_count;
  g.gain_cur = g.gain_ring[g.ring_write];
}

void mfnr_advance_gain_read_slot(ImageHeaderCommon& h) {
  GainBlockState& g = h.gain;
  if (g.ring_count < 1) return;
  // The read slot moves independently of the write slot, so the calls made to each set how far
  // gain_prev trails gain_cur.
  g.ring_read = (g.ring_read + 1) % g.ring_count;
  g.gain_prev = g.gain_ring[g.ring_read];
}

}  // namespace pipesim
