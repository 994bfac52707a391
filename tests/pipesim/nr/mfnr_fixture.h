#pragma once
// MFNR test fixtures: a zeroed module object with a header of chosen size,
// format and references, unit gain tables on power-of-two GAIN windows,
// registers of a plain filter, and small synthetic YUV sequences.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "../console_capture.h"
#include "pipesim/gain_block.h"
#include "pipesim/nr/mfnr/mfnr.h"

namespace mfnr_test {

using pipesim::vxisp_mfnr;

struct FrameSpec {
  int width = 32;
  int height = 24;
  int bits = 8;
  bool yuv422 = true;
  int backRefNum = 0;
  int winX = 4;  // GAIN ISP window
  int winY = 8;
  int iso = 50;
};

// Registers of a plain filter: unit scales and gains, box kernels, a flat noise curve.
inline void plain_registers(pipesim::MfnrRegBlock& r, int backRefNum, double noise = 4.0) {
  r.back_ref_num = backRefNum;
  for (int l = 0; l < 4; ++l) r.weight_limit_y[l] = 16;
  for (int l = 0; l < 3; ++l) r.weight_limit_uv[l] = 16;
  const double ratio[4] = {1.0, 4.0, 1.0, 4.0};
  for (int i = 0; i < 4; ++i) r.ratio_frq[i] = ratio[i];
  for (double& u : r.luma_w_in_chroma) u = 0.5;
  for (int b = 0; b < 2; ++b) {
    r.y_denoisestrength[b] = r.uv_denoisestrength[b] = 1.0;
    for (int l = 0; l < 4; ++l) r.y_noise_inv[b][l] = r.y_bfscale[b][l] = 1.0;
    for (int l = 0; l < 3; ++l) r.uv_noise_inv[b][l] = r.uv_bfscale[b][l] = 1.0;
    for (int j = 0; j < 6; ++j) {
      r.y_lumanrpoint[b][j] = 51.0 * j;
      r.y_lumanrcurve[b][j] = 1.0;
    }
  }
  for (int l = 0; l < 4; ++l) {
    const double box = l == 0 ? 1.0 / 25 : 1.0 / 9;
    for (int d = 0; d < 10; ++d) {
      r.gfsigma[l][d] = box;
      for (int b = 0; b < 2; ++b) {
        r.y_gfdelta[b][l][d] = box;
        if (l < 3) r.uv_gfdelta[b][l][d] = box;
      }
    }
  }
  for (int j = 0; j < 17; ++j) {
    r.noise_sigma_pos[j] = 16 * j;
    r.noise_sigma[j] = noise;
  }
}

// A module object whose header describes one input; owns its unit gain table.
class MfnrObject {
 public:
  explicit MfnrObject(const FrameSpec& spec = FrameSpec{})
      : m_(static_cast<vxisp_mfnr*>(std::calloc(1, sizeof(vxisp_mfnr)))) {
    pipesim::ImageHeaderCommon& h = m_->hdr;
    h.width = spec.width;
    h.height = spec.height;
    h.outBits = spec.bits;
    const uint32_t base = spec.yuv422 ? pipesim::kYuv422SpWord : pipesim::kYuv420SpWord;
    h.outFormatWord = pipesim::format_with_total_bits(base, spec.yuv422 ? 2 * spec.bits : spec.bits * 3 / 2);
    h.iso = spec.iso;
    pipesim::GainBlockState& g = h.gain;
    g.win_x[0] = spec.winX;
    g.win_y[0] = spec.winY;
    for (int k = 1; k < pipesim::kGainMaps; ++k) g.win_x[k] = g.win_y[k] = 8;
    g.map_width = spec.width;
    g.map_height = spec.height;
    pipesim::compute_gain_block_counts(g);
    gainTable_.assign(static_cast<size_t>(g.blocks_x[0]) * g.blocks_y[0] * 2, 1.0);
    g.gain_cur = gainTable_.data();
    plain_registers(h.mfnrRegs, spec.backRefNum);
    m_->enabled = 1;
  }
  ~MfnrObject() {
    pipesim_test::ConsoleCapture quiet;
    pipesim::mfnr_release_buffers(*m_);
    std::free(m_);
  }
  MfnrObject(const MfnrObject&) = delete;
  MfnrObject& operator=(const MfnrObject&) = delete;

  vxisp_mfnr& operator*() { return *m_; }
  vxisp_mfnr* operator->() { return m_; }
  std::vector<double>& gain_table() { return gainTable_; }

  void set_up() {
    m_->initialized = 1;  // as the stage does: a set-up that stops half way is released too
    pipesim::mfnr_setup(*m_);
  }

 private:
  vxisp_mfnr* m_;
  std::vector<double> gainTable_;
};

// A clean 8-bit-scale test scene: a ramp with a square, luma and chroma.
inline std::vector<uint16_t> clean_frame(int w, int h, bool yuv422, int bits, int edgeShift = 0) {
  const int cw = (w + 1) / 2, ch = yuv422 ? h : (h + 1) / 2;
  std::vector<uint16_t> f(static_cast<size_t>(w) * h + static_cast<size_t>(2) * cw * ch);
  const int scale = 1 << (bits - 8);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int v = 60 + (x * 100) / std::max(w - 1, 1);
      if (x >= w / 3 + edgeShift && x < w / 3 + edgeShift + w / 4 && y > h / 4 && y < 3 * h / 4) v += 50;
      f[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(v * scale);
    }
  }
  uint16_t* uv = f.data() + static_cast<size_t>(w) * h;
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      uv[(static_cast<size_t>(y) * cw + x) * 2] = static_cast<uint16_t>((100 + x % 20) * scale);
      uv[(static_cast<size_t>(y) * cw + x) * 2 + 1] = static_cast<uint16_t>((150 - y % 16) * scale);
    }
  }
  return f;
}

inline std::vector<uint16_t> add_noise(const std::vector<uint16_t>& clean, double sigma, unsigned seed, int bits) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<uint16_t> f(clean.size());
  const double top = (1 << bits) - 1;
  for (size_t i = 0; i < clean.size(); ++i) {
    const double v = std::round(clean[i] + noise(rng));
    f[i] = static_cast<uint16_t>(std::min(std::max(v, 0.0), top));
  }
  return f;
}

// Mean absolute luma error against the clean frame.
inline double luma_error(const uint16_t* got, const std::vector<uint16_t>& clean, int w, int h) {
  double sum = 0;
  for (int i = 0; i < w * h; ++i) sum += std::abs(static_cast<double>(got[i]) - clean[static_cast<size_t>(i)]);
  return sum / (w * h);
}

}  // namespace mfnr_test
