#include "pipesim/color/fish.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/frame_helpers.h"

namespace pipesim {

int fish_mesh_columns(int width) { return (width + 15) / 16 + 1; }
int fish_mesh_rows(int height) { return (height + 7) / 8 + 1; }
size_t fish_mesh_bytes(int width, int height) {
  return 2 * static_cast<size_t>(fish_mesh_columns(width)) * fish_mesh_rows(height) * 4;
}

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

class FishFrame {
 public:
  FishFrame(const uint16_t* in, int width, int height) : w_(width), h_(height), luma_(static_cast<size_t>(width) * height),
        chroma_(static_cast<size_t>(width) * (height / 2)) {
    for (size_t i = 0; i < luma_.size(); ++i) luma_[i] = static_cast<uint8_t>(in[i]);
    for (size_t i = 0; i < chroma_.size(); ++i) chroma_[i] = static_cast<uint8_t>(in[luma_.size() + i]);
    for (int f = 0; f < 128; ++f) fish_cubic_weights(f, weights_[f]);
  }

  // Source samples outside the image are 0: the values a window holds there.
  int32_t luma(int r, int c) const {
    return r >= 0 && r < h_ && c >= 0 && c < w_ ? luma_[static_cast<size_t>(r) * w_ + c] : 0;
  }
  int32_t chroma(int r, int c) const {
    return r >= 0 && r < h_ / 2 && c >= 0 && c < w_ ? chroma_[static_cast<size_t>(r) * w_ + c] : 0;
  }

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

// Renders pixels rows r0..r0+n-1, columns c0..c0+n-1 of a block from the
// origin of their mesh points.
void render(const FishFrame& src, const MeshPoint (&P)[5][3], int blockRow, int blockCol, int r0, int c0, int n,
            uint16_t originX, uint16_t originY, std::vector<uint8_t>& luma, std::vector<uint8_t>& chroma, int aw) {
  for (int i = r0; i < r0 + n; ++i) {
    const int cr = i / 8, e = i % 8;
    for (int j = c0; j < c0 + n; ++j) {
      const int cc = j / 16, f = j % 16;
      const int32_t topX = (P[cr][cc].x * (16 - f) + P[cr][cc + 1].x * f) >> 4;
      const int32_t botX = (P[cr + 1][cc].x * (16 - f) + P[cr + 1][cc + 1].x * f) >> 4;
      const int32_t x = (botX * e + topX * (8 - e)) >> 3;
      const int32_t topY = (P[cr][cc].y * (16 - f) + P[cr][cc + 1].y * f) >> 4;
      const int32_t botY = (P[cr + 1][cc].y * (16 - f) + P[cr + 1][cc + 1].y * f) >> 4;
      const int32_t y = (botY * e + topY * (8 - e)) >> 3;
      const uint16_t xi = static_cast<uint16_t>(x >> 7), yi = static_cast<uint16_t>(y >> 7);
      const int xf = x & 127, yf = y & 127;
      luma[static_cast<size_t>(blockRow + i) * aw + blockCol + j] = src.cubic(xi, xf, yi, yf);
      if ((i & 1) || (j & 1)) continue;
      // Chroma of the 2 x 2 group from its top-left pixel, relative to the
      // origin's chroma pair.
      const int32_t mx = (128 * static_cast<uint16_t>(xi - originX) + xf) >> 1;
      const int32_t my = (128 * static_cast<uint16_t>(yi - originY) + yf) >> 1;
      const int row = originY / 2 + (my >> 7);
      const int col = 2 * (originX / 2) + 2 * (mx >> 7);
      const float t = static_cast<float>(mx & 127) / 128.0f, u = static_cast<float>(my & 127) / 128.0f;
      uint8_t* dst = chroma.data() + static_cast<size_t>((blockRow + i) / 2) * aw + blockCol + j;
      for (int k = 0; k < 2; ++k) {
        auto q = [&](int r, int c) { return static_cast<float>(src.chroma(r, c + k)); };
        const float q00 = q(row, col), q01 = q(row, col + 2), q10 = q(row + 1, col), q11 = q(row + 1, col + 2);
        const float v = (q01 * t) * (1.0f - u) + (q00 * (1.0f - t)) * (1.0f - u) + (q10 * (1.0f - t)) * u + (q11 * t) * u;
        dst[k] = static_cast<uint8_t>(static_cast<int32_t>(v));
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
