// Every version's luma output pinned by hash on small frames that reach the
// tile edges, the gain maps' block lookups and the guide of later V3 runs:
// faster code must keep every bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ynr_test_support.h"

namespace {

using namespace ynr_test;

// Chains through h: pass the previous result to extend one hash over several buffers. Each byte is
// XORed in before the multiply, so byte order counts, and 16-bit samples hash as they lie in
// memory, which ties the pinned values to the host's endianness.
uint64_t fnv(uint64_t h, const void* data, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Noise over a ramp with a step and a bright square: flat, edge and textured
// areas in one plane.
std::vector<uint16_t> scene(int W, int H, int bits, uint32_t seed) {
  std::vector<uint16_t> y(static_cast<size_t>(W) * H);
  // At 10 bits top is 1023 and the noise reaches 64 codes either way; at 8 bits the figures are
  // 255 and 16.
  const int top = (1 << bits) - 1, amp = 1 << (bits - 4);
  Lcg rng(seed);
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      // Multiplies before dividing, so the ramp keeps its slope in integers: at 10 bits and W =
      // 200, column 100 gives 255 + 511 * 100 / 200 = 510.
      int v = top / 4 + (top / 2) * c / W;
      if (r > H / 3 && c > W / 3 && r < 2 * H / 3 && c < 2 * W / 3) v = top - top / 8;
      if (c > 3 * W / 4) v /= 2;
      // One draw for each sample in raster order. Another loop order or an extra draw would move
      // the noise and change the pinned hashes.
      v += rng.range(-amp, amp);
      y[static_cast<size_t>(r) * W + c] = static_cast<uint16_t>(v < 0 ? 0 : (v > top ? top : v));
    }
  }
  return y;
}

// Gain maps of 4 x 8 blocks (map 0) and 8 x 8 blocks (maps 1 and 2) whose
// values change from block to block, below 1.0 up to past 16.0.
struct VaryingGains {
  // Owns the blocks; the module header only gets raw pointers to them, so this object must outlive
  // the process calls.
  std::vector<double> maps[3];
  void attach(vxisp_ynr& m, int W, int H) {
    GainBlockState& g = m.hdr.gain;
    g.map_width = W;
    g.map_height = H;
    for (int k = 0; k < 3; ++k) {
      g.win_x[k] = k == 0 ? 4 : 8;
      g.win_y[k] = 8;
      // Rounds up so that a partial block at the right or bottom edge has an entry: 150 rows need
      // (150 + 7) / 8 = 19 block rows.
      const int nx = (W + g.win_x[k] - 1) / g.win_x[k], ny = (H + 7) / 8;
      maps[k].resize(static_cast<size_t>(nx) * ny);
      for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
          const double past = i == nx / 2 ? 20.0 : 0.0;  // one column of blocks above the cap
          // The base value runs from 0.75 to 4.45, and the raised column from 20.75 to 24.45.
          // Steps of 7 and 3 modulo 11 make neighbours differ in both directions: for map 0, block
          // (1, 2) has 13 % 11 = 2, hence 1.49.
          maps[k][static_cast<size_t>(j) * nx + i] = 0.75 + 0.37 * ((i * 7 + j * 3 + k) % 11) + past;
        }
      }
    }
    // Map 0 is reached through gain_prev, while maps 1 and 2 sit in gain_map under their own
    // index.
    g.gain_prev = maps[0].data();
    g.gain_map[1] = maps[1].data();
    g.gain_map[2] = maps[2].data();
    g.mfnr_table_gains = 1;
  }
};

struct Case {
  const char* name;
  int version;
  int width, height, bits;
  bool gains;
  uint64_t hash;
  // A plain function pointer, so the lambdas in the tables can't capture. Null keeps the defaults.
  void (*regs)(YnrRegs&) = nullptr;  // register changes after the defaults
};

// Builds a fresh module for the case, applies its register changes over the defaults, then folds
// the output of each run into one hash. A mismatch therefore doesn't tell which of the three V3
// runs differs first.
uint64_t run_case(const Case& c) {
  // Depths other than 8 take the 10-bit format word, the 11-bit and 12-bit cases included.
  ModulePtr m = make_module(c.width, c.height, c.bits, c.bits == 8 ? kWord422x8 : kWord422x10);
  if (c.regs) c.regs(m->regs);
  // Declared outside the condition so that the maps stay alive through the runs below.
  VaryingGains gains;
  if (c.gains) gains.attach(*m, c.width, c.height);
  // Starts at zero and is created once, before the loop: V3 runs share it, and a buffer made anew
  // for each run would lose what the last one left.
  std::vector<uint16_t> guide(static_cast<size_t>(c.width) * c.height);
  m->handover.buffers[0] = guide.data();
  m->handover.bytes[0] = guide.size() * sizeof(guide[0]);
  uint64_t h = 0xcbf29ce484222325ull;
  // V1 and V2 run once. V3 needs later runs to reach the code that uses a filled guide.
  for (int run = 0; run < (c.version == 3 ? 3 : 1); ++run) {
    // Seeds 40, 41 and 42 change the noise but not the shapes.
    const std::vector<uint16_t> in = scene(c.width, c.height, c.bits, 40 + run);
    std::vector<uint16_t> out(in.size());
    // Must be set before the call, so that the run number matches the state of the guide.
    m->handover.counter = run;
    if (c.version == 1) ynr_v1_process(m.get(), in.data(), c.width, c.height, c.bits, out.data());
    if (c.version == 2) ynr_v2_process(m.get(), in.data(), c.width, c.height, c.bits, out.data());
    if (c.version == 3) ynr_v3_process(m.get(), in.data(), c.width, c.height, c.bits, out.data());
    h = fnv(h, out.data(), out.size() * sizeof(uint16_t));
  }
  return h;
}

TEST(YnrPinned, OutputsKeepEveryBit) {
  // The 2600-wide case exceeds 2560, where fill_v3_regs turns on ynr3_wide_mode. The hashes also
  // depend on scene, the gain formula and the register defaults, so a change to those breaks them
  // with the filters untouched.
  const Case cases[] = {
      {"v1 10-bit gains", 1, 200, 150, 10, true, 0x846eade872d86acbull},
      {"v1 8-bit gains", 1, 200, 150, 8, true, 0x83280c664772004dull},
      {"v1 10-bit no maps", 1, 130, 70, 10, false, 0xeb7eeb3e72bd0bdeull},
      {"v2 10-bit gains", 2, 200, 150, 10, true, 0x5dfbb9fc4b315405ull},
      {"v2 8-bit gains", 2, 200, 150, 8, true, 0xdd0a0a82f34944ccull},
      {"v2 10-bit no maps", 2, 130, 70, 10, false, 0x89d73d9f4b508c2full},
      {"v3 three runs", 3, 200, 150, 10, false, 0xf8745e93c54f940full},
      {"v3 wide three runs", 3, 2600, 60, 10, false, 0x4659ab71bb401e24ull},
  };
  for (const Case& c : cases) {
    const uint64_t h = run_case(c);
    // EXPECT lets the remaining cases run, and the hash is printed in hex to compare with the
    // table.
    EXPECT_EQ(h, c.hash) << c.name << std::hex << " 0x" << h;
  }
}

// V3 over three runs (the guide carried from run to run) on the register
// settings and sample ranges whose arithmetic takes other paths: sums that
// reach 0, negative and oversized weights, the bypass switches, widths that
// are no multiple of a lane group, and samples beyond 10 bits.
TEST(YnrPinned, V3PathsKeepEveryBit) {
  const Case cases[] = {
      {"8-bit", 3, 200, 150, 8, false, 0x870d21081d1687a8ull, nullptr},
      {"8-bit odd width", 3, 203, 67, 8, false, 0x58d3090053208156ull, nullptr},
      {"12-bit samples", 3, 131, 90, 12, false, 0xf061dafdfc18d719ull, nullptr},
      {"zero centre weight, cells weigh 0", 3, 200, 150, 10, false, 0x6261992e4bed889bull,
       [](YnrRegs& r) {
         r.ynr3_low_center_weight = 0;
         r.ynr3_low_dist_adj = 1 << 20;
       }},
      {"zero centre weight, sharp cells", 3, 200, 150, 10, false, 0xa1a9a3fdc5501c94ull,
       [](YnrRegs& r) {
         r.ynr3_low_center_weight = 0;
         r.ynr3_low_dist_adj = 400;
         r.ynr3_low_bf[1] = 4000;
       }},
      {"direction weights below 8", 3, 200, 150, 10, false, 0x7537b69b3faf078cull,
       [](YnrRegs& r) {
         // Each is below the default of 16, and they sum to 24.
         const int32_t w[8] = {0, 3, 7, 1, 0, 2, 5, 6};
         for (int k = 0; k < 8; ++k) r.ynr3_high_direction_weight[k] = w[k];
       }},
      {"direction weights all 0", 3, 200, 150, 10, false, 0x60916a10cf3469ceull,
       [](YnrRegs& r) {
         for (int32_t& w : r.ynr3_high_direction_weight) w = 0;
       }},
      {"negative direction weights", 3, 200, 150, 10, false, 0x148fe0679fc7689aull,
       [](YnrRegs& r) {
         // Mixed signs that still sum to 28, a positive total.
         const int32_t w[8] = {16, -16, 40, -3, 9, -25, 0, 7};
         for (int k = 0; k < 8; ++k) r.ynr3_high_direction_weight[k] = w[k];
         r.ynr3_hi_min_adj = -40;
       }},
      {"other base filter, edge ceiling past the curve", 3, 200, 150, 10, false, 0xffa1f041bfc773f7ull,
       [](YnrRegs& r) {
         r.ynr3_base_filter[0] = 20;
         r.ynr3_base_filter[1] = 14;
         r.ynr3_base_filter[2] = 8;
         r.ynr3_hi_edge_thed = 1000;
         r.ynr3_hi_min_adj = 64;
         r.ynr3_high_weight = 100;
         for (int k = 0; k < kYnrCurvePoints; ++k) r.ynr3_high_sigma[k] = 8 + 12 * k;
       }},
      {"oversized registers", 3, 200, 150, 10, false, 0x0acf6e1d958f9b6dull,
       [](YnrRegs& r) {
         const int32_t big = 2147483647;
         r.ynr3_base_filter[0] = big;
         r.ynr3_hi_min_adj = big;
         // Three such weights just fit in 32 signed bits (2147483646); a fourth passes the limit.
         for (int32_t& w : r.ynr3_high_direction_weight) w = big / 3;
         r.ynr3_low_bf[0] = r.ynr3_low_bf[1] = big;
         r.ynr3_low_thred_adj = r.ynr3_low_weight = big;
         r.ynr3_rnr_scale = big;
       }},
      {"bypass bilateral and merge smoothing", 3, 200, 150, 10, false, 0xf1ededddad776fc6ull,
       [](YnrRegs& r) {
         r.ynr3_bypass[0] = 1;
         r.ynr3_bypass[2] = 1;
       }},
      {"bypass merge", 3, 200, 150, 10, false, 0xe8397671abb3a92bull, [](YnrRegs& r) { r.ynr3_bypass[3] = 1; }},
      {"bypass guided blend and detail", 3, 200, 150, 10, false, 0x26c22ce5d82075a9ull,
       [](YnrRegs& r) {
         r.ynr3_bypass[1] = 1;
         r.ynr3_bypass[4] = 1;
       }},
      {"steep noise curves", 3, 200, 150, 10, false, 0x0c0ee8f84e93c4d7ull,
       [](YnrRegs& r) {
         for (int k = 0; k < kYnrCurvePoints; ++k) {
           // The default sigma curves are flat at 32. Here one rises by 90 a point and the other
           // falls by 80, so neighbouring points differ in both directions.
           r.ynr3_low_sigma[k] = 1 + 90 * k;
           r.ynr3_high_sigma[k] = 1500 - 80 * k;
           r.ynr3_rnr_strength[k] = 16 + 60 * k;
         }
         r.ynr3_luma_point[kYnrCurvePoints - 1] = 1024;
       }},
      {"11-bit samples, merge bypassed", 3, 120, 70, 11, false, 0x052f3d77b8b732b1ull, [](YnrRegs& r) { r.ynr3_bypass[3] = 1; }},
      {"negative fall-off", 3, 200, 150, 10, false, 0x0eb1ccd1d5ba02ebull, [](YnrRegs& r) { r.ynr3_low_dist_adj = -3; }},
      {"large sums that still fit 32 bits", 3, 200, 150, 10, false, 0x1ae459cc61163225ull,
       [](YnrRegs& r) {
         // Far above the defaults of 40, 8 and 4, yet well under the 2147483647 of the oversized
         // case.
         r.ynr3_base_filter[0] = 400000;
         r.ynr3_base_filter[1] = 300000;
         r.ynr3_base_filter[2] = 100000;
         r.ynr3_hi_min_adj = 64;
         r.ynr3_high_direction_weight[0] = 1;
         // Starts at 1 to leave direction 0 as the sole weight, for a total of 1.
         for (int k = 1; k < 8; ++k) r.ynr3_high_direction_weight[k] = 0;
         r.ynr3_low_peak_supress = 16000;
         r.ynr3_low_bf[0] = r.ynr3_low_bf[1] = 1000000;
         r.ynr3_rnr_scale = 20000000;
       }},
  };
  for (const Case& c : cases) {
    const uint64_t h = run_case(c);
    EXPECT_EQ(h, c.hash) << c.name << std::hex << " 0x" << h;
  }
}

}  // namespace
