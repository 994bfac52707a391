#pragma once
// VXDM: Bayer frame to interleaved B, G, R in two versions. Version 1 works on
// linear colour differences, version 2 on base-2 logarithm differences with a
// joint bilateral filter guided by green.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"
#include "pipesim/vector_lanes.h"

namespace pipesim {

struct VxdmModule {
  ImageHeaderCommon hdr;
  int32_t bypass;  // cleared before every run: a core always runs
  VxdmRegs regs;
};

// The 128-entry direction weight table (4096 = 1.0).
extern const int16_t kDirectionWeights[128];

// w[i] = table[index[i]] for n indexes of 0..127: 32 at a time from the
// table's four 32-entry quarters by lane permutes, the rest one by one. For
// the row loops of both versions (always inlined, so no vector crosses a call).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
[[gnu::always_inline]] inline void dm_lookup128(const int16_t* table, const int16_t* index, int n, uint16_t* w) {
  typedef int16_t Lanes16 __attribute__((vector_size(64)));
  Lanes16 t[4];
  std::memcpy(t, table, sizeof t);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    Lanes16 idx;
    std::memcpy(&idx, index + i, sizeof idx);
    const Lanes16 low = permute_lanes(t[0], t[1], idx), high = permute_lanes(t[2], t[3], idx);
    const Lanes16 v = (idx & 64) != 0 ? high : low;
    std::memcpy(w + i, &v, sizeof v);
  }
  for (; i < n; ++i) w[i] = static_cast<uint16_t>(table[index[i]]);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Activity of a site for the direction choice of both versions: at a green site
// against the average of its diagonal neighbours, elsewhere across its cross.
// `at(r, c)` reads a padded sample.
template <class At>
inline void dm_site_activity(const At& at, int r, int c, bool greenSite, int64_t* a, int64_t* d) {
  const int64_t centre = at(r, c);
  const int64_t up = at(r - 1, c), down = at(r + 1, c), left = at(r, c - 1), right = at(r, c + 1);
  if (greenSite) {
    const int64_t ul = at(r - 1, c - 1), ur = at(r - 1, c + 1), dl = at(r + 1, c - 1), dr = at(r + 1, c + 1);
    const int64_t avg = (ul + ur + dl + dr) / 4;
    *a = 2 * std::llabs(centre - avg);
    *d = 2 * std::max({std::llabs(ul - avg), std::llabs(ur - avg), std::llabs(dl - avg), std::llabs(dr - avg)});
  } else {
    *a = std::llabs(left + right - up - down);
    *d = std::llabs(left - right) + std::llabs(up - down);
  }
}

// Threshold test of both versions' direction choice: the sign of
// max(sa, sb) x (16 - thed) - min(sa, sb) x (16 + thed). In 128 bits: with
// huge filters and thresholds the products pass 64.
inline int dm_threshold_sign(int64_t sa, int64_t sb, int32_t thed) {
  using Wide = __int128;
  const Wide lhs = Wide{std::max(sa, sb)} * (16 - Wide{thed});
  const Wide rhs = Wide{std::min(sa, sb)} * (16 + Wide{thed});
  return (lhs > rhs) - (lhs < rhs);
}

// RGB format word of a depth: 0x20000010 with 3 x bits in bits 12..17.
constexpr uint32_t rgb_format_word(int bits) {
  return 0x20000010u | ((static_cast<uint32_t>(3 * bits) & 0x3F) << 12);
}

// Direction weight index: (sh x 128) / (sh + sv) clamped to 0..127; 64 when
// sh + sv is 0.
int dm_direction_ratio(int64_t sh, int64_t sv);

// Laplacian gain ratio ceil(scale x num / den) in single precision, at most cap;
// cap when den is 0.
int32_t dm_gain_ratio(int32_t scale, int64_t num, int64_t den, int64_t cap);

// Version 2's rounded base-2 logarithm: trunc(log(double(float(x))) / ln 2 x 1024 + 0.5).
int32_t dm_log2_fixed(uint32_t x);
// Version 2's output value: trunc of 2^(e / 1024) - 1 clamped to 0..maxval, in
// single precision.
uint16_t dm_exp2_sample(int32_t e, int32_t maxval);
// Version 2's bilateral range weight e^(-(t t) / (1024 1024)) in single precision.
float dm_range_weight(int32_t t);

// Version 2's tables, each the formula above at every argument a frame can
// produce: log2_fixed of 0..size-1 (entry 0 unused); exp2 samples of e =
// index - kDmExpOffset; range weights of t = 0..kDmRangeEntries-1 (beyond,
// trunc(weight x site weight) is 0 for every site weight up to 1024).
constexpr int kDmExpOffset = 32768;
constexpr int kDmExpEntries = 65536 + 16384;
constexpr int kDmRangeEntries = 4096;
std::vector<int32_t> dm_log_table(size_t size);
std::vector<uint16_t> dm_exp_table(int32_t maxval);
std::vector<float> dm_range_table();

// Version 2's bilateral quotients for n centres: |sum| / wsum rounded toward
// zero with the sign of sum (the centre value where wsum is 0), for sums of
// at most 2^30 in magnitude whose quotient is at most 16384, as the site
// lanes give. A float division off by at most one, set right by the remainder.
void dm_site_quotient_row(int n, const int32_t* wsum, const int32_t* sum, const int16_t* centre, int16_t* out);

// The cores: width x height Bayer samples in, 3 x width x height out (B, G, R).
void dm_core_v1(const VxdmRegs& regs, const uint16_t* in, int width, int height, int pattern, int bits,
                uint16_t* out);
void dm_core_v2(const VxdmRegs& regs, const uint16_t* in, int width, int height, int pattern, int bits,
                uint16_t* out);

// Runs the core the version string names ("V1" or "V2", exact); false for any
// other version (nothing written).
bool dm_run_core(const VxdmRegs& regs, const char* version, const uint16_t* in, int width, int height,
                 int pattern, int bits, uint16_t* out);

int dm_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
