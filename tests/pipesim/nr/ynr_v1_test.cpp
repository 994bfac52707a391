// Y_NR V1: the tile loop (sizes, mirrors, 8-bit path, clamps, the format
// message), the detail-band shrink and the approximation-band filter.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../console_capture.h"
#include "ynr_test_support.h"

using namespace pipesim;
using namespace pipesim_test;
using namespace ynr_test;

namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// The frame loop.

TEST(YnrV1Frame, FlatFramesOfAnySizeComeBackUnchanged) {
  const struct {
    int W, H;
  } sizes[] = {{64, 54}, {100, 150}, {33, 200}, {130, 129}, {96, 256}};
  for (const auto& s : sizes) {
    for (int value : {0, 1, 512, 1023}) {
      SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " value " << value);
      ModulePtr m = make_module(s.W, s.H, 10, kWord422x10);
      const size_t n = static_cast<size_t>(s.W) * s.H;
      std::vector<uint16_t> in(n + 64, static_cast<uint16_t>(value)), out(n + 64, 0xBEEF);
      ynr_v1_process(m.get(), in.data(), s.W, s.H, 10, out.data());
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], value) << i;
      for (size_t i = n; i < n + 64; ++i) ASSERT_EQ(out[i], 0xBEEF) << "written past the plane at " << i;
    }
  }
}

TEST(YnrV1Frame, EverySampleOfANonMultipleFrameIsWritten) {
  const int W = 70, H = 140;
  ModulePtr m = make_module(W, H, 10, kWord422x10);
  const std::vector<uint16_t> in = luma(Pattern::Noise, W, H, 10, 5);
  std::vector<uint16_t> out(in.size(), 0xFFFF);
  ynr_v1_process(m.get(), in.data(), W, H, 10, out.data());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_LE(out[i], 1023) << i;
}

TEST(YnrV1Frame, NoiseIsReducedAndEdgesKept) {
  const int W = 96, H = 128;
  ModulePtr m = make_module(W, H, 10, kWord422x10);
  // Noise of about 18 codes against curves of sigma 20 and noise scales of 8.
  for (int k = 0; k < kYnrCurvePoints; ++k) {
    m->regs.noiseSigma_fix[k] = m->regs.loFreqNoiseSigma_fix[k] = m->regs.hiFreqLumaNoiseSigma_fix[k] = 160;
  }
  for (int l = 0; l < 4; ++l) {
    for (int b = 0; b < 3; ++b) m->regs.ciISO_fix[l][b] = 256;
    m->regs.loFreqNoiseCi_fix[l] = 256;
  }
  const std::vector<uint16_t> in = luma(Pattern::Noise, W, H, 10, 9);
  std::vector<uint16_t> out(in.size());
  ynr_v1_process(m.get(), in.data(), W, H, 10, out.data());
  EXPECT_LT(variance_about(out, out.size(), 512), 0.25 * variance_about(in, in.size(), 512));
  // At the ordinary strength a step edge stays where it is.
  ModulePtr plain = make_module(W, H, 10, kWord422x10);
  const std::vector<uint16_t> step = luma(Pattern::Step, W, H, 10);
  ynr_v1_process(plain.get(), step.data(), W, H, 10, out.data());
  EXPECT_NEAR(out[10 * W + 10], 256, 2);
  EXPECT_NEAR(out[10 * W + W - 10], 768, 2);
}

// Sample values are their image row: the copy shows which row each copy row read.
TEST(YnrV1Frame, InputCopyMirrorsAboutTheWindow) {
  const int W = 64, H = 400;
  std::vector<uint16_t> in(static_cast<size_t>(W) * H);
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) in[r * W + c] = static_cast<uint16_t>(r * 2 + (c & 1));
  }
  std::vector<int32_t> copy(kYnrWinW * kYnrCopyH);
  auto row_of = [&](int l) { return copy[l * kYnrWinW + 32] / 2; };

  // First tile row: image rows -34..-1 come from rows 34..1.
  ynr_fill_input_copy(in.data(), W, H, 0, 0, 0, copy.data());
  for (int l = 0; l < 34; ++l) EXPECT_EQ(row_of(l), 34 - l) << l;
  for (int l = 34; l < 194; ++l) EXPECT_EQ(row_of(l), l - 34) << l;
  // The window ends at row 159; rows 160 and 161 mirror about it.
  EXPECT_EQ(row_of(194), 158);
  EXPECT_EQ(row_of(195), 157);

  // An interior tile: the two extra rows above mirror about the window's first
  // row (r0 - 30, r0 - 31), not the image rows r0 - 34, r0 - 33; likewise below.
  ynr_fill_input_copy(in.data(), W, H, 128, 0, 0, copy.data());
  EXPECT_EQ(row_of(0), 98);
  EXPECT_EQ(row_of(1), 97);
  EXPECT_EQ(row_of(2), 96);
  EXPECT_EQ(row_of(193), 287);
  EXPECT_EQ(row_of(194), 286);
  EXPECT_EQ(row_of(195), 285);

  // The last tile row of a 400-row frame mirrors at row 399.
  ynr_fill_input_copy(in.data(), W, H, 384, 0, 0, copy.data());
  EXPECT_EQ(row_of(2 + 32 + 15), 399);
  EXPECT_EQ(row_of(2 + 32 + 16), 398);

  // Columns of the first tile: -32..-1 come from 32..1; the last tile of a
  // 64-wide frame mirrors at column 63.
  for (int j = 0; j < 32; ++j) EXPECT_EQ(copy[2 * kYnrWinW + j] & 1, (32 - j) & 1) << j;
  ynr_fill_input_copy(in.data(), W, H, 0, 32, 0, copy.data());
  EXPECT_EQ(copy[40 * kYnrWinW + 63] & 1, 1);  // image column 63
  EXPECT_EQ(copy[40 * kYnrWinW + 64] & 1, 0);  // 64 reads 62

  // The 8-bit path enters at four times the sample.
  ynr_fill_input_copy(in.data(), W, H, 128, 0, 2, copy.data());
  EXPECT_EQ(copy[2 * kYnrWinW + 32], 4 * in[96 * W]);
}

// Stage operations that record or change the pyramid, for the loop's own tests.
struct Recorder {
  static int32_t coarseLl;
  static int32_t lowDelta;
  static void none(vxisp_ynr*, int32_t*, int, int, int, int16_t, int16_t, YnrWork&) {}
  static void record(vxisp_ynr*, int32_t* a, int, int, int, int16_t, int16_t, YnrWork&) { coarseLl = a[2 * 12 + 2]; }
  static void shift_ll(vxisp_ynr*, int32_t* a, int W, int H, int level, int16_t, int16_t, YnrWork&) {
    if (level != 0) return;
    for (int r = 0; r < H / 2; ++r) {
      for (int c = 0; c < W / 2; ++c) a[r * W + c] += lowDelta;
    }
  }
};
int32_t Recorder::coarseLl = 0;
int32_t Recorder::lowDelta = 0;

TEST(YnrV1Frame, EightBitSamplesEnterTimesFourAndLeaveDividedByFour) {
  const int W = 64, H = 64;
  for (int bits : {8, 10}) {
    SCOPED_TRACE(bits);
    ModulePtr m = make_module(W, H, bits, bits == 8 ? kWord422x8 : kWord422x10);
    const std::vector<uint16_t> in(W * H, 100);
    std::vector<uint16_t> out(W * H);
    ynr_tile_frame(m.get(), in.data(), W, H, bits, out.data(),
                   {Recorder::record, Recorder::none, Recorder::none, Recorder::shift_ll});
    EXPECT_EQ(Recorder::coarseLl, bits == 8 ? 400 : 100);
    // +3 on the finest LL is three quarters of a code at 8 bits: dropped.
    Recorder::lowDelta = 3;
    ynr_tile_frame(m.get(), in.data(), W, H, bits, out.data(),
                   {Recorder::none, Recorder::none, Recorder::none, Recorder::shift_ll});
    EXPECT_EQ(out[20 * W + 20], bits == 8 ? 100 : 103);
    Recorder::lowDelta = 0;
  }
}

TEST(YnrV1Frame, OutputIsClampedToTheDepth) {
  const int W = 64, H = 64;
  const struct {
    int bits, delta, expected;
  } rows[] = {{10, 5000, 1023}, {9, 5000, 511}, {10, -5000, 0}, {12, 2500, 2047}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.bits << " bits, delta " << row.delta);
    ModulePtr m = make_module(W, H, row.bits, kWord422x10);
    const std::vector<uint16_t> in(W * H, 300);
    std::vector<uint16_t> out(W * H);
    Recorder::lowDelta = row.delta;
    ynr_tile_frame(m.get(), in.data(), W, H, row.bits, out.data(),
                   {Recorder::none, Recorder::none, Recorder::none, Recorder::shift_ll});
    Recorder::lowDelta = 0;
    for (uint16_t v : out) ASSERT_EQ(v, row.expected);
  }
}

TEST(YnrV1Frame, UnexpectedFormatIsReportedOncePerFrame) {
  const int W = 64, H = 54;
  const struct {
    uint32_t word;
    bool reported;
  } rows[] = {{0x10014241u, false}, {0x1000f221u, false}, {0x10018441u, false}, {0x10010240u, false},
              {0x10010251u, true},  {0x00000000u, true},  {0x20018081u, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.word);
    ModulePtr m = make_module(W, H, 10, row.word);
    const std::vector<uint16_t> in = luma(Pattern::Ramp, W, H, 10);
    std::vector<uint16_t> out(in.size()), reference(in.size());
    ConsoleCapture console;
    for (int frame = 0; frame < 2; ++frame) ynr_v1_process(m.get(), in.data(), W, H, 10, out.data());
    char expected[64];
    std::snprintf(expected, sizeof expected, "TR_ERROR: write file fmt(%x) error\n", row.word);
    EXPECT_EQ(count(console.text(), expected), row.reported ? 2u : 0u) << console.text();
    // The frame is denoised all the same.
    ModulePtr good = make_module(W, H, 10, kWord422x10);
    ynr_v1_process(good.get(), in.data(), W, H, 10, reference.data());
    EXPECT_EQ(out, reference);
  }
}

// ---------------------------------------------------------------------------
// Detail-band shrink, on the level-2 array (24 x 48; bands 12 x 24; region rows
// 2..21, columns 2..9) and the level-3 array (12 x 24).

struct LevelArray {
  int W, H;
  std::vector<int32_t> a;
  LevelArray(int w, int h, int ll) : W(w), H(h), a(w * h, 0) {
    for (int r = 0; r < H / 2; ++r) {
      for (int c = 0; c < W / 2; ++c) a[r * W + c] = ll;
    }
  }
  // Band b (LH 0, HL 1, HH 2) at band position (x, y).
  int index(int band, int x, int y) const {
    const int dx = band == 0 ? 0 : W / 2, dy = band == 1 ? 0 : H / 2;
    return (y + dy) * W + x + dx;
  }
  int32_t& at(int band, int x, int y) { return a[index(band, x, y)]; }
  int32_t at(int band, int x, int y) const { return a[index(band, x, y)]; }
};

class YnrV1Stages : public ::testing::Test {
 protected:
  ModulePtr m = make_module(256, 256, 10, kWord422x10);
  StageWork work{*m};
};

TEST_F(YnrV1Stages, ZeroCoefficientsStayZero) {
  LevelArray l(24, 48, 400);
  Lcg rng(4);
  for (int b = 0; b < 3; ++b) {
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 12; ++x) l.at(b, x, y) = (x + y) % 3 == 0 ? 0 : rng.range(-60, 60);
    }
  }
  ynr_v1_high_bands(m.get(), l.a.data(), 24, 48, 2, 0, 0, work.w);
  for (int b = 0; b < 3; ++b) {
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 12; ++x) {
        if ((x + y) % 3 == 0) ASSERT_EQ(l.at(b, x, y), 0) << b << " " << x << "," << y;
      }
    }
  }
}

TEST_F(YnrV1Stages, ShrinkKeepsTheSignAndTouchesOnlyTheRegion) {
  for (int b = 0; b < 3; ++b) m->regs.ciISO_fix[2][b] = 256;
  LevelArray l(24, 48, 400);
  Lcg rng(11);
  for (int b = 0; b < 3; ++b) {
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 12; ++x) l.at(b, x, y) = rng.range(-30, 30);
    }
  }
  const LevelArray before = l;
  ynr_v1_high_bands(m.get(), l.a.data(), 24, 48, 2, -32, 96, work.w);
  int changed = 0;
  for (int b = 0; b < 3; ++b) {
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 12; ++x) {
        const int32_t was = before.at(b, x, y), now = l.at(b, x, y);
        const bool inside = y >= 2 && y <= 21 && x >= 2 && x <= 9;
        if (!inside) {
          ASSERT_EQ(now, was) << "outside the region " << b << " " << x << "," << y;
          continue;
        }
        ASSERT_TRUE(now == 0 || (now > 0) == (was > 0)) << b << " " << x << "," << y << ": " << was << " -> " << now;
        changed += now != was;
      }
    }
  }
  EXPECT_GT(changed, 300);
  // The approximation quarter is left to the low-band stage.
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 12; ++c) ASSERT_EQ(l.a[r * 24 + c], 400);
  }
}

// An estimate of the other sign is replaced by 0; one of the same sign is kept.
TEST_F(YnrV1Stages, OppositeSignEstimateIsZero) {
  m->regs.hiFreqBfScale_fix[2] = 256;  // a wide range kernel
  LevelArray l(24, 48, 400);
  // HH is shrunk last, so its estimates stay in the work record.
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 12; ++x) l.at(2, x, y) = -30;
  }
  l.at(2, 5, 10) = 3;    // positive among negatives
  l.at(2, 7, 15) = -25;  // negative among negatives
  ynr_v1_high_bands(m.get(), l.a.data(), 24, 48, 2, 0, 0, work.w);
  EXPECT_EQ(work.w.estimate[10 * 12 + 5], 0);
  EXPECT_LT(work.w.estimate[15 * 12 + 7], -20);
  EXPECT_GE(l.at(2, 5, 10), 0);
}

// Noise scales of 0 give thresholds of 1: any difference takes the full shrink
// and the soft threshold subtracts hiFreqSoftThreScale_fix >> 8.
TEST_F(YnrV1Stages, ThresholdOfOne) {
  for (int l = 0; l < 4; ++l) {
    for (int b = 0; b < 3; ++b) m->regs.ciISO_fix[l][b] = 0;
    m->regs.hiFreqSoftThreScale_fix[l] = 512;
  }
  LevelArray l(24, 48, 400);
  l.at(1, 5, 10) = 10;   // a lone coefficient: its estimate is itself
  l.at(1, 6, 14) = -1;
  l.at(1, 8, 14) = 2;
  ynr_v1_high_bands(m.get(), l.a.data(), 24, 48, 2, 0, 0, work.w);
  EXPECT_EQ(l.at(1, 5, 10), 8);
  EXPECT_EQ(l.at(1, 6, 14), 0);
  EXPECT_EQ(l.at(1, 8, 14), 0);
  EXPECT_EQ(work.w.thresholds[10 * 24 + 12 + 5], 1);
}

TEST_F(YnrV1Stages, EdgeWeightPastTheLastPointIsNotClamped) {
  m->regs.detailThreRatioLevel_fix[2][5] = 100;
  m->regs.detailThreRatioLevel_fix[2][4] = 40;
  LevelArray l(24, 48, 0);
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 12; ++c) l.a[r * 24 + c] = c < 6 ? 0 : 1500;  // a strong vertical edge
  }
  ynr_v1_high_bands(m.get(), l.a.data(), 24, 48, 2, 0, 0, work.w);
  EXPECT_EQ(work.w.edgeWeight[10 * 12 + 5], 100);
  EXPECT_EQ(work.w.edgeWeight[10 * 12 + 3], 16);  // flat: the first value
}

TEST_F(YnrV1Stages, EdgeMeasureMirrorsAtTheCoarsestBand) {
  // Level 3 reaches outside its 6 x 12 band: index -1 reads 1, 6 reads 4.
  std::vector<int32_t> ll(6 * 12), out(6 * 12, -1);
  Lcg rng(2);
  for (int32_t& v : ll) v = rng.range(0, 500);
  ynr_v1_edge_measure(ll.data(), 6, 12, 3, out.data());
  auto at = [&](int r, int c) {
    r = r < 0 ? -r : (r >= 12 ? 22 - r : r);
    c = c < 0 ? -c : (c >= 6 ? 10 - c : c);
    return ll[r * 6 + c];
  };
  for (int y : {0, 5, 11}) {
    for (int x : {0, 3, 5}) {
      const int32_t k3 = at(y - 1, x - 1) + at(y - 1, x) + at(y - 1, x + 1) - at(y + 1, x - 1) - at(y + 1, x) -
                         at(y + 1, x + 1);
      const int32_t k4 = at(y - 1, x - 1) - at(y - 1, x + 1) + at(y, x - 1) - at(y, x + 1) + at(y + 1, x - 1) -
                         at(y + 1, x + 1);
      const int32_t k1 = at(y - 1, x - 1) + at(y - 1, x) + at(y, x - 1) - at(y, x + 1) - at(y + 1, x) -
                         at(y + 1, x + 1);
      const int32_t k2 = at(y - 1, x) + at(y - 1, x + 1) - at(y, x - 1) + at(y, x + 1) - at(y + 1, x - 1) -
                         at(y + 1, x);
      EXPECT_EQ(out[y * 6 + x], (std::abs(k1) + std::abs(k2) + std::abs(k3) + std::abs(k4) + 4) >> 3) << x << "," << y;
    }
  }
}

TEST_F(YnrV1Stages, CoarseLevelWithEdgeWeightZeroKeepsAboutTheCoefficient) {
  for (int32_t& v : m->regs.detailThreRatioLevel4_fix) v = 0;
  LevelArray l(12, 24, 400);
  const int32_t values[] = {0, 1, -1, 100, -100, 1001, -3000, 3000};
  for (int i = 0; i < 8; ++i) l.at(1, i % 6, i) = values[i];
  ynr_v1_coarse_high_bands(m.get(), l.a.data(), 12, 24, 3, 0, 0, work.w);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_NEAR(l.at(1, i % 6, i), values[i], 1);
  }
}

TEST_F(YnrV1Stages, CoarseLevelWithFullEdgeWeightSoftThresholds) {
  for (int32_t& v : m->regs.detailThreRatioLevel4_fix) v = 63;
  m->regs.hiFreqDenoiseWeight_fix[3] = 2048;
  LevelArray l(12, 24, 400);
  const int32_t values[] = {0, 1, -1, 2, 100, -100, 3000, -3000};
  for (int i = 0; i < 8; ++i) l.at(2, i % 6, i) = values[i];
  ynr_v1_coarse_high_bands(m.get(), l.a.data(), 12, 24, 3, 0, 0, work.w);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(values[i]);
    // Threshold 1 at this brightness: the soft-thresholded value.
    const int32_t v = values[i];
    EXPECT_EQ(l.at(2, i % 6, i), v > 0 ? v - 1 : (v < 0 ? v + 1 : 0));
  }
}

LevelArray textured(int W, int H, uint32_t seed, int lo, int hi) {
  LevelArray l(W, H, 0);
  Lcg rng(seed);
  for (int r = 0; r < H / 2; ++r) {
    for (int c = 0; c < W / 2; ++c) l.a[r * W + c] = rng.range(lo, hi);
  }
  return l;
}

// The bilateral step by lanes against the one-position step (taken when the
// range weights have no segment form), on levels 0 to 2, with range scales in
// 32 bits and past them, and over small and large coefficients.
TEST_F(YnrV1Stages, DetailBandLanesMatchTheScalarStep) {
  struct Variant {
    const char* name;
    int32_t ci, bfScale, lo, hi;
  };
  const Variant variants[] = {
      {"defaults", 48, 16, -60, 60},
      {"large scale", 4000, 300, -60, 60},
      {"wide coefficients", 48, 16, -4096, 4095},
      {"small noise", 2, 1, -3, 3},
  };
  constexpr int kW[3] = {96, 48, 24}, kH[3] = {192, 96, 48};
  GainMaps maps;
  maps.attach(*m, 256, 256, 8, 1.5, 0.8, 2.5, 1);
  for (const Variant& v : variants) {
    for (int level = 0; level < 3; ++level) {
      SCOPED_TRACE(std::string(v.name) + " level " + std::to_string(level));
      for (int b = 0; b < 3; ++b) m->regs.ciISO_fix[level][b] = v.ci + b;
      m->regs.hiFreqBfScale_fix[level] = v.bfScale;
      const int W = kW[level], H = kH[level];
      LevelArray l = textured(W, H, 5 + level, 100, 900);
      Lcg rng(70 + level);
      for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
          if (r >= H / 2 || c >= W / 2) l.a[r * W + c] = rng.range(v.lo, v.hi);
        }
      }
      LevelArray scalar = l;
      work.w.rangeBySegments = false;
      ynr_v1_high_bands(m.get(), scalar.a.data(), W, H, level, 64, 32, work.w);
      work.w.rangeBySegments = true;
      ynr_v1_high_bands(m.get(), l.a.data(), W, H, level, 64, 32, work.w);
      ASSERT_EQ(l.a, scalar.a);
    }
  }
}

// ---------------------------------------------------------------------------
// Approximation-band filter.

TEST_F(YnrV1Stages, FlatWindowComesBackWhateverTheRegisters) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    if (variant == 1) {
      m->regs.loFreqDenoiseWeight_fix[2] = 128;
      m->regs.loFreqNoiseCi_fix[2] = 500;
    }
    if (variant == 2) {
      m->regs.loFreqDenoiseStrength_fix[1] = 0;
      m->regs.loFreqBfScale_fix[2] = 300;
    }
    for (int v : {0, 7, 300, 2047}) {
      LevelArray l(24, 48, v);
      ynr_v1_low_band(m.get(), l.a.data(), 24, 48, 2, 0, 0, work.w);
      for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 12; ++c) ASSERT_EQ(l.a[r * 24 + c], v);
      }
    }
  }
}


// A noise scale of 0 gives sigmaLL 0, so flat = 0 and the edge-aware value is
// used: the smooth-area blend registers have no effect.
TEST_F(YnrV1Stages, SigmaZeroUsesTheEdgeAwareValue) {
  auto run = [&](int ci, int m0, int m1) {
    m->regs.loFreqNoiseCi_fix[2] = ci;
    m->regs.loFreqDenoiseStrength_fix[0] = m0;
    m->regs.loFreqDenoiseStrength_fix[1] = m1;
    LevelArray l = textured(24, 48, 21, 380, 420);
    ynr_v1_low_band(m.get(), l.a.data(), 24, 48, 2, 0, 0, work.w);
    return l.a;
  };
  EXPECT_EQ(run(0, 16, 8), run(0, 64, 2));
  EXPECT_NE(run(320, 16, 8), run(320, 16, 40));
}

// A page without a smooth-area blend gives the knee 2^31 - 1 (16 / 0 saturated):
// flat never reaches it, so the edge-aware value is used, as with any knee above flat.
TEST_F(YnrV1Stages, KneeAtTheLimitUsesTheEdgeAwareValue) {
  auto run = [&](int32_t knee) {
    m->regs.loFreqNoiseCi_fix[2] = 320;
    m->regs.loFreqDenoiseStrength_fix[0] = 0;
    m->regs.loFreqDenoiseStrength_fix[1] = knee;
    LevelArray l = textured(24, 48, 21, 380, 420);
    ynr_v1_low_band(m.get(), l.a.data(), 24, 48, 2, 0, 0, work.w);
    return l.a;
  };
  EXPECT_EQ(run(2147483647), run(1 << 20));
  EXPECT_NE(run(2147483647), run(0));
}

// All direction weights below 13 (a tiny noise level on texture): the kernel is
// flat, f = 14, and the direction gain is loFreqBfScale_fix whatever the upper bound.
TEST_F(YnrV1Stages, WeakDirectionsGiveTheLowerDirectionGain) {
  auto run = [&](int upper) {
    m->regs.loFreqNoiseCi_fix[2] = 1;
    m->regs.loFreqBfScale_fix[2] = 200;
    m->regs.loFreqDirectionStrength_fix = upper;
    LevelArray l = textured(24, 48, 8, 0, 900);
    ynr_v1_low_band(m.get(), l.a.data(), 24, 48, 2, 0, 0, work.w);
    return l.a;
  };
  EXPECT_EQ(run(16), run(400));
}

TEST_F(YnrV1Stages, LowBandKeepsSignsAndZeros) {
  m->regs.loFreqDenoiseWeight_fix[2] = 128;
  LevelArray l = textured(24, 48, 17, -6, 6);
  const LevelArray before = l;
  ynr_v1_low_band(m.get(), l.a.data(), 24, 48, 2, 0, 0, work.w);
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 12; ++c) {
      const int32_t was = before.a[r * 24 + c], now = l.a[r * 24 + c];
      if (was == 0) ASSERT_EQ(now, 0);
      if (was > 0) ASSERT_GE(now, 0);
      if (was < 0) ASSERT_LE(now, 0);
    }
  }
}

// Level 1 filters columns 7..17 and rows 7..41 and mirrors reads at 6 and 42 /
// 18: columns 0..5 and 19.., rows 0..5 and 43.. are never read.
TEST_F(YnrV1Stages, LevelOneMirrorsInsideItsBounds) {
  LevelArray base = textured(48, 96, 33, 100, 700);
  LevelArray changed = base;
  for (int r = 0; r < 48; ++r) {
    for (int c = 0; c < 24; ++c) {
      if (c <= 5 || c >= 19 || r <= 5 || r >= 43) changed.a[r * 48 + c] = 2000 - changed.a[r * 48 + c];
    }
  }
  ynr_v1_low_band(m.get(), base.a.data(), 48, 96, 1, 0, 0, work.w);
  ynr_v1_low_band(m.get(), changed.a.data(), 48, 96, 1, 0, 0, work.w);
  for (int r = 7; r <= 41; ++r) {
    for (int c = 7; c <= 17; ++c) ASSERT_EQ(base.a[r * 48 + c], changed.a[r * 48 + c]) << r << "," << c;
  }
}

// The filter by lanes against the one-position-at-a-time filter (taken when the
// range weights have no segment form) on every level, with registers that
// reach the blend, the knees, empty kernels and reversed bounds.
TEST_F(YnrV1Stages, LowBandLanesMatchTheScalarFilter) {
  struct Variant {
    const char* name;
    void (*set)(YnrRegs&, int level);
  };
  const Variant variants[] = {
      {"defaults", [](YnrRegs&, int) {}},
      {"blend everywhere",
       [](YnrRegs& r, int l) {
         r.loFreqNoiseCi_fix[l] = 500;
         r.loFreqDenoiseStrength_fix[0] = 64;
         r.loFreqDenoiseStrength_fix[1] = 2;
       }},
      {"negative gains and floor",
       [](YnrRegs& r, int l) {
         r.loFreqBfScale_fix[l] = -300;
         r.loFreqDirectionStrength_fix = 200;
         for (int c : {10, 11}) r.ll_const[c] = -5;
         for (int c : {12, 13}) r.ll_const[c] = 0;
       }},
      {"empty kernel",
       [](YnrRegs& r, int) {
         for (int c : {12, 13}) r.ll_const[c] = 129;
         for (int c : {14, 15}) r.ll_const[c] = 0;
       }},
      {"reversed knees, wide noise bounds",
       [](YnrRegs& r, int l) {
         for (int c : {6, 7}) r.ll_const[c] = 10;
         for (int c : {8, 9}) r.ll_const[c] = 40;
         for (int c : {0, 1}) r.ll_const[c] = 0;
         for (int c : {2, 3}) r.ll_const[c] = 1024;
         r.loFreqNoiseCi_fix[l] = 4000;
       }},
      {"full weight, negative knee",
       [](YnrRegs& r, int l) {
         r.loFreqDenoiseWeight_fix[l] = 1024;
         r.loFreqDenoiseStrength_fix[1] = -5;
         r.loFreqDenoiseStrength_fix[0] = -(1 << 20);
       }},
  };
  constexpr int kW[4] = {96, 48, 24, 12}, kH[4] = {192, 96, 48, 24};
  // The curve every frame builds has the lane form.
  ASSERT_TRUE(work.w.rangeBySegments);
  GainMaps maps;
  maps.attach(*m, 256, 256, 8, 1.5, 1.75, 2.5, 1);
  const YnrRegs defaults = m->regs;
  for (const Variant& v : variants) {
    for (int level = 0; level < 4; ++level) {
      for (int texture = 0; texture < 3; ++texture) {
        SCOPED_TRACE(std::string(v.name) + " level " + std::to_string(level) + " texture " + std::to_string(texture));
        m->regs = defaults;
        v.set(m->regs, level);
        const int W = kW[level], H = kH[level];
        LevelArray l = texture == 0   ? textured(W, H, 7 + level, -2048, 2047)
                       : texture == 1 ? textured(W, H, 9 + level, 398, 402)
                                      : textured(W, H, 11 + level, 0, 3);
        if (texture == 2) {
          for (int r = 0; r < H / 2; ++r) {
            for (int c = 0; c < W / 2; ++c) l.a[r * W + c] += c > W / 5 ? 900 : 100;
          }
        }
        LevelArray scalar = l;
        auto filter = level == 3 ? ynr_v1_coarse_low_band : ynr_v1_low_band;
        work.w.rangeBySegments = false;
        filter(m.get(), scalar.a.data(), W, H, level, 64, 32, work.w);
        work.w.rangeBySegments = true;
        filter(m.get(), l.a.data(), W, H, level, 64, 32, work.w);
        ASSERT_EQ(l.a, scalar.a);
      }
    }
  }
}

TEST_F(YnrV1Stages, CoarseLowBandSkipsRowAndColumnZeroAndCapsTheGain) {
  GainMaps maps;
  auto run = [&](double gain, int cap) {
    maps.attach(*m, 256, 256, 16, gain, gain, gain, 0);
    m->regs.ynr_level4_max_gain = cap;
    LevelArray l = textured(12, 24, 5, 200, 500);
    const LevelArray before = l;
    ynr_v1_coarse_low_band(m.get(), l.a.data(), 12, 24, 3, 0, 0, work.w);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(l.a[c], before.a[c]);
    for (int r = 0; r < 12; ++r) EXPECT_EQ(l.a[r * 12], before.a[r * 12]);
    return l.a;
  };
  EXPECT_EQ(run(4.0, 16), run(1.0, 16));
  EXPECT_NE(run(4.0, 255), run(1.0, 255));
}

}  // namespace
