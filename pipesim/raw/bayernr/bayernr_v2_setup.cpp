// BAYER_NR V2: per-call set-up and the spatial filter's configuration.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/raw/bayernr/bayernr.h"

namespace pipesim {

// Prepares what the noise filter works from: frame layout, plane pointers, gains, kernels and
// lookup curves. bayernr_v2_setup computes the layout and calls bayernr_v2_config, which in turn
// builds the range weight curve. A curve is a set of ascending knots with one value each and a
// count, the form curve_lookup reads: it interpolates linearly between knots and holds the end
// values outside them. The exponential weights are scaled so that 1024 stands for 1.
int32_t curve_lookup(const CurveTable& c, int64_t x, bool wideProducts) {
  if (c.count < 1) return c.values[0];
  int k = 0;
  while (k < c.count && !(x < c.knots[k])) ++k;
  if (k == 0) return c.values[0];
  if (k == c.count) return c.values[c.count - 1];
  const int64_t x0 = c.knots[k - 1], y0 = c.values[k - 1];
  const int64_t dx = int64_t{c.knots[k]} - x0, dy = int64_t{c.values[k]} - y0;
  if (wideProducts) return static_cast<int32_t>(y0 + (x - x0) * dy / dx);
  // Keeps the low 32 bits of the product. A falling segment still works, as the cast back restores
  // the sign: from 376 at 1024 to 138 at 2048, x = 1536 gives 376 + 512 * -238 / 1024 = 257.
  const int32_t prod = static_cast<int32_t>(static_cast<uint32_t>(x - x0) * static_cast<uint32_t>(dy));
  return static_cast<int32_t>(y0 + prod / dx);
}

namespace {

int32_t range_value(int32_t d, int32_t scale) {
  const float num = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(d) * static_cast<uint32_t>(d)));
  const float den = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(scale) * static_cast<uint32_t>(scale)));
  return static_cast<int32_t>(std::exp(-(num / den)) * 1024.0f);
}

bool power_of_two(int32_t g) { return g > 0 && (g & (g - 1)) == 0; }

void snap(std::vector<int32_t>& knots, std::vector<int32_t>& values, int32_t scale) {
  // Runs left to right because each gap is measured from a knot that may just have moved. A gap of
  // 9 shrinks to 8, and the value is recomputed for the new position. Knots only move down and
  // stay above their predecessor, so the order holds.
  for (size_t k = 1; k < knots.size(); ++k) {
    const int32_t g = knots[k] - knots[k - 1];
    if (g > 0 && !power_of_two(g)) {
      knots[k] = knots[k - 1] + (1 << (31 - __builtin_clz(static_cast<uint32_t>(g))));
      values[k] = range_value(knots[k], scale);
    }
  }
}

}  // namespace

void build_range_weight_table(CurveTable& table, int32_t scale) {
  // Candidates are squared distances; their truncated roots become the knots. 1, 2 and 3 all give
  // 1, hence the test for a strictly larger root.
  std::vector<int32_t> candidates = {0, 1, 2, 3};
  for (int j = 2; j <= 19; ++j) {
    candidates.push_back(1 << j);
    candidates.push_back((1 << j) + (1 << (j - 1)));
  }
  candidates.push_back(1 << 20);
  std::vector<int32_t> knots;
  for (int32_t c : candidates) {
    const int32_t r = static_cast<int32_t>(std::sqrt(static_cast<double>(c)));
    if (knots.empty() || r > knots.back()) knots.push_back(r);
  }
  std::vector<int32_t> values;
  for (int32_t d : knots) values.push_back(range_value(d, scale));

  std::vector<int32_t> tk = {knots[0]}, tv = {values[0]};
  for (size_t k = 1; k < knots.size(); ++k) {
    // Compares with the last knot kept, not the neighbour, so slow drift adds up. At scale 256,
    // knots 1 to 8 give 1023 and are dropped; 9 gives 1022 and stays.
    if (std::abs(values[k] - tv.back()) > 1) {
      tk.push_back(knots[k]);
      tv.push_back(values[k]);
    }
  }
  snap(tk, tv, scale);

  std::vector<int32_t> rk = {tk[0]}, rv = {tv[0]};
  for (size_t k = 1; k < tk.size(); ++k) {
    // Splits a steep segment once: at scale 256 the weight falls from 444 at 234 to 264 at 298, so
    // 266 is added.
    if (std::abs(tv[k] - tv[k - 1]) > 150) {
      const int32_t mid = tk[k - 1] + (tk[k] - tk[k - 1]) / 2;
      rk.push_back(mid);
      rv.push_back(range_value(mid, scale));
    }
    rk.push_back(tk[k]);
    rv.push_back(tv[k]);
  }
  // The higher index goes first so that its removal does not shift the other.
  for (int pos : {5, 3}) {
    if (static_cast<int>(rk.size()) > pos) {
      rk.erase(rk.begin() + pos);
      rv.erase(rv.begin() + pos);
    }
  }
  // The removals reopen uneven gaps: with 18 gone, 16 to 22 is 6 wide, so 22 moves to 20.
  snap(rk, rv, scale);

  std::memset(&table, 0, sizeof table);
  const size_t n = std::min<size_t>(rk.size(), kRangeWeightKnotsMax);
  for (size_t k = 0; k < n; ++k) {
    table.knots[k] = rk[k];
    table.values[k] = rv[k];
  }
  table.count = static_cast<int32_t>(n);
}

void bayernr_v2_config(BayerNrV2Config& c, const BayerNrV2Params& p, bool hdr) {
  c.bltflt_strength = p.bltflt_streng;
  c.range_scale = 256;
  c.nr_border = 4;
  c.soft_threshold = p.baynr_softthld;
  c.output_weight = p.baynr_reg_w1;
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const int i = (dy + 4) * 9 + dx + 4;
      const int ady = std::abs(dy), adx = std::abs(dx);
      int32_t w = 0;
      if (dy == 0 && dx == 0) w = 1024;
      else if (ady == 2 && adx == 2) w = p.weit_d[0];
      else if ((ady == 2 && adx == 0) || (ady == 0 && adx == 2)) w = p.weit_d[1];
      else if (ady == 1 && adx == 1) w = p.weit_d[2];
      // The weit_d[2] diagonals pass green_mask but not rb_mask, which needs both offsets even.
      c.spatial_weight[i] = w;
      c.green_mask[i] = (ady <= 2 && adx <= 2 && ((dy + dx) & 1) == 0) ? 1 : 0;
      c.rb_mask[i] = (ady % 2 == 0 && adx % 2 == 0 && ady <= 2 && adx <= 2) ? 1 : 0;
    }
  }
  // Without hdr, hdr_frame_gain keeps its earlier contents.
  if (hdr) {
    const int n = std::min(p.framenum_hdr, 3);
    for (int i = 0; i < n; ++i) c.hdr_frame_gain[i] = p.sw_dgains[i];
  }
  // The weights sum to 32.
  const int32_t kernel[9] = {1, 2, 1, 2, 20, 2, 1, 2, 1};
  std::copy(kernel, kernel + 9, c.prefilter_kernel);
  c.prefilter_on = p.baynr_gaus_en;
  c.pix_diff_clip = p.baynr_pix_diff;
  c.range_weight_cut = p.baynr_diff_thld;
  build_range_weight_table(c.range_weight_table, c.range_scale);
  std::copy(p.sigma_x, p.sigma_x + 16, c.sigma_luma_point);
  std::copy(p.sigma_y, p.sigma_y + 16, c.sigma_value);
}

void bayernr_v2_setup(BayerNrV2Setup& s, BayerNrV2Config& c, const BayerNrV2Params& p, const BayerNrWork& work,
                      int width, int height) {
  if (p.bayertnr_enable != 0) console_printf("bayertnr is open\n");
  s.nr_border = 4;
  s.nr_width = width;
  s.nr_height = s.nr_height_copy = height;
  // Rounds up to a multiple of 16: 1921 becomes 1936.
  s.nr_pad_width = ((width + 15) / 16) * 16;
  s.nr_stride = s.nr_pad_width + 8;
  s.nr_rows = height + 40;
  // Planes 2 and 4 of five planes of P x H samples.
  const size_t plane = static_cast<size_t>(std::max(s.nr_pad_width, 0)) * static_cast<size_t>(std::max(height, 0));
  auto* base = static_cast<int32_t*>(work.base);
  // Offsets count int32_t samples, with rows of nr_pad_width rather than nr_stride. The pointers
  // refer into work.base, so that buffer must outlive their use.
  s.tnr_reference_plane = base ? base + 2 * plane : nullptr;
  s.tnr_sigma_plane = base ? base + 4 * plane : nullptr;
  bayernr_v2_config(c, p, p.framenum_hdr >= 2);
  build_log_tables(s.log);
  s.tnr_strength = p.bayertnr_strength;
  s.tnr_softwgt = p.bayertnr_softwgt;
  s.range_scale = 256;
  s.sigma_block_width = 8;

  std::memset(&s.motion_weight_curve, 0, sizeof s.motion_weight_curve);
  const int32_t motionKnots[16] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16383};
  for (int i = 0; i < 16; ++i) {
    s.motion_weight_curve.knots[i] = motionKnots[i];
    const float x = static_cast<float>(motionKnots[i]);
    // Truncation makes the last two values 0: exp(-8) * 1024 is about 0.34.
    s.motion_weight_curve.values[i] = static_cast<int32_t>(std::exp(-(x / 1024.0f)) * 1024.0f);
  }
  s.motion_weight_curve.count = 16;

  std::memset(&s.sqrt_curve, 0, sizeof s.sqrt_curve);
  s.sqrt_curve.knots[0] = 0;
  for (int j = 0; j <= 29; ++j) s.sqrt_curve.knots[j + 1] = 1 << j;
  // Breaks the doubling: one below 2^30, its root rounds to 32768.
  s.sqrt_curve.knots[31] = (1 << 30) - 1;
  for (int i = 0; i < 32; ++i) {
    s.sqrt_curve.values[i] = static_cast<int32_t>(std::sqrt(static_cast<double>(s.sqrt_curve.knots[i])) + 0.5);
  }
  s.sqrt_curve.count = 32;

  const int n = std::min(p.framenum_hdr, 3);
  for (int i = 0; i < n; ++i) {
    s.tnr_gain[i] = p.sw_dgains[i];
    if (p.bayertnr_enable != 0) console_printf("tnr_gain[%d]=%d\n", i, s.tnr_gain[i]);
  }
  // Both kernels sum to 32, with non-zero weights just where green_mask and rb_mask are 1.
  const int32_t green[25] = {1, 0, 2, 0, 1, 0, 3, 0, 3, 0, 2, 0, 8, 0, 2, 0, 3, 0, 3, 0, 1, 0, 2, 0, 1};
  const int32_t rb[25] = {2, 0, 4, 0, 2, 0, 0, 0, 0, 0, 4, 0, 8, 0, 4, 0, 0, 0, 0, 0, 2, 0, 4, 0, 2};
  std::copy(green, green + 25, s.smooth_kernel_green);
  std::copy(rb, rb + 25, s.smooth_kernel_rb);
}

}  // namespace pipesim
