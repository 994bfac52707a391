// MFNR frame algorithm: pyramids, frame differences, the Kalman merge over the
// luma and chroma levels, gain tables, output and ring advance; the module's
// processing entry.
//
// Each level is processed in tiles (rows of tiles top to bottom, left to right)
// with a margin of one pixel above level 0; per tile the previous state is
// resampled from the tile's own area, the ratio floor from the tile above, and
// the tile's result is expanded for the level below from the tile alone.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/nr/mfnr/mfnr.h"
#include "pipesim/nr/mfnr/mfnr_rows.h"
#include "pipesim/plane_pool.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

using namespace mfnr_op;

constexpr float kGainOne = 0.99609375f;  // 255/256

int mod(int a, int n) { return ((a % n) + n) % n; }

// Level-0 values as 16-bit samples: rounded half away from zero, saturated
// by the output record, limited; kept as floats too where keep is set (it
// may be v itself).
void output_samples(const vxisp_mfnr& m, const float* v, size_t count, float limit, uint16_t* out, float* keep) {
  constexpr size_t kChunk = 1024;
  float rounded[kChunk], saturated[kChunk];
  for (size_t base = 0; base < count; base += kChunk) {
    const int len = static_cast<int>(std::min(kChunk, count - base));
    mfnr_row_round_to_bits(v + base, 0, rounded, len);
    fx_row_saturate(m, &m.ops[out_quant(0)], rounded, saturated, len);
    for (int i = 0; i < len; ++i) {
      const float c = std::min(std::max(saturated[i], 0.0f), limit);
      out[base + i] = static_cast<uint16_t>(c);
      if (keep) keep[base + i] = c;
    }
  }
}

using Plane = std::vector<float>;

// What one pass (luma or chroma) reads and writes at one level.
struct PassPlanes {
  bool chroma;
  int level, top;
  MfnrTileGrid grid;
  float lo, hi, inv, floorGain;
  const float* scale1[2];  // per band, nullptr: none
  float s2[2];             // luma only
  float lumaW;             // chroma only
  const float* bandGain;   // luma only
  const float* lumaNoise;  // noise_lut_y of the level
  const float* lumaRatio2[2];
  int lumaW_, lumaH_;
  const float* noiseTarget;
  const float* noiseNext;
  // The tile's previous state, tile width x height.
  const float* stateGain;
  const float* stateSigma;
  // Target, previous output, next frame per channel (one for luma, U and V for chroma).
  int channels;
  const float* x[2];
  const float* r0[2];
  const float* r1[2];
  const float* diff[2][2];      // [ref][band]
  const float* floorTile[2];    // the tile's ratio floor (tile with margin)
  float* qratio[2][2];          // tile layout of the level
  float* rawratio[2][2];
  float* ratio2[2];
  float* stateOutGain;
  float* stateOutSigma[2];
  const float* recon[2][2];  // [output][channel], tile layout of the level, below the top level
  float* band0[2][2];        // [output][channel]
  float* band1[2][2];
  float* tileBuf[2][2];      // [output][channel], the tile with its margin
};

void fill(float* dst, float v, size_t n) { std::fill_n(dst, n, v); }

// Rows of one strip of a tile (whole rows of the tile with its margin, row
// after row), kept from tile to tile: sample positions, the intermediate
// values of run_strip, and rows of the level's constants, filled once.
struct TileScratch {
  TileScratch(size_t samples, const PassPlanes& p) : n(samples), stride(samples + kRowGap) {
    lumaIdx.resize(samples);
    noise.resize(samples);
    rows.resize(stride * kRows);
    fill(row(kOne), 1.0f, n);
    fill(row(kZero), 0.0f, n);
    fill(row(kLo), p.lo, n);
    fill(row(kHi), p.hi, n);
    fill(row(kInv), p.inv, n);
    fill(row(kScale0), p.scale1[0][p.level], n);
    fill(row(kScale1), p.level == p.top ? 0.0f : p.scale1[1][p.level], n);
    fill(row(kS20), p.s2[0], n);
    fill(row(kS21), p.s2[1], n);
    fill(row(kLumaW), p.lumaW, n);
    fill(row(kOneMinusLumaW), 1.0f - p.lumaW, n);
  }
  enum Row {
    // Constants.
    kOne, kZero, kLo, kHi, kInv, kScale0, kScale1, kS20, kS21, kLumaW, kOneMinusLumaW,
    // Values of one strip.
    kNoiseT, kNoiseN, kSigmaT, kSigmaN, kR, kRn, kQ, kPv, kStateRows, kNoiseF, kS10, kS11, kD0, kD1, kR10, kR11,
    kR20, kR21, kA, kBsum, kE0, kE1, kW, kOneMinusW, kG0, kP0, kC, kG1, kP1, kStateGain, kGain0, kOneMinusGain0,
    kOneMinusGain1, kRef, kMerged0, kMerged1, kMerged, kT0, kT1, kT2, kT3, kT4, kRows
  };
  // Rows lie a cache line more than their length apart: at a power-of-two
  // distance the rows that one step reads and writes share their cache sets
  // and the low address bits the loads are checked against earlier stores by.
  static constexpr size_t kRowGap = 16;
  float* row(Row r) { return rows.data() + static_cast<size_t>(r) * stride; }
  size_t n, stride;
  std::vector<int32_t> lumaIdx;
  std::vector<double> noise;
  std::vector<float> rows;
};

void gather(const float* src, const int32_t* idx, float* dst, int n) {
  for (int k = 0; k < n; ++k) dst[k] = src[idx[k]];
}

// 1 - a.
void one_minus(const float* a, float* dst, int n) {
  for (int k = 0; k < n; ++k) dst[k] = 1.0f - a[k];
}

// Rows [ly0, ly0 + rows) of one tile with its margin, step by step over all
// their samples.
PIPESIM_ROW_LOOP
void run_strip(vxisp_mfnr& m, const PassPlanes& p, int tx, int ty, int ly0, int rows, TileScratch& s) {
  using S = TileScratch;
  const MfnrTileGrid& g = p.grid;
  const bool top = p.level == p.top;
  const int refs = m.refs_used;
  const float invSqrtGain = m.inv_sqrt_gain_target;
  const FxOp* ops = m.ops;
  const FxOp* sqrtOp = &ops[p.chroma ? kSqrtUv : kSqrtY];
  const int x0 = tx * g.tw, y0 = ty * g.th;
  const int aw = g.tw + 2 * g.pad, ah = g.th + 2 * g.pad;
  const int n = aw * rows, ly1 = ly0 + rows;
  // The strip's first sample in the tile layout and in the tile.
  const size_t stripAt = static_cast<size_t>(ly0) * aw;
  const size_t tileOffset = static_cast<size_t>(ty * g.tilesX + tx) * aw * ah + stripAt;
  // The samples inside the level: rows [pad, pad + insideH), columns
  // [pad, pad + insideW) of the tile with its margin.
  const int insideW = std::min(g.tw, g.w - x0), insideH = std::min(g.th, g.h - y0);
  // For chroma the luma pixel of the noise and ratio reads (the level's
  // pixel, edges repeated, below).
  int32_t* lumaIdx = s.lumaIdx.data();
  if (p.chroma) {
    const int scx = (p.lumaW_ + g.w - 1) / g.w, scy = (p.lumaH_ + g.h - 1) / g.h;
    for (int ly = ly0; ly < ly1; ++ly) {
      const int py = std::clamp(y0 - g.pad + ly, 0, g.h - 1);
      const int lyy = std::min(py * scy + scy / 2, p.lumaH_ - 1);
      for (int lx = 0; lx < aw; ++lx) {
        const int px = std::clamp(x0 - g.pad + lx, 0, g.w - 1);
        lumaIdx[(ly - ly0) * aw + lx] = lyy * p.lumaW_ + std::min(px * scx + scx / 2, p.lumaW_ - 1);
      }
    }
  }
  // Rows of a few samples: a plain loop, no library call per row.
  const int scatterY0 = std::max(g.pad, ly0), scatterY1 = std::min(g.pad + insideH, ly1);
  auto scatter = [&](const float* src, float* plane) {
    for (int ly = scatterY0; ly < scatterY1; ++ly) {
      const float* from = src + (ly - ly0) * aw + g.pad;
      float* to = plane + static_cast<size_t>(y0 - g.pad + ly) * g.w + x0;
      for (int i = 0; i < insideW; ++i) to[i] = from[i];
    }
  };
  // The strip read from a w x h rectangle (rows `stride` apart) whose first
  // sample lies at (ox, oy) of the tile with its margin, edges repeated: the
  // rectangle's rows themselves where they hold the strip as it is, else
  // copied to dst (the columns [left, right) are one run of a row).
  auto read_rows = [&](const float* src, int stride, int ox, int oy, int w, int h, float* dst) -> const float* {
    if (stride == aw && ox >= 0 && ox + aw <= w && oy + ly0 >= 0 && oy + ly1 <= h) {
      return src + static_cast<size_t>(oy + ly0) * stride + ox;
    }
    const int left = std::clamp(-ox, 0, aw), right = std::clamp(w - ox, left, aw);
    for (int ly = ly0; ly < ly1; ++ly) {
      const float* row = src + static_cast<size_t>(std::clamp(oy + ly, 0, h - 1)) * stride;
      const float* from = row + (ox + left);
      float* to = dst + (ly - ly0) * aw;
      for (int lx = 0; lx < left; ++lx) to[lx] = row[0];
      for (int lx = left; lx < right; ++lx) to[lx] = from[lx - left];
      for (int lx = right; lx < aw; ++lx) to[lx] = row[w - 1];
    }
    return dst;
  };
  // A plane of the level; the previous state tile (tile width x height).
  auto read_plane = [&](const float* plane, float* dst) {
    return read_rows(plane, g.w, x0 - g.pad, y0 - g.pad, g.w, g.h, dst);
  };
  auto read_state = [&](const float* tile, float* dst) {
    return read_rows(tile, g.tw, -g.pad, -g.pad, insideW, insideH, dst);
  };
  float* t0 = s.row(S::kT0);
  float* t1 = s.row(S::kT1);
  float* t2 = s.row(S::kT2);
  float* t3 = s.row(S::kT3);
  float* t4 = s.row(S::kT4);
  const float* one = s.row(S::kOne);
  const float* zero = s.row(S::kZero);
  const float* lo = s.row(S::kLo);
  const float* hi = s.row(S::kHi);
  // 1. Noise terms.
  float* sigmaT = s.row(S::kSigmaT);
  float* sigmaN = s.row(S::kSigmaN);
  float* r = s.row(S::kR);
  float* rn = s.row(S::kRn);
  float* q = s.row(S::kQ);
  float* pv = s.row(S::kPv);
  double* noise = s.noise.data();
  // Values that only a reference in use reads are left out for the other.
  fx_row_quant(m, &ops[kSigmaQuant], read_plane(p.noiseTarget, s.row(S::kNoiseT)), sigmaT, n);
  fx_row_mul(m, &ops[kSigmaSq], sigmaT, sigmaT, r, n);
  if (m.ref1_active) {
    fx_row_quant(m, &ops[kSigmaQuant], read_plane(p.noiseNext, s.row(S::kNoiseN)), sigmaN, n);
    fx_row_mul(m, &ops[kSigmaSq], sigmaN, sigmaN, rn, n);
  }
  if (m.ref0_active) {
    fx_row_quant(m, &ops[kStateGainQuant], read_state(p.stateGain, s.row(S::kStateRows)), q, n);
    for (int k = 0; k < n; ++k) q[k] = q[k] >= kGainOne ? 1.0f : q[k];
    fx_row_quant(m, &ops[kStateSigmaQuant], read_state(p.stateSigma, s.row(S::kStateRows)), t1, n);
    fx_row_mul(m, &ops[kStateVar], t1, t1, pv, n);
  }
  if (p.chroma) {
    gather(p.lumaNoise, lumaIdx, t0, n);
    for (int k = 0; k < n; ++k) noise[k] = static_cast<double>(sigmaT[k] * invSqrtGain * t0[k]);
  } else {
    const float* lumaNoise = read_plane(p.lumaNoise, t0);
    for (int k = 0; k < n; ++k) {
      noise[k] = static_cast<double>(sigmaT[k]) * static_cast<double>(invSqrtGain) * static_cast<double>(lumaNoise[k]);
    }
  }
  // 2. Band scales.
  const float* s1[2] = {s.row(S::kScale0), s.row(S::kScale1)};
  if (!p.chroma) {
    const float* bandGain = read_plane(p.bandGain, t0);
    fx_row_div(m, &ops[kScaleDiv], s1[0], bandGain, s.row(S::kS10), n);
    s1[0] = s.row(S::kS10);
    if (!top) {
      fx_row_div(m, &ops[kScaleDiv], s1[1], bandGain, s.row(S::kS11), n);
      s1[1] = s.row(S::kS11);
    }
  }
  const float* s2[2] = {s.row(S::kS20), s.row(S::kS21)};
  // 3.-4. Motion per reference.
  const float* e[2] = {zero, zero};
  float* noiseF = s.row(S::kNoiseF);
  if (p.chroma) {
    for (int k = 0; k < n; ++k) noiseF[k] = static_cast<float>(noise[k]);
  }
  float* d[2] = {s.row(S::kD0), s.row(S::kD1)};
  float* r1[2] = {s.row(S::kR10), s.row(S::kR11)};
  float* r2[2] = {s.row(S::kR20), s.row(S::kR21)};
  float* a = s.row(S::kA);
  float* bsum = s.row(S::kBsum);
  float* w = s.row(S::kW);
  float* omw = s.row(S::kOneMinusW);
  // fx_saturate(fx_mul(v, scale)).
  auto weight = [&](const float* v, const float* scale, float* out) {
    fx_row_mul(m, &ops[kRatioWeight], v, scale, t4, n);
    fx_row_saturate(m, &ops[kWeightedSat], t4, out, n);
  };
  // The two bands blended by w.
  auto blend = [&](const float* rb0, const float* rb1, float* out) {
    fx_row_min(m, &ops[kClip], hi, rb0, t0, n);
    fx_row_max(m, &ops[kClip], lo, rb1, t1, n);
    fx_row_mul(m, &ops[kRatioSq], t0, t0, t2, n);
    fx_row_mul(m, &ops[kRatioSq], t1, t1, t3, n);
    fx_row_mul_add(m, &ops[kBandBlend], omw, t2, w, t3, out, n);
  };
  for (int j = 0; j < refs; ++j) {
    if (!m.ref_valid[j]) continue;
    // The ratios straight into the tile layout, read back from there; the
    // first band saturated once, for its quantised ratio and for d[0].
    const float* raw[2];
    for (int b = 0; b < 2; ++b) {
      const float* diff = read_plane(p.diff[j][b], t0);
      float* out = p.rawratio[j][b] + tileOffset;
      if (p.chroma) {
        fx_row_fdiv(m, &ops[kRatioDiv], diff, noiseF, out, n);
      } else {
        fx_row_fdiv_fd(m, &ops[kRatioDiv], diff, noise, out, n);
      }
      float* saturated = b == 0 ? d[0] : t1;
      fx_row_saturate(m, &ops[kRatioSat], out, saturated, n);
      mfnr_row_round_to_bits(saturated, 2, p.qratio[j][b] + tileOffset, n);
      raw[b] = out;
    }
    const float* floorTile = p.floorTile[j] + stripAt;
    mfnr_row_round_to_bits(floorTile, 2, t2, n);
    for (int k = 0; k < n; ++k) t1[k] = raw[1][k] < t2[k] ? t2[k] : raw[1][k];
    fx_row_saturate(m, &ops[kRatioSat], t1, d[1], n);
    if (top) {
      const float* rr = d[0];
      if (!p.chroma) {
        fx_row_max(m, &ops[kRatioMax], d[0], d[1], t3, n);
        rr = t3;
      }
      weight(rr, s1[0], r1[0]);
      if (!p.chroma) weight(rr, s2[0], r2[0]);
      fx_row_mul(m, &ops[kRatioSq], r1[0], r1[0], t0, n);
      fx_row_saturate(m, &ops[kTopSat], t0, a, n);
      if (!p.chroma) {
        fx_row_mul(m, &ops[kRatioSq], r2[0], r2[0], t0, n);
        fx_row_saturate(m, &ops[kTopSat], t0, bsum, n);
      }
    } else {
      for (int b = 0; b < 2; ++b) {
        weight(d[b], s1[b], r1[b]);
        if (!p.chroma) weight(d[b], s2[b], r2[b]);
      }
      fx_row_max(m, &ops[kClip], lo, r1[0], t0, n);
      fx_row_min(m, &ops[kClip], hi, t0, t1, n);
      fx_row_sub(m, &ops[kClipSub], t1, lo, t0, n);
      fx_row_mul(m, &ops[kBlendNorm], t0, s.row(S::kInv), t1, n);
      mfnr_row_round_to_bits(t1, 6, w, n);
      one_minus(w, omw, n);
      blend(r1[0], r1[1], a);
      if (!p.chroma) blend(r2[0], r2[1], bsum);
    }
    if (p.chroma) {
      gather(p.lumaRatio2[j], lumaIdx, t0, n);
      fx_row_saturate(m, &ops[kTopSat], t0, t1, n);
      fx_row_saturate(m, &ops[kTopSat], a, t2, n);
      fx_row_mul_add(m, &ops[kBandBlend], s.row(S::kLumaW), t1, s.row(S::kOneMinusLumaW), t2, a, n);
    } else {
      scatter(bsum, p.ratio2[j]);
    }
    float* ej = s.row(j == 0 ? S::kE0 : S::kE1);
    fx_row_exp(m, &ops[kExp], a, ej, n);
    e[j] = ej;
  }
  // 5.-6. Main reference.
  const float* g0 = one;
  const float* p0 = r;
  const float* c = zero;
  if (m.ref0_active) {
    float* g0Row = s.row(S::kG0);
    float* p0Row = s.row(S::kP0);
    float* cRow = s.row(S::kC);
    fx_row_sub(m, &ops[kOneMinus], one, e[0], t0, n);  // e0
    fx_row_add(m, &ops[kVarSum], pv, r, t1, n);
    fx_row_div(m, &ops[kGainDiv], pv, t1, t2, n);  // k
    for (int k = 0; k < n; ++k) t2[k] = t2[k] < p.floorGain ? p.floorGain : t2[k];
    one_minus(t2, t3, n);
    fx_row_mul_add(m, &ops[kGainBlend], t0, t3, one, t2, t1, n);
    fx_row_quant(m, &ops[kGainQuant], t1, g0Row, n);
    one_minus(g0Row, t0, n);
    fx_row_mul(m, &ops[kGainSq], t0, t0, t1, n);
    fx_row_mul(m, &ops[kGainSq], g0Row, g0Row, t2, n);
    fx_row_mul_add(m, &ops[kPostVar], t1, pv, t2, r, p0Row, n);
    one_minus(q, t1, n);
    fx_row_div(m, &ops[kGainRatio], t0, t1, t2, n);
    for (int k = 0; k < n; ++k) cRow[k] = q[k] != 1.0f ? t2[k] : 0.0f;
    g0 = g0Row;
    p0 = p0Row;
    c = cRow;
  }
  // 7. Second reference.
  const float* g1 = one;
  const float* p1 = p0;
  const float* stateGain = zero;
  if (m.ref1_active) {
    float* g1Row = s.row(S::kG1);
    float* p1Row = s.row(S::kP1);
    float* gainRow = s.row(S::kStateGain);
    fx_row_add(m, &ops[kVarSum], p0, rn, t0, n);
    fx_row_div(m, &ops[kGainDiv], p0, t0, t1, n);
    fx_row_shift(m, &ops[kDouble], t1, -1, t2, n);
    fx_row_min(m, &ops[kMinOne], one, t2, t1, n);
    fx_row_mul(m, &ops[kSecondWeight], t1, e[1], t0, n);
    for (int k = 0; k < n; ++k) t0[k] = 1.0f + t0[k];
    fx_row_div(m, &ops[kSecondGain], one, t0, t1, n);
    fx_row_quant(m, &ops[kGainQuant], t1, g1Row, n);
    fx_row_mul(m, &ops[kGainSq], g1Row, g1Row, t0, n);
    one_minus(g1Row, t2, n);
    fx_row_mul(m, &ops[kGainSq], t2, t2, t1, n);
    fx_row_mul_add(m, &ops[kPostVar], t0, p0, t1, rn, p1Row, n);
    for (int k = 0; k < n; ++k) gainRow[k] = std::min(1.0f - g1Row[k], kGainOne);
    g1 = g1Row;
    p1 = p1Row;
    stateGain = gainRow;
  }
  // 8. New state.
  scatter(stateGain, p.stateOutGain);
  fx_row_saturate(m, &ops[kVarSat], p0, t0, n);
  fx_row_sqrt(m, sqrtOp, t0, t1, n);
  scatter(t1, p.stateOutSigma[0]);
  if (p1 != p0) {
    fx_row_saturate(m, &ops[kVarSat], p1, t0, n);
    fx_row_sqrt(m, sqrtOp, t0, t1, n);
  }
  scatter(t1, p.stateOutSigma[1]);
  // 9.-10. Merge and reconstruction per output and channel. Output k merges
  // references 0..k in turn, so the merge with reference 0 is shared.
  const float* gains[2] = {g0, g1};
  if (m.back_ref_num > 0) {
    float* gain0 = s.row(S::kGain0);
    one_minus(c, gain0, n);
    gains[0] = gain0;
  }
  float* oneMinusGains[2] = {s.row(S::kOneMinusGain0), s.row(S::kOneMinusGain1)};
  bool anyOutput = false;
  for (int k = 0; k < refs; ++k) anyOutput = anyOutput || m.ref_valid[k];
  if (!anyOutput) return;
  one_minus(gains[0], oneMinusGains[0], n);
  if (refs > 1 && m.ref_valid[1]) one_minus(gains[1], oneMinusGains[1], n);
  // x merged with reference `ref` into out.
  auto merge_ref = [&](int ref, int ch, const float* x, float* out) {
    const float* rv = zero;
    if (ref != 0 || m.ref0_active) rv = read_plane(ref == 0 ? p.r0[ch] : p.r1[ch], s.row(S::kRef));
    fx_row_mul_add(m, &ops[merge(ref, p.level)], gains[ref], x, oneMinusGains[ref], rv, t0, n);
    fx_row_round_half_up(m, &ops[merge_round(p.level, top ? 0 : 1)], t0, out, n);
  };
  for (int ch = 0; ch < p.channels; ++ch) {
    float* merged0 = s.row(S::kMerged0);
    merge_ref(0, ch, read_plane(p.x[ch], s.row(S::kMerged)), merged0);
    for (int k = 0; k < refs; ++k) {
      if (!m.ref_valid[k]) continue;
      const float* merged = merged0;
      if (k == 1) {
        merge_ref(1, ch, merged0, s.row(S::kMerged1));
        merged = s.row(S::kMerged1);
      }
      fx_row_add(m, &ops[recon_add(p.level)], top ? merged : p.recon[k][ch] + tileOffset, top ? zero : merged, t0,
                 n);
      for (int i = 0; i < n; ++i) t1[i] = std::min(std::max(t0[i], 0.0f), 256.0f);
      float* out = p.tileBuf[k][ch] + stripAt;
      fx_row_saturate(m, &ops[merge_round(p.level, 0)], t1, out, n);
      scatter(top ? zero : merged, p.band1[k][ch]);
      scatter(out, p.band0[k][ch]);
    }
  }
}

// Samples of a tile strip: rows of about this many samples stay in the first
// cache levels through all steps.
constexpr size_t kStripSamples = 512;

// GCC drops a loop of nothing but __builtin_prefetch calls as one without
// effect; the instruction itself stays.
inline void prefetch_line(const float* at) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*at));
#else
  __builtin_prefetch(at, 0, 3);
#endif
}

// Asks for the cache lines of the level's planes that rows [ly0, ly1) of tile
// (tx, ty) with its margin read and write. A tile row of a plane is a few
// cache lines, each row on another page, which the hardware prefetchers do
// not follow; asked for during the strip before, the lines arrive while it
// runs.
void prefetch_strip(const vxisp_mfnr& m, const PassPlanes& p, int tx, int ty, int ly0, int ly1) {
  const MfnrTileGrid& g = p.grid;
  if (ty >= g.tilesY) return;
  const int refs = m.refs_used;
  const int aw = g.tw + 2 * g.pad;
  const int x0 = tx * g.tw, y0 = ty * g.th;
  constexpr int kLine = 64 / sizeof(float);
  // Columns [c0, c1), rows [r0, r1) of a plane.
  auto rect = [&](const float* plane, int c0, int c1, int r0, int r1) {
    if (plane == nullptr || c0 >= c1) return;
    for (int y = r0; y < r1; ++y) {
      const float* row = plane + static_cast<size_t>(y) * g.w;
      for (int x = c0; x < c1; x += kLine) prefetch_line(row + x);
      prefetch_line(row + c1 - 1);
    }
  };
  // What the tile reads: its rectangle with the margin, inside the level.
  const int rc0 = std::max(0, x0 - g.pad), rc1 = std::min(g.w, x0 - g.pad + aw);
  const int rr0 = std::max(0, y0 - g.pad + ly0), rr1 = std::min(g.h, y0 - g.pad + ly1);
  auto read = [&](const float* plane) { rect(plane, rc0, rc1, rr0, rr1); };
  // What it writes: the tile itself.
  const int wc1 = std::min(g.w, x0 + g.tw);
  const int wr0 = std::max(rr0, y0), wr1 = std::min({rr1, g.h, y0 + g.th});
  auto write = [&](const float* plane) { rect(plane, x0, wc1, wr0, wr1); };
  read(p.noiseTarget);
  if (m.ref1_active) read(p.noiseNext);
  if (!p.chroma) {
    read(p.lumaNoise);
    read(p.bandGain);
  }
  bool anyOutput = false;
  for (int j = 0; j < refs; ++j) {
    if (!m.ref_valid[j]) continue;
    anyOutput = true;
    read(p.diff[j][0]);
    read(p.diff[j][1]);
    if (!p.chroma) write(p.ratio2[j]);
  }
  write(p.stateOutGain);
  write(p.stateOutSigma[0]);
  write(p.stateOutSigma[1]);
  if (!anyOutput) return;
  for (int ch = 0; ch < p.channels; ++ch) {
    read(p.x[ch]);
    if (m.ref0_active) read(p.r0[ch]);
    if (refs > 1 && m.ref_valid[1]) read(p.r1[ch]);
    for (int k = 0; k < refs; ++k) {
      if (!m.ref_valid[k]) continue;
      write(p.band0[k][ch]);
      write(p.band1[k][ch]);
    }
  }
}

// One tile with its margin in strips of whole rows: every step is element-wise,
// so each strip runs through all steps while its rows stay in cache.
void run_tile(vxisp_mfnr& m, const PassPlanes& p, int tx, int ty, TileScratch& s) {
  const MfnrTileGrid& g = p.grid;
  const int aw = g.tw + 2 * g.pad, ah = g.th + 2 * g.pad;
  const int stripRows = std::max(1, static_cast<int>(s.n) / aw);
  // The same rows of the next tile are asked for during each strip.
  const int nextX = tx + 1 < g.tilesX ? tx + 1 : 0, nextY = tx + 1 < g.tilesX ? ty : ty + 1;
  for (int ly0 = 0; ly0 < ah; ly0 += stripRows) {
    const int rows = std::min(stripRows, ah - ly0);
    prefetch_strip(m, p, nextX, nextY, ly0, ly0 + rows);
    run_strip(m, p, tx, ty, ly0, rows, s);
  }
}

// Per output and channel: the planes of one level and the expanded
// reconstruction handed to the level below.
// Storage kept from level to level and not cleared: every element is written
// before it is read. From the plane pool, so that the next frame finds its
// planes' pages already mapped.
class WorkBuffer {
 public:
  float* size_for(size_t n) {
    if (n > capacity_) {
      data_.reset(static_cast<float*>(plane_alloc(n, sizeof(float))));
      capacity_ = n;
    }
    size_ = n;
    return data_.get();
  }
  float* data() { return data_.get(); }
  const float* begin() const { return data_.get(); }
  const float* end() const { return data_.get() + size_; }
  size_t size() const { return size_; }
  float& operator[](size_t i) { return data_[i]; }
  void swap(WorkBuffer& o) {
    data_.swap(o.data_);
    std::swap(capacity_, o.capacity_);
    std::swap(size_, o.size_);
  }

 private:
  struct PlaneFree {
    void operator()(float* p) const { plane_free(p); }
  };
  std::unique_ptr<float[], PlaneFree> data_;
  size_t capacity_ = 0, size_ = 0;
};

struct LevelOutputs {
  WorkBuffer band0[2][2], band1[2][2], tileBuf[2][2], reconBelow[2][2];
};

// Runs every tile of one level: state tiles, ratio floors, the pixels, and the
// expansion of each tile's result to the level below.
void run_level(vxisp_mfnr& m, PassPlanes& p, const float* stateLevel0[2], const float* stateTop[2],
               float* const* qratioAbove, float* const* floorPlanes, LevelOutputs& o) {
  const MfnrTileGrid& g = p.grid;
  const int refs = m.refs_used;
  const int h = p.level;
  const size_t count = static_cast<size_t>(g.w) * g.h;
  const size_t tileArea = static_cast<size_t>(g.tw + 2 * g.pad) * (g.th + 2 * g.pad);
  MfnrTileGrid below{};
  if (h > 0) below = mfnr_tile_grid(m, p.chroma, h - 1);
  const size_t belowArea = static_cast<size_t>(below.tw + 2 * below.pad) * (below.th + 2 * below.pad);
  // Every pixel of the level and of the tile layout below is written for each
  // output in use, so the planes keep their storage from level to level.
  for (int k = 0; k < refs; ++k) {
    for (int c = 0; c < p.channels; ++c) {
      p.band0[k][c] = o.band0[k][c].size_for(count);
      p.band1[k][c] = o.band1[k][c].size_for(count);
      p.tileBuf[k][c] = o.tileBuf[k][c].size_for(tileArea);
      if (h > 0) o.reconBelow[k][c].size_for(belowArea * static_cast<size_t>(g.tilesX) * g.tilesY);
    }
  }
  Plane stateTile[2];
  for (Plane& s : stateTile) s.assign(static_cast<size_t>(g.tw) * g.th, 0.0f);
  p.stateSigma = stateTile[0].data();
  p.stateGain = stateTile[1].data();
  const FxOp* down[2] = {&m.ops[state_down_sigma(h)], &m.ops[state_down_gain(h)]};
  const FxOp* up[2] = {&m.ops[state_up_sigma(h)], &m.ops[state_up_gain(h)]};
  Plane blocks[2];
  if (h != p.top) {
    const MfnrTileGrid g0 = mfnr_tile_grid(m, p.chroma, 0);
    const size_t blockCount = static_cast<size_t>(g0.tilesX) * g0.tilesY * 2 * 16;
    for (int s = 0; s < 2; ++s) {
      blocks[s].resize(blockCount);
      mfnr_state_blocks(m, stateLevel0[s], p.chroma, down[s], blocks[s].data());
    }
  }
  const size_t aw = static_cast<size_t>(g.tw + 2 * g.pad);
  TileScratch scratch(std::min(tileArea, std::max<size_t>(kStripSamples / aw, 1) * aw), p);
  for (int ty = 0; ty < g.tilesY; ++ty) {
    for (int tx = 0; tx < g.tilesX; ++tx) {
      for (int s = 0; s < 2; ++s) {
        mfnr_state_tile_from_blocks(m, blocks[s].data(), stateTop[s], p.chroma, h, tx, ty, up[s],
                                    stateTile[s].data());
      }
      for (int j = 0; j < refs; ++j) {
        float* floorTile = floorPlanes[j] + static_cast<size_t>(ty * g.tilesX + tx) * tileArea;
        if (h < 2) mfnr_ratio_floor_tile(m, qratioAbove[j], p.chroma, h, tx, ty, floorTile);
        p.floorTile[j] = floorTile;
      }
      run_tile(m, p, tx, ty, scratch);
      if (h == 0) continue;
      const size_t at = static_cast<size_t>(ty * g.tilesX + tx) * belowArea;
      for (int k = 0; k < refs; ++k) {
        if (!m.ref_valid[k]) continue;
        for (int c = 0; c < p.channels; ++c) {
          mfnr_expand_tile(m, o.tileBuf[k][c].data(), g.tw, g.th, below.pad, o.reconBelow[k][c].data() + at,
                           &m.ops[recon_up(h - 1)]);
        }
      }
    }
  }
}

void gain_tables(vxisp_mfnr& m) {
  ImageHeaderCommon& h = m.hdr;
  MfnrGainHooks& hooks = mfnr_gain_hooks();
  const MfnrKalmanState& st = *m.state_out;
  struct Table {
    int type;
    bool chroma;
    int level, bx, by;
  };
  const Table tables[4] = {{2, false, 3, 0, 0}, {1, false, 0, 3, 3}, {4, true, 2, 0, 1}, {3, true, 0, 2, 3}};
  for (const Table& t : tables) {
    const int gw = h.gain.blocks_x[t.type], gh = h.gain.blocks_y[t.type];
    if (gw <= 0 || gh <= 0) continue;
    const float* src = t.chroma ? st.sigma_uv[t.level][1] : st.sigma_y[t.level][1];
    const int sw = t.chroma ? m.lvl_uv_w[t.level] : m.lvl_w[t.level];
    const int sh = t.chroma ? m.lvl_uv_h[t.level] : m.lvl_h[t.level];
    Plane blocks(static_cast<size_t>(gw) * gh);
    const FxOp* down = &m.ops[t.chroma ? state_down_sigma(t.level) : state_down_sigma(t.level)];
    mfnr_downscale(m, src, blocks.data(), sw, sh, gw, gh, t.bx, t.by, down);
    for (int row = 0; row < gh; ++row) {
      for (int col = 0; col < gw; ++col) {
        const float v = fx_quant(m, blocks[static_cast<size_t>(row) * gw + col], &m.ops[kSigmaQuant], 0);
        hooks.store(h, static_cast<double>(v), row, col, t.type);
      }
    }
  }
  // Statistics tables: level 3 into the second, level 0 into the first.
  const int ax = (h.gain.mfnr_aligned_blocks_x + 1) / 2 * 2;
  const int ay = (h.gain.mfnr_aligned_blocks_y + 15) / 16 * 16;
  const int band = m.back_ref_num != 0 ? 1 : 0;
  for (int k = 0; k < 2; ++k) {
    double* stats = h.gain.mfnr_aligned_map[k];
    const int level = k == 0 ? 0 : 3;
    if (!stats || ax <= 0 || ay <= 0) continue;
    const int64_t capacity = static_cast<int64_t>(h.gain.mfnr_aligned_blocks_x) * h.gain.mfnr_aligned_blocks_y;
    std::vector<double> grid(static_cast<size_t>(ax) * ay);
    mfnr_downscale_d(m, st.sigma_y[level][band], grid.data(), m.lvl_w[level], m.lvl_h[level], ax, ay, -1, -1,
                     &m.ops[state_down_sigma(level)]);
    std::copy_n(grid.data(), std::min<int64_t>(capacity, static_cast<int64_t>(grid.size())), stats);
  }
}

}  // namespace

namespace {

PIPESIM_ROW_LOOP
void widen_samples(const uint16_t* __restrict in, float* __restrict out, size_t n) {
  for (size_t k = 0; k < n; ++k) out[k] = in[k];
}

PIPESIM_ROW_LOOP
void larger_of(const float* __restrict a, const float* __restrict b, float* __restrict out, size_t n) {
  for (size_t k = 0; k < n; ++k) out[k] = std::max(a[k], b[k]);
}

}  // namespace

void mfnr_print_frame_marker(const vxisp_mfnr& m) {
  if (m.frames_seen != 0) console_printf("writefiles\n");
}

void mfnr_build_pyramids(vxisp_mfnr& m, MfnrFrameRecord& rec, bool previousOutput) {
  if (previousOutput && !m.yuv422_input) {
    const int w = m.lvl_uv_w[0];
    for (int r = 1; r < m.lvl_uv_h[0]; r += 2) {
      std::memcpy(rec.u_plane + static_cast<size_t>(r) * w, rec.u_plane + static_cast<size_t>(r - 1) * w, w * 2u);
      std::memcpy(rec.v_plane + static_cast<size_t>(r) * w, rec.v_plane + static_cast<size_t>(r - 1) * w, w * 2u);
    }
  }
  widen_samples(rec.y_plane, rec.pyr_y[0][0], static_cast<size_t>(m.plane_size_y[0]));
  widen_samples(rec.u_plane, rec.pyr_u[0][0], static_cast<size_t>(m.plane_size_uv[0]));
  widen_samples(rec.v_plane, rec.pyr_v[0][0], static_cast<size_t>(m.plane_size_uv[0]));
  auto level_step = [&](float* (*pyr)[2], const int* lw, const int* lh, int i, bool chroma) {
    const int w = lw[i], h = lh[i], nw = lw[i + 1], nh = lh[i + 1];
    mfnr_downscale(m, pyr[i][0], pyr[i + 1][0], w, h, nw, nh, 1, 1, &m.ops[pyr_down(i)]);
    if (chroma) fx_row_quant(m, &m.ops[pyr_uv_quant(i + 1)], pyr[i + 1][0], pyr[i + 1][0], nw * nh);
    mfnr_upscale_sub(m, pyr[i + 1][0], nw, nh, w, h, 1, 1, &m.ops[pyr_up(i)], &m.ops[pyr_sub(i)], pyr[i][0], pyr[i][1]);
  };
  for (int i = 0; i < 3; ++i) level_step(rec.pyr_y, m.lvl_w, m.lvl_h, i, false);
  for (int i = 0; i < 2; ++i) {
    level_step(rec.pyr_u, m.lvl_uv_w, m.lvl_uv_h, i, true);
    level_step(rec.pyr_v, m.lvl_uv_w, m.lvl_uv_h, i, true);
  }
}

void mfnr_frame_differences(vxisp_mfnr& m, MfnrFrameRecord& ref, MfnrRefState& state) {
  MfnrFrameRecord& t = *m.target;
  // One difference plane for every level, band and plane.
  MfnrScratch<float> d(static_cast<size_t>(std::max(m.plane_size_y[0], m.plane_size_uv[0])));
  auto diff = [&](const float* a, const float* b, float* dst, int w, int h, int l, int band) {
    mfnr_abs_diff_row(m, a, b, d.data(), static_cast<size_t>(w) * h, &m.ops[diff_sub(l, band)],
                      &m.ops[diff_abs(l, band)]);
    mfnr_conv2(m, d.data(), dst, m.box2d[l], m.box_radius[l], w, h, &m.ops[diff_conv(l, band)], 0);
  };
  for (int l = 0; l < 4; ++l) {
    for (int b = 0; b < 2; ++b) diff(t.pyr_y[l][b], ref.pyr_y[l][b], state.diff_y[l][b], m.lvl_w[l], m.lvl_h[l], l, b);
  }
  for (int l = 0; l < 3; ++l) {
    const int w = m.lvl_uv_w[l], h = m.lvl_uv_h[l];
    for (int b = 0; b < 2; ++b) {
      diff(t.pyr_u[l][b], ref.pyr_u[l][b], state.diff_uv_b[l][b], w, h, l, b);
      diff(t.pyr_v[l][b], ref.pyr_v[l][b], state.diff_uv_c[l][b], w, h, l, b);
      larger_of(state.diff_uv_b[l][b], state.diff_uv_c[l][b], state.diff_uv_a[l][b], static_cast<size_t>(w) * h);
    }
  }
}

namespace {

float sample_limit(const vxisp_mfnr& m) {
  const int bits = std::clamp(m.hdr.outBits, 1, 16);
  return static_cast<float>((1 << bits) - 1);
}

void first_frame_init(vxisp_mfnr& m) {
  MfnrFrameRecord& in = *m.newest;
  const size_t luma = static_cast<size_t>(m.plane_size_y[0]), chroma = static_cast<size_t>(m.plane_size_uv[0]);
  for (int k = 0; k < 2; ++k) {
    if (k < m.refs_used) std::memcpy(m.out_rec[k]->y_plane, in.y_plane, luma * 2);
    std::memcpy(m.out_rec[k]->u_plane, in.u_plane, chroma * 2);
    std::memcpy(m.out_rec[k]->v_plane, in.v_plane, chroma * 2);
  }
  MfnrKalmanState& st = *m.state_out;
  const float one = fx_quant(m, 1.0f, &m.ops[kGainQuant], 0);
  auto init_state = [&](const float* noise, float* sigma0, float* sigma1, float* gain, int count, const FxOp* sqrtOp) {
    for (int k = 0; k < count; ++k) {
      const float s = noise[k];
      const float v = fx_sqrt(m, static_cast<float>(fx_mul(m, s, s, &m.ops[kSigmaSq])), sqrtOp);
      sigma0[k] = sigma1[k] = v;
      gain[k] = one;
    }
  };
  for (int l = 0; l < 4; ++l) {
    init_state(in.noise_y[l], st.sigma_y[l][0], st.sigma_y[l][1], st.gain_y[l], m.plane_size_y[l], &m.ops[kSqrtY]);
  }
  for (int l = 0; l < 3; ++l) {
    init_state(in.noise_uv[l], st.sigma_uv[l][0], st.sigma_uv[l][1], st.gain_uv[l], m.plane_size_uv[l],
               &m.ops[kSqrtUv]);
  }
  const float limit = sample_limit(m);
  output_samples(m, in.pyr_y[0][0], luma, limit, in.y_plane, in.pyr_y[0][0]);
  output_samples(m, in.pyr_u[0][0], chroma, limit, in.u_plane, in.pyr_u[0][0]);
  output_samples(m, in.pyr_v[0][0], chroma, limit, in.v_plane, in.pyr_v[0][0]);
}

void luma_pass(vxisp_mfnr& m) {
  const MfnrRegBlock& regs = m.hdr.mfnrRegs;
  const int refs = m.refs_used;
  const float limit = sample_limit(m);
  const float* s2flat = &m.scale_uv[0][0][0];
  LevelOutputs o;
  WorkBuffer recon[2];
  for (int h = 3; h >= 0; --h) {
    const bool top = h == 3;
    PassPlanes p{};
    p.chroma = false;
    p.level = h;
    p.top = 3;
    p.grid = mfnr_tile_grid(m, false, h);
    p.lo = static_cast<float>(regs.ratio_frq[0]);
    p.hi = static_cast<float>(regs.ratio_frq[1]);
    p.inv = m.inv_ratio_range[0];
    p.floorGain = static_cast<float>(regs.weight_limit_y[h]) / 256.0f;
    p.scale1[0] = m.scale_y[0];
    p.scale1[1] = m.scale_y[1];
    p.s2[0] = s2flat[h];
    p.s2[1] = s2flat[h + 3];
    p.bandGain = m.band_gain_y[h];
    p.lumaNoise = m.noise_lut_y[h];
    p.noiseTarget = m.target->noise_y[h];
    p.noiseNext = m.next_frame->noise_y[h];
    p.channels = 1;
    const int band = top ? 0 : 1;
    p.x[0] = m.target->pyr_y[h][band];
    p.r0[0] = m.prev_output->pyr_y[h][band];
    p.r1[0] = m.next_frame->pyr_y[h][band];
    float* qratioAbove[2] = {nullptr, nullptr};
    float* floorPtr[2] = {nullptr, nullptr};
    for (int j = 0; j < refs; ++j) {
      MfnrRefState& st = m.ref_states[j];
      for (int b = 0; b < 2; ++b) {
        p.diff[j][b] = st.diff_y[h][b];
        p.qratio[j][b] = st.qratio_y[h][b];
        p.rawratio[j][b] = st.rawratio_y[h][b];
      }
      p.ratio2[j] = st.ratio2_y[h];
      if (h < 3) qratioAbove[j] = st.qratio_y[h + 1][1];
      floorPtr[j] = st.floor_y[h];
    }
    p.stateOutGain = m.state_out->gain_y[h];
    p.stateOutSigma[0] = m.state_out->sigma_y[h][0];
    p.stateOutSigma[1] = m.state_out->sigma_y[h][1];
    for (int k = 0; k < refs; ++k) p.recon[k][0] = recon[k].data();
    const MfnrKalmanState& prev = *m.state_prev;
    const float* level0[2] = {prev.sigma_y[0][0], prev.gain_y[0]};
    const float* topPlanes[2] = {prev.sigma_y[3][0], prev.gain_y[3]};
    run_level(m, p, level0, topPlanes, qratioAbove, floorPtr, o);
    for (int k = 0; k < refs; ++k) {
      if (!m.ref_valid[k]) continue;
      MfnrFrameRecord& out = *m.out_rec[k];
      std::copy(o.band0[k][0].begin(), o.band0[k][0].end(), out.pyr_y[h][0]);
      std::copy(o.band1[k][0].begin(), o.band1[k][0].end(), out.pyr_y[h][1]);
      if (h > 0) {
        recon[k].swap(o.reconBelow[k][0]);
      } else {
        output_samples(m, o.band0[k][0].begin(), o.band0[k][0].size(), limit, out.y_plane, nullptr);
      }
    }
  }
}

void chroma_pass(vxisp_mfnr& m) {
  const MfnrRegBlock& regs = m.hdr.mfnrRegs;
  const int refs = m.refs_used;
  LevelOutputs o;
  WorkBuffer recon[2][2];
  for (int h = 2; h >= 0; --h) {
    const bool top = h == 2;
    PassPlanes p{};
    p.chroma = true;
    p.level = h;
    p.top = 2;
    p.grid = mfnr_tile_grid(m, true, h);
    p.lo = static_cast<float>(regs.ratio_frq[2]);
    p.hi = static_cast<float>(regs.ratio_frq[3]);
    p.inv = m.inv_ratio_range[1];
    p.floorGain = static_cast<float>(regs.weight_limit_uv[h]) / 256.0f;
    p.scale1[0] = m.scale_uv[1][0];
    p.scale1[1] = m.scale_uv[1][1];
    p.lumaW = static_cast<float>(regs.luma_w_in_chroma[h]);
    p.lumaNoise = m.noise_lut_y[h];
    p.lumaW_ = m.lvl_w[h];
    p.lumaH_ = m.lvl_h[h];
    p.noiseTarget = m.target->noise_uv[h];
    p.noiseNext = m.next_frame->noise_uv[h];
    p.channels = 2;
    const int band = top ? 0 : 1;
    p.x[0] = m.target->pyr_u[h][band];
    p.x[1] = m.target->pyr_v[h][band];
    p.r0[0] = m.prev_output->pyr_u[h][band];
    p.r0[1] = m.prev_output->pyr_v[h][band];
    p.r1[0] = m.next_frame->pyr_u[h][band];
    p.r1[1] = m.next_frame->pyr_v[h][band];
    float* qratioAbove[2] = {nullptr, nullptr};
    float* floorPtr[2] = {nullptr, nullptr};
    for (int j = 0; j < refs; ++j) {
      MfnrRefState& st = m.ref_states[j];
      for (int b = 0; b < 2; ++b) {
        p.diff[j][b] = st.diff_uv_a[h][b];
        p.qratio[j][b] = st.qratio_uv[h][b];
        p.rawratio[j][b] = st.rawratio_uv[h][b];
      }
      p.lumaRatio2[j] = st.ratio2_y[h];
      if (h < 2) qratioAbove[j] = st.qratio_uv[h + 1][1];
      floorPtr[j] = st.floor_uv[h];
    }
    p.stateOutGain = m.state_out->gain_uv[h];
    p.stateOutSigma[0] = m.state_out->sigma_uv[h][0];
    p.stateOutSigma[1] = m.state_out->sigma_uv[h][1];
    for (int k = 0; k < refs; ++k) {
      for (int c = 0; c < 2; ++c) p.recon[k][c] = recon[k][c].data();
    }
    const MfnrKalmanState& prev = *m.state_prev;
    const float* level0[2] = {prev.sigma_uv[0][0], prev.gain_uv[0]};
    const float* topPlanes[2] = {prev.sigma_uv[2][0], prev.gain_uv[2]};
    run_level(m, p, level0, topPlanes, qratioAbove, floorPtr, o);
    for (int k = 0; k < refs; ++k) {
      if (!m.ref_valid[k]) continue;
      MfnrFrameRecord& out = *m.out_rec[k];
      for (int c = 0; c < 2; ++c) {
        float* (*pyr)[2] = c == 0 ? out.pyr_u : out.pyr_v;
        std::copy(o.band0[k][c].begin(), o.band0[k][c].end(), pyr[h][0]);
        std::copy(o.band1[k][c].begin(), o.band1[k][c].end(), pyr[h][1]);
        if (h > 0) {
          recon[k][c].swap(o.reconBelow[k][c]);
        } else {
          output_samples(m, o.band0[k][c].begin(), o.band0[k][c].size(), 65535.0f, c == 0 ? out.u_plane : out.v_plane,
                         nullptr);
        }
      }
    }
  }
}

void write_output(const vxisp_mfnr& m, uint16_t* out) {
  const MfnrFrameRecord& r = *(m.back_ref_num == 1 ? m.out_rec[1] : m.out_rec[0]);
  const int w = m.lvl_w[0], h = m.lvl_h[0], cw = m.lvl_uv_w[0];
  std::memcpy(out, r.y_plane, static_cast<size_t>(w) * h * 2);
  uint16_t* uv = out + static_cast<size_t>(w) * h;
  const int rows = m.yuv422_input ? h : (h + 1) / 2;
  for (int row = 0; row < rows; ++row) {
    const size_t from = static_cast<size_t>(m.yuv422_input ? row : 2 * row) * cw;
    uint16_t* dst = uv + static_cast<size_t>(row) * cw * 2;
    for (int i = 0; i < cw; ++i) {
      dst[2 * i] = r.u_plane[from + i];
      dst[2 * i + 1] = r.v_plane[from + i];
    }
  }
}

}  // namespace

int mfnr_process_frame(vxisp_mfnr& m, const uint16_t* yuv, uint16_t* out) {
  mfnr_prepare_frame(m, yuv);
  mfnr_build_pyramids(m, *m.newest, false);
  if (m.frames_seen != 0 && m.ref0_active) mfnr_build_pyramids(m, *m.prev_output, true);
  if (m.frames_seen == 0) {
    first_frame_init(m);
  } else {
    mfnr_luma_noise_maps(m, *m.target);
    if (m.ref_valid[0]) mfnr_frame_differences(m, *m.prev_output, m.ref_states[0]);
    if (m.ref_valid[1] && m.ref_count > 1) mfnr_frame_differences(m, *m.next_frame, m.ref_states[1]);
    luma_pass(m);
    chroma_pass(m);
  }
  if (m.output_valid && m.hdr.gain.mfnr_table_gains) gain_tables(m);
  mfnr_gain_hooks().write_tables(m.hdr, m.output_valid);
  mfnr_print_frame_marker(m);
  if (out) write_output(m, out);
  if (!(m.hdr.gain.has_hdr_merge && m.hdr.frameNumber == 0)) {
    m.frames_seen = std::min(m.frames_seen + 1, m.slot_count - 1);
    m.target_idx = mod(m.target_idx + 1, m.slot_count);
    m.newest_idx = mod(m.newest_idx + 1, m.slot_count);
    m.state_idx = mod(m.state_idx + 1, 2);
    m.state_idx2 = mod(m.state_idx2 + 1, 2);
  }
  mfnr_free_frame_buffers(m);
  return 0;
}

int mfnr_processing(void* object, IspImage* in, IspImage* out) {
  auto& m = *static_cast<vxisp_mfnr*>(object);
  const int inCode = in->formatCode;
  module_enter(&m, in, out);
  if (!m.enabled) {
    module_leave(&m, out);
    return 0;
  }
  const int64_t width = std::max(m.hdr.width, 0), height = std::max(m.hdr.height, 0);
  if (2 * width * height > static_cast<int64_t>(in->slotSamples)) {
    module_leave(&m, out);  // not a frame the slots can hold
    return 0;
  }
  if (!m.initialized) {
    m.initialized = 1;  // also after a set-up that stopped half way: the release frees what it made
    mfnr_setup(m);
  }
  // An input without an image is a flush pass: the lagging output comes out.
  const bool flush = inCode == 0;
  if (!flush) m.last_format_code = inCode;
  std::vector<uint16_t> converted;
  const uint16_t* samples = nullptr;
  if (!flush) {
    samples = in->slotData[0];
    if (!m.yuv422_input) {
      const int cw = static_cast<int>((width + 1) / 2);
      const int64_t rows = (height + 1) & ~int64_t{1};
      converted.resize(static_cast<size_t>(width * height + rows * 2 * cw));
      std::copy_n(in->slotData[0], width * height, converted.data());
      const uint16_t* uvIn = in->slotData[0] + width * height;
      uint16_t* uvOut = converted.data() + width * height;
      for (int64_t r = 0; r < rows; ++r) {
        std::copy_n(uvIn + (r / 2) * 2 * cw, 2 * cw, uvOut + r * 2 * cw);
      }
      samples = converted.data();
    }
  }
  mfnr_process_frame(m, samples, out->slotData[0]);
  MfnrGainHooks& hooks = mfnr_gain_hooks();
  hooks.advance_write(m.hdr);
  if (m.advance_read) hooks.advance_read(m.hdr);
  module_leave(&m, out);
  out->formatCode = m.output_valid ? m.last_format_code : 0;
  return 0;
}

void mfnr_destroy(void* object) { mfnr_release_buffers(*static_cast<vxisp_mfnr*>(object)); }

}  // namespace pipesim
