// MFNR resamplers, convolution, pyramids, frame differences and the frame
// preparation pinned by hash on random planes: every record the frame code
// passes, the float form, odd sizes, all factor combinations, and the planes
// the frame functions leave behind on a short sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../sample_hash.h"
#include "mfnr_fixture.h"
#include "pipesim/nr/mfnr/mfnr_rows.h"

using namespace pipesim;
using mfnr_test::FrameSpec;
using mfnr_test::MfnrObject;

namespace {

// Float bits as 16-bit halves, so the shared sample hash covers them.
void add(std::vector<uint16_t>& acc, const float* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t u;
    // The bits are copied, not the value, so 0.0f and -0.0f give different hashes. 1.0f is
    // 0x3f800000 and goes in as 0x0000, then 0x3f80, low half first.
    std::memcpy(&u, &p[i], sizeof u);
    acc.push_back(static_cast<uint16_t>(u));
    acc.push_back(static_cast<uint16_t>(u >> 16));
  }
}

void add(std::vector<uint16_t>& acc, const double* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint64_t u;
    std::memcpy(&u, &p[i], sizeof u);
    // Four halves per double, lowest first: 1.0 goes in as 0, 0, 0, 0x3ff0. The order of the
    // halves is part of the pinned hashes.
    for (int s = 0; s < 64; s += 16) acc.push_back(static_cast<uint16_t>(u >> s));
  }
}

// Samples on the quarter grid and off it, both signs, a few far outside the
// formats, and zeros.
std::vector<float> random_plane(size_t n, uint32_t seed) {
  // The standard fixes the sequence of mt19937 but not how the distributions map it to numbers, so
  // the planes, and with them the pinned hashes, also depend on the standard library in use.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> any(-700.0f, 1300.0f);
  std::uniform_int_distribution<int> grid(-2400, 4400), pick(0, 15);
  std::vector<float> p(n);
  for (float& v : p) {
    // One draw picks the class and a second, where needed, the value. Of the 16 outcomes, 8 give
    // quarter steps from -600 to 1100, 5 give values off the grid, one gives magnitudes up to
    // about 5.3 million, one gives magnitudes below 0.32 and one gives zero. An added or reordered
    // draw changes every sample after it.
    const int k = pick(rng);
    if (k < 8) v = static_cast<float>(grid(rng)) * 0.25f;
    else if (k < 13) v = any(rng);
    else if (k < 14) v = any(rng) * 4096.0f;
    else if (k < 15) v = any(rng) / 4096.0f;
    else v = 0.0f;
  }
  return p;
}

// Holds one set-up object whose records and kernels the tests borrow. The resampler and
// convolution tests bring planes of their own sizes, so the frame size chosen here does not limit
// them. The object is rebuilt for each test, so a mode changed in one test does not reach the
// next.
class MfnrKernelPins : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.bits = 10;
    m_ = std::make_unique<MfnrObject>(spec);
    m_->set_up();
  }
  // The first star opens the pointer, the second the MfnrObject. Valid only after SetUp has filled
  // m_.
  vxisp_mfnr& m() { return **m_; }
  std::unique_ptr<MfnrObject> m_;
};

// Records of the downscale call sites (each with the shift record after it) and none.
std::vector<int> downscale_records() {
  using namespace mfnr_op;
  // The numbers index m().ops. -1 is no index: callers turn it into a null record or skip it, so
  // it must be tested before any lookup.
  return {-1, pyr_down(0), pyr_down(1), pyr_down(2), gain_down(0), gain_down(3), state_down_sigma(1),
          state_down_gain(2)};
}

TEST_F(MfnrKernelPins, DownscaleKeepsItsHash) {
  struct Size {
    int sw, sh, dw, dh, bx, by;
  };
  // The last two numbers are shifts, so 1 means blocks of two samples. 37 columns into 19 with
  // shift 1 needs 38, which makes the last block run past the edge. A shift of 0 copies single
  // samples, and -1 lets the function derive the factor from the two sizes.
  const Size sizes[] = {{37, 23, 19, 12, 1, 1}, {64, 32, 32, 16, 1, 1}, {37, 23, 10, 12, 2, 1}, {37, 23, 37, 6, 0, 2},
                        {40, 17, 5, 3, 3, 3},   {37, 23, 13, 8, -1, -1}, {37, 23, 20, 30, 0, 0}, {1, 1, 1, 1, 1, 1},
                        {5, 3, 2, 2, 1, 1},     {9, 2, 2, 1, 2, 1}};
  std::vector<uint16_t> acc;
  uint32_t seed = 1;
  for (const Size& s : sizes) {
    // One plane per size, shared by all records of that size, so the outputs within a size differ
    // only through the record. The seed moves on with each size, and inserting a size in the
    // middle changes the planes of those after it.
    const std::vector<float> src = random_plane(static_cast<size_t>(s.sw) * s.sh, seed++);
    for (int rec : downscale_records()) {
      const FxOp* op = rec < 0 ? nullptr : &m().ops[rec];
      // The -1 fill makes a sample that the kernel leaves unwritten show up in the hash.
      std::vector<float> dst(static_cast<size_t>(s.dw) * s.dh, -1.0f);
      std::vector<double> dstD(dst.size(), -1.0);
      mfnr_downscale(m(), src.data(), dst.data(), s.sw, s.sh, s.dw, s.dh, s.bx, s.by, op);
      // The double form reads the same float plane and goes into the same hash right after the
      // float result, so a change in either form breaks the pin.
      mfnr_downscale_d(m(), src.data(), dstD.data(), s.sw, s.sh, s.dw, s.dh, s.bx, s.by, op);
      add(acc, dst.data(), dst.size());
      add(acc, dstD.data(), dstD.size());
    }
  }
  // On a mismatch the message prints the new value in hex, ready to compare with the constant. The
  // hash covers the order of sizes and records as well as the samples.
  EXPECT_EQ(pipesim_test::fnv1a(acc), 0xee3c8d543897e92ull) << std::hex << pipesim_test::fnv1a(acc);
}

// Samples whose scaled value lies just below, at and just above half a step,
// both signs: the block sums round each as the sample kernel fx_add does.
TEST_F(MfnrKernelPins, DownscaleRoundsNearHalfStepsLikeTheSampleKernels) {
  for (int rec : downscale_records()) {
    // The float form has no scale to aim at, so only real records are tested here.
    if (rec < 0) continue;
    const FxOp* op = &m().ops[rec];
    const FxOp* shiftOp = op + 1;
    // in_scale[0] belongs to the first operand of fx_add, which is where the reference loop below
    // passes the sample; the running sum is the second operand.
    const float scale = static_cast<float>(op->in_scale[0]);
    std::vector<float> values;
    // Two ties are needed to tell rounding rules apart: half to even turns 0.5 and 1.5 into 0 and
    // 2, half away from zero into 1 and 2.
    for (float half : {0.5f, 1.5f}) {
      for (float y : {std::nextafter(half, 0.0f), half, std::nextafter(half, 2 * half)}) {
        values.push_back(y / scale);
        values.push_back(-y / scale);
      }
    }
    for (int bx : {1, 2, 3}) {
      // The shifts add up to the divisor of the mean: bx 3 and by 1 give blocks of 8 by 2, 16
      // samples, and d = 4. The source is an exact multiple of the block, here 72 by 6, so the
      // reference loop needs no edge handling.
      const int by = 1, bw = 1 << bx, bh = 1 << by, d = bx + by;
      const int dw = 9, dh = 3, sw = dw * bw, sh = dh * bh;
      std::vector<float> src(static_cast<size_t>(sw) * sh);
      // There are 12 values and 5 shares no factor with 12, so the walk visits them all. The k / 7
      // term slips one extra place every seven samples, which varies the mix from block to block.
      for (size_t k = 0; k < src.size(); ++k) src[k] = values[(k * 5 + k / 7) % values.size()];
      std::vector<float> got(static_cast<size_t>(dw) * dh, -1.0f), want(got.size());
      mfnr_downscale(m(), src.data(), got.data(), sw, sh, dw, dh, bx, by, op);
      // The number of steps in 1.0 for the shift record's output format, used to round the
      // reference to that format.
      const double fracScale = std::ldexp(1.0, mfnr_format_table()[shiftOp->out_format].F);
      for (int i = 0; i < dh; ++i) {
        for (int j = 0; j < dw; ++j) {
          // The reference sums row by row, one fx_add per sample. The order matters, since each
          // addition may round or saturate before the next one.
          float a = 0.0f;
          for (int k = 0; k < bh; ++k) {
            const float* row = src.data() + static_cast<size_t>(i * bh + k) * sw;
            for (int l = 0; l < bw; ++l) a = fx_add(m(), row[j * bw + l], a, op);
          }
          a = fx_shift(m(), a, d, shiftOp);
          // fx_shift keeps the bits below the output step, so the reference rounds them itself,
          // half away from zero: 2.5 steps become 3 and -2.5 become -3, because the cast truncates
          // after 0.5 is added or subtracted. The float form skips this step.
          if (m().fixed_point_mode) {
            const double v = static_cast<double>(a) * fracScale;
            a = static_cast<float>(static_cast<double>(static_cast<int64_t>(v >= 0 ? v + 0.5 : v - 0.5)) / fracScale);
          }
          want[static_cast<size_t>(i) * dw + j] = a;
        }
      }
      // Bytes are compared, so even a zero of the wrong sign fails.
      EXPECT_EQ(std::memcmp(want.data(), got.data(), want.size() * sizeof(float)), 0)
          << "record " << rec << " bx " << bx;
    }
  }
}

// Blocks of samples inside every record's range whose sums are not: near
// 2^21 steps of the record, both signs, and a few out of range.
TEST_F(MfnrKernelPins, DownscaleOfLargeBlockSumsKeepsItsHash) {
  using namespace mfnr_op;
  struct Size {
    int sw, sh, dw, dh, bx, by;
  };
  const Size sizes[] = {{64, 32, 8, 4, 3, 3}, {37, 23, 10, 3, 2, 3}, {37, 23, 19, 12, 1, 1}, {40, 17, 5, 3, 3, 3}};
  std::vector<uint16_t> acc;
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> near(0.6f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 63);
  for (const Size& s : sizes) {
    for (int rec : downscale_records()) {
      if (rec < 0) continue;
      const FxOp* op = &m().ops[rec];
      // Samples of about 2^21 steps of the record's first operand.
      const float step = 2097152.0f / static_cast<float>(op->in_scale[0]);
      // The plane is drawn again for each record, because its magnitude depends on that record's
      // scale.
      std::vector<float> src(static_cast<size_t>(s.sw) * s.sh);
      for (size_t k = 0; k < src.size(); ++k) {
        const int p = pick(rng);
        // Of the 64 outcomes, 8 give a negative sample and one of those is also tripled, so large
        // negative outliers are rare but present. The other 56 stay positive and let the block
        // sums grow.
        src[k] = step * near(rng) * (p < 8 ? -1.0f : 1.0f) * (p == 0 ? 3.0f : 1.0f);
      }
      std::vector<float> dst(static_cast<size_t>(s.dw) * s.dh, -1.0f);
      mfnr_downscale(m(), src.data(), dst.data(), s.sw, s.sh, s.dw, s.dh, s.bx, s.by, op);
      add(acc, dst.data(), dst.size());
    }
  }
  EXPECT_EQ(pipesim_test::fnv1a(acc), 0x3d893c75ed8df264ull) << std::hex << pipesim_test::fnv1a(acc);
}

TEST_F(MfnrKernelPins, UpscaleKeepsItsHash) {
  using namespace mfnr_op;
  struct Size {
    int sw, sh, dw, dh, cx, cy;
  };
  // Besides odd sizes the list holds a single-sample source, single rows and columns, factors on
  // one axis only, derived factors (-1), and a shift of 1 between planes of equal size.
  const Size sizes[] = {{19, 12, 37, 23, 1, 1},  {16, 8, 32, 16, 1, 1}, {10, 12, 37, 23, 2, 1}, {37, 6, 37, 23, 0, 2},
                        {5, 3, 40, 17, 3, 3},    {13, 8, 37, 23, -1, -1}, {3, 2, 48, 32, 4, 4}, {9, 7, 9, 7, 1, 1},
                        {9, 7, 12, 9, 0, 0},     {2, 2, 4, 4, 1, 1},    {1, 1, 2, 2, 1, 1},    {7, 5, 13, 5, 1, 0},
                        {1, 9, 16, 9, 4, 0},     {6, 1, 6, 7, 0, 3}};
  const int records[] = {-1, pyr_up(0), pyr_up(2), recon_up(1), state_up_sigma(1), state_up_gain(3), gain_up(0),
                         kRatioUp};
  std::vector<uint16_t> acc;
  uint32_t seed = 100;
  for (const Size& s : sizes) {
    std::vector<float> src = random_plane(static_cast<size_t>(s.sw) * s.sh, seed++);
    // -1 must stay first in the list: the float form has to see the signed plane before the loop
    // below folds it in place.
    for (int rec : records) {
      // The planes the frame code expands with records are never negative,
      // and their weighted sums fit 32 bits.
      if (rec >= 0) {
        // Takes the magnitude and caps it at 4000. Repeating this for each later record changes
        // nothing, since the plane is already folded.
        for (float& v : src) v = std::min(v < 0 ? -v : v, 4000.0f);
      }
      std::vector<float> dst(static_cast<size_t>(s.dw) * s.dh, -1.0f);
      mfnr_upscale(m(), src.data(), dst.data(), s.sw, s.sh, s.dw, s.dh, s.cx, s.cy, rec < 0 ? nullptr : &m().ops[rec],
                   0);
      add(acc, dst.data(), dst.size());
    }
  }
  EXPECT_EQ(pipesim_test::fnv1a(acc), 0xb2e8eb89310e0174ull) << std::hex << pipesim_test::fnv1a(acc);
}

// Records on planes the frame code never expands: negative samples and sums
// past 32 bits wrap and saturate in the shift record.
TEST_F(MfnrKernelPins, UpscaleOfWrappingSumsKeepsItsHash) {
  using namespace mfnr_op;
  struct Size {
    int sw, sh, dw, dh, cx, cy;
  };
  const Size sizes[] = {{19, 12, 37, 23, 1, 1}, {5, 3, 40, 17, 3, 3}, {3, 2, 48, 32, 4, 4},
                        {7, 5, 13, 5, 1, 0},    {6, 1, 6, 7, 0, 3},   {2, 16, 16, 128, 3, 3}};
  // No -1 here: wrapping and saturation belong to the records, so the float form has no part in
  // this test.
  const int records[] = {pyr_up(0), recon_up(1), state_up_sigma(0), state_up_gain(3), gain_up(2), kRatioUp};
  std::vector<uint16_t> acc;
  uint32_t seed = 150;
  for (const Size& s : sizes) {
    std::vector<float> src = random_plane(static_cast<size_t>(s.sw) * s.sh, seed++);
    // Scaled samples stay inside 32 bits; their weighted sums need not.
    for (float& v : src) v = std::clamp(v, -1.0e6f, 1.0e6f);
    for (int rec : records) {
      std::vector<float> dst(static_cast<size_t>(s.dw) * s.dh, -1.0f);
      mfnr_upscale(m(), src.data(), dst.data(), s.sw, s.sh, s.dw, s.dh, s.cx, s.cy, &m().ops[rec], 0);
      add(acc, dst.data(), dst.size());
    }
  }
  EXPECT_EQ(pipesim_test::fnv1a(acc), 0x533e6af99fe6fe1full) << std::hex << pipesim_test::fnv1a(acc);
}

// A window of the expansion is the same window of the whole result: inside,
// along each edge and at the corners, with records and in the float form.
TEST_F(MfnrKernelPins, UpscaleWindowIsTheCropOfTheWholeExpansion) {
  using namespace mfnr_op;
  struct Case {
    int sw, sh, dw, dh, cx, cy, x0, y0, w, h;
  };
  // Each window must lie inside the expansion, as the reference rows are read from it: x0 + w may
  // reach dw and y0 + h may reach dh, but not pass them. The window at 36, 22 of size 1 by 1 is
  // the last sample of a 37 by 23 plane.
  const Case cases[] = {{6, 20, 12, 40, 1, 1, 3, 3, 6, 34},     {12, 68, 24, 136, 1, 1, 2, 2, 20, 132},
                        {19, 12, 37, 23, 1, 1, 0, 0, 37, 23},   {5, 3, 40, 17, 3, 3, 5, 1, 30, 15},
                        {10, 12, 37, 23, 2, 1, 36, 22, 1, 1},   {7, 5, 13, 5, 1, 0, 0, 2, 13, 3},
                        {6, 1, 6, 7, 0, 3, 0, 0, 6, 7},         {2, 16, 16, 128, 3, 3, 1, 120, 15, 8},
                        {13, 8, 37, 23, -1, -1, 8, 4, 20, 10}};
  const int records[] = {-1, pyr_up(0), recon_up(1), state_up_sigma(1), kRatioUp};
  const int32_t mode = m().fixed_point_mode;
  uint32_t seed = 170;
  for (const Case& c : cases) {
    std::vector<float> src = random_plane(static_cast<size_t>(c.sw) * c.sh, seed++);
    for (float& v : src) v = std::min(v < 0 ? -v : v, 4000.0f);
    for (int rec : records) {
      // The mode is crossed with the records, so a record is also passed while the mode is off,
      // and a null one while it is on.
      for (int fixedPoint : {1, 0}) {
        m().fixed_point_mode = fixedPoint;
        const FxOp* ops = rec < 0 ? nullptr : &m().ops[rec];
        // The whole plane starts at -1 and the window at 0, so a sample that both calls leave
        // unwritten still counts as a difference.
        std::vector<float> whole(static_cast<size_t>(c.dw) * c.dh, -1.0f), window(static_cast<size_t>(c.w) * c.h);
        mfnr_upscale(m(), src.data(), whole.data(), c.sw, c.sh, c.dw, c.dh, c.cx, c.cy, ops, 0);
        mfnr_upscale_window(m(), src.data(), c.sw, c.sh, c.dw, c.dh, c.cx, c.cy, ops, c.x0, c.y0, c.w, c.h,
                            window.data());
        for (int i = 0; i < c.h; ++i) {
          // The two buffers differ in row stride: dw samples in the whole plane, w in the window.
          const float* want = whole.data() + static_cast<size_t>(c.y0 + i) * c.dw + c.x0;
          ASSERT_EQ(std::memcmp(want, window.data() + static_cast<size_t>(i) * c.w, c.w * sizeof(float)), 0)
              << c.sw << "x" << c.sh << " record " << rec << " fixed " << fixedPoint << " row " << i;
        }
      }
    }
  }
  // A failed ASSERT leaves the test before this line; the next test still starts from its own
  // fresh object.
  m().fixed_point_mode = mode;
}

// The fused expansion and subtraction against the two calls it replaces: odd
// sizes, blocks of rows (wide planes), factors 2 to 8, the float form.
TEST_F(MfnrKernelPins, UpscaleSubtractionIsTheSubtractionOfTheExpansion) {
  using namespace mfnr_op;
  struct Case {
    int sw, sh, dw, dh, cx, cy;
  };
  // 1500 by 40 into 2999 by 79 is the wide case. The last case has planes of equal size with a
  // shift of 1, so nothing grows although a factor is given.
  const Case cases[] = {{19, 12, 37, 23, 1, 1}, {20, 12, 40, 24, 1, 1}, {1500, 40, 2999, 79, 1, 1},
                        {5, 3, 40, 17, 3, 3},   {7, 5, 13, 5, 1, 0},    {13, 8, 37, 23, -1, -1},
                        {4, 4, 4, 4, 1, 1}};
  const int32_t mode = m().fixed_point_mode;
  uint32_t seed = 230;
  for (const Case& c : cases) {
    std::vector<float> src = random_plane(static_cast<size_t>(c.sw) * c.sh, seed++);
    const std::vector<float> a = random_plane(static_cast<size_t>(c.dw) * c.dh, seed++);
    // Only the plane to be expanded is folded and capped; a keeps its signs and outliers, so the
    // subtraction also meets operands far outside the formats.
    for (float& v : src) v = std::min(v < 0 ? -v : v, 4000.0f);
    for (int level = 0; level < 3; ++level) {
      for (bool none : {false, true}) {
        for (int fixedPoint : {1, 0}) {
          m().fixed_point_mode = fixedPoint;
          const FxOp* ops = none ? nullptr : &m().ops[pyr_up(level)];
          // The subtraction keeps its record even when the expansion runs without one, so none
          // changes only the first half of the fused call.
          const FxOp* sub = &m().ops[pyr_sub(level)];
          const size_t n = static_cast<size_t>(c.dw) * c.dh;
          std::vector<float> expanded(n), want(n), got(n, -1.0f);
          mfnr_upscale(m(), src.data(), expanded.data(), c.sw, c.sh, c.dw, c.dh, c.cx, c.cy, ops, 0);
          // The reference passes a first and the expansion second, and treats the whole plane as
          // one row of n samples. Swapping the operands would flip the sign of the result.
          fx_row_sub(m(), sub, a.data(), expanded.data(), want.data(), static_cast<int>(n));
          mfnr_upscale_sub(m(), src.data(), c.sw, c.sh, c.dw, c.dh, c.cx, c.cy, ops, sub, a.data(), got.data());
          ASSERT_EQ(std::memcmp(want.data(), got.data(), n * sizeof(float)), 0)
              << c.sw << "x" << c.sh << " level " << level << " records " << !none << " fixed " << fixedPoint;
        }
      }
    }
  }
  m().fixed_point_mode = mode;
}

TEST_F(MfnrKernelPins, ConvolutionKeepsItsHash) {
  // The weights have no symmetry, so a kernel applied flipped or transposed gives a different
  // result, which a box would hide.
  const float lopsided[25] = {0.3f, 0.1f, 0.0f, 0.2f, 0.9f, 0.1f, 0.5f, 0.2f, 0.1f, 0.0f, 0.0f, 0.2f, 0.7f,
                              0.1f, 0.0f, 0.2f, 0.1f, 0.0f, 0.3f, 0.1f, 0.9f, 0.0f, 0.1f, 0.1f, 0.3f};
  // The first sizes are smaller than the 5 by 5 window of radius 2, so a window can run over
  // opposite borders at once.
  const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {5, 4}, {4, 5}, {37, 23}, {64, 9}};
  std::vector<uint16_t> acc;
  uint32_t seed = 200;
  for (const auto& s : sizes) {
    const std::vector<float> src = random_plane(static_cast<size_t>(s[0]) * s[1], seed++);
    for (int radius : {1, 2}) {
      // box2d[1] goes with radius 1 and box2d[0] with radius 2. The cast gives both list entries
      // the same type, which the braced list needs to deduce one.
      for (const float* kernel : {static_cast<const float*>(m().box2d[radius == 1 ? 1 : 0]), lopsided}) {
        std::vector<float> dst(src.size(), -1.0f);
        mfnr_conv2(m(), src.data(), dst.data(), kernel, radius, s[0], s[1], nullptr, 0);
        add(acc, dst.data(), dst.size());
      }
    }
  }
  EXPECT_EQ(pipesim_test::fnv1a(acc), 0x5bc286bf534365fcull) << std::hex << pipesim_test::fnv1a(acc);
}

// The absolute-difference row against the per-sample kernels, bit for bit, on
// every record pair of the frame differences and without a subtraction record: chunks of ordinary samples, and chunks with
// samples far outside the formats, infinities and NaN.
TEST_F(MfnrKernelPins, AbsoluteDifferenceRowMatchesTheSampleKernels) {
  using namespace mfnr_op;
  // Three runs of 4096 samples and a tail of 77. The odd samples set below fall into the second
  // run (5000 and 6000), the third (9000) and the tail (n - 1), while the first run stays
  // ordinary.
  const size_t n = 3 * 4096 + 77;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grid(-4400, 4400);
  std::vector<float> a(n), b(n);
  for (size_t k = 0; k < n; ++k) {
    // Every third sample of a is moved 0.1 off the quarter grid, so exact and inexact operands
    // alternate within a run.
    a[k] = static_cast<float>(grid(rng)) * 0.25f + (k % 3 == 0 ? 0.1f : 0.0f);
    b[k] = static_cast<float>(grid(rng)) * 0.125f;
  }
  a[5000] = 3.0e9f;
  b[6000] = -std::numeric_limits<float>::infinity();
  a[9000] = std::numeric_limits<float>::quiet_NaN();
  b[n - 1] = 1.0e7f;
  auto same = [](const std::vector<float>& x, const std::vector<float>& y) {
    // Comparing bytes lets a NaN match an identical NaN, which == would never do.
    return std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
  };
  for (int l = 0; l < 4; ++l) {
    for (int band = 0; band < 2; ++band) {
      for (bool none : {false, true}) {
        const FxOp* sub = none ? nullptr : &m().ops[diff_sub(l, band)];
        const FxOp* abs = &m().ops[diff_abs(l, band)];
        std::vector<float> row(n), each(n);
        mfnr_abs_diff_row(m(), a.data(), b.data(), row.data(), n, sub, abs);
        // The reference subtracts first and feeds that result to the absolute value, each step
        // with its own record. The abs record is present even when sub is null.
        for (size_t k = 0; k < n; ++k) each[k] = fx_abs(m(), fx_sub(m(), a[k], b[k], sub), abs);
        EXPECT_TRUE(same(row, each)) << "abs diff " << l << " " << band << " " << none;
      }
    }
  }
}

// Operands whose scaled value lies just below, at and just above half a step
// (and the mirrors): the row form rounds them as the sample kernels do.
TEST_F(MfnrKernelPins, AbsoluteDifferenceRowRoundsNearHalfStepsLikeTheSampleKernels) {
  using namespace mfnr_op;
  auto same = [](const std::vector<float>& x, const std::vector<float>& y) {
    return std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
  };
  for (int l = 0; l < 4; ++l) {
    for (int band = 0; band < 2; ++band) {
      const FxOp* sub = &m().ops[diff_sub(l, band)];
      const FxOp* abs = &m().ops[diff_abs(l, band)];
      std::vector<float> a, b;
      // Each side has its own scale, so the tie is put into one operand while the other is zero.
      // That tests the rounding of each operand alone: 18 pairs per side, 36 in all.
      for (int side = 0; side < 2; ++side) {
        const float scale = static_cast<float>(sub->in_scale[side]);
        for (float half : {0.5f, 1.5f, 2.5f}) {
          for (float y : {std::nextafter(half, 0.0f), half, std::nextafter(half, 2 * half)}) {
            for (float sign : {1.0f, -1.0f}) {
              const float x = sign * y / scale;
              a.push_back(side == 0 ? x : 0.0f);
              b.push_back(side == 0 ? 0.0f : x);
            }
          }
        }
      }
      const size_t n = a.size();
      std::vector<float> row(n), each(n);
      mfnr_abs_diff_row(m(), a.data(), b.data(), row.data(), n, sub, abs);
      for (size_t k = 0; k < n; ++k) each[k] = fx_abs(m(), fx_sub(m(), a[k], b[k], sub), abs);
      EXPECT_TRUE(same(row, each)) << "abs diff " << l << " " << band;
      // Runs only after a mismatch and lists the operands and both results of each sample whose
      // value differs.
      for (size_t k = 0; k < n && !same(row, each); ++k) {
        if (row[k] != each[k]) ADD_FAILURE() << k << ": " << a[k] << " " << b[k] << " " << row[k] << " " << each[k];
      }
    }
  }
}

struct FrameCase {
  // Becomes the end of the test name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  int width, height;
  bool yuv422;
  int backRefNum;
  uint64_t expected;
};

// Every plane the preparation, the pyramids, the luma noise maps and the
// frame differences write, frame by frame; the frame then runs in full.
uint64_t frame_planes_hash(const FrameCase& c) {
  // Each frame is run twice on the same input: first stage by stage, hashing the planes after each
  // stage, then in one call to mfnr_process_frame. The state which that call leaves in m is where
  // the next frame's stages start.
  FrameSpec spec;
  spec.width = c.width;
  spec.height = c.height;
  spec.bits = 10;
  spec.yuv422 = c.yuv422;
  spec.backRefNum = c.backRefNum;
  spec.winX = 16;
  spec.winY = 4;
  MfnrObject mo(spec);
  // Gains cycle through seven values from 1.0 to 3.25, so neighbouring entries differ and a lookup
  // off by one changes the hash. They are written before set_up runs.
  for (size_t i = 0; i < mo.gain_table().size(); ++i) mo.gain_table()[i] = 1.0 + 0.375 * static_cast<double>(i % 7);
  mo.set_up();
  vxisp_mfnr& m = *mo;
  pipesim_test::ConsoleCapture quiet;
  std::vector<uint16_t> acc;
  std::vector<uint16_t> out(static_cast<size_t>(c.width + 1) * c.height * 2);
  for (int f = 0; f < 4; ++f) {
    m.hdr.frameNumber = f;
    // f % 3 gives the fourth frame the same clean picture as the first, but the noise seed 300 + f
    // still makes the two inputs differ.
    const auto clean = mfnr_test::clean_frame(c.width, c.height, c.yuv422, 10, f % 3);
    std::vector<uint16_t> noisy = mfnr_test::add_noise(clean, 12.0, 300 + f, 10);
    // Brings the input to the length of out; samples added by this are zero.
    noisy.resize(out.size());
    mfnr_prepare_frame(m, noisy.data());
    mfnr_build_pyramids(m, *m.newest, false);
    // The previous output gets its pyramids only once a frame has been seen and reference 0 is
    // active. Its U planes are hashed below in either case, so a frame that skips this call pins
    // what they already hold.
    if (m.frames_seen != 0 && m.ref0_active) mfnr_build_pyramids(m, *m.prev_output, true);
    for (int l = 0; l < 4; ++l) {
      add(acc, m.newest->noise_y[l], static_cast<size_t>(m.plane_size_y[l]));
      // Luma is hashed on four levels, chroma on levels 0 to 2 only. The same guard must stay on
      // every chroma plane below.
      if (l < 3) add(acc, m.newest->noise_uv[l], static_cast<size_t>(m.plane_size_uv[l]));
      for (int b = 0; b < 2; ++b) {
        add(acc, m.newest->pyr_y[l][b], static_cast<size_t>(m.plane_size_y[l]));
        if (l < 3) {
          add(acc, m.newest->pyr_u[l][b], static_cast<size_t>(m.plane_size_uv[l]));
          add(acc, m.newest->pyr_v[l][b], static_cast<size_t>(m.plane_size_uv[l]));
          add(acc, m.prev_output->pyr_u[l][b], static_cast<size_t>(m.plane_size_uv[l]));
        }
      }
    }
    // Noise maps and differences need an earlier frame, so nothing is added here while frames_seen
    // is 0.
    if (m.frames_seen != 0) {
      mfnr_luma_noise_maps(m, *m.target);
      for (int l = 0; l < m.lvl_max; ++l) {
        add(acc, m.band_gain_y[l], static_cast<size_t>(m.plane_size_y[l]));
        add(acc, m.noise_lut_y[l], static_cast<size_t>(m.plane_size_y[l]));
      }
      for (int r = 0; r < 2; ++r) {
        // Reference 1 needs both its valid flag and a count of at least two; reference 0 needs
        // only its flag.
        if (!m.ref_valid[r] || (r == 1 && m.ref_count < 2)) continue;
        MfnrRefState& st = m.ref_states[r];
        // Reference 0 is compared through prev_output, reference 1 through next_frame. The results
        // land in that reference's own state and are hashed before the other one is handled.
        mfnr_frame_differences(m, r == 0 ? *m.prev_output : *m.next_frame, st);
        for (int l = 0; l < 4; ++l) {
          for (int b = 0; b < 2; ++b) {
            add(acc, st.diff_y[l][b], static_cast<size_t>(m.plane_size_y[l]));
            if (l < 3) {
              add(acc, st.diff_uv_a[l][b], static_cast<size_t>(m.plane_size_uv[l]));
              add(acc, st.diff_uv_b[l][b], static_cast<size_t>(m.plane_size_uv[l]));
              add(acc, st.diff_uv_c[l][b], static_cast<size_t>(m.plane_size_uv[l]));
            }
          }
        }
      }
    }
    // Ends the stepwise pass before the full call takes the same noisy frame from the start.
    mfnr_free_frame_buffers(m);
    mfnr_process_frame(m, noisy.data(), out.data());
  }
  return pipesim_test::fnv1a(acc);
}

// GoogleTest finds this by argument-dependent lookup and prints the name in messages; without it
// the case would appear as raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class MfnrFramePlanePins : public ::testing::TestWithParam<FrameCase> {};

TEST_P(MfnrFramePlanePins, PlanesKeepTheirHash) {
  const FrameCase& c = GetParam();
  const uint64_t got = frame_planes_hash(c);
  EXPECT_EQ(got, c.expected) << c.name << ": 0x" << std::hex << got;
}

// Both widths are odd and the second height too, so halved chroma planes have to round. Together
// the cases cover both chroma layouts and both backRefNum values.
const FrameCase kFrameCases[] = {
    {"odd_422_one_ref", 75, 46, true, 0, 0x4fa2a88288ed2691ull},
    {"odd_420_two_refs", 67, 53, false, 1, 0x64c4668e4c09f59cull},
};

INSTANTIATE_TEST_SUITE_P(Sequences, MfnrFramePlanePins, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.name); });

}  // namespace
