// MFNR per-frame preparation: ring roles, reference flags, the quantised
// register values, the exponential and noise tables, the kernels, the
// noise-gain maps of the newest input, and the luma noise maps of the target.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipesim/nr/mfnr/mfnr.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

using namespace mfnr_op;

// C++ gives % the sign of the dividend, so n is added before the second %: mod(-1, 4) goes -1,
// then 3, then 3. Needs n > 0.
int mod(int a, int n) { return ((a % n) + n) % n; }

// Interleaved U, V samples into their planes.
PIPESIM_INT_ROW_LOOP
void split_pairs(const uint16_t* __restrict uv, uint16_t* __restrict u, uint16_t* __restrict v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    u[i] = uv[2 * i];
    v[i] = uv[2 * i + 1];
  }
}

// Fills a (2r+1)^2 kernel from ten per-ring coefficients, then corrects the centre.
template <class Value>
void fill_kernel(vxisp_mfnr& m, float* out, int r, Value&& value) {
  // The kernel is symmetric under sign changes and under swapping the axes, so a cell depends only
  // on the larger and the smaller of its two distances.
  const int n = 2 * r + 1;
  for (int di = -r; di <= r; ++di) {
    for (int dj = -r; dj <= r; ++dj) {
      const int hi = std::max(std::abs(di), std::abs(dj)), lo = std::min(std::abs(di), std::abs(dj));
      // Triangular index of the pair (hi, lo), lo <= hi: offset (-2, 1) gives 2 * 3 / 2 + 1 = 4.
      // Radius 3 reaches index 9, the last of the ten coefficients, so r must not exceed 3.
      out[(di + r) * n + (dj + r)] = value(hi * (hi + 1) / 2 + lo);
    }
  }
  float sum = 0.0f;
  for (int k = 0; k < n * n; ++k) sum += out[k];
  float& centre = out[r * n + r];
  // The sum includes the old centre, so adding it back leaves one minus all the other cells. With
  // sum 1.02 and centre 0.20 the new centre is 0.18. This takes up the rounding errors of the
  // coefficients, and the kernel sums to one within the centre's own quantisation.
  centre = fx_quant_keep(m, 1.0f - sum + centre, &m.ops[kKernelCentre], nullptr, 0);
}

// Gain grid -> one level's noise-gain map. A grid larger than the level along
// one axis and smaller along the other goes through two one-axis passes.
void resample_gain_grid(vxisp_mfnr& m, float* dst, int cw, int ch, int sx, int sy, int level) {
  const int gw = m.gain_grid[0][0], gh = m.gain_grid[0][1];
  const FxOp* down = &m.ops[gain_down(level)];
  const FxOp* up = &m.ops[gain_up(level)];
  const bool mixedTall = gw > cw && gh < ch, mixedWide = gw < cw && gh > ch;
  // For example a 64x16 grid and a 32x32 level: the width shrinks to 32x16 first, then the height
  // grows to 32x32.
  if (mixedTall || mixedWide) {
    // Sized by the larger extent of each axis, so both the gw x gh copy and the cw x gh
    // intermediate fit.
    const size_t cells = static_cast<size_t>(std::max(gw, cw)) * std::max(gh, ch);
    std::vector<float> p(cells), t(cells);
    for (int k = 0; k < gw * gh; ++k) p[static_cast<size_t>(k)] = fx_quant(m, m.work_y_a[k], down, 0);
    if (mixedTall) {
      // Both passes run without a record here; quantisation happens on the copy before them and on
      // the result after them.
      mfnr_downscale(m, p.data(), t.data(), gw, gh, cw, gh, sx, 0, nullptr);
      mfnr_upscale(m, t.data(), dst, cw, gh, cw, ch, 0, std::abs(sy), nullptr, 0);
    } else {
      mfnr_upscale(m, p.data(), t.data(), gw, gh, cw, gh, std::abs(sx), 0, up, 0);
      mfnr_downscale(m, t.data(), dst, cw, gh, cw, ch, 0, sy, down);
    }
    for (int k = 0; k < cw * ch; ++k) dst[k] = fx_quant(m, dst[k], down, 0);
  } else if (gw > cw || gh > ch) {
    mfnr_downscale(m, m.work_y_a, dst, gw, gh, cw, ch, sx, sy, down);
  } else {
    // Also taken when the grid and the level have equal sizes. The shifts are signed: the upscale
    // takes their magnitudes, the downscale gets them as they are.
    mfnr_upscale(m, m.work_y_a, dst, gw, gh, cw, ch, std::abs(sx), std::abs(sy), up, 0);
  }
}

}  // namespace

void mfnr_prepare_frame(vxisp_mfnr& m, const uint16_t* yuv) {
  MfnrRegBlock& regs = m.hdr.mfnrRegs;
  // 1. Frame state.
  m.uv_full_height = 1;
  // Zero on the first pass, when no earlier frame has been taken in.
  m.output_valid = m.frames_seen != 0 ? 1 : 0;
  m.advance_read = m.output_valid;
  mfnr_alloc_frame_buffers(m);

  // 2. Ring roles.
  const int n = m.slot_count;
  // The two Kalman states swap roles by parity: state_prev is the entry that state_out is not.
  // With state_idx 0 and n = 3, the output goes to entry 1 and entry 0 is the previous state.
  m.state_out = &m.kalman_states[mod(m.state_idx + n, 2)];
  m.state_prev = &m.kalman_states[mod(m.state_idx + n - 1, 2)];
  m.state_newest = &m.kalman_states[mod(m.state_idx2, 2)];
  // Adding n does not change the slot. With a ring of two, the previous and the next frame are the
  // same record.
  m.target = m.frame_records[mod(m.target_idx + n, n)];
  m.prev_frame = m.frame_records[mod(m.target_idx + n - 1, n)];
  m.next_frame = m.frame_records[mod(m.target_idx + n + 1, n)];
  m.newest = m.frame_records[mod(m.newest_idx, n)];
  m.out_rec[m.ref_main] = m.frame_records[m.out0_slot];
  m.out_rec[m.ref_second] = m.frame_records[m.out1_slot];
  m.prev_output = m.frame_records[m.prev_out_slot];
  m.newest->first_flag = m.hdr.frameNumber == 0 ? 1 : 0;

  // 3. Gains.
  const float g = static_cast<float>(m.hdr.iso / 50);
  m.gain_target = m.gain_next = g;
  m.sqrt_gain_target = m.sqrt_gain_newest = std::sqrt(g);
  m.inv_sqrt_gain_target = 1.0f / std::sqrt(g);
  // Taken from the limits before step 8 rounds them in place, so the reciprocals carry only their
  // own rounding.
  m.inv_ratio_range[0] = static_cast<float>(1.0 / (regs.ratio_frq[1] - regs.ratio_frq[0]));
  m.inv_ratio_range[1] = static_cast<float>(1.0 / (regs.ratio_frq[3] - regs.ratio_frq[2]));

  // 4. Reference flags.
  if (m.frames_seen == 0) {
    m.ref0_active = m.ref1_active = 0;
    m.ref_valid[0] = m.ref_valid[1] = 0;
  } else if (m.frames_seen == 1 && n > 2) {
    // ref0_active and ref1_active go by role, while ref_valid is indexed through ref_main and
    // ref_second, the same indices as out_rec.
    m.ref0_active = 0;
    m.ref1_active = 1;
    m.ref_valid[m.ref_main] = 0;
    m.ref_valid[m.ref_second] = 1;
  } else if (m.frames_seen == 2) {
    m.ref0_active = m.ref1_active = 1;
    m.ref_valid[0] = m.ref_valid[1] = 1;
  } else {
    // Reached from the fourth pass on, and by the second pass when the ring has at most two slots.
    m.ref0_active = 1;
    m.ref1_active = 0;
    m.ref_valid[m.ref_main] = 1;
    m.ref_valid[m.ref_second] = 0;
  }
  m.refs_used = m.back_ref_num != 0 ? 2 : 1;

  // 5. Input copy.
  const size_t luma = static_cast<size_t>(m.plane_size_y[0]), chroma = static_cast<size_t>(m.plane_size_uv[0]);
  // Sizes count samples, not bytes. The buffer holds the luma plane followed by the chroma pairs,
  // luma + 2 * chroma samples in all.
  if (yuv) {
    std::memcpy(m.newest->y_plane, yuv, luma * sizeof(uint16_t));
    split_pairs(yuv + luma, m.newest->u_plane, m.newest->v_plane, chroma);
  } else {
    // No new frame (flush pass): the last input repeats.
    const MfnrFrameRecord* last = m.frame_records[mod(m.newest_idx - 1, n)];
    // In a ring of one slot both are the same record, and memcpy must not be given overlapping
    // ranges.
    if (last != m.newest) {
      std::memcpy(m.newest->y_plane, last->y_plane, luma * sizeof(uint16_t));
      std::memcpy(m.newest->u_plane, last->u_plane, chroma * sizeof(uint16_t));
      std::memcpy(m.newest->v_plane, last->v_plane, chroma * sizeof(uint16_t));
    }
  }

  // 6. Exponential table.
  static const float kKnots[kMfnrExpKnots] = {0,   0.0625f, 0.125f, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f,
                                              2.0f, 2.5f,   3.0f,   3.5f,  4.0f, 5.0f,  6.0f, 8.0f};
  for (int i = 0; i < kMfnrExpKnots; ++i) {
    // Knots in 1/256 units, each exact: 0.0625 becomes 16 and 8 becomes 2048. Keep them ascending,
    // or fx_row_exp drops its lane form and looks up sample by sample.
    m.exp_knots[i] = static_cast<uint32_t>(kKnots[i] * 256.0f);
    m.exp_values[i] = fx_quant_keep(m, std::pow(m.exp_base, -kKnots[i]), &m.ops[kExp], nullptr, 0);
  }

  // 7. Band scales.
  for (int b = 0; b < 2; ++b) {
    for (int l = 0; l < 4; ++l) {
      m.scale_y[b][l] = static_cast<float>(regs.y_bfscale[b][l] * regs.y_noise_inv[b][l] / regs.y_denoisestrength[b]);
    }
    for (int l = 0; l < 3; ++l) {
      // The two tables differ only in the inverse noise: table 0 uses the luma one, table 1 the
      // chroma one. Scale and strength are the chroma values in both.
      m.scale_uv[0][b][l] =
          static_cast<float>(regs.y_noise_inv[b][l] * regs.uv_bfscale[b][l] / regs.uv_denoisestrength[b]);
      m.scale_uv[1][b][l] =
          static_cast<float>(regs.uv_noise_inv[b][l] * regs.uv_bfscale[b][l] / regs.uv_denoisestrength[b]);
    }
  }

  // 8. Quantisation of the frame's values.
  m.sqrt_gain_newest = fx_quant(m, m.sqrt_gain_newest, &m.ops[kSqrtGain], 0);
  m.gain_target = fx_quant_keep(m, m.gain_target, &m.ops[kFrameGain], nullptr, 0);
  m.gain_next = fx_quant_keep(m, m.gain_next, &m.ops[kFrameGain], nullptr, 0);
  m.sqrt_gain_target = fx_quant_keep(m, m.sqrt_gain_target, &m.ops[kSqrtGain], nullptr, 0);
  m.inv_sqrt_gain_target = fx_quant_keep(m, fx_saturate(m, m.inv_sqrt_gain_target, &m.ops[kInvSqrtGain]),
                                         &m.ops[kInvSqrtGain], nullptr, 0);
  // These loops overwrite the registers themselves. Code after this point, including the noise
  // table and mfnr_luma_noise_maps, sees the rounded values, so anything that needs the unrounded
  // ones must come before.
  for (double& y : regs.noise_sigma) y = fx_quant_keep_d(m, y, &m.ops[kNoiseCurve], nullptr, 0);
  for (auto& row : regs.y_lumanrcurve) {
    for (double& v : row) v = fx_quant_keep_d(m, v, &m.ops[kNrCurve], nullptr, 0);
  }
  for (double& r : regs.ratio_frq) r = fx_quant_keep_d(m, r, &m.ops[kRatioLimit], nullptr, 0);
  for (float& inv : m.inv_ratio_range) inv = fx_quant_keep(m, inv, &m.ops[kRatioLimit], nullptr, 1);
  for (auto& row : m.scale_y) {
    for (float& v : row) v = fx_quant_keep(m, v, &m.ops[kScaleY], nullptr, 0);
  }
  for (auto& table : m.scale_uv) {
    for (auto& row : table) {
      for (float& v : row) v = fx_quant_keep(m, v, &m.ops[kScaleUv], nullptr, 0);
    }
  }
  for (double& u : regs.luma_w_in_chroma) u = fx_quant_keep_d(m, u, &m.ops[kLumaW], nullptr, 0);

  // 9. Kernels.
  for (int l = 0; l < 4; ++l) {
    fill_kernel(m, m.box2d[l], m.box_radius[l], [&](int d) {
      return fx_quant_keep(m, static_cast<float>(regs.gfsigma[l][d]), &m.ops[kKernelCentre], nullptr, 0);
    });
    for (int b = 0; b < 2; ++b) {
      // The registers are indexed band first, then level; the kernels level first, then band. The
      // radii are flat, with four levels per band for luma and three for chroma.
      fill_kernel(m, m.gauss2d_y[l][b], m.radius_y[b * 4 + l], [&](int d) {
        return static_cast<float>(fx_quant_keep_d(m, regs.y_gfdelta[b][l][d], &m.ops[kKernelCoef], nullptr, 0));
      });
      if (l < 3) {
        fill_kernel(m, m.gauss2d_uv[l][b], m.radius_uv[b * 3 + l], [&](int d) {
          return static_cast<float>(fx_quant_keep_d(m, regs.uv_gfdelta[b][l][d], &m.ops[kKernelCoef], nullptr, 0));
        });
      }
    }
  }

  // 10. Noise table by 8-bit luma.
  const int bits = m.hdr.outBits;
  // Brings a sample to the 8-bit range: with 10 bits the scale is 1/4 and 512 maps to 128; with 8
  // bits it is 1.
  m.luma_index_scale = bits <= 8 ? std::ldexp(1.0f, 8 - bits) : 1.0f / std::ldexp(1.0f, bits - 8);
  const int32_t* x = regs.noise_sigma_pos;
  const double* y = regs.noise_sigma;
  for (int j = 0; j < kMfnrNoiseKnots; ++j) {
    // Knots are stored directly and the loop below fills only the entries strictly between them.
    // Positions outside the table are skipped, and of two knots at one position the later value
    // holds.
    if (x[j] >= 0 && x[j] < kMfnrNoiseLut) m.noise_lut[x[j]] = static_cast<float>(y[j]);
  }
  for (int j = 0; j + 1 < kMfnrNoiseKnots; ++j) {
    // An entry exists only if x[j + 1] > x[j] + 1, so the division never sees a zero width.
    for (int k = std::max(x[j] + 1, 0); k < x[j + 1] && k < kMfnrNoiseLut; ++k) {
      // Linear between the knots: from 2 at 16 to 4 at 32, entry 20 is (4 * 4 + 12 * 2) / 16 =
      // 2.5.
      const double v = (static_cast<double>(k - x[j]) * y[j + 1] + static_cast<double>(x[j + 1] - k) * y[j]) /
                       static_cast<double>(x[j + 1] - x[j]);
      m.noise_lut[k] = static_cast<float>(fx_quant_d(m, v, &m.ops[kNoiseCurve], 0));
    }
  }

  // 11. Noise-gain map from the frame's gain table.
  const int gw = m.gain_grid[0][0], gh = m.gain_grid[0][1];
  const double* table = m.hdr.gain.gain_cur;
  const int cells = std::min(std::max(gw, 0) * std::max(gh, 0), m.plane_size_y[0]);
  for (int k = 0; k < cells; ++k) {
    // Without a gain table the map is zero. resample_gain_grid reads this buffer as its source, so
    // it must be filled before the level loops.
    m.work_y_a[k] = fx_saturate(m, table ? static_cast<float>(table[k]) : 0.0f, &m.ops[kSigmaQuant]);
  }

  // 12.-13. Per level.
  if (gw > 0 && gh > 0) {
    for (int l = 0; l < 4; ++l) {
      resample_gain_grid(m, m.newest->noise_y[l], m.lvl_w[l], m.lvl_h[l], m.gain_lvl_shift[0][l][0],
                         m.gain_lvl_shift[0][l][1], l);
    }
    for (int l = 0; l < 3; ++l) {
      // The chroma maps come from the same grid and the same per-level records as luma; only the
      // sizes and the shifts differ.
      resample_gain_grid(m, m.newest->noise_uv[l], m.lvl_uv_w[l], m.lvl_uv_h[l], m.gain_lvl_shift[1][l][0],
                         m.gain_lvl_shift[1][l][1], l);
    }
  }
}

namespace {

// Per sample of a mean plane: the 8-bit luma index (rounded half away from
// zero, clamped to the table; the clamp comes first, in double, so that any
// mean converts), then the noise and band gain of that index.
PIPESIM_ROW_LOOP
void luma_noise_row(const float* __restrict mean, float* __restrict noise, float* __restrict gain, size_t n,
                    float scale, const float* __restrict noiseLut, const float* __restrict gainLut) {
  const double scaleD = static_cast<double>(scale);
  constexpr double kTop = kMfnrNoiseLut;
  for (size_t p = 0; p < n; ++p) {
    const float single = mean[p] * scale;
    // The offset makes the later truncation round: at scale 0.25 a mean of 513 gives 128.75 and
    // index 128, a mean of 514 gives 129.0 and index 129.
    double v = static_cast<double>(mean[p]) * scaleD + (single > 0 ? 0.5 : -0.5);
    v = v < -1.0 ? -1.0 : v;
    v = v > kTop ? kTop : v;
    // NaN fails both comparisons above and arrives here unchanged; converting it to int would be
    // undefined, so it becomes index 0.
    v = v == v ? v : 0.0;
    int i = static_cast<int>(v);
    i = i < 0 ? 0 : i;
    // The upper clamp in double still lets through kMfnrNoiseLut, one past the last entry.
    i = i > kMfnrNoiseLut - 1 ? kMfnrNoiseLut - 1 : i;
    noise[p] = noiseLut[i];
    gain[p] = gainLut[i];
  }
}

}  // namespace

// Call after mfnr_prepare_frame, which builds the noise table, the index scale, the box kernels
// and the rounded curve read here. The target's luma pyramid must be filled as well.
void mfnr_luma_noise_maps(vxisp_mfnr& m, MfnrFrameRecord& target) {
  const MfnrRegBlock& regs = m.hdr.mfnrRegs;
  const double* t = regs.y_lumanrpoint[0];
  const double* v = regs.y_lumanrcurve[0];
  // The band gain of every luma index.
  std::vector<float> gainLut(kMfnrNoiseLut);
  for (int i = 0; i < kMfnrNoiseLut; ++i) {
    const double id = i;
    // Six points make five segments. The comparisons are strict, so an index equal to an inner
    // point belongs to the segment below it. Indices before the first or past the last point
    // continue the line of the end segment.
    const int seg = id > t[4] ? 4 : id > t[3] ? 3 : id > t[2] ? 2 : id > t[1] ? 1 : 0;
    const float lo = static_cast<float>(t[seg]), hi = static_cast<float>(t[seg + 1]);
    const float fi = static_cast<float>(i);
    // Two equal points give no segment: the upper value holds.
    gainLut[static_cast<size_t>(i)] =
        hi == lo ? static_cast<float>(v[seg + 1])
                 : (static_cast<float>(v[seg]) * (hi - fi) + static_cast<float>(v[seg + 1]) * (fi - lo)) / (hi - lo);
  }
  for (int l = 0; l < m.lvl_max; ++l) {
    const int w = m.lvl_w[l], h = m.lvl_h[l];
    const size_t count = static_cast<size_t>(w) * h;
    MfnrScratch<float> meanPlane(count);
    mfnr_conv2(m, target.pyr_y[l][0], meanPlane.data(), m.box2d[l], m.box_radius[l], w, h, nullptr, 0);
    // Both maps are looked up with one index per sample, taken from the box-filtered mean and not
    // from the sample itself.
    luma_noise_row(meanPlane.data(), m.noise_lut_y[l], m.band_gain_y[l], count, m.luma_index_scale, m.noise_lut,
                   gainLut.data());
  }
}

}  // namespace pipesim
