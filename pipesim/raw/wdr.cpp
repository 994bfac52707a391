/*
 * Scales the three samples of every pixel by one gain, chosen from a smoothed copy of the frame's
 * per-pixel maximum. wdr_kernel streams rows: a ring of five rows of maxima feeds Smoother, whose
 * S4 value goes to GlobalGains or LocalGains for a 14-bit gain. BlockSums gathers luma from the
 * same rows and hands its means over at the end, once the means of the run before have been used.
 * processing loads the tables and owns the gain plane around that call. wdr_smooth and
 * wdr_block_means drive the same row classes over whole planes.
 */
#include "pipesim/raw/wdr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"

namespace pipesim {

namespace {

// Padding on each side of the prefix sums; a configured radius above this would index outside
// them.
constexpr int kMaxRadius = 20;
constexpr int kHalfRows = 2;             // kernel rows dy = -2..2
constexpr int64_t kGainOne = 16384;      // 1.0 in the 14-bit gain domain
// Just under 16.0 in the gain domain (262143 / 16384).
constexpr int64_t kGainLimit = 0x3FFFF;
constexpr int kCurveInputs = 16384;      // LP x 4 for 12-bit samples
constexpr int kGainTextLineBytes = 40;   // "gainOrig = %.8x gainClip = %.8x\n"

// The count is in elements, not bytes. The memory is released with std::free, so T has to be a
// plain type that needs no constructor.
template <class T>
T* alloc_plane(size_t count) {
  return static_cast<T*>(checked_calloc(count, sizeof(T)));
}

// C++ division truncates towards zero, so a negative quotient with a remainder is lowered by one:
// -255 by 512 gives -1, not 0. b has to be positive.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Unsigned division that takes the 32-bit path when both operands fit.
inline uint64_t divide(uint64_t num, uint64_t den) {
  // The OR has a high bit if either operand has one, so a single test covers both. With 12-bit L
  // and means the numerator stays under 2^27 and takes this path. den must not be zero.
  if (((num | den) >> 32) == 0) return static_cast<uint32_t>(num) / static_cast<uint32_t>(den);
  return num / den;
}

// A kernel row's tap weights 32 >> t fall with |dx|, so a row is a sum of
// nested boxes |dx| <= reach, each with the weight step at its edge.
struct Box {
  int rowPair;  // |dy|: 0 the centre row, 1 and 2 the rows above and below together
  int reach;
  uint32_t weight;
  int shift;    // log2 of the weight, -1 when it is no power of two
};

// The boxes carry unnormalised weights; norm and shift turn their sum, already divided by 32, into
// four times the weighted mean.
struct ScaleKernel {
  std::vector<Box> boxes;
  uint32_t norm;
  int shift;
};

// A tap halves each time |dx| + |dy| grows by a quarter of the radius. With radius 5, dx = 0..5 on
// the centre row gives shifts 0, 0, 1, 2, 3, 4, hence weights 32, 32, 16, 8, 4, 2.
int tap_shift(int dx, int dy, int radius) { return (4 * (std::abs(dx) + std::abs(dy))) / radius; }

ScaleKernel build_kernel(int scale, int radius) {
  ScaleKernel k;
  uint32_t total = 0;
  for (int dy = -kHalfRows; dy <= kHalfRows; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) total += 32u >> tap_shift(dx, dy, radius);
  }
  // norm / 2^shift approximates 4 * 32 / total, the 32 making up for the >> 5 in Smoother::row.
  // Scale 0 with radius 5 has total 448, so norm is 4194304 / 448 = 9362 and shift 15; a flat 4095
  // then gives 57330 * 9362, which rounds to 16380 = 4 * 4095.
  k.norm = (1u << (22 + scale)) / total;
  k.shift = 15 + scale;
  for (int d = 0; d <= kHalfRows; ++d) {
    for (int a = 0; a <= radius; ++a) {
      const uint32_t here = 32u >> tap_shift(a, d, radius);
      const uint32_t next = a == radius ? 0 : 32u >> tap_shift(a + 1, d, radius);
      // Column a is covered by the boxes of reach a and more, so their weights add up to its tap.
      // On the centre row at radius 5 the reaches 1 to 5 weigh 16, 8, 4, 2, 2: 32 in total at dx =
      // 1 and 16 at dx = 2. Equal neighbours give 0 and need no box.
      const uint32_t w = here - next;
      if (w != 0) k.boxes.push_back({d, a, w, (w & (w - 1)) == 0 ? __builtin_ctz(w) : -1});
    }
  }
  return k;
}

// Fills from the last digit backwards, so leading zeros are kept and exactly eight characters are
// written, with no terminator.
void write_hex8(char* out, uint32_t v) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 7; i >= 0; --i) {
    out[i] = kDigits[v & 0xF];
    v >>= 4;
  }
}

// Adding 8192, half of 1.0, rounds to nearest: 100 at gain 24576 (1.5) gives 2465792 >> 14 = 150.
// At gain 16384 a sample up to outMax comes back unchanged.
inline uint16_t scale_sample(uint16_t sample, int64_t gain, int64_t outMax) {
  return static_cast<uint16_t>(std::clamp<int64_t>((sample * gain + 8192) >> 14, 0, outMax));
}

}  // namespace

// callCount affects localMode alone, so equal counts give equal configurations; processing and
// wdr_kernel each fill their own and depend on that.
void wdr_fixed_config(WdrConfig& c, int32_t callCount) {
  c = WdrConfig{};
  c.sampleBits = 12;
  // The weights add to 255, not 256, so a grey of 4095 gives luma 4079.
  c.lumaWeight[0] = 54;
  c.lumaWeight[1] = 183;
  c.lumaWeight[2] = 18;
  c.lumaOffset = 0;
  // Ascending, because Smoother::row tries the scales from fine to coarse; none may exceed
  // kMaxRadius.
  const int32_t radii[kWdrScales] = {5, 8, 13, 20};
  std::copy(radii, radii + kWdrScales, c.radius);
  c.kernelRows = 5;
  c.acceptFactor = 12;
  c.acceptOffset = 0;
  c.blockSize = 256;
  c.blockMeanMax = 4095;
  c.curveInputBits = 12;
  c.curveSegmentOffset = 3;
  c.localLumaOffset = 0;
  c.localNumeratorOffset = 0;
  c.toe = 192;
  c.blockMeanFactor = 256;
  // 64512, or 3.9375 in 14-bit gains. It also keeps gain >> 4 at 4032 or less, within the 16-bit
  // gain plane.
  c.gainClip = 0xFFFF & ~0x3FF;
  c.outputOffset = 0;
  c.outputMax = 4095;
  c.localMode = callCount == 0 ? 0 : 1;
}

int wdr_blocks(int size) { return size <= 0 ? 0 : (size + 255) / 256; }

// A 1920 x 1080 frame has 8 x 5 blocks and needs 160 bytes.
size_t wdr_stats_bytes(int width, int height) {
  return static_cast<size_t>(wdr_blocks(width)) * wdr_blocks(height) * sizeof(int32_t);
}

namespace {

// Smooths one row at a time from the five low-pass rows around it.
class Smoother {
 public:
  // Kernels and scratch rows are set up once for one width. row() overwrites the scratch rows, so
  // concurrent calls cannot share an instance.
  Smoother(int width, const WdrConfig& config) : width_(width), config_(config) {
    for (int k = 0; k < kWdrScales; ++k) kernels_[k] = build_kernel(k, config.radius[k]);
    const size_t padded = static_cast<size_t>(width) + 2 * kMaxRadius;
    for (auto& p : prefix_) p.assign(padded + 1, 0);
    sum_.assign(static_cast<size_t>(width), 0);
    for (auto& f : filtered_) f.assign(static_cast<size_t>(width), 0);
  }

  // rows[0..4]: the rows y - 2 .. y + 2 (edge rows repeated).
  void row(const uint16_t* const rows[2 * kHalfRows + 1], uint32_t* s4) {
    const int width = width_;
    // p[i] is the sum of the first i padded entries, so a box of any reach costs one subtraction
    // per pixel. Rows at equal distance above and below have equal taps and are added together;
    // for d = 0 both pointers name the centre row, which must count once.
    for (int d = 0; d <= kHalfRows; ++d) {
      const uint16_t* above = rows[kHalfRows - d];
      const uint16_t* below = rows[kHalfRows + d];
      uint32_t* p = prefix_[d].data();
      uint32_t run = 0;
      // Columns outside repeat the edge columns.
      const uint32_t left = d == 0 ? above[0] : uint32_t{above[0]} + below[0];
      const uint32_t right = d == 0 ? above[width - 1] : uint32_t{above[width - 1]} + below[width - 1];
      size_t i = 0;
      p[0] = 0;
      for (int k = 0; k < kMaxRadius; ++k, ++i) p[i + 1] = run += left;
      if (d == 0) {
        for (int x = 0; x < width; ++x, ++i) p[i + 1] = run += above[x];
      } else {
        for (int x = 0; x < width; ++x, ++i) p[i + 1] = run += uint32_t{above[x]} + below[x];
      }
      for (int k = 0; k < kMaxRadius; ++k, ++i) p[i + 1] = run += right;
    }
    for (int k = 0; k < kWdrScales; ++k) {
      uint32_t* sum = sum_.data();
      // The first box assigns instead of adding, which replaces what the previous scale left in
      // sum_; the fill below does so when there are no boxes.
      bool first = true;
      for (const Box& b : kernels_[k].boxes) {
        // Pixel x sits at padded index x + 20, so hi[x] - lo[x] covers x - reach to x + reach.
        // With reach 5 at x = 0 that is p[26] - p[15]: eleven columns, five of them left padding.
        const uint32_t* hi = prefix_[b.rowPair].data() + kMaxRadius + b.reach + 1;
        const uint32_t* lo = prefix_[b.rowPair].data() + kMaxRadius - b.reach;
        // Weights are powers of two for radii of 4 and more: shifts, same result mod 2^32.
        if (b.shift >= 0) {
          const int sh = b.shift;
          if (first) {
            for (int x = 0; x < width; ++x) sum[x] = (hi[x] - lo[x]) << sh;
          } else {
            for (int x = 0; x < width; ++x) sum[x] += (hi[x] - lo[x]) << sh;
          }
        } else {
          const uint32_t w = b.weight;
          if (first) {
            for (int x = 0; x < width; ++x) sum[x] = w * (hi[x] - lo[x]);
          } else {
            for (int x = 0; x < width; ++x) sum[x] += w * (hi[x] - lo[x]);
          }
        }
        first = false;
      }
      if (first) std::fill(sum, sum + width, 0u);
      const uint32_t norm = kernels_[k].norm;
      const int shift = kernels_[k].shift;
      const uint32_t half = 1u << (shift - 1);
      uint32_t* f = filtered_[k].data();
      // The 32-bit product holds 12-bit samples but no thirteenth bit: at scale 3 a flat 4095
      // reaches about 4095 * 2^20, and half adds 2^17, just under 2^32.
      for (int x = 0; x < width; ++x) f[x] = (((sum[x] + 16) >> 5) * norm + half) >> shift;
    }
    for (int x = 0; x < width; ++x) {
      // Moves to a coarser scale while it agrees with the last accepted one; the first mismatch
      // ends the search, so smoothing does not spread across an edge. At g / 4 = 1000 the
      // tolerance is 12000 >> 8 = 46; below 22 it is 0 and the quarters must be equal.
      uint32_t g = filtered_[0][x];
      for (int k = 1; k < kWdrScales; ++k) {
        const uint32_t e = filtered_[k][x];
        const int64_t diff = std::abs(int64_t{e / 4} - int64_t{g / 4});
        if (diff > ((int64_t{g / 4} + config_.acceptOffset) * config_.acceptFactor) >> 8) break;
        g = e;
      }
      s4[x] = g;
    }
  }

 private:
  int width_;
  WdrConfig config_;
  ScaleKernel kernels_[kWdrScales];
  std::vector<uint32_t> prefix_[kHalfRows + 1];  // centre row, row pairs at |dy| = 1, 2
  std::vector<uint32_t> sum_;
  std::vector<uint32_t> filtered_[kWdrScales];
};

// Block sums of a frame fed row by row; the frame is extended to whole blocks
// by repeating its last column and row.
class BlockSums {
 public:
  // Both sizes must be positive, since add_row reads the last column and the last block.
  BlockSums(int width, int height)
      : width_(width), height_(height), bx_(wdr_blocks(width)), sums_(static_cast<size_t>(bx_) * wdr_blocks(height), 0),
        rowSums_(static_cast<size_t>(bx_)) {}

  // Each row has to be added exactly once, in any order: the last one is recognised by its number.
  void add_row(int y, const uint16_t* luma) {
    std::fill(rowSums_.begin(), rowSums_.end(), 0);
    for (int x = 0; x < width_; ++x) rowSums_[x / 256] += luma[x] & ~3;
    // Adds the last column once for each column the block lacks: width 300 has 44 real columns in
    // block 1 and gets 512 - 300 = 212 copies.
    rowSums_[bx_ - 1] += (int64_t{256} * bx_ - width_) * (luma[width_ - 1] & ~3);
    // Height 300 likewise gives the last row weight 1 + 512 - 300 = 213. Every block total thus
    // stands for 65536 samples, which lets means() divide by a shift.
    const int64_t rowWeight = y == height_ - 1 ? 1 + int64_t{256} * wdr_blocks(height_) - height_ : 1;
    int64_t* blockRow = sums_.data() + static_cast<size_t>(y / 256) * bx_;
    for (int b = 0; b < bx_; ++b) blockRow[b] += rowWeight * rowSums_[b];
  }

  void means(int32_t* out) const {
    for (size_t b = 0; b < sums_.size(); ++b) {
      // Means are multiples of 4 apart from the ceiling 4095, which LocalGains masks down to 4092.
      int32_t m = static_cast<int16_t>(sums_[b] >> 16) & ~3;
      if (m < 0) m = 0;
      if (m > 4094) m = 4095;
      out[b] = m;
    }
  }

 private:
  // bx_ has to stay declared before the vectors: members initialise in declaration order, and the
  // vector sizes use it.
  int width_, height_, bx_;
  std::vector<int64_t> sums_;
  std::vector<int64_t> rowSums_;
};

}  // namespace

void wdr_smooth(const uint16_t* lp, uint32_t* s4, int width, int height, const WdrConfig& config) {
  if (width <= 0 || height <= 0) return;
  Smoother smoother(width, config);
  for (int y = 0; y < height; ++y) {
    const uint16_t* rows[2 * kHalfRows + 1];
    for (int dy = -kHalfRows; dy <= kHalfRows; ++dy) {
      // Clamping repeats edge rows: y = 0 gets rows 0, 0, 0, 1, 2, and a plane one row high gets
      // its single row five times.
      rows[dy + kHalfRows] = lp + static_cast<size_t>(std::clamp(y + dy, 0, height - 1)) * width;
    }
    smoother.row(rows, s4 + static_cast<size_t>(y) * width);
  }
}

// means needs room for wdr_stats_bytes(width, height) bytes and is left untouched when a size is
// zero or negative.
void wdr_block_means(const uint16_t* luma, int width, int height, int32_t* means) {
  if (width <= 0 || height <= 0) return;
  BlockSums sums(width, height);
  for (int y = 0; y < height; ++y) sums.add_row(y, luma + static_cast<size_t>(y) * width);
  sums.means(means);
}

namespace {

// Zeroed work memory of the run; "Malloc Fail!" ends the process.
template <class T>
class WorkBuffer {
 public:
  explicit WorkBuffer(size_t count) : data_(alloc_plane<T>(count)) {}
  ~WorkBuffer() { std::free(data_); }
  // A copy would free the same block a second time.
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  T* get() const { return data_; }

 private:
  T* data_;
};

// Global map: the gain of every S4 value of the curve's input range, once per run.
class GlobalGains {
 public:
  // The curve is kept by reference and has to outlive this object.
  GlobalGains(const WdrToneCurve& curve, const WdrConfig& config) : curve_(curve), clip_(config.gainClip) {
    table_.resize(kCurveInputs);
    for (int x = 0; x < kCurveInputs; ++x) table_[x] = static_cast<int32_t>(compute(x));
  }
  // 12-bit samples give S4 up to 16380, inside the table; larger values are computed on the spot
  // by the same formula.
  int64_t gain(uint32_t s4) const { return s4 < kCurveInputs ? table_[s4] : compute(s4); }

 private:
  int64_t compute(int64_t x) const {
    if (x == 0) return kGainOne;
    // The curve value and x share one scale, so their ratio is the gain: 1500 at x = 1000 gives
    // 1500 * 16384 / 1000 = 24576, or 1.5.
    int64_t g = wdr_curve_lookup(curve_, x) * kGainOne / x;
    g = std::min<int64_t>(std::min<int64_t>(g, kGainLimit), clip_);
    return std::max<int64_t>(g, 0);  // a curve below zero darkens to black, no further
  }
  const WdrToneCurve& curve_;
  int64_t clip_;
  std::vector<int32_t> table_;
};

struct BlockSpan {
  int lo, hi;   // block indices blended
  int64_t w;    // weight of hi, 0..511
};

// Doubled coordinates put block centres at 255 + 512 k; they may be negative.
BlockSpan block_span(int pos, int blocks) {
  // pos 128 gives 1, so blocks 0 and 1 with weight 1 for block 1; by pos 383 that weight has grown
  // to 511. pos 0 gives -255, where the floor of -1 keeps the weight positive at 257 and both
  // indices clamp to block 0.
  const int64_t doubled = 2 * int64_t{pos} - 255;
  const int64_t q = floor_div(doubled, 512);
  return {static_cast<int>(std::max<int64_t>(q, 0)), static_cast<int>(std::min<int64_t>(q + 1, blocks - 1)),
          doubled - 512 * q};
}

// Local map: the previous run's block means around each pixel against its L.
// Block gains depend only on (L, mean): tables over L for each mean present,
// and one for the toe factor, are built once per run.
class LocalGains {
 public:
  LocalGains(const int32_t* means, int width, int height, const WdrConfig& config, bool used)
      : config_(config), bx_(wdr_blocks(width)), by_(wdr_blocks(height)) {
    // Outside local mode nothing is built, and start_row and gains must not be called.
    if (!used) return;
    scaled_.resize(static_cast<size_t>(bx_) * by_);
    for (size_t b = 0; b < scaled_.size(); ++b) {
      const int64_t m = (int64_t{means[b]} * config.blockMeanFactor) >> 8;
      // Multiples of 4 up to 4092 leave 1024 possible values, one slot of byMean_ each; blocks
      // with equal means share a table.
      scaled_[b] = static_cast<int32_t>(std::clamp<int64_t>(m, 0, 4095)) & ~3;
      auto& table = byMean_[scaled_[b] >> 2];
      if (table.empty()) {
        table.resize(kTableSize);
        for (uint64_t L = 0; L < kTableSize; ++L) table[L] = static_cast<int32_t>(block_gain(L, scaled_[b]));
      }
    }
    toe_.resize(kTableSize);
    for (uint64_t L = 0; L < kTableSize; ++L) toe_[L] = static_cast<int32_t>(toe(L));
    columns_.resize(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) columns_[x] = block_span(x, bx_);
  }

  // Has to run before gains() for the row, which reads the two block rows and the weight set here.
  void start_row(int y) {
    const BlockSpan span = block_span(y, by_);
    top_ = scaled_.data() + static_cast<size_t>(span.lo) * bx_;
    bottom_ = scaled_.data() + static_cast<size_t>(span.hi) * bx_;
    rowWeight_ = span.w;
  }

  // The blended gain G and the gain after the toe factor and the clip.
  void gains(int x, uint32_t s4, int64_t* blended, int64_t* clipped) const {
    const BlockSpan& col = columns_[x];
    const int64_t D = rowWeight_, E = col.w;
    const uint64_t L = s4 >> 2;
    const int64_t gtl = lookup(L, top_[col.lo]), gtr = lookup(L, top_[col.hi]);
    const int64_t gbl = lookup(L, bottom_[col.lo]), gbr = lookup(L, bottom_[col.hi]);
    // The four weights add to 512 * 512 = 2^18, hence the shift. Each term drops its fraction
    // before the sum, so four equal gains can blend to as much as 3 less; a single shift at the
    // end would change the results.
    const int64_t G = ((gtl * (512 - D) * (512 - E)) >> 18) + ((gtr * (512 - D) * E) >> 18) +
                      ((gbl * D * (512 - E)) >> 18) + ((gbr * D * E) >> 18);
    const int64_t t = L < kTableSize ? toe_[L] : toe(L);
    *blended = G;
    *clipped = std::min<int64_t>((G * t) >> 14, config_.gainClip);
  }

 private:
  static constexpr uint64_t kTableSize = 16384;  // L of 16-bit low-pass values

  int64_t lookup(uint64_t L, int32_t m) const {
    // Tables exist just for the means in scaled_, so m must come from there.
    return L < kTableSize ? byMean_[m >> 2][L] : block_gain(L, m);
  }
  int64_t block_gain(uint64_t L, int32_t m) const {
    const uint64_t d = L + static_cast<uint64_t>(config_.localLumaOffset) + static_cast<uint64_t>(m);
    // A black pixel in a black block has no ratio; it gets 1.0 instead of a division by zero.
    if (d == 0) return kGainOne;
    // The gain is (L * m / 4096 + 4096) / (L + m), which falls as the pixel or its surroundings
    // brighten. L = m = 1000 gives (244 + 4096) << 14 over 2000 = 35553, about 2.17; L = m = 4092
    // gives 16381, about 1.0.
    const uint64_t num = (((L * static_cast<uint64_t>(m)) >> 12) + config_.localNumeratorOffset + 4096) << 14;
    return std::min<int64_t>(static_cast<int64_t>(divide(num, d)), kGainLimit);
  }
  int64_t toe(uint64_t L) const {
    // L / (L + toe) holds back the gain of dark pixels: 0 at L = 0, one half at L = 192, about
    // 0.96 at L = 4095.
    return std::min<int64_t>(static_cast<int64_t>(divide(L << 14, config_.toe + L)), kGainLimit);
  }

  // Held by reference, so the configuration must outlive this object.
  const WdrConfig& config_;
  int bx_, by_;
  std::vector<int32_t> scaled_;
  std::vector<int32_t> byMean_[1024];  // by mean / 4
  std::vector<int32_t> toe_;
  std::vector<BlockSpan> columns_;
  const int32_t* top_ = nullptr;
  const int32_t* bottom_ = nullptr;
  int64_t rowWeight_ = 0;
};

}  // namespace

void wdr_kernel(const uint16_t* bgrIn, uint16_t* bgrOut, int width, int height, const WdrTables& tables,
                int32_t callCount, int32_t* prevStats, uint16_t* gainPlane, std::FILE* gainText) {
  if (width <= 0 || height <= 0) return;
  WdrConfig c;
  wdr_fixed_config(c, callCount);
  const size_t w = static_cast<size_t>(width);
  const size_t blocks = static_cast<size_t>(wdr_blocks(width)) * wdr_blocks(height);
  // The frame is streamed by rows: low-pass rows in a ring of five, the luma,
  // S4 and text of the current row.
  constexpr int kRing = 2 * kHalfRows + 1;
  WorkBuffer<uint16_t> lpRing(kRing * w);
  WorkBuffer<uint16_t> luma(w);
  WorkBuffer<uint32_t> s4(w);
  WorkBuffer<int32_t> previous(blocks);
  WorkBuffer<char> text(gainText ? w * kGainTextLineBytes : 1);
  // Without prevStats the local map works with means of 0.
  if (c.localMode && prevStats) std::memcpy(previous.get(), prevStats, blocks * sizeof(int32_t));

  Smoother smoother(width, c);
  BlockSums sums(width, height);
  const GlobalGains global(tables.curve, c);
  LocalGains local(previous.get(), width, height, c, c.localMode != 0);
  const auto pixel_row = [&](int y) { return bgrIn + 3 * w * static_cast<size_t>(y); };
  int lpRows = 0;  // rows of LP computed so far

  for (int y = 0; y < height; ++y) {
    // LP row n lives in slot n % 5. y = 0 fills rows 0 to 2; after that row y + 2 takes the slot
    // of row y - 3, which is no longer needed.
    for (; lpRows <= std::min(y + kHalfRows, height - 1); ++lpRows) {
      const uint16_t* px = pixel_row(lpRows);
      uint16_t* lp = lpRing.get() + static_cast<size_t>(lpRows % kRing) * w;
      // The largest sample, not the luma, steers the gain, because that channel reaches the output
      // limit first.
      for (size_t x = 0; x < w; ++x) lp[x] = std::max({px[3 * x], px[3 * x + 1], px[3 * x + 2]});
    }
    const uint16_t* rows[kRing];
    for (int d = 0; d < kRing; ++d) {
      rows[d] = lpRing.get() + static_cast<size_t>(std::clamp(y + d - kHalfRows, 0, height - 1) % kRing) * w;
    }
    smoother.row(rows, s4.get());

    const uint16_t* px = pixel_row(y);
    for (size_t x = 0; x < w; ++x) {
      // Pixels are stored B, G, R while the weights run R, G, B, so the indices go in opposite
      // directions.
      const int64_t v = (int64_t{c.lumaWeight[0]} * px[3 * x + 2] + int64_t{c.lumaWeight[1]} * px[3 * x + 1] +
                         int64_t{c.lumaWeight[2]} * px[3 * x] + c.lumaOffset) >> 8;
      luma.get()[x] = static_cast<uint16_t>(std::min<int64_t>(v, 4095));
    }
    // Done in both modes, so a global run already leaves means for the local run after it.
    sums.add_row(y, luma.get());

    uint16_t* gains = gainPlane + w * static_cast<size_t>(y);
    // Row y has by now gone into the ring and the luma, and each sample is read before its own
    // place is written, so bgrOut may be the same plane as bgrIn.
    uint16_t* outRow = bgrOut + 3 * w * static_cast<size_t>(y);
    if (c.localMode == 0) {
      for (size_t x = 0; x < w; ++x) {
        const int64_t gain = global.gain(s4.get()[x]);
        // Goes from 1/16384 to 1/1024 steps: 1.0 is stored as 1024.
        gains[x] = static_cast<uint16_t>(gain >> 4);
        for (int k = 0; k < 3; ++k) outRow[3 * x + k] = scale_sample(px[3 * x + k], gain, c.outputMax);
      }
      continue;
    }
    local.start_row(y);
    char* t = text.get();
    for (size_t x = 0; x < w; ++x) {
      int64_t blended, gain;
      local.gains(static_cast<int>(x), s4.get()[x], &blended, &gain);
      if (gainText) {
        // The fields fill the 40 bytes exactly: 11 + 8 + 12 + 8 and the newline. A change to
        // either label moves every offset after it.
        std::memcpy(t, "gainOrig = ", 11);
        write_hex8(t + 11, static_cast<uint32_t>(blended));
        std::memcpy(t + 19, " gainClip = ", 12);
        write_hex8(t + 31, static_cast<uint32_t>(gain));
        t[39] = '\n';
        t += kGainTextLineBytes;
      }
      gains[x] = static_cast<uint16_t>(gain >> 4);
      for (int k = 0; k < 3; ++k) outRow[3 * x + k] = scale_sample(px[3 * x + k], gain, c.outputMax);
    }
    if (gainText) std::fwrite(text.get(), 1, w * kGainTextLineBytes, gainText);
  }
  // This run's block means (of the luma before tone mapping) serve the next run.
  if (prevStats) sums.means(prevStats);
}

int vxisp_wdr::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_wdr*>(object);
  module_enter(m, in, out);
  if (m->enable == 0) {
    module_leave(m, out);
    return 0;
  }
  wdr_fixed_config(m->wdr_config, m->handover.counter);
  const int width = m->hdr.width, height = m->hdr.height;
  // A negative size counts as 0 instead of becoming a huge unsigned number.
  const size_t pixels = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  WdrTables tables;
  if (!wdr_load_tables(kWdrToneCurvePath, kWdrNonlinearPath, &tables)) {
    // Without its tables the stage leaves the frame as it is.
    std::memcpy(out->slotData[0], in->slotData[0], pixels * 6);
    module_leave(m, out);
    return 0;
  }
  m->wdr_gain_plane = alloc_plane<uint16_t>(pixels);
  std::fill(m->wdr_gain_plane, m->wdr_gain_plane + pixels, uint16_t{1024});
  // A failed open leaves null, which wdr_kernel takes as no text wanted, so the frame is still
  // processed.
  std::FILE* text = m->wdr_config.localMode ? std::fopen("gainValue.dat", "wb") : nullptr;
  // A handover buffer too small for this frame is passed as null: no means are read from it and
  // none are stored for the next run.
  wdr_kernel(in->slotData[0], out->slotData[0], width, height, tables, m->handover.counter,
             m->handover.bytes[0] >= wdr_stats_bytes(width, height) ? static_cast<int32_t*>(m->handover.buffers[0])
                                                                    : nullptr,
             m->wdr_gain_plane, text);
  if (text) std::fclose(text);
  gain_collect_wdr(m->hdr, m->wdr_gain_plane, in->slotData[0], out->slotData[0], 10);
  // Freed after gain_collect_wdr has been given the plane, then cleared so that the struct keeps
  // no dangling pointer.
  std::free(m->wdr_gain_plane);
  m->wdr_gain_plane = nullptr;
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
