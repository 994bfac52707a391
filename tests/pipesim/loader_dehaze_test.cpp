// Parameter loading: dehaze registers in the V1 and V2 layouts.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "pipesim/isp_image.h"
#include "pipesim/params/dehaze_params.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Value-initialises the object on the heap, so a field that neither the page nor a setter fills
// compares as 0; the expectations for fields used by one version only depend on that.
template <class T>
std::unique_ptr<T> zeroed() {
  return std::make_unique<T>(T{});
}

// Row indexes of DehazeIsoParams::perIso.
enum : int { kYblkTh = 8, kSigma = 28, kWtSigma = 29, kAirSigma = 30, kTmaxSigma = 31, kCfgAlpha = 33,
             kBiRow6 = 43, kBiRow7 = 44 };

// Per-ISO table: rows of 14 columns after the title, every column `value`
// except column 2 (ISO 100), which is `value` + 1.
std::string per_iso(const std::string& name, int rows, float value) {
  std::vector<PageRow> out = {{"iso"}};
  for (int r = 0; r < rows; ++r) {
    PageRow row = {"r" + std::to_string(r + 1)};
    // The offset makes ISO 100 differ from its neighbours, so interpolation shows: with `value` 1,
    // ISO 100 holds 2 and ISO 200 holds 1.
    for (int c = 0; c < kDehazeIsoColumns; ++c) row.push_back(std::to_string(c == 1 ? value + 1 : value));
    out.push_back(row);
  }
  return html_table(name, out, "float");
}

// Puts the tables of both layouts on one page, so the version in the pipeline row alone decides
// which are read. Tables that compete for the same rows carry different values, 3 against 4 for
// the enhance pair, so a wrong choice shows up in the result.
std::string dehaze_page(const std::string& version) {
  PageRow iso;
  for (int c = 0; c < kDehazeIsoColumns; ++c) iso.push_back(std::to_string(50 << c));
  std::string s = html_table("iso_idx", {iso}, "float") + per_iso("dehaze_en", 5, 1) + per_iso("adp0-7", 7, 2) +
                  per_iso("range_adj0-7", 6, 0.5f) + per_iso("hist_para0-4", 4, 1) + per_iso("enhance0-4", 5, 3) +
                  per_iso("enhance0-5", 5, 4) + per_iso("iir_control0-5", 6, 5) + per_iso("iir_control0-6", 6, 2) +
                  per_iso("user_config0-5", 5, 0.5f) + per_iso("bi_para", 8, 0.75f);
  // Deliberately asymmetric: flat index 1 is 6 when stored by columns and would be 2 by rows.
  s += html_table("dc_bf_h_5x5", {{"1", "2", "3", "4", "5"}, {"6", "7", "8", "9", "10"}, {"11", "12", "13", "14", "15"},
                                  {"16", "17", "18", "19", "20"}, {"21", "22", "23", "24", "25"}}, "float");
  s += html_table("gaus_h_3x3", {{"1", "2", "1"}, {"2", "4", "2"}, {"1", "2", "1"}}, "float");
  // Flat index 3 is 4 when stored by rows; by columns it would be 5.
  s += html_table("hist_conv_t1", {{"1", "2", "3"}, {"4", "5", "6"}}, "float");
  PageRow curve;
  // Entry 3 breaks the ramp, 300 instead of 192, so a curve generated or shifted by one entry
  // cannot pass.
  for (int k = 0; k < 17; ++k) curve.push_back(std::to_string(k == 3 ? 300 : 64 * k));
  s += html_table("enh_curve", {curve}, "int");
  return pipeline_section({{"BLC", "enable", "V1"}, {"VXDEHAZE", "enable", version}}) + html_section("VXDEHAZE", s);
}

}  // namespace

// Follows one page through reading, ISO selection and register conversion for each version. The
// three stages must run in this order, as each consumes the structure filled by the one before.
TEST(LoaderDehaze, LayoutsOfBothVersions) {
  TempDir dir;
  for (const char* version : {"V1", "V2"}) {
    SCOPED_TRACE(version);
    PageDoc doc(dir, dehaze_page(version), "", version);
    auto t = zeroed<DehazeTuning>();
    EXPECT_EQ(read_dehaze_params(doc.get(), t.get()), 1);
    const bool v1 = std::strcmp(version, "V1") == 0;
    EXPECT_FLOAT_EQ(t->perIso[22][0], v1 ? 3.0f : 4.0f);   // enhance0-4 / enhance0-5
    EXPECT_FLOAT_EQ(t->perIso[26][0], v1 ? 0.0f : 4.0f);   // its fifth row: V2 only
    EXPECT_FLOAT_EQ(t->perIso[32][0], v1 ? 0.0f : 2.0f);   // grid_fnum: V2 only
    EXPECT_FLOAT_EQ(t->perIso[42][0], v1 ? 0.0f : 0.75f);  // bi_wt_pre: V2 only
    EXPECT_FLOAT_EQ(t->dc_bf_h_5x5[1], v1 ? 6.0f : 0.0f);  // column by column
    EXPECT_FLOAT_EQ(t->gaus_h_3x3[4], 4.0f);
    EXPECT_FLOAT_EQ(t->hist_conv[1][3], v1 ? 4.0f : 0.0f);  // row by row
    EXPECT_EQ(t->enh_curve[3], v1 ? 0 : 300);

    auto p = zeroed<DehazeIsoParams>();
    select_dehaze_params(*t, p.get(), 150);  // between ISO 100 and 200: the mean
    // Row 0 comes from dehaze_en: 2 at ISO 100 and 1 at ISO 200 give 1.5 halfway.
    EXPECT_FLOAT_EQ(p->perIso[0], 1.5f);
    auto h = zeroed<ImageHeaderCommon>();
    // The register stage takes its version from the image header, not from the page, so the two
    // have to be set alike here.
    std::snprintf(h->vxdehazeVersion, kVersionTextBytes, "%s", version);
    h->width = 1920;
    h->height = 1080;
    auto r = zeroed<VxdehazeRegs>();
    // A preset of -1 tells a register left alone from one written as 0.
    r->air_thed = -1;
    set_dehaze_regs(*h, r.get(), *p);
    EXPECT_EQ(r->enh_curve[3], v1 ? 0 : 300);
    EXPECT_EQ(r->air_thed, v1 ? 1 : -1);  // trunc(1.25); V2 leaves it
    EXPECT_EQ(r->dc_bf_h_5x5[1], v1 ? 6 : 0);
  }
}

// Fills the selected parameters by hand, without a page, to reach saturation and zero divisors.
// The V2 part reuses the registers the V1 loop has written.
TEST(LoaderDehaze, ConversionsOfBothVersions) {
  auto p = zeroed<DehazeIsoParams>();
  auto h = zeroed<ImageHeaderCommon>();
  h->width = 1920;
  h->height = 1080;
  auto r = zeroed<VxdehazeRegs>();
  struct Row {
    float cfgAlpha;
    int32_t expected;
  };
  std::snprintf(h->vxdehazeVersion, kVersionTextBytes, "V1");
  // 1.5 runs into the upper limit of 255, while 0.5 lands inside the range at 128.
  for (const Row& row : {Row{1.5f, 255}, Row{0.5f, 128}}) {
    p->perIso[kCfgAlpha] = row.cfgAlpha;
    p->perIso[kYblkTh] = 0.5f;
    set_dehaze_regs(*h, r.get(), *p);
    EXPECT_EQ(r->cfg_alpha, row.expected);
    // 4080 is 0.5 * 8160, which matches 120 * 68 blocks of 16 pixels, with 1080 / 16 = 67.5
    // counted as 68.
    EXPECT_EQ(r->yblk_th, 4080);
  }
  std::snprintf(h->vxdehazeVersion, kVersionTextBytes, "V2");
  p->perIso[kBiRow6] = 0.75f;
  p->perIso[kBiRow7] = 1.5f;
  p->perIso[kAirSigma] = 2.0f;
  p->perIso[kTmaxSigma] = 0.25f;
  p->perIso[kSigma] = 0.0f;       // 256 / 0: the saturated limit
  // A small negative input, not 0, is what brings this divisor to zero.
  p->perIso[kWtSigma] = -0.0625f;  // 1024 / 0
  set_dehaze_regs(*h, r.get(), *p);
  EXPECT_EQ(r->bi_dist_pre, 144);
  EXPECT_EQ(r->bi_dist_cur, 255);
  EXPECT_EQ(r->air_sigma, 255);
  EXPECT_EQ(r->tmax_sigma, 4);
  EXPECT_EQ(r->sigma, INT_MAX);
  EXPECT_EQ(r->wt_sigma, INT_MAX);
  // Any other header version writes nothing.
  r->dehaze_en = 42;
  // Gives dehaze_en a source value other than 42, so a write by mistake would be noticed.
  p->perIso[0] = 1.0f;
  // The match is exact: a trailing blank already makes "V1 " another version, and so does an empty
  // text.
  for (const char* other : {"V3", "V1 ", ""}) {
    std::snprintf(h->vxdehazeVersion, kVersionTextBytes, "%s", other);
    set_dehaze_regs(*h, r.get(), *p);
    EXPECT_EQ(r->dehaze_en, 42) << other;
  }
}
