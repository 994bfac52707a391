// Parameter loading: Y_NR registers of V1, V2 and V3.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "pipesim/params/ynr_params.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Checks how the Y_NR tables of a page become registers for versions V1, V2 and V3, and what
// happens for other versions or a disabled module. The path is read_ynr_params, which fills a
// YnrTuning with one set per ISO, then select_ynr_params, which reduces the sets to one
// YnrIsoParams, then set_ynr_regs, which writes YnrRegs. The calls must run in that order, as each
// takes the result of the one before. The version string read from the page steers the path, and
// the image header matters for V3. Small helpers build the pages, and the ISO, image size and
// kernel functions are also tested alone.
struct Freed {
  void operator()(void* p) const { std::free(p); }
};
// Allocates T from zero bytes without running a constructor, and Freed releases it without running
// a destructor. T must therefore be a plain struct for which all-zero bytes are a valid state.
// Tests rely on the zero start when they check that a field was left alone.
template <class T>
std::unique_ptr<T, Freed> big() {
  return std::unique_ptr<T, Freed>(static_cast<T*>(std::calloc(1, sizeof(T))));
}

// V1 and V2 do not read the header.
const ImageHeaderCommon& no_header() {
  // Built once and shared by the callers, so it is handed out as const.
  static const auto header = big<ImageHeaderCommon>();
  return *header;
}

// Nine ISO columns (ISO 50 .. 12800) after the title; every column `value`.
std::string nine(const std::string& name, int rows, const std::string& value) {
  std::vector<PageRow> out = {{"iso", "50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"}};
  for (int r = 0; r < rows; ++r) {
    PageRow row = {"r"};
    for (int c = 0; c < 9; ++c) row.push_back(value);
    out.push_back(row);
  }
  return html_table(name, out, "float");
}

std::string ynr_page(const std::string& version, const std::string& enable = "enable") {
  std::string s;
  // The curve tables are laid out sideways: each ISO adds a lumaPoint and a ratio column, and the
  // six rows hold the curve points. The rows are therefore collected across the ISO loop and
  // joined after it.
  PageRow curveHeader, curveRows[6];
  for (int i = 0; i < 9; ++i) {
    const int iso = 50 << i;
    // ISO 50 has ci 1.0, the others 2.0; sigma 10.1 everywhere.
    const std::string ci = i == 0 ? "1.0" : "2.0";
    s += html_table("sw_ynr_ci_iso" + std::to_string(iso),
                    {{"level", "sw_ynr_lci", "sw_ynr_lhci", "sw_ynr_hlci", "sw_ynr_hhci"}, {"level1", ci, ci, ci, ci},
                     {"level2", ci, ci, ci, ci}, {"level3", ci, ci, ci, ci}, {"level4", ci, ci, ci, ci}}, "float");
    // The last coefficient is the constant term; with the others at 0 the curve gives 10.1 at each
    // luma point.
    s += html_table("ynr_sigma_curve_iso" + std::to_string(iso), {{"0", "0", "0", "0", "10.1"}}, "float");
    s += html_table("sw_ynr_hgrad_y_iso" + std::to_string(iso),
                    {{"luma_point", "16", "32", "64", "128", "192", "255"}, {"level1", "1", "1", "1", "1", "1", "1"},
                     {"level2", "1", "1", "1", "1", "1", "1"}, {"level3", "1", "1", "1", "1", "1", "1"},
                     {"level4", "0.5", "0.5", "0.5", "0.5", "0.5", "0.5"}}, "float");
    curveHeader.push_back("iso" + std::to_string(iso) + "_lumaPoint");
    curveHeader.push_back("iso" + std::to_string(iso) + "_ratio");
    for (int k = 0; k < 6; ++k) {
      // Points run from 32 to 192 and ratios from 1.0 to 3.5, which leaves luma values on both
      // sides of the curve for the end checks.
      curveRows[k].push_back(std::to_string(32 + 32 * k));  // 8-bit points
      curveRows[k].push_back(std::to_string(1.0 + 0.5 * k));
    }
  }
  std::vector<PageRow> curve = {curveHeader};
  for (const PageRow& r : curveRows) curve.push_back(r);
  s += html_table("loFreqLumaNrCurve", curve, "float") + html_table("hiFreqLumaNrCurve", curve, "float");
  s += nine("sw_ynr_lgain_dire_max", 1, "1") + nine("sw_ynr_lgain_dire_min", 4, "1") + nine("sw_ynr_lmerge", 2, "0.5") +
       nine("sw_ynr_lweit_flt", 4, "1") + nine("sw_ynr_hgain_sgm", 4, "1") + nine("sw_ynr_hwith_d", 4, "1.0") +
       nine("sw_ynr_hstrength", 1, "1") + nine("sw_ynr_hmax_adjust", 1, "1") + nine("sw_ynr_hweit", 4, "1") +
       nine("sw_ynr_hst_scale", 4, "0.5");
  // The BLC row comes first and carries its own version, so the reader has to find the Y_NR row by
  // name and not take the first version it meets.
  return pipeline_section({{"BLC", "enable", "V1"}, {"Y_NR", enable, version}}) + html_section("YNR", s);
}

}  // namespace

TEST(LoaderYnr, IsoRule) {
  // The weight is the position between two neighbouring ISOs, e.g. (75 - 50) / 50 = 0.5. An exact
  // ISO belongs to the interval below it with weight 1, so 100 gives lower 0 and 12800 gives lower
  // 7; this keeps lower + 1 within the nine sets. ISOs outside the range are held at the ends.
  const struct {
    int iso, lower;
    float r;
  } rows[] = {{0, 0, 0}, {50, 0, 0}, {75, 0, 0.5f}, {100, 0, 1}, {101, 1, 0.01f}, {12800, 7, 1}, {20000, 7, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.iso);
    const YnrIsoWeight w = ynr_iso_weight(row.iso);
    EXPECT_EQ(w.lower, row.lower);
    EXPECT_FLOAT_EQ(w.r, row.r);
  }
}

TEST(LoaderYnr, V1RegistersAcrossTheIsos) {
  TempDir dir;
  PageDoc doc(dir, ynr_page("V1"));
  auto t = big<YnrTuning>();
  ConsoleCapture console;
  read_ynr_params(doc.get(), t.get(), 12);
  EXPECT_EQ(console.text(), "");
  EXPECT_STREQ(t->version, "V1");
  for (int j = 0; j < 17; ++j) EXPECT_EQ(t->set[4].luma_point[j], 64 * j);
  auto p = big<YnrIsoParams>();
  auto r = big<YnrRegs>();
  struct Row {
    int iso;
    int32_t ci, sigma, level4;
  };
  // Up to ISO 200 sigma is scaled by sqrt(50 / ISO); above it the base is 200 and ci is halved. At
  // ISO 200: 10.1 x 0.5 x 32 = 161, / 4 = 40. At ISO 201 sigma jumps back to 80 while ci drops
  // from 64 to 32. level4 follows 16 x sqrt(ISO / 50), so ISO 25 gives 11.3, cut to 11.
  const Row rows[] = {
      {50, 32, 80, 16},     // 10.1 x 32 = 323, / 4
      {25, 32, 114, 11},    // sigma x 1.414: not limited below ISO 50
      {200, 64, 40, 32},    // sigma x 0.5 with the full ci
      {201, 32, 80, 32},    // about 0.9975 with the ci halved
      {12800, 32, 10, 256},  // x 0.125
      {0, 32, 571, 2},      // ISO 0 counts as 1
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.iso);
    select_ynr_params(*t, p.get(), row.iso);
    set_ynr_regs(no_header(), r.get(), *p);
    EXPECT_EQ(r->ciISO_fix[0][0], row.ci);
    EXPECT_EQ(r->noiseSigma_fix[16], row.sigma);
    EXPECT_EQ(r->ynr_level4_max_gain, row.level4);
  }
  // The loop ended at ISO 0, so ISO 50 is selected again before the remaining fields are checked.
  select_ynr_params(*t, p.get(), 50);
  set_ynr_regs(no_header(), r.get(), *p);
  EXPECT_EQ(r->noiseLumaPoint_fix[16], 1024);
  const int32_t site[5] = {77, 47, 17, 10, 2};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(r->HiFreqBfSiteWeight5x5[0][n], site[n]) << n;
  EXPECT_EQ(r->hiFreqCurvePoint_fix[0], 128);  // 8-bit point x 4
  EXPECT_EQ(r->hiFreqCurveInvRatio_fix[2], 8);  // 16 / 2
  // Luma 0 lies below the first curve point: the first ratio (1.0).
  EXPECT_EQ(r->loFreqNoiseSigma_fix[0], 323 / 4);
  // Luma 1024 above the last point: the last ratio (3.5).
  EXPECT_EQ(r->hiFreqLumaNoiseSigma_fix[16], static_cast<int32_t>(3.5f * 323) / 4);
  EXPECT_EQ(r->loFreqDenoiseStrength_fix[0], 8);
  EXPECT_EQ(r->loFreqDenoiseStrength_fix[1], 16);  // 1 / 0.5 / 2 = 1: the bound row has no effect
  EXPECT_EQ(r->hiFreqSoftThreScale_fix[1], 128);
  // The last luma_point cell is taken as written, unlike the curve points, which are multiplied by
  // 4.
  EXPECT_EQ(r->detailThreLevel4_fix[5], 255);
  EXPECT_EQ(r->detailThreRatioLevel4_fix[0], 8);
  EXPECT_EQ(r->auxGain_fix[6], 16);
  EXPECT_EQ(r->lscGainRatioAdjust_fix[3], 16);
  const int32_t constants[16] = {24, 24, 5, 5, 1, 1, 58, 58, 26, 26, 11, 11, 13, 13, 128, 128};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(r->ll_const[k], constants[k]) << k;
}

TEST(LoaderYnr, V2WritesTheSameFieldsWithoutSigmaScaling) {
  TempDir dir;
  PageDoc doc(dir, ynr_page("V2"));
  auto t = big<YnrTuning>();
  read_ynr_params(doc.get(), t.get(), 12);
  auto p = big<YnrIsoParams>();
  auto r = big<YnrRegs>();
  // ISO 12800 is where V1 differs most: it gives sigma 10 and ci 32 for the same tables, against
  // 80 and 64 here.
  select_ynr_params(*t, p.get(), 12800);
  set_ynr_regs(no_header(), r.get(), *p);
  EXPECT_EQ(r->noiseSigma_fix[16], 80);  // no sigma scaling
  EXPECT_EQ(r->ciISO_fix[0][0], 64);
  EXPECT_EQ(r->loFreqDirectionStrength_fix, 0);  // not read by V2
  EXPECT_EQ(r->hiFreqDenoiseStrength_fix, 0);
  EXPECT_EQ(r->HiFreqBfSiteWeight5x5[0][0], 0);  // site sigma 0
  EXPECT_EQ(r->ynr_level4_max_gain, 256);
}

TEST(LoaderYnr, VersionsThatReadNothing) {
  TempDir dir;
  struct Row {
    const char* version;
    const char* enable;
    const char* stored;
    const char* console;
  };
  // The version match is case-sensitive, and "open" enables the module just as "enable" does,
  // since the message still appears. An unknown version is stored even so, while a disabled module
  // stores no version and prints nothing. The V3 row is accepted silently although this page has
  // none of the V3 tables.
  const Row rows[] = {{"V4", "enable", "V4", "Undefined YNR Version!\n"},
                      {"v1", "open", "v1", "Undefined YNR Version!\n"},
                      {"V1", "disable", "", ""},
                      {"V3", "enable", "V3", ""}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    PageDoc doc(dir, ynr_page(row.version, row.enable), "", "y" + std::to_string(n++));
    auto t = big<YnrTuning>();
    ConsoleCapture console;
    read_ynr_params(doc.get(), t.get(), 12);
    EXPECT_STREQ(t->version, row.stored);
    auto p = big<YnrIsoParams>();
    auto r = big<YnrRegs>();
    // A nonzero marker: in a zeroed struct, a stray write of 0 would go unnoticed.
    r->noiseSigma_fix[3] = 99;
    select_ynr_params(*t, p.get(), 100);
    set_ynr_regs(no_header(), r.get(), *p);
    EXPECT_EQ(r->noiseSigma_fix[3], 99);  // nothing written
    // Read after the select and set calls too, so the message must appear exactly once over the
    // whole path.
    EXPECT_EQ(console.text(), row.console);
  }
}

namespace {

// Nine ISO columns whose cell in row r, column c (1..9) is value(r, c).
template <class F>
std::string nine_by(const std::string& name, int rows, F value) {
  std::vector<PageRow> out = {{"iso", "50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"}};
  for (int r = 1; r <= rows; ++r) {
    PageRow row = {"r"};
    for (int c = 1; c <= 9; ++c) row.push_back(value(r, c));
    out.push_back(row);
  }
  return html_table(name, out, "float");
}

// V3 keys: set i (column i + 1) carries i + 1 in the radial curve and the
// bypass row 1; the rest holds the worked values.
std::string ynr_v3_page() {
  std::string s;
  for (int i = 0; i < 9; ++i) {
    const int iso = 50 << i;
    // Just level1 is given. Its first two values scale the low and high sigma: 10 x 0.5 x 8 = 40
    // and 10 x 2 x 8 = 160. Picking up a 9 instead would give 720.
    s += html_table("sw_ynr_ci_iso" + std::to_string(iso),
                    {{"level", "sw_ynr_lci", "sw_ynr_lhci", "sw_ynr_hlci", "sw_ynr_hhci"}, {"level1", "0.5", "2", "9", "9"}},
                    "float");
    s += html_table("ynr_sigma_curve_iso" + std::to_string(iso), {{"0", "0", "0", "0", std::to_string(10 + i)}}, "float");
  }
  const auto same = [](const char* v) { return [v](int, int) { return std::string(v); }; };
  // The cell reads column.row, e.g. 9.7 for row 17 of column 9, so a swapped index shows in the
  // value. Taking the row modulo 10 keeps one decimal digit, hence rows 1 and 11 look alike.
  s += nine_by("sw_ynr_rnr_strength", 17, [](int r, int c) { return std::to_string(c) + "." + std::to_string(r % 10); });
  s += nine_by("sw_ynr_module_bypass", 5, [](int r, int c) { return r == 1 ? std::to_string(c) + ".9" : "0"; });
  // The second row is 0 in column 1 alone, so the zero divisor is met with the ISO 50 set and not
  // at interpolated ISOs.
  s += nine_by("sw_ynr_low_bf", 2, [](int r, int c) { return r == 1 ? "0.5" : (c == 1 ? "0" : "1"); });
  s += nine_by("sw_ynr_low_thred_adj", 1, [](int, int c) { return std::to_string(c); });
  s += nine_by("sw_ynr_low_peak_supress", 1, same("0.5"));
  s += nine_by("sw_ynr_low_edge_adj_thresh", 1, same("1023.7"));
  s += nine_by("sw_ynr_low_center_weight", 1, same("0.25"));
  s += nine_by("sw_ynr_low_dist_adj", 1, same("1.5"));
  s += nine_by("sw_ynr_low_weight", 1, same("0.5"));
  s += nine_by("sw_ynr_low_filt_strength", 2, [](int r, int) { return r == 1 ? "1.0" : "0.5"; });
  s += nine_by("sw_ynr_low_bi_weight", 1, same("0.75"));
  s += nine_by("sw_ynr_base_filter_weight", 3, [](int r, int) { return r == 1 ? "7" : (r == 2 ? "0.25" : "0.125"); });
  s += nine_by("sw_ynr_high_thred_adj", 1, same("2"));
  s += nine_by("sw_ynr_high_weight", 1, same("0.3"));
  s += nine_by("sw_ynr_high_direction_weight", 8, [](int r, int) { return std::to_string(r) + ".5"; });
  s += nine_by("sw_ynr_hi_min_adj", 1, same("0.5"));
  s += nine_by("sw_ynr_hi_edge_thed", 1, same("200"));
  return pipeline_section({{"Y_NR", "enable", "V3"}}) + html_section("YNR", s);
}

}  // namespace

TEST(LoaderYnr, V3NearestSetForTheBypassSwitches) {
  const struct {
    int iso, set;
  } rows[] = {{0, 0}, {30, 0}, {50, 0}, {75, 0}, {76, 1}, {100, 1}, {150, 1}, {151, 2},
              {9600, 7}, {9601, 8}, {12800, 8}, {409600, 8}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.iso);
    EXPECT_EQ(ynr_nearest_set(row.iso), row.set);
  }
}

TEST(LoaderYnr, V3ImageSizeAndKernelConversions) {
  const struct {
    int w, h, norm;
  } sizes[] = {{1920, 1080, 14195}, {2560, 1440, 15956}, {4096, 3072, 10517}, {4, 0, 8192}, {0, 0, 0}};
  // The result does not simply grow with the image: 2560 x 1440 gives 15956, but 4096 x 3072 gives
  // 10517. An empty image has to give 0.
  for (const auto& row : sizes) {
    SCOPED_TRACE(row.w);
    EXPECT_EQ(ynr_rnr_norm(row.w, row.h), row.norm);
  }
  const struct {
    float strength;
    int corner, edge, centre;
  } kernels[] = {{1.0f, 19, 32, 52}, {0.5f, 3, 21, 160}, {2.0f, 26, 30, 32}, {0.0f, 0, 0, 256}, {-1.0f, 19, 32, 52}};
  for (const auto& row : kernels) {
    SCOPED_TRACE(row.strength);
    int32_t k[3];
    ynr_gauss_kernel(row.strength, k);
    EXPECT_EQ(k[0], row.corner);
    EXPECT_EQ(k[1], row.edge);
    EXPECT_EQ(k[2], row.centre);
  }
}

TEST(LoaderYnr, V3PageToRegisters) {
  TempDir dir;
  PageDoc doc(dir, ynr_v3_page());
  auto t = big<YnrTuning>();
  ConsoleCapture console;
  read_ynr_params(doc.get(), t.get(), 12);
  EXPECT_EQ(console.text(), "");
  EXPECT_STREQ(t->version, "V3");
  // Column 1 feeds the ISO 50 set, column 9 the ISO 12800 set.
  EXPECT_FLOAT_EQ(t->set[0].rnr_strength[0], 1.1f);
  EXPECT_FLOAT_EQ(t->set[8].rnr_strength[16], 9.7f);
  EXPECT_EQ(t->set[2].module_bypass[0], 3);  // atof, truncated
  EXPECT_EQ(t->set[4].v3_luma_point[16], 1024);
  EXPECT_EQ(t->set[4].v3_luma_point[1], 64);
  EXPECT_FLOAT_EQ(t->set[0].sigma[16], 0.0f);  // V1 fields untouched

  auto header = big<ImageHeaderCommon>();
  auto p = big<YnrIsoParams>();
  auto r = big<YnrRegs>();
  // A marker in a field that V1 and V2 write; it is checked after the last V3 set call.
  r->noiseSigma_fix[5] = 77;
  struct Row {
    int iso, width;
    int32_t wide, bypass0, rnr0, thredAdj, lowSigma16, highSigma16;
  };
  // Strengths are interpolated but the bypass is taken whole from the nearest set. At ISO 76 the
  // weight is 0.52, so rnr is 1.62 x 16 = 25.92, cut to 25, and thredAdj is 1.52 x 64 = 97.28, cut
  // to 97, while bypass switches to 2. Wide mode starts above a width of 2560.
  const Row rows[] = {
      {50, 2560, 0, 1, 17, 64, 40, 160},     // set 0: 1.1 x 16; sigma 10 x 0.5 x 8
      {75, 2561, 1, 1, 25, 96, 42, 168},     // midpoint of sets 0 and 1; bypass from set 0 (tie)
      {76, 1920, 0, 2, 25, 97, 42, 168},     // bypass from set 1
      {12800, 1920, 0, 9, 145, 576, 72, 288},  // set 8
      {20000, 1920, 0, 9, 145, 576, 72, 288},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.iso);
    header->width = row.width;
    header->height = 1080;
    select_ynr_params(*t, p.get(), row.iso);
    set_ynr_regs(*header, r.get(), *p);
    EXPECT_EQ(r->ynr3_wide_mode, row.wide);
    EXPECT_EQ(r->ynr3_bypass[0], row.bypass0);
    EXPECT_EQ(r->ynr3_rnr_strength[0], row.rnr0);
    EXPECT_EQ(r->ynr3_low_thred_adj, row.thredAdj);
    EXPECT_EQ(r->ynr3_low_sigma[16], row.lowSigma16);
    EXPECT_EQ(r->ynr3_high_sigma[16], row.highSigma16);
  }
  // The loop leaves ISO 20000 selected, so the ISO 50 set is chosen again; width 1920 with the
  // height of 1080 still in place gives the norm of 14195.
  header->width = 1920;
  select_ynr_params(*t, p.get(), 50);
  set_ynr_regs(*header, r.get(), *p);
  EXPECT_EQ(r->ynr3_rnr_scale, 16);
  EXPECT_EQ(r->ynr3_rnr_norm, 14195);
  EXPECT_EQ(r->ynr3_luma_point[16], 1024);
  EXPECT_EQ(r->ynr3_low_bf[0], 1024);       // 512 / 0.5
  EXPECT_EQ(r->ynr3_low_bf[1], INT32_MAX);  // 1 / 0 saturates
  EXPECT_EQ(r->ynr3_low_peak_supress, 64);
  EXPECT_EQ(r->ynr3_low_edge_adj_thresh, 1023);
  EXPECT_EQ(r->ynr3_low_center_weight, 256);
  // Scale factors differ from field to field: 1.5 x 4 here, 0.25 x 1024 for the centre weight and
  // 0.5 x 128 for the low weight.
  EXPECT_EQ(r->ynr3_low_dist_adj, 6);
  EXPECT_EQ(r->ynr3_low_weight, 64);
  // The two strengths, 1.0 and 0.5, give the same triples as ynr_gauss_kernel does on its own.
  EXPECT_EQ((std::vector<int>(r->ynr3_low_filt1, r->ynr3_low_filt1 + 3)), (std::vector<int>{19, 32, 52}));
  EXPECT_EQ((std::vector<int>(r->ynr3_low_filt2, r->ynr3_low_filt2 + 3)), (std::vector<int>{3, 21, 160}));
  EXPECT_EQ(r->ynr3_low_bi_weight, 96);
  // The 7 in the first row does not reach the register: 0.25 and 0.125 become 8 and 4 at a scale
  // of 32, which would turn 7 into 224. The 40 fits 64 - 2 x 8 - 2 x 4.
  EXPECT_EQ((std::vector<int>(r->ynr3_base_filter, r->ynr3_base_filter + 3)), (std::vector<int>{40, 8, 4}));
  EXPECT_EQ(r->ynr3_high_thred_adj, 128);
  EXPECT_EQ(r->ynr3_high_weight, 90);  // 128 - trunc(38.4)
  // 1.5 x 16 for the first direction and 8.5 x 16 for the eighth, so the row order is checked at
  // both ends.
  EXPECT_EQ(r->ynr3_high_direction_weight[0], 24);
  EXPECT_EQ(r->ynr3_high_direction_weight[7], 136);
  EXPECT_EQ(r->ynr3_hi_min_adj, 32);
  EXPECT_EQ(r->ynr3_hi_edge_thed, 200);
  EXPECT_EQ(r->noiseSigma_fix[5], 77);  // V3 leaves the V1 fields alone
}
