// Dehaze stages: version 1 (recovery and curves on, a later run) and version 2
// in dehaze and in enhance mode, each core on a 4K 12-bit RGB frame against R,
// with the peak resident memory of one frame (the frame records excluded:
// the cores run on plain buffers).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "pipesim/color/dehaze/dehaze_v1.h"
#include "pipesim/color/dehaze/dehaze_v2.h"
#include "pipesim/console.h"
#include "stage_registry.h"
#include "stage_timing.h"

using namespace pipesim;

namespace stage_bench {

namespace {

constexpr int W = kWidth4k, H = kHeight4k;

VxdehazeRegs dehaze_regs() {
  VxdehazeRegs r{};
  r.dehaze_en = r.dc_en = r.hist_en = 1;
  r.dc_min_th = 64;
  r.dc_max_th = 192;
  r.yhist_th = 249;
  r.yblk_th = 16;
  r.dark_th = 250;
  r.bright_min = 240;
  r.bright_max = 250;
  r.wt_max = 230;
  r.air_min = 200;
  r.air_max = 250;
  r.tmax_base = 125;
  r.tmax_off = 102;
  r.tmax_max = 819;
  r.hist_gratio = 16;
  r.hist_th_off = 64;
  r.hist_k = 8;
  r.hist_min = 3;
  r.enhance_value = 1024;
  r.enhance_chroma = 1024;
  r.hist_scale = 23;
  r.stab_fnum = 8;
  r.cfg_wt = 204;
  r.cfg_air = 210;
  r.cfg_tmax = 204;
  r.cfg_gratio = 512;
  r.dc_thed = 32;
  r.dc_weitcur = 256;
  r.air_thed = 32;
  r.air_weitcur = 205;
  r.bi_wt_pre = 128;
  r.bi_dist_pre = r.bi_dist_cur = 16;
  r.bi_range = 64;
  r.grid_fnum = 4;
  // The window weights are symmetric and add up to 900 here, 896 for air and 32 for gaus. The
  // three hist_conv kernels each add up to 0, so they give no response on a flat area.
  const int32_t dc[25] = {12, 25, 32, 25, 12, 25, 49, 62, 49, 25, 32, 62, 80, 62, 32, 25, 49, 62, 49, 25, 12, 25, 32, 25, 12};
  const int32_t air[9] = {64, 112, 64, 112, 192, 112, 64, 112, 64};
  const int32_t gaus[9] = {2, 4, 2, 4, 8, 4, 2, 4, 2};
  const int32_t t0[6] = {1, 2, 1, -1, -2, -1}, t1[6] = {1, 0, -1, 2, 0, -2}, t2[6] = {1, -2, 1, 2, -4, 2};
  // The byte count comes from the local array, so each register array must have 32-bit elements
  // and be at least as long.
  std::memcpy(r.dc_bf_h_5x5, dc, sizeof dc);
  std::memcpy(r.air_bf_h_3x3, air, sizeof air);
  std::memcpy(r.gaus_h_3x3, gaus, sizeof gaus);
  std::memcpy(r.hist_conv_t0, t0, sizeof t0);
  std::memcpy(r.hist_conv_t1, t1, sizeof t1);
  std::memcpy(r.hist_conv_t2, t2, sizeof t2);
  // A straight line in steps of 64, except that the last point is 1023 instead of 1024 and so
  // stays within 10 bits.
  for (int k = 0; k < 17; ++k) r.enh_curve[k] = k == 16 ? 1023 : 64 * k;
  return r;
}

// Members are initialised in declaration order: haze copies air, g and b copy r, and work takes
// pointers into all five, so work must stay last. Do not copy a Work, since the copy's pointers
// would still lead to the first one's vectors.
struct Work {
  std::vector<uint16_t> air = std::vector<uint16_t>(kDehazeGridEntries), haze = air, r = std::vector<uint16_t>(64),
                        g = r, b = r;
  DehazeWork work{air.data(), haze.data(), r.data(), g.data(), b.data(), 0, 0, 0};
};

// Resident set now and its peak since the last reset, in MiB.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
// Takes the first word of each line and skips the rest until it equals field, which must include
// the colon. The kernel reports kB, so 512000 comes back as 500. A missing field or an unreadable
// file gives 0.
double status_mib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == field) {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(256, '\n');
  }
  return 0;
}

double peak_mib() { return status_mib("VmHWM:"); }
double rss_mib() { return status_mib("VmRSS:"); }

void report_peak(const char* stage, double baseMib, double peakMib) {
  std::printf("%s: peak resident %.0f MiB in one frame, %.0f MiB of it the run's own planes\n", stage, peakMib,
              peakMib - baseMib);
}

void dehaze_group() {
  // Version 2 writes "dh_para.dat" in the working folder: run in a folder of our own.
  char folder[] = "/tmp/dehaze_bench_XXXXXX";
  char previous[4096];
  // mkdtemp writes the final name into folder, and the checks run left to right, so the old
  // directory is saved before it is left. If a step fails, the group returns without printing a
  // line.
  if (!mkdtemp(folder) || !getcwd(previous, sizeof previous) || chdir(folder) != 0) return;
  set_console_sink([](const char*, void*) {}, nullptr);  // "DEHAZE_V2 run" is not timed output
  const std::vector<uint16_t> frame = interleaved_frame(W, H, 12);
  const size_t n = static_cast<size_t>(W) * H;
  const VxdehazeRegs regs = dehaze_regs();

  {
    // Version 1 takes R, G, B triples.
    std::vector<uint16_t> rgb(frame.size()), outR(n), outG(n), outB(n);
    // Swaps the first and third sample of each pixel, because the frame is generated in the
    // opposite channel order.
    for (size_t i = 0; i < n; ++i) {
      rgb[3 * i] = frame[3 * i + 2];
      rgb[3 * i + 1] = frame[3 * i + 1];
      rgb[3 * i + 2] = frame[3 * i];
    }
    Work w;
    // Run 0 fills the work grids that later runs continue from, and writes the output planes once
    // so that they already count in the base figure.
    dehaze_v1_core(regs, rgb.data(), W, H, 12, w.work, 0, outR.data(), outG.data(), outB.data(), nullptr);
    // The order matters: reset the peak, read the base, then run exactly one frame. Anything
    // allocated in between would be counted as the run's own.
    reset_peak();
    const double base = rss_mib();
    // Starts at 1 and grows with every call, so none of the measured runs takes the path of a
    // first run.
    int32_t counter = 1;
    dehaze_v1_core(regs, rgb.data(), W, H, 12, w.work, counter++, outR.data(), outG.data(), outB.data(), nullptr);
    report_peak("VXDEHAZE V1", base, peak_mib());
    const double ms = best_ms([&] {
      dehaze_v1_core(regs, rgb.data(), W, H, 12, w.work, counter++, outR.data(), outG.data(), outB.data(), nullptr);
    }, 3);
    print_line("VXDEHAZE V1 (recovery, curves, run > 0)", ms, "R", reference_r_ms(), 80.0);
  }

  for (int enhance : {0, 1}) {
    VxdehazeRegs r = regs;
    r.enhance_en = enhance;
    const DehazeV2Regs packed = dehaze_v2_pack(r);
    std::vector<uint16_t> out(frame.size());
    Work w;
    {
      // The inner scope destroys this state before the peak is reset, so its planes are not still
      // held when the base is read.
      DehazeV2State s;
      dehaze_v2_frame(s, frame.data(), out.data(), W, H, 12, packed, w.work, 0);
    }
    const char* name = enhance ? "VXDEHAZE V2 enhance mode" : "VXDEHAZE V2 dehaze mode";
    reset_peak();
    const double base = rss_mib();
    int32_t counter = 1;
    {
      DehazeV2State s;
      dehaze_v2_frame(s, frame.data(), out.data(), W, H, 12, packed, w.work, counter++);
    }
    report_peak(name, base, peak_mib());
    const double ms = best_ms([&] {
      // A new state is built and destroyed in each timed run, so that cost is part of the result;
      // what continues between runs is w.work and the counter.
      DehazeV2State s;
      dehaze_v2_frame(s, frame.data(), out.data(), W, H, 12, packed, w.work, counter++);
    }, 3);
    print_line(name, ms, "R", reference_r_ms(), 80.0);
  }
  set_console_sink(nullptr, nullptr);
  // The name is relative, so this has to happen before changing back. rmdir removes only an empty
  // folder and must come after leaving it by way of the saved path.
  std::remove("dh_para.dat");
  if (chdir(previous) == 0) rmdir(folder);
}

const StageGroupRegistrar kDehaze("dehaze", dehaze_group);

}  // namespace

}  // namespace stage_bench
