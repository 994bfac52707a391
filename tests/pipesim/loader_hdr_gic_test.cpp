// Parameter loading: HDR merge, tone mapping and ADRC registers; GIC registers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "pipesim/isp_image.h"
#include "pipesim/params/gic_params.h"
#include "pipesim/params/hdr_params.h"
#include "pipesim/pipeline.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Checks how the HDR and GIC loaders turn tuning pages into integer register values. Each test
// fills a page struct by hand or parses an HTML page from a temporary folder, then runs a loader
// on zeroed blocks and compares the registers. The HDR loaders share state: the merge mode in the
// register block picks the exposure ratio that the tone mapping and ADRC loaders use, so a test
// either runs the merge loader first or writes sw_hdrmge_mode itself. GIC values pass through an
// ISO blend and a bit-depth scale on their way from page to registers.
template <class T>
std::unique_ptr<T> zeroed() {
  return std::make_unique<T>(T{});
}

// Exposure products t x g: slot e gets time 1 and gain products[e].
void set_exposures(ImageHeaderCommon& h, float e0, float e1, float e2) {
  const float p[3] = {e0, e1, e2};
  for (int e = 0; e < 3; ++e) {
    h.expTime[e] = 1.0f;
    h.expGain[e] = p[e];
  }
}

// Every field not set here stays zero, so a test that uses this needs no HTML page, and its
// results depend on the mode and the exposures alone.
HdrPages enabled_pages(int mode) {
  HdrPages p{};
  p.merge.enabled = p.tmo.enabled = p.adrc.enabled = 1;
  p.merge.mode = mode;
  return p;
}

// The PipeLine table leaves out an ADRC row on purpose, because one test checks what a module
// without a row defaults to.
std::string hdr_sections(const std::string& mergeMode, const std::string& mergeEnable = "enable") {
  std::string merge = html_register("sw_hdrmge_mode", mergeMode) + html_register("sw_hdrmge_ms_dif_0p8", "200");
  std::vector<std::string> curve;
  // Entry k holds 10 * k, so a wrong index shows in the value: entry 3 must read 30 and entry 16
  // must read 160.
  for (int k = 0; k < 17; ++k) curve.push_back(std::to_string(10 * k));
  merge += html_table("sw_hdrmge_l0_y", {curve}) + html_table("sw_hdrmge_l1_y", {curve}) +
           html_table("sw_hdrmge_e_y", {curve});
  return pipeline_section({{"BLC", "enable", "V1"}, {"HDR_MERGE", mergeEnable, "V1"}, {"HDR_TMO", "enable", "V1"}}) +
         html_section("MERGE", merge) +
         html_section("HDRTMO", html_register("sw_hdrtmo_clipratio0", "64") + html_register("sw_hdrtmo_clipgap0", "3") +
                                    html_register("sw_hdrtmo_clipratio1", "200") +
                                    html_register("sw_hdrtmo_clipgap1", "100")) +
         html_section("ADRC", html_register("iir_frame", "4") + html_register("sw_adrc_big_en", "1") +
                                  html_table("sw_adrc_scale_y0", {curve}));
}

}  // namespace

// Gains count in 64ths and their inverses in 4096ths, both measured against the slot whose index
// equals the mode. In the mode 2 row, slot 2 has exposure 16, so gain0 is 64 * 16 / 1 = 1024 and
// gain1 is 64 * 16 / 4 = 256, with inverses 4096 / 16 = 256 and 4096 / 4 = 1024.
TEST(LoaderHdr, MergeGainsFollowTheExposureRatio) {
  struct Row {
    int mode;
    float e0, e1, e2;
    int32_t gain0, gain0Inv, gain1, gain1Inv, gain2;
  };
  // The two inverses have different limits: a ratio of 1 leaves gain0_inv at 4096, while gain1_inv
  // stops at 4095. Inverses are truncated, as 4096 / 300 = 13.65 gives 13. In the mode 0 row slot
  // 0 is the reference, so gain1 is 64 * 2 / 4 = 32, and its inverse of 8192 is capped. gain2 is
  // 64 in every row, whatever slot 2 holds.
  const Row rows[] = {
      {1, 1, 16, 16, 1024, 256, 64, 4095, 64},   // 4096 capped at 4095
      {1, 1, 300, 300, 16384, 13, 64, 4095, 64},  // 19200 above 16383
      {2, 1, 4, 16, 1024, 256, 256, 1024, 64},
      {0, 2, 4, 8, 64, 4096, 32, 4095, 64},
      {1, 0, 0, 0, 64, 4096, 64, 4095, 64},  // slots not in use: every quotient 1
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    auto h = zeroed<ImageHeaderCommon>();
    auto regs = zeroed<HdrRegs>();
    set_exposures(*h, r.e0, r.e1, r.e2);
    // Only the address of this variable matters: the loader has to store the pointer it was given
    // in the image header.
    int buffer = 0;
    load_hdr_merge_regs(h.get(), regs.get(), &buffer, enabled_pages(r.mode).merge);
    EXPECT_EQ(h->hdrMergeWork, &buffer);
    EXPECT_EQ(regs->sw_hdrmge_mode, r.mode);
    EXPECT_EQ(regs->sw_hdrmge_gain0, r.gain0);
    EXPECT_EQ(regs->sw_hdrmge_gain0_inv, r.gain0Inv);
    EXPECT_EQ(regs->sw_hdrmge_gain1, r.gain1);
    EXPECT_EQ(regs->sw_hdrmge_gain1_inv, r.gain1Inv);
    EXPECT_EQ(regs->sw_hdrmge_gain2, r.gain2);
  }
}

TEST(LoaderHdr, PageReadOncePerInputWithModeClampedAndPipelineSwitches) {
  TempDir dir;
  {
    // A mode of 7 has to be limited on reading to 2, the highest mode, since the mode serves as a
    // slot index into three exposures.
    PageDoc doc(dir, hdr_sections("7"));
    HdrPages p;
    read_hdr_pages(doc.get(), &p);
    EXPECT_EQ(p.merge.mode, 2);  // the exposure count can never pass three
    EXPECT_EQ(p.merge.enabled, 1);
    EXPECT_EQ(p.adrc.enabled, 1);  // no ADRC row: enabled
    EXPECT_EQ(p.merge.ms_dif_0p8, 200);
    EXPECT_EQ(p.merge.e_y[16], 160);
    EXPECT_EQ(p.adrc.iir_frame, 4);
    EXPECT_EQ(p.adrc.scale_y0[3], 30);
  }
  {
    // The other end of the range: a negative mode becomes 0. The separate name gives this document
    // its own file in the shared folder.
    PageDoc doc(dir, hdr_sections("-3"), "", "neg");
    HdrPages p;
    read_hdr_pages(doc.get(), &p);
    EXPECT_EQ(p.merge.mode, 0);
  }
}

// With merge off, the page's mode 2 and the 1:4:16 exposures must have no effect on the later
// loaders. They see mode 0, so the exposure ratio is 1.
TEST(LoaderHdr, DisabledMergeGivesModeZeroAndRatioOneDownstream) {
  TempDir dir;
  PageDoc doc(dir, hdr_sections("2", "disable"));
  HdrPages p;
  read_hdr_pages(doc.get(), &p);
  auto h = zeroed<ImageHeaderCommon>();
  auto regs = zeroed<HdrRegs>();
  // These two presets differ from anything the disabled path should produce: the mode has to be
  // overwritten with 0, while the gain has to survive.
  regs->sw_hdrmge_mode = 2;
  regs->sw_hdrmge_gain0 = 77;
  set_exposures(*h, 1, 4, 16);
  load_hdr_merge_regs(h.get(), regs.get(), nullptr, p.merge);
  EXPECT_EQ(regs->sw_hdrmge_mode, 0);
  EXPECT_EQ(regs->sw_hdrmge_gain0, 77);  // nothing else written
  load_hdr_tmo_regs(h.get(), regs.get(), nullptr, p.tmo, 0);
  // Log values use 2048 units per octave. Twelve octaves with a ratio of 1 give 12 * 2048 = 24576;
  // a ratio of 16 would add four more octaves.
  EXPECT_EQ(regs->sw_hdrtmo_lgmax, 12u * 2048u);
  load_adrc_regs(h.get(), regs.get(), nullptr, p.adrc, 1024, 0);
  EXPECT_EQ(regs->sw_adrc_compres_scl, 2048);  // 24576 / 12
}

// Mode 1 with exposures 1 and 16 gives a ratio of 16, so the log maximum is (12 + 4) * 2048 =
// 32768. The mode is set by hand because the merge loader does not run here.
TEST(LoaderHdr, ToneMappingScalesAndRanges) {
  auto h = zeroed<ImageHeaderCommon>();
  auto regs = zeroed<HdrRegs>();
  set_exposures(*h, 1, 16, 16);
  regs->sw_hdrmge_mode = 1;
  HdrTmoPage page{};
  page.enabled = 1;
  page.values[0] = 64;   // clipratio0
  page.values[1] = 200;  // clipratio1
  page.values[2] = 3;    // clipgap0
  page.values[3] = 100;  // clipgap1: 51200 > lgmax, the subtraction wraps
  // This is the smallest width that selects the big mode. The second load below uses one pixel
  // less, and exactly one of the two enable bits is set each time.
  h->width = 2560;
  uint16_t tone[4];
  load_hdr_tmo_regs(h.get(), regs.get(), tone, page, 0);
  EXPECT_EQ(h->toneWork, tone);
  EXPECT_EQ(regs->sw_hdrtmo_lgmax, 32768u);
  EXPECT_EQ(regs->sw_hdrtmo_lgscl, 4096u);
  EXPECT_EQ(regs->sw_hdrtmo_lgscl_inv, 4096u);
  // The ratio counts in 128ths, so 128 means that the scale is unchanged. Frame 0 gives this value
  // although the last-scale field in the zeroed registers is 0.
  EXPECT_EQ(regs->sw_hdrtmo_lgscl_ratio, 128u);
  EXPECT_EQ(regs->sw_hdrtmo_expl_lgratio, 0);
  EXPECT_EQ(regs->sw_hdrtmo_set_lgmax, 32768u);
  // Clip ratios count in 256ths of the log maximum and clip gaps in steps of 512. Here 32768 * 64
  // / 256 = 8192 and 3 * 512 = 1536, and the smaller one is taken.
  EXPECT_EQ(regs->sw_hdrtmo_set_lgrange0, 1536u);  // min(8192, 1536)
  EXPECT_EQ(regs->sw_hdrtmo_set_lgrange1, 32768u - 51200u);
  EXPECT_EQ(regs->sw_hdrtmo_big_en, 1u);
  EXPECT_EQ(regs->sw_hdrtmo_nobig_en, 0u);
  EXPECT_EQ(regs->sw_hdrtmo_set_palpha, 46u);
  EXPECT_EQ(regs->sw_hdrtmo_set_lgavgmax, 10338u);
  h->width = 2559;
  load_hdr_tmo_regs(h.get(), regs.get(), tone, page, 0);
  EXPECT_EQ(regs->sw_hdrtmo_big_en, 0u);
  EXPECT_EQ(regs->sw_hdrtmo_nobig_en, 1u);
}

// From frame 1 on, the loader compares the current scale and exposure with the hdrtmo_last_ fields
// of the register block. The test plays the dispatcher by writing those fields between calls.
TEST(LoaderHdr, LaterFramesReadTheDispatchersCopy) {
  auto h = zeroed<ImageHeaderCommon>();
  auto regs = zeroed<HdrRegs>();
  set_exposures(*h, 1, 16, 16);
  regs->sw_hdrmge_mode = 1;
  HdrTmoPage page{};
  page.enabled = 1;
  // Nothing copied back yet: ratio 0 and no exposure change.
  load_hdr_tmo_regs(h.get(), regs.get(), nullptr, page, 1);
  EXPECT_EQ(regs->sw_hdrtmo_lgscl_ratio, 0u);
  EXPECT_EQ(regs->sw_hdrtmo_expl_lgratio, 0);
  // The dispatcher's read-back after an HDR_TMO run.
  regs->hdrtmo_last_lgscl = 8192;
  regs->hdrtmo_last_exposure = 32.0f;  // twice E[1]
  load_hdr_tmo_regs(h.get(), regs.get(), nullptr, page, 1);
  // The added 2048 is half the divisor, so the quotient is rounded: (1048576 + 2048) / 4096 gives
  // 256, which is twice the unchanged value of 128.
  EXPECT_EQ(regs->sw_hdrtmo_lgscl_ratio, (8192u * 128u + 2048u) / 4096u);
  EXPECT_EQ(regs->sw_hdrtmo_expl_lgratio, 2048);  // one octave in 2048 log units
  regs->hdrtmo_last_exposure = 4.0f;
  load_hdr_tmo_regs(h.get(), regs.get(), nullptr, page, 2);
  // The last exposure of 4 is a quarter of the current 16, so the log ratio is -2 octaves, or -2 *
  // 2048.
  EXPECT_EQ(regs->sw_hdrtmo_expl_lgratio, -4096);
  load_hdr_tmo_regs(h.get(), regs.get(), nullptr, page, 0);
  // Frame 0 ignores the last exposure, although the field still holds 4 from the call before.
  EXPECT_EQ(regs->sw_hdrtmo_expl_lgratio, 0);
}

TEST(LoaderHdr, AdrcScalesCurvesAndIirWeight) {
  auto h = zeroed<ImageHeaderCommon>();
  auto regs = zeroed<HdrRegs>();
  set_exposures(*h, 1, 16, 16);
  regs->sw_hdrmge_mode = 1;
  AdrcPage page{};
  page.enabled = 1;
  page.iir_frame = 4;
  page.values[16] = 1;  // big_en
  page.scale_y0[5] = 99;
  // The weight is 64 * n / (n + 1), truncated, where n is the frame index limited to iir_frame - 1
  // = 3. Frame 2 gives 128 / 3 = 42. Frame 4 would reach 51 without the limit but stays at 48.
  const int32_t weights[] = {0, 32, 42, 48, 48};
  for (int f = 0; f < 5; ++f) {
    load_adrc_regs(h.get(), regs.get(), nullptr, page, 1024, f);
    EXPECT_EQ(regs->sw_adrc_iir_weight, weights[f]) << f;
  }
  // The registers now hold the last pass of the loop. The scale is 24576 divided by the 16 octaves
  // of the range, while the curve still ends at 24576.
  EXPECT_EQ(regs->sw_adrc_compres_scl, 1536);
  EXPECT_EQ(regs->sw_adrc_lgrange_inv, 21);
  EXPECT_EQ(regs->sw_adrc_compres_y[0], 0);
  EXPECT_EQ(regs->sw_adrc_compres_y[16], 24576);
  EXPECT_EQ(regs->sw_adrc_big_en, 1);
  EXPECT_EQ(regs->sw_adrc_scale_y0[5], 99);
  // The gain argument of 1024 stands for unity, so the gain curve is flat at 1024 from its first
  // point to its last.
  for (int k = 0; k < 17; ++k) EXPECT_EQ(regs->sw_adrc_gain_y[k], 1024);

  // iir_frame 0 or below: weight 0.
  page.iir_frame = 0;
  load_adrc_regs(h.get(), regs.get(), nullptr, page, 1024, 3);
  EXPECT_EQ(regs->sw_adrc_iir_weight, 0);

  // Single exposure at unity gain: B = A, the curve is the straight line.
  regs->sw_hdrmge_mode = 0;
  load_adrc_regs(h.get(), regs.get(), nullptr, page, 1024, 0);
  EXPECT_EQ(regs->sw_adrc_compres_scl, 2048);
  // On a straight line the output equals the input, so these values also show where the curve
  // points lie: 1024 apart up to point 8, and 2048 apart on average from 8192 to 24576.
  EXPECT_EQ(regs->sw_adrc_compres_y[1], 1024);
  EXPECT_EQ(regs->sw_adrc_compres_y[8], 8192);
  EXPECT_EQ(regs->sw_adrc_compres_y[16], 24576);
}

// The curve starts at unity (1024), ends at the gain passed in, and must not fall between them. A
// gain of 0 is the edge case and has to clear all 17 points.
TEST(LoaderHdr, GainCurveRunsFromUnityToTheDigitalGain) {
  int32_t curve[kHdrCurvePoints];
  adrc_gain_curve_fill(curve, 2048);
  EXPECT_EQ(curve[0], 1024);
  EXPECT_EQ(curve[16], 2048);
  for (int k = 1; k < 17; ++k) EXPECT_GE(curve[k], curve[k - 1]) << k;
  adrc_gain_curve_fill(curve, 0);  // 0 x infinity: defined, 0
  for (int k = 0; k < 17; ++k) EXPECT_EQ(curve[k], 0) << k;
}

TEST(LoaderPipelineRows, FirstRowOfTheNameWithinTheScannedRows) {
  TempDir dir;
  std::vector<PageRow> rows;
  for (int i = 1; i <= 20; ++i) rows.push_back({"M" + std::to_string(i), "enable", "V1"});
  rows.push_back({"ADRC", "disable", "V1"});  // row 21
  // The vector counts from 0 but row numbers count from 1, so index 2 is row 3. The second Y_NR
  // row has another version, which makes a search that takes the last match visible.
  rows[2] = {"Y_NR", "enable", "V3"};        // row 3
  rows[6] = {"Y_NR", "enable", "V1"};        // row 7: a second one
  PageDoc doc(dir, pipeline_section(rows));
  EXPECT_EQ(find_pipeline_row(doc.get(), "Y_NR"), 3);
  EXPECT_EQ(find_pipeline_row(doc.get(), "ADRC"), 21);
  // The last argument limits the scan. Row 21 is found with the default limit but not with a limit
  // of 19.
  EXPECT_EQ(find_pipeline_row(doc.get(), "ADRC", 19), -1);
  // A prefix of a module name must not match, so the comparison has to cover the whole cell.
  EXPECT_EQ(find_pipeline_row(doc.get(), "Y_N"), -1);
  HdrPages p;
  read_hdr_pages(doc.get(), &p);
  EXPECT_EQ(p.adrc.enabled, 1);  // its row lies past row 19
  ModuleVersionTexts texts;
  read_module_version_texts(doc.get(), texts);
  EXPECT_STREQ(texts.ynr, "V3");
}

// ---------------------------------------------------------------------------
// GIC

TEST(LoaderGic, IsoRuleInSixteenths) {
  struct Row {
    int iso, lower, w;
  };
  // The weight is 16 * (iso - low) / (high - low), truncated, between columns that double from 50
  // to 12800. ISO 60 gives 16 * 10 / 50 = 3. An ISO on a column belongs to the interval below it,
  // so 100 is interval 0 with weight 16, not interval 1 with weight 0. ISOs outside the columns
  // hold the end values.
  const Row rows[] = {{0, 0, 0},    {50, 0, 0},     {60, 0, 3},     {75, 0, 8},       {100, 0, 16},
                      {101, 1, 0},  {150, 1, 8},    {9600, 7, 8},   {12800, 7, 16},   {12801, 7, 16},
                      {40000, 7, 16}, {409600, 7, 16}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.iso);
    const GicIsoWeight iw = gic_iso_weight(r.iso);
    EXPECT_EQ(iw.lower, r.lower);
    EXPECT_EQ(iw.w, r.w);
  }
  // The blend is (a * (16 - w) + b * w + 8) >> 4, which rounds halves upwards: 15.5 becomes 16 and
  // -1.5 becomes -1.
  EXPECT_EQ(gic_blend_int(10, 21, 8), 16);
  EXPECT_EQ(gic_blend_int(-3, 0, 8), -1);
  EXPECT_EQ(gic_blend_int(100, 200, 3), 119);
  EXPECT_EQ(gic_blend_int(70000, 70000, 0), 4464);  // the low 16 bits
}

namespace {

// An ISO table of section GIC: header row, then rows of nine columns.
std::string gic_table(const std::string& name, const std::vector<std::vector<std::string>>& dataRows) {
  std::vector<PageRow> rows = {{"ISO", "50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"}};
  int i = 1;
  for (const auto& values : dataRows) {
    PageRow row = {"row" + std::to_string(i++)};
    // A short value list repeats across the nine columns: one value fills the whole row, two
    // values alternate. The list must not be empty, because its size is the divisor.
    for (int c = 0; c < 9; ++c) row.push_back(values[static_cast<size_t>(c) % values.size()]);
    rows.push_back(row);
  }
  return html_table(name, rows);
}

}  // namespace

TEST(LoaderGic, RegistersForIsoAndBitDepth) {
  TempDir dir;
  const std::string page = html_section(
      "GIC", gic_table("sw_min_busy_thre", {{"100", "200"}}) + gic_table("sw_k_grad", {{"3"}, {"5"}}) +
                 gic_table("sw_maxCor", {{"10"}, {"21"}}) + gic_table("sw_textureStrength", {{"0.999"}}) +
                 gic_table("sw_GValueLimit", {{"100.7"}, {"200.9"}}) + gic_table("noiseCurve", {{"0.1"}, {"1.3"}}) +
                 gic_table("noiseCut", {{"4"}, {"5"}, {"6"}}) + html_cell("sw_gr_ration", "0.5") +
                 html_cell("sw_noise_cut_en", "1"));
  PageDoc doc(dir, page);
  auto t = zeroed<GicTuning>();
  // These two are set before the page is read, to show that the reader leaves a field alone when
  // its table is absent.
  t->column[3].noiseParam_0 = 11;  // no noiseParam on the page: kept
  t->column[4].noiseParam_1 = 256;
  read_gic_params(doc.get(), t.get());
  t->bitDepth = 12;
  auto regs = zeroed<GicRegs>();
  set_gic_sqrt_table(regs.get());
  set_gic_regs(regs.get(), *t, 50, 0);
  // Thresholds are shifted left by the bit depth minus 10, so 100 becomes 400 here.
  EXPECT_EQ(regs->min_busy_thre[0], 400);  // x 4 at bit depth 12
  EXPECT_EQ(regs->k_grad1[0], 3);          // gains are not scaled
  EXPECT_EQ(regs->k_grad2[0], 5);
  EXPECT_EQ(regs->maxCorV[0], 40);
  // The strength is held in 128ths and truncated: 0.999 * 128 = 127.87 gives 127.
  EXPECT_EQ(regs->textureStrength_fix[0], 127);
  EXPECT_FLOAT_EQ(regs->GValueLimitLo[0], 100.0f);
  EXPECT_EQ(regs->GValueLimitHi_fix[0], 200);
  // The page cell holds 0.5, which is cut to the integer 0, and so the enable bit stays 0 as well.
  EXPECT_EQ(regs->sw_gr_ration, 0);
  EXPECT_EQ(regs->gr_ration_en, 0);
  EXPECT_EQ(regs->sw_noise_cut_en, 1);
  EXPECT_EQ(regs->sw_edge_en, 0);  // missing switch
  EXPECT_EQ(regs->sw_noise_coea, 4);
  EXPECT_EQ(regs->sw_diff_clip, 6);
  // The sigma is also held in 128ths: 1.3 * 128 = 166.4 is cut to 166.
  EXPECT_EQ(regs->noise_sigma_fix[0][0], 166);  // sigma 1.3 at luma 0
  EXPECT_EQ(regs->noise_luma_fix[0][14], 4096);
  EXPECT_FLOAT_EQ(regs->noiseCurve[0][2], 1.3f);
  // Entry i is 128 * sqrt(1 + i / 2), truncated, so the table covers the roots of 1 to 4 in half
  // steps. Entry 1 is 128 * 1.2247 = 156.
  const int32_t sqrtTable[7] = {128, 156, 181, 202, 221, 239, 256};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(regs->gic_sqrt_table[i], sqrtTable[i]);
  EXPECT_EQ(t->column[3].noiseParam_0, 11);
  EXPECT_EQ(t->column[4].noiseParam_1, 256);

  // ISO 75: halfway between 100 and 200 (x 4); slots 1 and 2 untouched.
  regs->min_busy_thre[1] = -9;
  set_gic_regs(regs.get(), *t, 75, 0);
  EXPECT_EQ(regs->min_busy_thre[0], 600);
  EXPECT_EQ(regs->min_busy_thre[1], -9);
  // At bit depth 10 nothing is scaled.
  t->bitDepth = 10;
  set_gic_regs(regs.get(), *t, 50, 0);
  EXPECT_EQ(regs->min_busy_thre[0], 100);
}

// With slope 0 and offset -5 the sigma would be negative at each luma point, and it has to be held
// at 0 for all of them.
TEST(LoaderGic, NegativeNoiseCurveGivesZeroSigma) {
  TempDir dir;
  PageDoc doc(dir, html_section("GIC", gic_table("noiseCurve", {{"0"}, {"-5"}}) + html_cell("sw_gr_ration", "1")));
  auto t = zeroed<GicTuning>();
  read_gic_params(doc.get(), t.get());
  t->bitDepth = 12;
  auto regs = zeroed<GicRegs>();
  set_gic_regs(regs.get(), *t, 400, 0);
  for (int i = 0; i < kGicNoisePoints; ++i) EXPECT_EQ(regs->noise_sigma_fix[0][i], 0) << i;
  EXPECT_EQ(regs->gr_ration_en, 1);
  EXPECT_EQ(regs->sw_gr_ration, 1);
}
