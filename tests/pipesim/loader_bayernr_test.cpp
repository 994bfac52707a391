// Parameter loading: Bayer NR registers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "pipesim/isp_image.h"
#include "pipesim/params/bayernr_params.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Heap-allocates a T copied from T{}, so a member without an initializer of its own starts at
// zero. The tests set just the fields they need and count on the rest being 0.
template <class T>
std::unique_ptr<T> zeroed() {
  return std::make_unique<T>(T{});
}

// Entries 100, 200, ..., 1400.
std::vector<float> entries() {
  std::vector<float> v(kBayerNrIsoColumns);
  for (int c = 0; c < kBayerNrIsoColumns; ++c) v[static_cast<size_t>(c)] = 100.0f * static_cast<float>(c + 1);
  return v;
}

// An ISO table: header row of the 14 ladder ISOs, then data rows (cycled per column).
std::string iso_table(const std::string& name, const std::vector<std::vector<std::string>>& dataRows,
                      const std::string& dtype = "float") {
  PageRow header = {"ISO"};
  for (int c = 0; c < kBayerNrIsoColumns; ++c) header.push_back(std::to_string(50 << c));
  std::vector<PageRow> rows = {header};
  for (const auto& values : dataRows) {
    PageRow row = {"row"};
    // The modulo repeats a short list over the columns, so a single "0.5" fills a whole row. The
    // list must not be empty, or the modulo divides by zero.
    for (int c = 0; c < kBayerNrIsoColumns; ++c) row.push_back(values[static_cast<size_t>(c) % values.size()]);
    rows.push_back(row);
  }
  return html_table(name, rows, dtype);
}

}  // namespace

// The expected values fit 4096 x log2((a + 256) / 256), rounded: a = 256 gives log2(2) = 1, so
// 4096, and a = 768 gives 2, so 8192. The sum a + 256 is held to 1..2^31 - 1. At -255 it is 1 and
// gives -8 x 4096 = -32768, which -100000 shares; the top is 23 x 4096 = 94208, where 2^40 stays.
TEST(LoaderBayerNr, Log2FixedAndItsClamp) {
  const struct {
    int64_t a;
    int32_t value;
  } rows[] = {{0, 0},       {1, 23},       {16, 358},     {256, 4096},  {768, 8192},
              {1000, 9399}, {4095, 16741}, {65535, 32791}, {-255, -32768}, {-100000, -32768},
              {(int64_t{1} << 31) - 257, 94208}, {int64_t{1} << 40, 94208}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.a);
    EXPECT_EQ(bayernr_log2_fixed(r.a), r.value);
  }
}

TEST(LoaderBayerNr, GainLadderAndExposureLadder) {
  const std::vector<float> v = entries();
  struct Row {
    int iso;
    float value;
  };
  // The ladder runs over the gain ISO / 50: entries 0 to 8 sit at gains 1, 2, 4 up to 256, and
  // entry 9 at 4096. ISO 25600 is gain 512, 256 of the 3840 steps past entry 8, which gives about
  // 906.7.
  const Row rows[] = {
      {0, 100},      {99, 100},    {100, 200},   {150, 250},  // gain 3: entries 1 and 2, half each
      {12800, 900},  {25600, 3584.0f / 3840 * 900 + 256.0f / 3840 * 1000},
      {204800, 1000}, {204850, 1000}, {409600, 1000},  // past 4096: entry 9 held
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.iso);
    // Integer division drops the remainder (99 / 50 is 1), and the lower bound of 1 lifts ISO 0 to
    // the first entry's gain.
    EXPECT_FLOAT_EQ(bayernr_ladder_value(v.data(), std::max(r.iso / 50, 1)), r.value);
  }
  // The exposure ladder takes its argument directly, without the ISO division: 4 is 2^2 and gives
  // entry 2. Unlike the gain ladder it ends at entry 8 and does not move on towards entry 9.
  EXPECT_FLOAT_EQ(bayernr_exposure_value(v.data(), 0), 100);    // below 1: entry 0
  EXPECT_FLOAT_EQ(bayernr_exposure_value(v.data(), 4), 300);
  EXPECT_FLOAT_EQ(bayernr_exposure_value(v.data(), 256), 900);
  EXPECT_FLOAT_EQ(bayernr_exposure_value(v.data(), 300), 900);  // above 256: entry 8
}

TEST(LoaderBayerNr, IsoRowsFollowTheirOwnHeader) {
  BayerNrIsoRow row{};
  // The header leaves out 200 and repeats 409600 to fill the columns. ISO 250 is halfway from 100
  // (value 10) to 400 (value 20), hence 15. The last two columns share an ISO, and a lookup there
  // must return column 13, 130, not column 12.
  const int header[kBayerNrIsoColumns] = {50, 100, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 102400, 204800,
                                          409600, 409600};
  for (int c = 0; c < kBayerNrIsoColumns; ++c) {
    row.headerIso[c] = header[c];  // skips ladder ISO 200
    row.value[c] = static_cast<float>(10 * c);
  }
  EXPECT_FLOAT_EQ(bayernr_interp_iso_row(row, 250), 15.0f);  // between 100 and 400
  EXPECT_FLOAT_EQ(bayernr_interp_iso_row(row, 100), 10.0f);
  EXPECT_FLOAT_EQ(bayernr_interp_iso_row(row, 20), 0.0f);     // below the first: first column
  EXPECT_FLOAT_EQ(bayernr_interp_iso_row(row, 409600), 130.0f);  // at the last: last column
}

TEST(LoaderBayerNr, V1RegistersAndHdrGains) {
  auto t = zeroed<BayerNrTuning>();
  std::snprintf(t->version, sizeof t->version, "V1");
  const std::vector<float> v = entries();
  for (int c = 0; c < kBayerNrIsoColumns; ++c) {
    t->filtpar[c] = v[static_cast<size_t>(c)] / 1000.0f;
    for (int k = 0; k < 4; ++k) t->fixw[c][k] = 0.5f;
    for (int k = 0; k < 8; ++k) t->luratio[c][k] = 1.0f;
  }
  t->lamda = 2048;
  t->lulevel[0] = 1.0f;   // 16 -> 358
  t->lulevel[7] = 999.0f;  // no effect
  t->gauss_weight0 = 0.003f;  // below 1/256: 256
  t->gauss_weight1 = 0.5f;
  t->rbgain_offs_and_filp[1] = 7;
  auto p = zeroed<BayerNrIsoParams>();
  select_bayernr_params(*t, p.get(), 50);
  auto h = zeroed<ImageHeaderCommon>();
  auto r = zeroed<BayerNrRegs>();
  r->bayernr_fix_dgains[0] = 1111;
  h->frameCount = 1;
  set_bayernr_regs(*h, r.get(), *t, *p, 50);
  EXPECT_EQ(r->bayernr_fix_w[0], 512);
  EXPECT_EQ(r->bayernr_wlamda[0], 1024);
  EXPECT_EQ(r->bayernr_fix_lulevel[0], 358);
  // The tuning holds 999 here, yet the register gets bayernr_log2_fixed(4095) = 16741, a fixed top
  // level.
  EXPECT_EQ(r->bayernr_fix_lulevel[7], 16741);
  EXPECT_EQ(r->bayernr_fix_luRatio[3], 1024);
  EXPECT_EQ(r->bayernr_gauss_weight0, 256);
  EXPECT_EQ(r->bayernr_gauss_weight1, 128);
  EXPECT_EQ(r->bayernr_rgain_filp, 7);
  EXPECT_EQ(r->bayernr_gausskparsq, 173312);
  EXPECT_EQ(r->bayernr_fix_filtPar[0], 102);  // 0.1 x 1024
  EXPECT_EQ(r->bayernr_fix_dgains[0], 1111);  // single exposure: kept
  EXPECT_EQ(r->bayernr_thld_diff, 307200);
  EXPECT_EQ(r->bayertnr_strength, 1024);  // not V2
  EXPECT_EQ(r->bayertnr_word1, 1024);

  // Two exposures, gains 1 and 4, equal times.
  h->frameCount = 2;
  h->expGain[0] = 1.0f;
  h->expGain[1] = 4.0f;
  h->expTime[0] = h->expTime[1] = 0.01f;
  // A marker in the slot past the two exposures: the call fills entries 0 and 1 and must leave
  // entry 2 as it was.
  r->bayernr_fix_dgains[2] = 77;
  set_bayernr_regs(*h, r.get(), *t, *p, 50);
  // At equal times the gain ratio is 4, and its square root 2 gives 2 x 1024 = 2048 here and 2 x
  // 256 = 512 in the sw gains. The higher-gain exposure gets 1 in both scales.
  EXPECT_EQ(r->bayernr_fix_dgains[0], 2048);
  EXPECT_EQ(r->bayernr_fix_dgains[1], 1024);
  EXPECT_EQ(r->bayernr_fix_dgains[2], 77);
  EXPECT_EQ(r->bayernr_sw_dgains[0], 512);
  EXPECT_EQ(r->bayernr_sw_dgains[1], 256);
  EXPECT_EQ(r->bayernr_fix_filtPar[0], static_cast<int32_t>(0.1f * 2.0f * 1024.0f));
  // 0.3 is entry 2 of filtpar, the place of 4 on the exposure ladder; exposure 0 used entry 0
  // (0.1).
  EXPECT_EQ(r->bayernr_fix_filtPar[1], static_cast<int32_t>(0.3f * 1.0f * 1024.0f));
  // This is 173312 / 128. Unlike the gains it is worked out again for a single exposure, so it
  // returns to 173312 below.
  EXPECT_EQ(r->bayernr_gausskparsq, 1354);

  // A single-exposure frame after the HDR frame keeps the HDR gains.
  h->frameCount = 1;
  set_bayernr_regs(*h, r.get(), *t, *p, 50);
  EXPECT_EQ(r->bayernr_fix_dgains[0], 2048);
  EXPECT_EQ(r->bayernr_sw_dgains[0], 512);
  EXPECT_EQ(r->bayernr_gausskparsq, 173312);
}

TEST(LoaderBayerNr, EdgeSoftnessKernel) {
  struct Row {
    float softness;
    int32_t exps[8];
    int32_t wgts[8];
  };
  // The fraction of the softness is cut off, not rounded: 2.9 gives the same kernel as 2.0, where
  // rounding would have moved it to 3.
  const Row rows[] = {
      {2.5f, {1024, 640, 512, 576, 320, 256, 128, 64}, {18, 84, 138, 107, 293, 376, 621, 797}},
      {2.9f, {1024, 640, 512, 576, 320, 256, 128, 64}, {18, 84, 138, 107, 293, 376, 621, 797}},  // as 2.0
      {2.0f, {1024, 640, 512, 576, 320, 256, 128, 64}, {18, 84, 138, 107, 293, 376, 621, 797}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.softness);
    auto t = zeroed<BayerNrTuning>();
    for (int c = 0; c < kBayerNrIsoColumns; ++c) t->filter_edgesofts[c] = row.softness;
    auto p = zeroed<BayerNrIsoParams>();
    select_bayernr_params(*t, p.get(), 100);
    auto h = zeroed<ImageHeaderCommon>();
    auto r = zeroed<BayerNrRegs>();
    set_bayernr_regs(*h, r.get(), *t, *p, 100);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(r->bayernr_gauss_exp[k], row.exps[k]) << k;
      EXPECT_EQ(r->bayernr_gauss_wgt[k], row.wgts[k]) << k;
    }
  }
}

TEST(LoaderBayerNr, PageVersionsByTheBayerNrRow) {
  TempDir dir;
  // Each page carries the keys of both versions, so what reaches the tuning depends on the version
  // text alone. V1x reads the V1 keys as V1 does, while V3 and lower-case v1 read neither set and
  // leave the zeros.
  const std::string v1 =
      iso_table("sw_rawnr_filtpar", {{"0.5"}}) + html_register("sw_rawnr_lamda", "2048") +
      html_table("rbgain_offs_and_filp", {{"x", "1"}, {"x", "2"}, {"x", "3"}, {"x", "4"}}, "int");
  // The 0.75 expected in filter_strength comes from sw_bayertnr_sp_fltstreng. The similarly named
  // sw_bayernr_filter_strength holds 0.25, so mixing up the two keys would show.
  const std::string v2 =
      html_register("sw_bayertnr_enable", "1") + iso_table("sw_bayertnr_sp_fltstreng", {{"0.75"}}) +
      iso_table("sw_bayernr_filter_strength", {{"0.25"}}) + iso_table("sw_bayertnr_fltstreng", {{"1.5"}}) +
      iso_table("sw_bayertnr_softwgt", {{"0.5"}}) + iso_table("sw_bayernr_gauss_guide", {{"0"}, {"1"}}, "int");
  struct Row {
    const char* version;
    float filtpar;
    int32_t lamda;
    float strength;
  };
  const Row rows[] = {{"V1", 0.5f, 2048, 0}, {"V1x", 0.5f, 2048, 0}, {"V2", 0, 0, 0.75f}, {"V3", 0, 0, 0}, {"v1", 0, 0, 0}};
  // Numbers the pages, so each PageDoc in the shared folder gets its own name.
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    // BAYER_NR is not row 5 here: the row is found by its name.
    PageDoc doc(dir,
                pipeline_section({{"BLC", "enable", "V2"}, {"BAYER_NR", "enable", row.version}}) +
                    html_section("BAYERNR", v1 + v2),
                "", "p" + std::to_string(n++));
    auto t = zeroed<BayerNrTuning>();
    read_bayernr_params(doc.get(), t.get());
    EXPECT_STREQ(t->version, row.version);
    EXPECT_FLOAT_EQ(t->filtpar[3], row.filtpar);
    EXPECT_EQ(t->lamda, row.lamda);
    EXPECT_FLOAT_EQ(t->filter_strength[3], row.strength);
    if (std::string(row.version) == "V2") {
      auto p = zeroed<BayerNrIsoParams>();
      select_bayernr_params(*t, p.get(), 400);
      auto h = zeroed<ImageHeaderCommon>();
      auto r = zeroed<BayerNrRegs>();
      set_bayernr_regs(*h, r.get(), *t, *p, 400);
      EXPECT_EQ(r->sw_bltflt_streng, 192);
      EXPECT_EQ(r->bayertnr_enable, 1);
      EXPECT_EQ(r->bayertnr_strength, 1023);  // 1.5 held at 1023
      EXPECT_EQ(r->bayertnr_softwgt, 512);
      EXPECT_EQ(r->sw_baynr_gaus_en, 0);  // row 1 of the guide is 0
    }
    if (std::string(row.version) == "V1") EXPECT_EQ(t->rbgain_offs_and_filp[3], 4);
  }
}
