// VXEDGEFILTER outputs on small textured frames, pinned by a hash of every
// sample: both activity measures, several register sets, 8, 10 and 12 bits,
// a guide equal to the input or apart from it. The core is organised for
// speed, and any change to what it computes shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../sample_hash.h"
#include "edgefilter_test_regs.h"
#include "pipesim/nr/edgefilter.h"

using namespace pipesim;

namespace {

using pipesim_test::fnv1a;

// Luma with a ramp, a bright block, flat patches, a thin line, isolated spikes
// and noise, on the scale of `bits`.
std::vector<uint16_t> textured_luma(int w, int h, int bits, unsigned seed) {
  std::mt19937 rng(seed);
  const int top = (1 << bits) - 1;
  std::vector<uint16_t> y(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      int v = 30 + 160 * c / std::max(w, 1) + (r * 7) % 19;
      if (c > w / 3 && c < 2 * w / 3 && r > h / 4 && r < 3 * h / 4) v += 50;
      if (c == w / 2 + 2) v -= 45;
      const bool flat = c < w / 5 && r < h / 3;
      if (flat) v = 90;
      else v += static_cast<int>(rng() % 15) - 7;
      if (!flat && rng() % 89 == 0) v = rng() % 2 ? 255 : 0;
      v = std::clamp(v, 0, 255);
      const int scaled = static_cast<int>(static_cast<int64_t>(v) * top / 255);
      y[static_cast<size_t>(r) * w + c] =
          static_cast<uint16_t>(flat ? scaled : std::min(top, scaled + static_cast<int>(rng() % ((top + 1) / 256))));
    }
  }
  return y;
}

// Register set 0: typical. 1: other taps, knots and clips, fixed blend
// amount, half strength. 2: large taps that wrap the 16-bit sums, a high
// activity floor, zero-width knot segments and negative clips. 3: a centre
// weight that cancels flat areas' weights (zero denominator) and a floor
// above the activity ceiling. 4: a floor near the ceiling, a negative noise
// ratio, a small centre weight, a negative fixed blend amount, a strength
// above 256 and large detail gains.
VxedgefilterRegs pinned_regs(int set) {
  VxedgefilterRegs r = pipesim_test::typical_edgefilter_regs();
  int32_t* direct = r.direct_filter_coeff;
  int32_t* activity = r.activity_kernel;
  int32_t* guide = r.guide_kernel;
  int32_t* dog = r.dog_kernel;
  int32_t* knots = r.sharp_luma_point;
  if (set == 1) {
    r.edge_thed = 3;
    r.noise_ratio = 40;
    r.src_wgt = 100;
    r.alpha_adp_en = 0;
    r.denoise_strength_1 = 200;
    r.denoise_strength_2 = 128;
    const int32_t d[3] = {20, 14, 8}, a[6] = {9, 6, 5, 3, 2, 1}, k[6] = {20, 50, 51, 120, 200, 240};
    std::copy(d, d + 3, direct), std::copy(a, a + 6, activity), std::copy(k, k + 6, knots);
    for (int i = 0; i < 8; ++i) {
      r.noise_clip[i] = 3 + 5 * (i % 3);
      r.dog_clip_pos[i] = 4 + i;
      r.dog_clip_neg[i] = 12 - i;
      r.dog_alpha[i] = 20 + 9 * i;
    }
  } else if (set == 2) {
    r.edge_thed = 300;
    r.noise_ratio = 70;
    r.src_wgt = -40;
    r.denoise_strength_2 = 300;
    const int32_t d[3] = {900, -300, 250}, a[6] = {2000, 700, -300, 400, 90, 33}, g[3] = {300, -37, 11},
                  dg[6] = {1200, -250, 90, -40, 17, -9}, k[6] = {0, 0, 100, 100, 255, 300};
    std::copy(d, d + 3, direct), std::copy(a, a + 6, activity), std::copy(g, g + 3, guide);
    std::copy(dg, dg + 6, dog), std::copy(k, k + 6, knots);
    for (int i = 0; i < 8; ++i) {
      r.noise_clip[i] = i % 2 ? -5 : 90;
      r.dog_clip_pos[i] = 300 - 40 * i;
      r.dog_clip_neg[i] = i % 3 ? 70 : -20;
      r.dog_alpha[i] = 2000 - 500 * i;
    }
  } else if (set == 3) {
    r.edge_thed = 5000;
    r.src_wgt = -1020;
    r.noise_ratio = 64;
    for (int i = 0; i < 8; ++i) r.noise_clip[i] = 255;
  } else if (set == 4) {
    r.edge_thed = 700;
    r.noise_ratio = -30;
    r.src_wgt = 5;
    r.alpha_adp_en = 0;
    r.denoise_strength_1 = -300;
    r.denoise_strength_2 = 900;
    const int32_t g[3] = {40, -3, -2}, dg[6] = {700, -90, 20, -30, -8, 4};
    std::copy(g, g + 3, guide), std::copy(dg, dg + 6, dog);
    for (int i = 0; i < 8; ++i) {
      r.noise_clip[i] = i % 2 ? -7 : 30000;
      r.dog_clip_pos[i] = 30000 - 100 * i;
      r.dog_clip_neg[i] = -3 + 1000 * i;
      r.dog_alpha[i] = i % 2 ? 30000 : -20000;
    }
  }
  return r;
}

std::string hex(uint64_t h) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(h));
  return text;
}

struct EdgefilterPin {
  int regsSet, avgEn, w, h, sampleBits, bits, yuvBits;  // sampleBits: the scale of the samples
  bool ownGuide;  // a guide apart from the input, as with VXSHARPEN in the flow
  uint64_t hash;
};

TEST(EdgefilterPinned, OutputsOfBothMeasuresOnTexturedFrames) {
  const EdgefilterPin pins[] = {
      {0, 1, 61, 37, 8, 8, 8, false, 0x18872f2eef5ff621ull},
      {0, 0, 61, 37, 8, 8, 8, false, 0x80306c46cbd777cbull},
      {0, 1, 61, 37, 10, 10, 10, true, 0xad7968c4d6660b62ull},
      {0, 0, 61, 37, 10, 10, 10, true, 0xa2c7996c028ebbfdull},
      {1, 1, 40, 29, 8, 8, 8, true, 0x87b71b280560ea34ull},
      {1, 0, 40, 29, 10, 10, 10, false, 0x58b2a1fb522def99ull},
      {2, 1, 40, 29, 8, 8, 8, false, 0x735d856096b545f5ull},
      {2, 0, 40, 29, 10, 10, 10, true, 0xd2b57597d3fa24c1ull},
      {3, 1, 33, 21, 8, 8, 8, false, 0x2db20fd30f5d88ccull},
      {3, 0, 33, 21, 12, 12, 10, true, 0xf6f3659e8523461bull},
      {0, 1, 3, 2, 10, 10, 10, true, 0xd9f0ea71ab1196cbull},
      {1, 0, 5, 3, 8, 8, 8, false, 0x534a1584b83bd97aull},
      {0, 0, 1, 4, 8, 8, 8, true, 0x74c041b233235bdfull},
      {2, 1, 7, 1, 12, 12, 12, false, 0x708176827778f2ffull},
      {4, 1, 61, 37, 8, 8, 8, true, 0xf29914a5c8b66ed0ull},
      {4, 0, 40, 29, 10, 10, 10, false, 0xa97fae146e990d8cull},
      {0, 1, 61, 37, 10, 8, 8, false, 0xb99a6d0f6a3c54f3ull},
      {0, 0, 40, 29, 12, 8, 8, true, 0x3e4e412921388d8cull},
      {1, 1, 40, 29, 10, 12, 10, true, 0x90959fa06d9fbb19ull},
  };
  for (const EdgefilterPin& p : pins) {
    VxedgefilterRegs regs = pinned_regs(p.regsSet);
    regs.avg_en = p.avgEn;
    regs.sharpen_enabled = p.ownGuide ? 1 : 0;
    const unsigned seed = 200 + p.w + p.h + p.bits;
    const std::vector<uint16_t> in = textured_luma(p.w, p.h, p.sampleBits, seed);
    const std::vector<uint16_t> guide = p.ownGuide ? textured_luma(p.w, p.h, p.sampleBits, seed + 1) : in;
    EdgefilterTables t;
    edgefilter_build_tables(regs, p.bits, p.yuvBits, t);
    std::vector<uint16_t> out(in.size(), 0xBEEF);
    edgefilter_filter_luma(regs, t, in.data(), guide.data(), out.data(), p.w, p.h);
    const uint64_t hash = fnv1a(out);
    EXPECT_EQ(hash, p.hash) << "{" << p.regsSet << ", " << p.avgEn << ", " << p.w << ", " << p.h << ", "
                            << p.sampleBits << ", " << p.bits << ", " << p.yuvBits << ", " << (p.ownGuide ? "true" : "false") << ", " << hex(hash)
                            << "},";
  }
}

// The output may be written over the input.
TEST(EdgefilterPinned, InPlaceEqualsSeparateOutput) {
  const int w = 29, h = 17;
  for (int avg : {0, 1}) {
    SCOPED_TRACE(avg);
    VxedgefilterRegs regs = pinned_regs(0);
    regs.avg_en = avg;
    std::vector<uint16_t> frame = textured_luma(w, h, 10, 77);
    EdgefilterTables t;
    edgefilter_build_tables(regs, 10, 10, t);
    std::vector<uint16_t> out(frame.size(), 0);
    edgefilter_filter_luma(regs, t, frame.data(), frame.data(), out.data(), w, h);
    const std::vector<uint16_t> guide = frame;
    edgefilter_filter_luma(regs, t, frame.data(), guide.data(), frame.data(), w, h);
    EXPECT_EQ(frame, out);
  }
}

}  // namespace
