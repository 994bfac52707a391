// VXSHARPEN (V1, V2, V3), VXUVNR and VXCNR outputs on small textured frames at
// 8 and 10 bits, pinned by a hash of every sample: the cores are organised for
// speed, and any change to what they compute shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../sample_hash.h"
#include "pipesim/nr/cnr/cnr.h"
#include "pipesim/nr/sharpen/sharpen.h"
#include "pipesim/nr/uvnr/uvnr.h"

using namespace pipesim;

namespace {

using pipesim_test::fnv1a;

// Luma with a ramp, a bright block, a thin line, isolated spikes and noise.
uint16_t textured_luma(std::mt19937& rng, int x, int y, int w, int h, int top) {
  // The generator is drawn from in a fixed order, and the spike test makes one extra draw when it
  // hits. Adding, dropping or moving a draw shifts every later sample and so changes the pinned
  // hashes.
  int v = 40 + 140 * x / std::max(w, 1) + (y * 5) % 23;
  if (x > w / 3 && x < 2 * w / 3 && y > h / 4 && y < 3 * h / 4) v += 60;
  if (x == w / 2 + 3) v -= 50;
  v += static_cast<int>(rng() % 13) - 6;
  // About one pixel in 97 becomes pure black or white, replacing the texture built so far.
  if (rng() % 97 == 0) v = rng() % 2 ? 255 : 0;
  v = std::clamp(v, 0, 255);
  // The 8-bit value is scaled to the target depth and gets noise in the added low bits. At 10
  // bits, 200 becomes 200 * 1023 / 255 = 802 plus 0 to 3; at 8 bits the modulus is 1, so nothing
  // is added though a draw is still used. The cap keeps 255 at top. Depths under 8 bits would make
  // the modulus zero.
  return static_cast<uint16_t>(std::min<int64_t>(static_cast<int64_t>(v) * top / 255 + rng() % ((top + 1) / 256), top));
}

// A semi-planar (or, for 0x10010240, packed 4:2:2) frame: textured luma,
// chroma with steps, a ramp and noise; two spare samples at the end.
std::vector<uint16_t> make_frame(int w, int h, uint32_t word, int bits, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, and the code takes plain remainders
  // instead of library distributions, so the same frame, and the same hash, comes out with any
  // standard library.
  std::mt19937 rng(seed);
  const int top = (1 << bits) - 1;
  const bool packed = word == 0x10010240;
  // Words whose middle digits are 0x220, such as 0x1000c221, get half-height chroma; 0x10010241
  // and 0x10014241 keep the full height.
  const int cw = w / 2, ch = (word & 0xFF0) == 0x220 ? h / 2 : h;
  const size_t n = static_cast<size_t>(w) * h;
  // Chroma rows are w samples apart even for odd widths. At w = 61 there are 30 pairs, so the 61st
  // sample of each chroma row stays 0, as do the two spare samples.
  std::vector<uint16_t> f(packed ? 2 * n + 2 : n + static_cast<size_t>(ch) * w + 2, 0);
  auto chroma = [&](int x, int y, int k) {
    // The two chroma components ramp in opposite directions down the frame, with a step from 90 to
    // 170 at half width. One draw is made per call.
    int v = (x < cw / 2 ? 90 : 170) + (k ? -1 : 1) * (y * 40 / std::max(ch, 1)) + static_cast<int>(rng() % 41) - 20;
    v = std::clamp(v, 0, 255);
    return static_cast<uint16_t>(static_cast<int64_t>(v) * top / 255);
  };
  if (packed) {
    for (int y = 0; y < h; ++y) {
      for (int gi = 0; gi < cw; ++gi) {
        // A packed row is 2 * w samples, in groups of luma, first chroma, luma, second chroma for
        // two pixels. The comma operators run left to right, which fixes the order of the draws.
        uint16_t* s = &f[static_cast<size_t>(y) * 2 * w + 4 * gi];
        s[0] = textured_luma(rng, 2 * gi, y, w, h, top), s[1] = chroma(gi, y, 0);
        s[2] = textured_luma(rng, 2 * gi + 1, y, w, h, top), s[3] = chroma(gi, y, 1);
      }
    }
    return f;
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) f[static_cast<size_t>(y) * w + x] = textured_luma(rng, x, y, w, h, top);
  }
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      f[n + static_cast<size_t>(y) * w + 2 * x] = chroma(x, y, 0);
      f[n + static_cast<size_t>(y) * w + 2 * x + 1] = chroma(x, y, 1);
    }
  }
  return f;
}

// Prints the hash as a C++ literal, so a failure message gives a row in the form the pin tables
// use. The longest text is 21 characters and a terminator, within the 24 bytes.
std::string hex(uint64_t h) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(h));
  return text;
}

// ---------------------------------------------------------------------------
// VXSHARPEN

int32_t inverse_sigma(int sigma) { return 32 * 256 / sigma; }

// Register set 0: typical; 1: other ratios, kernels, unfiltered base and shifts.
VxsharpenRegs sharpen_regs(int set) {
  // Starts from zero, so any field not set below is 0. All three versions are filled together and
  // the caller picks the member it needs.
  VxsharpenRegs r{};
  SharpenV1Regs& a = r.v1;
  SharpenV2Regs& b = r.v2;
  SharpenV3Regs& c = r.v3;
  a.yin_flt_en = set == 0 ? 1 : 0;
  a.lratio = b.lratio = set == 0 ? 200 : 150;
  a.hratio = b.hratio = set == 0 ? 320 : 400;
  a.mf_sharp_ratio = set == 0 ? 4 : 9, a.hf_sharp_ratio = set == 0 ? 6 : 11;
  b.sharp_ratio = set == 0 ? 6 : 12;
  c.gaus_ratio = set == 0 ? 64 : 100, c.sharp_ratio = set == 0 ? 6 : 15, c.bf_ratio = set == 0 ? 64 : 128;
  // V3 gets points four times as large as V1 and V2, whatever the depth of the frame it is run on.
  const int32_t points8[6] = {32, 64, 96, 128, 160, 192}, points10[6] = {128, 256, 384, 512, 640, 768};
  for (int k = 0; k < 6; ++k) a.luma_point[k] = b.luma_point[k] = points8[k], c.luma_point[k] = points10[k];
  for (int k = 0; k < 8; ++k) {
    // Set 1 offsets the entries by 3, 2, 1, 0 in turn, so the tables are no longer monotonic in k.
    // The first pbf sigma goes from 6 to 9, and its inverse from 8192 / 6 = 1365 to 8192 / 9 =
    // 910.
    const int s = set == 0 ? 0 : 3 - (k % 4);
    a.pbf_sigma_inv[k] = b.pbf_sigma_inv[k] = inverse_sigma(6 + k + s);
    a.mbf_sigma_inv[k] = inverse_sigma(8 + k + s);
    a.hbf_sigma_inv[k] = b.hbf_sigma_inv[k] = inverse_sigma(5 + k + s);
    a.mf_clip_pos[k] = 24 + 2 * s, a.mf_clip_neg[k] = -4 - s, a.hf_clip[k] = b.hf_clip[k] = 32 - 3 * s;
    c.pbf_sigma_inv[k] = inverse_sigma(20 + 2 * k + s), c.bf_sigma_inv[k] = inverse_sigma(30 + k - s);
    c.hf_clip[k] = 40 + 5 * s, c.local_sharp_strength[k] = 6 + 3 * s;
  }
  a.pbf_ratio = b.pbf_ratio = c.pbf_ratio = set == 0 ? 64 : 96;
  a.hbf_ratio = b.hbf_ratio = set == 0 ? 128 : 200;
  a.local_sharp_strength = b.local_sharp_strength = set == 0 ? 40 : 90;
  const int32_t k3[2][3] = {{24, 16, 10}, {40, 9, 3}}, mf[6] = {12, 7, 6, 5, 4, 3}, hf[6] = {16, 13, 8, 3, 2, 0},
                mbf[12] = {0, 7, 9, 11, 15, 19, 21, 22, 23, 26, 26, 28}, hbf[9] = {56, 52, 35, 55, 52, 39, 39, 35, 22};
  for (int k = 0; k < 3; ++k) {
    a.pbf_kernel[k] = b.pbf_kernel[k] = c.pbf_kernel[k] = k3[set][k];
    // These kernels take the other row of k3, so within one set they differ from the pbf kernel
    // and a mix-up of the two changes the output.
    a.hbf_kernel[k] = c.split_kernel[k] = c.bf_kernel[k] = k3[1 - set][k];
  }
  std::copy(mf, mf + 6, a.mf_kernel);
  std::copy(hf, hf + 6, a.hf_kernel);
  // V2 has one hf kernel where V1 has an mf and an hf one; it takes the mf weights in set 0 and
  // the hf weights in set 1.
  std::copy(set == 0 ? mf : hf, (set == 0 ? mf : hf) + 6, b.hf_kernel);
  std::copy(mbf, mbf + 12, a.mbf_kernel);
  std::copy(hbf, hbf + 9, b.hbf_kernel);
  const int shift = set == 0 ? 8 : 7;
  a.pbf_shift = a.mbf_shift = a.hbf_shift = b.pbf_shift = b.hbf_shift = c.pbf_shift = c.bf_shift = shift;
  if (set == 1) a.mbf_shift = 9, c.bf_shift = 40;  // an out-of-range count is clamped
  return r;
}

// The fields stand in the order in which the failure message prints them.
struct SharpenPin {
  int version, w, h, bits, regsSet;
  uint64_t hash;
};

TEST(SharpenPinned, OutputsOfEveryVersionOnTexturedFrames) {
  // The odd 61 x 37 size exercises row ends, and in the 3 x 2, 5 x 3 and 4 x 4 frames most pixels
  // lie on an edge, so border handling dominates their hashes.
  const SharpenPin pins[] = {
      {1, 61, 37, 8, 0, 0x60b0eec835fce076ull},  {1, 61, 37, 10, 0, 0x9c7f397981ac95beull}, {1, 40, 29, 10, 1, 0x2af9f2f5d1ab7e00ull},
      {2, 61, 37, 8, 0, 0xc2dfd4d84a866840ull},  {2, 61, 37, 10, 0, 0xc56a7d1fa1272916ull}, {2, 40, 29, 8, 1, 0x447620c71fa94aebull},
      {3, 61, 37, 8, 0, 0x399364975256ed95ull},  {3, 61, 37, 10, 0, 0x75637c57a3abb5a3ull}, {3, 40, 29, 10, 1, 0xca912231119cf943ull},
      {3, 3, 2, 10, 0, 0x409c1b48785a6187ull},   {1, 5, 3, 8, 0, 0x05f1a99ace91a696ull},    {2, 4, 4, 10, 1, 0x2bc4ffcce8a3650aull},
  };
  for (const SharpenPin& p : pins) {
    const VxsharpenRegs regs = sharpen_regs(p.regsSet);
    // The seed depends on width and depth only: every 61-wide 8-bit pin uses 100 + 61 + 8 = 169,
    // so the three versions filter the same frame.
    const std::vector<uint16_t> frame = make_frame(p.w, p.h, 0x10010241, p.bits, 100 + p.w + p.bits);
    // The buffer covers chroma and the spare samples too, and all of it is hashed. Samples the
    // filter leaves alone keep 0xBEEF, so a write outside its area changes the hash.
    std::vector<uint16_t> out(frame.size(), 0xBEEF);
    SharpenFrame f{frame.data(), out.data(), p.w, p.h, p.bits, p.bits};
    if (p.version == 1) EXPECT_TRUE(sharpen_v1(regs.v1, f));
    if (p.version == 2) EXPECT_TRUE(sharpen_v2(regs.v2, f));
    if (p.version == 3) sharpen_v3(regs.v3, f);
    const uint64_t hash = fnv1a(out);
    EXPECT_EQ(hash, p.hash) << "{" << p.version << ", " << p.w << ", " << p.h << ", " << p.bits << ", " << p.regsSet
                            << ", " << hex(hash) << "},";
  }
}

// Work planes kept from an earlier frame hold its values: a frame after another
// of the same size gives what it gives alone.
TEST(SharpenPinned, OutputsDoNotDependOnTheFrameBefore) {
  // The smallest work planes (unpadded, 16-bit) just above the 1 MiB from which the pool keeps them.
  const int w = 800, h = 656;
  // 800 * 656 * 2 is 1,049,600 bytes, just over 1,048,576; one row less would fall below it and
  // the planes would not be kept.
  static_assert(size_t{w} * h * sizeof(int16_t) >= size_t{1} << 20, "planes the pool keeps");
  const VxsharpenRegs regs = sharpen_regs(0);
  const std::vector<uint16_t> a = make_frame(w, h, 0x10010241, 10, 1), b = make_frame(w, h, 0x10010241, 10, 2);
  for (int version = 1; version <= 3; ++version) {
    SCOPED_TRACE(version);
    std::vector<std::vector<uint16_t>> outs;
    // The third run meets planes last filled from b. If a core read a sample before writing it,
    // the value could come from b and the output would differ from the first run.
    for (const std::vector<uint16_t>* frame : {&a, &b, &a}) {
      std::vector<uint16_t> out(frame->size(), 0);
      SharpenFrame f{frame->data(), out.data(), w, h, 10, 10};
      if (version == 1) sharpen_v1(regs.v1, f);
      if (version == 2) sharpen_v2(regs.v2, f);
      if (version == 3) sharpen_v3(regs.v3, f);
      outs.push_back(std::move(out));
    }
    // Shows that the two frames really give different results; otherwise the comparison of the
    // first and third outputs would prove little.
    EXPECT_NE(outs[0], outs[1]);
    EXPECT_EQ(outs[0], outs[2]);
  }
}

// ---------------------------------------------------------------------------
// VXUVNR

// Register set 0: typical; 1: row feedback and Y copies, other windows and
// kernels, the 5 x 5 and 9 x 9 kernels in use.
VxuvnrRegs uvnr_regs(int set) {
  // Sets 1 to 4 are changes on top of set 0, so editing a value here also moves the pins of the
  // other sets that do not override it.
  VxuvnrRegs r{};
  r.ratio = 1, r.offset = 16;
  r.wStep1 = 4, r.hStep1 = 4, r.meansize1 = 4, r.medSize1 = 3, r.medRatio1 = 16;
  // The sigma divisions truncate: the three stages get 1728, 1382 and 1152.
  r.sigmaR1 = 13824 / 8, r.uvgain1 = 16, r.bfRatio1 = 128;
  std::fill(r.block2_ext, r.block2_ext + 4, 1);
  r.wStep2 = 32, r.hStep2 = 32, r.meanSize2 = 8, r.medSize2 = 3, r.medRatio2 = 16;
  r.bfSize2 = 5, r.sigmaR2 = 13824 / 10, r.uvgain2 = 16, r.bfRatio2 = 128;
  r.bfSize3 = 3, r.sigmaR3 = 13824 / 12, r.uvgain3 = 16, r.bfRatio3 = 64;
  const int32_t k3[3] = {128, 128, 128}, k5[5] = {128, 110, 96, 64, 32}, k9[8] = {128, 120, 110, 96, 80, 64, 48, 32};
  std::copy(k3, k3 + 3, r.kernel_3x3);
  std::copy(k5, k5 + 5, r.kernel_5x5);
  std::copy(k9, k9 + 8, r.kernel_9x9);
  if (set == 1) {
    r.ratio = 3, r.offset = 40;
    r.medSize1 = 5, r.medRatio1 = 10, r.isMedIIR1 = 1;
    r.bfSize1 = 5, r.uvgain1 = 9, r.bfRatio1 = 80, r.isRowIIR1 = 1, r.isYcopy1 = 1;
    r.medRatio2 = 12, r.isMedIIR2 = 1, r.bfSize2 = 9, r.uvgain2 = 30, r.bfRatio2 = 100, r.isRowIIR2 = 1;
    r.bfSize3 = 5, r.uvgain3 = 7, r.bfRatio3 = 110, r.isRowIIR3 = 1, r.isYcopy3 = 1;
    r.kernel_9x9_num = 2;
    const int32_t k3b[3] = {128, 90, 60};
    std::copy(k3b, k3b + 3, r.kernel_3x3);
  }
  // Scaled by 1 << 30, a difference of only 4 is already 2^32.
  if (set == 2) r.sigmaR1 = 1 << 30, r.sigmaR3 = 1 << 30;          // scaled differences past 32 bits
  if (set == 3) r.sigmaR1 = -(1 << 20), r.sigmaR3 = -(1 << 18);    // negative range scales
  if (set == 4) {                                                  // weights past 32 bits
    // A factor of 128 takes 1 << 25 to 2^32. The negative entry in the 3 x 3 kernel also brings in
    // weights below zero.
    r.kernel_9x9[0] = 1 << 25;
    const int32_t k3c[3] = {-(1 << 22), 1, 128};
    std::copy(k3c, k3c + 3, r.kernel_3x3);
  }
  return r;
}

// The bits field only shapes the generated frame. The filter is told the format word and not the
// depth, so the two must agree: 10 with 0x10014241 and 8 with the other words here.
struct UvnrPin {
  int w, h;
  uint32_t word;
  int bits, regsSet, iso;
  uint64_t hash;
};

// Filters each pin's frame (seeded frameSeed + width + bits, its guide
// guideSeed + width + bits) and compares the hash of the output.
template <size_t N>
void check_uvnr_pins(const UvnrPin (&pins)[N], int frameSeed, int guideSeed) {
  for (const UvnrPin& p : pins) {
    const std::vector<uint16_t> frame = make_frame(p.w, p.h, p.word, p.bits, frameSeed + p.w + p.bits);
    // The guide has the same size, format and texture as the frame, but its seed is 100 higher, so
    // noise and spikes fall elsewhere. Swapping the two inputs would therefore show in the hash.
    const std::vector<uint16_t> guide = make_frame(p.w, p.h, p.word, p.bits, guideSeed + p.w + p.bits);
    UvnrFrameInfo info;
    info.width = p.w, info.height = p.h, info.formatWord = p.word, info.iso = p.iso;
    info.gains.blockW[0] = info.gains.blockH[0] = 32;
    // A new state for each pin keeps one pin's result from depending on those before it, so rows
    // can be added or reordered.
    UvnrState state;
    std::vector<uint16_t> out(frame.size(), 0xABCD);
    uvnr_filter_frame(uvnr_regs(p.regsSet), info, state, frame.data(), guide.data(), out.data(), out.size());
    const uint64_t hash = fnv1a(out);
    EXPECT_EQ(hash, p.hash) << "{" << p.w << ", " << p.h << ", 0x" << std::hex << p.word << std::dec << ", " << p.bits
                            << ", " << p.regsSet << ", " << p.iso << ", " << hex(hash) << "},";
  }
}

TEST(UvnrPinned, OutputsOnTexturedFrames) {
  // The rows cover both chroma heights, both depths and an odd width of 97. The 40 x 20 frame is
  // lower than the 32-row step of stage 2.
  const UvnrPin pins[] = {
      {150, 300, 0x10010241, 8, 0, 100, 0x6f8d2d242f45fed8ull},  {150, 300, 0x10014241, 10, 0, 100, 0xb61a89fd5c64ba6aull},
      {150, 300, 0x1000c221, 8, 0, 200, 0xb4487713ade5619eull},  {150, 300, 0x10010241, 8, 1, 50, 0x51685ed5fe698e37ull},
      {97, 140, 0x10014241, 10, 1, 400, 0xb847336c8ad5f30aull},  {40, 20, 0x10010241, 8, 0, 100, 0xb77684b2a255ea64ull},
  };
  check_uvnr_pins(pins, 300, 400);
}

// Frames wider than 2560 (the 64-pixel guide grid and the wide step 3 taps),
// and registers that take the filter outside 32-bit products.
TEST(UvnrPinned, WideFramesAndOutOfRangeRegisters) {
  // Two of the wide frames use set 0 and one uses set 1 with an odd width; sets 2 to 4 run at 150
  // x 300, where the first table already pins sets 0 and 1.
  const UvnrPin pins[] = {
      {2600, 130, 0x10010241, 8, 0, 100, 0x793e1bd959128f95ull},
      {2563, 64, 0x10014241, 10, 1, 200, 0x7acc34135c138261ull},
      {2600, 70, 0x1000c221, 8, 0, 100, 0xfb9119d4e12a5988ull},
      {150, 300, 0x10010241, 8, 2, 100, 0x6dbed82b1e377025ull},
      {150, 300, 0x10014241, 10, 3, 100, 0x6e167505e4ec217dull},
      {150, 300, 0x10010241, 8, 4, 100, 0x494d1f1a5d914e02ull},
  };
  check_uvnr_pins(pins, 500, 600);
}

// ---------------------------------------------------------------------------
// VXCNR

// Register set 0: typical; 1: row feedback, Y copies, medians kept, other
// kernel and gains; 2: stage 1 bypassed, gain from the table path.
VxcnrRegs cnr_regs(int set) {
  // As with the other register builders, unset fields are 0 and sets 1 and 2 only override what
  // set 0 assigned.
  VxcnrRegs r{};
  r.grad_ratio = 2, r.grad_offset = 16;
  r.fixed_gain_en = 1, r.fixed_gain = 16, r.gain_scale = 128;
  r.hf_med_ratio = 16, r.hf_sigma = 13914 / 8, r.hf_edge_gain = 32, r.hf_ratio = 128;
  r.lf_y_mul = 3, r.lf_c_mul = 5, r.lf_med_ratio = 8, r.lf_sigma = 13914 / 16, r.lf_edge_gain = 16, r.lf_ratio = 64;
  r.hflf_sigma = 13914 / 4, r.hflf_edge_gain = 48, r.hflf_ratio = 96;
  const int32_t k5[5] = {128, 112, 96, 64, 32};
  std::copy(k5, k5 + 5, r.kernel5);
  if (set == 1) {
    r.grad_ratio = 5, r.grad_offset = 30, r.fixed_gain = 40;
    r.hf_med_keep = 1, r.hf_sigma = 13914 / 3, r.hf_edge_gain = 70, r.hf_ratio = 20, r.hf_row_iir = 1, r.hf_y_copy = 1;
    // Zero for lf_ratio, and for hflf_ratio below, puts these blends at the end of their range,
    // while hf_ratio keeps a small share of 20.
    r.lf_y_mul = 1, r.lf_c_mul = 9, r.lf_med_ratio = 16, r.lf_row_iir = 1, r.lf_y_copy = 1, r.lf_ratio = 0;
    r.hflf_sigma = 13914 / 2, r.hflf_edge_gain = 100, r.hflf_ratio = 0, r.hflf_row_iir = 1, r.hflf_y_copy = 1;
    const int32_t k5b[5] = {128, 64, 40, 9, 0};
    std::copy(k5b, k5b + 5, r.kernel5);
  }
  if (set == 2) r.hf_bypass = 1, r.fixed_gain_en = 0, r.lf_med_keep = 1;
  return r;
}

// Here yuvBits is what the filter is told, and it can differ from the depth of the samples, which
// the test takes from the format word.
struct CnrPin {
  int w, h;
  uint32_t word;
  int yuvBits, regsSet, frameNumber;
  uint64_t hash;
};

TEST(CnrPinned, OutputsOnTexturedFrames) {
  // The third row pairs the 10-bit word with a yuvBits of 8, so the frame holds 10-bit samples
  // while the filter is told 8. Frame numbers run from 0 to 3, and one row is packed.
  const CnrPin pins[] = {
      {160, 96, 0x10010241, 8, 0, 1, 0x79dcd8846feef473ull},   {160, 96, 0x10014241, 10, 0, 1, 0x4fa9aa0373f3f3ecull},
      {160, 96, 0x10014241, 8, 0, 2, 0x597c046ec2dc94b9ull},   {160, 96, 0x1000c221, 8, 0, 1, 0xfecadf7dd2d06179ull},
      {160, 96, 0x10010240, 8, 0, 1, 0x726aa53aeeea8c79ull},   {160, 96, 0x10010241, 8, 0, 0, 0x0bc2084ea7cef852ull},
      {130, 70, 0x10014241, 10, 1, 1, 0x421dc236861359daull},  {130, 70, 0x1000c221, 8, 1, 3, 0x8f164c4eaff95791ull},
      {98, 66, 0x10010241, 8, 2, 1, 0x17c39f8c1cb49d80ull},    {2626, 40, 0x10010241, 8, 0, 1, 0x9bf12927b222ca86ull},
  };
  for (const CnrPin& p : pins) {
    const int bits = p.word == 0x10014241 ? 10 : 8;
    const std::vector<uint16_t> frame = make_frame(p.w, p.h, p.word, bits, 500 + p.w + bits);
    const std::vector<uint16_t> ref = make_frame(p.w, p.h, p.word, bits, 600 + p.w + bits);
    CnrFrame cf;
    cf.width = p.w, cf.height = p.h, cf.formatWord = p.word, cf.yuvBits = p.yuvBits, cf.frameNumber = p.frameNumber;
    // Two more samples follow the two spare ones of make_frame, and all four are hashed, so a
    // write past the end of the image shows up.
    std::vector<uint16_t> out(frame.size() + 2, 0xABCD);
    EXPECT_TRUE(cnr_filter_frame(cnr_regs(p.regsSet), cf, frame.data(), ref.data(), out.data()));
    const uint64_t hash = fnv1a(out);
    EXPECT_EQ(hash, p.hash) << "{" << p.w << ", " << p.h << ", 0x" << std::hex << p.word << std::dec << ", "
                            << p.yuvBits << ", " << p.regsSet << ", " << p.frameNumber << ", " << hex(hash) << "},";
  }
}

// The same for VXCNR's work buffers, on frames 1 and 0 and a packed frame.
TEST(CnrPinned, OutputsDoNotDependOnTheFrameBefore) {
  // The smallest work buffers (one chroma plane at half width) just above the 1 MiB from
  // which the pool keeps them.
  const int w = 1600, h = 656;
  // 800 * 656 * 2 is again 1,049,600 bytes. The width is halved because a chroma plane has one
  // sample for every two pixels.
  static_assert(size_t{w / 2} * h * sizeof(uint16_t) >= size_t{1} << 20, "buffers the pool keeps");
  for (uint32_t word : {0x10010241u, 0x10010240u}) {
    const std::vector<uint16_t> a = make_frame(w, h, word, 8, 3), b = make_frame(w, h, word, 8, 4);
    for (int frameNumber : {1, 0}) {
      SCOPED_TRACE(frameNumber);
      CnrFrame cf;
      cf.width = w, cf.height = h, cf.formatWord = word, cf.yuvBits = 8, cf.frameNumber = frameNumber;
      std::vector<std::vector<uint16_t>> outs;
      for (const std::vector<uint16_t>* frame : {&a, &b, &a}) {
        std::vector<uint16_t> out(frame->size(), 0);
        // Each frame takes the other as its reference, so both runs on a have identical inputs and
        // only the buffers left by b could make them differ.
        EXPECT_TRUE(cnr_filter_frame(cnr_regs(0), cf, frame->data(), frame == &a ? b.data() : a.data(), out.data()));
        outs.push_back(std::move(out));
      }
      EXPECT_NE(outs[0], outs[1]);
      EXPECT_EQ(outs[0], outs[2]);
    }
  }
}

// The blended 3x3 median against a sort of each window, on samples with many
// ties and full-range values, for ratios inside and outside 0..16.
TEST(CnrMedianNetwork, EqualsTheSortedWindowMedian) {
  std::mt19937 rng(77);
  // The stride leaves one border sample on each side of a row, and there is one extra row above
  // and below, so every 3 x 3 window lies inside src.
  const int w = 37, h = 9, stride = w + 2;
  // Ratio 16 gives the pure median and 0 keeps the centre sample; 23 and -4 push the blend beyond
  // either one, where results can leave the 16-bit range.
  for (int ratio : {0, 5, 16, 23, -4}) {
    SCOPED_TRACE(ratio);
    std::vector<uint16_t> src(static_cast<size_t>(stride) * (h + 2)), dst(src.size(), 0);
    // The stride of 39 moves the large samples one column per row, so a window holds one to three
    // of them. The median is then always one of the small values 0 to 5, while the centre may be
    // near 65535, which makes the blend span the full range.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i % 5 == 0 ? 65535 - rng() % 3 : rng() % 6);
    // The pointers skip the first row and first column, so the function's origin is the sample at
    // (1, 1) and the loops below run from 1.
    cnr_median(src.data() + stride + 1, dst.data() + stride + 1, w, h, stride, stride, ratio, 0);
    for (int y = 1; y <= h; ++y) {
      for (int x = 1; x <= w; ++x) {
        std::vector<uint16_t> win;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) win.push_back(src[static_cast<size_t>(y + dy) * stride + x + dx]);
        }
        // The fifth of nine sorted values, win[4], is the median, with ties counted as often as
        // they occur.
        std::sort(win.begin(), win.end());
        const int64_t c = src[static_cast<size_t>(y) * stride + x];
        // The cast keeps the low 16 bits instead of saturating. For ratio -4, median 3 and centre
        // 65535 the sum is -12 + 1310700 + 8 = 1310696, which shifts down to 81918 and wraps to
        // 16382. With ratio 5 and median 2 the result is 45056, with no wrap.
        const auto want = static_cast<uint16_t>((ratio * int64_t{win[4]} + (16 - int64_t{ratio}) * c + 8) >> 4);
        ASSERT_EQ(dst[static_cast<size_t>(y) * stride + x], want) << x << "," << y;
      }
    }
  }
}

}  // namespace
