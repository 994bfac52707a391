/*
 * Turns one frame's white point statistics into white balance gains. stat3a_Decide estimates
 * brightness, updates the damping factor, lets stat3a_CalWbMode choose and blend gains, then
 * optionally adapts and logs them. CalWbMode uses a fallback estimate when white points are few, a
 * per-light estimate when they are plentiful, and a mix in between. RawAwbPara carries the shared
 * state: wbGain is the working result that the steps overwrite in turn, so callers copy it before
 * the next step. The brightness list, the gain list, prevGain and df carry information from frame
 * to frame.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pipesim/console.h"
#include "pipesim/raw/stat3a_awb/stat3a_awb.h"

namespace pipesim {

namespace {

// Caps the configured count at the array size, so loops over LightDecision and light stay in
// bounds.
int light_count(const RawAwbPara& p) { return std::min<int>(p.sw_rawawb_light_num, kAwbLights); }

// GainHistory points to a head node that holds no gain; entries start at its next.
bool history_empty(const RawAwbPara& p) { return !p.GainHistory || !p.GainHistory->next; }

// interp(x; x0 -> y0, x1 -> y1) of two points.
float interp2(float x, float x0, float y0, float x1, float y1) {
  // Clamps outside the range. Between x0 = 10 and x1 = 20 with results 0 and 1, x = 15 gives 0.5.
  // The span test below avoids dividing by a tiny difference.
  if (x <= x0) return y0;
  if (x >= x1) return y1;
  if (static_cast<double>(x1) - static_cast<double>(x0) < 0.001) return y0;
  return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
}

void copy4(float* dst, const float* src) { std::memcpy(dst, src, 4 * sizeof(float)); }

// Normalises one probability of every light to a sum of 1 (1/n each below threshold).
template <float LightDecisionEntry::*Field>
void normalise(RawAwbPara* p, double threshold) {
  const int n = light_count(*p);
  double sum = 0;
  for (int j = 0; j < n; ++j) sum += p->LightDecision[j].*Field;
  for (int j = 0; j < n; ++j) {
    float& v = p->LightDecision[j].*Field;
    // Dividing by a sum near zero would blow up, so the lights share equally instead. Values {1,
    // 1, 0} become {0.5, 0.5, 0}.
    if (sum < threshold) {
      v = 1.0f / static_cast<float>(n);
    } else {
      v = static_cast<float>(v / sum);
    }
  }
}

// Spatial branch of the type-1 estimate.
void spatial_branch(RawAwbPara* p) {
  // With any history, the temporal mean stands in for the spatial gains and spaGainEqu2Tem records
  // that. The spatial gains count only while the history is empty.
  if (!history_empty(*p)) {
    stat3a_calGain_Temporal(p);
    copy4(p->wbGain, p->tempGain);
    p->spaGainEqu2Tem = 1;
    return;
  }
  stat3a_calGain_Spatial(p);
  // Overwrites the per-light gain, then mixes by prob_total, which stat3a_calProb_Total must have
  // filled beforehand.
  for (int j = 0; j < light_count(*p); ++j) copy4(p->LightDecision[j].gain, p->LightDecision[j].spatialGain);
  float g[4] = {0, 0, 0, 0};
  for (int j = 0; j < light_count(*p); ++j) {
    for (int c = 0; c < 4; ++c) g[c] += p->LightDecision[j].prob_total * p->LightDecision[j].gain[c];
  }
  stat3a_normGain(g);
  copy4(p->wbGain, g);
}

void sum_gain_by_prob(RawAwbPara* p) {
  float g[4] = {0, 0, 0, 0};
  for (int j = 0; j < light_count(*p); ++j) {
    for (int c = 0; c < 4; ++c) g[c] += p->LightDecision[j].prob_total * p->LightDecision[j].gain[c];
  }
  stat3a_normGain(g);
  copy4(p->wbGain, g);
}

}  // namespace

// Clears the per-frame decision fields, with -1 for weights and 255 for types that have not been
// set. wbGain, prevGain, df and both history lists are not touched, so they survive into the next
// frame.
void stat3a_reset_decision(RawAwbPara* p) {
  std::memset(p->LightDecision, 0, sizeof p->LightDecision);
  for (float* g : {p->tempGain, p->caGain, p->wbGainType3, p->wbGainType1, p->wbGainTepType1, p->wbGainSgc,
                   p->wbGainSpa}) {
    std::fill(g, g + 4, 0.0f);
  }
  p->tempGainWeight = p->caStrength = p->wbWeightType3 = p->wbWeightSgc = p->wbWeightSpa = -1.0f;
  p->spaGainEqu2Tem = p->sgcGainEqu2Tem = p->clip = 0;
  p->effXyType = p->effUvType = p->holdFlag = 255;
  p->sgcLightIdx = p->sgcColorCode = p->sgcDone = 0;
  std::fill(p->sgcVotes, p->sgcVotes + 3, 0);
}

int stat3a_gain_history_size(const RawAwbPara& p) {
  int n = 0;
  for (const GainNode* g = p.GainHistory ? p.GainHistory->next : nullptr; g; g = g->next) ++n;
  return n;
}

void stat3a_calLV(vxisp_stat_3A_awb* m, const uint16_t* yuv, int bw, int bh, RawAwbPara* p) {
  int32_t sum = 0;
  // The first of each three interleaved values is summed. The addition is done unsigned so that an
  // overflow wraps instead of being undefined.
  for (size_t i = 0; i < static_cast<size_t>(bw) * bh; ++i) sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + yuv[3 * i]);
  const int32_t grayavg = bw > 0 && bh > 0 ? sum / bh / bw : 0;
  // Gain x time in 64 bits: long exposures must not wrap.
  const uint64_t product = uint64_t{static_cast<uint32_t>(m->frame_gain_x1024)} * m->frame_exposure_us;
  // This value remains when gain or exposure is zero or the result does not fit in int32_t.
  // Unsigned comparisons see it as larger than any computed non-negative brightness, while signed
  // ones see the most negative number.
  uint32_t lv = 0x80000000u;
  if (product != 0) {
    // An average of 100 with gain 1024 and exposure 10000 gives 100 * 1024 * 1024 * 1000 /
    // 10240000 = 10240.
    const float v = static_cast<float>(grayavg) * 1024.0f * 1024.0f * 1000.0f / static_cast<float>(product);
    if (v > -2147483648.0f && v < 2147483648.0f) lv = static_cast<uint32_t>(static_cast<int32_t>(v));
  }
  p->LVValue = lv;
  // Bucket k covers LVMatrix[k] up to but not including LVMatrix[k + 1]; 15 stays when no bucket
  // matches.
  p->LVLevel = 15;
  for (int k = 0; k < 15; ++k) {
    if (p->LVMatrix[k] <= lv && lv < p->LVMatrix[k + 1]) {
      p->LVLevel = k;
      break;
    }
  }
  // Upper limits are inclusive. With limits {10, 20, 30, 40}, a value of 20 is type 2, 40 is type
  // 4 and 41 is type 5.
  if (lv <= p->LV_TH[0]) {
    p->LVType = 1;
  } else if (lv <= p->LV_TH[1]) {
    p->LVType = 2;
  } else if (lv <= p->LV_TH[2]) {
    p->LVType = 3;
  } else if (lv > p->LV_TH[3]) {
    p->LVType = 5;
  } else {
    p->LVType = 4;
  }
  console_printf("\nLVLeval:%d Iso:%d IntTime:%u Grayavg:%d LVValue :%d\n", p->LVLevel, m->frame_gain_x1024,
                 m->frame_exposure_us, grayavg, static_cast<int32_t>(lv));
  // Unlike the gain list, this list has no head node and grows at the tail, so its first node is
  // the oldest.
  auto* node = static_cast<LvNode*>(checked_calloc(1, sizeof(LvNode)));
  node->lv = lv;
  int count = 1;
  if (!p->LvHistory) {
    p->LvHistory = node;
  } else {
    LvNode* last = p->LvHistory;
    while (last->next) {
      last = last->next;
      ++count;
    }
    last->next = node;
    ++count;
  }
  // Removes at most one node per call, which balances the one just added.
  if (count > p->dampHistory) {
    LvNode* first = p->LvHistory;
    p->LvHistory = first->next;
    std::free(first);
  }
}

// Moves df one step down when recent brightness varies and one step up when it is steady, then
// clamps it. As df is the weight of the previous gains in stat3a_CalWbMode, changing light gives a
// faster response.
void stat3a_updateDampFactor(RawAwbPara* p) {
  int count = 0;
  float sum = 0;
  for (const LvNode* n = p->LvHistory; n; n = n->next) {
    sum += static_cast<float>(n->lv);
    ++count;
  }
  const float mean = sum == 0 ? 0.0f : sum / static_cast<float>(count);
  bool above;
  if (count > 0 && mean == 0) {
    above = false;  // the relative terms are not numbers
  } else {
    float var = 0;
    for (const LvNode* n = p->LvHistory; n; n = n->next) {
      // Deviations are relative to the mean, so the threshold does not depend on the brightness
      // level. Values 100 and 300 have mean 200, deviations -0.5 and 0.5, and variance 0.25.
      const float d = static_cast<float>(n->lv) / mean - 1.0f;
      var += d * d;
    }
    var = var == 0 ? 0.0f : var / static_cast<float>(count);
    above = var > p->dampVarianceTh;
  }
  p->df = above ? p->df - p->dampStep : p->df + p->dampStep;
  if (p->df < p->dampMin) {
    p->df = p->dampMin;
  } else if (p->df > p->dampMax) {
    p->df = p->dampMax;
  }
}

// Gives each light its share of the white points for one range type: counts 300 and 100 become
// 0.75 and 0.25. The total goes to wpNumValid. An unsupported multiwindowMode returns with the
// previous probabilities and total in place.
void stat3a_calProb_WPNO(const AwbStats& s, RawAwbPara* p, int type) {
  const int n = light_count(*p);
  if (p->multiwindowMode != 0 && p->multiwindowMode != 1) {
    console_printf("%s  Don't support multiwindowMode(%d) in %s!\n", "vxisp_stat_3A_awb::stat3a_calProb_WPNO",
                   p->multiwindowMode, "vxisp_stat_3A_awb::stat3a_calProb_WPNO");
    return;
  }
  int64_t c[kAwbLights] = {};
  int64_t sum = 0;
  for (int j = 0; j < n; ++j) {
    c[j] = s.light_stats[j][type].wpnum;
    // In mode 1 the points counted in the multiwindow statistics are taken out of the light's
    // count.
    if (p->multiwindowMode == 1) c[j] -= s.mw_light_stats[j][type].wpnum;
    sum += c[j];
  }
  double probs = 0;
  for (int j = 0; j < n; ++j) {
    p->LightDecision[j].prob_WPNO = sum == 0 ? 0.0f : static_cast<float>(c[j]) / static_cast<float>(sum);
    probs += p->LightDecision[j].prob_WPNO;
  }
  // Without points the shares are all zero, so the lights get equal probability.
  if (probs <= 0.0001) {
    for (int j = 0; j < n; ++j) p->LightDecision[j].prob_WPNO = 1.0f / static_cast<float>(n);
  }
  p->wpNumValid = static_cast<int32_t>(static_cast<uint32_t>(sum));
}

// Scores each light by squared distance between its standard gain ratios and those of wbGain. As
// called from stat3a_CalWbMode, wbGain still holds its value from before this frame's estimate.
void stat3a_calProb_Dis(RawAwbPara* p) {
  const int n = light_count(*p);
  const float R = p->wbGain[0], Gr = p->wbGain[1], Gb = p->wbGain[2], B = p->wbGain[3];
  // A zero gain would make the ratios below meaningless, so no light is preferred.
  if (R * B * Gb * Gr == 0) {
    for (int j = 0; j < n; ++j) p->LightDecision[j].prob_dis = 1.0f / static_cast<float>(n);
    return;
  }
  for (int j = 0; j < n; ++j) {
    const float* s = p->light[j].standardGainValue;
    const float a = s[0] / s[1] - R / Gr, b = s[3] / s[2] - B / Gb;
    const float d = a * a + b * b;
    float& v = p->LightDecision[j].prob_dis;
    if (d <= p->proDis_TH[0]) {
      v = 1.0f;
    } else if (d >= p->proDis_TH[1]) {
      v = 0.0f;
    } else {
      // Falls linearly from 1 to 0 between the thresholds. With 0.02 and 0.06, a distance of 0.03
      // gives 0.03 / 0.04 = 0.75.
      v = (p->proDis_TH[1] - d) / (p->proDis_TH[1] - p->proDis_TH[0]);
    }
  }
  normalise<&LightDecisionEntry::prob_dis>(p, 0.00001);
}

// Derives one probability from brightness and deals it out by doorType. It is 0.5 up to
// proLV_TH[2], rises towards 1 at proLV_TH[3], and is 0.99 beyond that. Halfway up the ramp it is
// 0.75, so types 3 and 2 get 0.75 and type 1 gets 0.25 before normalising.
void stat3a_calProb_LV(RawAwbPara* p) {
  const uint32_t lv = p->LVValue;
  float prob;
  if (lv < p->proLV_TH[0] || lv < p->proLV_TH[1]) {
    prob = 0.5f;
  } else if (lv > p->proLV_TH[3]) {
    prob = 0.99f;
  } else if (lv > p->proLV_TH[2]) {
    const float T2 = static_cast<float>(p->proLV_TH[2]), T3 = static_cast<float>(p->proLV_TH[3]);
    const float num = static_cast<float>(lv) - T2, den = T3 - T2;
    prob = static_cast<float>(static_cast<double>(num) * 0.5 / static_cast<double>(den) + 0.5);
  } else {
    prob = 0.5f;
  }
  const float q = prob >= 0.5f ? prob : 1.0f - prob;
  const int n = light_count(*p);
  for (int j = 0; j < n; ++j) {
    float& v = p->LightDecision[j].prob_LV;
    switch (p->light[j].doorType) {
      case 3: v = prob; break;
      case 1: v = 1.0f - prob; break;
      case 2: v = q; break;
      default: v = 0.0f; break;
    }
  }
  normalise<&LightDecisionEntry::prob_LV>(p, 0.00001);
}

// Multiplies the three probabilities and rescales the products to sum to 1. prob_WPNO is not
// computed here, so stat3a_calProb_WPNO must run first.
void stat3a_calProb_Total(RawAwbPara* p) {
  stat3a_calProb_Dis(p);
  stat3a_calProb_LV(p);
  const int n = light_count(*p);
  double sum = 0, sumWpno = 0;
  for (int j = 0; j < n; ++j) {
    LightDecisionEntry& d = p->LightDecision[j];
    d.prob_total = d.prob_LV * d.prob_dis * d.prob_WPNO;
    sum += d.prob_total;
    sumWpno += d.prob_WPNO;
  }
  for (int j = 0; j < n; ++j) {
    LightDecisionEntry& d = p->LightDecision[j];
    // When the factors cancel each other out, the white point shares decide alone; if those are
    // empty too, the lights weigh the same.
    if (sum > 0.0001) {
      d.prob_total = static_cast<float>(d.prob_total / sum);
    } else if (sumWpno > 0.0001) {
      d.prob_total = static_cast<float>(d.prob_WPNO / sumWpno);
    } else {
      d.prob_total = 1.0f / static_cast<float>(n);
    }
  }
}

// Scales the smallest gain to 1: {1.6, 0.8, 0.8, 1.2} becomes {2, 1, 1, 1.5}. The divisor is
// capped at 5, so a smallest gain of 8 ends at 1.6. A smallest gain of 0.0001 or less leaves the
// set unchanged.
void stat3a_normGain(float g[4]) {
  const float m = std::min({5.0f, g[0], g[1], g[2], g[3]});
  if (static_cast<double>(m) > 0.0001) {
    for (int c = 0; c < 4; ++c) g[c] /= m;
  }
}

// Weighted mean of earlier results. The list is newest first, so weight 0 belongs to the latest
// frame. Weights 3 and 1 with red gains 2.0 and 1.6 give 7.6 / 4 = 1.9. A zero weight sum selects
// temporalDefaultGain.
void stat3a_calGain_Temporal(RawAwbPara* p) {
  float sum[4] = {0, 0, 0, 0};
  int32_t weights = 0;
  int k = 0;
  for (const GainNode* g = p->GainHistory ? p->GainHistory->next : nullptr; g; g = g->next, ++k) {
    // Entries past the four weights weigh nothing.
    const int32_t w = k < 4 ? p->temporalGainSetWeight[k] : 0;
    weights += w;
    for (int c = 0; c < 4; ++c) sum[c] += static_cast<float>(w) * g->gain[c];
  }
  if (weights == 0) {
    copy4(p->tempGain, p->temporalDefaultGain);
    return;
  }
  for (int c = 0; c < 4; ++c) p->tempGain[c] = sum[c] / static_cast<float>(weights);
}

// Linear RGB with sRGB primaries to XYZ. Input is neither clamped nor gamma-decoded.
void rgb_to_xyz(const float rgb[3], float xyz[3]) {
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  xyz[0] = static_cast<float>(0.4124 * r + 0.3576 * g + 0.1805 * b);
  xyz[1] = static_cast<float>(0.2126 * r + 0.7152 * g + 0.0722 * b);
  xyz[2] = static_cast<float>(0.0193 * r + 0.1192 * g + 0.9505 * b);
}

// Rounded inverse of rgb_to_xyz, so a round trip is close but not exact. Colours outside the gamut
// come out negative or above 1.
void xyz_to_rgb(const float xyz[3], float rgb[3]) {
  const double x = xyz[0], y = xyz[1], z = xyz[2];
  rgb[0] = static_cast<float>(3.2406 * x - 1.5372 * y - 0.4986 * z);
  rgb[1] = static_cast<float>(-0.9689 * x + 1.8758 * y + 0.0415 * z);
  rgb[2] = static_cast<float>(0.0557 * x - 0.204 * y + 1.057 * z);
}

void xyz_to_lab(const float xyz[3], float lab[3]) {
  auto f = [](double t) {
    const double e = (6.0 / 29.0) * (6.0 / 29.0) * (6.0 / 29.0);
    // Below (6/29)^3 the CIE formula uses a straight line, which avoids the unbounded slope of the
    // cube root at zero.
    return t > e ? std::cbrt(t) : t * (29.0 / 6.0) * (29.0 / 6.0) / 3.0 + 4.0 / 29.0;
  };
  const double fx = f(xyz[0] / 0.9504), fy = f(xyz[1]), fz = f(xyz[2] / 1.0888);
  lab[0] = static_cast<float>(116.0 * fy - 16.0);
  lab[1] = static_cast<float>(500.0 * (fx - fy));
  lab[2] = static_cast<float>(200.0 * (fy - fz));
}

// The hue is in degrees from about -180 to 180, the same convention as the kColours table in
// stat3a_calGain_Sgc.
void lab_to_lch(const float lab[3], float* c, float* h) {
  const double a = lab[1], b = lab[2];
  *c = static_cast<float>(std::sqrt(a * a + b * b));
  *h = static_cast<float>(std::atan2(b, a) / 3.1416 * 180.0);
}

// Guesses the light from surfaces of known colour. Each cell with white points is corrected with
// three candidate gain pairs, and the pair that lands nearest one of six reference colours gets
// its vote. Rows of kCandidates and kCandidateLight correspond, as do those of kColours and
// kCodes.
void stat3a_calGain_Sgc(const AwbStats& s, int bitDepth, RawAwbPara* p) {
  static const float kCandidates[3][2] = {{1.2214962f, 2.6648147f}, {1.7821867f, 1.7566915f}, {1.5998753f, 2.2173336f}};
  static const int kCandidateLight[3] = {0, 2, 6};
  static const float kColours[6][2] = {{27.267689f, 31.645687f},  {21.804665f, -75.343834f}, {11.849025f, -64.825043f},
                                       {11.771581f, -35.95261f},  {17.995829f, 148.85655f},  {27.212278f, 90.873474f}};
  static const int kCodes[6] = {15, 13, 5, 10, 14, 16};
  int votes[3] = {0, 0, 0};
  // At bitDepth 12 the divisor is 256, so a mean of 128 becomes 0.5.
  const float scale = std::ldexp(1.0f, bitDepth - 4);
  for (int i = 0; i < kAwbGridCells; ++i) {
    const WpSums& cell = s.blk_result[i];
    if (cell.wpnum == 0) continue;  // no colour, no vote
    const float n = static_cast<float>(cell.wpnum);
    const float r = static_cast<float>(cell.sum_r) / n / scale;
    const float g = static_cast<float>(cell.sum_g) / n / scale;
    const float b = static_cast<float>(cell.sum_b) / n / scale;
    float best = 999999.0f;
    int bestCandidate = 0;
    for (int c = 0; c < 3; ++c) {
      const float rgb[3] = {std::min(r * kCandidates[c][0], 1.0f), g, std::min(b * kCandidates[c][1], 1.0f)};
      float xyz[3], lab[3], C, h;
      rgb_to_xyz(rgb, xyz);
      xyz_to_lab(xyz, lab);
      lab_to_lch(lab, &C, &h);
      for (int k = 0; k < 6; ++k) {
        float dh = std::fabs(h - kColours[k][1]);
        // Hue is circular: 175 and -175 differ by 350 in value but by 10 degrees on the circle.
        if (dh > 180.0f) dh = 360.0f - dh;
        const float dC = std::fabs(C - kColours[k][0]);
        // One degree of hue costs 230.4 and one unit of chroma 36, so hue dominates the match.
        const float dist = dh * 0.9f * 256.0f + dC * 0.100000024f * 360.0f;
        if (dist < best) {
          best = dist;
          bestCandidate = c;
          // Overwritten for every counted cell, so after the loop it belongs to the last one, not
          // to the winning candidate.
          p->sgcColorCode = kCodes[k];
        }
      }
    }
    ++votes[bestCandidate];
  }
  // Ties go to the later candidate, and with no votes at all the third one wins.
  const int first = votes[0] <= votes[1] ? 1 : 0;
  const int winner = votes[first] > votes[2] ? first : 2;
  p->wbGain[0] = kCandidates[winner][0];
  p->wbGain[1] = 1.0f;
  p->wbGain[2] = 1.0f;
  p->wbGain[3] = kCandidates[winner][1];
  p->sgcLightIdx = kCandidateLight[winner];
  std::copy(votes, votes + 3, p->sgcVotes);
  p->sgcDone = 1;
  // Once there is history its mean replaces the voted gains; the votes and light index are still
  // kept for the log.
  if (!history_empty(*p)) {
    stat3a_calGain_Temporal(p);
    copy4(p->wbGain, p->tempGain);
    p->sgcGainEqu2Tem = 1;
  }
}

void stat3a_calGain_Spatial(RawAwbPara* p) {
  // Signed here, so the 0x80000000 marker from stat3a_calLV is a very low brightness and falls on
  // the spatialGain_L side.
  const int32_t lv = static_cast<int32_t>(p->LVValue);
  for (int j = 0; j < light_count(*p); ++j) {
    const int32_t lo = p->light[j].spatialGain_LV_THSet[0], hi = p->light[j].spatialGain_LV_THSet[1];
    float* g = p->LightDecision[j].spatialGain;
    if (lv < lo) {
      copy4(g, p->spatialGain_L);
    } else if (lv > hi) {
      copy4(g, p->spatialGain_H);
    } else {
      const float span = static_cast<float>(hi - lo);
      // With limits 100 and 300, a brightness of 150 gives w = 0.25, a quarter of spatialGain_H.
      // Equal limits would divide by zero, so w becomes 1.
      const float w = span < 0.0001f ? 1.0f : static_cast<float>(lv - lo) / span;
      for (int c = 0; c < 4; ++c) g[c] = (1.0f - w) * p->spatialGain_L[c] + w * p->spatialGain_H[c];
    }
  }
}

// Estimate for frames with few white points, chosen by brightness. From dark to bright it uses the
// temporal mean, a blend into the Sgc gains, Sgc alone, a blend into the spatial gains, and
// spatial alone. With history present the Sgc and spatial steps also return the temporal mean, so
// the blends then mix equal gains.
void stat3a_calGain_Type1(const AwbStats& s, int bitDepth, RawAwbPara* p) {
  const uint32_t lv = p->LVValue;
  const float lvf = static_cast<float>(lv);
  if (lv <= p->LV_TH[0]) {
    stat3a_calGain_Temporal(p);
    copy4(p->wbGain, p->tempGain);
    copy4(p->wbGainTepType1, p->tempGain);
  } else if (lv <= p->LV_TH[1]) {
    stat3a_calGain_Temporal(p);
    float a[4], b[4];
    // Saved first because stat3a_calGain_Sgc writes wbGain and may rewrite tempGain.
    copy4(a, p->tempGain);
    copy4(p->wbGainTepType1, p->tempGain);
    stat3a_calGain_Sgc(s, bitDepth, p);
    copy4(b, p->wbGain);
    copy4(p->wbGainSgc, p->wbGain);
    const float w = interp2(lvf, static_cast<float>(p->LV_TH[0]), 0.0f, static_cast<float>(p->LV_TH[1]), 1.0f);
    p->wbWeightSgc = w;
    for (int c = 0; c < 4; ++c) p->wbGain[c] = (1.0f - w) * a[c] + w * b[c];
    stat3a_normGain(p->wbGain);
  } else if (lv <= p->LV_TH[2]) {
    stat3a_calGain_Sgc(s, bitDepth, p);
    copy4(p->wbGainSgc, p->wbGain);
    p->wbWeightSgc = 1.0f;
  } else if (lv <= p->LV_TH[3]) {
    stat3a_calGain_Sgc(s, bitDepth, p);
    float a[4], b[4];
    // spatial_branch replaces wbGain, so the Sgc result has to be copied out before it runs.
    copy4(a, p->wbGain);
    copy4(p->wbGainSgc, p->wbGain);
    spatial_branch(p);
    copy4(b, p->wbGain);
    copy4(p->wbGainSpa, p->wbGain);
    const float w = interp2(lvf, static_cast<float>(p->LV_TH[2]), 0.0f, static_cast<float>(p->LV_TH[3]), 1.0f);
    p->wbWeightSpa = w;
    for (int c = 0; c < 4; ++c) p->wbGain[c] = (1.0f - w) * a[c] + w * b[c];
  } else {
    spatial_branch(p);
    copy4(p->wbGainSpa, p->wbGain);
    p->wbWeightSpa = 1.0f;
  }
  copy4(p->wbGainType1, p->wbGain);
}

// Computes G/R and G/B gains per light from the sums of the chosen range, less the multiwindow
// sums in mode 1. A light with a zero red or blue sum gets zero gains.
void stat3a_calGain_Ill(const AwbStats& s, RawAwbPara* p, int type) {
  const int n = light_count(*p);
  if (p->multiwindowMode != 0 && p->multiwindowMode != 1) {
    console_printf("%s  Don't support multiwindowMode(%d) in %s!\n", "vxisp_stat_3A_awb::stat3a_calGain_Ill",
                   p->multiwindowMode, "vxisp_stat_3A_awb::stat3a_calGain_Ill");
    return;
  }
  for (int j = 0; j < n; ++j) {
    const WpSums& w = s.light_stats[j][type];
    int64_t r = w.sum_r, g = w.sum_g, b = w.sum_b;
    if (p->multiwindowMode == 1) {
      r -= s.mw_light_stats[j][type].sum_r;
      g -= s.mw_light_stats[j][type].sum_g;
      b -= s.mw_light_stats[j][type].sum_b;
    }
    float* gain = p->LightDecision[j].gain;
    if (r == 0 || b == 0) {
      std::fill(gain, gain + 4, 0.0f);
      continue;
    }
    gain[0] = static_cast<float>(g) / static_cast<float>(r);
    gain[1] = gain[2] = 1.0f;
    gain[3] = static_cast<float>(g) / static_cast<float>(b);
    stat3a_normGain(gain);
  }
  // Mix in each light's small-range white points.
  for (int j = 0; j < n; ++j) {
    LightDecisionEntry& d = p->LightDecision[j];
    d.type2Weight = 0;
    const WpSums& chosen = s.light_stats[j][type];
    const WpSums& sma = s.light_stats[j][kXySmall];
    if (!p->light[j].xyType2Enable || chosen.wpnum == 0 || chosen.sum_r == 0 || chosen.sum_b == 0 || sma.sum_r == 0 ||
        sma.sum_b == 0) {
      continue;
    }
    float t[4] = {static_cast<float>(sma.sum_g) / static_cast<float>(sma.sum_r), 1.0f, 1.0f,
                  static_cast<float>(sma.sum_g) / static_cast<float>(sma.sum_b)};
    stat3a_normGain(t);
    // The weight is the small-range count relative to the chosen range: 200 points against 800
    // give 0.25. It is skipped when a sum used as a divisor is zero.
    const float e = static_cast<float>(sma.wpnum) / static_cast<float>(chosen.wpnum);
    d.type2Weight = e;
    for (int c = 0; c < 4; ++c) d.gain[c] = (1.0f - e) * d.gain[c] + e * t[c];
    stat3a_normGain(d.gain);
  }
}

// Estimate for frames with enough white points. Each light's measured gain is mixed with its
// spatial gain, the lights are combined by prob_total, and a brightness-dependent share of
// temporalDefaultGain is added.
void stat3a_calGain_Type3(const AwbStats& s, int updateCount, RawAwbPara* p) {
  // effXyType may still be the reset value 255, which is no valid range index.
  stat3a_calGain_Ill(s, p, p->effXyType <= kXyBig ? p->effXyType : kXyNormal);
  stat3a_calGain_Spatial(p);
  const int level = std::clamp(p->LVLevel, 0, 15);
  for (int j = 0; j < light_count(*p); ++j) {
    LightDecisionEntry& d = p->LightDecision[j];
    const float a = p->light[j].staWeigthSet[level];
    // The weight is a percentage: 80 with gains 2.0 and 1.5 gives (160 + 30) / 100 = 1.9.
    for (int c = 0; c < 4; ++c) d.gain[c] = (a * d.gain[c] + (100.0f - a) * d.spatialGain[c]) / 100.0f;
    d.staticGainWeight = a;
  }
  sum_gain_by_prob(p);
  copy4(p->tempGain, p->temporalDefaultGain);
  if (updateCount <= 0) {
    p->tempGainWeight = 0;
  } else {
    const uint32_t lv = p->LVValue;
    float pct;
    if (lv <= p->LVMatrix[0]) {
      pct = p->tempWeigth[0];
    } else if (lv >= p->LVMatrix[15]) {
      pct = p->tempWeigth[15];
    } else {
      // Finds the first limit above lv. The tests before guarantee that lv lies below
      // LVMatrix[15], so for ascending limits i - 1 and i enclose it.
      int i = 1;
      while (i < 15 && !(p->LVMatrix[i] > lv)) ++i;
      const float span = static_cast<float>(p->LVMatrix[i] - p->LVMatrix[i - 1]);
      if (span < 0.001f) {
        pct = p->tempWeigth[i - 1];
      } else {
        pct = p->tempWeigth[i - 1] + static_cast<float>(lv - p->LVMatrix[i - 1]) / span *
                                         (static_cast<float>(p->tempWeigth[i]) - p->tempWeigth[i - 1]);
      }
    }
    for (int c = 0; c < 4; ++c) p->wbGain[c] = (pct * p->tempGain[c] + (100.0f - pct) * p->wbGain[c]) / 100.0f;
    stat3a_normGain(p->wbGain);
    p->tempGainWeight = pct;
  }
  copy4(p->wbGainType3, p->wbGain);
}

// Runs the whole choice for one frame: range type, probabilities, the two estimates, their blend,
// damping and history. The probabilities have to precede the estimates because the per-light sums
// use prob_total.
void stat3a_CalWbMode(const AwbStats& s, int bitDepth, int updateCount, RawAwbPara* p) {
  p->holdFlag = 0;
  // Tries the normal range and widens to the big one if too few points are found. If both fall
  // short, the big range's counts stay in use.
  for (int t = kXyNormal; t <= kXyBig; ++t) {
    stat3a_calProb_WPNO(s, p, t);
    p->effXyType = static_cast<uint8_t>(t);
    if (static_cast<uint32_t>(p->wpNumValid) > p->WP_TH[1]) break;
  }
  for (LightDecisionEntry& d : p->LightDecision) d.staticGainWeight = 100;
  p->tempGainWeight = 0;
  p->spaGainEqu2Tem = 0;

  const uint32_t valid = static_cast<uint32_t>(p->wpNumValid);
  p->WPType = valid <= p->WP_TH[0] ? 1 : valid <= p->WP_TH[1] ? 2 : 3;
  // Numbers the modes 1 to 15. LVType 2 gives 2 with WPType 3, 7 with WPType 2 and 12 with WPType
  // 1.
  p->WPmode = static_cast<uint8_t>(p->LVType + 5 * (3 - p->WPType));
  console_printf("%s  WPMODE is (%d)!\n", "vxisp_stat_3A_awb::stat3a_CalWbMode", p->WPmode);
  stat3a_calProb_Total(p);

  float a[4], b[4];
  if (valid < p->WP_TH[1]) stat3a_calGain_Type1(s, bitDepth, p);
  // If the fallback did not run, this copies the old wbGain; for WP_TH[0] below WP_TH[1] the blend
  // is then 1 and the copy has no effect.
  copy4(a, p->wbGain);
  if (valid > p->WP_TH[0]) {
    stat3a_calGain_Type3(s, updateCount, p);
    copy4(b, p->wbGain);
  } else {
    copy4(b, a);
  }
  const float t = static_cast<float>(p->wpNumValid);
  const float lo = static_cast<float>(p->WP_TH[0]), hi = static_cast<float>(p->WP_TH[1]);
  float blend;
  if (t <= lo) {
    blend = 0;
  } else if (t >= hi) {
    blend = 1;
  } else if (hi - lo < 0.001f) {
    blend = 0;
  } else {
    // With limits 100 and 300, 150 valid points give 0.25, so a quarter comes from the per-light
    // estimate.
    blend = (t - lo) / (hi - lo);
  }
  p->wbWeightType3 = blend;
  for (int c = 0; c < 4; ++c) p->wbGain[c] = blend * b[c] + (1.0f - blend) * a[c];

  if (updateCount > 0) {
    // Damps against the last result: df 0.8 with 2.0 before and 1.5 now gives 1.9. The first frame
    // has no previous result and skips this.
    for (int c = 0; c < 4; ++c) p->wbGain[c] = p->df * p->prevGain[c] + (1.0f - p->df) * p->wbGain[c];
  }
  // Stored before chromatic adaptation, which runs later in stat3a_Decide, so damping and history
  // work on unadapted gains.
  copy4(p->prevGain, p->wbGain);

  // A null head means that no history is kept.
  if (p->GainHistory) {
    auto* node = static_cast<GainNode*>(checked_calloc(1, sizeof(GainNode)));
    copy4(node->gain, p->wbGain);
    node->next = p->GainHistory->next;
    p->GainHistory->next = node;
    GainNode* prev = p->GainHistory;
    // Walks to the last node to keep and drops the one after it. With a size of 4, prev is the
    // fourth entry and the fifth is freed.
    for (int k = 0; k < p->temporalCalGainSetSize && prev; ++k) prev = prev->next;
    if (prev && prev->next) {
      GainNode* drop = prev->next;
      prev->next = drop->next;
      std::free(drop);
    }
    for (const GainNode* g = p->GainHistory->next; g; g = g->next) {
      console_printf("gain:%f, %f, %f, %f\n", static_cast<double>(g->gain[0]), static_cast<double>(g->gain[1]),
                     static_cast<double>(g->gain[2]), static_cast<double>(g->gain[3]));
    }
  }
}

// The order matters: damping reads the brightness list that stat3a_calLV extends, the gain choice
// reads LVValue and df, and adaptation works on the finished wbGain. The reports come last so that
// they show the final gains.
void stat3a_Decide(vxisp_stat_3A_awb* m, const AwbBlockImages& blocks, int bitDepth) {
  RawAwbPara* p = &m->para;
  stat3a_calLV(m, blocks.yuv, blocks.bw, blocks.bh, p);
  stat3a_updateDampFactor(p);
  stat3a_CalWbMode(m->stats, bitDepth, m->update_count, p);
  if (p->ca_Enable) stat3a_chromaticAdapt(p);
  if (m->hdr.awbLog) stat3a_writeStrategyResult("stategyResult.txt", *m);
  if (m->hdr.awbParams.VERIFY_MODE) stat3a_write_measure_result("MeasureResult.txt", *m);
}

}  // namespace pipesim
