/*
 * Corrects each RGB pixel by adding matrix-row products of its own samples, scaled by a strength
 * that is looked up from its luma. The module entry refreshes its working copies and passes the
 * register block to the kernel, which tabulates the strength per luma where the bit depth allows.
 * The kernel then picks one of three loops by how large the values can grow: row planes in 32
 * bits, single pixels with a 64-bit final product, or 64 bits throughout. The loops share the same
 * rounding and clamping, so a change to either in one loop has to be made in the others.
 */
#include "pipesim/raw/ctk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/frame_helpers.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"

namespace pipesim {

namespace {

constexpr int kStrengthTableMaxBits = 20;

// ((c0 R) >> 5) + ((c1 G) >> 5) + ((c2 B) >> 5) + 4 o + 2, then >> 2.
inline int64_t row_product(const int32_t* c, int32_t offset, int64_t r, int64_t g, int64_t b) {
  // Each product is floored by its own shift before the sum, so the three shifts cannot be merged
  // into one. A coefficient of 128 acts as 1.0: with r = 1000 it gives 128000 >> 5 = 4000, and
  // (4000 + 2) >> 2 = 1000.
  return (((c[0] * r) >> 5) + ((c[1] * g) >> 5) + ((c[2] * b) >> 5) + 4 * int64_t{offset} + 2) >> 2;
}

// The 32-bit form: |c x sample| < 2^31 and the sum with 4 x offset stays inside.
inline int32_t row_product32(const int32_t* c, int32_t offset, int32_t r, int32_t g, int32_t b) {
  return (((c[0] * r) >> 5) + ((c[1] * g) >> 5) + ((c[2] * b) >> 5) + 4 * offset + 2) >> 2;
}

bool fits_32_bits(const CtkRegs& k) {
  // 32767 x 65535 = 2147385345 is still below 2^31; each shifted product is then at most 2^26 in
  // size, as is 4 x offset.
  const auto small = [](int32_t v) { return v >= -32767 && v <= 32767; };
  return std::all_of(k.matrix, k.matrix + 9, small) && std::all_of(k.lumaWeight, k.lumaWeight + 3, small) &&
         std::all_of(k.offset, k.offset + 3, [](int32_t o) { return o >= -(1 << 24) && o <= (1 << 24); });
}

// Largest |q| of a matrix row over all 16-bit samples, with room for the shifts'
// rounding.
int64_t row_product_bound(const int32_t* c, int32_t offset) {
  int64_t sum = 4 * std::abs(int64_t{offset}) + 2;
  // The + 1 per term covers negative products, whose right shift rounds away from zero.
  for (int i = 0; i < 3; ++i) sum += ((std::abs(int64_t{c[i]}) * 65535) >> 5) + 1;
  return (sum >> 2) + 1;
}

// One row as three planes: the row loops read and write whole vectors.
struct RowPlanes {
  // b stays first in the declaration: members are initialised in this order, and the other planes
  // take their size from it.
  std::vector<int32_t> b, g, r, luma, strength;
  explicit RowPlanes(int width)
      : b(static_cast<size_t>(width)), g(b.size()), r(b.size()), luma(b.size()), strength(b.size()) {}
};

// Pixels hold B, G, R.
PIPESIM_ROW_LOOP
void split_row(const uint16_t* __restrict px, int32_t* __restrict b, int32_t* __restrict g, int32_t* __restrict r,
               int width) {
  for (int x = 0; x < width; ++x) {
    b[x] = px[3 * x];
    g[x] = px[3 * x + 1];
    r[x] = px[3 * x + 2];
  }
}

PIPESIM_ROW_LOOP
void luma_row(const int32_t* __restrict b, const int32_t* __restrict g, const int32_t* __restrict r,
              int32_t* __restrict luma, int width, const int32_t* lw, int32_t max) {
  // The clamp to 0..max also makes the luma a valid index into the strength table.
  for (int x = 0; x < width; ++x) luma[x] = std::clamp(row_product32(lw, 0, r[x], g[x], b[x]), 0, max);
}

// Every product q x d fits 32 bits here (checked by the caller). The results
// replace b, g and r.
PIPESIM_ROW_LOOP
void correct_row(int32_t* __restrict b, int32_t* __restrict g, int32_t* __restrict r,
                 const int32_t* __restrict strength, int width, const int32_t* m, const int32_t* offset, int32_t max) {
  for (int x = 0; x < width; ++x) {
    const int32_t d = strength[x];
    // All three products are formed from the uncorrected samples before any plane is overwritten;
    // storing R first would feed the corrected value into the G and B rows.
    const int32_t q0 = row_product32(m, offset[0], r[x], g[x], b[x]);
    const int32_t q1 = row_product32(m + 3, offset[1], r[x], g[x], b[x]);
    const int32_t q2 = row_product32(m + 6, offset[2], r[x], g[x], b[x]);
    const int32_t rr = std::clamp(r[x] + ((q0 * d) >> 10), 0, max);
    const int32_t gg = std::clamp(g[x] + ((q1 * d) >> 10), 0, max);
    const int32_t bb = std::clamp(b[x] + ((q2 * d) >> 10), 0, max);
    r[x] = rr;
    g[x] = gg;
    b[x] = bb;
  }
}

PIPESIM_ROW_LOOP
void merge_row(const int32_t* __restrict b, const int32_t* __restrict g, const int32_t* __restrict r,
               uint16_t* __restrict px, int width) {
  for (int x = 0; x < width; ++x) {
    px[3 * x] = static_cast<uint16_t>(b[x]);
    px[3 * x + 1] = static_cast<uint16_t>(g[x]);
    px[3 * x + 2] = static_cast<uint16_t>(r[x]);
  }
}

}  // namespace

int32_t ctk_strength(int64_t luma, int bitDepth, const CtkRegs& regs) {
  // Limiting the ramp bits to 0..10 keeps the shifts by 10 - bits below from going negative.
  const int lowBits = std::clamp(regs.darkRampBits, 0, 10);
  const int highBits = std::clamp(regs.brightRampBits, 0, 10);
  const int64_t max = sample_max(bitDepth);
  int64_t weight;
  if (luma < 0) {
    weight = 0;
  } else if (luma > max + 1 - (int64_t{1} << highBits) - 1) {
    // The bright ramp is tested before the dark one, so it wins where they overlap. With max =
    // 4095 and 8 ramp bits it starts at luma 3840 with 255 << 2 = 1020 and falls to 0 at 4095.
    weight = (max - luma) << (10 - highBits);
  } else if (luma < (int64_t{1} << lowBits)) {
    // With 8 ramp bits, luma 100 gives 100 << 2 = 400. With 0 bits only luma 0 is on the ramp, and
    // its weight is 0.
    weight = luma << (10 - lowBits);
  } else {
    weight = 1024;
  }
  const int32_t v = static_cast<uint16_t>(weight);
  // The curve has a point every 64 weight units. The full weight 1024 lands on point 16, where j
  // stays at 16 too, so no point past the end is read.
  const int i = (v & 0x7FFF) >> 6;
  const int j = std::min(i + 1, 16);
  const int32_t e = static_cast<uint16_t>(regs.curve[i]);
  const int32_t f = static_cast<uint16_t>(regs.curve[j]);
  // Linear interpolation that keeps one extra bit for rounding. Weight 400 is 16 past point 6;
  // with e = 100 and f = 164 this is ((64 * 16) >> 5) + 200 + 1 = 233, and 233 >> 1 = 116.
  int32_t d = ((((f - e) * (v - 64 * i)) >> 5) + 2 * e + 1) >> 1;
  // The end points bound the result, so inner points below curve[0] or above curve[16] are cut to
  // them.
  if (d < regs.curve[0]) {
    d = regs.curve[0];
  } else if (d > regs.curve[16]) {
    d = regs.curve[16];
  }
  return d;
}

void ctk_kernel(const uint16_t* in, uint16_t* out, int width, int height, int bitDepth, const CtkRegs& regs) {
  const int64_t max = sample_max(bitDepth);
  // Strength of every luma, once per run.
  std::vector<int32_t> strength;
  // Depths outside this range leave the table empty, and the last loop calls ctk_strength for each
  // pixel instead.
  const bool tabled = bitDepth > 0 && bitDepth <= kStrengthTableMaxBits;
  if (tabled) {
    strength.resize(static_cast<size_t>(max) + 1);
    for (int64_t y = 0; y <= max; ++y) strength[static_cast<size_t>(y)] = ctk_strength(y, bitDepth, regs);
  }
  const int32_t* m = regs.matrix;
  const size_t pixels = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  if (tabled && fits_32_bits(regs)) {
    // Same arithmetic in 32 bits: coefficients of 16 bits times 16-bit samples.
    const int32_t* lw = regs.lumaWeight;
    const int32_t max32 = static_cast<int32_t>(max);
    const int32_t* table = strength.data();
    int64_t strengthBound = 0;
    for (const int32_t d : strength) strengthBound = std::max(strengthBound, std::abs(int64_t{d}));
    int64_t productBound = 0;
    for (int row = 0; row < 3; ++row) {
      // The vector loop multiplies q by d in 32 bits, so the worst case over all three rows has to
      // stay below 2^31. A row of 128, 0, 0 without offset is bounded by 65537; a strength of
      // 32767 still passes, while 32768 gives 2147516416 and takes the pixel loop.
      productBound = std::max(productBound, row_product_bound(m + 3 * row, regs.offset[row]) * strengthBound);
    }
    if (productBound < (int64_t{1} << 31) && width > 0) {
      // Row by row as planes: luma, strength, correction; each pass vectorises.
      for_row_bands(height, width, 1, [&](int first, int end) {
        // Scratch planes belong to one call of the band function, so bands share no buffers and
        // write only their own rows of out.
        RowPlanes row(width);
        for (int y = first; y < end; ++y) {
          const size_t at = 3 * static_cast<size_t>(y) * width;
          split_row(in + at, row.b.data(), row.g.data(), row.r.data(), width);
          luma_row(row.b.data(), row.g.data(), row.r.data(), row.luma.data(), width, lw, max32);
          for (int x = 0; x < width; ++x) row.strength[x] = table[row.luma[x]];
          correct_row(row.b.data(), row.g.data(), row.r.data(), row.strength.data(), width, m, regs.offset, max32);
          merge_row(row.b.data(), row.g.data(), row.r.data(), out + at, width);
        }
      });
      return;
    }
    // Here the row products still fit 32 bits but q x d may not, hence d and q are widened before
    // they are multiplied.
    for (size_t p = 0; p < pixels; ++p) {
      const uint16_t* px = in + 3 * p;
      const int32_t b = px[0], g = px[1], r = px[2];
      const int32_t luma = std::clamp(row_product32(lw, 0, r, g, b), 0, max32);
      const int64_t d = table[luma];
      uint16_t* o = out + 3 * p;
      const int64_t q0 = row_product32(m, regs.offset[0], r, g, b);
      const int64_t q1 = row_product32(m + 3, regs.offset[1], r, g, b);
      const int64_t q2 = row_product32(m + 6, regs.offset[2], r, g, b);
      o[2] = static_cast<uint16_t>(std::clamp<int64_t>(r + ((q0 * d) >> 10), 0, max));
      o[1] = static_cast<uint16_t>(std::clamp<int64_t>(g + ((q1 * d) >> 10), 0, max));
      o[0] = static_cast<uint16_t>(std::clamp<int64_t>(b + ((q2 * d) >> 10), 0, max));
    }
    return;
  }
  for (size_t p = 0; p < pixels; ++p) {
    const uint16_t* px = in + 3 * p;
    const int64_t b = px[0], g = px[1], r = px[2];
    const int64_t luma = std::clamp<int64_t>(row_product(regs.lumaWeight, 0, r, g, b), 0, max);
    const int64_t d = tabled ? strength[static_cast<size_t>(luma)] : ctk_strength(luma, bitDepth, regs);
    uint16_t* o = out + 3 * p;
    const int64_t src[3] = {b, g, r};
    for (int row = 0; row < 3; ++row) {
      const int64_t q = row_product(m + 3 * row, regs.offset[row], r, g, b);
      // Matrix rows run R, G, B while pixels are stored B, G, R, so row 0 corrects sample 2.
      o[2 - row] = static_cast<uint16_t>(std::clamp<int64_t>(src[2 - row] + ((q * d) >> 10), 0, max));
    }
  }
}

int vxisp_ctk::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_ctk*>(object);
  module_enter(m, in, out);
  if (m->enable != 0) {
    // These copies only mirror the register block in the module's state; the kernel below reads
    // regs directly.
    std::memcpy(m->ctk_matrix, m->regs.matrix, sizeof m->ctk_matrix);
    std::memcpy(m->ctk_offset, m->regs.offset, sizeof m->ctk_offset);
    std::memcpy(m->ctk_luma_coef, m->regs.lumaWeight, sizeof m->ctk_luma_coef);
    std::memcpy(m->ctk_curve, m->regs.curve, sizeof m->regs.curve);
    std::memcpy(m->ctk_curve + 17, m->regs.further, sizeof m->regs.further);
    m->curve_constants[0] = 10;
    m->curve_constants[1] = 10;
    m->curve_constants[2] = 4;
    ctk_kernel(in->slotData[0], out->slotData[0], m->hdr.width, m->hdr.height, m->hdr.bitDepth, m->regs);
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
