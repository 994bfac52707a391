// Colour and geometry stages: VXDM, VXGAMMA, CSM, CONV422, CGC, CONV422PLUS,
// FISH, LDCH and 3DLUT.
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/color/cgc.h"
#include "pipesim/color/conv422.h"
#include "pipesim/color/conv422plus.h"
#include "pipesim/color/csm.h"
#include "pipesim/color/demosaic.h"
#include "pipesim/color/fish.h"
#include "pipesim/color/gamma.h"
#include "pipesim/color/geometry_tables.h"
#include "pipesim/color/ldch.h"
#include "pipesim/color/lut3d.h"
#include "stage_registry.h"
#include "stage_timing.h"

using namespace pipesim;

namespace stage_bench {

namespace {

constexpr int W = kWidth4k, H = kHeight4k;
constexpr size_t N = static_cast<size_t>(W) * H;

// The V1 fields and their v2 counterparts get the same values, so the two demosaic versions are
// timed on equal settings. The taps of f1 add up to 2 and those of f2 to 0, so f2 gives no
// response on a flat area.
VxdmRegs demosaic_regs() {
  VxdmRegs r{};
  const int32_t f1[5] = {-1, 2, 0, 2, -1}, f2[5] = {1, 0, -2, 0, 1};
  for (int k = 0; k < 5; ++k) {
    r.sw_debayer_filter1[k] = r.sw_debayer_v2_hf_filter1[k] = f1[k];
    r.sw_debayer_filter2[k] = r.sw_debayer_v2_hf_filter2[k] = f2[k];
  }
  r.sw_debayer_gain_offset = r.sw_debayer_v2_gain_offset = 4;
  r.sw_debayer_sharp_strength = r.sw_debayer_v2_sharp_strength = 4;
  r.sw_debayer_offset = r.sw_debayer_v2_offset = 2;
  r.sw_debayer_hf_offset = r.sw_debayer_v2_hf_offset = 8;
  r.sw_debayer_clip_en = r.sw_debayer_v2_clip_en = 1;
  r.sw_debayer_filter_g_en = r.sw_debayer_v2_filter_g_en = 1;
  r.sw_debayer_filter_c_en = 1;
  r.sw_debayer_thed0 = r.sw_debayer_v2_thed0 = 4;
  r.sw_debayer_thed1 = r.sw_debayer_v2_thed1 = 4;
  r.sw_debayer_dist_scale = r.sw_debayer_v2_dist_scale = 8;
  r.debayer_cnr = 3;
  r.debayer_cnr_inv = 16;
  r.sw_debayer_shift_num = 1;
  return r;
}

void demosaic_group() {
  const std::vector<uint16_t> bayer = bayer_frame(W, H, 12);
  std::vector<uint16_t> rgb(3 * N);
  // cv::Mat takes a non-const pointer and wraps the vector without copying it, hence the
  // const_cast. src is only read, and bayer must outlive it.
  const cv::Mat src(H, W, CV_16UC1, const_cast<uint16_t*>(bayer.data()));
  cv::Mat dst;
  const double bilinear = best_ms([&] { cv::demosaicing(src, dst, cv::COLOR_BayerBG2BGR); });
  // dst already has the right size and type from the bilinear pass, so OpenCV reuses its memory
  // here instead of allocating it again.
  const double edgeAware = best_ms([&] { cv::demosaicing(src, dst, cv::COLOR_BayerBG2BGR_EA); });
  const VxdmRegs regs = demosaic_regs();
  const double v1 = best_ms([&] { dm_core_v1(regs, bayer.data(), W, H, 0, 12, rgb.data()); });
  print_line("VXDM V1", v1, "cv demosaic EA", edgeAware, 3.0);
  // Reuses the V1 time measured above against the second reference, so both lines describe the
  // same runs.
  print_line("VXDM V1 (vs bilinear)", v1, "cv demosaic bilinear", bilinear, 0.0);
  const double v2 = best_ms([&] { dm_core_v2(regs, bayer.data(), W, H, 0, 12, rgb.data()); });
  print_line("VXDM V2", v2, "R", reference_r_ms(), 80.0);
}

void rgb_yuv_group() {
  const std::vector<uint16_t> rgb = interleaved_frame(W, H, 12);
  std::vector<uint16_t> out(3 * N);
  const double copyRgb = memcpy_ms(rgb.size() * 2);
  int32_t points[kGammaPoints];
  int32_t knots[kGammaPoints];
  gamma_knots(knots);
  // Each point is twice its knot, held at the 12-bit maximum: a knot of 1000 gives 2000, one of
  // 3000 gives 4095.
  for (int i = 0; i < kGammaPoints; ++i) points[i] = std::min(4095, knots[i] * 2);
  print_line("VXGAMMA", best_ms([&] { gamma_interp(rgb.data(), out.data(), rgb.size(), points); }), "memcpy input",
             copyRgb, 2.0);
  print_line("CSM", best_ms([&] { csm_convert(rgb.data(), out.data(), W, H, 12, 10); }), "memcpy input", copyRgb, 2.0);

  const std::vector<uint16_t> yuv444 = interleaved_frame(W, H, 10, 4);
  // Room for 2.5 samples per pixel, 20,736,000 in all. The publish step below reads this buffer,
  // so the conversion has to run first for it to copy real output.
  std::vector<uint16_t> sp(N * 5 / 2);
  print_line("CONV422 (convert+rescale)",
             best_ms([&] { conv422_convert(yuv444.data(), sp.data(), W, H, 10, 0x10010241, 8, 3); }), "memcpy input",
             memcpy_ms(yuv444.size() * 2), 2.0);
  std::vector<uint16_t> chroma(2 * N), history(2 * N);
  const double publish = best_ms([&] { conv422_publish(sp.data(), N, chroma.data(), history.data()); });
  print_line("CONV422 publish (2 copies)", publish, "memcpy 2n samples", memcpy_ms(2 * N * 2), 2.0);

  const std::vector<uint16_t> nv16 = semi_planar_frame(W, H, N, 10, 5);
  std::vector<uint16_t> limited(nv16.size());
  print_line("CGC", best_ms([&] { cgc_convert(nv16.data(), limited.data(), W, H, 10, 0x10014241, 1); }),
             "memcpy input", memcpy_ms(nv16.size() * 2), 2.0);
  // The scratch buffer is allocated out here, so the timed steps do not include its allocation.
  std::vector<uint16_t> work(nv16.size()), plus(nv16.size());
  print_line("CONV422PLUS",
             best_ms([&] { conv422plus_steps(nv16.data(), plus.data(), work.data(), W, H, 0x10014241); }),
             "memcpy input", memcpy_ms(nv16.size() * 2), 4.0);
}

void geometry_group() {
  // Taken once and used as the divisor for all three geometry lines, so they are compared with the
  // same figure.
  const double r = reference_r_ms();
  // FISH on 8-bit 4:2:0 with a gently barrel-shaped mesh.
  const std::vector<uint16_t> nv12 = semi_planar_frame(W, H, N / 2, 8, 6);
  std::vector<uint16_t> fishOut(nv12.size());
  const int mc = fish_mesh_columns(W), mr = fish_mesh_rows(H);
  std::vector<FishMeshPoint> xs, ys;
  for (int row = 0; row < mr; ++row) {
    for (int c = 0; c < mc; ++c) {
      const double x = 16.0 * c, y = 8.0 * row;
      const double dx = (x - W / 2.0) / W, dy = (y - H / 2.0) / H;
      // The scale is 1 in the centre and 0.96 in the corners, where dx and dy are both -0.5 or
      // 0.5. Point (0, 0) therefore maps to x = 1920 - 1920 * 0.96 = 76.8 and y = 43.2.
      const double k = 1.0 - 0.08 * (dx * dx + dy * dy);
      const double sx = std::clamp(W / 2.0 + (x - W / 2.0) * k, 0.0, W - 1.0);
      const double sy = std::clamp(H / 2.0 + (y - H / 2.0) * k, 0.0, H - 1.0);
      // The position is split into whole pixels and a fraction in 1/128 steps: 76.8 becomes 76 and
      // 102. The clamp above keeps the whole part inside the frame, and the truncated fraction is
      // at most 127, so both fit their fields.
      xs.push_back({static_cast<uint16_t>(sx), static_cast<uint8_t>((sx - static_cast<int>(sx)) * 128)});
      ys.push_back({static_cast<uint16_t>(sy), static_cast<uint8_t>((sy - static_cast<int>(sy)) * 128)});
    }
  }
  const std::vector<uint8_t> mesh = encode_fish_mesh(xs, ys);
  print_line("FISH (8-bit 4:2:0)", best_ms([&] { fish_remap(nv12.data(), fishOut.data(), W, H, mesh.data()); }), "R", r,
             20.0);

  const std::vector<uint16_t> rgb = interleaved_frame(W, H, 12, 7);
  std::vector<uint16_t> out(rgb.size());
  const int D = ldch_map_columns(W), E = ldch_map_rows(H);
  std::vector<uint16_t> map(static_cast<size_t>(D) * E);
  for (int row = 0; row < E; ++row) {
    for (int c = 0; c < D; ++c) {
      const double x = 16.0 * c, k = 1.0 - 0.05 * ((x - W / 2.0) / W) * ((x - W / 2.0) / W) - 0.001 * (row % 7);
      // Holds only a horizontal source position, in 1/16 pixel. For column 0 and row 6, k is
      // 0.9815, so the position is 35.52 and 568 is stored. The far edge, 3840 * 16 = 61440, still
      // fits 16 bits.
      map[static_cast<size_t>(row) * D + c] = static_cast<uint16_t>(std::clamp((W / 2.0 + (x - W / 2.0) * k) * 16, 0.0, 65535.0));
    }
  }
  print_line("LDCH", best_ms([&] { ldch_remap(rgb.data(), out.data(), W, H, map.data()); }), "R", r, 3.0);

  std::vector<uint16_t> lut(3 * 729);
  for (int i = 0; i < 729; ++i) {
    // The index is split into three base-9 digits, with a2 running fastest: entry 100 is 81 + 2 *
    // 9 + 1, so a0 = 1, a1 = 2, a2 = 1, and the three planes get 121, 1003 and 127. The largest
    // values, 968, 4024 and 1008, stay below their caps.
    const int a0 = i / 81, a1 = (i / 9) % 9, a2 = i % 9;
    lut[i] = static_cast<uint16_t>(std::min(1023, 120 * a2 + a0));
    lut[729 + i] = static_cast<uint16_t>(std::min(4095, 500 * a1 + 3 * a2));
    lut[1458 + i] = static_cast<uint16_t>(std::min(1023, 125 * a0 + a1));
  }
  print_line("3DLUT", best_ms([&] {
               lut3d_apply(rgb.data(), out.data(), W, H, 12, lut.data(), lut.data() + 729, lut.data() + 1458);
             }),
             "R", r, 15.0);
}

// Constructing these objects hands each group and its name to the registry; nothing in this
// namespace calls the group functions directly.
const StageGroupRegistrar kDemosaic("demosaic", demosaic_group);
const StageGroupRegistrar kRgbYuv("rgb-yuv", rgb_yuv_group);
const StageGroupRegistrar kGeometry("geometry", geometry_group);

}  // namespace

}  // namespace stage_bench
