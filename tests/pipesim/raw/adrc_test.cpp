// ADRC: the kernel against a step-by-step model of the rules (bilateral terms
// term by term) over three frames on seeded frames of odd sizes, the frame-by-
// frame state, the module's pass-through and header changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "pipesim/raw/adrc.h"
#include "pipesim/raw/drc_fixed.h"
#include "hdr_test_params.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// ---- step-by-step model ----------------------------------------------------------
int64_t clampi(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// Row-major grid whose reads clamp to the border, so the filters below need no edge cases: at(-1,
// 5) gives row 0, column 5.
struct Grid2 {
  int w, h;
  std::vector<int64_t> v;
  int64_t at(int r, int c) const { return v[static_cast<size_t>(clampi(r, 0, h - 1)) * w + clampi(c, 0, w - 1)]; }
};

// The weights are products of 1, 2, 1 and sum to 16, so the shift by 4 keeps a flat area at its
// value.
int64_t smooth_at(const Grid2& g, int y, int x) {
  const int k[3] = {1, 2, 1};
  int64_t s = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) s += k[dy + 1] * k[dx + 1] * g.at(y + dy, x + dx);
  return s >> 4;
}
// Starts from the lowest int64 so that the first neighbour read always replaces it, even a
// negative one.
int64_t max_at(const Grid2& g, int y, int x) {
  int64_t m = INT64_MIN;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) m = std::max(m, g.at(y + dy, x + dx));
  return m;
}

// Piecewise-linear curve through 17 knots: the segment widths are subtracted from x until the rest
// r falls inside segment j. The strict comparison leaves a value on a knot in the segment to its
// left, where r equals the width: with a first width of 1024, x = 1024 gives (512 + c[1] * 1024)
// >> 10, which is c[1].
int64_t curve(const int32_t* c, const int* w, int64_t x) {
  int j = 0;
  int64_t r = x;
  while (j < 15 && r > w[j]) r -= w[j++];
  // Works as an exact division only because each width is a power of two.
  const int s = static_cast<int>(std::log2(w[j]));
  return ((c[j] & 0xFFFF) * (w[j] - r) + w[j] / 2 + (c[std::min(j + 1, 16)] & 0xFFFF) * r) >> s;
}

// Falling power of two with 2048 steps to the octave: bits 6 to 10 pick the table interval, the
// low 6 bits interpolate, and the rest halves. For d = 2112 the index is 1, the fraction 0 and the
// shift 1, so the result is half of entry 1. Callers cap d at 32767, which holds the shift to 15.
int64_t exp2neg(int64_t d) {
  const DrcTables& t = drc_tables();
  const int64_t i = (d >> 6) & 31, r = d & 63;
  return ((t.exp2neg[i] * (64 - r) + t.exp2neg[i + 1] * r + 32) >> 6) >> (d >> 11);
}
// The rising counterpart of exp2neg, shifting left for whole octaves; its caller caps u at 8191,
// so the shift is at most 3.
int64_t exp2pos(int64_t u) {
  const DrcTables& t = drc_tables();
  const int64_t i = (u >> 6) & 31, r = u & 63;
  return ((t.exp2[i] * (64 - r) + t.exp2[i + 1] * r + 32) >> 6) << (u >> 11);
}

// What one frame hands to the next: the time-filtered grid and the spread motion, both compared
// with the kernel's state buffer after a frame.
struct ModelState {
  std::vector<int64_t> grid, motion;
};

// One frame of the rules on a copy of the samples; returns output and gains.
template <class T>
void model_adrc(const HdrRegs& p, std::vector<T>& in, int W, int H, int frame, ModelState& st,
                std::vector<uint16_t>& out, std::vector<uint16_t>& gains) {
  // The sample type selects the path: 32-bit samples are the wide merged frame, 16-bit samples the
  // 12-bit one.
  constexpr bool wide = sizeof(T) == 4;
  const size_t n = static_cast<size_t>(W) * H;
  Grid2 src{W, H, std::vector<int64_t>(n)};
  // This cap serves only the luma that selects the pre-gain; the gain itself is applied to the
  // uncapped sample.
  for (size_t i = 0; i < n; ++i) src.v[i] = wide ? std::min<int64_t>(in[i], 16383) : in[i];
  std::vector<int64_t> pre(n);
  Grid2 L{W, H, std::vector<int64_t>(n)};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      int64_t Y = smooth_at(src, y, x);
      if (wide) Y = std::min<int64_t>(Y, 4095);
      // Position in a 17-entry gain table, 256 steps to an entry. With a position scale of 256, Y
      // = 1000 gives k = 3 and f = 232, so entries 3 and 4 mix 24 to 232. The cap at 4095 keeps k
      // at 15 or below.
      const int64_t b = std::min<int64_t>((Y * p.sw_adrc_position) >> 8, 4095), k = b >> 8, f = b & 255;
      const int64_t g = (p.sw_adrc_gain_y[k] * (256 - f) + p.sw_adrc_gain_y[std::min<int64_t>(k + 1, 16)] * f + 128) >> 8;
      // The gain has 10 fraction bits, so 1024 is unity. Wide results saturate at 20 bits, while
      // the narrow path keeps the low 16 bits.
      pre[i] = wide ? std::min<int64_t>((int64_t{in[i]} * g) >> 10, 1048575) : static_cast<uint16_t>((in[i] * g) >> 10);
      // The offset keeps the logarithm's argument above zero for black samples; its own log, 2048
      // for each power of two, is then taken off again.
      L.v[i] = static_cast<uint16_t>(
          drc_log2(static_cast<uint32_t>(std::min<int64_t>(pre[i] + (1 << p.sw_adrc_offset_pow2), 1048575))) -
          2048 * p.sw_adrc_offset_pow2);
    }
  Grid2 Lg{W, H, std::vector<int64_t>(n)}, A{W, H, std::vector<int64_t>(n)};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      Lg.v[i] = smooth_at(L, y, x);
      // Mixes smoothed and local maximum log in sixteenths: a weight of 4 gives 12 parts smooth
      // and 4 parts maximum. Only the grid is built from this mix; the per-pixel steps use the
      // smoothed log.
      A.v[i] = static_cast<uint16_t>((Lg.v[i] * (16 - p.sw_adrc_weig_maxl) + max_at(L, y, x) * p.sw_adrc_weig_maxl) >> 4);
    }
  const bool large = p.sw_adrc_big_en == 1;
  Grid2 G = A;
  if (large) {
    // Halves each side, rounding up, and samples the odd positions. A width of 71 gives 36
    // columns, the last of which asks for column 71 and is clamped to 70.
    G = Grid2{(W - 1) / 2 + 1, (H - 1) / 2 + 1, {}};
    for (int r = 0; r < G.h; ++r)
      for (int c = 0; c < G.w; ++c) G.v.push_back(A.at(2 * r + 1, 2 * c + 1));
  }
  // Shrinks by four each way, rounding up. Blocks cut by the edge repeat the border through at(),
  // so the mean can always divide by 16.
  auto reduce = [](const Grid2& g, bool mean) {
    Grid2 o{((g.w - 1) >> 2) + 1, ((g.h - 1) >> 2) + 1, {}};
    for (int r = 0; r < o.h; ++r)
      for (int c = 0; c < o.w; ++c) {
        int64_t acc = mean ? 0 : INT64_MIN;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx) acc = mean ? acc + g.at(4 * r + dy, 4 * c + dx) : std::max(acc, g.at(4 * r + dy, 4 * c + dx));
        o.v.push_back(mean ? acc >> 4 : acc);
      }
    return o;
  };
  // The order matters: each cell is the largest of the 4x4 means inside a 16x16 block. A width of
  // 37 shrinks to 10 and then to 3 cells.
  const Grid2 C = reduce(reduce(G, true), false);
  // P is a copy of the previous grid, taken before the state is overwritten below, so the motion
  // and the bilateral terms still see the old values.
  Grid2 P{C.w, C.h, frame > 0 ? st.grid : std::vector<int64_t>(C.v.size())};
  // Frame 0 stores no motion, so frame 2 is the first that can read any; frame 1 works with zeros.
  Grid2 Mp{C.w, C.h, frame >= 2 ? st.motion : std::vector<int64_t>(C.v.size(), 0)};
  st.grid.resize(C.v.size());
  for (size_t k = 0; k < C.v.size(); ++k)
    st.grid[k] = frame == 0 ? C.v[k] : (p.sw_adrc_iir_weight * P.v[k] + (64 - p.sw_adrc_iir_weight) * C.v[k]) >> 6;
  if (frame > 0) {
    // The differences need a grid of their own because the 3x3 maximum that follows must read
    // neighbours not yet spread.
    Grid2 m{C.w, C.h, std::vector<int64_t>(C.v.size())};
    for (size_t k = 0; k < C.v.size(); ++k) m.v[k] = std::min<int64_t>(std::abs(P.v[k] - C.v[k]), 8191);
    st.motion.assign(C.v.size(), 0);
    for (int r = 0; r < C.h; ++r)
      for (int c = 0; c < C.w; ++c) st.motion[static_cast<size_t>(r) * C.w + c] = max_at(m, r, c);
  }
  // Inverse range sigma for a cell of the previous grid. Gradients and motion add up to an
  // exponent, and every 2048 of it doubles the factor, so cells on edges or in motion are
  // penalised harder for differing from the pixel.
  auto sigma_of = [&](int r, int c) {
    const int64_t gx = P.at(r, c - 1) - P.at(r, c + 1), gy = P.at(r - 1, c) - P.at(r + 1, c);
    const int64_t u = std::min<int64_t>(((p.sw_adrc_edge_scl * std::min<int64_t>(std::abs(gx), 8191)) >> 4) +
                                            ((p.sw_adrc_edge_scl * std::min<int64_t>(std::abs(gy), 8191)) >> 4) +
                                            ((Mp.at(r, c) * p.sw_adrc_motion_scl) >> 4),
                                        8191);
    return std::min<int64_t>((p.sw_adrc_range_sgm_inv0 * exp2pos(u)) >> 13, 65535);
  };
  // Bilateral weight as one exponential of the summed distances. The spatial sigma packs a
  // multiplier in its low 8 bits and a shift in the 6 above: 0x0A01 with dx = dy = 8 gives (128 *
  // 2048) >> 10 = 256. The range term is squared in 11 fraction bits, so r1 = 2048 stays 2048, one
  // halving.
  auto weight = [&](int64_t dx, int64_t dy, int32_t sgm, int64_t lg, int64_t v, int64_t sigma) {
    const int64_t spatial = ((dx * dx + dy * dy) * (sgm & 255) * 2048) >> ((sgm >> 8) & 63);
    const int64_t r1 = std::min<int64_t>((std::abs(lg - v) * sigma) >> 11, 32767);
    const int64_t r2 = std::min<int64_t>((r1 * r1) >> 11, 32767);
    return exp2neg(std::min<int64_t>(spatial + r2, 32767)) >> 4;
  };
  out.assign(n, 0);
  gains.assign(n, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      const int64_t lg = Lg.v[i];
      // Frame 0 has no previous grid, so the smoothed log itself is the base.
      int64_t Bs = lg;
      if (frame > 0) {
        // In the large mode the grid was built at half size, so pixel positions are halved too and
        // a cell spans 32 pixels.
        const int xs = large ? x >> 1 : x, ys = large ? y >> 1 : y;
        const int cx = xs / 16, cy = ys / 16;
        int64_t Wp = 0, Vp = 0, Wc = 0, Vc = 0;
        for (int r = cy - 2; r <= cy + 2; ++r)
          for (int c = cx - 2; c <= cx + 2; ++c) {
            const int64_t v = P.at(r, c);
            // Zero means the sigma is computed. The cell is clamped before its gradient is taken;
            // otherwise a row or column outside the grid would compare two reads of one border
            // cell.
            const int64_t s = p.sw_adrc_force_sgm_inv0 ? p.sw_adrc_force_sgm_inv0
                                                        : sigma_of(static_cast<int>(clampi(r, 0, P.h - 1)),
                                                                   static_cast<int>(clampi(c, 0, P.w - 1)));
            // The distance uses the unclamped cell centre, 16 * c + 8, so a repeated border value
            // still loses weight as it lies farther out.
            const int64_t w = weight(xs - (16 * c + 8), ys - (16 * r + 8), p.sw_adrc_space_sgm_inv0, lg, v, s);
            Wp += w;
            Vp += w * v;
          }
        for (int k = 0; k < 3; ++k) {
          // Values come from two rows above the position their distance is measured to. With cy =
          // 1 the value rows are -2, -1 and 0 for distance rows 0, 1 and 2; the negative ones take
          // row 0 of the previous grid.
          const int r = cy - 3 + k, rd = cy - 1 + k;
          for (int c = cx - 1; c <= cx + 1; ++c) {
            const int64_t v = r < 0 ? P.at(0, c) : C.at(r, c);
            const int64_t w = weight(xs - (16 * c + 8), ys - (16 * rd + 8), p.sw_adrc_space_sgm_inv1, lg, v,
                                     p.sw_adrc_range_sgm_inv1);
            Wc += w;
            Vc += w * v;
          }
        }
        // A setting of 255 counts as 256, so the previous grid can take the whole weight and the
        // current one none. The pixel's own log joins with weight kk.
        const int64_t e = p.sw_adrc_weipre_frame == 255 ? 256 : p.sw_adrc_weipre_frame, kk = 128 * p.sw_adrc_weicur_pix;
        int64_t den = ((e * Wp + (256 - e) * Wc) >> 8) + kk;
        // Keeps the division defined when every weight has rounded to zero and the pixel's own
        // weight is zero.
        if (den == 0) den = 1;
        Bs = static_cast<uint16_t>((((e * Vp + (256 - e) * Vc) >> 8) + kk * lg) / den);
      }
      static const int cw[16] = {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048};
      static const int sw[16] = {256, 128, 128, 128, 128, 128, 64, 64, 64, 64, 128, 128, 128, 128, 128, 256};
      const int64_t Bb = (lg * (16 - p.sw_adrc_weig_bilat) + Bs * p.sw_adrc_weig_bilat) >> 4;
      // The cap equals the sum of the widths in cw, 8 * 1024 + 8 * 2048, so the curve is never
      // read past its last knot.
      const int64_t Cp = curve(p.sw_adrc_compres_y, cw, std::min<int64_t>((lg * p.sw_adrc_compres_scl) >> 11, 24576));
      // The widths in sw sum to 2048, so this cap keeps t within the last segment.
      const int64_t t = std::min<int64_t>((Bb * p.sw_adrc_lgrange_inv) >> 8, 2047);
      const int64_t s = curve(p.sw_adrc_scale_y0, sw, t);
      // Pulls the curve's scale towards 2048: a ratio of 0 leaves s as it is, a ratio of 2048
      // gives 2048 whatever s is.
      const int64_t q = ((s * (2048 - p.sw_adrc_hpdetail_ratio)) >> 11) + p.sw_adrc_hpdetail_ratio;
      // The gain as a log reduction: base plus boosted base-to-pixel difference, less the
      // compressed target. The lower clamp rules out brightening, and the upper one keeps the
      // shift in exp2neg within 15.
      const int64_t Gl = clampi((q * (Bb + (((Bb - lg) * p.sw_adrc_lpdetail_ratio) >> 11) - Cp)) >> 11, 0, 32767);
      const int64_t g = std::max<int64_t>(std::min<int64_t>(exp2neg(Gl), 32768), p.sw_adrc_min_ogain);
      // The gain has 15 fraction bits, so 32768 passes the pre-gained sample through, up to the
      // 12-bit limit.
      out[i] = static_cast<uint16_t>(std::min<int64_t>((pre[i] * g) >> 15, 4095));
      gains[i] = static_cast<uint16_t>(g);
      // The kernel leaves its input pre-gained, so the model does the same for the comparison.
      in[i] = static_cast<T>(pre[i]);
    }
}

// A scene that moves between frames.
std::vector<uint32_t> wide_scene(int W, int H, int frame) {
  // A new seed for each frame changes the samples as well as the pattern.
  auto f = seeded_frame(W, H, 12, 40 + frame);
  std::vector<uint32_t> w(f.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      // Blocks 9 wide and 11 high, shifted 3 pixels left per frame. Even a sample of 4095 times
      // 200 is 819000, which stays within 20 bits.
      const bool bright = ((x + 3 * frame) / 9 + y / 11) % 2 == 0;
      w[i] = f[i] * (bright ? 200u : 3u);
    }
  return w;
}

// State and model run on through the three frames, because each frame takes a different path: no
// history, history without motion, then both.
TEST(PipesimRawAdrc, KernelMatchesStepByStepModelOverThreeFrames) {
  struct Case {
    int W, H;
    bool large;
    int32_t force;
    int32_t range1 = -1;  // -1: the test settings' value
  };
  // Sigmas at 65535 and beyond (or negative) take the wide form of the
  // bilateral terms; widths cut cells short at the right edge.
  for (const Case c : {Case{37, 29, false, 0}, Case{70, 53, false, 0}, Case{71, 67, true, 0}, Case{45, 39, false, 700},
                       Case{5, 3, false, 0}, Case{64, 54, true, 0}, Case{9, 4, true, 0}, Case{1, 1, true, 0},
                       Case{45, 39, false, 65535, 65535}, Case{45, 39, true, 65536, 0}, Case{39, 45, false, -3, 7},
                       Case{49, 33, false, 0, 65536}, Case{97, 35, true, 0, -2}}) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << (c.large ? " large" : "") << " force " << c.force
                                    << " range1 " << c.range1);
    HdrRegs p = adrc_test_params();
    p.sw_adrc_big_en = c.large ? 1 : 0;
    p.sw_adrc_force_sgm_inv0 = c.force;
    if (c.range1 != -1) p.sw_adrc_range_sgm_inv1 = c.range1;
    std::vector<uint32_t> state(4096, 0);
    ModelState model;
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      auto in = wide_scene(c.W, c.H, frame);
      auto modelIn = in;
      // The fill is above 4095 and above unity gain, so an unwritten element cannot pass for a
      // result.
      std::vector<uint16_t> out(in.size(), 0xBEEF), gains(in.size(), 0xBEEF), wantOut, wantGains;
      adrc_kernel_wide(p, in.data(), out.data(), c.W, c.H, frame, state.data(), gains.data());
      model_adrc(p, modelIn, c.W, c.H, frame, model, wantOut, wantGains);
      ASSERT_EQ(out, wantOut);
      ASSERT_EQ(gains, wantGains);
      ASSERT_EQ(in, modelIn);  // pre-gained in place
      const size_t cells = model.grid.size();
      for (size_t k = 0; k < cells; ++k) ASSERT_EQ(state[kAdrcStateGridWord + k], model.grid[k]);
      // The motion follows directly after the grid's cells and exists only once a second frame has
      // run.
      if (frame > 0)
        for (size_t k = 0; k < cells; ++k) ASSERT_EQ(state[kAdrcStateGridWord + cells + k], model.motion[k]);
    }
  }
}

// The second frame takes the 16-bit path through the bilateral base as well, which the first one
// skips.
TEST(PipesimRawAdrc, TwelveBitPathMatchesModel) {
  const int W = 33, H = 21;
  HdrRegs p = adrc_test_params();
  std::vector<uint32_t> state(1024, 0);
  ModelState model;
  for (int frame = 0; frame < 2; ++frame) {
    auto in = seeded_frame(W, H, 12, 90 + frame);
    auto modelIn = in;
    std::vector<uint16_t> out(in.size()), gains(in.size()), wantOut, wantGains;
    adrc_kernel_12bit(p, in.data(), out.data(), W, H, frame, state.data(), gains.data());
    model_adrc(p, modelIn, W, H, frame, model, wantOut, wantGains);
    EXPECT_EQ(out, wantOut);
    EXPECT_EQ(gains, wantGains);
  }
}

TEST(PipesimRawAdrc, FramesUseBaseMotionAndStoredMotionInTurn) {
  const int W = 48, H = 40;
  HdrRegs p = adrc_test_params();
  p.sw_adrc_weig_bilat = 16;  // the base alone
  p.sw_adrc_edge_scl = 0;     // sigma from motion alone, far from saturation
  p.sw_adrc_motion_scl = 2;
  // 48 x 40 pixels make 3 x 3 cells, as 40 rows round up to three blocks.
  const size_t cells = size_t{3} * 3;
  {
    SCOPED_TRACE("frame 0: the smoothed log is the base; the state gets the grid, no motion");
    // Two different fills must give the same output, which shows that frame 0 reads nothing from
    // the grid or motion.
    std::vector<uint32_t> a(64, 0x5A5A5A5A), b(64, 0);
    auto in1 = wide_scene(W, H, 0), in2 = in1;
    std::vector<uint16_t> o1(in1.size()), o2(in1.size()), g1(in1.size()), g2(in1.size());
    adrc_kernel_wide(p, in1.data(), o1.data(), W, H, 0, a.data(), g1.data());
    adrc_kernel_wide(p, in2.data(), o2.data(), W, H, 0, b.data(), g2.data());
    EXPECT_EQ(o1, o2);
    EXPECT_TRUE(std::equal(a.begin() + 3, a.begin() + 3 + cells, b.begin() + 3));
    EXPECT_EQ(a[3 + cells], 0x5A5A5A5Au);  // no motion stored on the first frame
  }
  {
    SCOPED_TRACE("frame 1: the stored motion of an earlier input plays no part");
    // The moving pattern saturates the real motion (8191); stored zeros stand out.
    std::vector<uint32_t> s1(64, 0), s2(64, 0);
    std::vector<uint16_t> o(static_cast<size_t>(W) * H), g(o.size()), o1(o.size()), o2(o.size());
    auto f0 = wide_scene(W, H, 0);
    adrc_kernel_wide(p, f0.data(), o.data(), W, H, 0, s1.data(), g.data());
    s2 = s1;
    // The largest storable motion is planted in one copy; if frame 1 read it, the outputs would
    // part.
    for (size_t k = 0; k < cells; ++k) s2[3 + cells + k] = 8191;
    auto a = wide_scene(W, H, 1), b = a;
    // Kept aside because each kernel call overwrites its input with pre-gained samples.
    auto base = a;
    adrc_kernel_wide(p, a.data(), o1.data(), W, H, 1, s1.data(), g.data());
    adrc_kernel_wide(p, b.data(), o2.data(), W, H, 1, s2.data(), g.data());
    EXPECT_EQ(o1, o2);
    // The bilateral base differs from the smoothed log it replaces.
    HdrRegs plain = p;
    // Weight 0 drops the bilateral base altogether, so the grid held in s3 has no bearing on this
    // result.
    plain.sw_adrc_weig_bilat = 0;
    std::vector<uint32_t> s3 = s2;
    adrc_kernel_wide(plain, base.data(), o.data(), W, H, 1, s3.data(), g.data());
    EXPECT_NE(o, o1);
    SCOPED_TRACE("frame 2 reads it");
    auto c = wide_scene(W, H, 2), d = c;
    // Starting from the same state again leaves the zeroed motion as the only difference between
    // the two runs.
    s2 = s1;
    for (size_t k = 0; k < cells; ++k) s2[3 + cells + k] = 0;
    adrc_kernel_wide(p, c.data(), o1.data(), W, H, 2, s1.data(), g.data());
    adrc_kernel_wide(p, d.data(), o2.data(), W, H, 2, s2.data(), g.data());
    EXPECT_NE(o1, o2);
    SCOPED_TRACE("a forced previous-grid sigma makes it irrelevant again");
    // A forced sigma bypasses the computation that reads the motion.
    p.sw_adrc_force_sgm_inv0 = 500;
    s2 = s1;
    for (size_t k = 0; k < cells; ++k) s2[3 + cells + k] = 0;
    auto e = wide_scene(W, H, 2), f = e;
    adrc_kernel_wide(p, e.data(), o1.data(), W, H, 2, s1.data(), g.data());
    adrc_kernel_wide(p, f.data(), o2.data(), W, H, 2, s2.data(), g.data());
    EXPECT_EQ(o1, o2);
  }
}

// Frame 0 alone is enough to show the spread, with more than half of the gains strictly between
// 1024 and unity.
TEST(PipesimRawAdrc, TestSettingsSpreadTheGains) {
  // The fixtures above mean something only when the gains are neither all at the
  // floor nor all at unity.
  const int W = 40, H = 30;
  std::vector<uint32_t> state(256, 0);
  auto in = wide_scene(W, H, 0);
  std::vector<uint16_t> out(in.size()), gains(in.size());
  adrc_kernel_wide(adrc_test_params(), in.data(), out.data(), W, H, 0, state.data(), gains.data());
  const auto [lo, hi] = std::minmax_element(gains.begin(), gains.end());
  EXPECT_LT(*lo, 16000);
  EXPECT_GT(*hi, 20000);
  EXPECT_GT(std::count_if(gains.begin(), gains.end(), [](uint16_t g) { return g > 1024 && g < 32768; }),
            static_cast<long>(gains.size() / 2));
}

TEST(PipesimRawAdrc, GainsStayWithinMinimumAndUnity) {
  const int W = 40, H = 30;
  for (const int32_t minGain : {0, 4000, 32768}) {
    SCOPED_TRACE(minGain);
    HdrRegs p = adrc_test_params();
    p.sw_adrc_min_ogain = minGain;
    std::vector<uint32_t> state(256, 0);
    auto in = wide_scene(W, H, 0);
    std::vector<uint16_t> out(in.size()), gains(in.size());
    adrc_kernel_wide(p, in.data(), out.data(), W, H, 0, state.data(), gains.data());
    for (size_t i = 0; i < in.size(); ++i) {
      // After the call, in[] holds pre-gained samples, so the output can be recomputed from it and
      // the gain exactly.
      ASSERT_GE(gains[i], std::min(minGain, 32768));
      ASSERT_LE(gains[i], 32768);
      ASSERT_EQ(out[i], std::min<uint64_t>((uint64_t{in[i]} * gains[i]) >> 15, 4095));
    }
    if (minGain == 32768) EXPECT_TRUE(std::all_of(gains.begin(), gains.end(), [](uint16_t g) { return g == 32768; }));
  }
}

TEST(PipesimRawAdrc, ProcessingPathsAndHeader) {
  const int W = 24, H = 16;
  const size_t n = size_t{W} * H;
  struct Case {
    const char* what;
    int formatCode, bitDepth, dGain;
    bool core;
    int outDepth, outDGain;
  };
  // 1024 is unity digital gain. The merged frame leaves with 12 bits and its gain reset to unity;
  // 12-bit input keeps its own gain, and above unity it still goes through the kernel.
  const Case cases[] = {
      {"merged frame", 2, 20, 2048, true, 12, 1024},
      {"12-bit, unity digital gain: pass-through", 3, 12, 1024, false, 12, 1024},
      {"12-bit, digital gain above unity", 3, 12, 1536, true, 12, 1536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImagePair im(W, H, c.formatCode, 1, 3, c.bitDepth);
    im.in->common.dGain = c.dGain;
    const auto f = seeded_frame(W, H, 12, 5);
    if (c.bitDepth == 12) {
      std::copy(f.begin(), f.end(), im.in16(0));
    } else {
      // Times 64 lifts 12-bit samples to at most 262080, inside the 20 bits declared.
      for (size_t i = 0; i < n; ++i) im.in32()[i] = f[i] * 64u;
    }
    std::vector<uint16_t> plane(n, 0xBEEF);
    im.in->common.toneWork = plane.data();
    auto m = zeroed_module<vxisp_adrc>();
    std::vector<uint32_t> state(256);
    // The state buffer must be handed over before processing, since the module's object starts
    // zeroed.
    m->handover.buffers[0] = state.data();
    m->handover.bytes[0] = state.size() * sizeof(state[0]);
    EXPECT_EQ(vxisp_adrc::processing(m.get(), im.in.get(), im.out.get()), 0);
    EXPECT_EQ(im.out->formatCode, 3);
    EXPECT_EQ(im.out->common.bitDepth, c.outDepth);
    EXPECT_EQ(im.out->common.dGain, c.outDGain);
    if (!c.core) {
      EXPECT_TRUE(std::equal(f.begin(), f.end(), im.out16(0)));
      // Unity in 15 fraction bits, as gain_collect is told.
      EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint16_t g) { return g == 32768; }));
    } else {
      EXPECT_TRUE(std::none_of(plane.begin(), plane.end(), [](uint16_t g) { return g == 0xBEEF; }));
      EXPECT_TRUE(std::all_of(im.out16(0), im.out16(0) + n, [](uint16_t v) { return v <= 4095; }));
    }
  }
}

}  // namespace
