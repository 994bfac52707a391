// BAYER_NR V1: 5x5 non-local means in the log domain with a detail-return curve.
//
// The 9-row window is a ring of log rows, each image row converted once. Patch
// distances are built per neighbour offset: squared clipped differences of one
// new patch row, summed across (even and odd taps) into a ring of 5 rows, then
// down the 5 patch rows. Every sum is the same integer sum as the tap-by-tap
// distance, only grouped differently.

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/raw/bayernr/bayernr.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"

namespace pipesim {

void bayernr_v1_setup(BayerNrV1Tables& t, int32_t scale) {
  build_log_tables(t.log);
  build_exp_weight_table(t.exp_weight, scale);
  t.level_count = 8;
}

namespace {

constexpr int kRadius = 4;
constexpr int kWindowRows = 9;
constexpr int kPatchRows = 5;

// Neighbour offsets of the 5x5 search window with dy + dx even, centre excluded:
// every green candidate; those with both even are the red and blue ones.
struct Offset {
  int dy, dx;
  bool rb;       // a red/blue candidate too
  bool corner;   // takes gauss_weight0
};
constexpr Offset kOffsets[] = {
    {-2, -2, true, true}, {-2, 0, true, false}, {-2, 2, true, true}, {-1, -1, false, false},
    {-1, 1, false, false}, {0, -2, true, false}, {0, 2, true, false}, {1, -1, false, false},
    {1, 1, false, false}, {2, -2, true, true}, {2, 0, true, false}, {2, 2, true, true},
};
constexpr int kOffsetCount = 12;

int wrap(int v, int n) { return ((v % n) + n) % n; }

// Image row or column of a padded position, keeping the Bayer phase.
int pad_row(int y, int height) {
  if (y < 0) return y & 1;
  if (y >= height) return height - 2 + ((y - height) & 1);
  return y;
}
int pad_column(int x, int width) {
  int c = x;
  if (x < 0) c = x & 1;
  else if (x >= width) c = width - 2 + (x & 1);
  return std::clamp(c, 0, width - 1);  // a one-column frame has no column W - 2
}

// The normalised reciprocal of h^2: t = (D x M) >> e.
struct Divisor {
  int64_t M;
  int32_t e;
};
Divisor divisor_of(int32_t ratio, int32_t fp, int32_t kparsq) {
  const int64_t sigma = static_cast<int64_t>(static_cast<uint64_t>(ratio) * static_cast<uint64_t>(int64_t{fp})) >> 10;
  const uint64_t ss = static_cast<uint64_t>(sigma) * static_cast<uint64_t>(sigma);
  int64_t h2 = static_cast<int64_t>(static_cast<uint64_t>(int64_t{kparsq}) * ss) >> 10;
  if (h2 < 128) h2 = 128;
  const int nb = bit_length64(static_cast<uint64_t>(h2));
  const int64_t two48 = int64_t{1} << 48;
  Divisor d{};
  if (nb > 20) {
    const int s = nb - 20;
    d.M = ((two48 >> s) / (h2 >> s)) >> 2;
    d.e = 46;
  } else if (nb < 20) {
    d.M = ((two48 >> (20 - nb)) / h2) >> 2;
    d.e = nb + 26;
  } else {
    d.M = (two48 / h2) >> 2;
    d.e = 46;
  }
  return d;
}

// Detail return: part of the difference between the pixel and the mean comes
// back. 64-bit steps: the same results wherever 32 bits hold them.
int32_t detail_return(const BayerNrV1Params& p, int32_t Lc, int64_t F) {
  const int64_t d = int64_t{Lc} - F;
  const int64_t a = d < 0 ? -d : d;
  const int64_t lam = p.peak_noise_sigma;
  const int64_t W0 = p.w_lamda[0], W1 = p.w_lamda[1], W2 = p.w_lamda[2];
  int64_t g;
  if (a < lam) {
    g = (a * p.fix_w[0]) >> 10;
  } else if (a <= 2 * lam) {
    g = (((a - lam) * p.fix_w[1]) >> 10) + W0;
  } else if (a <= 3 * lam) {
    g = (((a - 2 * lam) * p.fix_w[2]) >> 10) + W1 + W0;
  } else {
    g = (((a - 3 * lam) * p.fix_w[3]) >> 10) + W2 + W1 + W0;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(d >= 0 ? F + g : F - g, 0, 65535));
}

template <class Sample>
struct V1Source {
  const Sample* samples;
  int width, height;
  int32_t read(int y, int x) const {
    const Sample v = samples[static_cast<size_t>(y) * width + x];
    if constexpr (sizeof(Sample) == 2) {
      return static_cast<int16_t>(v);
    } else {
      return static_cast<int32_t>(v);
    }
  }
};

// Log value of a sample; 16-bit samples through a table of all 65536 codes.
class LogOf {
 public:
  LogOf(const BayerNrLogTables& t, bool table) : t_(t) {
    if (table) {
      lut_.resize(65536);
      for (int v = 0; v < 65536; ++v) lut_[v] = bayernr_lin2log(t, static_cast<int16_t>(v));
    }
  }
  int32_t operator()(int32_t x) const {
    return lut_.empty() ? bayernr_lin2log(t_, x) : lut_[static_cast<uint16_t>(x)];
  }

 private:
  const BayerNrLogTables& t_;
  std::vector<int32_t> lut_;
};

// Sum: the type of squared differences and their row sums; 32 bits hold them
// when the clip is at most 16383 (the loader's value), else 64.
template <class Sum, class Sample, class Out>
void v1_filter(const BayerNrV1Params& p, const BayerNrV1Tables& t, const Sample* src, Out* dst, int width, int height,
               int pattern, int bitDepth, bool wide, const uint16_t* weights) {
  if (width <= 0 || height < kBayerNrV1MinHeight) return;
  const int Wp = width + 2 * kRadius;
  const size_t wp = static_cast<size_t>(Wp);
  const LogOf log_of(t.log, sizeof(Sample) == 2);
  const int64_t outMax = sample_max(bitDepth);

  // Single path: one divisor per level and class.
  Divisor divisors[8][3];
  auto ratio_of = [&](int level, int cls) {
    int64_t n = p.lu_ratio[level];
    if (cls == 1) n += p.rgain_filp;
    if (cls == 2) n += p.bgain_filp;
    return static_cast<int32_t>(std::min<int64_t>(n, 16383));
  };
  if (!wide) {
    for (int l = 0; l < 8; ++l) {
      for (int c = 0; c < 3; ++c) divisors[l][c] = divisor_of(ratio_of(l, c), p.filt_par[0], p.gauss_kparsq);
    }
  }
  const int m = std::min(p.framenum_hdr, 3);
  const int32_t fp0 = m > 0 ? p.filt_par[0] : 0, fp1 = m > 1 ? p.filt_par[1] : 0, fp2 = m > 2 ? p.filt_par[2] : 0;
  const size_t planeSize = static_cast<size_t>(width) * height;
  // Linear value of every result (results lie in 0..65535).
  std::vector<int32_t> linear(65536);
  for (int32_t L = 0; L < 65536; ++L) linear[static_cast<size_t>(L)] = bayernr_log2lin(t.log, L);

  // Bands of output rows: each keeps rings of its own, filled from the rows
  // around its first (the frame as it came in: an in-place frame is read
  // from a copy).
  std::vector<Sample> copy;
  if (static_cast<const void*>(src) == static_cast<const void*>(dst) && band_threads() > 1) {
    copy.assign(src, src + static_cast<size_t>(width) * height);
  }
  const V1Source<Sample> source{copy.empty() ? src : copy.data(), width, height};
  for_row_bands(height, width, 1, [&](int first, int end) {
    // Log rows, each stored twice so that the 9 rows of a window are contiguous.
    std::vector<int32_t> logRows(2 * kWindowRows * wp);
    std::vector<int32_t> sampleRow(static_cast<size_t>(width));
    auto load_row = [&](int v) {  // v: padded row index -4 .. H + 3
      const int y = pad_row(v, height);
      for (int x = 0; x < width; ++x) sampleRow[x] = log_of(source.read(y, x));
      int32_t* a = &logRows[static_cast<size_t>(wrap(v, kWindowRows)) * wp];
      for (int j = 0; j < Wp; ++j) a[j] = sampleRow[pad_column(j - kRadius, width)];
      std::memcpy(a + kWindowRows * wp, a, wp * sizeof(int32_t));
    };

    // Per offset: rings of even-tap and odd-tap row sums of squared differences.
    std::vector<Sum> evenSums(static_cast<size_t>(kOffsetCount) * kPatchRows * wp);
    std::vector<Sum> oddSums(evenSums.size());
    std::vector<Sum> sq(wp);
    std::vector<uint64_t> dist(static_cast<size_t>(kOffsetCount) * width);
    const int64_t clip = p.pix_diff;
    auto log_row = [&](int v) { return &logRows[static_cast<size_t>(wrap(v, kWindowRows)) * wp]; };
    auto patch_row = [&](int o, int y) {
      const size_t k = static_cast<size_t>(o) * kPatchRows + static_cast<size_t>(wrap(y, kPatchRows));
      return std::make_pair(&evenSums[k * wp], &oddSums[k * wp]);
    };
    auto build_patch_row = [&](int y) {  // y: patch row (padded index)
      for (int o = 0; o < kOffsetCount; ++o) {
        const int32_t* a = log_row(y);
        const int32_t* b = log_row(y + kOffsets[o].dy) + kOffsets[o].dx;
        Sum* q = sq.data();
        if constexpr (sizeof(Sum) == 4) {
          const int32_t clip32 = static_cast<int32_t>(clip);
          for (int x = 2; x < Wp - 2; ++x) {
            int32_t d = a[x] - b[x];
            d = d < 0 ? -d : d;
            d = d > clip32 ? clip32 : d;
            q[x] = static_cast<uint32_t>(d) * static_cast<uint32_t>(d);
          }
        } else {
          for (int x = 2; x < Wp - 2; ++x) {
            int64_t d = int64_t{a[x]} - b[x];
            if (d < 0) d = -d;
            if (d > clip) d = clip;
            q[x] = static_cast<uint64_t>(d) * static_cast<uint64_t>(d);
          }
        }
        auto [even, odd] = patch_row(o, y);
        for (int x = kRadius; x < kRadius + width; ++x) {
          even[x] = q[x - 2] + q[x] + q[x + 2];
          odd[x] = q[x - 1] + q[x + 1];
        }
      }
    };


    for (int v = first - kRadius; v <= first + kRadius; ++v) load_row(v);
    for (int y = first - 2; y <= first + 2; ++y) build_patch_row(y);

    for (int r = first; r < end; ++r) {
      if (r > first) {
        load_row(r + kRadius);
        build_patch_row(r + 2);
      }
      // Distances of the row, per offset, as the mask of each pixel's class takes them.
      const int classEven = bayernr_color_class(pattern, r, 0), classOdd = bayernr_color_class(pattern, r, 1);
      for (int o = 0; o < kOffsetCount; ++o) {
        const Sum *em2 = patch_row(o, r - 2).first, *e0 = patch_row(o, r).first, *ep2 = patch_row(o, r + 2).first;
        const Sum *em2o = patch_row(o, r - 2).second, *e0o = patch_row(o, r).second, *ep2o = patch_row(o, r + 2).second;
        const Sum *om1 = patch_row(o, r - 1).second, *op1 = patch_row(o, r + 1).second;
        const Sum *om1e = patch_row(o, r - 1).first, *op1e = patch_row(o, r + 1).first;
        uint64_t* D = &dist[static_cast<size_t>(o) * width];
        for (int parity = 0; parity < 2; ++parity) {
          if ((parity ? classOdd : classEven) == 0) {
            for (int c = parity; c < width; c += 2) {
              const int x = c + kRadius;
              D[c] = (uint64_t{em2[x]} + e0[x] + ep2[x] + om1[x] + op1[x]) * 79;
            }
          } else if (kOffsets[o].rb) {
            for (int c = parity; c < width; c += 2) {
              const int x = c + kRadius;
              D[c] = (uint64_t{em2[x]} + e0[x] + ep2[x] + om1[x] + op1[x] + em2o[x] + e0o[x] + ep2o[x] + om1e[x] + op1e[x]) * 41;
            }
          }
        }
      }

      const int32_t* win = log_row(r - kRadius);  // window row 0; rows follow at stride Wp
      const int32_t* centreRow = win + kRadius * wp;
      for (int c = 0; c < width; ++c) {
        const int x = c + kRadius;
        const int cls = (c & 1) ? classOdd : classEven;
        const int32_t Lc = centreRow[x];
        int32_t vlev = p.gauss_en == 0 ? Lc : prefilter_3x3(centreRow + x, cls, Wp, p.gauss_en);
        Divisor dv{};
        if (wide) {
          int32_t w0 = 0, w1 = 0, w2 = 0;
          const size_t at = static_cast<size_t>(r - (r & 1)) * width + static_cast<size_t>(c - (c & 1));
          const int32_t raw0 = weights ? static_cast<int16_t>(weights[at]) : 0;
          const int32_t raw1 = weights ? static_cast<int16_t>(weights[planeSize + at]) : 0;
          w0 = (raw0 / 16) * 16;
          if (m == 2) {
            w2 = 0;
            w1 = w0 == 0 ? 1008 : 1024 - w0;
          } else {
            w1 = (raw1 / 16) * 16;
            w2 = (w0 == 0 && w1 == 0) ? 1008 : 1024 - w1 - w0;
          }
          const int64_t fp = (int64_t{w1} * fp1 + int64_t{w2} * fp2 + int64_t{w0} * fp0) >> 10;
          // Mixed digital gain (in 64 bits: large gains overflow 32).
          const int64_t mixed = int64_t{p.fix_dgains[0]} * w0 + int64_t{p.fix_dgains[2]} * w2 + int64_t{p.fix_dgains[1]} * w1;
          const int32_t Gs = static_cast<int32_t>(std::clamp<int64_t>(((mixed >> 10) + 512) >> 10, INT32_MIN, INT32_MAX));
          const int32_t Lg = bayernr_lin2log_nearest(t.log, Gs);
          vlev = static_cast<int32_t>(static_cast<uint32_t>(vlev) - static_cast<uint32_t>(Lg));
          int level = 7;
          for (int i = 0; i < 7; ++i) {
            if (p.lu_level[i] >= vlev) {
              level = i;
              break;
            }
          }
          dv = divisor_of(ratio_of(level, cls), static_cast<int32_t>(fp), p.gauss_kparsq);
        } else {
          int level = 7;
          for (int i = 0; i < 7; ++i) {
            if (p.lu_level[i] >= vlev) {
              level = i;
              break;
            }
          }
          dv = divisors[level][cls];
        }

        // The centre: distance 0, weight 1024 x 256 / 256.
        int64_t A = 0, Ws = 0;
        if (1024 > p.thld_chanelw) {
          A = int64_t{Lc} * 1024;
          Ws = 1024;
        }
        for (int o = 0; o < kOffsetCount; ++o) {
          const Offset& off = kOffsets[o];
          if (cls != 0 && !off.rb) continue;
          const uint64_t D = dist[static_cast<size_t>(o) * width + c];
          const int64_t tt = mul_shift(static_cast<int64_t>(D), dv.M, dv.e);
          int64_t w;
          if (tt <= 0) {
            w = 1024;
          } else if (tt >= p.thld_diff) {
            w = 0;
          } else {
            w = exp_weight_lookup(t.exp_weight, static_cast<int32_t>(tt));
          }
          const int64_t spatial = off.corner ? p.gauss_weight0 : p.gauss_weight1;
          w = (spatial * w) / 256;
          if (w > p.thld_chanelw) {
            A += int64_t{win[static_cast<size_t>(kRadius + off.dy) * wp + static_cast<size_t>(x + off.dx)]} * w;
            Ws += w;
          }
        }
        const int64_t F = Ws == 0 ? 0 : A / Ws;
        const int32_t res = detail_return(p, Lc, F);
        const int64_t y = std::clamp<int64_t>(linear[static_cast<size_t>(res)], 0, outMax);
        dst[static_cast<size_t>(r) * width + c] = static_cast<Out>(y);
      }
    }
  });
}

}  // namespace

void bayernr_v1_filter16(const BayerNrV1Params& p, const BayerNrV1Tables& t, uint16_t* frame, int width, int height,
                         int pattern, int bitDepth) {
  if (p.pix_diff >= 0 && p.pix_diff <= 16383) {
    v1_filter<uint32_t, uint16_t, uint16_t>(p, t, frame, frame, width, height, pattern, bitDepth, false, nullptr);
  } else {
    v1_filter<uint64_t, uint16_t, uint16_t>(p, t, frame, frame, width, height, pattern, bitDepth, false, nullptr);
  }
}

void bayernr_v1_filter16(const BayerNrV1Params& p, const BayerNrV1Tables& t, const uint16_t* in, uint16_t* out,
                         int width, int height, int pattern, int bitDepth) {
  if (p.pix_diff >= 0 && p.pix_diff <= 16383) {
    v1_filter<uint32_t, uint16_t, uint16_t>(p, t, in, out, width, height, pattern, bitDepth, false, nullptr);
  } else {
    v1_filter<uint64_t, uint16_t, uint16_t>(p, t, in, out, width, height, pattern, bitDepth, false, nullptr);
  }
}

void bayernr_v1_filter32(const BayerNrV1Params& p, const BayerNrV1Tables& t, const uint32_t* in, uint32_t* out,
                         int width, int height, int pattern, int bitDepth, const uint16_t* weights) {
  if (p.pix_diff >= 0 && p.pix_diff <= 16383) {
    v1_filter<uint32_t, uint32_t, uint32_t>(p, t, in, out, width, height, pattern, bitDepth, true, weights);
  } else {
    v1_filter<uint64_t, uint32_t, uint32_t>(p, t, in, out, width, height, pattern, bitDepth, true, weights);
  }
}

}  // namespace pipesim
