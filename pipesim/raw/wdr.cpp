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

constexpr int kMaxRadius = 20;
constexpr int kHalfRows = 2;             // kernel rows dy = -2..2
constexpr int64_t kGainOne = 16384;      // 1.0 in the 14-bit gain domain
constexpr int64_t kGainLimit = 0x3FFFF;
constexpr int kCurveInputs = 16384;      // LP x 4 for 12-bit samples
constexpr int kGainTextLineBytes = 40;   // "gainOrig = %.8x gainClip = %.8x\n"

template <class T>
T* alloc_plane(size_t count) {
  return static_cast<T*>(checked_calloc(count, sizeof(T)));
}

int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Unsigned division that takes the 32-bit path when both operands fit.
inline uint64_t divide(uint64_t num, uint64_t den) {
  if (((num | den) >> 32) == 0) return static_cast<uint32_t>(num) / static_cast<uint32_t>(den);
  return num / den;
}

// A kernel row's tap weights 32 >> t fall with |dx|, so a row is a sum of
// nested boxes |dx| <= reach, each with the weight step at its edge.
struct Box {
  int rowPair;  // |dy|: 0 the centre row, 1 and 2 the rows above and below together
  int reach;
  uint32_t weight;
};

struct ScaleKernel {
  std::vector<Box> boxes;
  uint32_t norm;
  int shift;
};

int tap_shift(int dx, int dy, int radius) { return (4 * (std::abs(dx) + std::abs(dy))) / radius; }

ScaleKernel build_kernel(int scale, int radius) {
  ScaleKernel k;
  uint32_t total = 0;
  for (int dy = -kHalfRows; dy <= kHalfRows; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) total += 32u >> tap_shift(dx, dy, radius);
  }
  k.norm = (1u << (22 + scale)) / total;
  k.shift = 15 + scale;
  for (int d = 0; d <= kHalfRows; ++d) {
    for (int a = 0; a <= radius; ++a) {
      const uint32_t here = 32u >> tap_shift(a, d, radius);
      const uint32_t next = a == radius ? 0 : 32u >> tap_shift(a + 1, d, radius);
      if (here != next) k.boxes.push_back({d, a, here - next});
    }
  }
  return k;
}

void write_hex8(char* out, uint32_t v) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 7; i >= 0; --i) {
    out[i] = kDigits[v & 0xF];
    v >>= 4;
  }
}

inline uint16_t scale_sample(uint16_t sample, int64_t gain, int64_t outMax) {
  return static_cast<uint16_t>(std::clamp<int64_t>((sample * gain + 8192) >> 14, 0, outMax));
}

}  // namespace

void wdr_fixed_config(WdrConfig& c, int32_t callCount) {
  c = WdrConfig{};
  c.sampleBits = 12;
  c.lumaWeight[0] = 54;
  c.lumaWeight[1] = 183;
  c.lumaWeight[2] = 18;
  c.lumaOffset = 0;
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
  c.gainClip = 0xFFFF & ~0x3FF;
  c.outputOffset = 0;
  c.outputMax = 4095;
  c.localMode = callCount == 0 ? 0 : 1;
}

int wdr_blocks(int size) { return size <= 0 ? 0 : (size + 255) / 256; }

void wdr_smooth(const uint16_t* lp, uint32_t* s4, int width, int height, const WdrConfig& config) {
  if (width <= 0 || height <= 0) return;
  ScaleKernel kernels[kWdrScales];
  for (int k = 0; k < kWdrScales; ++k) kernels[k] = build_kernel(k, config.radius[k]);
  const size_t padded = static_cast<size_t>(width) + 2 * kMaxRadius;
  // Prefix sums of the centre row and of the row pairs at |dy| = 1, 2.
  std::vector<uint32_t> prefix[kHalfRows + 1];
  for (auto& p : prefix) p.assign(padded + 1, 0);
  std::vector<uint32_t> sum(static_cast<size_t>(width));
  std::vector<uint32_t> filtered[kWdrScales];
  for (auto& f : filtered) f.assign(static_cast<size_t>(width), 0);
  const auto row_of = [&](int y) { return lp + static_cast<size_t>(std::clamp(y, 0, height - 1)) * width; };

  for (int y = 0; y < height; ++y) {
    const uint16_t* rows[2 * kHalfRows + 1];
    for (int dy = -kHalfRows; dy <= kHalfRows; ++dy) rows[dy + kHalfRows] = row_of(y + dy);
    for (int d = 0; d <= kHalfRows; ++d) {
      const uint16_t* above = rows[kHalfRows - d];
      const uint16_t* below = rows[kHalfRows + d];
      uint32_t* p = prefix[d].data();
      for (size_t i = 0; i < padded; ++i) {
        const int x = std::clamp(static_cast<int>(i) - kMaxRadius, 0, width - 1);
        const uint32_t v = d == 0 ? above[x] : uint32_t{above[x]} + below[x];
        p[i + 1] = p[i] + v;
      }
    }
    for (int k = 0; k < kWdrScales; ++k) {
      std::fill(sum.begin(), sum.end(), 0u);
      for (const Box& b : kernels[k].boxes) {
        const uint32_t* hi = prefix[b.rowPair].data() + kMaxRadius + b.reach + 1;
        const uint32_t* lo = prefix[b.rowPair].data() + kMaxRadius - b.reach;
        const uint32_t w = b.weight;
        uint32_t* s = sum.data();
        for (int x = 0; x < width; ++x) s[x] += w * (hi[x] - lo[x]);
      }
      const uint32_t norm = kernels[k].norm;
      const int shift = kernels[k].shift;
      const uint32_t half = 1u << (shift - 1);
      uint32_t* f = filtered[k].data();
      for (int x = 0; x < width; ++x) f[x] = (((sum[x] + 16) >> 5) * norm + half) >> shift;
    }
    uint32_t* out = s4 + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      uint32_t g = filtered[0][x];
      for (int k = 1; k < kWdrScales; ++k) {
        const uint32_t e = filtered[k][x];
        const int64_t diff = std::abs(int64_t{e / 4} - int64_t{g / 4});
        if (diff > ((int64_t{g / 4} + config.acceptOffset) * config.acceptFactor) >> 8) break;
        g = e;
      }
      out[x] = g;
    }
  }
}

void wdr_block_means(const uint16_t* luma, int width, int height, int32_t* means) {
  const int bx = wdr_blocks(width), by = wdr_blocks(height);
  if (bx == 0 || by == 0) return;
  std::vector<int64_t> sums(static_cast<size_t>(bx) * by, 0);
  std::vector<int64_t> rowSums(static_cast<size_t>(bx));
  const int64_t extraX = int64_t{256} * bx - width;
  const int64_t extraY = int64_t{256} * by - height;
  for (int y = 0; y < height; ++y) {
    const uint16_t* row = luma + static_cast<size_t>(y) * width;
    std::fill(rowSums.begin(), rowSums.end(), 0);
    for (int x = 0; x < width; ++x) rowSums[x / 256] += row[x] & ~3;
    // The image is extended to whole blocks by repeating its last column and row.
    rowSums[bx - 1] += extraX * (row[width - 1] & ~3);
    const int64_t rowWeight = y == height - 1 ? 1 + extraY : 1;
    int64_t* blockRow = sums.data() + static_cast<size_t>(y / 256) * bx;
    for (int b = 0; b < bx; ++b) blockRow[b] += rowWeight * rowSums[b];
  }
  for (size_t b = 0; b < sums.size(); ++b) {
    int32_t m = static_cast<int16_t>(sums[b] >> 16) & ~3;
    if (m < 0) m = 0;
    if (m > 4094) m = 4095;
    means[b] = m;
  }
}

namespace {

void global_map(const uint32_t* s4, uint16_t* planes[3], uint16_t* gainPlane, size_t pixels,
                const WdrToneCurve& curve, const WdrConfig& c) {
  const auto gain_of = [&](int64_t x) {
    if (x == 0) return kGainOne;
    int64_t g = wdr_curve_lookup(curve, x) * kGainOne / x;
    g = std::min<int64_t>(std::min<int64_t>(g, kGainLimit), c.gainClip);
    return std::max<int64_t>(g, 0);  // a curve below zero darkens to black, no further
  };
  std::vector<int32_t> table(kCurveInputs);
  for (int x = 0; x < kCurveInputs; ++x) table[x] = static_cast<int32_t>(gain_of(x));
  for (size_t p = 0; p < pixels; ++p) {
    const int64_t gain = s4[p] < kCurveInputs ? table[s4[p]] : gain_of(s4[p]);
    gainPlane[p] = static_cast<uint16_t>(gain >> 4);
    for (int k = 0; k < 3; ++k) planes[k][p] = scale_sample(planes[k][p], gain, c.outputMax);
  }
}

struct BlockSpan {
  int lo, hi;   // block indices blended
  int64_t w;    // weight of hi, 0..511
};

BlockSpan block_span(int pos, int blocks) {
  const int64_t doubled = 2 * int64_t{pos} - 255;
  const int64_t q = floor_div(doubled, 512);
  return {static_cast<int>(std::max<int64_t>(q, 0)), static_cast<int>(std::min<int64_t>(q + 1, blocks - 1)),
          doubled - 512 * q};
}

void local_map(const uint32_t* s4, uint16_t* planes[3], uint16_t* gainPlane, int width, int height,
               const int32_t* means, const WdrConfig& c, std::FILE* text) {
  const int bx = wdr_blocks(width), by = wdr_blocks(height);
  std::vector<int32_t> scaled(static_cast<size_t>(bx) * by);
  for (size_t b = 0; b < scaled.size(); ++b) {
    const int64_t m = (int64_t{means[b]} * c.blockMeanFactor) >> 8;
    scaled[b] = static_cast<int32_t>(std::clamp<int64_t>(m, 0, 4095)) & ~3;
  }
  std::vector<BlockSpan> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) columns[x] = block_span(x, bx);
  std::vector<char> line(text ? static_cast<size_t>(width) * kGainTextLineBytes : 0);

  for (int y = 0; y < height; ++y) {
    const BlockSpan rowSpan = block_span(y, by);
    const int32_t* top = scaled.data() + static_cast<size_t>(rowSpan.lo) * bx;
    const int32_t* bottom = scaled.data() + static_cast<size_t>(rowSpan.hi) * bx;
    const int64_t D = rowSpan.w;
    char* t = line.data();
    for (int x = 0; x < width; ++x) {
      const size_t p = static_cast<size_t>(y) * width + x;
      const BlockSpan& col = columns[x];
      const int64_t E = col.w;
      const uint64_t L = s4[p] >> 2;
      const auto block_gain = [&](int32_t m) -> int64_t {
        const uint64_t d = L + static_cast<uint64_t>(c.localLumaOffset) + static_cast<uint64_t>(m);
        if (d == 0) return kGainOne;
        const uint64_t num = (((L * static_cast<uint64_t>(m)) >> 12) + c.localNumeratorOffset + 4096) << 14;
        return std::min<int64_t>(static_cast<int64_t>(divide(num, d)), kGainLimit);
      };
      const int64_t gtl = block_gain(top[col.lo]), gtr = block_gain(top[col.hi]);
      const int64_t gbl = block_gain(bottom[col.lo]), gbr = block_gain(bottom[col.hi]);
      const int64_t G = ((gtl * (512 - D) * (512 - E)) >> 18) + ((gtr * (512 - D) * E) >> 18) +
                        ((gbl * D * (512 - E)) >> 18) + ((gbr * D * E) >> 18);
      const int64_t toe = std::min<int64_t>(static_cast<int64_t>(divide(L << 14, c.toe + L)), kGainLimit);
      const int64_t gain = std::min<int64_t>((G * toe) >> 14, c.gainClip);
      if (text) {
        std::memcpy(t, "gainOrig = ", 11);
        write_hex8(t + 11, static_cast<uint32_t>(G));
        std::memcpy(t + 19, " gainClip = ", 12);
        write_hex8(t + 31, static_cast<uint32_t>(gain));
        t[39] = '\n';
        t += kGainTextLineBytes;
      }
      gainPlane[p] = static_cast<uint16_t>(gain >> 4);
      for (int k = 0; k < 3; ++k) planes[k][p] = scale_sample(planes[k][p], gain, c.outputMax);
    }
    if (text) std::fwrite(line.data(), 1, line.size(), text);
  }
}

}  // namespace

void wdr_kernel(const uint16_t* bgrIn, uint16_t* bgrOut, int width, int height, const WdrTables& tables,
                int32_t callCount, int32_t* prevStats, uint16_t* gainPlane, std::FILE* gainText) {
  if (width <= 0 || height <= 0) return;
  WdrConfig c;
  wdr_fixed_config(c, callCount);
  const size_t pixels = static_cast<size_t>(width) * height;
  const size_t blocks = static_cast<size_t>(wdr_blocks(width)) * wdr_blocks(height);
  uint16_t* r = alloc_plane<uint16_t>(pixels);
  uint16_t* g = alloc_plane<uint16_t>(pixels);
  uint16_t* b = alloc_plane<uint16_t>(pixels);
  uint16_t* luma = alloc_plane<uint16_t>(pixels);
  uint16_t* lp = alloc_plane<uint16_t>(pixels);
  uint32_t* s4 = alloc_plane<uint32_t>(pixels);
  int32_t* means = alloc_plane<int32_t>(blocks);

  for (size_t p = 0; p < pixels; ++p) {
    b[p] = bgrIn[3 * p];
    g[p] = bgrIn[3 * p + 1];
    r[p] = bgrIn[3 * p + 2];
    const int64_t y = (int64_t{c.lumaWeight[0]} * r[p] + int64_t{c.lumaWeight[1]} * g[p] +
                       int64_t{c.lumaWeight[2]} * b[p] + c.lumaOffset) >> 8;
    luma[p] = static_cast<uint16_t>(std::min<int64_t>(y, 4095));
    lp[p] = std::max({r[p], g[p], b[p]});
  }
  wdr_smooth(lp, s4, width, height, c);

  uint16_t* planes[3] = {r, g, b};
  if (c.localMode == 0) {
    global_map(s4, planes, gainPlane, pixels, tables.curve, c);
  } else {
    if (prevStats) std::memcpy(means, prevStats, blocks * sizeof(int32_t));
    local_map(s4, planes, gainPlane, width, height, means, c, gainText);
  }
  // This run's block means (of the luma before tone mapping) serve the next run.
  if (prevStats) wdr_block_means(luma, width, height, prevStats);

  for (size_t p = 0; p < pixels; ++p) {
    bgrOut[3 * p] = b[p];
    bgrOut[3 * p + 1] = g[p];
    bgrOut[3 * p + 2] = r[p];
  }
  for (void* plane : {static_cast<void*>(r), static_cast<void*>(g), static_cast<void*>(b), static_cast<void*>(luma),
                      static_cast<void*>(lp), static_cast<void*>(s4), static_cast<void*>(means)}) {
    std::free(plane);
  }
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
  std::FILE* text = m->wdr_config.localMode ? std::fopen("gainValue.dat", "wb") : nullptr;
  wdr_kernel(in->slotData[0], out->slotData[0], width, height, tables, m->handover.counter,
             static_cast<int32_t*>(m->handover.buffers[0]), m->wdr_gain_plane, text);
  if (text) std::fclose(text);
  gain_collect_wdr(m->hdr, m->wdr_gain_plane, in->slotData[0], out->slotData[0], 10);
  std::free(m->wdr_gain_plane);
  m->wdr_gain_plane = nullptr;
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
