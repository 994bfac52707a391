#pragma once
// The plane operations of the sharpening stage: edge replication, the
// luma-guided bilateral filter (kernel in 1/64, or the fine variant in 1/4), the
// two detail extractors with their luma-dependent clamps and clips, the
// low-pass/detail split, and the tables and luma maps they share. Signed
// 16-bit planes addressed by the region's top-left sample and a stride; the
// windows are read without bounds checks, so callers pad their planes.

#include <cstddef>
#include <cstdint>

namespace pipesim {

// R[k] = round(256 exp(-(k/4)^2)), k = 0..10.
void sharp_range_table(int16_t r[11]);
// T[k] = round(S (1 - (1 - k/16)^4)^4), k = 0..16.
void sharp_strength_curve(int scale, int16_t t[17]);

// s / 2^k rounded half away from zero.
inline int32_t sharp_round_shift(int64_t s, int k) {
  const int64_t half = int64_t{1} << (k - 1);
  return s > 0 ? static_cast<int32_t>((s + half) >> k) : -static_cast<int32_t>((-s + half) >> k);
}

// A range weight shift as the registers give it, kept inside 0..31.
int sharp_shift(int32_t shift);

void pad_replicate(int16_t* plane, ptrdiff_t stride, int paddedRows, int padCols, int padRows);

// Luma map: curve_interp of each luma over the 8 luma points and 8 curve
// values, read from a table over 0..fullScale built once per call.
class SharpLumaMap {
 public:
  SharpLumaMap(const int16_t points[8], const int32_t values[8], int fullScale);
  ~SharpLumaMap();
  SharpLumaMap(const SharpLumaMap&) = delete;
  SharpLumaMap& operator=(const SharpLumaMap&) = delete;
  int16_t operator()(int16_t luma) const {
    return luma >= 0 && luma <= fullScale_ ? static_cast<int16_t>(table_[luma]) : slow(luma);
  }
  // rows x cols of map values for a luma region.
  void fill(const int16_t* luma, ptrdiff_t lumaStride, int16_t* out, ptrdiff_t outStride, int rows, int cols) const;

 private:
  int16_t slow(int16_t luma) const;
  int16_t points_[8];
  int32_t values_[8];
  int fullScale_;
  int32_t* table_;
};

struct SharpBilateralArgs {
  const int16_t* values;
  const int16_t* guide;
  int16_t* out;
  const int16_t* sigma;
  ptrdiff_t valuesStride, guideStride, outStride, sigmaStride;
  int rows, cols;
  const int16_t* kernel;
  int colRadius, rowRadius;
  const int16_t* mask;
  const int16_t* range;  // R
  int shift;
};

// |s| / w rounded toward zero with the sign of s, for n positions (w = 0 counts
// as 1, and with fine set s is then the centre value). The quotient goes
// through doubles, which is exact for 32-bit operands; s = -2^31 counts as
// -(2^31 - 1). Shared with the demosaic's bilateral filter.
void bilateral_quotient_row(int n, const int32_t* __restrict wsum, const int32_t* __restrict sum,
                            const int16_t* __restrict centre, int32_t fine, int16_t* __restrict out);

void sharp_bilateral(const SharpBilateralArgs& a);
void sharp_bilateral_fine(const SharpBilateralArgs& a);

void sharp_mf_detail(const int16_t* window, const int16_t* centre, int16_t* out, ptrdiff_t lumaStride,
                     ptrdiff_t mapStride, int rows, int cols, const int16_t* kernel, int radius, int32_t lratio,
                     int32_t hratio, int32_t ratio, const int16_t* posClip, const int16_t* negClip, int depth);

void sharp_hf_detail(const int16_t* window, const int16_t* prefiltered, int16_t* out, ptrdiff_t lumaStride,
                     ptrdiff_t mapStride, int rows, int cols, const int16_t* kernel, int radius, int32_t lratio,
                     int32_t hratio, int32_t ratio, const int16_t* clip, int depth);

void sharp_split(const int16_t* luma, const int16_t* prefiltered, int16_t* detail, int16_t* low, ptrdiff_t lumaStride,
                 ptrdiff_t prefilteredStride, ptrdiff_t outStride, int rows, int cols, const int16_t* kernel,
                 int radius);

// 3x3 kernels from centre, edge and corner.
void sharp_kernel_3x3(const int32_t fields[3], int16_t kernel[9]);
// 5x5 kernels from the fields of (2,2), (1,2), (1,1), (0,2), (0,1), (0,0).
void sharp_kernel_5x5(const int32_t fields[6], int16_t kernel[25]);

}  // namespace pipesim
