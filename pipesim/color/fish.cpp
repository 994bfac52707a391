#include "pipesim/color/fish.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/frame_helpers.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

void fish_cubic_weights(int fraction, float weights[4]) {
  const float u = static_cast<float>(fraction) / 128.0f;
  const double a = 1.0 + u, b = 1.0 - u, c = 2.0 - u;
  weights[0] = static_cast<float>(4.0 - 8.0 * a + 5.0 * a * a - a * a * a);
  weights[1] = 1.0f - 2.0f * u * u + u * u * u;
  weights[2] = static_cast<float>(1.0 - 2.0 * b * b + b * b * b);
  weights[3] = static_cast<float>(4.0 - 8.0 * c + 5.0 * c * c - c * c * c);
}

namespace {

// A source position: 16-bit integer part (as the block sees it) and 7-bit fraction.
struct MeshPoint {
  int32_t x, y;  // 128 x integer part + fraction
};

// The low 8 bits of each sample.
PIPESIM_INT_ROW_LOOP
void low_bytes(const uint16_t* __restrict in, uint8_t* __restrict out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(in[i]);
}

class FishFrame {
 public:
  FishFrame(const uint16_t* in, int width, int height) : w_(width), h_(height), luma_(static_cast<size_t>(width) * height),
        chroma_(static_cast<size_t>(width) * (height / 2)) {
    low_bytes(in, luma_.data(), luma_.size());
    low_bytes(in + luma_.size(), chroma_.data(), chroma_.size());
    for (int f = 0; f < 128; ++f) fish_cubic_weights(f, weights_[f]);
  }

  // Source samples outside the image are 0: the values a window holds there.
  int32_t luma(int r, int c) const {
    return r >= 0 && r < h_ && c >= 0 && c < w_ ? luma_[static_cast<size_t>(r) * w_ + c] : 0;
  }
  int32_t chroma(int r, int c) const {
    return r >= 0 && r < h_ / 2 && c >= 0 && c < w_ ? chroma_[static_cast<size_t>(r) * w_ + c] : 0;
  }

  int width() const { return w_; }
  int height() const { return h_; }
  const uint8_t* luma_plane() const { return luma_.data(); }
  const uint8_t* chroma_plane() const { return chroma_.data(); }
  // The 4 weights of each fraction, one after the other.
  const float* weight_table() const { return &weights_[0][0]; }

  // Luma of a source position: 4 x 4 cubic over columns xi - 1 .. xi + 2.
  uint8_t cubic(int xi, int xf, int yi, int yf) const {
    const float* wu = weights_[xf];
    const float* wv = weights_[yf];
    float rows[4];
    const bool inside = xi >= 1 && xi + 2 < w_ && yi >= 1 && yi + 2 < h_;
    for (int k = 0; k < 4; ++k) {
      const int r = yi - 1 + k;
      float p0, p1, p2, p3;
      if (inside) {
        const uint8_t* p = luma_.data() + static_cast<size_t>(r) * w_ + xi - 1;
        p0 = p[0];
        p1 = p[1];
        p2 = p[2];
        p3 = p[3];
      } else {
        p0 = static_cast<float>(luma(r, xi - 1));
        p1 = static_cast<float>(luma(r, xi));
        p2 = static_cast<float>(luma(r, xi + 1));
        p3 = static_cast<float>(luma(r, xi + 2));
      }
      const float sum = wu[1] * p1 + wu[0] * p0 + wu[2] * p2 + wu[3] * p3;
      rows[k] = static_cast<float>(std::clamp(static_cast<int32_t>(sum), 0, 255));
    }
    const float sum = wv[1] * rows[1] + wv[0] * rows[0] + wv[2] * rows[2] + wv[3] * rows[3];
    return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(sum), 0, 255));
  }

 private:
  int w_, h_;
  std::vector<uint8_t> luma_, chroma_;
  float weights_[128][4];
};

// Luma of n source positions whose 4 x 4 taps all lie inside the plane, as
// FishFrame::cubic gives it: addr is the offset of the top-left tap. Each
// row's 4 taps come in one 32-bit load, so the compiler vectorises the loop
// across positions, each lane doing one position's steps in cubic's order.
PIPESIM_ROW_LOOP
void cubic_inside_span(const uint8_t* __restrict plane, int w, const float* __restrict weights,
                       const int32_t* __restrict addr, const int32_t* __restrict xf, const int32_t* __restrict yf,
                       uint8_t* __restrict out, int n) {
  for (int j = 0; j < n; ++j) {
    const int32_t a = 4 * xf[j], b = 4 * yf[j];
    const float wu0 = weights[a], wu1 = weights[a + 1], wu2 = weights[a + 2], wu3 = weights[a + 3];
    float rows[4];
    for (int k = 0; k < 4; ++k) {
      uint32_t word;
      std::memcpy(&word, plane + addr[j] + k * w, sizeof word);
      const float p0 = static_cast<float>(word & 0xFFu), p1 = static_cast<float>((word >> 8) & 0xFFu);
      const float p2 = static_cast<float>((word >> 16) & 0xFFu), p3 = static_cast<float>(word >> 24);
      const float sum = wu1 * p1 + wu0 * p0 + wu2 * p2 + wu3 * p3;
      rows[k] = static_cast<float>(std::clamp(static_cast<int32_t>(sum), 0, 255));
    }
    const float sum =
        weights[b + 1] * rows[1] + weights[b] * rows[0] + weights[b + 2] * rows[2] + weights[b + 3] * rows[3];
    out[j] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(sum), 0, 255));
  }
}

// Chroma pairs of n 2 x 2 groups whose 2 x 4 taps all lie inside the plane:
// addr is the offset of the top-left tap, t and u the 7-bit fractions. Each
// tap row comes in one 32-bit load (U, V, next U, next V); vectorised across
// groups as cubic_inside_span is.
PIPESIM_ROW_LOOP
void bilinear_inside_span(const uint8_t* __restrict plane, int w, const int32_t* __restrict addr,
                          const int32_t* __restrict tf, const int32_t* __restrict uf, uint8_t* __restrict out, int n) {
  for (int g = 0; g < n; ++g) {
    const float t = static_cast<float>(tf[g]) / 128.0f, u = static_cast<float>(uf[g]) / 128.0f;
    uint32_t top, bottom;
    std::memcpy(&top, plane + addr[g], sizeof top);
    std::memcpy(&bottom, plane + addr[g] + w, sizeof bottom);
    for (int q = 0; q < 2; ++q) {
      const float q00 = static_cast<float>((top >> (8 * q)) & 0xFFu);
      const float q01 = static_cast<float>((top >> (8 * q + 16)) & 0xFFu);
      const float q10 = static_cast<float>((bottom >> (8 * q)) & 0xFFu);
      const float q11 = static_cast<float>((bottom >> (8 * q + 16)) & 0xFFu);
      const float v = (q01 * t) * (1.0f - u) + (q00 * (1.0f - t)) * (1.0f - u) + (q10 * (1.0f - t)) * u + (q11 * t) * u;
      out[2 * g + q] = static_cast<uint8_t>(static_cast<int32_t>(v));
    }
  }
}

// Renders pixels rows r0..r0+n-1, columns c0..c0+n-1 of a block from the
// origin of their mesh points.
void render(const FishFrame& src, const MeshPoint (&P)[5][3], int blockRow, int blockCol, int r0, int c0, int n,
            uint16_t originX, uint16_t originY, std::vector<uint8_t>& luma, std::vector<uint8_t>& chroma, int aw) {
  // A row of the block at a time (n <= 32): positions first, then the luma of
  // the positions whose taps are all inside (vectorised), then the others one
  // by one; on even rows the chroma of the 2 x 2 groups the same way.
  int32_t xi[32], xf[32], yi[32], yf[32], addr[32];
  bool inside[32];
  uint8_t values[32];
  const int w = src.width(), h = src.height();
  const bool anyInside = w >= 4 && h >= 4;
  for (int i = r0; i < r0 + n; ++i) {
    const int cr = i / 8, e = i % 8;
    // c0 and n are multiples of 16: each run of 16 columns has one pair of
    // mesh columns.
    for (int jb = c0; jb < c0 + n; jb += 16) {
      const int cc = jb / 16;
      const int32_t tx0 = P[cr][cc].x, tx1 = P[cr][cc + 1].x, bx0 = P[cr + 1][cc].x, bx1 = P[cr + 1][cc + 1].x;
      const int32_t ty0 = P[cr][cc].y, ty1 = P[cr][cc + 1].y, by0 = P[cr + 1][cc].y, by1 = P[cr + 1][cc + 1].y;
      for (int f = 0; f < 16; ++f) {
        const int32_t topX = (tx0 * (16 - f) + tx1 * f) >> 4;
        const int32_t botX = (bx0 * (16 - f) + bx1 * f) >> 4;
        const int32_t x = (botX * e + topX * (8 - e)) >> 3;
        const int32_t topY = (ty0 * (16 - f) + ty1 * f) >> 4;
        const int32_t botY = (by0 * (16 - f) + by1 * f) >> 4;
        const int32_t y = (botY * e + topY * (8 - e)) >> 3;
        const int k = jb - c0 + f;
        xi[k] = static_cast<uint16_t>(x >> 7);
        yi[k] = static_cast<uint16_t>(y >> 7);
        xf[k] = x & 127;
        yf[k] = y & 127;
      }
    }
    for (int k = 0; k < n; ++k) {
      inside[k] = anyInside && xi[k] >= 1 && xi[k] + 2 < w && yi[k] >= 1 && yi[k] + 2 < h;
      addr[k] = inside[k] ? (yi[k] - 1) * w + xi[k] - 1 : 0;
    }
    if (anyInside) cubic_inside_span(src.luma_plane(), w, src.weight_table(), addr, xf, yf, values, n);
    for (int k = 0; k < n; ++k) {
      if (!inside[k]) values[k] = src.cubic(xi[k], xf[k], yi[k], yf[k]);
    }
    std::copy(values, values + n, luma.data() + static_cast<size_t>(blockRow + i) * aw + blockCol + c0);
    if (i & 1) continue;
    // Chroma of each 2 x 2 group from its top-left pixel, relative to the
    // origin's chroma pair.
    const int groups = n / 2;
    int32_t crow[16], ccol[16], ct[16], cu[16];
    bool cin[16];
    for (int g = 0; g < groups; ++g) {
      const int k = 2 * g;
      const int32_t mx = (128 * static_cast<uint16_t>(xi[k] - originX) + xf[k]) >> 1;
      const int32_t my = (128 * static_cast<uint16_t>(yi[k] - originY) + yf[k]) >> 1;
      crow[g] = originY / 2 + (my >> 7);
      ccol[g] = 2 * (originX / 2) + 2 * (mx >> 7);
      ct[g] = mx & 127;
      cu[g] = my & 127;
      cin[g] = crow[g] >= 0 && crow[g] + 1 < h / 2 && ccol[g] >= 0 && ccol[g] + 3 < w;
      addr[g] = cin[g] ? crow[g] * w + ccol[g] : 0;
    }
    uint8_t* dst = chroma.data() + static_cast<size_t>((blockRow + i) / 2) * aw + blockCol + c0;
    if (w >= 4 && h >= 4) bilinear_inside_span(src.chroma_plane(), w, addr, ct, cu, dst, groups);
    for (int g = 0; g < groups; ++g) {
      if (cin[g]) continue;
      const int row = crow[g], col = ccol[g];
      const float t = static_cast<float>(ct[g]) / 128.0f, u = static_cast<float>(cu[g]) / 128.0f;
      for (int q = 0; q < 2; ++q) {
        auto at = [&](int r, int c) { return static_cast<float>(src.chroma(r, c + q)); };
        const float q00 = at(row, col), q01 = at(row, col + 2), q10 = at(row + 1, col), q11 = at(row + 1, col + 2);
        const float v = (q01 * t) * (1.0f - u) + (q00 * (1.0f - t)) * (1.0f - u) + (q10 * (1.0f - t)) * u + (q11 * t) * u;
        dst[2 * g + q] = static_cast<uint8_t>(static_cast<int32_t>(v));
      }
    }
  }
}

}  // namespace

void fish_remap(const uint16_t* in, uint16_t* out, int width, int height, const uint8_t* mesh) {
  if (width <= 0 || height <= 0) return;
  const size_t lumaCount = static_cast<size_t>(width) * height;
  const size_t chromaCount = static_cast<size_t>(width) * (height / 2);
  if (!mesh) {
    std::memcpy(out, in, (lumaCount + chromaCount) * sizeof(uint16_t));
    return;
  }
  const int mc = fish_mesh_columns(width), mr = fish_mesh_rows(height);
  const size_t yTable = static_cast<size_t>(mc) * mr * 4;
  auto point = [&](int r, int c) {
    const uint8_t* px = mesh + (static_cast<size_t>(r) * mc + c) * 4;
    const uint8_t* py = px + yTable;
    return MeshPoint{128 * (px[0] | (px[1] << 8)) + px[2], 128 * (py[0] | (py[1] << 8)) + py[2]};
  };
  const int aw = (width + 31) / 32 * 32, ah = (height + 127) / 128 * 128;
  const int stripes = ah / 128, tiles = aw / 32;
  const FishFrame src(in, width, height);
  std::vector<uint8_t> luma(static_cast<size_t>(aw) * ah), chroma(static_cast<size_t>(aw) * (ah / 2));

  for (int s = 0; s < stripes; ++s) {
    for (int t = 0; t < tiles; ++t) {
      for (int b = 0; b < 4; ++b) {
        MeshPoint P[5][3];
        for (int r = 0; r < 5; ++r) {
          for (int c = 0; c < 3; ++c) P[r][c] = point(std::min(16 * s + 4 * b + r, mr - 1), std::min(2 * t + c, mc - 1));
        }
        const int blockRow = 128 * s + 32 * b, blockCol = 32 * t;
        // Origin and spread of the integer parts of a range of mesh points.
        auto origin = [&](int r0, int r1, int c0, int c1, uint16_t* ox, uint16_t* oy, bool* wide) {
          uint16_t minX = 0xFFFF, maxX = 0, minY = 0xFFFF, maxY = 0;
          for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
              const uint16_t xi = static_cast<uint16_t>(P[r][c].x >> 7), yi = static_cast<uint16_t>(P[r][c].y >> 7);
              minX = std::min(minX, xi);
              maxX = std::max(maxX, xi);
              minY = std::min(minY, yi);
              maxY = std::max(maxY, yi);
            }
          }
          *ox = minX;
          *oy = minY;
          *wide = static_cast<int16_t>(maxX - minX) >= 64 || static_cast<int16_t>(maxY - minY) >= 64;
        };
        uint16_t ox, oy;
        bool wide;
        origin(0, 4, 0, 2, &ox, &oy, &wide);
        if (!wide) {
          render(src, P, blockRow, blockCol, 0, 0, 32, ox, oy, luma, chroma, aw);
          continue;
        }
        for (int q = 0; q < 4; ++q) {
          const int top = q / 2, left = q % 2;
          bool unused;
          origin(2 * top, 2 * top + 2, left, left + 1, &ox, &oy, &unused);
          render(src, P, blockRow, blockCol, 16 * top, 16 * left, 16, ox, oy, luma, chroma, aw);
        }
      }
    }
  }
  for (int r = 0; r < height; ++r) {
    const uint8_t* row = luma.data() + static_cast<size_t>(r) * aw;
    std::copy(row, row + width, out + static_cast<size_t>(r) * width);
  }
  for (int r = 0; r < height / 2; ++r) {
    const uint8_t* row = chroma.data() + static_cast<size_t>(r) * aw;
    std::copy(row, row + width, out + lumaCount + static_cast<size_t>(r) * width);
  }
}

int fish_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<FishModule*>(object);
  module_enter(m, in, out);
  fish_remap(in->slotData[0], out->slotData[0], m->hdr.width, m->hdr.height, m->regs.mesh);
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
