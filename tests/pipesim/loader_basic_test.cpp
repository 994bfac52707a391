// Parameter loading: the ISO rules, the value reader, the basic register
// setters, demosaic and gamma, and the GAIN block set-up.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "pipesim/isp_image.h"
#include "pipesim/params/basic_setters.h"
#include "pipesim/params/dm_gamma.h"
#include "pipesim/params/gain_setup.h"
#include "pipesim/params/iso_rules.h"
#include "pipesim/params/param_values.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// For a plain struct, T{} value-initialises each field, so a register or header word that the
// setter under test leaves alone reads as 0.
template <class T>
std::unique_ptr<T> zeroed() {
  return std::make_unique<T>(T{});
}

// v[k] = 100 x (k + 1): distinct, rising values.
std::vector<float> ladder() {
  std::vector<float> v(kIsoLadderPositions);
  for (int k = 0; k < kIsoLadderPositions; ++k) v[static_cast<size_t>(k)] = 100.0f * static_cast<float>(k + 1);
  return v;
}

}  // namespace

TEST(LoaderIsoRules, LadderRatioStepAndHeaderRow) {
  // Entry k holds 100 x (k + 1), so a result reveals its position: 900 is position 8, 1400 is
  // position 13, and 150 lies halfway between positions 0 and 1.
  const std::vector<float> v = ladder();
  struct Row {
    int iso;
    float ladderValue;    // ladder rule
    float ratioValue;     // ratio rule clamped at 8
    int stepped;          // stepped position
  };
  // Positions double from ISO 50: 12800 is position 8 and 409600 is position 13. The two value
  // rules agree from 50 to 12800 and part outside it: below 50 the ladder rule holds the first
  // value, and above 12800 the ratio rule stays at 900. ISO 300000 lies between 204800 (1300) and
  // 409600 (1400), giving about 1346.5, while its stepped position rounds down to 12.
  const Row rows[] = {
      {0, 100, 0, 0},          // ratio rule extrapolates: 100 - 1 x 100
      {49, 100, 98, 0},        // (49 - 50) / 50 = -0.02
      {50, 100, 100, 0},       {75, 150, 150, 0},        {99, 198, 198, 0},
      {100, 200, 200, 1},      {150, 250, 250, 1},       {12800, 900, 900, 8},
      {25600, 1000, 900, 9},   {409600, 1400, 900, 13},  {300000, 1400 - (409600.0f - 300000) / 204800 * 100, 900, 12},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.iso);
    EXPECT_FLOAT_EQ(iso_ladder_value(v.data(), r.iso), r.ladderValue);
    EXPECT_FLOAT_EQ(iso_ladder_ratio_value(v.data(), r.iso, kDmTopPosition), r.ratioValue);
    EXPECT_EQ(iso_ladder_stepped_position(r.iso), r.stepped);
  }
  // Without the narrower clamp the ratio rule reaches position 13.
  EXPECT_FLOAT_EQ(iso_ladder_ratio_value(v.data(), 409600, 13), 1400);

  // This rule interpolates over the given ISO columns instead of the doubling ladder. ISO 500 is
  // halfway from 200 to 800, so the result is 20 + 0.5 x 60 = 50. Outside the columns the end
  // value is held, with no extrapolation.
  const float xs[3] = {100, 200, 800}, ys[3] = {10, 20, 80};
  EXPECT_FLOAT_EQ(iso_header_row_value(xs, ys, 3, 50), 10);
  EXPECT_FLOAT_EQ(iso_header_row_value(xs, ys, 3, 150), 15);
  EXPECT_FLOAT_EQ(iso_header_row_value(xs, ys, 3, 500), 50);
  EXPECT_FLOAT_EQ(iso_header_row_value(xs, ys, 3, 900), 80);
}

TEST(LoaderIsoRules, InterpClamped) {
  struct Row {
    std::vector<float> xs, ys;
    float x, expected;
  };
  // The ys may fall as the xs rise: x = 3 is halfway between 2 (80) and 4 (60), which gives 70.
  // The narrow cell is 0.0005 wide, and taking its left value avoids dividing by a tiny width.
  const Row rows[] = {
      {{1, 2, 4, 6}, {100, 80, 60, 40}, 0.5f, 100},  {{1, 2, 4, 6}, {100, 80, 60, 40}, 3, 70},
      {{1, 2, 4, 6}, {100, 80, 60, 40}, 7, 40},      {{1, 2, 4, 6}, {100, 80, 60, 40}, 2, 80},
      {{1, 1.0005f}, {5, 9}, 1.0002f, 5},            // cell narrower than 0.001: its left value
      {{70, 100}, {0, 1}, 85, 0.5f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    // No row expects -1, so a call that returns without writing its output fails the comparison.
    float y = -1;
    interp_clamped(r.xs.data(), r.ys.data(), static_cast<int>(r.xs.size()), r.x, &y);
    EXPECT_FLOAT_EQ(y, r.expected);
  }
}

TEST(LoaderValues, SaturationAndMissingValues) {
  // Converting a NaN or an out-of-range double straight to an integer is undefined in C++, so
  // these inputs need fixed results: NaN gives 0 and the others give the nearest limit. In-range
  // values drop their fraction toward zero.
  EXPECT_EQ(saturate_to_int32(std::nan("")), 0);
  EXPECT_EQ(saturate_to_int32(1e30), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturate_to_int32(-1e30), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(saturate_to_int32(-2.9), -2);
  EXPECT_EQ(text_int(nullptr), 0);
  EXPECT_EQ(text_float(nullptr), 0.0);
  // The same text is read two ways: the flag keeps the fraction for a float type, and otherwise
  // cuts 2.75 to 2.
  EXPECT_EQ(text_by_dtype("2.75", true), 2.75);
  EXPECT_EQ(text_by_dtype("2.75", false), 2.0);
  EXPECT_TRUE(dtype_is_float("exp"));
  EXPECT_FALSE(dtype_is_float("uint32"));

  TempDir dir;
  PageDoc doc(dir, html_section("A", html_register("k", "7") + html_table("t", {{"1", "2"}})),
              html_section("A", html_register("f", "9")));
  PageLookupRecorder recorder;
  // The recorder is a local object installed by address, so it has to be uninstalled before this
  // test returns, or later lookups would reach a dead object.
  set_page_lookup_recorder(&recorder);
  EXPECT_EQ(page_int(doc.get(), "A", "k"), 7);
  EXPECT_EQ(page_int(doc.get(), "A", "f"), 9);  // from the fall-back page
  EXPECT_EQ(cell_int(doc.get(), "A", "t", 0, 5), 2);  // past the row's end: its last cell
  // A column past the row's end borrows the last cell, but a row that does not exist has nothing
  // to borrow, so the caller's default comes back and the lookup counts as a miss.
  EXPECT_EQ(cell_or(doc.get(), "A", "t", 3, 0, false, kMissingCellValue), kMissingCellValue);
  EXPECT_EQ(page_int(doc.get(), "B", "k"), 0);
  set_page_lookup_recorder(nullptr);
  // Five reads were made while the recorder was installed. The fall-back page hit and the borrowed
  // last cell count as found, which leaves two misses, listed in call order.
  EXPECT_EQ(recorder.lookups, 5);
  EXPECT_EQ(recorder.misses, (std::vector<std::string>{"A/t[3][0]", "B/k"}));
}

TEST(LoaderValues, SaturationCounterCountsOnlyLimitedValues) {
  // The limit test applies to the truncated value: 2147483647.9 becomes 2147483647 and fits, while
  // 2147483648.0 is limited for the signed type only. A negative value of -1 or below is limited
  // for the unsigned type, and NaN counts in both conversions although its result is 0.
  const struct {
    double value;
    int32_t asInt;
    uint32_t asUint;
    int counted;  // conversions limited, of the two
  } rows[] = {
      {0.0, 0, 0u, 0},
      {-0.9, 0, 0u, 0},  // truncated toward zero, not limited
      {2147483647.9, 2147483647, 2147483647u, 0},
      {2147483648.0, 2147483647, 2147483648u, 1},
      {-2147483648.9, -2147483647 - 1, 0u, 1},
      {-1.0, -1, 0u, 1},
      {4294967295.5, 2147483647, 4294967295u, 1},
      {4294967296.0, 2147483647, 4294967295u, 2},
      {std::numeric_limits<double>::infinity(), 2147483647, 4294967295u, 2},
      {std::nan(""), 0, 0u, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    // Each row starts from 0 and detaches the counter before checking it, so a row's count covers
    // exactly its two conversions and no pointer to the local variable outlives the loop body.
    int64_t counter = 0;
    set_saturation_counter(&counter);
    EXPECT_EQ(saturate_to_int32(row.value), row.asInt);
    EXPECT_EQ(saturate_to_uint32(row.value), row.asUint);
    set_saturation_counter(nullptr);
    EXPECT_EQ(counter, row.counted);
  }
}

// ---------------------------------------------------------------------------
TEST(LoaderBasicSetters, BlackLevelsAreSignExtended) {
  auto regs = zeroed<IspRegs>();
  // The low 16 bits of each argument are kept and read as signed: 65535 is -1, 32768 is -32768,
  // and 0x12345 loses its top digit to become 0x2345. The same four levels go to each exposure.
  set_blc_regs(regs.get(), 64, 65535, 32768, 0x12345);
  for (const auto& exposure : regs->blc.level) {
    EXPECT_EQ(exposure[0], 64);
    EXPECT_EQ(exposure[1], -1);
    EXPECT_EQ(exposure[2], -32768);
    EXPECT_EQ(exposure[3], 0x2345);
  }
}

TEST(LoaderBasicSetters, WhiteBalanceGains) {
  struct Row {
    int32_t dGain, rGain;
    int32_t expected;
  };
  // The gain is dGain x rGain / 1024, rounded to a multiple of 4 with halves going up: 1533 is
  // nearest to 1532, while 1534 is a tie and becomes 1536. The ceiling is 65532, the largest
  // multiple of 4 that fits in 16 bits, so 65534 cannot round up to 65536. Negative results become
  // 0.
  const Row rows[] = {
      {1024, 1533, 1532}, {1024, 1534, 1536}, {1024, 1535, 1536}, {2048, 1024, 2048},
      // A quotient of 65536 would keep 0 in 16 bits: a black channel. Saturated instead.
      {8192, 8192, 65532},
      {1024, 65534, 65532},
      {1024, 65535, 65532},
      {1 << 20, 1 << 20, 65532},  // product beyond 32 bits
      {1024, -5, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.dGain) + " x " + std::to_string(r.rGain));
    auto regs = zeroed<IspRegs>();
    ImageHeaderCommon h{};
    set_awb_gain_regs(&h, regs.get(), r.dGain, r.rGain, 1024, 1024, 1024, 0, 0);
    for (int e = 0; e < 3; ++e) {
      EXPECT_EQ(regs->awbg.gain[e][0], r.expected);
      // The B gain is 1024, which is unity, so this slot shows the digital gain alone: 8192 stays
      // 8192, and 1 << 20 stops at 65532.
      EXPECT_EQ(regs->awbg.gain[e][3], r.dGain == 1024 ? 1024 : std::min(65532, r.dGain) & ~3);
    }
  }
}

TEST(LoaderBasicSetters, PerExposureGainsTouchOneExposure) {
  auto regs = zeroed<IspRegs>();
  ImageHeaderCommon h{};
  // Arguments come in the order R, B, Gr, Gb but are stored as R, Gr, Gb, B, so the 2000 passed
  // second lands in slot 3. With both trailing arguments 0 the call fills all three exposures; the
  // next call, with 1 and 1, replaces exposure 1 only.
  set_awb_gain_regs(&h, regs.get(), 1024, 1000, 2000, 1100, 1200, 0, 0);
  set_awb_gain_regs(&h, regs.get(), 1024, 1600, 2400, 1024, 1024, 1, 1);
  EXPECT_EQ(regs->awbg.gain[0][0], 1000);
  EXPECT_EQ(regs->awbg.gain[1][0], 1600);
  EXPECT_EQ(regs->awbg.gain[1][1], 1024);  // Gr
  EXPECT_EQ(regs->awbg.gain[1][3], 2400);  // B
  EXPECT_EQ(regs->awbg.gain[2][2], 1200);  // Gb of the first call
}

TEST(LoaderBasicSetters, DpccModeByIsoAndCgc) {
  TempDir dir;
  PageDoc doc(dir, html_section("DPCC", html_table("sw_dpcc_mode", {{"iso", "50", "100", "200", "400", "800", "1600",
                                                                     "3200", "6400", "12800"},
                                                                    {"mode", "1", "2", "3", "4", "5", "6", "7", "8",
                                                                     "9"}})) +
                       html_section("CGC", html_register("cgc_ratio_en", "0")));
  struct Row {
    int iso, mode;
  };
  // The chosen column is the first whose ISO is not below the request: 51 moves up to the 100
  // column and gives mode 2, while 0 and 49 use the 50 column.
  const Row rows[] = {{0, 1}, {49, 1}, {50, 1}, {51, 2}, {12800, 9}, {12801, 9}};
  auto regs = zeroed<IspRegs>();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.iso);
    // No column holds -1, so a row that should write the mode fails if nothing is written.
    regs->dpc.sw_dpcc_mode = r.iso == 12801 ? 9 : -1;  // above 12800 the mode is kept
    set_dpcc_mode_by_iso(doc.get(), regs.get(), r.iso);
    EXPECT_EQ(regs->dpc.sw_dpcc_mode, r.mode);
  }
  regs->dpc.sw_dpcc_mode = 42;
  set_dpcc_mode_by_iso(doc.get(), regs.get(), 409600);
  EXPECT_EQ(regs->dpc.sw_dpcc_mode, 42);

  read_cgc_ratio_en(doc.get(), regs.get());
  EXPECT_EQ(regs->cgc.cgc_ratio_en, 0);
  PageDoc empty(dir, html_section("BLC", ""), "", "empty");
  // The register still holds 0 from the previous read, so the 1 checked next can only come from
  // the default for an absent cell.
  read_cgc_ratio_en(empty.get(), regs.get());
  EXPECT_EQ(regs->cgc.cgc_ratio_en, 1);
  set_dpcc_mode_by_iso(empty.get(), regs.get(), 100);
  EXPECT_EQ(regs->dpc.sw_dpcc_mode, 0);  // a missing cell reads as 0
}

TEST(LoaderBasicSetters, HeaderWords) {
  ImageHeaderCommon h{};
  set_image_word9(&h, 10);
  // The three numbers differ so that swapped arguments would show: 8 is the output depth, 12 the
  // raw processing depth and 3 the layout value.
  set_image_yuv_format(&h, kYuv422SpWord, 8, 12, 3);
  set_golden_dump_flag(&h, 0);
  EXPECT_EQ(h.inputKind, 10);
  EXPECT_EQ(h.outFormatWord, kYuv422SpWord);
  EXPECT_EQ(h.outBits, 8);
  EXPECT_EQ(h.yuvLayoutValue, 3);
  EXPECT_EQ(h.rawProcBits, 12);
  EXPECT_EQ(h.goldenDump, 0);
}

// ---------------------------------------------------------------------------
namespace {

// A VXDM ISO table over the given ISO header cells with values 10 x (column).
std::string dm_iso_table(const std::string& name, const std::vector<std::string>& isos,
                         const std::string& dtype = "int") {
  // Column 0 holds the row labels, so the first ISO sits in column 1 with value 10, the second in
  // column 2 with 20, and so on.
  PageRow head = {"iso"}, values = {"value"};
  for (size_t c = 0; c < isos.size(); ++c) {
    head.push_back(isos[c]);
    values.push_back(std::to_string(10 * (c + 1)));
  }
  return html_table(name, {head, values}, dtype);
}

// Scalar registers are numbered from base, so a value read into the wrong register or from the
// wrong version's page is noticed. The ISO tables ignore base and give the same values for both
// versions. Only the first-version prefix adds cnr_strength and shift_num.
std::string dm_section(const std::string& prefix, const std::string& filter, int base) {
  const std::vector<std::string> isos = {"50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"};
  const auto reg = [&](const std::string& key, int v) { return html_register(prefix + key, std::to_string(v)); };
  return html_table(prefix + filter + "1", {{std::to_string(base + 1), "2", "3", "4", "5"}}) +
         html_table(prefix + filter + "2", {{std::to_string(base + 6), "7", "8", "9", "10"}}) +
         reg("gain_offset", base + 11) + dm_iso_table(prefix + "sharp_strength", isos) + reg("offset", base + 13) +
         dm_iso_table(prefix + "hf_offset", isos) + reg("clip_en", 1) + reg("filter_g_en", 1) +
         reg("filter_c_en", 0) + reg("thed0", base + 17) + reg("thed1", base + 18) + reg("dist_scale", base + 19) +
         (prefix == "sw_debayer_" ? reg("cnr_strength", 9) + reg("shift_num", base + 21) : "");
}

}  // namespace

TEST(LoaderDemosaic, IsoTablesReadAndChosen) {
  TempDir dir;
  struct Row {
    const char* what;
    std::vector<std::string> isos;
    std::string dtype;
    int iso;
    int32_t expected;
  };
  // With the full table, ISO 150 is halfway between 20 and 30, and ISO 25 gives 10 - 0.5 x 10 = 5.
  // In the skipped rows, position 1 copies the 10 of position 0 and position 2 holds 20, so ISO
  // 150 gives 15. In the last row the 25 column is dropped and position 0 takes the 20 from
  // position 1.
  const Row rows[] = {
      {"default ten columns, ISO 150", {"50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"}, "int", 150, 25},
      {"ISO 50 exactly", {"50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"}, "int", 50, 10},
      {"ISO 12800", {"50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"}, "int", 12800, 90},
      {"ISO 409600 takes position 8", {"50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"}, "int", 409600, 90},
      {"ISO 25 extrapolates", {"50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"}, "int", 25, 5},
      {"ISO 0: 2 v0 - v1", {"50", "100", "200", "400", "800", "1600", "3200", "6400", "12800"}, "int", 0, 0},
      // 100 is skipped: position 1 takes the nearest filled one, the lower (position 0) on a tie.
      {"skipped ladder ISO", {"50", "200", "400"}, "int", 100, 10},
      {"skipped ISO between", {"50", "200", "400"}, "int", 150, 15},
      // Fewer columns: the last cell again, at the same position.
      {"short row", {"50", "100"}, "int", 400, 20},
      // A float table: 100.9 is read with strtod, position log2(2.018) truncated = 1.
      {"float header", {"50", "100.9", "200"}, "float", 100, 20},
      {"ISO below 50 not stored", {"25", "100"}, "int", 50, 20},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    PageDoc doc(dir, html_section("VXDM", dm_iso_table("sw_debayer_sharp_strength", r.isos, r.dtype)));
    DmIsoTable table{};
    read_dm_iso_table(doc.get(), "sw_debayer_sharp_strength", &table);
    float v[kIsoLadderPositions];
    // The table stores integers but the ratio rule takes floats, so the values are converted first
    // and the result is truncated back to an integer for the comparison.
    for (int k = 0; k < kIsoLadderPositions; ++k) v[k] = static_cast<float>(table.value[k]);
    EXPECT_EQ(static_cast<int32_t>(iso_ladder_ratio_value(v, r.iso, kDmTopPosition)), r.expected);
  }
  // A column with its ISO but without its value stores 1048271; no column at all stores 0.
  PageDoc partial(dir, html_section("VXDM", html_table("t", {{"iso", "50", "100"}, {"value", "7"}})), "", "partial");
  DmIsoTable table{};
  read_dm_iso_table(partial.get(), "t", &table);
  EXPECT_EQ(table.value[0], 7);
  EXPECT_EQ(table.value[1], 7);  // the row's last cell stands in for the missing column
  PageDoc none(dir, html_section("VXDM", ""), "", "none");
  // The table still holds the 7s of the previous read, so the zeros checked next show that the
  // reader overwrites old contents when the table is absent.
  read_dm_iso_table(none.get(), "t", &table);
  for (int32_t v : table.value) EXPECT_EQ(v, 0);
}

TEST(LoaderDemosaic, BothVersionsIntoTheirBlocks) {
  TempDir dir;
  PageDoc main(dir, html_section("VXDM", dm_section("sw_debayer_", "filter", 0)));
  PageDoc second(dir, html_section("VXDM", dm_section("sw_debayer_v2_", "hf_filter", 100)), "", "second");
  auto regs = zeroed<IspRegs>();
  // Each version reads from its own document at the same ISO. ISO 150 turns both strength tables
  // into 25, while the scalar registers keep their base of 0 or 100.
  load_dm_regs(regs.get(), main.get(), second.get(), 150);
  const VxdmRegs& r = regs->vxdm;
  EXPECT_EQ(r.sw_debayer_filter1[0], 1);
  EXPECT_EQ(r.sw_debayer_filter2[4], 10);
  EXPECT_EQ(r.sw_debayer_gain_offset, 11);
  EXPECT_EQ(r.sw_debayer_sharp_strength, 25);
  EXPECT_EQ(r.sw_debayer_offset, 13);
  EXPECT_EQ(r.sw_debayer_hf_offset, 25);
  EXPECT_EQ(r.sw_debayer_thed0, 17);
  EXPECT_EQ(r.sw_debayer_dist_scale, 19);
  EXPECT_EQ(r.debayer_cnr_inv, 10);
  EXPECT_EQ(r.debayer_cnr, 9);
  EXPECT_EQ(r.sw_debayer_shift_num, 21);
  EXPECT_EQ(r.sw_debayer_v2_hf_filter1[0], 101);
  EXPECT_EQ(r.sw_debayer_v2_hf_filter2[0], 106);
  EXPECT_EQ(r.sw_debayer_v2_gain_offset, 111);
  EXPECT_EQ(r.sw_debayer_v2_sharp_strength, 25);
  EXPECT_EQ(r.sw_debayer_v2_offset, 113);
  EXPECT_EQ(r.sw_debayer_v2_thed1, 118);
  EXPECT_EQ(r.sw_debayer_v2_dist_scale, 119);

  // Without the second document the second-version block stays as it was.
  regs->vxdm.sw_debayer_v2_offset = -7;
  // The first-version block is loaded again, now for ISO 100, so its strength moves from 25 to 20
  // in the same call that leaves the second block alone.
  load_dm_regs(regs.get(), main.get(), nullptr, 100);
  EXPECT_EQ(regs->vxdm.sw_debayer_v2_offset, -7);
  EXPECT_EQ(regs->vxdm.sw_debayer_sharp_strength, 20);
}

TEST(LoaderGamma, CurveReadAndCopied) {
  TempDir dir;
  PageRow x = {}, y = {};
  for (int i = 0; i < kGammaPoints; ++i) {
    x.push_back(std::to_string(i));
    // Point 44 is made too large for 16 bits on purpose; the other points rise by 64.
    y.push_back(std::to_string(i == 44 ? 70000 : 64 * i));
  }
  PageDoc doc(dir, html_section("VXGAMMA", html_table("gamma_table", {x, y})));
  GammaRecord gamma{};
  EXPECT_EQ(read_gamma_table(doc.get(), &gamma), 1);
  auto regs = zeroed<IspRegs>();
  set_gamma_regs(regs.get(), &gamma);
  EXPECT_EQ(regs->vxgamma.reserved, 0);
  EXPECT_EQ(regs->vxgamma.gamma_table[0], 0);
  EXPECT_EQ(regs->vxgamma.gamma_table[1], 64);
  EXPECT_EQ(regs->vxgamma.gamma_table[43], 64 * 43);
  // 70000 - 65536 = 4464, so the stored point wraps instead of stopping at the 16-bit limit.
  EXPECT_EQ(regs->vxgamma.gamma_table[44], static_cast<int16_t>(70000));  // kept to 16 bits, sign-extended
}

// ---------------------------------------------------------------------------
TEST(LoaderGainBlock, Windows) {
  TempDir dir;
  struct Row {
    const char* what;
    std::string section;
    int ispX, ppX, y;
  };
  // The defaults are 4 wide for the first map, 8 wide for the others and 8 high for all. A table
  // value replaces both widths at once, and 0 or -3 brings the defaults back. The return value is
  // 0 in all three cases.
  const Row rows[] = {
      {"no section", "", 4, 8, 8},
      {"(16, 4)", html_section("GAIN", html_table("gain_ds_win", {{"x", "y"}, {"16", "4"}})), 16, 16, 4},
      {"below 1 counts as missing", html_section("GAIN", html_table("gain_ds_win", {{"x", "y"}, {"0", "-3"}})), 4, 8, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A page with only a BLC section stands for a document that loads but has no GAIN section.
    PageDoc doc(dir, r.section.empty() ? html_section("BLC", "") : r.section);
    ImageHeaderCommon h{};
    // The capture has to exist before the read, because the window lines are printed during that
    // call. Their order and line ends are compared exactly.
    ConsoleCapture out;
    EXPECT_EQ(read_gain_window(doc.get(), &h), 0);
    EXPECT_EQ(out.text(), "gain_isp_winx=" + std::to_string(r.ispX) + "\ngain_isp_winy=" + std::to_string(r.y) +
                              "\ngain_pp_winx=" + std::to_string(r.ppX) + "\ngain_pp_winy=" + std::to_string(r.y) + "\n");
    EXPECT_EQ(h.gain.win_x[0], r.ispX);
    EXPECT_EQ(h.gain.win_y[0], r.y);
    for (int k = 1; k < kGainMaps; ++k) {
      EXPECT_EQ(h.gain.win_x[k], r.ppX);
      EXPECT_EQ(h.gain.win_y[k], r.y);
    }
  }
}

TEST(LoaderGainBlock, FlagsCurveAndRatioGains) {
  struct Row {
    const char* what;
    std::vector<const char*> flow;
    int exposures;
    float gains[3], times[3];
    uint32_t expected[3];
  };
  // Gains carry 6 fraction bits, so 64 means 1.0. Without HDR only the last slot is set: 2.5 x 64
  // = 160. With HDR the gain is multiplied by an exposure ratio: 0.016 / 0.001 = 16 gives 1024.
  // The first slot stops at 262143 (18 bits) and the others at 16383 (14 bits), which 8192 x 64 =
  // 524288 exceeds in all of them.
  const Row rows[] = {
      {"no HDR, gain 2.5", {"BLC", "LSC", "LSC2", "CONV422"}, 1, {2.5f, 2.5f, 2.5f}, {0.01f, 0.01f, 0.01f}, {0, 0, 160}},
      {"two exposures", {"HDR_MERGE", "HDR_TMO"}, 2, {1, 1, 1}, {0.001f, 0.016f, 0.016f}, {1024, 64, 64}},
      {"slot limits", {"HDR_MERGE"}, 3, {8192, 8192, 8192}, {1, 1, 1}, {262143, 16383, 16383}},
      // A zero exposure makes the ratio infinite: the limit, not a wrapped value.
      {"zero exposure", {"HDR_MERGE"}, 2, {1, 1, 1}, {0, 0.016f, 0.016f}, {262143, 64, 64}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ImageHeaderCommon h{};
    for (int i = 0; i < 3; ++i) {
      h.expGain[i] = r.gains[i];
      h.expTime[i] = r.times[i];
    }
    // The flag is raised beforehand although no flow here names that module, so the later check
    // for 0 shows that the set-up rewrites module flags instead of only adding to them.
    h.gain.gain_en_bayertnr = 1;
    setup_gain_block(&h, GainModuleList{r.flow.data(), static_cast<int>(r.flow.size()), r.exposures});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.gain.hdr_ratio_gain[i], r.expected[i]) << i;
    EXPECT_EQ(h.gain.gain_enable, 1);
    EXPECT_EQ(h.gain.gain_en_bayertnr, 0);
    // The curve points do not depend on the flow, the gains or the exposure times: the same
    // numbers are expected for each row.
    EXPECT_EQ(h.gain.curve_x[16], 1024);
    EXPECT_EQ(h.gain.curve_y[3], 512);
    EXPECT_EQ(h.gain.curve_values[16], 512.0);
  }
  ImageHeaderCommon h{};
  const char* flow[] = {"LSC", "LSC2", "CONV422", "MFNR"};
  setup_gain_block(&h, GainModuleList{flow, 4, 1});
  EXPECT_EQ(h.gain.has_lsc, 1);
  EXPECT_EQ(h.gain.gain_en_lsc, 1);
  EXPECT_EQ(h.gain.has_conv422, 1);
  // Both flags have to be set for the sum to reach 2; a module named in the flow raises its
  // presence flag together with its enable flag.
  EXPECT_EQ(h.gain.has_mfnr + h.gain.gain_en_mfnr, 2);
  EXPECT_EQ(h.gain.has_hdr_merge, 0);

  EXPECT_EQ(gain_to_fixed(2.5, 6), 160);
  // The second argument is the number of fraction bits, so the input is scaled by 64. The scaled
  // value here is -0.5, and it becomes -1 where plain truncation would give 0. Huge inputs stop at
  // the integer limit.
  EXPECT_EQ(gain_to_fixed(-0.5 / 64, 6), -1);
  EXPECT_EQ(gain_to_fixed(1e300, 6), std::numeric_limits<int32_t>::max());
}
