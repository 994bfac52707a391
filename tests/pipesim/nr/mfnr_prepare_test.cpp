// MFNR frame preparation: flags and roles, per-frame values, tables, kernels,
// luma noise maps and the noise-gain maps of every level.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mfnr_fixture.h"

using namespace pipesim;
using mfnr_test::FrameSpec;
using mfnr_test::MfnrObject;

namespace {

// Checks the state that mfnr_prepare_frame leaves in the module before any filtering. A test
// builds an MfnrObject, changes registers or the gain table, calls set_up, prepares a frame and
// reads the results, then releases the buffers with mfnr_free_frame_buffers. The register and
// table changes come before set_up, while the switch to floating point comes after it. The flag
// test also moves the ring indices itself, since preparation alone does not advance them.
struct FlagRow {
  int framesSeen;
  int valid, ref0, ref1, valid0, valid1;
};

TEST(MfnrPrepare, ReferenceFlagsByFramesSeen) {
  const FlagRow none = {0, 0, 0, 0, 0, 0};
  // The first frame yields no output in either configuration. With one back reference the target
  // trails the newest frame by one, so the first output has only reference 1, and both references
  // are active from the third frame on.
  const FlagRow zeroRows[] = {none, {1, 1, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 0}};
  const FlagRow oneRows[] = {none, {1, 1, 0, 1, 0, 1}, {2, 1, 1, 1, 1, 1}, {2, 1, 1, 1, 1, 1}};
  for (int brn : {0, 1}) {
    FrameSpec spec;
    spec.backRefNum = brn;
    MfnrObject m(spec);
    m.set_up();
    const FlagRow* rows = brn ? oneRows : zeroRows;
    const int count = brn ? 4 : 3;
    for (int f = 0; f < count; ++f) {
      SCOPED_TRACE("back_ref_num " + std::to_string(brn) + " frame " + std::to_string(f));
      const FlagRow& r = rows[f];
      ASSERT_EQ(m->frames_seen, r.framesSeen);
      mfnr_prepare_frame(*m, nullptr);
      EXPECT_EQ(m->output_valid, r.valid);
      EXPECT_EQ(m->advance_read, r.valid);
      EXPECT_EQ(m->ref0_active, r.ref0);
      EXPECT_EQ(m->ref1_active, r.ref1);
      EXPECT_EQ(m->ref_valid[0], r.valid0);
      EXPECT_EQ(m->ref_valid[1], r.valid1);
      // Counts the configured references, not the active ones: it is already 2 on the first frame,
      // where both flags are 0.
      EXPECT_EQ(m->refs_used, brn ? 2 : 1);
      EXPECT_EQ(m->prev_output, m->frame_records[brn ? m->out1_slot : m->out0_slot]);
      if (brn == 0) EXPECT_EQ(m->target, m->newest);
      else EXPECT_EQ(m->next_frame, m->newest);
      mfnr_free_frame_buffers(*m);
      // The core's ring advance.
      m->frames_seen = std::min(m->frames_seen + 1, m->slot_count - 1);
      m->target_idx = (m->target_idx + 1) % m->slot_count;
      m->newest_idx = (m->newest_idx + 1) % m->slot_count;
      m->state_idx = (m->state_idx + 1) % 2;
    }
  }
}

TEST(MfnrPrepare, FirstFrameRolesWithOneBackReference) {
  FrameSpec spec;
  spec.backRefNum = 1;
  MfnrObject m(spec);
  m.set_up();
  mfnr_prepare_frame(*m, nullptr);
  // The ring has slots 0 to 2 here, and the target starts one slot behind the newest, wrapping
  // from 0 to 2. Record 3 lies outside the ring and holds the previous output.
  EXPECT_EQ(m->target, m->frame_records[2]);
  EXPECT_EQ(m->newest, m->frame_records[0]);
  EXPECT_EQ(m->prev_output, m->frame_records[3]);
  mfnr_free_frame_buffers(*m);
}

TEST(MfnrPrepare, GainsBeforeQuantisation) {
  // Both ISO values must land on the same gain of 2.
  for (int iso : {100, 149}) {
    SCOPED_TRACE(iso);
    FrameSpec spec;
    spec.iso = iso;
    MfnrObject m(spec);
    m.set_up();
    m->fixed_point_mode = 0;
    mfnr_prepare_frame(*m, nullptr);
    EXPECT_FLOAT_EQ(m->gain_target, 2.0f);
    EXPECT_FLOAT_EQ(m->gain_next, 2.0f);
    EXPECT_NEAR(m->sqrt_gain_target, 1.41421f, 1e-5f);
    EXPECT_NEAR(m->inv_sqrt_gain_target, 0.70711f, 1e-5f);
    mfnr_free_frame_buffers(*m);
  }
  MfnrObject m(FrameSpec{});
  m->hdr.iso = 100;
  m.set_up();
  mfnr_prepare_frame(*m, nullptr);
  EXPECT_FLOAT_EQ(m->gain_target, 2.0f);
  // sqrt(2) * 16 = 22.63 rounds to 23, and 23 / 16 = 1.4375.
  EXPECT_FLOAT_EQ(m->sqrt_gain_target, 1.4375f);  // 4 fraction bits
  EXPECT_NEAR(m->inv_sqrt_gain_target, 0.70711f, 1.0f / 8192);
  mfnr_free_frame_buffers(*m);
}

TEST(MfnrPrepare, ExponentialKnotsAndValues) {
  MfnrObject m;
  m.set_up();
  mfnr_prepare_frame(*m, nullptr);
  const uint32_t knots[17] = {0, 16, 32, 64, 128, 192, 256, 320, 384, 512, 640, 768, 896, 1024, 1280, 1536, 2048};
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(m->exp_knots[i], knots[i]);
    // The tolerance is half a step of 1/256. At knot 256, exp(-1) * 256 = 94.18 is stored as 94 /
    // 256.
    EXPECT_NEAR(m->exp_values[i], std::exp(-static_cast<float>(knots[i]) / 256.0f), 1.0f / 512);
    EXPECT_FLOAT_EQ(m->exp_values[i] * 256, std::round(m->exp_values[i] * 256));  // 8 fraction bits
  }
  mfnr_free_frame_buffers(*m);
}

TEST(MfnrPrepare, EqualRatioLimitsGiveAFiniteRange) {
  MfnrObject m;
  // Equal limits make the width of the range zero, whose plain reciprocal would be infinite; the
  // result must be very large but finite.
  m->hdr.mfnrRegs.ratio_frq[1] = m->hdr.mfnrRegs.ratio_frq[0];
  m->hdr.mfnrRegs.ratio_frq[3] = m->hdr.mfnrRegs.ratio_frq[2];
  m.set_up();
  mfnr_prepare_frame(*m, nullptr);
  for (float inv : m->inv_ratio_range) {
    EXPECT_TRUE(std::isfinite(inv));
    EXPECT_GT(inv, 1e6f);
  }
  mfnr_free_frame_buffers(*m);
}

TEST(MfnrPrepare, RadiusOneKernelUsesThreeCoefficientsAndACorrectedCentre) {
  MfnrObject m;
  double* s = m->hdr.mfnrRegs.gfsigma[1];
  s[0] = 0.5;
  s[1] = 0.1;
  s[2] = 0.03;
  for (int d = 3; d < 10; ++d) s[d] = 9.0;  // outside a 3x3 kernel
  m.set_up();
  mfnr_prepare_frame(*m, nullptr);
  const float* k = m->box2d[1];
  // 0.1 becomes 26/256 and 0.03 becomes 8/256, so the centre is (256 - 104 - 32) / 256 = 120/256.
  // The 0.5 set in s[0] is not used as it stands, because the rounded weights have to sum to one.
  const float axial = std::round(0.1f * 256) / 256, corner = std::round(0.03f * 256) / 256;
  for (int i : {1, 3, 5, 7}) EXPECT_FLOAT_EQ(k[i], axial) << i;
  for (int i : {0, 2, 6, 8}) EXPECT_FLOAT_EQ(k[i], corner) << i;
  EXPECT_FLOAT_EQ(k[4], std::round((1.0f - 4 * axial - 4 * corner) * 256) / 256);
  float sum = 0;
  for (int i = 0; i < 9; ++i) sum += k[i];
  EXPECT_NEAR(sum, 1.0f, 1.0f / 512);
  mfnr_free_frame_buffers(*m);
}

class MfnrNoiseMaps : public ::testing::Test {
 protected:
  void prepare(int bits) {
    FrameSpec spec;
    spec.bits = bits;
    m_ = std::make_unique<MfnrObject>(spec);
    MfnrRegBlock& r = (*m_)->hdr.mfnrRegs;
    for (int j = 0; j < 17; ++j) r.noise_sigma[j] = j;  // the noise level rises with luma
    // The repeated point 100 makes a jump in the curve, from gain 3 to gain 5.
    const double points[6] = {0, 50, 100, 100, 200, 255}, curve[6] = {1, 2, 3, 5, 6, 7};
    for (int j = 0; j < 6; ++j) {
      r.y_lumanrpoint[0][j] = points[j];
      r.y_lumanrcurve[0][j] = curve[j];
    }
    m_->set_up();
    mfnr_prepare_frame(**m_, nullptr);
  }
  // The maps of a target whose every level holds value.
  void maps_of(float value) {
    vxisp_mfnr& m = **m_;
    MfnrFrameRecord& t = *m.target;
    // Overwrites the pyramid that preparation left, so one prepared frame can serve several luma
    // values.
    for (int l = 0; l < 4; ++l) std::fill_n(t.pyr_y[l][0], m.plane_size_y[l], value);
    mfnr_luma_noise_maps(m, t);
  }
  void TearDown() override {
    // A test that never called prepare has no object to release.
    if (m_) mfnr_free_frame_buffers(**m_);
  }
  std::unique_ptr<MfnrObject> m_;
};

TEST_F(MfnrNoiseMaps, TenBitLumaIndexOfFullScaleIsTheLastPoint) {
  prepare(10);
  EXPECT_FLOAT_EQ((*m_)->luma_index_scale, 0.25f);
  // 1023 * 0.25 = 255.75 rounds up to index 256; cutting it off would miss the last point.
  maps_of(1023.0f);
  EXPECT_FLOAT_EQ((*m_)->noise_lut_y[0][0], 16.0f);  // index 256: point 16
  EXPECT_FLOAT_EQ((*m_)->noise_lut_y[3][5], 16.0f);
  maps_of(8.0f * 4);  // index 8: halfway between points 0 and 1
  EXPECT_FLOAT_EQ((*m_)->noise_lut_y[0][0], 0.5f);
}

// Luma 100 still belongs to the segment that ends there and gives 3. Luma 101 is on the next one:
// 5 + (101 - 100) / (200 - 100) = 5.01.
TEST_F(MfnrNoiseMaps, BreakpointsAreStrict) {
  prepare(8);
  struct Row {
    float luma, gain;
  } rows[] = {{0, 1}, {25, 1.5f}, {50, 2}, {100, 3}, {101, 5.01f}, {200, 6}, {255, 7}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.luma);
    maps_of(r.luma);
    EXPECT_NEAR((*m_)->band_gain_y[0][0], r.gain, 1e-5f);
    EXPECT_NEAR((*m_)->band_gain_y[2][1], r.gain, 1e-5f);
  }
}

// Noise-gain maps of a gain table with a ramp along x.
void ramp_table(MfnrObject& m) {
  const int gw = m->hdr.gain.blocks_x[0], gh = m->hdr.gain.blocks_y[0];
  for (int r = 0; r < gh; ++r) {
    // Sixteen cells reach 1 + 15 / 8 = 2.875, within the upper bound of 3 that the maps are
    // checked against.
    for (int c = 0; c < gw; ++c) m.gain_table()[static_cast<size_t>(r) * gw + c] = 1.0 + c / 8.0;
  }
}

void expect_rows_equal_and_rising(const float* plane, int w, int h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The table varies along x only, so resampling in y must leave each row equal to the first.
      ASSERT_FLOAT_EQ(plane[y * w + x], plane[x]) << y << "," << x;
      if (x > 0) ASSERT_GE(plane[x], plane[x - 1]) << x;
    }
  }
  EXPECT_GE(plane[0], 1.0f);
  EXPECT_LE(plane[w - 1], 3.0f);
}

TEST(MfnrGainGrid, SmallerGridIsExpandedAndLargerReduced) {
  FrameSpec spec;  // 32 x 24, window 4 x 8: grid 8 x 3
  MfnrObject m(spec);
  ramp_table(m);
  m.set_up();
  pipesim_test::ConsoleCapture out;
  mfnr_prepare_frame(*m, nullptr);
  for (int l = 0; l < 4; ++l) {
    SCOPED_TRACE(l);
    expect_rows_equal_and_rising(m->newest->noise_y[l], m->lvl_w[l], m->lvl_h[l]);
  }
  for (int l = 0; l < 3; ++l) {
    SCOPED_TRACE(l);
    expect_rows_equal_and_rising(m->newest->noise_uv[l], m->lvl_uv_w[l], m->lvl_uv_h[l]);
  }
  // Level 0 (32 wide) expands the 8 cells; level 3 (4 wide) averages pairs of cells.
  EXPECT_LT(m->newest->noise_y[0][0], m->newest->noise_y[0][31]);
  // The mean of cells 0 and 1: (1 + 1.125) / 2.
  EXPECT_FLOAT_EQ(m->newest->noise_y[3][0], 1.0625f);
  EXPECT_EQ(out.text(), "");
  mfnr_free_frame_buffers(*m);
}

TEST(MfnrGainGrid, GridWiderButShorterThanTheLevel) {
  FrameSpec spec;
  spec.width = 64;
  spec.height = 64;
  spec.winX = 4;
  spec.winY = 16;  // grid 16 x 4; luma level 3 is 8 x 8
  MfnrObject m(spec);
  ramp_table(m);
  m.set_up();
  // The shift is signed and set per axis: 1 halves the 16 cells to 8 columns, -1 doubles the 4
  // cells to 8 rows.
  EXPECT_EQ(m->gain_lvl_shift[0][3][0], 1);
  EXPECT_EQ(m->gain_lvl_shift[0][3][1], -1);
  pipesim_test::ConsoleCapture out;
  mfnr_prepare_frame(*m, nullptr);
  for (int l = 0; l < 4; ++l) {
    SCOPED_TRACE(l);
    expect_rows_equal_and_rising(m->newest->noise_y[l], m->lvl_w[l], m->lvl_h[l]);
  }
  // Level 3 column 0 averages cells 0 and 1.
  EXPECT_FLOAT_EQ(m->newest->noise_y[3][0], 1.0625f);
  EXPECT_EQ(out.text(), "");
  mfnr_free_frame_buffers(*m);
}

TEST(MfnrGainGrid, UnitTableGivesUnitMapsEverywhere) {
  for (int win : {1, 2, 4, 8, 16}) {
    SCOPED_TRACE(win);
    FrameSpec spec;
    spec.width = 48;
    spec.height = 40;
    spec.winX = win;
    // The window area stays at 16 while its shape goes from 1 x 16 to 16 x 1. At height 16 the 40
    // lines are not a whole number of cells.
    spec.winY = 16 / win;
    MfnrObject m(spec);
    m.set_up();
    mfnr_prepare_frame(*m, nullptr);
    for (int l = 0; l < 4; ++l) {
      for (int k = 0; k < m->plane_size_y[l]; ++k) ASSERT_FLOAT_EQ(m->newest->noise_y[l][k], 1.0f) << l;
    }
    for (int l = 0; l < 3; ++l) {
      for (int k = 0; k < m->plane_size_uv[l]; ++k) ASSERT_FLOAT_EQ(m->newest->noise_uv[l][k], 1.0f) << l;
    }
    mfnr_free_frame_buffers(*m);
  }
}

}  // namespace
