#include "pipesim/color/demosaic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/color/demosaic_sites.h"
#include "pipesim/color/work_buffer.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

const int16_t kDirectionWeights[128] = {
    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,
    1,    1,    1,    1,    1,    1,    1,    1,    2,    2,    2,    2,    2,    2,    2,    2,
    15,   15,   28,   28,   50,   50,   83,   83,   117,  145,  177,  215,  258,  306,  360,  420,
    485,  556,  633,  715,  803,  895,  992,  1093, 1197, 1304, 1414, 1526, 1639, 1753, 1867, 1981,
    2094, 2205, 2315, 2423, 2528, 2630, 2729, 2824, 2916, 3004, 3088, 3168, 3244, 3316, 3384, 3447,
    3507, 3562, 3614, 3662, 3706, 3747, 3785, 3820, 3866, 3866, 3918, 3918, 3960, 3960, 3995, 3995,
    4051, 4051, 4051, 4051, 4051, 4051, 4051, 4051, 4088, 4088, 4088, 4088, 4088, 4088, 4088, 4088,
    4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095,
};

int dm_direction_ratio(int64_t sh, int64_t sv) {
  const int64_t sum = sh + sv;
  if (sum == 0) return 64;  // the value of equal measures
  const int64_t ratio = (sh * 128) / sum;
  return static_cast<int>(std::clamp<int64_t>(ratio, 0, 127));
}

int32_t dm_gain_ratio(int32_t scale, int64_t num, int64_t den, int64_t cap) {
  if (den == 0) return static_cast<int32_t>(std::clamp<int64_t>(cap, INT32_MIN, INT32_MAX));
  const float q = static_cast<float>(scale) * static_cast<float>(num) / static_cast<float>(den);
  const float up = std::ceil(q);
  if (up >= static_cast<float>(cap)) return static_cast<int32_t>(std::clamp<int64_t>(cap, INT32_MIN, INT32_MAX));
  if (up <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(up);
}

namespace {

// Border rule of version 1: mirror by two so that the colour is kept.
inline int mirror2(int i, int n) {
  if (i < 0) {
    i += i <= -3 ? 4 : 2;
  } else if (i >= n) {
    i -= i >= n + 2 ? 4 : 2;
  }
  return std::clamp(i, 0, n - 1);
}

// A plane with a mirrored border of pad on every side.
template <class T, class S>
WorkBuffer<T> pad_mirror(const S* src, int width, int height, int pad) {
  const int pw = width + 2 * pad;
  WorkBuffer<T> out(static_cast<size_t>(pw) * (height + 2 * pad));
  for (int r = -pad; r < height + pad; ++r) {
    const S* row = src + static_cast<size_t>(mirror2(r, height)) * width;
    T* dst = out.data() + static_cast<size_t>(r + pad) * pw + pad;
    for (int c = -pad; c < 0; ++c) dst[c] = static_cast<T>(row[mirror2(c, width)]);
    for (int c = 0; c < width; ++c) dst[c] = static_cast<T>(row[c]);
    for (int c = width; c < width + pad; ++c) dst[c] = static_cast<T>(row[mirror2(c, width)]);
  }
  return out;
}


// Comparators (lower index, higher index) of Batcher's odd-even merge sort of
// 32 values, less those that touch an index of 20 or more: with the 12 values
// past the first 20 at the largest value those never change anything, so the
// rest sorts 20 values.
struct Comparator {
  uint8_t lo, hi;
};

const std::vector<Comparator>& sort20_network() {
  static const std::vector<Comparator> network = [] {
    std::vector<Comparator> pairs;
    constexpr int n = 32;
    for (int p = 1; p < n; p *= 2) {
      for (int k = p; k >= 1; k /= 2) {
        for (int j = k % p; j + k < n; j += 2 * k) {
          for (int i = 0; i < k && i + j + k < n; ++i) {
            if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < 20) {
              pairs.push_back({static_cast<uint8_t>(i + j), static_cast<uint8_t>(i + j + k)});
            }
          }
        }
      }
    }
    return pairs;
  }();
  return network;
}

// Lanes of the chroma clean-up: the 20 values of each of up to kRankLanes
// pixels, value k of lane l at values[k][l].
constexpr int kRankLanes = 64;

// Sorts each lane's 20 values with the network (vectorised across lanes), and
// gives each lane's values of two ranks. Equal values are alike, so the
// value at a rank is the same whatever order ties take.
PIPESIM_INT_ROW_LOOP
void rank_pair_lanes(int16_t (*values)[kRankLanes], const Comparator* network, size_t comparators, int lowRank,
                     int highRank, int16_t* lo, int16_t* hi) {
  for (size_t q = 0; q < comparators; ++q) {
    int16_t* __restrict a = values[network[q].lo];
    int16_t* __restrict b = values[network[q].hi];
    for (int l = 0; l < kRankLanes; ++l) {
      // The smaller as x ^ y ^ larger: written as a minimum, GCC turns the
      // store into a conditional one, which it does not vectorise.
      const int16_t x = a[l], y = b[l];
      const int16_t larger = std::max(x, y);
      a[l] = static_cast<int16_t>(x ^ y ^ larger);
      b[l] = larger;
    }
  }
  for (int l = 0; l < kRankLanes; ++l) {
    lo[l] = values[lowRank][l];
    hi[l] = values[highRank][l];
  }
}

struct V1Params {
  const int32_t* f1;
  const int32_t* f2;
  int32_t gainOffset, sharp, offset, hfOffset, clipEn, filterG, filterC, thed0, thed1, distScale, cnr, shift;
};

}  // namespace

void dm_core_v1(const VxdmRegs& regs, const uint16_t* in, int width, int height, int pattern, int bits,
                uint16_t* out) {
  if (width <= 0 || height <= 0) return;
  const V1Params p{regs.sw_debayer_filter1,   regs.sw_debayer_filter2,    regs.sw_debayer_gain_offset,
                   regs.sw_debayer_sharp_strength, regs.sw_debayer_offset, regs.sw_debayer_hf_offset,
                   regs.sw_debayer_clip_en,   regs.sw_debayer_filter_g_en, regs.sw_debayer_filter_c_en,
                   regs.sw_debayer_thed0,     regs.sw_debayer_thed1,      regs.sw_debayer_dist_scale,
                   std::clamp(regs.debayer_cnr, 0, 9), std::clamp(regs.sw_debayer_shift_num + 1, 0, 31)};
  const int32_t maxval = static_cast<int32_t>((1u << std::clamp(bits, 1, 16)) - 1);
  const BayerSites sites(pattern);
  const int W = width, H = height;
  const size_t n = static_cast<size_t>(W) * H;

  // Input with the mirrored border of four.
  constexpr int kPad = 4;
  const int pw = W + 2 * kPad;
  const WorkBuffer<uint16_t> padded = pad_mirror<uint16_t>(in, W, H, kPad);
  auto at = [&](int r, int c) -> int32_t { return padded[static_cast<size_t>(r + kPad) * pw + c + kPad]; };

  // 1-3: direction measures over rows -2..H+1 and columns -1..W, kept three rows
  // at a time; smoothed measures, mask and weight for rows -1..H.
  const int ew = W + 2;
  WorkBuffer<int64_t> mrows(static_cast<size_t>(3) * 4 * ew);
  auto mrow = [&](int r, int k) { return mrows.data() + (static_cast<size_t>((r + 3) % 3) * 4 + k) * ew; };
  auto measure_row = [&](int r) {
    int64_t* m0 = mrow(r, 0);
    int64_t* m1 = mrow(r, 1);
    int64_t* m2 = mrow(r, 2);
    int64_t* m3 = mrow(r, 3);
    for (int c = -1; c <= W; ++c) {
      int64_t h2 = 0, v2 = 0, h1 = 0, v1 = 0;
      for (int k = 0; k < 5; ++k) {
        const int64_t hk = at(r, c - 2 + k);
        const int64_t vk = at(r - 2 + k, c);
        h2 += p.f2[k] * hk;
        v2 += p.f2[k] * vk;
        h1 += p.f1[k] * hk;
        v1 += p.f1[k] * vk;
      }
      m0[c + 1] = std::llabs(h2);
      m1[c + 1] = std::llabs(v2);
      m2[c + 1] = std::llabs(h1);
      m3[c + 1] = std::llabs(v1);
    }
  };
  WorkBuffer<uint16_t> weight(static_cast<size_t>(H + 2) * W);  // rows -1..H
  measure_row(-2);
  measure_row(-1);
  for (int r = -1; r <= H; ++r) {
    measure_row(r + 1);
    uint16_t* wrow = weight.data() + static_cast<size_t>(r + 1) * W;
    for (int c = 0; c < W; ++c) {
      int64_t s[4];
      for (int k = 0; k < 4; ++k) {
        const int64_t* a = mrow(r - 1, k) + c;
        const int64_t* b = mrow(r, k) + c;
        const int64_t* d = mrow(r + 1, k) + c;
        s[k] = a[0] + 2 * a[1] + a[2] + 2 * (b[0] + 2 * b[1] + b[2]) + d[0] + 2 * d[1] + d[2] + p.hfOffset;
      }
      int64_t a, d;
      dm_site_activity(at, r, c, sites.green(r, c), &a, &d);
      const bool strong2 = std::max(s[0], s[1]) * (16 - p.thed0) > std::min(s[0], s[1]) * (16 + p.thed0);
      const bool weak1 = std::max(s[2], s[3]) * (16 - p.thed1) < std::min(s[2], s[3]) * (16 + p.thed1);
      const bool mask = a > (d * p.distScale) / 8 && strong2 && weak1;
      const int ratio = mask ? dm_direction_ratio(s[0], s[1]) : dm_direction_ratio(s[2], s[3]);
      wrow[c] = static_cast<uint16_t>(kDirectionWeights[ratio]);
    }
  }
  auto weight_at = [&](int r, int c) {
    if (c < 0) c = 1;
    if (c >= W) c = W - 2;
    c = std::clamp(c, 0, W - 1);
    return static_cast<int32_t>(weight[static_cast<size_t>(r + 1) * W + c]);
  };

  // 4-5: green.
  WorkBuffer<uint16_t> green(n);
  const int64_t capH = static_cast<int64_t>(p.sharp) * 8;
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      const int32_t centre = at(r, c);
      if (sites.green(r, c)) {
        green[static_cast<size_t>(r) * W + c] = static_cast<uint16_t>(centre);
        continue;
      }
      int32_t ws = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) ws += (dy == 0 ? 2 : 1) * (dx == 0 ? 2 : 1) * weight_at(r + dy, c + dx);
      }
      ws >>= 4;
      const int32_t l1 = at(r, c - 1), r1 = at(r, c + 1), l2 = at(r, c - 2), r2 = at(r, c + 2);
      const int32_t u1 = at(r - 1, c), d1 = at(r + 1, c), u2 = at(r - 2, c), d2 = at(r + 2, c);
      const int32_t qh = dm_gain_ratio(32, std::abs(l1 - r1) + int64_t{p.gainOffset},
                                       std::abs(l2 - r2) + int64_t{p.gainOffset}, capH);
      const int32_t qv = dm_gain_ratio(32, std::abs(u1 - d1) + int64_t{p.gainOffset},
                                       std::abs(u2 - d2) + int64_t{p.gainOffset}, capH);
      const int64_t eh = 64 * int64_t{l1 + r1} + int64_t{qh} * (2 * centre - l2 - r2);
      const int64_t ev = 64 * int64_t{u1 + d1} + int64_t{qv} * (2 * centre - u2 - d2);
      auto estimate = [&](int64_t e) {
        return e < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>((e + 64) >> 7, maxval));
      };
      int32_t gh = estimate(eh), gv = estimate(ev);
      if (p.clipEn != 0) {
        const int32_t gmin = std::min({maxval, l1, r1, u1, d1});
        const int32_t gmax = std::max({0, l1, r1, u1, d1});
        gh = std::max(std::min(gh, gmax), gmin);
        gv = std::max(std::min(gv, gmax), gmin);
      }
      green[static_cast<size_t>(r) * W + c] =
          static_cast<uint16_t>(((4096 - int64_t{ws}) * gh + int64_t{ws} * gv + 2048) >> 12);
    }
  }

  // 6: green clean-up against the unclamped plane (its padded copy gp), in
  // place.
  WorkBuffer<uint16_t>& outGreen = green;
  if (p.filterG != 0) {
    const WorkBuffer<uint16_t> gp = pad_mirror<uint16_t>(green.data(), W, H, 1);
    const int gw = W + 2;
    for (int r = 0; r < H; ++r) {
      for (int c = 0; c < W; ++c) {
        int32_t mx = 0, mn = maxval;
        for (int dy = -1; dy <= 1; ++dy) {
          const uint16_t* row = gp.data() + static_cast<size_t>(r + 1 + dy) * gw + c + 1;
          for (int dx = -1; dx <= 1; ++dx) {
            if (dy == 0 && dx == 0) continue;
            mx = std::max(mx, static_cast<int32_t>(row[dx]));
            mn = std::min(mn, static_cast<int32_t>(row[dx]));
          }
        }
        const int32_t t = ((mx - mn) >> 3) + p.offset;
        const int32_t lo = std::max(mn - t, 0), hi = std::min(mx + t, maxval);
        uint16_t& g = outGreen[static_cast<size_t>(r) * W + c];
        g = static_cast<uint16_t>(std::min(std::max(static_cast<int32_t>(g), lo), hi));
      }
    }
  }

  // 7: colour differences, in 16 bits.
  WorkBuffer<int16_t> diff(n);
  for (size_t k = 0; k < n; ++k) diff[k] = static_cast<int16_t>(outGreen[k] - in[k]);

  // 8: chroma clean-up from the unchanged differences.
  if (p.filterC != 0) {
    const WorkBuffer<int16_t> dp = pad_mirror<int16_t>(diff.data(), W, H, 4);
    const int dw = W + 8;
    const int lowRank = p.cnr, highRank = 19 - p.cnr;
    const std::vector<Comparator>& network = sort20_network();
    int16_t values[20][kRankLanes];
    int16_t los[kRankLanes], his[kRankLanes];
    for (int r = 0; r < H; ++r) {
      for (int c0 = 0; c0 < W; c0 += kRankLanes) {
        const int lanes = std::min(kRankLanes, W - c0);
        int k = 0;
        for (int dy = -4; dy <= 4; dy += 2) {
          const int16_t* row = dp.data() + static_cast<size_t>(r + 4 + dy) * dw + c0 + 4;
          for (int dx = -4; dx <= 4; dx += 2) {
            if ((dy == 0 && dx == 0) || (std::abs(dy) == 4 && std::abs(dx) == 4)) continue;
            std::copy(row + dx, row + dx + lanes, values[k]);
            std::fill(values[k] + lanes, values[k] + kRankLanes, int16_t{0});
            ++k;
          }
        }
        rank_pair_lanes(values, network.data(), network.size(), lowRank, highRank, los, his);
        for (int l = 0; l < lanes; ++l) {
          const int c = c0 + l;
          if (sites.green(r, c)) continue;
          const int32_t lo = los[l], hi = his[l];
          const int32_t m = (hi - lo) >> p.shift;
          const int32_t d = diff[static_cast<size_t>(r) * W + c];
          const int32_t x = std::min(std::max(d, lo - m), hi + m);
          if (std::abs(x) < std::abs(d)) diff[static_cast<size_t>(r) * W + c] = static_cast<int16_t>(x);
        }
      }
    }
  }

  // 9: reconstruction.
  const WorkBuffer<int16_t> pp = pad_mirror<int16_t>(diff.data(), W, H, 1);
  const int ppw = W + 2;
  auto clampv = [&](int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, maxval)); };
  for (int r = 0; r < H; ++r) {
    const int16_t* up = pp.data() + static_cast<size_t>(r) * ppw + 1;
    const int16_t* mid = up + ppw;
    const int16_t* down = mid + ppw;
    for (int c = 0; c < W; ++c) {
      const int32_t g = outGreen[static_cast<size_t>(r) * W + c];
      uint16_t* px = out + 3 * (static_cast<size_t>(r) * W + c);
      px[1] = clampv(g);
      const int site = sites.site(r, c);
      if (site == kSiteGreen) {
        const int32_t xh = clampv(g - ((mid[c - 1] + mid[c + 1]) >> 1));
        const int32_t xv = clampv(g - ((up[c] + down[c]) >> 1));
        const bool redBeside = sites.site(r, c + 1) == kSiteRed;
        px[2] = static_cast<uint16_t>(redBeside ? xh : xv);
        px[0] = static_cast<uint16_t>(redBeside ? xv : xh);
      } else {
        const uint16_t xc = clampv(g - mid[c]);
        const uint16_t xd = clampv(g - ((up[c - 1] + up[c + 1] + down[c - 1] + down[c + 1] + 2) >> 2));
        px[site == kSiteRed ? 2 : 0] = xc;
        px[site == kSiteRed ? 0 : 2] = xd;
      }
    }
  }
}

bool dm_run_core(const VxdmRegs& regs, const char* version, const uint16_t* in, int width, int height,
                 int pattern, int bits, uint16_t* out) {
  if (std::strcmp(version, "V1") == 0) {
    dm_core_v1(regs, in, width, height, pattern, bits, out);
    return true;
  }
  if (std::strcmp(version, "V2") == 0) {
    dm_core_v2(regs, in, width, height, pattern, bits, out);
    return true;
  }
  return false;
}

int dm_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<VxdmModule*>(object);
  module_enter(m, in, out);
  out->formatCode = 4;
  char version[kVersionTextBytes + 1] = {};
  std::memcpy(version, m->hdr.vxdmVersion, kVersionTextBytes);
  const bool ran = dm_run_core(m->regs, version, in->slotData[0], m->hdr.width, m->hdr.height,
                               m->hdr.bayerPattern, m->hdr.bitDepth, out->slotData[0]);
  m->hdr.formatWord = rgb_format_word(m->hdr.bitDepth);
  module_leave(m, out);
  if (!ran) {
    sim_log(TR_ERROR, "VXDM version \"%s\" is not V1 or V2, frame dropped", version);
    out->formatCode = 0;
  }
  return 0;
}

}  // namespace pipesim
