// The matrix template: sharing, checked access and its abort messages, and the
// image operations on small hand-made matrices.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pipesim/color/dehaze/mat.h"
#include "pipesim/plane_pool.h"

using namespace pipesim;

namespace {

// Checks a reference-counted matrix handle on matrices small enough to work out by hand. A case
// builds a matrix, often with numbered, which stores each element's own flat index so that a wrong
// position shows up as a wrong value, then runs an operation and compares elements, shape or
// depth. Copies share one block, so several cases write through one handle and read through
// another, or look at the block's refcount. The last case works on the plane allocator directly
// before it returns to MAT, with a pool bound throughout.
MAT<unsigned short> numbered(int rows, int cols, int bits = 16) {
  MAT<unsigned short> m(rows, cols, bits);
  for (int i = 0; i < rows * cols; ++i) m.at(i) = static_cast<unsigned short>(i);
  return m;
}

TEST(Mat, ConstructorsSetShapeDepthAndSharing) {
  MAT<unsigned short> empty;
  EXPECT_EQ(empty.block, nullptr);
  EXPECT_EQ(empty.rows, 0);
  EXPECT_EQ(empty.cols, 0);
  MAT<unsigned short> a(3, 5);
  EXPECT_EQ(a.bits, 16);
  EXPECT_EQ(a.stride, 5);
  EXPECT_EQ(a.offset, 0);
  EXPECT_EQ(a.total(), 15);
  EXPECT_EQ(a.block->refcount, 1);
  EXPECT_FALSE(a.block->external);
  EXPECT_EQ((MAT<unsigned int>(2, 2).bits), 32);
  EXPECT_EQ((MAT<int>(2, 2).bits), 32);
  EXPECT_EQ((MAT<unsigned long long>(2, 2).bits), 64);
  EXPECT_EQ((MAT<unsigned short>(2, 2, 10).bits), 10);
}

TEST(Mat, CopiesShareOneBufferAndCountReferences) {
  MAT<unsigned short> a(2, 3);
  a.fill(1);
  {
    MAT<unsigned short> b(a);
    MAT<unsigned short> c;
    c = a;
    EXPECT_EQ(a.block->refcount, 3);
    c.at(1, 2) = 99;
    EXPECT_EQ(a.at(1, 2), 99);
    EXPECT_EQ(b.at(5), 99);
  }
  EXPECT_EQ(a.block->refcount, 1);
  // a is the sole owner again here, so an assignment that dropped its old reference before taking
  // the new one would free the very block it is about to share.
  MatBlock<unsigned short>* before = a.block;
  a = a;  // self-assignment changes nothing
  EXPECT_EQ(a.block, before);
  EXPECT_EQ(a.block->refcount, 1);
  EXPECT_EQ(a.at(1, 2), 99);
}

TEST(Mat, AssignmentReleasesTheOldBuffer) {
  MAT<unsigned short> a(2, 2), b(4, 4);
  // keep holds a second reference to the 2 x 2 block, so its count can still be read once a has
  // moved on: it falls from 2 to 1 while b's rises from 1 to 2.
  MAT<unsigned short> keep(a);
  a = b;
  EXPECT_EQ(keep.block->refcount, 1);
  EXPECT_EQ(b.block->refcount, 2);
  EXPECT_EQ(a.rows, 4);
}

TEST(Mat, WrappedOutsideBufferIsNeverFreed) {
  std::vector<unsigned short> outside(12, 7);
  {
    // The 12 is the depth, not the element count. Both handles end with this scope; were the
    // wrapped memory released with them, the vector would free it a second time.
    MAT<unsigned short> w(3, 4, 12, outside.data());
    EXPECT_TRUE(w.block->external);
    MAT<unsigned short> copy = w;
    copy.at(2, 3) = 5;
  }
  EXPECT_EQ(outside[11], 5);
  EXPECT_EQ(outside[0], 7);  // still ours, still readable
}

TEST(Mat, IndexReadsRowByRowEvenWithAWiderStride) {
  std::vector<unsigned short> outside(3 * 6);
  for (size_t i = 0; i < outside.size(); ++i) outside[i] = static_cast<unsigned short>(i);
  MAT<unsigned short> m(3, 4, 16, outside.data());
  // The buffer holds 3 * 6 samples, so a stride of 6 stays inside it with two samples of padding
  // per row. Flat index 5 is row 5 / 4 = 1, column 1, found at 1 * 6 + 1 = 7.
  m.stride = 6;
  EXPECT_EQ(m.at(5), 7);  // row 1, column 1
  EXPECT_EQ(m.at(2, 3), 15);
  EXPECT_EQ(*m.row(1), 6);
}

TEST(Mat, ClampedAccessTakesTheNearestEdge) {
  MAT<unsigned short> m = numbered(3, 4);
  EXPECT_EQ(m.at_clamp(-1, 9), m.at(0, 3));
  EXPECT_EQ(m.at_clamp(7, -3), m.at(2, 0));
  EXPECT_EQ(m.at_clamp(1, 2), m.at(1, 2));
}

TEST(MatDeathTest, OutOfRangeAccessAbortsWithItsMessage) {
  MAT<unsigned short> m(3, 4);
  // The messages give the column before the row and the column count before the row count, the
  // reverse of the argument order; the flat form gives the index and the total.
  EXPECT_DEATH(m.at(3, 1), "at\\(1,3\\) from \\(4,3\\)");
  EXPECT_DEATH(m.at(0, -1), "at\\(-1,0\\) from \\(4,3\\)");
  EXPECT_DEATH(m.at(12), "at\\(12\\) from \\(12\\)");
  EXPECT_DEATH(m.at(-1), "at\\(-1\\) from \\(12\\)");
  MAT<unsigned short> narrow(1, 2, 2);
  narrow.at(0) = 4;  // beyond 2 bits
  MAT<unsigned int> hist;
  EXPECT_DEATH(narrow.histogram(hist), "at\\(4\\) from \\(4\\)");
}

TEST(Mat, ResizeRepeatsTheLastRowAndColumnOrShares) {
  MAT<unsigned short> m = numbered(3, 4, 12);
  // resize takes columns first, unlike the constructor's rows first. (4, 3) is thus the shape m
  // already has, and the result shares its block instead of copying it.
  MAT<unsigned short> same = m.resize(4, 3);
  EXPECT_EQ(same.block, m.block);
  same.at(0, 0) = 500;
  EXPECT_EQ(m.at(0, 0), 500);

  MAT<unsigned short> big = m.resize(6, 4);
  ASSERT_EQ(big.rows, 4);
  ASSERT_EQ(big.cols, 6);
  EXPECT_EQ(big.bits, 12);
  EXPECT_NE(big.block, m.block);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(big.at(3, c), big.at(2, c));
  EXPECT_EQ(big.at(1, 4), m.at(1, 3));
  EXPECT_EQ(big.at(1, 5), m.at(1, 3));
  EXPECT_EQ(big.at(2, 1), m.at(2, 1));

  MAT<unsigned short> small = m.resize(2, 1);
  EXPECT_EQ(small.total(), 2);
  EXPECT_EQ(small.at(0, 1), m.at(0, 1));
}

TEST(Mat, HalfPicksOddRowsAndFiltersColumns) {
  MAT<unsigned short> m(5, 5);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) m.at(r, c) = static_cast<unsigned short>(100 * r + 16 * c);
  // Output row r reads source row 2r + 1, held to the last row, and output column c weighs columns
  // 2c, 2c + 1 and 2c + 2 by 5, 6 and 5 over 16. The first value is 1856 / 16 = 116.
  MAT<unsigned short> h = m.half();
  ASSERT_EQ(h.rows, 3);
  ASSERT_EQ(h.cols, 3);
  // Row 0 from source row 1: (5*100 + 6*116 + 5*132) / 16.
  EXPECT_EQ(h.at(0, 0), (5 * 100 + 6 * 116 + 5 * 132) / 16);
  // Row 2 from row 4 (clamped); column 2 from columns 4, 4, 4.
  EXPECT_EQ(h.at(2, 2), m.at(4, 4));
  EXPECT_EQ(h.at(1, 1), (5 * 332 + 6 * 348 + 5 * 364) / 16);

  MAT<unsigned short> line(1, 4);
  line.fill(9);
  line.at(0, 1) = 25;
  MAT<unsigned short> lh = line.half();
  ASSERT_EQ(lh.rows, 1);
  EXPECT_EQ(lh.at(0, 0), (5 * 9 + 6 * 25 + 5 * 9) / 16);
}

TEST(Mat, HistogramCountsEveryValueOfTheDepth) {
  MAT<unsigned short> m(2, 3, 2);
  const unsigned short v[6] = {0, 3, 3, 1, 3, 0};
  for (int i = 0; i < 6; ++i) m.at(i) = v[i];
  MAT<unsigned int> hist(1, 1);
  // The wrong shape and the leftover 77 make sure that histogram reshapes its target to 1 << 2 = 4
  // bins and clears it before counting.
  hist.fill(77);
  m.histogram(hist);
  ASSERT_EQ(hist.total(), 4);
  EXPECT_EQ(hist.at(0), 2u);
  EXPECT_EQ(hist.at(1), 1u);
  EXPECT_EQ(hist.at(2), 0u);
  EXPECT_EQ(hist.at(3), 3u);
}

TEST(Mat, ConvertBitsShiftsWithOrWithoutRounding) {
  struct Row {
    int from, to;
    bool round;
    unsigned short in, out;
  };
  const Row rows[] = {
      {12, 8, true, 4095, 256}, {12, 8, true, 7, 0}, {12, 8, true, 8, 1}, {12, 8, false, 4095, 255},
      {8, 12, false, 255, 4080}, {10, 10, true, 1023, 1023},
  };
  // Rounding adds half a step before the shift: 4095 gives (4095 + 8) >> 4 = 256, one above the
  // 8-bit top, and the table expects it unclamped.
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.from << "->" << r.to << " " << r.in);
    MAT<unsigned short> src(1, 1, r.from), dst(1, 1, r.to);
    src.at(0) = r.in;
    src.convert_bits(dst, r.round);
    EXPECT_EQ(dst.at(0), r.out);
    EXPECT_EQ(dst.bits, r.to);
  }
}

TEST(Mat, LutReplacesThroughTheTableAndKeepsTheDepth) {
  MAT<unsigned short> m(1, 4, 2);
  for (int i = 0; i < 4; ++i) m.at(i) = static_cast<unsigned short>(3 - i);
  MAT<unsigned int> table(1, 4);
  const unsigned int t[4] = {10, 20, 70000, 40};
  table.copy_from(t);
  // Sample 0 holds 3 and so picks entry 3, which is 40. The 70000 is cut to a 16-bit element,
  // 70000 - 65536 = 4464.
  MAT<unsigned short> out = m.lut(table);
  EXPECT_EQ(out.bits, 2);
  EXPECT_EQ(out.at(0), 40);
  EXPECT_EQ(out.at(1), static_cast<unsigned short>(70000));
  EXPECT_EQ(out.at(3), 10);
  MAT<unsigned short> beyond(1, 1, 16);
  beyond.at(0) = 9;
  EXPECT_EQ(beyond.lut(table).at(0), 40);  // past the end: last entry
}

TEST(Mat, ThirtyTwoBitTableOperations) {
  MAT<unsigned int> m(2, 2);
  const unsigned int v[4] = {70000, 5, 4294967295u, 12};
  m.copy_from(v);
  EXPECT_EQ(m.sum(), static_cast<unsigned int>(70000u + 5u + 4294967295u + 12u));  // wraps
  MAT<unsigned short> low(2, 2);
  m.copy_to(low);
  EXPECT_EQ(low.at(0), 4464);
  // From here on m is changed in place, step upon step: 70001, 6, 0, 13 after the addition, 23333,
  // 2, 0, 4 after the division, 100, 2, 1, 4 after the clamp.
  m += 1u;
  EXPECT_EQ(m.at(2), 0u);  // wrapped
  EXPECT_EQ(m.at(1), 6u);
  m /= 3u;
  EXPECT_EQ(m.at(0), 70001u / 3);
  m.clamp(1, 100);
  EXPECT_EQ(m.at(0), 100u);
  EXPECT_EQ(m.at(2), 1u);
  EXPECT_EQ(m.at(3), 13u / 3);
}

TEST(Mat, ShiftRightLowersTheDepth) {
  MAT<unsigned short> m(1, 2, 12);
  m.at(0) = 4095;
  m.at(1) = 3;
  MAT<unsigned short> s = m.shift_right(2);
  EXPECT_EQ(s.bits, 10);
  EXPECT_EQ(s.at(0), 1023);
  EXPECT_EQ(s.at(1), 0);
  EXPECT_NE(s.block, m.block);
  MAT<int> k(3, 3);
  k = 0;
  k.at(1, 1) = -4;
  EXPECT_EQ(k.row(1)[1], -4);
}

// Planes kept after a frame come back cleared, whatever the last frame wrote, and
// sizes are never mixed up: a large plane, a small one, then each again.
TEST(Mat, PlanesComeBackZeroedAtTheirOwnSize) {
  PlanePool pool;  // as a simulator binds its own
  const PlanePoolBinding bound(&pool);
  // big is 1048576 samples, 2 MiB in all. The third plane below asks for one element more but at
  // one byte each, so its count is close to the first plane's while its size is about half.
  const size_t big = (size_t{2} << 20) / sizeof(unsigned short), small = 100;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto* a = static_cast<unsigned short*>(dehaze_plane_calloc(big, sizeof(unsigned short)));
    auto* b = static_cast<unsigned short*>(dehaze_plane_calloc(small, sizeof(unsigned short)));
    auto* c = static_cast<unsigned char*>(dehaze_plane_calloc(big + 1, 1));
    for (size_t i = 0; i < big; ++i) ASSERT_EQ(a[i], 0) << i;
    for (size_t i = 0; i < small; ++i) ASSERT_EQ(b[i], 0) << i;
    for (size_t i = 0; i < big + 1; ++i) ASSERT_EQ(c[i], 0) << i;
    std::fill(a, a + big, static_cast<unsigned short>(0xBEEF));
    std::fill(b, b + small, static_cast<unsigned short>(0xBEEF));
    std::fill(c, c + big + 1, static_cast<unsigned char>(0x5A));
    dehaze_plane_free(a);
    dehaze_plane_free(b);
    dehaze_plane_free(c);
  }
  dehaze_plane_free(nullptr);
  // Through MAT: a plane of the same shape as a freed one is zero too.
  for (int round = 0; round < 2; ++round) {
    MAT<unsigned short> m(1024, 1024, 16);
    for (int32_t r = 0; r < m.rows; ++r)
      for (int32_t k = 0; k < m.cols; ++k) ASSERT_EQ(m.at(r, k), 0);
    std::fill(m.begin(), m.begin() + size_t{1024} * 1024, static_cast<unsigned short>(7));
  }
}

}  // namespace
