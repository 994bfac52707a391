/*
 * Tone-maps a frame with a gain per pixel, computed in one pass down the rows. blend_curve mixes
 * the configured curve with the previous frame's statistics, and the grid kept from that frame is
 * sliced at each pixel's log level to give a local base level. The same pass gathers a histogram
 * and a new grid, which measure and blur_grid turn into the state record for the next frame.
 * Frames therefore have to run in order on the same state buffer; frame 0 uses the configured
 * values and no grid.
 */
#include "pipesim/raw/hdr_tmo.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"
#include "pipesim/raw/drc_fixed.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

// Bits 11 and up of a log value are its octave, so this cap, 20 x 2048 - 1, holds the octave at 19
// or less.
constexpr int32_t kLogLimit = 40959;  // 0x9fff
constexpr int kGridBins = 8;

uint32_t low16(int32_t v) { return static_cast<uint32_t>(v) & 0xFFFF; }

// The ten curve statistics, in their order in the state record.
struct Stats {
  // The kernel copies these as ten consecutive int32_t from lgmin on, to and from state words
  // 0..9, so adding, moving or retyping a field changes the record.
  int32_t lgmin, lglow, lgmax, lghigh, lgmean, weightkey, lgrange0, lgrange1, lgavgmax, palpha;
};

// Returns the first probed bin whose running count reaches need. The probes are 8 apart up to 56
// and 4 apart from 64, so a count reached at bin 10 is reported as 16. If no probe reaches it, the
// result is 160.
int first_bin_up(const uint32_t* up, uint32_t need) {
  for (int b = 0; b <= 56; b += 8) {
    if (up[b] >= need) return b;
  }
  for (int b = 64; b <= 156; b += 4) {
    if (up[b] >= need) return b;
  }
  return 160;
}

// The search from the bright end: single bins down to 240, then steps of 3, so a count first
// reached at bin 239 is reported as 237. 192 is both last probe and fallback.
int first_bin_down(const uint32_t* down, uint32_t need) {
  for (int b = 255; b >= 240; --b) {
    if (down[b] >= need) return b;
  }
  for (int b = 237; b >= 192; b -= 3) {
    if (down[b] >= need) return b;
  }
  return 192;
}

// Statistics from the histogram of the normalised log's high byte and its sum.
Stats measure(const HdrRegs& p, const uint32_t* hist, uint64_t sum, size_t n, uint32_t lgsclInv) {
  Stats s{};
  const int64_t mean = static_cast<int64_t>(sum / n);
  s.lgmean = static_cast<int32_t>(std::min<int64_t>((mean * lgsclInv) >> 13, kLogLimit));
  uint32_t up[256] = {}, down[256] = {};
  uint64_t acc = 0;
  for (int b = 0; b < 160; ++b) {
    acc += hist[b];
    // The counts saturate at 0x3ffff, while the needs below are 16 times a 16-bit register. A
    // register of 16384 gives 262144, one above the cap, so from there on the searches return
    // their fallbacks.
    up[b] = static_cast<uint32_t>(std::min<uint64_t>(acc, 0x3ffff));
  }
  acc = 0;
  for (int b = 255; b >= 192; --b) {
    acc += hist[b];
    down[b] = static_cast<uint32_t>(std::min<uint64_t>(acc, 0x3ffff));
  }
  const int bMin = first_bin_up(up, 16 * low16(p.sw_hdrtmo_hist_min));
  const int bLow = first_bin_up(up, 16 * low16(p.sw_hdrtmo_hist_low));
  const int bHigh = first_bin_down(down, 16 * low16(p.sw_hdrtmo_hist_high));
  // A bin times 256 is the scaled log at its lower edge, and lgsclInv undoes the scale. Bin 16
  // with lgsclInv = 8192 gives 4096, which is two octaves.
  s.lgmin = static_cast<int32_t>(std::min<int64_t>((int64_t{bMin} * lgsclInv * 256) >> 13, kLogLimit));
  s.lglow = static_cast<int32_t>(std::min<int64_t>((int64_t{bLow} * lgsclInv * 256) >> 13, kLogLimit));
  const int64_t E = std::min<int64_t>(((int64_t{bHigh} * 256) * lgsclInv * 256) >> 21, kLogLimit);
  const int64_t regLgmax = low16(p.sw_hdrtmo_lgmax), margin = low16(p.sw_hdrtmo_hist_0p3);
  // Takes the larger of E and regLgmax - margin, so a dark frame cannot pull the maximum below
  // that floor. E = 30000, register 32000 and margin 1000 give 31000.
  s.lgmax = static_cast<int32_t>(E + margin > regLgmax ? E : regLgmax - margin);
  s.lghigh = s.lgmax;

  const int32_t d1 = s.lgmax > s.lgmean ? std::max(s.lgmax - s.lgmean, 1) : 1;
  const int32_t d0 = s.lgmean > s.lgmin ? s.lgmean - s.lgmin : 1;
  // d0 and d1 are at least 1, so neither division fails. The wider side of the mean decides: a
  // width of 8192 gives a = 128 and a weight of 128, and 4096 or less gives 0.
  const int32_t a = std::min(1048576 / d0, 1048576 / d1);
  s.weightkey = 256 - a > 153 ? 153 : (256 - a < 0 ? 0 : 256 - a);

  const int64_t cr0 = low16(p.sw_hdrtmo_clipratio0), cr1 = low16(p.sw_hdrtmo_clipratio1);
  const int64_t cg0 = low16(p.sw_hdrtmo_clipgap0), cg1 = low16(p.sw_hdrtmo_clipgap1);
  s.lgrange0 = static_cast<int32_t>(
      std::min<int64_t>(s.lgmin + 512 * cg0, (cr0 * s.lgmax + (256 - cr0) * s.lgmin) >> 8));
  s.lgrange1 = static_cast<int32_t>(
      std::max<int64_t>(s.lgmax - 512 * cg1, (cr1 * s.lgmax + (256 - cr1) * s.lgmin) >> 8));
  s.lgavgmax = static_cast<int32_t>(
      std::min<int64_t>(s.lgrange1, (int64_t{s.weightkey} * s.lgmax + int64_t{256 - s.weightkey} * s.lgmean) >> 8));

  const int64_t num = s.lgmean - s.lgmin > 0 ? s.lgmean - s.lgmin : 1;
  const int64_t den = s.lgmax > s.lgmin ? s.lgmax - s.lgmin : 1;
  const int32_t u = static_cast<int32_t>(std::clamp<int64_t>(num * 1024 / den, 0, 1023));
  s.palpha = static_cast<int32_t>(std::min<int64_t>((int64_t{drc_half_octave(u)} * low16(p.sw_hdrtmo_palpha_0p18)) >> 8,
                                                    low16(p.sw_hdrtmo_maxpalpha)));
  return s;
}

// Curve parameters of the frame: the configured values blended with the
// previous frame's measured ones.
struct Curve {
  int64_t gainoff;
  int32_t lgmin, lgmax, lghigh, lgmean, weightkey, lgrange0, lgrange1, lgavgmax, palpha;
  uint64_t minlevel, maxlevel, meanlevel;
};

Curve blend_curve(const HdrRegs& p, const Stats& prev, int frameIndex) {
  const int64_t cfg = low16(p.sw_hdrtmo_cfg_alpha);
  // Frame 0 has no measured values, so it takes the configured ones in full, as does a setting of
  // 255. With cfg = 64, a set value of 1000 and a previous 2000 mix to 448000 >> 8 = 1750.
  const int64_t alpha = (frameIndex == 0 || cfg == 255) ? 256 : cfg;
  const int64_t beta = 256 - alpha;
  const int64_t expl = static_cast<int16_t>(p.sw_hdrtmo_expl_lgratio);
  auto mix = [&](int32_t set, int64_t previous) { return (alpha * low16(set) + beta * previous) >> 8; };
  auto limit = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, kLogLimit)); };
  Curve c{};
  // expl is signed and moves the previous log level to the current exposure. Without the limit at
  // 0, the cast to uint16_t would turn a small negative level into a very bright one.
  const int64_t lowLevel = std::min<int64_t>(std::max<int64_t>(prev.lglow - expl, 0), kLogLimit);
  c.gainoff = mix(p.sw_hdrtmo_set_gainoff,
                  static_cast<int64_t>(std::min<uint64_t>(drc_exp2_wide(static_cast<uint16_t>(lowLevel)), 4095)));
  c.lgmin = limit(mix(p.sw_hdrtmo_set_lgmin, prev.lgmin));
  c.lgmax = limit(mix(p.sw_hdrtmo_set_lgmax, (int64_t{low16(p.sw_hdrtmo_lgscl_ratio)} * prev.lgmax) >> 7));
  c.lghigh = limit(mix(p.sw_hdrtmo_set_lgmax, prev.lghigh));
  c.lgmean = limit(mix(p.sw_hdrtmo_set_lgmean, std::max<int64_t>(prev.lgmean - expl, 0)));
  c.weightkey = static_cast<int32_t>(mix(p.sw_hdrtmo_set_weightkey, prev.weightkey));
  c.lgrange0 = limit(mix(p.sw_hdrtmo_set_lgrange0, prev.lgrange0));
  c.lgrange1 = limit(mix(p.sw_hdrtmo_set_lgrange1, prev.lgrange1));
  c.lgavgmax = limit(mix(p.sw_hdrtmo_set_lgavgmax, prev.lgavgmax));
  c.palpha = static_cast<int32_t>(mix(p.sw_hdrtmo_set_palpha, prev.palpha));
  c.minlevel = std::min<uint64_t>(static_cast<uint32_t>(drc_exp2_wide(static_cast<uint16_t>(c.lgmin))), 4095);
  c.maxlevel = static_cast<uint32_t>(drc_exp2_wide(static_cast<uint16_t>(c.lgmax)));
  c.meanlevel = static_cast<uint32_t>(drc_exp2_wide(static_cast<uint16_t>(c.lgmean)));
  return c;
}

// Grid geometry and the blurred grid from the normalised log.
struct Grid {
  int cell, cols, rows;
  bool large;
  size_t cells() const { return static_cast<size_t>(cols) * rows * kGridBins; }
  // Columns run fastest, then rows, then log bins. The state record holds the grid in this order,
  // and the kernel's row pointers rely on it.
  size_t index(int z, int gy, int gx) const { return static_cast<size_t>(gx) + cols * (gy + static_cast<size_t>(rows) * z); }
};

// Blur of the splatted counts and sums over 3 x 3 x 3 neighbours.
void blur_grid(const Grid& g, const std::vector<uint32_t>& count, const std::vector<uint32_t>& sum,
               uint32_t* blurred) {
  // The tap depends on how many of the three directions are off centre, from 256 for the cell
  // itself to 57 at a corner. Neighbours outside the grid repeat the border cell but keep their
  // tap.
  static const int64_t kTap[4] = {256, 155, 94, 57};
  for (int z = 0; z < kGridBins; ++z) {
    for (int gy = 0; gy < g.rows; ++gy) {
      for (int gx = 0; gx < g.cols; ++gx) {
        int64_t weight = 0, total = 0;
        for (int dz = -1; dz <= 1; ++dz) {
          const int nz = std::clamp(z + dz, 0, kGridBins - 1);
          for (int dy = -1; dy <= 1; ++dy) {
            const int ny = std::clamp(gy + dy, 0, g.rows - 1);
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = std::clamp(gx + dx, 0, g.cols - 1);
              const int64_t k = kTap[(dz != 0) + (dy != 0) + (dx != 0)];
              const size_t c = g.index(nz, ny, nx);
              // An empty cell counts as one sample at the centre of its bin, 7168 for bin 3. This
              // also keeps weight above 0 for the division.
              if (count[c] == 0) {
                weight += k;
                total += k * (2048 * nz + 1024);
              } else {
                weight += k * count[c];
                total += k * sum[c];
              }
            }
          }
        }
        blurred[g.index(z, gy, gx)] = static_cast<uint32_t>(total / weight);
      }
    }
  }
}

// Interpolation rows or columns of a pixel coordinate.
struct Axis {
  int lo, hi, w;
};
Axis axis_of(int v, const Grid& g, int count) {
  const int h = g.cell / 2;
  const int vv = g.large ? (v & ~1) : v;
  Axis a;
  // Cell centres lie at h, h + cell and so on. Column 100 with 64-wide cells is 68 past the first
  // centre, so lo = 1 and w = 4. Before the first centre the negative quotient truncates to 0 and
  // the weight is held at 0.
  a.lo = (vv - h) / g.cell;
  a.hi = std::min(a.lo + 1, count - 1);
  a.w = std::max(vv - h, 0) & (g.cell - 1);
  if (g.large) a.w >>= 1;
  return a;
}

// Samples of the wide path are 32-bit, of the 12-bit path 16-bit; L and Bl
// planes follow the sample type, and the 12-bit path forms its plane exp2 in 32
// bits.
template <class T>
T plane_exp2(const DrcTables& t, uint16_t a) {
  // The low 11 bits of a are the fraction: five pick the table interval and six interpolate within
  // it. The bits above are the octave, applied as a left shift before 13 fractional bits are
  // dropped.
  const uint32_t i = (a >> 6) & 31, r = a & 63;
  const int32_t m = (t.exp2[i] * (64 - r) + t.exp2[i + 1] * r + 32) >> 6;
  if constexpr (std::is_same_v<T, uint32_t>) {
    return static_cast<uint32_t>((static_cast<uint64_t>(m) << (a >> 11)) >> 13);
  } else {
    return static_cast<uint16_t>((static_cast<uint32_t>(m) << (a >> 11)) >> 13);
  }
}

// The gains of one row from their terms, two quotients each: a < 2^53 and
// 0 < b < 2^21, with the quotient needed only below 2^28. The double quotient is
// then within 2^-25 of a / b, while a non-integer a / b lies at least 2^-21 from
// an integer: truncation matches. Plain double arrays, so the loop vectorises.
struct GainTerms {
  // key x lum x 4, already cut to 4095 D (the first quotient's limit), and D.
  std::vector<double> keyLum4, D, Q4096, F1;
  explicit GainTerms(size_t w) : keyLum4(w), D(w), Q4096(w), F1(w) {}
};

// v < 2^52 as a double, exactly, in steps a vector unit has.
inline double exact_double(uint64_t v) {
  const uint64_t bits = v | 0x4330000000000000ull;  // 2^52 + v
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d - 4503599627370496.0;
}

inline void gain_row(const GainTerms& t, double off2x4096, int32_t maxGain, int width, uint16_t* raw) {
  const double* a = t.keyLum4.data();
  const double* d = t.D.data();
  const double* q = t.Q4096.data();
  const double* f = t.F1.data();
  for (int x = 0; x < width; ++x) {
    // The truncation between the two divisions is part of the result: 10000 / 3000 counts as 3,
    // not 3.33. The cut made when the terms are stored keeps g at 4095 or less.
    const double g = static_cast<double>(static_cast<int32_t>(a[x] / d[x]));
    const int32_t gain = static_cast<int32_t>((off2x4096 + g * q[x]) / f[x]);
    raw[x] = static_cast<uint16_t>(std::min(gain, maxGain));
  }
}

// Forced inline so that the loops are compiled inside the two exported kernels, which carry
// PIPESIM_ROW_LOOP. Beyond the statistics, state holds the log scales in words 10 and 11, the bits
// of the exposure product in word 12 and the grid from kTmoStateGridWord on.
template <class T>
[[gnu::always_inline]] inline int tmo_kernel(const HdrRegs& p, const T* in, uint16_t* out, int width, int height, int frameIndex,
               uint32_t* state, float exposureProduct, uint16_t* gainPlane, uint32_t outLimit) {
  if (width <= 0 || height <= 0) return 0;
  const size_t n = static_cast<size_t>(width) * height;
  const size_t w = static_cast<size_t>(width);
  const uint32_t lgscl = low16(p.sw_hdrtmo_lgscl), lgsclInv = low16(p.sw_hdrtmo_lgscl_inv);
  // The stored grid was built with the previous frame's scales, so slicing has to use those. They
  // must be read before words 10 and 11 are overwritten below.
  const uint32_t sliceScl = frameIndex > 0 ? (state[10] & 0xFFFF) : lgscl;
  const uint32_t sliceInv = frameIndex > 0 ? (state[11] & 0xFFFF) : lgsclInv;
  state[10] = lgscl;
  state[11] = lgsclInv;
  std::memcpy(&state[12], &exposureProduct, 4);
  const int64_t expl = static_cast<int16_t>(p.sw_hdrtmo_expl_lgratio);
  const int64_t off1 = std::min<uint32_t>(low16(p.sw_hdrtmo_gain_ld_off1), 15);
  const int64_t off2 = std::min<uint32_t>(low16(p.sw_hdrtmo_gain_ld_off2), 15);

  Grid g;
  g.large = p.sw_hdrtmo_big_en == 1 && p.sw_hdrtmo_nobig_en == 0;
  // With large cells just the odd columns and rows are splatted, so a full cell still takes 64 x
  // 64 samples. The stored grid is read with this geometry, so frame size and cell choice must not
  // change while frameIndex is above 0.
  g.cell = g.large ? 128 : 64;
  g.cols = (width - 1) / g.cell + 1;
  g.rows = (height - 1) / g.cell + 1;

  // The curve and the slicing grid come from the previous frame's record alone,
  // so one pass over the luminance (the dilated input) gathers this frame's
  // statistics and grid splat and maps the pixels at once.
  Stats prev{};
  if (frameIndex > 0) {
    int32_t* fields = &prev.lgmin;
    for (int k = 0; k < 10; ++k) fields[k] = static_cast<int32_t>(state[k] & 0xFFFF);
  }
  const Curve c = blend_curve(p, prev, frameIndex);
  uint32_t* stored = state + kTmoStateGridWord;
  std::vector<uint32_t> slicing;
  if (frameIndex > 0) {
    slicing.resize(g.cells());
    for (size_t k = 0; k < g.cells(); ++k) slicing[k] = stored[k] & 0xFFFF;
  }

  std::vector<Axis> colAxes(w);
  for (int x = 0; x < width; ++x) colAxes[x] = axis_of(x, g, g.cols);

  const uint64_t t = std::min<uint64_t>((uint64_t{low16(p.sw_hdrtmo_ratiol)} * c.minlevel) >> 4, 4095);
  const uint64_t palphaLw = low16(p.sw_hdrtmo_palpha_lw0p5), palphaLwScl = low16(p.sw_hdrtmo_palpha_lwscl);
  const uint64_t maxPalpha = low16(p.sw_hdrtmo_maxpalpha);
  const uint64_t maxGain = low16(p.sw_hdrtmo_maxgain);
  const uint64_t palpha = static_cast<uint16_t>(c.palpha);
  const int e = c.lgmax >> 11;
  // The factor 2^e keeps precision in the integer quotient. The later shift by e + 6 removes it
  // and leaves about 1024 x lum / maxlevel.
  const uint64_t keyScale = (uint64_t{1} << e) * 65536 / c.maxlevel;

  // Curve constants.
  const int b1 = highest_bit_from(c.maxlevel, 19, 0);
  // m1, m2 and m3 are short mantissas with b1, b2 and b3 as exponents, so R can be an integer
  // quotient of small numbers while the exponents gather in s. With maxlevel 4095 and b1 = 11, m1
  // is 1048320 >> 12 = 255.
  const uint64_t m1 = ((c.maxlevel << 8) >> (b1 + 1)) & 65535;
  const uint64_t P = (palpha * m1 * m1 * m1) >> 10;
  const int b2 = highest_bit_from(P, 23, b1);
  uint64_t m2 = static_cast<uint16_t>((P << 8) >> (b2 + 1));
  if (m2 == 0) m2 = 1;
  const uint64_t Aw = static_cast<uint32_t>(drc_exp2_wide(static_cast<uint16_t>(c.lgavgmax)));
  const int b3 = highest_bit_from(Aw, 19, b2);
  const uint64_t m3 = ((Aw << 8) >> (b3 + 1)) & 65535;
  const int s = static_cast<int8_t>(b3 - 3 * b1 - b2 + 33);
  const uint64_t R = static_cast<uint16_t>((m3 * 4096) / m2);
  const uint64_t firstKey = std::min<uint64_t>(palpha, maxPalpha);
  // How R lum^2 becomes Q: shifted right by 12 - s, or left by s - 12 with overflow
  // giving the limit.
  const bool qRight = s <= 12;
  // C++ leaves a 64-bit shift by 64 or more undefined, so that case is flagged and gives 0
  // instead.
  const bool qZero = qRight && 12 - s >= 64;
  const bool qOverflows = !qRight && s - 12 >= 40;
  const int qShift = qRight ? (qZero ? 0 : 12 - s) : (qOverflows ? 0 : s - 12);
  const DrcTables& tables = drc_tables();

  // Histogram in four interleaved parts (neighbours often share a bin), summed
  // after the pass.
  uint32_t hist4[4][256] = {};
  uint64_t sum = 0;
  std::vector<uint32_t> count(g.cells()), cellSum(g.cells());
  std::vector<uint16_t> logRow(w);
  // Raw gains row by row; their smoothing and the output follow one row behind.
  std::vector<uint16_t> rawRows(3 * w);
  std::vector<uint32_t> vsum(w + 2), vert(static_cast<size_t>(kGridBins) * g.cols);
  uint64_t total = 0;
  GainTerms terms(w);
  std::vector<uint32_t> blRow(w);
  const int32_t maxGainRow = static_cast<int32_t>(maxGain);
  auto finish_row = [&](int y) {
    // y % 3 finds a row in the ring. The first and last rows stand in for their missing
    // neighbours, because the ring holds no such row.
    const uint16_t* a = &rawRows[(y > 0 ? (y - 1) % 3 : 0) * w];
    const uint16_t* b = &rawRows[(y % 3) * w];
    const uint16_t* cc = &rawRows[((y + 1 < height ? y + 1 : y) % 3) * w];
    if (y == 0) a = b;
    uint16_t* gp = gainPlane + static_cast<size_t>(y) * w;
    drc_smooth_row(a, b, cc, width, vsum.data(), gp);
    const T* src = in + static_cast<size_t>(y) * w;
    uint16_t* dst = out + static_cast<size_t>(y) * w;
    for (int x = 0; x < width; ++x) {
      // The gain has 12 fractional bits, so 4096 leaves a sample unchanged. It multiplies the
      // input sample, not the dilated luminance.
      const uint64_t v = std::min<uint64_t>((uint64_t{gp[x]} * src[x]) >> 12, outLimit);
      dst[x] = static_cast<uint16_t>(v);
      total += v;
    }
  };
  DilatedRowStream<T> lum(in, width, height);
  for (int y = 0; y < height; ++y) {
    const T* L = lum.row(y);
    uint16_t* V = logRow.data();
    for (int x = 0; x < width; ++x) V[x] = static_cast<uint16_t>(drc_log2_with(tables, L[x]));

    // Statistics and splat of the normalised log.
    const bool splatRow = !g.large || (y & 1);
    for (int x = 0; x < width; ++x) {
      const uint32_t N = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{lgscl} * V[x]) >> 11, 65535));
      ++hist4[x & 3][N >> 8];
      sum += N;
      if (splatRow && (!g.large || (x & 1))) {
        const uint32_t o = N >> 2;
        const size_t cell = g.index(static_cast<int>(o / 2048), y / g.cell, x / g.cell);
        // A full cell has 4096 samples, one more than this limit. Skipping both updates together
        // keeps cellSum / count the mean of the counted samples.
        if (count[cell] < 4095) {
          ++count[cell];
          cellSum[cell] += o;
        }
      }
    }

    // The grid's rows of this pixel row, interpolated vertically once: for every
    // bin, (64 - wy) top + wy bottom of each grid column.
    const Axis ry = axis_of(y, g, g.rows);
    if (frameIndex > 0) {
      for (int z = 0; z < kGridBins; ++z) {
        const uint32_t* plane = slicing.data() + g.index(z, 0, 0);
        const uint32_t* r0 = plane + static_cast<size_t>(ry.lo) * g.cols;
        const uint32_t* r1 = plane + static_cast<size_t>(ry.hi) * g.cols;
        for (int gx = 0; gx < g.cols; ++gx)
          vert[static_cast<size_t>(z) * g.cols + gx] = (64 - ry.w) * r0[gx] + ry.w * r1[gx];
      }
    }
    uint16_t* raw = &rawRows[(y % 3) * w];
    if (frameIndex > 0) {
      // Slice the grid at each pixel's log level: the base level Bl.
      for (int x = 0; x < width; ++x) {
        // expl moves the level to the exposure of the stored grid and is taken off Bs again. The
        // shift by 13 joins the splat's 11 and 2, so J has the units of o.
        const int64_t I = std::max<int64_t>(int64_t{V[x]} + expl, 0);
        const int64_t J = std::min<int64_t>((int64_t{sliceScl} * I) >> 13, 16383);
        // Bin centres sit 1024 above the bin's start. J = 3000 gives l = 1976, which mixes bins 0
        // and 1 with f = 61; a J below 1024 stays on bin 0.
        const int64_t l = J - 1024;
        const int z0 = static_cast<int>(l / 2048), z1 = std::min(z0 + 1, kGridBins - 1);
        const int64_t f = (std::max<int64_t>(l, 0) >> 5) & 63;
        const Axis& rx = colAxes[x];
        const uint32_t* v0 = &vert[static_cast<size_t>(z0) * g.cols];
        const uint32_t* v1 = &vert[static_cast<size_t>(z1) * g.cols];
        const int64_t at0 = (64 - rx.w) * int64_t{v0[rx.lo]} + rx.w * int64_t{v0[rx.hi]};
        const int64_t at1 = (64 - rx.w) * int64_t{v1[rx.lo]} + rx.w * int64_t{v1[rx.hi]};
        // Three weights of 64 multiply to 262144, so dividing by 65536 leaves 4 times the grid
        // value and undoes the splat's N >> 2: 2048 becomes 8192.
        const int64_t sliced = ((64 - f) * at0 + f * at1) / 65536;
        int64_t Bs = std::min<int64_t>((sliced * sliceInv) >> 13, 65535) - expl;
        Bs = std::clamp<int64_t>(Bs, 0, kLogLimit);
        // At weightkey 0 the sliced level drops out and the frame mean is used. The upper limit
        // comes last, so lgrange1 wins if the two limits cross.
        Bs = (c.weightkey * Bs + (256 - int64_t{c.weightkey}) * c.lgmean) >> 8;
        Bs = std::max<int64_t>(Bs, c.lgrange0);
        Bs = std::min<int64_t>(Bs, c.lgrange1);
        blRow[x] = plane_exp2<T>(tables, static_cast<uint16_t>(Bs));
      }
    }
    // Luminance conditioning, local key and the gain's terms: integer steps only,
    // one loop per case so each vectorises.
    auto termsLoop = [&](auto sliced, auto right) {
      for (int x = 0; x < width; ++x) {
        uint64_t lum = L[x];
        // Levels under t are moved halfway towards it: with t = 100, 20 becomes 60.
        lum = lum < t ? static_cast<T>((lum + t) >> 1) : lum;
        lum = static_cast<T>(std::min<uint64_t>(lum, c.maxlevel));

        uint64_t Bl = c.meanlevel, key = firstKey;
        if constexpr (decltype(sliced)::value) {
          Bl = blRow[x];
          const uint64_t v = std::min<uint64_t>((lum * keyScale) >> (e + 6), 1024);
          const uint64_t wk = std::min<uint64_t>(((1024 - v) * palphaLwScl) >> 4, 4096);
          // At the maximum level v is 1024 and wk is 0, so the key is palpha. As v falls, the base
          // level's term, capped by palphaLw, takes over.
          const uint64_t k = static_cast<uint16_t>((palpha * v + std::min<uint64_t>(Bl >> 2, palphaLw) * wk) >> 10);
          key = std::min(k, maxPalpha);
        }
        uint64_t Q = R * lum * lum;
        if constexpr (decltype(right)::value) {
          Q = qZero ? 0 : Q >> qShift;
        } else {
          // Masks, not branches: a lost bit gives the limit (0 stays 0).
          const uint64_t up = Q << qShift;
          const uint64_t lost = uint64_t{0} - static_cast<uint64_t>(qOverflows | ((up >> qShift) != Q));
          const uint64_t limit = 61439 & (uint64_t{0} - static_cast<uint64_t>(Q != 0));
          Q = (up & ~lost) | (limit & lost);
        }
        Q = std::min<uint64_t>(Q, 61439);
        // The first quotient is 4096 x / (x + Bl) with x = key lum / 1024. key = 512, lum = 2000
        // and Bl = 1000 give D = 2000 and a quotient of 2048. With Q, gainoff and both offsets at
        // 0, the gain is 2048 x 4096 / 2000 = 4194, and in a flat area an input of 2000 leaves as
        // 2047.
        const uint64_t D = std::clamp<uint64_t>(((key * lum) >> 10) + Bl, 1, 1048575);
        // key x lum x 4 < 2^38: a quotient of 4095 or more is cut to 4095 anyway.
        const uint64_t F = std::clamp<uint64_t>(lum + c.gainoff, 1, 1048575);
        terms.keyLum4[x] = exact_double(std::min(key * lum * 4, 4095 * D));
        terms.D[x] = exact_double(D);
        terms.Q4096[x] = exact_double(Q + 4096);
        terms.F1[x] = exact_double(off1 + F);
      }
    };
    using Yes = std::true_type;
    using No = std::false_type;
    if (frameIndex > 0)
      qRight ? termsLoop(Yes{}, Yes{}) : termsLoop(Yes{}, No{});
    else
      qRight ? termsLoop(No{}, Yes{}) : termsLoop(No{}, No{});
    gain_row(terms, static_cast<double>(off2 * 4096), maxGainRow, width, raw);
    if (y > 0) finish_row(y - 1);
  }
  finish_row(height - 1);

  // This frame's statistics and blurred grid replace the previous frame's in the
  // record.
  uint32_t hist[256];
  for (int b = 0; b < 256; ++b) hist[b] = hist4[0][b] + hist4[1][b] + hist4[2][b] + hist4[3][b];
  const Stats measured = measure(p, hist, sum, n, lgsclInv);
  {
    const int32_t* fields = &measured.lgmin;
    for (int k = 0; k < 10; ++k) state[k] = static_cast<uint32_t>(fields[k]);
  }
  std::vector<uint32_t> blurred(g.cells());
  blur_grid(g, count, cellSum, blurred.data());
  std::copy(blurred.begin(), blurred.end(), stored);
  return static_cast<int>(static_cast<double>(total) / static_cast<double>(n));
}

// The two tests also keep the shift count within 1..15; 12 bits give 4095.
uint32_t output_limit(int bits) { return bits <= 0 ? 0 : (bits >= 16 ? 65535u : (1u << bits) - 1); }

}  // namespace

// Whole frames: an AVX2 copy too, the arithmetic unchanged.
PIPESIM_ROW_LOOP
int hdr_tmo_kernel_wide(const HdrRegs& p, const uint32_t* in, uint16_t* out, int width, int height,
                        int bitDepth, int frameIndex, uint32_t* state, float exposureProduct,
                        uint16_t* gainPlane) {
  return tmo_kernel(p, in, out, width, height, frameIndex, state, exposureProduct, gainPlane,
                    output_limit(bitDepth - 8));
}

// Whole frames: an AVX2 copy too, the arithmetic unchanged.
PIPESIM_ROW_LOOP
int hdr_tmo_kernel_12bit(const HdrRegs& p, const uint16_t* in, uint16_t* out, int width, int height,
                         int bitDepth, int frameIndex, uint32_t* state, float exposureProduct,
                         uint16_t* gainPlane) {
  return tmo_kernel(p, in, out, width, height, frameIndex, state, exposureProduct, gainPlane,
                    output_limit(bitDepth));
}

// Sized for 64-wide cells, which also covers the smaller grid of 128-wide ones. 1920 x 1080 needs
// 30 x 17 x 8 = 4080 grid words after the leading ones.
size_t hdr_tmo_state_words(int width, int height) {
  const size_t cells = static_cast<size_t>((std::max(width, 1) - 1) / 64 + 1) *
                       static_cast<size_t>((std::max(height, 1) - 1) / 64 + 1) * kGridBins;
  return kTmoStateGridWord + cells;
}

int vxisp_hdr_tmo::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_hdr_tmo*>(object);
  module_enter(m, in, out);
  ImageHeaderCommon& h = m->hdr;
  const HdrRegs& p = m->regs;
  const int mode = std::clamp(p.sw_hdrmge_mode, 0, 2);
  const float product = h.expTime[mode] * h.expGain[mode];
  const size_t n = static_cast<size_t>(std::max(h.width, 0)) * static_cast<size_t>(std::max(h.height, 0));
  WorkPlane<uint16_t> ownPlane;
  uint16_t* gainPlane = h.toneWork;
  if (!gainPlane) {
    ownPlane = work_plane<uint16_t>(n);
    gainPlane = ownPlane.get();
  }
  WorkPlane<uint32_t> ownState;
  auto* state = static_cast<uint32_t*>(m->handover.buffers[0]);
  const size_t stateWords = hdr_tmo_state_words(h.width, h.height);
  if (!state || m->handover.bytes[0] < stateWords * sizeof(uint32_t)) {
    ownState = work_plane<uint32_t>(stateWords);
    state = ownState.get();
  }
  // A missing or short handover buffer was replaced by a local record that ends with this call.
  // Frame index 0 then makes the kernel write that record without relying on its contents, and no
  // history carries over.
  const int frameIndex = state == ownState.get() ? 0 : m->handover.counter;
  if (h.bitDepth == 12) {
    hdr_tmo_kernel_12bit(p, in->slotData[0], out->slotData[0], h.width, h.height, h.bitDepth, frameIndex, state,
                         product, gainPlane);
  } else {
    const int mean = hdr_tmo_kernel_wide(p, reinterpret_cast<const uint32_t*>(in->slotData[0]), out->slotData[0],
                                         h.width, h.height, h.bitDepth, frameIndex, state, product, gainPlane);
    console_printf("The mean value of tmo result is : %d\n", mean);
    // Lowered after the kernel has used it, taking back the 8 bits that the merge added. The
    // 12-bit path keeps its depth.
    h.bitDepth -= 8;
  }
  gain_collect(h, gainPlane, "hdr_tmo", 12);
  module_leave(m, out);
  out->formatCode = 3;
  return 0;
}

}  // namespace pipesim
