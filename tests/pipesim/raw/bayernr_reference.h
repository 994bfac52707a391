/*
 * Computes the expected output of the Bayer denoisers pixel by pixel, working on log values held
 * in 64-bit integers. v1_filter slides nine padded rows down the image and has v1_pixel turn each
 * window position into one linear sample. frame pads the log image, optionally runs bilateral on
 * it, then uses split to separate the current and the stored image into low and high bands, blends
 * them and adds the bands together again. TnrState carries the blended image and its block sigmas
 * into the next call, so the frames of a sequence must pass through the same state in order.
 */
#pragma once
// Plain step-by-step readings of the Bayer NR rules, kept apart from the stage's
// reorganised kernels: V1 with its sliding sample window and tap-by-tap patch
// distances, the V2 bilateral filter per window position, and the V2 frame flow
// with whole band images, linear curve searches and the coordinate-clamped 5x5
// convolution. They use the shared helpers, which have table tests of their own.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/raw/bayernr/bayernr.h"

namespace bnr_ref {

using namespace pipesim;

// ---------------------------------------------------------------------------
// V1.

struct V1Window {
  // Image width and padded width. v1_filter sets both, with Wp = W + 8, before the first load,
  // which depends on them.
  int W = 0;
  int Wp = 0;
  std::vector<int64_t> rows[9];  // samples (window), padded W + 8
  void load(int k, const std::vector<int64_t>& img, int y) {
    rows[k].assign(static_cast<size_t>(Wp), 0);
    for (int j = 0; j < Wp; ++j) {
      const int x = j - 4;
      // Padding repeats the two outermost columns so that parity, and with it the colour, is kept
      // for even W. With W = 8, column -3 reads 1 and column 9 reads 7.
      int col = x < 0 ? (x & 1) : (x >= W ? W - 2 + (x & 1) : x);
      // For a single-column image the line above can give 1 or -1; the clamp brings both back to
      // 0.
      col = std::clamp(col, 0, W - 1);
      rows[k][j] = img[static_cast<size_t>(y) * W + col];
    }
  }
  // Slot 8 keeps its old row, so the caller has to load or refill it before filtering.
  void shift() {
    for (int k = 0; k < 8; ++k) rows[k] = rows[k + 1];
  }
};

// One output row from the windows, as the row kernel describes it.
inline int64_t v1_pixel(const BayerNrV1Params& p, const BayerNrV1Tables& t, const std::vector<int32_t>& Lw, int Wp,
                        int r, int c, int pattern, int bitDepth, bool wide, int64_t w0raw, int64_t w1raw) {
  auto L = [&](int k, int j) { return int64_t{Lw[static_cast<size_t>(k) * Wp + j]}; };
  const int x = c + 4;
  const int cls = bayernr_color_class(pattern, r, c);
  const int32_t Lc = static_cast<int32_t>(L(4, x));
  // The smoothed centre serves only to pick the noise level below; patch distances and the average
  // use the unsmoothed logs.
  int32_t v = p.gauss_en == 0 ? Lc : prefilter_3x3(&Lw[4 * static_cast<size_t>(Wp) + x], cls, Wp, p.gauss_en);
  int64_t fp = p.filt_par[0];
  if (wide) {
    const int m = std::min(p.framenum_hdr, 3);
    const int64_t fp0 = m > 0 ? p.filt_par[0] : 0, fp1 = m > 1 ? p.filt_par[1] : 0, fp2 = m > 2 ? p.filt_par[2] : 0;
    // Drops the low four bits, so 1000 becomes 992. With two frames w1 is then 1024 - 992 = 32;
    // when w0 is 0, w1 is 1008 and not 1024.
    const int64_t w0 = (w0raw / 16) * 16;
    int64_t w1, w2;
    if (m == 2) {
      w2 = 0;
      w1 = w0 == 0 ? 1008 : 1024 - w0;
    } else {
      w1 = (w1raw / 16) * 16;
      w2 = (w0 == 0 && w1 == 0) ? 1008 : 1024 - w1 - w0;
    }
    fp = (w1 * fp1 + w2 * fp2 + w0 * fp0) >> 10;
    // The first shift removes the weight scale; adding 512 before the second rounds to nearest.
    // Gains of 4096 with weights summing to 1024 give (4096 + 512) >> 10 = 4. The log of G then
    // lowers the value used for the level search.
    const int32_t G = static_cast<int32_t>(
        (((p.fix_dgains[0] * w0 + p.fix_dgains[2] * w2 + p.fix_dgains[1] * w1) >> 10) + 512) >> 10);
    v -= bayernr_lin2log_nearest(t.log, G);
  }
  // Values above all eight thresholds keep the last level.
  int level = 7;
  for (int i = 0; i < 8; ++i) {
    if (p.lu_level[i] >= v) {
      level = i;
      break;
    }
  }
  int64_t n = p.lu_ratio[level];
  if (cls == 1) n += p.rgain_filp;
  if (cls == 2) n += p.bgain_filp;
  n = std::min<int64_t>(n, 16383);
  const int64_t sigma = (n * fp) >> 10;
  int64_t h2 = (p.gauss_kparsq * sigma * sigma) >> 10;
  // The floor of 128 rules out a zero divisor and makes nb at least 8. The shift e = nb + 26 then
  // starts at 34, the smallest for which mul_shift does not return 0.
  h2 = std::max<int64_t>(h2, 128);
  int nb = 0;
  while (nb < 63 && (int64_t{1} << nb) <= h2) ++nb;
  // M and e stand for a division by h2, so that (D x M) >> e is about D / h2. For h2 = 128, nb is
  // 8, M is (2^36 / 128) >> 2 = 2^27 and e is 34, which gives D / 128.
  int64_t M;
  int32_t e;
  if (nb > 20) {
    // Keeps the top 20 bits of h2. Numerator and divisor are shifted alike, so the quotient
    // remains about 2^48 / h2 and e stays at 46.
    const int s = nb - 20;
    M = (((int64_t{1} << 48) >> s) / (h2 >> s)) >> 2;
    e = 46;
  } else if (nb < 20) {
    M = (((int64_t{1} << 48) >> (20 - nb)) / h2) >> 2;
    e = nb + 26;
  } else {
    M = ((int64_t{1} << 48) / h2) >> 2;
    e = 46;
  }
  const int G0 = p.gauss_weight0, G1 = p.gauss_weight1;
  // The masks select neighbours of the centre's own colour: 13 checkerboard positions for class 0,
  // and 9 at every second row and column for classes 1 and 2.
  const int greenMask[5][5] = {{1, 0, 1, 0, 1}, {0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}, {0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}};
  const int rbMask[5][5] = {{1, 0, 1, 0, 1}, {0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}, {0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}};
  const int greenW[5][5] = {{G0, 0, G1, 0, G0}, {0, G1, 0, G1, 0}, {G1, 0, 256, 0, G1}, {0, G1, 0, G1, 0}, {G0, 0, G1, 0, G0}};
  const int rbW[5][5] = {{G0, 0, G1, 0, G0}, {0, 0, 0, 0, 0}, {G1, 0, 256, 0, G1}, {0, 0, 0, 0, 0}, {G0, 0, G1, 0, G0}};
  const auto& mask = cls == 0 ? greenMask : rbMask;
  const auto& sw = cls == 0 ? greenW : rbW;
  int64_t A = 0, Ws = 0;
  // Search and patch offsets each reach 2, together 4, which is why the window holds nine rows and
  // four extra columns on each side.
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      if (!mask[dy + 2][dx + 2]) continue;
      int64_t D = 0;
      for (int py = -2; py <= 2; ++py) {
        for (int px = -2; px <= 2; ++px) {
          if (cls == 0 && !greenMask[py + 2][px + 2]) continue;
          const int64_t d = std::min<int64_t>(std::llabs(L(4 + py, x + px) - L(4 + dy + py, x + dx + px)), p.pix_diff);
          D += d * d;
        }
      }
      // Evens out the patch sizes: 13 taps x 79 = 1027 and 25 taps x 41 = 1025, so D is about 1024
      // times the mean squared difference for either.
      D *= cls == 0 ? 79 : 41;
      const int64_t tt = mul_shift(D, M, e);
      int64_t w;
      if (tt <= 0) w = 1024;
      else if (tt >= p.thld_diff) w = 0;
      else w = exp_weight_lookup(t.exp_weight, static_cast<int32_t>(tt));
      w = (sw[dy + 2][dx + 2] * w) / 256;
      // The centre compared with itself has D = 0 and gets 256 x 1024 / 256 = 1024. Weights equal
      // to the threshold are dropped too, so Ws can end at 0, which the division below must
      // handle.
      if (w > p.thld_chanelw) {
        A += L(4 + dy, x + dx) * w;
        Ws += w;
      }
    }
  }
  const int64_t F = Ws == 0 ? 0 : A / Ws;
  const int32_t d = static_cast<int32_t>(Lc - F);
  const int32_t a = std::abs(d);
  const int32_t lam = p.peak_noise_sigma;
  // Maps the distance from the average through four straight segments, each lam wide except the
  // open last one. The w_lamda sums are the heights where segments start. With lam = 100 and
  // fix_w[0] = 512, a = 50 gives g = 25, and the result lies 25 from F on the side of Lc.
  int32_t g;
  if (a < lam) g = (a * p.fix_w[0]) >> 10;
  else if (a <= 2 * lam) g = ((a - lam) * p.fix_w[1] >> 10) + p.w_lamda[0];
  else if (a <= 3 * lam) g = ((a - 2 * lam) * p.fix_w[2] >> 10) + p.w_lamda[1] + p.w_lamda[0];
  else g = ((a - 3 * lam) * p.fix_w[3] >> 10) + p.w_lamda[2] + p.w_lamda[1] + p.w_lamda[0];
  const int64_t res = std::clamp<int64_t>(d >= 0 ? F + g : F - g, 0, 65535);
  return std::clamp<int64_t>(bayernr_log2lin(t.log, static_cast<int32_t>(res)), 0, (int64_t{1} << bitDepth) - 1);
}

// The whole V1 filter, samples as signed values (16-bit samples sign-extended).
// Single path in place; wide path into a separate frame with its weight planes.
inline std::vector<int64_t> v1_filter(const BayerNrV1Params& p, std::vector<int64_t> img, int W, int H, int pattern,
                                      int bitDepth, bool wide, const uint16_t* weights) {
  BayerNrV1Tables t{};
  bayernr_v1_setup(t, wide ? 32768 : 256);
  const int Wp = W + 8;
  std::vector<int64_t> out = img;
  // Writing in place does not disturb the filter: row r + 4 enters the window before row r is
  // written, so the window holds unfiltered copies.
  std::vector<int64_t>& dst = wide ? out : img;  // the single path writes its own source
  const std::vector<int64_t> source = img;
  std::vector<int64_t> wplane[2];
  for (int k = 0; k < 2; ++k) {
    wplane[k].assign(static_cast<size_t>(W) * H, 0);
    if (weights) {
      // The two weight planes follow each other, W x H samples each, and are read as signed
      // 16-bit. Without weights both planes stay zero.
      for (size_t i = 0; i < wplane[k].size(); ++i) wplane[k][i] = static_cast<int16_t>(weights[k * wplane[k].size() + i]);
    }
  }
  V1Window win, ww[2];
  for (V1Window* w : {&win, &ww[0], &ww[1]}) {
    w->W = W;
    w->Wp = Wp;
  }
  auto load = [&](int k, int y) {
    win.load(k, wide ? source : img, y);
    ww[0].load(k, wplane[0], y);
    ww[1].load(k, wplane[1], y);
  };
  auto for_all = [&](auto fn) {
    fn(win);
    fn(ww[0]);
    fn(ww[1]);
  };
  auto filter_row = [&](int r) {
    std::vector<int32_t> Lw(static_cast<size_t>(9) * Wp);
    for (int k = 0; k < 9; ++k) {
      for (int j = 0; j < Wp; ++j) Lw[static_cast<size_t>(k) * Wp + j] = bayernr_lin2log(t.log, static_cast<int32_t>(win.rows[k][j]));
    }
    for (int c = 0; c < W; ++c) {
      const int x = c + 4;
      // All four pixels of a 2x2 cell share the weight at its even row and column. For r = 5, c =
      // 3, window row 3 is image row 4 and padded column 6 is image column 2.
      const int64_t w0 = ww[0].rows[4 - (r & 1)][2 * (x / 2)];
      const int64_t w1 = ww[1].rows[4 - (r & 1)][2 * (x / 2)];
      dst[static_cast<size_t>(r) * W + c] = v1_pixel(p, t, Lw, Wp, r, c, pattern, bitDepth, wide, w0, w1);
    }
  };
  // Slots 4 to 8 take rows 0 to 4 without any clamp, so H must be at least 5.
  for (int k = 0; k < 5; ++k) load(4 + k, k);
  // Rows above the image alternate between rows 0 and 1, which keeps the colour phase: slot 3, row
  // -1, takes row 1.
  for_all([](V1Window& w) {
    for (int k = 0; k < 4; ++k) w.rows[k] = w.rows[4 + (k & 1)];
  });
  filter_row(0);
  for (int r = 1; r <= H - 5; ++r) {
    for_all([](V1Window& w) { w.shift(); });
    load(8, r + 4);
    filter_row(r);
  }
  for (int r = std::max(1, H - 4); r <= H - 1; ++r) {
    for_all([&](V1Window& w) {
      w.shift();
      // Slot of the first row below the image. At r = H - 1 it is 5, and slots 5 to 8 take rows H
      // - 2, H - 1, H - 2, H - 1, again in phase.
      const int e = H + 4 - r;
      for (int u = 0; e + u <= 8; ++u) w.rows[e + u] = w.rows[e - 2 + (u & 1)];
    });
    filter_row(r);
  }
  return wide ? out : img;
}

// ---------------------------------------------------------------------------
// V2 spatial.

inline int64_t noise_curve(const int32_t* pt, const int32_t* sv, int64_t c) {
  // Stops at the first point above c, so pt[k - 1] <= c < pt[k] and the divisor below is positive
  // even if points repeat. Between points 100 and 200 with values 10 and 20, c = 150 gives 15;
  // outside the range the end values hold.
  int k = 0;
  while (k < 16 && !(c < pt[k])) ++k;
  if (k == 0) return sv[0];
  if (k == 16) return sv[15];
  return sv[k - 1] + static_cast<int32_t>((sv[k] - sv[k - 1]) * (c - pt[k - 1])) / (pt[k] - pt[k - 1]);
}

// Bilateral filter of a W x H image of log values (single variant: values as
// 16-bit), as the per-pixel steps describe it.
inline std::vector<int64_t> bilateral(const BayerNrV2Config& c, const BayerNrV2Params& p,
                                      const std::vector<int64_t>& in, int W, int H, int pattern, int bitDepth,
                                      const uint16_t* weights) {
  const int b = 4, Wp = W + 2 * b, Hp = H + 2 * b;
  const int n = std::min(p.framenum_hdr, 3);
  BayerNrLogTables log{};
  build_log_tables(log);
  const int64_t Lmax = bayernr_lin2log(log, (1 << bitDepth) - 1);
  std::vector<int64_t> X(static_cast<size_t>(Wp) * Hp), Y;
  auto at = [&](std::vector<int64_t>& v, int r, int col) -> int64_t& { return v[static_cast<size_t>(r) * Wp + col]; };
  for (int r = 0; r < Hp; ++r) {
    for (int col = 0; col < Wp; ++col) {
      // The border of four, the reach of the 9x9 window, repeats the nearest edge pixel, unlike
      // the two-column repeat in V1Window.
      const int i = std::clamp(r - b, 0, H - 1), j = std::clamp(col - b, 0, W - 1);
      at(X, r, col) = in[static_cast<size_t>(i) * W + j];
    }
  }
  // Y feeds the range distances while X supplies the averaged values. The copy covers the case
  // without prefilter and the outermost ring, which the 3x3 loop cannot reach.
  Y = X;
  if (c.prefilter_on) {
    for (int r = 1; r < Hp - 1; ++r) {
      for (int col = 1; col < Wp - 1; ++col) {
        int32_t s = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) s += c.prefilter_kernel[(dy + 1) * 3 + dx + 1] * static_cast<int32_t>(at(X, r + dy, col + dx));
        }
        at(Y, r, col) = s / 32;
      }
    }
  }
  const size_t plane = static_cast<size_t>(W) * H;
  std::vector<int64_t> out(plane);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      const int64_t cv = at(X, i + b, j + b);
      const int cls = bayernr_color_class(pattern, i, j);
      const int32_t* mask = cls == 0 ? c.green_mask : c.rb_mask;
      const int64_t y = noise_curve(c.sigma_luma_point, c.sigma_value, cv);
      int64_t sigma;
      if (n < 2) {
        sigma = (y * c.bltflt_strength) >> 8;
      } else {
        // The cell's weight sits in its even row and odd column: pixel (3, 4) reads row 2, column
        // 5. The second plane starts W x H samples later.
        const size_t wa = static_cast<size_t>(2 * (i / 2)) * W + 2 * (j / 2) + 1;
        const int32_t w0 = weights ? (weights[wa] / 16) * 16 : 0;
        const int32_t w1 = weights ? (weights[plane + wa] / 16) * 16 : 0;
        int32_t a, c2;
        if (n == 2) {
          a = w0 == 0 ? 1008 : 1024 - w0;
          c2 = 0;
        } else {
          a = w1;
          c2 = (w0 == 0 && w1 == 0) ? 1008 : 1024 - w1 - w0;
        }
        const int32_t g = (c.hdr_frame_gain[2] * c2 + c.hdr_frame_gain[1] * a + c.hdr_frame_gain[0] * w0) >> 10;
        sigma = ((int64_t{(c.bltflt_strength * g) >> 8}) * y) >> 8;
      }
      // The lower bound of 1 keeps sn, the divisor below, from being zero.
      sigma = std::clamp<int64_t>(sigma, 1, 4194303);
      const int64_t K = static_cast<int64_t>(c.range_scale * 1.414 * 1024.0) >> 1;
      // m is the bit length of sigma, and sn is sigma scaled to ten bits: 5000 has m = 13 and sn =
      // 5000 >> 3 = 625. Then (q x d) >> m is about K x d / (1024 x sigma), without a division for
      // each neighbour.
      int m = 0;
      while ((int64_t{1} << m) <= sigma) ++m;
      const int64_t sn = m > 10 ? sigma >> (m - 10) : sigma << (10 - m);
      const int32_t q = static_cast<int32_t>(K / sn);
      int64_t acc = 0, wsum = 0;
      for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
          const int k = (dy + 4) * 9 + dx + 4;
          if (!mask[k]) continue;
          const int64_t d = std::min<int64_t>(std::llabs(at(Y, i + b, j + b) - at(Y, i + b + dy, j + b + dx)), c.pix_diff_clip);
          const int32_t t = static_cast<int32_t>((int64_t{q} * d) >> m);
          const int64_t w = t > c.range_weight_cut ? 0 : curve_lookup(c.range_weight_table, t, false);
          const int64_t ws = (int64_t{c.spatial_weight[k]} * w) >> 10;
          acc += at(X, i + b + dy, j + b + dx) * ws;
          wsum += ws;
        }
      }
      const int64_t F = acc / std::max<int64_t>(wsum, 1);
      // Soft threshold: the pixel moves towards F but stops T short of it, and stays put if it is
      // already within T. With cv = 100, F = 160 and T = 20, v becomes 140.
      const int32_t T = static_cast<int32_t>((int64_t{c.soft_threshold} * sigma) >> 10);
      const int64_t diff = std::llabs(cv - F);
      const int64_t e = diff > T ? diff - T : 0;
      int64_t v = cv < F ? cv + e : cv - e;
      v = std::clamp<int64_t>(v, 0, Lmax);
      const int64_t o = (static_cast<int32_t>((1024 - c.output_weight) * cv) + int64_t{c.output_weight} * v) >> 10;
      out[static_cast<size_t>(i) * W + j] = n < 2 ? static_cast<int16_t>(o) : static_cast<int32_t>(o);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// V2 frame flow.

// What the work buffer keeps for an input.
struct TnrState {
  std::vector<int64_t> reference;  // P x H
  std::vector<int64_t> sigma;      // P / 8 x H
  // False until frame has stored a blended image; until then frame ignores the index and treats
  // its input as a first frame.
  bool valid = false;
};

// Fills the border around the P x H area at offset (4, 4) of an image with stride S. The sides go
// first, because the top and bottom then copy whole rows and so pick up the corners.
inline void pad(std::vector<int64_t>& img, int S, int P, int H) {
  const int b = 4;
  auto at = [&](int r, int c) -> int64_t& { return img[static_cast<size_t>(r) * S + c]; };
  for (int r = b; r < b + H; ++r) {
    for (int c = 0; c < b; ++c) at(r, c) = at(r, b);
    for (int c = b + P; c < 2 * b + P; ++c) at(r, c) = at(r, b + P - 1);
  }
  for (int r = 0; r < b; ++r) {
    for (int c = 0; c < S; ++c) at(r, c) = at(b, c);
  }
  for (int r = b + H; r < 2 * b + H; ++r) {
    for (int c = 0; c < S; ++c) at(r, c) = at(b + H - 1, c);
  }
}

// Clamps coordinates to the P x H area, so the border is not read. The result is divided by the
// kernel sum, which must not be zero.
inline std::vector<int64_t> conv5(const std::vector<int64_t>& img, int S, int P, int H, const int32_t* K) {
  std::vector<int64_t> out(static_cast<size_t>(P) * H);
  int64_t sum = 0;
  for (int k = 0; k < 25; ++k) sum += K[k];
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < P; ++j) {
      int64_t acc = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int r = std::clamp(i + dy, 0, H - 1), c = std::clamp(j + dx, 0, P - 1);
          acc += static_cast<int32_t>(img[static_cast<size_t>(r + 4) * S + c + 4] * K[(dy + 2) * 5 + dx + 2]);
        }
      }
      out[static_cast<size_t>(i) * P + j] = acc / sum;
    }
  }
  return out;
}

// Bands of a padded image: rows 0..H-1 low, H..2H-1 high.
inline std::vector<int64_t> split(const BayerNrV2Setup& s, const std::vector<int64_t>& img, int S, int P, int H,
                                  int pattern) {
  const auto g = conv5(img, S, P, H, s.smooth_kernel_green);
  const auto rb = conv5(img, S, P, H, s.smooth_kernel_rb);
  std::vector<int64_t> bands(2 * static_cast<size_t>(P) * H);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < P; ++j) {
      const size_t k = static_cast<size_t>(i) * P + j;
      const int64_t low = bayernr_color_class(pattern, i, j) == 0 ? g[k] : rb[k];
      bands[k] = low;
      // Taking the high band as a remainder means low plus high restores the input exactly,
      // whatever the convolution truncated.
      bands[static_cast<size_t>(P) * H + k] = img[static_cast<size_t>(i + 4) * S + j + 4] - low;
    }
  }
  return bands;
}

inline std::vector<int64_t> frame(const BayerNrV2Setup& s, const BayerNrV2Config& c, const BayerNrV2Params& p,
                                  const std::vector<int64_t>& input, int W, int H, int pattern, int bitDepth, bool wide,
                                  const uint16_t* weights, int frameIndex, TnrState& state,
                                  std::vector<uint16_t>* gainPlane) {
  const int P = s.nr_pad_width, S = s.nr_stride;
  const BayerNrLogTables& log = s.log;
  std::vector<int64_t> cur(static_cast<size_t>(s.nr_rows) * S);
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < P; ++j) {
      // Columns from W to P - 1 repeat the last image column.
      const int64_t x = input[static_cast<size_t>(i) * W + std::min(j, W - 1)];
      cur[static_cast<size_t>(i + 4) * S + j + 4] = bayernr_lin2log(log, static_cast<int32_t>(x));
    }
  }
  pad(cur, S, P, H);
  const bool first = frameIndex == 0 || !state.valid;
  // Spatial stage.
  std::vector<int64_t> spatial(static_cast<size_t>(P) * H);
  if (p.bayer2dnr_enable == 0) {
    for (int i = 0; i < H; ++i) {
      for (int j = 0; j < P; ++j) spatial[static_cast<size_t>(i) * P + j] = cur[static_cast<size_t>(i + 4) * S + j + 4];
    }
  } else {
    std::vector<int64_t> in(static_cast<size_t>(W) * H);
    const bool narrow = std::min(p.framenum_hdr, 3) < 2;
    for (int i = 0; i < H; ++i) {
      for (int j = 0; j < W; ++j) {
        const int64_t v = cur[static_cast<size_t>(i + 4) * S + j + 4];
        in[static_cast<size_t>(i) * W + j] = narrow ? static_cast<int16_t>(v) : v;
      }
    }
    const auto res = bilateral(c, p, in, W, H, pattern, bitDepth, weights);
    for (int i = 0; i < H; ++i) {
      for (int j = 0; j < P; ++j) spatial[static_cast<size_t>(i) * P + j] = res[static_cast<size_t>(i) * W + std::min(j, W - 1)];
    }
  }
  std::vector<int64_t> final = spatial;
  // When this stage is off, state is neither read nor changed, so an earlier reference stays in
  // place.
  if (p.bayertnr_enable != 0) {
    std::vector<int64_t> refImg(static_cast<size_t>(s.nr_rows) * S, 0);
    for (int i = 0; i < H; ++i) {
      for (int j = 0; j < P; ++j) {
        cur[static_cast<size_t>(i + 4) * S + j + 4] = spatial[static_cast<size_t>(i) * P + j];
        if (!first) refImg[static_cast<size_t>(i + 4) * S + j + 4] = state.reference[static_cast<size_t>(i) * P + j];
      }
    }
    pad(cur, S, P, H);
    pad(refImg, S, P, H);
    const auto C = split(s, cur, S, P, H, pattern);
    const auto R = split(s, refImg, S, P, H, pattern);
    // Block-sigma expansion.
    const int N = (P + 7) / 8;
    std::vector<int64_t> E(static_cast<size_t>(P) * H, 0);
    if (!first) {
      for (int i = 0; i < H; ++i) {
        // Each row pair reads the sigmas of its odd row, or of the last row if the pair is cut
        // off: rows 4 and 5 both use 5.
        const int br = std::min((i & ~1) + 1, H - 1);
        for (int j = 0; j < P; ++j) {
          // Interpolates between block centres. Column 0 of a block mixes 4/8 left and 4/8
          // current, column 3 has 1/8 and 7/8, column 4 is purely current, and column 7 takes 3/8
          // from the right. End blocks stand in for missing neighbours.
          const int k = j / 8, m = j % 8;
          const int64_t cu = state.sigma[static_cast<size_t>(br) * N + k];
          const int64_t le = state.sigma[static_cast<size_t>(br) * N + (k > 0 ? k - 1 : 0)];
          const int64_t ri = state.sigma[static_cast<size_t>(br) * N + (k < N - 1 ? k + 1 : N - 1)];
          E[static_cast<size_t>(i) * P + j] =
              m < 4 ? static_cast<int32_t>((8 - (m + 4)) * le + (m + 4) * cu) / 8 : static_cast<int32_t>((8 - (m - 4)) * cu + (m - 4) * ri) / 8;
        }
      }
    }
    std::vector<int64_t> O(2 * static_cast<size_t>(P) * H, 0), res(2 * static_cast<size_t>(P) * H);
    if (gainPlane) gainPlane->assign(static_cast<size_t>(W) * H, 0);
    const int n = std::min(p.framenum_hdr, 3);
    const size_t plane = static_cast<size_t>(W) * H;
    for (int r = 0; r < 2 * H; ++r) {
      const int rho = r < H ? r : r - H;
      for (int j = 0; j < P; ++j) {
        // k addresses the band being processed and kl the same pixel in the low band. Noise level
        // and motion come from the low band for both.
        const size_t k = static_cast<size_t>(r) * P + j, kl = static_cast<size_t>(rho) * P + j;
        const int64_t cv = C[k], pv = R[k], cl = C[kl], pl = R[kl];
        int64_t g = 1024;
        if (n > 1) {
          const size_t wa = static_cast<size_t>(2 * (rho / 2)) * W + 2 * (std::min(j, W - 1) / 2) + 1;
          const int32_t w0 = weights ? (weights[wa] / 16) * 16 : 0;
          const int32_t w1 = weights ? (weights[plane + wa] / 16) * 16 : 0;
          if (n == 2) g = (s.tnr_gain[1] * (w0 == 0 ? 1008 : 1024 - w0) + s.tnr_gain[0] * w0) >> 10;
          else g = (s.tnr_gain[2] * ((w0 == 0 && w1 == 0) ? 1008 : 1024 - w0 - w1) + s.tnr_gain[1] * w1 + s.tnr_gain[0] * w0) >> 10;
          if (g < 1) g = 1;
        }
        // Larger gains lose more low bits, so the step grows with the gain: 5000 becomes 4992.
        if (g > 16384) g &= ~int64_t{63};
        else if (g > 4096) g &= ~int64_t{15};
        else if (g > 1024) g &= ~int64_t{3};
        const int64_t sv = noise_curve(p.bayertnr_luma_point, p.bayertnr_sigma, cl);
        const int64_t sc = static_cast<int32_t>(((p.bayertnr_sigratio * g) / 1024) * sv / 256);
        // With no reference to blend, both bands pass unchanged and their sum is the spatial
        // result. The low band still records its sigma for the next frame.
        if (first) {
          res[k] = cv;
          if (r < H) {
            O[k] = std::clamp<int64_t>(curve_lookup(s.sqrt_curve, std::clamp<int64_t>(sc * sc, 0, (1 << 28) - 1), true), 0, 16383);
            if (j < W) (*gainPlane)[static_cast<size_t>(rho) * W + j] = 256;
          }
          continue;
        }
        const int64_t sp = E[kl], Z = sp * sp;
        const int64_t d2 = std::min<int64_t>((cl - pl) * (cl - pl), 1048575);
        // Reduces d2 to at most ten bits before multiplying; the smaller final shift makes up for
        // t, so Y approximates (d2 x tnr_strength) >> 16.
        int m = 0;
        while ((int64_t{1} << m) <= d2) ++m;
        const int t = m > 10 ? m - 10 : 0;
        const int64_t Y = std::clamp<int64_t>(((d2 >> t) * s.tnr_strength) >> (16 - t), 0, 16383);
        const int64_t D = std::clamp<int64_t>(curve_lookup(s.motion_weight_curve, Y, false), 0, 1024);
        const int64_t F = std::clamp<int64_t>(sc * sc, 0, (1 << 28) - 1);
        const int64_t G = std::clamp<int64_t>(ratio_q10(F, F + Z), 0, r < H ? p.bayertnr_lo_clipwgt : p.bayertnr_hi_clipwgt);
        const int64_t wr = std::clamp<int64_t>((G * D) >> 10, 0, 1024);
        // Variance of the blend: squared weights applied to the reference variance Z and the
        // current variance F. At wr = 512 each factor is 256, so J / 1024 is (Z + F) / 4.
        const int64_t J = ((wr * wr) / 1024) * Z + F * (((1024 - wr) * (1024 - wr)) / 1024);
        O[k] = std::clamp<int64_t>(curve_lookup(s.sqrt_curve, J / 1024, true), 0, 16383);
        if (r < H && j < W) {
          // den is at least O[k], so the stored gain cannot exceed 256.
          const int64_t den = std::max(O[k], std::min<int64_t>(sc, 16383));
          (*gainPlane)[static_cast<size_t>(rho) * W + j] = static_cast<uint16_t>(den == 0 ? 256 : O[k] * 256 / den);
        }
        const int32_t v = static_cast<int32_t>(pv * wr + cv * (1024 - wr));
        // Adding bit 9 rounds to nearest: 1536 gives 2, while 1535 gives 1.
        const int64_t bl = (v >> 10) + ((v >> 9) & 1);
        if (r < H) {
          // Only the low band is held back by T: as in bilateral, the pixel stops T short of the
          // blended value. The high band takes the blend directly.
          const int64_t T = (sc * p.bayertnr_softwgt) / (1 << 20);
          const int64_t diff = std::llabs(cv - bl);
          const int64_t e = diff <= T ? 0 : diff - T;
          res[k] = cv < bl ? cv + e : cv - e;
        } else {
          res[k] = bl;
        }
      }
    }
    for (size_t k = 0; k < static_cast<size_t>(P) * H; ++k) final[k] = res[k] + res[static_cast<size_t>(P) * H + k];
    state.sigma.assign(static_cast<size_t>(N) * H, 0);
    for (int i = 0; i < H; ++i) {
      for (int k = 0; k < N; ++k) {
        int64_t sum = 0;
        // Reads eight full columns per block, so P must be a multiple of 8. The indices stay below
        // P x H, so only low-band sigmas are averaged.
        for (int j = 8 * k; j < 8 * k + 8; ++j) sum += O[static_cast<size_t>(i) * P + j];
        state.sigma[static_cast<size_t>(i) * N + k] = sum / 8;
      }
    }
    // The next frame blends against this already blended log image, taken before the conversion
    // and clamp below, so the filtering is recursive.
    state.reference = final;
    state.valid = true;
  }
  std::vector<int64_t> out(static_cast<size_t>(W) * H);
  // Shifting by 63 or more would overflow, so such depths use the largest 64-bit value.
  const int64_t max = bitDepth >= 63 ? INT64_MAX : (int64_t{1} << bitDepth) - 1;
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      out[static_cast<size_t>(i) * W + j] = std::clamp<int64_t>(bayernr_log2lin(log, static_cast<int32_t>(final[static_cast<size_t>(i) * P + j])), 0, max);
    }
  }
  (void)wide;
  return out;
}

}  // namespace bnr_ref
