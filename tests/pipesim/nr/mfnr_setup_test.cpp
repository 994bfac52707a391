// MFNR set-up: geometry, kernels, format table, records, ring slots, release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "mfnr_fixture.h"

using namespace pipesim;
using mfnr_test::FrameSpec;
using mfnr_test::MfnrObject;

namespace {

// Each test builds a simulated module object from a frame description, runs its set-up and
// compares the resulting fields with numbers worked out by hand. The first tests cover what set-up
// derives from the frame size and the fixed tables, the later ones the record slots and the life
// cycle of the buffers. Registers and header fields changed on the object take effect at the next
// set-up, so tests that alter them do so first. Messages are checked by starting a console capture
// before the call that prints them.
TEST(MfnrSetup, LevelAndTileGeometryOfFullHd) {
  FrameSpec spec;
  spec.width = 1920;
  spec.height = 1080;
  MfnrObject m(spec);
  m.set_up();
  const int w[4] = {1920, 960, 480, 240}, h[4] = {1080, 540, 270, 135};
  // The tile halves with the level, so the tile counts stay the same at all four levels: 1920 / 16
  // = 120 across, and 1080 / 128 = 8.4 rounded up to 9 down. Level 3 gives the same with 240 / 2
  // and 135 / 16.
  const int tw[4] = {16, 8, 4, 2}, th[4] = {128, 64, 32, 16};
  for (int l = 0; l < 4; ++l) {
    SCOPED_TRACE(l);
    EXPECT_EQ(m->lvl_w[l], w[l]);
    EXPECT_EQ(m->lvl_h[l], h[l]);
    EXPECT_EQ(m->tile_w[l], tw[l]);
    EXPECT_EQ(m->tile_h[l], th[l]);
    EXPECT_EQ(m->tiles_x[l], 120);
    EXPECT_EQ(m->tiles_y[l], 9);
    EXPECT_EQ(m->plane_size_y[l], w[l] * h[l]);
  }
  // Chroma has half the luma width but the full height, and one level fewer than luma.
  const int uw[3] = {960, 480, 240}, uh[3] = {1080, 540, 270};
  for (int l = 0; l < 3; ++l) {
    EXPECT_EQ(m->lvl_uv_w[l], uw[l]);
    EXPECT_EQ(m->lvl_uv_h[l], uh[l]);
  }
  // Above level 0 a stored tile carries a margin of one pixel on each side, so the 8 x 64 tile of
  // level 1 takes 10 x 66 values. Level 0 has no margin, and the chroma size at index 3 is zero
  // because chroma stops at level 2.
  EXPECT_EQ(m->tile_buf_size_y[1], 10 * 66 * 120 * 9);
  EXPECT_EQ(m->tile_buf_size_y[0], 16 * 128 * 120 * 9);
  EXPECT_EQ(m->tile_buf_size_uv[3], 0);
}

TEST(MfnrSetup, OddWidthRoundsLevelsUp) {
  FrameSpec spec;
  spec.width = 1921;
  spec.height = 1080;
  MfnrObject m(spec);
  m.set_up();
  // Each level is half the one above it, rounded up: (1921 + 1) / 2 = 961, then 481, then 241.
  // Rounding down would lose the last column. That column also needs a tile of its own, hence 121
  // tiles instead of 120.
  const int w[4] = {1921, 961, 481, 241}, uw[3] = {961, 481, 241};
  for (int l = 0; l < 4; ++l) EXPECT_EQ(m->lvl_w[l], w[l]);
  for (int l = 0; l < 3; ++l) EXPECT_EQ(m->lvl_uv_w[l], uw[l]);
  EXPECT_EQ(m->tiles_x[0], 121);
}

TEST(MfnrSetup, GaussianAndBoxKernels) {
  float g[25];
  mfnr_gauss_kernel(g, 2, 3, 2);
  float sum = 0;
  for (float v : g) sum += v;
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      // The 5 x 5 kernel must be symmetric about its diagonal and its centre, with the largest
      // weight at index 12, which is row 2, column 2.
      EXPECT_FLOAT_EQ(g[i * 5 + j], g[j * 5 + i]);
      EXPECT_FLOAT_EQ(g[i * 5 + j], g[(4 - i) * 5 + (4 - j)]);
      if (i * 5 + j != 12) EXPECT_LT(g[i * 5 + j], g[12]);
    }
  }
  float g1[3];
  mfnr_gauss_kernel(g1, 1, 1, 1);
  // With e = exp(-0.5) = 0.607 the sum is 2.213, so the three weights are about 0.274, 0.452 and
  // 0.274.
  const float e = std::exp(-0.5f), total = 2 * e + 1;
  EXPECT_NEAR(g1[0], e / total, 1e-6f);
  EXPECT_NEAR(g1[1], 1 / total, 1e-6f);
  EXPECT_NEAR(g1[2], e / total, 1e-6f);
  // A last argument of 3 is neither the one-dimensional nor the two-dimensional case used above,
  // and the call must leave the array as it was.
  float untouched[3] = {7, 7, 7};
  mfnr_gauss_kernel(untouched, 1, 1, 3);
  EXPECT_EQ(untouched[0], 7);

  MfnrObject m;
  m.set_up();
  // Index 0 holds a 5 x 5 box (radius 2) and index 1 a 3 x 3 box; the weights of each add up to 1.
  for (int k = 0; k < 25; ++k) EXPECT_FLOAT_EQ(m->box2d[0][k], 1.0f / 25);
  for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(m->box2d[1][k], 1.0f / 9);
  EXPECT_EQ(m->box_radius[0], 2);
  EXPECT_EQ(m->box_radius[3], 1);
}

TEST(MfnrSetup, FormatTableRows) {
  const FxFormat* f = mfnr_format_table();
  struct Row {
    int index, I, F, M;
    float hi, lo;
  } rows[] = {{0, 6, 6, 0, 63, 31},   {14, 10, 23, 8, 0, 0}, {23, 15, 6, 6, 0, 0}, {28, 3, 8, 0, 63, 0},
              {11, 5, 6, 0, 16, 0.0625f}, {98, 8, 2, 0, 0, 0}, {133, 9, 0, 0, 0, 0}, {201, 18, 10, 0, 0, 0},
              {211, 1, 32, 0, 0, 0},  {216, 1, 8, 0, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(f[r.index].I, r.I);
    EXPECT_EQ(f[r.index].F, r.F);
    EXPECT_EQ(f[r.index].M, r.M);
    EXPECT_EQ(f[r.index].T, r.I + r.F);
    EXPECT_EQ(f[r.index].hi, r.hi);
    EXPECT_EQ(f[r.index].lo, r.lo);
  }
}

TEST(MfnrSetup, RecordsOfTheMultiplyAndTheMaximum) {
  MfnrObject m;
  m.set_up();
  // The product of inputs with 8 and 6 fraction bits has 14, and the result keeps 6, so 8 bits are
  // dropped. The other constants follow from that: 128 is half of 2^8 for rounding, -256 clears
  // the low 8 bits, and 64 is 2^6. The largest result is 2047 / 64, about 31.98.
  const FxOp& mul = m->ops[454];
  EXPECT_EQ(mul.in_int[0], 4);
  EXPECT_EQ(mul.in_int[1], 3);
  EXPECT_EQ(mul.in_frac[0], 8);
  EXPECT_EQ(mul.in_frac[1], 6);
  EXPECT_EQ(mul.op_frac, 14);
  EXPECT_EQ(mul.out_frac, 6);
  EXPECT_EQ(mul.mul_shift, 8);
  EXPECT_EQ(mul.mul_round64, 128);
  EXPECT_EQ(mul.mul_mask64, -256);
  EXPECT_EQ(mul.res_scale64, 64);
  EXPECT_EQ(mul.op_int, 7);
  EXPECT_EQ(mul.saturate, 1);
  EXPECT_FLOAT_EQ(mul.out_max, 2047.0f / 64);

  // No fraction bits are dropped here, so the shift is 0 and the mask of -1 keeps every bit.
  const FxOp& max = m->ops[460];
  EXPECT_EQ(max.mul_shift, 0);
  EXPECT_EQ(max.mul_mask64, -1);
  EXPECT_EQ(max.res_scale64, 64);

  EXPECT_EQ(m->ops[459].div_mode, 1);
  // Summing the flags counts the records. Together with the check on record 459, a sum of 1 shows
  // that no other record has the division mode set.
  int configured = 0, divModes = 0;
  for (const FxOp& op : m->ops) {
    configured += op.ready;
    divModes += op.div_mode;
  }
  EXPECT_EQ(configured, 593);
  EXPECT_EQ(divModes, 1);
  for (int unused : {453, 457, 461, 464, 467, 481, 489, 491, 543}) EXPECT_EQ(m->ops[unused].ready, 0) << unused;
  EXPECT_EQ(m->fixed_point_mode, 1);
}

struct RingCase {
  int backRefNum, slots, refs, out1, out0, prevOut, spare, start;
};

TEST(MfnrSetup, RingSlotsAndStartingIndices) {
  // For a back reference count n there are n + 2 ring slots and n + 1 references, the two output
  // records and the spare follow the ring, and both indices start at -n. The previous output is
  // record 3 in both cases: the out0 slot for n = 0, the out1 slot for n = 1.
  const RingCase cases[] = {{0, 2, 1, 2, 3, 3, 4, 0}, {1, 3, 2, 3, 4, 3, 5, -1}};
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.backRefNum);
    FrameSpec spec;
    spec.backRefNum = c.backRefNum;
    MfnrObject m(spec);
    m.set_up();
    EXPECT_EQ(m->slot_count, c.slots);
    EXPECT_EQ(m->ref_count, c.refs);
    EXPECT_EQ(m->out1_slot, c.out1);
    EXPECT_EQ(m->out0_slot, c.out0);
    EXPECT_EQ(m->prev_out_slot, c.prevOut);
    EXPECT_EQ(m->spare_slot, c.spare);
    EXPECT_EQ(m->target_idx, c.start);
    EXPECT_EQ(m->state_idx, c.start);
    // The spare record has no planes; only ring slots carry noise maps.
    EXPECT_EQ(m->frame_records[c.spare]->y_plane, nullptr);
    EXPECT_NE(m->frame_records[c.out0]->y_plane, nullptr);
    EXPECT_EQ(m->frame_records[c.out0]->noise_y[0], nullptr);
    EXPECT_NE(m->frame_records[0]->noise_y[0], nullptr);
  }
}

TEST(MfnrSetup, BackReferenceCountOutsideTheRangeIsClamped) {
  for (int asked : {2, 7, -1}) {
    SCOPED_TRACE(asked);
    FrameSpec spec;
    MfnrObject m(spec);
    // The register is overwritten after the object is built, so set-up itself has to bring the
    // value into 0..1: 2 and 7 become 1, and -1 becomes 0.
    m->hdr.mfnrRegs.back_ref_num = asked;
    pipesim_test::ConsoleCapture out;
    m.set_up();
    const int used = asked < 0 ? 0 : 1;
    EXPECT_EQ(m->back_ref_num, used);
    EXPECT_EQ(m->slot_count, used + 2);
    EXPECT_NE(out.text().find("TR_ERROR: sw_mfnr_back_ref_num " + std::to_string(asked) +
                              " is not supported, using " + std::to_string(used)),
              std::string::npos)
        << out.text();
  }
}

TEST(MfnrSetup, ReleasePrintsStepOneAndAllowsASecondSetUp) {
  MfnrObject m;
  {
    pipesim_test::ConsoleCapture out;
    mfnr_release_buffers(*m);  // never set up: nothing
    EXPECT_EQ(out.text(), "");
  }
  m.set_up();
  {
    pipesim_test::ConsoleCapture out;
    mfnr_release_buffers(*m);
    EXPECT_EQ(out.text(), "step1\n");
  }
  EXPECT_EQ(m->initialized, 0);
  EXPECT_EQ(m->frame_records, nullptr);
  // The second set-up must work from the new width and not keep geometry from the first.
  m->hdr.width = 64;
  m.set_up();
  EXPECT_EQ(m->lvl_w[0], 64);
  EXPECT_NE(m->frame_records[0]->y_plane, nullptr);
}

// The planes of one frame are reused by the next: they must come back cleared.
TEST(MfnrSetup, FrameBuffersComeBackZeroFilled) {
  MfnrObject m;
  m.set_up();
  // The pointers are read afresh on each call, since freeing resets them and a later allocation
  // may return other addresses.
  auto planes = [&] {
    return std::vector<std::pair<float*, int>>{{m->ref_states[0].diff_y[0][0], m->plane_size_y[0]},
                                               {m->ref_states[0].floor_uv[3], m->tile_buf_size_uv[0]},
                                               {m->work_y_a, m->plane_size_y[0]},
                                               {m->work_uv[1], m->plane_size_uv[0]},
                                               {m->noise_lut_y[2], m->tile_buf_size_y[0]},
                                               {m->band_gain_y[0], m->plane_size_y[0]}};
  };
  mfnr_alloc_frame_buffers(*m);
  // Any value other than zero will do: it makes leftovers from the first use visible in the check
  // below.
  for (auto [p, n] : planes()) std::fill(p, p + n, 7.0f);
  mfnr_free_frame_buffers(*m);
  EXPECT_EQ(m->work_y_a, nullptr);
  mfnr_alloc_frame_buffers(*m);
  for (auto [p, n] : planes()) {
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < n; ++i) ASSERT_EQ(p[i], 0.0f) << i;
  }
  mfnr_free_frame_buffers(*m);
}

TEST(MfnrSetupErrors, FailedAllocationOfAReusedFrameBufferStopsTheRun) {
  MfnrObject m;
  m.set_up();
  // One round of allocating and freeing comes first, so that the failure hits buffers that have
  // been used before.
  mfnr_alloc_frame_buffers(*m);
  mfnr_free_frame_buffers(*m);
  mfnr_fail_allocation_after(3);
  pipesim_test::ConsoleCapture out;
  EXPECT_EQ(pipesim_test::stop_status_of([&] { mfnr_alloc_frame_buffers(*m); }), kExitModuleFailed);
  EXPECT_EQ(out.text(), "can't not malloc enough memory \ncan't not malloc enough memory \n");
  // Freeing is also called after an allocation that stopped partway.
  mfnr_free_frame_buffers(*m);
}

TEST(MfnrSetupErrors, FailedAllocationStopsTheRun) {
  MfnrObject m;
  // Here the failure falls within the first set-up, and it must end with the same status and the
  // same text as a failure on reuse.
  mfnr_fail_allocation_after(20);
  pipesim_test::ConsoleCapture out;
  EXPECT_EQ(pipesim_test::stop_status_of([&] { m.set_up(); }), kExitModuleFailed);
  EXPECT_EQ(out.text(), "can't not malloc enough memory \ncan't not malloc enough memory \n");
}

}  // namespace
