// Times the RAW stages on one 3840x2160 12-bit RGGB frame (and an RGB frame made
// from it) against two reference passes of the same run, and checks each stage
// against its budget: a multiple of the memcpy pass or of the 5x5 box pass.
// Bayer stages run through their processing on two image records; CTK and WDR,
// whose 4K RGB frame does not fit a slot, through their kernels.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "hdr_gic_timings.h"
#include "pipesim/console.h"
#include "pipesim/engine.h"
#include "pipesim/isp_image.h"
#include "pipesim/raw/awbg.h"
#include "pipesim/raw/bayernr/bayernr.h"
#include "pipesim/raw/blc.h"
#include "pipesim/raw/ctk.h"
#include "pipesim/raw/dpcc.h"
#include "pipesim/raw/lsc.h"
#include "pipesim/raw/lsc2.h"
#include "pipesim/raw/stat3a_awb/stat3a_awb.h"
#include "pipesim/raw/wdr.h"
#include "stage_timing.h"

using namespace pipesim;

namespace {

// Sizes are computed as size_t because every buffer below is kPixels or 3 * kPixels samples of two
// bytes or more: 8,294,400 pixels make a Bayer plane of 16,588,800 bytes and an RGB frame of
// 49,766,400.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr size_t kPixels = size_t{kWidth} * kHeight;
constexpr int kRuns = 5;

// Every stage and reference pass: the median of kRuns runs.
double median_ms(const std::function<void()>& fn) { return stage_bench::median_ms(fn, kRuns); }

// One generator supplies the noise in raster order and then the defects, so the frame depends on
// the seed and on the order of the draws. Adding or moving a draw changes every pixel after it,
// and with it the data all stages are timed on.
std::vector<uint16_t> make_bayer(uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 12.0f);
  std::vector<uint16_t> f(kPixels);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The ramps run from 200 at the top left to just under 3500 at the bottom right; the middle
      // pixel (1920, 1080) gets 200 + 1200 + 450 = 1850.
      float v = 200.0f + 2400.0f * x / kWidth + 900.0f * y / kHeight;        // ramps
      // The frame is a checkerboard of 8 by 6 tiles, each 480x360, and every other tile is lifted
      // by 600.
      if ((x / 480 + y / 360) % 2) v += 600.0f;                               // edges
      // Where x and y have equal parity, x ^ y is even and adds 0 or 300; the other two sites of a
      // cell get 150 or 450, which the next line scales to 120 or 360.
      if (x > 2800 && y > 1500) v += 150.0f * ((x ^ y) & 3);                  // fine texture
      v *= (y & 1) == (x & 1) ? 1.0f : 0.8f;                                  // channel levels
      v += noise(rng);
      // The clamp must come before the cast, since converting a float outside the range of
      // uint16_t is undefined. The top is in reach: in the tile left of the bottom-right one the
      // sum gets to about 3799 + 300 = 4099 even before noise.
      f[static_cast<size_t>(y) * kWidth + x] = static_cast<uint16_t>(std::clamp(v, 0.0f, 4095.0f));
    }
  }
  // Defects go in last, so noise and scaling cannot pull them off the two ends of the range.
  // Positions may repeat, so at most 4000 pixels, about 0.05 percent, are hit.
  for (int k = 0; k < 4000; ++k) f[rng() % kPixels] = (rng() & 1) ? 4095 : 0;  // scattered defects
  return f;
}

// Each pixel takes its 2x2 cell's R, mean G and B.
std::vector<uint16_t> make_rgb(const std::vector<uint16_t>& bayer) {
  std::vector<uint16_t> rgb(3 * kPixels);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Clearing the lowest bit gives the cell's top-left corner, so all four pixels of a cell get
      // the same triple. Both dimensions are even, so the last cell starts at (3838, 2158) and
      // c1[1] is still inside the frame.
      const int cy = y & ~1, cx = x & ~1;
      const uint16_t* c0 = &bayer[static_cast<size_t>(cy) * kWidth + cx];
      const uint16_t* c1 = c0 + kWidth;
      uint16_t* px = &rgb[3 * (static_cast<size_t>(y) * kWidth + x)];
      // Index 0 takes the cell's bottom-right sample and index 2 its top-left one, which for an
      // RGGB cell puts B first and R last in memory.
      px[0] = c1[1];
      px[1] = static_cast<uint16_t>((c0[1] + c1[0]) / 2);
      px[2] = c0[0];
    }
  }
  return rgb;
}

// Every output sample adds up its 25 neighbours afresh, without running sums, so the cost per
// pixel is fixed and does not depend on the content. The outer two rows and columns of out are not
// written. The sum needs 32 bits: 25 * 4095 is already 102375.
void box5x5(const uint16_t* in, uint16_t* out) {
  for (int y = 2; y < kHeight - 2; ++y) {
    for (int x = 2; x < kWidth - 2; ++x) {
      uint32_t sum = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) sum += in[static_cast<size_t>(y + dy) * kWidth + x + dx];
      }
      out[static_cast<size_t>(y) * kWidth + x] = static_cast<uint16_t>(sum / 25);
    }
  }
}

// Owns both image records for its lifetime, while regs is one block that both records point to.
// Pass it by reference: a copy would hold the same two pointers, and its destructor would free
// them a second time.
struct Images {
  IspImage* in = alloc_isp_image();
  IspImage* out = alloc_isp_image();
  IspRegs regs{};
  explicit Images(const std::vector<uint16_t>& bayer) {
    auto& h = in->common;
    h.width = h.imageWidth = kWidth;
    h.height = h.imageHeight = kHeight;
    h.bitDepth = 12;
    h.bayerPattern = 3;
    h.frameCount = 1;
    h.slots[0] = in->slotData[0];
    in->formatCode = 3;
    in->regs = out->regs = &regs;
    // Only the first slot is filled, and bayer must hold at least kPixels samples because the copy
    // length does not come from the vector.
    std::memcpy(in->slotData[0], bayer.data(), kPixels * 2);
    // Writing the whole output plane here also brings its pages into memory, so the first timed
    // stage does not pay for that.
    std::memset(out->slotData[0], 0, kPixels * 2);
  }
  ~Images() {
    free_isp_image(in);
    free_isp_image(out);
  }
};

// Each run gets its own zeroed block as the module, with no constructor or destructor call, so
// setUp has to set everything that must not be zero. Allocation, setUp and processing are all
// inside the timed function. The images in im are not restored between runs or between stages.
template <class Module>
double time_stage(Images& im, const std::function<void(Module&)>& setUp) {
  return median_ms([&] {
    std::vector<unsigned char> storage(sizeof(Module), 0);
    auto* m = reinterpret_cast<Module*>(storage.data());
    setUp(*m);
    Module::processing(m, im.in, im.out);
  });
}

// BAYER_NR words as the loader writes them (V1 and V2 with the temporal stage).
void bayernr_words(BayerNrRegs& regs, bool temporal) {
  // The registers are addressed as 32-bit words by index. The highest one written is w[165], so
  // BayerNrRegs must span at least 166 words, and a change of its layout shifts the meaning of
  // every index here.
  auto* w = reinterpret_cast<int32_t*>(&regs);
  w[1] = 1;
  w[5] = w[6] = 1;
  w[7] = 900;
  // Fills w[10] to w[17] with 2000 to 16000 and w[18] to w[25] with 600 to 1230. The assignment to
  // w[17] has to stay after this loop, since it replaces the 16000 written here.
  for (int i = 0; i < 8; ++i) w[10 + i] = 2000 * (i + 1), w[18 + i] = 600 + 90 * i;
  w[17] = 16741;
  w[26] = 200;
  w[27] = 1;
  w[28] = 300, w[29] = 500, w[30] = 800, w[31] = 1000;
  // Derived from w[28] to w[30], which must be set first: 300, 500 and 800 give 58, 97 and 156
  // after the shift drops the fraction.
  for (int i = 0; i < 3; ++i) w[32 + i] = (w[28 + i] * 200) >> 10;
  w[35] = 173312;
  w[37] = 307200;
  w[38] = 102;
  w[39] = 16383;
  w[47] = 180, w[48] = 220;
  w[66] = 300;
  w[67] = 1;
  for (int i = 0; i < 16; ++i) w[68 + i] = 1100 * i, w[84 + i] = 40 + 9 * i;
  w[114] = 400, w[115] = 700, w[116] = 900;
  w[117] = 200;
  w[118] = 900;
  w[120] = 1024;
  w[123] = 1024;
  w[124] = 16383;
  // This is the only word that depends on temporal, so the V2 rows with and without that stage
  // otherwise run on identical settings.
  w[125] = temporal ? 1 : 0;
  w[126] = 1;
  w[127] = 384;
  w[128] = w[129] = 896;
  w[130] = 700;
  w[131] = 300;
  for (int i = 0; i < 16; ++i) w[134 + i] = 1100 * i, w[150 + i] = 120 + 30 * i;
}

// One line of the report. The ratio is ms / reference, and budget is the largest ratio that
// passes; against only labels the reference in print, so the two have to be chosen together.
struct Row {
  std::string name;
  double ms, reference, budget;
  const char* against;
};

// Points into argv, so nothing is copied; null selects every stage.
const char* g_only = nullptr;  // stage name filter from the command line

}  // namespace

// The match is case-sensitive and can take in several stages: "LSC" also selects LSC2. In main it
// is tested against short names such as "BAYER_NR", not the printed row names, so "BAYER_NR V2"
// selects neither version there.
bool stage_wanted(const std::string& name) { return !g_only || name.find(g_only) != std::string::npos; }

int main(int argc, char** argv) {
  set_console_sink([](const char*, void*) {}, nullptr);  // stage messages off
  if (argc > 1 && std::strcmp(argv[1], "bayernr-rss") == 0) {
    // Peak RSS of the V2 temporal run alone: two frames of one input.
    const auto bayer = make_bayer(20261217);
    Images im(bayer);
    std::snprintf(im.in->common.bayerNrVersion, sizeof im.in->common.bayerNrVersion, "V2");
    // Both frames get this one work area, zeroed before the first. The module is rebuilt for each
    // frame, so the area is what the handover carries from counter 0 to counter 1.
    void* area = checked_calloc(1, bayernr_work_bytes(kWidth, kHeight));
    struct rusage before {};
    // Taken after the input, the image records and the work area are allocated, so the first
    // figure already holds whatever part of them has been touched.
    getrusage(RUSAGE_SELF, &before);
    for (int32_t index = 0; index < 2; ++index) {
      std::vector<unsigned char> storage(sizeof(vxisp_bayernr), 0);
      auto* m = reinterpret_cast<vxisp_bayernr*>(storage.data());
      m->enable = 1;
      bayernr_words(m->regs, true);
      m->handover.buffers[0] = area;
      m->handover.bytes[0] = bayernr_work_bytes(kWidth, kHeight);
      m->handover.counter = index;
      vxisp_bayernr::processing(m, im.in, im.out);
    }
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // On Linux ru_maxrss is in KiB, hence the division by 1024 for MiB. It is a high-water mark of
    // the whole process, so the second figure can never be below the first.
    std::printf("BAYER_NR V2 temporal, two 4K frames: peak RSS %.1f MiB (%.1f MiB before the runs)\n",
                after.ru_maxrss / 1024.0, before.ru_maxrss / 1024.0);
    std::free(area);
    return 0;
  }
  if (argc > 1) g_only = argv[1];  // times only the stages whose names contain it
  std::printf("pipesim_raw_bench: %dx%d 12-bit RGGB, median of %d runs, one thread\n", kWidth, kHeight, kRuns);
  const auto bayer = make_bayer(20261217);
  const auto rgb = make_rgb(bayer);

  std::vector<uint16_t> copy(kPixels), rgbCopy(3 * kPixels);
  const double memcpyMs = median_ms([&] { std::memcpy(copy.data(), bayer.data(), kPixels * 2); });
  const double rgbMemcpyMs = median_ms([&] { std::memcpy(rgbCopy.data(), rgb.data(), kPixels * 6); });
  // The reference passes run before any stage because every row needs one of their times as its
  // divisor. The box pass reuses copy as its output.
  const double boxMs = median_ms([&] { box5x5(bayer.data(), copy.data()); });
  std::printf("reference passes: memcpy %.2f ms, RGB memcpy %.2f ms, 5x5 box %.2f ms\n", memcpyMs, rgbMemcpyMs, boxMs);

  Images im(bayer);
  std::vector<Row> rows;

  if (stage_wanted("BLC"))
    rows.push_back({"BLC", time_stage<vxisp_blc>(im, [](vxisp_blc& m) {
                      m.enable = 1;
                      for (int c = 0; c < 4; ++c) m.regs.level[0][c] = 64;
                    }),
                    memcpyMs, 2, "memcpy"});
  if (stage_wanted("AWBG"))
    rows.push_back({"AWBG", time_stage<vxisp_awbg>(im, [](vxisp_awbg& m) {
                      m.enable = 1;
                      const int32_t gains[4] = {1900, 1024, 1024, 1600};
                      for (int c = 0; c < 4; ++c) m.regs.gain[0][c] = gains[c];
                    }),
                    memcpyMs, 2, "memcpy"});

  std::vector<int32_t> lscTables(4 * 12 * 12);
  for (int c = 0; c < 4; ++c) {
    for (int j = 0; j < 12; ++j) {
      for (int k = 0; k < 12; ++k) {
        const int dx = k - 6, dy = j - 6;
        // A bowl around node (6, 6): 1024 there for channel 0, 1888 at node (0, 0) and 1624 at
        // node (11, 11), because 12 nodes have no exact middle. The term 8 * c makes the four
        // tables differ.
        lscTables[(c * 12 + j) * 12 + k] = 1024 + 12 * (dx * dx + dy * dy) + 8 * c;
      }
    }
  }
  std::vector<uint16_t> gainPlane(kPixels);
  if (stage_wanted("LSC"))
    rows.push_back({"LSC", time_stage<vxisp_lsc>(im, [&](vxisp_lsc& m) {
                      m.regs.gridX = m.regs.gridY = 12;
                      // The module gets bare pointers, so lscTables and gainPlane must outlive the
                      // runs; both are declared in main for that reason.
                      m.regs.gainPlanes = lscTables.data();
                      m.regs.pixelGainPlane = gainPlane.data();
                    }),
                    memcpyMs, 4, "memcpy"});

  // Set only around the LSC2 row and cleared right after it, so later stages that read this header
  // find no gain plane.
  im.in->common.lsc2GainPlane = gainPlane.data();
  if (stage_wanted("LSC2"))
    rows.push_back({"LSC2", time_stage<vxisp_lsc2>(im, [](vxisp_lsc2& m) {
                      m.enable = 1;
                      m.regs.gridRows = m.regs.gridCols = 17;
                      for (int i = 0; i < kLsc2Sectors; ++i) {
                        m.regs.sectorWidth[i] = kWidth / 16;
                        // For this frame 2160 / 16 = 135 and 1080 % 8 = 0, so no sector gets an
                        // extra row.
                        m.regs.sectorHeight[i] = kHeight / 16 + (i < (kHeight / 2) % 8 ? 1 : 0);
                        // The gradient is 32768 divided by the sector size, rounded to nearest by
                        // adding half the divisor: (32768 + 120) / 240 = 137, and 243 for a height
                        // of 135. The cap at 4095 matters only for sectors of 8 pixels or fewer.
                        m.regs.gradX[i] = std::min((32768 + m.regs.sectorWidth[i] / 2) / m.regs.sectorWidth[i], 4095);
                        m.regs.gradY[i] = std::min((32768 + m.regs.sectorHeight[i] / 2) / m.regs.sectorHeight[i], 4095);
                      }
                      for (int c = 0; c < 4; ++c) {
                        for (int j = 0; j < 17; ++j) {
                          for (int k = 0; k < 17; ++k) {
                            // With 17 nodes the bowl is symmetric around node 8: 1024 in the
                            // middle and 1024 + 10 * 128 = 2304 at each corner.
                            m.regs.gain[c][j * 17 + k] = 1024 + 10 * ((k - 8) * (k - 8) + (j - 8) * (j - 8));
                          }
                        }
                      }
                    }),
                    memcpyMs, 4, "memcpy"});
  im.in->common.lsc2GainPlane = nullptr;

  if (stage_wanted("DPC"))
    rows.push_back({"DPC (0x8000, write-back)", time_stage<vxisp_dpcc>(im, [](vxisp_dpcc& m) {
                      m.enable = 1;
                      m.regs.sw_dpcc_mode = 0;
                    }),
                    boxMs, 20, "box"});

  CtkRegs ctk{};
  // Each triple of entries adds up to 0, and the three luma weights below add up to 128; keep both
  // sums when changing values.
  const int32_t matrix[9] = {60, -40, -20, -25, 50, -25, -10, -50, 60};
  std::copy(matrix, matrix + 9, ctk.matrix);
  ctk.lumaWeight[0] = 38, ctk.lumaWeight[1] = 75, ctk.lumaWeight[2] = 15;
  ctk.darkRampBits = ctk.brightRampBits = 8;
  for (int i = 0; i < 17; ++i) ctk.curve[i] = 400 + 36 * i;
  std::vector<uint16_t> rgbOut(3 * kPixels);
  if (stage_wanted("CTK"))
    rows.push_back({"CTK", median_ms([&] { ctk_kernel(rgb.data(), rgbOut.data(), kWidth, kHeight, 12, ctk); }),
                    rgbMemcpyMs, 8, "RGB memcpy"});

  // WDR with the identity curve and the nonlinear table as shipped.
  WdrTables tables{};
  // The vectors start with 32 and 16 leading bytes, and the loops append 33 and 17 words of four
  // bytes, low byte first. That makes 164 and 84 bytes for the parsers; 512 goes in as 00 02 00
  // 00.
  std::vector<uint8_t> curve(32, 4), nonlinear(16, 4);
  for (int i = 0; i <= 32; ++i) {
    const uint32_t v = 512u * i;
    for (int k = 0; k < 4; ++k) curve.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  for (int i = 0; i <= 16; ++i) {
    // The last entry leaves the straight line: 4096 | 0xF00 is 7936, where the one before it is
    // 3840.
    const uint32_t v = 256u * i | (i == 16 ? 0xF00u : 0u);
    for (int k = 0; k < 4; ++k) nonlinear.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  wdr_parse_tone_curve(curve.data(), curve.size(), &tables.curve);
  wdr_parse_nonlinear(nonlinear.data(), nonlinear.size(), &tables.nonlinear);
  // Both WDR rows use this buffer, so the runs with index 1 start from what the runs with index 0
  // left in it. Keep the rows in that order.
  std::vector<int32_t> stats(1 << 16);
  if (stage_wanted("WDR"))
    rows.push_back({"WDR first run", median_ms([&] {
                      wdr_kernel(rgb.data(), rgbOut.data(), kWidth, kHeight, tables, 0, stats.data(), gainPlane.data(),
                                 nullptr);
                    }),
                    boxMs, 30, "box"});
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "pipesim_raw_bench";
  std::filesystem::create_directories(folder);
  const std::string text = (folder / "gainValue.dat").string();
  if (stage_wanted("WDR"))
    rows.push_back({"WDR later run (gainValue.dat)", median_ms([&] {
                      // Each run reopens the file and truncates it, so it does not grow from run
                      // to run, and opening, writing and closing all count in the time. If the
                      // open fails, the kernel gets null as in the first-run row, and the close is
                      // skipped.
                      std::FILE* f = std::fopen(text.c_str(), "wb");
                      wdr_kernel(rgb.data(), rgbOut.data(), kWidth, kHeight, tables, 1, stats.data(), gainPlane.data(), f);
                      if (f) std::fclose(f);
                    }),
                    boxMs, 45, "box"});
  std::filesystem::remove_all(folder);

  if (stage_wanted("BAYER_NR")) {
    // BAYER_NR: V1 (single path budgeted, wide path reported) and V2 without and
    // with the temporal stage (frame index 1 on, after a first frame).
    std::snprintf(im.in->common.bayerNrVersion, sizeof im.in->common.bayerNrVersion, "V1");
    rows.push_back({"BAYER_NR V1", time_stage<vxisp_bayernr>(im, [](vxisp_bayernr& m) {
                      m.enable = 1;
                      bayernr_words(m.regs, false);
                    }),
                    boxMs, 60, "box"});
    {
      BayerNrRegs regs{};
      bayernr_words(regs, false);
      BayerNrV1Params p = bayernr_v1_params(regs);
      p.framenum_hdr = 2;
      p.fix_dgains[0] = 1024, p.fix_dgains[1] = 16384;
      p.filt_par[1] = 1200;
      BayerNrV1Tables t{};
      bayernr_v1_setup(t, 32768);
      std::vector<uint32_t> wideIn(kPixels), wideOut(kPixels);
      std::vector<uint16_t> weights(3 * kPixels);
      for (size_t i = 0; i < kPixels; ++i) {
        // Scaling by 64 takes 4095 to 262080, beyond 16 bits, which is why this path has 32-bit
        // buffers. Only the first of the three weight planes is filled; the other two stay zero.
        wideIn[i] = uint32_t{bayer[i]} * 64;
        weights[i] = static_cast<uint16_t>(bayer[i] >> 2);
      }
      // Parameters, tables and buffers are prepared outside the timed function, so this measures
      // the filter alone, unlike the rows that go through time_stage. No row is added, so the
      // result cannot affect the exit code.
      const double ms = median_ms([&] {
        bayernr_v1_filter32(p, t, wideIn.data(), wideOut.data(), kWidth, kHeight, 3, 20, weights.data());
      });
      std::printf("BAYER_NR V1 wide path (reported): %.2f ms, %.2fx box\n", ms, ms / boxMs);
    }
    std::snprintf(im.in->common.bayerNrVersion, sizeof im.in->common.bayerNrVersion, "V2");
    void* nrArea = checked_calloc(1, bayernr_work_bytes(kWidth, kHeight));
    rows.push_back({"BAYER_NR V2 (temporal off)", time_stage<vxisp_bayernr>(im, [&](vxisp_bayernr& m) {
                      m.enable = 1;
                      bayernr_words(m.regs, false);
                      m.handover.buffers[0] = nrArea;
                      m.handover.bytes[0] = bayernr_work_bytes(kWidth, kHeight);
                    }),
                    boxMs, 20, "box"});
    int32_t nrIndex = 0;
    // nrIndex is captured by reference, so changing it between the two calls below changes the
    // counter the same lambda hands over.
    const auto temporal = [&](vxisp_bayernr& m) {
      m.enable = 1;
      bayernr_words(m.regs, true);
      m.handover.buffers[0] = nrArea;
      m.handover.bytes[0] = bayernr_work_bytes(kWidth, kHeight);
      m.handover.counter = nrIndex;
    };
    // The result is dropped on purpose: these runs with counter 0 fill nrArea, which the runs with
    // counter 1 then build on. Without them the temporal row would start from what the row with
    // the stage off left there.
    time_stage<vxisp_bayernr>(im, temporal);  // first frames: the reference
    nrIndex = 1;
    rows.push_back({"BAYER_NR V2 (temporal, frame 1+)", time_stage<vxisp_bayernr>(im, temporal), boxMs, 45, "box"});
    std::free(nrArea);
  }
  if (stage_wanted("STAT_3A_AWB")) {
    // AWB statistics: whole frame, 4-pixel blocks, 7 lights, every test and weighting on, no files.
    AwbParamBlock& awb = im.in->common.awbParams;
    // Starts from zeros, so whatever is not set below is off or 0, including the first two entries
    // of measureWindowSize.
    awb = AwbParamBlock{};
    awb.uvDetectionEnable = awb.xyDetectionEnable = awb.multiWindowEnable = awb.wpDiffWeiEnable = 1;
    awb.numberLightSources = 7;
    awb.downScaleMode = 1;
    awb.blckMeasureMode = 2;
    awb.measureWindowSize[2] = kWidth, awb.measureWindowSize[3] = kHeight;
    awb.limit = {250, 5, 250, 5, 250, 5, 250, 5};
    awb.pseudoLuminanceWeight[0] = 0.25f, awb.pseudoLuminanceWeight[1] = 0.5f, awb.pseudoLuminanceWeight[2] = 0.25f;
    awb.rotationMat[0] = 0.7f, awb.rotationMat[1] = -0.7f, awb.rotationMat[3] = 0.4f, awb.rotationMat[4] = 0.4f;
    for (int j = 0; j < 7; ++j) {
      const float u0 = 100 + 4 * j, v0 = 100 + 3 * j;
      // Five u values followed by five v values. The last of each repeats the first, which closes
      // the outline. Neighbouring lights are shifted by only 4 and 3, so their regions overlap
      // heavily.
      const float uv[10] = {u0, u0 + 40, u0 + 50, u0 + 5, u0, v0, v0 + 5, v0 + 45, v0 + 40, v0};
      std::copy(uv, uv + 10, awb.lightUVRegion[j]);
      const float xy[12] = {-1.0f, 0.2f, 0.5f, -0.6f, -1.5f, 0.6f, 0.9f, -1.0f, -0.8f, 0.0f, 0.3f, -0.4f};
      std::copy(xy, xy + 12, awb.lightXYRegion[j]);
      awb.threeDyuvIllu[j] = static_cast<uint8_t>(j < 4 ? j : 7);
      awb.yuv3d[j] = {300, 200, 500, 4000, 20, 128, 128, {0, 40, 80, 160, 320, 640}, {60, 50, 40, 30, 20, 10}};
      awb.lightEstimation[j].doorType = static_cast<uint8_t>(1 + j % 3);
      std::fill(awb.lightEstimation[j].standardGainValue, awb.lightEstimation[j].standardGainValue + 4, 1.0f);
      std::fill(awb.lightEstimation[j].staWeigthSet, awb.lightEstimation[j].staWeigthSet + 16, uint8_t{80});
    }
    for (int w = 0; w < 8; ++w) {
      awb.multiwindow[w][0] = 200 * w, awb.multiwindow[w][1] = 100 * w, awb.multiwindow[w][2] = 400, awb.multiwindow[w][3] = 300;
    }
    for (int k = 0; k < 9; ++k) awb.wpDiffwei_y[k] = static_cast<uint8_t>(30 * k);
    for (int k = 0; k < 16; ++k) awb.LVMatrix[k] = 500 * (k + 1);
    awb.LV_TH[0] = 1000, awb.LV_TH[1] = 2000, awb.LV_TH[2] = 4000, awb.LV_TH[3] = 6000;
    awb.wpThLower = 100, awb.wpThUpper = 5000;
    awb.dampFactor[0] = 0.05f, awb.dampFactor[1] = 0.1f, awb.dampFactor[2] = 0.6f, awb.dampFactorCount = 5;
    awb.temporalCalGainSetSize = 4;
    std::fill(awb.temporalGainSetWeight, awb.temporalGainSetWeight + 4, uint8_t{1});
    std::fill(awb.temporalDefaultGain, awb.temporalDefaultGain + 4, 1.0f);
    im.in->common.expGain[0] = 1.0f, im.in->common.expTime[0] = 0.01f;
    rows.push_back({"STAT_3A_AWB (ds 4, 7 lights)", median_ms([&] {
                      auto* m = static_cast<vxisp_stat_3A_awb*>(std::calloc(1, sizeof(vxisp_stat_3A_awb)));
                      vxisp_stat_3A_awb::processing(m, im.in, im.out);
                      // The lists hanging from para have to go before the module: std::free
                      // releases only the block itself and would leak them on each run.
                      vxisp_stat_3A_awb::stat3a_FreeLists(&m->para);
                      std::free(m);
                    }),
                    boxMs, 10, "box"});
    {
      auto* m = static_cast<vxisp_stat_3A_awb*>(std::calloc(1, sizeof(vxisp_stat_3A_awb)));
      vxisp_stat_3A_awb::processing(m, im.in, im.out);
      AwbBlockImages blocks;
      // The untimed processing call above fills para and ds_rate, which this measurement needs. It
      // then produces the blocks that the decision is timed on, so the order of these steps cannot
      // change.
      stat3a_measure(im.in->slotData[0], kWidth, kHeight, 12, m->work.ds_rate, m->para, &m->stats, AwbMeasureFiles{},
                     &blocks);
      m->pass_count = 1;
      const double decideMs = median_ms([&] { stat3a_Decide(m, blocks, 12); });
      std::printf("STAT_3A_AWB decision alone: %.3f ms per update\n", decideMs);
      blocks.release();
      vxisp_stat_3A_awb::stat3a_FreeLists(&m->para);
      std::free(m);
    }
  }
  for (const StageTiming& t : time_hdr_gic_stages(bayer, kWidth, kHeight, median_ms))
    rows.push_back({t.name, t.ms, boxMs, t.budget, "box"});

  bool all = true;
  std::printf("%-32s %10s %8s %8s  %s\n", "stage", "ms", "ratio", "budget", "result");
  for (const Row& r : rows) {
    const double ratio = r.ms / r.reference;
    // A ratio equal to the budget still passes. A stage of 6 ms against a 4 ms memcpy gives 1.50
    // and passes a budget of 2. With no rows at all, the exit code is 0.
    const bool pass = ratio <= r.budget;
    all = all && pass;
    std::printf("%-32s %10.2f %8.2f %6.0fx %s  %s\n", r.name.c_str(), r.ms, ratio, r.budget, r.against,
                pass ? "PASS" : "FAIL");
  }
  return all ? 0 : 1;
}
