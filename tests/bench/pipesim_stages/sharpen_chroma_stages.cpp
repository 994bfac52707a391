// Noise-reduction stages: VXSHARPEN V1/V2/V3, VXUVNR and VXCNR on 4K 4:2:2
// frames at 8 and 10 bits, against R.
#include <algorithm>
#include <string>
#include <vector>

#include "pipesim/isp_image.h"
#include "pipesim/nr/cnr/cnr.h"
#include "pipesim/nr/sharpen/sharpen.h"
#include "pipesim/nr/uvnr/uvnr.h"
#include "stage_registry.h"
#include "stage_timing.h"

using namespace pipesim;

namespace stage_bench {

namespace {

constexpr int W = kWidth4k, H = kHeight4k;

// Integer division of 8192 by sigma, so the result truncates: sigma 6 gives 1365 and sigma 13
// gives 630. Sigma must not be zero; the callers below pass 5 to 37.
int32_t inverse_sigma(int sigma) { return 32 * 256 / sigma; }

// Fills the register blocks of all three versions at once. The block starts zeroed, so a register
// that is not set here stays 0. One set serves both the 8-bit and the 10-bit runs, which keeps the
// filter settings equal across depths.
VxsharpenRegs sharpen_regs() {
  VxsharpenRegs r{};
  SharpenV1Regs& a = r.v1;
  a.yin_flt_en = 1;
  a.lratio = 200, a.hratio = 320, a.mf_sharp_ratio = 4, a.hf_sharp_ratio = 6;
  SharpenV2Regs& b = r.v2;
  b.lratio = 200, b.hratio = 320, b.sharp_ratio = 6;
  SharpenV3Regs& c = r.v3;
  c.gaus_ratio = 64, c.sharp_ratio = 6, c.bf_ratio = 64;
  // The 10-bit points are the 8-bit ones times four (32 becomes 128, 192 becomes 768). V1 and V2
  // take the 8-bit scale and V3 the 10-bit scale, whatever the depth of the frame being timed.
  const int32_t points8[6] = {32, 64, 96, 128, 160, 192}, points10[6] = {128, 256, 384, 512, 640, 768};
  for (int k = 0; k < 6; ++k) a.luma_point[k] = b.luma_point[k] = points8[k], c.luma_point[k] = points10[k];
  // Sigma grows with k, so the stored inverses fall: pbf of V1 and V2 goes from 1365 (sigma 6) to
  // 630 (sigma 13), pbf of V3 from 409 (sigma 20) to 240 (sigma 34).
  for (int k = 0; k < 8; ++k) {
    a.pbf_sigma_inv[k] = b.pbf_sigma_inv[k] = inverse_sigma(6 + k);
    a.mbf_sigma_inv[k] = inverse_sigma(8 + k);
    a.hbf_sigma_inv[k] = b.hbf_sigma_inv[k] = inverse_sigma(5 + k);
    a.mf_clip_pos[k] = 24, a.mf_clip_neg[k] = -4, a.hf_clip[k] = b.hf_clip[k] = 32;
    c.pbf_sigma_inv[k] = inverse_sigma(20 + 2 * k), c.bf_sigma_inv[k] = inverse_sigma(30 + k);
    c.hf_clip[k] = 40, c.local_sharp_strength[k] = 6;
  }
  a.pbf_ratio = b.pbf_ratio = c.pbf_ratio = 64;
  a.hbf_ratio = b.hbf_ratio = 128;
  a.local_sharp_strength = b.local_sharp_strength = 40;
  const int32_t k3[3] = {24, 16, 10}, mf[6] = {12, 7, 6, 5, 4, 3}, hf[6] = {16, 13, 8, 3, 2, 0},
                mbf[12] = {0, 7, 9, 11, 15, 19, 21, 22, 23, 26, 26, 28}, hbf[9] = {56, 52, 35, 55, 52, 39, 39, 35, 22};
  for (int k = 0; k < 3; ++k) {
    a.pbf_kernel[k] = a.hbf_kernel[k] = b.pbf_kernel[k] = k3[k];
    c.pbf_kernel[k] = c.split_kernel[k] = c.bf_kernel[k] = k3[k];
  }
  std::copy(mf, mf + 6, a.mf_kernel);
  std::copy(hf, hf + 6, a.hf_kernel);
  // V2's hf_kernel is loaded from mf, so it shares its coefficients with V1's mf_kernel and not
  // with V1's hf_kernel.
  std::copy(mf, mf + 6, b.hf_kernel);
  std::copy(mbf, mbf + 12, a.mbf_kernel);
  std::copy(hbf, hbf + 9, b.hbf_kernel);
  a.pbf_shift = a.mbf_shift = a.hbf_shift = b.pbf_shift = b.hbf_shift = c.pbf_shift = c.bf_shift = 8;
  return r;
}

VxuvnrRegs uvnr_regs() {
  VxuvnrRegs r{};
  r.ratio = 1, r.offset = 16;
  r.wStep1 = 4, r.hStep1 = 4, r.meansize1 = 4, r.medSize1 = 3, r.medRatio1 = 16;
  // The divisor plays the part of sigma in all three sigmaR values: 8 gives 1728, 10 gives 1382
  // (truncated from 1382.4) and 12 gives 1152. A larger divisor means a smaller register.
  r.sigmaR1 = 13824 / 8, r.uvgain1 = 16, r.bfRatio1 = 128;
  std::fill(r.block2_ext, r.block2_ext + 4, 1);
  r.wStep2 = 32, r.hStep2 = 32, r.meanSize2 = 8, r.medSize2 = 3, r.medRatio2 = 16;
  r.bfSize2 = 5, r.sigmaR2 = 13824 / 10, r.uvgain2 = 16, r.bfRatio2 = 128;
  r.bfSize3 = 3, r.sigmaR3 = 13824 / 12, r.uvgain3 = 16, r.bfRatio3 = 64;
  // The array lengths must match the copy counts below; the set for kernel_9x9 has eight entries.
  const int32_t k3[3] = {128, 128, 128}, k5[5] = {128, 110, 96, 64, 32}, k9[8] = {128, 120, 110, 96, 80, 64, 48, 32};
  std::copy(k3, k3 + 3, r.kernel_3x3);
  std::copy(k5, k5 + 5, r.kernel_5x5);
  std::copy(k9, k9 + 8, r.kernel_9x9);
  return r;
}

VxcnrRegs cnr_regs() {
  VxcnrRegs r{};
  r.grad_ratio = 2, r.grad_offset = 16;
  r.fixed_gain_en = 1, r.fixed_gain = 16, r.gain_scale = 128;
  // The sigma registers divide as in uvnr_regs, from a different numerator: 13914 / 8 is 1739, and
  // below 13914 / 16 is 869 and 13914 / 4 is 3478, all truncated.
  r.hf_med_ratio = 16, r.hf_sigma = 13914 / 8, r.hf_edge_gain = 32, r.hf_ratio = 128;
  r.lf_y_mul = 3, r.lf_c_mul = 5, r.lf_med_ratio = 8, r.lf_sigma = 13914 / 16, r.lf_edge_gain = 16, r.lf_ratio = 64;
  r.hflf_sigma = 13914 / 4, r.hflf_edge_gain = 48, r.hflf_ratio = 96;
  const int32_t k5[5] = {128, 112, 96, 64, 32};
  std::copy(k5, k5 + 5, r.kernel5);
  return r;
}

void sharpen_chroma_group() {
  // The reference is measured on the first call in the process and cached, so every line of this
  // group is compared with the same figure.
  const double r = reference_r_ms();
  const size_t n = static_cast<size_t>(W) * H;
  const VxsharpenRegs sharpen = sharpen_regs();
  for (int bits : {8, 10}) {
    const std::string depth = " " + std::to_string(bits) + "-bit";
    // The format word has to change together with bits, because the chroma filters get the word
    // while the sharpeners get the plain bit count.
    const uint32_t word = bits == 8 ? 0x10010241u : 0x10014241u;
    const std::vector<uint16_t> frame = semi_planar_frame(W, H, n, bits, 21);
    // Only the seed differs from the current frame, so both share the same gradient and edges and
    // differ in noise alone, like two shots of a still scene.
    const std::vector<uint16_t> previous = semi_planar_frame(W, H, n, bits, 22);
    std::vector<uint16_t> out(frame.size() + 2);

    SharpenFrame f{frame.data(), out.data(), W, H, bits, bits};
    print_line("VXSHARPEN V1" + depth, best_ms([&] { sharpen_v1(sharpen.v1, f); }, 3), "R", r, 100.0);
    print_line("VXSHARPEN V2" + depth, best_ms([&] { sharpen_v2(sharpen.v2, f); }, 3), "R", r, 60.0);
    print_line("VXSHARPEN V3" + depth, best_ms([&] { sharpen_v3(sharpen.v3, f); }, 3), "R", r, 40.0);

    UvnrFrameInfo info;
    info.width = W, info.height = H, info.formatWord = word, info.iso = 100;
    // Only entry 0 of the block sizes is set here; the other fields of gains keep what their type
    // gives them.
    info.gains.blockW[0] = info.gains.blockH[0] = 32;
    const VxuvnrRegs uvnr = uvnr_regs();
    print_line("VXUVNR" + depth, best_ms([&] {
                 // The state is built inside the timed call, so no run inherits anything from the
                 // one before, and its construction and destruction count towards the time.
                 UvnrState state;
                 uvnr_filter_frame(uvnr, info, state, frame.data(), previous.data(), out.data(), out.size());
               }, 3),
               "R", r, 150.0);

    CnrFrame cf;
    // The frame number stays 1 for all three runs, so repeating the call repeats the same request.
    cf.width = W, cf.height = H, cf.formatWord = word, cf.yuvBits = bits, cf.frameNumber = 1;
    const VxcnrRegs cnr = cnr_regs();
    print_line("VXCNR" + depth, best_ms([&] { cnr_filter_frame(cnr, cf, frame.data(), previous.data(), out.data()); }, 3),
               "R", r, 30.0);
  }
}

// Registration happens during static initialisation, before main reads the list. The name nr is
// shared with another group, so asking for nr runs both; with no argument, this function runs once
// for each of its two registrations.
const StageGroupRegistrar kSharpenChroma("nr", sharpen_chroma_group);
// The same stages alone: pipesim_stage_bench sharpen_chroma.
const StageGroupRegistrar kSharpenChromaOnly("sharpen_chroma", sharpen_chroma_group);

}  // namespace

}  // namespace stage_bench
