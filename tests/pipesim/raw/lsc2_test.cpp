// LSC2: the line-by-line kernel against the five-plane walk of the rules, hand
// points, the size check, the never-loaded block, and the AWB pass.

#include <gtest/gtest.h>

#include <filesystem>

#include "../console_capture.h"
#include "../temp_dir.h"
#include "pipesim/engine.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/modules.h"
#include "pipesim/raw/lsc2.h"
#include "pipesim/raw/raw_modules.h"
#include "pipesim/simulator.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// The rules as written: four full channel planes, incremental steps per sector
// line, then a pass that picks each pixel's plane.
template <class Sample>
void reference_lsc2(const Sample* in, Sample* out, int width, int height, int pattern, int bits, const Lsc2Regs& r,
                    uint16_t* plane) {
  const int rows = static_cast<int16_t>(r.gridRows), cols = static_cast<int16_t>(r.gridCols);
  uint16_t table[4][17][18] = {};
  for (int c = 0; c < 4; ++c) {
    for (int j = 0; j < std::min(rows, 17); ++j) {
      for (int k = 0; k <= std::min(cols, 16); ++k) {
        if (j * cols + k < kLsc2TableEntries) table[c][j][k] = static_cast<uint16_t>(r.gain[c][j * cols + k]);
      }
    }
  }
  std::vector<uint32_t> planes[4];
  for (int c = 0; c < 4; ++c) {
    planes[c].assign(static_cast<size_t>(width) * height, 0);
    uint32_t rowbase = 0;
    for (int j = 0; j < 16; ++j) {
      // Eight stored sectors describe sixteen: sector 8 reuses entry 7 and sector 15 entry 0, for
      // heights and widths alike. The stored sizes therefore have to add up to half the picture.
      const int jj = j < 8 ? j : 15 - j;
      const int h = static_cast<int16_t>(r.sectorHeight[jj]);
      const uint32_t gy = static_cast<uint16_t>(r.gradY[jj]);
      uint32_t colbase = 0;
      for (int k = 0; k < 16; ++k) {
        const int kk = k < 8 ? k : 15 - k;
        const int w = static_cast<int16_t>(r.sectorWidth[kk]);
        const uint32_t gx = static_cast<uint16_t>(r.gradX[kk]);
        const uint32_t p00 = table[c][j][k], p10 = table[c][j + 1][k];
        const uint32_t p01 = table[c][j][k + 1], p11 = table[c][j + 1][k + 1];
        for (uint32_t l = 0; l < static_cast<uint32_t>(h); ++l) {
          const uint32_t dl = ((((p00 > p10 ? p00 - p10 : p10 - p00) * gy + 4) >> 3) * l + 512 >> 10) & 0x7FFF;
          const uint32_t el = p00 > p10 ? 4 * p00 - dl : 4 * p00 + dl;
          const uint32_t dr = ((((p01 > p11 ? p01 - p11 : p11 - p01) * gy + 4) >> 3) * l + 512 >> 10) & 0x7FFF;
          const uint32_t er = p01 > p11 ? 4 * p01 - dr : 4 * p01 + dr;
          // Ten more fraction bits are added for the walk along the line, so unity gain, 1024 in
          // the table, is 4096 * 1024 here. With gx near 32768 / w, step is the edge difference
          // times 1024 / w.
          uint32_t acc = el * 1024;
          const uint32_t step = ((er > el ? er - el : el - er) * gx + 16) >> 5;
          for (int m = 0; m < w; ++m) {
            // Rounding back to 12 fraction bits happens per pixel while acc keeps its full
            // precision. The limit 0x7FFF holds the gain just below 8.0.
            planes[c][(rowbase + l) * width + colbase + m] = std::min<uint32_t>((acc + 512) >> 10, 0x7FFF);
            acc = el > er ? acc - step : acc + step;
          }
        }
        colbase += w;
      }
      rowbase += h;
    }
  }
  const uint64_t max = (uint64_t{1} << bits) - 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const uint64_t g = planes[bayer_channel_index(nullptr, pattern, y, x)][i];
      // The gain has 12 fraction bits, and adding 2048 rounds half up. A 20-bit sample times a
      // 15-bit gain needs up to 35 bits, hence the 64-bit product.
      out[i] = static_cast<Sample>(std::min((uint64_t{in[i]} * g + 2048) >> 12, max));
      // Dropping two bits returns to the table's scale, where 1024 is 1.0 and the capped gain
      // reads 32767 >> 2 = 8191.
      if (plane) plane[i] = static_cast<uint16_t>(g >> 2);
    }
  }
}

// The even split of a size into eight sectors per half, with rounded gradients.
void even_split(int size, int32_t* sizes, int32_t* grads) {
  for (int i = 0; i < kLsc2Sectors; ++i) {
    // The remainder goes to the first sectors: width 70 has a half of 35, split into three sectors
    // of 5 and five of 4.
    sizes[i] = (size / 2) / 8 + (i < (size / 2) % 8 ? 1 : 0);
    // The gradient is the reciprocal 32768 / size, rounded and held to 4095, a limit that sectors
    // of 8 pixels or fewer reach. An empty sector gets 0, which avoids a division by zero.
    grads[i] = sizes[i] ? std::min((32768 + sizes[i] / 2) / sizes[i], 4095) : 0;
  }
}

// Random gains drawn from lo to hi inclusive, repeatable from the seed. The default top of 9000
// lies above 8191, so gains can run into the cap.
Lsc2Regs block_for(int width, int height, uint32_t seed, int lo = 900, int hi = 9000) {
  Lsc2Regs r{};
  r.gridRows = r.gridCols = 17;
  even_split(width, r.sectorWidth, r.gradX);
  even_split(height, r.sectorHeight, r.gradY);
  std::mt19937 rng(seed);
  for (auto& table : r.gain) {
    for (int32_t& v : table) v = lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1));
  }
  return r;
}

Lsc2Regs uniform_block(int width, int height, int32_t gain) {
  Lsc2Regs r = block_for(width, height, 0);
  for (auto& table : r.gain) std::fill(std::begin(table), std::end(table), gain);
  return r;
}

TEST(PipesimRawLsc2, KernelMatchesTheFivePlaneWalk) {
  struct Shape {
    int width, height;
  };
  // Small sizes leave sectors empty: 6 rows have a half of 3, which fills three sectors with one
  // row each and leaves five at 0.
  const Shape shapes[] = {{64, 48}, {70, 48}, {1928, 18}, {100, 34}, {34, 100}, {16, 16}, {2, 2}, {30, 6}, {98, 6}};
  uint32_t seed = 11;
  for (const Shape& s : shapes) {
    for (int pattern : {0, 1, 2, 3, 9}) {
      // 16-bit samples on some rounds: their products leave 16 bits before the clamp.
      const int bits = pattern % 2 ? 16 : 12;
      SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " pattern " << pattern << " " << bits
                                      << " bits");
      const Lsc2Regs regs = block_for(s.width, s.height, ++seed);
      // This has to stop the test on failure: the reference walks the sectors without a bounds
      // check and could write past its planes if the sizes disagreed.
      ASSERT_TRUE(lsc2_sizes_match(regs, s.width, s.height));
      Lsc2Work work;
      lsc2_build_work(regs, work);
      const auto frame = seeded_frame(s.width, s.height, bits, seed);
      const size_t n = frame.size();
      std::vector<uint16_t> out(n), expected(n), plane(n), expectedPlane(n);
      lsc2_kernel(frame.data(), out.data(), s.width, s.height, pattern, bits, work, plane.data());
      reference_lsc2(frame.data(), expected.data(), s.width, s.height, pattern, bits, regs, expectedPlane.data());
      EXPECT_EQ(out, expected);
      EXPECT_EQ(plane, expectedPlane);

      std::vector<uint32_t> wide(n), wideOut(n), wideExpected(n);
      // A 12-bit frame becomes at most 4095 * 256 + 255 = 1048575, exactly the 20-bit maximum. On
      // the 16-bit rounds the samples can go far beyond it, so the clamp acts even at gains below
      // 1.
      for (size_t i = 0; i < n; ++i) wide[i] = uint32_t{frame[i]} * 256 + (i % 256);
      lsc2_kernel32(wide.data(), wideOut.data(), s.width, s.height, pattern, 20, work, nullptr);
      reference_lsc2(wide.data(), wideExpected.data(), s.width, s.height, pattern, 20, regs, nullptr);
      EXPECT_EQ(wideOut, wideExpected);
    }
  }
}

TEST(PipesimRawLsc2, WidthOf1928SplitsUnevenly) {
  Lsc2Regs r{};
  // Half of 1928 is 964, or 8 * 120 + 4, so the first four sectors take 121. Half of 1920 is 960,
  // which is why that width is refused below.
  even_split(1928, r.sectorWidth, r.gradX);
  EXPECT_EQ(std::vector<int32_t>(r.sectorWidth, r.sectorWidth + 8),
            (std::vector<int32_t>{121, 121, 121, 121, 120, 120, 120, 120}));
  even_split(1080, r.sectorHeight, r.gradY);
  EXPECT_TRUE(lsc2_sizes_match(r, 1928, 1080));
  EXPECT_FALSE(lsc2_sizes_match(r, 1920, 1080));
  r.sectorHeight[7] -= 1;  // rows sum to 539
  EXPECT_FALSE(lsc2_sizes_match(r, 1928, 1080));
}

TEST(PipesimRawLsc2, HandPoints) {
  struct Case {
    const char* name;
    int32_t table;
    int bits;
    uint16_t sample, expected, plane;
  };
  // At 1536 the gain is 6144, so a sample of 1 gives (6144 + 2048) >> 12 = 2. A table value of
  // 8192 would be 32768 on that scale and is cut to 32767: 1000 becomes 32769048 >> 12 = 8000.
  const Case cases[] = {
      {"unity", 1024, 12, 4095, 4095, 1024},
      {"unity above max", 1024, 12, 4500, 4095, 1024},
      {"1.5 rounds half up", 1536, 12, 1, 2, 1536},
      {"8.0 is capped at 0x7FFF", 8192, 16, 1000, 8000, 8191},
      {"above 8.0 too", 12000, 16, 1000, 8000, 8191},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Lsc2Regs regs = uniform_block(32, 16, c.table);
    Lsc2Work work;
    lsc2_build_work(regs, work);
    std::vector<uint16_t> in(32 * 16, c.sample), out(in.size()), plane(in.size());
    lsc2_kernel(in.data(), out.data(), 32, 16, 2, c.bits, work, plane.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](uint16_t v) { return v == c.expected; }));
    EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [&](uint16_t v) { return v == c.plane; }));
  }
}

TEST(PipesimRawLsc2, EqualCornersKeepTheGainAcrossASector) {
  // The other three tables stay at unity, so in row 0 an odd column must leave 100 unchanged,
  // which shows that the channels are kept apart.
  Lsc2Regs regs = uniform_block(64, 32, 1024);
  // Grid row 0 and 1 of the R table: 2048 at every point, so sector row 0 is flat at 2.0.
  for (int k = 0; k < 17; ++k) regs.gain[0][k] = regs.gain[0][17 + k] = 2048;
  Lsc2Work work;
  lsc2_build_work(regs, work);
  std::vector<uint16_t> in(64 * 32, 100), out(in.size()), plane(in.size());
  lsc2_kernel(in.data(), out.data(), 64, 32, 3, 12, work, plane.data());
  for (int x = 0; x < 64; x += 2) EXPECT_EQ(plane[x], 2048) << x;  // row 0, R columns
  EXPECT_EQ(out[0], 200);
  EXPECT_EQ(out[1], 100);
}

// One module call with its images. The module starts zeroed and is switched on here, but its
// register block stays empty until a test loads it. The gain plane is prefilled with 7 so that a
// write to it can be seen.
struct Lsc2Run {
  ImagePair pair;
  std::unique_ptr<vxisp_lsc2> module = zeroed_module<vxisp_lsc2>();
  std::vector<uint16_t> plane;

  Lsc2Run(int width, int height, int format, int frames, int pattern = 3)
      : pair(width, height, format, frames, pattern), plane(static_cast<size_t>(width) * height, 7) {
    module->enable = 1;
    pair.in->common.lsc2GainPlane = plane.data();
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < width * height; ++i) pair.in16(k)[i] = static_cast<uint16_t>(100 + i % 50 + k);
    }
  }
  std::string run() {
    ConsoleCapture out;
    EXPECT_EQ(vxisp_lsc2::processing(module.get(), pair.in.get(), pair.out.get()), 0);
    return out.text();
  }
  // n counts 16-bit units, so a merged frame of 256 samples is compared as 512.
  bool slot_copied(int k, int n) {
    return std::equal(pair.in16(k), pair.in16(k) + n, pair.out16(k));
  }
};

TEST(PipesimRawLsc2, SlotsByFormat) {
  struct Case {
    int format, frames;
    std::vector<int> shaded;
  };
  // Format 1 shades as many slots as there are frames, while format 3 shades slot 0 alone even
  // with a frame count of two. Formats 4 and 5 leave the output untouched.
  const Case cases[] = {{1, 2, {0, 1}}, {1, 3, {0, 1, 2}}, {3, 2, {0}}, {4, 1, {}}, {5, 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " frames " << c.frames);
    Lsc2Run r(16, 16, c.format, c.frames);
    r.module->regs = uniform_block(16, 16, 2048);
    EXPECT_EQ(r.run(), "");
    for (int k = 0; k < 3; ++k) {
      const bool shaded = std::find(c.shaded.begin(), c.shaded.end(), k) != c.shaded.end();
      if (shaded) {
        EXPECT_EQ(r.pair.out16(k)[3], 2 * r.pair.in16(k)[3]) << k;
      } else {
        EXPECT_TRUE(r.pair.output_untouched(k, 256)) << k;
      }
    }
  }
  // Merged frames: 32-bit samples clamped at 20 bits; the header's depth is kept.
  Lsc2Run merged(16, 16, 2, 2);
  merged.module->regs = uniform_block(16, 16, 2048);
  // Doubling gives 800000, inside the 20-bit range, and 1200000, which is cut to 1048575. The
  // clamp does not follow the header's depth, which still says 12.
  merged.pair.in32()[0] = 400000;
  merged.pair.in32()[1] = 600000;
  merged.run();
  EXPECT_EQ(merged.pair.out32()[0], 800000u);
  EXPECT_EQ(merged.pair.out32()[1], 1048575u);
  EXPECT_EQ(merged.pair.out->common.bitDepth, 12);
}

TEST(PipesimRawLsc2, DisabledWritesNothing) {
  Lsc2Run r(16, 16, 3, 1);
  r.module->regs = uniform_block(16, 16, 2048);
  // The register block is valid, so the switch alone decides; the call still returns 0.
  r.module->enable = 0;
  EXPECT_EQ(r.run(), "");
  EXPECT_TRUE(r.pair.output_untouched(0, 256));
  EXPECT_EQ(r.plane[0], 7);
}

// A block no loader filled (grid counts 0, tables 0) would multiply by 0: the
// frame is kept instead, without a word.
TEST(PipesimRawLsc2, NeverLoadedBlockKeepsTheFrame) {
  for (int format : {1, 2, 3}) {
    SCOPED_TRACE(format);
    Lsc2Run r(16, 16, format, 2);
    EXPECT_EQ(r.run(), "");
    EXPECT_TRUE(r.slot_copied(0, format == 2 ? 512 : 256));
    if (format == 1) EXPECT_TRUE(r.slot_copied(1, 256));
    // The plane keeps its fill value here, unlike a size mismatch, which writes 1024 throughout.
    EXPECT_EQ(r.plane[0], 7);
  }
}

TEST(PipesimRawLsc2, NullGainPlaneIsNeverWritten) {
  Lsc2Run r(16, 16, 3, 1);
  r.module->regs = uniform_block(16, 16, 2048);
  r.pair.in->common.lsc2GainPlane = nullptr;
  EXPECT_EQ(r.run(), "");
  EXPECT_EQ(r.pair.out16(0)[0], 200);
}

TEST(PipesimRawLsc2, SizeMismatchCopiesTheFrameAndSetsUnityGains) {
  Lsc2Run r(16, 16, 1, 2);
  r.module->regs = uniform_block(16, 14, 2048);  // rows sum to 7, not 8
  EXPECT_EQ(r.run(),
            "Resolution does not match LSC sampling size, LSC2 module not executing!\nLSC2 only copy picture!\n"
            "Resolution does not match LSC sampling size, LSC2 module not executing!\nLSC2 only copy picture!\n");
  EXPECT_TRUE(r.slot_copied(0, 256));
  EXPECT_TRUE(r.slot_copied(1, 256));
  EXPECT_TRUE(std::all_of(r.plane.begin(), r.plane.end(), [](uint16_t g) { return g == 1024; }));
  // Odd sizes never match the mirrored split.
  Lsc2Run odd(17, 16, 3, 1);
  odd.module->regs = uniform_block(16, 16, 2048);
  EXPECT_NE(odd.run().find("LSC2 only copy picture!\n"), std::string::npos);
  EXPECT_TRUE(odd.slot_copied(0, 17 * 16));
}

TEST(PipesimRawLsc2, UnknownPatternReportsOncePerSlotAndUsesTheRPlane) {
  Lsc2Run r(16, 16, 1, 2, 9);
  r.module->regs = uniform_block(16, 16, 1024);
  // The R table doubles and the others are unity, so the four positions of a Bayer cell, checked
  // below, tell which table was used.
  std::fill(std::begin(r.module->regs.gain[0]), std::end(r.module->regs.gain[0]), 2048);
  EXPECT_EQ(r.run(), "Error! bayer_pat = 9\nError! bayer_pat = 9\n");
  for (int i : {0, 1, 16, 17}) EXPECT_EQ(r.pair.out16(1)[i], 2 * r.pair.in16(1)[i]) << i;
}

// The shell's AWB pass runs BLC, LSC2 and the statistics on every frame set,
// often before any LSC2 calibration exists: the statistics must see the picture.
double g_measuredMean = -1;

struct StatObject {
  ImageHeaderCommon hdr;
  int32_t passCount;
};

// Takes the place of the AWB statistics: it averages slot 0 as it arrives and leaves the mean in a
// global, since the callback's signature has no room for a result.
int measuring_statistics(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<StatObject*>(object);
  module_enter(m, in, out);
  const size_t n = static_cast<size_t>(in->common.width) * in->common.height;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += in->slotData[0][i];
  g_measuredMean = sum / static_cast<double>(n);
  for (float& g : m->hdr.awbGains) g = 1.0f;
  module_leave(m, out);
  return 0;
}

TEST(PipesimRawLsc2, AwbPassMeasuresThePictureWithoutCalibration) {
  Simulator sim(1);
  register_raw_modules(sim.modules());
  ModuleEntry stat;
  stat.name = "STAT_3A_AWB";
  stat.objectSize = sizeof(StatObject);
  stat.processing = measuring_statistics;
  stat.passCountOffset = offsetof(StatObject, passCount);
  // Declared after the simulator, so it is destroyed first, while the module table it was given
  // still exists.
  ScopedModuleRegistration awb(sim.modules(), stat);

  TempDir dir;
  // Static storage starts zeroed, so each flow slot gets a valid, empty string once the loop below
  // points the descriptor at these buffers.
  static char names[kMaxFlowModules][kModuleTextBytes];
  static char versions[kMaxFlowModules][kModuleTextBytes];
  PipelineDesc desc{};
  for (int i = 0; i < kMaxFlowModules; ++i) {
    desc.moduleNames[i] = names[i];
    desc.moduleVersions[i] = versions[i];
  }
  std::snprintf(names[0], kModuleTextBytes, "AWBG");
  desc.moduleIds[0] = module_id_from_name("AWBG");
  desc.moduleCount = 1;
  std::snprintf(desc.runInfo.outputFolder, kRunInfoTextBytes, "%s", dir.path().string().c_str());
  std::snprintf(desc.runInfo.fileName, kRunInfoTextBytes, "img.raw");
  desc.framesPerSet = 1;
  desc.firstFrameSet = 1;
  engine_setup(sim, desc);
  IspEngine& e = sim.engine();
  std::memset(&e.regs, 0, sizeof e.regs);  // no loader ran
  IspImage& in = *engine_input_image(sim);
  in.common.width = in.common.imageWidth = 64;
  in.common.height = in.common.imageHeight = 48;
  in.common.bitDepth = 12;
  in.common.formatWord = raw_input_format_word(3);
  in.common.awbLoops = 1;
  {
    ConsoleCapture quiet;
    engine_prepare_frame(sim, desc);
  }
  double expected = 0;
  for (int p = 0; p < 64 * 48; ++p) {
    // The samples run from 200 to 1199, inside 12 bits, and are written after the frame is
    // prepared and before the pass reads them.
    in.slotData[0][p] = static_cast<uint16_t>(200 + (p * 7) % 1000);
    expected += in.slotData[0][p];
  }
  expected /= 64 * 48;
  {
    ConsoleCapture quiet;
    run_awb_pass(sim, 1, 0);
  }
  // Both sums are whole numbers held exactly in a double, so the means agree if the picture came
  // through unchanged. An all-zero gain table applied as it stands would give 0, and a callback
  // that never ran would leave -1.
  EXPECT_DOUBLE_EQ(g_measuredMean, expected);
  engine_teardown(sim);
  for (int i = 0; i < kMaxFlowModules; ++i) e.moduleNames[i] = e.moduleVersions[i] = nullptr;
}

}  // namespace
