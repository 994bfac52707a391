/*
 * Moves the Gr and Gb samples of a raw mosaic towards each other, one Gr sample at a time, in
 * plain scalar code. For each row a block of five rows is loaded; each Gr window in it is filled,
 * measured, classified, turned into a centre step and a Gb step, clamped and stored, and then the
 * block is written back. Windows read the output being built, so a correction feeds the samples to
 * its right and the rows below: the visiting order is part of the result. The untouched input
 * supplies the clamping bounds. V1 also carries state between samples and notes some of its
 * branches as text.
 */
#pragma once
// GIC V1 and V2 window by window: every Gr sample's 5x5 windows are copied out
// of the row block, measured, corrected and written back whole. The kernels
// must agree with these forms exactly, case.txt lines included.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "pipesim/frame_helpers.h"
#include "pipesim/raw/drc_fixed.h"
#include "pipesim/raw/gic.h"

namespace gic_reference {

using namespace pipesim;

inline int iabs(int v) { return v < 0 ? -v : v; }
// The ends of the count are handled: zero or less returns v as it is, and 63 or more leaves just
// the sign, where the plain operator would be undefined from 64 on. Negative values round down, so
// shr(-3, 1) is -2.
inline int64_t shr(int64_t v, int s) { return s >= 63 ? (v < 0 ? -1 : 0) : (s <= 0 ? v : v >> s); }

// The 5x5 windows of one pixel: working values and input values.
struct Window {
  // Taken from the output under construction, so corrections of earlier windows are already in it.
  // [2][2] is the Gr centre; away from the borders even/even positions are Gr, odd/odd ones Gb and
  // the rest red or blue.
  int W[5][5];
  int I[5][5];
};

// Gh and Hm grow with change along a row, Gv and Vm with change along a column, so a vertical edge
// raises the first pair and a horizontal edge the second.
struct Measures {
  int Gh, Gv, Hm, Vm;
  bool busy;
};

inline Measures measure(const Window& win) {
  const auto& W = win.W;
  Measures m;
  // Each difference joins samples of one colour, so a constant offset between Gr and Gb cancels
  // and does not pass for an edge. A ramp of 3 per column gives 0 + 6 + 6 + 0 + 6 = 18 here and 0
  // for Gv. Each group truncates on its own, so merging the divisions would change results.
  m.Gh = (iabs(2 * W[3][2] - W[3][0] - W[3][4]) + iabs(2 * W[1][2] - W[1][0] - W[1][4])) / 4 +
         (iabs(W[3][1] - W[3][3]) + iabs(W[1][1] - W[1][3])) / 2 +
         (iabs(W[4][1] - W[4][3]) + iabs(W[0][1] - W[0][3])) / 2 + iabs(2 * W[2][2] - W[2][0] - W[2][4]) +
         iabs(W[2][1] - W[2][3]);
  m.Gv = (iabs(2 * W[2][3] - W[0][3] - W[4][3]) + iabs(2 * W[2][1] - W[0][1] - W[4][1])) / 4 +
         (iabs(W[1][3] - W[3][3]) + iabs(W[1][1] - W[3][1])) / 2 +
         (iabs(W[1][4] - W[3][4]) + iabs(W[1][0] - W[3][0])) / 2 + iabs(2 * W[2][2] - W[0][2] - W[4][2]) +
         iabs(W[1][2] - W[3][2]);
  // These terms do mix colours: the mean of one colour in a line is set against that of the colour
  // beside it. A flat field with Gr raised by 6 gives 6 in both Hm and Vm, so neither direction
  // leads.
  m.Hm = iabs((W[1][1] + W[1][3]) / 4 - (W[1][0] + W[1][4] + 2 * W[1][2]) / 8) / 2 +
         iabs((W[2][1] + W[2][3]) / 2 - (W[2][0] + W[2][4] + 2 * W[2][2]) / 4) +
         iabs((W[3][1] + W[3][3]) / 4 - (2 * W[3][2] + W[3][0] + W[3][4]) / 8) / 2;
  m.Vm = iabs((W[3][2] + W[1][2]) / 2 - (W[0][2] + W[4][2] + 2 * W[2][2]) / 4) +
         iabs((W[3][1] + W[1][1]) / 4 - (W[0][1] + 2 * W[2][1] + W[4][1]) / 8) / 2 +
         iabs((W[3][3] + W[1][3]) / 4 - (W[0][3] + 2 * W[2][3] + W[4][3]) / 8) / 2;
  return m;
}

// The limit L is half the weighted mean of the centre and its four neighbours, but at least
// busyFloor: a flat 1000 gives 8000 / 16 = 500. A pair counts when the centre and both samples
// differ from one another by more than L. That takes three distinct levels, so an edge between two
// levels is not busy.
inline bool is_busy(const Window& win, int busyFloor) {
  const auto& W = win.W;
  const int L = std::max(busyFloor, (4 * W[2][2] + W[2][1] + W[2][3] + W[1][2] + W[3][2]) / 16);
  static const int kPairs[8][4] = {{0, 0, 0, 2}, {0, 0, 2, 0}, {0, 2, 0, 4}, {0, 4, 2, 4},
                                   {2, 0, 4, 0}, {4, 0, 4, 2}, {2, 4, 4, 4}, {4, 2, 4, 4}};
  int count = 0;
  for (const auto& t : kPairs) {
    const int c = W[2][2], a = W[t[0]][t[1]], b = W[t[2]][t[3]];
    if (iabs(c - a) > L && iabs(c - b) > L && iabs(a - b) > L) ++count;
  }
  return count >= 5;
}

enum Band { kDark, kTransition, kNormal };
// A level equal to a limit belongs to the band above it. With both limits equal, the transition
// band is empty.
inline Band band_of(const GicWork& w, int v) {
  if (v < w.regDarkThre) return kDark;
  if (v < w.regDarkTthreHi) return kTransition;
  return kNormal;
}

// The smaller measure of each kind is scaled and held at or above a minimum, so the lead a
// direction needs grows with the texture. The k fields are shift counts: with kGrad1 of 5 the
// factor is 32 / 32, and a smaller gradient of 12 with a minimum of 8 gives a threshold of 12.
inline void thresholds(const GicWork& w, const Measures& m, int v, int64_t& thrGrad, int64_t& thrMean) {
  const int64_t minGrad = std::min(m.Gh, m.Gv), minMean = std::min(m.Hm, m.Vm);
  const int64_t X = v - w.regDarkThre;
  const int s = w.transitionShift;
  switch (band_of(w, v)) {
    case kDark:
      thrGrad = std::max<int64_t>((minGrad << w.kGrad1Dark) / 32, w.regMinGradThrDark1);
      thrMean = std::max<int64_t>((minMean << w.regKGrad2Dark) / 32, w.regMinGradThrDark2);
      break;
    case kTransition: {
      const int64_t k1 = (int64_t{1} << w.kGrad1) + shr(((int64_t{1} << w.kGrad1Dark) - (int64_t{1} << w.kGrad1)) * X, s);
      thrGrad = std::max<int64_t>(minGrad * k1 / 32,
                                  w.regMinGradThr1 + shr((w.regMinGradThrDark1 - w.regMinGradThr1) * X, s));
      const int64_t k2 =
          (int64_t{1} << w.regKGrad2) + shr(((int64_t{1} << w.regKGrad2Dark) - (int64_t{1} << w.regKGrad2)) * X, s);
      thrMean = std::max<int64_t>(minMean * k2 / 32,
                                  w.regMinGradThr2 + shr((w.regMinGradThrDark2 - w.regMinGradThr2) * X, s));
      break;
    }
    case kNormal:
      thrGrad = std::max<int64_t>((minGrad << w.kGrad1) / 32, w.regMinGradThr1);
      thrMean = std::max<int64_t>((minMean << w.regKGrad2) / 32, w.regMinGradThr2);
      break;
  }
}

// A lead of exactly thr is no lead: with thr 12, 30 against 12 gives 0, but 24 against 12 gives 2.
inline int direction(int64_t a, int64_t b, int64_t thr) {
  if (a > thr + b) return 0;
  if (b > thr + a) return 1;
  return 2;
}

// Noise at a level from the 15-point curve; other levels keep the previous value.
inline int64_t noise_at(const GicWork& w, int v, int64_t previous) {
  // Knots 0 to 8 stand 128 levels apart, knots 8 to 14 stand 512 apart, and knot 8 serves both
  // parts. Level 200 lies 72/128 of the way from nc[1] to nc[2]; level 3000 has j = 3 and lies
  // 440/512 of the way from nc[11] to nc[12].
  const int32_t* nc = w.noiseCurve;
  if (v >= 0 && v < 1024) {
    const int i = v >> 7;
    return nc[i] + ((int64_t{v - (i << 7)} * (nc[i + 1] - nc[i])) >> 7);
  }
  if (v >= 1024 && v < 4096) {
    const int u = v - 1024, j = u >> 9;
    return nc[8 + j] + ((int64_t{u - (j << 9)} * (nc[9 + j] - nc[8 + j])) >> 9);
  }
  return previous;
}

inline int highest_bit(uint64_t v) { return highest_bit_from(v, 63, 0); }

// Normalised quotient of a > 0 by b > 0.
inline uint64_t normalised_quotient(uint64_t a, uint64_t b) {
  // The result is about a / b, but longer operands are first cut to their top 12 bits and the lost
  // bits can show, so a direct division is no substitute. Callers put a factor of 128 into a. For
  // 6400 / 100, p is 12, a becomes 3200, q is 6, and (3200 << 6) / 100 = 2048, doubled and shifted
  // by 6, gives 64.
  int p = highest_bit(a);
  if (p > 11) {
    a >>= (p - 11);
  } else {
    p = 11;
  }
  const int q = highest_bit(b);
  if (q > 11) return (((a << 11) / (b >> (q - 11))) << (p - 11)) >> q;
  return (((a << q) / b) << (p - 11)) >> q;
}

// The variant for the limit ratio (numerator without the factor 128).
inline uint64_t limit_ratio(uint64_t a, uint64_t divisor) {
  // The extra shift by 7 brings the result into 128ths of the way between the two value limits.
  // For a = 99983616 and a divisor of 9999 the quotient is 2499, and (2499 << 15) >> 20 gives 78.
  // The branch that calls this ensures that both arguments are positive.
  const int p = highest_bit(a);
  if (p > 11) a >>= (p - 11);
  const int q = highest_bit(divisor);
  const uint64_t quotient = (a << q) / divisor;
  if (p < 11) return quotient >> (q + 7);
  return (quotient << (p - 11)) >> (q + 7);
}

// Rows of the 5-row blocks and the row write-back shared by both versions.
class RowBlocks {
 public:
  RowBlocks(const int16_t* in, int16_t* out, int width, int height)
      : in_(in), out_(out), width_(width), height_(height),
        work_(work_plane<int16_t>(5 * static_cast<size_t>(width))),
        input_(work_plane<int16_t>(5 * static_cast<size_t>(width))) {}

  // Rows outside the image repeat the first or last one. The working rows come from out_, so the
  // previous row's write_back has to be done before this.
  void load(int r) {
    for (int i = 0; i < 5; ++i) {
      const size_t row = static_cast<size_t>(std::clamp(r - 2 + i, 0, height_ - 1)) * width_;
      std::memcpy(&work_[i * static_cast<size_t>(width_)], out_ + row, width_ * sizeof(int16_t));
      std::memcpy(&input_[i * static_cast<size_t>(width_)], in_ + row, width_ * sizeof(int16_t));
    }
  }

  void fill(Window& win, int c) const {
    if (c >= 2 && c + 2 < width_) {
      for (int i = 0; i < 5; ++i) {
        const int16_t* w = &work_[i * static_cast<size_t>(width_) + c - 2];
        const int16_t* in = &input_[i * static_cast<size_t>(width_) + c - 2];
        for (int j = 0; j < 5; ++j) {
          win.W[i][j] = w[j];
          win.I[i][j] = in[j];
        }
      }
      return;
    }
    int cols[5];
    for (int j = 0; j < 5; ++j) cols[j] = std::clamp(c - 2 + j, 0, width_ - 1);
    for (int i = 0; i < 5; ++i) {
      const int16_t* w = &work_[i * static_cast<size_t>(width_)];
      const int16_t* in = &input_[i * static_cast<size_t>(width_)];
      for (int j = 0; j < 5; ++j) {
        win.W[i][j] = w[cols[j]];
        win.I[i][j] = in[cols[j]];
      }
    }
  }

  // Columns in order c-2..c+2: past the right edge skipped, left of 0 onto column
  // 0, so the real column 0 is written last.
  void store(const Window& win, int c) {
    if (c >= 2 && c + 2 < width_) {
      for (int i = 0; i < 5; ++i) {
        int16_t* w = &work_[i * static_cast<size_t>(width_) + c - 2];
        for (int j = 0; j < 5; ++j) w[j] = static_cast<int16_t>(win.W[i][j]);
      }
      return;
    }
    for (int j = 0; j < 5; ++j) {
      const int col = c - 2 + j;
      // A sample repeated past the edge may hold a Gb step meant for a column that does not exist;
      // storing it would change the last real column.
      if (col >= width_) continue;
      const int dst = std::max(col, 0);
      for (int i = 0; i < 5; ++i) work_[i * static_cast<size_t>(width_) + dst] = static_cast<int16_t>(win.W[i][j]);
    }
  }

  // update changes the centre and its diagonal neighbours, so block rows 0 and 4 are still as
  // loaded. At the top or bottom border, block row 1 or 3 is a second copy of row r, and its
  // changes are dropped.
  void write_back(int r) {
    auto put = [&](int workRow, int outRow) {
      std::memcpy(out_ + static_cast<size_t>(outRow) * width_, &work_[workRow * static_cast<size_t>(width_)],
                  width_ * sizeof(int16_t));
    };
    put(2, r);
    if (r > 0) put(1, r - 1);
    if (r + 1 < height_) put(3, r + 1);
  }

 private:
  const int16_t* in_;
  int16_t* out_;
  int width_, height_;
  WorkPlane<int16_t> work_, input_;
};

inline void green_bounds(const Window& win, int& lo, int& hi) {
  static const int kGreens[13][2] = {{0, 0}, {0, 2}, {0, 4}, {1, 1}, {1, 3}, {2, 0}, {2, 2},
                                     {2, 4}, {3, 1}, {3, 3}, {4, 0}, {4, 2}, {4, 4}};
  lo = hi = win.I[2][2];
  for (const auto& g : kGreens) {
    lo = std::min(lo, win.I[g[0]][g[1]]);
    hi = std::max(hi, win.I[g[0]][g[1]]);
  }
}

// The greens approach each other: the centre loses its step while the four Gb samples gain theirs.
// The bounds come from the input greens, so a field of 1000 with Gr at 1006 stays within 1000 to
// 1006.
inline void update(Window& win, int centreStep, int64_t gbStep, int lo, int hi) {
  auto& W = win.W;
  W[2][2] = static_cast<int>(std::clamp<int64_t>(int64_t{W[2][2]} - centreStep, lo, hi));
  for (const auto& p : {std::pair{3, 3}, std::pair{3, 1}, std::pair{1, 1}, std::pair{1, 3}}) {
    W[p.first][p.second] = static_cast<int>(std::clamp<int64_t>(W[p.first][p.second] + gbStep, lo, hi));
  }
}

inline uint64_t deviation_of(const GicWork& w, const int samples[9]) {
  int64_t sum = 0;
  for (int k = 0; k < 9; ++k) sum += samples[k];
  // 7/64 stands in for 1/9, so the mean comes out low: nine samples of 1000 give 984, and even a
  // flat field has a deviation. Q is then 9 * 256 = 2304 and b is 288.
  const int64_t mean = (sum * 7) >> 6;
  uint64_t Q = 0;
  for (int k = 0; k < 9; ++k) Q += static_cast<uint64_t>((samples[k] - mean) * (samples[k] - mean));
  const uint64_t b = Q >> 3;
  if (b < 1) return 0;
  int e = highest_bit(b);
  // An even exponent can be halved exactly for the root. b then lies below 2^(e+2), so f stays
  // under 768 and i + 1 is at most 6. For b = 288, e is 8 and f is 32; table entries 128 and 156
  // give (17280 << 4) >> 7 = 2160, near 128 * sqrt(288).
  if (e & 1) --e;
  const uint64_t f = ((b - (uint64_t{1} << e)) << 8) >> e;
  const uint64_t i = f >> 7, t = f & 127;
  const uint64_t T0 = static_cast<uint16_t>(w.sqrtTable[i]), T1 = static_cast<uint16_t>(w.sqrtTable[i + 1]);
  return ((T0 * (128 - t) + T1 * t) << (e / 2)) >> 7;
}


inline void gic_v1_reference(GicWork& w, const int16_t* in, int16_t* out, int width, int height, int pattern,
                   std::FILE* caseText) {
  if (width <= 0 || height <= 0) return;
  std::memcpy(out, in, static_cast<size_t>(width) * height * sizeof(int16_t));
  RowBlocks blocks(in, out, width, height);
  int64_t previousNoise = 0;
  int previousW13 = 0;
  auto line = [&](const char* text) {
    if (caseText) std::fputs(text, caseText);
  };
  Window win;
  for (int r = 0; r < height; ++r) {
    blocks.load(r);
    // The Gr samples of a row: every other column from the first one.
    int first = 0;
    while (first < 2 && bayer_channel_index(nullptr, pattern, r, first) != 1) ++first;
    for (int c = first; c < width && first < 2; c += 2) {
      blocks.fill(win, c);
      const auto& W = win.W;
      const Measures m = measure(win);
      const int v = W[2][2];
      // 3 stands for busy, 0 and 1 for a direction that the two kinds of measure do not
      // contradict, 4 for no lead in either, 2 for the other mixes. Classes 0, 1 and 3 end with
      // equal means and so with no difference.
      int cls = 3;
      if (!is_busy(win, w.busyFloor)) {
        int64_t thrGrad, thrMean;
        thresholds(w, m, v, thrGrad, thrMean);
        const int dg = direction(m.Gh, m.Gv, thrGrad), dm = direction(m.Hm, m.Vm, thrMean);
        if (dg == 0 && dm != 1) cls = 0;
        else if (dg == 1 && dm != 0) cls = 1;
        else if (dg == 2 && dm == 2) cls = 4;
        else cls = 2;
      }
      int grMean = 0, gbMean = 0;
      if (cls == 2 || cls == 4) {
        grMean = (4 * W[2][2] + W[0][2] + W[4][2] + W[2][0] + W[2][4]) / 8;
        gbMean = (W[1][1] + W[1][3] + W[3][1] + W[3][3]) / 4;
      } else if (cls == 0 || cls == 1) {
        grMean = gbMean = W[2][2];
      }
      // Half the difference, as each green goes half way: 1006 against 1000 gives 3, and both meet
      // at 1003 if nothing weakens the step.
      const int16_t diff = static_cast<int16_t>((grMean - gbMean) >> 1);
      const int64_t M = grMean + gbMean;
      const int g = w.gbShift;
      int64_t bigLim, dLim;
      if (cls == 4) {
        bigLim = std::max<int64_t>(shr(M, g), 2 * int64_t{w.maxCor2});
        const int64_t P = std::min<int64_t>(w.maxCor2, shr(M, g));
        switch (band_of(w, v)) {
          case kDark: dLim = std::min<int64_t>(2 * int64_t{w.maxCor2}, M); break;
          case kTransition:
            dLim = P + shr((int64_t{v} - w.regDarkThre) * (std::min<int64_t>(M, 2 * int64_t{w.maxCor2}) - P),
                           w.transitionShift);
            break;
          default: dLim = P; break;
        }
      } else {
        bigLim = std::max<int64_t>(shr(M, g), w.maxCor1);
        dLim = std::min<int64_t>(w.maxCor1, shr(M, g));
      }
      w.clampLimit = static_cast<int16_t>(bigLim);

      int64_t n = noise_at(w, v, previousNoise);
      n = n > 0 ? n : 0;
      previousNoise = n;

      // The previous window has already corrected the positions to the left, so those values come
      // from the input, and W[1][1] from the copy taken before that window's update. The first Gr
      // sample of a row has no such copy.
      const int samples[9] = {W[0][2], W[4][2], W[2][4], W[2][2], W[1][3], W[3][3], win.I[2][0], win.I[3][1],
                              c < 2 ? W[1][1] : previousW13};
      previousW13 = W[1][3];
      const int64_t D = static_cast<int64_t>(deviation_of(w, samples)) * 128;

      const int64_t S1 = n * w.scale1, S2 = n * w.scale2;
      int64_t d;
      if (iabs(diff) > bigLim) {
        bool hasH = true;
        int64_t h = 0;
        if (D > S2) {
          hasH = false;
          d = 0;
          line("case 1\n");
        } else if (D > S1) {
          if (S2 == S1) {
            hasH = false;
            d = 0;
            line("case 2\n");
          } else {
            const int64_t q = static_cast<int64_t>(
                normalised_quotient(static_cast<uint64_t>((D - S1) * 128), static_cast<uint64_t>(S2 - S1)));
            const int64_t E = S2 - S1;
            if (E > int64_t{w.gValueLimit2} * 16384) {
              h = q;
              line("case 3\n");
            } else if (E > int64_t{w.gValueLimit1} * 16384) {
              const int64_t y = static_cast<int64_t>(
                  limit_ratio(static_cast<uint64_t>(E - int64_t{w.gValueLimit1} * 16384),
                              static_cast<uint64_t>(int64_t{w.gValueLimit2} - w.gValueLimit1)));
              // Blends from 128 at y = 0 to q at y = 128, so case 4 runs between the values of
              // case 5 and case 3.
              h = ((q - 128) * y + 16384) >> 7;
              line("case 4\n");
            } else {
              h = 128;
              line("case 5\n");
            }
          }
        } else if (v > w.gValueLimit2) {
          h = 0;
          line("case 6\n");
        } else if (v > w.gValueLimit1) {
          const uint64_t ratio = (static_cast<uint64_t>(int64_t{v} - w.gValueLimit1) * 128) /
                                 static_cast<uint64_t>(int64_t{w.gValueLimit2} - w.gValueLimit1);
          if (caseText) std::fprintf(caseText, "case 7,\tratioTmp:%d\n", static_cast<int>(ratio));
          h = ((128 - static_cast<int64_t>(ratio)) * w.defaultStrength) >> 7;
        } else {
          h = w.defaultStrength;
          line("case 8\n");
        }
        // h is the share taken away, in 128ths: 0 keeps diff and 128 leaves nothing. The shift
        // rounds down, so diff 10 with h 32 gives 10 - 3 = 7.
        if (hasH) d = static_cast<int16_t>(diff + ((-h * diff) >> 7));
      } else {
        d = std::clamp<int64_t>(diff, -dLim, dLim);
      }

      int64_t a;
      if (D > S2) {
        a = w.textureStrength;
      } else if (D <= S1 || S2 == S1) {
        a = 128;
      } else {
        // Runs from 128 at S1 to textureStrength at S2. Halfway, with a textureStrength of 40, it
        // is (-88 * 64 + 16384) >> 7 = 84.
        a = ((w.textureStrength - 128) *
                 static_cast<int64_t>(normalised_quotient(static_cast<uint64_t>((D - S1) * 128),
                                                          static_cast<uint64_t>(S2 - S1))) +
             16384) >> 7;
      }

      const int64_t p = d * a;
      const int k = w.globalShift;
      int centre;
      int64_t gbStep;
      if (w.grRatioFlag == 0) {
        // A globalShift of 8 leaves the step whole; otherwise 2^k / 128 of it is taken off. With k
        // = 5 and p = 1024 the step is 8 - 2 = 6.
        const int16_t u = static_cast<int16_t>(k == 8 ? p >> 7 : (p >> 7) - shr(p, 14 - k));
        centre = std::clamp<int>(u, -2047, 2047);
        gbStep = centre;
      } else {
        int16_t u16 = static_cast<int16_t>(k == 8 ? p >> 3 : (p >> 3) - shr(p, 10 - k));
        if (w.noiseCutEnable != 0) {
          // u16 and the cut count sixteenths of a level. With noiseCut 300, 40 and 60, an input of
          // 500 gives (292 + 40) >> 3 = 41, and 1000 gives 78, held at 60.
          const int64_t cut = std::min<int64_t>(
              ((((int64_t{w.noiseCut[0]} * win.I[2][2]) >> 9) + w.noiseCut[1]) >> 3), w.noiseCut[2]);
          if ((u16 >> 8) > (cut >> 8)) {
            u16 = static_cast<int16_t>(cut);
          } else if ((u16 >> 8) < -(cut >> 8)) {
            u16 = static_cast<int16_t>(-cut);
          }
        } else if (u16 == -32768) {
          u16 = -32767;
        }
        gbStep = (int64_t{w.grRatio} * u16) >> 7;
        centre = u16 >> 4;
      }
      int lo, hi;
      green_bounds(win, lo, hi);
      update(win, centre, gbStep, lo, hi);
      blocks.store(win, c);
    }
    blocks.write_back(r);
  }
}

inline void gic_v2_reference(const GicWork& w, const int16_t* in, int16_t* out, int width, int height, int pattern) {
  if (width <= 0 || height <= 0) return;
  std::memcpy(out, in, static_cast<size_t>(width) * height * sizeof(int16_t));
  RowBlocks blocks(in, out, width, height);
  const int64_t e = w.edgeRatioOffset;
  // The ratio is in 128ths of a step counted in sixteenths, so 8 gives the Gb samples the same
  // step as the centre.
  const int64_t grRatio = w.grRatio == 0 ? 8 : w.grRatio;
  int64_t previousNoise = 0;
  Window win;
  for (int r = 0; r < height; ++r) {
    blocks.load(r);
    // The Gr samples of a row: every other column from the first one.
    int first = 0;
    while (first < 2 && bayer_channel_index(nullptr, pattern, r, first) != 1) ++first;
    for (int c = first; c < width && first < 2; c += 2) {
      blocks.fill(win, c);
      const auto& W = win.W;
      const Measures m = measure(win);
      int grMean = 0, gbMean = 0;
      if (!is_busy(win, w.busyFloor)) {
        int64_t thrGrad, thrMean;
        thresholds(w, m, W[2][2], thrGrad, thrMean);
        const int dg = direction(m.Gh, m.Gv, thrGrad), dm = direction(m.Hm, m.Vm, thrMean);
        if ((dg == 0 && dm != 1) || (dg == 1 && dm != 0)) {
          grMean = gbMean = W[2][2];
        } else {
          grMean = (4 * W[2][2] + W[0][2] + W[4][2] + W[2][0] + W[2][4]) / 8;
          gbMean = (W[1][1] + W[1][3] + W[3][1] + W[3][3]) / 4;
        }
      }
      // One measure above twice its counterpart cancels the correction, with e added to both
      // sides. Gh 18 against Gv 0 cancels at e = 0, while e = 10000 compares 10018 with 20000 and
      // does not.
      if (m.Gh + e > 2 * (m.Gv + e) || m.Gv + e > 2 * (m.Gh + e) || m.Hm + e > 2 * (m.Vm + e) ||
          m.Vm + e > 2 * (m.Hm + e)) {
        grMean = gbMean = 0;
      }
      const int64_t diff = static_cast<int16_t>((grMean - gbMean) >> 1);
      const int k = w.globalShift;
      int64_t a;
      if (k == 8) {
        a = diff * 16;
      } else {
        const int64_t t = diff * 128;
        // Sixteenths of a level, less the share 2^k / 128: diff 4 with k = 5 gives (65536 - 16384)
        // >> 10 = 48, which is 3 levels.
        a = (t * 128 - t * (int64_t{1} << k)) >> 10;
      }
      const int64_t n = noise_at(w, win.I[2][2], previousNoise);
      previousNoise = n;
      const int64_t cap = std::min<int64_t>(w.noiseCut[2], (n * w.noiseScale) >> 8);
      const int64_t A = a > cap ? cap : (a < -cap ? -cap : a);
      int lo, hi;
      green_bounds(win, lo, hi);
      update(win, static_cast<int>(A >> 4), (A * grRatio) >> 7, lo, hi);
      blocks.store(win, c);
    }
    blocks.write_back(r);
  }
}


}  // namespace gic_reference
