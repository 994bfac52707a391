#pragma once
// Fixtures of the dehaze tests: register blocks close to the default page, an
// engine-like work block with its own buffers, and synthetic RGB frames.

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pipesim/color/dehaze/dehaze_common.h"
#include "pipesim/isp_regs.h"

namespace dehaze_test {

using pipesim::DehazeWork;
using pipesim::VxdehazeRegs;

// The default page's values through the version-1 scales.
inline VxdehazeRegs v1_regs() {
  VxdehazeRegs r{};
  r.dehaze_en = 1;
  r.dc_en = 1;
  r.hist_en = 1;
  r.hist_channel = 0;
  r.gain_en = 0;
  r.dc_min_th = 64;
  r.dc_max_th = 192;
  r.yhist_th = 249;
  r.yblk_th = 0;
  r.dark_th = 250;
  r.bright_min = 240;
  r.bright_max = 250;
  r.wt_max = 230;
  r.air_min = 200;
  r.air_max = 250;
  r.tmax_base = 125;
  r.tmax_off = 102;
  r.tmax_max = 819;
  r.hist_gratio = 16;
  r.hist_th_off = 64;
  r.hist_k = 8;
  r.hist_min = 3;
  r.enhance_en = 0;
  r.enhance_value = 1024;
  r.hist_para_en = 1;
  r.hist_scale = 23;
  r.stab_fnum = 8;
  r.sigma = 6;
  r.wt_sigma = 64;
  r.air_sigma = 120;
  r.tmax_sigma = 2;
  r.cfg_alpha = 0;
  r.cfg_wt = 204;
  r.cfg_air = 210;
  r.cfg_tmax = 204;
  r.cfg_gratio = 512;
  r.dc_thed = 32;
  r.dc_weitcur = 256;
  r.air_thed = 32;
  r.air_weitcur = 205;
  const int32_t dc[25] = {12, 25, 32, 25, 12, 25, 49, 62, 49, 25, 32, 62, 80,
                          62, 32, 25, 49, 62, 49, 25, 12, 25, 32, 25, 12};
  const int32_t air[9] = {64, 112, 64, 112, 192, 112, 64, 112, 64};
  const int32_t gaus[9] = {2, 4, 2, 4, 8, 4, 2, 4, 2};
  std::memcpy(r.dc_bf_h_5x5, dc, sizeof dc);
  std::memcpy(r.air_bf_h_3x3, air, sizeof air);
  std::memcpy(r.gaus_h_3x3, gaus, sizeof gaus);
  const int32_t t0[6] = {1, 2, 1, -1, -2, -1}, t1[6] = {1, 0, -1, 2, 0, -2}, t2[6] = {1, -2, 1, 2, -4, 2};
  std::memcpy(r.hist_conv_t0, t0, sizeof t0);
  std::memcpy(r.hist_conv_t1, t1, sizeof t1);
  std::memcpy(r.hist_conv_t2, t2, sizeof t2);
  // Version-2 words, as the version-2 loader writes them for the default page.
  r.enhance_chroma = 1024;
  r.grid_fnum = 0;
  r.bi_wt_pre = 128;
  r.bi_dist_pre = 16;
  r.bi_dist_cur = 16;
  r.bi_range = 64;
  const int32_t enh[17] = {0, 64, 128, 192, 256, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1023};
  std::memcpy(r.enh_curve, enh, sizeof enh);
  return r;
}

// A work block over buffers of its own, sized as the engine's.
struct OwnWork {
  std::vector<uint16_t> air, haze, r, g, b;
  DehazeWork work{};
  OwnWork()
      : air(pipesim::kDehazeGridEntries), haze(pipesim::kDehazeGridEntries), r(64), g(64), b(64) {
    work = DehazeWork{air.data(), haze.data(), r.data(), g.data(), b.data(), 0, 0, 0};
  }
};

// Interleaved triples (first, second, third sample) of a frame.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint16_t> samples;
  size_t pixels() const { return static_cast<size_t>(width) * height; }
};

inline Frame flat_frame(int w, int h, uint16_t a, uint16_t b, uint16_t c) {
  Frame f{w, h, std::vector<uint16_t>(3 * static_cast<size_t>(w) * h)};
  for (size_t i = 0; i < f.pixels(); ++i) {
    f.samples[3 * i] = a;
    f.samples[3 * i + 1] = b;
    f.samples[3 * i + 2] = c;
  }
  return f;
}

// A hazy-looking frame: low contrast around a bright veil, smooth structure
// plus seeded noise, 12-bit.
inline Frame hazy_frame(int w, int h, unsigned seed) {
  Frame f{w, h, std::vector<uint16_t>(3 * static_cast<size_t>(w) * h)};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-40, 40);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int base = 2600 + ((x * 7 + y * 3) % 600) + ((x / 24 + y / 24) % 2) * 300;
      const size_t i = static_cast<size_t>(y) * w + x;
      for (int c = 0; c < 3; ++c) {
        const int v = base + noise(rng) - 120 * c;
        f.samples[3 * i + c] = static_cast<uint16_t>(v < 0 ? 0 : (v > 4095 ? 4095 : v));
      }
    }
  }
  return f;
}

}  // namespace dehaze_test
