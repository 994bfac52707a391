// The shipped default pages. Flat fields: every stage of the default flow, in
// every version the pages carry, keeps a flat frame flat (within one level) and
// a neutral grey neutral. RAW stages get a flat Bayer frame of 1000; the colour
// stages the demosaiced flat frame; the YUV stages run behind the colour flow
// (which publishes the picture the chroma stages read) at luma 30, 100 and 180,
// and must hand on what CONV422 gave them. Detail: a one-site-wide colour line
// keeps its colour through the demosaic, and the chroma NR keeps a colour to
// its own part of the frame.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "iq_test_paths.h"
#include "page_writer.h"
#include "pipesim/color/geometry_loading.h"
#include "pipesim/modules.h"
#include "temp_dir.h"

using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 128, kH = 96, kFrames = 2;
constexpr size_t kPixels = static_cast<size_t>(kW) * kH;

// What a stage's dump holds.
enum class Dump { Bayer, Rgb, Yuv444, Yuv422 };
// What a flat field must give: the input's own level, or one level everywhere
// with neutral colour (stages that map levels on purpose).
enum class Expect { SameLevel, UniformNeutral };

struct Stage {
  const char* module;
  const char* version;
  Dump dump;
  Expect expect;
  int shift = 0;  // what the stage takes off a flat RAW level on purpose
};

std::string stage_name(const Stage& s) { return std::string(s.module) + "_" + s.version; }
void PrintTo(const Stage& s, std::ostream* os) { *os << stage_name(s); }

const std::vector<PageRow> kColourFlow = {{"VXDM", "enable", "V1", "close", "close"},
                                          {"VXGAMMA", "enable", "V1", "close", "close"},
                                          {"CSM", "enable", "V1", "close", "close"},
                                          {"CONV422", "enable", "V1", "close", "open"}};

// kFrames copies of one mosaic, 16-bit little-endian.
void write_raw(const TempDir& dir, const std::string& name, const std::vector<uint16_t>& mosaic) {
  std::vector<uint8_t> bytes;
  for (int f = 0; f < kFrames; ++f) {
    for (uint16_t v : mosaic) {
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  dir.write_bytes("run/" + name, bytes);
}

void copy_default_pages(const TempDir& dir) {
  fs::create_directories(dir.file("run/cfg"));
  for (const char* page : {"config_full.html", "config_v2.html"}) {
    fs::copy_file(std::string(PIPESIM_DATA_DIR) + "/" + page, dir.file(std::string("run/cfg/") + page),
                  fs::copy_options::overwrite_existing);
  }
}

// Samples of the last frame of a dump: 16-bit, or 8-bit for an 8-bit YUV file.
std::vector<int> last_frame(const TempDir& dir, const std::string& file, size_t samples, bool bytes) {
  const std::vector<uint8_t> raw = read_file(dir.file("inproc/" + file));
  const size_t frameBytes = samples * (bytes ? 1 : 2);
  std::vector<int> out;
  if (raw.size() < frameBytes) return out;
  const uint8_t* p = raw.data() + raw.size() - frameBytes;
  for (size_t i = 0; i < samples; ++i) out.push_back(bytes ? p[i] : p[2 * i] | (p[2 * i + 1] << 8));
  return out;
}

std::string dump_file(const std::string& raw, const std::string& module, Dump dump) {
  std::string lower = module;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  switch (dump) {
    case Dump::Bayer: return raw + "_" + lower + ".raw";
    case Dump::Rgb: return raw + "_" + lower + ".rgb";
    case Dump::Yuv444: return raw + "_" + lower + ".rgb";  // CSM keeps the RGB image code
    case Dump::Yuv422: return raw + "_" + lower + "_422SP_8b.yuv";
  }
  return {};
}

// The first sample of `samples` (a stride `step` apart from `first`) that is
// more than one level from `level`, as text; empty when there is none.
std::string off_level(const std::vector<int>& samples, size_t first, size_t step, int level, const char* what) {
  for (size_t i = first; i < samples.size(); i += step) {
    if (std::abs(samples[i] - level) > 1) {
      return std::string(what) + " sample " + std::to_string(i) + " is " + std::to_string(samples[i]) +
             ", not " + std::to_string(level);
    }
  }
  return {};
}

class DefaultPages : public ::testing::Test {
 protected:
  DefaultPages() {
    pipesim::add_builtin_stages(sim_);
    copy_default_pages(dir_);
    // Some stages keep files in the working folder (VXDEHAZE V2's dh_para.dat).
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
  }
  ~DefaultPages() override {
    if (!previous_.empty()) EXPECT_EQ(chdir(previous_.c_str()), 0);
  }

  // Runs the flow over a flat RAW of `level` and returns the console.
  std::string run(const std::vector<PageRow>& flow, int level) {
    return run(flow, kRaw, std::vector<uint16_t>(kPixels, static_cast<uint16_t>(level)));
  }
  // The same over a mosaic of the size the name gives.
  std::string run(const std::vector<PageRow>& flow, const std::string& raw, const std::vector<uint16_t>& mosaic) {
    write_raw(dir_, raw, mosaic);
    dir_.write_text("run/cfg/config.html", html_page(pipeline_section(flow)));
    fs::remove_all(dir_.file("inproc"));
    fs::create_directories(dir_.file("inproc"));
    ConsoleCapture console;
    run_in_process(sim_, dir_, raw);
    return console.text();
  }

  const std::string kRaw = "flat_128_96_12_0_100_10_1024_1024.raw";
  pipesim::Simulator sim_;
  TempDir dir_;
  std::string previous_;
};

// ---------------------------------------------------------------------------
// RAW-domain stages: flat Bayer 1000 stays 1000 (BLC takes off the page's
// black level of 256).

class FlatRawStage : public DefaultPages, public ::testing::WithParamInterface<Stage> {};

TEST_P(FlatRawStage, KeepsAFlatBayerFrame) {
  const Stage& s = GetParam();
  const std::string console = run({{s.module, "enable", s.version, "close", "open"}}, 1000);
  const std::vector<int> out = last_frame(dir_, dump_file(kRaw, s.module, Dump::Bayer), kPixels, false);
  ASSERT_EQ(out.size(), kPixels) << console;
  EXPECT_EQ(off_level(out, 0, 1, 1000 - s.shift, "Bayer"), "");
}

INSTANTIATE_TEST_SUITE_P(DefaultPages, FlatRawStage,
                         ::testing::Values(Stage{"DPC", "V1", Dump::Bayer, Expect::SameLevel},
                                           Stage{"BLC", "V1", Dump::Bayer, Expect::SameLevel, 256},
                                           Stage{"LSC", "V1", Dump::Bayer, Expect::SameLevel},
                                           Stage{"AWBG", "V1", Dump::Bayer, Expect::SameLevel},
                                           Stage{"BAYER_NR", "V1", Dump::Bayer, Expect::SameLevel},
                                           Stage{"BAYER_NR", "V2", Dump::Bayer, Expect::SameLevel}),
                         [](const auto& info) { return stage_name(info.param); });

// ---------------------------------------------------------------------------
// Colour stages on the demosaiced flat frame: grey stays grey.

struct ColourCase {
  Stage stage;
  std::vector<PageRow> before;  // the stages in front of it
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << stage_name(c.stage); }

class FlatColourStage : public DefaultPages, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(FlatColourStage, KeepsAFlatGreyFrameGrey) {
  const ColourCase& c = GetParam();
  std::vector<PageRow> flow = c.before;
  flow.push_back({c.stage.module, "enable", c.stage.version, "close", "open"});
  const std::string console = run(flow, 1000);
  const bool yuv = c.stage.dump == Dump::Yuv444 || c.stage.dump == Dump::Yuv422;
  const size_t samples = c.stage.dump == Dump::Yuv422 ? 2 * kPixels : 3 * kPixels;
  const std::vector<int> out =
      last_frame(dir_, dump_file(kRaw, c.stage.module, c.stage.dump), samples, c.stage.dump == Dump::Yuv422);
  ASSERT_EQ(out.size(), samples) << console;

  if (!yuv) {
    const int level = c.stage.expect == Expect::SameLevel ? 1000 : out[1];
    for (size_t channel = 0; channel < 3; ++channel) EXPECT_EQ(off_level(out, channel, 3, level, "RGB"), "");
    return;
  }
  const int mid = c.stage.dump == Dump::Yuv422 ? 128 : 512;
  if (c.stage.dump == Dump::Yuv444) {
    EXPECT_EQ(off_level(out, 0, 3, out[0], "Y"), "");
    EXPECT_EQ(off_level(out, 1, 3, mid, "U"), "");
    EXPECT_EQ(off_level(out, 2, 3, mid, "V"), "");
  } else {
    const std::vector<int> luma(out.begin(), out.begin() + kPixels), chroma(out.begin() + kPixels, out.end());
    EXPECT_EQ(off_level(luma, 0, 1, luma[0], "Y"), "");
    EXPECT_EQ(off_level(chroma, 0, 1, mid, "UV"), "");
  }
}

const std::vector<PageRow> kDemosaic = {{"VXDM", "enable", "V1", "close", "close"}};
const std::vector<PageRow> kToGamma = {{"VXDM", "enable", "V1", "close", "close"},
                                       {"VXGAMMA", "enable", "V1", "close", "close"}};
const std::vector<PageRow> kToCsm = {{"VXDM", "enable", "V1", "close", "close"},
                                     {"VXGAMMA", "enable", "V1", "close", "close"},
                                     {"CSM", "enable", "V1", "close", "close"}};

INSTANTIATE_TEST_SUITE_P(
    DefaultPages, FlatColourStage,
    ::testing::Values(ColourCase{{"VXDM", "V1", Dump::Rgb, Expect::SameLevel}, {}},
                      ColourCase{{"VXDM", "V2", Dump::Rgb, Expect::SameLevel}, {}},
                      ColourCase{{"CTK", "V1", Dump::Rgb, Expect::SameLevel}, kDemosaic},
                      ColourCase{{"VXDEHAZE", "V1", Dump::Rgb, Expect::UniformNeutral}, kDemosaic},
                      ColourCase{{"VXDEHAZE", "V2", Dump::Rgb, Expect::UniformNeutral}, kDemosaic},
                      ColourCase{{"VXGAMMA", "V1", Dump::Rgb, Expect::UniformNeutral}, kDemosaic},
                      ColourCase{{"CSM", "V1", Dump::Yuv444, Expect::UniformNeutral}, kToGamma},
                      ColourCase{{"CONV422", "V1", Dump::Yuv422, Expect::UniformNeutral}, kToCsm}),
    [](const auto& info) { return stage_name(info.param.stage); });

// ---------------------------------------------------------------------------
// YUV stages behind the colour flow: what CONV422 gives comes out unchanged.

struct LumaCase {
  Stage stage;
  int luma;        // the flat luma the stage sees
  int bayerLevel;  // the flat Bayer level that gives it on the default pages
};

void PrintTo(const LumaCase& c, std::ostream* os) { *os << stage_name(c.stage) << " at luma " << c.luma; }

class FlatYuvStage : public DefaultPages, public ::testing::WithParamInterface<LumaCase> {};

TEST_P(FlatYuvStage, KeepsAFlatNeutralFrame) {
  const LumaCase& c = GetParam();
  std::vector<PageRow> flow = kColourFlow;
  flow.push_back({c.stage.module, "enable", c.stage.version, "close", "open"});
  const std::string console = run(flow, c.bayerLevel);
  const std::vector<int> in = last_frame(dir_, dump_file(kRaw, "CONV422", Dump::Yuv422), 2 * kPixels, true);
  const std::vector<int> out = last_frame(dir_, dump_file(kRaw, c.stage.module, Dump::Yuv422), 2 * kPixels, true);
  ASSERT_EQ(in.size(), 2 * kPixels) << console;
  ASSERT_EQ(out.size(), 2 * kPixels) << console;
  ASSERT_LE(std::abs(in[0] - c.luma), 1) << "the colour flow gives luma " << in[0];
  ASSERT_EQ(off_level(std::vector<int>(in.begin(), in.begin() + kPixels), 0, 1, in[0], "CONV422 Y"), "");

  const std::vector<int> luma(out.begin(), out.begin() + kPixels), chroma(out.begin() + kPixels, out.end());
  EXPECT_EQ(off_level(luma, 0, 1, in[0], "Y"), "");
  EXPECT_EQ(off_level(chroma, 0, 1, 128, "UV"), "");
}

std::vector<LumaCase> luma_cases() {
  const Stage stages[] = {{"Y_NR", "V1", Dump::Yuv422, Expect::SameLevel},
                          {"Y_NR", "V2", Dump::Yuv422, Expect::SameLevel},
                          {"Y_NR", "V3", Dump::Yuv422, Expect::SameLevel},
                          {"VXCNR", "V1", Dump::Yuv422, Expect::SameLevel},
                          {"VXUVNR", "V1", Dump::Yuv422, Expect::SameLevel},
                          {"MFNR", "V1", Dump::Yuv422, Expect::SameLevel},
                          {"VXEDGEFILTER", "V1", Dump::Yuv422, Expect::SameLevel},
                          {"VXSHARPEN", "V1", Dump::Yuv422, Expect::SameLevel},
                          {"VXSHARPEN", "V2", Dump::Yuv422, Expect::SameLevel},
                          {"VXSHARPEN", "V3", Dump::Yuv422, Expect::SameLevel}};
  // Bayer levels that the default gamma curve takes to these lumas.
  const int levels[][2] = {{30, 50}, {100, 486}, {180, 1738}};
  std::vector<LumaCase> cases;
  for (const Stage& s : stages) {
    for (const auto& l : levels) cases.push_back({s, l[0], l[1]});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(DefaultPages, FlatYuvStage, ::testing::ValuesIn(luma_cases()), [](const auto& info) {
  return stage_name(info.param.stage) + "_Y" + std::to_string(info.param.luma);
});

// ---------------------------------------------------------------------------
// Detail the default values must keep.

// RGGB mosaic of a scene given per pixel as linear R, G, B levels.
template <typename Scene>
std::vector<uint16_t> rggb_mosaic(int width, int height, Scene scene) {
  std::vector<uint16_t> m(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::array<int, 3> rgb = scene(x, y);
      const int channel = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
      m[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(rgb[static_cast<size_t>(channel)]);
    }
  }
  return m;
}

TEST_F(DefaultPages, DemosaicKeepsAOneSiteWideColourLine) {
  // Red lines three pixels wide on grey, 12 pixels apart, starting at an odd
  // column: one red site across.
  const std::string raw = "lines_128_96_12_3_100_10_1024_1024.raw";
  const auto scene = [](int x, int) { return (x + 11) % 12 < 3 ? std::array<int, 3>{1800, 300, 300} : std::array<int, 3>{800, 800, 800}; };
  {
    // Version 2 blends its colour differences over a wide window by design.
    const std::string console = run({{"VXDM", "enable", "V1", "close", "open"}}, raw, rggb_mosaic(kW, kH, scene));
    const std::vector<int> bgr = last_frame(dir_, raw + "_vxdm.rgb", 3 * kPixels, false);
    ASSERT_EQ(bgr.size(), 3 * kPixels) << console;
    // The line's middle column, away from the frame's edges.
    for (int y = 8; y < kH - 8; ++y) {
      for (int x = 14; x < kW - 12; x += 12) {
        const size_t p = 3 * (static_cast<size_t>(y) * kW + x);
        ASSERT_GT(bgr[p + 2], 1400) << "red at " << x << "," << y;
        ASSERT_LT(bgr[p + 1], 700) << "green at " << x << "," << y;
      }
    }
  }
}

TEST_F(DefaultPages, ChromaNoiseReductionKeepsColourInItsOwnPlace) {
  // A slightly warm block (a chroma step the range weights let through) on the
  // right quarter of a grey frame; the left 96 columns lie a tile margin and
  // more away from it and must stay neutral.
  constexpr int w = 256, h = 128;
  const std::string raw = "block_256_128_12_3_100_10_1024_1024.raw";
  const auto scene = [](int x, int) { return x >= 192 ? std::array<int, 3>{920, 800, 700} : std::array<int, 3>{800, 800, 800}; };
  std::vector<PageRow> flow = kColourFlow;
  flow.push_back({"VXUVNR", "enable", "V1", "close", "open"});
  const std::string console = run(flow, raw, rggb_mosaic(w, h, scene));
  const size_t n = static_cast<size_t>(w) * h;
  const std::vector<int> in = last_frame(dir_, raw + "_conv422_422SP_8b.yuv", 2 * n, true);
  const std::vector<int> out = last_frame(dir_, raw + "_vxuvnr_422SP_8b.yuv", 2 * n, true);
  ASSERT_EQ(out.size(), 2 * n) << console;
  ASSERT_EQ(in.size(), 2 * n) << console;
  ASSERT_GT(in[n + 2 * 120 + 1], 130) << "the block is coloured (V at column 240)";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < 96; ++x) {
      ASSERT_LE(std::abs(out[n + static_cast<size_t>(y) * w + x] - 128), 1) << "chroma at " << x << "," << y;
    }
  }
  // The block keeps its colour.
  EXPECT_GT(out[n + static_cast<size_t>(64) * w + 2 * 120 + 1], 130);
}

}  // namespace
