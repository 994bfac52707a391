/*
 * Decides for each Bayer sample whether it stands out from its same-colour neighbours, and outputs
 * either the sample or a neighbour of a chosen rank. The module entry fills the parameter record
 * from a preset unless that is switched off, then runs the kernel on each slot it selects. The
 * kernel decodes the record once per colour class, builds a 5 x 5 window around each sample and
 * passes it to the judgement. With write-back on, windows take part of the rows above from the
 * output, so rows must be processed top to bottom and cannot be split among threads.
 */
#include "pipesim/raw/dpcc.h"

#include <algorithm>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"

namespace pipesim {

namespace {

// Word positions of the record.
constexpr int kWordMode = 0;
constexpr int kWordSetUse = 2;
constexpr int kWordFlags = 3;
constexpr int kWordAltNeighbourhood = 4;
constexpr int kWordWriteBack = 5;
constexpr int kWordRankSelector = 6;
// Each set takes 19 words, the enable word and 18 parameters, so the third set ends at word 63,
// the last of the record.
constexpr int kSetEnableWord[3] = {7, 26, 45};  // parameters follow each enable word
constexpr int kFlagRankReplace = 1 << 4;

// Offsets inside a set's parameters (green value, R/B value at +1).
constexpr int kM1Threshold = 0;
constexpr int kM1Factor = 2;
constexpr int kM0Factor = 4;
constexpr int kRankLimit = 10;
constexpr int kM5MinSpread = 14;
constexpr int kM5DarkFactor = 16;
constexpr int kM5BrightFactor = 17;

// set2 is indexed by the parameter offsets above. In set2Enables the low byte is for green and the
// high byte for red and blue: 0x27 enables methods 0, 1, 2 and 5, while 0x25 leaves out method 1.
struct Preset {
  int32_t code;
  int32_t set2[18];  // words 27..44
  int32_t set2Enables;
};

// A preset's words 27..44; methods that a preset does not enable keep 0 where
// it names no value.
constexpr Preset kPresets[] = {
    {0x8000, {20, 20, 10, 10, 4, 5, 0, 0, 0, 0, 2, 2, 0, 0, 20, 20, 12, 12}, 0x2727},
    {0x8002, {16, 16, 8, 8, 2, 3, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 12, 12}, 0x2727},
    {0x8003, {14, 0, 7, 0, 2, 3, 8, 8, 8, 8, 3, 3, 0, 0, 15, 15, 12, 12}, 0x2525},
};

inline int level(uint16_t v) { return v >> 4; }
// Ones' complement magnitude: a negative difference counts one less than its absolute value, so -1
// gives 0 and -5 gives 4.
inline int activity(int d) { return d >= 0 ? d : -d - 1; }

// For an even count the median is the mean of the two middle values, rounded down.
int median4(int a, int b, int c, int d) {
  int v[4] = {a, b, c, d};
  std::sort(v, v + 4);
  return (v[1] + v[2]) >> 1;
}

int median8(const int (&values)[8]) {
  int v[8];
  std::copy(values, values + 8, v);
  std::sort(v, v + 8);
  return (v[3] + v[4]) >> 1;
}

// The nine same-colour positions q0..q8 as (dy, dx).
constexpr int kGreenQ[9][2] = {{1, 1}, {2, 0}, {1, -1}, {0, 2}, {0, 0}, {0, -2}, {-1, 1}, {-2, 0}, {-1, -1}};
// In both tables entry 4 is the centre, and entries i and 8 - i lie opposite each other. The
// curvature test relies on this pairing.
constexpr int kRbQ[9][2] = {{2, 2}, {2, 0}, {2, -2}, {0, 2}, {0, 0}, {0, -2}, {-2, 2}, {-2, 0}, {-2, -2}};

}  // namespace

void dpcc_apply_preset(int32_t params[kDpccParamWords], int32_t swDpccMode) {
  const int32_t code = swDpccMode == 2 ? 0x8002 : swDpccMode == 3 ? 0x8003 : 0x8000;
  params[kWordMode] = code;
  params[kWordAltNeighbourhood] = 0;
  for (const Preset& p : kPresets) {
    if (p.code != code) continue;
    params[1] = 1;
    // Bit 1 alone puts only the second set to use, so whatever the record holds for the other two
    // sets has no effect.
    params[kWordSetUse] = 2;
    // 19 includes bit 4, which lets a flagged sample be replaced.
    params[kWordFlags] = 19;
    params[kWordAltNeighbourhood] = 0;
    params[kWordWriteBack] = 1;
    params[kWordRankSelector] = 1;
    params[kSetEnableWord[1]] = p.set2Enables;
    for (int i = 0; i < 18; ++i) {
      // 0x8003 leaves method 1's R/B words (28, 30) as they were.
      if (code == 0x8003 && (i == 1 || i == 3)) continue;
      params[kSetEnableWord[1] + 1 + i] = p.set2[i];
    }
  }
}

namespace {

// The words one colour's judgement reads, taken out of the record once per frame.
struct ColourSetup {
  bool used[3];
  unsigned enables[3];  // methods 0..5 of each set
  int32_t m1Threshold[3], m1Factor[3], m0Factor[3], rankLimit[3], m5MinSpread[3], m5Dark[3], m5Bright[3];
  bool rankReplace;
  int replaceRank;
};

ColourSetup colour_setup(const int32_t params[kDpccParamWords], bool green) {
  const int colour = green ? 0 : 1;
  ColourSetup s{};
  for (int k = 0; k < 3; ++k) {
    const int32_t* set = params + kSetEnableWord[k] + 1;
    s.used[k] = (params[kWordSetUse] >> k) & 1;
    s.enables[k] = (static_cast<uint32_t>(params[kSetEnableWord[k]]) >> (green ? 0 : 8)) & 0x3F;
    s.m1Threshold[k] = set[kM1Threshold + colour];
    s.m1Factor[k] = set[kM1Factor + colour];
    s.m0Factor[k] = set[kM0Factor + colour] & 0xFF;
    // The cap at 8 keeps the rank limit usable as an index into the nine sorted samples, both as f
    // and as 8 - f.
    s.rankLimit[k] = std::min(set[kRankLimit + colour] & 0xFF, 8);
    s.m5MinSpread[k] = set[kM5MinSpread + colour];
    s.m5Dark[k] = set[kM5DarkFactor];
    s.m5Bright[k] = set[kM5BrightFactor];
  }
  s.rankReplace = (params[kWordFlags] & kFlagRankReplace) != 0;
  const int selector = params[kWordRankSelector];
  // The replacement rank is the rank limit of the set named by the selector, with set 0 for values
  // other than 1 and 2.
  s.replaceRank = s.rankLimit[selector == 1 ? 1 : selector == 2 ? 2 : 0];
  return s;
}

// Each used set starts out flagged, and an enabled method can only clear the flag. A set therefore
// needs all its enabled methods to agree, while one set still flagged at the end is enough to call
// the sample defective.
inline int judge(const uint16_t w[5][5], bool green, const ColourSetup& s) {
  const auto& qpos = green ? kGreenQ : kRbQ;
  int L[9];
  for (int i = 0; i < 9; ++i) L[i] = level(w[2 + qpos[i][0]][2 + qpos[i][1]]);
  const int centre = L[4];

  // A used set enabling no method flags every sample.
  bool flagged[3] = {s.used[0], s.used[1], s.used[2]};
  const auto any_open = [&] { return flagged[0] || flagged[1] || flagged[2]; };
  const auto check = [&](int method, auto&& test) {
    for (int k = 0; k < 3; ++k) {
      if (flagged[k] && (s.enables[k] >> method & 1) && !test(k)) flagged[k] = false;
    }
  };

  // Method 1: curvature against activity.
  {
    // Six differences between neighbours, none involving the centre, measure how busy the
    // surroundings are.
    const int act = (activity(L[2] - L[0]) + activity(L[6] - L[0]) + activity(L[7] - L[1]) +
                     activity(L[8] - L[2]) + activity(L[5] - L[3]) + activity(L[8] - L[6])) >> 2;
    // The centre's distance from the mean of each opposite pair; taking the smallest spares a
    // sample on a line or edge, which matches its neighbours in at least one direction.
    const int curv = std::min({activity((2 * centre - L[1] - L[7]) >> 1), activity((2 * centre - L[0] - L[8]) >> 1),
                               activity((2 * centre - L[3] - L[5]) >> 1), activity((2 * centre - L[2] - L[6]) >> 1)});
    check(1, [&](int k) {
      // The factor counts in sixteenths. With activity 16, factor 10 and threshold 20 the limit is
      // (160 >> 4) + 20 = 30, so a curvature of 31 is needed to stay flagged.
      const uint16_t scaled = static_cast<uint16_t>(act * s.m1Factor[k]);
      const uint16_t limit = static_cast<uint16_t>((scaled >> 4) + s.m1Threshold[k]);
      return curv > limit;
    });
  }
  // Leaving here and after method 0 skips the costlier ranking once no set can flag the sample.
  if (!any_open()) return w[2][2];

  // Method 0: distance to the reference medians.
  {
    int near, far, ref1, ref2;
    if (green) {
      near = median4(L[0], L[2], L[6], L[8]);
      const int ring[8] = {level(w[0][0]), level(w[0][2]), level(w[0][4]), level(w[2][0]),
                           level(w[2][4]), level(w[4][0]), level(w[4][2]), level(w[4][4])};
      far = median8(ring);
      ref1 = near;
      ref2 = far;
    } else {
      // Red and blue samples also have green neighbours in the window; the references average both
      // colours, but the centre is compared only with its own colour.
      near = median4(L[1], L[3], L[5], L[7]);
      far = median4(L[0], L[2], L[6], L[8]);
      const int g4 = median4(level(w[1][2]), level(w[2][1]), level(w[2][3]), level(w[3][2]));
      const int ring[8] = {level(w[0][1]), level(w[0][3]), level(w[1][0]), level(w[1][4]),
                           level(w[3][0]), level(w[3][4]), level(w[4][1]), level(w[4][3])};
      ref1 = (g4 + near) >> 1;
      ref2 = (median8(ring) + far) >> 1;
    }
    int diff = 0, dist = 0;
    bool outside = true;
    // Only a centre above both medians, or not above either, can stay flagged. The second case
    // mirrors the signs so that one test serves both.
    if (centre > near && centre > far) {
      diff = ref1 - ref2;
      dist = centre - near;
    } else if (centre <= near && centre <= far) {
      diff = ref2 - ref1;
      dist = near - centre;
    } else {
      outside = false;
    }
    // With near = 100, far = 90 and factor 4 the centre must exceed near by more than 10 * 4 = 40:
    // 200 stays flagged, 130 does not. A negative diff means the surroundings slope the other way,
    // which passes at once.
    check(0, [&](int k) { return outside && (diff < 0 || diff * s.m0Factor[k] < dist); });
  }
  if (!any_open()) return w[2][2];

  // Ranks: ties ordered by index, the lower index first.
  int rankOf[9];
  int sortedLevel[9];
  uint16_t sortedValue[9];
  for (int i = 0; i < 9; ++i) {
    int r = 0;
    for (int j = 0; j < 9; ++j) {
      // The tie rule gives each sample a distinct rank, so all nine sorted slots are filled. Order
      // follows the reduced levels, but sortedValue keeps the full samples for the replacement.
      if ((j > i && L[j] < L[i]) || (j < i && L[j] <= L[i])) ++r;
    }
    rankOf[i] = r;
    sortedLevel[r] = L[i];
    sortedValue[r] = w[2 + qpos[i][0]][2 + qpos[i][1]];
  }
  const int rc = rankOf[4];
  const bool bright = rc >= 5;
  const int median = sortedLevel[4] >> 5;
  // Median levels below 96, up to 127, up to 159 and from 160 on form classes 0 to 3.
  const int brightnessClass = median < 3 ? 0 : median == 3 ? 1 : median == 4 ? 2 : 3;

  // Method 2: rank limit.
  check(2, [&](int k) {
    const int r = rc == 8 ? 0 : rc;
    const int t = s.rankLimit[k];
    const int top = t > 0 ? 8 - t : 0;
    // With a limit of 2, ranks 0, 1, 7 and 8 pass; rank 8 does so by being treated as rank 0.
    return r < t || r > top;
  });
  // Method 5: rank spread.
  check(5, [&](int k) {
    int e = s.m5MinSpread[k];
    // Darker surroundings lower the minimum spread: 20 becomes 7, 10, 15 or 20 for classes 0 to 3.
    switch (brightnessClass) {
      case 0: e = (e * 3) >> 3; break;
      case 1: e = e >> 1; break;
      case 2: e = (e * 3) >> 2; break;
      default: break;
    }
    const int f = s.rankLimit[k];
    const int hi = sortedLevel[8 - f];
    const int lo = sortedLevel[f];
    int spread = (hi - lo) & 0xFF;
    if (spread < (e & 0xFF)) spread = e & 0xFF;
    // The factor counts in eighths. With lo = 100, spread 10 and factor 12, a bright centre must
    // lie more than 15 above lo.
    if (bright) return ((spread * s.m5Bright[k]) >> 3) < centre - lo;
    return ((spread * s.m5Dark[k]) >> 3) < hi - centre;
  });
  if (!any_open() || !s.rankReplace) return w[2][2];
  // Bright samples take a value counted from the top and dark ones from the bottom; rank 2 gives
  // the third largest or third smallest.
  return bright ? sortedValue[8 - s.replaceRank] : sortedValue[s.replaceRank];
}

}  // namespace

// Decodes the record on each call, which suits single samples; the kernel keeps its two setups
// instead.
int dpcc_judge(const uint16_t w[5][5], bool green, const int32_t params[kDpccParamWords]) {
  return judge(w, green, colour_setup(params, green));
}

int dpcc_kernel(const uint16_t* in, uint16_t* out, int width, int height, int pattern,
                const int32_t params[kDpccParamWords]) {
  if (width <= 0 || height <= 0) return 0;
  const bool writeBack = params[kWordWriteBack] != 0;
  const bool greenAtOrigin = pattern == 1 || pattern == 2;
  // Positions outside the image take the one two further in.
  const auto fold_index = [](int v, int n) {
    // Moving by two keeps row and column parity, so a folded position has the colour the window
    // expects there.
    if (v == -1) return 1;
    if (v == -2) return 0;
    if (v == n) return n - 2;
    if (v == n + 1) return n - 1;
    return v;
  };
  const ColourSetup greenSetup = colour_setup(params, true), rbSetup = colour_setup(params, false);
  uint16_t window[5][5];
  for (int y = 0; y < height; ++y) {
    int rowIndex[5];
    bool rowInside[5];
    for (int d = 0; d < 5; ++d) {
      const int r = y - 2 + d;
      // The clamp matters only for a plane one sample wide or high, where folding itself lands
      // outside.
      rowIndex[d] = std::clamp(fold_index(r, height), 0, height - 1);
      rowInside[d] = r >= 0 && r < height;
    }
    // With green at the origin, even rows start with green and odd rows do not; otherwise it is
    // the reverse.
    const bool greenRow = ((y & 1) == 0) == greenAtOrigin;  // is (y, 0) green
    const bool interiorRow = y >= 2 && y + 2 < height;
    for (int x = 0; x < width; ++x) {
      const bool green = greenRow == ((x & 1) == 0);
      if (interiorRow && x >= 2 && x + 2 < width) {
        // Inside: rows straight from the planes. Row y - 1 is read back at
        // columns whose row-y sample is green: same parity as x when the
        // judged sample is green, the other parity when it is not.
        const size_t at = static_cast<size_t>(y - 2) * width + x - 2;
        const uint16_t* r0 = (writeBack ? out : in) + at;
        const uint16_t* r1same = (writeBack && green ? out : in) + at + width;
        const uint16_t* r1other = (writeBack && !green ? out : in) + at + width;
        const uint16_t* r2 = in + at + 2 * static_cast<size_t>(width);
        for (int dx = 0; dx < 5; ++dx) {
          window[0][dx] = r0[dx];
          window[1][dx] = (dx & 1) ? r1other[dx] : r1same[dx];
          window[2][dx] = r2[dx];
          window[3][dx] = r2[dx + width];
          window[4][dx] = r2[dx + 2 * static_cast<size_t>(width)];
        }
      } else {
        for (int dx = 0; dx < 5; ++dx) {
          const int col = std::clamp(fold_index(x - 2 + dx, width), 0, width - 1);
          for (int d = 0; d < 5; ++d) {
            const size_t at = static_cast<size_t>(rowIndex[d]) * width + col;
            bool fromOutput = false;
            // A row folded in from above the image can be the current row or a later one, not yet
            // fully written, so it comes from the input. At y = 0, row -1 folds to row 1.
            if (writeBack && rowInside[d]) {
              // Row y-2 reads what was written; row y-1 only where row y's sample is
              // green there (so the row y-1 sample is red or blue).
              if (d == 0) {
                fromOutput = true;
              } else if (d == 1) {
                fromOutput = greenRow == ((col & 1) == 0);
              }
            }
            window[d][dx] = fromOutput ? out[at] : in[at];
          }
        }
      }
      out[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(judge(window, green, green ? greenSetup : rbSetup));
    }
  }
  return 0;
}

int vxisp_dpcc::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_dpcc*>(object);
  module_enter(m, in, out);
  if (m->enable == 0) {
    module_leave(m, out);
    return 0;
  }
  int result = 0;
  const int passes = std::min(m->hdr.frameCount, kSlotCount);
  for (int i = 0; i < passes; ++i) {
    int slot;
    if (in->formatCode == 1) {
      slot = i;
    } else if (in->formatCode == 3) {
      slot = 0;
    } else {
      console_printf("hdrraw fmt is not enable now\n");
      return kModuleFailed;
    }
    // A nonzero fixed_mode leaves DpccParams exactly as the caller filled them.
    if (m->fixed_mode == 0) dpcc_apply_preset(m->DpccParams, m->regs.sw_dpcc_mode);
    result = dpcc_kernel(in->slotData[slot], out->slotData[slot], m->hdr.width, m->hdr.height, m->hdr.bayerPattern,
                         m->DpccParams);
    if (result != 0) sim_log(TR_ERROR, "DPCC: Fail to run DPCC! %d\n", result);
  }
  module_leave(m, out);
  return result;
}

}  // namespace pipesim
