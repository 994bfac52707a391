// End to end with the shipped pipesim on 8-bit YUV inputs: VXEDGEFILTER's dump
// equals its kernel on the registers the loaders write; MFNR prints one
// "writefiles" per filtered frame and one "step1" per input, gives no image
// for the first frame, lags one frame with one back reference and flushes that
// frame at the end of the input, and keeps 4:2:0 as 4:2:0.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "../page_writer.h"
#include "../temp_dir.h"
#include "../e2e_support.h"
#include "iq_test_paths.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/input_desc.h"
#include "pipesim/modules.h"
#include "pipesim/nr/edgefilter.h"
#include "pipesim/param_loaders.h"
#include "pipesim/run.h"

using namespace pipesim;
using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

// Raw frames and an HTML configuration page are written into a temporary directory, the pipesim
// binary is run there through the shell, and its console text and the dump it leaves are checked.
// The input file and the page must be in place before the run, and the dump is looked up
// afterwards by the stage name in its file name. The edge filter test also runs the same page in
// process with a recording module to obtain the registers, then calls the filter kernel directly
// for the expected luma. The MFNR tests count console lines and compare images by their mean luma
// difference. All inputs share one small frame size.
constexpr int kWidth = 64;
constexpr int kHeight = 54;
constexpr int kPixels = kWidth * kHeight;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The one dump in result/ whose name holds `stage`, or "".
std::string find_dump(const TempDir& dir, const std::string& stage) {
  // Without a result directory the iterator would throw. The empty string lets the caller's
  // assertion fail with the console text instead.
  if (!fs::exists(dir.file("run/result"))) return "";
  for (const auto& e : fs::directory_iterator(dir.file("run/result"))) {
    const std::string name = e.path().filename().string();
    // The length check comes before substr, because size() - 4 would wrap around for a shorter
    // name.
    if (name.find(stage) != std::string::npos && name.size() > 4 && name.substr(name.size() - 4) == ".yuv") {
      return e.path().string();
    }
  }
  return "";
}

// The status is the raw value from std::system, so it has to be read with macros such as
// WIFEXITED. The output holds stdout and stderr together.
struct Shipped {
  int status;
  std::string output;
};

Shipped run_shipped(const TempDir& dir, const std::string& input, const std::string& page) {
  dir.write_text("run/cfg/config.html", page);
  const std::string log = dir.file("console.txt");
  // The shell changes into the run directory first, so the input name, cfg and the result
  // directory are all relative to it. The log path comes from the temporary directory and lies
  // outside run.
  const std::string command =
      "cd '" + dir.file("run") + "' && '" + PIPESIM_BIN + "' " + input + " cfg > '" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::vector<uint8_t> console = read_bytes(log);
  return {status, std::string(console.begin(), console.end())};
}

// 8-bit semi-planar frames: a ramp with a square that moves `step` pixels a frame, plus noise.
std::vector<std::vector<uint8_t>> frames(int n, bool yuv422, int step, double noise, unsigned seed) {
  // The generator is seeded by the caller, so a given seed reproduces the same noise on every run.
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0.0, noise);
  // Each chroma row holds interleaved pairs and is as wide as a luma row. 4:2:2 has 54 such rows
  // and a frame of 6912 bytes; 4:2:0 has 27 rows and 5184 bytes.
  const int chromaRows = yuv422 ? kHeight : kHeight / 2;
  std::vector<std::vector<uint8_t>> out;
  for (int f = 0; f < n; ++f) {
    std::vector<uint8_t> frame(static_cast<size_t>(kPixels + kWidth * chromaRows));
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The ramp runs from 60 to 154.5, and alternate blocks of 4 x 3 pixels are 10 brighter,
        // which gives the filters small edges to work on.
        double v = 60 + x * 1.5 + ((y / 3 + x / 4) % 2) * 10;
        // The square is 16 columns wide and 60 brighter than its surroundings. With a step of 6 it
        // covers columns 16 to 31 in frame 0 and 22 to 37 in frame 1; a step of 0 keeps it still.
        if (x >= 16 + step * f && x < 32 + step * f && y >= 14 && y < 40) v += 60;
        if (noise > 0) v += d(rng);
        frame[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
    }
    // Chroma is flat, 110 in the even bytes and 140 in the odd ones, so any change or swap of the
    // two components shows up.
    for (int i = 0; i < kWidth * chromaRows; ++i) frame[static_cast<size_t>(kPixels + i)] = static_cast<uint8_t>(i % 2 ? 140 : 110);
    out.push_back(frame);
  }
  return out;
}

void write_input(const TempDir& dir, const std::string& name, const std::vector<std::vector<uint8_t>>& fs_) {
  std::vector<uint8_t> bytes;
  // Frames follow one another without a header or padding.
  for (const auto& f : fs_) bytes.insert(bytes.end(), f.begin(), f.end());
  dir.write_bytes("run/" + name, bytes);
}

std::string iso_rows(const std::string& name, const std::vector<std::string>& rows, const std::string& dtype) {
  PageRow header = {"ISO"};
  // Fourteen columns from 50 to 409600, doubling each time. Every row repeats its single value in
  // all of them, so the loaded parameters do not depend on the ISO of the input.
  for (int c = 0; c < 14; ++c) header.push_back(std::to_string(50 << c));
  std::vector<PageRow> out = {header};
  for (const std::string& v : rows) {
    PageRow row = {"r"};
    for (int c = 0; c < 14; ++c) row.push_back(v);
    out.push_back(row);
  }
  return html_table(name, out, dtype);
}

// ---------------------------------------------------------------------------
// VXEDGEFILTER

std::vector<VxedgefilterRegs> g_edgeRegs;
// The in-process run needs only the common header in the module object; the recorded registers go
// to the global list instead.
struct RecorderObject {
  ImageHeaderCommon hdr;
};

// Takes the place of the filter in the in-process run: it stores the registers the loaders wrote
// for this frame and passes the image on unchanged.
int edge_recorder(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<RecorderObject*>(object);
  module_enter(m, in, out);
  g_edgeRegs.push_back(in->regs->vxedgefilter);
  // Four bytes per pixel cover a 4:2:2 frame of 16-bit samples, one luma and one chroma sample for
  // each pixel.
  std::memcpy(out->slotData[0], in->slotData[0], size_t{4} * kPixels);
  module_leave(m, out);
  return 0;
}

std::string edge_section() {
  // The threshold of 12 is checked again in the test, as proof that the page reached the
  // registers. The five direct filter weights add up to 1.
  std::string s = iso_rows("sw_edgefilter_edge_thed", {"12"}, "int") + iso_rows("sw_edgefilter_avg_en", {"1"}, "int") +
                  iso_rows("sw_edgefilter_src_wgt", {"0.25"}, "float") +
                  iso_rows("sw_edgefilter_alpha_adp_en", {"1"}, "int") +
                  iso_rows("sw_edgefilter_denoise_strength", {"0.5", "0.75"}, "float") +
                  iso_rows("sw_edgefilter_noise_clip", std::vector<std::string>(8, "16"), "int") +
                  iso_rows("sw_edgefilter_dog_clip_pos", std::vector<std::string>(8, "6"), "int") +
                  iso_rows("sw_edgefilter_dog_clip_neg", std::vector<std::string>(8, "-6"), "int") +
                  iso_rows("sw_edgefilter_dog_alpha", std::vector<std::string>(8, "0.75"), "float") +
                  iso_rows("sw_edgefilter_direct_filter_coeff", {"0.1", "0.2", "0.4", "0.2", "0.1"}, "float") +
                  iso_rows("sw_edgefilter_dog_kernel", {"0.5", "0.1", "0", "-0.05", "0", "0"}, "float");
  return html_section("EDGEFILTER", s);
}

TEST(NrEndToEnd, EdgeFilterDumpEqualsTheKernelOnTheLoadersRegisters) {
  TempDir dir;
  const std::string input = "ef_64_54_8_0_400_20_1500_1700_422sp.yuv";
  const auto in = frames(2, true, 3, 3.0, 7);
  write_input(dir, input, in);
  // The last field of the pipeline row switches the dump on, and the test needs it for the
  // comparison.
  const std::string page =
      html_page(pipeline_section({{"VXEDGEFILTER", "enable", "V1", "close", "open"}}) + edge_section());
  const Shipped r = run_shipped(dir, input, page);
  ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
  EXPECT_EQ(r.output.find("is not available"), std::string::npos) << r.output;
  const std::string dumpPath = find_dump(dir, "vxedgefilter");
  ASSERT_FALSE(dumpPath.empty()) << r.output;
  const std::vector<uint8_t> dump = read_bytes(dumpPath);
  // Two frames of 8-bit 4:2:2, each with kPixels bytes of luma and as many of chroma.
  ASSERT_EQ(dump.size(), size_t{2} * 2 * kPixels);

  // The registers of each frame, from an in-process run of the same page.
  {
    pipesim_test::LoaderSimulator sim;
    ModuleEntry e;
    e.name = "VXEDGEFILTER";
    e.objectSize = sizeof(RecorderObject);
    e.processing = edge_recorder;
    // The registration is scoped, so it has to stay alive until the run below has finished.
    ScopedModuleRegistration reg(sim.modules(), e);
    // The list is global and could hold entries from an earlier run in the same process.
    g_edgeRegs.clear();
    pipesim_test::run_in_process(sim, dir, input);
  }
  // This has to be an assertion, because the loop below indexes the list by frame.
  ASSERT_EQ(g_edgeRegs.size(), 2u);
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    const VxedgefilterRegs& regs = g_edgeRegs[static_cast<size_t>(f)];
    EXPECT_EQ(regs.edge_thed, 12);
    EXPECT_EQ(regs.sharpen_enabled, 0);
    // The kernel works on 16-bit samples, so the 8-bit luma is widened first. The same plane then
    // serves as both source arguments.
    std::vector<uint16_t> luma(in[static_cast<size_t>(f)].begin(), in[static_cast<size_t>(f)].begin() + kPixels);
    std::vector<uint16_t> expected(kPixels);
    EdgefilterTables t;
    // The tables are rebuilt from each frame's own registers, so the check also holds if the
    // loaders write different values per frame.
    edgefilter_build_tables(regs, 8, 8, t);
    edgefilter_filter_luma(regs, t, luma.data(), luma.data(), expected.data(), kWidth, kHeight);
    const uint8_t* got = dump.data() + static_cast<size_t>(f) * 2 * kPixels;
    int changed = 0;
    for (int i = 0; i < kPixels; ++i) {
      ASSERT_EQ(got[i], expected[static_cast<size_t>(i)]) << i;
      changed += got[i] != luma[static_cast<size_t>(i)];
    }
    // Equality alone would also hold if both sides only copied the input. At least 346 of the 3456
    // pixels must therefore differ from it.
    EXPECT_GT(changed, kPixels / 10) << "the filter changes the luma";
    // Chroma passes through.
    EXPECT_TRUE(std::equal(got + kPixels, got + 2 * kPixels, in[static_cast<size_t>(f)].begin() + kPixels));
  }
}

// ---------------------------------------------------------------------------
// MFNR

std::string mfnr_page(int backRefNum, bool dump = true) {
  // Per-level parameters get one row per level, four for luma and three for chroma, to agree with
  // the two level counts set here. Scales, luma curves and strengths are all 1, so no level or
  // brightness is favoured.
  std::string s = html_register("sw_mfnr_max_lvl", "4") + html_register("sw_mfnr_max_lvl_uv", "3") +
                  html_register("sw_mfnr_back_ref_num", std::to_string(backRefNum)) +
                  iso_rows("sw_mfnr_weight_limit_y", {"16", "16", "16", "16"}, "int") +
                  iso_rows("sw_mfnr_weight_limit_uv", {"16", "16", "16"}, "int") +
                  iso_rows("sw_mfnr_ratio_frq", {"1", "4", "1", "4"}, "float") +
                  iso_rows("sw_mfnr_luma_w_in_chroma", {"0.5", "0.5", "0.5"}, "float") +
                  iso_rows("sw_mfnr_noise_curve", {"0", "0", "0", "0", "64"}, "float") +
                  iso_rows("sw_mfnr_noise_curve_x0", {"4095"}, "float");
  for (const char* name : {"sw_mfnr_y_lo_noiseprofile", "sw_mfnr_y_hi_noiseprofile", "sw_mfnr_y_lo_bfscale",
                           "sw_mfnr_y_hi_bfscale"}) {
    s += iso_rows(name, {"1", "1", "1", "1"}, "float");
  }
  for (const char* name : {"sw_mfnr_uv_lo_noiseprofile", "sw_mfnr_uv_hi_noiseprofile", "sw_mfnr_uv_lo_bfscale",
                           "sw_mfnr_uv_hi_bfscale"}) {
    s += iso_rows(name, {"1", "1", "1"}, "float");
  }
  for (const char* side : {"y", "uv"}) {
    s += iso_rows(std::string("sw_mfnr_") + side + "_lumanrpoint", {"0", "51", "102", "153", "204", "255"}, "float");
    s += iso_rows(std::string("sw_mfnr_") + side + "_lumanrcurve", {"1", "1", "1", "1", "1", "1"}, "float");
    s += iso_rows(std::string("sw_mfnr_") + side + "_denoisestrength", {"1"}, "float");
  }
  return html_page(pipeline_section({{"MFNR", "enable", "V1", "close", dump ? "open" : "close"}}) +
                   html_section("MFNR", s));
}

// Mean absolute difference over the luma plane only. Both buffers must hold at least kPixels
// bytes, and any chroma after them is ignored.
double luma_distance(const uint8_t* a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (int i = 0; i < kPixels; ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[static_cast<size_t>(i)]));
  return sum / kPixels;
}

TEST(NrEndToEnd, MfnrWithoutBackReferenceFiltersFromTheSecondFrame) {
  TempDir dir;
  const std::string input = "mf_64_54_8_0_400_20_1500_1700_422sp.yuv";
  // With a step of 0 the square stands still and all clean frames are equal, so clean[0] can serve
  // as the reference for every output image.
  const auto clean = frames(4, true, 0, 0.0, 1);
  const auto noisy = frames(4, true, 0, 6.0, 2);
  write_input(dir, input, noisy);
  const Shipped r = run_shipped(dir, input, mfnr_page(0));
  ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
  EXPECT_EQ(count(r.output, "writefiles\n"), 3u) << r.output;
  EXPECT_EQ(count(r.output, "step1\n"), 1u) << r.output;
  const std::string dumpPath = find_dump(dir, "mfnr");
  ASSERT_FALSE(dumpPath.empty()) << r.output;
  const std::vector<uint8_t> dump = read_bytes(dumpPath);
  ASSERT_EQ(dump.size(), size_t{3} * 2 * kPixels) << "no image for the first frame";
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const uint8_t* got = dump.data() + static_cast<size_t>(k) * 2 * kPixels;
    // The first input frame gives no image, so image k belongs to input k + 1. It must lie closer
    // to the clean frame than that noisy input does.
    EXPECT_LT(luma_distance(got, clean[0]), luma_distance(noisy[static_cast<size_t>(k + 1)].data(), clean[0]));
  }
}

TEST(NrEndToEnd, MfnrWithOneBackReferenceLagsAndFlushesTheLastFrame) {
  TempDir dir;
  const std::string input = "mf_64_54_8_0_400_20_1500_1700_422sp.yuv";
  // Motion without noise makes the frames distinguishable. A step of 6 changes 12 columns of 26
  // rows by 60, a mean difference of about 5.4 between neighbouring frames.
  const auto in = frames(3, true, 6, 0.0, 3);
  write_input(dir, input, in);
  const Shipped r = run_shipped(dir, input, mfnr_page(1));
  ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
  // Two filtered frames during the input and one from the end-of-input pass.
  EXPECT_EQ(count(r.output, "writefiles\n"), 3u) << r.output;
  EXPECT_EQ(count(r.output, "step1\n"), 1u) << r.output;
  // The last filtered frame has to be written before the buffers are released, so the end-of-input
  // pass comes ahead of the release message.
  EXPECT_LT(r.output.rfind("writefiles\n"), r.output.find("step1\n"));
  const std::vector<uint8_t> dump = read_bytes(find_dump(dir, "mfnr"));
  ASSERT_EQ(dump.size(), size_t{3} * 2 * kPixels) << r.output;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const uint8_t* got = dump.data() + static_cast<size_t>(k) * 2 * kPixels;
    for (int other = 0; other < 3; ++other) {
      // Image k must be closest to input k. An image that was lost, repeated or out of order would
      // lie closer to another input.
      if (other != k) EXPECT_LT(luma_distance(got, in[static_cast<size_t>(k)]), luma_distance(got, in[static_cast<size_t>(other)]));
    }
  }
}

TEST(NrEndToEnd, MfnrKeepsFourTwoZero) {
  TempDir dir;
  const std::string input = "mf_64_54_8_0_400_20_1500_1700_420sp.yuv";
  const auto in = frames(2, false, 0, 0.0, 4);
  write_input(dir, input, in);
  const Shipped r = run_shipped(dir, input, mfnr_page(0));
  ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
  EXPECT_EQ(count(r.output, "writefiles\n"), 1u) << r.output;
  const std::string dumpPath = find_dump(dir, "mfnr");
  EXPECT_NE(dumpPath.find("420"), std::string::npos) << dumpPath;
  const std::vector<uint8_t> dump = read_bytes(dumpPath);
  // Two input frames give one image, at 1.5 bytes per pixel: 5184 bytes. A conversion to 4:2:2
  // would give 6912.
  ASSERT_EQ(dump.size(), size_t{kPixels} * 3 / 2) << r.output;
  // The two inputs are identical and free of noise, so filtering should return nearly the same
  // picture: under 2 levels of mean luma error, and at most 1 for each chroma byte.
  EXPECT_LT(luma_distance(dump.data(), in[1]), 2.0);
  for (size_t i = kPixels; i < dump.size(); ++i) ASSERT_NEAR(dump[i], in[1][i], 1) << i;
}

}  // namespace
