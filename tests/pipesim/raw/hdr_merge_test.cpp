// HDR merge: the kernel against a step-by-step model of the rules on seeded
// frames of odd sizes, the blend edge cases, the exposure check with its exact
// bytes, the console lines and the module's header changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "pipesim/raw/drc_fixed.h"
#include "pipesim/raw/hdr_merge.h"
#include "hdr_test_params.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Written as byte escapes so the comparison is exact whatever encoding the source file is read in.
const std::string kWarning =
    "\xc6\xd8\xb9\xe2\xb2\xce\xca\xfd\xbb\xf2\xd6\xa1\xca\xfd\xc5\xe4\xd6\xc3\xd3\xd0\xce\xf3\xa3\xa1\n";

// Gains are in units of 1/64, so 256, 128 and 64 mean 4, 2 and 1. Each inverse is 2^18 divided by
// its gain: 2^18 / 256 = 1024. The two l curves fall and the e curve rises to its cap, since 64 *
// 16 = 1024 becomes 1023.
HdrRegs default_params(int mode) {
  HdrRegs p{};
  p.sw_hdrmge_mode = mode;
  // 255 is the special value that the merge counts as 256, while 240 below is taken as it stands,
  // so both paths are used.
  p.sw_hdrmge_ms_dif_0p8 = 255;
  p.sw_hdrmge_lm_dif_0p9 = 240;
  p.sw_hdrmge_ms_dif_0p15 = 3;
  p.sw_hdrmge_lm_dif_0p15 = 5;
  p.sw_hdrmge_gain0 = 256;  // exposure 0 a quarter of the longest
  p.sw_hdrmge_gain0_inv = 1024;
  p.sw_hdrmge_gain1 = 128;
  p.sw_hdrmge_gain1_inv = 2048;
  p.sw_hdrmge_gain2 = 64;
  for (int i = 0; i < kHdrCurvePoints; ++i) {
    p.sw_hdrmge_l0_y[i] = std::max(0, 1023 - 70 * i);
    p.sw_hdrmge_l1_y[i] = std::max(0, 1023 - 50 * i);
    p.sw_hdrmge_e_y[i] = std::min(1023, 64 * i);
  }
  return p;
}

// ---- step-by-step model --------------------------------------------------------
struct Plane {
  int w, h;
  std::vector<int64_t> v;
  int64_t at(int y, int x) const { return v[static_cast<size_t>(y) * w + x]; }
  int64_t clamped(int y, int x) const { return at(std::clamp(y, 0, h - 1), std::clamp(x, 0, w - 1)); }
};

// Largest sample of the 3 x 3 neighbourhood. The position itself may lie outside the frame, which
// model_merge relies on at the borders.
int64_t dilated_outside(const Plane& slot, int y, int x) {
  int64_t m = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) m = std::max(m, slot.clamped(y + dy, x + dx));
  return m;
}

// The weights 1-2-1 in both directions add up to 16, so the shift restores the scale and rounds
// down: a flat 100 stays 100, and a lone 16 in the centre gives 64 >> 4 = 4.
int64_t smooth_clamped(const Plane& p, int y, int x) {
  const int k[3] = {1, 2, 1};
  int64_t s = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) s += k[dy + 1] * k[dx + 1] * p.clamped(y + dy, x + dx);
  return s >> 4;
}

// The weights are three planes one after another, so exposure f of pixel i is at f * n + i.
struct ModelResult {
  std::vector<uint32_t> out;
  std::vector<uint16_t> weights;
  int mean;
};

// Filters each exposure, derives a weight for each neighbouring pair, then blends the unfiltered
// samples. B is the sample depth and must be at least 10 for the shifts below.
ModelResult model_merge(const HdrRegs& p, const std::vector<std::vector<uint16_t>>& slots, int W, int H, int B) {
  const size_t n = static_cast<size_t>(W) * H;
  std::vector<Plane> S(3), K(3);
  for (int f = 0; f < 3; ++f) {
    Plane slot{W, H, std::vector<int64_t>(slots[f].begin(), slots[f].end())};
    Plane D{W, H, std::vector<int64_t>(n)};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) D.v[static_cast<size_t>(y) * W + x] = dilated_outside(slot, y, x);
    // Outside the frame the dilation is computed afresh from the clamped slot instead of repeating
    // D's edge. At x = -1 the window sees column 0 alone, while D at x = 0 also sees column 1, so
    // a bright column 1 would give different results.
    auto d_at = [&](int y, int x) {
      return (y < 0 || y >= H || x < 0 || x >= W) ? dilated_outside(slot, y, x) : D.at(y, x);
    };
    K[f] = S[f] = Plane{W, H, std::vector<int64_t>(n)};
    const int k[3] = {1, 2, 1};
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        // The minimum starts at 4095 and so can't exceed it, even for 14-bit samples. At that
        // depth 4095 >> 4 = 255 is below 512, and X then returns 0.
        int64_t mn = 4095, s = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            mn = std::min(mn, d_at(y + dy, x + dx));
            s += k[dy + 1] * k[dx + 1] * d_at(y + dy, x + dx);
          }
        K[f].v[static_cast<size_t>(y) * W + x] = mn;
        S[f].v[static_cast<size_t>(y) * W + x] = s >> 4;
      }
    }
  }
  // Looks up the exposure curve on a 10-bit scale. Below 512 the result is 0; above, 17 points 32
  // apart are interpolated with rounding. With the default curve, v = 600 gives d = 88, j = 2, r =
  // 24 and (128 * 8 + 192 * 24 + 16) >> 5 = 176. The top value 1023 uses j = 15, so j + 1 is still
  // the last point.
  auto X = [&](int f, size_t i) -> int64_t {
    const int64_t v = static_cast<uint16_t>(K[f].v[i] >> (B - 10));
    if (v < 512) return 0;
    const int64_t d = v - 512, j = d >> 5, r = d - 32 * j;
    return (p.sw_hdrmge_e_y[j] * (32 - r) + p.sw_hdrmge_e_y[j + 1] * r + 16) >> 5;
  };
  // Turns 255 into 256 so that the later shift by 8 leaves the gain whole instead of slightly
  // reduced.
  auto dif = [](int32_t r) -> int64_t { return (r & 0xFFFF) == 255 ? 256 : (r & 0xFFFF); };
  // Computes how much of exposure f to prefer over f + 1. The gain-matched difference plus an
  // offset indexes curve l, the result is scaled by the exposure curve of f + 1, and the plane is
  // smoothed.
  auto pair = [&](int f, int64_t g, int64_t scaled, int64_t off, int64_t inv, const int32_t* l) {
    Plane out{W, H, std::vector<int64_t>(n)};
    for (size_t i = 0; i < n; ++i) {
      const int64_t a = (S[f].v[i] * g) >> (B - 4);
      const int64_t b = (S[f + 1].v[i] * scaled) >> (B - 4);
      int64_t t = a - b + off;
      if (t < 0) t = 0;
      // Equal exposures leave just the offset: with the defaults t = 48 and M = (48 * 1024) >> 12
      // = 12. The curve then gives (1023 * 4 + 953 * 12 + 8) >> 4 = 971.
      const int64_t M = std::min<int64_t>((t * inv) >> 12, 1023);
      int64_t L;
      if (M <= 256) {
        // At M = 256, j is 16 and r is 0. The test on r keeps the sum from reading l[17], one past
        // the curve.
        const int64_t j = M >> 4, r = M - 16 * j;
        L = (l[j] * (16 - r) + (r ? l[j + 1] * r : 0) + 8) >> 4;
      } else {
        L = 1023;
      }
      int64_t x = X(f + 1, i);
      // Without this step a full curve would still take a little off L, because 1023 / 1024 is
      // below one.
      if (x == 1023) x = 1024;
      out.v[i] = static_cast<uint16_t>((x * static_cast<uint16_t>(L)) >> 10);
    }
    Plane sm{W, H, std::vector<int64_t>(n)};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) sm.v[static_cast<size_t>(y) * W + x] = smooth_clamped(out, y, x);
    return sm;
  };
  const int64_t g0 = p.sw_hdrmge_gain0, g1 = p.sw_hdrmge_gain1, g2 = p.sw_hdrmge_gain2;
  // For the defaults the first pair gets a scaled gain of (256 * 128) >> 8 = 128 and an offset of
  // (3 * 256) >> 4 = 48.
  const Plane P01 = pair(0, g0, (dif(p.sw_hdrmge_ms_dif_0p8) * g1) >> 8, ((p.sw_hdrmge_ms_dif_0p15 & 0xFFFF) * g0) >> 4,
                         p.sw_hdrmge_gain0_inv & 0xFFFF, p.sw_hdrmge_l0_y);
  const Plane P12 = pair(1, g1, (dif(p.sw_hdrmge_lm_dif_0p9) * g2) >> 8, ((p.sw_hdrmge_lm_dif_0p15 & 0xFFFF) * g1) >> 4,
                         p.sw_hdrmge_gain1_inv & 0xFFFF, p.sw_hdrmge_l1_y);
  ModelResult r;
  r.out.resize(n);
  r.weights.resize(3 * n);
  uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    // Q is the share of exposures 0 and 1 together against exposure 2. Mode 1 fixes it at 1024,
    // which makes w2 zero for every pixel.
    const int64_t Q = (P12.v[i] == 1023 || p.sw_hdrmge_mode == 1) ? 1024 : P12.v[i];
    const int64_t P = P01.v[i] == 1023 ? 1024 : P01.v[i];
    // w2 takes the remainder, so the three add up to exactly 1024 despite rounding. P = 512 and Q
    // = 768 give 384, 480 and 160.
    const int64_t w0 = (P * Q) >> 10, w1 = ((1024 - w0) * Q) >> 10, w2 = 1024 - w1 - w0;
    const int64_t g[3] = {g0, g1, g2}, w[3] = {w0, w1, w2};
    int64_t acc = 0;
    for (int f = 0; f < 3; ++f) {
      // The gain's unit is 64, so gain 256 turns a sample of 1000 into 4000.
      acc += ((g[f] * slots[f][i]) >> 6) * w[f];
      // Only the stored copy is limited to 1023; the blend above uses the full 1024.
      r.weights[f * n + i] = static_cast<uint16_t>(std::min<int64_t>(w[f], 1023));
    }
    r.out[i] = static_cast<uint32_t>(acc >> 10);
    total += r.out[i];
  }
  r.mean = static_cast<int>(static_cast<double>(total) / n);
  return r;
}

// Three exposures of one scene: exposure f is the long one scaled down by its gain.
std::vector<std::vector<uint16_t>> scene(int W, int H, uint32_t seed, const HdrRegs& p) {
  // Each exposure is the base divided by its relative gain: with the default gains, 4000 becomes
  // 1000, 2000 and 4000. Very small frames get no moving object, because its row or column range
  // is empty there.
  const auto base = seeded_frame(W, H, 12, seed);
  const int32_t g[3] = {p.sw_hdrmge_gain0, p.sw_hdrmge_gain1, p.sw_hdrmge_gain2};
  std::vector<std::vector<uint16_t>> s(3, std::vector<uint16_t>(base.size()));
  for (int f = 0; f < 3; ++f)
    for (size_t i = 0; i < base.size(); ++i) s[f][i] = static_cast<uint16_t>(std::min(4095, base[i] * 64 / g[f]));
  // A moving object in the long exposure only.
  for (int y = H / 3; y < H / 2; ++y)
    for (int x = W / 4; x < W / 2; ++x) s[2][static_cast<size_t>(y) * W + x] = 3000;
  return s;
}

ModelResult run_kernel(const HdrRegs& p, const std::vector<std::vector<uint16_t>>& s, int W, int H) {
  ModelResult r;
  // The fill patterns make any output or weight the kernel fails to write show up as a mismatch.
  r.out.assign(static_cast<size_t>(W) * H, 0xDEADBEEF);
  r.weights.assign(3 * r.out.size(), 0xBEEF);
  const uint16_t* slots[3] = {s[0].data(), s[1].data(), s[2].data()};
  r.mean = hdr_merge_kernel(p, slots, r.out.data(), W, H, 12, r.weights.data());
  return r;
}

TEST(PipesimRawHdrMerge, KernelMatchesStepByStepModel) {
  struct Case {
    int W, H, mode;
    uint32_t seed;
  };
  // The frames one column wide or one row high put every pixel on a border, where the clamping
  // rules decide the result.
  for (const Case c : {Case{37, 23, 2, 1}, Case{64, 54, 1, 2}, Case{5, 3, 2, 3}, Case{1, 7, 2, 4}, Case{9, 1, 1, 5}}) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " mode " << c.mode);
    const HdrRegs p = default_params(c.mode);
    const auto s = scene(c.W, c.H, c.seed, p);
    const ModelResult want = model_merge(p, s, c.W, c.H, 12);
    const ModelResult got = run_kernel(p, s, c.W, c.H);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.weights, want.weights);
    EXPECT_EQ(got.mean, want.mean);
  }
}

// Other sample depths, and jagged curves over the whole 0..1023 range.
TEST(PipesimRawHdrMerge, KernelMatchesModelAtOtherDepthsAndJaggedCurves) {
  struct Case {
    int W, H, bits;
    bool wild;
  };
  for (const Case c : {Case{33, 19, 10, false}, Case{40, 9, 14, false}, Case{31, 17, 12, true}, Case{18, 21, 10, true}, Case{27, 13, 14, true}}) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " " << c.bits << " bits" << (c.wild ? " jagged" : ""));
    HdrRegs p = default_params(2);
    if (c.wild) {
      for (int k = 0; k < 17; ++k) {
        // The multipliers make the points jump up and down within 0..1023, starting 0, 389, 778,
        // 143, so interpolation is tested on falling as well as rising segments.
        p.sw_hdrmge_l0_y[k] = (k * 389) % 1024;
        p.sw_hdrmge_l1_y[k] = 1023 - (k * 211) % 1024;
        p.sw_hdrmge_e_y[k] = (k * 577) % 1024;
      }
    }
    auto s = scene(c.W, c.H, 40 + c.W, p);
    const int top = (1 << c.bits) - 1;
    // Rescales the 12-bit scene and adds its two low bits, so deeper samples aren't all multiples
    // of 4. At 14 bits 1001 becomes 4004 + 1 = 4005, at 10 bits 250 + 1 = 251.
    for (auto& f : s)
      for (auto& v : f) v = static_cast<uint16_t>(std::min<int>(v * (top + 1) / 4096 + (v & 3), top));
    const ModelResult want = model_merge(p, s, c.W, c.H, c.bits);
    // run_kernel is fixed at 12 bits, so the call is spelled out here with the same fill patterns.
    ModelResult got;
    got.out.assign(static_cast<size_t>(c.W) * c.H, 0xDEADBEEF);
    got.weights.assign(3 * got.out.size(), 0xBEEF);
    const uint16_t* slots[3] = {s[0].data(), s[1].data(), s[2].data()};
    got.mean = hdr_merge_kernel(p, slots, got.out.data(), c.W, c.H, c.bits, got.weights.data());
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.weights, want.weights);
    EXPECT_EQ(got.mean, want.mean);
  }
}

TEST(PipesimRawHdrMerge, BlendEdgeCases) {
  const int W = 21, H = 15;
  const size_t n = size_t{W} * H;
  {
    SCOPED_TRACE("two exposures: W2 is 0, slot 2 has no effect");
    const HdrRegs p = default_params(1);
    auto s = scene(W, H, 7, p);
    const ModelResult a = run_kernel(p, s, W, H);
    for (auto& v : s[2]) v = static_cast<uint16_t>(4095 - v);
    const ModelResult b = run_kernel(p, s, W, H);
    EXPECT_EQ(a.out, b.out);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(a.weights[2 * n + i], 0);
      // With w2 at 0 the other two share 1024: a stored 300 needs 724 beside it. The min covers W0
      // = 0, where W1 is 1024 but is stored as 1023.
      ASSERT_EQ(std::min(1024 - a.weights[i], 1023), a.weights[n + i]);
    }
  }
  {
    SCOPED_TRACE("exposure 1 below 512 on the 10-bit scale: X1 = 0 removes exposure 0");
    HdrRegs p = default_params(2);
    auto s = scene(W, H, 8, p);
    // 2047 >> 2 is 511, the last value for which X returns 0. The pair weight is then 0
    // everywhere, so inverting exposure 0 afterwards must change nothing.
    for (auto& v : s[1]) v = std::min<uint16_t>(v, 2047);
    const ModelResult a = run_kernel(p, s, W, H);
    for (auto& v : s[0]) v = static_cast<uint16_t>(4095 - v);
    const ModelResult b = run_kernel(p, s, W, H);
    EXPECT_EQ(a.out, b.out);
    EXPECT_TRUE(std::all_of(a.weights.begin(), a.weights.begin() + n, [](uint16_t w) { return w == 0; }));
  }
  {
    SCOPED_TRACE("identical slots at unity gains give the picture back; weights at most 1023");
    HdrRegs p = default_params(2);
    // Gain 64 leaves samples as they are, and the weights add up to 1024, so the blend returns the
    // input exactly however the weights are split.
    p.sw_hdrmge_gain0 = p.sw_hdrmge_gain1 = p.sw_hdrmge_gain2 = 64;
    const auto base = seeded_frame(W, H, 12, 9);
    const std::vector<std::vector<uint16_t>> s(3, base);
    const ModelResult r = run_kernel(p, s, W, H);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(r.out[i], base[i]) << i;
    EXPECT_TRUE(std::all_of(r.weights.begin(), r.weights.end(), [](uint16_t w) { return w <= 1023; }));
  }
  {
    SCOPED_TRACE("a full exposure curve (1023) counts as 1024: bright exposure 1 takes exposure 0 whole");
    HdrRegs p = default_params(1);
    // 4000 >> 2 = 1000 lies in the upper half of the scale, so X gives 1023. With curve l flat at
    // 1023 too, the difference between the exposures has no influence.
    for (int& e : p.sw_hdrmge_e_y) e = 1023;
    for (int& l : p.sw_hdrmge_l0_y) l = 1023;
    std::vector<std::vector<uint16_t>> s(3, std::vector<uint16_t>(n, 4000));
    for (auto& v : s[0]) v = 1000;
    const ModelResult r = run_kernel(p, s, W, H);
    // W0 = 1024 (lowered to 1023 in the plane), W1 = 0: out = (G0 x 1000) >> 6.
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(r.out[i], (256u * 1000) >> 6);
      ASSERT_EQ(r.weights[i], 1023);
      ASSERT_EQ(r.weights[n + i], 0);
    }
  }
}

TEST(PipesimRawHdrMerge, ExposureCheckLines) {
  const float nearest = 0.1f;  // the float nearest 0.1 lies above the double 0.1
  struct Case {
    const char* what;
    float time[3], gain[3];
    // warnings is the number of kWarning lines expected, one for each exposure that fails plus one
    // for a low gain0. Mode 1 checks two exposures; 2 and above check three.
    int mode, gain0, warnings;
  };
  const Case cases[] = {
      {"boundaries pass", {0.09f, 0.01f, 0.001f}, {1.0f, 256.0f, 16.0f}, 2, 64, 0},
      {"float nearest 0.1 warns", {0.01f, nearest, 0.01f}, {1, 1, 1}, 2, 64, 1},
      {"zero time and low gain", {0.0f, 0.01f, 0.01f}, {1, 0.5f, 1}, 2, 64, 2},
      {"gain above 256", {0.01f, 0.01f, 0.01f}, {1, 1, 256.5f}, 2, 64, 1},
      {"exposure past the mode not checked", {0.01f, 0.01f, 0.0f}, {1, 1, 1}, 1, 64, 0},
      {"low G0 warns once more", {0.01f, 0.01f, 0.0f}, {1, 1, 1}, 2, 63, 2},
      {"mode above 2 checks three", {0.0f, 0.0f, 0.0f}, {1, 1, 1}, 7, 64, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HdrRegs p = default_params(c.mode);
    p.sw_hdrmge_gain0 = c.gain0;
    ConsoleCapture cap;
    hdr_merge_check_exposures(p, c.time, c.gain);
    std::string want;
    for (int i = 0; i < c.warnings; ++i) want += kWarning;
    char line[256];
    // All three values are printed even in mode 1, and the two lines come after the warnings.
    std::snprintf(line, sizeof line, "|||||||||||||| Exposure Time: %f %f %f\n|||||||||||||| Exposure Gain: %f %f %f\n",
                  c.time[0], c.time[1], c.time[2], c.gain[0], c.gain[1], c.gain[2]);
    EXPECT_EQ(cap.text(), want + line);
  }
}

TEST(PipesimRawHdrMerge, ProcessingWritesMergedFrameAndHeader) {
  const int W = 23, H = 11;
  const size_t n = size_t{W} * H;
  ImagePair im(W, H, 1, 3);
  HdrRegs p = default_params(2);
  auto s = scene(W, H, 11, p);
  for (int f = 0; f < 3; ++f) std::copy(s[f].begin(), s[f].end(), im.in16(f));
  // These times and gains are within the accepted limits, so the console text below begins without
  // a warning.
  for (int f = 0; f < 3; ++f) {
    im.in->common.expTime[f] = 0.01f * (f + 1);
    im.in->common.expGain[f] = 2.0f;
  }
  std::vector<uint16_t> weights(3 * n, 0xBEEF);
  // The module writes its weight planes into this caller-owned buffer, which must hold three
  // planes of n.
  im.in->common.hdrMergeWork = weights.data();
  auto m = zeroed_module<vxisp_hdr_merge>();
  m->regs = p;
  ConsoleCapture cap;
  EXPECT_EQ(vxisp_hdr_merge::processing(m.get(), im.in.get(), im.out.get()), 0);
  const ModelResult want = model_merge(p, s, W, H, 12);
  EXPECT_EQ(std::vector<uint32_t>(im.out32(), im.out32() + n), want.out);
  EXPECT_EQ(weights, want.weights);
  // The header must announce the merged format and its 20 bits, the same values the flow test sets
  // up as input for tone mapping.
  EXPECT_EQ(im.out->formatCode, 2);
  EXPECT_EQ(im.out->common.bitDepth, 20);
  EXPECT_EQ(cap.text(),
            "|||||||||||||| Exposure Time: 0.010000 0.020000 0.030000\n"
            "|||||||||||||| Exposure Gain: 2.000000 2.000000 2.000000\n"
            "The mean value of merge result is : " + std::to_string(want.mean) + "\n");
}

}  // namespace
