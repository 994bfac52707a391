// Parameter loading: UVNR and CNR registers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "pipesim/params/cnr_params.h"
#include "pipesim/params/uvnr_params.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Checks how HTML parameter tables turn into UVNR and CNR register values. Each test builds a
// section from small tables, wraps it in a PageDoc, reads it into a TableFieldTuning and converts
// that into a register struct for a given ISO. The read has to come first, because the set calls
// take the tuning and not the page. Register structs start zeroed on the heap, so a nonzero
// expectation also shows that the field was written. The inputs are chosen so that truncation,
// limits and ISO interpolation each leave a distinct number.
template <class T>
std::unique_ptr<T> zeroed() {
  return std::make_unique<T>(T{});
}

// An ISO table with `columns` ISO columns; row r holds values[r] in every column
// but the second, which holds values[r] x 3 (ISO 100).
std::string iso_table(const std::string& name, const std::vector<double>& values, int columns = 14) {
  PageRow header = {"iso"};
  // The ISO doubles with each column: 14 columns reach 409600, while 9 columns stop at 12800.
  for (int c = 0; c < columns; ++c) header.push_back(std::to_string(50 << c));
  std::vector<PageRow> rows = {header};
  for (double v : values) {
    PageRow row = {"row"};
    for (int c = 0; c < columns; ++c) row.push_back(std::to_string(c == 1 ? v * 3 : v));
    rows.push_back(row);
  }
  return html_table(name, rows, "float");
}

}  // namespace

TEST(LoaderUvnr, LadderSelectionAndConversions) {
  TempDir dir;
  // The rows made by iso_table share one title, so their position decides which parameter they
  // feed. Reordering the values changes the registers under test.
  const std::string section = html_section(
      "VXUVNR", iso_table("step0-uvgrad", {1.9, 0.5}) + iso_table("step1-downSample", {4, 8, 2}) +
                    iso_table("step1-bf", {2.0, 1.0, 0.5, 9, 0.25, 1, 0}) + iso_table("step2-bf", {0, 1, 5, 1, 1, 1, 1}) +
                    iso_table("step3-bf", {27, 1, 1, 3, 1, 0, 1}) +
                    html_table("step1-non_left_right_up_down", {{"nonMed1", "1", "2", "3", "4"}, {"nonBf1", "5", "6", "7", "8"}}) +
                    html_table("kernel_5x5", {{"0.2", "0.1", "0.1", "0.1", "0.1"}}) +
                    html_table("kernel_9x9", {{"1", "1", "1", "1", "1", "1", "1", "1", "0.5"}}) +
                    html_table("kernel_9x9_num", {{"2"}}));
  PageDoc doc(dir, section);
  TableFieldTuning t;
  read_uvnr_params(doc.get(), &t);
  auto r = zeroed<VxuvnrRegs>();
  struct Row {
    int iso;
    int32_t ratio, offset, wStep1, sigmaR1;
  };
  // At ISO 75 the ratio is (1.9 + 5.7) / 2 = 3.8, cut to 3, and the offset is (0.5 + 1.5) / 2 x 16
  // = 16. sigmaR1 is 13824 / sigmaR, here 13824 / 4 = 3456.
  const Row rows[] = {
      {30, 1, 8, 4, 6912},      // column 1 for both kinds
      {50, 1, 8, 4, 6912},
      {75, 3, 16, 4, 3456},     // floats the mean of columns 1 and 2, integers column 1
      {100, 5, 24, 12, 2304},
      {409600, 1, 8, 4, 6912},  // column 14
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.iso);
    // The struct is reused, so the last row also shows that the values left by ISO 100 are
    // overwritten.
    set_uvnr_regs(r.get(), t, row.iso);
    EXPECT_EQ(r->ratio, row.ratio);
    EXPECT_EQ(r->offset, row.offset);
    EXPECT_EQ(r->wStep1, row.wStep1);
    EXPECT_EQ(r->sigmaR1, row.sigmaR1);
  }
  set_uvnr_regs(r.get(), t, 50);
  EXPECT_EQ(r->uvgain1, 16);
  EXPECT_EQ(r->bfRatio1, 64);
  EXPECT_EQ(r->bfSize1, 9);
  EXPECT_EQ(r->sigmaD1, 4);
  EXPECT_EQ(r->sigmaR2, 8191);  // sigmaR 0: the upper limit
  EXPECT_EQ(r->bfSize2, 5);
  EXPECT_EQ(r->sigmaR3, 512);
  EXPECT_EQ(r->nonMed1[3], 4);
  EXPECT_EQ(r->nonBf1[0], 5);
  // 0.2 x 128 = 25.6, truncated and not rounded.
  EXPECT_EQ(r->kernel_5x5[0], 25);
  EXPECT_EQ(r->kernel_9x9[7], 128);  // the ninth value is not read
  EXPECT_EQ(r->kernel_9x9_num, 2);
}

TEST(LoaderUvnr, OffsetAndSigmaEdgeCases) {
  TempDir dir;
  struct Row {
    const char* offset;
    const char* sigmaR;
    int32_t offsetReg, sigmaReg;
  };
  // Offsets are scaled by 16 and truncated toward zero, so -0.48 becomes 0 and not -1. 13824 / 1.0
  // is cut to 8191, while 13824 / -2 = -6912 passes with its sign.
  const Row rows[] = {{"-0.5", "1.0", -8, 8191}, {"-0.03", "27", 0, 512}, {"0.5", "-2", 8, -6912}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.offset);
    PageRow header = {"iso", "50"}, ratio = {"ratio", "1"}, offset = {"offset", row.offset}, sigma = {"sigmaR1", row.sigmaR};
    PageDoc doc(dir, html_section("VXUVNR", html_table("step0-uvgrad", {header, ratio, offset}) +
                                                html_table("step1-bf", {header, sigma})),
                "", "p" + std::to_string(n++));
    TableFieldTuning t;
    read_uvnr_params(doc.get(), &t);
    auto r = zeroed<VxuvnrRegs>();
    set_uvnr_regs(r.get(), t, 50);
    EXPECT_EQ(r->offset, row.offsetReg);
    EXPECT_EQ(r->sigmaR1, row.sigmaReg);
  }
}

TEST(LoaderCnr, RegistersDerivedWordsAndShortTables) {
  TempDir dir;
  struct Row {
    double lfSigma, lfEdge;
    int32_t reg30, y, c;
  };
  // The c column uses the edge register: (13914 x 8 + 2048) >> 12 = 27. With 255 it would be 866,
  // limited to 63. In the last row 13913999 x 255 = 3548069745 no longer fits a signed 32-bit
  // integer, so the product needs a wider type.
  const Row rows[] = {
      {1.0, 0.5, 13914, 15, 27},   // (13914 x 16 + 2048) >> 12 = 54 -> 15
      {4000, 0.5, 3, 0, 0},
      {1.0, 20, 13914, 15, 63},    // register 32 (320) counts as 255
      {0.001, 20, 13913999, 15, 63},  // products past 32 bits (single-precision quotient)
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lfSigma);
    PageDoc doc(dir,
                html_section("VXCNR", iso_table("lf_denoise_strength", {0.5, row.lfSigma, row.lfEdge}, 9) +
                                          iso_table("hf_downSample", {2, 4, 6}, 9) +
                                          html_table("kernel_5x5", {{"0.5", "0.25", "0.125", "0", "0"}})),
                "", "c" + std::to_string(n++));
    TableFieldTuning t;
    read_cnr_params(doc.get(), &t);
    auto r = zeroed<VxcnrRegs>();
    set_cnr_regs(r.get(), t, 50, 8);
    EXPECT_EQ(r->lf_sigma, row.reg30);
    EXPECT_EQ(r->lf_y_mul, row.y);
    EXPECT_EQ(r->lf_c_mul, row.c);
    EXPECT_EQ(r->hf_bypass, 0);
    EXPECT_EQ(r->fixed_gain_en, 1);
    EXPECT_EQ(r->fixed_gain, 16);
    EXPECT_EQ(r->gain_scale, 128);
    // 0.5 x 16; the first row of the table feeds this field, the next two feed lf_sigma and the
    // edge.
    EXPECT_EQ(r->lf_med_ratio, 8);
    EXPECT_EQ(r->hf_down_h, 4);
    EXPECT_EQ(r->kernel5[2], 16);
    EXPECT_EQ(r->hf_sigma, 2147483647);  // no hf table: 13914 / 0 saturates
  }
  // Nine ISO columns: the last repeats up to ISO 409600.
  PageDoc doc(dir, html_section("VXCNR", iso_table("lf_denoise_strength", {0.5, 1.0, 0.5}, 9)), "", "nine");
  TableFieldTuning t;
  read_cnr_params(doc.get(), &t);
  auto r = zeroed<VxcnrRegs>();
  set_cnr_regs(r.get(), t, 75, 8);
  EXPECT_EQ(r->lf_med_ratio, 16);  // mean of 8 and 24
  // Column 2 is the one that differs, so 8 here shows that the value comes from the ninth column's
  // 0.5.
  set_cnr_regs(r.get(), t, 409600, 8);
  EXPECT_EQ(r->lf_med_ratio, 8);
}
