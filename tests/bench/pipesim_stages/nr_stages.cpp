// Noise-reduction stages: VXEDGEFILTER and MFNR.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pipesim/gain_block.h"
#include "pipesim/nr/edgefilter.h"
#include "pipesim/nr/mfnr/mfnr.h"
#include "stage_registry.h"
#include "stage_timing.h"
#include "tests/pipesim/nr/edgefilter_test_regs.h"

using namespace pipesim;

namespace stage_bench {

namespace {

constexpr int W = kWidth4k, H = kHeight4k;

// The tests' typical registers with one noise clip for every band.
VxedgefilterRegs edgefilter_regs() {
  VxedgefilterRegs r = pipesim_test::typical_edgefilter_regs();
  std::fill(r.noise_clip, r.noise_clip + 8, 8);
  return r;
}

void nr_group() {
  // 10-bit 4:2:2: the filter reads the luma plane.
  const std::vector<uint16_t> frame = semi_planar_frame(W, H, static_cast<size_t>(W) * H, 10);
  std::vector<uint16_t> out(frame.size());
  const VxedgefilterRegs regs = edgefilter_regs();
  for (int avg : {1, 0}) {
    VxedgefilterRegs r = regs;
    r.avg_en = avg;
    const double ms = best_ms([&] {
      EdgefilterTables t;
      edgefilter_build_tables(r, 10, 10, t);
      edgefilter_filter_luma(r, t, frame.data(), frame.data(), out.data(), W, H);
    });
    print_line(avg ? "VXEDGEFILTER (mean deviation)" : "VXEDGEFILTER (difference kernels)", ms, "R", reference_r_ms(),
               50.0);
  }
}

// MFNR_BENCH_SIZE=WxH (a smaller frame) and MFNR_BENCH_RUNS=n (timed frames)
// make a quicker run for iteration; the default is the 4K measurement, best of 3.
void mfnr_bench_size(int& w, int& h, int& runs) {
  w = W;
  h = H;
  runs = 3;
  if (const char* s = std::getenv("MFNR_BENCH_SIZE")) {
    int sw = 0, sh = 0;
    if (std::sscanf(s, "%dx%d", &sw, &sh) == 2 && sw >= 16 && sh >= 16 && sw <= W && sh <= H) w = sw, h = sh;
  }
  if (const char* s = std::getenv("MFNR_BENCH_RUNS")) runs = std::max(1, std::atoi(s));
}

// MFNR on 10-bit 4:2:2 frames: a set-up object with unit gain tables on a 4 x 8
// GAIN window and plain registers; the core over frames after the first.
void mfnr_bench(int backRefNum) {
  int fw = 0, fh = 0, runs = 0;
  mfnr_bench_size(fw, fh, runs);
  auto* m = static_cast<vxisp_mfnr*>(std::calloc(1, sizeof(vxisp_mfnr)));
  ImageHeaderCommon& h = m->hdr;
  h.width = fw;
  h.height = fh;
  h.outBits = 10;
  h.outFormatWord = format_with_total_bits(kYuv422SpWord, 20);
  h.iso = 400;
  GainBlockState& g = h.gain;
  g.win_x[0] = 4;
  g.win_y[0] = 8;
  for (int k = 1; k < kGainMaps; ++k) g.win_x[k] = g.win_y[k] = 8;
  g.map_width = fw;
  g.map_height = fh;
  compute_gain_block_counts(g);
  std::vector<double> table(static_cast<size_t>(g.blocks_x[0]) * g.blocks_y[0], 1.0);
  g.gain_cur = table.data();
  MfnrRegBlock& r = h.mfnrRegs;
  r.back_ref_num = backRefNum;
  for (int l = 0; l < 4; ++l) r.weight_limit_y[l] = 16;
  for (int l = 0; l < 3; ++l) r.weight_limit_uv[l] = 16, r.luma_w_in_chroma[l] = 0.5;
  const double ratio[4] = {1, 4, 1, 4};
  for (int i = 0; i < 4; ++i) r.ratio_frq[i] = ratio[i];
  for (int b = 0; b < 2; ++b) {
    r.y_denoisestrength[b] = r.uv_denoisestrength[b] = 1;
    for (int l = 0; l < 4; ++l) r.y_noise_inv[b][l] = r.y_bfscale[b][l] = 1;
    for (int l = 0; l < 3; ++l) r.uv_noise_inv[b][l] = r.uv_bfscale[b][l] = 1;
    for (int j = 0; j < 6; ++j) r.y_lumanrpoint[b][j] = 51.0 * j, r.y_lumanrcurve[b][j] = 1;
  }
  for (int l = 0; l < 4; ++l) {
    for (int d = 0; d < 10; ++d) r.gfsigma[l][d] = l == 0 ? 1.0 / 25 : 1.0 / 9;
  }
  for (int j = 0; j < 17; ++j) r.noise_sigma_pos[j] = 16 * j, r.noise_sigma[j] = 4;
  mfnr_setup(*m);
  m->initialized = 1;

  std::vector<std::vector<uint16_t>> frames;
  for (uint32_t seed = 0; seed < 2; ++seed) {
    frames.push_back(semi_planar_frame(fw, fh, static_cast<size_t>(fw) * fh, 10, 30 + seed));
  }
  std::vector<uint16_t> out(frames[0].size());
  int next = 0;
  auto step = [&] {
    mfnr_process_frame(*m, frames[static_cast<size_t>(next)].data(), out.data());
    next ^= 1;
  };
  for (int warm = 0; warm < 2 + backRefNum; ++warm) step();  // past the first frame and the lag
  // Best of the timed frames. After each, the per-frame allocation is timed
  // on its own as the next frame meets it: the blocks the frame freed are back
  // in the heap, written, so that the zero-fill has to clear them.
  using Clock = std::chrono::steady_clock;
  auto msSince = [](Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  double ms = 0, allocMs = 0;
  for (int k = 0; k < runs; ++k) {
    const Clock::time_point t0 = Clock::now();
    step();
    const double frameMs = msSince(t0);
    const Clock::time_point t1 = Clock::now();
    mfnr_alloc_frame_buffers(*m);
    const double oneAllocMs = msSince(t1);
    mfnr_free_frame_buffers(*m);
    ms = k == 0 ? frameMs : std::min(ms, frameMs);
    allocMs = k == 0 ? oneAllocMs : std::min(allocMs, oneAllocMs);
  }
  std::string name = "MFNR back_ref_num " + std::to_string(backRefNum) + " (per filtered frame)";
  if (fw != kWidth4k || fh != kHeight4k) name += " at " + std::to_string(fw) + "x" + std::to_string(fh);
  print_line(name, ms, "R", reference_r_ms(), 300.0);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("  per-frame buffers allocated and zero-filled: %.1f ms (%.1f%% of the frame); peak RSS %.0f MiB\n",
              allocMs, 100.0 * allocMs / ms, usage.ru_maxrss / 1024.0);
  mfnr_release_buffers(*m);
  std::free(m);
}

void nr_all() {
  nr_group();
  mfnr_bench(0);
  mfnr_bench(1);
}

// MFNR_BENCH_BACK_REF=0 or 1 runs that case alone.
void mfnr_all() {
  const char* only = std::getenv("MFNR_BENCH_BACK_REF");
  for (int backRef : {0, 1}) {
    if (!only || std::atoi(only) == backRef) mfnr_bench(backRef);
  }
}

const StageGroupRegistrar kNr("nr", nr_all);
// The two stages alone.
const StageGroupRegistrar kEdgefilter("edgefilter", nr_group);
const StageGroupRegistrar kMfnr("mfnr", mfnr_all);

}  // namespace

}  // namespace stage_bench
