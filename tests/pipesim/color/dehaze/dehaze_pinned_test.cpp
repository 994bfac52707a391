// Both versions' outputs and work blocks over three frames, pinned by hash on
// textured frames in normal and big mode: any change of the arithmetic (a
// faster loop, a table standing in for a formula) must keep every bit.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "../../console_capture.h"
#include "../../temp_dir.h"
#include "dehaze_test_util.h"
#include "pipesim/color/dehaze/dehaze_v1.h"
#include "pipesim/color/dehaze/dehaze_v2.h"

using namespace pipesim;
using namespace dehaze_test;

namespace {

// Runs dehaze version 1 or 2 over three consecutive noisy frames per case and compares one running
// 64-bit FNV-1a hash with a stored constant. run_case tunes a register block and carries one
// OwnWork through the frames, so frames 1 and 2 start from the states and grids the earlier frames
// left. The work block goes into the hash last. As the hash is chained, the order in which planes
// and buffers are added is part of the constants.
uint64_t fnv(uint64_t h, const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Sizes are in bytes: 2 per 16-bit cell, and 128 for the 64 entries of a curve. cells must not
// exceed the length of the two grid buffers.
uint64_t work_hash(uint64_t h, const OwnWork& w, size_t cells) {
  h = fnv(h, w.air.data(), cells * 2);
  h = fnv(h, w.haze.data(), cells * 2);
  h = fnv(h, w.r.data(), 128);
  h = fnv(h, w.g.data(), 128);
  h = fnv(h, w.b.data(), 128);
  const uint16_t s[3] = {w.work.wt_iir, w.work.air_iir, w.work.tmax_iir};
  return fnv(h, s, sizeof s);
}

struct Case {
  const char* name;
  int width, height;
  int version;
  void (*tune)(VxdehazeRegs&);
  uint64_t hash;
};

void plain(VxdehazeRegs&) {}
void enhance(VxdehazeRegs& r) { r.enhance_en = 1; r.enhance_value = 1300; }
void merged_gain(VxdehazeRegs& r) { r.hist_channel = 1; r.gain_en = 1; r.hist_para_en = 0; }
// Replaces the version-1 scales that v1_regs sets. A grid_fnum of 1 would store just the frame's
// own grid, so 3 is used here.
void v2_scales(VxdehazeRegs& r) { r.sigma = 42; r.wt_sigma = 16; r.air_sigma = 8; r.tmax_sigma = 500; r.grid_fnum = 3; }
void v2_plain(VxdehazeRegs& r) { v2_scales(r); }
void v2_enhance(VxdehazeRegs& r) { v2_scales(r); enhance(r); r.enhance_chroma = 900; }
void v2_gain(VxdehazeRegs& r) { v2_scales(r); r.gain_en = 1; r.hist_para_en = 0; r.bi_wt_pre = 200; }

uint64_t run_case(const Case& c) {
  VxdehazeRegs regs = v1_regs();
  c.tune(regs);
  OwnWork w;
  uint64_t h = 0xcbf29ce484222325ull;
  const size_t n = static_cast<size_t>(c.width) * c.height;
  for (int frame = 0; frame < 3; ++frame) {
    const Frame f = hazy_frame(c.width, c.height, 500 + frame);
    if (c.version == 1) {
      std::vector<uint16_t> r(n), g(n), b(n);
      dehaze_v1_core(regs, f.samples.data(), c.width, c.height, 12, w.work, frame, r.data(), g.data(), b.data(), nullptr);
      h = fnv(h, r.data(), n * 2);
      h = fnv(h, g.data(), n * 2);
      h = fnv(h, b.data(), n * 2);
    } else {
      std::vector<uint16_t> out(3 * n);
      // A fresh state per frame leaves w.work as the sole carrier of history between frames.
      DehazeV2State s;
      dehaze_v2_frame(s, f.samples.data(), out.data(), c.width, c.height, 12, dehaze_v2_pack(regs), w.work, frame);
      h = fnv(h, out.data(), out.size() * 2);
      // Needs an allocated gain map, which holds as no tune function clears dehaze_en.
      h = fnv(h, s.gainMap.begin(), n * 2);
    }
  }
  // 2600 x 70 uses 82 x 3 = 246 cells, so 4096 also catches stray writes past the grid.
  return work_hash(h, w, 4096);
}

TEST(DehazePinned, OutputsKeepEveryBit) {
  pipesim_test::TempDir dir;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Version 2 writes dh_para.dat into the working folder.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  pipesim_test::ConsoleCapture quiet;
  const Case cases[] = {
      {"v1 normal", 200, 120, 1, plain, 0x429e094563506108ull},
      {"v1 big", 2600, 70, 1, plain, 0xdfa00e5f1516f88eull},
      {"v1 enhance", 160, 96, 1, enhance, 0xab31dcb8e8e7389aull},
      {"v1 merged gain", 2570, 66, 1, merged_gain, 0xe25e402719b23a25ull},
      {"v2 normal", 200, 120, 2, v2_plain, 0x4fa5c4af5f4d498aull},
      {"v2 big", 2600, 70, 2, v2_plain, 0x55a0a4871d17bcb9ull},
      {"v2 enhance big", 2600, 70, 2, v2_enhance, 0x12fb13a285b996f1ull},
      {"v2 enhance", 160, 96, 2, v2_enhance, 0x69b8d87890e4793bull},
      {"v2 gain", 200, 120, 2, v2_gain, 0xb037fef73f8e6de9ull},
  };
  for (const Case& c : cases) {
    const uint64_t h = run_case(c);
    EXPECT_EQ(h, c.hash) << c.name;
  }
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
