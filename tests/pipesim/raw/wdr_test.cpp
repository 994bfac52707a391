// WDR: table parsing and loading, smoothing and block means against tap-by-tap
// and pixel-by-pixel models, both tone mappings, gainValue.dat, and the runs of
// the module from a working folder with its tables at ../core/src/wdr/.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../console_capture.h"
#include "../temp_dir.h"
#include "iq_test_paths.h"
#include "pipesim/raw/wdr.h"
#include "raw_test_support.h"

using namespace pipesim;
using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

// ---- table files -------------------------------------------------------------
void put32(std::vector<uint8_t>& out, int32_t v) {
  // Writes the low byte first. The cast to unsigned keeps the bit pattern of negative values, so
  // the shifts act on plain bits.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// The file layout is 32 signed exponent bytes followed by 33 values of 4 bytes, 32 + 132 = 164
// bytes in all. The vector sizes are not checked here, so the callers must supply the right
// counts.
std::vector<uint8_t> curve_bytes(const std::vector<int8_t>& exponents, const std::vector<int32_t>& y) {
  std::vector<uint8_t> b(exponents.begin(), exponents.end());
  for (int32_t v : y) put32(b, v);
  return b;
}

// A segment covers 2^(exponent + 5) inputs, so exponent 4 means 512. With y[i] = 512 i the 32
// segments reach 16384 and each input maps to itself.
std::vector<uint8_t> identity_curve() {
  std::vector<int32_t> y;
  for (int i = 0; i <= 32; ++i) y.push_back(512 * i);
  return curve_bytes(std::vector<int8_t>(32, 4), y);
}

// Rises fast in the shadows: 512 (1 + sqrt) shaped, increasing.
std::vector<uint8_t> gamma_curve() {
  // The y values are 16384 x sqrt(i / 32), so input 4096 (i = 8) maps to 8192, a gain of 2 in the
  // shadows, while 16384 stays at 16384.
  std::vector<int32_t> y;
  for (int i = 0; i <= 32; ++i) y.push_back(static_cast<int32_t>(16384.0 * std::sqrt(i / 32.0)));
  return curve_bytes(std::vector<int8_t>(32, 4), y);
}

std::vector<uint8_t> nonlinear_table() {
  std::vector<uint8_t> b(16, 4);
  // The last entry is stored as 0x1F00 instead of 4096 so that the parser has to clear the extra
  // bits. The file is 16 exponent bytes plus 17 values, 84 bytes.
  for (int k = 0; k <= 16; ++k) put32(b, k == 16 ? (256 * k) | 0xF00 : 256 * k);
  return b;
}

WdrTables tables_from(const std::vector<uint8_t>& curve) {
  WdrTables t{};
  const auto nl = nonlinear_table();
  // EXPECT is used because a fatal ASSERT returns without a value and cannot stand in a function
  // that returns the tables.
  EXPECT_TRUE(wdr_parse_tone_curve(curve.data(), curve.size(), &t.curve));
  EXPECT_TRUE(wdr_parse_nonlinear(nl.data(), nl.size(), &t.nonlinear));
  return t;
}

TEST(PipesimRawWdrTables, ParsesAndRefusesMalformedContents) {
  WdrToneCurve c{};
  std::string error;
  const auto identity = identity_curve();
  ASSERT_TRUE(wdr_parse_tone_curve(identity.data(), identity.size(), &c, &error));
  EXPECT_EQ(c.exponent[31], 4);
  EXPECT_EQ(c.y[32], 16384);
  // One byte less than the full 164 must be refused, and the message must name both sizes.
  EXPECT_FALSE(wdr_parse_tone_curve(identity.data(), 163, &c, &error));
  EXPECT_EQ(error, "tone curve needs 164 bytes, has 163");
  auto bad = identity;
  bad[3] = static_cast<uint8_t>(-5);  // a segment of 2^0 inputs has no rounding half
  EXPECT_FALSE(wdr_parse_tone_curve(bad.data(), bad.size(), &c, &error));
  EXPECT_EQ(error, "tone curve segment 3 has exponent -5, outside -4..25");
  // 25 is the last accepted exponent, a segment of 2^30 inputs; 26 would mean 2^31.
  bad[3] = 26;
  EXPECT_FALSE(wdr_parse_tone_curve(bad.data(), bad.size(), &c, &error));

  WdrNonlinearTable n{};
  const auto nl = nonlinear_table();
  ASSERT_TRUE(wdr_parse_nonlinear(nl.data(), nl.size(), &n, &error));
  EXPECT_EQ(n.value[15], 256 * 15);
  EXPECT_EQ(n.value[16], 4096);  // 0x1F00 has bits 0xF00 set
  EXPECT_FALSE(wdr_parse_nonlinear(nl.data(), 83, &n, &error));
  EXPECT_EQ(error, "nonlinear table needs 84 bytes, has 83");
}

TEST(PipesimRawWdrTables, CurveLookup) {
  const WdrTables t = tables_from(identity_curve());
  // The inputs include both sides of the first segment border (511, 512, 513) and the end of the
  // table, where picking the wrong segment or weight would show as an error.
  for (int64_t x : {0, 1, 255, 511, 512, 513, 9000, 16383, 16384}) EXPECT_EQ(wdr_curve_lookup(t.curve, x), x) << x;
  EXPECT_EQ(wdr_curve_lookup(t.curve, 20000), 16384);  // past the last segment: y[32]
  // Two segments of 32 inputs (exponent 0), the rest far away.
  std::vector<int8_t> e(32, 20);
  e[0] = e[1] = 0;
  // The filler 5000 lies far from the first three values, so a lookup that leaves the two short
  // segments gives an obvious mismatch.
  std::vector<int32_t> y(33, 5000);
  y[0] = 0, y[1] = 100, y[2] = 300;
  WdrToneCurve c{};
  const auto bytes = curve_bytes(e, y);
  ASSERT_TRUE(wdr_parse_tone_curve(bytes.data(), bytes.size(), &c));
  EXPECT_EQ(wdr_curve_lookup(c, 16), (16 * 100 + 16 * 0 + 16) >> 5);  // 50
  EXPECT_EQ(wdr_curve_lookup(c, 32), 100);                           // end of segment 0
  // 16 inputs into the second segment, halfway between 100 and 300: (4800 + 1600 + 16) >> 5 = 200.
  EXPECT_EQ(wdr_curve_lookup(c, 48), (16 * 300 + 16 * 100 + 16) >> 5);
}

TEST(PipesimRawWdrTables, ShippedTablesAreTheIdentity) {
  WdrTables t{};
  ConsoleCapture out;
  ASSERT_TRUE(wdr_load_tables((std::string(PIPESIM_WDR_TABLE_DIR) + "/toneCurveLutG1.0.dat").c_str(), (std::string(PIPESIM_WDR_TABLE_DIR) + "/nonlinearLut1.dat").c_str(), &t));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(t.nonlinear.value[16], 4096);
  // The first run keeps every 12-bit frame as it is, at gain 1.0.
  const int W = 70, H = 48;
  auto rgb = seeded_frame(3 * W, H, 12, 9);
  // The plane starts at 0 and not at the neutral 1024, so the last check proves that the kernel
  // wrote each entry.
  std::vector<uint16_t> out16(rgb.size()), plane(W * H, 0);
  std::vector<int32_t> stats(16);
  wdr_kernel(rgb.data(), out16.data(), W, H, t, 0, stats.data(), plane.data(), nullptr);
  // The identity curve returns the smoothed value itself, so the gain is exactly 16384 whatever
  // the smoothing did, and (v x 16384 + 8192) >> 14 gives v back. In the plane this gain appears
  // as 16384 >> 4 = 1024.
  EXPECT_EQ(out16, rgb);
  EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint16_t g) { return g == 1024; }));
}

// ---- models of the rules -----------------------------------------------------
const int kRadius[4] = {5, 8, 13, 20};

uint32_t tap_filter(const std::vector<uint16_t>& lp, int W, int H, int y, int x, int k) {
  const int r = kRadius[k];
  uint32_t total = 0, sum = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -r; dx <= r; ++dx) {
      // The weight halves with each quarter of the radius covered by |dx| + |dy|. At radius 5 the
      // centre has 32, five columns away 32 >> 4 = 2, and the corner 32 >> 5 = 1. Positions beyond
      // the frame repeat the edge sample.
      const uint32_t w = 32u >> ((4 * (std::abs(dx) + std::abs(dy))) / r);
      total += w;
      sum += w * lp[std::clamp(y + dy, 0, H - 1) * W + std::clamp(x + dx, 0, W - 1)];
    }
  }
  // The division by the weight total is done with a truncated reciprocal. The shifts leave a
  // factor of 4, so the result is four times the local mean, slightly low from truncation. For
  // 12-bit samples the product fits in 32 bits even at k = 3, where 4095 / 32 x 2^25 is just below
  // 2^32.
  const uint32_t norm = (1u << (22 + k)) / total;
  const uint32_t v = ((sum + 16) >> 5) * norm;
  const int s = 15 + k;
  return (v + (1u << (s - 1))) >> s;
}

// Starts at the smallest radius and accepts wider ones while they stay close to the last accepted
// value. The tolerance is 12/256 of it: at 1000 it is 46, so 1046 goes on and 1047 stops. Below 22
// the tolerance is 0 and any change stops the search. Stopping at the first large step keeps edges
// from being blurred.
uint32_t reference_s4(const std::vector<uint16_t>& lp, int W, int H, int y, int x) {
  uint32_t g = tap_filter(lp, W, H, y, x, 0);
  for (int k = 1; k < 4; ++k) {
    const uint32_t e = tap_filter(lp, W, H, y, x, k);
    if (std::abs(static_cast<int64_t>(e / 4) - static_cast<int64_t>(g / 4)) > ((int64_t{g / 4} + 0) * 12) >> 8) break;
    g = e;
  }
  return g;
}

// Blocks are 256 x 256 and partial ones are filled by repeating the last row and column, so the
// divisor is 65536 for each block. The two low bits are dropped both from the samples and from the
// mean.
std::vector<int32_t> reference_means(const std::vector<uint16_t>& luma, int W, int H) {
  const int bx = (W + 255) / 256, by = (H + 255) / 256;
  std::vector<int64_t> sums(bx * by, 0);
  for (int y = 0; y < by * 256; ++y) {
    for (int x = 0; x < bx * 256; ++x) {
      sums[(y / 256) * bx + x / 256] += luma[std::min(y, H - 1) * W + std::min(x, W - 1)] & ~3;
    }
  }
  std::vector<int32_t> m(sums.size());
  for (size_t i = 0; i < m.size(); ++i) {
    int v = static_cast<int16_t>(sums[i] >> 16) & ~3;
    m[i] = v < 0 ? 0 : v > 4094 ? 4095 : v;
  }
  return m;
}

// Integer division would round -255 / 512 to 0, but the blend needs -1 for pixels before the first
// block centre, so this rounds down.
int floor512(int v) { return static_cast<int>(std::floor(v / 512.0)); }

struct WdrResult {
  std::vector<uint16_t> rgb;
  std::vector<uint16_t> plane;
  std::vector<int32_t> means;
  std::string text;
};

// One run as described, step by step.
WdrResult reference_wdr(const std::vector<uint16_t>& rgb, int W, int H, const WdrToneCurve& curve, int callCount,
                        const std::vector<int32_t>& prevMeans) {
  const size_t n = static_cast<size_t>(W) * H;
  std::vector<uint16_t> R(n), G(n), B(n), Y(n), LP(n);
  for (size_t p = 0; p < n; ++p) {
    // Samples are interleaved as B, G, R. The luma and the channel maximum are taken for the whole
    // frame before any pixel is changed, because the smoothing reads neighbours and the means
    // describe the input frame.
    B[p] = rgb[3 * p], G[p] = rgb[3 * p + 1], R[p] = rgb[3 * p + 2];
    // The weights add up to 255, not 256, so full white gives 4095 x 255 >> 8 = 4079.
    Y[p] = static_cast<uint16_t>(std::min((54 * R[p] + 183 * G[p] + 18 * B[p] + 0) >> 8, 4095));
    LP[p] = std::max({R[p], G[p], B[p]});
  }
  WdrResult res;
  res.plane.assign(n, 1024);
  const int bx = (W + 255) / 256, by = (H + 255) / 256;
  char line[64];
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const size_t p = static_cast<size_t>(y) * W + x;
      const int64_t s4 = reference_s4(LP, W, H, y, x);
      int64_t gain;
      if (callCount == 0) {
        // The gain has 14 fraction bits, so 16384 is 1.0, which also serves black, where the
        // division is impossible. Of the two upper limits the lower one, 0xFC00 or 3.9375,
        // decides.
        gain = s4 == 0 ? 16384 : (wdr_curve_lookup(curve, s4) << 14) / s4;
        gain = std::min<int64_t>({gain, 0x3FFFF, 0xFC00});
      } else {
        // Positions are doubled so that block centres, which lie between two pixels, become whole
        // numbers spaced 512 apart. Row 0 gives i = -255, block -1 and D = 257; the clamps then
        // replace the block outside the frame with the nearest real one.
        const int i = 2 * y - 255, j = 2 * x - 255;
        const int k0 = std::max(floor512(i), 0), k1 = std::min(floor512(i) + 1, by - 1);
        const int c0 = std::max(floor512(j), 0), c1 = std::min(floor512(j) + 1, bx - 1);
        const int64_t D = i - 512 * floor512(i), E = j - 512 * floor512(j);
        const int64_t L = s4 >> 2;
        auto gm = [&](int br, int bc) {
          const int64_t m = std::min<int64_t>(std::max<int64_t>((int64_t{prevMeans[br * bx + bc]} * 256) >> 8, 0), 4095) & ~3;
          const int64_t d = L + 0 + m;
          // The gain mixes the pixel level L with a block mean m from the previous run. For L = m
          // = 1024 it is ((256 + 4096) << 14) / 2048 = 34816, or 2.125.
          const int64_t g = d == 0 ? 16384 : ((((L * m) >> 12) + 0 + 4096) << 14) / d;
          return std::min<int64_t>(g, 0x3FFFF);
        };
        const int64_t Gb = ((gm(k0, c0) * (512 - D) * (512 - E)) >> 18) + ((gm(k0, c1) * (512 - D) * E) >> 18) +
                           ((gm(k1, c0) * D * (512 - E)) >> 18) + ((gm(k1, c1) * D * E) >> 18);
        // The two halves are 20 characters each, so a pixel takes exactly 40 bytes. Tests use this
        // to find the line of a given pixel by offset.
        std::snprintf(line, sizeof line, "gainOrig = %.8x ", static_cast<unsigned>(Gb));
        res.text += line;
        const int64_t T = std::min<int64_t>((L << 14) / (192 + L), 0x3FFFF);
        gain = std::min<int64_t>((Gb * T) >> 14, 0xFC00);
        std::snprintf(line, sizeof line, "gainClip = %.8x\n", static_cast<unsigned>(gain));
        res.text += line;
      }
      // The plane keeps 10 fraction bits, so 1.0 is stored as 1024 and the upper limit 0xFC00 as
      // 4032.
      res.plane[p] = static_cast<uint16_t>(gain >> 4);
      R[p] = static_cast<uint16_t>(std::min<int64_t>((R[p] * gain + 8192) >> 14, 4095));
      G[p] = static_cast<uint16_t>(std::min<int64_t>((G[p] * gain + 8192) >> 14, 4095));
      B[p] = static_cast<uint16_t>(std::min<int64_t>((B[p] * gain + 8192) >> 14, 4095));
    }
  }
  res.rgb.resize(3 * n);
  for (size_t p = 0; p < n; ++p) res.rgb[3 * p] = B[p], res.rgb[3 * p + 1] = G[p], res.rgb[3 * p + 2] = R[p];
  res.means = reference_means(Y, W, H);
  return res;
}

// Binary mode compares the bytes as written. A file that cannot be opened yields an empty string,
// not an error.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the kernel the way the module does; the local run's text goes to a file.
WdrResult run_kernel(const std::vector<uint16_t>& rgb, int W, int H, const WdrTables& t, int callCount,
                     std::vector<int32_t>& stats, const TempDir& dir) {
  WdrResult r;
  r.rgb.resize(rgb.size());
  r.plane.assign(static_cast<size_t>(W) * H, 1024);
  const std::string path = dir.file("gain_" + std::to_string(callCount) + ".txt");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The first run gets no file although one is open, so its text must come back empty. The
  // statistics go both ways: a later run reads the previous means from them and leaves its own
  // there.
  wdr_kernel(rgb.data(), r.rgb.data(), W, H, t, callCount, stats.data(), r.plane.data(), callCount ? f : nullptr);
  // The file must be closed before it is read back, since buffered text may not have reached it
  // yet.
  std::fclose(f);
  r.text = read_text(path);
  r.means.assign(stats.begin(), stats.begin() + ((W + 255) / 256) * ((H + 255) / 256));
  return r;
}

TEST(PipesimRawWdr, SmoothingMatchesTheTapByTapFilter) {
  struct Shape {
    int width, height;
  };
  uint32_t seed = 3;
  // Several shapes are smaller than the widest window of 41 x 5 taps, so the edge repeat applies
  // on both sides of one pixel, down to a single row or column.
  for (const Shape s : {Shape{64, 48}, Shape{70, 48}, Shape{23, 7}, Shape{1, 9}, Shape{45, 1}, Shape{3, 3}}) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    auto lp = seeded_frame(s.width, s.height, 12, ++seed);
    if (lp.size() > 4) lp[lp.size() / 3] = 65535;  // samples above 12 bits too
    std::vector<uint32_t> s4(lp.size());
    WdrConfig c;
    wdr_fixed_config(c, 0);
    wdr_smooth(lp.data(), s4.data(), s.width, s.height, c);
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        ASSERT_EQ(s4[y * s.width + x], reference_s4(lp, s.width, s.height, y, x)) << y << "," << x;
      }
    }
  }
}

TEST(PipesimRawWdr, BlockMeansCountTheRepeatedEdges) {
  // 300 x 260: the right and lower blocks are partial. Uniform visible parts
  // keep their value in the mean.
  const int W = 300, H = 260;
  std::vector<uint16_t> luma(W * H);
  for (int y = 0; y < H; ++y) {
    // The right blocks have 44 real columns and the lower ones 4 real rows; the rest is
    // repetition. If the repeats were left out of the sum while the divisor stayed 65536, these
    // means would be far too low.
    for (int x = 0; x < W; ++x) luma[y * W + x] = x < 256 ? (y < 256 ? 1000 : 2000) : (y < 256 ? 3001 : 4095);
  }
  std::vector<int32_t> means(4);
  wdr_block_means(luma.data(), W, H, means.data());
  // 3001 and 4095 lose their two low bits and become 3000 and 4092.
  EXPECT_EQ(means, (std::vector<int32_t>{1000, 3000, 2000, 4092}));
  // Mixed contents against the model.
  const auto seeded = seeded_frame(W, H, 12, 8);
  wdr_block_means(seeded.data(), W, H, means.data());
  EXPECT_EQ(means, reference_means(seeded, W, H));
}

TEST(PipesimRawWdr, TwoRunsMatchTheRulesWithPartialBlocks) {
  struct Case {
    const char* name;
    int width, height;
    bool gamma;
  };
  // The sizes give 2 x 2, 1 x 1 and 3 x 1 blocks. At width 515 the third block has three real
  // columns, so its mean is almost entirely repeated edge.
  const Case cases[] = {{"identity 300x270", 300, 270, false}, {"gamma 70x48", 70, 48, true},
                        {"gamma 515x40", 515, 40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const WdrTables t = tables_from(c.gamma ? gamma_curve() : identity_curve());
    // The filler -1 cannot be a mean, so an entry the kernel failed to write stands out. The same
    // vector then carries the first run's means into the second.
    std::vector<int32_t> stats(64, -1);
    const auto first = seeded_frame(3 * c.width, c.height, 12, 21);
    const auto second = seeded_frame(3 * c.width, c.height, 12, 22);
    const WdrResult a = run_kernel(first, c.width, c.height, t, 0, stats, dir);
    const WdrResult ra = reference_wdr(first, c.width, c.height, t.curve, 0, {});
    EXPECT_EQ(a.rgb, ra.rgb);
    EXPECT_EQ(a.plane, ra.plane);
    EXPECT_EQ(a.means, ra.means);
    EXPECT_EQ(a.text, "");
    const WdrResult b = run_kernel(second, c.width, c.height, t, 1, stats, dir);
    // The second model run takes the model's own means, which keeps the reference independent of
    // what the kernel stored.
    const WdrResult rb = reference_wdr(second, c.width, c.height, t.curve, 1, ra.means);
    EXPECT_EQ(b.rgb, rb.rgb);
    EXPECT_EQ(b.plane, rb.plane);
    EXPECT_EQ(b.means, rb.means);
    EXPECT_EQ(b.text, rb.text);
  }
}

// 1 x 32513 pixels: 128 blocks down, past what an 8-bit block index covers.
TEST(PipesimRawWdr, FramesOfMoreThan127Blocks) {
  // 127 x 256 = 32512, so the one extra row opens block 128, whose mean comes from that single
  // pixel repeated.
  const int W = 1, H = 32513;
  TempDir dir;
  const WdrTables t = tables_from(gamma_curve());
  std::vector<int32_t> stats(128, -1);
  std::vector<uint16_t> rgb(3 * H);
  for (int y = 0; y < H; ++y) {
    // The level rises by 31 per block row, so a wrapped or shifted block index would pick up a
    // clearly different mean.
    for (int k = 0; k < 3; ++k) rgb[3 * y + k] = static_cast<uint16_t>((y / 256) * 31 + k * 100 + (y % 7));
  }
  const WdrResult a = run_kernel(rgb, W, H, t, 0, stats, dir);
  const WdrResult ra = reference_wdr(rgb, W, H, t.curve, 0, {});
  EXPECT_EQ(a.means, ra.means);
  EXPECT_EQ(a.means[127], ra.means[127]);
  EXPECT_GT(a.means[127], a.means[0]);
  const WdrResult b = run_kernel(rgb, W, H, t, 1, stats, dir);
  const WdrResult rb = reference_wdr(rgb, W, H, t.curve, 1, ra.means);
  EXPECT_EQ(b.rgb, rb.rgb);
  EXPECT_EQ(b.text, rb.text);
}

// Uniform grey with block means equal to its luminance L: each block gain is
// g = ((L L >> 12) + 4096) x 16384 div 2L. Pixel (0, 0) blends block (0, 0) with
// itself at D = E = 257, each of the four products truncated on its own, then
// the toe factor (L << 14) div (L + 192) applies.
TEST(PipesimRawWdr, UniformFrameAtTheExampleLevels) {
  struct Case {
    int sample, L;
    const char* line;
  };
  // Grey 4096 smooths to S4 = 16383, L = 4095 (4095 itself gives 16379).
  const Case cases[] = {
      // g 16384 (1.0): 4064 + 4095 + 4095 + 4128 = 16382; toe 15650 -> 15648
      {4096, 4095, "gainOrig = 00003ffe gainClip = 00003d20\n"},
      // g 34816 (2.125): 8636 + 8703 + 8703 + 8772 = 34814; toe 13797 -> 29316
      {1024, 1024, "gainOrig = 000087fe gainClip = 00007284\n"},
      // g 175146 blends to 175144; toe 8192 (0.5) halves it to 87572, clipped to 0xFC00
      {192, 192, "gainOrig = 0002ac28 gainClip = 0000fc00\n"},
      // black: d = 0 gives g = 16384, the toe 0
      {0, 0, "gainOrig = 00003ffe gainClip = 00000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    TempDir dir;
    const int W = 40, H = 30;
    std::vector<uint16_t> rgb(3 * W * H, static_cast<uint16_t>(c.sample));
    std::vector<uint32_t> s4(W * H);
    std::vector<uint16_t> lp(W * H, static_cast<uint16_t>(c.sample));
    WdrConfig config;
    wdr_fixed_config(config, 1);
    wdr_smooth(lp.data(), s4.data(), W, H, config);
    // Checks the level the expected lines were worked out for; if the smoothing changed, this
    // fails first and points at the cause.
    ASSERT_EQ(s4[W * H / 2] >> 2, static_cast<uint32_t>(c.L));
    // The previous mean is set equal to the pixel level, and a 40 x 30 frame has one block, so all
    // four blended gains are the same.
    std::vector<int32_t> stats(1, c.L);
    const WdrResult r = run_kernel(rgb, W, H, tables_from(identity_curve()), 1, stats, dir);
    ASSERT_EQ(r.text.size(), size_t(40) * W * H);
    EXPECT_EQ(r.text.substr(0, 40), c.line);
    // The last pixel (39, 29) has other weights, D = 315 and E = 335, but loses the same amount to
    // truncation: for gain 16384 the parts 2179 + 4124 + 3484 + 6595 again give 16382.
    EXPECT_EQ(r.text.substr(40 * (W * H - 1)), c.line);
  }
}

// ---- the module from a working folder ----------------------------------------
class PipesimRawWdrModule : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    // The module opens its tables at ../core/src/wdr/ relative to the working folder. Running from
    // bin makes that path end in the temporary folder, where write_tables puts them.
    fs::create_directories(dir_.path() / "bin");
    fs::current_path(dir_.path() / "bin");
    stats_.assign(1024, 0);
  }
  // Leaves the temporary folder before the dir_ member is destroyed and gives later tests their
  // original working folder.
  void TearDown() override { fs::current_path(previous_); }

  void write_tables(const std::vector<uint8_t>& curve, const std::vector<uint8_t>& nonlinear) {
    // An empty vector means that the file is not created, which is how the missing-table cases are
    // set up.
    if (!curve.empty()) dir_.write_bytes("core/src/wdr/toneCurveLutG1.0.dat", curve);
    if (!nonlinear.empty()) dir_.write_bytes("core/src/wdr/nonlinearLut1.dat", nonlinear);
  }

  // One run on a frame with the given run count; returns the console text.
  std::string run(ImagePair& p, int32_t callCount, int enable = 1) {
    // Each run uses a new module object, so the block means in stats_ are the one thing passed
    // from run to run. The run count comes from the caller and selects between the curve and the
    // block gains.
    auto m = zeroed_module<vxisp_wdr>();
    m->enable = enable;
    m->handover.buffers[0] = stats_.data();
    m->handover.bytes[0] = stats_.size() * sizeof(stats_[0]);
    m->handover.counter = callCount;
    ConsoleCapture out;
    EXPECT_EQ(vxisp_wdr::processing(m.get(), p.in.get(), p.out.get()), 0);
    // The gain plane must not outlive the call, whether the run succeeded, fell back or was
    // disabled.
    EXPECT_EQ(m->wdr_gain_plane, nullptr);
    return out.text();
  }

  static void fill(ImagePair& p, uint32_t seed) {
    const auto f = seeded_frame(3 * p.in->common.width, p.in->common.height, 12, seed);
    std::copy(f.begin(), f.end(), p.in16(0));
  }
  static std::vector<uint16_t> rgb_of(const uint16_t* slot, const ImagePair& p) {
    return std::vector<uint16_t>(slot, slot + 3 * p.in->common.width * p.in->common.height);
  }

  TempDir dir_;
  fs::path previous_;
  std::vector<int32_t> stats_;
};

TEST_F(PipesimRawWdrModule, SecondRunWritesOneLinePerPixel) {
  write_tables(gamma_curve(), nonlinear_table());
  const int W = 33, H = 20;
  ImagePair p(W, H, 4);
  fill(p, 1);
  const auto firstIn = rgb_of(p.in16(0), p);
  EXPECT_EQ(run(p, 0), "");
  // The first run has no block gains to report, so it must not even create the file.
  EXPECT_FALSE(fs::exists("gainValue.dat"));
  const WdrTables t = tables_from(gamma_curve());
  const WdrResult ra = reference_wdr(firstIn, W, H, t.curve, 0, {});
  EXPECT_EQ(rgb_of(p.out16(0), p), ra.rgb);

  fill(p, 2);
  const auto secondIn = rgb_of(p.in16(0), p);
  EXPECT_EQ(run(p, 1), "");
  const std::string text = read_text("gainValue.dat");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), W * H);
  const WdrResult rb = reference_wdr(secondIn, W, H, t.curve, 1, ra.means);
  // Short slices are compared before the whole text, so a mismatch shows a few readable lines
  // first. The second slice is the line of pixel 200.
  EXPECT_EQ(text.substr(0, 120), rb.text.substr(0, 120));
  EXPECT_EQ(text.substr(40 * 200, 40), rb.text.substr(40 * 200, 40));
  EXPECT_EQ(text, rb.text);
  EXPECT_EQ(rgb_of(p.out16(0), p), rb.rgb);
}

TEST_F(PipesimRawWdrModule, UnwritableGainTextStillToneMaps) {
  write_tables(identity_curve(), nonlinear_table());
  fs::create_directory("gainValue.dat");  // cannot be opened as a file
  const int W = 16, H = 8;
  ImagePair p(W, H, 4);
  fill(p, 3);
  const auto in = rgb_of(p.in16(0), p);
  std::vector<int32_t> prev = {1500};
  stats_[0] = prev[0];
  // The run count is 4 while the model gets 1: any count other than 0 takes the path with the
  // previous means. The frame fits in one block, so a single mean is enough.
  EXPECT_EQ(run(p, 4), "");
  EXPECT_TRUE(fs::is_directory("gainValue.dat"));
  EXPECT_EQ(rgb_of(p.out16(0), p), reference_wdr(in, W, H, tables_from(identity_curve()).curve, 1, prev).rgb);
}

TEST_F(PipesimRawWdrModule, MissingOrShortTablesKeepTheFrame) {
  struct Case {
    const char* name;
    std::vector<uint8_t> curve, nonlinear;
    const char* message;
  };
  const auto fullCurve = identity_curve();
  const std::vector<uint8_t> shortCurve(fullCurve.begin(), fullCurve.begin() + 100);
  const Case cases[] = {
      {"no tone curve", {}, nonlinear_table(), "open (../core/src/wdr/toneCurveLutG1.0.dat) error\n"},
      {"short tone curve", shortCurve, nonlinear_table(), "open (../core/src/wdr/toneCurveLutG1.0.dat) error\n"},
      {"no nonlinear table", identity_curve(), {}, "open (../core/src/wdr/nonlinearLut1.dat) error\n"},
      {"short nonlinear table", identity_curve(), std::vector<uint8_t>(10, 4),
       "open (../core/src/wdr/nonlinearLut1.dat) error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the tables of the previous case; otherwise a case with a missing file would find the
    // old one and pass the load.
    fs::remove_all(dir_.path() / "core");
    write_tables(c.curve, c.nonlinear);
    ImagePair p(12, 6, 4);
    fill(p, 4);
    stats_[0] = 777;
    // Both run counts are tried because the fallback must copy the frame on either path. The
    // untouched 777 shows that a failed run does not replace the means a later run would read.
    for (int callCount : {0, 1}) {
      EXPECT_EQ(run(p, callCount), c.message);
      EXPECT_EQ(rgb_of(p.out16(0), p), rgb_of(p.in16(0), p));
      EXPECT_FALSE(fs::exists("gainValue.dat"));
      EXPECT_EQ(stats_[0], 777);
    }
  }
}

TEST_F(PipesimRawWdrModule, DisabledWritesNothing) {
  // No tables are written here, and a failed load would print an open error. The empty console
  // text therefore also shows that a disabled module does not try to load them.
  ImagePair p(12, 6, 4);
  fill(p, 5);
  EXPECT_EQ(run(p, 0, 0), "");
  EXPECT_TRUE(p.output_untouched(0, 3 * 12 * 6));
}

}  // namespace
