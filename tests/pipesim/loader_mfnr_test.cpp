// Parameter loading: MFNR tuning, selection and the header block.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "pipesim/isp_image.h"
#include "pipesim/params/mfnr_params.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

template <class T>
std::unique_ptr<T> zeroed() {
  return std::make_unique<T>(T{});
}

struct Freed {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
std::unique_ptr<T, Freed> big() {
  return std::unique_ptr<T, Freed>(static_cast<T*>(std::calloc(1, sizeof(T))));
}

// An ISO table of 14 columns; row r holds rows[r] in every column.
std::string iso_table(const std::string& name, const std::vector<std::string>& rows, const std::string& dtype = "float") {
  PageRow header = {"iso"};
  for (int c = 0; c < kMfnrIsoColumns; ++c) header.push_back(std::to_string(50 << c));
  std::vector<PageRow> out = {header};
  for (const std::string& v : rows) {
    PageRow row = {"row"};
    for (int c = 0; c < kMfnrIsoColumns; ++c) row.push_back(v);
    out.push_back(row);
  }
  return html_table(name, out, dtype);
}

std::string levels(const std::string& maxLvl, const std::string& maxLvlUv) {
  return html_register("sw_mfnr_max_lvl", maxLvl) + html_register("sw_mfnr_max_lvl_uv", maxLvlUv) +
         html_register("sw_mfnr_back_ref_num", "2");
}

}  // namespace

TEST(LoaderMfnr, IsoRuleAndConversions) {
  struct Row {
    int iso, lower, upper;
    double t;
  };
  const Row rows[] = {{50, 0, 0, 0},          {75, 0, 1, 0.5},     {100, 1, 1, 0},  {25, 0, 1, -0.5},
                      {0, 0, 1, -1},          {150, 1, 2, 0.5},    {409600, 13, 13, 0}, {500000, 13, 13, 0},
                      {300000, 12, 13, (300000.0 - 204800) / 204800}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.iso);
    const MfnrIsoWeight w = mfnr_iso_weight(r.iso);
    EXPECT_EQ(w.lower, r.lower);
    EXPECT_EQ(w.upper, r.upper);
    EXPECT_DOUBLE_EQ(w.t, r.t);
  }
  int32_t word = 0;
  EXPECT_DOUBLE_EQ(to_fixed(0.5, 8, &word, FixedMode::kNearest), 0.5);
  EXPECT_EQ(word, 128);
  to_fixed(-0.5 / 256, 8, &word, FixedMode::kNearest);  // half away from zero
  EXPECT_EQ(word, -1);
  EXPECT_DOUBLE_EQ(to_fixed(-1.0 / 256, 8, &word, FixedMode::kNearest), 4294967295.0 / 256);  // read as unsigned
  to_fixed(1.0 / 3.0, 6, &word, FixedMode::kFloor);
  EXPECT_EQ(word, 21);
  to_fixed(-1.0 / 3.0, 6, &word, FixedMode::kFloor);
  EXPECT_EQ(word, -22);
  to_fixed(INFINITY, 6, &word, FixedMode::kNearest);
  EXPECT_EQ(word, INT32_MAX);
  to_fixed(NAN, 6, &word, FixedMode::kNearest);
  EXPECT_EQ(word, 0);
  EXPECT_DOUBLE_EQ(clamp_fixed(1.0, 0, 13), 8191.0 / 8192);
  EXPECT_DOUBLE_EQ(clamp_fixed(-5.0, 0, 13), -8191.0 / 8192);
  EXPECT_DOUBLE_EQ(clamp_fixed(INFINITY, 0, 13), 8191.0 / 8192);
  // Radius 2: centre, row/column step, diagonal, two steps, knight, two diagonal.
  const int radius2[5][5] = {{5, 4, 3, 4, 5}, {4, 2, 1, 2, 4}, {3, 1, 0, 1, 3}, {4, 2, 1, 2, 4}, {5, 4, 3, 4, 5}};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) EXPECT_EQ(kernel_coef_index(r, c, 2), radius2[r][c]) << r << "," << c;
  }
  EXPECT_EQ(kernel_coef_index(0, 0, 1), 2);
  EXPECT_EQ(kernel_coef_index(1, 0, 1), 1);
  EXPECT_EQ(kernel_coef_index(3, 0, 1), -1);
}

TEST(LoaderMfnr, HeaderBlockRegistersAndRatios) {
  auto h = zeroed<ImageHeaderCommon>();
  auto regs = zeroed<IspRegs>();
  auto p = zeroed<MfnrIsoParams>();
  p->gfsigma[1][0] = 0.5;
  p->gfsigma[1][1] = 0.1;
  p->gfsigma[1][2] = 0.025;
  p->gfsigma[2][0] = 0.5;
  p->gfsigma[2][1] = 0.1;
  p->gfsigma[2][2] = 0.03;
  const double ratio[4] = {1, 3, 2, 6};
  for (int i = 0; i < 4; ++i) p->ratio_frq[i] = ratio[i];
  const int32_t limits[4] = {10, 20, 30, 40};
  for (int i = 0; i < 4; ++i) p->weight_limit_y[i] = limits[i];
  for (int j = 0; j < kMfnrNoiseKnots; ++j) p->noise_sigma_pos[j] = 16 * j;
  struct Row {
    int iso;
    int32_t gain, sqrtGain, isqrt;
  };
  for (const Row& row : {Row{50, 256, 16, 8191}, Row{75, 256, 16, 8191}, Row{100, 512, 23, 5792},
                         Row{0, 0, 0, 8191}}) {  // ISO 0: 1 / sqrt(0) limited
    SCOPED_TRACE(row.iso);
    h->iso = h->isoCopy = row.iso;
    set_mfnr_regs(h.get(), *regs, *p);
    const MfnrRegBlock& b = h->mfnrRegs;
    EXPECT_EQ(b.mfnr_gain_fix, row.gain);
    EXPECT_EQ(b.mfnr_gain2_fix, row.gain);
    EXPECT_EQ(b.mfnr_gain_sqrt_fix, row.sqrtGain);
    EXPECT_EQ(b.mfnr_gain_isqrt_fix, row.isqrt);
  }
  const MfnrRegBlock& b = h->mfnrRegs;
  EXPECT_EQ(b.gfsigma_fix[1][0], 128);
  EXPECT_EQ(b.gfsigma_fix[1][1], 26);
  EXPECT_EQ(b.gfsigma_fix[1][2], 6);
  EXPECT_EQ(b.gfsigma_fix[2][0], 120);  // the rounded kernel sums to 1
  EXPECT_EQ(b.gfsigma_fix[2][2], 8);
  EXPECT_EQ(b.ratio_frq_inv_fix[0], 32);
  EXPECT_EQ(b.ratio_frq_inv_fix[1], 16);
  EXPECT_EQ(b.ratio_frq_fix[3], 384);
  EXPECT_EQ(b.weight_limit_y_reg[0], 10);
  EXPECT_EQ(b.weight_limit_y_reg[2], 10);
  EXPECT_EQ(b.weight_limit_y_reg[3], 40);
  EXPECT_EQ(b.noise_seg_shift[0], 2);
  EXPECT_EQ(b.noise_seg_shift[15], 2);

  // The CCM registers reach the block; all zero gives the unity ratios.
  regs->ctk.matrix[4] = 7;
  set_mfnr_regs(h.get(), *regs, *p);
  EXPECT_EQ(h->mfnrRegs.regCoeff[4], 7);
  regs->ctk.matrix[4] = 0;
  set_mfnr_regs(h.get(), *regs, *p);
  ConsoleCapture console;
  set_mfnr_uv_ratio(h.get());
  EXPECT_EQ(console.text(), "awb_uv_ratio 0.667226, 0.640554\n");
  EXPECT_NEAR(h->mfnrRegs.luma_ratio, 0.667226, 1e-6);
  // A later frame's conversion keeps the ratios.
  set_mfnr_regs(h.get(), *regs, *p);
  EXPECT_NEAR(h->mfnrRegs.chroma_ratio, 0.640554, 1e-6);
}

TEST(LoaderMfnr, NoiseCurveNormalisation) {
  struct Row {
    int bits;
    std::string x0;
    double sigma;
    double bfScale;
    bool tooBig;
  };
  // Bit depth 16: S = 1/16 as a real; past 256 the values stay unchanged.
  const Row rows[] = {{12, "4095", 50, 2, false}, {10, "4095", 25, 1, false}, {16, "4095", 1600, 1, true}};
  TempDir dir;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bits);
    PageDoc doc(dir,
                pipeline_section({{"MFNR", "enable", "V1"}}) +
                    html_section("MFNR", levels("1", "1") + iso_table("sw_mfnr_noise_curve", {"0", "0", "0", "0", "100"}) +
                                             iso_table("sw_mfnr_noise_curve_x0", {row.x0}) +
                                             iso_table("sw_mfnr_y_lo_bfscale", {"1"}) +
                                             iso_table("sw_mfnr_y_lo_noiseprofile", {"2"})),
                "", "n" + std::to_string(n++));
    auto t = big<MfnrTuning>();
    read_mfnr_params(doc.get(), nullptr, t.get());
    auto p = zeroed<MfnrIsoParams>();
    ConsoleCapture console;
    select_mfnr_params(*t, p.get(), 50, row.bits);
    EXPECT_DOUBLE_EQ(p->noise_sigma[16], row.sigma);
    EXPECT_DOUBLE_EQ(p->y_bfscale[0][0], row.bfScale);
    EXPECT_DOUBLE_EQ(p->y_noise_inv[0][0], 0.5);
    EXPECT_EQ(p->noise_sigma_pos[16], 256);
    EXPECT_EQ(console.text(), row.tooBig ? "noise_sigma is too big\n" : "");
    EXPECT_EQ(t->back_ref_num, 2);
  }
}

TEST(LoaderMfnr, CurveHeldBeyondX0AndMissingCells) {
  TempDir dir;
  PageDoc doc(dir, pipeline_section({{"MFNR", "enable", "V1"}}) +
                       html_section("MFNR", levels("9", "9") + iso_table("sw_mfnr_noise_curve", {"0", "0", "0", "0.001", "1"}) +
                                                iso_table("sw_mfnr_noise_curve_x0", {"1023"}) +
                                                iso_table("sw_mfnr_y_lo_lvl0_gfdelta", {"0.5", "0.1", "0.1", "0.05"}) +
                                                iso_table("sw_mfnr_weight_limit_y", {"3", "4", "5", "6", "7"}, "int")));
  auto t = big<MfnrTuning>();
  t->y_gfdelta[0][0][0][4] = 42;  // row 5 of the level-0 table is missing: kept
  read_mfnr_params(doc.get(), nullptr, t.get());
  EXPECT_DOUBLE_EQ(t->noise_lut[0][1023], 1 + 0.001 * 1023);
  EXPECT_DOUBLE_EQ(t->noise_lut[0][4095], 1 + 0.001 * 1023);
  EXPECT_DOUBLE_EQ(t->y_gfdelta[0][0][0][3], 0.05);
  EXPECT_DOUBLE_EQ(t->y_gfdelta[0][0][0][4], 42);
  EXPECT_EQ(t->weight_limit_y[5][3], 6);  // max_lvl 9 is held at 4 levels
  EXPECT_DOUBLE_EQ(t->ratio_frq[0][0], 1048271.0);  // a missing table cell
  EXPECT_DOUBLE_EQ(t->luma_w_in_chroma[0][2], 1048271.0);  // max_lvl_uv 9 held at 3
}

TEST(LoaderMfnr, VersionPicksTheDocumentByTheMfnrRow) {
  TempDir dir;
  // MFNR is not row 20 here, and the row after it is VXUVNR V2.
  std::vector<PageRow> rows;
  for (int i = 1; i <= 16; ++i) rows.push_back({"M" + std::to_string(i), "enable", "V1"});
  struct Row {
    const char* version;
    bool withSecond;
    double weightLimit;
  };
  const Row cases[] = {{"V1", true, 3}, {"V2", true, 9}, {"V2", false, 3}, {"", true, 3}};
  int n = 0;
  for (const Row& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.withSecond ? " second" : ""));
    std::vector<PageRow> pipe = rows;
    pipe.push_back({"MFNR", "enable", c.version});
    pipe.push_back({"VXUVNR", "enable", "V2"});
    const std::string main =
        pipeline_section(pipe) + html_section("MFNR", levels("1", "1") + iso_table("sw_mfnr_weight_limit_y", {"3"}, "int") +
                                                          iso_table("sw_mfnr_lvl0_gfsigma", {"0.25"}));
    const std::string name = "m" + std::to_string(n++);
    PageDoc mainDoc(dir, main, "", name);
    PageDoc second(dir, html_section("MFNR", levels("1", "1") + iso_table("sw_mfnr_weight_limit_y", {"9"}, "int") +
                                                 iso_table("sw_mfnr_lvl0_gfsigma", {"0.75"})),
                   "", name + "_v2");
    auto t = big<MfnrTuning>();
    read_mfnr_params(mainDoc.get(), c.withSecond ? second.get() : nullptr, t.get());
    EXPECT_EQ(t->weight_limit_y[0][0], c.weightLimit);
    EXPECT_DOUBLE_EQ(t->gfsigma[0][0][0], 0.25);  // always the main document
  }
}
